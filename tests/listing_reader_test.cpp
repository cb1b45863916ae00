// Reading listings of the ruler layout whole: headers, line ends, odd bytes, failures part-way,
// named pipes and descriptors.
#include "conversion/listing_source.h"
#include "tests/loaded_listing.h"

#include "conversion/line_layout.h"
#include "sample_listing.h"
#include "test_support.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <string>
#include <vector>

namespace sec2qlm {
namespace {

using testing::TempDir;
using testing::writeFile;

using testing::Ruler;
using testing::WorldA;
using testing::WorldB;
// Three header lines, one of them empty, stand before the ruler in several cases. None of them may
// show in `linesRead`, which counts from the line after the ruler.
const std::string Header = "SAMPLE SECTOR\n\n 1-14: Name\n";

// The expected text is made by `convertLine` itself, so these tests check which lines are read and
// how they are joined, not the columns. An empty `text` means that no world has been added yet;
// this works because even an empty line converts to a run of blanks, not to an empty string.
std::string joined(const std::vector<std::string>& worlds) {
    std::string text;
    for (const std::string& w : worlds)
        text += (text.empty() ? "" : "\r\n") + convertLine(w);
    return text;
}

// The bytes go through a real file, so opening it and reading it in blocks are part of what each
// caller tests. The outcome owns its text and report and stays valid once `dir` is gone.
LoadOutcome load(const std::string& bytes) {
    TempDir dir;
    const std::string path = dir.file("listing.SEC");
    writeFile(path, bytes);
    return convertListing(path);
}

// `worlds` holds the lines as they stand in the listing; `joined` converts them. `linesRead` may
// be larger than their number, since empty lines after the ruler are counted but add no world.
struct ReaderCase {
    const char* what;
    std::string bytes;
    std::vector<std::string> worlds; // expected converted, in order
    std::size_t linesRead;
    ListingStatus status;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// `ReaderCase`. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const ReaderCase& c, std::ostream* os) {
    *os << c.what;
}

// The parametrized cases run under prefixed names such as `LineEnds/ReadListing`, so this fixture
// does not clash with the plain tests below that also use the suite name `ReadListing`.
class ReadListing : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReadListing, ConvertsExactlyTheLinesAfterTheFirstRuler) {
    const ReaderCase& c = GetParam();
    const LoadOutcome outcome = load(c.bytes);
    EXPECT_EQ(outcome.text, joined(c.worlds)) << c.what;
    EXPECT_EQ(outcome.report.linesRead, c.linesRead) << c.what;
    EXPECT_EQ(outcome.report.status, c.status) << c.what;
    // Worlds are counted apart from lines: "CR then CR LF" reads three lines but converts two
    // worlds.
    EXPECT_EQ(outcome.report.worldsConverted, c.worlds.size()) << c.what;
}

using S = ListingStatus;
// A line of blanks is not an empty line: it counts as a world and converts, while a line without
// characters adds nothing.
const std::string Blanks(70, ' ');

// LF, CR and CR LF each end one line, and a listing may mix them. In "\r\r\n" the first CR ends
// WorldA and the CR LF ends an empty line, so three lines are read for two worlds; "\n\r" gives
// the same count. A last byte 0x1A is dropped: after a line end it makes no third line, and right
// after WorldB it does not become part of that world.
INSTANTIATE_TEST_SUITE_P(
    LineEnds, ReadListing,
    ::testing::Values(ReaderCase{"LF",
                                 Header + Ruler + "\n" + WorldA + "\n" + WorldB + "\n",
                                 {WorldA, WorldB},
                                 2,
                                 S::Converted},
                      ReaderCase{"CR LF",
                                 "H\r\n" + Ruler + "\r\n" + WorldA + "\r\n" + WorldB + "\r\n",
                                 {WorldA, WorldB},
                                 2,
                                 S::Converted},
                      ReaderCase{"lone CR",
                                 "H\r" + Ruler + "\r" + WorldA + "\r" + WorldB + "\r",
                                 {WorldA, WorldB},
                                 2,
                                 S::Converted},
                      ReaderCase{"no line end after the last line",
                                 Ruler + "\n" + WorldA + "\r\n" + WorldB,
                                 {WorldA, WorldB},
                                 2,
                                 S::Converted},
                      ReaderCase{"CR then CR LF: an empty line between",
                                 Ruler + "\n" + WorldA + "\r\r\n" + WorldB,
                                 {WorldA, WorldB},
                                 3,
                                 S::Converted},
                      ReaderCase{"LF then CR: an empty line between",
                                 Ruler + "\n" + WorldA + "\n\r" + WorldB,
                                 {WorldA, WorldB},
                                 3,
                                 S::Converted},
                      ReaderCase{"a DOS end-of-file mark after the last line end",
                                 Ruler + "\r\n" + WorldA + "\r\n" + WorldB + "\r\n\x1A",
                                 {WorldA, WorldB},
                                 2,
                                 S::Converted},
                      ReaderCase{"a DOS end-of-file mark ending the last line",
                                 Ruler + "\n" + WorldA + "\n" + WorldB + "\x1A",
                                 {WorldA, WorldB},
                                 2,
                                 S::Converted}));

// The header ends at the first line that equals the ruler, with or without a single code 16 after
// it. The near misses have a blank or a tab after the ruler, 79 characters, two codes 16, a code
// 16 and a blank, or a dot in front. They and the WorldB after them stay header, so WorldA alone
// is converted. Once the header has ended, a ruler is a line like any other and converts as a
// world.
INSTANTIATE_TEST_SUITE_P(
    Rulers, ReadListing,
    ::testing::Values(
        ReaderCase{"ruler on the first line", Ruler + "\n" + WorldA, {WorldA}, 1, S::Converted},
        ReaderCase{"ruler followed by code 16 ends the header",
                   Header + Ruler + "\x10\n" + WorldA + "\n",
                   {WorldA},
                   1,
                   S::Converted},
        ReaderCase{"near misses do not end the header",
                   Ruler + " \n" + Ruler + "\t\n" + Ruler.substr(0, 79) + "\n" + Ruler +
                       "\x10\x10\n" + Ruler + "\x10 \n" + "." + Ruler + "\n" + WorldB + "\n" +
                       Ruler + "\n" + WorldA + "\n",
                   {WorldA},
                   1,
                   S::Converted},
        ReaderCase{"a second ruler is a world line",
                   Ruler + "\n" + WorldA + "\n" + Ruler + "\n" + WorldB + "\n",
                   {WorldA, Ruler, WorldB},
                   3,
                   S::Converted},
        ReaderCase{"world lines before the ruler are header",
                   WorldB + "\n" + WorldB + "\n" + Ruler + "\n" + WorldA + "\n",
                   {WorldA},
                   1,
                   S::Converted}));

// In the first case the six lines are empty, WorldA, empty, empty, Blanks and WorldB. `Converted`
// needs a line after the ruler but not a world: two empty lines are enough. A ruler with at most
// its own line end after it gives `NothingAfterRuler`, text without a ruler `NoRuler`, and a file
// of no bytes `Empty`; in these `linesRead` stays 0.
INSTANTIATE_TEST_SUITE_P(
    Bodies, ReadListing,
    ::testing::Values(
        ReaderCase{"empty lines count but add nothing, blank lines convert",
                   Ruler + "\n\n" + WorldA + "\n\n\n" + Blanks + "\n" + WorldB + "\n",
                   {WorldA, Blanks, WorldB},
                   6,
                   S::Converted},
        ReaderCase{"only empty lines after the ruler", Ruler + "\n\n\n", {}, 2, S::Converted},
        ReaderCase{"one world line: no CR LF around it",
                   Ruler + "\n" + WorldA + "\n",
                   {WorldA},
                   1,
                   S::Converted},
        ReaderCase{"ruler is the last line", Header + Ruler, {}, 0, S::NothingAfterRuler},
        ReaderCase{"ruler is the last line, with its line end",
                   Header + Ruler + "\r\n",
                   {},
                   0,
                   S::NothingAfterRuler},
        ReaderCase{"no ruler", Header + WorldA + "\n" + WorldB + "\n", {}, 0, S::NoRuler},
        ReaderCase{"empty file", "", {}, 0, S::Empty}));

TEST(ReadListing, VeryLongLinesConvertAsTheirFirstColumnsAndNeverMatchTheRuler) {
    const std::string longWorld = WorldA + std::string(300'000, 'x');
    const std::string longRuler = Ruler + std::string(300'000, '.');
    // `joined` converts the long lines in full, so the texts agree only if the reader keeps as
    // much of a line as the columns need, even if it drops the rest. `longRuler` begins with the
    // ruler's own characters and still counts as one of the three worlds.
    const LoadOutcome outcome =
        load(Ruler + "\n" + longWorld + "\n" + longRuler + "\n" + WorldB + "\n");
    EXPECT_EQ(outcome.text, joined({longWorld, longRuler, WorldB}));
    EXPECT_EQ(outcome.report.linesRead, 3u);
}

TEST(ReadListing, WhatIsPlainlyNoListingIsGivenUpBeforeItsEnd) {
    // Zero bytes or a line longer than any listing's before a ruler or header: the reader stops
    // at once, however much follows (a device that never ends).
    using namespace std::string_literals;
    const std::string zeros(1'000'000, '\0');
    // The `s` suffix in the third case keeps the zero byte inside the string; a plain literal
    // would end at "SEC". The last case starts with the ruler's characters, but its line runs on
    // for MaxLineLength more, so the reader gives up before it meets the real ruler on the next
    // line.
    const struct {
        const char* what;
        std::string bytes;
        ListingClue clue;
    } cases[] = {
        {"zeros", zeros, ListingClue::ZeroByte},
        {"a header, then zeros", "SECTOR\n\n" + zeros, ListingClue::ZeroByte},
        {"a zero in a header line", "SEC\0TOR\n"s + Ruler + "\n" + WorldA, ListingClue::ZeroByte},
        {"one endless line", std::string(1'000'000, 'x'), ListingClue::LineTooLong},
        {"a long line before the ruler", Ruler + std::string(MaxLineLength, '.') + "\n" + Ruler,
         ListingClue::LineTooLong},
    };
    for (const auto& c : cases) {
        for (const std::size_t piece : {std::size_t{4096}, c.bytes.size()}) {
            std::size_t fed = 0;
            ListingReader reader([](std::string_view) {});
            // `fed` ends up as the number of bytes offered before the reader gave up. `substr`
            // clips the last piece, so `fed` may pass the size, but the loop condition keeps it
            // from being used as an offset then.
            while (fed < c.bytes.size() && !reader.gaveUp()) {
                reader.feed(std::string_view(c.bytes).substr(fed, piece));
                fed += piece;
            }
            EXPECT_TRUE(reader.gaveUp()) << c.what;
            EXPECT_EQ(reader.clue(), c.clue) << c.what;
            // A reader can tell its caller only at the end of a piece, hence one piece of
            // allowance beyond MaxLineLength. With the whole input as one piece this holds by
            // itself; the pieces of 4096 bytes are the real check.
            EXPECT_LE(fed, std::max(piece, MaxLineLength + piece)) << c.what;
        }
        const ListingReport report = load(c.bytes).report;
        EXPECT_EQ(report.status, ListingStatus::NotAListing) << c.what;
        EXPECT_EQ(report.clue, c.clue) << c.what;
    }
    // After the ruler, zero bytes are bytes like any other, and so are long lines.
    const std::string worldWithZero = "Nul\0"s + WorldA.substr(4);
    EXPECT_EQ(load("SECTOR\n" + Ruler + "\n" + worldWithZero + "\n").text,
              convertLine(worldWithZero));
}

TEST(ConvertListing, LongListingsComeOutWholeAcrossReadBlocks) {
    // Several read blocks' worth, mixing line ends and lengths so that lines, CR LF pairs and
    // short lines fall across the ends of blocks and of output chunks.
    const std::string ends[] = {"\n", "\r\n", "\r", "\r\n\r\n"};
    std::string bytes = Header + Ruler + "\r\n";
    std::vector<std::string> worlds;
    for (std::size_t i = 0; bytes.size() < 3'000'000; ++i) {
        // World lines of changing length come at each seventh place. The added "x" keeps them from
        // being empty when `i % 80` is 0, as at the first one: an empty line would convert to
        // nothing, while `worlds` would still count it.
        const std::string world = i % 7 == 0 ? WorldA.substr(0, i % 80) + "x"
                                  : i % 2    ? WorldA
                                             : WorldB;
        bytes += world + ends[i % 4];
        worlds.push_back(world);
    }
    const LoadOutcome outcome = load(bytes);
    EXPECT_EQ(outcome.text, joined(worlds));
    EXPECT_EQ(outcome.report.worldsConverted, worlds.size());
    // The fourth kind of line end, "\r\n\r\n", adds an empty line after each fourth world. Eight
    // worlds would thus give ten lines read.
    EXPECT_EQ(outcome.report.linesRead, worlds.size() + worlds.size() / 4);
}

TEST(ListingReader, GivesTheSameResultWhereverTheInputIsSplit) {
    // Every kind of line end, a ruler with its trailer and an empty line, cut at every place,
    // CR LF pairs included, and then fed one byte at a time.
    const std::string bytes = "head\r" + Ruler + "\x10\r\n" + WorldA + "\r\n\r\n" + WorldB + "\r" +
                              WorldA + "\n" + WorldB + "\r\n\r" + WorldA;
    // Returns text and line count as one string, so a single comparison covers both. `finish` is
    // needed after the last piece because the listing ends without a line end, and only then is
    // its last line known to be complete.
    const auto run = [](const std::vector<std::string_view>& pieces) {
        std::string text;
        ListingReader reader([&text](std::string_view piece) { text.append(piece); });
        for (std::string_view piece : pieces)
            reader.feed(piece);
        reader.finish();
        return text + "|" + std::to_string(reader.linesRead());
    };
    const std::string whole = run({bytes});
    // Seven lines follow the ruler: WorldA, empty, WorldB, WorldA, WorldB, empty, WorldA. The two
    // empty ones come from "\r\n\r\n" and from the lone CR after "\r\n".
    EXPECT_EQ(whole, joined({WorldA, WorldB, WorldA, WorldB, WorldA}) + "|7");

    const std::string_view view(bytes);
    // The first and last cuts feed an empty piece, which must change nothing. A cut between CR and
    // LF must not turn one line end into two, which would raise the count above seven.
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut)
        ASSERT_EQ(run({view.substr(0, cut), view.substr(cut)}), whole) << "cut at " << cut;
    std::vector<std::string_view> single;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        single.push_back(view.substr(i, 1));
    EXPECT_EQ(run(single), whole);
}

// Bytes handed over in pieces, as the page is given a browser's file, give what a file of the
// same bytes gives: text, status and counts, read by fields or not, whatever the pieces' size.
TEST(ListingReading, PiecesGiveWhatAFileOfTheSameBytesGives) {
    TempDir dir;
    const std::string fixtures = SEC2QLM_FIXTURES;
    // The string of ten zeros and the UTF-16 text are built with explicit lengths, since a plain
    // literal would end at its first zero byte.
    const std::string listings[] = {
        testing::readFile(fixtures + "/invented.sec"),
        testing::readFile(fixtures + "/one-word-stars.tab"),
        "# SAMPLE\n" + WorldA + "\n" + WorldB + "\n", // no ruler
        Ruler + "\n",
        "",
        std::string(10, '\0'),
        "\xFF\xFE" + std::string("h\0i\0\n\0", 6),
    };
    for (const std::string& listing : listings) {
        writeFile(dir.file("listing"), listing);
        for (const RulerlessListings rulerless :
             {RulerlessListings::Refuse, RulerlessListings::ReadByFields}) {
            std::string fromFile;
            const ListingReport file = readListing(
                dir.file("listing"), [&](std::string_view t) { fromFile.append(t); }, rulerless);
            // Once by its ruler, and again from the start by fields when it has none.
            for (const std::size_t pieceSize : {std::size_t{7}, listing.size() + 1}) {
                std::string fromPieces;
                const TextSink toPieces = [&](std::string_view t) { fromPieces.append(t); };
                // When `feed` returns false the reading is over and `report` gives its result;
                // otherwise `finish` closes it. For the empty listing the loop does not run at
                // all, and `finish` alone has to find that there was nothing.
                const auto inPieces = [&](ListingLayout layout, bool countLinesLikeWorlds) {
                    ListingReading reading(toPieces, layout, countLinesLikeWorlds);
                    for (std::size_t at = 0; at < listing.size(); at += pieceSize)
                        if (!reading.feed(std::string_view(listing).substr(at, pieceSize)))
                            return reading.report();
                    return reading.finish();
                };
                // Only `NoRuler` leads to a second reading, with a new `ListingReading` and the
                // bytes from the start. `fromPieces` is not cleared in between, so the first
                // reading must have handed on no text for the comparison to hold.
                ListingReport pieces = inPieces(ListingLayout::Ruler, true);
                if (pieces.status == ListingStatus::NoRuler &&
                    rulerless == RulerlessListings::ReadByFields)
                    pieces = inPieces(ListingLayout::Fields, false);
                const std::string what =
                    listing.substr(0, 20) + " in pieces of " + std::to_string(pieceSize);
                EXPECT_EQ(fromPieces, fromFile) << what;
                EXPECT_EQ(pieces.status, file.status) << what;
                EXPECT_EQ(pieces.layout, file.layout) << what;
                EXPECT_EQ(pieces.linesRead, file.linesRead) << what;
                EXPECT_EQ(pieces.worldsConverted, file.worldsConverted) << what;
                EXPECT_EQ(pieces.clue, file.clue) << what;
                EXPECT_EQ(pieces.linesLikeWorlds, file.linesLikeWorlds) << what;
                // A reading that gives up stops at the end of the piece that made it.
                if (pieceSize > listing.size()) {
                    EXPECT_EQ(pieces.bytesRead, file.bytesRead) << what;
                }
            }
        }
    }
}

// A listing that cannot be read on ends the reading with the reason, what came before it
// handed on.
TEST(ListingReading, AFailurePartWayKeepsWhatCameBefore) {
    const std::string before = Ruler + "\n" + WorldA + "\n";
    std::string text;
    ListingReading reading([&](std::string_view t) { text.append(t); }, ListingLayout::Ruler, true);
    ASSERT_TRUE(reading.feed(before));
    // `failed` takes the place of `finish`. WorldA's line end had already come, so its world is
    // complete and counts.
    const ListingReport report = reading.failed(std::make_error_code(std::errc::io_error));
    EXPECT_EQ(report.status, ListingStatus::ReadError);
    EXPECT_EQ(report.error, std::errc::io_error);
    EXPECT_EQ(report.worldsConverted, 1u);
    EXPECT_EQ(report.bytesRead, before.size());
    std::string expected;
    // The same bytes, ended in the ordinary way, give the text to expect: a failure must not lose
    // or add a character.
    ListingReading whole([&](std::string_view t) { expected.append(t); }, ListingLayout::Ruler,
                         true);
    whole.feed(before);
    whole.finish();
    EXPECT_EQ(text, expected);
}

TEST(ReadListing, ReportsWhyNothingWasRead) {
    TempDir dir;
    const ListingReport missing = readListing(dir.file("absent.SEC"), [](std::string_view) {});
    EXPECT_EQ(missing.status, ListingStatus::CannotOpen);
    // `std::errc` names a portable condition, so the comparison also holds for a system's own
    // error code that maps to it.
    EXPECT_EQ(missing.error, std::errc::no_such_file_or_directory);

    const ListingReport directory = readListing(dir.path().string(), [](std::string_view) {});
    // On POSIX systems a directory can be opened for reading and fails only when read, yet it has
    // to be reported as something that cannot be opened.
    EXPECT_EQ(directory.status, ListingStatus::CannotOpen);
    EXPECT_EQ(directory.error, std::errc::is_a_directory);

    // Read by the field pattern too, nothing at all is told apart from text without a listing.
    writeFile(dir.file("empty.SEC"), "");
    writeFile(dir.file("blank.SEC"), "\n");
    const auto status = [&dir](const char* name) {
        return readListing(
                   dir.file(name), [](std::string_view) {}, RulerlessListings::ReadByFields)
            .status;
    };
    EXPECT_EQ(status("empty.SEC"), ListingStatus::Empty);
    EXPECT_EQ(status("blank.SEC"), ListingStatus::NoRuler);

    const std::string path = dir.file("listing.SEC");
    writeFile(path, Ruler + "\n" + WorldA + "\n");
    // The descriptor is open, but not for reading, so the first read fails. That is why the status
    // is `ReadError` and not `CannotOpen`. The test closes the descriptor itself after the call.
    const int writeOnly = testing::openWriteOnly(path);
    ASSERT_GE(writeOnly, 0);
    const ListingReport unreadable = readListing(writeOnly, [](std::string_view) {});
    testing::closeDescriptor(writeOnly);
    EXPECT_EQ(unreadable.status, ListingStatus::ReadError);
    EXPECT_EQ(unreadable.error, std::errc::bad_file_descriptor);
    EXPECT_EQ(unreadable.linesRead, 0u);
}

#ifndef _WIN32
// Opening a FIFO for reading waits for a writer unless told not to; the reading runs in a child
// so that a hang ends in an alarm rather than in a stuck test run.
TEST(ReadListing, AFifoWithoutAWriterIsAnEmptyListing) {
    TempDir dir;
    const std::string fifo = dir.file("pipe.SEC");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // If the reading hangs, the alarm's signal kills the child after ten seconds. `_exit` passes
    // the result on as the exit status without running destructors or flushing the output buffers
    // copied from the parent by `fork`.
    if (child == 0) {
        ::alarm(10);
        const LoadOutcome outcome = convertListing(fifo);
        ::_exit(outcome.report.status == ListingStatus::Empty && outcome.text.empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by the alarm did not exit, so `WIFEXITED` is false and the test fails; a
    // wrong result shows as exit status 1.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

    // A pipe that the shell hands over by name, as `sec2qlm-cli <(cmd)` does, is read whole.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string listing = Ruler + "\n" + WorldA + "\n";
    // Nothing reads yet, so the listing has to fit in the pipe's buffer or this write would block.
    // The write end is closed afterwards so that the reader meets an end of file.
    ASSERT_EQ(::write(fds[1], listing.data(), listing.size()),
              static_cast<ssize_t>(listing.size()));
    ::close(fds[1]);
    // The read end stays open until the listing is read, since the name under /dev/fd refers to
    // that open descriptor.
    const LoadOutcome piped = convertListing("/dev/fd/" + std::to_string(fds[0]));
    ::close(fds[0]);
    EXPECT_EQ(piped.text, convertLine(WorldA));
}

#else
SKIPPED_ON_WINDOWS(ReadListing, AFifoWithoutAWriterIsAnEmptyListing,
                   "FIFOs and /dev/fd names are POSIX's")
#endif

TEST(ConvertListing, FailureLeavesAnEmptyDocument) {
    TempDir dir;
    const LoadOutcome outcome = convertListing(dir.file("absent.SEC"));
    EXPECT_EQ(outcome.text, "");
    EXPECT_EQ(outcome.report.linesRead, 0u);
    EXPECT_EQ(outcome.report.status, ListingStatus::CannotOpen);
}

} // namespace
} // namespace sec2qlm
