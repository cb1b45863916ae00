// Reads a sector listing and converts its worlds. A UWP or SEC listing has its header skipped up
// to the first column ruler and every line after it converted; a listing in one of the newer
// layouts (column or tab-delimited, see layout_detection.h) has each world row converted
// through its fields; a SEC listing without a ruler can have its worlds found by the field
// pattern (field_pattern.h).
//
//   ColumnRuler     the line that ends a header, and its test
//   ListingLayout   how a listing's worlds are laid out, as told from its first lines
//   ListingClue     what the first lines said of a listing that has no ruler
//   ListingReader   the reading itself: fed bytes, it hands on QLM text
#pragma once

#include "conversion/layout_detection.h"
#include "conversion/text_input.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace sec2qlm {

// The ruler that ends a listing's header: digit d stands in column 10*d.
inline constexpr std::string_view ColumnRuler =
    "....+....1....+....2....+....3....+....4....+....5....+....6....+....7....+....8";
// Some listings carry this one character after the ruler; that line ends the header too.
inline constexpr char RulerTrailer = '\x10';

// Exact, whole-line comparison against both ruler forms.
bool isColumnRuler(std::string_view line);

// Receives the output document in consecutive pieces: the converted world lines in listing
// order, joined by CR LF, with no line end after the last one. A piece may end or begin
// anywhere, inside a line or a CR LF included.
using TextSink = std::function<void(std::string_view documentText)>;

enum class ListingLayout {
    Ruler,  // header up to the first column ruler, then one world per line
    Column, // the column layout
    Tab,    // the tab-delimited layout
    Comma,  // the same, separated by commas, as spreadsheets save it
    Fields, // no ruler: every line that matches the field pattern is a world
};

// The lines that one note on a reading names: how many, and the first Kept of them, each with
// what the note shows of it (single-byte text, see windows1252.h) and, for a world read from
// several lines, the last of them.
struct NamedLine {
    std::size_t line = 0; // from 1
    std::size_t lastLine = 0;
    std::string detail;
};
struct NamedLines {
    static constexpr std::size_t Kept = 5;
    std::size_t count = 0;
    std::vector<NamedLine> kept;

    void add(std::size_t line, std::string_view detail = {}, std::size_t lastLine = 0) {
        if (++count <= Kept)
            kept.push_back({line, lastLine == 0 ? line : lastLine, std::string(detail)});
    }
    bool empty() const { return count == 0; }
};

// What a reading met that a user should be told, beyond the rows already named by
// ListingReader::unplacedRows and oddRows.
struct ReadingNotes {
    std::size_t worldsCut = 0;   // worlds that lost anything to the QLM columns
    NamedLines cutNames;         // names longer than the QLM's, with the whole name
    NamedLines cutRemarks;       // remarks cut after their last whole code, with those left out
    NamedLines droppedStars;     // star entries past the third, with those left out
    NamedLines tabsExpanded;     // fixed-column lines whose tabs were expanded to stops of 8
    NamedLines zeroLines;        // lines of zero bytes, left out
    NamedLines joinedLines;      // a quoted value over several lines, read as one world
    NamedLines plainQuotes;      // a quote that no line closes within a row, read as a character
    NamedLines unreadLikeWorlds; // read by fields: lines with a hex and a UWP that did not match
};

// What a listing that was not read shows of the reason, beyond having no ruler or header.
enum class ListingClue {
    None,
    Utf16WithoutByteOrderMark, // every other byte of its start is zero
    Utf32,                     // a UTF-32 byte-order mark, or three zero bytes in four
    TabsWithoutRequiredNames,  // its first line has tabs, but no columns Hex, Name and UWP
    ZeroByte,                  // a zero byte before any ruler or header: no text at all
    LineTooLong,               // a line longer than MaxLineLength before any ruler or header
};

