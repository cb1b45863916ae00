// The Win32 view of the window: it builds the form from its description and performs what the
// decisions ask.
//
//   ProgressWindow     the progress of work that lasts, with its Cancel
//   helpers            DPI, the text box's keys, the box's text and the document's bytes
//   Form1              the controls, DPI and layout, the window's messages, the commands,
//                      drops, help, and the Form1View requests (dialogs, the box filled in
//                      pieces, work in the background)
#include "window/win32/form1.h"

#include "conversion/messages.h"
#include "conversion/windows/utf16.h"
#include "window/box_editing.h"
#include "window/file_work.h"
#include "window/form1_layout.h"
#include "window/win32/accessible_name.h"

#include <commctrl.h>
#include <commdlg.h>
#include <oleacc.h>
#include <richedit.h>
#include <shellapi.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <optional>
#include <utility>

namespace sec2qlm::win32 {
namespace {

constexpr const wchar_t* WindowClass = L"sec2qlm.Form1";
const std::wstring Caption = utf16Of(form1::Caption);

// Resource and control identifiers.
constexpr int PictureResource = 2;
enum : int {
    Command1Id = 101,
    Command2Id,
    Command3Id,
    Text1Id = 201,
    Text2Id,
    Picture1Id = 301,
    Label1Id = 401,
    Label2Id,
    Label3Id,
    FindId = 601,
    FindAgainId,
    GoToLineId,
};
// What the common Find dialog sends its owner.
const UINT FindMessage = ::RegisterWindowMessageW(FINDMSGSTRINGW);
constexpr UINT LoadAtStart = WM_APP + 1;
// The box's caret may have moved: sent by the box to its window.
constexpr UINT CaretMoved = WM_APP + 2;
// The driver's next turn, and the end of its work.
constexpr UINT WakeDriver = WM_APP + 3;
constexpr UINT WorkEnded = WM_APP + 4;
constexpr UINT_PTR WakeTimer = 1;
// The identifiers in the order of form1::AllControls.
constexpr int ControlIds[] = {Picture1Id, Text2Id,  Text1Id,  Command1Id, Command2Id,
                              Command3Id, Label1Id, Label2Id, Label3Id};
// Room on either side of a button's caption.
constexpr int ButtonPaddingTwips = 120;

using form1::Twips;
using form1::TwipsPerInch;

// A Win32 text cannot hold byte 0: it shows as U+2400, the symbol for NUL. A rich edit box ends
// its lines in a CR, whatever it was given.
constexpr form1::BoxText<wchar_t> BoxText{0x2400, form1::LineEnds::Returns};

constexpr const wchar_t* ProgressClass = L"sec2qlm.Progress";
// The progress window, in twips: the caption over the bar, Cancel at the right below them.
constexpr int ProgressWidth = 5400, ProgressHeight = 1500;
constexpr Twips ProgressTextArea{180, 150, 5040, 300};
constexpr Twips ProgressBarArea{180, 510, 5040, 300};
constexpr Twips ProgressCancelArea{3870, 960, 1350, 375};
enum : int { ProgressBarId = 501 };

} // namespace

// A small window that shows how far background work has come, with a Cancel (and Escape, and
// its close box) that asks the work to stop.
class ProgressWindow {
public:
    ProgressWindow(HINSTANCE instance, HWND owner, const std::wstring& caption,
                   std::function<void()> cancel, HFONT font, UINT dpi)
        : cancel_(std::move(cancel)) {
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
        ::InitCommonControlsEx(&controls);
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = procedure;
        windowClass.hInstance = instance;
        windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        windowClass.lpszClassName = ProgressClass;
        ::RegisterClassExW(&windowClass); // fails harmlessly the second time
        const auto px = [dpi](int twips) {
            return ::MulDiv(twips, static_cast<int>(dpi), TwipsPerInch);
        };
        constexpr DWORD Style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
        RECT frame{0, 0, px(ProgressWidth), px(ProgressHeight)};
        ::AdjustWindowRectEx(&frame, Style, FALSE, WS_EX_DLGMODALFRAME);
        RECT ownerFrame{};
        ::GetWindowRect(owner, &ownerFrame);
        const int width = frame.right - frame.left, height = frame.bottom - frame.top;
        window_ = ::CreateWindowExW(WS_EX_DLGMODALFRAME, ProgressClass, Caption.c_str(), Style,
                                    (ownerFrame.left + ownerFrame.right - width) / 2,
                                    (ownerFrame.top + ownerFrame.bottom - height) / 2, width,
                                    height, owner, nullptr, instance, this);
        const auto make = [&](const wchar_t* kind, const wchar_t* text, DWORD style, Twips at,
                              int id) {
            const HWND control = ::CreateWindowExW(
                0, kind, text, WS_CHILD | WS_VISIBLE | style, px(at.left), px(at.top), px(at.width),
                px(at.height), window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance,
                nullptr);
            ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
            return control;
        };
        make(L"STATIC", caption.c_str(), SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, ProgressTextArea,
             0);
        bar_ = make(PROGRESS_CLASSW, L"", 0, ProgressBarArea, ProgressBarId);
        ::SendMessageW(bar_, PBM_SETRANGE32, 0, 1000);
        const HWND cancelButton = make(L"BUTTON", utf16Of(CancelAnswer).c_str(),
                                       WS_TABSTOP | BS_DEFPUSHBUTTON, ProgressCancelArea, IDCANCEL);
        ::ShowWindow(window_, SW_SHOW);
        ::SetFocus(cancelButton);
    }
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;
    ~ProgressWindow() { ::DestroyWindow(window_); }

    HWND handle() const { return window_; }

