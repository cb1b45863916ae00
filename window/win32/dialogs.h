// The file dialogs and message boxes of the Windows window, behind a small seam so that tests
// can answer them. The real ones are the common Open and Save dialogs and the task dialog.
#pragma once

#include <windows.h>

#include <shellapi.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace sec2qlm::win32 {

struct FileRequest {
    std::wstring fileName; // where the dialog starts, or the name it proposes
    std::wstring filter;   // "Description|pattern|..." pairs
    std::wstring defaultSuffix;
};

enum class MessageIcon { Warning, Information };

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // The chosen path, or nothing when the user cancelled.
    virtual std::optional<std::wstring> openFile(HWND owner, const FileRequest& request) = 0;
    virtual std::optional<std::wstring> saveFile(HWND owner, const FileRequest& request) = 0;
    virtual void showMessage(HWND owner, const std::wstring& text, MessageIcon icon) = 0;
    // A question with a button for each answer (two or three), its access key marked: the
    // index of the one pressed.
    // Enter gives `byDefault`; closing the box gives the last answer.
    virtual std::size_t ask(HWND owner, const std::wstring& text,
                            const std::vector<std::wstring>& answers, std::size_t byDefault) = 0;
    // A line of text asked for, starting from `text`: nothing when the user cancelled.
    virtual std::optional<std::wstring> askText(HWND owner, const std::wstring& title,
                                                const std::wstring& prompt,
                                                const std::wstring& text) = 0;
    // Opens a document in the program Windows has for it (the README, in a text viewer).
    // Windows that have no program for .md files open it in Notepad.
    virtual void openDocument(HWND owner, const std::wstring& path) {
        const auto opened = reinterpret_cast<INT_PTR>(
            ::ShellExecuteW(owner, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        if (opened <= 32)
            ::ShellExecuteW(owner, L"open", L"notepad.exe", (L"\"" + path + L"\"").c_str(), nullptr,
                            SW_SHOWNORMAL);
    }
};

// Where the Open dialog starts: the folder last chosen from, else the current folder, unless
// that is the program's own (as when started from the Start menu), whose files are not
// listings: then the user's documents. Folders compare as Windows names do, in any case.
std::wstring openDialogFolder(const std::wstring& lastUsed, const std::wstring& current,
                              const std::wstring& programFolder, const std::wstring& documents);

// GetOpenFileNameW and GetSaveFileNameW, a task dialog with the answers as its buttons, and a
// dialog of a prompt, a line to type in, OK and Cancel.
class CommonDialogs final : public Dialogs {
public:
    std::optional<std::wstring> openFile(HWND owner, const FileRequest& request) override;
    std::optional<std::wstring> saveFile(HWND owner, const FileRequest& request) override;
    void showMessage(HWND owner, const std::wstring& text, MessageIcon icon) override;
    std::size_t ask(HWND owner, const std::wstring& text, const std::vector<std::wstring>& answers,
                    std::size_t byDefault) override;
    std::optional<std::wstring> askText(HWND owner, const std::wstring& title,
                                        const std::wstring& prompt,
                                        const std::wstring& text) override;

private:
    std::optional<std::wstring> run(HWND owner, const FileRequest& request, bool save);

    std::wstring lastFolder_; // of the last file chosen, for as long as the program runs
};

// The title of every box the window shows.
inline constexpr const wchar_t* ProgramName = L"sec2qlm";

} // namespace sec2qlm::win32
