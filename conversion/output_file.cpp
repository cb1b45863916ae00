// How an output is put in place, decided once for every system; the system's part is the
// primitives of OutputSystem.
//
// Sections: OutputSystem's shared parts; checking a target; opening (beside the target, in
// place, or a descriptor); writing; committing (renamed into place, or written in place with
// a rescue file); discarding.

#include "conversion/output_file.h"

#include "conversion/paths.h"

#include <vector>

namespace sec2qlm {
namespace {

constexpr std::size_t CopyBlockSize = 256 * 1024;
// Beside the target the temporary file is hidden by its dot; in the temporary folder it is
// named for whoever finds it there.
constexpr std::string_view BesidePrefix = ".";
constexpr std::string_view InPlacePrefix = "sec2qlm-";

bool isRefusal(std::error_code error) {
    return error == std::errc::permission_denied || error == std::errc::operation_not_permitted;
}

} // namespace

// The primitives that are the same on every system, given the seam's functions.

std::error_code OutputSystem::write(int fd, std::string_view bytes) {
    return writeAll(fd, bytes);
}

void OutputSystem::remove(const std::string& path) {
    removeFile(path);
}

std::string OutputSystem::temporaryFolder() {
    return sec2qlm::temporaryFolder();
}

std::error_code OutputSystem::duplicate(int fd, int& copy) {
    return duplicateDescriptor(fd, copy);
}

OutputSystem& systemOutput() {
    static OutputSystem system;
    return system;
}

namespace {

TargetCheck checked(const std::optional<FileFacts>& facts,
                    const std::optional<FileIdentity>& listing) {
    TargetCheck check;
    if (!facts)
        return check;
    check.identity = facts->identity;
    // A named pipe given as both would be read as it is written, as a file would.
    if (facts->identity == listing)
        check.holds = TargetHolds::TheListing;
    else if (facts->kind == FileKind::Regular)
        check.holds = TargetHolds::AFile;
    return check;
}

} // namespace

TargetCheck checkTarget(const std::string& path, const std::optional<FileIdentity>& listing) {
    std::error_code ignored;
    TargetCheck check = checked(factsOf(path, ignored), listing);
    if (!check.identity && isDanglingLink(path))
        check.holds = TargetHolds::ALinkToNothing;
    return check;
}

TargetCheck checkTarget(int fd, const FileIdentity& listing) {
    std::error_code ignored;
    const std::optional<FileFacts> facts = factsOf(fd, ignored);
    // Only a file: standard input and output may be two ends of one terminal.
    if (facts && facts->kind != FileKind::Regular)
        return {TargetHolds::Nothing, facts->identity};
    return checked(facts, listing);
}

std::error_code OutputFile::open(const std::string& target, ExistingTarget existing) {
    refusingFolder_.clear();
    targetRefusedToo_ = false;
    const std::error_code error = openTarget(target, existing);
    // A folder that takes no new files is the cause to name, whatever was refused first.
    if (error == std::errc::permission_denied && !descriptorNamedBy(target)) {
        const std::string folder = folderOf(target);
        if (!mayCreateIn(folder)) {
            refusingFolder_ = folder;
            std::error_code ignored;
            targetRefusedToo_ = factsOf(target, ignored).has_value();
        }
    }
    return error;
}

std::error_code OutputFile::openTarget(const std::string& target, ExistingTarget existing) {
    discard();
    rescuePath_.clear();
    existing_ = existing;
    if (target.empty())
        return std::make_error_code(std::errc::no_such_file_or_directory);
    if (const std::optional<int> descriptor = descriptorNamedBy(target)) {
        // Written where it stands: opening the path anew would truncate what the shell opened
        // for appending, and fails outright for a pipe.
        if (const std::error_code error = openDescriptor(*descriptor))
            return error;
        finalPath_ = target;
        return {};
    }
    // Windows takes a name such as AUX or COM1, in any folder and with any extension, for a
    // device, and text sent there is lost to a user who meant a file. Of the devices, only the
    // null device and the console take the output; the rest are not even opened.
    if (const std::string device = deviceNameOf(target);
        !device.empty() && device != "NUL" && device != "CON" && device != "CONOUT$")
        return std::make_error_code(std::errc::invalid_argument);
    OutputTarget found;
    if (const std::error_code error = system_.examine(target, found))
        return error;
    if (found.exists && found.kind == FileKind::Folder)
        return std::make_error_code(std::errc::is_a_directory);
    // A device or FIFO (/dev/null, NUL, a terminal) is where the user wants the text to go:
    // writing to it replaces nothing, so it is written even when existing files are kept.
    if (found.exists && found.kind != FileKind::Regular) {
        if (const std::error_code error = system_.openExisting(found.path, fd_))
            return error;
        finalPath_ = found.path;
        return {};
    }
    // A link that leads nowhere yet is an output someone set up: as good as an existing one.
    if (existing == ExistingTarget::Keep && (found.exists || found.throughLink))
        return std::make_error_code(std::errc::file_exists);
    if (found.exists) {
        if (const std::error_code error = system_.mayWrite(found.path))
            return error;
        if (found.manyNames) // a rename would part this name from the others
            return openInPlace(found.path);
    }
    return openBeside(found);
}

std::error_code OutputFile::openDescriptor(int fd) {
    discard();
    rescuePath_.clear();
    return system_.duplicate(fd, fd_);
}

std::error_code OutputFile::openBeside(const OutputTarget& target) {
    std::string temp;
    if (const std::error_code error = system_.createTemporary(folderOf(target.path), BesidePrefix,
                                                              fileNameOf(target.path), fd_, temp)) {
        if (target.exists && isRefusal(error))
            return openInPlace(target.path); // a folder the user may not write in
        return error;
    }
    tempPath_ = temp;
    finalPath_ = target.path;
    method_ = Method::Rename;
    KeptAttributes kept = KeptAttributes::All;
    const std::error_code error = target.exists ? system_.keepAttributes(fd_, target.path, kept)
                                                : system_.giveNewFileMode(fd_);
    if (error) {
        discard();
        return error;
    }
    if (kept == KeptAttributes::All)
        return {};
    // Someone else's file that this user may write: only writing it in place keeps it theirs.
    discard();
    return openInPlace(target.path);
}

std::error_code OutputFile::openInPlace(const std::string& path) {
    // Not emptied on opening: the target stays as it was until commit() has room for all of it.
    if (const std::error_code error = system_.openExisting(path, targetFd_))
        return error;
    const std::string folder = system_.temporaryFolder();
    std::string temp;
    if (const std::error_code error =
            system_.createTemporary(folder, InPlacePrefix, fileNameOf(path), fd_, temp)) {
        discard();
        tempFolderFailed_ = folder;
        return error;
    }
    tempPath_ = temp;
    finalPath_ = path;
    method_ = Method::InPlace;
    return {};
}

std::error_code OutputFile::write(std::string_view bytes) {
    if (fd_ < 0)
        return std::make_error_code(std::errc::bad_file_descriptor);
    const std::error_code error = system_.write(fd_, bytes);
    if (!error)
        written_ += bytes.size();
    else if (method_ == Method::InPlace) // the copy in the temporary folder, not the target
        tempFolderFailed_ = folderOf(tempPath_);
    return error;
}

std::error_code OutputFile::commit() {
    if (fd_ < 0)
        return std::make_error_code(std::errc::bad_file_descriptor);
    std::error_code error;
    switch (method_) {
    case Method::Direct:
        error = commitDirect();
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

void OutputFile::closeInto(int& fd, std::error_code& error) {
    const std::error_code closed = system_.close(fd);
    fd = -1;
    if (!error)
        error = closed;
}

std::error_code OutputFile::commitDirect() {
    // A device or FIFO may refuse a sync, and needs none. A failing close may mean the data
    // never arrived: it fails the whole write.
    std::error_code error;
    closeInto(fd_, error);
    return error;
}

std::error_code OutputFile::commitRename() {
    std::error_code error = system_.sync(fd_);
    closeInto(fd_, error);
    if (!error)
        error = system_.place(tempPath_, finalPath_, existing_);
    if (!error)
        tempPath_.clear();
    return error;
}

std::error_code OutputFile::commitInPlace() {
    // Room first, without changing the file's length: a full disk fails here, before a byte of
    // the target changes.
    std::error_code error = written_ > 0 ? system_.reserve(targetFd_, written_) : std::error_code{};
    bool changed = false;
    std::vector<char> block(error ? 0 : CopyBlockSize);
    for (std::uint64_t at = 0; at < written_ && !error;) {
        const std::int64_t n = system_.readAt(fd_, block.data(), block.size(), at, error);
        if (n <= 0) {
            if (!error)
                error = std::make_error_code(std::errc::io_error); // shorter than was written
            break;
        }
        changed = true;
        error = system_.writeAt(targetFd_, {block.data(), static_cast<std::size_t>(n)}, at);
        at += static_cast<std::uint64_t>(n);
    }
    if (!error) {
        changed = true;
        error = system_.cutTo(targetFd_, written_);
        if (!error)
            error = system_.sync(targetFd_);
    }
    closeInto(targetFd_, error);
    if (error && changed) {
        // The target is no longer what it was, nor yet what it should be: the whole
        // conversion stays where the user can take it from.
        rescuePath_ = tempPath_;
        tempPath_.clear();
    }
    return error;
}

void OutputFile::discard() {
    for (int* fd : {&fd_, &targetFd_})
        if (*fd >= 0) {
            system_.close(*fd);
            *fd = -1;
        }
    if (!tempPath_.empty()) {
        system_.remove(tempPath_);
        tempPath_.clear();
    }
    finalPath_.clear();
    tempFolderFailed_.clear();
    method_ = Method::Direct;
    written_ = 0;
}

std::error_code writeOutput(const std::string& path, std::string_view text,
                            ExistingTarget existing) {
    OutputFile file;
    if (std::error_code error = file.open(path, existing))
        return error;
    if (std::error_code error = file.write(text))
        return error;
    return file.commit();
}

} // namespace sec2qlm