    void update(int permille) {
        const bool known = permille >= 0;
        if (known != known_) {
            known_ = known;
            const LONG_PTR style = ::GetWindowLongPtrW(bar_, GWL_STYLE);
            ::SetWindowLongPtrW(bar_, GWL_STYLE,
                                known ? style & ~PBS_MARQUEE : style | PBS_MARQUEE);
            ::SendMessageW(bar_, PBM_SETMARQUEE, known ? FALSE : TRUE, 0);
        }
        if (known)
            ::SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(permille), 0);
    }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
        if (message == WM_NCCREATE)
            ::SetWindowLongPtrW(
                window, GWLP_USERDATA,
                reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams));
        auto* self = reinterpret_cast<ProgressWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        const bool cancelled =
            (message == WM_COMMAND && LOWORD(w) == IDCANCEL) || message == WM_CLOSE;
        if (self && cancelled) {
            ::EnableWindow(::GetDlgItem(window, IDCANCEL), FALSE);
            self->cancel_();
            return 0;
        }
        return ::DefWindowProcW(window, message, w, l);
    }

    std::function<void()> cancel_;
    HWND window_ = nullptr;
    HWND bar_ = nullptr;
    bool known_ = true;
};

namespace {

// A user32 function of newer Windows, where there is one.
template <typename Function> Function newerFunction(const char* name) {
    return reinterpret_cast<Function>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), name)));
}

UINT dpiOf(HWND window) {
    if (const auto getDpi = newerFunction<UINT(WINAPI*)(HWND)>("GetDpiForWindow"))
        if (const UINT dpi = getDpi(window))
            return dpi;
    const HDC dc = ::GetDC(window);
    const int dpi = ::GetDeviceCaps(dc, LOGPIXELSX);
    ::ReleaseDC(window, dc);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

// The main window's outer size for an inside of `width` by `height` pixels.
SIZE outerSize(LONG width, LONG height) {
    RECT frame{0, 0, width, height};
    ::AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
    return {frame.right - frame.left, frame.bottom - frame.top};
}

// The size of the system's message font at `dpi`, in points: larger where the user asked
// Windows for larger text; 0 when it cannot be told.
double messageFontPoints(UINT dpi) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    using ForDpi = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);
    if (const auto forDpi = newerFunction<ForDpi>("SystemParametersInfoForDpi"))
        if (forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi) &&
            metrics.lfMessageFont.lfHeight != 0)
            return std::abs(metrics.lfMessageFont.lfHeight) * 72.0 / dpi;
    if (!::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0) ||
        metrics.lfMessageFont.lfHeight == 0)
        return 0;
    // Given for the system's resolution, whatever the window's monitor.
    const HDC screen = ::GetDC(nullptr);
    const int system = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    return system > 0 ? std::abs(metrics.lfMessageFont.lfHeight) * 72.0 / system : 0;
}

// The multi-line box wants every key but Tab, which moves the focus on: a tab in the box would
// break the fixed columns. Nor does the focus, arriving by Tab, select the whole box, where one
// key would replace the conversion.
WNDPROC editProcedure = nullptr;
LRESULT CALLBACK textBoxProcedure(HWND box, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_GETDLGCODE) {
        const LRESULT code = ::CallWindowProcW(editProcedure, box, message, w, l);
        const auto* key = reinterpret_cast<const MSG*>(l);
        if (w == VK_TAB || (key && key->message == WM_KEYDOWN && key->wParam == VK_TAB))
            return code & ~(DLGC_WANTTAB | DLGC_WANTALLKEYS | DLGC_HASSETSEL);
        return code & ~DLGC_HASSETSEL;
    }
    if (message == WM_CHAR && w == L'\t')
        return 0;
    // A multi-line box closes its dialog on Escape: in the window that would be a Quit.
    if ((message == WM_KEYDOWN && w == VK_ESCAPE) || (message == WM_CHAR && w == 0x1B))
        return 0;
    const LRESULT result = ::CallWindowProcW(editProcedure, box, message, w, l);
    // The boxes are not asked to tell of their caret: whatever may move it is passed on.
    switch (message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_MOUSEMOVE:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case EM_SETSEL:
    case WM_SETTEXT:
        ::PostMessageW(::GetParent(box), CaretMoved, 0, 0);
        break;
    }
    return result;
}

std::u16string unitsOf(std::wstring_view text) {
    return {text.begin(), text.end()};
}

} // namespace

std::wstring textOfBytes(std::string_view bytes) {
    std::wstring text(bytes.size(), L'\0');
    BoxText.ofBytes(bytes, text.data());
    return text;
}

std::string bytesOfText(std::wstring_view text) {
    return BoxText.bytesOf(text);
}

Form1::Form1(HINSTANCE instance, std::unique_ptr<Dialogs> dialogs)
    : instance_(instance)
    , dialogs_(std::move(dialogs)) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = instance_;
    windowClass.hIcon = ::LoadIconW(instance_, MAKEINTRESOURCEW(1));
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = WindowClass;
    ::RegisterClassExW(&windowClass); // fails harmlessly for a second window

    window_ = ::CreateWindowExW(0, WindowClass, Caption.c_str(),
                                WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT,
                                100, 100, nullptr, nullptr, instance_, this);
    createControls();
    applyDpi(dpiOf(window_));

    // At its own size, in the middle of the work area.
    const form1::Size smallest = arrangement({0, 0}).smallest;
    const SIZE outer = outerSize(smallest.width, smallest.height);
    RECT work{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const int width = outer.cx, height = outer.cy;
    ::SetWindowPos(window_, nullptr, work.left + (work.right - work.left - width) / 2,
                   work.top + (work.bottom - work.top - height) / 2, width, height,
                   SWP_NOZORDER | SWP_NOACTIVATE);

    ACCEL keys[] = {
        {FCONTROL | FVIRTKEY, static_cast<WORD>(form1::Command1.shortcut), Command1Id},
        {FCONTROL | FVIRTKEY, static_cast<WORD>(form1::Command2.shortcut), Command2Id},
        {FCONTROL | FVIRTKEY, static_cast<WORD>(form1::Command3.shortcut), Command3Id},
        {FCONTROL | FVIRTKEY, static_cast<WORD>(form1::FindKeyLetter), FindId},
        {FVIRTKEY, VK_F3, FindAgainId},
        {FCONTROL | FVIRTKEY, static_cast<WORD>(form1::GoToLineKeyLetter), GoToLineId},
    };
    shortcuts_ = ::CreateAcceleratorTableW(keys, static_cast<int>(std::size(keys)));
    showShortcuts();
    ::DragAcceptFiles(window_, TRUE);
    Form1Settings settings;
    settings.boxPieceBytes = form1::RichEditPieceBytes;
    settings.files = std::make_shared<FileWork>();
    driver_.emplace(static_cast<Form1View&>(*this), std::move(settings));
}

