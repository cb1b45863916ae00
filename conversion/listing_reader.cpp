#include "conversion/listing_reader.h"

#include "conversion/byte_words.h"
#include "conversion/field_pattern.h"
#include "conversion/file_system.h"
#include "conversion/line_layout.h"
#include "conversion/output_writer.h"
#include "conversion/windows1252.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace sec2qlm {
namespace {

constexpr std::string_view CrLf = "\r\n";

static_assert(MaxLineLength > ColumnRuler.size() + 1);
static_assert(MaxLineLength >= ColumnsReach);

// Converted text is handed on in chunks of about this size.
constexpr std::size_t PendingChunk = 256 * 1024;
constexpr std::size_t PendingRoom = PendingChunk + CrLf.size() + ConvertedLineRoom;

// Small enough to stay in the cache between being read and being converted.
constexpr std::size_t ReadBlockSize = 128 * 1024;

constexpr std::uint64_t HighBits = 0x8080808080808080;

bool isAscii(std::string_view text) {
    std::uint64_t any = 0;
    std::size_t i = 0;
    for (; i + sizeof any <= text.size(); i += sizeof any)
        any |= loadWord(text.data() + i);
    for (; i < text.size(); ++i)
        any |= static_cast<unsigned char>(text[i]);
    return (any & HighBits) == 0;
}

// What a whole piece of text holds, found in one pass: most pieces need no look at each line.
PieceTraits traitsOf(std::string_view text, bool quotesMatter) {
    constexpr std::size_t Word = sizeof(std::uint64_t);
    std::uint64_t high = 0, quotes = 0;
    std::size_t i = 0;
    if (quotesMatter) {
        for (; i + 2 * Word <= text.size(); i += 2 * Word) {
            const std::uint64_t a = loadWord(text.data() + i);
            const std::uint64_t b = loadWord(text.data() + i + Word);
            high |= a | b;
            quotes |= bytesEqual(a, TabLayout::Quote) | bytesEqual(b, TabLayout::Quote);
        }
    } else {
        std::uint64_t a = 0, b = 0, c = 0, d = 0; // four at a time, each on its own
        for (; i + 4 * Word <= text.size(); i += 4 * Word) {
            a |= loadWord(text.data() + i);
            b |= loadWord(text.data() + i + Word);
            c |= loadWord(text.data() + i + 2 * Word);
            d |= loadWord(text.data() + i + 3 * Word);
        }
        high = a | b | c | d;
    }
    const std::string_view rest = text.substr(i);
    return {(high & HighBits) == 0 && isAscii(rest),
            quotesMatter && (quotes != 0 || rest.find(TabLayout::Quote) != std::string_view::npos)};
}

constexpr std::string_view Utf16LeMark = "\xFF\xFE";
constexpr std::string_view Utf16BeMark = "\xFE\xFF";
constexpr std::size_t MarkSize = 2;
constexpr char32_t ReplacementCharacter = 0xFFFD;

void appendUtf8(std::string& out, char32_t c) {
    const auto byte = [&out](char32_t b) { out += static_cast<char>(b); };
    if (c < 0x80) {
        byte(c);
    } else if (c < 0x800) {
        byte(0xC0 | (c >> 6));
        byte(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        byte(0xE0 | (c >> 12));
        byte(0x80 | ((c >> 6) & 0x3F));
        byte(0x80 | (c & 0x3F));
    } else {
        byte(0xF0 | (c >> 18));
        byte(0x80 | ((c >> 12) & 0x3F));
        byte(0x80 | ((c >> 6) & 0x3F));
        byte(0x80 | (c & 0x3F));
    }
}

bool isHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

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
    else if (reader.layout() == ListingLayoutKind::Ruler)
        report.status = ListingStatus::NothingAfterRuler;
    else
        report.status = ListingStatus::NothingAfterHeader;
    return report;
}

} // namespace

bool isColumnRuler(std::string_view line) {
    if (line.size() == ColumnRuler.size() + 1 && line.back() == RulerTrailer)
        line.remove_suffix(1);
    return line == ColumnRuler;
}

