// The Win32 window loading listings into its box as a user would (the window shown, Load
// pressed, the listing chosen), then saving the box beside the listing (LISTING.QLM), with the
// longest it went without answering meanwhile: a timer's ticks, 10 ms apart while it answers (a
// timer's message comes only when no other waits).
//   bench_window_load_win32 LISTING...
// Prints, for each listing, that longest time and how long the Load and the Save took.

#include "window/win32/form1.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using sec2qlm::win32::Dialogs;
using sec2qlm::win32::FileRequest;
using sec2qlm::win32::MessageIcon;

// Chooses the listing, and answers nothing else.
class Choosing final : public Dialogs {
public:
    explicit Choosing(std::wstring listing)
        : listing_(std::move(listing)) {}
    std::optional<std::wstring> openFile(HWND, const FileRequest&) override { return listing_; }
    std::optional<std::wstring> saveFile(HWND, const FileRequest&) override {
        return listing_ + L".QLM";
    }
    void showMessage(HWND, const std::wstring& text, MessageIcon) override { said = text; }
    std::size_t ask(HWND, const std::wstring&, const std::vector<std::wstring>& answers,
                    std::size_t) override {
        return answers.size() - 1;
    }
    std::optional<std::wstring> askText(HWND, const std::wstring&, const std::wstring&,
                                        const std::wstring&) override {
        return std::nullopt;
    }
    std::wstring said;

private:
    std::wstring listing_;
};

LARGE_INTEGER frequency;
LARGE_INTEGER lastTick;
double longestGapMs = 0;

double msSince(const LARGE_INTEGER& then) {
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart - then.QuadPart) * 1000.0 /
           static_cast<double>(frequency.QuadPart);
}

void CALLBACK ticked(HWND, UINT, UINT_PTR, DWORD) {
    longestGapMs = std::max(longestGapMs, msSince(lastTick));
    ::QueryPerformanceCounter(&lastTick);
}

// Presses a button and answers the window's messages until what followed is done, the timer
// ticking; gives the longest gap and how long it all took.
// Without `ticking`, nothing else runs meanwhile: how long the command takes alone.
template <typename Press>
std::pair<double, double> timed(const sec2qlm::win32::Form1& form, Press press,
                                bool ticking = true) {
    longestGapMs = 0;
    const UINT_PTR timer = ticking ? ::SetTimer(nullptr, 0, 10, ticked) : 0;
    LARGE_INTEGER start;
    ::QueryPerformanceCounter(&start);
    lastTick = start;
    press();
    while (form.busy()) {
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
    longestGapMs = std::max(longestGapMs, msSince(lastTick));
    const double tookMs = msSince(start);
    if (timer)
        ::KillTimer(nullptr, timer);
    return {longestGapMs, tookMs};
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    ::QueryPerformanceFrequency(&frequency);
    int failed = 0;
    for (int i = 1; i < argc; ++i) {
        auto dialogs = std::make_unique<Choosing>(argv[i]);
        Choosing& choosing = *dialogs;
        sec2qlm::win32::Form1 form(::GetModuleHandleW(nullptr), std::move(dialogs));
        ::ShowWindow(form.handle(), SW_SHOW);
        ::UpdateWindow(form.handle());
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            ::DispatchMessageW(&message);
        const auto [loadGapMs, loadMs] = timed(form, [&] { form.Command1_Click(); });
        const bool converted = form.state() == sec2qlm::Form1State::Converted;
        std::printf("win32 window Load of %ls: longest time without answering %.0f ms, "
                    "Load %.0f ms%s\n",
                    argv[i], loadGapMs, loadMs, converted ? "" : " (not converted)");
        if (!converted) {
            std::printf("%ls\n", choosing.said.c_str());
            failed = 1;
            continue;
        }
        {
            // A timer due every 10 ms takes its turn before each piece of the box: alone, the
            // box fills without waiting for it.
            sec2qlm::win32::Form1 alone(::GetModuleHandleW(nullptr),
                                        std::make_unique<Choosing>(argv[i]));
            const double aloneMs = timed(
                                       alone, [&] { alone.Command1_Click(); }, false)
                                       .second;
            std::printf("win32 window Load of it with no timer running: %.0f ms\n", aloneMs);
        }
        ::DeleteFileW((std::wstring(argv[i]) + L".QLM").c_str()); // asks nothing
        const auto [saveGapMs, saveMs] = timed(form, [&] { form.Command2_Click(); });
        const bool saved = form.state() != sec2qlm::Form1State::Converted;
        std::printf("win32 window Save of it: longest time without answering %.0f ms, "
                    "Save %.0f ms%s\n",
                    saveGapMs, saveMs, saved ? "" : " (not saved)");
        if (!saved) {
            std::printf("%ls\n", choosing.said.c_str());
            failed = 1;
        }
    }
    return failed;
}
