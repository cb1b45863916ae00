// The seam in a browser page, where the core never touches a file: the page hands a listing's
// bytes in (ListingReading's pieces) and takes the document's bytes out. Every primitive that
// would reach a file says that there is none to reach, so that a call that should never come
// fails as a failure rather than doing something else.
//
// Sections: facts and reading; output. What the seam offers a program (its arguments, its
// standard streams, its stops) is not here: no program runs in a page.

#include "conversion/operating_system.h"

#include <cerrno>

namespace sec2qlm {
namespace {

std::error_code noFiles() {
    return std::make_error_code(std::errc::function_not_supported);
}

} // namespace

const std::string_view PathSeparators = "/";

// Facts and reading

std::optional<FileFacts> factsOf(int, std::error_code& error) {
    error = noFiles();
    return std::nullopt;
}

std::optional<FileFacts> factsOf(const std::string&, std::error_code& error) {
    error = noFiles();
    return std::nullopt;
}

bool isDanglingLink(const std::string&) {
    return false;
}

// The page's files have no folders.
std::string absolutePath(const std::string& path) {
    return path;
}

bool isDeviceName(std::string_view) {
    return false;
}

std::string deviceNameOf(std::string_view) {
    return {};
}

bool mayCreateIn(const std::string&) {
    return false;
}

std::error_code openForReading(const std::string&, int& fd, WriterWait) {
    fd = -1;
    return noFiles();
}

std::int64_t readSome(int, char*, std::size_t, std::error_code& error) {
    error = noFiles();
    return -1;
}

std::optional<std::int64_t> offsetOf(int) {
    return std::nullopt;
}

std::error_code seekTo(int, std::int64_t) {
    return noFiles();
}

std::error_code openUnnamedTemporary(const std::string&, int& fd) {
    fd = -1;
    return noFiles();
}

std::error_code duplicateDescriptor(int, int& duplicate) {
    duplicate = -1;
    return noFiles();
}

std::error_code writeAll(int, std::string_view) {
    return noFiles();
}

void closeFile(int) {}

void removeFile(const std::string&) {}

std::string temporaryFolder() {
    return {};
}

std::optional<int> descriptorNamedBy(std::string_view) {
    return std::nullopt;
}

// Output

std::error_code OutputSystem::examine(const std::string& path, OutputTarget& found) {
    found = {};
    found.path = path;
    return noFiles();
}

std::error_code OutputSystem::mayWrite(const std::string&) {
    return noFiles();
}

std::error_code OutputSystem::openExisting(const std::string&, int& fd) {
    fd = -1;
    return noFiles();
}

std::error_code OutputSystem::createTemporary(const std::string&, std::string_view,
                                              std::string_view, int& fd, std::string& made) {
    fd = -1;
    made.clear();
    return noFiles();
}

std::error_code OutputSystem::giveNewFileMode(int) {
    return noFiles();
}

std::error_code OutputSystem::keepAttributes(int, const std::string&, KeptAttributes& kept) {
    kept = KeptAttributes::NotAll;
    return noFiles();
}

std::int64_t OutputSystem::readAt(int, char*, std::size_t, std::uint64_t, std::error_code& error) {
    error = noFiles();
    return -1;
}

std::error_code OutputSystem::writeAt(int, std::string_view, std::uint64_t) {
    return noFiles();
}

std::error_code OutputSystem::reserve(int, std::uint64_t) {
    return noFiles();
}

std::error_code OutputSystem::cutTo(int, std::uint64_t) {
    return noFiles();
}

std::error_code OutputSystem::sync(int) {
    return noFiles();
}

std::error_code OutputSystem::close(int) {
    return noFiles();
}

std::error_code OutputSystem::place(const std::string&, const std::string&, ExistingTarget) {
    return noFiles();
}

} // namespace sec2qlm
