// Writes an output document to a QLM file without ever leaving a half-written file behind.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace sec2qlm {

// The name that saving proposes: the loaded path without its last four characters (".SEC",
// ".UWP"), whatever they are. A path of four characters or fewer proposes the empty text.
std::string proposeSaveName(std::string_view loadedPath);

// One output file, written in pieces and put in place whole by commit().
//
// A regular target (or one that does not exist yet) is written to a temporary file beside it,
// which commit() syncs and renames over the target; until then the target is untouched, and
// a failure or a destruction without commit() removes the temporary file. A symbolic link is
// followed, so the link stays a link. A target that exists but is not a regular file (a
// device, a FIFO) is written directly; a directory is refused.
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

private:
    int fd_ = -1;
    std::string finalPath_; // the target with symbolic links followed
    std::string tempPath_;  // empty when the target is written directly
};

// Writes all of `bytes` to the open file descriptor, however many calls that takes.
std::error_code writeAll(int fd, std::string_view bytes);

// Writes `text` byte for byte as the whole content of the file at `path`, creating or replacing
// it. Returns the error that stopped it; on failure an existing file is left as it was.
std::error_code writeOutput(const std::string& path, std::string_view text);

} // namespace sec2qlm
