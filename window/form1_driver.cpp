// Performing the decisions' requests for a desktop window.
//
//   commands     what a window forwards, as events
//   requests     each one performed on the view, or as work in the background
//   work         reading a listing, and writing the document or the listing into a file
#include "window/form1_driver.h"

#include "conversion/messages.h"

#include <type_traits>
#include <utility>

namespace sec2qlm {
namespace {

// Shows the busy cursor on the view for as long as it lives.
class Busy {
public:
    explicit Busy(Form1View& view)
        : view_(view) {
        view_.showBusy(true);
    }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;
    ~Busy() { view_.showBusy(false); }

private:
    Form1View& view_;
};

} // namespace

// Opened once, for every reading that follows: a named pipe has its bytes only once.
struct Form1Driver::Listing {
    ListingFile file;
    FileFacts facts;
    std::optional<ListingSource> source;
    ListingReport last; // the last reading's report, to go back from
};

Form1Driver::Form1Driver(Form1View& view, std::size_t boxLimit, OutputSystem& system)
    : view_(view)
    , system_(system)
    , logic_(boxLimit, system) {
    for (const Form1Request& request : logic_.start())
        perform(request);
}

Form1Driver::~Form1Driver() = default;

// ---- Commands

void Form1Driver::load() {
    handle(event::LoadPressed{});
}

void Form1Driver::save() {
    handle(event::SavePressed{});
}

void Form1Driver::loadListing(const std::string& path) {
    handle(event::ListingNamed{path});
}

void Form1Driver::drop(const std::string& path) {
    handle(event::ListingDropped{path});
}

bool Form1Driver::mayQuit() {
    quit_ = false;
    handle(event::QuitPressed{});
    return quit_;
}

// ---- Requests

// Every answer is given at once, so each event's requests are performed before the next event
// is handed in; an answer that a request gives is the next event.
void Form1Driver::handle(const Form1Event& event) {
    for (const Form1Request& request : logic_.handle(event))
        perform(request);
}

void Form1Driver::perform(const Form1Request& request) {
    std::visit(
        [this](const auto& r) {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, request::AskOpenFile>) {
                handle(event::FileChosen{view_.askOpenFile(r.filter)});
            } else if constexpr (std::is_same_v<R, request::AskSaveFile>) {
                handle(event::FileChosen{view_.askSaveFile(r.filter, r.proposal)});
            } else if constexpr (std::is_same_v<R, request::Tell>) {
                view_.tell(r.message, r.kind);
            } else if constexpr (std::is_same_v<R, request::Ask>) {
                std::size_t index = r.answers.size() - 1; // closed: the last answer
                if (r.answers.size() == 2)
                    index = view_.ask(r.question, r.answers[0], r.answers[1],
                                      r.byDefault == 0 ? Default::Yes : Default::No)
                                ? 0
                                : 1;
                else if (r.answers.size() == 3)
                    index = static_cast<std::size_t>(
                        view_.choose(r.question, r.answers[0], r.answers[1], r.answers[2]));
                handle(event::Answered{index});
            } else if constexpr (std::is_same_v<R, request::ReadListing>) {
                handle(event::ListingRead{read(r)});
            } else if constexpr (std::is_same_v<R, request::WriteDocument>) {
                handle(event::Written{writeDocument(r)});
            } else if constexpr (std::is_same_v<R, request::WriteListing>) {
                handle(event::Written{writeListing(r)});
            } else if constexpr (std::is_same_v<R, request::ShowDocument>) {
                const Busy busy(view_);
                view_.showDocument(document_);
                std::string().swap(document_);
            } else if constexpr (std::is_same_v<R, request::ClearDocument>) {
                view_.showDocument({});
            } else if constexpr (std::is_same_v<R, request::ShowControls>) {
                view_.showControls(r.controls);
            } else if constexpr (std::is_same_v<R, request::ShowTitle>) {
                view_.showTitle(r.title);
            } else if constexpr (std::is_same_v<R, request::ShowStatus>) {
                view_.showStatus(r.text, r.detail);
            } else if constexpr (std::is_same_v<R, request::Quit>) {
                quit_ = true;
            }
        },
        request);
}

