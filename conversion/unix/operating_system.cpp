// The operating-system seam (operating_system.h) for POSIX systems.
//
// Sections: helpers (links, attributes, renames); files and folders; standard streams and
// arguments; stopping (signals); output files (OutputSystem's primitives).

#include "conversion/operating_system.h"
#include "conversion/paths.h"
#include "conversion/pending_removal.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <variant>
#include <vector>

namespace sec2qlm {

const std::string_view PathSeparators = "/";

namespace {

namespace fs = std::filesystem;

constexpr int MaxLinkHops = 40;                // as the kernel allows before ELOOP
constexpr std::size_t MaxTempStemLength = 100; // keeps the temporary name within NAME_MAX
constexpr mode_t NewFileMode = 0666;

std::error_code lastError() {
    return {errno, std::generic_category()};
}

FileFacts factsOfStat(const struct stat& info) {
    const FileKind kind = S_ISREG(info.st_mode)   ? FileKind::Regular
                          : S_ISDIR(info.st_mode) ? FileKind::Folder
                                                  : FileKind::Other;
    return {{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)},
            kind,
            kind == FileKind::Regular ? static_cast<std::uint64_t>(info.st_size) : 0};
}

// Follows symbolic links by hand, since a link to a file that does not exist yet must still
// lead to where that file will be created.
std::error_code followLinks(std::string& path) {
    for (int hop = 0; hop < MaxLinkHops; ++hop) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0)
            return errno == ENOENT ? std::error_code{} : lastError();
        if (!S_ISLNK(info.st_mode))
            return {};
        std::error_code error;
        const fs::path target = fs::read_symlink(path, error);
        if (error)
            return error;
        path = target.is_absolute() ? target.string()
                                    : (fs::path(path).parent_path() / target).string();
    }
    return std::make_error_code(std::errc::too_many_symbolic_link_levels);
}

mode_t currentUmask() {
    // umask() can only be read by setting it; the program runs this on one thread.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

std::error_code syncDirectory(const std::string& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return lastError();
    std::error_code error;
    if (::fsync(fd) != 0 && errno != EINVAL)
        error = lastError();
    ::close(fd);
    return error;
}

// An extended attribute's value, or nothing when it cannot be read (none, no permission, a file
// system without them).
std::optional<std::string> attribute(const std::string& path, const char* name) {
    for (;;) {
        const ssize_t size = ::getxattr(path.c_str(), name, nullptr, 0);
        if (size < 0)
            return std::nullopt;
        std::string value(static_cast<std::size_t>(size), '\0');
        const ssize_t got = ::getxattr(path.c_str(), name, value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return value;
        }
        if (errno != ERANGE) // grown meanwhile: ask again
            return std::nullopt;
    }
}

// The names of a file's extended attributes that this user may see.
std::vector<std::string> attributeNames(const std::string& path) {
    std::string list;
    for (;;) {
        const ssize_t size = ::listxattr(path.c_str(), nullptr, 0);
        if (size <= 0)
            return {};
        list.assign(static_cast<std::size_t>(size), '\0');
        const ssize_t got = ::listxattr(path.c_str(), list.data(), list.size());
        if (got >= 0) {
            list.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno != ERANGE)
            return {};
    }
    std::vector<std::string> names;
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t end = list.find('\0', at);
        names.emplace_back(list, at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? list.size() : end + 1;
    }
    return names;
}

constexpr const char* AccessAcl = "system.posix_acl_access";

// Gives the temporary file `fd` what a replace must keep of `path`: owner, group, mode, ACL and
// the other extended attributes. NotAll when the owner, group or ACL cannot be kept, since a
// rename would then change who may do what with the file; an attribute that does not bear on
// that and cannot be set (a security.* name the user may not set) is left out.
std::variant<KeptAttributes, std::error_code> keepAttributesOf(int fd, const std::string& path,
                                                               const struct stat& existing) {
    // Only the superuser may give a file away, and anyone only to a group of their own. Before
    // the mode is set, since a change of owner clears set-user-ID bits.
    if ((existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) &&
        ::fchown(fd, existing.st_uid, existing.st_gid) != 0)
        return KeptAttributes::NotAll;
    const std::optional<std::string> acl = attribute(path, AccessAcl);
    if (!acl) // a default ACL of the folder may have given the new file one of its own
        ::fremovexattr(fd, AccessAcl);
    if (::fchmod(fd, existing.st_mode & 07777) != 0)
        return lastError();
    for (const std::string& name : attributeNames(path)) {
        if (name == AccessAcl)
            continue;
        if (const std::optional<std::string> value = attribute(path, name.c_str()))
            ::fsetxattr(fd, name.c_str(), value->data(), value->size(), 0);
    }
    // Last, since it sets the group bits of the mode to the ACL's mask.
    if (acl && ::fsetxattr(fd, AccessAcl, acl->data(), acl->size(), 0) != 0)
        return KeptAttributes::NotAll;
    return KeptAttributes::All;
}

// Puts `from` in place at `to` unless something exists there already (EEXIST).
int renameNoReplace(const char* from, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL) // EINVAL: a file system that does not know the flag
        return -1;
    if (::link(from, to) != 0)
        return -1;
    ::unlink(from);
    return 0;
}

} // namespace

