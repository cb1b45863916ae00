// The window's decisions as events in, requests out.
//
//   controlsFor            the controls each state shows
//   Form1Logic::handle     which event is awaited, and what follows it
//   loading                Load, a named or dropped listing, the rulerless question, its result
//   saving                 Save, the choice of a file, the replace question, its result
//   leaving                Quit and closing, with unsaved work
#include "window/form1_logic.h"

#include "conversion/messages.h"
#include "conversion/paths.h"
#include "window/form1_layout.h"

#include <type_traits>
#include <utility>

namespace sec2qlm {
namespace {

// A name the user typed without an extension gets the QLM one, whatever the dialog did.
std::string withOutputSuffix(const std::string& path) {
    if (hasExtension(path))
        return path;
    std::string named = path;
    named += '.';
    named += OutputSuffix;
    return named;
}

request::Ask question(std::string text, std::vector<std::string> answers, std::size_t byDefault) {
    return {std::move(text), std::move(answers), byDefault};
}

} // namespace

Form1Controls controlsFor(Form1State state, bool working) {
    const bool idle = state == Form1State::Idle;
    Form1Controls controls;
    controls.pictureShown = idle;
    controls.boxShown = !idle;
    controls.boxEditable = !working;
    controls.loadEnabled = idle && !working;
    controls.saveEnabled = !idle && !working;
    controls.focusInBox = !idle;
    controls.unsavedWork = !idle;
    return controls;
}

Form1Logic::Form1Logic(std::size_t boxLimit, OutputSystem& system)
    : boxLimit_(boxLimit)
    , system_(system) {}

Form1Requests Form1Logic::start() const {
    return {request::ShowControls{state_, controlsFor(state_, false)},
            request::ShowTitle{form1::titled({})}};
}

void Form1Logic::setState(Form1State state, Form1Requests& requests) {
    state_ = state;
    requests.push_back(request::ShowControls{state, controlsFor(state, false)});
}

Form1Requests Form1Logic::settled(Form1Requests requests) {
    waiting_ = Waiting::Command;
    quitAfterSave_ = false;
    return requests;
}

Form1Requests Form1Logic::failed(const std::string& path, const std::string& reason) {
    return settled({request::Tell{aboutFile(path, reason), MessageKind::Failure}});
}

Form1Requests Form1Logic::handle(const Form1Event& event) {
    const auto* chosen = std::get_if<event::FileChosen>(&event);
    const auto* answered = std::get_if<event::Answered>(&event);
    switch (waiting_) {
    case Waiting::Command:
        return onCommand(event);
    case Waiting::ListingChoice:
        if (!chosen)
            break;
        if (!chosen->path || chosen->path->empty())
            return settled();
        return beginLoading(*chosen->path);
    case Waiting::Reading:
        if (const auto* read = std::get_if<event::ListingRead>(&event))
            return onRead(read->outcome);
        break;
    case Waiting::Showing:
        if (const auto* shown = std::get_if<event::DocumentShown>(&event))
            return onShown(shown->cancelled);
        break;
    case Waiting::RulerlessReply:
        if (!answered)
            break;
        if (answered->index != 0)
            return settled();
        layout_ = ListingLayout::Fields;
        waiting_ = Waiting::Reading;
        return {request::ReadListing{reading_, layout_, true, boxLimit_, loadingCaption(reading_)}};
    case Waiting::TooLargeReply:
        if (!answered)
            break;
        if (answered->index != 0)
            return settled();
        direct_ = true;
        waiting_ = Waiting::OutputChoice;
        return {request::AskSaveFile{std::string(SaveFilter), proposeSaveName(reading_)}};
    case Waiting::OutputChoice:
        if (!chosen)
            break;
        if (!chosen->path || chosen->path->empty())
            return settled(); // stays as it was, so that Save can be tried again
        return onOutputChosen(*chosen->path);
    case Waiting::ReplaceReply:
        if (!answered)
            break;
        if (answered->index != 0)
            return settled();
        return write();
    case Waiting::Writing:
        if (const auto* written = std::get_if<event::Written>(&event))
            return onWritten(written->outcome);
        break;
    case Waiting::UnsavedReply:
        if (!answered)
            break;
        if (answered->index == 0) {
            Form1Requests requests = onCommand(event::SavePressed{});
            quitAfterSave_ = true;
            return requests;
        }
        if (answered->index == 1)
            return quit();
        return settled();
    }
    return {}; // not what the logic waits for
}

Form1Requests Form1Logic::onCommand(const Form1Event& event) {
    return std::visit(
        [this](const auto& e) -> Form1Requests {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, event::LoadPressed>) {
                if (state_ != Form1State::Idle)
                    return {};
                waiting_ = Waiting::ListingChoice;
                return {request::ShowStatus{}, request::ClearDocument{},
                        request::AskOpenFile{std::string(OpenFilter)}};
            } else if constexpr (std::is_same_v<E, event::ListingNamed> ||
                                 std::is_same_v<E, event::ListingDropped>) {
                // Never over a conversion shown: it may hold the user's edits.
                if (state_ == Form1State::Idle)
                    return beginLoading(e.path);
                return {
                    request::Tell{aboutFile(e.path, DroppedWhileConvertedNote), MessageKind::Note}};
            } else if constexpr (std::is_same_v<E, event::SavePressed>) {
                if (state_ != Form1State::Converted)
                    return {};
                direct_ = false;
                waiting_ = Waiting::OutputChoice;
                return {
                    request::AskSaveFile{std::string(SaveFilter), proposeSaveName(loadedPath_)}};
            } else if constexpr (std::is_same_v<E, event::QuitPressed>) {
                if (state_ == Form1State::Idle)
                    return quit();
                waiting_ = Waiting::UnsavedReply;
                return {question(UnsavedQuestion, {SaveAnswer, QuitAnswer, CancelAnswer}, 0)};
            } else {
                return {}; // an answer that nothing asked for
            }
        },
        event);
}

