// The decisions performed for a desktop window over real files: a view that answers from a
// script and keeps what it was told, and work in the background run where it is handed over.

#include "conversion/listing_source.h"
#include "sample_listing.h"
#include "test_support.h"
#include "tests/loaded_listing.h"
#include "window/file_work.h"
#include "window/form1_driver.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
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

// A window without a toolkit: it records what it is asked to show, answers its questions from a
// script (at once, from inside the call that asks, or later, when the test says), and stands in
// for the toolkit's loop: it hands the driver its wakes and the work's end until the driver has
// nothing under way.
class FakeView final : public Form1View {
public:
    Form1Driver* driver = nullptr;
    bool answerLate = false; // questions wait for answerNow()
    // Open and Save; none left is a cancel.
    std::deque<std::optional<std::string>> answers;
    std::deque<std::size_t> replies; // questions; none left is the last answer
    std::int64_t clockMs = 0;        // what the driver's clock says

    std::vector<std::string> proposals, messages, questions, defaults, progress;
    std::vector<MessageKind> kinds;
    std::string box;
    std::size_t pieces = 0; // appended to the box since it was last cleared
    bool boxWhole = false;
    Form1Controls controls;
    bool focusInBox = false;
    std::string title, status, statusDetail;
    int busy = 0;   // the cursor: shown busy less shown not
    int opened = 0; // Open dialogs
    bool closed = false;

    void askOpenFile(std::string_view) override {
        ++opened;
        answer([this, chosen = next()] { driver->fileChosen(chosen); });
    }
    void askSaveFile(std::string_view, const std::string& proposal) override {
        proposals.push_back(proposal);
        answer([this, chosen = next()] { driver->fileChosen(chosen); });
    }
    void tell(const std::string& message, MessageKind kind) override {
        messages.push_back(message);
        kinds.push_back(kind);
        answer([this] { driver->told(); });
    }
    void ask(const std::string& question, const std::vector<std::string>& answers,
             std::size_t byDefault) override {
        std::string all;
        for (const std::string& a : answers)
            all += (all.empty() ? "" : "/") + a;
        questions.push_back(question + " [" + all + "]");
        defaults.push_back(answers[byDefault]);
        std::size_t index = answers.size() - 1;
        if (!replies.empty()) {
            index = replies.front();
            replies.pop_front();
        }
        answer([this, index] { driver->answered(index); });
    }
    void clearBox() override {
        box.clear();
        pieces = 0;
        boxWhole = false;
    }
    void appendToBox(std::string_view bytes) override {
        EXPECT_FALSE(boxWhole);
        box += bytes;
        ++pieces;
    }
    void boxFilled() override { boxWhole = true; }
    void takeFromBox(std::size_t from, std::size_t units) override {
        const std::size_t to = std::min(box.size(), from + units);
        answer([this, bytes = box.substr(from, to - from), to] {
            driver->boxTaken(bytes, to, to == box.size());
        });
    }
    void showControls(const Form1Controls& c) override { controls = c; }
    void focusOnBox(bool inBox) override { focusInBox = inBox; }
    void showTitle(const std::string& t) override { title = t; }
    void showStatus(const std::string& t, const std::string& d) override {
        status = t;
        statusDetail = d;
    }
    void showBusy(bool shown) override { busy += shown ? 1 : -1; }
    void showProgress(const std::string& caption) override { progress.push_back(caption); }
    void showProgressDone(int) override {}
    void hideProgress() override { progress.push_back("hidden"); }
    void wakeAfter(int) override { wakeAsked = true; }
    void wakeFromWork() override { workWoke = true; }
    bool workHasEnded() const { return workWoke; }
    void closeNow() override { closed = true; }

    // Where the view reads and writes: the listing offered last, and the output.
    std::string offered, reading, output, saved;
    std::string outputFailure; // what the next output's end says, if anything
    void readListing(std::uint64_t from, std::size_t size, bool again) override {
        if (!again)
            reading = offered;
        const std::string piece = from < reading.size() ? reading.substr(from, size) : "";
        answer([this, piece] { driver->listingPiece(piece, reading.size(), false); });
    }
    void writeOutput(std::string_view bytes) override { output += bytes; }
    void endOutput(bool whole) override {
        if (whole && outputFailure.empty())
            saved = output;
        output.clear();
        answer([this] { driver->outputEnded(std::exchange(outputFailure, {})); });
    }

