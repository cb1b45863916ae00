// The Windows window, driven through its dialog seam as a user would drive it: the dialogs and
// message boxes are answered from a script, and what is saved is compared byte for byte. One
// test answers the real common dialogs. Needs a display (under Wine, a virtual one).

#include "conversion/listing_source.h"
#include "conversion/output_file.h"
#include "conversion/version.h"
#include "sample_listing.h"
#include "test_support.h"
#include "tests/loaded_listing.h"
#include "tests/scripted_answers.h"
#include "window/win32/form1.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>
#include <oleacc.h>
#include <richedit.h>

#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <thread>
#include <tuple>

namespace sec2qlm::win32 {
namespace {

using testing::allByteValues;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

using testing::Listing;
using testing::Ruler;
using testing::WorldA;
using testing::WorldB;

class ScriptedDialogs final : public Dialogs, public testing::ScriptedAnswers {
public:
    // Taken in order by Open and Save alike; nothing (or no answer left) is a cancel.
    std::deque<std::optional<std::string>> answers;
    std::vector<FileRequest> opened, saved;
    std::vector<std::string> messages, questions, defaults;
    std::vector<MessageIcon> icons;
    std::vector<std::wstring> documents; // opened in Windows' program for them

    std::optional<std::wstring> openFile(HWND, const FileRequest& request) override {
        opened.push_back(request);
        return next();
    }
    std::optional<std::wstring> saveFile(HWND, const FileRequest& request) override {
        saved.push_back(request);
        return next();
    }
    void showMessage(HWND, const std::wstring& text, MessageIcon icon) override {
        messages.push_back(utf8Of(text));
        icons.push_back(icon);
    }
    void openDocument(HWND, const std::wstring& path) override { documents.push_back(path); }
    // Two answers take a reply, three a choice.
    std::size_t ask(HWND, const std::wstring& text, const std::vector<std::wstring>& answers,
                    std::size_t byDefault) override {
        // Kept as the user reads them, without the marks of their access keys.
        std::wstring all;
        for (const std::wstring& answer : answers)
            all += (all.empty() ? L"" : L"/") + answer;
        std::wstring byDefaultText = answers[byDefault];
        std::erase(all, L'&');
        std::erase(byDefaultText, L'&');
        questions.push_back(utf8Of(text + L" [" + all + L"]"));
        defaults.push_back(utf8Of(byDefaultText));
        return answerOf(answers.size());
    }

    // Lines of text asked for: in Windows' own dialog when `realTexts`, else taken in order
    // (nothing, or no answer left, is a cancel).
    bool realTexts = false;
    std::deque<std::optional<std::string>> texts;
    std::optional<std::wstring> askText(HWND owner, const std::wstring& title,
                                        const std::wstring& prompt,
                                        const std::wstring& text) override {
        if (realTexts)
            return CommonDialogs().askText(owner, title, prompt, text);
        if (texts.empty())
            return std::nullopt;
        const std::optional<std::string> typed = texts.front();
        texts.pop_front();
        return typed ? std::optional(utf16Of(*typed)) : std::nullopt;
    }

private:
    std::optional<std::wstring> next() {
        if (answers.empty())
            return std::nullopt;
        const std::optional<std::string> answer = answers.front();
        answers.pop_front();
        return answer ? std::optional(utf16Of(*answer)) : std::nullopt;
    }
};

std::string utf8Of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

// Lets the window finish what it has under way, answering its messages as its loop would. A
// quit posted meanwhile is kept for whoever looks for it.
void settle(Form1& form) {
    const ULONGLONG end = ::GetTickCount64() + 120000;
    std::optional<int> quit;
    while (form.busy() && ::GetTickCount64() < end) {
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                quit = static_cast<int>(message.wParam);
            } else if (!form.translate(message)) {
                ::TranslateMessage(&message);
                ::DispatchMessageW(&message);
            }
        }
    }
    if (quit)
        ::PostQuitMessage(*quit);
    EXPECT_FALSE(form.busy()) << "the window was still at work after two minutes";
}

struct Fixture {
    TempDir dir;
    ScriptedDialogs* dialogs;
    Form1 form;

    Fixture()
        : form(::GetModuleHandleW(nullptr), makeDialogs(dialogs)) {}

