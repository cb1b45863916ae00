// Reading and writing for a desktop window, on a thread of its own.
//
//   reading    the listing for the box, opened once for every reading that follows
//   writing    the box's text, or the listing read again, into a file put in place whole
#include "window/file_work.h"

#include "conversion/messages.h"

#include <utility>

namespace sec2qlm {

// Opened once, for every reading that follows: a named pipe has its bytes only once.
struct FileWork::Listing {
    ListingFile file;
    FileFacts facts;
    std::optional<ListingSource> source;
    ListingReport last; // the last reading's report, to go back from
};

FileWork::FileWork(OutputSystem& system)
    : system_(system) {}

// The thread is joined before the rest goes: it writes into it.
FileWork::~FileWork() {
    if (work_ && progress_)
        progress_->cancelled = true;
    work_.reset();
}

bool FileWork::finished() const {
    return work_ && work_->finished();
}

Form1Event FileWork::outcome() {
    const std::unique_ptr<BackgroundWork> work = std::move(work_);
    work->join();
    return std::exchange(outcome_, nullptr)();
}

// ---- Reading

// A conversion that outgrows the box stops the reading at once: what it holds is of no use
// then.
std::optional<Form1Event> FileWork::read(const request::ReadListing& what, WorkProgress& progress,
                                         std::string& document, std::function<void()> ended) {
    read_ = ReadOutcome{};
    if (!what.again || !listing_) {
        listing_ = std::make_unique<Listing>();
        if (const std::error_code error = listing_->file.open(what.path)) {
            read_.cannotOpen = error;
            listing_.reset();
            return event::ListingRead{std::move(read_)};
        }
        std::error_code error;
        const std::optional<FileFacts> facts = factsOf(listing_->file.fd(), error);
        if (!facts) {
            read_.cannotRead = error;
            listing_.reset();
            return event::ListingRead{std::move(read_)};
        }
        listing_->facts = *facts;
        listing_->source.emplace(listing_->file.fd(), true);
    } else if (std::optional<ListingReport> failure = listing_->source->rewind(listing_->last)) {
        read_.report = *failure;
        read_.report.linesRead = 0; // nothing of this reading to show
        read_.report.worldsConverted = 0;
        return event::ListingRead{std::move(read_)};
    }
    read_.listing = listing_->facts.identity;
    read_.size = listing_->facts.size;
    progress_ = &progress;
    progress.total = listing_->facts.size;
    document_ = &document;
    outcome_ = [this] {
        listing_->last = read_.report;
        if (read_.tooLarge)
            std::string().swap(*document_);
        read_.cancelled = progress_->cancelled;
        return Form1Event{event::ListingRead{std::move(read_)}};
    };
    work_ = std::make_unique<BackgroundWork>(
        [this, layout = what.layout, limit = what.limit] {
            const TextSink sink = [this, limit](std::string_view piece) {
                if (document_->size() + piece.size() > limit)
                    read_.tooLarge = true;
                else
                    document_->append(piece);
            };
            const ReadProgress watch = [this](std::uint64_t bytesRead) {
                progress_->done = bytesRead;
                return !progress_->cancelled && !read_.tooLarge;
            };
            read_.report = listing_->source->read(sink, layout, true, watch);
        },
        std::move(ended));
    return std::nullopt;
}

// ---- Writing

void FileWork::beginOutput(const std::string& path, WorkProgress& progress, std::uint64_t total) {
    path_ = path;
    output_ = std::make_unique<OutputFile>(system_);
    writeError_ = {};
    committed_ = false;
    progress_ = &progress;
    progress.total = total;
}

void FileWork::commit() {
    if (writeError_)
        return;
    writeError_ = output_->commit();
    committed_ = !writeError_;
}

Form1Event FileWork::endOutput() {
    if (writeError_)
        written_.failure = writeFailure(path_, writeError_, *output_);
    // A Cancel that came once the file was in place came too late: it was saved.
    written_.cancelled = progress_->cancelled && !committed_;
    output_.reset();
    return event::Written{std::move(written_)};
}

std::optional<Form1Event> FileWork::writeDocument(const std::string& path,
                                                  const std::string& document,
                                                  WorkProgress& progress,
                                                  std::function<void()> ended) {
    beginOutput(path, progress, document.size());
    written_ = WriteOutcome{};
    outcome_ = [this] { return endOutput(); };
    work_ = std::make_unique<BackgroundWork>(
        [this, &document] {
            constexpr std::size_t Piece = 1024 * 1024;
            const std::string_view bytes = document;
            writeError_ = output_->open(path_);
            for (std::size_t at = 0; !writeError_ && at < bytes.size() && !progress_->cancelled;
                 at += Piece) {
                writeError_ = output_->write(bytes.substr(at, Piece));
                progress_->done = at;
            }
            if (!progress_->cancelled)
                commit();
        },
        std::move(ended));
    return std::nullopt;
}

// The listing read again from its start, straight into the file, as the batch command does.
std::optional<Form1Event> FileWork::writeListing(const request::WriteListing& what,
                                                 WorkProgress& progress,
                                                 std::function<void()> ended) {
    written_ = WriteOutcome{};
    if (!listing_)
        return event::Written{std::move(written_)};
    if (std::optional<ListingReport> failure = listing_->source->rewind(listing_->last)) {
        written_.report = *failure;
        return event::Written{std::move(written_)};
    }
    beginOutput(what.path, progress, listing_->facts.size);
    outcome_ = [this] {
        listing_->last = written_.report;
        return endOutput();
    };
    work_ = std::make_unique<BackgroundWork>(
        [this, layout = what.layout] {
            writeError_ = output_->open(path_);
            if (writeError_)
                return;
            const TextSink sink = [this](std::string_view piece) {
                if (!writeError_)
                    writeError_ = output_->write(piece);
            };
            const ReadProgress watch = [this](std::uint64_t bytesRead) {
                progress_->done = bytesRead;
                return !progress_->cancelled && !writeError_;
            };
            written_.report = listing_->source->read(sink, layout, false, watch);
            if (written_.report.status == ListingStatus::Converted)
                commit();
        },
        std::move(ended));
    return std::nullopt;
}

void FileWork::releaseListing() {
    if (!work_ || finished())
        listing_.reset();
}

} // namespace sec2qlm
