// The operating-system seam (file_system.h) for POSIX systems, with the parts of OutputFile and
// ListingFile that depend on them.

#include "conversion/file_system.h"
#include "conversion/output_writer.h"
#include "conversion/paths.h"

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
constexpr std::size_t CopyBlockSize = 256 * 1024;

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

// A temporary file named after the target's file name: `folder`/`prefix``name`.XXXXXX.
int makeTemporary(const fs::path& folder, std::string_view prefix, const fs::path& target,
                  std::string& made) {
    std::string name(prefix);
    name.append(target.filename().string(), 0, MaxTempStemLength).append(".XXXXXX");
    made = (folder / name).string();
    return ::mkostemp(made.data(), O_CLOEXEC);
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

enum class Kept { All, NotAll };

// Gives the temporary file `fd` what a replace must keep of `path`: owner, group, mode, ACL and
// the other extended attributes. NotAll when the owner, group or ACL cannot be kept, since a
// rename would then change who may do what with the file; an attribute that does not bear on
// that and cannot be set (a security.* name the user may not set) is left out.
std::variant<Kept, std::error_code> keepAttributes(int fd, const std::string& path,
                                                   const struct stat& existing) {
    // Only the superuser may give a file away, and anyone only to a group of their own. Before
    // the mode is set, since a change of owner clears set-user-ID bits.
    if ((existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) &&
        ::fchown(fd, existing.st_uid, existing.st_gid) != 0)
        return Kept::NotAll;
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
        return Kept::NotAll;
    return Kept::All;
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

// Reads all of `bytes` from `fd` at `offset`; short only at the end of the file.
ssize_t readAt(int fd, char* bytes, std::size_t size, off_t offset) {
    for (;;) {
        const ssize_t n = ::pread(fd, bytes, size, offset);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

std::error_code writeAllAt(int fd, std::string_view bytes, off_t offset) {
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return lastError();
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
        offset += n;
    }
    return {};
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

std::vector<std::string> programArguments(int argc, char** argv) {
    return {argv + 1, argv + argc};
}

std::vector<std::string> listingsNamedBy(const std::string& argument) {
    return {argument};
}

bool isPattern(const std::string&) {
    return false;
}

// Stopping

namespace {

// The temporary file being written, for the signal handler to remove: a copy prepared before
// it is needed, since a handler may only call async-signal-safe functions.
char pendingTemporary[PATH_MAX + 1];
volatile std::sig_atomic_t pendingTemporaryArmed = 0;

extern "C" void removeTemporaryAndStop(int signal) {
    if (pendingTemporaryArmed)
        ::unlink(pendingTemporary);
    // Ends as the signal would have ended it, so that the shell sees what stopped it.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

constexpr int StoppingSignals[] = {SIGINT, SIGTERM, SIGHUP};

} // namespace

void installStopHandlers() {
    // A file-size limit then fails the write with EFBIG, and the failure path cleans up.
    std::signal(SIGXFSZ, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = removeTemporaryAndStop;
    sigemptyset(&action.sa_mask);
    for (const int signal : StoppingSignals)
        ::sigaction(signal, &action, nullptr);
}

void removeOnStop(const std::string& path) {
    pendingTemporaryArmed = 0;
    if (path.empty() || path.size() > PATH_MAX)
        return;
    std::memcpy(pendingTemporary, path.c_str(), path.size() + 1);
    pendingTemporaryArmed = 1;
}

void cancelRemoveOnStop() {
    pendingTemporaryArmed = 0;
}

HeldStops::HeldStops() {
    static_assert(sizeof(sigset_t) <= sizeof saved_);
    sigset_t stopping;
    sigemptyset(&stopping);
    for (const int signal : StoppingSignals)
        sigaddset(&stopping, signal);
    sigset_t previous;
    ::sigprocmask(SIG_BLOCK, &stopping, &previous);
    std::memcpy(saved_, &previous, sizeof previous);
}

HeldStops::~HeldStops() {
    sigset_t previous;
    std::memcpy(&previous, saved_, sizeof previous);
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
}

// Output files

std::error_code OutputFile::openPath(const std::string& target) {
    const ExistingTarget existing = existing_;
    std::string path = target;
    if (const std::error_code error = followLinks(path))
        return error;

    struct stat info {};
    const bool exists = ::stat(path.c_str(), &info) == 0;
    if (!exists && errno != ENOENT)
        return lastError();
    if (exists && S_ISDIR(info.st_mode))
        return std::make_error_code(std::errc::is_a_directory);
    // A device or FIFO (/dev/null, a terminal) is where the user wants the text to go: writing
    // to it replaces nothing.
    if (exists && !S_ISREG(info.st_mode)) {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0)
            return lastError();
        finalPath_ = path;
        return {};
    }
    // A link that leads nowhere yet is an output someone set up: as good as an existing one.
    if (existing == ExistingTarget::Keep && (exists || path != target))
        return std::make_error_code(std::errc::file_exists);
    if (!exists)
        return openBeside(path, nullptr);
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
        return lastError();
    if (info.st_nlink > 1) // a rename would part this name from the others
        return openInPlace(path);
    return openBeside(path, &info);
}

std::error_code OutputFile::openBeside(const std::string& path, const struct stat* existing) {
    const fs::path finalPath(path);
    const fs::path directory = finalPath.has_parent_path() ? finalPath.parent_path() : ".";
    std::string temp;
    fd_ = makeTemporary(directory, ".", finalPath, temp);
    if (fd_ < 0) {
        const int why = errno;
        if (existing && (why == EACCES || why == EPERM))
            return openInPlace(path); // a folder the user may not write in
        return {why, std::generic_category()};
    }
    tempPath_ = temp;
    finalPath_ = path;
    method_ = Method::Rename;
    if (!existing) {
        if (::fchmod(fd_, NewFileMode & ~currentUmask()) == 0)
            return {};
        const std::error_code error = lastError();
        discard();
        return error;
    }
    const std::variant<Kept, std::error_code> kept = keepAttributes(fd_, path, *existing);
    if (const auto* error = std::get_if<std::error_code>(&kept)) {
        const std::error_code failed = *error;
        discard();
        return failed;
    }
    if (std::get<Kept>(kept) == Kept::All)
        return {};
    // Someone else's file that this user may write: only writing it in place keeps it theirs.
    discard();
    return openInPlace(path);
}

std::error_code OutputFile::openInPlace(const std::string& path) {
    // Not emptied on opening: the target stays as it was until commit() has room for all of it.
    targetFd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (targetFd_ < 0)
        return lastError();
    const std::string folder = temporaryFolder();
    std::string temp;
    fd_ = makeTemporary(folder, "sec2qlm-", fs::path(path), temp);
    if (fd_ < 0) {
        const std::error_code error = lastError();
        discard();
        tempFolderFailed_ = folder;
        return error;
    }
    tempPath_ = temp;
    finalPath_ = path;
    method_ = Method::InPlace;
    return {};
}

std::error_code OutputFile::commit() {
    if (fd_ < 0)
        return std::make_error_code(std::errc::bad_file_descriptor);
    std::error_code error;
    switch (method_) {
    case Method::Direct:
        // A device or FIFO may refuse fsync, and needs none. A failing close may mean the data
        // never arrived: it fails the whole write.
        if (::close(fd_) != 0)
            error = lastError();
        fd_ = -1;
        break;
    case Method::Rename:
        error = commitRename();
        break;
    case Method::InPlace:
        error = commitInPlace();
        break;
    }
    discard();
    return error;
}

std::error_code OutputFile::commitRename() {
    std::error_code error;
    if (::fsync(fd_) != 0)
        error = lastError();
    if (::close(fd_) != 0 && !error)
        error = lastError();
    fd_ = -1;
    if (error)
        return error;
    const int placed = existing_ == ExistingTarget::Replace
                           ? ::rename(tempPath_.c_str(), finalPath_.c_str())
                           : renameNoReplace(tempPath_.c_str(), finalPath_.c_str());
    if (placed != 0)
        return lastError();
    tempPath_.clear();
    const fs::path finalPath(finalPath_);
    return syncDirectory(finalPath.has_parent_path() ? finalPath.parent_path().string() : ".");
}

std::error_code OutputFile::commitInPlace() {
    const auto size = static_cast<off_t>(written_);
    // Room first, without changing the file's length: a full disk fails here, before a byte of
    // the target changes. A file system that cannot reserve goes on without.
    if (size > 0 && ::fallocate(targetFd_, FALLOC_FL_KEEP_SIZE, 0, size) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS)
        return lastError();
    bool changed = false;
    std::error_code error;
    std::vector<char> block(CopyBlockSize);
    for (off_t at = 0; at < size && !error;) {
        const ssize_t n = readAt(fd_, block.data(), block.size(), at);
        if (n <= 0) {
            error = n < 0 ? lastError() : std::make_error_code(std::errc::io_error);
            break;
        }
        changed = true;
        error = writeAllAt(targetFd_, {block.data(), static_cast<std::size_t>(n)}, at);
        at += n;
    }
    if (!error) {
        changed = true;
        if (::ftruncate(targetFd_, size) != 0 || ::fsync(targetFd_) != 0)
            error = lastError();
    }
    if (::close(targetFd_) != 0 && !error)
        error = lastError();
    targetFd_ = -1;
    if (error && changed) {
        // The target is no longer what it was, nor yet what it should be: the whole
        // conversion stays where the user can take it from.
        rescuePath_ = tempPath_;
        tempPath_.clear();
    }
    return error;
}

} // namespace sec2qlm