    static std::unique_ptr<Dialogs> makeDialogs(ScriptedDialogs*& dialogs) {
        auto made = std::make_unique<ScriptedDialogs>();
        dialogs = made.get();
        return made;
    }
    std::string file(std::string_view name) const {
        return utf8Of(dir.path() / std::filesystem::u8path(name));
    }
    // Written through the wide API: the name is UTF-8, whatever the code page.
    std::string sample(std::string_view name, const std::string& bytes = Listing) const {
        std::ofstream out(dir.path() / std::filesystem::u8path(name), std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return file(name);
    }
    void load(const std::string& path) {
        dialogs->answers.push_back(path);
        form.Command1_Click();
        settle(form);
    }
    // A rich edit box's text as Windows gives it whole, each line ending in CR LF.
    std::wstring text(HWND control) const {
        if (control == form.Text2) {
            GETTEXTLENGTHEX length{GTL_USECRLF | GTL_PRECISE | GTL_NUMCHARS, 1200};
            std::wstring text(
                static_cast<std::size_t>(::SendMessageW(control, EM_GETTEXTLENGTHEX,
                                                        reinterpret_cast<WPARAM>(&length), 0)) +
                    1,
                L'\0');
            GETTEXTEX whole{static_cast<DWORD>(text.size() * sizeof(wchar_t)), GT_USECRLF, 1200,
                            nullptr, nullptr};
            text.resize(static_cast<std::size_t>(
                ::SendMessageW(control, EM_GETTEXTEX, reinterpret_cast<WPARAM>(&whole),
                               reinterpret_cast<LPARAM>(text.data()))));
            return text;
        }
        std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(control)) + 1, L'\0');
        text.resize(static_cast<std::size_t>(
            ::GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
        return text;
    }
    // Its own visibility, whether or not the window shows.
    bool shown(HWND control) const {
        return (::GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE) != 0;
    }
    bool enabled(HWND control) const { return ::IsWindowEnabled(control); }
    void expectIdle() {
        settle(form);
        EXPECT_EQ(form.state(), Form1State::Idle);
        EXPECT_TRUE(shown(form.Picture1));
        EXPECT_FALSE(shown(form.Text2));
        EXPECT_TRUE(enabled(form.Command1));
        EXPECT_FALSE(enabled(form.Command2));
    }
    void expectConverted() {
        settle(form);
        EXPECT_EQ(form.state(), Form1State::Converted);
        EXPECT_FALSE(shown(form.Picture1));
        EXPECT_TRUE(shown(form.Text2));
        EXPECT_FALSE(enabled(form.Command1));
        EXPECT_TRUE(enabled(form.Command2));
    }
};

RECT placeOf(HWND control) {
    RECT area{};
    ::GetWindowRect(control, &area);
    ::MapWindowPoints(nullptr, ::GetParent(control), reinterpret_cast<POINT*>(&area), 2);
    return area;
}

TEST(Win32Window, ShowsTheControlsInTheirPlacesAndStartsIdle) {
    Fixture f;
    ::ShowWindow(f.form.handle(), SW_SHOW);
    EXPECT_EQ(f.text(f.form.handle()), L"Conversion to QLM File Format (Version 2)");
    // The help line is a link to the README beside the program.
    NMLINK click{};
    click.hdr = {f.form.Label2, static_cast<UINT_PTR>(::GetDlgCtrlID(f.form.Label2)), NM_CLICK};
    ::SendMessageW(f.form.handle(), WM_NOTIFY, click.hdr.idFrom, reinterpret_cast<LPARAM>(&click));
    ASSERT_EQ(f.dialogs->documents.size(), 1u);
    EXPECT_TRUE(f.dialogs->documents[0].ends_with(L"\\README.md"));
    // Each button's Ctrl shortcut shows in its tooltip.
    const HWND tips = ::FindWindowExW(nullptr, nullptr, TOOLTIPS_CLASSW, nullptr);
    ASSERT_TRUE(tips);
    for (const auto& [button, keys] : {std::pair{f.form.Command1, L"Ctrl+O"},
                                       {f.form.Command2, L"Ctrl+S"},
                                       {f.form.Command3, L"Ctrl+Q"}}) {
        wchar_t text[32] = {};
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        tool.hwnd = f.form.handle();
        tool.uId = reinterpret_cast<UINT_PTR>(button);
        tool.lpszText = text;
        ::SendMessageW(tips, TTM_GETTEXTW, std::size(text), reinterpret_cast<LPARAM>(&tool));
        EXPECT_STREQ(text, keys);
    }
    // Alt and the first letter press a button: '&' marks it.
    EXPECT_EQ(f.text(f.form.Command1), L"&Load UWP or SEC File");
    EXPECT_EQ(f.text(f.form.Command2), L"&Save As QLM File");
    EXPECT_EQ(f.text(f.form.Command3), L"&Quit");
    EXPECT_EQ(f.text(f.form.Label1), utf16Of("sec2qlm " SEC2QLM_VERSION));
    EXPECT_EQ(f.text(f.form.Label2), L"<a>Help: see README.md</a>");
    EXPECT_FALSE(f.shown(f.form.Text1));
    f.expectIdle();

    // Twips to pixels at the display's resolution: 15 to a pixel at 96 dpi.
    const HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
    ::ReleaseDC(nullptr, screen);
    const auto px = [dpi](int twips) { return ::MulDiv(twips, dpi, 1440); };
    RECT client{};
    ::GetClientRect(f.form.handle(), &client);
    // As described, or a pixel or two more where the status line's widest words need it
    // in the font at hand.
    EXPECT_GE(client.right, px(7275));
    EXPECT_LE(client.right, px(7275) + 2);
    const int wider = client.right - px(7275);
    EXPECT_EQ(client.bottom, px(3585));
    const RECT load = placeOf(f.form.Command1);
    EXPECT_EQ(load.left, px(120));
    EXPECT_EQ(load.top, px(2520));
    EXPECT_EQ(load.right - load.left, px(2175));
    EXPECT_EQ(placeOf(f.form.Command3).left, px(4920));
    // The picture at the display's scale, as the controls around it are.
    BITMAP picture{};
    ASSERT_TRUE(::GetObjectW(
        reinterpret_cast<HGDIOBJ>(::SendMessageW(f.form.Picture1, STM_GETIMAGE, IMAGE_BITMAP, 0)),
        sizeof picture, &picture));
    EXPECT_EQ(picture.bmWidth, ::MulDiv(461, dpi, 96));

    // Enlarged, the box grows and the buttons keep their row below it.
    RECT frame{};
    ::GetWindowRect(f.form.handle(), &frame);
    ::SetWindowPos(f.form.handle(), nullptr, 0, 0, frame.right - frame.left + 200,
                   frame.bottom - frame.top + 100, SWP_NOMOVE | SWP_NOZORDER);
    const RECT box = placeOf(f.form.Picture1);
    EXPECT_EQ(box.right - box.left, px(6975) + wider + 200);
    EXPECT_EQ(box.bottom - box.top, px(2295) + 100);
    EXPECT_EQ(placeOf(f.form.Command1).top, px(2520) + 100);
    // It never shrinks below its own size.
    ::SetWindowPos(f.form.handle(), nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER);
    ::GetClientRect(f.form.handle(), &client);
    EXPECT_GE(client.right, px(7275));
}

// What a screen reader is told of a control: its name, role and description, as oleacc
// answers them.
struct Spoken {
    std::wstring name;
    long role = 0;
    std::wstring description;
    std::wstring value;
};
Spoken spokenOf(HWND control) {
    IAccessible* object = nullptr;
    if (const HRESULT got =
            ::AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT),
                                         __uuidof(IAccessible), reinterpret_cast<void**>(&object));
        FAILED(got))
        return {L"(no accessible object: " + std::to_wstring(static_cast<unsigned long>(got)) +
                    L")",
                0, L"", L""};
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    std::wstring spoken = SUCCEEDED(object->get_accName(self, &name)) && name ? name : L"";
    ::SysFreeString(name);
    VARIANT role{};
    object->get_accRole(self, &role);
    BSTR description = nullptr;
    std::wstring described =
        SUCCEEDED(object->get_accDescription(self, &description)) && description ? description
                                                                                 : L"";
    ::SysFreeString(description);
    BSTR value = nullptr;
    std::wstring valued = SUCCEEDED(object->get_accValue(self, &value)) && value ? value : L"";
    ::SysFreeString(value);
    object->Release();
    return {spoken, role.vt == VT_I4 ? role.lVal : 0, described, valued};
}

