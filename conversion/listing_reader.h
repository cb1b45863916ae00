// Reads a UWP or SEC listing: skips its header up to the first column ruler and converts every
// world line after it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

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

// Converts a listing fed in pieces of any size. CR LF, LF and a lone CR each end a line; a last
// line without a line end still counts. Lines before the first ruler are skipped; world lines
// after it are converted straight into a chunk of output text, handed on at the end of every
// feed() and whenever the chunk is full, so memory stays bounded however long the listing.
class ListingReader {
public:
    explicit ListingReader(TextSink sink);

    void feed(std::string_view bytes);
    // The input has ended: a pending last line without a line end is handled now.
    void finish();

    bool rulerFound() const { return rulerFound_; }
    // Lines after the ruler, empty ones included.
    std::size_t linesRead() const { return linesRead_; }
    // Non-empty lines after the ruler; each was converted and handed to the sink.
    std::size_t worldsConverted() const { return worldsConverted_; }

private:
    // `readable` starts where the line starts and runs on to the end of its buffer, which
    // lets the conversion copy whole columns.
    void handleLine(std::string_view line, std::string_view readable);
    void keepPartial(std::string_view bytes);
    void flush();

    TextSink sink_;
    std::string partial_; // start of a line that runs on into the next piece
    bool hasPartial_ = false;
    bool afterCr_ = false; // the last byte seen ended a line with CR; an LF next belongs to it
    bool rulerFound_ = false;
    std::size_t linesRead_ = 0;
    std::size_t worldsConverted_ = 0;
    std::unique_ptr<char[]> pending_; // converted text not yet handed on
    std::size_t pendingSize_ = 0;
};

enum class ListingStatus {
    Converted,         // at least one line after the ruler was read
    CannotOpen,        // the path could not be opened for reading, or names a directory
    NoRuler,           // the input ended before a column ruler
    NothingAfterRuler, // the ruler was the last line
    ReadError,         // reading failed part-way; what came before it was handed on
};

struct ListingReport {
    ListingStatus status = ListingStatus::CannotOpen;
    std::size_t linesRead = 0;
    std::size_t worldsConverted = 0;
    std::error_code error; // set for CannotOpen and ReadError
};

// Streams the listing from an open file descriptor (left open) into the sink.
ListingReport readListing(int fd, const TextSink& sink);
ListingReport readListing(const std::string& path, const TextSink& sink);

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
