// Reading a listing from a descriptor, or fed in pieces as they come, once or again from its start.
//
//   ListingReading    one reading fed the bytes as they come
//   ListingSource     a descriptor read in blocks, a pipe kept in an unnamed copy for a
//                     second reading, and rewinding
//   readListing       the whole listing from a descriptor or a path, read by fields on request
//   ListingFile       opening a listing
#include "conversion/listing_source.h"

#include "conversion/operating_system.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace sec2qlm {
namespace {

// Small enough to stay in the cache between being read and being converted.
constexpr std::size_t ReadBlockSize = 128 * 1024;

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

ListingReading::ListingReading(const TextSink& sink, ListingLayout reading,
                               bool countLinesLikeWorlds)
    : reader_(sink, reading, countLinesLikeWorlds) {}

bool ListingReading::feed(std::string_view bytes) {
    bytesRead_ += bytes.size();
    reader_.feed(bytes);
    return !reader_.gaveUp();
}

ListingReport ListingReading::finish() {
    reader_.finish();
    ListingReport outcome = report();
    if (bytesRead_ == 0)
        outcome.status = ListingStatus::Empty;
    return outcome;
}

ListingReport ListingReading::failed(std::error_code error) {
    ListingReport outcome = report();
    outcome.status = ListingStatus::ReadError;
    outcome.error = error;
    return outcome;
}

ListingReport ListingReading::report() const {
    ListingReport report;
    report.clue = reader_.clue();
    report.missingFields = reader_.missingFields();
    report.unplacedRows = reader_.unplacedRows();
    report.cutShort = reader_.cutShort();
    report.oddRows = reader_.oddRows();
    report.oddLines = reader_.oddLines();
    report.notes = reader_.notes();
    report.unplacedLines = reader_.unplacedLines();
    report.layout = reader_.layout();
    report.linesRead = reader_.linesRead();
    report.worldsConverted = reader_.worldsConverted();
    report.linesLikeWorlds = reader_.linesLikeWorlds();
    report.headerFound = reader_.headerFound();
    report.bytesRead = bytesRead_;
    if (reader_.linesRead() > 0)
        report.status = ListingStatus::Converted;
    else if (reader_.gaveUp())
        report.status = ListingStatus::NotAListing;
    else if (!reader_.headerFound())
        report.status = ListingStatus::NoRuler;
    else if (reader_.layout() == ListingLayout::Ruler)
        report.status = ListingStatus::NothingAfterRuler;
    else
        report.status = ListingStatus::NothingAfterHeader;
    return report;
}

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

ListingSource::~ListingSource() = default;

ListingReport ListingSource::read(const TextSink& sink, ListingLayout layout,
                                  bool countLinesLikeWorlds, const ReadProgress& watch,
                                  std::uint64_t countedBefore) {
    ListingReading reading(sink, layout, countLinesLikeWorlds);
    ProgressCount progress(watch, countedBefore);
    // Only the first reading of a pipe is kept: a later one reads the copy.
    Spool* const spool = readOnce_ ? nullptr : spool_.get();
    const int fd = readOnce_ && spool_ ? spool_->fd() : fd_;
    readOnce_ = true;
    std::vector<char> block(ReadBlockSize);
    for (;;) {
        std::error_code error;
        const std::int64_t n = readSome(fd, block.data(), block.size(), error);
        if (n < 0)
            return reading.failed(error);
        const std::string_view bytes{block.data(), static_cast<std::size_t>(n)};
        if (bytes.empty())
            return reading.finish();
        if (spool)
            spool->keep(bytes);
        if (!reading.feed(bytes))
            return reading.report();
        if (!progress.goOn(bytes.size())) {
            ListingReport report = reading.report();
            report.status = ListingStatus::Stopped;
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

} // namespace sec2qlm