TEST(Win32Window, ScreenReadersHearANameForEveryControl) {
    // The apartment that the program enters at its start, kept to the end as it keeps it.
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
        Fixture f;
        for (const auto& [control, name] :
             {std::pair{f.form.Text2, L"Conversion in the QLM layout"},
              {f.form.Text1, L"Unused box"},
              {f.form.Picture1, L"No listing loaded"},
              {f.form.Command1, L"Load UWP or SEC File"},
              {f.form.Label2, L"Help: see README.md"}})
            EXPECT_EQ(spokenOf(control).name, name);
        // The rest is the standard object's: the box is still a text to edit. (Wine tells no
        // role but this one apart from a plain window's.)
        EXPECT_EQ(spokenOf(f.form.Text2).role, ROLE_SYSTEM_TEXT);
        // The box tells its keys, as the focus comes to it after a Load.
        EXPECT_EQ(spokenOf(f.form.Text2).description, utf16Of(form1::BoxKeys));
        // And the conversion it holds is its value.
        f.load(f.sample("Gateway.sec"));
        const std::wstring value = spokenOf(f.form.Text2).value;
        EXPECT_EQ(value.size(), static_cast<std::size_t>(::GetWindowTextLengthW(f.form.Text2)));
        EXPECT_NE(value.find(L"Veyra"), std::wstring::npos);
    }
}

TEST(Win32Window, LoadShowsTheConversionAndSaveWritesItsBytes) {
    Fixture f;
    const std::string listing = f.sample("Gateway.sec");
    f.load(listing);
    ASSERT_EQ(f.dialogs->opened.size(), 1u);
    EXPECT_EQ(f.dialogs->opened[0].fileName, L"");
    EXPECT_EQ(f.dialogs->opened[0].filter, utf16Of(OpenFilter));
    const std::string expected = convertListing(listing).text;
    EXPECT_EQ(f.text(f.form.Text2), textOfBytes(expected));
    f.expectConverted();

    // The proposal is the listing's path with .QLM; a name without an extension gets .QLM.
    f.dialogs->answers.push_back(f.file("Saved"));
    f.form.Command2_Click();
    settle(f.form);
    ASSERT_EQ(f.dialogs->saved.size(), 1u);
    EXPECT_EQ(f.dialogs->saved[0].fileName, utf16Of(f.file("Gateway.QLM")));
    EXPECT_EQ(f.dialogs->saved[0].filter, utf16Of(SaveFilter));
    EXPECT_EQ(readFile(f.file("Saved.QLM")), expected);
    EXPECT_TRUE(f.dialogs->messages.empty());
    f.expectIdle();
}

TEST(Win32Window, FailuresAndTheQuestionAreTheBatchCommandsWords) {
    Fixture f;
    const std::string empty = f.sample("empty.SEC", "");
    f.load(empty);
    f.expectIdle();
    const std::string rulerless = f.sample("rulerless.sec", "# invented\n" + WorldA + "\n");
    f.load(rulerless); // the question is declined
    f.expectIdle();
    f.dialogs->replies.push_back(true);
    f.load(rulerless);
    f.expectConverted();
    EXPECT_EQ(f.dialogs->messages, std::vector<std::string>{empty + ": empty file"});
    EXPECT_EQ(f.dialogs->icons, std::vector<MessageIcon>{MessageIcon::Warning});
    const std::string question =
        "rulerless.sec has no column ruler; 1 line looks like a world. Convert it? "
        "[Convert/Cancel]";
    EXPECT_EQ(f.dialogs->questions, (std::vector<std::string>{question, question}));

    // Never onto the listing that was loaded; the window stays Converted to try again.
    f.dialogs->answers.push_back(rulerless);
    f.form.Command2_Click();
    settle(f.form);
    EXPECT_EQ(f.dialogs->messages.back(),
              rulerless + ": is the listing that was loaded; choose another name");
    EXPECT_EQ(readFile(rulerless), "# invented\n" + WorldA + "\n");
    f.expectConverted();

    // A conversion not saved: Quit asks, and Cancel keeps the window.
    f.form.Command3_Click();
    settle(f.form);
    EXPECT_EQ(f.dialogs->questions.back(), "The conversion has not been saved. Save it before "
                                           "quitting? [Save/Quit Without Saving/Cancel]");
    EXPECT_EQ(f.dialogs->defaults.back(), "Save");
    EXPECT_TRUE(::IsWindow(f.form.handle()));
}

TEST(Win32Window, EveryByteValueSurvivesTheBoxAndEditsAreSaved) {
    Fixture f;
    // A conversion's lines end in CR LF; a lone CR or LF, which only an edit brings, is a line
    // end in the box too, as in the other windows.
    std::string line = allByteValues();
    std::erase_if(line, [](char c) { return c == '\r' || c == '\n'; });
    const std::string bytes = line + "\r\n" + line;
    for (const auto& [name, typed, saved] :
         {std::tuple{"Bytes.QLM", bytes, bytes},
          {"Lines.QLM", "a\nb\rc\r\n" + line, "a\r\nb\r\nc\r\n" + line}}) {
        f.load(f.sample("Gateway.sec"));
        ::SetWindowTextW(f.form.Text2, textOfBytes(typed).c_str());
        f.dialogs->answers.push_back(f.file(name));
        f.form.Command2_Click();
        settle(f.form);
        EXPECT_EQ(readFile(f.file(name)), saved) << name;
    }
    // The box is taken out in pieces: a character beyond the Basic Multilingual Plane across
    // two of them is still one character, one byte.
    f.load(f.sample("Gateway.sec"));
    std::wstring wide(form1::BoxReadCharacters - 1, L'a');
    wide += L"\U0001F600b";
    ::SetWindowTextW(f.form.Text2, wide.c_str());
    f.dialogs->answers.push_back(f.file("Wide.QLM"));
    f.form.Command2_Click();
    settle(f.form);
    EXPECT_EQ(readFile(f.file("Wide.QLM")),
              std::string(form1::BoxReadCharacters - 1, 'a') + UnmappedByte + "b");
}

void pumpMessages(Form1& form, int milliseconds);
// Keys pressed in order and let go in reverse, as the user's fingers do.
void pressKeys(const std::vector<WORD>& keys);

