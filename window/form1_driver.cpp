// Performing the decisions' requests, the same for every front end.
//
//   events      each one queued, and handled in turn once the one before it is done
//   requests    performed in order; one that waits (a question, work, the box) holds the rest
//   work        reading a listing, and writing the box's text or the listing into a file, on a
//               thread of its own, with its progress
//   the box     filled and read back a piece at a time, the window answering between pieces
#include "window/form1_driver.h"

#include "conversion/messages.h"

#include <algorithm>
#include <chrono>
#include <type_traits>
#include <utility>

namespace sec2qlm {
namespace {

std::int64_t steadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

template <class T> bool holds(const Form1Event& event) {
    return std::holds_alternative<T>(event);
}

} // namespace

Form1Driver::Form1Driver(Form1View& view, Form1Settings settings, OutputSystem& system)
    : view_(view)
    , settings_(std::move(settings))
    , logic_(settings_.boxLimit, system) {
    if (!settings_.clock)
        settings_.clock = steadyMilliseconds;
    for (Form1Request& request : logic_.start())
        requests_.push_back(std::move(request));
    post(Wake{}); // performs the first requests; a wake with nothing under way does nothing
}

// Work on a thread is stopped before the rest goes: it writes into the members.
Form1Driver::~Form1Driver() {
    progress_.cancelled = true;
    settings_.files.reset();
}

bool Form1Driver::busy() const {
    return activity_ != Activity::None || !requests_.empty() || !events_.empty() || logic_.busy();
}

// ---- Events

void Form1Driver::load() {
    post(Form1Event{event::LoadPressed{}});
}
void Form1Driver::save() {
    post(Form1Event{event::SavePressed{}});
}
void Form1Driver::quit() {
    post(Form1Event{event::QuitPressed{}});
}
void Form1Driver::closeWindow() {
    post(Close{});
}
void Form1Driver::loadListing(const std::string& path) {
    post(Form1Event{event::ListingNamed{path}});
}
void Form1Driver::drop(const std::string& path) {
    post(Form1Event{event::ListingDropped{path}});
}
void Form1Driver::fileChosen(std::optional<std::string> path) {
    post(Form1Event{event::FileChosen{std::move(path)}});
}
void Form1Driver::told() {
    post(Told{});
}
void Form1Driver::answered(std::size_t index) {
    post(Form1Event{event::Answered{index}});
}
void Form1Driver::cancel() {
    post(Cancel{});
}
void Form1Driver::wake() {
    post(Wake{});
}
void Form1Driver::workEnded() {
    post(WorkEnded{});
}
void Form1Driver::boxTaken(std::string bytes, std::size_t next, bool end) {
    post(BoxTaken{std::move(bytes), next, end});
}
void Form1Driver::listingPiece(std::string bytes, std::uint64_t size, bool failed) {
    post(ListingPiece{std::move(bytes), size, failed});
}
void Form1Driver::outputEnded(std::string failure) {
    post(OutputEnded{std::move(failure)});
}

// An event that comes while another is handled (from inside a primitive that answered at once)
// is queued: the driver is never re-entered. Events go first; then the requests, in order, for
// as long as none of them waits; a close kept for the end of work goes last.
void Form1Driver::post(Event event) {
    events_.push_back(std::move(event));
    if (handling_)
        return;
    handling_ = true;
    struct Done {
        bool& handling;
        ~Done() { handling = false; }
    } done{handling_};
    for (;;) {
        if (!events_.empty()) {
            const Event next = std::move(events_.front());
            events_.pop_front();
            dispatch(next);
        } else if (activity_ == Activity::None && !requests_.empty()) {
            const Form1Request next = std::move(requests_.front());
            requests_.pop_front();
            perform(next);
        } else if (activity_ == Activity::None && closeAfterWork_) {
            closeAfterWork_ = false;
            handOn(event::QuitPressed{});
        } else {
            break;
        }
    }
    // Nothing asked, nothing under way: no reading of the listing can follow (one that does,
    // the listing read again, is asked for while a question or the reading before it waits).
    if (activity_ == Activity::None && requests_.empty() && settings_.files)
        settings_.files->releaseListing();
}

void Form1Driver::dispatch(const Event& event) {
    if (const auto* e = std::get_if<Form1Event>(&event)) {
        const bool answer = holds<event::FileChosen>(*e) || holds<event::Answered>(*e);
        if (answer) {
            if (activity_ != Activity::Question)
                return; // nothing asked for it
            activity_ = Activity::None;
        } else if (activity_ != Activity::None || !requests_.empty()) {
            return; // no command starts while the one before it is under way
        }
        handOn(*e);
    } else if (std::holds_alternative<Close>(event)) {
        // Closing cancels work, and is carried out once all that is under way has ended: the
        // work, the box, or a question, which is answered first.
        if (activity_ == Activity::Working || activity_ == Activity::Filling)
            progress_.cancelled = true;
        if (activity_ != Activity::None || !requests_.empty())
            closeAfterWork_ = true;
        else
            handOn(event::QuitPressed{});
    } else if (std::holds_alternative<Told>(event)) {
        if (activity_ == Activity::Question)
            activity_ = Activity::None;
    } else if (std::holds_alternative<Cancel>(event)) {
        if (activity_ == Activity::Working || activity_ == Activity::Filling)
            progress_.cancelled = true;
    } else if (std::holds_alternative<WorkEnded>(event)) {
        endWork();
    } else if (const auto* taken = std::get_if<BoxTaken>(&event)) {
        onTaken(*taken);
    } else if (const auto* piece = std::get_if<ListingPiece>(&event)) {
        onPiece(*piece);
    } else if (const auto* ended = std::get_if<OutputEnded>(&event)) {
        onOutputEnded(*ended);
    } else {
        onWake();
    }
}

void Form1Driver::handOn(const Form1Event& event) {
    for (Form1Request& request : logic_.handle(event))
        requests_.push_back(std::move(request));
}

// ---- Requests

void Form1Driver::perform(const Form1Request& request) {
    std::visit(
        [this](const auto& r) {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, request::AskOpenFile>) {
                activity_ = Activity::Question;
                view_.askOpenFile(r.filter);
            } else if constexpr (std::is_same_v<R, request::AskSaveFile>) {
                activity_ = Activity::Question;
                view_.askSaveFile(r.filter, r.proposal);
            } else if constexpr (std::is_same_v<R, request::Tell>) {
                activity_ = Activity::Question;
                view_.tell(r.message, r.kind);
            } else if constexpr (std::is_same_v<R, request::Ask>) {
                activity_ = Activity::Question;
                view_.ask(r.question, r.answers, r.byDefault);
            } else if constexpr (std::is_same_v<R, request::ReadListing>) {
                std::string().swap(document_);
                read_ = ReadOutcome{};
                caption_ = r.caption;
                if (!settings_.files)
                    readAListing(r.layout, r.again, r.limit, false);
                else
                    startWork(r.caption, settings_.files->read(r, progress_, document_, ended()));
            } else if constexpr (std::is_same_v<R, request::WriteDocument>) {
                // The box's text is taken first, the box read-only meanwhile.
                writeTo_ = r.path;
                writeCaption_ = r.caption;
                std::string().swap(document_);
                next_ = 0;
                begin(Activity::Taking);
                takeNext();
            } else if constexpr (std::is_same_v<R, request::WriteListing>) {
                written_ = WriteOutcome{};
                caption_ = r.caption;
                if (!settings_.files)
                    readAListing(r.layout, true, 0, true);
                else
                    startWork(r.caption, settings_.files->writeListing(r, progress_, ended()));
            } else if constexpr (std::is_same_v<R, request::ShowDocument>) {
                // The box is filled once it shows: showing a box already full takes a window as
                // long as filling it.
                view_.clearBox();
                pieces_ = form1::piecesForTheBox(document_, settings_.boxPieceBytes);
                next_ = 0;
                if (pieces_.empty()) {
                    std::string().swap(document_);
                    handOn(event::DocumentShown{});
                    return;
                }
                // Filling is work like reading: it shows its progress once it lasts, and a
                // Cancel or a close stops it. The reading's caption still says what it is.
                progress_.cancelled = false;
                progressShown_ = false;
                workStarted_ = settings_.clock();
                begin(Activity::Filling);
                wakeIn(0); // the clearing apart from the first piece
            } else if constexpr (std::is_same_v<R, request::ClearDocument>) {
                view_.clearBox();
            } else if constexpr (std::is_same_v<R, request::ShowControls>) {
                controls_ = r.controls;
                view_.showControls(controls_);
                view_.focusOnBox(controls_.focusInBox);
            } else if constexpr (std::is_same_v<R, request::ShowTitle>) {
                view_.showTitle(r.title);
            } else if constexpr (std::is_same_v<R, request::ShowStatus>) {
                view_.showStatus(r.text, r.detail);
            } else if constexpr (std::is_same_v<R, request::Quit>) {
                closing_ = true;
                view_.closeNow();
            }
        },
        request);
}

