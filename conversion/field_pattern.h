// Finds a world's fields in a SEC listing line that has no column ruler to place them, by the
// shape of the values themselves:
//
//   ^(?<name>.*)[ \t]*(?<hex>[0-9]{4})[ \t]{1,2}
//   (?<uwp>[ABCDEXabcdex?][0-9A-Za-z?]{6}-[0-9A-Za-z?])
//   [ \t]{1,2}(?<base>[A-Zr1-9* -])[ \t]{1,2}(?<remarks>.{10,}?)([ \t]+(?<zone>[GARBFU -]))?
//   [ \t]{1,2}(?<pbg>[0-9X?][0-9A-FX?][0-9A-FX?])[ \t]{1,2}
//   (?<allegiance>[A-Za-z0-9][A-Za-z0-9?-]{1,3}|--)[ \t]*(?<stellar>.*?)[ \t]*$
//
// with the captures that a backtracking matcher finds first: the name as long as the rest
// allows, the remarks as short as the rest allows. A line that the pattern does not match is
// tried again with remarks of any length, `.*?`, as lines whose fields stand a blank apart
// have them. The matcher gets there without trying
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

// A hex of four digits standing apart, and a UWP a blank or two after it: a line that the user
// would take for a world, whether or not the pattern matches it.
bool looksLikeWorld(std::string_view line);

} // namespace sec2qlm