// Each button's Ctrl shortcut in a tooltip, where Windows users look for it.
void Form1::showShortcuts() {
    tooltips_ = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                  window_, nullptr, instance_, nullptr);
    for (const auto& [button, description] : {std::pair{Command1, &form1::Command1},
                                              {Command2, &form1::Command2},
                                              {Command3, &form1::Command3}}) {
        std::wstring text = L"Ctrl+";
        text += static_cast<wchar_t>(description->shortcut);
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = window_;
        tool.uId = reinterpret_cast<UINT_PTR>(button);
        tool.lpszText = text.data();
        ::SendMessageW(tooltips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
    // The status line's tooltip: what it stands for, every line named, however long.
    TTTOOLINFOW status{};
    status.cbSize = sizeof status;
    status.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    status.hwnd = window_;
    status.uId = reinterpret_cast<UINT_PTR>(Label3);
    status.lpszText = const_cast<wchar_t*>(L"");
    ::SendMessageW(tooltips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&status));
    ::SendMessageW(tooltips_, TTM_SETMAXTIPWIDTH, 0, 600);
}

Form1::~Form1() {
    driver_.reset(); // its work, which wakes the window, ends first
    progress_.reset();
    if (window_) {
        ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        ::DestroyWindow(window_);
    }
    ::DestroyAcceleratorTable(shortcuts_);
    for (HGDIOBJ object : {static_cast<HGDIOBJ>(controlFont_), static_cast<HGDIOBJ>(textFont_),
                           static_cast<HGDIOBJ>(picture_)})
        if (object)
            ::DeleteObject(object);
}

void Form1::createControls() {
    const auto make = [this](const wchar_t* kind, const wchar_t* text, DWORD style, DWORD exStyle,
                             int id) {
        return ::CreateWindowExW(exStyle, kind, text, WS_CHILD | style, 0, 0, 10, 10, window_,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_,
                                 nullptr);
    };
    constexpr DWORD Button = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
    constexpr DWORD Box = WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_AUTOVSCROLL |
                          ES_AUTOHSCROLL | ES_WANTRETURN | ES_NOHIDESEL;
    const auto caption = [](const form1::Control& control) {
        return utf16Of(form1::withAccessKey(control));
    };
    // Made in the order that Tab visits them.
    Command1 = make(L"BUTTON", caption(form1::Command1).c_str(), Button, 0, Command1Id);
    Text1 = make(L"EDIT", caption(form1::Text1).c_str(), Box, WS_EX_CLIENTEDGE, Text1Id);
    // The conversion's box is a rich edit box, as plain text: an edit box lays its whole text
    // out again at every change (under Wine 150-250 ms a piece once it holds a few MB, however
    // small the piece), a rich edit box only what changed.
    [[maybe_unused]] static const HMODULE richEdit = ::LoadLibraryW(L"msftedit.dll");
    Text2 = make(MSFTEDIT_CLASS, L"", Box, WS_EX_CLIENTEDGE, Text2Id);
    ::SendMessageW(Text2, EM_SETTEXTMODE, TM_PLAINTEXT | TM_MULTILEVELUNDO | TM_MULTICODEPAGE, 0);
    ::SetWindowTextW(Text2, caption(form1::Text2).c_str());
    // A file dropped on the box is a listing to load, as anywhere on the window, not text.
    ::RevokeDragDrop(Text2);
    Command2 = make(L"BUTTON", caption(form1::Command2).c_str(), Button, 0, Command2Id);
    Command3 = make(L"BUTTON", caption(form1::Command3).c_str(), Button, 0, Command3Id);
    Picture1 =
        make(L"STATIC", L"", WS_VISIBLE | SS_BITMAP | SS_CENTERIMAGE | SS_SUNKEN, 0, Picture1Id);
    Label1 = make(L"STATIC", utf16Of(form1::Label1.caption).c_str(),
                  WS_VISIBLE | SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX, 0, Label1Id);
    // The help line is a link to the README installed beside the program: one Tab stop,
    // Enter or a click opens it.
    INITCOMMONCONTROLSEX links{sizeof links, ICC_LINK_CLASS};
    ::InitCommonControlsEx(&links);
    Label2 = make(WC_LINK, (L"<a>" + caption(form1::Label2) + L"</a>").c_str(),
                  WS_VISIBLE | WS_TABSTOP | LWS_RIGHT, 0, Label2Id);
    // The status line; a long path gives way in its middle, the file's name kept in sight.
    // It takes the mouse (SS_NOTIFY), for the tooltip that gives all it stands for.
    Label3 = make(L"STATIC", L"",
                  WS_VISIBLE | SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX | SS_PATHELLIPSIS | SS_NOTIFY,
                  0, Label3Id);

    // The box's text is the conversion and the picture has none: each gets a name to be spoken.
    for (const auto& [control, description] :
         {std::pair{Picture1, &form1::Picture1}, {Text1, &form1::Text1}})
        nameForScreenReaders(control, utf16Of(description->spokenAs));
    // Not every system's standard object knows a rich edit box for a text to edit.
    nameForScreenReaders(Text2, utf16Of(form1::Text2.spokenAs), ROLE_SYSTEM_TEXT,
                         utf16Of(form1::BoxKeys));
    nameForScreenReaders(Label2, utf16Of(form1::Label2.caption)); // not its markup

    // No limit but memory on what the box holds; a large listing has millions of characters.
    ::SendMessageW(Text2, EM_EXLIMITTEXT, 0, 0x7FFFFFFE);
    for (HWND box : {Text1, Text2})
        editProcedure = reinterpret_cast<WNDPROC>(
            ::SetWindowLongPtrW(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(textBoxProcedure)));
    ::SetWindowLongPtrW(Text2, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(columnBoxProcedure));
}

