#include "conversion/listing_source.h"

#include "conversion/file_system.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace sec2qlm {
namespace {

// Small enough to stay in the cache between being read and being converted.
constexpr std::size_t ReadBlockSize = 128 * 1024;

ListingReport reportAtEnd(const ListingReader& reader) {
    ListingReport report;
    report.clue = reader.clue();
    report.missingFields = reader.missingFields();
    report.unplacedRows = reader.unplacedRows();
    report.unplacedLines = reader.unplacedLines();
    report.layout = reader.layout();
    report.linesRead = reader.linesRead();
    report.worldsConverted = reader.worldsConverted();
    report.linesLikeWorlds = reader.linesLikeWorlds();
    report.headerFound = reader.headerFound();
    if (reader.linesRead() > 0)
        report.status = ListingStatus::Converted;
    else if (reader.gaveUp())
        report.status = ListingStatus::NotAListing;
    else if (!reader.headerFound())
        report.status = ListingStatus::NoRuler;
    else if (reader.layout() == ListingLayout::Ruler)
        report.status = ListingStatus::NothingAfterRuler;
    else
        report.status = ListingStatus::NothingAfterHeader;
    return report;
}

// Counts the bytes of a reading for a ReadProgress, and asks it whether to go on.
class ProgressCount {
public:
    ProgressCount(const ReadProgress& progress, std::uint64_t countedBefore)
        : progress_(progress)
        , read_(countedBefore) {}
    bool goOn(std::size_t more) {
        read_ += more;
        return !progress_ || progress_(read_);
    }

private:
    const ReadProgress& progress_;
    std::uint64_t read_;
};

} // namespace

// Where the bytes of a descriptor that cannot seek back go on the first reading, for the next.
class ListingSource::Spool {
public:
    Spool()
        : folder_(temporaryFolder()) {
        error_ = openUnnamedTemporary(folder_, fd_);
    }
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;
    ~Spool() {
        if (fd_ >= 0)
            closeFile(fd_);
    }

    // Keeps the first error; what comes after it is dropped.
    void keep(std::string_view bytes) {
        if (!error_)
            error_ = writeAll(fd_, bytes);
    }
    int fd() const { return fd_; }
    std::error_code error() const { return error_; }
    const std::string& folder() const { return folder_; }

private:
    std::string folder_;
    int fd_ = -1;
    std::error_code error_;
};

ListingSource::ListingSource(int fd, bool again)
    : fd_(fd)
    , start_(offsetOf(fd)) {
    if (again && !start_)
        spool_ = std::make_unique<Spool>();
}

ListingSource::ListingSource(std::string_view bytes)
    : bytes_(bytes) {}

ListingSource::ListingSource(PieceReader pieces)
    : pieces_(std::move(pieces)) {}

ListingSource::~ListingSource() = default;

ListingReport ListingSource::read(const TextSink& sink, ListingLayout reading,
                                  bool countLinesLikeWorlds, const ReadProgress& watch,
                                  std::uint64_t countedBefore) {
    ListingReader reader(sink, reading, countLinesLikeWorlds);
    ProgressCount progress(watch, countedBefore);
    // Only the first reading of a pipe is kept: a later one reads the copy.
    Spool* const spool = readOnce_ ? nullptr : spool_.get();
    const int fd = readOnce_ && spool_ ? spool_->fd() : fd_;
    readOnce_ = true;
    std::vector<char> block(fd >= 0 || pieces_ ? ReadBlockSize : 0);
    std::uint64_t total = 0;
    for (std::size_t at = 0;;) {
        std::string_view bytes;
        std::error_code error;
        if (fd >= 0 || pieces_) {
            // Pieces are read from an offset: each reading starts again from the first byte.
            const std::int64_t n = fd >= 0 ? readSome(fd, block.data(), block.size(), error)
                                           : pieces_(block.data(), block.size(), total, error);
            if (n > 0)
                bytes = {block.data(), static_cast<std::size_t>(n)};
            else if (n < 0) {
                ListingReport report = reportAtEnd(reader);
                report.status = ListingStatus::ReadError;
                report.error = error;
                report.bytesRead = total;
                return report;
            }
        } else {
            bytes = bytes_.substr(at, ReadBlockSize);
            at += bytes.size();
        }
        if (bytes.empty()) {
            reader.finish();
            ListingReport report = reportAtEnd(reader);
            if (total == 0)
                report.status = ListingStatus::Empty;
            report.bytesRead = total;
            return report;
        }
        total += bytes.size();
        if (spool)
            spool->keep(bytes);
        reader.feed(bytes);
        if (reader.gaveUp()) {
            ListingReport report = reportAtEnd(reader);
            report.bytesRead = total;
            return report;
        }
        if (!progress.goOn(bytes.size())) {
            ListingReport report = reportAtEnd(reader);
            report.status = ListingStatus::Stopped;
            report.bytesRead = total;
            return report;
        }
    }
}

