// The operating-system seam (operating_system.h) for Windows. Names are UTF-8 above the seam and
// UTF-16 below it; every file is opened through the wide API in binary mode, and a path too long
// for the old limit of 260 characters is given in its \\?\ form.
//
// Sections: helpers (errors, paths, handles, patterns); UTF-16; files and folders; standard
// streams and arguments; stopping (the console's handler); output files (OutputSystem's
// primitives).

#include "conversion/operating_system.h"
#include "conversion/paths.h"
#include "conversion/pending_removal.h"
#include "conversion/windows/utf16.h"

#include <windows.h>

#include <shellapi.h>
#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <utility>

namespace sec2qlm {

const std::string_view PathSeparators = "\\/";

namespace {

// How often, and how long apart, an operation that another program's open file refuses is
// tried before it fails: long enough for a reader to finish, short enough for a person.
constexpr int SharingRetries = 10;
constexpr DWORD SharingRetryMs = 100;
constexpr std::size_t ClassicPathLimit = 260;

// The errors a Windows file operation can give that POSIX has no words for.
class WindowsFileCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "sec2qlm-windows"; }
    std::string message(int) const override {
        return "it is open in another program, which does not let it be changed; close it "
               "there and try again";
    }
};

const std::error_category& windowsFileCategory() {
    static const WindowsFileCategory category;
    return category;
}

constexpr int SharingViolation = 1;

bool isSharingViolation(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
           error == ERROR_USER_MAPPED_FILE || error == ERROR_UNABLE_TO_REMOVE_REPLACED;
}

// The Windows error in the same words as the POSIX build uses where there is one.
std::error_code errorOf(DWORD error) {
    if (isSharingViolation(error))
        return {SharingViolation, windowsFileCategory()};
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return std::make_error_code(std::errc::no_such_file_or_directory);
    case ERROR_ACCESS_DENIED:
    case ERROR_CANNOT_MAKE:
        return std::make_error_code(std::errc::permission_denied);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return std::make_error_code(std::errc::file_exists);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return std::make_error_code(std::errc::no_space_on_device);
    case ERROR_WRITE_PROTECT:
        return std::make_error_code(std::errc::read_only_file_system);
    case ERROR_DIRECTORY:
        return std::make_error_code(std::errc::not_a_directory);
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_NAME:
        return std::make_error_code(std::errc::invalid_argument);
    default:
        return {static_cast<int>(error), std::system_category()};
    }
}

std::error_code lastError() {
    return errorOf(::GetLastError());
}

std::error_code errnoError() {
    return {errno, std::generic_category()};
}

// Tries `operation` (which returns success and leaves GetLastError() set when it fails) again
// for a moment while another program's open file refuses it.
template <typename Operation> bool retryWhileShared(Operation operation) {
    for (int attempt = 0;; ++attempt) {
        if (operation())
            return true;
        if (attempt + 1 == SharingRetries || !isSharingViolation(::GetLastError()))
            return false;
        ::Sleep(SharingRetryMs);
    }
}

// The absolute form of a path: ReplaceFileW is not given anything less.
std::wstring fullPath(const std::wstring& path) {
    const DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return path;
    std::wstring full(size, L'\0');
    full.resize(::GetFullPathNameW(path.c_str(), size, full.data(), nullptr));
    return full;
}

// The path for the wide API: as given while it is short, in its \\?\ form (absolute, which
// takes no '/' and no "..") when it is too long for the classic limit.
std::wstring systemPath(const std::string& path) {
    std::wstring given = utf16Of(path);
    if (given.size() < ClassicPathLimit - 12 || given.starts_with(L"\\\\?\\"))
        return given;
    const DWORD size = ::GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return given;
    std::wstring full(size, L'\0');
    const DWORD length = ::GetFullPathNameW(given.c_str(), size, full.data(), nullptr);
    full.resize(length);
    if (full.starts_with(L"\\\\")) // \\server\share\...
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

class Handle {
public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE)
        : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            close();
            handle_ = other.release();
        }
        return *this;
    }
    ~Handle() { close(); }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }
    // Hands the handle on to whoever closes it next.
    HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }

private:
    void close() {
        if (valid())
            ::CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

    HANDLE handle_;
};

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE handleOf(int fd) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

// A C runtime descriptor in binary mode that owns the handle; -1 (and the handle closed) when
// none can be made.
int descriptorOf(Handle& handle, int flags) {
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle.get()),
                                     flags | _O_BINARY | _O_NOINHERIT);
    if (fd >= 0)
        handle.release();
    return fd;
}