TEST(Win32Window, TabMovesTheFocusOnInsteadOfTypingATab) {
    Fixture f;
    ::ShowWindow(f.form.handle(), SW_SHOW);
    ::SetForegroundWindow(f.form.handle());
    f.load(f.sample("Gateway.sec"));
    const std::wstring before = f.text(f.form.Text2);
    ::SetFocus(f.form.handle()); // as the window becomes active: the focus is where the work is
    EXPECT_EQ(::GetFocus(), f.form.Text2);
    ::SetFocus(f.form.Text2);
    ASSERT_EQ(::GetFocus(), f.form.Text2);
    MSG tab{f.form.Text2, WM_KEYDOWN, VK_TAB, 0, 0, {}};
    if (!f.form.translate(tab)) {
        ::TranslateMessage(&tab);
        ::DispatchMessageW(&tab);
    }
    EXPECT_EQ(::GetFocus(), f.form.Command2);
    EXPECT_EQ(f.text(f.form.Text2), before);

    // After Quit the help line takes the focus once; Enter there opens the README.
    ::SetFocus(f.form.Command3);
    MSG toHelp{f.form.Command3, WM_KEYDOWN, VK_TAB, 0, 0, {}};
    ASSERT_TRUE(f.form.translate(toHelp));
    ASSERT_EQ(::GetFocus(), f.form.Label2);
    MSG enter{f.form.Label2, WM_KEYDOWN, VK_RETURN, 0, 0, {}};
    if (!f.form.translate(enter)) {
        ::TranslateMessage(&enter);
        ::DispatchMessageW(&enter);
    }
    EXPECT_EQ(f.dialogs->documents.size(), 1u);

    // Arriving by Tab selects nothing, so that a key typed next replaces nothing.
    ::SetFocus(f.form.Label2); // Tab wraps round past the disabled Load and hidden Text1
    MSG intoBox{f.form.Label2, WM_KEYDOWN, VK_TAB, 0, 0, {}};
    ASSERT_TRUE(f.form.translate(intoBox));
    ASSERT_EQ(::GetFocus(), f.form.Text2);
    DWORD start = 0, end = 0;
    ::SendMessageW(f.form.Text2, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                   reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, end);
    // The box types over, and the status line says so, with the caret's place as the ruler
    // counts.
    ::SendMessageW(f.form.Text2, WM_CHAR, L'x', 0);
    EXPECT_EQ(f.text(f.form.Text2).size(), before.size());
    pumpMessages(f.form, 100);
    EXPECT_EQ(f.text(f.form.Label3), L"Ln 1, Col 2, Overtype");
    // Insert switches to inserting, and the status line tells.
    MSG insert{f.form.Text2, WM_KEYDOWN, VK_INSERT, 0, 0, {}};
    if (!f.form.translate(insert)) {
        ::TranslateMessage(&insert);
        ::DispatchMessageW(&insert);
    }
    ::SendMessageW(f.form.Text2, WM_CHAR, L'y', 0);
    EXPECT_EQ(f.text(f.form.Text2).size(), before.size() + 1);
    pumpMessages(f.form, 100);
    EXPECT_EQ(f.text(f.form.Label3), L"Ln 1, Col 3, Insert");
}

// Each edit as a user makes it, by keys, then Save: the file is the batch command's but for
// the characters edited, every column after them where it stood.
TEST(Win32Window, EditsTypedOverKeepEveryColumn) {
    constexpr int Column = 7;
    const auto paste = [](const wchar_t* text) {
        return [text] {
            ASSERT_TRUE(::OpenClipboard(nullptr));
            ::EmptyClipboard();
            const std::size_t size = (std::wcslen(text) + 1) * sizeof(wchar_t);
            HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, size);
            std::memcpy(::GlobalLock(memory), text, size);
            ::GlobalUnlock(memory);
            ::SetClipboardData(CF_UNICODETEXT, memory);
            ::CloseClipboard();
            pressKeys({VK_CONTROL, 'V'});
        };
    };
    const auto keys = [](std::vector<WORD> held) { return [held] { pressKeys(held); }; };
    const struct {
        const char* what;
        int column;
        std::vector<std::function<void()>> actions;
        std::vector<std::pair<int, std::string>> changed; // into the first line; -1, the next
    } cases[] = {
        {"paste", Column, {paste(L"Xy")}, {{Column, "Xy"}}},
        {"paste with a tab", Column, {paste(L"A\tB")}, {{Column, "A        B"}}},
        {"Backspace", Column + 2, {keys({VK_BACK})}, {{Column + 1, " "}}},
        {"Delete", Column, {keys({VK_DELETE}), keys({VK_DELETE})}, {{Column, "  "}}},
        {"selection typed over",
         Column,
         {keys({VK_SHIFT, VK_RIGHT, VK_RIGHT, VK_RIGHT}), keys({'W'})},
         {{Column, "w  "}}},
        {"Enter goes on to the next line", Column, {keys({VK_RETURN}), keys({'Z'})}, {{-1, "z"}}},
        {"one undo", Column, {keys({'X'}), keys({VK_CONTROL, 'Z'})}, {}},
        {"nothing of the filling to undo", Column, {keys({VK_CONTROL, 'Z'})}, {}},
        {"Shift+Enter goes on as Enter does",
         Column,
         {keys({VK_SHIFT, VK_RETURN}), keys({'Z'})},
         {{-1, "z"}}},
        {"undo and redo",
         Column,
         {keys({'X'}), keys({'Y'}), keys({VK_CONTROL, 'Z'}), keys({VK_CONTROL, 'Y'})},
         {{Column, "xy"}}},
        {"undo of a paste", Column, {paste(L"Xy"), keys({VK_CONTROL, 'Z'})}, {}},
    };
    for (const auto& c : cases) {
        Fixture f;
        ::ShowWindow(f.form.handle(), SW_SHOW);
        ::SetForegroundWindow(f.form.handle());
        const auto listing = f.sample("Gateway.sec");
        f.load(listing);
        ::SetFocus(f.form.Text2);
        ::SendMessageW(f.form.Text2, EM_SETSEL, Column, Column);
        if (c.column != Column)
            ::SendMessageW(f.form.Text2, EM_SETSEL, c.column, c.column);
        for (const auto& action : c.actions) {
            action();
            pumpMessages(f.form, 50);
        }
        f.dialogs->answers.push_back(f.file("Edited.QLM"));
        f.form.Command2_Click();
        settle(f.form);
        std::string expected = convertListing(listing).text;
        for (const auto& [offset, bytes] : c.changed)
            expected.replace(offset < 0 ? expected.find("\r\n") + 2 : offset, bytes.size(), bytes);
        EXPECT_EQ(readFile(f.file("Edited.QLM")), expected) << c.what;
    }
}

