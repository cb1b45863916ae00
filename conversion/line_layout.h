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

// Input columns of a world line.     start  length   columns
inline constexpr Column NameColumn{0, 14};     //  1-14
inline constexpr Column HexColumn{14, 4};      // 15-18
inline constexpr Column UwpColumn{19, 9};      // 20-28
inline constexpr Column RemarksColumn{32, 12}; // 33-44
inline constexpr Column PbgColumn{51, 3};      // 52-54
inline constexpr std::size_t StarsStart = 58;  // 59 onward, three cells
inline constexpr std::size_t StarCellWidth = 7;

// Runs of blanks that the QLM line puts after each field.
inline constexpr std::size_t GapAfterHex = 3;
inline constexpr std::size_t GapAfterName = 6;
inline constexpr std::size_t GapAfterUwp = 7;
inline constexpr std::size_t GapAfterRemarks = 3;
inline constexpr std::size_t GapAfterPbg = 3;
inline constexpr std::size_t TrailingBlanks = 19;

// Longest QLM line: every field full.
inline constexpr std::size_t FullLineLength = 104;

// Star entries re-sized into three cells of up to seven characters each. A cell is a slice of
// the input line plus the blanks that fill it out to seven; the third cell is never filled out.
struct StarCells {
    std::string_view cell[3];
    std::size_t padding[3];

    std::size_t size() const {
        std::size_t n = 0;
        for (int i = 0; i < 3; ++i)
            n += cell[i].size() + padding[i];
        return n;
    }
};

// The six values that a world line carries into the QLM layout. The views point into the line.
struct SectorFields {
    std::string_view name;
    std::string_view hex;
    std::string_view uwp;
    std::string_view remarks;
    std::string_view pbg;
    StarCells stars;
};

// Width of the star cell starting at position p: 5 or 6 when an entry of four or five
// characters ends there with a blank, 7 otherwise (a missing character is not a blank).
std::size_t cellWidth(std::string_view line, std::size_t p);

StarCells readStarCells(std::string_view line);
SectorFields readSectorFields(std::string_view line);

// Writes the QLM form of the world line into `out` and returns how many characters it took.
std::size_t writeConvertedLine(std::span<char, FullLineLength> out, std::string_view line);

// Appends the QLM form of the world line to `out`; lets a caller reuse one buffer for many lines.
void appendConvertedLine(std::string& out, std::string_view line);

// The QLM form of one world line, without a line end; never empty (at least 41 blanks).
std::string convertLine(std::string_view line);

} // namespace sec2qlm
