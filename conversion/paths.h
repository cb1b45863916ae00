// Paths taken apart as text, by the separators of the platform (see operating_system.h): names are
// kept exactly as given, whatever their bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sec2qlm {

// The last part of the path: what follows its last separator.
std::string_view fileNameOf(std::string_view path);
// What comes before the last part: "." for a bare name, the separator itself for a file at the
// root.
std::string folderOf(std::string_view path);
// `name` inside `folder`.
std::string joinPath(std::string_view folder, std::string_view name);
// The path with the extension of its file name (from its last dot, unless the name starts
// there) replaced by `extension`, or `extension` added where it has none.
std::string withExtension(std::string_view path, std::string_view extension);
// The file name has an extension.
bool hasExtension(std::string_view path);

// The extension of a QLM file, without its dot.
inline constexpr std::string_view OutputSuffix = "QLM";

// The name that saving proposes, and that the batch command writes a listing's output to: the
// loaded path with the extension of its file name replaced by ".QLM" (added where it has none).
std::string proposeSaveName(std::string_view loadedPath);

// The descriptor a POSIX name of one of the process's own open ones stands for: /dev/stdin,
// /dev/stdout, /dev/stderr, /dev/fd/N and /proc/self/fd/N. Nothing for any other path.
std::optional<int> descriptorInName(std::string_view path);

} // namespace sec2qlm