// ---- Loading

Form1Requests Form1Logic::beginLoading(const std::string& path) {
    reading_ = path;
    layout_ = ListingLayout::Ruler;
    readingFile_.reset();
    waiting_ = Waiting::Reading;
    return {request::ShowStatus{}, request::ClearDocument{}, request::ShowTitle{form1::titled({})},
            request::ReadListing{path, layout_, false, boxLimit_, loadingCaption(path)}};
}

Form1Requests Form1Logic::onRead(const ReadOutcome& outcome) {
    if (outcome.cannotOpen)
        return failed(reading_, openFailure(reading_, outcome.cannotOpen));
    if (outcome.cannotRead)
        return failed(reading_, readFailure(outcome.cannotRead));
    if (outcome.listing)
        readingFile_ = outcome.listing;
    const ListingReport& report = outcome.report;
    if (outcome.cancelled)
        return settled(); // as if no listing had been chosen
    if (report.status == ListingStatus::NoRuler && report.linesLikeWorlds > 0 &&
        layout_ == ListingLayout::Ruler) {
        waiting_ = Waiting::RulerlessReply;
        return {question(rulerlessQuestion(reading_, report.linesLikeWorlds),
                         {ConvertAnswer, CancelAnswer}, 0)};
    }
    if (outcome.tooLarge) {
        listingSize_ = outcome.size;
        return offerSaving();
    }
    Form1Requests requests;
    if (report.linesRead > 0) {
        // Now, before a dialog may change the current folder.
        loadedPath_ = absolutePath(reading_);
        loaded_ = readingFile_;
        setState(Form1State::Converted, requests);
        requests.push_back(request::ShowTitle{form1::titled(loadedTitle(reading_))});
    }
    // What was read before a failure is shown all the same. The box is filled once it shows:
    // showing a box already full takes a window as long as filling it.
    requests.push_back(request::ShowDocument{});
    // What came of the reading is said once the conversion shows, and not if its showing is
    // cancelled. What the QLM columns had no room for goes on the status line: most listings
    // lose something, and a box to dismiss at every load would be a nuisance.
    afterShowing_.clear();
    if (const std::string lost = lossSummary(report); !lost.empty())
        afterShowing_.push_back(request::ShowStatus{lost, aboutFile(reading_, lossNotes(report))});
    if (report.status != ListingStatus::Converted)
        afterShowing_.push_back(
            request::Tell{aboutFile(reading_, readFailure(report)), MessageKind::Failure});
    else if (const std::vector<std::string> notes = readingNotes(report); !notes.empty())
        afterShowing_.push_back(request::Tell{aboutFile(reading_, notes), MessageKind::Note});
    waiting_ = Waiting::Showing;
    return requests;
}