// What the QLM columns lost stands on the status line with the conversion, after the caret's
// place; no box is put in the way.
TEST(Win32Window, TheStatusLineSaysWhatTheColumnsLost) {
    Fixture f;
    f.load(f.sample("Long.tab", "Hex\tName\tUWP\tRemarks\tPBG\tStars\n"
                                "0101\tVireo Grand Station\tB867754-8\tNi\t520\tF0 V\n"));
    EXPECT_TRUE(f.dialogs->messages.empty());
    ::SetFocus(f.form.Text2);
    pumpMessages(f.form, 100);
    EXPECT_EQ(f.text(f.form.Label3),
              L"Ln 1, Col 1, Overtype \u2013 1 world cut to the QLM columns");
}

// What Explorer hands a window that a file is dropped on.
HDROP dropOf(const std::vector<std::wstring>& paths) {
    std::wstring names;
    for (const std::wstring& path : paths)
        names += path + L'\0';
    names += L'\0';
    const std::size_t size = sizeof(DROPFILES) + names.size() * sizeof(wchar_t);
    HGLOBAL memory = ::GlobalAlloc(GHND, size);
    auto* drop = static_cast<DROPFILES*>(::GlobalLock(memory));
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), names.data(),
                names.size() * sizeof(wchar_t));
    ::GlobalUnlock(memory);
    return static_cast<HDROP>(memory);
}