// The conversion's box takes its edits through the rule that keeps the columns.
LRESULT CALLBACK Form1::columnBoxProcedure(HWND box, UINT message, WPARAM w, LPARAM l) {
    auto* form = reinterpret_cast<Form1*>(::GetWindowLongPtrW(::GetParent(box), GWLP_USERDATA));
    if (form && form->driver_ && form->boxMessage(message, w))
        return 0;
    return textBoxProcedure(box, message, w, l);
}

// The box's own Insert would type over unseen and unsaid: the window keeps the mode, says it on
// the status line, and types over through the rule, each edit one step to undo. A paste goes
// through the rule in both modes, for its tabs and line ends.
bool Form1::boxMessage(UINT message, WPARAM w) {
    const bool control = ::GetKeyState(VK_CONTROL) < 0, shift = ::GetKeyState(VK_SHIFT) < 0,
               alt = ::GetKeyState(VK_MENU) < 0;
    if (message == WM_KEYDOWN &&
        ((w == VK_INSERT && !control && !shift) ||
         (w == static_cast<WPARAM>(form1::OvertypeKeyLetter) && control && shift && !alt))) {
        overtype_ = !overtype_;
        showStatusLine();
        return true;
    }
    if (::GetWindowLongW(Text2, GWL_STYLE) & ES_READONLY)
        return false;
    if (message == WM_PASTE ||
        (message == WM_KEYDOWN && !alt &&
         ((w == 'V' && control && !shift) || (w == VK_INSERT && shift && !control)))) {
        pasteIntoBox();
        return true;
    }
    // Shift+Enter ends a line as Enter does: the box's own would put a line break in it
    // that no file has.
    if (!overtype_) {
        if (message == WM_KEYDOWN && w == VK_RETURN && shift && !control && !alt) {
            replaceInBox(boxSelection(), u"\n");
            return true;
        }
        return message == WM_CHAR && w == L'\r' && shift; // done as a key
    }
    if (message == WM_KEYDOWN && !alt) {
        if ((w == 'X' && control && !shift) || (w == VK_DELETE && shift && !control)) {
            ::SendMessageW(Text2, WM_COPY, 0, 0);
            editBox(form1::BoxEdit::Delete);
            return true;
        }
        // With Ctrl, Backspace and Delete take a word away: typing over, they leave it.
        if (w == VK_BACK || w == VK_DELETE) {
            if (!control)
                editBox(w == VK_BACK ? form1::BoxEdit::Backspace : form1::BoxEdit::Delete);
            return true;
        }
        if (w == VK_RETURN) {
            editBox(form1::BoxEdit::Enter);
            return true;
        }
        return false;
    }
    if (message == WM_CHAR) {
        // Backspace, Enter and their Ctrl forms were done as keys.
        if (w == 0x08 || w == 0x7F || w == L'\r' || w == L'\n')
            return true;
        if (w < 0x20)
            return false;
        if (IS_HIGH_SURROGATE(w)) {
            highSurrogate_ = static_cast<char16_t>(w);
            return true;
        }
        std::u16string typed;
        if (IS_LOW_SURROGATE(w) && highSurrogate_)
            typed += highSurrogate_;
        typed += static_cast<char16_t>(w);
        highSurrogate_ = 0;
        editBox(form1::BoxEdit::Type, typed);
        return true;
    }
    return false;
}

CHARRANGE Form1::boxSelection() const {
    CHARRANGE selection{};
    ::SendMessageW(Text2, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&selection));
    return selection;
}

// A place past the box's last line (a selection of all of it ends in the mark that closes the
// box) stands at the end of the last line.
Form1::BoxSpot Form1::boxSpotOf(LONG at) const {
    auto line = static_cast<std::size_t>(::SendMessageW(Text2, EM_EXLINEFROMCHAR, 0, at));
    auto first = static_cast<LONG>(::SendMessageW(Text2, EM_LINEINDEX, line, 0));
    if (first < 0) {
        const auto lines = ::SendMessageW(Text2, EM_GETLINECOUNT, 0, 0);
        line = static_cast<std::size_t>(std::max<LRESULT>(lines - 1, 0));
        first =
            static_cast<LONG>(std::max<LRESULT>(::SendMessageW(Text2, EM_LINEINDEX, line, 0), 0));
    }
    const std::u16string text = boxLine(line);
    return {line, std::min(static_cast<std::size_t>(at - first), text.size()), text};
}

std::u16string Form1::boxLine(std::size_t line) const {
    const auto first = ::SendMessageW(Text2, EM_LINEINDEX, line, 0);
    if (first < 0)
        return {};
    const auto length = ::SendMessageW(Text2, EM_LINELENGTH, static_cast<WPARAM>(first), 0);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    TEXTRANGEW range{{static_cast<LONG>(first), static_cast<LONG>(first + length)}, text.data()};
    text.resize(static_cast<std::size_t>(
        ::SendMessageW(Text2, EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&range))));
    return unitsOf(text);
}

void Form1::editBox(form1::BoxEdit edit, std::u16string_view text) {
    const CHARRANGE selection = boxSelection();
    const BoxSpot from = boxSpotOf(selection.cpMin), to = boxSpotOf(selection.cpMax);
    const std::size_t first = from.line;
    const form1::BoxPlace start{0, from.column}, end{to.line - first, to.column};
    const auto indexOf = [this](std::size_t line) {
        return static_cast<LONG>(::SendMessageW(Text2, EM_LINEINDEX, line, 0));
    };
    const auto lineCount = static_cast<std::size_t>(::SendMessageW(Text2, EM_GETLINECOUNT, 0, 0));
    std::vector<std::u16string> lines;
    for (std::size_t n = form1::boxLinesTouched(start, end, edit, text);
         lines.size() < n && first + lines.size() < lineCount;)
        lines.push_back(boxLine(first + lines.size()));
    const form1::BoxChange change = form1::typedOver(lines, start, end, edit, text);
    const auto at = [&](form1::BoxPlace place) {
        return indexOf(first + place.line) + static_cast<LONG>(place.column);
    };
    if (change.changes()) {
        CHARRANGE replaced{at(change.from), at(change.to)};
        replaceInBox(replaced, change.text);
    }
    CHARRANGE caret{at(change.caret), at(change.caret)};
    ::SendMessageW(Text2, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&caret));
    ::SendMessageW(Text2, EM_SCROLLCARET, 0, 0);
}

