// The window's decisions as events in and requests out, with no view, no file read and no
// waiting: what the work would have found is handed in as its outcome.

#include "test_support.h"
#include "window/form1_logic.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

namespace sec2qlm {
namespace {

using testing::TempDir;
using testing::writeFile;

// Titles end in this caption, and said() cuts as many characters as it has off the end, so tests
// name only the part before it. A title that is the caption alone comes out as "title ", and one
// with a file in front keeps its dash and blank.
const std::string Caption = "Conversion to QLM File Format (Version 2)";

// A request in a word or two, and what it carries.
std::string said(const Form1Request& request) {
    // Turning requests into words lets a test compare a whole answer as plain strings, with what
    // each request carries included. The last branch takes whatever has no branch of its own, so a
    // request kind added to the variant reads as "quit" until it gets one here.
    return std::visit(
        [](const auto& r) -> std::string {
            using R = std::decay_t<decltype(r)>;
            // The choice has to be made at compile time: each branch uses members that only its
            // own request type is sure to have, so an ordinary if would not compile for the
            // others.
            if constexpr (std::is_same_v<R, request::AskOpenFile>)
                return "open?";
            else if constexpr (std::is_same_v<R, request::AskSaveFile>)
                return "save as? " + r.proposal;
            else if constexpr (std::is_same_v<R, request::Tell>)
                return (r.kind == MessageKind::Failure ? "failure: " : "note: ") + r.message;
            else if constexpr (std::is_same_v<R, request::Ask>) {
                std::string text = "ask: " + r.question + " [";
                for (std::size_t i = 0; i < r.answers.size(); ++i)
                    text.append(i ? "/" : "")
                        .append(i == r.byDefault ? "*" : "")
                        .append(r.answers[i]);
                return text + "]";
            } else if constexpr (std::is_same_v<R, request::ReadListing>)
                return "read " + r.path + (r.layout == ListingLayout::Fields ? " by fields" : "") +
                       (r.again ? " again" : "");
            else if constexpr (std::is_same_v<R, request::WriteDocument>)
                return "write box to " + r.path;
            else if constexpr (std::is_same_v<R, request::WriteListing>)
                return "write listing to " + r.path;
            else if constexpr (std::is_same_v<R, request::ShowDocument>)
                return "show document";
            else if constexpr (std::is_same_v<R, request::ClearDocument>)
                return "clear";
            else if constexpr (std::is_same_v<R, request::ShowControls>)
                return r.state == Form1State::Idle ? "Idle" : "Converted";
            else if constexpr (std::is_same_v<R, request::ShowTitle>)
                return "title " + std::string(std::string_view(r.title).substr(
                                      0, r.title.size() - Caption.size()));
            else if constexpr (std::is_same_v<R, request::ShowStatus>)
                return "status " + r.text + (r.detail.empty() ? "" : " | " + r.detail);
            else
                return "quit";
        },
        request);
}

// Order and number are kept, so comparing the result with a list also catches a request too many,
// one missing or two swapped. No requests give an empty list.
std::vector<std::string> said(const Form1Requests& requests) {
    std::vector<std::string> words;
    for (const Form1Request& request : requests)
        words.push_back(said(request));
    return words;
}

// The plain success that convertedWithNotes() and tooLarge() start from and change. Every line
// read counts as a world here, so nothing is left over to report.
ReadOutcome converted(std::size_t worlds) {
    ReadOutcome outcome;
    outcome.report.status = ListingStatus::Converted;
    outcome.report.linesRead = outcome.report.worldsConverted = worlds;
    outcome.listing = FileIdentity{1, 2};
    return outcome;
}

// Two worlds, one of which lost its name's end to the QLM columns, and a tab read as blanks.
ReadOutcome convertedWithNotes() {
    ReadOutcome outcome = converted(2);
    // The count and the names are separate: the count makes the status text "1 world cut to the
    // QLM columns", and the name added next, 17 characters against the QLM's 14, makes the detail
    // behind it.
    outcome.report.notes.worldsCut = 1;
    outcome.report.notes.cutNames.add(4, "Quorin Gate Nexus");
    // Unlike the cut name, this comes out as a note of its own after the status request.
    outcome.report.notes.tabsExpanded.add(3);
    return outcome;
}

// The line count goes into the question's words: rulerless(2) must lead to "2 lines look like
// worlds".
ReadOutcome rulerless(std::size_t lines) {
    ReadOutcome outcome;
    outcome.report.status = ListingStatus::NoRuler;
    outcome.report.linesLikeWorlds = lines;
    return outcome;
}

ReadOutcome tooLarge() {
    ReadOutcome outcome = converted(3);
    // The status stays Converted, so this flag alone must turn the outcome into a question instead
    // of a shown document.
    outcome.tooLarge = true;
    // The listing's own size in bytes, not the conversion's. 9961472 / 1048576 is 9.5, which the
    // question shows as "9.5 MiB".
    outcome.size = 9961472;
    return outcome;
}

// The code's message is expected word for word in the failure text, and that wording comes from
// the system's library, here as Linux gives it.
ReadOutcome unopened(std::errc error) {
    ReadOutcome outcome;
    outcome.cannotOpen = std::make_error_code(error);
    return outcome;
}

WriteOutcome writeFailed(std::string failure) {
    WriteOutcome outcome;
    outcome.failure = std::move(failure);
    return outcome;
}

// Kept apart from a failure: a cancelled write brings no message at all and leaves the conversion
// in the box, still to be saved.
WriteOutcome writeCancelled() {
    WriteOutcome outcome;
    outcome.cancelled = true;
    return outcome;
}

ReadOutcome cancelled() {
    ReadOutcome outcome;
    outcome.cancelled = true;
    outcome.report.status = ListingStatus::Stopped;
    return outcome;
}

// One step: an event, and every request that must follow it, in order.
struct Step {
    // Events are handled strictly in the order of the table, and an empty list of requests means
    // the event must be answered with nothing, not that the answer goes unchecked.
    Form1Event event;
    std::vector<std::string> requests;
};

// The logic is passed by reference, so what one step leaves behind is what the next one meets, and
// a test can call this several times on one conversation. A mismatch does not stop the run, so the
// first step reported is the one to look at; later ones may only follow from it.
void play(Form1Logic& logic, const std::vector<Step>& steps, const char* what) {
    for (std::size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(said(logic.handle(steps[i].event)), steps[i].requests)
            << what << ", step " << i + 1;
}

const std::string Question =
    "g.sec has no column ruler; 2 lines look like worlds. Convert them? [*Convert/Cancel]";

// Each row is one conversation from a fresh window to rest. A listing named or dropped skips the
// chooser but then takes the same path as a chosen one. Notes and losses come only after
// DocumentShown, so a fill that is cancelled never says them.
TEST(Form1Logic, LoadingAsksReadsAndShowsWhatCameOfIt) {
    const struct {
        const char* what;
        std::vector<Step> steps;
        Form1State state;
    } cases[] = {
        {"converted",
         {{event::LoadPressed{}, {"status ", "clear", "open?"}},
          {event::FileChosen{"g.sec"}, {"status ", "clear", "title ", "read g.sec"}},
          {event::ListingRead{converted(2)}, {"Converted", "title g.sec \u2013 ", "show document"}},
          {event::DocumentShown{}, {}}},
         Form1State::Converted},
        {"converted with losses: said on the status line, not in a box",
         {{event::ListingNamed{"g.sec"}, {"status ", "clear", "title ", "read g.sec"}},
          {event::ListingRead{convertedWithNotes()},
           {"Converted", "title g.sec \u2013 ", "show document"}},
          {event::DocumentShown{},
           {"status 1 world cut to the QLM columns | g.sec: 1 name longer than the QLM's 14 "
            "characters, cut to 14: line 4 (Quorin Gate Nexus)",
            "note: g.sec: line 3: tabs read as blanks to the next stop of 8 columns, as a "
            "terminal shows them"}}},
         Form1State::Converted},
        {"chooser cancelled",
         {{event::LoadPressed{}, {"status ", "clear", "open?"}}, {event::FileChosen{}, {}}},
         Form1State::Idle},
        {"cannot open",
         {{event::ListingNamed{"g.sec"}, {"status ", "clear", "title ", "read g.sec"}},
          {event::ListingRead{unopened(std::errc::no_such_file_or_directory)},
           {"failure: g.sec: cannot open: No such file or directory"}}},
         Form1State::Idle},
        {"rulerless, converted by fields",
         {{event::ListingDropped{"g.sec"}, {"status ", "clear", "title ", "read g.sec"}},
          {event::ListingRead{rulerless(2)}, {"ask: " + Question}},
          {event::Answered{0}, {"read g.sec by fields again"}},
          {event::ListingRead{converted(2)}, {"Converted", "title g.sec \u2013 ", "show document"}},
          {event::DocumentShown{}, {}}},
         Form1State::Converted},
        {"rulerless, declined",
         {{event::ListingNamed{"g.sec"}, {"status ", "clear", "title ", "read g.sec"}},
          {event::ListingRead{rulerless(2)}, {"ask: " + Question}},
          {event::Answered{1}, {}}},
         Form1State::Idle},
        {"cancelled while read: as if none was chosen",
         {{event::ListingNamed{"g.sec"}, {"status ", "clear", "title ", "read g.sec"}},
          {event::ListingRead{cancelled()}, {}}},
         Form1State::Idle},
        {"cancelled while the box fills: as if none was chosen",
         {{event::ListingNamed{"g.sec"}, {"status ", "clear", "title ", "read g.sec"}},
          {event::ListingRead{convertedWithNotes()},
           {"Converted", "title g.sec \u2013 ", "show document"}},
          {event::DocumentShown{true}, {"clear", "Idle", "title "}}},
         Form1State::Idle},
        {"too large, declined",
         {{event::ListingNamed{"g.sec"}, {"status ", "clear", "title ", "read g.sec"}},
          {event::ListingRead{tooLarge()},
           {"ask: g.sec (9.5 MiB) converts to more than 8 MiB, too large to show and edit "
            "here. Save the conversion as a QLM file without showing it? The next step asks "
            "where. [*Save As QLM File/Cancel]"}},
          {event::Answered{1}, {}}},
         Form1State::Idle},
    };
    for (const auto& c : cases) {
        Form1Logic logic;
        play(logic, c.steps, c.what);
        EXPECT_EQ(logic.state(), c.state) << c.what;
        // Declined, cancelled and failed paths must all end with nothing awaited; a logic left
        // busy would ignore every later command.
        EXPECT_FALSE(logic.busy()) << c.what;
    }
}

TEST(Form1Logic, WhatWasReadBeforeAFailureIsShownAndTheFailureSaid) {
    Form1Logic logic;
    logic.handle(event::ListingNamed{"g.sec"});
    // Two worlds were converted before the error, so only the status and the error change. That is
    // what separates this from a file that cannot be opened, where no document is shown.
    ReadOutcome outcome = converted(2);
    outcome.report.status = ListingStatus::ReadError;
    outcome.report.error = std::make_error_code(std::errc::io_error);
    EXPECT_EQ(said(logic.handle(event::ListingRead{outcome})),
              (std::vector<std::string>{"Converted", "title g.sec \u2013 ", "show document"}));
    // The failure waits until the box is filled; the answer to ListingRead above must not hold it
    // yet.
    EXPECT_EQ(said(logic.handle(event::DocumentShown{})),
              std::vector<std::string>{"failure: g.sec: cannot read: Input/output error"});
}

// While a question or work is under way, no command starts and no stray answer counts.
TEST(Form1Logic, OnlyWhatIsAwaitedCounts) {
    Form1Logic logic;
    logic.handle(event::LoadPressed{});
    EXPECT_TRUE(logic.busy());
    // The chooser is open, so only FileChosen is awaited and each of these is out of turn. They
    // must also leave no trace, since the chosen file is still taken up afterwards.
    for (const Form1Event& stray :
         {Form1Event{event::LoadPressed{}}, Form1Event{event::SavePressed{}},
          Form1Event{event::QuitPressed{}}, Form1Event{event::ListingDropped{"x.sec"}},
          Form1Event{event::Answered{0}}, Form1Event{event::ListingRead{converted(1)}}})
        EXPECT_TRUE(logic.handle(stray).empty());
    logic.handle(event::FileChosen{"g.sec"});
    // The first choice has started a read, so a second one may not replace the file being read.
    EXPECT_TRUE(logic.handle(event::FileChosen{"h.sec"}).empty());
    logic.handle(event::ListingRead{converted(1)});
    // The box fills: nothing starts, and closing waits for it.
    EXPECT_TRUE(logic.busy());
    EXPECT_TRUE(logic.handle(event::QuitPressed{}).empty());
    logic.handle(event::DocumentShown{});
    EXPECT_FALSE(logic.busy());
    // Load is not pressed while a conversion is shown; a dropped listing is told why not.
    EXPECT_TRUE(logic.handle(event::LoadPressed{}).empty());
    // Load is disabled in this state, so a press needs no reply, but a drop can reach the window
    // at any time and would otherwise seem to be lost.
    EXPECT_EQ(said(logic.handle(event::ListingDropped{"x.sec"})),
              std::vector<std::string>{
                  "note: x.sec: not loaded; save the conversion shown first, or quit"});
}

TEST(Form1Logic, SavingAsksWhereWritesAndSaysWhereItWent) {
    TempDir dir;
    // The file has to be on disk before the cases run, because its presence is what brings up the
    // question about replacing it. No case writes anything: the logic only asks for a write, and
    // the outcome is handed in.
    writeFile(dir.file("Kept.QLM"), "hand edits");
    // Out has no suffix, so the logic adds one: the write goes to Out.QLM. Kept.QLM already has it
    // and stays as it is.
    const std::string kept = dir.file("Kept.QLM"), out = dir.file("Out");
    const std::string replace = "ask: Kept.QLM already exists. Replace it? [Replace/*Cancel]";
    // Gives each case its own logic with an unsaved conversion shown, so a case that ends in Idle
    // cannot affect the next.
    const auto loaded = [&dir] {
        Form1Logic logic;
        logic.handle(event::ListingNamed{dir.file("g.sec")});
        logic.handle(event::ListingRead{converted(2)});
        logic.handle(event::DocumentShown{});
        return logic;
    };
    // The proposal is the listing's own path with its suffix changed, g.sec to g.QLM in the same
    // folder.
    const std::string proposal = "save as? " + dir.file("g.QLM");
    const struct {
        const char* what;
        std::vector<Step> steps;
        Form1State state;
    } cases[] = {
        {"a new file, named without its suffix",
         {{event::SavePressed{}, {proposal}},
          {event::FileChosen{out}, {"write box to " + out + ".QLM"}},
          {event::Written{},
           {"Idle", "title Saved " + out + ".QLM \u2013 ", "status Saved " + out + ".QLM"}}},
         Form1State::Idle},
        {"replacing declined", // Enter gives Cancel: the file's own edits are kept
         {{event::SavePressed{}, {proposal}},
          {event::FileChosen{kept}, {replace}},
          {event::Answered{1}, {}}},
         Form1State::Converted},
        {"replaced",
         {{event::SavePressed{}, {proposal}},
          {event::FileChosen{kept}, {replace}},
          {event::Answered{0}, {"write box to " + kept}},
          {event::Written{}, {"Idle", "title Saved " + kept + " \u2013 ", "status Saved " + kept}}},
         Form1State::Idle},
        {"failed",
         {{event::SavePressed{}, {proposal}},
          {event::FileChosen{out + ".QLM"}, {"write box to " + out + ".QLM"}},
          {event::Written{writeFailed("cannot write: No space left on device")},
           {"failure: " + out + ".QLM: cannot write: No space left on device"}}},
         Form1State::Converted},
        {"cancelled while written",
         {{event::SavePressed{}, {proposal}},
          {event::FileChosen{out + ".QLM"}, {"write box to " + out + ".QLM"}},
          {event::Written{writeCancelled()}, {}}},
         Form1State::Converted},
        {"chooser cancelled",
         {{event::SavePressed{}, {proposal}}, {event::FileChosen{}, {}}},
         Form1State::Converted},
    };
    for (const auto& c : cases) {
        Form1Logic logic = loaded();
        play(logic, c.steps, c.what);
        EXPECT_EQ(logic.state(), c.state) << c.what;
    }
}

// A conversion too large for the box goes on from the listing into the file, and the note
// says how many worlds it holds.
TEST(Form1Logic, AConversionTooLargeForTheBoxIsWrittenDirectly) {
    Form1Logic logic;
    logic.handle(event::ListingNamed{"big.sec"});
    logic.handle(event::ListingRead{tooLarge()});
    EXPECT_EQ(said(logic.handle(event::Answered{0})), std::vector<std::string>{"save as? big.QLM"});
    // The request is to write the listing, not the box, because the box never held this document.
    EXPECT_EQ(said(logic.handle(event::FileChosen{"/nowhere/big.QLM"})),
              std::vector<std::string>{"write listing to /nowhere/big.QLM"});
    WriteOutcome written;
    // The note's count comes from the write's report: 400 here, while the earlier read reported 3.
    written.report = converted(400).report;
    EXPECT_EQ(said(logic.handle(event::Written{written})),
              (std::vector<std::string>{"status Saved /nowhere/big.QLM",
                                        "note: /nowhere/big.QLM: written, 400 worlds"}));
    EXPECT_EQ(logic.state(), Form1State::Idle);
}

TEST(Form1Logic, LeavingWithUnsavedWorkAsksFirst) {
    const std::string unsaved = "ask: The conversion has not been saved. Save it before "
                                "quitting? [*Save/Quit Without Saving/Cancel]";
    // Quitting also empties the window and resets its title, even when nothing was loaded. The
    // logic can be used again afterwards, as the last part of this test does.
    const std::vector<std::string> gone{"clear", "Idle", "title ", "quit"};
    TempDir dir; // names from the root, as a loaded listing's are
    const std::string listing = dir.file("g.sec"), out = dir.file("g.QLM");
    Form1Logic logic;
    EXPECT_EQ(said(logic.handle(event::QuitPressed{})), gone); // nothing to lose
    logic.handle(event::ListingNamed{listing});
    logic.handle(event::ListingRead{converted(1)});
    logic.handle(event::DocumentShown{});
    play(logic, {{event::QuitPressed{}, {unsaved}}, {event::Answered{2}, {}}}, "cancelled");
    EXPECT_EQ(logic.state(), Form1State::Converted);
    // Calling off the chooser calls off the quit as well; the next QuitPressed has to ask its
    // question afresh.
    play(logic,
         {{event::QuitPressed{}, {unsaved}},
          {event::Answered{0}, {"save as? " + out}},
          {event::FileChosen{}, {}}},
         "saving cancelled: stays");
    EXPECT_EQ(logic.state(), Form1State::Converted);
    // The quit is remembered through chooser and write. Written then answers with the save's three
    // requests followed by the four of leaving, all in one list, so the window goes only after a
    // write that succeeded.
    play(logic,
         {{event::QuitPressed{}, {unsaved}},
          {event::Answered{0}, {"save as? " + out}},
          {event::FileChosen{out}, {"write box to " + out}},
          {event::Written{},
           {"Idle", "title Saved " + out + " \u2013 ", "status Saved " + out, "clear", "Idle",
            "title ", "quit"}}},
         "saved, then gone");
    logic.handle(event::ListingNamed{listing});
    logic.handle(event::ListingRead{converted(1)});
    logic.handle(event::DocumentShown{});
    play(logic, {{event::QuitPressed{}, {unsaved}}, {event::Answered{1}, gone}}, "not saved");
}

TEST(Form1Logic, ControlsFollowTheStateAndTheWork) {
    // The second argument says whether work is under way.
    const Form1Controls idle = controlsFor(Form1State::Idle, false);
    EXPECT_TRUE(idle.pictureShown && idle.loadEnabled && !idle.boxShown && !idle.saveEnabled);
    const Form1Controls converted = controlsFor(Form1State::Converted, false);
    EXPECT_TRUE(converted.boxShown && converted.boxEditable && converted.saveEnabled &&
                converted.focusInBox && converted.unsavedWork && !converted.loadEnabled);
    // Work overrides the state: neither button may start anything, and the text may not change
    // while it is being filled in or written out.
    for (const Form1State state : {Form1State::Idle, Form1State::Converted}) {
        const Form1Controls working = controlsFor(state, true);
        EXPECT_FALSE(working.loadEnabled || working.saveEnabled || working.boxEditable);
    }
}

} // namespace
} // namespace sec2qlm
