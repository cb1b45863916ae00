/*
 * Proposes a save name, recognises paths that stand for the process's own descriptors, and carries
 * an output from opening to commit or discard. open() first drops whatever the object still held,
 * then takes a duplicated descriptor or goes through openPath(); write() sends bytes to fd_ and
 * counts them in written_. discard() brings the object back to its unopened state, so it can be
 * opened again.
 */
#include "conversion/output_writer.h"

#include "conversion/file_system.h"
#include "conversion/paths.h"

#include <charconv>

namespace sec2qlm {
std::string proposeSaveName(std::string_view loadedPath) {
    std::string extension = ".";
    extension += OutputSuffix;
    return withExtension(loadedPath, extension);
}

std::optional<int> descriptorNamedBy(std::string_view path) {
    constexpr std::string_view Standard[] = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};
    for (int fd = 0; fd < 3; ++fd)
        if (path == Standard[fd])
            return fd;
    // Nine digits give at most 999999999, which fits a 32-bit int, so the conversion below cannot
    // overflow.
    constexpr std::size_t MaxDigits = 9;
    for (const std::string_view folder : {"/dev/fd/", "/proc/self/fd/"}) {
        if (!path.starts_with(folder))
            continue;
        const std::string_view digits = path.substr(folder.size());
        // Refuses "/dev/fd/", "/dev/fd/-1" and "/dev/fd/3/x"; "/dev/fd/03" passes and gives 3.
        if (digits.empty() || digits.size() > MaxDigits ||
            digits.find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        int fd = 0;
        std::from_chars(digits.data(), digits.data() + digits.size(), fd);
        return fd;
    }
    return std::nullopt;
}

std::error_code OutputFile::write(std::string_view bytes) {
    if (fd_ < 0)
        return std::make_error_code(std::errc::bad_file_descriptor);
    const std::error_code error = writeAll(fd_, bytes);
    // Bytes of a failed call are not counted, even if some of them went out.
    if (!error)
        written_ += bytes.size();
    return error;
}

std::error_code OutputFile::open(const std::string& target, ExistingTarget existing) {
    discard();
    rescuePath_.clear();
    existing_ = existing;
    if (target.empty())
        return std::make_error_code(std::errc::no_such_file_or_directory);
    if (const std::optional<int> descriptor = descriptorNamedBy(target)) {
        // Written where it stands: opening the path anew would truncate what the shell opened
        // for appending, and fails outright for a pipe.
        if (const std::error_code error = duplicateDescriptor(*descriptor, fd_))
            return error;
        finalPath_ = target;
        return {};
    }
    return openPath(target);
}

void OutputFile::discard() {
    // Closed before the removal below, since Windows may refuse to delete an open file; the -1
    // keeps a second call from closing a reused number.
    for (int* fd : {&fd_, &targetFd_})
        if (*fd >= 0) {
            closeFile(*fd);
            *fd = -1;
        }
    if (!tempPath_.empty()) {
        removeFile(tempPath_);
        tempPath_.clear();
    }
    finalPath_.clear();
    tempFolderFailed_.clear();
    method_ = Method::Direct;
    written_ = 0;
}

std::error_code writeOutput(const std::string& path, std::string_view text,
                            ExistingTarget existing) {
    // Each early return below leaves the cleaning up to the destructor, which calls discard().
    OutputFile file;
    if (std::error_code error = file.open(path, existing))
        return error;
    if (std::error_code error = file.write(text))
        return error;
    return file.commit();
}

} // namespace sec2qlm
