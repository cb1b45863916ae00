#include "conversion/line_layout.h"

#include <array>
#include <cstring>

namespace sec2qlm {
namespace {

constexpr char Blank = ' ';

bool isBlankAt(std::string_view line, std::size_t p) {
    return p < line.size() && line[p] == Blank;
}

std::string_view sliceColumn(std::string_view line, Column column) {
    return sliceAt(line, column.start, column.length);
}

// Writes the pieces of one line into room already made for it.
class LineBuilder {
public:
    explicit LineBuilder(char* begin) : begin_(begin), at_(begin) {}

    LineBuilder& field(std::string_view text) {
        // An empty slice may carry no pointer at all, which memcpy must not be given.
        if (!text.empty())
            std::memcpy(at_, text.data(), text.size());
        at_ += text.size();
        return *this;
    }
    LineBuilder& blanks(std::size_t count) {
        std::memset(at_, Blank, count);
        at_ += count;
        return *this;
    }
    std::size_t written() const { return static_cast<std::size_t>(at_ - begin_); }

private:
    char* begin_;
    char* at_;
};

} // namespace

std::size_t cellWidth(std::string_view line, std::size_t p) {
    if (isBlankAt(line, p + 4))
        return 5;
    if (isBlankAt(line, p + 5))
        return 6;
    return 7;
}

StarCells readStarCells(std::string_view line) {
    // The padding follows the width chosen, not the characters found: a line that ends
    // inside a cell leaves that cell short.
    const std::size_t p1 = StarsStart;
    const std::size_t w1 = cellWidth(line, p1);
    const std::size_t p2 = p1 + w1;
    const std::size_t w2 = cellWidth(line, p2);
    const std::size_t p3 = p2 + w2;
    return {
        .cell = {sliceAt(line, p1, w1), sliceAt(line, p2, w2), sliceAt(line, p3, StarCellWidth)},
        .padding = {StarCellWidth - w1, StarCellWidth - w2, 0},
    };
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

std::size_t writeConvertedLine(std::span<char, FullLineLength> out, std::string_view line) {
    const SectorFields f = readSectorFields(line);
    LineBuilder b(out.data());
    b.field(f.hex).blanks(GapAfterHex);
    b.field(f.name).blanks(GapAfterName);
    b.field(f.uwp).blanks(GapAfterUwp);
    b.field(f.remarks).blanks(GapAfterRemarks);
    b.field(f.pbg).blanks(GapAfterPbg);
    for (int i = 0; i < 3; ++i)
        b.field(f.stars.cell[i]).blanks(f.stars.padding[i]);
    b.blanks(TrailingBlanks);
    return b.written();
}

void appendConvertedLine(std::string& out, std::string_view line) {
    std::array<char, FullLineLength> converted;
    out.append(converted.data(), writeConvertedLine(converted, line));
}

std::string convertLine(std::string_view line) {
    std::string out;
    out.reserve(FullLineLength);
    appendConvertedLine(out, line);
    return out;
}

} // namespace sec2qlm
