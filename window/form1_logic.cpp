#include "window/form1_logic.h"

#include "conversion/listing_reader.h"
#include "conversion/messages.h"
#include "conversion/output_writer.h"

#include "conversion/file_system.h"
#include "conversion/paths.h"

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
std::string withSaveSuffix(const std::string& path) {
    if (hasExtension(path))
        return path;
    return path + "." + std::string(SaveSuffix);
}

} // namespace

Form1Logic::Form1Logic(Form1View& view)
    : view_(view) {
    view_.showState(state_);
}

void Form1Logic::setState(Form1State state) {
    state_ = state;
    view_.showState(state);
}

void Form1Logic::failed(const std::string& path, const std::string& reason) {
    view_.tell(aboutFile(path, reason), MessageKind::Failure);
}

void Form1Logic::load() {
    view_.showDocument({});
    const std::optional<std::string> path = view_.askOpenFile(OpenFilter);
    if (!path || path->empty())
        return;
    loadListing(*path);
}

void Form1Logic::loadListing(const std::string& path) {
    view_.showDocument({});
    std::string text;
    const TextSink sink = [&text](std::string_view piece) { text.append(piece); };
    ListingReport report;
    std::optional<FileFacts> facts;
    {
        const Busy busy(view_);
        ListingFile file;
        if (const std::error_code error = file.open(path)) {
            failed(path, "cannot open: " + error.message());
            return;
        }
        std::error_code error;
        facts = factsOf(file.fd(), error);
        if (!facts) {
            failed(path, "cannot read: " + error.message());
            return;
        }
        report = readListing(file.fd(), sink);
    }
    if (report.status == ListingStatus::NoRuler && report.linesLikeWorlds > 0) {
        if (!view_.ask(rulerlessQuestion(report.linesLikeWorlds), ConvertAnswer, CancelAnswer))
            return;
        const Busy busy(view_);
        text.clear();
        report = readListing(path, sink, RulerlessListings::ReadByFields);
    }
    // What was read before a failure is shown all the same.
    view_.showDocument(text);
    if (report.linesRead > 0) {
        loadedPath_ = path;
        loaded_ = facts->identity;
        setState(Form1State::Converted);
    }
    if (report.status != ListingStatus::Converted)
        failed(path, readFailure(report));
    else if (const std::vector<std::string> notes = notesOn(report); !notes.empty()) {
        std::string message;
        for (const std::string& note : notes)
            message.append(message.empty() ? "" : "\n").append(aboutFile(path, note));
        view_.tell(message, MessageKind::Note);
    }
}

void Form1Logic::save() {
    const std::optional<std::string> chosen =
        view_.askSaveFile(SaveFilter, proposeSaveName(loadedPath_));
    if (!chosen || chosen->empty())
        return; // stays Converted, so that Save can be tried again
    const std::string path = withSaveSuffix(*chosen);
    std::error_code ignored;
    const std::optional<FileFacts> target = factsOf(path, ignored);
    if (loaded_ && target && target->identity == *loaded_) {
        failed(path, OutputIsListingForWindow);
        return;
    }
    const std::string bytes = view_.document();
    std::error_code error;
    OutputFile file;
    {
        const Busy busy(view_);
        error = file.open(path);
        if (!error)
            error = file.write(bytes);
        if (!error)
            error = file.commit();
    }
    if (error) {
        failed(path, writeFailure(path, error, file));
        return;
    }
    loaded_.reset();
    setState(Form1State::Idle);
}

bool Form1Logic::mayQuit() {
    return state_ == Form1State::Idle || view_.ask(UnsavedQuestion, QuitAnswer, CancelAnswer);
}

} // namespace sec2qlm