std::optional<ListingReport> ListingSource::rewind(const ListingReport& report) {
    const auto failed = [&report](std::error_code error) {
        ListingReport failure = report;
        failure.status = ListingStatus::ReadError;
        failure.error = error;
        return failure;
    };
    if (fd_ < 0)
        return std::nullopt; // bytes in memory, or pieces read from an offset
    if (spool_ && spool_->error()) {
        ListingReport failure = failed(spool_->error());
        failure.status = ListingStatus::CannotCopy;
        failure.temporaryFolder = spool_->folder();
        return failure;
    }
    if (!spool_ && !start_) // not kept for a second reading
        return failed(std::make_error_code(std::errc::invalid_seek));
    if (const std::error_code error = seekTo(spool_ ? spool_->fd() : fd_, spool_ ? 0 : *start_))
        return failed(error);
    return std::nullopt;
}

namespace {

ListingReport readFrom(ListingSource& source, const TextSink& sink, RulerlessListings rulerless,
                       const ReadProgress& progress) {
    if (rulerless == RulerlessListings::Refuse)
        return source.read(sink, ListingLayout::Ruler, true, progress);
    // Whether a ruler comes is known only at the end, and nothing is converted before it: the
    // first reading hands nothing on when the listing turns out to have none.
    const ListingReport first = source.read(sink, ListingLayout::Ruler, false, progress);
    if (first.status != ListingStatus::NoRuler)
        return first;
    if (std::optional<ListingReport> failure = source.rewind(first))
        return *failure;
    return source.read(sink, ListingLayout::Fields, false, progress, first.bytesRead);
}

} // namespace

ListingReport readListing(int fd, const TextSink& sink, RulerlessListings rulerless,
                          const ReadProgress& progress) {
    ListingSource source(fd, rulerless == RulerlessListings::ReadByFields);
    return readFrom(source, sink, rulerless, progress);
}

ListingReport readListingFrom(std::string_view bytes, const TextSink& sink,
                              RulerlessListings rulerless, const ReadProgress& progress) {
    ListingSource source(bytes);
    return readFrom(source, sink, rulerless, progress);
}

ListingFile::~ListingFile() {
    if (fd_ >= 0)
        closeFile(fd_);
}

std::error_code ListingFile::open(const std::string& path) {
    return open(path, WriterWait::DontWait);
}

std::error_code ListingFile::open(const std::string& path, WriterWait wait) {
    if (fd_ >= 0)
        closeFile(fd_);
    fd_ = -1;
    return openForReading(path, fd_, wait);
}

ListingReport readListing(const std::string& path, const TextSink& sink,
                          RulerlessListings rulerless, const ReadProgress& progress) {
    ListingFile file;
    if (const std::error_code error = file.open(path)) {
        ListingReport report;
        report.error = error;
        return report; // CannotOpen
    }
    return readListing(file.fd(), sink, rulerless, progress);
}

LoadOutcome convertListing(const std::string& path) {
    LoadOutcome outcome;
    outcome.report =
        readListing(path, [&outcome](std::string_view text) { outcome.text.append(text); });
    outcome.linesRead = outcome.report.linesRead;
    return outcome;
}

} // namespace sec2qlm
