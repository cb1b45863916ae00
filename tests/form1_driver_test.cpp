// The decisions performed for a desktop window over real files: a view that answers from a
// script and keeps what it was told, and work in the background run where it is handed over.

#include "conversion/listing_source.h"
#include "sample_listing.h"
#include "test_support.h"
#include "tests/loaded_listing.h"
#include "window/form1_driver.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sec2qlm {
namespace {

using testing::Listing;
using testing::readFile;
using testing::Ruler;
using testing::TempDir;
using testing::WorldA;
using testing::WorldB;
using testing::writeFile;

class RecordingView final : public Form1View {
public:
    std::deque<std::optional<std::string>> answers; // Open and Save; none left is a cancel
    std::deque<bool> replies;                       // questions; none left is the second answer
    std::deque<int> choices;          // questions of three answers; none left is the third
    bool cancelWork = false;          // the user cancels work as soon as it starts
    std::function<void()> beforeWork; // called as work is handed over

    std::vector<std::string> proposals, messages, questions, defaults, captions;
    std::vector<MessageKind> kinds;
    std::string shown;
    std::optional<Form1State> state;
    std::string title;
    std::string status;
    std::string statusDetail;

    std::optional<std::string> askOpenFile(std::string_view) override { return next(); }
    std::optional<std::string> askSaveFile(std::string_view, const std::string& proposal) override {
        proposals.push_back(proposal);
        return next();
    }
    void tell(const std::string& message, MessageKind kind) override {
        messages.push_back(message);
        kinds.push_back(kind);
    }
    int choose(const std::string& question, const std::string& first, const std::string& second,
               const std::string& third) override {
        questions.push_back(question + " [" + first + "/" + second + "/" + third + "]");
        defaults.push_back(first);
        if (choices.empty())
            return 2;
        const int choice = choices.front();
        choices.pop_front();
        return choice;
    }
    bool ask(const std::string& question, const std::string& yes, const std::string& no,
             Default byDefault) override {
        questions.push_back(question + " [" + yes + "/" + no + "]");
        defaults.push_back(byDefault == Default::Yes ? yes : no);
        if (replies.empty())
            return false;
        const bool reply = replies.front();
        replies.pop_front();
        return reply;
    }
    void showDocument(std::string_view bytes) override { shown = bytes; }
    std::string document() override { return shown; }
    void showControls(const Form1Controls& c) override {
        state = c.boxShown ? Form1State::Converted : Form1State::Idle;
    }
    void showTitle(const std::string& t) override { title = t; }
    void showStatus(const std::string& t, const std::string& d) override {
        status = t;
        statusDetail = d;
    }
    void showBusy(bool) override {}
    void runInBackground(const std::string& caption, WorkProgress& progress,
                         const std::function<void()>& work) override {
        captions.push_back(caption);
        if (beforeWork)
            std::exchange(beforeWork, nullptr)();
        progress.cancelled = cancelWork;
        BackgroundWork background(work, [] {});
        background.join();
    }

private:
    std::optional<std::string> next() {
        if (answers.empty())
            return std::nullopt;
        const std::optional<std::string> answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// A listing of `worlds` world lines.
std::string listingOf(std::size_t worlds) {
    std::string listing = "SAMPLE\n" + Ruler + "\n";
    for (std::size_t i = 0; i < worlds; ++i)
        listing += (i % 2 ? WorldB : WorldA) + "\n";
    return listing;
}

TEST(Form1Driver, LoadShowsTheConversionOrSaysWhyNot) {
    TempDir dir;
    writeFile(dir.file("Good.sec"), Listing);
    writeFile(dir.file("Rulerless.sec"), "# SAMPLE\n" + WorldA + "\n" + WorldB + "\n");
    writeFile(dir.file("Zeros.sec"), std::string(100'000, '\0'));
    const struct {
        const char* what;
        std::optional<std::string> name; // nothing: the dialog is cancelled
        std::deque<bool> replies;
        Form1State state;
        std::string message; // after the path; empty for none
        std::size_t questions;
    } cases[] = {
        {"cancelled", std::nullopt, {}, Form1State::Idle, "", 0},
        {"converted", "Good.sec", {}, Form1State::Converted, "", 0},
        {"missing",
         "Missing.sec",
         {},
         Form1State::Idle,
         ": cannot open: No such file or directory",
         0},
        {"no ruler, declined", "Rulerless.sec", {false}, Form1State::Idle, "", 1},
        {"no ruler, converted", "Rulerless.sec", {true}, Form1State::Converted, "", 1},
        {"zeros",
         "Zeros.sec",
         {},
         Form1State::Idle,
         ": a zero byte before any column ruler or header; not a sector listing",
         0},
    };
    for (const auto& c : cases) {
        RecordingView view;
        Form1Driver logic(view);
        view.answers.push_back(c.name ? std::optional(dir.file(*c.name)) : std::nullopt);
        view.replies = c.replies;
        logic.load();
        EXPECT_EQ(logic.state(), c.state) << c.what;
        EXPECT_EQ(view.state, c.state) << c.what;
        EXPECT_EQ(view.questions.size(), c.questions) << c.what;
        EXPECT_EQ(view.messages, c.message.empty() ? std::vector<std::string>{}
                                                   : std::vector{dir.file(*c.name) + c.message})
            << c.what;
        std::string expected;
        if (c.state == Form1State::Converted)
            readListing(
                dir.file(*c.name), [&expected](std::string_view t) { expected.append(t); },
                c.questions > 0 ? RulerlessListings::ReadByFields : RulerlessListings::Refuse);
        EXPECT_EQ(view.shown, expected) << c.what;
    }
}

TEST(Form1Driver, CancelledWorkLeavesThingsAsTheyWere) {
    TempDir dir;
    writeFile(dir.file("Good.sec"), Listing);
    RecordingView view;
    Form1Driver logic(view);
    view.cancelWork = true;
    logic.loadListing(dir.file("Good.sec"));
    EXPECT_EQ(logic.state(), Form1State::Idle);
    EXPECT_EQ(view.shown, "");
    EXPECT_TRUE(view.messages.empty());
    EXPECT_EQ(view.captions, std::vector<std::string>{"Converting Good.sec\u2026"});

    view.cancelWork = false;
    logic.loadListing(dir.file("Good.sec"));
    ASSERT_EQ(logic.state(), Form1State::Converted);
    writeFile(dir.file("Good.QLM"), "keep me");
    view.cancelWork = true;
    view.answers.push_back(dir.file("Good.QLM"));
    view.replies.push_back(true); // replace it
    logic.save();
    EXPECT_EQ(view.questions.size(), 1u);
    EXPECT_EQ(logic.state(), Form1State::Converted);
    EXPECT_EQ(readFile(dir.file("Good.QLM")), "keep me");
    EXPECT_EQ(dir.names(), (std::set<std::string>{"Good.sec", "Good.QLM"}));
    EXPECT_TRUE(view.messages.empty());
}

TEST(Form1Driver, SaveProposesWritesAndRefusesTheListing) {
    TempDir dir;
    writeFile(dir.file("Good.sec"), Listing);
    RecordingView view;
    Form1Driver logic(view);
    logic.loadListing(dir.file("Good.sec"));
    EXPECT_FALSE(logic.mayQuit()); // asked, and no answer is Cancel
    EXPECT_EQ(view.questions.size(), 1u);

    view.answers = {dir.file("Good.sec"), std::nullopt, dir.file("Out")};
    logic.save(); // the listing itself
    EXPECT_EQ(view.messages, std::vector{dir.file("Good.sec") +
                                         ": is the listing that was loaded; choose another name"});
    logic.save(); // cancelled
    EXPECT_EQ(logic.state(), Form1State::Converted);
    view.shown += "\r\nedited";
    logic.save();
    EXPECT_EQ(view.proposals, std::vector<std::string>(3, dir.file("Good.QLM")));
    EXPECT_EQ(logic.state(), Form1State::Idle);
    EXPECT_EQ(readFile(dir.file("Out.QLM")),
              convertListing(dir.file("Good.sec")).text + "\r\nedited");
    EXPECT_TRUE(logic.mayQuit());
}

// Saving over a file asks first, and Enter (the default) keeps the file; so does quitting with
// a conversion that was not saved.
TEST(Form1Driver, NothingIsLostWithoutTheUserSayingSo) {
    TempDir dir;
    writeFile(dir.file("Good.sec"), Listing);
    writeFile(dir.file("Edited.QLM"), "hand edits");
    RecordingView view;
    Form1Driver logic(view);
    logic.loadListing(dir.file("Good.sec"));

    view.answers = {dir.file("Edited"), dir.file("Edited.QLM")};
    view.replies = {false, true};
    logic.save(); // declined
    EXPECT_EQ(readFile(dir.file("Edited.QLM")), "hand edits");
    EXPECT_EQ(logic.state(), Form1State::Converted);
    EXPECT_FALSE(logic.mayQuit()); // no answer is Cancel
    view.choices = {0};            // Save, then Replace
    EXPECT_TRUE(logic.mayQuit());
    EXPECT_EQ(readFile(dir.file("Edited.QLM")), convertListing(dir.file("Good.sec")).text);
    const std::string unsaved = "The conversion has not been saved. Save it before quitting? "
                                "[Save/Quit Without Saving/Cancel]";
    EXPECT_EQ(view.questions,
              (std::vector<std::string>{
                  "Edited.QLM already exists. Replace it? [Replace/Cancel]", unsaved, unsaved,
                  "Edited.QLM already exists. Replace it? [Replace/Cancel]"}));
    // Enter never loses the work: it keeps the file, or saves the conversion.
    EXPECT_EQ(view.defaults, (std::vector<std::string>{"Cancel", "Save", "Save", "Cancel"}));
    EXPECT_TRUE(view.messages.empty());
}

// The title names the listing shown, then the file it was saved to; a drop while a conversion
// is shown loads nothing and says why.
TEST(Form1Driver, TheTitleAndDropsSayWhatHappened) {
    TempDir dir;
    writeFile(dir.file("Good.sec"), Listing);
    RecordingView view;
    Form1Driver logic(view);
    const std::string caption = "Conversion to QLM File Format (Version 2)";
    EXPECT_EQ(view.title, caption);
    logic.drop(dir.file("Good.sec"));
    EXPECT_EQ(view.title, "Good.sec \u2013 " + caption);
    const std::string shown = view.shown;
    logic.drop(dir.file("Good.sec"));
    EXPECT_EQ(view.shown, shown);
    EXPECT_EQ(view.messages, std::vector{dir.file("Good.sec") +
                                         ": not loaded; save the conversion shown first, or quit"});
    view.answers.push_back(dir.file("Out.QLM"));
    logic.save();
    EXPECT_EQ(view.title, "Saved " + dir.file("Out.QLM") + " \u2013 " + caption);
    // The title may be cut by the window's width: the status line says it too.
    EXPECT_EQ(view.status, "Saved " + dir.file("Out.QLM"));
    logic.loadListing(dir.file("Missing.sec"));
    EXPECT_EQ(view.title, caption);
    EXPECT_EQ(view.status, "");
}

// A listing named from the current folder (the command line) is saved beside itself, even when
// another folder is current by the time Save is pressed.
TEST(Form1Driver, SaveProposesTheListingsOwnFolder) {
    TempDir dir, elsewhere;
    writeFile(dir.file("Good.sec"), Listing);
    const std::filesystem::path before = std::filesystem::current_path();
    for (const char* name : {"Good.sec", "./Good.sec"}) {
        RecordingView view;
        Form1Driver logic(view);
        std::filesystem::current_path(dir.path());
        logic.loadListing(name);
        std::filesystem::current_path(elsewhere.path());
        logic.save(); // cancelled
        std::filesystem::current_path(before);
        EXPECT_EQ(view.proposals, std::vector{dir.file("Good.QLM")}) << name;
    }
}

// A file that cannot be written is said to be so before the user is asked to replace it.
TEST(Form1Driver, AReadOnlyFileIsRefusedBeforeTheQuestion) {
    struct ReadOnlyFiles final : OutputSystem {
        std::error_code mayWrite(const std::string&) override {
            return std::make_error_code(std::errc::permission_denied);
        }
    } readOnly;
    TempDir dir;
    writeFile(dir.file("Good.sec"), Listing);
    writeFile(dir.file("Kept.QLM"), "hand edits");
    RecordingView view;
    Form1Driver logic(view, BoxLimit, readOnly);
    logic.loadListing(dir.file("Good.sec"));
    view.answers = {dir.file("Kept.QLM"), dir.file("New.QLM")};
    logic.save();
    EXPECT_EQ(view.messages,
              std::vector{dir.file("Kept.QLM") + ": is read-only; choose another name"});
    EXPECT_TRUE(view.questions.empty());
    EXPECT_EQ(readFile(dir.file("Kept.QLM")), "hand edits");
    EXPECT_EQ(logic.state(), Form1State::Converted);
    logic.save(); // a new file is not a question of replacing
    EXPECT_EQ(readFile(dir.file("New.QLM")), convertListing(dir.file("Good.sec")).text);
}

TEST(Form1Driver, AConversionTooLargeForTheBoxIsOfferedForSaving) {
    TempDir dir;
    writeFile(dir.file("Large.sec"), listingOf(400));
    const std::string expected = convertListing(dir.file("Large.sec")).text;
    constexpr std::size_t Limit = 16 * 1024;
    ASSERT_GT(expected.size(), Limit);
    const std::string question = "The conversion is larger than 16 KiB, too large to show and "
                                 "edit here. Save it as a QLM file without showing it? "
                                 "[Save As QLM File/Cancel]";
    for (const bool accepted : {false, true}) {
        RecordingView view;
        Form1Driver logic(view, Limit);
        view.replies.push_back(accepted);
        view.answers.push_back(dir.file("Copy.QLM"));
        logic.loadListing(dir.file("Large.sec"));
        EXPECT_EQ(view.questions, std::vector{question});
        EXPECT_EQ(logic.state(), Form1State::Idle);
        EXPECT_EQ(view.shown, "");
        if (!accepted) {
            EXPECT_TRUE(view.proposals.empty());
            EXPECT_EQ(dir.names(), (std::set<std::string>{"Large.sec"}));
            continue;
        }
        EXPECT_EQ(view.proposals, std::vector{dir.file("Large.QLM")});
        EXPECT_EQ(readFile(dir.file("Copy.QLM")), expected);
        EXPECT_EQ(view.messages, std::vector{dir.file("Copy.QLM") + ": written, 400 worlds"});
        EXPECT_EQ(view.kinds, std::vector{MessageKind::Note});
    }
}

#ifndef _WIN32
// A named pipe has its bytes once: a listing without a ruler is read again, and one too large
// for the box written, from what the first reading kept.
TEST(Form1Driver, ANamedPipeIsOpenedAndReadOnce) {
    const std::string rulerless = "# SAMPLE\n" + WorldA + "\n" + WorldB + "\n";
    const std::string large = listingOf(400);
    for (const std::string* listing : {&rulerless, &large}) {
        TempDir dir;
        writeFile(dir.file("Copy.sec"), *listing);
        const std::string fifo = dir.file("Piped.sec");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        // Held open for writing until the window has opened it, so that it sees the bytes and
        // then their end.
        const int writer = ::open(fifo.c_str(), O_RDWR);
        ASSERT_GE(writer, 0);
        ASSERT_TRUE(testing::writeWhole(writer, *listing));
        RecordingView view;
        Form1Driver logic(view, 10'000);
        view.beforeWork = [writer] { ::close(writer); };
        view.replies.push_back(true);
        view.answers.push_back(dir.file("Out.QLM"));
        logic.loadListing(fifo);
        const bool isLarge = listing == &large;
        std::string expected;
        readListing(
            dir.file("Copy.sec"), [&expected](std::string_view t) { expected.append(t); },
            isLarge ? RulerlessListings::Refuse : RulerlessListings::ReadByFields);
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(view.messages.empty() || isLarge) << view.messages.front();
        EXPECT_EQ(isLarge ? readFile(dir.file("Out.QLM")) : view.shown, expected);
    }
}
#endif

// What every window does while work runs: a close waits for the work, which it cancels, and is
// carried out once; progress shows only for work that lasts and has not been cancelled.
TEST(WindowWork, ACloseWaitsForTheWorkAndProgressShowsOnlyForWorkThatLasts) {
    WindowWork work;
    EXPECT_TRUE(work.mayCloseNow());
    EXPECT_FALSE(work.progressDue(form1::ProgressDelayMs));

    WorkProgress progress;
    work.begin(progress);
    EXPECT_TRUE(work.working());
    EXPECT_FALSE(work.progressDue(form1::ProgressDelayMs - 1));
    EXPECT_TRUE(work.progressDue(form1::ProgressDelayMs));
    EXPECT_FALSE(work.mayCloseNow());
    EXPECT_TRUE(progress.cancelled);
    EXPECT_FALSE(work.progressDue(10 * form1::ProgressDelayMs));
    EXPECT_TRUE(work.end());
    EXPECT_FALSE(work.working());

    WorkProgress next;
    work.begin(next);
    EXPECT_FALSE(work.end()); // the close was carried out once
    EXPECT_FALSE(next.cancelled);
}

} // namespace
} // namespace sec2qlm