// Opens an existing file for `access`, trying again for a moment while another program's open
// file refuses it. False, with GetLastError() set, when it cannot be opened.
bool openExistingFile(const std::wstring& name, DWORD access, Handle& file) {
    return retryWhileShared([&] {
        file = Handle(::CreateFileW(name.c_str(), access, ShareAll, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        return file.valid();
    });
}

std::optional<FileFacts> factsOfHandle(HANDLE handle, std::error_code& error) {
    const DWORD type = ::GetFileType(handle);
    if (type != FILE_TYPE_DISK) {
        if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) {
            error = lastError();
            return std::nullopt;
        }
        // Pipes and consoles: each its own, never equal to a file.
        return FileFacts{{UINT64_MAX, reinterpret_cast<std::uintptr_t>(handle)}, FileKind::Other};
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) {
        // A file that the program was handed as standard input may tell nothing of itself
        // (under Wine, one redirected by a POSIX shell): it is read all the same, as a file of
        // its own.
        return FileFacts{{UINT64_MAX, reinterpret_cast<std::uintptr_t>(handle)}, FileKind::Other};
    }
    const FileIdentity identity{info.dwVolumeSerialNumber,
                                (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return FileFacts{identity, FileKind::Folder};
    return FileFacts{identity, FileKind::Regular,
                     (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow};
}

// A name in `folder` that no file has yet, made of `stem` and a number of this process's own.
std::wstring uniqueName(const std::wstring& folder, const std::wstring& stem) {
    static std::atomic<unsigned> counter{0};
    wchar_t suffix[40];
    std::swprintf(suffix, std::size(suffix), L".%lx%lx%x", ::GetCurrentProcessId(),
                  ::GetTickCount(), counter++);
    std::wstring path = folder;
    if (!path.empty() && path.back() != L'\\' && path.back() != L'/')
        path += L'\\';
    return path + stem + suffix;
}

// `*` and `?` against a name, letters compared without regard to case, as Windows names are.
bool matchesPattern(std::wstring_view pattern, std::wstring_view name) {
    const auto lower = [](wchar_t c) {
        return static_cast<wchar_t>(reinterpret_cast<std::uintptr_t>(
            ::CharLowerW(reinterpret_cast<LPWSTR>(static_cast<std::uintptr_t>(c)))));
    };
    std::size_t p = 0, n = 0, starAt = std::wstring_view::npos, resumeAt = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == L'?' || lower(pattern[p]) == lower(name[n]))) {
            ++p, ++n;
        } else if (p < pattern.size() && pattern[p] == L'*') {
            starAt = p++;
            resumeAt = n;
        } else if (starAt != std::wstring_view::npos) {
            p = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == L'*')
        ++p;
    return p == pattern.size();
}

} // namespace

std::wstring utf16Of(std::string_view utf8) {
    if (utf8.empty())
        return {};
    const int size =
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
    return out;
}

std::string utf8Of(std::wstring_view utf16) {
    if (utf16.empty())
        return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(),
                          size, nullptr, nullptr);
    return out;
}

// Files and folders

std::optional<FileFacts> factsOf(int fd, std::error_code& error) {
    const HANDLE handle = handleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) {
        error = std::make_error_code(std::errc::bad_file_descriptor);
        return std::nullopt;
    }
    return factsOfHandle(handle, error);
}

