// sec2qlm: the window program on Windows.

#include "conversion/messages.h"
#include "conversion/operating_system.h"
#include "window/form1_layout.h"
#include "window/win32/form1.h"

#include <windows.h>

#include <commctrl.h>
#include <objbase.h>

#include <string>
#include <vector>

// Answers a lone --help or --version, or too many arguments, with a message box and ends before
// any window exists. Otherwise it sets up COM and the common controls, builds and shows the
// window, hands it the listing if one was named, and pumps messages until the loop ends.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    using namespace sec2qlm;
    // A program of the window subsystem has no console to answer on: a box answers.
    const std::vector<std::string> args = programArguments(0, nullptr);
    if (args.size() == 1 && args[0] == "--help") {
        ::MessageBoxW(nullptr, utf16Of(WindowUsage).c_str(), win32::ProgramName,
                      MB_OK | MB_ICONINFORMATION);
        return 0;
    }
    if (args.size() == 1 && args[0] == "--version") {
        ::MessageBoxW(nullptr, utf16Of(form1::VersionLabel).c_str(), win32::ProgramName,
                      MB_OK | MB_ICONINFORMATION);
        return 0;
    }
    // Reached with --help too when anything stands beside it, since the tests above want it alone.
    if (args.size() > 1) {
        const std::wstring text = L"Give at most one listing.\n\n" + utf16Of(WindowUsage);
        ::MessageBoxW(nullptr, text.c_str(), win32::ProgramName, MB_OK | MB_ICONWARNING);
        return 2;
    }

    // The apartment that the file dialogs and screen readers' requests for the controls expect.
    const HRESULT com =
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    ::InitCommonControlsEx(&controls);
    win32::Form1 window(instance, std::make_unique<win32::CommonDialogs>());
    ::ShowWindow(window.handle(), show);
    ::UpdateWindow(window.handle());
    if (args.size() == 1)
        window.loadWhenShown(args[0]);
    MSG message;
    // GetMessageW gives 0 for WM_QUIT but -1 on an error, so a bare truth test would spin on
    // failure.
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        // A message the window has taken must not be dispatched a second time.
        if (window.translate(message))
            continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    // S_FALSE, for COM already initialized on this thread, counts as success and needs its
    // balancing call too; a failed call must have none.
    if (SUCCEEDED(com))
        ::CoUninitialize();
    return 0;
}
