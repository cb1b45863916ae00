// The re-layout of one ruler-layout line into the QLM columns.
//
//   widthRule          a star cell's width, by the blanks four and five after it starts
//   LineBuilder        the QLM line written column by column into a fixed buffer
//   entry points       appendConvertedLine, convertLine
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

// Writes one QLM line from a source that holds at least ColumnsReach bytes, of which the first
// `line.size()` are the line. Every column and cell is copied at its full width, a length known
// at compile time that becomes a few moves, and the write position then advances by the
// length of sliceAt's result: what was copied past that is overwritten by the next piece, or
// lies past the line's end in the room left for it.
class LineBuilder {
public:
    LineBuilder(char* out, const char* source, std::string_view line)
        : begin_(out)
        , at_(out)
        , source_(source)
        , line_(line) {}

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
        static_assert(StarsStart + StarCellWidth + 5 < ColumnsReach, "reads stay in the source");
        const std::size_t size = line_.size();
        return widthRule((p + 4 < size) & (source_[p + 4] == Blank),
                         (p + 5 < size) & (source_[p + 5] == Blank));
    }

    std::size_t written() const { return static_cast<std::size_t>(at_ - begin_); }

private:
    // Advances by the length of sliceAt(line, start, length), in arithmetic rather than
    // branches: where a line ends varies from line to line, and mispredicted branches would
    // cost more than the copying.
    template <std::size_t Width> LineBuilder& copy(std::size_t start, std::size_t length) {
        std::memcpy(at_, source_ + start, Width);
        const std::size_t size = line_.size();
        at_ += std::min(length, size - std::min(start, size));
        return *this;
    }

    char* begin_;
    char* at_;
    const char* source_;
    std::string_view line_;
};

std::size_t writeFrom(char* out, const char* source, std::string_view line) {
    LineBuilder b(out, source, line);
    const std::size_t p1 = StarsStart;
    const std::size_t w1 = b.cellWidth(p1);
    const std::size_t p2 = p1 + w1;
    const std::size_t w2 = b.cellWidth(p2);
    const std::size_t p3 = p2 + w2;

    b.column<HexColumn>().blanks<GapAfterHex>();
    b.column<NameColumn>().blanks<GapAfterName>();
    b.column<UwpColumn>().blanks<GapAfterUwp>();
    b.column<RemarksColumn>().blanks<GapAfterRemarks>();
    b.column<PbgColumn>().blanks<GapAfterPbg>();
    b.starCell(p1, w1).starCell(p2, w2).lastStarCell(p3);
    b.blanks<TrailingBlanks>();
    return b.written();
}

} // namespace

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
