// The window's work, performed once for every front end: the decisions (Form1Logic) asked what
// follows each event, and what they ask carried out over a view's small primitives (show this,
// take that text, ask this question). The driver never waits and is never re-entered: an event
// that comes while it handles another (an answer given at once, from inside the call that
// asked) waits its turn, and every answer may as well come later, from the toolkit's own loop.
//
//   Form1View       the primitives a window performs, each answered by an event or by nothing
//   Form1Settings   what differs between front ends: the box's limit and pieces, the clock
//   Form1Driver     the events a window hands in, and the work: reading and writing in the
//                   background, the box filled and read back a piece at a time, the progress,
//                   and closing while work runs
#pragma once

#include "conversion/listing_source.h"
#include "conversion/output_file.h"
#include "window/background_work.h"
#include "window/form1_layout.h"
#include "window/form1_logic.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace sec2qlm {

// What a window does when the driver asks. Paths and texts are bytes: a path as the file system
// names it, a message in UTF-8, the box's text as the QLM file holds it. No primitive waits for
// the user in a loop of the view's own: a question is answered by an event, now or later.
class Form1View {
public:
    virtual ~Form1View() = default;

    // Answered by Form1Driver::fileChosen: the path, or nothing when the user cancelled.
    virtual void askOpenFile(std::string_view filter) = 0;
    virtual void askSaveFile(std::string_view filter, const std::string& proposal) = 0;
    // Answered by Form1Driver::told once the message has been seen.
    virtual void tell(const std::string& message, MessageKind kind) = 0;
    // Answered by Form1Driver::answered with the answer's index; Enter gives `byDefault`, and
    // closing the question the last answer.
    virtual void ask(const std::string& question, const std::vector<std::string>& answers,
                     std::size_t byDefault) = 0;

    // The box: emptied, then filled a piece of whole lines at a time, then told it is whole (the
    // caret at its start, nothing of the filling to undo).
    virtual void clearBox() = 0;
    virtual void appendToBox(std::string_view bytes) = 0;
    virtual void boxFilled() = 0;
    // The box's text from `from`, about `units` of them, in whatever units the box counts:
    // answered by Form1Driver::boxTaken with the document's bytes for it (never half a
    // character), where the next piece begins, and whether the box has ended there.
    virtual void takeFromBox(std::size_t from, std::size_t units) = 0;

    virtual void showControls(const Form1Controls& controls) = 0;
    virtual void focusOnBox(bool box) = 0; // else on Load
    virtual void showTitle(const std::string& title) = 0;
    // The status line's words, and all they stand for (see request::ShowStatus).
    virtual void showStatus(const std::string& text, const std::string& detail) = 0;
    virtual void showBusy(bool busy) = 0;
    // The progress of work that lasts, with a Cancel that calls Form1Driver::cancel; how far,
    // in thousandths (-1 while the total is not known); and gone.
    virtual void showProgress(const std::string& caption) = 0;
    virtual void showProgressDone(int permille) = 0;
    virtual void hideProgress() = 0;

    // Calls Form1Driver::wake once `milliseconds` have passed; for 0, as soon as the window
    // has answered what waits (input, painting).
    virtual void wakeAfter(int milliseconds) = 0;
    // Called on the work's thread: calls Form1Driver::workEnded on the window's.
    virtual void wakeFromWork() = 0;
    // The program may end now (the driver has said so: Form1Driver::mayClose).
    virtual void closeNow() = 0;

    // Where work runs a piece at a time (no Form1Settings::files), the view reads the
    // listing and writes the output, as only it may:
    // At most `size` bytes of the listing from byte `from`, answered by Form1Driver::
    // listingPiece: of the listing named last, or (`again`) of the one read before.
    virtual void readListing(std::uint64_t from, std::size_t size, bool again) {
        (void)from, (void)size, (void)again;
    }
    // The next bytes of the output chosen last.
    virtual void writeOutput(std::string_view bytes) { (void)bytes; }
    // The output's end, answered by Form1Driver::outputEnded: put in place when `whole`, else
    // left as it was.
    virtual void endOutput(bool whole) { (void)whole; }
};

// Work on a thread of its own, over files named by their paths: a desktop window's (FileWork).
class Form1Files {
public:
    virtual ~Form1Files() = default;
    // Each begins the work, which calls `ended` on its thread once it has ended, and gives
    // nothing; or gives at once what came of it, when there was nothing to begin (a listing
    // that cannot be opened). `progress` is the work's to count, and the window's to cancel.
    virtual std::optional<Form1Event> read(const request::ReadListing& what, WorkProgress& progress,
                                           std::string& document, std::function<void()> ended) = 0;
    virtual std::optional<Form1Event> writeDocument(const std::string& path,
                                                    const std::string& document,
                                                    WorkProgress& progress,
                                                    std::function<void()> ended) = 0;
    virtual std::optional<Form1Event> writeListing(const request::WriteListing& what,
                                                   WorkProgress& progress,
                                                   std::function<void()> ended) = 0;
    virtual bool finished() const = 0;
    // Once it has finished: what came of the work.
    virtual Form1Event outcome() = 0;
    // Nothing more will read the listing: it is closed, so that the file (a pipe's writer, a
    // stick to eject) is free. Called with no work under way.
    virtual void releaseListing() {}
};

