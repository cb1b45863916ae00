// Finds a world's fields in a SEC listing line that has no column ruler to place them, by the
// shape of the values themselves:
//
//   ^(?<name>.*)[ \t]*(?<hex>[0-9]{4})[ \t]{1,2}(?<uwp>[ABCDEX?][0-9A-Z?]{6}-[0-9A-Z?])
//   [ \t]{1,2}(?<base>[A-Zr1-9* -])[ \t]{1,2}(?<remarks>.{10,}?)([ \t]+(?<zone>[GARBFU -]))?
//   [ \t]{1,2}(?<pbg>[0-9X?][0-9A-FX?][0-9A-FX?])[ \t]{1,2}
//   (?<allegiance>[A-Za-z0-9][A-Za-z0-9?-]|--)[ \t]*(?<stellar>.*?)[ \t]*$
//
// with the captures that a backtracking matcher finds first: the name as long as the rest
// allows, the remarks as short as the rest allows. The matcher gets there without trying
// one arrangement after another: in time linear in the line's length and in constant memory,
// whatever the line.
#pragma once

#include "conversion/world_fields.h"

#include <optional>
#include <string_view>

namespace sec2qlm {

// Blank lines and lines that begin with '#', '$' or '@' are never worlds.
bool isSkippedByFieldPattern(std::string_view line);

// The world's name, hex, UWP, remarks, PBG and stellar data as the pattern captures them
// (stellar data with its blanks around it), or nothing when the line does not match. The line
// is single-byte text; the pattern's '.' matches any character.
std::optional<WorldFields> matchWorldFields(std::string_view line);

} // namespace sec2qlm