// One step to undo, never run together with the typing before or after it.
void Form1::replaceInBox(CHARRANGE range, std::u16string_view text) {
    // The rule parts lines with '\n'; the box with a carriage return.
    std::wstring inserted(text.begin(), text.end());
    std::replace(inserted.begin(), inserted.end(), L'\n', L'\r');
    ::SendMessageW(Text2, EM_STOPGROUPTYPING, 0, 0);
    ::SendMessageW(Text2, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
    ::SendMessageW(Text2, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(inserted.c_str()));
    ::SendMessageW(Text2, EM_STOPGROUPTYPING, 0, 0);
}

// The common Find dialog stays open beside the window: Find Next there, or F3 here, finds
// from the selection's end on, round to the start.
void Form1::findInBox(bool again) {
    if (!::IsWindowVisible(Text2) || driver_->busy())
        return;
    if (again && found_[0] != L'\0')
        return findNext();
    if (findDialog_) {
        ::SetFocus(findDialog_);
        return;
    }
    find_ = FINDREPLACEW{};
    find_.lStructSize = sizeof find_;
    find_.hwndOwner = window_;
    find_.Flags = FR_DOWN | FR_HIDEUPDOWN | FR_HIDEWHOLEWORD;
    find_.lpstrFindWhat = found_.data();
    find_.wFindWhatLen = static_cast<WORD>(found_.size());
    findDialog_ = ::FindTextW(&find_);
}

void Form1::findNext() {
    if (!::IsWindowVisible(Text2) || driver_->busy())
        return;
    const std::wstring text = found_.data();
    if (text.empty())
        return;
    const CHARRANGE selection = boxSelection();
    const WPARAM how = FR_DOWN | (find_.Flags & FR_MATCHCASE);
    FINDTEXTEXW looked{{selection.cpMax, -1}, text.c_str(), {}};
    if (::SendMessageW(Text2, EM_FINDTEXTEXW, how, reinterpret_cast<LPARAM>(&looked)) < 0) {
        looked.chrg = {0, -1};
        if (::SendMessageW(Text2, EM_FINDTEXTEXW, how, reinterpret_cast<LPARAM>(&looked)) < 0) {
            dialogs_->showMessage(findDialog_ ? findDialog_ : window_,
                                  utf16Of(notFoundNote(utf8Of(text))), MessageIcon::Information);
            return;
        }
    }
    ::SendMessageW(Text2, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&looked.chrgText));
    ::SendMessageW(Text2, EM_SCROLLCARET, 0, 0);
    if (!findDialog_)
        ::SetFocus(Text2);
    showStatusLine();
}

void Form1::goToLine() {
    if (!::IsWindowVisible(Text2) || driver_->busy())
        return;
    const auto lines = static_cast<std::size_t>(::SendMessageW(Text2, EM_GETLINECOUNT, 0, 0));
    const std::size_t current = boxSpotOf(boxSelection().cpMax).line;
    const std::optional<std::wstring> typed =
        dialogs_->askText(window_, utf16Of(GoToLineTitle), utf16Of(goToLinePrompt(lines)),
                          std::to_wstring(current + 1));
    ::SetFocus(Text2);
    if (!typed)
        return;
    const std::optional<std::size_t> line = form1::lineAsked(utf8Of(*typed), lines);
    if (!line) {
        dialogs_->showMessage(window_, utf16Of(noSuchLineNote(utf8Of(*typed), lines)),
                              MessageIcon::Information);
        return;
    }
    const auto at = static_cast<LONG>(::SendMessageW(Text2, EM_LINEINDEX, *line, 0));
    CHARRANGE caret{at, at};
    ::SendMessageW(Text2, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&caret));
    ::SendMessageW(Text2, EM_SCROLLCARET, 0, 0);
    showStatusLine();
}

void Form1::pasteIntoBox() {
    std::wstring text;
    if (::IsClipboardFormatAvailable(CF_UNICODETEXT) && ::OpenClipboard(window_)) {
        if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT))
            if (const auto* chars = static_cast<const wchar_t*>(::GlobalLock(data))) {
                text = chars;
                ::GlobalUnlock(data);
            }
        ::CloseClipboard();
    }
    if (text.empty())
        return;
    if (overtype_)
        return editBox(form1::BoxEdit::Paste, unitsOf(text));
    const CHARRANGE selection = boxSelection();
    const BoxSpot at = boxSpotOf(selection.cpMin);
    replaceInBox(selection, form1::pastedText(unitsOf(text), at.text, at.column));
}

int Form1::pixels(int twips) const {
    return ::MulDiv(twips, static_cast<int>(dpi_), TwipsPerInch);
}

// Fonts and places for the monitor's resolution: the window is laid out in twips.
void Form1::applyDpi(UINT dpi) {
    dpi_ = dpi;
    for (HFONT* font : {&controlFont_, &textFont_})
        if (*font)
            ::DeleteObject(*font);
    // A larger text size chosen for the whole system is followed, the box's font in
    // proportion, as the Qt window follows the desktop's font; never smaller than the form was
    // drawn for.
    const double points = std::max<double>(form1::ControlFontPoints, messageFontPoints(dpi));
    controlFont_ =
        ::CreateFontW(-static_cast<int>(points * dpi / 72 + 0.5), 0, 0, 0, FW_NORMAL, FALSE, FALSE,
                      FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                      CLEARTYPE_QUALITY, DEFAULT_PITCH, L"MS Shell Dlg 2");
    const int textHeight = static_cast<int>(form1::boxFontPointsFor(points) * dpi / 72 + 0.5);
    textFont_ =
        ::CreateFontW(-textHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET,
                      OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                      FIXED_PITCH | FF_MODERN, utf16Of(form1::BoxFontFaceOnWindows).c_str());
    for (HWND control : {Command1, Command2, Command3, Label1, Label2, Label3})
        ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(controlFont_), TRUE);
    for (HWND box : {Text1, Text2})
        ::SendMessageW(box, WM_SETFONT, reinterpret_cast<WPARAM>(textFont_), TRUE);
    scalePicture();
    layOut();
}