TEST(Win32Window, ADroppedListingLoadsAsLoadDoes) {
    Fixture f;
    const std::string listing = f.sample("G\xC3\xA2teway.sec"); // Gâteway.sec
    // Two files at once are not taken.
    ::SendMessageW(f.form.handle(), WM_DROPFILES,
                   reinterpret_cast<WPARAM>(dropOf({utf16Of(listing), utf16Of(listing)})), 0);
    f.expectIdle();
    ::SendMessageW(f.form.handle(), WM_DROPFILES,
                   reinterpret_cast<WPARAM>(dropOf({utf16Of(listing)})), 0);
    f.expectConverted();
    EXPECT_EQ(f.text(f.form.Text2), textOfBytes(convertListing(listing).text));
    EXPECT_TRUE(f.dialogs->opened.empty());
    EXPECT_TRUE(f.dialogs->messages.empty());
    // The box takes no drop of its own, in either of the two ways a drop comes: it falls
    // through to the window, never into the text.
    ASSERT_TRUE(SUCCEEDED(::OleInitialize(nullptr)));
    EXPECT_EQ(::RevokeDragDrop(f.form.Text2), DRAGDROP_E_NOTREGISTERED);
    EXPECT_FALSE(::GetWindowLongW(f.form.Text2, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
    ::OleUninitialize();
}

// Runs the message loop for a while, as the program's own does.
void pumpMessages(Form1& form, int milliseconds) {
    const ULONGLONG end = ::GetTickCount64() + static_cast<ULONGLONG>(milliseconds);
    while (::GetTickCount64() < end) {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (!form.translate(message)) {
                ::TranslateMessage(&message);
                ::DispatchMessageW(&message);
            }
        }
        ::Sleep(10);
    }
}

void pressKeys(const std::vector<WORD>& keys) {
    std::vector<INPUT> inputs;
    const auto add = [&inputs](WORD key, DWORD flags) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key;
        input.ki.dwFlags = flags;
        inputs.push_back(input);
    };
    for (const WORD key : keys)
        add(key, 0);
    for (auto key = std::rbegin(keys); key != std::rend(keys); ++key)
        add(*key, KEYEVENTF_KEYUP);
    ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

TEST(Win32Window, ShortcutsPressOnlyEnabledButtons) {
    Fixture f;
    ::ShowWindow(f.form.handle(), SW_SHOW);
    ::SetForegroundWindow(f.form.handle());
    pumpMessages(f.form, 300);
    pressKeys({VK_CONTROL, 'S'}); // Save is disabled while Idle
    pumpMessages(f.form, 300);
    EXPECT_TRUE(f.dialogs->saved.empty());
    f.dialogs->answers.push_back(f.sample("Gateway.sec"));
    pressKeys({VK_CONTROL, 'O'});
    pumpMessages(f.form, 500);
    ASSERT_EQ(f.dialogs->opened.size(), 1u);
    f.expectConverted();
    pressKeys({VK_CONTROL, 'O'}); // Load is disabled now
    f.dialogs->answers.push_back(f.file("Gateway.QLM"));
    pressKeys({VK_CONTROL, 'S'});
    pumpMessages(f.form, 500);
    EXPECT_EQ(f.dialogs->opened.size(), 1u);
    EXPECT_EQ(f.dialogs->saved.size(), 1u);
    EXPECT_EQ(readFile(f.file("Gateway.QLM")), convertListing(f.file("Gateway.sec")).text);

    // Alt and a button's first letter press it too.
    f.dialogs->answers.push_back(f.sample("Gateway.sec"));
    pressKeys({VK_MENU, 'L'});
    pumpMessages(f.form, 500);
    EXPECT_EQ(f.dialogs->opened.size(), 2u);
    f.expectConverted();

    // Alt keys in the box type nothing, the disabled Load's among them; Enter on the focused
    // Save saves the batch command's bytes.
    ::SetFocus(f.form.Text2);
    pressKeys({VK_MENU, 'L'});
    pressKeys({VK_MENU, 'X'});
    pumpMessages(f.form, 300);
    EXPECT_EQ(f.text(f.form.Text2), textOfBytes(convertListing(f.file("Gateway.sec")).text));
    f.dialogs->answers.push_back(f.file("Entered.QLM"));
    ::SetFocus(f.form.Command2);
    pressKeys({VK_RETURN});
    pumpMessages(f.form, 500);
    EXPECT_EQ(readFile(f.file("Entered.QLM")), convertListing(f.file("Gateway.sec")).text);
    // The status line says where it went.
    EXPECT_EQ(f.text(f.form.Label3), L"Saved " + utf16Of(f.file("Entered.QLM")));
}

// The Open dialog starts where the last file was chosen, else in the current folder, except
// the program's own folder (the Start menu's shortcut starts it there): then in Documents.
TEST(Win32Window, TheOpenDialogStartsWhereListingsAreKept) {
    const std::wstring program = L"C:\\Program Files\\sec2qlm", docs = L"C:\\Users\\u\\Documents";
    EXPECT_EQ(openDialogFolder(L"D:\\maps", program, program, docs), L"D:\\maps");
    EXPECT_EQ(openDialogFolder(L"", L"c:\\program files\\SEC2QLM\\", program, docs), docs);
    EXPECT_EQ(openDialogFolder(L"", L"D:\\work", program, docs), L"D:\\work");
    EXPECT_EQ(openDialogFolder(L"", program, program, L""), program);
}

TEST(Win32Window, ALargeListingLoads) {
    Fixture f;
    std::string listing = Ruler + "\n";
    constexpr int Worlds = 80000; // within what the box takes
    for (int i = 0; i < Worlds; ++i)
        listing += WorldA + "\n";
    const std::string path = f.sample("Large.sec", listing);
    f.load(path);
    f.expectConverted();
    f.dialogs->answers.push_back(f.file("Large.QLM"));
    f.form.Command2_Click();
    settle(f.form);
    EXPECT_EQ(readFile(f.file("Large.QLM")), convertListing(path).text);
}

TEST(Win32Window, AConversionTooLargeForTheBoxIsOfferedForSaving) {
    Fixture f;
    std::string listing = "LARGE\n" + Ruler + "\n";
    while (listing.size() < BoxLimit)
        listing += WorldA + "\n" + WorldB + "\n";
    const std::string path = f.sample("Large.sec", listing);
    const std::string expected = convertListing(path).text;
    ASSERT_GT(expected.size(), BoxLimit);
    f.dialogs->replies.push_back(true);
    f.dialogs->answers = {path, f.file("Large copy")};
    f.form.Command1_Click();
    settle(f.form);
    ASSERT_EQ(f.dialogs->questions.size(), 1u);
    EXPECT_EQ(f.dialogs->questions[0],
              "Large.sec (8 MiB) converts to more than 8 MiB, too large to show and edit here. "
              "Save the conversion as a QLM file without showing it? The next step asks where. "
              "[Save As QLM File/Cancel]");
    ASSERT_EQ(f.dialogs->saved.size(), 1u);
    EXPECT_EQ(f.dialogs->saved[0].fileName, utf16Of(f.file("Large.QLM")));
    EXPECT_EQ(readFile(f.file("Large copy.QLM")), expected);
    const std::size_t worlds = std::count(expected.begin(), expected.end(), '\n') + 1;
    EXPECT_EQ(f.dialogs->messages,
              std::vector<std::string>{f.file("Large copy.QLM") + ": written, " +
                                       std::to_string(worlds) + " worlds"});
    f.expectIdle();
    EXPECT_EQ(f.text(f.form.Text2), L"");
}

// Stops the work under way as a user would: the progress's Cancel, or closing the window.
void stopWork(HWND window, bool byClosing) {
    if (byClosing)
        ::PostMessageW(window, WM_CLOSE, 0, 0);
    else
        ::SendMessageW(::GetDlgItem(::FindWindowW(L"sec2qlm.Progress", nullptr), IDCANCEL),
                       BM_CLICK, 0, 0);
}

// What a test does while the window works: timers fire from the window's own message loop.
std::function<void()> duringWork;
int ticks = 0;
void CALLBACK onTick(HWND, UINT, UINT_PTR, DWORD) {
    ++ticks;
}
void CALLBACK onWork(HWND, UINT, UINT_PTR timer, DWORD) {
    if (::FindWindowW(L"sec2qlm.Progress", nullptr)) {
        ::KillTimer(nullptr, timer);
        duringWork();
    }
}

TEST(Win32Window, LoadingKeepsTheWindowAnsweringAndCanBeStopped) {
    // A listing that comes slowly down a named pipe: the window answers meanwhile, and both
    // Cancel and closing the window stop the loading.
    for (const bool byClosing : {false, true}) {
        Fixture f;
        const std::wstring pipeName =
            L"\\\\.\\pipe\\sec2qlm-slow-" + std::to_wstring(::GetCurrentProcessId());
        const HANDLE pipe =
            ::CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT,
                               1, 65536, 65536, 0, nullptr);
        ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
        std::atomic<bool> stop{false};
        std::thread writer([&] {
            ::ConnectNamedPipe(pipe, nullptr);
            const std::string start = "SLOW\n" + Ruler + "\n", line = WorldA + "\n";
            DWORD written = 0;
            ::WriteFile(pipe, start.data(), static_cast<DWORD>(start.size()), &written, nullptr);
            while (!stop && ::WriteFile(pipe, line.data(), static_cast<DWORD>(line.size()),
                                        &written, nullptr))
                ::Sleep(20);
        });
        ticks = 0;
        const UINT_PTR tick = ::SetTimer(nullptr, 0, 20, onTick);
        const HWND window = f.form.handle();
        duringWork = [&] { stopWork(window, byClosing); };
        ::SetTimer(nullptr, 0, 20, onWork);
        const ULONGLONG start = ::GetTickCount64();
        f.load(utf8Of(pipeName));
        ::KillTimer(nullptr, tick);
        stop = true;
        ::DisconnectNamedPipe(pipe);
        writer.join();
        ::CloseHandle(pipe);
        EXPECT_GE(ticks, 10) << "the window kept answering while it loaded";
        EXPECT_LT(::GetTickCount64() - start, 4000u);
        EXPECT_EQ(f.form.state(), Form1State::Idle);
        EXPECT_EQ(f.text(f.form.Text2), L"");
        EXPECT_TRUE(f.dialogs->messages.empty());
        pumpMessages(f.form, 100);
        EXPECT_EQ(::IsWindow(window) != FALSE, !byClosing);
        MSG quit;
        ::PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE); // the closed window's
    }
}