// Converts a listing fed in pieces of any size, read as text (text_input.h): UTF-16 with a
// byte-order mark decoded, any other taken as bytes, split into lines at CR LF, LF or a lone CR.
// The first lines tell the layout; world lines are then converted straight into a chunk of
// output text, handed on at the end of every feed() and whenever the chunk is full, so memory
// stays bounded however long the listing.
class ListingReader {
public:
    // With ListingLayout::Fields every line is taken by the field pattern; with any other
    // kind the layout is told from the listing's first lines. Counting the lines that look like
    // worlds before a ruler costs a match of each; a reader that will read them anyway skips it.
    explicit ListingReader(TextSink sink, ListingLayout reading = ListingLayout::Ruler,
                           bool countLinesLikeWorlds = true);

    void feed(std::string_view bytes);
    // The input has ended: a pending last line without a line end is handled now.
    void finish();

    ListingLayout layout() const { return layout_; }
    // The layout is known and its header (ruler, header line, separator) has been read. A
    // listing read by the field pattern has none.
    bool headerFound() const;
    // World lines read: for a ruler listing, the lines after the ruler, empty ones included;
    // otherwise the world rows, or the lines that matched the field pattern.
    std::size_t linesRead() const { return linesRead_; }
    // Worlds converted and handed to the sink.
    std::size_t worldsConverted() const { return worldsConverted_; }
    // Before a ruler was found: lines that the field pattern takes for worlds.
    std::size_t linesLikeWorlds() const { return linesLikeWorlds_; }
    ListingClue clue() const;
    // Before a ruler or header was found, the listing showed that it is no text listing at all
    // (a zero byte, a line longer than any listing has): the rest of it is not read, so that
    // an input that never ends (a device, a huge binary file) is given up at once.
    bool gaveUp() const { return gaveUp_ != ListingClue::None; }
    // Of Remarks, PBG and Stellar, those that the header of a column or tab layout does not
    // name: every world has them blank.
    std::vector<Field> missingFields() const;
    // Rows of the column layout whose values could not be placed (see ColumnLayout::readRow):
    // how many, and the line numbers (from 1) of the first UnplacedLinesKept of them.
    std::size_t unplacedRows() const { return unplacedRows_; }
    const std::vector<std::size_t>& unplacedLines() const { return unplacedLines_; }
    static constexpr std::size_t UnplacedLinesKept = 5;
    // Rows of a column or delimited layout with a hex, UWP or PBG that cannot be read as one
    // (as a spreadsheet leaves them: 1E+03 for a hex, a PBG of one digit), converted as they
    // stand: how many, and the line numbers of the first UnplacedLinesKept of them. (A hex of
    // three digits is read as the hex that lost its leading zero.)
    std::size_t oddRows() const { return oddRows_; }
    const std::vector<std::size_t>& oddLines() const { return oddLines_; }
    // After finish(): the listing ended in half a UTF-16 character, which was left out.
    bool cutShort() const { return decoder_.cutShort(); }
    const ReadingNotes& notes() const { return notes_; }

private:
    friend class LineSplitter; // hands the lines to line(), lineStart(), stopped()

    // The text's lines, as LineSplitter hands them on.
    void line(std::string_view line, std::string_view readable, const PieceTraits& traits);
    bool lineStart(std::string_view bytes, std::size_t lengthSoFar);
    bool stopped() const { return gaveUp(); }
    bool quotesMatter() const { return detecting_ || tabs_.has_value(); }
    // Tabs move the columns of fixed-column lines.
    bool tabsMatter() const {
        return detecting_ || layout_ == ListingLayout::Ruler || layout_ == ListingLayout::Column;
    }