// The box grows with the window; the buttons and labels keep their row below it, the help
// line at the right edge.
// The picture at the monitor's scale, as the controls around it are: drawn for 96 dpi.
void Form1::scalePicture() {
    const auto load = [this](int width, int height) {
        return static_cast<HBITMAP>(::LoadImageW(instance_, MAKEINTRESOURCEW(PictureResource),
                                                 IMAGE_BITMAP, width, height, LR_DEFAULTCOLOR));
    };
    const HBITMAP native = load(0, 0);
    BITMAP size{};
    if (!native || !::GetObjectW(native, sizeof size, &size))
        return;
    const int scale = static_cast<int>(dpi_);
    const HBITMAP scaled =
        scale == 96 ? native
                    : load(::MulDiv(size.bmWidth, scale, 96), ::MulDiv(size.bmHeight, scale, 96));
    if (scaled != native)
        ::DeleteObject(native);
    ::SendMessageW(Picture1, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(scaled));
    if (picture_)
        ::DeleteObject(picture_);
    picture_ = scaled;
}

void Form1::layOut() {
    RECT client{};
    ::GetClientRect(window_, &client);
    HWND const controls[] = {Picture1, Text2,  Text1,  Command1, Command2,
                             Command3, Label1, Label2, Label3};
    static_assert(std::size(controls) == form1::AllControls.size());
    const form1::Arrangement arranged = arrangement({client.right, client.bottom});
    for (std::size_t i = 0; i < arranged.at.size(); ++i) {
        const Twips& at = arranged.at[i];
        ::MoveWindow(controls[i], at.left, at.top, at.width, at.height, TRUE);
    }
    // Every control is drawn anew: some window managers leave moved ones blank until the mouse
    // passes over them.
    ::RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// The places for an inside of `inside` pixels, each button and label as large as its caption
// needs in the controls' font.
form1::Arrangement Form1::arrangement(form1::Size inside) const {
    std::array<form1::Size, form1::AllControls.size()> needs{};
    const HDC dc = ::GetDC(window_);
    const HGDIOBJ previous = ::SelectObject(dc, controlFont_);
    for (std::size_t i = 0; i < needs.size(); ++i) {
        const form1::ControlKind kind = form1::AllControls[i]->kind;
        if (kind == form1::ControlKind::TextBox || kind == form1::ControlKind::Picture)
            continue;
        HWND const control = ::GetDlgItem(window_, ControlIds[i]);
        std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(control)), L'\0');
        ::GetWindowTextW(control, text.data(), static_cast<int>(text.size() + 1));
        // The link's text holds its markup; the status line is as wide as the caret's place
        // can be, whatever it says now.
        if (ControlIds[i] == Label2Id)
            text = utf16Of(form1::Label2.caption);
        else if (ControlIds[i] == Label3Id)
            text = utf16Of(form1::widestCaretPlace(true));
        RECT extent{}; // measured as drawn: '&' marks the access key and takes no room
        ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &extent,
                    DT_CALCRECT | DT_SINGLELINE);
        // A button's caption keeps clear of its edges, as the described size leaves it room.
        const int padding = kind == form1::ControlKind::Button ? pixels(ButtonPaddingTwips) : 0;
        needs[i] = {extent.right + 2 * padding, extent.bottom + padding};
    }
    ::SelectObject(dc, previous);
    ::ReleaseDC(window_, dc);
    return form1::arrange(inside, needs, [this](int twips) { return pixels(twips); });
}

LRESULT CALLBACK Form1::windowProcedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCCREATE) {
        auto* form = static_cast<Form1*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
        form->window_ = window;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    auto* form = reinterpret_cast<Form1*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!form || !form->driver_)
        return ::DefWindowProcW(window, message, w, l);
    return form->handleMessage(message, w, l);
}

