// Reading a listing from where it is (a file, a descriptor, or pieces as they come) through a
// ListingReader, and the report of what came of it.
//
//   ListingStatus, ListingReport   what came of a reading
//   ListingFile                    a listing opened for reading
//   ListingReading                 one reading, fed the bytes as they come
//   ListingSource                  a descriptor read once or again (a pipe kept in a copy)
//   readListing                    a whole listing from a descriptor or a path
#pragma once

#include "conversion/listing_reader.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace sec2qlm {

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
    ListingLayout layout = ListingLayout::Ruler;
    std::size_t linesRead = 0;
    std::size_t worldsConverted = 0;
    std::size_t linesLikeWorlds = 0;      // NoRuler: lines that the field pattern would take
    bool headerFound = false;             // a ruler or a newer layout's header was read
    std::error_code error;                // set for CannotOpen, ReadError and CannotCopy
    std::string temporaryFolder;          // CannotCopy: where the copy was to be written
    ListingClue clue = ListingClue::None; // NoRuler, NotAListing: what the listing shows of
                                          // the reason
    std::vector<Field> missingFields;     // Converted: see ListingReader::missingFields
    bool cutShort = false;                // the listing ended in half a UTF-16 character
    std::size_t unplacedRows = 0;         // see ListingReader::unplacedRows
    std::vector<std::size_t> unplacedLines;
    std::size_t oddRows = 0; // see ListingReader::oddRows
    std::vector<std::size_t> oddLines;
    std::uint64_t bytesRead = 0; // of the listing as it is stored
    ReadingNotes notes;          // see ListingReader::notes
};

enum class WriterWait; // operating_system.h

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

// One reading of a listing whose bytes are handed to it as they come, for a caller that runs
// the reading itself (the page's worker, which reads the browser's file in pieces between
// telling its progress). It reports as ListingSource::read does.
class ListingReading {
public:
    ListingReading(const TextSink& sink, ListingLayout reading, bool countLinesLikeWorlds);

    // Converts the next bytes of the listing. False once the reading has given up on it (see
    // ListingReader::gaveUp): then report() says why, and no more bytes are wanted.
    bool feed(std::string_view bytes);
    // The listing has ended.
    ListingReport finish();
    // Reading the listing failed part-way: what came before was handed on.
    ListingReport failed(std::error_code error);
    // What the reading has come to so far: for a reading that gave up, or was stopped.
    ListingReport report() const;

private:
    ListingReader reader_;
    std::uint64_t bytesRead_ = 0;
};

// A listing to read once or more, from an open descriptor (left open).
class ListingSource {
public:
    // The listing from where `fd` stands. When it may be read again (`again`), a descriptor that
    // cannot seek back (a pipe) is copied to an unnamed temporary file on the first reading.
    ListingSource(int fd, bool again);
    ListingSource(const ListingSource&) = delete;
    ListingSource& operator=(const ListingSource&) = delete;
    ~ListingSource();

    // Reads the listing into the sink, as `reading` says (see ListingReader). `progress` is told
    // the bytes read so far, counting on from `countedBefore`.
    ListingReport read(const TextSink& sink, ListingLayout reading, bool countLinesLikeWorlds,
                       const ReadProgress& progress = nullptr, std::uint64_t countedBefore = 0);
    // Goes back to where the first reading began. On failure, `report` changed to say why
    // (ReadError, or CannotCopy with the folder the copy was to go in); nothing otherwise.
    std::optional<ListingReport> rewind(const ListingReport& report);

private:
    class Spool;

    int fd_ = -1;
    std::optional<std::int64_t> start_; // where the descriptor stood, when it can seek
    std::unique_ptr<Spool> spool_;
    bool readOnce_ = false;
};

// Streams the listing from an open file descriptor (left open) into the sink. Reading a
// rulerless listing by fields reads it twice: a descriptor that cannot seek back is copied to
// an unnamed temporary file on the way.
ListingReport readListing(int fd, const TextSink& sink,
                          RulerlessListings rulerless = RulerlessListings::Refuse,
                          const ReadProgress& progress = nullptr);
ListingReport readListing(const std::string& path, const TextSink& sink,
                          RulerlessListings rulerless = RulerlessListings::Refuse,
                          const ReadProgress& progress = nullptr);

} // namespace sec2qlm
