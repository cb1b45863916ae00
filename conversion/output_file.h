// Writing a document into a QLM file, put in place whole (see OutputFile: where a failure can
// leave a target written in place incomplete, the whole conversion is kept in a rescue file
// and named), and what a target holds before it is written.
//
//   TargetHolds, checkTarget   what an output's path holds now, and whether it may be written
//   OutputFile                 one output: opened beside its target, written, committed or
//                              discarded
#pragma once

#include "conversion/operating_system.h"
#include "conversion/paths.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace sec2qlm {

// What an output's path holds before anything is written to it, as far as it bears on whether
// it may be.
enum class TargetHolds {
    Nothing,        // no file yet, or a device or FIFO, which is written as it stands
    TheListing,     // the listing that is converted into it: it would be read as it is written
    AFile,          // a regular file of its own, which writing replaces
    ALinkToNothing, // a symbolic link to a file yet to come: someone set it up as an output
};

struct TargetCheck {
    TargetHolds holds = TargetHolds::Nothing;
    std::optional<FileIdentity> identity; // of what exists there
};

// Looks at the output `path` for a conversion of the listing whose file is `listing` (nothing
// when the listing's file is no longer known).
TargetCheck checkTarget(const std::string& path, const std::optional<FileIdentity>& listing);
// The same for an output written through one of the process's descriptors.
TargetCheck checkTarget(int fd, const FileIdentity& listing);

// One output file, written in pieces and put in place whole by commit().
//
// A regular target (or one that does not exist yet) is written to a temporary file beside it,
// which commit() syncs and puts in place over the target; until then the target is untouched,
// and a failure or a destruction without commit() removes the temporary file. A replaced file
// keeps its owner, group, mode, ACL and extended attributes (on Windows its attributes, ACL and
// streams); an attribute that cannot be kept is left out, and permissions are never widened. A
// symbolic link is followed, so the link stays a link; one whose target does not exist counts
// as an existing target. A target that exists but is not a regular file (a device, a FIFO) is
// written directly; a directory is refused. A path that names one of this process's
// descriptors (descriptorNamedBy) is written through that descriptor, where it stands: a file
// opened for appending is appended to.
//
// An existing target that the user may not write is refused (EACCES), as opening it would be:
// replacing it by a rename would pass over its write protection.
//
// A target that a rename would not keep whole is written in place: one with more than one name
// (hard links), one whose owner, group or ACL the temporary file cannot be given, and one in a
// folder where no temporary file can be made. The conversion is then written to a temporary
// file in the temporary folder first; commit() reserves the target's new size before it
// changes a byte (a full disk fails there, the target untouched), then copies, cuts to length
// and syncs. Only a failure after that (rescuePath()) can leave the target incomplete.
class OutputFile {
public:
    explicit OutputFile(OutputSystem& system = systemOutput())
        : system_(system) {}
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { discard(); }

    std::error_code open(const std::string& target,
                         ExistingTarget existing = ExistingTarget::Replace);
    // Writes through one of the process's open descriptors (standard output), where it stands.
    std::error_code openDescriptor(int fd);
    std::error_code write(std::string_view bytes);
    std::error_code commit();
    // Gives up: the target stays as it was. Harmless when nothing is open.
    void discard();

    bool isOpen() const { return fd_ >= 0; }

    // The temporary file being written, which a stop must remove; empty when the target is
    // written directly.
    const std::string& temporaryPath() const { return tempPath_; }
    // After open() failed because no temporary file could be made for a target written in
    // place, or write() failed to write that file (a full temporary folder): its folder.
    const std::string& temporaryFolderFailed() const { return tempFolderFailed_; }
    // After commit() failed part-way through a target written in place: the file that holds the
    // whole conversion, kept for the user. Empty otherwise.
    const std::string& rescuePath() const { return rescuePath_; }
    // After open() was refused (EACCES) by a folder that takes no new files: that folder, and
    // whether the target is there and was refused too. Empty otherwise.
    const std::string& refusingFolder() const { return refusingFolder_; }
    bool targetRefusedToo() const { return targetRefusedToo_; }

private:
    enum class Method {
        Direct,  // written where it stands: a descriptor, a device, a FIFO
        Rename,  // a temporary file beside the target, put in place over it
        InPlace, // a temporary file in the temporary folder, copied into the target
    };

    std::error_code openTarget(const std::string& target, ExistingTarget existing);
    std::error_code openBeside(const OutputTarget& target);
    std::error_code openInPlace(const std::string& path);
    std::error_code commitDirect();
    std::error_code commitRename();
    std::error_code commitInPlace();
    // Closes `fd` and marks it closed; the first failure is kept in `error`.
    void closeInto(int& fd, std::error_code& error);

    OutputSystem& system_;
    Method method_ = Method::Direct;
    ExistingTarget existing_ = ExistingTarget::Replace;
    int fd_ = -1;           // where write() goes
    int targetFd_ = -1;     // the target, when written in place
    std::string finalPath_; // the target with symbolic links followed
    std::string tempPath_;  // empty when the target is written directly
    std::string tempFolderFailed_;
    std::string rescuePath_;
    std::string refusingFolder_;
    bool targetRefusedToo_ = false;
    std::uint64_t written_ = 0;
};

// Writes `text` byte for byte as the whole content of the file at `path`, creating or replacing
// it (see OutputFile). Returns the error that stopped it; on failure an existing file is left as
// it was.
std::error_code writeOutput(const std::string& path, std::string_view text,
                            ExistingTarget existing = ExistingTarget::Replace);

} // namespace sec2qlm
