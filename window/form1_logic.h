// What the window decides, apart from any toolkit and without ever waiting: an event goes in (a
// button, a dropped listing, a chosen file, an answer, work that ended), and what the view must
// do comes out as requests (ask for a file, ask a question, read or write in the background,
// show the document, the controls, the title). A view performs the requests its own way, at
// once or later, and hands each answer back as the next event.
//
//   Form1State, Form1Controls   the two states and the controls each one shows
//   requests                    what the view is asked to do
//   events                      what the view hands in
//   Form1Logic                  the decisions
#pragma once

#include "conversion/listing_source.h"
#include "conversion/operating_system.h"
#include "conversion/output_file.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

namespace sec2qlm {

enum class Form1State {
    Idle,      // the picture shows; Load is enabled, Save is not
    Converted, // the output box shows the conversion; Save is enabled, Load is not
};

// What the window shows and lets be pressed, in a state and while work runs in the background
// (when no command starts: the one that started the work is still under way).
struct Form1Controls {
    bool pictureShown = true;
    bool boxShown = false;
    bool boxEditable = true; // not while work reads or writes what it holds
    bool loadEnabled = true;
    bool saveEnabled = false;
    bool focusInBox = false;  // else on Load: never on a button Enter would press by mistake
    bool unsavedWork = false; // leaving now would lose the conversion
};
Form1Controls controlsFor(Form1State state, bool working);

// Filters in "Description|pattern|..." form.
inline constexpr std::string_view OpenFilter =
    "Sector Files (*.UWP *.SEC *.tab *.tsv *.csv *.txt *.t5col *.t5tab)|"
    "*.UWP *.SEC *.tab *.tsv *.csv *.txt *.t5col *.t5tab|"
    "Vandrel Sector Files (*.UWP)|*.UWP|Standard Sector Files (*.SEC)|*.SEC|All Files (*)|*";
inline constexpr std::string_view SaveFilter = "Quelmar Sector Files (*.QLM)|*.QLM";

// The largest conversion that goes into the box: some 80,000 worlds, the worlds of a hundred
// and fifty sectors. A larger conversion is offered for saving without being shown.
inline constexpr std::size_t BoxLimit = 8 * 1024 * 1024;

enum class MessageKind {
    Failure, // something the user asked for did not happen
    Note,    // it happened, with something worth knowing
};

// ---- Requests: what the view is asked to do. Paths are bytes, as the file system names them.

namespace request {

struct AskOpenFile { // answered by FileChosen
    std::string filter;
};
struct AskSaveFile { // answered by FileChosen
    std::string filter;
    std::string proposal;
};
struct Tell { // a message box; nothing to answer
    std::string message;
    MessageKind kind;
};
// A question, answered by Answered with the index of the answer chosen. Enter gives
// `byDefault`; closing the question gives the last answer, which never loses work.
struct Ask {
    std::string question;
    std::vector<std::string> answers;
    std::size_t byDefault = 0;
};
// Reads the listing at `path` in the background, answered by ListingRead: from its first byte
// when `again` is false (opening it), else the same opened listing again from its start (a
// named pipe has its bytes only once). A document that grows past `limit` bytes stops the
// reading; the reading can go on into a file (WriteListing).
struct ReadListing {
    std::string path;
    ListingLayout layout = ListingLayout::Ruler;
    bool again = false;
    std::size_t limit = BoxLimit;
    std::string caption; // of the progress, when the reading lasts
};
// Writes the box's text into `path` in the background, answered by Written.
struct WriteDocument {
    std::string path;
    std::string caption;
};
// Converts the listing last read, read again from its start, straight into `path`, as the
// batch command does: answered by Written, whose report is this reading's.
struct WriteListing {
    std::string path;
    ListingLayout layout = ListingLayout::Ruler;
    std::string caption;
};
// The document that the last reading gave, in the box: answered by DocumentShown once the box
// holds it all, or once the filling was cancelled.
struct ShowDocument {};
struct ClearDocument {};
struct ShowControls {
    Form1State state;
    Form1Controls controls;
};
struct ShowTitle {
    std::string title;
};
// What the status line says: where the last save went, or what the conversion shown lost to the
// QLM columns, until the next command; empty for nothing. `detail` is all of it, every line
// named, for the status line to give when asked (its tooltip) and to a screen reader.
struct ShowStatus {
    std::string text;
    std::string detail;
};
struct Quit {}; // the program may end now (a page puts the conversion away instead)

} // namespace request

using Form1Request =
    std::variant<request::AskOpenFile, request::AskSaveFile, request::Tell, request::Ask,
                 request::ReadListing, request::WriteDocument, request::WriteListing,
                 request::ShowDocument, request::ClearDocument, request::ShowControls,
                 request::ShowTitle, request::ShowStatus, request::Quit>;
using Form1Requests = std::vector<Form1Request>;

// ---- Events: what the view hands in.

// What came of a ReadListing.
struct ReadOutcome {
    std::error_code cannotOpen;          // the listing could not be opened
    std::error_code cannotRead;          // nor its facts learnt
    std::optional<FileIdentity> listing; // the file read, which a save must not write over
    ListingReport report;                // of the reading, as far as it went
    bool tooLarge = false;               // the document outgrew the limit
    std::uint64_t size = 0;              // the listing's, in bytes; 0 when not known (a pipe)
    bool cancelled = false;
};

// What came of a WriteDocument or WriteListing.
struct WriteOutcome {
    std::string failure;    // why the file was not written, in the messages' words; empty if it was
    bool cancelled = false; // the file is as it was
    ListingReport report;   // WriteListing: the reading that went into the file
};

namespace event {

struct LoadPressed {};
struct SavePressed {};
struct QuitPressed {}; // Quit, or closing the window
struct ListingNamed {  // on the command line: loaded as if Load had chosen it
    std::string path;
};
struct ListingDropped {
    std::string path;
};
struct FileChosen { // nothing when the dialog was cancelled
    std::optional<std::string> path;
};
struct Answered {
    std::size_t index = 0;
};
struct ListingRead {
    ReadOutcome outcome;
};
struct DocumentShown {
    bool cancelled = false; // the box was emptied again
};
struct Written {
    WriteOutcome outcome;
};

} // namespace event

using Form1Event =
    std::variant<event::LoadPressed, event::SavePressed, event::QuitPressed, event::ListingNamed,
                 event::ListingDropped, event::FileChosen, event::Answered, event::ListingRead,
                 event::DocumentShown, event::Written>;

// ---- The decisions.

class Form1Logic {
public:
    // A conversion larger than `boxLimit` bytes is offered for saving rather than shown.
    // Whether a target can be written is asked of `system`.
    explicit Form1Logic(std::size_t boxLimit = BoxLimit, OutputSystem& system = systemOutput());

