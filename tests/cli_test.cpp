// Runs the built sec2qlm-cli as a user would and checks what it writes, says and returns.

#include "conversion/listing_reader.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

namespace sec2qlm {
namespace {

using testing::allByteValues;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

const std::string Ruler(ColumnRuler);
const std::string WorldA = "Veyra         0127 C867754-8    Ni Ri              520 Na F0 V ";
const std::string WorldB = "Cold Anvil    0130 B5A3421-9  N Ni                 323 Na M4 III ";
const std::string Listing = "SAMPLE\n\n" + Ruler + "\n" + WorldA + "\n" + WorldB + "\n";

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the command in `dir` with `input` on its standard input.
CliRun runCli(const TempDir& dir, const std::vector<std::string>& args,
              const std::string& input = "") {
    const std::string in = dir.file(".stdin"), out = dir.file(".stdout"), err = dir.file(".stderr");
    writeFile(in, input);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::chdir(dir.path().c_str()) != 0)
            ::_exit(127);
        ::dup2(::open(in.c_str(), O_RDONLY), 0);
        ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        std::vector<char*> argv{const_cast<char*>(SEC2QLM_CLI)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(SEC2QLM_CLI, argv.data());
        ::_exit(127);
    }
    CliRun run;
    int status = 0;
    ::waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = readFile(out);
    run.err = readFile(err);
    for (const std::string& f : {in, out, err})
        ::unlink(f.c_str());
    return run;
}

TEST(Cli, WritesEachListingBesideItselfAsQlm) {
    TempDir dir;
    std::string everyByteButLineEnds = allByteValues();
    std::erase_if(everyByteButLineEnds, [](char c) { return c == '\r' || c == '\n'; });
    const std::string odd = Ruler + "\r\n" + everyByteButLineEnds + "\r\n" + WorldA;
    writeFile(dir.file("Gateway.sec"), Listing);
    writeFile(dir.file("Odd.Bytes.UWP"), odd);
    writeFile(dir.file("NoExtension"), Listing);

    const CliRun run = runCli(dir, {"Gateway.sec", "Odd.Bytes.UWP", "NoExtension"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "sec2qlm-cli: 3 of 3 listings converted, 6 worlds written\n");
    EXPECT_EQ(readFile(dir.file("Gateway.QLM")), convertListing(dir.file("Gateway.sec")).text);
    EXPECT_EQ(readFile(dir.file("Odd.Bytes.QLM")), convertListing(dir.file("Odd.Bytes.UWP")).text);
    EXPECT_EQ(readFile(dir.file("NoExtension.QLM")), convertListing(dir.file("Gateway.sec")).text);
}

TEST(Cli, ReadsStandardInputAndWritesStandardOutput) {
    TempDir dir;
    writeFile(dir.file("Gateway.sec"), Listing);
    const std::string expected = convertListing(dir.file("Gateway.sec")).text;

    const CliRun piped = runCli(dir, {"-q", "-"}, Listing);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out, expected);
    EXPECT_EQ(piped.err, "");

    const CliRun toStdout = runCli(dir, {"-q", "-o", "-", "Gateway.sec"});
    EXPECT_EQ(toStdout.out, expected);

    const CliRun toFile = runCli(dir, {"-q", "--output=Piped.QLM", "-"}, Listing);
    EXPECT_EQ(toFile.status, 0);
    EXPECT_EQ(readFile(dir.file("Piped.QLM")), expected);
}

TEST(Cli, ReplacesAnExistingOutputOnlyWhenForced) {
    TempDir dir;
    writeFile(dir.file("Gateway.sec"), Listing);
    writeFile(dir.file("Gateway.QLM"), "keep me");

    const CliRun refused = runCli(dir, {"Gateway.sec"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "sec2qlm-cli: Gateway.QLM: already exists; use -f to replace it\n"
                           "sec2qlm-cli: 0 of 1 listing converted, 0 worlds written\n");
    EXPECT_EQ(readFile(dir.file("Gateway.QLM")), "keep me");

    const CliRun forced = runCli(dir, {"-f", "Gateway.sec"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(readFile(dir.file("Gateway.QLM")), convertListing(dir.file("Gateway.sec")).text);
}

TEST(Cli, NeverWritesOverItsOwnInput) {
    TempDir dir;
    writeFile(dir.file("Gateway.QLM"), Listing);
    writeFile(dir.file("Gateway.sec"), Listing);

    const CliRun sameName = runCli(dir, {"-f", "Gateway.QLM"});
    EXPECT_EQ(sameName.status, 1);
    EXPECT_NE(sameName.err.find("sec2qlm-cli: Gateway.QLM: is the listing itself"),
              std::string::npos)
        << sameName.err;
    const CliRun named = runCli(dir, {"-f", "-o", "./Gateway.sec", "Gateway.sec"});
    EXPECT_EQ(named.status, 1);
    EXPECT_EQ(readFile(dir.file("Gateway.QLM")), Listing);
    EXPECT_EQ(readFile(dir.file("Gateway.sec")), Listing);
}

TEST(Cli, AListingWithNothingToConvertFailsAlone) {
    TempDir dir;
    writeFile(dir.file("Good.sec"), Listing);
    writeFile(dir.file("NoRuler.sec"), "SAMPLE\n" + WorldA + "\n");
    writeFile(dir.file("RulerLast.sec"), "SAMPLE\n" + Ruler + "\n");
    writeFile(dir.file("Prose.sec"), "Nothing here\nis a world.\n");
    writeFile(dir.file("TabHeader.tab"), "Hex\tName\tUWP\tB\tR\tZ\tP\tA\tS\tW\n\n# end\n");
    writeFile(dir.file("ColumnHeader.txt"), "Hex  Name UWP\n---- ---- ---\n");
    ::mkdir(dir.file("Folder.sec").c_str(), 0755);

    // A missing listing in a missing folder is reported as what it is, not as its output.
    const CliRun run = runCli(dir, {"NoRuler.sec", "Missing.sec", "nowhere/Missing.sec",
                                    "Folder.sec", "RulerLast.sec", "Prose.sec", "TabHeader.tab",
                                    "ColumnHeader.txt", "Good.sec"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "sec2qlm-cli: NoRuler.sec: no column ruler found; 1 line looks like a world: "
              "convert it with --no-ruler\n"
              "sec2qlm-cli: Missing.sec: cannot open: No such file or directory\n"
              "sec2qlm-cli: nowhere/Missing.sec: cannot open: No such file or directory\n"
              "sec2qlm-cli: Folder.sec: cannot open: Is a directory\n"
              "sec2qlm-cli: RulerLast.sec: nothing after the column ruler\n"
              "sec2qlm-cli: Prose.sec: no column ruler and no column header found; "
              "not a sector listing\n"
              "sec2qlm-cli: TabHeader.tab: a tab-delimited header but no world after it\n"
              "sec2qlm-cli: ColumnHeader.txt: a column header but no world after it\n"
              "sec2qlm-cli: 1 of 9 listings converted, 2 worlds written\n");
    EXPECT_EQ(dir.names(), (std::set<std::string>{"Good.sec", "Good.QLM", "NoRuler.sec",
                                                  "RulerLast.sec", "Folder.sec", "Prose.sec",
                                                  "TabHeader.tab", "ColumnHeader.txt"}));

    const CliRun byFields = runCli(dir, {"-q", "--no-ruler", "Prose.sec"});
    EXPECT_EQ(byFields.status, 1);
    EXPECT_EQ(byFields.err,
              "sec2qlm-cli: Prose.sec: no column ruler found, and no line looks like a world\n");
}

TEST(Cli, NoRulerReadsWorldsByTheirShapeFromFilesAndStandardInput) {
    TempDir dir;
    const std::string rulerless = "# SAMPLE\n" + WorldA + "\nnot a world\n" + WorldB + "\n";
    writeFile(dir.file("Rulerless.sec"), rulerless);
    writeFile(dir.file("Gateway.sec"), Listing);
    // Worlds taken by their fields fill out every column to the end of the stellar data.
    const auto padded = [](const std::string& world) {
        return world + std::string(73 - world.size(), ' ');
    };
    writeFile(dir.file("Padded.sec"), Ruler + "\n" + padded(WorldA) + "\n" + padded(WorldB));
    const std::string expected = convertListing(dir.file("Padded.sec")).text;

    const CliRun file = runCli(dir, {"--no-ruler", "Rulerless.sec"});
    EXPECT_EQ(file.status, 0) << file.err;
    EXPECT_EQ(file.err, "sec2qlm-cli: 1 of 1 listing converted, 2 worlds written\n");
    EXPECT_EQ(readFile(dir.file("Rulerless.QLM")), expected);

    const CliRun piped = runCli(dir, {"-q", "--no-ruler", "-"}, rulerless);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, expected);

    // A listing with a ruler is read as it always is, the option or not.
    const CliRun ruled = runCli(dir, {"-q", "--no-ruler", "-o", "-", "Gateway.sec"});
    EXPECT_EQ(ruled.out, convertListing(dir.file("Gateway.sec")).text);
}

TEST(Cli, ExplainsAnOutputItCannotWrite) {
    TempDir dir;
    writeFile(dir.file("Good.sec"), Listing);
    const CliRun run = runCli(dir, {"-q", "-o", "no/such/folder.QLM", "Good.sec"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "sec2qlm-cli: no/such/folder.QLM: cannot write: No such file or directory\n");
}

TEST(Cli, UsageErrorsExitWithTwo) {
    TempDir dir;
    const std::string usage = "usage: sec2qlm-cli [-o OUTPUT] [-f] [-q] [--no-ruler] LISTING...\n";
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{}, "no listing given"},
        {{"-o", "out.QLM", "a.sec", "b.sec"}, "-o names the output of a single listing"},
        {{"-x", "a.sec"}, "unknown option -x"},
        {{"--frobnicate", "a.sec"}, "unknown option --frobnicate"},
        {{"a.sec", "-o"}, "option -o needs a value"},
        {{"-o", "", "a.sec"}, "the output name is empty"},
    };
    for (const auto& c : cases) {
        const CliRun run = runCli(dir, c.args);
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_EQ(run.err, "sec2qlm-cli: " + c.message + "\n" + usage);
    }
    EXPECT_TRUE(dir.names().empty());

    const CliRun help = runCli(dir, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind(usage, 0), 0u);
    const CliRun version = runCli(dir, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "sec2qlm-cli " SEC2QLM_VERSION "\n");
}

} // namespace
} // namespace sec2qlm
