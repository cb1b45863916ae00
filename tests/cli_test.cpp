// Runs the built sec2qlm-cli as a user would and checks what it writes, says and returns.

#include "conversion/listing_reader.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <thread>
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

// How the command is started, beyond its arguments.
struct CliSetup {
    std::string input;                         // standard input's bytes
    std::optional<std::string> inputFrom;      // or standard input opened on this path
    bool noInput = false;                      // or standard input closed
    std::optional<std::string> appendOutputTo; // standard output opened for appending here
    bool unprivileged = false;                 // as nobody, through setpriv, when root
    rlim_t fileSizeLimit = RLIM_INFINITY;
};

bool canRunUnprivileged() {
    return ::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) == 0;
}

// Runs the command in `dir` as `setup` says.
CliRun runCli(const TempDir& dir, const std::vector<std::string>& args, const CliSetup& setup) {
    const std::string in = dir.file(".stdin"), out = dir.file(".stdout"), err = dir.file(".stderr");
    writeFile(in, setup.input);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::chdir(dir.path().c_str()) != 0)
            ::_exit(127);
        ::dup2(::open(setup.inputFrom.value_or(in).c_str(), O_RDONLY), 0);
        if (setup.appendOutputTo)
            ::dup2(::open(setup.appendOutputTo->c_str(), O_WRONLY | O_APPEND), 1);
        else
            ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        if (setup.noInput)
            ::close(0);
        const rlimit limit{setup.fileSizeLimit, setup.fileSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::vector<std::string> command{SEC2QLM_CLI};
        if (setup.unprivileged && ::geteuid() == 0)
            command = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                       SEC2QLM_CLI};
        command.insert(command.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : command)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    CliRun run;
    int status = 0;
    ::waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = setup.appendOutputTo ? "" : readFile(out);
    run.err = readFile(err);
    for (const std::string& f : {in, out, err})
        ::unlink(f.c_str());
    return run;
}

