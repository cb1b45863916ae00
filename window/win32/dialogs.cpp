// The Win32 window's dialogs: the common Open and Save dialogs (starting where listings are
// kept), message boxes, and questions as task dialogs whose answers carry their Alt keys.
//
// Sections: helpers (filters, the folders a dialog starts in); CommonDialogs
// (Open, Save, messages, questions).
#include "window/win32/dialogs.h"

#include "conversion/messages.h"
#include "conversion/windows/utf16.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shlobj.h>

#include <cstring>
#include <optional>
#include <vector>

namespace sec2qlm::win32 {
namespace {

// The filter as the common dialogs take it: pairs separated by NULs, two NULs at the end.
std::wstring dialogFilter(const std::wstring& filter) {
    std::wstring out = filter;
    for (wchar_t& c : out)
        if (c == L'|')
            c = L'\0';
    out.append(2, L'\0');
    return out;
}

// Patterns separated by blanks, as the filter strings hold them, are separated by ';' for the
// dialogs.
std::wstring withSemicolons(std::wstring filter) {
    bool inPattern = false;
    for (wchar_t& c : filter) {
        if (c == L'|')
            inPattern = !inPattern;
        else if (inPattern && c == L' ')
            c = L';';
    }
    return filter;
}

// A folder as the system names it, without a separator at its end, for comparing.
std::wstring folderKey(std::wstring folder) {
    while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/'))
        folder.pop_back();
    ::CharUpperBuffW(folder.data(), static_cast<DWORD>(folder.size()));
    return folder;
}

std::wstring currentFolder() {
    std::wstring folder(::GetCurrentDirectoryW(0, nullptr), L'\0');
    folder.resize(::GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data()));
    return folder;
}

std::wstring programFolder() {
    std::wstring self(32768, L'\0');
    self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    return self.substr(0, self.find_last_of(L"\\/"));
}

std::wstring documentsFolder() {
    PWSTR found = nullptr;
    std::wstring folder;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &found)))
        folder = found;
    ::CoTaskMemFree(found);
    return folder;
}

} // namespace

std::wstring openDialogFolder(const std::wstring& lastUsed, const std::wstring& current,
                              const std::wstring& programFolder, const std::wstring& documents) {
    if (!lastUsed.empty())
        return lastUsed;
    if (folderKey(current) == folderKey(programFolder) && !documents.empty())
        return documents;
    return current;
}

std::optional<std::wstring> CommonDialogs::run(HWND owner, const FileRequest& request, bool save) {
    std::vector<wchar_t> name(32768, L'\0');
    request.fileName.copy(name.data(), name.size() - 1);
    const std::wstring filter = dialogFilter(withSemicolons(request.filter));
    // A proposal from the root names its own folder; Open starts where listings are kept.
    const std::wstring folder =
        save ? std::wstring()
             : openDialogFolder(lastFolder_, currentFolder(), programFolder(), documentsFolder());
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = name.data();
    dialog.nMaxFile = static_cast<DWORD>(name.size());
    dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    dialog.lpstrDefExt = request.defaultSuffix.empty() ? nullptr : request.defaultSuffix.c_str();
    dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST;
    const BOOL chosen = save ? ::GetSaveFileNameW(&dialog)
                             : (dialog.Flags |= OFN_FILEMUSTEXIST, ::GetOpenFileNameW(&dialog));
    if (!chosen)
        return std::nullopt;
    std::wstring path(name.data());
    lastFolder_ = path.substr(0, path.find_last_of(L"\\/"));
    return path;
}

std::optional<std::wstring> CommonDialogs::openFile(HWND owner, const FileRequest& request) {
    return run(owner, request, false);
}

std::optional<std::wstring> CommonDialogs::saveFile(HWND owner, const FileRequest& request) {
    // Replacing is asked about by the window itself, after it has given the name its extension.
    return run(owner, request, true);
}

void CommonDialogs::showMessage(HWND owner, const std::wstring& text, MessageIcon icon) {
    ::MessageBoxW(owner, text.c_str(), ProgramName,
                  MB_OK | (icon == MessageIcon::Warning ? MB_ICONWARNING : MB_ICONINFORMATION));
}

namespace {

// A task dialog with the answers as its buttons: the index of the one pressed (a closed dialog
// is the last), or nothing where there is no task dialog (an old common-controls library).
std::optional<int> askByTaskDialog(HWND owner, const std::wstring& text,
                                   const std::vector<std::wstring>& answers, int byDefault) {
    constexpr int FirstButton = 100;
    std::vector<TASKDIALOG_BUTTON> buttons;
    for (std::size_t i = 0; i < answers.size(); ++i)
        buttons.push_back({FirstButton + static_cast<int>(i), answers[i].c_str()});
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = owner;
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
    config.pszWindowTitle = ProgramName;
    config.pszMainIcon = TD_INFORMATION_ICON;
    config.pszContent = text.c_str();
    config.cButtons = static_cast<UINT>(buttons.size());
    config.pButtons = buttons.data();
    config.nDefaultButton = FirstButton + byDefault;
    int pressed = 0;
    if (::TaskDialogIndirect(&config, &pressed, nullptr, nullptr) != S_OK)
        return std::nullopt;
    const int index = pressed - FirstButton;
    return index >= 0 && index < static_cast<int>(answers.size())
               ? index
               : static_cast<int>(answers.size()) - 1;
}

} // namespace

