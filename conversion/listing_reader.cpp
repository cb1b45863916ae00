// Reading a listing line by line: finding its ruler or header (or giving up on what is plainly
// no listing), then converting each world line in its layout.
//
//   the header         headerFound, givesUpOn, clue, missingFields
//   feeding            feed, feedText, finish
//   each line          the ruler, layout detection, column and delimited rows (a quoted value
//                      over several lines held until it closes), the field pattern
//   output             appendWorld, appendConverted, flush
#include "conversion/listing_reader.h"

#include "conversion/field_pattern.h"
#include "conversion/line_layout.h"
#include "conversion/windows1252.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace sec2qlm {
namespace {

// The most lines one quoted value of a delimited row may take: a spreadsheet cell of a few
// lines, not a stray quote that would swallow the rows after it.
constexpr std::size_t MaxLinesOfAValue = 10;

constexpr std::string_view CrLf = "\r\n";

static_assert(MaxLineLength > ColumnRuler.size() + 1);
static_assert(MaxLineLength >= ColumnsReach);

// A title row or a few may stand above a newer layout's header.
constexpr std::size_t MaxTitleLines = 8;

// Where a tab in a fixed-column line moves on to, as terminals and expand(1) place it.
constexpr std::size_t TabStop = 8;

// Converted text is handed on in chunks of about this size.
constexpr std::size_t PendingChunk = 256 * 1024;
constexpr std::size_t PendingRoom = PendingChunk + CrLf.size() + ConvertedLineRoom;

} // namespace

bool isColumnRuler(std::string_view line) {
    if (line.size() == ColumnRuler.size() + 1 && line.back() == RulerTrailer)
        line.remove_suffix(1);
    return line == ColumnRuler;
}

ListingReader::ListingReader(TextSink sink, ListingLayout reading, bool countLinesLikeWorlds)
    : sink_(std::move(sink))
    , layout_(reading == ListingLayout::Fields ? reading : ListingLayout::Ruler)
    , detecting_(reading != ListingLayout::Fields)
    , countLinesLikeWorlds_(countLinesLikeWorlds)
    // Left uninitialised, as make_unique_for_overwrite would, which the browser build's
    // library lacks.
    , pending_(new char[PendingRoom]) {}

bool ListingReader::headerFound() const {
    if (detecting_)
        return false;
    switch (layout_) {
    case ListingLayout::Fields:
        return false;
    case ListingLayout::Ruler:
        return rulerFound_;
    case ListingLayout::Column:
    case ListingLayout::Tab:
    case ListingLayout::Comma:
        break;
    }
    return true;
}

bool ListingReader::lookingForHeader() const {
    return detecting_ || (layout_ == ListingLayout::Ruler && !rulerFound_);
}

bool ListingReader::givesUpOn(std::string_view text, std::size_t lineLength) {
    if (!lookingForHeader())
        return false;
    if (std::memchr(text.data(), '\0', text.size()) != nullptr)
        gaveUp_ = ListingClue::ZeroByte;
    else if (lineLength > MaxLineLength)
        gaveUp_ = ListingClue::LineTooLong;
    return gaveUp();
}

bool ListingReader::lineStart(std::string_view bytes, std::size_t lengthSoFar) {
    return !givesUpOn(bytes, lengthSoFar);
}

ListingClue ListingReader::clue() const {
    // Text of any kind has no zero bytes; UTF-32 has three in every four wherever it is ASCII,
    // and UTF-16 one in every other byte, as listings mostly are. UTF-32's little-endian mark
    // begins as UTF-16's does.
    const std::string_view start = decoder_.start();
    if (start.size() == 4) {
        const auto zero = [&start](std::size_t i) { return start[i] == '\0'; };
        if (start == std::string_view("\xFF\xFE\0\0", 4) ||
            start == std::string_view("\0\0\xFE\xFF", 4) ||
            (!zero(0) && zero(1) && zero(2) && zero(3)) ||
            (zero(0) && zero(1) && zero(2) && !zero(3)))
            return ListingClue::Utf32;
    }
    const std::string_view head = decoder_.head();
    if (!decoder_.isUtf16() && head.size() == 2 && (head[0] == '\0') != (head[1] == '\0'))
        return ListingClue::Utf16WithoutByteOrderMark;
    if (gaveUp())
        return gaveUp_;
    if (detector_.tabsWithoutRequiredNames())
        return ListingClue::TabsWithoutRequiredNames;
    return ListingClue::None;
}

std::vector<Field> ListingReader::missingFields() const {
    std::vector<Field> missing;
    if (!columns_ && !tabs_)
        return missing;
    for (const Field f : {Field::Remarks, Field::Pbg, Field::Stellar})
        if (!(columns_ ? columns_->hasField(f) : tabs_->hasField(f)))
            missing.push_back(f);
    return missing;
}