// A cancelled showing leaves the window as a cancelled reading does: as if no listing had been
// chosen.
Form1Requests Form1Logic::onShown(bool cancelled) {
    if (!cancelled)
        return settled(std::exchange(afterShowing_, {}));
    afterShowing_.clear();
    Form1Requests requests{request::ClearDocument{}};
    if (state_ == Form1State::Converted) {
        loaded_.reset();
        setState(Form1State::Idle, requests);
    }
    requests.push_back(request::ShowTitle{form1::titled({})});
    return settled(std::move(requests));
}

Form1Requests Form1Logic::offerSaving() {
    waiting_ = Waiting::TooLargeReply;
    return {question(tooLargeQuestion(reading_, listingSize_, boxLimit_),
                     {SaveDirectlyAnswer, CancelAnswer}, 0)};
}

// ---- Saving

Form1Requests Form1Logic::onOutputChosen(const std::string& chosen) {
    output_ = withOutputSuffix(chosen);
    const TargetCheck target = checkTarget(output_, direct_ ? readingFile_ : loaded_);
    if (target.holds == TargetHolds::TheListing)
        return failed(output_, OutputIsListingForWindow);
    if (target.holds == TargetHolds::AFile) {
        // Said before the question: replacing a file that cannot be written would be refused.
        if (const std::error_code error = system_.mayWrite(output_))
            return failed(output_, unwritableTarget(error));
        // The file may hold edits of its own: replacing it is the user's choice, as a save
        // dialog asks it, and what Enter gives keeps it.
        waiting_ = Waiting::ReplaceReply;
        return {question(replaceQuestion(output_), {ReplaceAnswer, CancelAnswer}, 1)};
    }
    return write();
}

Form1Requests Form1Logic::write() {
    waiting_ = Waiting::Writing;
    if (direct_)
        return {request::WriteListing{output_, layout_, savingCaption(output_)}};
    return {request::WriteDocument{output_, savingCaption(output_)}};
}

Form1Requests Form1Logic::onWritten(const WriteOutcome& outcome) {
    if (!outcome.failure.empty())
        return failed(output_, outcome.failure);
    if (direct_) {
        const ListingReport& report = outcome.report;
        if (outcome.cancelled || report.status == ListingStatus::Stopped)
            return settled(); // the output is left as it was
        if (report.status != ListingStatus::Converted)
            return failed(reading_, readFailure(report));
        std::string message = aboutFile(output_, writtenDirectlyNote(report.worldsConverted));
        for (const std::string& note : notesOn(report))
            message.append("\n").append(aboutFile(reading_, note));
        return settled({request::ShowStatus{savedTitle(output_), {}},
                        request::Tell{std::move(message), MessageKind::Note}});
    }
    if (outcome.cancelled)
        return settled(); // the output is left as it was; Save can be tried again
    const bool quitting = quitAfterSave_;
    loaded_.reset();
    Form1Requests requests;
    setState(Form1State::Idle, requests);
    requests.push_back(request::ShowTitle{form1::titled(savedTitle(output_))});
    requests.push_back(request::ShowStatus{savedTitle(output_), {}});
    if (!quitting)
        return settled(std::move(requests));
    for (Form1Request& more : quit())
        requests.push_back(std::move(more));
    return requests;
}

// ---- Leaving

// A page cannot end the program: it puts the conversion away and is Idle again, as a new
// window would be.
Form1Requests Form1Logic::quit() {
    Form1Requests requests{request::ClearDocument{}};
    loaded_.reset();
    setState(Form1State::Idle, requests);
    requests.push_back(request::ShowTitle{form1::titled({})});
    requests.push_back(request::Quit{});
    return settled(std::move(requests));
}

} // namespace sec2qlm