// Files and folders

std::optional<FileFacts> factsOf(int fd, std::error_code& error) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = lastError();
        return std::nullopt;
    }
    return factsOfStat(info);
}

std::optional<FileFacts> factsOf(const std::string& path, std::error_code& error) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        error = lastError();
        return std::nullopt;
    }
    return factsOfStat(info);
}

bool isDanglingLink(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) != 0 && errno == ENOENT &&
           ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::string absolutePath(const std::string& path) {
    if (path.empty() || path.front() == '/' || descriptorInName(path))
        return path;
    std::string folder(PATH_MAX, '\0');
    if (!::getcwd(folder.data(), folder.size()))
        return path;
    folder.resize(std::strlen(folder.c_str()));
    std::string_view rest = path;
    while (rest.starts_with("./")) {
        const std::size_t next = rest.find_first_not_of('/', 1);
        rest.remove_prefix(next == std::string_view::npos ? rest.size() : next);
    }
    return joinPath(folder, rest);
}

bool mayCreateIn(const std::string& folder) {
    return ::faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) == 0;
}

std::error_code openForReading(const std::string& path, int& fd, WriterWait wait) {
    // Without O_NONBLOCK, opening a FIFO waits until something opens it for writing, which may
    // be never. Once open, reads block as usual again.
    const int noWait = wait == WriterWait::Wait ? 0 : O_NONBLOCK;
    fd = ::open(path.c_str(), O_RDONLY | noWait | O_CLOEXEC);
    if (fd < 0)
        return lastError();
    struct stat info {};
    std::error_code error;
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &info) != 0 || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0)
        error = lastError();
    else if (S_ISDIR(info.st_mode))
        error = std::make_error_code(std::errc::is_a_directory);
    if (error) {
        ::close(fd);
        fd = -1;
    }
    return error;
}

std::int64_t readSome(int fd, char* buffer, std::size_t size, std::error_code& error) {
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size);
        if (n >= 0)
            return n;
        if (errno != EINTR) {
            error = lastError();
            return -1;
        }
    }
}

std::optional<std::int64_t> offsetOf(int fd) {
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    return at < 0 ? std::nullopt : std::optional<std::int64_t>(at);
}

std::error_code seekTo(int fd, std::int64_t offset) {
    return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0 ? lastError() : std::error_code{};
}

std::error_code openUnnamedTemporary(const std::string& folder, int& fd) {
    fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) { // a file system without unnamed files
        std::string name = joinPath(folder, "sec2qlm-spool-XXXXXX");
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0)
            ::unlink(name.c_str());
    }
    return fd < 0 ? lastError() : std::error_code{};
}

std::error_code duplicateDescriptor(int fd, int& duplicate) {
    duplicate = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    return duplicate < 0 ? lastError() : std::error_code{};
}

void closeFile(int fd) {
    ::close(fd);
}

void removeFile(const std::string& path) {
    ::unlink(path.c_str());
}