// A larger text size chosen for the system reaches the buttons, the labels and the box, and
// the window grows to hold them.
TEST(Win32Window, TheControlsFollowTheSystemsTextSize) {
    Fixture f;
    const auto fontHeight = [](HWND control) {
        LOGFONTW font{};
        ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)),
                     sizeof font, &font);
        return font.lfHeight;
    };
    const auto boxHeight = [&f] { // twips: a rich edit keeps no font to give back
        CHARFORMAT2W format{};
        format.cbSize = sizeof format;
        format.dwMask = CFM_SIZE;
        ::SendMessageW(f.form.Text2, EM_GETCHARFORMAT, SCF_DEFAULT,
                       reinterpret_cast<LPARAM>(&format));
        return format.yHeight;
    };
    const auto width = [](HWND control) {
        RECT r{};
        ::GetWindowRect(control, &r);
        return r.right - r.left;
    };
    const LONG button = fontHeight(f.form.Command1), box = boxHeight();
    const LONG buttonWidth = width(f.form.Command1);
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    ASSERT_TRUE(::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
    const NONCLIENTMETRICSW before = metrics;
    const HDC screen = ::GetDC(nullptr);
    const int systemDpi = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    metrics.lfMessageFont.lfHeight = -::MulDiv(18, systemDpi, 72); // twice the usual 9 points
    ASSERT_TRUE(::SystemParametersInfoW(SPI_SETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
    ::SendMessageW(f.form.handle(), WM_SETTINGCHANGE, SPI_SETNONCLIENTMETRICS, 0);
    const LONG largerButton = fontHeight(f.form.Command1), largerBox = boxHeight();
    const LONG largerWidth = width(f.form.Command1);
    // Nothing overlaps, and nothing stands outside the window.
    RECT client{};
    ::GetClientRect(f.form.handle(), &client);
    ::MapWindowPoints(f.form.handle(), nullptr, reinterpret_cast<POINT*>(&client), 2);
    std::vector<RECT> placed;
    for (HWND control : {f.form.Command1, f.form.Command2, f.form.Command3, f.form.Label1,
                         f.form.Label3, f.form.Label2}) {
        RECT r{}, overlap{}, inside{};
        ::GetWindowRect(control, &r);
        EXPECT_TRUE(::IntersectRect(&inside, &r, &client) && ::EqualRect(&inside, &r));
        for (const RECT& other : placed)
            EXPECT_FALSE(::IntersectRect(&overlap, &r, &other));
        placed.push_back(r);
    }
    ::SystemParametersInfoW(SPI_SETNONCLIENTMETRICS, sizeof before,
                            const_cast<NONCLIENTMETRICSW*>(&before), 0);
    ::SendMessageW(f.form.handle(), WM_SETTINGCHANGE, SPI_SETNONCLIENTMETRICS, 0);
    EXPECT_NEAR(static_cast<double>(largerButton) / button, 2.0, 0.1);
    EXPECT_NEAR(static_cast<double>(largerBox) / box, 2.0, 0.1);
    EXPECT_GT(largerWidth, buttonWidth);
    EXPECT_EQ(fontHeight(f.form.Command1), button);
}

// Filling the box with a large conversion is work too: its progress shows, and a Cancel or a
// close leaves the window as if nothing had been loaded, with nothing to ask about.
TEST(Win32Window, FillingTheBoxShowsProgressAndCanBeStopped) {
    std::string listing = Ruler + "\n";
    for (int i = 0; i < 20000; ++i)
        listing += WorldA + "\n";
    for (const bool byClosing : {false, true}) {
        Fixture f;
        const std::string path = f.sample("Many.sec", listing);
        const HWND window = f.form.handle();
        int shownWhenStopped = -1;
        duringWork = [&] {
            shownWhenStopped = ::GetWindowTextLengthW(f.form.Text2);
            stopWork(window, byClosing);
        };
        ::SetTimer(nullptr, 0, 20, onWork);
        f.load(path);
        EXPECT_GT(shownWhenStopped, 0) << "the progress showed while the box filled";
        EXPECT_EQ(f.form.state(), Form1State::Idle);
        EXPECT_EQ(f.text(f.form.Text2), L"");
        EXPECT_TRUE(f.dialogs->messages.empty());
        EXPECT_TRUE(f.dialogs->questions.empty());
        pumpMessages(f.form, 100);
        EXPECT_EQ(::IsWindow(window) != FALSE, !byClosing);
        MSG quit;
        ::PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE); // the closed window's
    }
}

// The sample listings, when a folder of them is named in SEC2QLM_SAMPLE_LISTINGS: each saved
// from the window is what the batch command writes (with --no-ruler for those without a ruler,
// as the window's Convert answer reads them).
TEST(Win32Window, EverySampleListingSavesAsTheBatchCommandWritesIt) {
    const char* folder = std::getenv("SEC2QLM_SAMPLE_LISTINGS");
    if (!folder || !std::filesystem::is_directory(folder))
        GTEST_SKIP() << "no sample listings named in SEC2QLM_SAMPLE_LISTINGS";
    int compared = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file() || entry.path().extension() == ".md")
            continue;
        Fixture f;
        const std::string listing = utf8Of(entry.path());
        f.dialogs->replies.push_back(true);
        f.load(listing);
        ASSERT_EQ(f.form.state(), Form1State::Converted)
            << listing << ": " << (f.dialogs->messages.empty() ? "" : f.dialogs->messages.back());
        f.dialogs->answers.push_back(f.file("out.QLM"));
        f.form.Command2_Click();
        settle(f.form);
        std::string expected;
        readListing(
            listing, [&expected](std::string_view text) { expected.append(text); },
            RulerlessListings::ReadByFields);
        EXPECT_EQ(readFile(f.file("out.QLM")), expected)
            << listing << " box " << ::GetWindowTextLengthW(f.form.Text2) << " messages "
            << f.dialogs->messages.size() << " saved " << f.dialogs->saved.size();
        ++compared;
    }
    EXPECT_GT(compared, 0);
}

// The real common dialogs, answered by another thread as a user would: the name typed into the
// dialog's name box, then OK.
// Keys that would end the window, break a line unseen or lose the focus do none of that.
TEST(Win32Window, EscapeShiftEnterSelectAllAndSaveKeepTheBoxAndTheFocus) {
    Fixture f;
    ::ShowWindow(f.form.handle(), SW_SHOW);
    ::SetForegroundWindow(f.form.handle());
    const std::string listing = f.sample("Gateway.sec");
    f.load(listing);
    ::SetFocus(f.form.Text2);
    pressKeys({VK_ESCAPE});
    pumpMessages(f.form, 100);
    EXPECT_TRUE(f.dialogs->questions.empty());
    f.expectConverted();

    // All selected, the caret's place is at the end of the last line.
    pressKeys({VK_CONTROL, 'A'});
    pumpMessages(f.form, 100);
    const std::string converted = convertListing(listing).text;
    const std::size_t lastLine = converted.size() - (converted.rfind("\r\n") + 2);
    EXPECT_EQ(f.text(f.form.Label3), L"Ln 2, Col " + std::to_wstring(lastLine + 1) + L", Overtype");

    // Inserting, Shift+Enter ends a line as Enter does, saved as CR LF.
    pressKeys({VK_CONTROL, VK_SHIFT, 'O'});
    ::SendMessageW(f.form.Text2, EM_SETSEL, 7, 7);
    pressKeys({VK_SHIFT, VK_RETURN});
    pumpMessages(f.form, 100);

    // Save pressed from its button gives the focus to Load, as Ctrl+S does.
    ::SetFocus(f.form.Command2);
    f.dialogs->answers.push_back(f.file("Gateway.QLM"));
    pressKeys({VK_RETURN});
    pumpMessages(f.form, 300);
    settle(f.form);
    f.expectIdle();
    EXPECT_EQ(readFile(f.file("Gateway.QLM")),
              converted.substr(0, 7) + "\r\n" + converted.substr(7));
    EXPECT_EQ(::GetFocus(), f.form.Command1);
}