// What one front end's window is like.
struct Form1Settings {
    // A conversion larger than this is offered for saving rather than shown.
    std::size_t boxLimit = BoxLimit;
    // The box is filled and read back in pieces of about this size: bytes of the document,
    // and the box's own units.
    std::size_t boxPieceBytes = form1::BoxPieceBytes;
    std::size_t boxTakeUnits = form1::BoxReadCharacters;
    // Milliseconds from any fixed point: when work has lasted long enough to show progress.
    std::function<std::int64_t()> clock;
    int progressDelayMs = form1::ProgressDelayMs;
    // Work on a thread of its own, reading and writing files by their paths; without it, work
    // runs a piece at a time, the view reading and writing (a page's worker, with no threads).
    std::shared_ptr<Form1Files> files;
    // The listing is read this many bytes at a time where the view reads it.
    std::size_t listingPieceBytes = 4 * 1024 * 1024;
};

class Form1Driver {
public:
    // Shows the first state on `view`. Outputs are written through `system`.
    explicit Form1Driver(Form1View& view, Form1Settings settings = {},
                         OutputSystem& system = systemOutput());
    Form1Driver(const Form1Driver&) = delete;
    Form1Driver& operator=(const Form1Driver&) = delete;
    ~Form1Driver();

    Form1State state() const { return logic_.state(); }
    // Whether something is under way, so that no command starts: a question, work, the box
    // filled or read back, or requests still to perform.
    bool busy() const;
    // The controls the decisions asked for last.
    const Form1Controls& controls() const { return controls_; }

    // Work shows its progress once it has lasted this long.
    void showProgressAfter(int milliseconds) { settings_.progressDelayMs = milliseconds; }

    // ---- Events
    void load();        // Load
    void save();        // Save
    void quit();        // Quit: not while something is under way
    void closeWindow(); // closing the window: cancels work, and is carried out once it ends
    void loadListing(const std::string& path); // named on the command line
    void drop(const std::string& path);        // dropped on the window
    void fileChosen(std::optional<std::string> path);
    void told();
    void answered(std::size_t index);
    void cancel(); // the progress's Cancel
    void wake();
    void workEnded();
    void boxTaken(std::string bytes, std::size_t next, bool end);
    // A piece of the listing (empty at its end), the listing's size, or the reading failed.
    void listingPiece(std::string bytes, std::uint64_t size, bool failed);
    // Why the output was not put in place, in the browser's or system's words; empty if it was
    // (or, not whole, was left as it was).
    void outputEnded(std::string failure);

    // Whether the window may close now: once the driver has said so (Form1View::closeNow). Else a
    // close is handed in as closeWindow().
    bool mayClose() const { return closing_; }

private:
    struct Wake {};
    struct WorkEnded {};
    struct Told {};
    struct Cancel {};
    struct Close {};
    struct BoxTaken {
        std::string bytes;
        std::size_t next = 0;
        bool end = false;
    };
    struct ListingPiece {
        std::string bytes;
        std::uint64_t size = 0;
        bool failed = false;
    };
    struct OutputEnded {
        std::string failure;
    };
    using Event = std::variant<Form1Event, Wake, WorkEnded, Told, Cancel, Close, BoxTaken,
                               ListingPiece, OutputEnded>;

    enum class Activity {
        None,     // the next request may be performed
        Question, // a dialog: a file, a message or a question
        Working,  // a reading or a writing in the background
        Filling,  // the box, a piece at a time
        Taking,   // the box's text, a piece at a time, to be written
    };

    void post(Event event);
    void dispatch(const Event& event);
    void perform(const Form1Request& request);
    void handOn(const Form1Event& event);
    void onWake();

    // Work on a thread: begun, or what came of it at once.
    void startWork(const std::string& caption, std::optional<Form1Event> outcome);
    // What work on a thread calls when it has ended; the progress made ready for it.
    std::function<void()> ended();
    void endWork();
    void startWriting();
    void fillNext();
    void takeNext();
    void onTaken(const BoxTaken& taken);
    // Work a piece at a time through the view.
    void startStepped(const std::string& caption, std::uint64_t total);
    void readAListing(ListingLayout layout, bool again, std::size_t limit, bool intoOutput);
    void onPiece(const ListingPiece& piece);
    void steppedReadingEnded(const ListingReport& report);
    void endOutput(bool whole);
    void onOutputEnded(const OutputEnded& ended);
    // Work, the filling or the taking begins or ends: what the controls and cursor show.
    void begin(Activity activity);
    void end();
    void wakeIn(int milliseconds);

    Form1View& view_;
    Form1Settings settings_;
    Form1Logic logic_;
    Form1Controls controls_;

    std::deque<Event> events_;
    std::deque<Form1Request> requests_;
    bool handling_ = false;
    Activity activity_ = Activity::None;
    bool closeAfterWork_ = false; // a close came while work ran
    bool closing_ = false;

    std::string document_; // what the last reading gave, or the box's text to write
    std::vector<std::string_view> pieces_;
    std::size_t next_ = 0; // the next piece to fill, or where the taking stands in the box
    std::string writeTo_, writeCaption_;

    WorkProgress progress_;
    ReadOutcome read_;     // of a reading a piece at a time
    WriteOutcome written_; // of an output written a piece at a time
    // Work a piece at a time: the reading, where it stands, and what it is for.
    std::optional<ListingReading> stepped_;
    std::uint64_t readFrom_ = 0;
    bool readAgain_ = false;
    bool pieceAsked_ = false;
    bool intoOutput_ = false;   // the reading goes into the output (WriteListing)
    bool outputEnding_ = false; // endOutput asked, its answer awaited
    bool outputWhole_ = false;
    std::int64_t workStarted_ = 0;
    bool onThread_ = false; // the work under way runs on a thread
    std::string caption_;
    bool progressShown_ = false;
};

} // namespace sec2qlm
