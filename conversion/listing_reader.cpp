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

constexpr std::size_t ReadBlockSize = 128 * 1024;

// A line longer than this can be neither ruler form, and no column that the conversion reads
// lies beyond it, so a line that runs across blocks is kept only up to here. That bounds memory
// for any input, a file without a single line end included.
constexpr std::size_t KeptLineLength = 128;
static_assert(KeptLineLength > ColumnRuler.size() + 1);
static_assert(KeptLineLength >= StarsStart + 3 * StarCellWidth);

constexpr std::string_view CrLf = "\r\n";

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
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

std::error_code lastError() { return {errno, std::generic_category()}; }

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

ListingReader::ListingReader(WorldSink sink) : sink_(std::move(sink)) {
    converted_.reserve(FullLineLength);
}

void ListingReader::handleLine(std::string_view line) {
    if (!rulerFound_) {
        rulerFound_ = isColumnRuler(line);
        return;
    }
    ++linesRead_;
    if (line.empty())
        return;
    converted_.clear();
    appendConvertedLine(converted_, line);
    ++worldsConverted_;
    sink_(converted_);
}

void ListingReader::keepPartialLine(std::string_view bytes) {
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
    // The next LF is remembered across lines so that a file of lone CRs is not rescanned for
    // an LF at every line.
    const auto findLf = [end](const char* from) {
        const void* lf = std::memchr(from, '\n', static_cast<std::size_t>(end - from));
        return lf ? static_cast<const char*>(lf) : end;
    };
    const char* nextLf = findLf(pos);
    while (pos != end) {
        if (nextLf < pos)
            nextLf = findLf(pos);
        const char* eol = static_cast<const char*>(std::memchr(pos, '\r', nextLf - pos));
        if (!eol)
            eol = nextLf;
        if (eol == end) {
            keepPartialLine({pos, static_cast<std::size_t>(end - pos)});
            return;
        }
        const std::string_view piece(pos, static_cast<std::size_t>(eol - pos));
        if (hasPartial_) {
            keepPartialLine(piece);
            handleLine(partial_);
            partial_.clear();
            hasPartial_ = false;
        } else {
            handleLine(piece);
        }
        pos = eol + 1;
        if (*eol == '\r') {
            if (pos == end)
                afterCr_ = true;
            else if (*pos == '\n')
                ++pos;
        }
    }
}

void ListingReader::finish() {
    if (hasPartial_) {
        handleLine(partial_);
        partial_.clear();
        hasPartial_ = false;
    }
    afterCr_ = false;
}

ListingReport readListing(int fd, const WorldSink& sink) {
    ListingReader reader(sink);
    std::vector<char> block(ReadBlockSize);
    for (;;) {
        const ssize_t n = ::read(fd, block.data(), block.size());
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ListingReport report = reportAtEnd(reader);
            report.status = ListingStatus::ReadError;
            report.error = lastError();
            return report;
        }
        reader.feed({block.data(), static_cast<std::size_t>(n)});
    }
    reader.finish();
    return reportAtEnd(reader);
}

ListingReport readListing(const std::string& path, const WorldSink& sink) {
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
    outcome.report = readListing(path, [&outcome](std::string_view line) {
        if (!outcome.text.empty())
            outcome.text.append(CrLf);
        outcome.text.append(line);
    });
    outcome.linesRead = outcome.report.linesRead;
    return outcome;
}

} // namespace sec2qlm
