// The re-layout of one ruler-layout line into the QLM columns.
//
//   widthRule          a star cell's width, by the blanks four and five after it starts
//   LineBuilder        the QLM line written column by column into a fixed buffer
//   writeCells         the star cells, each where the width rule leaves the one before
//   entry points       writeStarCells, writeConvertedLine, appendConvertedLine, convertLine
#include "conversion/line_layout.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>

namespace sec2qlm {
namespace {

constexpr char Blank = ' ';

bool isBlankAt(std::string_view line, std::size_t p) {
    return p < line.size() && line[p] == Blank;
}

// The width rule for a star cell at p, given whether p + 4 and p + 5 hold blanks: an entry of
// four characters with its blank takes five, one of five takes six, anything else seven.
constexpr std::size_t widthRule(bool blankAt4, bool blankAt5) {
    return StarCellWidth - (blankAt4 ? 2 : std::size_t{blankAt5});
}

// Writes a QLM line, or its star cells, from a source that holds at least as many bytes as the
// columns read reach, of which the first `size` are the line (or its stellar data). Every column
// and cell is copied at its full width, a length known at compile time that becomes a few moves,
// and the write position then advances by the length of sliceAt's result: what was copied past
// that is overwritten by the next piece, or lies past the line's end in the room left for it.
class LineBuilder {
public:
    LineBuilder(char* out, const char* source, std::size_t size)
        : begin_(out)
        , at_(out)
        , source_(source)
        , size_(size) {}

    template <Column C> LineBuilder& column() { return copy<C.length>(C.start, C.length); }
    template <std::size_t Count> LineBuilder& blanks() {
        std::memset(at_, Blank, Count);
        at_ += Count;
        return *this;
    }
    // A star cell of the given width, filled out with blanks to seven characters. The blanks
    // follow the width chosen, not the characters found: a line that ends inside a cell
    // leaves that cell short.
    LineBuilder& starCell(std::size_t start, std::size_t width) {
        copy<StarCellWidth>(start, width);
        std::memset(at_, Blank, StarCellWidth - 5);
        at_ += StarCellWidth - width;
        return *this;
    }
    // The third cell: no width rule, never filled out.
    LineBuilder& lastStarCell(std::size_t start) {
        return copy<StarCellWidth>(start, StarCellWidth);
    }

    // cellWidth, reading the source without a branch: the widths change at random from line
    // to line.
    std::size_t cellWidth(std::size_t p) const {
        return widthRule((p + 4 < size_) & (source_[p + 4] == Blank),
                         (p + 5 < size_) & (source_[p + 5] == Blank));
    }

    std::size_t written() const { return static_cast<std::size_t>(at_ - begin_); }

private:
    // Advances by the length of sliceAt(line, start, length), in arithmetic rather than
    // branches: where a line ends varies from line to line, and mispredicted branches would
    // cost more than the copying.
    template <std::size_t Width> LineBuilder& copy(std::size_t start, std::size_t length) {
        std::memcpy(at_, source_ + start, Width);
        at_ += std::min(length, size_ - std::min(start, size_));
        return *this;
    }

    char* begin_;
    char* at_;
    const char* source_;
    std::size_t size_;
};

// The three cells, each placed by the width rule from where the one before it ended.
inline std::size_t writeCells(char* out, const char* stars, std::size_t size) {
    static_assert(2 * StarCellWidth + 5 < StarsReach, "the width rule reads within the cells");
    LineBuilder b(out, stars, size);
    const std::size_t w1 = b.cellWidth(0);
    const std::size_t w2 = b.cellWidth(w1);
    b.starCell(0, w1).starCell(w1, w2).lastStarCell(w1 + w2);
    b.blanks<TrailingBlanks>();
    return b.written();
}

std::size_t writeFrom(char* out, const char* source, std::string_view line) {
    LineBuilder b(out, source, line.size());
    b.column<HexColumn>().blanks<GapAfterHex>();
    b.column<NameColumn>().blanks<GapAfterName>();
    b.column<UwpColumn>().blanks<GapAfterUwp>();
    b.column<RemarksColumn>().blanks<GapAfterRemarks>();
    b.column<PbgColumn>().blanks<GapAfterPbg>();
    const std::size_t fixed = b.written();
    const std::size_t stars = line.size() - std::min(StarsStart, line.size());
    return fixed + writeCells(out + fixed, source + StarsStart, stars);
}

} // namespace

std::size_t writeStarCells(char* out, const char* stars, std::size_t size) {
    return writeCells(out, stars, size);
}

std::size_t cellWidth(std::string_view line, std::size_t p) {
    return widthRule(isBlankAt(line, p + 4), isBlankAt(line, p + 5));
}

std::size_t writeConvertedLine(std::span<char, ConvertedLineRoom> out, std::string_view line,
                               std::string_view readable) {
    assert(readable.empty() || (readable.data() == line.data() && readable.size() >= line.size()));
    if (readable.size() < line.size())
        readable = line;
    if (readable.size() >= ColumnsReach)
        return writeFrom(out.data(), readable.data(), line);
    // A short line at the end of its buffer: its columns are read from a copy with room.
    std::array<char, ColumnsReach> padded{};
    if (!line.empty())
        std::memcpy(padded.data(), line.data(), line.size());
    return writeFrom(out.data(), padded.data(), line);
}

void appendConvertedLine(std::string& out, std::string_view line) {
    std::array<char, ConvertedLineRoom> converted;
    out.append(converted.data(), writeConvertedLine(converted, line));
}

std::string convertLine(std::string_view line) {
    std::string out;
    out.reserve(FullLineLength);
    appendConvertedLine(out, line);
    return out;
}

} // namespace sec2qlm