    void feedText(std::string_view text);
    void handleRulerLine(std::string_view line, std::string_view readable);
    void detectLayout(std::string_view line, std::string_view readable);
    // `readable` as writeConvertedLine takes it.
    void handleRow(std::string_view line, std::string_view readable);
    void handleDelimitedRow(std::string_view line);
    // Reads the first line held for a value that ran on as it stands, and the rest again.
    void releaseHeldRow();
    void handleFieldsLine(std::string_view line, std::string_view readable);
    // Before a ruler: a title row or two above a newer layout's header, which then holds.
    bool takesAsLaterHeader(std::string_view line);
    void adopt(DetectedLayout&& layout);
    // A row that names the fields again (two listings joined, or a new order): its order holds
    // from here on. True when it was one. Rows whose hex has its shape are none: callers ask
    // that first, as every row is asked.
    bool takesAsRepeatedHeader(std::string_view line, const WorldFields& world);
    void handleColumnRow(std::string_view line, std::string_view readable);
    // A row of the column layout converted; one that may name the fields again is held first,
    // when `mayHold`, until the next line tells.
    void convertColumnRow(std::string_view line, bool mayHold, std::string_view readable = {});
    // A zero byte after the header: a line of nothing else is named and left out. A line of
    // zero bytes, as the unwritten end of a file has, starts with one: only such a line is
    // looked at whole.
    bool leavesOutZeros(std::string_view line);
    // A fixed-column line with its tabs expanded to stops of 8 columns, as terminals show it.
    std::string_view expandedTabs(std::string_view line);
    // The line as single bytes (see windows1252.h): decoded when it is valid UTF-8, as it
    // stands otherwise; the file's first line loses a byte-order mark.
    std::string_view decoded(std::string_view line);
    void countIfLikeWorld(std::string_view decodedLine);
    // A row of a column or delimited layout, its values looked over first (see oddRows).
    void appendRow(const WorldFields& world);
    void appendReadRow(const WorldFields& row); // its hex mended, if it needed to be
    void appendWorld(const WorldFields& world);
    void appendConverted(std::string_view line, std::string_view readable);
    // Room for the next converted line in the chunk, after the line end that comes before it;
    // the caller adds the line's length to pendingSize_.
    std::span<char, ConvertedLineRoom> nextLine();
    bool lookingForHeader() const;
    // Gives up when the text before a header shows that this is no listing; true then.
    bool givesUpOn(std::string_view text, std::size_t lineLength);
    void flush();

    TextSink sink_;
    TextDecoder decoder_;
    LineSplitter lines_;
    ListingLayout layout_;
    bool detecting_; // the layout is still to be told from the first lines
    LayoutDetector detector_;
    std::optional<ColumnLayout> columns_;
    std::optional<DelimitedLayout> tabs_;
    // The lines of a delimited row whose quoted value runs on past a line end, and the row
    // they make so far, its line breaks as blanks.
    std::vector<std::string> heldLines_;
    std::string heldRow_;
    std::size_t heldFrom_ = 0; // the line number of the first held line
    // A column-layout row that may be a header named again, until the next line tells.
    std::optional<std::string> heldHeader_;
    std::size_t heldHeaderLine_ = 0;
    std::string expanded_;
    LayoutDetector laterDetector_; // for a header below a title row
    std::size_t titleLines_ = 0;
    ReadingNotes notes_;
    std::string decoded_;
    bool firstLine_ = true;
    bool countLinesLikeWorlds_;
    std::size_t linesLikeWorlds_ = 0;
    PieceTraits piece_; // of the piece that holds the line being handled
    bool rulerFound_ = false;
    std::size_t lineNumber_ = 0; // of the line being handled, from 1
    std::size_t unplacedRows_ = 0;
    std::vector<std::size_t> unplacedLines_;
    std::size_t oddRows_ = 0;
    std::vector<std::size_t> oddLines_;
    ListingClue gaveUp_ = ListingClue::None;
    std::size_t linesRead_ = 0;
    std::size_t worldsConverted_ = 0;
    std::unique_ptr<char[]> pending_; // converted text not yet handed on
    std::size_t pendingSize_ = 0;
};

} // namespace sec2qlm