// While work runs, or the box fills or is read, no command starts and the box is not edited:
// the controls show it, and the cursor.
void Form1Driver::begin(Activity activity) {
    if (activity_ == Activity::None) {
        view_.showControls(controlsFor(logic_.state(), true));
        view_.showBusy(true);
    }
    activity_ = activity;
}

void Form1Driver::end() {
    activity_ = Activity::None;
    view_.showControls(controls_);
    view_.showBusy(false);
    // The focus may not stay where the work left it: on a button disabled meanwhile.
    view_.focusOnBox(controls_.focusInBox);
}

void Form1Driver::wakeIn(int milliseconds) {
    view_.wakeAfter(milliseconds);
}

void Form1Driver::onWake() {
    switch (activity_) {
    case Activity::Working:
        // Quick work ends unseen; what lasts shows how far it has come.
        if (!progressShown_ && !progress_.cancelled &&
            settings_.clock() - workStarted_ >= settings_.progressDelayMs) {
            progressShown_ = true;
            view_.showProgress(caption_);
        }
        if (progressShown_)
            view_.showProgressDone(progress_.permille());
        if (stepped_ && !pieceAsked_) {
            pieceAsked_ = true;
            view_.readListing(readFrom_, settings_.listingPieceBytes,
                              std::exchange(readAgain_, true));
        }
        wakeIn(form1::ProgressPollMs);
        break;
    case Activity::Filling:
        fillNext();
        break;
    case Activity::Taking:
        takeNext();
        break;
    case Activity::None:
    case Activity::Question:
        break; // a wake asked for before, or none: nothing to do now
    }
}

