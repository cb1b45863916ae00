// Writes an output document to a QLM file without ever leaving a half-written file behind.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace sec2qlm {

// The name that saving proposes: the loaded path without its last four characters (".SEC",
// ".UWP"), whatever they are. Characters of a path that is valid UTF-8 are its code points, so
// that no character is cut in two; otherwise they are bytes. A path of four characters or fewer
// proposes the empty text.
std::string proposeSaveName(std::string_view loadedPath);

// The descriptor that a path names of this process's own open ones: /dev/stdin, /dev/stdout,
// /dev/stderr, /dev/fd/N and /proc/self/fd/N. Nothing for any other path.
std::optional<int> descriptorNamedBy(std::string_view path);

// One output file, written in pieces and put in place whole by commit().
//
// A regular target (or one that does not exist yet) is written to a temporary file beside it,
// which commit() syncs and renames over the target; until then the target is untouched, and
// a failure or a destruction without commit() removes the temporary file. A symbolic link is
// followed, so the link stays a link. A target that exists but is not a regular file (a
// device, a FIFO) is written directly; a directory is refused. A path that names one of this
// process's descriptors (descriptorNamedBy) is written through that descriptor, where it
// stands: a file opened for appending is appended to.
//
// An existing target that the user may not write is refused (EACCES), as opening it would be:
// replacing it by a rename would pass over its write protection. When no temporary file can be
// made beside a target for want of permission on its folder, a target that exists and may be
// written is written in place instead; only then can a failure part-way leave it incomplete.
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { discard(); }

    std::error_code open(const std::string& target);
    std::error_code write(std::string_view bytes);
    std::error_code commit();
    // Gives up: the target stays as it was. Harmless when nothing is open.
    void discard();

    bool isOpen() const { return fd_ >= 0; }

    // The temporary file being written, empty when the target is written directly.
    const std::string& temporaryPath() const { return tempPath_; }

private:
    std::error_code openInPlace(const std::string& path, bool regular);

    int fd_ = -1;
    std::string finalPath_;         // the target with symbolic links followed
    std::string tempPath_;          // empty when the target is written directly
    bool syncAtCommit_ = false;     // a regular file, whose data must be known on disk
    bool truncateAtCommit_ = false; // written in place: what lies past the new text goes
    std::size_t written_ = 0;
};

// Writes all of `bytes` to the open file descriptor, however many calls that takes.
std::error_code writeAll(int fd, std::string_view bytes);

// Writes `text` byte for byte as the whole content of the file at `path`, creating or replacing
// it. Returns the error that stopped it; on failure an existing file is left as it was.
std::error_code writeOutput(const std::string& path, std::string_view text);

} // namespace sec2qlm