LRESULT Form1::handleMessage(UINT message, WPARAM w, LPARAM l) {
    if (message == FindMessage) {
        const auto* asked = reinterpret_cast<const FINDREPLACEW*>(l);
        if (asked->Flags & FR_DIALOGTERM)
            findDialog_ = nullptr;
        else if (asked->Flags & FR_FINDNEXT)
            findNext();
        return 0;
    }
    switch (message) {
    case WM_COMMAND:
        switch (LOWORD(w)) {
        case Command1Id:
            press(Command1);
            return 0;
        case Command2Id:
            press(Command2);
            return 0;
        case Command3Id:
            press(Command3);
            return 0;
        case FindId:
            findInBox(false);
            return 0;
        case FindAgainId:
            findInBox(true);
            return 0;
        case GoToLineId:
            goToLine();
            return 0;
        case IDOK: // Enter, which presses the button that has the focus
            if (const HWND focus = ::GetFocus();
                focus == Command1 || focus == Command2 || focus == Command3)
                press(focus);
            return 0;
        case Text2Id:
            if (HIWORD(w) == EN_SETFOCUS || HIWORD(w) == EN_KILLFOCUS)
                showStatusLine();
            return 0;
        }
        break;
    case WM_NOTIFY: {
        const auto* note = reinterpret_cast<const NMHDR*>(l);
        if (note->idFrom == Label2Id && (note->code == NM_CLICK || note->code == NM_RETURN))
            showHelp();
        return 0;
    }
    case CaretMoved:
        showStatusLine();
        return 0;
    case WM_SIZE:
        layOut();
        return 0;
    case WM_ACTIVATE: // the focus leaves with the window, and comes back where it was
        if (LOWORD(w) == WA_INACTIVE) {
            const HWND focus = ::GetFocus();
            lastFocus_ = focus && ::IsChild(window_, focus) ? focus : nullptr;
        }
        break;
    case WM_SETFOCUS: {
        HWND to = lastFocus_;
        if (!to || !::IsWindowEnabled(to) || !::IsWindowVisible(to))
            to = driver_->controls().focusInBox ? Text2 : Command1;
        ::SetFocus(to);
        return 0;
    }
    case WM_GETMINMAXINFO: {
        const form1::Size smallest = arrangement({0, 0}).smallest;
        const SIZE outer = outerSize(smallest.width, smallest.height);
        auto* limits = reinterpret_cast<MINMAXINFO*>(l);
        limits->ptMinTrackSize = {outer.cx, outer.cy};
        return 0;
    }
    case WM_SETTINGCHANGE:
        if (w == SPI_SETNONCLIENTMETRICS) { // the system's text size
            applyDpi(dpi_);
            // The window grows to hold controls grown with the text.
            const form1::Size smallest = arrangement({0, 0}).smallest;
            RECT client{};
            ::GetClientRect(window_, &client);
            const SIZE outer = outerSize(std::max<LONG>(client.right, smallest.width),
                                         std::max<LONG>(client.bottom, smallest.height));
            ::SetWindowPos(window_, nullptr, 0, 0, outer.cx, outer.cy,
                           SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        break;
    case 0x02E0: { // WM_DPICHANGED: another monitor, or its scale changed
        applyDpi(HIWORD(w));
        const auto* suggested = reinterpret_cast<const RECT*>(l);
        ::SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                       suggested->right - suggested->left, suggested->bottom - suggested->top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SETCURSOR:
        if (busy_) {
            ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
            return TRUE;
        }
        break;
    case WM_DROPFILES:
        dropped(reinterpret_cast<HDROP>(w));
        return 0;
    case LoadAtStart: {
        std::unique_ptr<std::string> path(reinterpret_cast<std::string*>(l));
        loadListing(*path);
        return 0;
    }
    case WakeDriver:
        driver_->wake();
        return 0;
    case WM_TIMER:
        if (w != WakeTimer)
            break;
        ::KillTimer(window_, WakeTimer);
        driver_->wake();
        return 0;
    case WorkEnded:
        driver_->workEnded();
        return 0;
    case WM_CLOSE:
        // Closing the window is the driver's to allow: at once, after a question, or once work
        // ends.
        if (driver_->mayClose())
            ::DestroyWindow(window_);
        else
            driver_->closeWindow();
        return 0;
    case WM_DESTROY:
        window_ = nullptr;
        ::PostQuitMessage(0);
        return 0;
    }
    return ::DefWindowProcW(window_, message, w, l);
}

void Form1::press(HWND button) {
    if (!::IsWindowEnabled(button) || !::IsWindowVisible(button))
        return;
    if (button == Command1)
        Command1_Click();
    else if (button == Command2)
        Command2_Click();
    else
        Command3_Click();
}

void Form1::Command1_Click() {
    driver_->load();
}

void Form1::Command2_Click() {
    driver_->save();
}

void Form1::Command3_Click() {
    driver_->quit();
}

void Form1::loadListing(const std::string& path) {
    driver_->loadListing(path);
}

void Form1::loadWhenShown(const std::string& path) {
    ::PostMessageW(window_, LoadAtStart, 0, reinterpret_cast<LPARAM>(new std::string(path)));
}

// A listing dropped on the window loads as if the Open dialog had chosen it: one file, while
// the window is Idle.
void Form1::dropped(HDROP drop) {
    std::wstring path;
    if (::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0) == 1) {
        path.resize(::DragQueryFileW(drop, 0, nullptr, 0));
        ::DragQueryFileW(drop, 0, path.data(), static_cast<UINT>(path.size() + 1));
    }
    ::DragFinish(drop);
    if (!path.empty())
        driver_->drop(utf8Of(path));
}

void Form1::showHelp() {
    wchar_t self[MAX_PATH];
    const std::wstring program(self, ::GetModuleFileNameW(nullptr, self, MAX_PATH));
    dialogs_->openDocument(window_,
                           program.substr(0, program.find_last_of(L"\\/") + 1) + L"README.md");
}

bool Form1::translate(MSG& message) {
    return (progress_ && ::IsDialogMessageW(progress_->handle(), &message)) ||
           (findDialog_ && ::IsDialogMessageW(findDialog_, &message)) ||
           (window_ && ::TranslateAcceleratorW(window_, shortcuts_, &message)) ||
           (window_ && ::IsDialogMessageW(window_, &message));
}

// Each dialog answers as it closes: Windows waits for the user, not the view.
void Form1::askOpenFile(std::string_view filter) {
    const std::optional<std::wstring> chosen =
        dialogs_->openFile(window_, {L"", utf16Of(filter), L""});
    driver_->fileChosen(chosen ? std::optional(utf8Of(*chosen)) : std::nullopt);
}

// The dialog adds no suffix of its own (some add ".qlm" in lower case): the decisions add
// ".QLM" to a name without an extension.
void Form1::askSaveFile(std::string_view filter, const std::string& proposal) {
    const std::optional<std::wstring> chosen =
        dialogs_->saveFile(window_, {utf16Of(proposal), utf16Of(filter), L""});
    driver_->fileChosen(chosen ? std::optional(utf8Of(*chosen)) : std::nullopt);
}

void Form1::tell(const std::string& message, MessageKind kind) {
    dialogs_->showMessage(window_, utf16Of(message),
                          kind == MessageKind::Failure ? MessageIcon::Warning
                                                       : MessageIcon::Information);
    driver_->told();
}

void Form1::ask(const std::string& question, const std::vector<std::string>& answers,
                std::size_t byDefault) {
    std::vector<std::wstring> texts;
    for (const std::string& answer : form1::withAccessKeys(answers))
        texts.push_back(utf16Of(answer));
    driver_->answered(dialogs_->ask(window_, utf16Of(question), texts, byDefault));
}

// The box is drawn once whole: each piece would scroll it to its end and back. Nothing of the
// filling is left to undo.
void Form1::clearBox() {
    ::SetWindowTextW(Text1, L"");
    ::SetWindowTextW(Text2, L"");
}

void Form1::appendToBox(std::string_view bytes) {
    if (!filling_)
        ::SendMessageW(Text2, WM_SETREDRAW, FALSE, 0);
    filling_ = true;
    const auto end = static_cast<WPARAM>(::GetWindowTextLengthW(Text2));
    ::SendMessageW(Text2, EM_SETSEL, end, static_cast<LPARAM>(end));
    ::SendMessageW(Text2, EM_REPLACESEL, FALSE,
                   reinterpret_cast<LPARAM>(textOfBytes(bytes).c_str()));
}

void Form1::boxFilled() {
    filling_ = false;
    ::SendMessageW(Text2, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(Text2, nullptr, TRUE);
    ::SendMessageW(Text2, EM_EMPTYUNDOBUFFER, 0, 0);
    ::SendMessageW(Text2, EM_SETSEL, 0, 0);
    ::SendMessageW(Text2, EM_SCROLLCARET, 0, 0);
}

std::size_t Form1::boxLength() const {
    GETTEXTLENGTHEX length{GTL_PRECISE | GTL_NUMCHARS, 1200};
    return static_cast<std::size_t>(
        ::SendMessageW(Text2, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&length), 0));
}

void Form1::takeFromBox(std::size_t from, std::size_t units) {
    const std::size_t length = boxLength();
    const std::size_t to = std::min(length, from + units);
    std::wstring piece(to - from + 1, L'\0');
    TEXTRANGEW range{{static_cast<LONG>(from), static_cast<LONG>(to)}, piece.data()};
    auto got = static_cast<std::size_t>(
        ::SendMessageW(Text2, EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&range)));
    // A character outside the Basic Multilingual Plane stays whole, in the next piece.
    if (got > 1 && to < length && piece[got - 1] >= 0xD800 && piece[got - 1] <= 0xDBFF)
        --got;
    driver_->boxTaken(bytesOfText({piece.data(), got}), from + got, from + got >= length);
}

void Form1::showProgress(const std::string& caption) {
    progress_ = std::make_unique<ProgressWindow>(
        instance_, window_, utf16Of(caption), [this] { driver_->cancel(); }, controlFont_, dpi_);
}

void Form1::showProgressDone(int permille) {
    if (progress_)
        progress_->update(permille);
}

void Form1::hideProgress() {
    progress_.reset();
}

// As soon as the window has answered its input, painted and run its timers, not before: a
// message posted meanwhile would come ahead of them, and a stream of them would keep them
// waiting. A timer of the driver's own comes after them.
void Form1::wakeAfter(int milliseconds) {
    if (milliseconds == 0 && HIWORD(::GetQueueStatus(QS_INPUT | QS_PAINT | QS_TIMER)) == 0) {
        ::KillTimer(window_, WakeTimer);
        ::PostMessageW(window_, WakeDriver, 0, 0);
        return;
    }
    ::SetTimer(window_, WakeTimer,
               std::max<UINT>(static_cast<UINT>(milliseconds), USER_TIMER_MINIMUM), nullptr);
}

void Form1::wakeFromWork() {
    ::PostMessageW(window_, WorkEnded, 0, 0);
}

void Form1::closeNow() {
    ::PostMessageW(window_, WM_CLOSE, 0, 0);
}

void Form1::showTitle(const std::string& title) {
    ::SetWindowTextW(window_, utf16Of(title).c_str());
}

void Form1::showStatus(const std::string& text, const std::string& detail) {
    status_ = utf16Of(text);
    statusDetail_ = utf16Of(detail);
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = window_;
    tool.uId = reinterpret_cast<UINT_PTR>(Label3);
    tool.lpszText = statusDetail_.data();
    ::SendMessageW(tooltips_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    showStatusLine();
}

void Form1::showStatusLine() {
    std::wstring text = status_;
    if (::GetFocus() == Text2) {
        const BoxSpot caret = boxSpotOf(boxSelection().cpMax);
        text = utf16Of(form1::withStatus(
            form1::caretPlace(caret.line + 1, form1::characterColumn(caret.text, caret.column),
                              overtype_),
            utf8Of(status_)));
    }
    std::wstring shown(static_cast<std::size_t>(::GetWindowTextLengthW(Label3)), L'\0');
    ::GetWindowTextW(Label3, shown.data(), static_cast<int>(shown.size() + 1));
    if (shown != text)
        ::SetWindowTextW(Label3, text.c_str());
}

void Form1::showControls(const Form1Controls& controls) {
    const HWND focus = ::GetFocus();
    const bool focusHere = focus && (focus == window_ || ::IsChild(window_, focus));
    ::ShowWindow(Picture1, controls.pictureShown ? SW_SHOW : SW_HIDE);
    ::ShowWindow(Text2, controls.boxShown ? SW_SHOW : SW_HIDE);
    ::SendMessageW(Text2, EM_SETREADONLY, !controls.boxEditable, 0);
    ::EnableWindow(Command1, controls.loadEnabled);
    ::EnableWindow(Command2, controls.saveEnabled);
    // A button disabled with the focus on it (Save, pressed) takes the focus out of the
    // window: it comes back to the window, which gives it to where the work is.
    if (focusHere && !::GetFocus())
        ::SetFocus(window_);
}

void Form1::focusOnBox(bool box) {
    const HWND focus = ::GetFocus();
    const HWND there = box ? Text2 : Command1;
    if (focus == window_ || (focus && ::IsChild(window_, focus)))
        ::SetFocus(there);
    else
        lastFocus_ = there; // for when the window is next active
}

void Form1::showBusy(bool busy) {
    busy_ = busy;
    ::SetCursor(::LoadCursorW(nullptr, busy ? IDC_WAIT : IDC_ARROW));
}

} // namespace sec2qlm::win32
