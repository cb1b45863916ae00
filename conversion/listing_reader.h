// Reads a sector listing and converts its worlds. A UWP or SEC listing has its header skipped up
// to the first column ruler and every line after it converted; a listing in one of the newer
// layouts (column or tab-delimited, see layout_detection.h) has each world row converted
// through its fields; a SEC listing without a ruler can have its worlds found by the field
// pattern (field_pattern.h).
#pragma once

#include "conversion/layout_detection.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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

// How a listing's lines are read.
// What a piece of text holds; the default claims nothing.
struct PieceTraits {
    bool ascii = false; // no byte past 0x7F
    bool quotes = true; // perhaps a double quote
};

enum class ListingLayoutKind {
    Ruler,  // header up to the first column ruler, then one world per line
    Column, // the column layout
    Tab,    // the tab-delimited layout
    Comma,  // the same, separated by commas, as spreadsheets save it
    Fields, // no ruler: every line that matches the field pattern is a world
};

// Lines longer than this are read up to here: no layout has a column beyond it, and it bounds
// memory for any input, a file without a single line end included.
inline constexpr std::size_t MaxLineLength = 64 * 1024;

// What a listing that was not read shows of the reason, beyond having no ruler or header.
enum class ListingClue {
    None,
    Utf16WithoutByteOrderMark, // every other byte of its start is zero
    TabsWithoutRequiredNames,  // its first line has tabs, but no columns Hex, Name and UWP
    ZeroByte,                  // a zero byte before any ruler or header: no text at all
    LineTooLong,               // a line longer than MaxLineLength before any ruler or header
};

// Converts a listing fed in pieces of any size. A listing that starts with a UTF-16 byte-order
// mark (either order) is decoded to UTF-8 first; any other is taken as bytes. CR LF, LF and a
// lone CR each end a line; a last line without a line end still counts. The first lines tell the
// layout; world lines are then converted straight into a chunk of output text, handed on at the end
// of every feed() and whenever the chunk is full, so memory stays bounded however long the listing.
class ListingReader {
public:
    // With ListingLayoutKind::Fields every line is taken by the field pattern; with any other
    // kind the layout is told from the listing's first lines. Counting the lines that look like
    // worlds before a ruler costs a match of each; a reader that will read them anyway skips it.
    explicit ListingReader(TextSink sink, ListingLayoutKind reading = ListingLayoutKind::Ruler,
                           bool countLinesLikeWorlds = true);

    void feed(std::string_view bytes);
    // The input has ended: a pending last line without a line end is handled now.
    void finish();

    ListingLayoutKind layout() const { return layout_; }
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

private:
    enum class Mode { Detecting, Ruler, Columns, Tabs, Fields };
    enum class Encoding { Unknown, Bytes, Utf16Le, Utf16Be };

    // Splits text (the listing's bytes, or its UTF-16 decoded) into lines.
    void feedText(std::string_view bytes);
    void feedUtf16(std::string_view bytes);

    // `readable` starts where the line starts and runs on to the end of its buffer, which
    // lets the conversion copy whole columns.
    void handleLine(std::string_view line, std::string_view readable);
    void handleRulerLine(std::string_view line, std::string_view readable);
    void detectLayout(std::string_view line, std::string_view readable);
    void handleRow(std::string_view line);
    void handleFieldsLine(std::string_view line);
    // The line as single bytes (see windows1252.h): decoded when it is valid UTF-8, as it
    // stands otherwise; the file's first line loses a byte-order mark.
    std::string_view decoded(std::string_view line);
    void countIfLikeWorld(std::string_view decodedLine);
    void appendWorld(const WorldFields& world);
    void appendConverted(std::string_view line, std::string_view readable);
    void keepPartial(std::string_view bytes);
    bool lookingForHeader() const;
    // Gives up when the text before a header shows that this is no listing; true then.
    bool givesUpOn(std::string_view text, std::size_t lineLength);
    void flush();