std::optional<FileFacts> factsOf(const std::string& path, std::error_code& error) {
    Handle file(::CreateFileW(systemPath(path).c_str(), FILE_READ_ATTRIBUTES, ShareAll, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) {
        error = lastError();
        return std::nullopt;
    }
    return factsOfHandle(file.get(), error);
}

bool isDanglingLink(const std::string& path) {
    const std::wstring name = systemPath(path);
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    Handle target(::CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, ShareAll, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return !target.valid() && ::GetLastError() == ERROR_FILE_NOT_FOUND;
}

std::string absolutePath(const std::string& path) {
    if (path.empty() || descriptorNamedBy(path))
        return path;
    return utf8Of(fullPath(utf16Of(path)));
}

bool mayCreateIn(const std::string& folder) {
    const Handle probe(::CreateFileW(
        uniqueName(systemPath(folder), L"sec2qlm-probe").c_str(), GENERIC_WRITE, 0, nullptr,
        CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    return probe.valid();
}

std::error_code openForReading(const std::string& path, int& fd, WriterWait) {
    fd = -1;
    // A serial port or a printer is no listing: reading one may wait for ever. The null device
    // reads as empty, and the console as what the user types.
    if (const std::string device = deviceNameOf(path);
        !device.empty() && device != "NUL" && device != "CON" && device != "CONIN$")
        return std::make_error_code(std::errc::invalid_argument);
    const std::wstring name = systemPath(path);
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::make_error_code(std::errc::is_a_directory);
    Handle file;
    // A listing that another program writes may still be read.
    if (!openExistingFile(name, GENERIC_READ, file))
        return lastError();
    fd = descriptorOf(file, _O_RDONLY);
    return fd < 0 ? errnoError() : std::error_code{};
}

std::int64_t readSome(int fd, char* buffer, std::size_t size, std::error_code& error) {
    const int n = ::_read(fd, buffer, static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
    if (n < 0) {
        // A pipe whose writer has gone is the end of the input, as on POSIX.
        if (::GetLastError() == ERROR_BROKEN_PIPE)
            return 0;
        error = errnoError();
    }
    return n;
}

std::optional<std::int64_t> offsetOf(int fd) {
    if (::GetFileType(handleOf(fd)) != FILE_TYPE_DISK)
        return std::nullopt;
    const __int64 at = ::_lseeki64(fd, 0, SEEK_CUR);
    return at < 0 ? std::nullopt : std::optional<std::int64_t>(at);
}

std::error_code seekTo(int fd, std::int64_t offset) {
    return ::_lseeki64(fd, offset, SEEK_SET) < 0 ? errnoError() : std::error_code{};
}

std::error_code openUnnamedTemporary(const std::string& folder, int& fd) {
    Handle file(::CreateFileW(uniqueName(systemPath(folder), L"sec2qlm-spool").c_str(),
                              GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (!file.valid())
        return lastError();
    fd = descriptorOf(file, _O_RDWR);
    return fd < 0 ? errnoError() : std::error_code{};
}

std::error_code writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const int n = ::_write(fd, bytes.data(),
                               static_cast<unsigned>(std::min<std::size_t>(bytes.size(), INT_MAX)));
        if (n < 0)
            return errnoError();
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

std::error_code duplicateDescriptor(int fd, int& duplicate) {
    duplicate = ::_dup(fd);
    if (duplicate < 0)
        return errnoError();
    ::_setmode(duplicate, _O_BINARY);
    return {};
}

void closeFile(int fd) {
    ::_close(fd);
}

void removeFile(const std::string& path) {
    ::DeleteFileW(systemPath(path).c_str());
}

std::string temporaryFolder() {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH)
        return ".";
    std::wstring path(folder, length);
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/'))
        path.pop_back();
    return utf8Of(path);
}

namespace {

UINT consoleCodePage = 0;

void restoreConsoleCodePage() {
    ::SetConsoleOutputCP(consoleCodePage);
}

} // namespace

void useBinaryStandardStreams() {
    // Messages too: the same bytes as on POSIX systems, a line end being LF.
    for (FILE* stream : {stdin, stdout, stderr})
        ::_setmode(::_fileno(stream), _O_BINARY);
    // Names in messages are UTF-8; a console shows them as such while the program runs.
    if (const UINT page = ::GetConsoleOutputCP();
        page != 0 && page != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8)) {
        consoleCodePage = page;
        std::atexit(restoreConsoleCodePage);
    }
}

void printText(StandardStream stream, std::string_view text) {
    const DWORD which = stream == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
    const HANDLE handle = ::GetStdHandle(which);
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr || !::GetConsoleMode(handle, &mode)) {
        writeAll(stream == StandardStream::Output ? 1 : 2, text); // a file or a pipe: the bytes
        return;
    }
    // A console shows what it is given in UTF-16 whole; bytes it would read by its code page.
    const std::wstring characters = utf16Of(text);
    for (std::size_t at = 0; at < characters.size();) {
        DWORD written = 0;
        const auto piece = static_cast<DWORD>(std::min<std::size_t>(characters.size() - at, 8192));
        if (!::WriteConsoleW(handle, characters.data() + at, piece, &written, nullptr) ||
            written == 0)
            return;
        at += written;
    }
}

std::vector<std::string> programArguments(int, char**) {
    int count = 0;
    LPWSTR* arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> result;
    for (int i = 1; i < count; ++i)
        result.push_back(utf8Of(arguments[i]));
    ::LocalFree(arguments);
    return result;
}

bool asksForHelp(const std::string& argument) {
    return argument == "/?";
}

bool holdsStrayQuote(const std::string& argument) {
    return argument.find('"') != std::string::npos;
}

bool isPattern(const std::string& argument) {
    return fileNameOf(argument).find_first_of("*?") != std::string_view::npos;
}

bool holdsPatternInFolder(const std::string& argument) {
    const std::string_view folder =
        std::string_view(argument).substr(0, argument.size() - fileNameOf(argument).size());
    return folder.find_first_of("*?") != std::string_view::npos;
}

std::string deviceNameOf(std::string_view path) {
    std::string stem(fileNameOf(path).substr(0, fileNameOf(path).find('.')));
    while (!stem.empty() && stem.back() == ' ')
        stem.pop_back();
    for (char& c : stem)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL")
        return stem;
    // The console's two halves are devices by their whole name only.
    if ((stem == "CONIN$" || stem == "CONOUT$") && stem.size() == fileNameOf(path).size())
        return stem;
    const bool numbered = stem.size() == 4 &&
                          (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' &&
                          stem[3] <= '9';
    return numbered ? stem : std::string();
}

bool isDeviceName(std::string_view path) {
    return !deviceNameOf(path).empty();
}

std::vector<std::string> listingsNamedBy(const std::string& argument) {
    if (!isPattern(argument))
        return {argument};
    const std::string_view name = fileNameOf(argument);
    const std::string folder = argument.substr(0, argument.size() - name.size());
    const std::wstring pattern = utf16Of(name);
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileExW(systemPath(argument).c_str(), FindExInfoBasic, &found,
                                             FindExSearchNameMatch, nullptr, 0);
    std::vector<std::string> matches;
    if (search == INVALID_HANDLE_VALUE)
        return matches;
    do {
        // The search also matches the short 8.3 names (`*.sec` would find x.secret): the long
        // name must match too.
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            matchesPattern(pattern, found.cFileName))
            matches.push_back(folder + utf8Of(found.cFileName));
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    // In Explorer's order: letter case aside, numbers by their value (a2 before a10).
    std::sort(matches.begin(), matches.end(), [](const std::string& a, const std::string& b) {
        return ::StrCmpLogicalW(utf16Of(a).c_str(), utf16Of(b).c_str()) < 0;
    });
    return matches;
}

// Stopping

namespace {

// The temporary file to remove; the console's handler runs on a thread of its own.
PendingRemoval<wchar_t, 32768> pendingTemporary;
std::atomic<int> stopsHeld{0};
std::atomic<bool> stopCame{false};
// How long a console that is closing waits for its programs before it ends them.
constexpr int CloseGraceMs = 4000;

BOOL WINAPI removeTemporaryAndStop(DWORD) {
    stopCame = true;
    for (int waited = 0; stopsHeld.load() > 0 && waited < CloseGraceMs; waited += 10)
        ::Sleep(10);
    if (const wchar_t* path = pendingTemporary.take())
        ::DeleteFileW(path);
    return FALSE; // on to the default handler, which ends the program
}

} // namespace

ClosedStreams reserveStandardDescriptors() {
    return {};
}

void installStopHandlers() {
    ::SetConsoleCtrlHandler(removeTemporaryAndStop, TRUE);
}

void removeOnStop(const std::string& path) {
    pendingTemporary.arm(path.empty() ? std::wstring() : systemPath(path));
}

void cancelRemoveOnStop() {
    pendingTemporary.disarm();
}

HeldStops::HeldStops()
    : saved_{} {
    ++stopsHeld;
}

HeldStops::~HeldStops() {
    --stopsHeld;
}

bool HeldStops::stopPending() const {
    return stopCame.load();
}

// The console's handler, no longer held, ends the program on its own thread.
void endByStop() {
    ::Sleep(CloseGraceMs);
    ::ExitProcess(STATUS_CONTROL_C_EXIT);
}

// Output files
//
// A temporary file is put in place by ReplaceFileW, which keeps the target's attributes, ACL and
// streams, or by MoveFileExW when there is no target yet (refusing one that appears meanwhile
// unless it may be replaced). A read-only file is refused as a write-protected one is on POSIX;
// a file that another program holds open is tried again for a moment, then refused with that
// reason.

std::optional<int> descriptorNamedBy(std::string_view) {
    return std::nullopt;
}

std::error_code OutputSystem::examine(const std::string& path, OutputTarget& found) {
    found = {};
    found.path = path;
    const std::wstring name = systemPath(path);
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD why = ::GetLastError();
        return why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND ? std::error_code{}
                                                                          : errorOf(why);
    }
    found.exists = true;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        found.kind = FileKind::Folder;
        return {};
    }
    const Handle file(::CreateFileW(name.c_str(), 0, ShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (file.valid() && ::GetFileType(file.get()) != FILE_TYPE_DISK)
        return {}; // a device: NUL, CON, a pipe
    found.kind = FileKind::Regular;
    BY_HANDLE_FILE_INFORMATION info{};
    found.manyNames =
        file.valid() && ::GetFileInformationByHandle(file.get(), &info) && info.nNumberOfLinks > 1;
    return {};
}

std::error_code OutputSystem::mayWrite(const std::string& path) {
    const std::wstring name = systemPath(path);
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        return std::make_error_code(std::errc::permission_denied);
    // Whether this user may write it, and whether another program lets it be changed.
    Handle probe;
    return openExistingFile(name, GENERIC_WRITE, probe) ? std::error_code{} : lastError();
}

std::error_code OutputSystem::openExisting(const std::string& path, int& fd) {
    Handle file;
    if (!openExistingFile(systemPath(path), GENERIC_WRITE, file))
        return lastError();
    fd = descriptorOf(file, _O_WRONLY);
    return fd < 0 ? errnoError() : std::error_code{};
}

std::error_code OutputSystem::createTemporary(const std::string& folder, std::string_view prefix,
                                              std::string_view name, int& fd, std::string& made) {
    const std::wstring stem = utf16Of(prefix) + utf16Of(name);
    Handle temp;
    std::wstring tempName;
    for (int attempt = 0; attempt < 100 && !temp.valid(); ++attempt) {
        tempName = uniqueName(systemPath(folder), stem);
        temp = Handle(::CreateFileW(tempName.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!temp.valid() && ::GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    if (!temp.valid())
        return lastError();
    fd = descriptorOf(temp, _O_RDWR);
    if (fd < 0) {
        const std::error_code error = errnoError();
        ::DeleteFileW(tempName.c_str());
        return error;
    }
    made = utf8Of(tempName);
    return {};
}

std::error_code OutputSystem::giveNewFileMode(int) {
    return {}; // a new file takes the folder's ACL
}

std::error_code OutputSystem::keepAttributes(int, const std::string&, KeptAttributes& kept) {
    kept = KeptAttributes::All; // place() has ReplaceFileW keep them
    return {};
}

std::int64_t OutputSystem::readAt(int fd, char* bytes, std::size_t size, std::uint64_t offset,
                                  std::error_code& error) {
    if (const std::error_code sought = seekTo(fd, static_cast<std::int64_t>(offset))) {
        error = sought;
        return -1;
    }
    return readSome(fd, bytes, size, error);
}

std::error_code OutputSystem::writeAt(int fd, std::string_view bytes, std::uint64_t offset) {
    if (const std::error_code error = seekTo(fd, static_cast<std::int64_t>(offset)))
        return error;
    return writeAll(fd, bytes);
}

std::error_code OutputSystem::reserve(int, std::uint64_t) {
    return {}; // the copy itself finds a full disk
}

std::error_code OutputSystem::cutTo(int fd, std::uint64_t size) {
    const errno_t failed = ::_chsize_s(fd, static_cast<__int64>(size));
    return failed ? std::error_code{failed, std::generic_category()} : std::error_code{};
}

std::error_code OutputSystem::sync(int fd) {
    return ::FlushFileBuffers(handleOf(fd)) ? std::error_code{} : lastError();
}

std::error_code OutputSystem::close(int fd) {
    return ::_close(fd) == 0 ? std::error_code{} : errnoError();
}

std::error_code OutputSystem::place(const std::string& temporary, const std::string& target,
                                    ExistingTarget existing) {
    const std::wstring temp = fullPath(utf16Of(temporary));
    const std::wstring final = fullPath(systemPath(target));
    // ReplaceFileW gives the new file the old one's attributes on Windows, but not everywhere
    // the program runs (Wine): they are given here first.
    constexpr DWORD Kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                           FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    if (const DWORD old = ::GetFileAttributesW(final.c_str());
        old != INVALID_FILE_ATTRIBUTES && existing == ExistingTarget::Replace)
        ::SetFileAttributesW(temp.c_str(), (old & Kept) ? (old & Kept) : FILE_ATTRIBUTE_NORMAL);
    const bool placed = retryWhileShared([&] {
        if (existing == ExistingTarget::Keep)
            return ::MoveFileExW(temp.c_str(), final.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
        if (::ReplaceFileW(final.c_str(), temp.c_str(), nullptr,
                           REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr,
                           nullptr))
            return true;
        if (::GetLastError() != ERROR_FILE_NOT_FOUND)
            return false; // the target is left as it was
        return ::MoveFileExW(temp.c_str(), final.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    });
    return placed ? std::error_code{} : lastError();
}

} // namespace sec2qlm