void ListingReader::feed(std::string_view bytes) {
    if (bytes.empty() || gaveUp())
        return;
    feedText(decoder_.decode(bytes));
}

void ListingReader::feedText(std::string_view text) {
    lines_.split(text, *this);
    flush();
}

void ListingReader::finish() {
    if (gaveUp())
        return;
    feedText(decoder_.finish());
    lines_.finish(*this);
    while (!heldLines_.empty()) // a quote that the listing never closed
        releaseHeldRow();
    if (heldHeader_) { // a last row that named Hex, Name and UWP
        const std::string held = std::move(*heldHeader_);
        heldHeader_.reset();
        lineNumber_ = heldHeaderLine_;
        convertColumnRow(held, false);
    }
    flush();
}

void ListingReader::line(std::string_view line, std::string_view readable,
                         const PieceTraits& traits) {
    ++lineNumber_;
    if (givesUpOn(line, line.size()))
        return;
    piece_ = traits;
    line = line.substr(0, MaxLineLength); // as a line that runs across blocks is kept
    if (detecting_) {
        detectLayout(line, readable);
    } else {
        switch (layout_) {
        case ListingLayout::Ruler:
            handleRulerLine(line, readable);
            break;
        case ListingLayout::Column:
        case ListingLayout::Tab:
        case ListingLayout::Comma:
            handleRow(line, readable);
            break;
        case ListingLayout::Fields:
            handleFieldsLine(line, readable);
            break;
        }
    }
    firstLine_ = false;
}

// A world line of a ruler listing that is not ASCII has its UTF-8 characters made single bytes:
// a line of single bytes, as ruler listings mostly are, is read byte for byte, as it always was.
void ListingReader::handleRulerLine(std::string_view line, std::string_view readable) {
    if (!rulerFound_) {
        rulerFound_ = isColumnRuler(line);
        if (rulerFound_ || takesAsLaterHeader(line))
            return;
        if (countLinesLikeWorlds_)
            countIfLikeWorld(decoded(line));
        return;
    }
    if (line.empty()) {
        ++linesRead_;
        return;
    }
    if (!line.empty() && line.front() == '\0' && leavesOutZeros(line))
        return;
    ++linesRead_;
    if (!piece_.ascii && !isAscii(line)) {
        decoded_.clear();
        appendSingleBytes(decoded_, line);
        line = readable = decoded_;
    }
    if (piece_.tabs && line.find('\t') != std::string_view::npos)
        line = readable = expandedTabs(line);
    appendConverted(line, readable);
}

bool ListingReader::takesAsLaterHeader(std::string_view line) {
    if (titleLines_ >= MaxTitleLines)
        return false;
    const std::string_view text = decoded(line);
    if (isBlankLine(text) || isCommentLine(text))
        return false;
    ++titleLines_;
    std::optional<DetectedLayout> layout = laterDetector_.take(text);
    if (!layout)
        return false;
    if (std::holds_alternative<RulerLayout>(*layout)) {
        laterDetector_ = LayoutDetector{};
        return false;
    }
    adopt(std::move(*layout));
    return true;
}

bool ListingReader::leavesOutZeros(std::string_view line) {
    if (line.find('\0') == std::string_view::npos ||
        line.find_first_not_of(std::string_view("\0 \t", 3)) != std::string_view::npos)
        return false;
    notes_.zeroLines.add(lineNumber_);
    return true;
}

std::string_view ListingReader::expandedTabs(std::string_view line) {
    notes_.tabsExpanded.add(lineNumber_);
    expanded_.clear();
    for (const char c : line) {
        if (c == '\t')
            expanded_.append(TabStop - expanded_.size() % TabStop, ' ');
        else
            expanded_ += c;
        if (expanded_.size() >= MaxLineLength)
            break;
    }
    return expanded_;
}

void ListingReader::adopt(DetectedLayout&& layout) {
    detecting_ = false;
    if (std::holds_alternative<ColumnLayout>(layout)) {
        layout_ = ListingLayout::Column;
        columns_ = std::get<ColumnLayout>(std::move(layout));
        tabs_.reset();
    } else {
        tabs_ = std::get<DelimitedLayout>(std::move(layout));
        columns_.reset();
        layout_ =
            tabs_->separator() == DelimitedLayout::Tab ? ListingLayout::Tab : ListingLayout::Comma;
    }
}

void ListingReader::detectLayout(std::string_view line, std::string_view readable) {
    std::optional<DetectedLayout> layout = detector_.take(decoded(line));
    if (!layout)
        return;
    if (!std::holds_alternative<RulerLayout>(*layout)) {
        adopt(std::move(*layout));
    } else {
        detecting_ = false;
        // The lines held back were blank, comments, or a header that was none: no ruler among
        // them, only perhaps a line that looks like a world.
        layout_ = ListingLayout::Ruler;
        const std::optional<std::string>& header = detector_.candidateHeader();
        if (header && countLinesLikeWorlds_)
            countIfLikeWorld(*header);
        handleRulerLine(line, readable);
    }
}

