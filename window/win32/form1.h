// The window on Windows: the same controls, captions, states and commands as the Qt window,
// drawn with the Win32 API over the same decisions (Form1Driver).
#pragma once

#include "conversion/windows/utf16.h"
#include "window/box_editing.h"
#include "window/form1_driver.h"
#include "window/form1_layout.h"
#include "window/win32/dialogs.h"

#include <commdlg.h>
#include <richedit.h>
#include <windows.h>

#include <shellapi.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sec2qlm::win32 {

// The document's bytes as the box's characters, by the Windows-1252 table; byte 0, which a
// Win32 text cannot hold, as U+2400 (the symbol for NUL). And back from the text a rich edit
// box gives, each CR ending a line: a character the table lacks as UnmappedByte.
std::wstring textOfBytes(std::string_view bytes);
std::string bytesOfText(std::wstring_view text);

class ProgressWindow;

class Form1 final : private Form1View {
public:
    // Creates the window, hidden, at its own size in the middle of the screen.
    Form1(HINSTANCE instance, std::unique_ptr<Dialogs> dialogs);
    Form1(const Form1&) = delete;
    Form1& operator=(const Form1&) = delete;
    ~Form1() override;

    HWND handle() const { return window_; }
    Form1State state() const { return driver_->state(); }
    // Whether something is under way: a question, work, or the box filled or read back.
    bool busy() const { return driver_->busy(); }
    Dialogs& dialogs() { return *dialogs_; }

    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    // The help line: the README installed beside the program.
    void showHelp();
    // Loads the listing at `path` (UTF-8) as if Load had chosen it: a drop, the command line.
    void loadListing(const std::string& path);
    // The same, once the message loop runs: a message about it then has a window to stand on.
    void loadWhenShown(const std::string& path);

    // Takes what the window's keys do (Tab, Ctrl+O/S/Q, the progress's Escape) out of the
    // message loop.
    bool translate(MSG& message);

    // The controls, named as on every form of this window.
    HWND Command1 = nullptr, Command2 = nullptr, Command3 = nullptr;
    HWND Text1 = nullptr, Text2 = nullptr, Picture1 = nullptr;
    HWND Label1 = nullptr, Label2 = nullptr, Label3 = nullptr;

private:
    // Form1View
    void askOpenFile(std::string_view filter) override;
    void askSaveFile(std::string_view filter, const std::string& proposal) override;
    void tell(const std::string& message, MessageKind kind) override;
    void ask(const std::string& question, const std::vector<std::string>& answers,
             std::size_t byDefault) override;
    void clearBox() override;
    void appendToBox(std::string_view bytes) override;
    void boxFilled() override;
    void takeFromBox(std::size_t from, std::size_t units) override;
    std::size_t boxLength() const;
    void showControls(const Form1Controls& controls) override;
    void focusOnBox(bool box) override;
    void showTitle(const std::string& title) override;
    void showStatus(const std::string& text, const std::string& detail) override;
    void showBusy(bool busy) override;
    void showProgress(const std::string& caption) override;
    void showProgressDone(int permille) override;
    void hideProgress() override;
    void wakeAfter(int milliseconds) override;
    void wakeFromWork() override;
    void closeNow() override;

    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM w, LPARAM l);
    static LRESULT CALLBACK columnBoxProcedure(HWND box, UINT message, WPARAM w, LPARAM l);
    // Whether the box's message was an edit the window made itself.
    bool boxMessage(UINT message, WPARAM w);
    CHARRANGE boxSelection() const;
    // Where a place in the box stands: its line, its column in it (in UTF-16 units), and the
    // line's text.
    struct BoxSpot {
        std::size_t line;
        std::size_t column;
        std::u16string text;
    };
    BoxSpot boxSpotOf(LONG at) const;
    std::u16string boxLine(std::size_t line) const;
    void editBox(form1::BoxEdit edit, std::u16string_view text = {});
    void replaceInBox(CHARRANGE range, std::u16string_view text);
    void pasteIntoBox();
    // Ctrl+F opens the common Find dialog; F3 finds again; Ctrl+G goes to the line asked for.
    void findInBox(bool again);
    void findNext();
    void goToLine();
    LRESULT handleMessage(UINT message, WPARAM w, LPARAM l);
    void createControls();
    void applyDpi(UINT dpi);
    void layOut();
    void scalePicture();
    void showShortcuts();
    form1::Arrangement arrangement(form1::Size inside) const;
    int pixels(int twips) const;
    void dropped(HDROP drop);
    // Presses the button if it is enabled, as its shortcut does.
    void press(HWND button);
    // The status line: the caret's place while the box has the focus, else the last note.
    void showStatusLine();

    HINSTANCE instance_;
    std::unique_ptr<Dialogs> dialogs_;
    HWND window_ = nullptr;
    UINT dpi_ = 96;
    HFONT controlFont_ = nullptr;
    HFONT textFont_ = nullptr;
    HBITMAP picture_ = nullptr;
    HACCEL shortcuts_ = nullptr;
    HWND tooltips_ = nullptr;   // owned by the window, which destroys it
    std::wstring status_;       // what the status line says while the box has no caret
    std::wstring statusDetail_; // all it stands for: the status line's tooltip
    HWND lastFocus_ = nullptr;  // the control that had the focus when the window lost it
    bool busy_ = false;
    bool filling_ = false; // the box is drawn once it is whole
    bool overtype_ = form1::BoxTypesOver;
    char16_t highSurrogate_ = 0;               // the first half of a character typed in two
    HWND findDialog_ = nullptr;                // the common Find dialog, while it is open
    FINDREPLACEW find_{};                      // what it was given, kept while it is open
    std::array<wchar_t, 256> found_{};         // what it looks for
    std::unique_ptr<ProgressWindow> progress_; // of work that lasts
    std::optional<Form1Driver> driver_;
};

} // namespace sec2qlm::win32
