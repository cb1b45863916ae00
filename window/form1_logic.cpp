#include "window/form1_logic.h"

#include "conversion/listing_source.h"
#include "conversion/messages.h"
#include "conversion/output_writer.h"

#include "conversion/file_system.h"
#include "conversion/paths.h"
#include "window/form1_layout.h"

#include <vector>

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

// A name the user typed without an extension gets the QLM one, whatever the dialog did.
std::string withOutputSuffix(const std::string& path) {
    if (hasExtension(path))
        return path;
    std::string named = path;
    named += '.';
    named += OutputSuffix;
    return named;
}

} // namespace

// A listing read in the background: the conversion, unless it grew past the box's limit.
struct Form1Logic::Reading {
    std::string text;
    bool tooLarge = false;
    bool cancelled = false;
    ListingReport report;
};

Form1Logic::Form1Logic(Form1View& view, std::size_t boxLimit, OutputSystem& system)
    : view_(view)
    , boxLimit_(boxLimit)
    , system_(system) {
    view_.showState(state_);
    setTitle({});
}

void Form1Logic::setTitle(const std::string& first) {
    view_.showTitle(form1::titled(first));
}

void Form1Logic::drop(const std::string& path) {
    if (state_ == Form1State::Idle)
        loadListing(path);
    else
        view_.tell(aboutFile(path, DroppedWhileConvertedNote), MessageKind::Note);
}

void Form1Logic::setState(Form1State state) {
    state_ = state;
    view_.showState(state);
}

void Form1Logic::failed(const std::string& path, const std::string& reason) {
    view_.tell(aboutFile(path, reason), MessageKind::Failure);
}

void Form1Logic::load() {
    view_.showStatus({});
    view_.showDocument({});
    const std::optional<std::string> path = view_.askOpenFile(OpenFilter);
    if (!path || path->empty())
        return;
    loadListing(*path);
}

// Reads the listing from `source`. A conversion that outgrows the box stops the reading at
// once: what it holds is of no use then.
Form1Logic::Reading Form1Logic::readInBackground(const std::string& path, ListingSource& source,
                                                 std::uint64_t size, ListingLayout reading) {
    Reading result;
    WorkProgress progress;
    progress.total = size;
    const TextSink sink = [this, &result](std::string_view piece) {
        if (result.text.size() + piece.size() > boxLimit_)
            result.tooLarge = true;
        else
            result.text.append(piece);
    };
    const ReadProgress watch = [&progress, &result](std::uint64_t bytesRead) {
        progress.done = bytesRead;
        return !progress.cancelled && !result.tooLarge;
    };
    view_.runInBackground(loadingCaption(path), progress,
                          [&] { result.report = source.read(sink, reading, true, watch); });
    if (result.tooLarge)
        std::string().swap(result.text);
    result.cancelled = progress.cancelled;
    return result;
}

void Form1Logic::loadListing(const std::string& path) {
    view_.showStatus({});
    view_.showDocument({});
    setTitle({});
    ListingFile file;
    if (const std::error_code error = file.open(path)) {
        failed(path, openFailure(error));
        return;
    }
    std::error_code error;
    const std::optional<FileFacts> facts = factsOf(file.fd(), error);
    if (!facts) {
        failed(path, readFailure(error));
        return;
    }
    // Opened once, for every reading that follows: a named pipe has its bytes only once.
    ListingSource source(file.fd(), true);
    ListingLayout reading = ListingLayout::Ruler;
    Reading result = readInBackground(path, source, facts->size, reading);
    if (result.report.status == ListingStatus::NoRuler && result.report.linesLikeWorlds > 0 &&
        !result.cancelled) {
        if (!view_.ask(rulerlessQuestion(path, result.report.linesLikeWorlds), ConvertAnswer,
                       CancelAnswer, Default::Yes))
            return;
        reading = ListingLayout::Fields;
        if (std::optional<ListingReport> failure = source.rewind(result.report)) {
            failed(path, readFailure(*failure));
            return;
        }
        result = readInBackground(path, source, facts->size, reading);
    }
    if (result.cancelled)
        return; // as if no listing had been chosen
    if (result.tooLarge) {
        saveWithoutShowing(path, *facts, source, reading, result.report);
        return;
    }
    {
        // What was read before a failure is shown all the same.
        const Busy busy(view_);
        view_.showDocument(result.text);
    }
    const ListingReport& report = result.report;
    if (report.linesRead > 0) {
        // Now, before a dialog may change the current folder.
        loadedPath_ = absolutePath(path);
        loaded_ = facts->identity;
        setState(Form1State::Converted);
        setTitle(loadedTitle(path));
    }
    if (report.status != ListingStatus::Converted)
        failed(path, readFailure(report));
    else if (const std::vector<std::string> notes = notesOn(report); !notes.empty())
        view_.tell(aboutFile(path, notes), MessageKind::Note);
}