// The dialog that `owner` shows now, found by a control it has.
HWND dialogWith(HWND owner, int control) {
    HWND dialog = nullptr;
    while ((dialog = ::FindWindowExW(nullptr, dialog, L"#32770", nullptr)))
        if (::GetWindow(dialog, GW_OWNER) == owner && ::GetDlgItem(dialog, control))
            return dialog;
    return nullptr;
}

// Ctrl+F opens Windows' Find dialog, whose Find Next finds from the selection on, round to the
// start, as F3 does; Ctrl+G asks for a line in a dialog of the window's own and goes there.
TEST(Win32Window, FindAndGoToLineByKeys) {
    Fixture f;
    ::ShowWindow(f.form.handle(), SW_SHOW);
    ::SetForegroundWindow(f.form.handle());
    f.load(f.sample("Gateway.sec"));
    ::SetFocus(f.form.Text2);
    const auto selected = [&f] {
        CHARRANGE range{};
        ::SendMessageW(f.form.Text2, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&range));
        const auto line = ::SendMessageW(f.form.Text2, EM_EXLINEFROMCHAR, 0, range.cpMin);
        std::wstring text(static_cast<std::size_t>(range.cpMax - range.cpMin) + 1, L'\0');
        text.resize(static_cast<std::size_t>(
            ::SendMessageW(f.form.Text2, EM_GETSELTEXT, 0, reinterpret_cast<LPARAM>(text.data()))));
        return std::pair{static_cast<int>(line) + 1, text};
    };
    pressKeys({VK_CONTROL, 'F'});
    pumpMessages(f.form, 200);
    constexpr int FindWhat = 0x480; // edt1
    const HWND find = dialogWith(f.form.handle(), FindWhat);
    ASSERT_TRUE(find);
    const auto findNext = [&](const wchar_t* text) {
        ::SetDlgItemTextW(find, FindWhat, text);
        ::SendMessageW(find, WM_COMMAND, IDOK, 0);
        pumpMessages(f.form, 100);
    };
    findNext(L"cold");
    EXPECT_EQ(selected(), (std::pair{2, std::wstring(L"Cold")}));
    ::SetFocus(f.form.Text2);
    pressKeys({VK_F3}); // the only one, found again from the start
    pumpMessages(f.form, 100);
    EXPECT_EQ(selected(), (std::pair{2, std::wstring(L"Cold")}));
    EXPECT_TRUE(f.dialogs->messages.empty());
    findNext(L"Nowhere");
    EXPECT_EQ(f.dialogs->messages, std::vector<std::string>{"Cannot find \"Nowhere\"."});
    EXPECT_EQ(selected(), (std::pair{2, std::wstring(L"Cold")}));
    ::SendMessageW(find, WM_COMMAND, IDCANCEL, 0);
    pumpMessages(f.form, 100);

    // The window's own dialog, answered as a user would.
    f.dialogs->realTexts = true;
    std::atomic<bool> answered = false;
    std::thread user([&] {
        for (int tries = 0; tries < 200 && !answered; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (const HWND dialog = dialogWith(f.form.handle(), 100)) {
                ::SetDlgItemTextW(dialog, 100, L"1");
                ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
                answered = true;
            }
        }
    });
    ::SetFocus(f.form.Text2);
    pressKeys({VK_CONTROL, 'G'});
    pumpMessages(f.form, 300);
    user.join();
    EXPECT_TRUE(answered);
    EXPECT_EQ(selected(), (std::pair{1, std::wstring()}));
    f.dialogs->realTexts = false;
    f.dialogs->texts = {"3"};
    pressKeys({VK_CONTROL, 'G'});
    pumpMessages(f.form, 100);
    EXPECT_EQ(f.dialogs->messages.back(), "There is no line \"3\": the lines run from 1 to 2.");
}

void answerNextDialog(HWND owner, const std::string& path, std::atomic<bool>& answered) {
    for (int tries = 0; tries < 200 && !answered; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        HWND dialog = nullptr;
        while ((dialog = ::FindWindowExW(nullptr, dialog, L"#32770", nullptr)))
            if (::GetWindow(dialog, GW_OWNER) == owner)
                break;
        if (!dialog)
            continue;
        constexpr int NameBox = 0x47C; // cmb13, the file name of an Explorer-style dialog
        HWND name = ::GetDlgItem(dialog, NameBox);
        if (!name)
            name = ::GetDlgItem(dialog, 0x480); // edt1
        if (!name)
            continue;
        ::SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(utf16Of(path).c_str()));
        ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        answered = true;
    }
}

TEST(Win32Window, TheRealDialogsLoadAndSave) {
    TempDir dir;
    const std::string listing = utf8Of(dir.path() / "Gateway.sec");
    writeFile(listing, Listing);
    Form1 form(::GetModuleHandleW(nullptr), std::make_unique<CommonDialogs>());
    ::ShowWindow(form.handle(), SW_SHOW);

    std::atomic<bool> opened = false;
    std::thread openAnswer(answerNextDialog, form.handle(), listing, std::ref(opened));
    form.Command1_Click();
    settle(form);
    openAnswer.join();
    ASSERT_TRUE(opened);
    ASSERT_EQ(form.state(), Form1State::Converted);

    const std::string output = utf8Of(dir.path() / "Through the dialog");
    std::atomic<bool> saved = false;
    std::thread saveAnswer(answerNextDialog, form.handle(), output, std::ref(saved));
    form.Command2_Click();
    settle(form);
    saveAnswer.join();
    ASSERT_TRUE(saved);
    EXPECT_EQ(form.state(), Form1State::Idle);
    EXPECT_EQ(readFile(output + ".QLM"), convertListing(listing).text);
}

} // namespace
} // namespace sec2qlm::win32