CliRun runCli(const TempDir& dir, const std::vector<std::string>& args,
              const std::string& input = "") {
    CliSetup setup;
    setup.input = input;
    return runCli(dir, args, setup);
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

TEST(Cli, NeverReadsItsOwnOutputBack) {
    TempDir dir;
    const std::string listing = dir.file("s.sec");
    writeFile(listing, Listing);
    const struct {
        std::vector<std::string> args;
        bool listingOnInput;
        std::string message;
    } cases[] = {
        {{"-q", "-o", "-", "s.sec"}, false, "s.sec: is also standard output; nothing written"},
        {{"-q", "-"}, true, "standard input: is also standard output; nothing written"},
        {{"-q", "-o", "/dev/stdout", "s.sec"},
         false,
         "s.sec: is also /dev/stdout; nothing written"},
    };
    for (const auto& c : cases) {
        CliSetup setup;
        setup.appendOutputTo = listing;
        if (c.listingOnInput)
            setup.inputFrom = listing;
        const CliRun run = runCli(dir, c.args, setup);
        EXPECT_EQ(run.status, 1) << c.message;
        EXPECT_EQ(run.err, "sec2qlm-cli: " + c.message + "\n");
        EXPECT_EQ(readFile(listing), Listing) << c.message;
    }
}

TEST(Cli, WritesADescriptorPathWhereItStands) {
    TempDir dir;
    writeFile(dir.file("Gateway.sec"), Listing);
    const std::string expected = convertListing(dir.file("Gateway.sec")).text;
    writeFile(dir.file("log.txt"), "earlier\n");
    // Appended where the shell opened it for appending: never refused as existing, and never
    // replaced, even with -f.
    CliSetup toLog;
    toLog.appendOutputTo = dir.file("log.txt");
    for (const char* force : {"-q", "-f"}) {
        const CliRun run = runCli(dir, {"-q", force, "-o", "/dev/stdout", "Gateway.sec"}, toLog);
        EXPECT_EQ(run.status, 0) << run.err;
    }
    EXPECT_EQ(readFile(dir.file("log.txt")), "earlier\n" + expected + expected);
    EXPECT_EQ(dir.names(), (std::set<std::string>{"Gateway.sec", "log.txt"}));
}

TEST(Cli, OneCallWritesEachOutputOnce) {
    TempDir dir;
    writeFile(dir.file("G2.sec"), Listing);
    writeFile(dir.file("G2.uwp"), Ruler + "\n" + WorldB + "\n");
    const CliRun run = runCli(dir, {"-f", "G2.sec", "G2.uwp"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "sec2qlm-cli: G2.QLM: is also the output of G2.sec; use -o\n"
                       "sec2qlm-cli: 1 of 2 listings converted, 2 worlds written\n");
    EXPECT_EQ(readFile(dir.file("G2.QLM")), convertListing(dir.file("G2.sec")).text);
}

TEST(Cli, AMissingListingIsReportedBeforeItsOutput) {
    TempDir dir;
    writeFile(dir.file("ghost.QLM"), "x");
    const CliRun run = runCli(dir, {"-q", "ghost.sec"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "sec2qlm-cli: ghost.sec: cannot open: No such file or directory\n");
    EXPECT_EQ(readFile(dir.file("ghost.QLM")), "x");
}

TEST(Cli, UnreadableStandardInputIsExplained) {
    TempDir dir;
    CliSetup noInput;
    noInput.noInput = true;
    const CliRun closed = runCli(dir, {"-q", "-"}, noInput);
    EXPECT_EQ(closed.status, 1);
    EXPECT_EQ(closed.err, "sec2qlm-cli: standard input: cannot read: Bad file descriptor\n");
    CliSetup fromFolder;
    fromFolder.inputFrom = dir.path().string();
    const CliRun folder = runCli(dir, {"-q", "-"}, fromFolder);
    EXPECT_EQ(folder.status, 1);
    EXPECT_EQ(folder.err, "sec2qlm-cli: standard input: cannot read: Is a directory\n");
}

TEST(Cli, SavesAsOpeningForWritingWouldAllow) {
    if (!canRunUnprivileged())
        GTEST_SKIP() << "running as root without setpriv: no user whom permissions stop";
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    writeFile(dir.file("Gateway.sec"), Listing);
    const std::string expected = convertListing(dir.file("Gateway.sec")).text;
    ::mkdir(dir.file("open").c_str(), 0777);
    ::mkdir(dir.file("shut").c_str(), 0755);
    for (const char* name : {"open/protected.QLM", "shut/protected.QLM", "shut/writable.QLM"})
        writeFile(dir.file(name), "kept");
    ::chmod(dir.file("open/protected.QLM").c_str(), 0444);
    ::chmod(dir.file("shut/protected.QLM").c_str(), 0444);
    ::chmod(dir.file("shut/writable.QLM").c_str(), 0666);
    ::chmod(dir.file("open").c_str(), 0777); // past the umask
    ::chmod(dir.file("shut").c_str(), 0555);

    const struct {
        const char* output;
        int status;
        std::string message;
    } cases[] = {
        {"open/protected.QLM", 1, "cannot write: Permission denied"},
        {"shut/protected.QLM", 1,
         "cannot write: folder shut is not writable and shut/protected.QLM cannot be written "
         "either"},
        {"shut/new.QLM", 1, "cannot write: folder shut is not writable"},
        {"shut/writable.QLM", 0, ""},
    };
    CliSetup asNobody;
    asNobody.unprivileged = true;
    for (const auto& c : cases) {
        const CliRun run = runCli(dir, {"-q", "-f", "-o", c.output, "Gateway.sec"}, asNobody);
        EXPECT_EQ(run.status, c.status) << c.output << ": " << run.err;
        EXPECT_EQ(run.err, c.message.empty()
                               ? ""
                               : "sec2qlm-cli: " + std::string(c.output) + ": " + c.message + "\n");
    }
    EXPECT_EQ(readFile(dir.file("open/protected.QLM")), "kept");
    EXPECT_EQ(readFile(dir.file("shut/protected.QLM")), "kept");
    EXPECT_EQ(readFile(dir.file("shut/writable.QLM")), expected);
    EXPECT_EQ(TempDir::namesIn(dir.path() / "open"), std::set<std::string>{"protected.QLM"});
}

TEST(Cli, StoppedWhereverItLeavesNoTemporaryFile) {
    TempDir dir;
    std::string big = Listing;
    for (int i = 0; i < 200; ++i)
        big += WorldA + "\n";
    writeFile(dir.file("Big.sec"), big);
    CliSetup smallFiles;
    smallFiles.fileSizeLimit = 4096;
    const CliRun limited = runCli(dir, {"-q", "Big.sec"}, smallFiles);
    EXPECT_EQ(limited.status, 1);
    EXPECT_EQ(limited.err, "sec2qlm-cli: Big.QLM: cannot write: File too large\n");
    EXPECT_EQ(dir.names(), std::set<std::string>{"Big.sec"});

    // Stopped while it waits for more of its input, its output file begun.
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(input[0], 0);
        ::close(input[1]);
        if (::chdir(dir.path().c_str()) != 0)
            ::_exit(127);
        ::execl(SEC2QLM_CLI, SEC2QLM_CLI, "-q", "-o", "Slow.QLM", "-", nullptr);
        ::_exit(127);
    }
    ::close(input[0]);
    ASSERT_EQ(::write(input[1], big.data(), big.size()), static_cast<ssize_t>(big.size()));
    const auto begun = [&dir] {
        for (const std::string& name : dir.names())
            if (name.starts_with(".Slow.QLM."))
                return true;
        return false;
    };
    for (int wait = 0; wait < 500 && !begun(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(begun()) << "no temporary file appeared";
    ::kill(child, SIGTERM);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(input[1]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(dir.names(), std::set<std::string>{"Big.sec"});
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
        {{"a.sec", "--output"}, "option --output needs a value"},
        {{"--force=1", "a.sec"}, "option --force takes no value"},
        {{"--quiet=yes", "a.sec"}, "option --quiet takes no value"},
        {{"--help=3"}, "option --help takes no value"},
        {{"--version=1"}, "option --version takes no value"},
        {{"--frobnicate=2", "a.sec"}, "unknown option --frobnicate"},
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