void ListingReader::handleRow(std::string_view line, std::string_view readable) {
    if (!line.empty() && line.front() == '\0' && leavesOutZeros(line))
        return;
    line = decoded(line);
    if (line.data() != readable.data())
        readable = line;
    // Only a quote can make a delimited row run on: most pieces have none.
    if (tabs_ && (piece_.quotes || !heldLines_.empty())) {
        handleDelimitedRow(line);
        return;
    }
    if (isBlankLine(line) || isCommentLine(line))
        return;
    if (tabs_) {
        if (tabs_->isEmptyRow(line))
            return;
        WorldFields world = tabs_->readRow(line, false, readable);
        world.within = readable;
        if (!hasShapeAsItStands(Field::Hex, world[Field::Hex]) &&
            takesAsRepeatedHeader(line, world))
            return;
        ++linesRead_;
        appendRow(world);
        return;
    }
    handleColumnRow(line, readable);
}

void ListingReader::handleColumnRow(std::string_view line, std::string_view readable) {
    if (heldHeader_) {
        // The row held may be a header named again: the line under it tells.
        const std::string held = std::move(*heldHeader_);
        heldHeader_.reset();
        if (std::optional<ColumnLayout> columns = ColumnLayout::fromHeader(held, line)) {
            columns_ = std::move(columns);
            return;
        }
        const std::size_t now = std::exchange(lineNumber_, heldHeaderLine_);
        convertColumnRow(held, false);
        lineNumber_ = now;
    }
    if (piece_.tabs && line.find('\t') != std::string_view::npos)
        line = readable = expandedTabs(line);
    convertColumnRow(line, true, readable);
}

void ListingReader::convertColumnRow(std::string_view line, bool mayHold,
                                     std::string_view readable) {
    bool placed = true;
    if (readable.data() != line.data())
        readable = line;
    WorldFields world = columns_->readRow(line, placed);
    world.within = readable;
    // A row whose hex is one is a world: only another is looked at for what else it may be,
    // dashes under a header, or a header named again.
    if (!hasShapeOf(Field::Hex, world[Field::Hex])) {
        if (ColumnLayout::isSeparator(line))
            return;
        if (mayHold && mayNameRequiredFields(line)) {
            heldHeader_ = std::string(line);
            heldHeaderLine_ = lineNumber_;
            return;
        }
    }
    ++linesRead_;
    if (placed) {
        appendRow(world);
        return;
    }
    appendWorld(world); // said to be unplaced, which says more than its values would
    if (++unplacedRows_ <= UnplacedLinesKept)
        unplacedLines_.push_back(lineNumber_);
}

bool ListingReader::takesAsRepeatedHeader(std::string_view line, const WorldFields& world) {
    if (hasShapeOf(Field::Hex, world[Field::Hex]) || mendedHex(world[Field::Hex]))
        return false;
    std::optional<DelimitedLayout> header = DelimitedLayout::fromHeader(line, tabs_->separator());
    if (!header)
        return false;
    tabs_ = std::move(header);
    return true;
}

// A quoted value may hold line breaks, as a spreadsheet writes a cell of several lines: the row
// goes on to the line that closes the quote, each line break a blank. The quote is a plain
// character when the lines joined hold more values than the header names (a stray quote would
// swallow whole rows), when it stays open for MaxLinesOfAValue lines, or to the end: then its
// lines are read one by one, as they stand.
void ListingReader::handleDelimitedRow(std::string_view line) {
    if (!heldLines_.empty()) {
        heldLines_.emplace_back(line);
        heldRow_.append(1, ' ').append(line); // the line break, as a blank
        const auto separators = static_cast<std::size_t>(
            std::count(heldRow_.begin(), heldRow_.end(), tabs_->separator()));
        if (separators >= tabs_->headerColumns()) {
            releaseHeldRow();
            return;
        }
        if (tabs_->opensQuote(heldRow_)) {
            if (heldLines_.size() >= MaxLinesOfAValue)
                releaseHeldRow();
            return;
        }
        heldLines_.clear();
        ++linesRead_;
        notes_.joinedLines.add(heldFrom_, {}, lineNumber_);
        appendRow(tabs_->readRow(heldRow_, true));
        return;
    }
    if (isBlankLine(line) || isCommentLine(line) || tabs_->isEmptyRow(line))
        return;
    if (piece_.quotes && tabs_->opensQuote(line)) {
        heldLines_.emplace_back(line);
        heldRow_.assign(line);
        heldFrom_ = lineNumber_;
        return;
    }
    const WorldFields world = tabs_->readRow(line, piece_.quotes);
    if (!hasShapeAsItStands(Field::Hex, world[Field::Hex]) && takesAsRepeatedHeader(line, world))
        return;
    ++linesRead_;
    appendRow(world);
}