// ---- The box

void Form1Driver::fillNext() {
    const bool cancelled = progress_.cancelled;
    if (!cancelled && next_ < pieces_.size())
        view_.appendToBox(pieces_[next_++]);
    if (!cancelled && next_ < pieces_.size()) {
        if (!progressShown_ && settings_.clock() - workStarted_ >= settings_.progressDelayMs) {
            progressShown_ = true;
            view_.showProgress(caption_);
        }
        if (progressShown_)
            view_.showProgressDone(static_cast<int>(next_ * 1000 / pieces_.size()));
        wakeIn(0);
        return;
    }
    if (cancelled)
        view_.clearBox();
    else
        view_.boxFilled();
    pieces_.clear();
    std::string().swap(document_);
    if (progressShown_)
        view_.hideProgress();
    end();
    handOn(event::DocumentShown{cancelled});
}

void Form1Driver::takeNext() {
    view_.takeFromBox(next_, settings_.boxTakeUnits);
}

void Form1Driver::onTaken(const BoxTaken& taken) {
    if (activity_ != Activity::Taking)
        return;
    document_ += taken.bytes;
    const bool stuck = taken.next <= next_; // a box that gives nothing more has ended
    next_ = taken.next;
    if (!taken.end && !stuck) {
        wakeIn(0);
        return;
    }
    if (settings_.files) {
        startWriting();
        return;
    }
    constexpr std::size_t Piece = 1024 * 1024;
    written_ = WriteOutcome{};
    intoOutput_ = false;
    startStepped(writeCaption_, document_.size());
    for (std::size_t at = 0; at < document_.size(); at += Piece)
        view_.writeOutput(std::string_view(document_).substr(at, Piece));
    progress_.done = document_.size();
    endOutput(true);
}

// ---- Work on a thread

std::function<void()> Form1Driver::ended() {
    progress_.done = 0;
    progress_.total = 0;
    progress_.cancelled = false;
    return [this] { view_.wakeFromWork(); };
}

void Form1Driver::startWork(const std::string& caption, std::optional<Form1Event> outcome) {
    if (outcome) { // nothing to wait for
        if (activity_ != Activity::None)
            end();
        handOn(*outcome);
        return;
    }
    caption_ = caption;
    progressShown_ = false;
    workStarted_ = settings_.clock();
    onThread_ = true;
    begin(Activity::Working);
    wakeIn(form1::ProgressPollMs);
}