    // The toolkit's loop, until the driver has nothing under way, waits for a late answer, or
    // `until` holds.
    void run(const std::function<bool()>& until = {}) {
        while (driver->busy() && !late && !(until && until())) {
            if (workWoke.exchange(false))
                driver->workEnded();
            else if (std::exchange(wakeAsked, false))
                driver->wake();
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // A few turns of the loop, whatever is under way.
    void turns(int count) {
        for (int turn = 0; turn < count; ++turn) {
            bool taken = false;
            run([&taken] { return std::exchange(taken, true); });
        }
    }
    // Gives the answer held back, then runs on.
    void answerNow() {
        ASSERT_TRUE(late);
        std::exchange(late, nullptr)();
        run();
    }
    bool waiting() const { return late != nullptr; }

private:
    void answer(std::function<void()> given) {
        if (answerLate)
            late = std::move(given);
        else
            given();
    }
    std::optional<std::string> next() {
        if (answers.empty())
            return std::nullopt;
        const std::optional<std::string> answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::function<void()> late;
    bool wakeAsked = false;
    std::atomic<bool> workWoke{false};
};

// The driver over a fake view, its box filled and read back in small pieces. Each command runs
// the view's loop until the driver is done with it.
struct Window {
    FakeView view;
    Form1Driver driver;

    explicit Window(std::size_t boxLimit = BoxLimit, OutputSystem& system = systemOutput(),
                    bool answerLate = false, bool threads = true)
        : driver(view, settings(boxLimit, threads, system), system) {
        view.driver = &driver;
        view.answerLate = answerLate;
        view.run();
    }
    Form1Settings settings(std::size_t boxLimit, bool threads, OutputSystem& system) {
        Form1Settings s;
        if (threads)
            s.files = std::make_shared<FileWork>(system);
        s.listingPieceBytes = 150;
        s.boxLimit = boxLimit;
        s.boxPieceBytes = 100;
        s.boxTakeUnits = 70;
        s.clock = [this] { return view.clockMs; };
        return s;
    }
    Form1State state() const { return driver.state(); }
    void load() {
        then([this] { driver.load(); });
    }
    void save() {
        then([this] { driver.save(); });
    }
    void loadListing(const std::string& path) {
        then([this, path] { driver.loadListing(path); });
    }
    void drop(const std::string& path) {
        then([this, path] { driver.drop(path); });
    }
    // Quit: whether the window closed.
    bool quit() {
        then([this] { driver.quit(); });
        return view.closed;
    }
    // Hands in the event, and then every answer held back.
    void then(const std::function<void()>& event) {
        event();
        view.run();
        while (view.waiting())
            view.answerNow();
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
        std::deque<std::size_t> replies; // none left: the last answer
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
        {"no ruler, declined", "Rulerless.sec", {1}, Form1State::Idle, "", 1},
        {"no ruler, converted", "Rulerless.sec", {0}, Form1State::Converted, "", 1},
        {"zeros",
         "Zeros.sec",
         {},
         Form1State::Idle,
         ": a zero byte before any column ruler or header; not a sector listing",
         0},
    };
    for (const bool late : {false, true})
        for (const auto& c : cases) {
            Window logic(BoxLimit, systemOutput(), late);
            FakeView& view = logic.view;
            view.answers.push_back(c.name ? std::optional(dir.file(*c.name)) : std::nullopt);
            view.replies = c.replies;
            logic.load();
            EXPECT_EQ(logic.state(), c.state) << c.what;
            EXPECT_EQ(view.controls.boxShown, c.state == Form1State::Converted) << c.what;
            EXPECT_EQ(view.questions.size(), c.questions) << c.what;
            EXPECT_EQ(view.messages, c.message.empty() ? std::vector<std::string>{}
                                                       : std::vector{dir.file(*c.name) + c.message})
                << c.what;
            std::string expected;
            if (c.state == Form1State::Converted)
                readListing(
                    dir.file(*c.name), [&expected](std::string_view t) { expected.append(t); },
                    c.questions > 0 ? RulerlessListings::ReadByFields : RulerlessListings::Refuse);
            EXPECT_EQ(view.box, expected) << c.what;
            EXPECT_EQ(view.boxWhole, !expected.empty()) << c.what;
            EXPECT_EQ(view.busy, 0) << c.what;
            EXPECT_EQ(view.focusInBox, c.state == Form1State::Converted) << c.what;
            EXPECT_TRUE(view.controls.boxEditable) << c.what;
        }
}

TEST(Form1Driver, SaveProposesWritesAndRefusesTheListing) {
    TempDir dir;
    writeFile(dir.file("Good.sec"), Listing);
    Window logic;
    FakeView& view = logic.view;
    logic.loadListing(dir.file("Good.sec"));
    EXPECT_FALSE(logic.quit()); // asked, and no answer is Cancel
    EXPECT_EQ(view.questions.size(), 1u);

    view.answers = {dir.file("Good.sec"), std::nullopt, dir.file("Out")};
    logic.save(); // the listing itself
    EXPECT_EQ(view.messages, std::vector{dir.file("Good.sec") +
                                         ": is the listing that was loaded; choose another name"});
    logic.save(); // cancelled
    EXPECT_EQ(logic.state(), Form1State::Converted);
    view.box += "\r\nedited";
    logic.save();
    EXPECT_EQ(view.proposals, std::vector<std::string>(3, dir.file("Good.QLM")));
    EXPECT_EQ(logic.state(), Form1State::Idle);
    EXPECT_EQ(readFile(dir.file("Out.QLM")),
              convertListing(dir.file("Good.sec")).text + "\r\nedited");
    EXPECT_TRUE(logic.quit());
}

// Saving over a file asks first, and Enter (the default) keeps the file; so does quitting with
// a conversion that was not saved.
TEST(Form1Driver, NothingIsLostWithoutTheUserSayingSo) {
    TempDir dir;
    writeFile(dir.file("Good.sec"), Listing);
    writeFile(dir.file("Edited.QLM"), "hand edits");
    Window logic;
    FakeView& view = logic.view;
    logic.loadListing(dir.file("Good.sec"));

    view.answers = {dir.file("Edited"), dir.file("Edited.QLM")};
    view.replies = {1};
    logic.save(); // declined
    EXPECT_EQ(readFile(dir.file("Edited.QLM")), "hand edits");
    EXPECT_EQ(logic.state(), Form1State::Converted);
    EXPECT_FALSE(logic.quit()); // no answer is Cancel
    view.replies = {0, 0};      // Save, then Replace
    EXPECT_TRUE(logic.quit());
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
    Window logic;
    FakeView& view = logic.view;
    const std::string caption = "Conversion to QLM File Format (Version 2)";
    EXPECT_EQ(view.title, caption);
    logic.drop(dir.file("Good.sec"));
    EXPECT_EQ(view.title, "Good.sec \u2013 " + caption);
    const std::string shown = view.box;
    logic.drop(dir.file("Good.sec"));
    logic.loadListing(dir.file("Good.sec")); // a choice that comes late is no different
    EXPECT_EQ(view.box, shown);
    EXPECT_EQ(view.messages, std::vector<std::string>(
                                 2, dir.file("Good.sec") +
                                        ": not loaded; save the conversion shown first, or quit"));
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
        Window logic;
        FakeView& view = logic.view;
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
    Window logic(BoxLimit, readOnly);
    FakeView& view = logic.view;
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
    // The listing's size as read, whether by a thread or a piece at a time.
    const std::string question = "Large.sec (26 KiB) converts to more than 16 KiB, too large to "
                                 "show and edit here. Save the conversion as a QLM file without "
                                 "showing it? The next step asks where. [Save As QLM File/Cancel]";
    for (const bool accepted : {false, true}) {
        Window logic(Limit);
        FakeView& view = logic.view;
        view.replies.push_back(accepted ? 0 : 1);
        view.answers.push_back(dir.file("Copy.QLM"));
        logic.loadListing(dir.file("Large.sec"));
        EXPECT_EQ(view.questions, std::vector{question});
        EXPECT_EQ(logic.state(), Form1State::Idle);
        EXPECT_EQ(view.box, "");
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

#ifdef __linux__
// Whether this process holds `path` open, as /proc tells.
bool heldOpen(const std::string& path) {
    const std::filesystem::path wanted = std::filesystem::canonical(path);
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(fd.path(), error) == wanted)
            return true;
    }
    return false;
}

// The listing stays open while a reading of it may follow (a question about it waits), and is
// closed once none can: the file is free for the user (a stick to eject, a pipe's writer).
TEST(Form1Driver, TheListingIsClosedOnceNothingMoreReadsIt) {
    TempDir dir;
    writeFile(dir.file("Small.sec"), listingOf(2));
    writeFile(dir.file("Large.sec"), listingOf(400));
    Window logic(16 * 1024, systemOutput(), /*answerLate=*/true);
    logic.loadListing(dir.file("Small.sec"));
    EXPECT_EQ(logic.state(), Form1State::Converted);
    EXPECT_FALSE(heldOpen(dir.file("Small.sec")));
    logic.quit();

    for (const bool accepted : {false, true}) {
        Window large(16 * 1024, systemOutput(), /*answerLate=*/true);
        FakeView& view = large.view;
        view.replies.push_back(accepted ? 0 : 1);
        view.answers.push_back(dir.file("Large.QLM"));
        large.driver.loadListing(dir.file("Large.sec"));
        view.run();
        ASSERT_TRUE(view.waiting()); // the offer to save it
        EXPECT_TRUE(heldOpen(dir.file("Large.sec")));
        while (view.waiting())
            view.answerNow();
        EXPECT_FALSE(heldOpen(dir.file("Large.sec"))) << accepted;
    }
}
#endif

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
        Window logic(10'000);
        FakeView& view = logic.view;
        view.replies.push_back(0);
        view.answers.push_back(dir.file("Out.QLM"));
        logic.driver.loadListing(fifo); // opened at once
        ::close(writer);
        view.run();
        const bool isLarge = listing == &large;
        std::string expected;
        readListing(
            dir.file("Copy.sec"), [&expected](std::string_view t) { expected.append(t); },
            isLarge ? RulerlessListings::Refuse : RulerlessListings::ReadByFields);
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(view.messages.empty() || isLarge) << view.messages.front();
        EXPECT_EQ(isLarge ? readFile(dir.file("Out.QLM")) : view.box, expected);
    }
}
#endif

#ifndef _WIN32
// A listing that comes down a named pipe for as long as the test holds it open.
struct SlowListing {
    TempDir dir;
    std::string path = dir.file("Slow.sec");
    int writer = -1;

    SlowListing() {
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        writer = ::open(path.c_str(), O_RDWR);
        EXPECT_TRUE(testing::writeWhole(writer, "SLOW\n" + Ruler + "\n" + WorldA + "\n"));
    }
    SlowListing(const SlowListing&) = delete;
    SlowListing& operator=(const SlowListing&) = delete;
    ~SlowListing() { end(); }
    void end() {
        if (writer >= 0)
            ::close(writer);
        writer = -1;
    }
};

// What happens to a slow reading, and to what a user does while it runs: no command starts, a
// Cancel or a close stops it, and a close is carried out once it has stopped. Progress shows
// once the reading has lasted, and goes with it.
TEST(Form1Driver, WhileAReadingRunsNoCommandStartsAndACloseWaitsForIt) {
    const struct {
        const char* what;
        std::function<void(Form1Driver&)> meanwhile;
        Form1State state;
        bool closed;
    } cases[] = {
        {"left alone", [](Form1Driver&) {}, Form1State::Converted, false},
        {"cancelled", [](Form1Driver& d) { d.cancel(); }, Form1State::Idle, false},
        {"closed", [](Form1Driver& d) { d.closeWindow(); }, Form1State::Idle, true},
        {"commands",
         [](Form1Driver& d) {
             d.load();
             d.save();
             d.quit();
             d.loadListing("elsewhere.sec");
         },
         Form1State::Converted, false},
    };
    for (const auto& c : cases) {
        SlowListing slow;
        Window w;
        w.view.answers.push_back(slow.path);
        w.driver.load();
        EXPECT_TRUE(w.driver.busy()) << c.what;
        EXPECT_FALSE(w.view.controls.loadEnabled) << c.what;
        EXPECT_FALSE(w.view.controls.boxEditable) << c.what;
        c.meanwhile(w.driver);
        w.view.clockMs += form1::ProgressDelayMs - 1;
        w.view.turns(5);
        EXPECT_TRUE(w.view.progress.empty()) << c.what;
        w.view.clockMs += 1;
        w.view.turns(5); // a reading stopped may still wait for the pipe's next bytes
        slow.end();
        w.view.run();
        const bool stopped = c.state == Form1State::Idle;
        // A reading stopped before progress was due shows none.
        const std::vector<std::string> shown{"Converting Slow.sec\u2026", "hidden"};
        EXPECT_EQ(w.view.progress, stopped ? std::vector<std::string>{} : shown) << c.what;
        EXPECT_EQ(w.state(), c.state) << c.what;
        EXPECT_EQ(w.view.closed, c.closed) << c.what;
        EXPECT_EQ(w.view.opened, 1) << c.what;
        EXPECT_TRUE(w.view.questions.empty()) << c.what;
        EXPECT_TRUE(w.view.messages.empty()) << c.what;
        EXPECT_EQ(w.view.box.empty(), stopped) << c.what;
        EXPECT_EQ(w.view.busy, 0) << c.what;
    }
}
#endif

// Filling the box is work like reading: progress shows once it has lasted, and a Cancel or a
// close stops it, leaving the window as if no listing had been chosen (nothing to ask about a
// conversion never seen). A close while a question is open is carried out once it has been
// answered.
TEST(Form1Driver, FillingTheBoxIsWorkThatStopsAndAQuestionIsAnsweredFirst) {
    TempDir dir;
    writeFile(dir.file("Good.sec"), listingOf(20));
    const std::string expected = convertListing(dir.file("Good.sec")).text;
    const std::string unsaved = "The conversion has not been saved. Save it before quitting? "
                                "[Save/Quit Without Saving/Cancel]";
    const struct {
        const char* what;
        std::function<void(Form1Driver&)> meanwhile;
        bool whole, closed;
    } cases[] = {
        {"left alone", [](Form1Driver&) {}, true, false},
        {"cancelled", [](Form1Driver& d) { d.cancel(); }, false, false},
        {"closed", [](Form1Driver& d) { d.closeWindow(); }, false, true},
    };
    for (const auto& c : cases) {
        Window w;
        w.driver.loadListing(dir.file("Good.sec"));
        w.view.run([&] { return w.view.pieces == 2; });
        EXPECT_TRUE(w.view.progress.empty()) << c.what;
        w.view.clockMs += form1::ProgressDelayMs;
        w.view.turns(1);
        EXPECT_EQ(w.view.progress, std::vector<std::string>{"Converting Good.sec\u2026"}) << c.what;
        c.meanwhile(w.driver);
        w.view.run();
        EXPECT_EQ(w.view.progress.back(), "hidden") << c.what;
        EXPECT_EQ(w.view.box, c.whole ? expected : "") << c.what;
        EXPECT_EQ(w.view.boxWhole, c.whole) << c.what;
        EXPECT_EQ(w.state(), c.whole ? Form1State::Converted : Form1State::Idle) << c.what;
        EXPECT_EQ(w.view.title, c.whole ? "Good.sec \u2013 " + std::string(form1::Caption)
                                        : std::string(form1::Caption))
            << c.what;
        EXPECT_TRUE(w.view.questions.empty()) << c.what;
        EXPECT_EQ(w.view.closed, c.closed) << c.what;
        EXPECT_EQ(w.view.busy, 0) << c.what;
    }
    {
        Window w(BoxLimit, systemOutput(), true);
        w.view.answers.push_back(dir.file("Good.sec"));
        w.view.replies = {1}; // Quit Without Saving
        w.driver.load();
        ASSERT_TRUE(w.view.waiting());
        w.driver.closeWindow(); // the Open dialog is still open
        EXPECT_FALSE(w.view.closed);
        w.view.answerNow();
        EXPECT_EQ(w.view.box, expected);
        EXPECT_EQ(w.view.questions, std::vector{unsaved});
        w.view.answerNow();
        EXPECT_TRUE(w.view.closed);
        EXPECT_TRUE(w.driver.mayClose());
    }
}

// A Cancel that stops a save leaves the file as it was; one that comes once the file is
// written is too late, and the save is reported as the save it was.
TEST(Form1Driver, ASaveIsReportedAsWhatItDid) {
    struct HeldWrites final : OutputSystem {
        std::atomic<bool> held{true}, entered{false};
        std::error_code write(int fd, std::string_view bytes) override {
            entered = true;
            while (held)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return OutputSystem::write(fd, bytes);
        }
    };
    TempDir dir;
    writeFile(dir.file("Good.sec"), Listing);
    const std::string expected = convertListing(dir.file("Good.sec")).text;
    for (const bool inTime : {true, false}) {
        HeldWrites system;
        writeFile(dir.file("Out.QLM"), "keep me");
        Window w(BoxLimit, system);
        w.loadListing(dir.file("Good.sec"));
        w.view.answers.push_back(dir.file("Out.QLM"));
        w.view.replies.push_back(0); // Replace
        w.driver.save();
        w.view.run([&] { return system.entered.load(); });
        if (inTime) {
            w.driver.cancel();
            system.held = false;
        } else {
            system.held = false;
            w.view.run([&] { return w.view.workHasEnded(); });
            w.driver.cancel();
        }
        w.view.run();
        EXPECT_EQ(readFile(dir.file("Out.QLM")), inTime ? "keep me" : expected) << inTime;
        EXPECT_EQ(w.state(), inTime ? Form1State::Converted : Form1State::Idle) << inTime;
        EXPECT_EQ(w.view.status, inTime ? "" : "Saved " + dir.file("Out.QLM")) << inTime;
        EXPECT_TRUE(w.view.messages.empty()) << inTime;
    }
}

// The box read back in pieces is what is saved, edits and all.
TEST(Form1Driver, TheBoxIsSavedAsItStands) {
    TempDir dir;
    writeFile(dir.file("Good.sec"), listingOf(20));
    Window w;
    w.loadListing(dir.file("Good.sec"));
    w.view.box.replace(5, 3, "xyz");
    const std::string edited = w.view.box;
    ASSERT_GT(edited.size(), 3 * 70u);
    w.view.answers.push_back(dir.file("Out.QLM"));
    w.save();
    EXPECT_EQ(readFile(dir.file("Out.QLM")), edited);
    EXPECT_EQ(w.state(), Form1State::Idle);
    EXPECT_FALSE(w.view.focusInBox);
    EXPECT_TRUE(w.view.controls.loadEnabled);
}

// Where the view reads the listing and writes the output a piece at a time (a page's worker),
// what comes of each command is what comes of it where work runs on a thread.
TEST(Form1Driver, WorkAPieceAtATimeDoesWhatAThreadDoes) {
    TempDir dir;
    const std::string good = listingOf(20);
    const std::string rulerless = "# SAMPLE\n" + WorldA + "\n" + WorldB + "\n";
    writeFile(dir.file("Good.sec"), good);
    writeFile(dir.file("Rulerless.sec"), rulerless);
    const std::string expected = convertListing(dir.file("Good.sec")).text;
    std::string byFields;
    readListing(
        dir.file("Rulerless.sec"), [&byFields](std::string_view t) { byFields.append(t); },
        RulerlessListings::ReadByFields);
    for (const bool late : {false, true}) {
        // Loaded and saved, edited.
        Window w(BoxLimit, systemOutput(), late, false);
        w.view.offered = good;
        w.loadListing("Good.sec");
        EXPECT_EQ(w.view.box, expected) << late;
        w.view.box += "\r\nedited";
        w.view.answers.push_back("Good.QLM");
        w.save();
        EXPECT_EQ(w.view.saved, expected + "\r\nedited") << late;
        EXPECT_EQ(w.view.status, "Saved Good.QLM") << late;

        // Read again by the field pattern, from the same listing though another was offered.
        w.view.replies.push_back(0);
        w.view.offered = rulerless;
        w.driver.loadListing("Rulerless.sec");
        w.view.offered = "not this one";
        w.then([] {});
        EXPECT_EQ(w.view.box, byFields) << late;

        // Too large for the box: saved straight from the listing; a failure said in its words.
        Window large(1000, systemOutput(), late, false);
        large.view.offered = good;
        large.view.replies = {0, 0};
        large.view.answers = {"Large.QLM", "Full.QLM"};
        large.loadListing("Good.sec");
        EXPECT_EQ(large.view.saved, expected) << late;
        EXPECT_EQ(large.view.messages, std::vector<std::string>{"Large.QLM: written, 20 worlds"});
        large.view.outputFailure = "the disk is full";
        large.loadListing("Good.sec");
        EXPECT_EQ(large.view.messages.back(), "Full.QLM: cannot write: the disk is full") << late;
        EXPECT_EQ(large.state(), Form1State::Idle) << late;
    }

    // A Cancel between two pieces stops the reading.
    Window w(BoxLimit, systemOutput(), true, false);
    w.view.offered = good;
    w.driver.loadListing("Good.sec");
    w.view.run();
    ASSERT_TRUE(w.view.waiting()); // the first piece
    w.view.answerNow();
    w.driver.cancel();
    w.view.run();
    while (w.view.waiting())
        w.view.answerNow();
    EXPECT_EQ(w.state(), Form1State::Idle);
    EXPECT_TRUE(w.view.box.empty());
    EXPECT_TRUE(w.view.messages.empty());
}

} // namespace
} // namespace sec2qlm
