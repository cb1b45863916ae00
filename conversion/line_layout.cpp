#include "conversion/line_layout.h"

namespace sec2qlm {
namespace {

constexpr char Blank = ' ';

bool isBlankAt(std::string_view line, std::size_t p) {
    return p < line.size() && line[p] == Blank;
}

std::string_view sliceColumn(std::string_view line, Column column) {
    return sliceAt(line, column.start, column.length);
}

} // namespace

std::size_t cellWidth(std::string_view line, std::size_t p) {
    if (isBlankAt(line, p + 4))
        return 5;
    if (isBlankAt(line, p + 5))
        return 6;
    return 7;
}

StarCells readStarCells(std::string_view line) {
    StarCells stars;
    std::size_t p = StarsStart;
    for (int i = 0; i < 2; ++i) {
        const std::size_t width = cellWidth(line, p);
        stars.cell[i] = sliceAt(line, p, width);
        // The padding follows the width chosen, not the characters found: a line that ends
        // inside a cell leaves that cell short.
        stars.padding[i] = StarCellWidth - width;
        p += width;
    }
    stars.cell[2] = sliceAt(line, p, StarCellWidth);
    return stars;
}

SectorFields readSectorFields(std::string_view line) {
    return {
        .name = sliceColumn(line, NameColumn),
        .hex = sliceColumn(line, HexColumn),
        .uwp = sliceColumn(line, UwpColumn),
        .remarks = sliceColumn(line, RemarksColumn),
        .pbg = sliceColumn(line, PbgColumn),
        .stars = readStarCells(line),
    };
}

void appendConvertedLine(std::string& out, std::string_view line) {
    const SectorFields f = readSectorFields(line);
    out.append(f.hex).append(GapAfterHex, Blank);
    out.append(f.name).append(GapAfterName, Blank);
    out.append(f.uwp).append(GapAfterUwp, Blank);
    out.append(f.remarks).append(GapAfterRemarks, Blank);
    out.append(f.pbg).append(GapAfterPbg, Blank);
    for (int i = 0; i < 3; ++i)
        out.append(f.stars.cell[i]).append(f.stars.padding[i], Blank);
    out.append(TrailingBlanks, Blank);
}

std::string convertLine(std::string_view line) {
    std::string out;
    out.reserve(FullLineLength);
    appendConvertedLine(out, line);
    return out;
}

} // namespace sec2qlm