    TextSink sink_;
    Encoding encoding_ = Encoding::Unknown;
    std::string head_;            // the listing's first bytes, as far as a byte-order mark
    std::string utf8_;            // a piece of UTF-16 decoded
    std::optional<char> oddByte_; // UTF-16: the first byte of a unit split between pieces
    char16_t highSurrogate_ = 0;  // UTF-16: the first unit of a pair, waiting for the second
    Mode mode_;
    ListingLayoutKind layout_;
    LayoutDetector detector_;
    std::optional<ColumnLayout> columns_;
    std::optional<TabLayout> tabs_;
    std::string decoded_;
    bool firstLine_ = true;
    bool countLinesLikeWorlds_;
    std::size_t linesLikeWorlds_ = 0;
    std::string partial_; // start of a line that runs on into the next piece
    bool hasPartial_ = false;
    bool afterCr_ = false; // the last byte seen ended a line with CR; an LF next belongs to it
    PieceTraits piece_;    // of the piece that holds the line being handled
    bool rulerFound_ = false;
    std::size_t lineNumber_ = 0; // of the line being handled, from 1
    std::size_t unplacedRows_ = 0;
    std::vector<std::size_t> unplacedLines_;
    ListingClue gaveUp_ = ListingClue::None;
    std::size_t linesRead_ = 0;
    std::size_t worldsConverted_ = 0;
    std::unique_ptr<char[]> pending_; // converted text not yet handed on
    std::size_t pendingSize_ = 0;
};

enum class ListingStatus {
    Converted,          // at least one world line was read
    CannotOpen,         // the path could not be opened for reading, or names a directory
    Empty,              // not a single byte to read
    NoRuler,            // the input ended before a column ruler or a newer layout's header,
                        // or (read by the field pattern) no line matched
    NothingAfterRuler,  // the ruler was the last line
    NothingAfterHeader, // a newer layout's header, but no world row after it
    NotAListing,        // given up before a ruler or header: see ListingReader::gaveUp
    ReadError,          // reading failed part-way; what came before it was handed on
    CannotCopy,         // a second reading was needed, but the copy kept for it could not be
                        // written (temporaryFolder)
    Stopped,            // the ReadProgress watching it stopped it
};

struct ListingReport {
    ListingStatus status = ListingStatus::CannotOpen;
    ListingLayoutKind layout = ListingLayoutKind::Ruler;
    std::size_t linesRead = 0;
    std::size_t worldsConverted = 0;
    std::size_t linesLikeWorlds = 0;      // NoRuler: lines that the field pattern would take
    bool headerFound = false;             // a ruler or a newer layout's header was read
    std::error_code error;                // set for CannotOpen, ReadError and CannotCopy
    std::string temporaryFolder;          // CannotCopy: where the copy was to be written
    ListingClue clue = ListingClue::None; // NoRuler, NotAListing: what the listing shows of
                                          // the reason
    std::vector<Field> missingFields;     // Converted: see ListingReader::missingFields
    std::size_t unplacedRows = 0;         // see ListingReader::unplacedRows
    std::vector<std::size_t> unplacedLines;
};

enum class WriterWait; // file_system.h

// A listing opened for reading. A FIFO is read as it comes; whether opening one waits for its
// writer is the caller's choice. A folder is refused.
class ListingFile {
public:
    ListingFile() = default;
    ListingFile(const ListingFile&) = delete;
    ListingFile& operator=(const ListingFile&) = delete;
    ~ListingFile();

    // Opening a FIFO does not wait for its writer: one that nobody writes reads as empty.
    std::error_code open(const std::string& path);
    std::error_code open(const std::string& path, WriterWait wait);
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// What to do with a listing that has neither a column ruler nor a newer layout's header.
enum class RulerlessListings {
    Refuse,       // nothing to convert (NoRuler)
    ReadByFields, // read it again, taking its worlds by the field pattern
};

// Told, after each block of a long reading, how many bytes have been read so far (a second
// reading of a rulerless listing counts on from the first); returns false to stop the reading
// there (ListingStatus::Stopped).
using ReadProgress = std::function<bool(std::uint64_t bytesRead)>;

// Streams the listing from an open file descriptor (left open) into the sink. Reading a
// rulerless listing by fields reads it twice: a descriptor that cannot seek back is copied to
// an unnamed temporary file on the way.
ListingReport readListing(int fd, const TextSink& sink,
                          RulerlessListings rulerless = RulerlessListings::Refuse,
                          const ReadProgress& progress = nullptr);
ListingReport readListing(const std::string& path, const TextSink& sink,
                          RulerlessListings rulerless = RulerlessListings::Refuse,
                          const ReadProgress& progress = nullptr);

// The converted lines joined by CR LF, with no line end after the last one.
struct LoadOutcome {
    std::string text;
    std::size_t linesRead = 0;
    ListingReport report;
};

// Reads the whole listing at `path` into an output document. Never throws for I/O: every
// failure ends the reading and the outcome holds what was reached.
LoadOutcome convertListing(const std::string& path);

} // namespace sec2qlm