void Form1Driver::endWork() {
    if (activity_ != Activity::Working || !onThread_ || !settings_.files->finished())
        return;
    onThread_ = false;
    const Form1Event outcome = settings_.files->outcome();
    if (holds<event::Written>(outcome))
        std::string().swap(document_); // the box's text, written
    if (progressShown_)
        view_.hideProgress();
    end();
    handOn(outcome);
}

void Form1Driver::startWriting() {
    startWork(writeCaption_,
              settings_.files->writeDocument(writeTo_, document_, progress_, ended()));
}

// ---- Work a piece at a time, through the view

void Form1Driver::startStepped(const std::string& caption, std::uint64_t total) {
    progress_.done = 0;
    progress_.total = total;
    progress_.cancelled = false;
    caption_ = caption;
    progressShown_ = false;
    workStarted_ = settings_.clock();
    pieceAsked_ = false;
    outputEnding_ = false;
    onThread_ = false;
    begin(Activity::Working);
    wakeIn(0);
}

// The listing read from its first byte, for the box (a document that grows past `limit` ends
// the reading) or into the output.
void Form1Driver::readAListing(ListingLayout layout, bool again, std::size_t limit,
                               bool intoOutput) {
    intoOutput_ = intoOutput;
    TextSink sink = [this](std::string_view piece) { view_.writeOutput(piece); };
    if (!intoOutput)
        sink = [this, limit](std::string_view piece) {
            if (document_.size() + piece.size() > limit)
                read_.tooLarge = true;
            else
                document_.append(piece);
        };
    stepped_.emplace(sink, layout, !intoOutput);
    readFrom_ = 0;
    startStepped(caption_, 0);
    // The listing is the one named now: a listing dropped while this one is read is not.
    pieceAsked_ = true;
    readAgain_ = true;
    view_.readListing(0, settings_.listingPieceBytes, again);
}

void Form1Driver::onPiece(const ListingPiece& piece) {
    if (activity_ != Activity::Working || !stepped_ || !pieceAsked_)
        return;
    pieceAsked_ = false;
    progress_.total = piece.size;
    if (progress_.cancelled) {
        ListingReport report = stepped_->report();
        report.status = ListingStatus::Stopped;
        steppedReadingEnded(report);
    } else if (piece.failed) {
        steppedReadingEnded(stepped_->failed(std::make_error_code(std::errc::io_error)));
    } else if (piece.bytes.empty()) {
        steppedReadingEnded(stepped_->finish());
    } else {
        const bool more = stepped_->feed(piece.bytes) && (intoOutput_ || !read_.tooLarge);
        readFrom_ += piece.bytes.size();
        progress_.done = readFrom_;
        if (!more)
            steppedReadingEnded(stepped_->report());
        else if (readFrom_ >= piece.size)
            steppedReadingEnded(stepped_->finish());
        else
            wakeIn(0);
    }
}

void Form1Driver::steppedReadingEnded(const ListingReport& report) {
    stepped_.reset();
    if (intoOutput_) {
        written_.report = report;
        endOutput(report.status == ListingStatus::Converted && !progress_.cancelled);
        return;
    }
    read_.report = report;
    if (read_.tooLarge)
        std::string().swap(document_);
    read_.cancelled = progress_.cancelled;
    read_.size = progress_.total;
    if (progressShown_)
        view_.hideProgress();
    end();
    handOn(event::ListingRead{std::move(read_)});
}

void Form1Driver::endOutput(bool whole) {
    outputWhole_ = whole;
    outputEnding_ = true;
    view_.endOutput(whole);
}

void Form1Driver::onOutputEnded(const OutputEnded& ended) {
    if (activity_ != Activity::Working || !outputEnding_)
        return;
    outputEnding_ = false;
    if (!ended.failure.empty())
        written_.failure = std::string(CannotWrite) + ended.failure;
    // A Cancel that came once the output was whole came too late: it was saved.
    written_.cancelled = progress_.cancelled && !(outputWhole_ && ended.failure.empty());
    std::string().swap(document_);
    if (progressShown_)
        view_.hideProgress();
    end();
    handOn(event::Written{std::move(written_)});
}

} // namespace sec2qlm