std::size_t CommonDialogs::ask(HWND owner, const std::wstring& text,
                               const std::vector<std::wstring>& answers, std::size_t byDefault) {
    if (const std::optional<int> answer =
            askByTaskDialog(owner, text, answers, static_cast<int>(byDefault)))
        return static_cast<std::size_t>(*answer);
    // Without the task dialog, OK and Cancel stand in for two answers, Yes, No and Cancel for
    // three, the answers named in the text, where an access key means nothing.
    std::vector<std::wstring> plain = answers;
    for (std::wstring& answer : plain)
        std::erase(answer, L'&');
    if (answers.size() == 2) {
        const std::wstring asked = text + L"\n\nOK: " + plain[0] + L"    Cancel: " + plain[1];
        return ::MessageBoxW(owner, asked.c_str(), ProgramName,
                             MB_OKCANCEL | MB_ICONQUESTION |
                                 (byDefault == 0 ? 0 : MB_DEFBUTTON2)) == IDOK
                   ? 0
                   : 1;
    }
    const std::wstring asked =
        text + L"\n\nYes: " + plain[0] + L"    No: " + plain[1] + L"    Cancel: " + plain[2];
    const int answer =
        ::MessageBoxW(owner, asked.c_str(), ProgramName, MB_YESNOCANCEL | MB_ICONQUESTION);
    return answer == IDYES ? 0 : answer == IDNO ? 1 : 2;
}

namespace {

// A dialog template made in memory: Windows has no common dialog that asks for a line of text.
// Its items follow the template, each on a DWORD boundary.
class DialogTemplate {
public:
    DialogTemplate(const std::wstring& title, short width, short height, WORD items) {
        dword(DS_SETFONT | DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU);
        dword(0);
        words_.push_back(items);
        for (const short at : {short{0}, short{0}, width, height})
            words_.push_back(static_cast<WORD>(at));
        words_.push_back(0); // no menu
        words_.push_back(0); // the standard class
        text(title);
        words_.push_back(9);
        text(L"MS Shell Dlg");
    }
    void item(WORD kind, DWORD style, short x, short y, short width, short height, WORD id,
              const std::wstring& caption) {
        if (words_.size() % 2)
            words_.push_back(0);
        dword(WS_CHILD | WS_VISIBLE | style);
        dword(0);
        for (const short at : {x, y, width, height})
            words_.push_back(static_cast<WORD>(at));
        words_.push_back(id);
        words_.push_back(0xFFFF);
        words_.push_back(kind);
        text(caption);
        words_.push_back(0); // no creation data
    }
    const DLGTEMPLATE* get() {
        aligned_.assign((words_.size() + 1) / 2, 0);
        std::memcpy(aligned_.data(), words_.data(), words_.size() * sizeof(WORD));
        return reinterpret_cast<const DLGTEMPLATE*>(aligned_.data());
    }

    static constexpr WORD Button = 0x0080, Edit = 0x0081, Static = 0x0082;

private:
    void dword(DWORD value) {
        words_.push_back(LOWORD(value));
        words_.push_back(HIWORD(value));
    }
    void text(const std::wstring& value) {
        words_.insert(words_.end(), value.begin(), value.end());
        words_.push_back(0);
    }
    std::vector<WORD> words_;
    std::vector<DWORD> aligned_;
};

constexpr WORD TypedId = 100;

struct TextAsked {
    std::wstring text;
};

INT_PTR CALLBACK askTextProcedure(HWND dialog, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
    case WM_INITDIALOG: {
        auto* asked = reinterpret_cast<TextAsked*>(l);
        ::SetWindowLongPtrW(dialog, DWLP_USER, l);
        ::SetDlgItemTextW(dialog, TypedId, asked->text.c_str());
        ::SendDlgItemMessageW(dialog, TypedId, EM_SETSEL, 0, -1);
        return TRUE; // the focus to the first control that takes it: the line to type in
    }
    case WM_COMMAND:
        if (LOWORD(w) == IDOK) {
            auto* asked = reinterpret_cast<TextAsked*>(::GetWindowLongPtrW(dialog, DWLP_USER));
            const HWND typed = ::GetDlgItem(dialog, TypedId);
            asked->text.assign(static_cast<std::size_t>(::GetWindowTextLengthW(typed)), L'\0');
            ::GetWindowTextW(typed, asked->text.data(), static_cast<int>(asked->text.size() + 1));
            ::EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (LOWORD(w) == IDCANCEL) {
            ::EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        break;
    }
    return FALSE;
}

} // namespace

std::optional<std::wstring> CommonDialogs::askText(HWND owner, const std::wstring& title,
                                                   const std::wstring& prompt,
                                                   const std::wstring& text) {
    DialogTemplate dialog(title, 200, 62, 4);
    dialog.item(DialogTemplate::Static, SS_LEFT | SS_NOPREFIX, 7, 7, 186, 10, 0xFFFF, prompt);
    dialog.item(DialogTemplate::Edit, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 7, 19, 186, 14,
                TypedId, L"");
    dialog.item(DialogTemplate::Button, WS_TABSTOP | BS_DEFPUSHBUTTON, 89, 41, 50, 14, IDOK,
                utf16Of(OkAnswer));
    dialog.item(DialogTemplate::Button, WS_TABSTOP | BS_PUSHBUTTON, 143, 41, 50, 14, IDCANCEL,
                utf16Of(CancelAnswer));
    TextAsked asked{text};
    const INT_PTR answer =
        ::DialogBoxIndirectParamW(::GetModuleHandleW(nullptr), dialog.get(), owner,
                                  askTextProcedure, reinterpret_cast<LPARAM>(&asked));
    return answer == IDOK ? std::optional(asked.text) : std::nullopt;
}

} // namespace sec2qlm::win32