std::string temporaryFolder() {
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

std::error_code writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return lastError();
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

void useBinaryStandardStreams() {}

void printText(StandardStream stream, std::string_view text) {
    writeAll(stream == StandardStream::Output ? STDOUT_FILENO : STDERR_FILENO, text);
}

std::vector<std::string> programArguments(int argc, char** argv) {
    return {argv + 1, argv + argc};
}

std::vector<std::string> listingsNamedBy(const std::string& argument) {
    return {argument};
}

bool holdsPatternInFolder(const std::string&) {
    return false;
}

bool isDeviceName(std::string_view) {
    return false;
}

std::string deviceNameOf(std::string_view) {
    return {};
}

bool isPattern(const std::string&) {
    return false;
}

bool asksForHelp(const std::string&) {
    return false;
}

bool holdsStrayQuote(const std::string&) {
    return false; // a quote is a character like any other in a name
}

// Stopping

namespace {

// The temporary file being written, for the signal handler to remove.
PendingRemoval<char, PATH_MAX + 1> pendingTemporary;

extern "C" void removeTemporaryAndStop(int signal) {
    if (const char* path = pendingTemporary.take())
        ::unlink(path);
    // Ends as the signal would have ended it, so that the shell sees what stopped it.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Whether the system's default for a signal ends the program. The few that it ignores (CHLD,
// CONT, URG, WINCH) or that only stop the program (STOP, TSTP, TTIN, TTOU) do not; KILL does,
// but cannot be caught; XFSZ is ignored instead, so that a write past a file-size limit fails
// with EFBIG and the failure path cleans up.
bool stopsProgram(int signal) {
    switch (signal) {
    case SIGCHLD:
    case SIGCONT:
    case SIGURG:
    case SIGWINCH:
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGKILL:
    case SIGXFSZ:
        return false;
    default:
        return true;
    }
}

// Every signal that ends the program by default, up to the last real-time one, however it
// comes: from a terminal's keys, kill, a timer, a CPU-time limit, a closed pipe, or a fault.
// The set is the system's: numbers it does not let a program catch (those its thread library
// keeps) are left out as sigaction refuses them.
const sigset_t& stoppingSignals() {
    static const sigset_t set = [] {
        sigset_t signals;
        sigemptyset(&signals);
        for (int signal = 1; signal <= SIGRTMAX; ++signal)
            if (stopsProgram(signal) && sigaddset(&signals, signal) == 0) {
                struct sigaction current {};
                if (::sigaction(signal, nullptr, &current) != 0)
                    sigdelset(&signals, signal);
            }
        return signals;
    }();
    return set;
}

} // namespace

ClosedStreams reserveStandardDescriptors() {
    ClosedStreams closed;
    bool* const flags[] = {&closed.input, &closed.output, &closed.error};
    // In order: the lowest free number is the one the null device then takes.
    for (int fd = 0; fd <= 2; ++fd)
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            *flags[fd] = true;
            ::open("/dev/null", (fd == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
        }
    return closed;
}

void installStopHandlers() {
    // A file-size limit then fails the write with EFBIG, and the failure path cleans up.
    std::signal(SIGXFSZ, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = removeTemporaryAndStop;
    // While one stop removes the file, another waits for it.
    action.sa_mask = stoppingSignals();
    for (int signal = 1; signal <= SIGRTMAX; ++signal)
        if (sigismember(&action.sa_mask, signal) == 1)
            ::sigaction(signal, &action, nullptr);
}

void removeOnStop(const std::string& path) {
    pendingTemporary.arm(path);
}

void cancelRemoveOnStop() {
    pendingTemporary.disarm();
}

HeldStops::HeldStops() {
    static_assert(sizeof(sigset_t) <= sizeof saved_);
    sigset_t previous;
    ::sigprocmask(SIG_BLOCK, &stoppingSignals(), &previous);
    std::memcpy(saved_, &previous, sizeof previous);
}

HeldStops::~HeldStops() {
    sigset_t previous;
    std::memcpy(&previous, saved_, sizeof previous);
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
}

bool HeldStops::stopPending() const {
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    const sigset_t& stopping = stoppingSignals();
    for (int signal = 1; signal <= SIGRTMAX; ++signal)
        if (sigismember(&pending, signal) == 1 && sigismember(&stopping, signal) == 1)
            return true;
    return false;
}

// A stop that was held is delivered the moment it is no longer blocked: this is reached only
// when another part of the program still blocks it.
void endByStop() {
    ::sigprocmask(SIG_UNBLOCK, &stoppingSignals(), nullptr);
    std::signal(SIGINT, SIG_DFL);
    std::raise(SIGINT);
    std::_Exit(130);
}

// Output files

std::optional<int> descriptorNamedBy(std::string_view path) {
    return descriptorInName(path);
}

std::error_code OutputSystem::examine(const std::string& path, OutputTarget& found) {
    found = {};
    found.path = path;
    if (const std::error_code error = followLinks(found.path))
        return error;
    found.throughLink = found.path != path;
    struct stat info {};
    if (::stat(found.path.c_str(), &info) != 0)
        return errno == ENOENT ? std::error_code{} : lastError();
    found.exists = true;
    found.kind = factsOfStat(info).kind;
    found.manyNames = found.kind == FileKind::Regular && info.st_nlink > 1;
    return {};
}

std::error_code OutputSystem::mayWrite(const std::string& path) {
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 ? std::error_code{}
                                                                      : lastError();
}

std::error_code OutputSystem::openExisting(const std::string& path, int& fd) {
    fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    return fd < 0 ? lastError() : std::error_code{};
}

std::error_code OutputSystem::createTemporary(const std::string& folder, std::string_view prefix,
                                              std::string_view name, int& fd, std::string& made) {
    std::string file(prefix);
    file.append(name.substr(0, MaxTempStemLength)).append(".XXXXXX");
    made = joinPath(folder, file);
    fd = ::mkostemp(made.data(), O_CLOEXEC);
    return fd < 0 ? lastError() : std::error_code{};
}

std::error_code OutputSystem::giveNewFileMode(int fd) {
    return ::fchmod(fd, NewFileMode & ~currentUmask()) == 0 ? std::error_code{} : lastError();
}

std::error_code OutputSystem::keepAttributes(int fd, const std::string& from,
                                             KeptAttributes& kept) {
    struct stat existing {};
    if (::stat(from.c_str(), &existing) != 0)
        return lastError();
    const std::variant<KeptAttributes, std::error_code> result =
        keepAttributesOf(fd, from, existing);
    if (const auto* error = std::get_if<std::error_code>(&result))
        return *error;
    kept = std::get<KeptAttributes>(result);
    return {};
}

std::int64_t OutputSystem::readAt(int fd, char* bytes, std::size_t size, std::uint64_t offset,
                                  std::error_code& error) {
    for (;;) {
        const ssize_t n = ::pread(fd, bytes, size, static_cast<off_t>(offset));
        if (n >= 0)
            return n;
        if (errno != EINTR) {
            error = lastError();
            return -1;
        }
    }
}

std::error_code OutputSystem::writeAt(int fd, std::string_view bytes, std::uint64_t offset) {
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return lastError();
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
    }
    return {};
}

std::error_code OutputSystem::reserve(int fd, std::uint64_t size) {
    // A file system that cannot reserve goes on without.
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS)
        return lastError();
    return {};
}

std::error_code OutputSystem::cutTo(int fd, std::uint64_t size) {
    return ::ftruncate(fd, static_cast<off_t>(size)) == 0 ? std::error_code{} : lastError();
}

std::error_code OutputSystem::sync(int fd) {
    return ::fsync(fd) == 0 ? std::error_code{} : lastError();
}

std::error_code OutputSystem::close(int fd) {
    return ::close(fd) == 0 ? std::error_code{} : lastError();
}

std::error_code OutputSystem::place(const std::string& temporary, const std::string& target,
                                    ExistingTarget existing) {
    const int placed = existing == ExistingTarget::Replace
                           ? ::rename(temporary.c_str(), target.c_str())
                           : renameNoReplace(temporary.c_str(), target.c_str());
    if (placed != 0)
        return lastError();
    return syncDirectory(folderOf(target));
}

} // namespace sec2qlm
