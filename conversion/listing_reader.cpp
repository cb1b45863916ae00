#include "conversion/listing_reader.h"

#include "conversion/line_layout.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace sec2qlm {
namespace {

constexpr std::string_view CrLf = "\r\n";

// A line longer than this can be neither ruler form, and no column that the conversion reads
// lies beyond it, so a line that runs across blocks is kept only up to here. That bounds memory
// for any input, a file without a single line end included.
constexpr std::size_t KeptLineLength = 128;
static_assert(KeptLineLength > ColumnRuler.size() + 1);
static_assert(KeptLineLength >= ColumnsReach);

// Converted text is handed on in chunks of about this size.
constexpr std::size_t PendingChunk = 256 * 1024;
constexpr std::size_t PendingRoom = PendingChunk + CrLf.size() + ConvertedLineRoom;

// Small enough to stay in the cache between being read and being converted.
constexpr std::size_t ReadBlockSize = 128 * 1024;

std::error_code lastError() {
    return {errno, std::generic_category()};
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

ListingReport reportAtEnd(const ListingReader& reader) {
    ListingReport report;
    report.linesRead = reader.linesRead();
    report.worldsConverted = reader.worldsConverted();
    if (!reader.rulerFound())
        report.status = ListingStatus::NoRuler;
    else if (reader.linesRead() == 0)
        report.status = ListingStatus::NothingAfterRuler;
    else
        report.status = ListingStatus::Converted;
    return report;
}

} // namespace

bool isColumnRuler(std::string_view line) {
    if (line.size() == ColumnRuler.size() + 1 && line.back() == RulerTrailer)
        line.remove_suffix(1);
    return line == ColumnRuler;
}

ListingReader::ListingReader(TextSink sink)
    : sink_(std::move(sink))
    , pending_(std::make_unique_for_overwrite<char[]>(PendingRoom)) {}

void ListingReader::keepPartial(std::string_view bytes) {
    hasPartial_ = true;
    const std::size_t room = KeptLineLength - std::min(partial_.size(), KeptLineLength);
    partial_.append(bytes.substr(0, room));
}

void ListingReader::feed(std::string_view bytes) {
    if (bytes.empty())
        return;
    const char* pos = bytes.data();
    const char* const end = pos + bytes.size();
    if (afterCr_) {
        afterCr_ = false;
        if (*pos == '\n')
            ++pos;
    }
    // The next CR and the next LF are each remembered until passed, so that the bytes are not
    // searched again at every line for a line end that they do not use.
    const auto find = [end](const char* from, char c) {
        const void* at = std::memchr(from, c, static_cast<std::size_t>(end - from));
        return at ? static_cast<const char*>(at) : end;
    };
    const char* nextCr = find(pos, '\r');
    const char* nextLf = find(pos, '\n');
    while (pos != end) {
        if (nextCr < pos)
            nextCr = find(pos, '\r');
        if (nextLf < pos)
            nextLf = find(pos, '\n');
        const char* const eol = std::min(nextCr, nextLf);
        if (eol == end) {
            keepPartial({pos, static_cast<std::size_t>(end - pos)});
            break;
        }
        const std::string_view piece(pos, static_cast<std::size_t>(eol - pos));
        if (hasPartial_) {
            keepPartial(piece);
            handleLine(partial_, partial_);
            partial_.clear();
            hasPartial_ = false;
        } else {
            handleLine(piece, {pos, static_cast<std::size_t>(end - pos)});
        }
        pos = eol + 1;
        if (*eol == '\r') {
            if (pos == end)
                afterCr_ = true;
            else if (*pos == '\n')
                ++pos;
        }
    }
    flush();
}

void ListingReader::finish() {
    if (hasPartial_) {
        handleLine(partial_, partial_);
        partial_.clear();
        hasPartial_ = false;
    }
    afterCr_ = false;
    flush();
}

void ListingReader::handleLine(std::string_view line, std::string_view readable) {
    if (!rulerFound_) {
        rulerFound_ = isColumnRuler(line);
        return;
    }
    ++linesRead_;
    if (line.empty())
        return;
    if (pendingSize_ >= PendingChunk)
        flush();
    if (worldsConverted_ > 0) {
        std::memcpy(pending_.get() + pendingSize_, CrLf.data(), CrLf.size());
        pendingSize_ += CrLf.size();
    }
    const std::span<char, ConvertedLineRoom> room(pending_.get() + pendingSize_, ConvertedLineRoom);
    pendingSize_ += writeConvertedLine(room, line, readable);
    ++worldsConverted_;
}

void ListingReader::flush() {
    if (pendingSize_ == 0)
        return;
    sink_({pending_.get(), pendingSize_});
    pendingSize_ = 0;
}

ListingReport readListing(int fd, const TextSink& sink) {
    ListingReader reader(sink);
    std::vector<char> block(ReadBlockSize);
    for (;;) {
        const ssize_t n = ::read(fd, block.data(), block.size());
        if (n > 0) {
            reader.feed({block.data(), static_cast<std::size_t>(n)});
        } else if (n == 0) {
            reader.finish();
            return reportAtEnd(reader);
        } else if (errno != EINTR) {
            ListingReport report = reportAtEnd(reader);
            report.status = ListingStatus::ReadError;
            report.error = lastError();
            return report;
        }
    }
}

ListingReport readListing(const std::string& path, const TextSink& sink) {
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return {.status = ListingStatus::CannotOpen, .error = lastError()};
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        return {.status = ListingStatus::CannotOpen, .error = lastError()};
    if (S_ISDIR(info.st_mode))
        return {.status = ListingStatus::CannotOpen,
                .error = std::make_error_code(std::errc::is_a_directory)};
    return readListing(file.get(), sink);
}

LoadOutcome convertListing(const std::string& path) {
    LoadOutcome outcome;
    outcome.report =
        readListing(path, [&outcome](std::string_view text) { outcome.text.append(text); });
    outcome.linesRead = outcome.report.linesRead;
    return outcome;
}

} // namespace sec2qlm