ListingReader::ListingReader(TextSink sink, ListingLayoutKind reading, bool countLinesLikeWorlds)
    : sink_(std::move(sink))
    , mode_(reading == ListingLayoutKind::Fields ? Mode::Fields : Mode::Detecting)
    , layout_(reading == ListingLayoutKind::Fields ? reading : ListingLayoutKind::Ruler)
    , countLinesLikeWorlds_(countLinesLikeWorlds)
    , pending_(std::make_unique_for_overwrite<char[]>(PendingRoom)) {}

bool ListingReader::headerFound() const {
    switch (mode_) {
    case Mode::Detecting:
    case Mode::Fields:
        return false;
    case Mode::Ruler:
        return rulerFound_;
    case Mode::Columns:
    case Mode::Tabs:
        break;
    }
    return true;
}

bool ListingReader::lookingForHeader() const {
    return mode_ == Mode::Detecting || (mode_ == Mode::Ruler && !rulerFound_);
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

void ListingReader::keepPartial(std::string_view bytes) {
    if (givesUpOn(bytes, partial_.size() + bytes.size()))
        return;
    hasPartial_ = true;
    const std::size_t room = MaxLineLength - std::min(partial_.size(), MaxLineLength);
    partial_.append(bytes.substr(0, room));
}

ListingClue ListingReader::clue() const {
    // Text of any kind has no zero bytes; UTF-16 has one in every other byte wherever it is
    // ASCII, as listings mostly are.
    const auto zeroAt = [this](std::size_t i) { return head_[i] == '\0'; };
    if (encoding_ != Encoding::Utf16Le && encoding_ != Encoding::Utf16Be &&
        head_.size() == MarkSize && zeroAt(0) != zeroAt(1))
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
    if (encoding_ == Encoding::Unknown) {
        const std::size_t taken = std::min(MarkSize - head_.size(), bytes.size());
        head_.append(bytes.substr(0, taken));
        bytes.remove_prefix(taken);
        if (head_.size() < MarkSize)
            return;
        if (head_ == Utf16LeMark) {
            encoding_ = Encoding::Utf16Le;
        } else if (head_ == Utf16BeMark) {
            encoding_ = Encoding::Utf16Be;
        } else {
            encoding_ = Encoding::Bytes;
            feedText(head_);
        }
    }
    if (encoding_ == Encoding::Bytes)
        feedText(bytes);
    else
        feedUtf16(bytes);
}

void ListingReader::feedUtf16(std::string_view bytes) {
    utf8_.clear();
    const auto take = [this](char first, char second) {
        const auto high =
            static_cast<unsigned char>(encoding_ == Encoding::Utf16Le ? second : first);
        const auto low =
            static_cast<unsigned char>(encoding_ == Encoding::Utf16Le ? first : second);
        const auto unit = static_cast<char16_t>(high << 8 | low);
        if (highSurrogate_ != 0) {
            const char16_t pending = std::exchange(highSurrogate_, 0);
            if (isLowSurrogate(unit)) {
                appendUtf8(utf8_, 0x10000 + ((char32_t{pending} - 0xD800) << 10) + (unit - 0xDC00));
                return;
            }
            appendUtf8(utf8_, ReplacementCharacter);
        }
        if (isHighSurrogate(unit))
            highSurrogate_ = unit;
        else
            appendUtf8(utf8_, isLowSurrogate(unit) ? ReplacementCharacter : unit);
    };
    std::size_t at = 0;
    if (oddByte_ && !bytes.empty()) {
        take(*oddByte_, bytes[0]);
        oddByte_.reset();
        at = 1;
    }
    for (; at + 1 < bytes.size(); at += 2)
        take(bytes[at], bytes[at + 1]);
    if (at < bytes.size())
        oddByte_ = bytes[at];
    feedText(utf8_);
}

void ListingReader::feedText(std::string_view bytes) {
    if (bytes.empty())
        return;
    piece_ = traitsOf(bytes, mode_ == Mode::Detecting || mode_ == Mode::Tabs);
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
        if (gaveUp())
            return;
        const std::string_view piece(pos, static_cast<std::size_t>(eol - pos));
        if (hasPartial_) {
            keepPartial(piece);
            const PieceTraits traits = std::exchange(piece_, PieceTraits{}); // begun earlier
            handleLine(partial_, partial_);
            piece_ = traits;
            partial_.clear();
            hasPartial_ = false;
        } else {
            handleLine(piece, {pos, static_cast<std::size_t>(end - pos)});
        }
        if (gaveUp())
            return;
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
    if (gaveUp())
        return;
    if (encoding_ == Encoding::Unknown) // a listing of a single byte
        feedText(head_);
    if (oddByte_ || highSurrogate_ != 0) { // UTF-16 cut short
        oddByte_.reset();
        highSurrogate_ = 0;
        utf8_.clear();
        appendUtf8(utf8_, ReplacementCharacter);
        feedText(utf8_);
    }
    if (hasPartial_) {
        piece_ = PieceTraits{};
        handleLine(partial_, partial_);
        partial_.clear();
        hasPartial_ = false;
    }
    afterCr_ = false;
    flush();
}

void ListingReader::handleLine(std::string_view line, std::string_view readable) {
    ++lineNumber_;
    if (givesUpOn(line, line.size()))
        return;
    line = line.substr(0, MaxLineLength); // as a line that runs across blocks is kept
    switch (mode_) {
    case Mode::Ruler:
        handleRulerLine(line, readable);
        break;
    case Mode::Detecting:
        detectLayout(line, readable);
        break;
    case Mode::Columns:
    case Mode::Tabs:
        handleRow(line);
        break;
    case Mode::Fields:
        handleFieldsLine(line);
        break;
    }
    firstLine_ = false;
}

// A world line of a ruler listing is decoded only when it is UTF-8 and not ASCII: a line of
// single bytes, as ruler listings mostly are, is read byte for byte, as it always was.
void ListingReader::handleRulerLine(std::string_view line, std::string_view readable) {
    if (!rulerFound_) {
        rulerFound_ = isColumnRuler(line);
        if (!rulerFound_ && countLinesLikeWorlds_)
            countIfLikeWorld(decoded(line));
        return;
    }
    ++linesRead_;
    if (line.empty())
        return;
    if (!piece_.ascii && !isAscii(line)) {
        decoded_.clear();
        if (appendSingleBytesFromUtf8(decoded_, line)) {
            appendConverted(decoded_, decoded_);
            return;
        }
    }
    appendConverted(line, readable);
}

void ListingReader::detectLayout(std::string_view line, std::string_view readable) {
    std::optional<ListingLayout> layout = detector_.take(decoded(line));
    if (!layout)
        return;
    if (std::holds_alternative<ColumnLayout>(*layout)) {
        mode_ = Mode::Columns;
        layout_ = ListingLayoutKind::Column;
        columns_ = std::get<ColumnLayout>(std::move(*layout));
    } else if (std::holds_alternative<TabLayout>(*layout)) {
        mode_ = Mode::Tabs;
        tabs_ = std::get<TabLayout>(std::move(*layout));
        layout_ = tabs_->separator() == TabLayout::Tab ? ListingLayoutKind::Tab
                                                       : ListingLayoutKind::Comma;
    } else {
        // The lines held back were blank, comments, or a header that was none: no ruler among
        // them, only perhaps a line that looks like a world.
        mode_ = Mode::Ruler;
        const std::optional<std::string>& header = detector_.candidateHeader();
        if (header && countLinesLikeWorlds_)
            countIfLikeWorld(*header);
        handleRulerLine(line, readable);
    }
}

void ListingReader::handleRow(std::string_view line) {
    line = decoded(line);
    if (isBlankLine(line) || isCommentLine(line))
        return;
    ++linesRead_;
    if (mode_ == Mode::Tabs) {
        appendWorld(tabs_->readRow(line, piece_.quotes));
        return;
    }
    bool placed = true;
    appendWorld(columns_->readRow(line, placed));
    if (!placed && ++unplacedRows_ <= UnplacedLinesKept)
        unplacedLines_.push_back(lineNumber_);
}

void ListingReader::handleFieldsLine(std::string_view line) {
    line = decoded(line);
    if (isSkippedByFieldPattern(line))
        return;
    if (const std::optional<WorldFields> world = matchWorldFields(line)) {
        ++linesRead_;
        appendWorld(*world);
    }
}

std::string_view ListingReader::decoded(std::string_view line) {
    if (firstLine_ && line.starts_with(ByteOrderMark) && mode_ != Mode::Ruler)
        line.remove_prefix(ByteOrderMark.size());
    if (piece_.ascii || isAscii(line))
        return line;
    decoded_.clear();
    return appendSingleBytesFromUtf8(decoded_, line) ? std::string_view(decoded_) : line;
}

void ListingReader::countIfLikeWorld(std::string_view decodedLine) {
    if (!isSkippedByFieldPattern(decodedLine) && matchWorldFields(decodedLine))
        ++linesLikeWorlds_;
}

void ListingReader::appendWorld(const WorldFields& world) {
    LegacyLine legacy;
    appendConverted(writeLegacyLine(legacy, world), {legacy.data(), legacy.size()});
}

void ListingReader::appendConverted(std::string_view line, std::string_view readable) {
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

namespace {

// Where the bytes of standard input go on the first reading, when a second one may be needed.
class Spool {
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

// Counts the bytes of one reading or two for a ReadProgress, and asks it whether to go on.
class ProgressCount {
public:
    explicit ProgressCount(const ReadProgress& progress)
        : progress_(progress) {}
    bool goOn(std::size_t more) {
        read_ += more;
        return !progress_ || progress_(read_);
    }

private:
    const ReadProgress& progress_;
    std::uint64_t read_ = 0;
};

ListingReport readPass(int fd, const TextSink& sink, ListingLayoutKind reading,
                       bool countLinesLikeWorlds, ProgressCount& progress, Spool* spool = nullptr) {
    ListingReader reader(sink, reading, countLinesLikeWorlds);
    std::vector<char> block(ReadBlockSize);
    bool empty = true;
    for (;;) {
        std::error_code error;
        const std::int64_t n = readSome(fd, block.data(), block.size(), error);
        if (n > 0) {
            empty = false;
            const std::string_view bytes(block.data(), static_cast<std::size_t>(n));
            if (spool)
                spool->keep(bytes);
            reader.feed(bytes);
            if (reader.gaveUp())
                return reportAtEnd(reader);
            if (!progress.goOn(bytes.size())) {
                ListingReport report = reportAtEnd(reader);
                report.status = ListingStatus::Stopped;
                return report;
            }
        } else if (n == 0) {
            reader.finish();
            ListingReport report = reportAtEnd(reader);
            if (empty)
                report.status = ListingStatus::Empty;
            return report;
        } else {
            ListingReport report = reportAtEnd(reader);
            report.status = ListingStatus::ReadError;
            report.error = error;
            return report;
        }
    }
}

} // namespace

ListingReport readListing(int fd, const TextSink& sink, RulerlessListings rulerless,
                          const ReadProgress& watch) {
    ProgressCount progress(watch);
    if (rulerless == RulerlessListings::Refuse)
        return readPass(fd, sink, ListingLayoutKind::Ruler, true, progress);
    // Whether a ruler comes is known only at the end, and nothing is converted before it: the
    // first reading hands nothing on when the listing turns out to have none.
    const std::optional<std::int64_t> start = offsetOf(fd);
    std::optional<Spool> spool;
    if (!start)
        spool.emplace();
    const ListingReport first =
        readPass(fd, sink, ListingLayoutKind::Ruler, false, progress, spool ? &*spool : nullptr);
    if (first.status != ListingStatus::NoRuler)
        return first;
    const auto failed = [&first](std::error_code error) {
        ListingReport report = first;
        report.status = ListingStatus::ReadError;
        report.error = error;
        return report;
    };
    if (spool && spool->error()) {
        ListingReport report = failed(spool->error());
        report.status = ListingStatus::CannotCopy;
        report.temporaryFolder = spool->folder();
        return report;
    }
    const int again = spool ? spool->fd() : fd;
    if (const std::error_code error = seekTo(again, spool ? 0 : *start))
        return failed(error);
    return readPass(again, sink, ListingLayoutKind::Fields, false, progress);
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