std::optional<std::string> Form1Logic::chooseOutput(const std::string& listing,
                                                    const std::optional<FileIdentity>& identity) {
    const std::optional<std::string> chosen =
        view_.askSaveFile(SaveFilter, proposeSaveName(listing));
    if (!chosen || chosen->empty())
        return std::nullopt;
    const std::string path = withOutputSuffix(*chosen);
    const TargetCheck target = checkTarget(path, identity);
    if (target.holds == TargetHolds::TheListing) {
        failed(path, OutputIsListingForWindow);
        return std::nullopt;
    }
    if (target.holds == TargetHolds::AFile) {
        // Said before the question: replacing a file that cannot be written would be refused.
        if (const std::error_code error = system_.mayWrite(path)) {
            failed(path, unwritableTarget(error));
            return std::nullopt;
        }
        // The file may hold edits of its own: replacing it is the user's choice, as a save
        // dialog asks it, and what Enter gives keeps it.
        if (!view_.ask(replaceQuestion(path), ReplaceAnswer, CancelAnswer, Default::No))
            return std::nullopt;
    }
    return path;
}

void Form1Logic::saveWithoutShowing(const std::string& listing, const FileFacts& facts,
                                    ListingSource& source, ListingLayout reading,
                                    const ListingReport& begun) {
    if (!view_.ask(tooLargeQuestion(boxLimit_), SaveDirectlyAnswer, CancelAnswer, Default::Yes))
        return;
    const std::optional<std::string> path = chooseOutput(listing, facts.identity);
    if (!path)
        return;
    if (std::optional<ListingReport> failure = source.rewind(begun)) {
        failed(listing, readFailure(*failure));
        return;
    }
    OutputFile file(system_);
    std::error_code error;
    ListingReport report;
    WorkProgress progress;
    progress.total = facts.size;
    view_.runInBackground(savingCaption(*path), progress, [&] {
        error = file.open(*path);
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
        report = source.read(sink, reading, false, watch);
        if (!error && report.status == ListingStatus::Converted)
            error = file.commit();
    });
    if (error) {
        failed(*path, writeFailure(*path, error, file));
        return;
    }
    if (report.status == ListingStatus::Stopped)
        return; // cancelled: the output is left as it was
    if (report.status != ListingStatus::Converted) {
        failed(listing, readFailure(report));
        return;
    }
    view_.showStatus(savedTitle(*path));
    std::string message = aboutFile(*path, writtenDirectlyNote(report.worldsConverted));
    for (const std::string& note : notesOn(report))
        message.append("\n").append(aboutFile(listing, note));
    view_.tell(message, MessageKind::Note);
}

void Form1Logic::save() {
    const std::optional<std::string> path = chooseOutput(loadedPath_, loaded_);
    if (!path)
        return; // stays Converted, so that Save can be tried again
    std::string bytes;
    {
        const Busy busy(view_);
        bytes = view_.document();
    }
    std::error_code error;
    OutputFile file(system_);
    WorkProgress progress;
    progress.total = bytes.size();
    view_.runInBackground(savingCaption(*path), progress, [&] {
        constexpr std::size_t Piece = 1024 * 1024;
        error = file.open(*path);
        for (std::size_t at = 0; !error && at < bytes.size() && !progress.cancelled; at += Piece) {
            error = file.write(std::string_view(bytes).substr(at, Piece));
            progress.done = at;
        }
        if (!error && !progress.cancelled)
            error = file.commit();
    });
    if (error) {
        failed(*path, writeFailure(*path, error, file));
        return;
    }
    if (progress.cancelled)
        return; // the output is left as it was; Save can be tried again
    loaded_.reset();
    setState(Form1State::Idle);
    setTitle(savedTitle(*path));
    view_.showStatus(savedTitle(*path));
}

bool Form1Logic::mayQuit() {
    if (state_ == Form1State::Idle)
        return true;
    switch (view_.choose(UnsavedQuestion, SaveAnswer, QuitAnswer, CancelAnswer)) {
    case 0:
        save();
        return state_ == Form1State::Idle; // saved
    case 1:
        return true;
    default:
        return false;
    }
}

} // namespace sec2qlm
