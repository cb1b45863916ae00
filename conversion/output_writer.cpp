#include "conversion/output_writer.h"

#include "conversion/line_layout.h"
#include "conversion/windows1252.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace sec2qlm {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t ExtensionLength = 4;
constexpr int MaxLinkHops = 40;                // as the kernel allows before ELOOP
constexpr std::size_t MaxTempStemLength = 100; // keeps the temporary name within NAME_MAX
constexpr mode_t NewFileMode = 0666;

std::error_code lastError() {
    return {errno, std::generic_category()};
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

} // namespace

std::string proposeSaveName(std::string_view loadedPath) {
    if (!isValidUtf8(loadedPath)) {
        if (loadedPath.size() <= ExtensionLength)
            return {};
        return std::string(sliceAt(loadedPath, 0, loadedPath.size() - ExtensionLength));
    }
    std::size_t end = loadedPath.size();
    for (std::size_t cut = 0; cut < ExtensionLength; ++cut) {
        if (end == 0)
            return {};
        do // back over the continuation bytes to the first byte of the character
            --end;
        while (end > 0 && (static_cast<unsigned char>(loadedPath[end]) & 0xC0) == 0x80);
    }
    return std::string(loadedPath.substr(0, end));
}

std::optional<int> descriptorNamedBy(std::string_view path) {
    constexpr std::string_view Standard[] = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};
    for (int fd = 0; fd < 3; ++fd)
        if (path == Standard[fd])
            return fd;
    constexpr std::size_t MaxDigits = 9;
    for (const std::string_view folder : {"/dev/fd/", "/proc/self/fd/"}) {
        if (!path.starts_with(folder))
            continue;
        const std::string_view digits = path.substr(folder.size());
        if (digits.empty() || digits.size() > MaxDigits ||
            digits.find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        int fd = 0;
        std::from_chars(digits.data(), digits.data() + digits.size(), fd);
        return fd;
    }
    return std::nullopt;
}

std::error_code OutputFile::open(const std::string& target) {
    discard();
    if (target.empty())
        return std::make_error_code(std::errc::no_such_file_or_directory);
    if (const std::optional<int> descriptor = descriptorNamedBy(target)) {
        // Written where it stands: opening the path anew would truncate what the shell opened
        // for appending, and fails outright for a pipe.
        fd_ = ::fcntl(*descriptor, F_DUPFD_CLOEXEC, 0);
        if (fd_ < 0)
            return lastError();
        finalPath_ = target;
        return {};
    }
    std::string path = target;
    if (const std::error_code error = followLinks(path))
        return error;

    struct stat existing {};
    const bool exists = ::stat(path.c_str(), &existing) == 0;
    if (!exists && errno != ENOENT)
        return lastError();
    if (exists && S_ISDIR(existing.st_mode))
        return std::make_error_code(std::errc::is_a_directory);
    if (exists && !S_ISREG(existing.st_mode))
        return openInPlace(path, false);
    if (exists && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
        return lastError();

    const fs::path finalPath(path);
    const fs::path directory = finalPath.has_parent_path() ? finalPath.parent_path() : ".";
    std::string tempName = ".";
    tempName.append(finalPath.filename().string(), 0, MaxTempStemLength).append(".XXXXXX");
    std::string temp = (directory / tempName).string();
    fd_ = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd_ < 0) {
        const int why = errno;
        if (exists && (why == EACCES || why == EPERM))
            return openInPlace(path, true); // a folder the user may not write in
        return {why, std::generic_category()};
    }
    tempPath_ = temp;
    finalPath_ = path;
    syncAtCommit_ = true;

    if (exists && (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid())) {
        // Only the superuser may hand a file back to its owner; anyone else gets a file of
        // their own, as any editor that saves by renaming does. Before the mode is set, since
        // a change of owner clears set-user-ID bits.
        [[maybe_unused]] const int ignored = ::fchown(fd_, existing.st_uid, existing.st_gid);
    }
    const mode_t mode = exists ? (existing.st_mode & 07777) : (NewFileMode & ~currentUmask());
    if (::fchmod(fd_, mode) != 0) {
        const std::error_code error = lastError();
        discard();
        return error;
    }
    return {};
}

std::error_code OutputFile::openInPlace(const std::string& path, bool regular) {
    // A regular file is not emptied on opening: until the first write it stays as it was.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0)
        return lastError();
    finalPath_ = path;
    syncAtCommit_ = regular;
    truncateAtCommit_ = regular;
    return {};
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

std::error_code OutputFile::write(std::string_view bytes) {
    if (fd_ < 0)
        return std::make_error_code(std::errc::bad_file_descriptor);
    const std::error_code error = writeAll(fd_, bytes);
    if (!error)
        written_ += bytes.size();
    return error;
}

std::error_code OutputFile::commit() {
    if (fd_ < 0)
        return std::make_error_code(std::errc::bad_file_descriptor);
    std::error_code error;
    if (truncateAtCommit_ && ::ftruncate(fd_, static_cast<off_t>(written_)) != 0)
        error = lastError();
    // A device or FIFO may refuse fsync; only a regular file's data must be known on disk.
    if (!error && syncAtCommit_ && ::fsync(fd_) != 0)
        error = lastError();
    // A failing close may mean the data never reached the disk: it fails the whole write.
    if (::close(fd_) != 0 && !error)
        error = lastError();
    fd_ = -1;
    if (!error && !tempPath_.empty()) {
        if (::rename(tempPath_.c_str(), finalPath_.c_str()) != 0)
            error = lastError();
        else {
            tempPath_.clear();
            const fs::path finalPath(finalPath_);
            error =
                syncDirectory(finalPath.has_parent_path() ? finalPath.parent_path().string() : ".");
        }
    }
    discard();
    return error;
}

void OutputFile::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!tempPath_.empty()) {
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
    }
    finalPath_.clear();
    syncAtCommit_ = false;
    truncateAtCommit_ = false;
    written_ = 0;
}

std::error_code writeOutput(const std::string& path, std::string_view text) {
    OutputFile file;
    if (std::error_code error = file.open(path))
        return error;
    if (std::error_code error = file.write(text))
        return error;
    return file.commit();
}

} // namespace sec2qlm