// ---- Work

// Reads the listing for the box. A conversion that outgrows the box stops the reading at once:
// what it holds is of no use then.
ReadOutcome Form1Driver::read(const request::ReadListing& what) {
    ReadOutcome outcome;
    std::string().swap(document_);
    if (!what.again || !listing_) {
        listing_ = std::make_unique<Listing>();
        if (const std::error_code error = listing_->file.open(what.path)) {
            outcome.cannotOpen = error;
            listing_.reset();
            return outcome;
        }
        std::error_code error;
        const std::optional<FileFacts> facts = factsOf(listing_->file.fd(), error);
        if (!facts) {
            outcome.cannotRead = error;
            listing_.reset();
            return outcome;
        }
        listing_->facts = *facts;
        listing_->source.emplace(listing_->file.fd(), true);
    } else if (std::optional<ListingReport> failure = listing_->source->rewind(listing_->last)) {
        outcome.report = *failure;
        outcome.report.linesRead = 0; // nothing of this reading to show
        outcome.report.worldsConverted = 0;
        return outcome;
    }
    outcome.listing = listing_->facts.identity;
    WorkProgress progress;
    progress.total = listing_->facts.size;
    const TextSink sink = [this, &outcome, limit = what.limit](std::string_view piece) {
        if (document_.size() + piece.size() > limit)
            outcome.tooLarge = true;
        else
            document_.append(piece);
    };
    const ReadProgress watch = [&progress, &outcome](std::uint64_t bytesRead) {
        progress.done = bytesRead;
        return !progress.cancelled && !outcome.tooLarge;
    };
    view_.runInBackground(what.caption, progress, [&] {
        outcome.report = listing_->source->read(sink, what.layout, true, watch);
    });
    listing_->last = outcome.report;
    if (outcome.tooLarge)
        std::string().swap(document_);
    outcome.cancelled = progress.cancelled;
    return outcome;
}

WriteOutcome Form1Driver::writeDocument(const request::WriteDocument& what) {
    std::string bytes;
    {
        const Busy busy(view_);
        bytes = view_.document();
    }
    std::error_code error;
    OutputFile file(system_);
    WorkProgress progress;
    progress.total = bytes.size();
    view_.runInBackground(what.caption, progress, [&] {
        constexpr std::size_t Piece = 1024 * 1024;
        error = file.open(what.path);
        for (std::size_t at = 0; !error && at < bytes.size() && !progress.cancelled; at += Piece) {
            error = file.write(std::string_view(bytes).substr(at, Piece));
            progress.done = at;
        }
        if (!error && !progress.cancelled)
            error = file.commit();
    });
    WriteOutcome outcome;
    if (error)
        outcome.failure = writeFailure(what.path, error, file);
    outcome.cancelled = progress.cancelled;
    return outcome;
}

WriteOutcome Form1Driver::writeListing(const request::WriteListing& what) {
    WriteOutcome outcome;
    if (!listing_)
        return outcome;
    if (std::optional<ListingReport> failure = listing_->source->rewind(listing_->last)) {
        outcome.report = *failure;
        return outcome;
    }
    OutputFile file(system_);
    std::error_code error;
    WorkProgress progress;
    progress.total = listing_->facts.size;
    view_.runInBackground(what.caption, progress, [&] {
        error = file.open(what.path);
        if (error)
            return;
        const TextSink sink = [&file, &error](std::string_view piece) {
            if (!error)
                error = file.write(piece);
        };
        const ReadProgress watch = [&progress, &error](std::uint64_t bytesRead) {
            progress.done = bytesRead;
            return !progress.cancelled && !error;
        };
        outcome.report = listing_->source->read(sink, what.layout, false, watch);
        if (!error && outcome.report.status == ListingStatus::Converted)
            error = file.commit();
    });
    listing_->last = outcome.report;
    if (error)
        outcome.failure = writeFailure(what.path, error, file);
    outcome.cancelled = progress.cancelled;
    return outcome;
}

} // namespace sec2qlm
