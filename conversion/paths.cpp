// Paths taken apart as text: the last part, the folder, the extension, the name proposed for the
// output, and the names of the process's own descriptors.
#include "conversion/paths.h"

#include "conversion/operating_system.h"

#include <charconv>

namespace sec2qlm {
namespace {

// Where the extension of the file name starts (at its dot), or npos when it has none. "." and
// ".." have none, nor has a name that only starts with a dot.
std::size_t extensionStart(std::string_view path) {
    const std::string_view name = fileNameOf(path);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name == "..")
        return std::string_view::npos;
    return path.size() - name.size() + dot;
}

} // namespace

std::string_view fileNameOf(std::string_view path) {
    const std::size_t last = path.find_last_of(PathSeparators);
    return last == std::string_view::npos ? path : path.substr(last + 1);
}

std::string folderOf(std::string_view path) {
    const std::size_t last = path.find_last_of(PathSeparators);
    if (last == std::string_view::npos)
        return ".";
    const std::size_t end = path.find_last_not_of(PathSeparators, last);
    return std::string(end == std::string_view::npos ? path.substr(0, 1) : path.substr(0, end + 1));
}

std::string joinPath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (!path.empty() && PathSeparators.find(path.back()) == std::string_view::npos)
        path += PathSeparators.front();
    return path.append(name);
}

std::string withExtension(std::string_view path, std::string_view extension) {
    std::string result(path.substr(0, extensionStart(path)));
    return result.append(extension);
}

bool hasExtension(std::string_view path) {
    return extensionStart(path) != std::string_view::npos;
}

std::optional<int> descriptorInName(std::string_view path) {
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

std::string proposeSaveName(std::string_view loadedPath) {
    std::string extension = ".";
    extension += OutputSuffix;
    return withExtension(loadedPath, extension);
}

} // namespace sec2qlm