void ListingReader::releaseHeldRow() {
    std::vector<std::string> lines = std::move(heldLines_);
    heldLines_.clear();
    const std::size_t now = lineNumber_;
    lineNumber_ = heldFrom_;
    notes_.plainQuotes.add(heldFrom_);
    ++linesRead_;
    appendRow(tabs_->readRow(lines.front(), true));
    piece_ = PieceTraits{};
    for (std::size_t i = 1; i < lines.size(); ++i) {
        ++lineNumber_;
        handleDelimitedRow(lines[i]);
    }
    lineNumber_ = now;
}

void ListingReader::handleFieldsLine(std::string_view line, std::string_view readable) {
    line = decoded(line);
    if (isSkippedByFieldPattern(line))
        return;
    if (std::optional<WorldFields> world = matchWorldFields(line)) {
        world->within = readable.data() == line.data() ? readable : line;
        ++linesRead_;
        appendWorld(*world);
    } else if (looksLikeWorld(line)) {
        notes_.unreadLikeWorlds.add(lineNumber_);
    }
}

std::string_view ListingReader::decoded(std::string_view line) {
    if (firstLine_ && line.starts_with(ByteOrderMark) &&
        (detecting_ || layout_ != ListingLayout::Ruler))
        line.remove_prefix(ByteOrderMark.size());
    if (piece_.ascii || isAscii(line))
        return line;
    decoded_.clear();
    appendSingleBytes(decoded_, line);
    return decoded_;
}

void ListingReader::countIfLikeWorld(std::string_view decodedLine) {
    if (!isSkippedByFieldPattern(decodedLine) && matchWorldFields(decodedLine))
        ++linesLikeWorlds_;
}

void ListingReader::appendRow(const WorldFields& world) {
    // Most rows have a hex, UWP and PBG of their shape as they stand: nothing to mend or name.
    if (hasShapeAsItStands(Field::Hex, world[Field::Hex]) &&
        hasShapeAsItStands(Field::Uwp, world[Field::Uwp]) &&
        hasShapeAsItStands(Field::Pbg, world[Field::Pbg])) {
        appendWorld(world);
        return;
    }
    // A spreadsheet that took the hex for a number or a formula changed it in ways that leave
    // only one reading.
    if (!hasShapeAsItStands(Field::Hex, world[Field::Hex]))
        if (const std::optional<std::array<char, 4>> hex = mendedHex(world[Field::Hex])) {
            WorldFields mended = world;
            mended[Field::Hex] = {hex->data(), hex->size()};
            appendReadRow(mended);
            return;
        }
    appendReadRow(world);
}

void ListingReader::appendReadRow(const WorldFields& row) {
    // An empty value is a missing one.
    const auto readable = [&row](Field f) {
        return hasShapeOf(f, row[f]) || trimmed(row[f]).empty();
    };
    if (!(readable(Field::Hex) && readable(Field::Uwp) && readable(Field::Pbg)) &&
        ++oddRows_ <= UnplacedLinesKept)
        oddLines_.push_back(lineNumber_);
    appendWorld(row);
}

void ListingReader::appendWorld(const WorldFields& world) {
    WorldLosses losses;
    const std::span<char, ConvertedLineRoom> room = nextLine();
    const std::size_t written = writeConvertedWorld(room, world, &losses);
    if (losses.any()) {
        ++notes_.worldsCut;
        if (!losses.name.empty())
            notes_.cutNames.add(lineNumber_, losses.name);
        if (!losses.remarksLeftOut.empty())
            notes_.cutRemarks.add(lineNumber_, losses.remarksLeftOut);
        if (!losses.starsLeftOut.empty())
            notes_.droppedStars.add(lineNumber_, losses.starsLeftOut);
    }
    pendingSize_ += written;
}

void ListingReader::appendConverted(std::string_view line, std::string_view readable) {
    const std::span<char, ConvertedLineRoom> room = nextLine();
    pendingSize_ += writeConvertedLine(room, line, readable);
}

std::span<char, ConvertedLineRoom> ListingReader::nextLine() {
    if (pendingSize_ >= PendingChunk)
        flush();
    if (worldsConverted_ > 0) {
        std::memcpy(pending_.get() + pendingSize_, CrLf.data(), CrLf.size());
        pendingSize_ += CrLf.size();
    }
    ++worldsConverted_;
    return std::span<char, ConvertedLineRoom>(pending_.get() + pendingSize_, ConvertedLineRoom);
}

void ListingReader::flush() {
    if (pendingSize_ == 0)
        return;
    sink_({pending_.get(), pendingSize_});
    pendingSize_ = 0;
}

} // namespace sec2qlm