    // What the window shows first.
    Form1Requests start() const;
    // What follows `event`. An event that the logic does not wait for (a button pressed while
    // a question or work is under way) changes nothing.
    Form1Requests handle(const Form1Event& event);

    Form1State state() const { return state_; }
    // Whether the logic waits for an answer or for work: no command starts meanwhile.
    bool busy() const { return waiting_ != Waiting::Command; }

private:
    enum class Waiting {
        Command,        // nothing asked: a button or a dropped listing
        ListingChoice,  // the Open dialog
        Reading,        // the listing being read
        Showing,        // its conversion filling the box
        RulerlessReply, // whether to read a rulerless listing by the field pattern
        TooLargeReply,  // whether to save a conversion too large for the box directly
        OutputChoice,   // the Save dialog
        ReplaceReply,   // whether to replace the file chosen
        Writing,        // the output being written
        UnsavedReply,   // Save, Quit without saving or Cancel, before leaving
    };

    Form1Requests onCommand(const Form1Event& event);
    Form1Requests beginLoading(const std::string& path);
    Form1Requests onRead(const ReadOutcome& outcome);
    Form1Requests onShown(bool cancelled);
    Form1Requests offerSaving();
    Form1Requests onOutputChosen(const std::string& chosen);
    Form1Requests write();
    Form1Requests onWritten(const WriteOutcome& outcome);
    Form1Requests quit();
    // Back to waiting for a command, with whatever `requests` say last.
    Form1Requests settled(Form1Requests requests = {});

    void setState(Form1State state, Form1Requests& requests);
    Form1Requests failed(const std::string& path, const std::string& reason);

    std::size_t boxLimit_;
    OutputSystem& system_;
    Form1State state_ = Form1State::Idle;
    Waiting waiting_ = Waiting::Command;

    std::string reading_; // the listing being read, as it was named
    ListingLayout layout_ = ListingLayout::Ruler;
    std::optional<FileIdentity> readingFile_; // its file
    std::uint64_t listingSize_ = 0;           // its size, when known
    bool direct_ = false;                     // its conversion goes straight into a file
    Form1Requests afterShowing_;              // what is said of a conversion once the box holds it
    std::string output_;                      // the file chosen to save into
    bool quitAfterSave_ = false;              // the save was the answer to leaving

    std::string loadedPath_; // from the root: Save proposes its folder whatever the current one
    std::optional<FileIdentity> loaded_; // the listing's file, which Save must not write over
};

} // namespace sec2qlm
