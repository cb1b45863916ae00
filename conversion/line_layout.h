// Re-lays one world line of a UWP or SEC listing into the QLM column layout.
//
// Positions are 0-based byte offsets; each byte is one character, whatever its value.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace sec2qlm {

// The clamped substring behind every column read: never throws, never reads past the end.
constexpr std::string_view sliceAt(std::string_view text, std::size_t start, std::size_t length) {
    if (start >= text.size())
        return {};
    return text.substr(start, length);
}

struct Column {
    std::size_t start;
    std::size_t length;
};

// The QLM line, piece by piece: each column of the world line, then a run of blanks.
// clang-format off
//                                        start  length     input columns
inline constexpr Column HexColumn       {14,    4};      // 15-18
inline constexpr std::size_t GapAfterHex      = 3;
inline constexpr Column NameColumn      { 0,   14};      //  1-14
inline constexpr std::size_t GapAfterName     = 6;
inline constexpr Column UwpColumn       {19,    9};      // 20-28
inline constexpr std::size_t GapAfterUwp      = 7;
inline constexpr Column RemarksColumn   {32,   12};      // 33-44
inline constexpr std::size_t GapAfterRemarks  = 3;
inline constexpr Column PbgColumn       {51,    3};      // 52-54
inline constexpr std::size_t GapAfterPbg      = 3;
inline constexpr std::size_t StarsStart       = 58;      // 59 on: three star cells
inline constexpr std::size_t StarCellWidth    = 7;
inline constexpr std::size_t TrailingBlanks   = 19;

// Where each field stands in the QLM line: the pieces above, one after another.
inline constexpr std::size_t QlmHexAt     = 0;
inline constexpr std::size_t QlmNameAt    = QlmHexAt + HexColumn.length + GapAfterHex;
inline constexpr std::size_t QlmUwpAt     = QlmNameAt + NameColumn.length + GapAfterName;
inline constexpr std::size_t QlmRemarksAt = QlmUwpAt + UwpColumn.length + GapAfterUwp;
inline constexpr std::size_t QlmPbgAt     = QlmRemarksAt + RemarksColumn.length + GapAfterRemarks;
inline constexpr std::size_t QlmStarsAt   = QlmPbgAt + PbgColumn.length + GapAfterPbg;
// clang-format on

// Longest QLM line: every field full.
inline constexpr std::size_t FullLineLength = 104;
// Bytes from a line's start that the conversion can look at: the end of the third star cell.
inline constexpr std::size_t ColumnsReach = StarsStart + 3 * StarCellWidth;
// Of those, the stellar data's.
inline constexpr std::size_t StarsReach = ColumnsReach - StarsStart;
// Room that writeConvertedLine needs: a whole line, plus a column's width, since each column is
// copied whole before the write position moves on by what the line really holds there.
inline constexpr std::size_t ConvertedLineRoom = FullLineLength + 16;

// Width of the star cell starting at position p: 5 or 6 when an entry of four or five
// characters ends there with a blank, 7 otherwise (a missing character is not a blank).
std::size_t cellWidth(std::string_view line, std::size_t p);

// Writes the star cells and the trailing blanks of a QLM line at `out` (room for
// ConvertedLineRoom - QlmStarsAt) and returns how many characters they take: from the stellar
// data `stars` of a line, the `size` characters from StarsStart on, in a source that holds
// StarsReach characters there.
std::size_t writeStarCells(char* out, const char* stars, std::size_t size);

// Writes the QLM form of the world line `line` at the start of `out` and returns its length.
// `readable` may hold the line and whatever follows it in the same buffer (it must start where
// the line starts); with ColumnsReach bytes there, the line is not copied first.
std::size_t writeConvertedLine(std::span<char, ConvertedLineRoom> out, std::string_view line,
                               std::string_view readable = {});

// Appends the QLM form of the world line to `out`.
void appendConvertedLine(std::string& out, std::string_view line);

// The QLM form of one world line, without a line end; never empty (at least 41 blanks).
std::string convertLine(std::string_view line);

} // namespace sec2qlm
