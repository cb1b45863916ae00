// Runs the built sec2qlm-cli as a user would and checks what it writes, says and returns.
//
// Sections: CliRun and CliSetup (running the command, as root or as another user); outputs and
// where they go; what the command refuses to write over; names and standard streams; stops and
// devices; reading and notes; options and usage errors; CliOnWindows (in the Windows build:
// devices, patterns, code pages and files held open).

#include "conversion/listing_source.h"
#include "conversion/version.h"
#include "sample_listing.h"
#include "test_support.h"
#include "tests/loaded_listing.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include "conversion/windows/utf16.h"

#include <windows.h>
#else
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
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

using testing::Listing;
using testing::Ruler;
using testing::WorldA;
using testing::WorldB;
#ifdef _WIN32
const std::string Sep = "\\"; // what the command puts between a folder and a name
#else
const std::string Sep = "/";
#endif

// The status is 0 to 255 when the command exits on POSIX and 128 plus the signal number when a
// signal ends it. It is 127 when the child could not set up or start the command, and stays -1 on
// Windows when no process started.
struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

// How the command is started, beyond its arguments.
struct CliSetup {
    std::string input;                    // standard input's bytes
    // Takes precedence over the bytes in input, and the path must already exist because it is
    // opened for reading only.
    std::optional<std::string> inputFrom; // or standard input opened on this path
    bool noInput = false;                 // or standard input closed
    bool noOutput = false;                // standard output closed
    bool noError = false;                 // standard error closed
    bool inputThroughPipe = false; // or `input` through a pipe (it must fit the pipe's buffer)
    // The file must exist, since neither system's opening creates it. CliRun::out is then left
    // empty, and the test reads the file itself.
    std::optional<std::string> appendOutputTo; // standard output opened for appending here
    bool unprivileged = false;                 // as nobody, through setpriv, when root
    // In bytes. It applies to each regular file the command writes, so the files that catch
    // standard output and standard error fall under it too.
    std::optional<std::uint64_t> fileSizeLimit;
    std::vector<std::pair<std::string, std::string>> environment; // set before the start
    unsigned timeLimit = 0;             // seconds after which SIGALRM ends a run that hangs
    // Placed in front of the whole command line. The first element must be a full path, because
    // execv does not search PATH.
    std::vector<std::string> startedBy; // a program that starts the command (strace)
};

#ifndef _WIN32
// False only for root without setpriv. Any other user is already stopped by permissions, so runCli
// starts the command directly for them.
bool canRunUnprivileged() {
    return ::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) == 0;
}

// Runs the command in `dir` as `setup` says.
CliRun runCli(const TempDir& dir, const std::vector<std::string>& args, const CliSetup& setup) {
    // The three stream files live in the test's own folder under dotted names and are removed
    // again after the run, so that dir.names() shows a test only what it or the command made.
    const std::string in = dir.file(".stdin"), out = dir.file(".stdout"), err = dir.file(".stderr");
    writeFile(in, setup.input);
    // Between fork and execv the child changes only itself. It leaves through _exit on failure, so
    // that the copy of the test program neither runs exit handlers nor flushes buffers it shares
    // with the parent.
    const pid_t child = ::fork();
    if (child == 0) {
        // Relative names in the arguments resolve in the test's folder. The stream files are
        // opened after this change, so dir.file must give absolute paths for the parent to find
        // the same files later.
        if (::chdir(dir.path().c_str()) != 0)
            ::_exit(127);
        ::dup2(::open(setup.inputFrom.value_or(in).c_str(), O_RDONLY), 0);
        // O_APPEND puts each write at the end of the file and nothing is truncated, as the shell's
        // >> does. Without O_CREAT, a missing file would leave the redirection undone.
        if (setup.appendOutputTo)
            ::dup2(::open(setup.appendOutputTo->c_str(), O_WRONLY | O_APPEND), 1);
        else
            ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        // The closes come after the redirections, which would otherwise fill the numbers again. A
        // file the command opens later may then be given the number of the closed stream.
        if (setup.noInput)
            ::close(0);
        if (setup.noOutput)
            ::close(1);
        if (setup.noError)
            ::close(2);
        // The child fills the pipe before any reader exists, so input larger than the pipe's
        // buffer would block it here for ever. Closing the writing end afterwards lets the command
        // see the end of its input once it has read what is buffered.
        if (int fds[2]; setup.inputThroughPipe && ::pipe(fds) == 0) {
            if (::write(fds[1], setup.input.data(), setup.input.size()) !=
                static_cast<ssize_t>(setup.input.size()))
                ::_exit(127);
            ::close(fds[1]);
            ::dup2(fds[0], 0);
        }
        // The soft and the hard limit are equal, so the command cannot raise its limit again
        // unless it is privileged. Limits survive execv.
        if (setup.fileSizeLimit) {
            const rlimit limit{*setup.fileSizeLimit, *setup.fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        // The last argument of 1 replaces a value inherited from the test's own environment.
        for (const auto& [name, value] : setup.environment)
            ::setenv(name.c_str(), value.c_str(), 1);
        // A pending alarm survives execv, so it counts against the command itself. A run that
        // hangs ends with SIGALRM, number 14 on Linux, and is reported as 128 + 14 = 142.
        if (setup.timeLimit > 0)
            ::alarm(setup.timeLimit);
        // The final order is startedBy, then setpriv with its options when needed, then the
        // command, then its arguments. With strace and two listings, that gives strace and its
        // options, the command's path and the two names.
        std::vector<std::string> command{SEC2QLM_CLI};
        if (setup.unprivileged && ::geteuid() == 0)
            command = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                       SEC2QLM_CLI};
        command.insert(command.end(), args.begin(), args.end());
        // Inserted at the front last, so that a starting program also comes before setpriv.
        command.insert(command.begin(), setup.startedBy.begin(), setup.startedBy.end());
        // The pointers lead into the strings of command, so command must not change from here
        // until execv. The closing null pointer is how execv finds the end of the list.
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
    // An ending by signal is folded into the number a shell would report: SIGINT, number 2, gives
    // 130. A test that must tell a real signal from an exit with that number has to look at the
    // wait status itself.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = setup.appendOutputTo ? "" : readFile(out);
    run.err = readFile(err);
    // Removed before the caller looks at the folder, so that comparisons with dir.names() need not
    // list them.
    for (const std::string& f : {in, out, err})
        ::unlink(f.c_str());
    return run;
}
#else
// An argument as CommandLineToArgvW reads it back.
std::wstring quotedArgument(const std::wstring& arg) {
    // Only an argument that is not empty and holds no blank, tab, line end or double quote can
    // stand bare. An empty one must become a pair of quotes, or it would vanish from the command
    // line.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return arg;
    std::wstring out = L"\"";
    // Each turn handles one run of backslashes and the character after it, because the meaning of
    // backslashes depends on whether a double quote follows. The loop has no condition of its own:
    // it ends through the break once the argument is used up, even when it ends in backslashes.
    for (std::size_t i = 0;; ++i) {
        std::size_t backslashes = 0;
        for (; i < arg.size() && arg[i] == L'\\'; ++i)
            ++backslashes;
        // The closing quote follows these backslashes, so they are doubled to keep it a closing
        // quote: a folder name with a blank that ends in one backslash is written with two.
        if (i == arg.size()) {
            out.append(2 * backslashes, L'\\');
            break;
        }
        // Before a double quote of the argument's own, n backslashes become 2n + 1: the pairs read
        // back as n and the odd one keeps the quote as a character. With none before it, the quote
        // gets a single backslash. Before any other character backslashes stand for themselves.
        if (arg[i] == L'"')
            out.append(2 * backslashes + 1, L'\\');
        else
            out.append(backslashes, L'\\');
        out += arg[i];
    }
    return out + L"\"";
}

// The command beside this test program: both are built into one folder.
std::wstring cliProgram() {
    wchar_t self[MAX_PATH];
    // GetModuleFileNameW fills the buffer and returns the length, and both happen before the
    // string is built from them.
    std::wstring path(self, ::GetModuleFileNameW(nullptr, self, MAX_PATH));
    // The cut keeps the last separator, so the program's name can be added directly. If there were
    // no separator, npos + 1 would wrap to 0 and leave the bare name.
    return path.substr(0, path.find_last_of(L"\\/") + 1) + L"sec2qlm-cli.exe";
}

// The TRUE in the security attributes marks the handle as one a child process may inherit; without
// it the command could not use the stream. Full sharing lets the command open the same file by
// name, as the tests need that give one file as both listing and standard output.
HANDLE inheritable(const std::string& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return ::CreateFileW(utf16Of(path).c_str(), access,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                         disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

CliRun runCli(const TempDir& dir, const std::vector<std::string>& args, const CliSetup& setup) {
    // A failed expectation does not stop the function: the run goes on without the setting, and
    // the test is marked as failed.
    EXPECT_FALSE(setup.noInput || setup.inputThroughPipe || setup.unprivileged ||
                 setup.fileSizeLimit || !setup.environment.empty() || setup.timeLimit > 0)
        << "a setup that only POSIX systems can give";
    // The streams' files live in a folder of their own for each run: a file that the last run's
    // command still held while it was removed cannot be made again at once under the same name
    // (its deletion is pending), and would leave the command without a standard error.
    const TempDir streams;
    const std::string in = streams.file(".stdin"), out = streams.file(".stdout"),
                      err = streams.file(".stderr");
    writeFile(in, setup.input);
    const HANDLE input = inheritable(setup.inputFrom.value_or(in), GENERIC_READ, OPEN_EXISTING);
    // FILE_APPEND_DATA without general write access makes each write land at the end of the file,
    // the counterpart of O_APPEND. The file must exist for OPEN_EXISTING to succeed.
    const HANDLE output = setup.appendOutputTo
                              ? inheritable(*setup.appendOutputTo, FILE_APPEND_DATA, OPEN_EXISTING)
                              : inheritable(out, GENERIC_WRITE, CREATE_ALWAYS);
    const HANDLE error = inheritable(err, GENERIC_WRITE, CREATE_ALWAYS);
    for (const HANDLE h : {input, output, error})
        EXPECT_NE(h, INVALID_HANDLE_VALUE)
            << "a standard stream for the command: " << ::GetLastError();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // Without this flag the three handles set below would be ignored and the command would get the
    // test program's own streams.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = error;
    const std::wstring program = cliProgram();
    // The first word of the line is the program by convention, so the command reads it as its name
    // and the arguments follow from there.
    std::wstring command = quotedArgument(program);
    for (const std::string& arg : args)
        command += L" " + quotedArgument(utf16Of(arg));
    PROCESS_INFORMATION process{};
    CliRun run;
    // Wine now and then fails to start a process with an internal error (1359) that a second
    // try does not meet: the command never ran, so it is started again.
    const auto start = [&] {
        // The program is given by path as well, so Windows need not work out where its name ends
        // in the line. The line is passed as a writable buffer because CreateProcessW may change
        // it, and TRUE lets the stream handles be inherited.
        return ::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                dir.path().wstring().c_str(), &startup, &process);
    };
    bool started = start();
    // At most four starts in all, with 100 ms between them. GetLastError is read directly after
    // the failed start, before another call can change it, and any other error ends the loop at
    // once.
    for (int retry = 0; !started && ::GetLastError() == ERROR_INTERNAL_ERROR && retry < 3;
         ++retry) {
        ::Sleep(100);
        started = start();
    }
    if (started) {
        ::WaitForSingleObject(process.hProcess, INFINITE);
        // The wait above has no limit, so the process has ended and this is its final status, not
        // the code of one still running.
        DWORD status = 0;
        ::GetExitCodeProcess(process.hProcess, &status);
        run.status = static_cast<int>(status);
        ::CloseHandle(process.hProcess);
        ::CloseHandle(process.hThread);
    } else {
        ADD_FAILURE() << "the command did not start: " << ::GetLastError();
    }
    // The test's own handles are closed before the files are read back and before the streams
    // folder goes away at the end of the function.
    for (const HANDLE h : {input, output, error})
        ::CloseHandle(h);
    run.out = setup.appendOutputTo ? "" : readFile(out);
    run.err = readFile(err);
    return run;
}
#endif

// The default argument makes this the overload for calls with two arguments. A string as the third
// one means the bytes of standard input, and a CliSetup selects the platform's own version.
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
    // The two dots check that only the last extension is replaced: Odd.Bytes.UWP becomes
    // Odd.Bytes.QLM, not Odd.QLM. A name without an extension simply gains one.
    writeFile(dir.file("Odd.Bytes.UWP"), odd);
    writeFile(dir.file("NoExtension"), Listing);

    const CliRun run = runCli(dir, {"Gateway.sec", "Odd.Bytes.UWP", "NoExtension"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    // The tab among the bytes moves what follows it to the next stop, as a terminal shows it.
    EXPECT_EQ(run.err, "sec2qlm-cli: Odd.Bytes.UWP: line 2: tabs read as blanks to the next stop "
                       "of 8 columns, as a terminal shows them\n"
                       "sec2qlm-cli: 3 of 3 listings converted, 6 worlds written\n");
    // The expected text comes from the conversion library, called in this process. These tests
    // therefore check how the command names, carries and writes the text, while a change in the
    // conversion itself changes both sides alike. Each of the three listings adds two worlds to
    // the six in the summary.
    EXPECT_EQ(readFile(dir.file("Gateway.QLM")), convertListing(dir.file("Gateway.sec")).text);
    EXPECT_EQ(readFile(dir.file("Odd.Bytes.QLM")), convertListing(dir.file("Odd.Bytes.UWP")).text);
    // NoExtension holds the same bytes as Gateway.sec, so the conversion of one serves for both.
    EXPECT_EQ(readFile(dir.file("NoExtension.QLM")), convertListing(dir.file("Gateway.sec")).text);
}

TEST(Cli, ReadsStandardInputAndWritesStandardOutput) {
    TempDir dir;
    writeFile(dir.file("Gateway.sec"), Listing);
    const std::string expected = convertListing(dir.file("Gateway.sec")).text;

    // A listing from standard input has no name to derive an output from, so without -o its
    // conversion goes to standard output. With -q there is no summary either, and standard error
    // must stay empty.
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
    // The status and message alone would not show that the old file survived, so its content is
    // read as well.
    EXPECT_EQ(readFile(dir.file("Gateway.QLM")), "keep me");

    const CliRun forced = runCli(dir, {"-f", "Gateway.sec"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(readFile(dir.file("Gateway.QLM")), convertListing(dir.file("Gateway.sec")).text);
}

TEST(Cli, NeverWritesOverItsOwnInput) {
    TempDir dir;
    writeFile(dir.file("Gateway.QLM"), Listing);
    writeFile(dir.file("Gateway.sec"), Listing);

    // The output name derived from a listing that already ends in .QLM is the listing's own name.
    // The -f is given so that the refusal cannot come from the check for an existing file.
    const CliRun sameName = runCli(dir, {"-f", "Gateway.QLM"});
    EXPECT_EQ(sameName.status, 1);
    EXPECT_NE(sameName.err.find("sec2qlm-cli: Gateway.QLM: is the listing itself"),
              std::string::npos)
        << sameName.err;
    // The output is spelled differently from the listing, so comparing the two names as plain text
    // would not find that they are one file.
    const CliRun named = runCli(dir, {"-f", "-o", "./Gateway.sec", "Gateway.sec"});
    EXPECT_EQ(named.status, 1);
    EXPECT_EQ(readFile(dir.file("Gateway.QLM")), Listing);
    EXPECT_EQ(readFile(dir.file("Gateway.sec")), Listing);
}

// Standard output is opened on the listing itself, so writing while reading would feed the
// conversion back into its own input. The cases reach that file by its name, through standard
// input and, on POSIX, through /dev/stdout.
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
#ifndef _WIN32
        {{"-q", "-o", "/dev/stdout", "s.sec"},
         false,
         "s.sec: is also /dev/stdout; nothing written"},
#endif
    };
    for (const auto& c : cases) {
        CliSetup setup;
        // Appending leaves the listing whole when the stream is opened. The usual truncating
        // redirection would empty it before the command could read a byte.
        setup.appendOutputTo = listing;
        if (c.listingOnInput)
            setup.inputFrom = listing;
        const CliRun run = runCli(dir, c.args, setup);
        EXPECT_EQ(run.status, 1) << c.message;
        EXPECT_EQ(run.err, "sec2qlm-cli: " + c.message + "\n");
        // Refusing with the right words is not enough: not one byte may have been added to the
        // listing.
        EXPECT_EQ(readFile(listing), Listing) << c.message;
    }
}

#ifndef _WIN32
TEST(Cli, WritesADescriptorPathWhereItStands) {
    TempDir dir;
    writeFile(dir.file("Gateway.sec"), Listing);
    const std::string expected = convertListing(dir.file("Gateway.sec")).text;
    writeFile(dir.file("log.txt"), "earlier\n");
    // Appended where the shell opened it for appending: never refused as existing, and never
    // replaced, even with -f.
    CliSetup toLog;
    toLog.appendOutputTo = dir.file("log.txt");
    // The first round repeats the harmless -q and so runs without force, the second adds -f. Both
    // must behave the same.
    for (const char* force : {"-q", "-f"}) {
        const CliRun run = runCli(dir, {"-q", force, "-o", "/dev/stdout", "Gateway.sec"}, toLog);
        EXPECT_EQ(run.status, 0) << run.err;
    }
    // The old line stays first and the two runs follow in order. A run that replaced the file, or
    // wrote from its start, would lose the earlier text.
    EXPECT_EQ(readFile(dir.file("log.txt")), "earlier\n" + expected + expected);
    EXPECT_EQ(dir.names(), (std::set<std::string>{"Gateway.sec", "log.txt"}));
}

#else
SKIPPED_ON_WINDOWS(Cli, WritesADescriptorPathWhereItStands, "the /dev/fd names are POSIX's")
#endif

TEST(Cli, OneCallWritesEachOutputOnce) {
    TempDir dir;
    writeFile(dir.file("G2.sec"), Listing);
    writeFile(dir.file("G2.uwp"), Ruler + "\n" + WorldB + "\n");
    // Both listings derive the output G2.QLM. The -f allows replacing what was there before the
    // call, but not what the same call has just written, so the first listing wins and only its
    // two worlds are counted.
    const CliRun run = runCli(dir, {"-f", "G2.sec", "G2.uwp"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "sec2qlm-cli: G2.uwp: its output G2.QLM is also the output of G2.sec; "
                       "use -o or -d\n"
                       "sec2qlm-cli: 1 of 2 listings converted, 2 worlds written\n");
    EXPECT_EQ(readFile(dir.file("G2.QLM")), convertListing(dir.file("G2.sec")).text);

    // The same listing twice is named as what it is, whatever sends the output where.
    std::filesystem::create_directory(dir.file("dd"));
    // The first call needs -f because G2.QLM is left from the run above, while the second writes
    // into the empty folder dd. Its listing is named once with ./ and once without, and must still
    // be known as the same file.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-f", "G2.sec", "G2.sec"},
          std::vector<std::string>{"-d", "dd", "G2.sec", "./G2.sec"}}) {
        const CliRun twice = runCli(dir, args);
        EXPECT_EQ(twice.status, 1);
        // With -d the message shows the folder, the platform's separator and the file name, so the
        // expected text differs between the two calls and the two systems.
        const std::string output = args[0] == "-d" ? "dd" + Sep + "G2.QLM" : "G2.QLM";
        EXPECT_EQ(twice.err, "sec2qlm-cli: " + args.back() + ": given again; its output " + output +
                                 " was written from it already\n"
                                 "sec2qlm-cli: 1 of 2 listings converted, 2 worlds written\n");
    }
}

TEST(Cli, SendsABatchIntoAnotherFolder) {
    TempDir dir;
    for (const char* folder : {"east", "west", "out"})
        std::filesystem::create_directory(dir.file(folder));
    writeFile(dir.file("east/Reft.sec"), Listing);
    writeFile(dir.file("east/Reft.tab"), Listing);
    writeFile(dir.file("west/Reft.sec"), Ruler + "\n" + WorldB + "\n");
    writeFile(dir.file("west/Gateway"), Listing);

    // Three of the four listings derive out/Reft.QLM, two from one folder and one from another.
    // The first given keeps the name, the other two are refused, and the batch goes on to Gateway.
    const CliRun run = runCli(dir, {"-q", "--output-dir", "out", "east/Reft.sec", "east/Reft.tab",
                                    "west/Reft.sec", "west/Gateway"});
    EXPECT_EQ(run.status, 1);
    // With -q the summary is left out, but refusals are still printed. The advice names only -o,
    // because -d is already in use and cannot separate the names.
    EXPECT_EQ(run.err, "sec2qlm-cli: east/Reft.tab: its output out" + Sep +
                           "Reft.QLM is also the output of east/Reft.sec; convert it on its own "
                           "with -o\n"
                           "sec2qlm-cli: west/Reft.sec: its output out" +
                           Sep +
                           "Reft.QLM is also the output of east/Reft.sec; convert it on its own "
                           "with -o\n");
    EXPECT_EQ(TempDir::namesIn(dir.path() / "out"),
              (std::set<std::string>{"Reft.QLM", "Gateway.QLM"}));
    EXPECT_EQ(readFile(dir.file("out/Reft.QLM")), convertListing(dir.file("east/Reft.sec")).text);
    // The listings' own folder must gain nothing when the outputs are sent elsewhere.
    EXPECT_EQ(TempDir::namesIn(dir.path() / "east"),
              (std::set<std::string>{"Reft.sec", "Reft.tab"}));

    // The folder's existing files are kept as any output is, unless forced.
    const CliRun again = runCli(dir, {"-q", "-d", "out/", "west/Gateway"});
    EXPECT_EQ(again.status, 1);
    // The name is expected with a slash on Windows too, because the separator comes from the
    // argument and no second one is added.
    EXPECT_EQ(again.err, "sec2qlm-cli: out/Gateway.QLM: already exists; use -f to replace it\n");
    // (the folder given as "out/" keeps its own separator)
    const CliRun forced = runCli(dir, {"-q", "-f", "-d", "out", "west/Reft.sec"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(readFile(dir.file("out/Reft.QLM")), convertListing(dir.file("west/Reft.sec")).text);
}

#ifndef _WIN32
// Two runs that want one output: each passes the check for an existing file before either puts
// its own in place, and still exactly one wins.
TEST(Cli, OfTwoRunsWithOneOutputExactlyOneWritesIt) {
    TempDir dir;
    const std::string other = Ruler + "\n" + WorldB + "\n";
    // One pipe for each run, with the reading end at index 0 and the writing end at index 1. The
    // parent holds the writing ends so that it decides when each input ends.
    int inputs[2][2];
    pid_t children[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(::pipe(inputs[i]), 0);
        children[i] = ::fork();
        if (children[i] == 0) {
            ::dup2(inputs[i][0], 0);
            // The second child also inherits the writing end of the first pipe, made before its
            // fork. If it kept that open, the first run would not see the end of its input while
            // the second lives. The closes therefore cover pipe 0 in the first child and pipes 0
            // and 1 in the second.
            for (int j = 0; j <= i; ++j) // no other run's input held open here
                ::close(inputs[j][1]);
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, 1);
            ::dup2(::open(dir.file(".err" + std::to_string(i)).c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC, 0644),
                   2);
            if (::chdir(dir.path().c_str()) != 0)
                ::_exit(127);
            ::execl(SEC2QLM_CLI, SEC2QLM_CLI, "-q", "-o", "Far.QLM", "-", nullptr);
            ::_exit(127);
        }
        ::close(inputs[i][0]);
    }
    // Both have begun their output before either ends its input.
    for (int i = 0; i < 2; ++i) {
        // The texts differ, so the content of the output shows later which run won.
        const std::string& text = i == 0 ? Listing : other;
        ASSERT_EQ(::write(inputs[i][1], text.data(), text.size()),
                  static_cast<ssize_t>(text.size()));
    }
    // A run that has begun its output has a file whose name starts with .Far.QLM. in the folder,
    // so two of these mean that both runs are past their first checks and wait for more input.
    const auto begun = [&dir] {
        int temporaries = 0;
        for (const std::string& name : dir.names())
            temporaries += name.starts_with(".Far.QLM.") ? 1 : 0;
        return temporaries == 2;
    };
    // Polls up to 500 times at 10 ms, about five seconds, and goes on as soon as both have begun.
    // A fixed pause would be too short on a busy machine or waste time on a fast one.
    for (int wait = 0; wait < 500 && !begun(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(begun()) << "the two runs did not both begin";
    for (int i = 0; i < 2; ++i)
        ::close(inputs[i][1]);
    int statuses[2];
    for (int i = 0; i < 2; ++i) {
        int status = 0;
        ::waitpid(children[i], &status, 0);
        statuses[i] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // One success and one refusal add up to 1. Two winners would give 0 and two refusals 2.
    ASSERT_EQ(statuses[0] + statuses[1], 1) << statuses[0] << " " << statuses[1];
    const int loser = statuses[0] == 1 ? 0 : 1;
    EXPECT_EQ(readFile(dir.file(".err" + std::to_string(loser))),
              "sec2qlm-cli: Far.QLM: already exists; use -f to replace it\n");
    // The winner's text is saved as a listing so that it can be converted for comparison: if run 1
    // lost, run 0 wrote the output from Listing.
    writeFile(dir.file("winner.sec"), loser == 1 ? Listing : other);
    EXPECT_EQ(readFile(dir.file("Far.QLM")), convertListing(dir.file("winner.sec")).text);
    // The two .err files and winner.sec are made by the test. Apart from them only the output
    // remains, so the loser has removed its temporary file as well.
    EXPECT_EQ(dir.names(), (std::set<std::string>{"Far.QLM", ".err0", ".err1", "winner.sec"}));
}

#else
SKIPPED_ON_WINDOWS(Cli, OfTwoRunsWithOneOutputExactlyOneWritesIt,
                   "two runs fed through pipes are started by fork")
#endif

#ifndef _WIN32
TEST(Cli, ADanglingSymbolicLinkIsAnExistingOutput) {
    TempDir dir;
    writeFile(dir.file("Gateway.sec"), Listing);
    ::mkdir(dir.file("links").c_str(), 0755);
    // The target is relative to the folder that holds the link, so links/dangle.QLM leads to
    // later.QLM in the test's folder, which does not exist yet.
    ASSERT_EQ(::symlink("../later.QLM", dir.file("links/dangle.QLM").c_str()), 0);

    // A check that follows the link would find no file and go on to write. The command has to
    // notice the link itself and ask for -f first.
    const CliRun refused = runCli(dir, {"-q", "-o", "links/dangle.QLM", "Gateway.sec"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "sec2qlm-cli: links/dangle.QLM: is a symbolic link to a file that "
                           "does not exist; use -f to write through it\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("later.QLM")));

    const CliRun forced = runCli(dir, {"-q", "-f", "-o", "links/dangle.QLM", "Gateway.sec"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    // With -f the text arrives at the link's target, which is created by the write.
    EXPECT_EQ(readFile(dir.file("later.QLM")), convertListing(dir.file("Gateway.sec")).text);
}

#else
SKIPPED_ON_WINDOWS(Cli, ADanglingSymbolicLinkIsAnExistingOutput,
                   "symbolic links need a privilege on Windows")
#endif

#ifndef _WIN32
TEST(Cli, NamesWithControlCharactersAreShownEscaped) {
    TempDir dir;
    // None of these files exists, so each name comes back in an error message. A name with control
    // characters is shown as shell words: readable parts in single quotes, the other bytes as
    // escapes in octal. The lone byte 0x9B becomes 233, since 2 x 64 + 3 x 8 + 3 = 155. A valid
    // accented letter stays readable, and a name without control characters is shown bare, blanks
    // and apostrophe included.
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"esc\033[31mred.txt", "'esc'$'\\033''[31mred.txt'"},
        {"two\nlines.sec", "'two'$'\\n''lines.sec'"},
        {"it's \x9b.sec", "'it'\\''s '$'\\233''.sec'"},
        {"caf\xC3\xA9 \xC2\x9B.sec", "'caf\xC3\xA9 '$'\\302\\233''.sec'"},
        {"plain name's.sec", "plain name's.sec"},
    };
    for (const auto& c : cases) {
        const CliRun run = runCli(dir, {"-q", c.name});
        EXPECT_EQ(run.err, "sec2qlm-cli: " + c.shown + ": cannot open: No such file or directory\n")
            << c.shown;
    }
}

#else
SKIPPED_ON_WINDOWS(Cli, NamesWithControlCharactersAreShownEscaped,
                   "Windows names cannot hold control characters")
#endif

#ifndef _WIN32
TEST(Cli, ExplainsAStandardInputThatCannotBeCopiedForASecondReading) {
    TempDir dir;
    // A pipe cannot be read twice, so this input needs a temporary copy. A sample world has at
    // most 73 characters, so 100 lines make at most 7,400 bytes, well within the 65,536 bytes that
    // a Linux pipe holds by default.
    std::string rulerless;
    for (int i = 0; i < 100; ++i)
        rulerless += WorldA + "\n";
    // A small file system of its own is filled up, so that running out of space can be provoked
    // without touching the machine's real disks.
    testing::SmallFileSystem full(16);
    if (full.usable())
        full.fill();
    const struct {
        std::string folder;
        std::string reason;
    } cases[] = {
        {dir.file("nowhere"), "No such file or directory"},
        {full.path().string(), "No space left on device"},
    };
    for (const auto& c : cases) {
        if (!full.usable() && c.folder == full.path().string())
            continue; // no tmpfs to fill without root
        CliSetup setup;
        setup.input = rulerless;
        setup.inputThroughPipe = true;
        // TMPDIR decides where the copy goes, and the message has to name that folder: first one
        // that does not exist, then one without room.
        setup.environment = {{"TMPDIR", c.folder}};
        const CliRun run = runCli(dir, {"-q", "--no-ruler", "-o", "-", "-"}, setup);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "sec2qlm-cli: standard input: cannot write its temporary copy in " +
                               c.folder + ": " + c.reason + "\n");
        // The copy fails before anything is converted, so no partial document may reach standard
        // output.
        EXPECT_TRUE(run.out.empty());
    }
}

#else
SKIPPED_ON_WINDOWS(Cli, ExplainsAStandardInputThatCannotBeCopiedForASecondReading,
                   "TMPDIR and a full tmpfs are POSIX's")
#endif

TEST(Cli, AMissingListingIsReportedBeforeItsOutput) {
    TempDir dir;
    // The output exists and -f is not given, so both the missing listing and the existing output
    // could be reported. The listing's own error is expected, and the old output is left alone.
    writeFile(dir.file("ghost.QLM"), "x");
    const CliRun run = runCli(dir, {"-q", "ghost.sec"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "sec2qlm-cli: ghost.sec: cannot open: No such file or directory\n");
    EXPECT_EQ(readFile(dir.file("ghost.QLM")), "x");
    // An empty name is quoted as the shell would read it, as any other name is.
    const CliRun empty = runCli(dir, {"-q", ""});
    EXPECT_EQ(empty.err, "sec2qlm-cli: '': cannot open: No such file or directory\n");
}

#ifndef _WIN32
// A standard output closed at the start is said to be closed; before, the listing opened next
// took its number and was refused as "also standard output".
TEST(Cli, AClosedStandardOutputIsSaidToBeClosed) {
    TempDir dir;
    writeFile(dir.file("s.sec"), Listing);
    CliSetup noOutput;
    noOutput.noOutput = true;
    const CliRun closed = runCli(dir, {"-q", "-o", "-", "s.sec"}, noOutput);
    EXPECT_EQ(closed.status, 1);
    EXPECT_EQ(closed.err, "sec2qlm-cli: standard output: is closed; nothing written\n");
    // A file output is written all the same.
    const CliRun toFile = runCli(dir, {"-q", "s.sec"}, noOutput);
    EXPECT_EQ(toFile.status, 0) << toFile.err;
    EXPECT_EQ(readFile(dir.file("s.QLM")), convertListing(dir.file("s.sec")).text);
}

TEST(Cli, UnreadableStandardInputIsExplained) {
    TempDir dir;
    CliSetup noInput;
    noInput.noInput = true;
    const CliRun closed = runCli(dir, {"-q", "-"}, noInput);
    EXPECT_EQ(closed.status, 1);
    // These are the system's words for EBADF, which reading a closed descriptor gives.
    EXPECT_EQ(closed.err, "sec2qlm-cli: standard input: cannot read: Bad file descriptor\n");
    CliSetup fromFolder;
    // A folder can be opened for reading, so the redirection itself succeeds. Only the command's
    // first read fails, which is why the message says cannot read and not cannot open.
    fromFolder.inputFrom = dir.path().string();
    const CliRun folder = runCli(dir, {"-q", "-"}, fromFolder);
    EXPECT_EQ(folder.status, 1);
    EXPECT_EQ(folder.err, "sec2qlm-cli: standard input: cannot read: Is a directory\n");
}

#else
SKIPPED_ON_WINDOWS(Cli, UnreadableStandardInputIsExplained, "a closed standard input is POSIX's")
#endif

#ifndef _WIN32
TEST(Cli, SavesAsOpeningForWritingWouldAllow) {
    // Root passes the permission checks that this test depends on, so without a way to drop to
    // another user the refusals would not occur.
    if (!canRunUnprivileged())
        GTEST_SKIP() << "running as root without setpriv: no user whom permissions stop";
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    writeFile(dir.file("Gateway.sec"), Listing);
    const std::string expected = convertListing(dir.file("Gateway.sec")).text;
    ::mkdir(dir.file("open").c_str(), 0777);
    ::mkdir(dir.file("shut").c_str(), 0755);
    // The files are made while the folders still admit new ones. Once shut has mode 0555, a test
    // run by an ordinary user could no longer create them.
    for (const char* name : {"open/protected.QLM", "shut/protected.QLM", "shut/writable.QLM"})
        writeFile(dir.file(name), "kept");
    ::chmod(dir.file("open/protected.QLM").c_str(), 0444);
    ::chmod(dir.file("shut/protected.QLM").c_str(), 0444);
    ::chmod(dir.file("shut/writable.QLM").c_str(), 0666);
    ::chmod(dir.file("open").c_str(), 0777); // past the umask
    ::chmod(dir.file("shut").c_str(), 0555);

    // The cases cross a folder that does or does not take new files with an output that may or may
    // not be written. A protected file in an open folder could be replaced by a rename, but is
    // refused because opening it for writing would be. A writable file in a shut folder is
    // written, although no temporary file can stand beside it.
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
    // Takes effect only when the tests run as root. Otherwise the command keeps the ordinary user
    // it already has.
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
    // The refusal in the open folder, where a temporary file could be made, must not leave one
    // behind.
    EXPECT_EQ(TempDir::namesIn(dir.path() / "open"), std::set<std::string>{"protected.QLM"});
}

TEST(Cli, StoppedWhereverItLeavesNoTemporaryFile) {
    TempDir dir;
    std::string big = Listing;
    // The added worlds make the output outgrow the 4,096 bytes allowed below, so the write fails
    // partway and not at its first byte.
    for (int i = 0; i < 200; ++i)
        big += WorldA + "\n";
    writeFile(dir.file("Big.sec"), big);
    CliSetup smallFiles;
    smallFiles.fileSizeLimit = 4096;
    const CliRun limited = runCli(dir, {"-q", "Big.sec"}, smallFiles);
    EXPECT_EQ(limited.status, 1);
    EXPECT_EQ(limited.err, "sec2qlm-cli: Big.QLM: cannot write: File too large\n");
    // Neither a cut-off Big.QLM nor a temporary file may stay behind after the failed write.
    EXPECT_EQ(dir.names(), std::set<std::string>{"Big.sec"});

    // Stopped by any signal that ends it while it waits for more of its input, its output file
    // begun: it ends as that signal ends it, its temporary file gone. Every signal up to the
    // last real-time one whose default ends a program, faults sent by kill among them; those
    // the system ignores or that only stop a program are not, nor KILL, nor XFSZ, which the
    // command ignores to see its write fail (above).
    std::vector<int> signals;
    for (int signal = 1; signal <= SIGRTMAX; ++signal) {
        static const std::set<int> NotEnding = {SIGCHLD, SIGCONT, SIGURG,  SIGWINCH, SIGSTOP,
                                                SIGTSTP, SIGTTIN, SIGTTOU, SIGKILL,  SIGXFSZ};
        // Asking for a signal's present action changes nothing. The call fails for the numbers the
        // C library keeps to itself, and those are left out of the list.
        struct sigaction current {};
        if (!NotEnding.contains(signal) && ::sigaction(signal, nullptr, &current) == 0)
            signals.push_back(signal);
    }
    // With glibc the real-time signals usually run from 34 to 64, which makes 31, and with the 21
    // standard ones 52. The lower bound of 50 catches a loop that silently tests almost nothing.
    EXPECT_GE(signals.size(), 50u); // 21 standard ones and the real-time ones

    // Beside its output, and in place: in a folder that takes no new file, whose output can be
    // written, the conversion goes to a copy in TMPDIR first (as nobody, whom the folder's
    // permissions stop where the tests run as root).
    ::chmod(dir.path().c_str(), 0755); // nobody may pass through it
    const std::string folder = dir.file("read-only"), temporary = dir.file("tmp");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(temporary.c_str(), 01777), 0);
    ::chmod(temporary.c_str(), 01777);
    const std::string old = "the output as it was\r\n";
    writeFile(folder + "/Slow.QLM", old);
    ::chmod((folder + "/Slow.QLM").c_str(), 0666);
    // A root test leaves the folder at 0755, since the command runs as nobody and is stopped by
    // that already. An ordinary user owns the folder, so its own write permission has to go as
    // well.
    const bool root = ::geteuid() == 0;
    if (!root)
        ::chmod(folder.c_str(), 0555);
    // Names are matched by their beginning because the rest of a temporary name is not known to
    // the test.
    const auto begunIn = [](const std::string& where, const std::string& prefix) {
        for (const auto& entry : std::filesystem::directory_iterator(where))
            if (entry.path().filename().string().starts_with(prefix))
                return true;
        return false;
    };
    for (const bool inPlace : {false, true}) {
        if (inPlace && !canRunUnprivileged())
            continue; // said where the in-place path itself is tested
        // Every signal gets a fresh process and a fresh pipe, as each run ends with the signal it
        // is sent.
        for (const int signal : signals) {
            int input[2];
            ASSERT_EQ(::pipe(input), 0);
            const pid_t child = ::fork();
            if (child == 0) {
                const rlimit noCore{0, 0}; // SIGQUIT and SIGXCPU would leave a core file
                ::setrlimit(RLIMIT_CORE, &noCore);
                ::dup2(input[0], 0);
                ::close(input[1]);
                if (::chdir(dir.path().c_str()) != 0)
                    ::_exit(127);
                if (!inPlace)
                    ::execl(SEC2QLM_CLI, SEC2QLM_CLI, "-q", "-o", "Slow.QLM", "-", nullptr);
                ::setenv("TMPDIR", temporary.c_str(), 1);
                const std::string output = folder + "/Slow.QLM";
                // setpriv replaces itself with the command and keeps its process number, so the
                // signal sent to child reaches the command and the wait reports how the command
                // ended.
                if (root)
                    ::execl("/usr/bin/setpriv", "setpriv", "--reuid=nobody", "--regid=nogroup",
                            "--clear-groups", SEC2QLM_CLI, "-q", "-f", "-o", output.c_str(), "-",
                            nullptr);
                else
                    ::execl(SEC2QLM_CLI, SEC2QLM_CLI, "-q", "-f", "-o", output.c_str(), "-",
                            nullptr);
                ::_exit(127);
            }
            ::close(input[0]);
            // The text is sent but the writing end stays open, so the command cannot finish: it
            // sits waiting for more input when the signal arrives.
            ASSERT_EQ(::write(input[1], big.data(), big.size()), static_cast<ssize_t>(big.size()));
            // The first pass looks beside the output for .Slow.QLM. names, the second in TMPDIR
            // for sec2qlm- names, as the temporary file stands in a different place in each.
            const auto begun = [&] {
                return inPlace ? begunIn(temporary, "sec2qlm-") : begunIn(dir.path(), ".Slow.QLM.");
            };
            for (int wait = 0; wait < 500 && !begun(); ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_TRUE(begun()) << "no temporary file appeared";
            ::kill(child, signal);
            // The input is closed only after the wait, so the end of the input cannot be what
            // ended the command.
            int status = 0;
            ::waitpid(child, &status, 0);
            ::close(input[1]);
            const std::string what = std::string(inPlace ? "in place, " : "") + ::strsignal(signal);
            // The raw wait status is checked here, because an ordinary exit with 128 plus the
            // signal number would look the same in CliRun but is not an ending by that signal.
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal)
                << what << ": " << status;
            EXPECT_EQ(dir.names(), (std::set<std::string>{"Big.sec", "read-only", "tmp"})) << what;
            EXPECT_FALSE(begunIn(temporary, "sec2qlm-")) << what;
            // In the second pass the output must keep its old bytes: a stop before the copy is
            // complete may not have touched it.
            EXPECT_EQ(readFile(folder + "/Slow.QLM"), old) << what;
        }
    }
}

// A stop that comes while an output is put in place waits for it, and for the summary to say
// what was written, before it ends the program as it would have: the words and the status tell
// what happened to each output. The stop is sent by strace as the rename begins.
TEST(Cli, AStopDuringTheCommitIsSaidAfterTheOutputIsInPlace) {
    TempDir dir;
    writeFile(dir.file("First.sec"), Listing);
    writeFile(dir.file("Second.sec"), Listing);
    // Only the rename calls are traced, and SIGINT is sent to the command as it enters one. This
    // hits the moment of putting the output in place every time, which a signal sent after a pause
    // could not. The trace itself is thrown away.
    const std::vector<std::string> strace = {"/usr/bin/strace",
                                             "-f",
                                             "-o",
                                             "/dev/null",
                                             "-e",
                                             "trace=rename,renameat,renameat2",
                                             "-e",
                                             "inject=rename,renameat,renameat2:signal=SIGINT"};
    // Being installed is not enough, since a container may forbid tracing. A trial run on a
    // harmless command finds out.
    if (::access(strace[0].c_str(), X_OK) != 0 ||
        std::system("/usr/bin/strace -o /dev/null true 2>/dev/null") != 0)
        GTEST_SKIP() << "strace cannot trace here (not installed, or tracing not allowed)";
    CliSetup stoppedAtTheRename;
    stoppedAtTheRename.startedBy = strace;
    const CliRun run = runCli(dir, {"First.sec", "Second.sec"}, stoppedAtTheRename);
    // The ending by SIGINT, number 2, arrives as 130. strace passes on how the command it started
    // has ended.
    EXPECT_EQ(run.status, 128 + SIGINT);
    EXPECT_EQ(readFile(dir.file("First.QLM")), convertListing(dir.file("First.sec")).text);
    // The first output is complete, the second listing was not begun, and no temporary file
    // remains.
    EXPECT_EQ(dir.names(), (std::set<std::string>{"First.sec", "Second.sec", "First.QLM"}));
    EXPECT_EQ(run.err, "sec2qlm-cli: 1 of 2 listings converted, 2 worlds written\n");
}

#else
SKIPPED_ON_WINDOWS(Cli, AStopDuringTheCommitIsSaidAfterTheOutputIsInPlace, "signals are POSIX's")
SKIPPED_ON_WINDOWS(Cli, SavesAsOpeningForWritingWouldAllow,
                   "users and modes are POSIX's; the read-only attribute is tested instead")
SKIPPED_ON_WINDOWS(Cli, StoppedWhereverItLeavesNoTemporaryFile, "signals are POSIX's")
#endif

#ifndef _WIN32
TEST(Cli, DevicesAndPipesAreReadAndWrittenAsTheShellExpects) {
    TempDir dir;
    writeFile(dir.file("s.sec"), Listing);
    // The null device and a terminal are outputs to write, not files to keep.
    const CliRun toNull = runCli(dir, {"-q", "-o", "/dev/null", "s.sec"});
    EXPECT_EQ(toNull.status, 0) << toNull.err;
    EXPECT_EQ(dir.names(), (std::set<std::string>{"s.sec"}));

    // Endless devices are given up at once, with the reason (which for random bytes depends
    // on what comes first).
    CliSetup limited;
    // A command that read an endless device to its end would hang the tests. After ten seconds
    // SIGALRM ends it, and the expected status of 1 then fails with 142.
    limited.timeLimit = 10;
    const CliRun zeros = runCli(dir, {"-q", "--no-ruler", "/dev/zero"}, limited);
    EXPECT_EQ(zeros.status, 1);
    EXPECT_EQ(zeros.err, "sec2qlm-cli: /dev/zero: a zero byte before any column ruler or header; "
                         "not a sector listing\n");
    const CliRun random = runCli(dir, {"-q", "--no-ruler", "/dev/urandom"}, limited);
    EXPECT_EQ(random.status, 1);
    // Which reason is given depends on the random bytes, so only the beginning is compared, and
    // the count below makes sure that exactly one line was printed.
    EXPECT_EQ(random.err.rfind("sec2qlm-cli: /dev/urandom: ", 0), 0u) << random.err;
    EXPECT_EQ(std::count(random.err.begin(), random.err.end(), '\n'), 1) << random.err;

    // A FIFO is waited for, as cat waits: a writer that comes late is read whole.
    ASSERT_EQ(::mkfifo(dir.file("late.sec").c_str(), 0600), 0);
    // The writer starts 300 ms late on its own thread, while the main thread waits inside runCli.
    // Opening a FIFO blocks until the other side is there, so neither side can finish alone.
    std::thread writer([&dir] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        writeFile(dir.file("late.sec"), Listing);
    });
    const CliRun late = runCli(dir, {"-q", "-o", "-", "late.sec"}, limited);
    writer.join();
    EXPECT_EQ(late.status, 0) << late.err;
    // The FIFO carried the same bytes as s.sec, which stands in for it because a FIFO cannot be
    // read a second time.
    EXPECT_EQ(late.out, convertListing(dir.file("s.sec")).text);
}
#else
SKIPPED_ON_WINDOWS(Cli, DevicesAndPipesAreReadAndWrittenAsTheShellExpects,
                   "POSIX devices and FIFOs; the null device is tested on its own")
#endif

TEST(Cli, AListingWithNothingToConvertFailsAlone) {
    TempDir dir;
    writeFile(dir.file("Good.sec"), Listing);
    // Holds one line shaped like a world but no ruler, so the message can count it and suggest
    // --no-ruler. Prose.sec has neither ruler nor world and gets no such advice.
    writeFile(dir.file("NoRuler.sec"), "SAMPLE\n" + WorldA + "\n");
    writeFile(dir.file("RulerLast.sec"), "SAMPLE\n" + Ruler + "\n");
    writeFile(dir.file("Prose.sec"), "Nothing here\nis a world.\n");
    writeFile(dir.file("TabHeader.tab"), "Hex\tName\tUWP\tB\tR\tZ\tP\tA\tS\tW\n\n# end\n");
    writeFile(dir.file("ColumnHeader.txt"), "Hex  Name UWP\n---- ---- ---\n");
    writeFile(dir.file("Empty.sec"), "");
    // The length is given because the text holds zero bytes, at the first of which a plain C
    // string would end. Five characters of two bytes each make 10.
    writeFile(dir.file("Utf16.txt"), std::string("H\0e\0x\0\t\0N\0", 10));
    writeFile(dir.file("Utf32.txt"), std::string("H\0\0\0e\0\0\0x\0\0\0", 12));
    // The UTF-32 mark FF FE 00 00 begins with the two bytes of the UTF-16 mark FF FE. A reader
    // that looked for the shorter mark first would take this file for UTF-16.
    writeFile(dir.file("Utf32Mark.txt"), std::string("\xFF\xFE\0\0H\0\0\0e\0\0\0", 12));
    // Its last line holds a world code in the right form, but no column carries one of the
    // required names, so the file is refused and its columns are not guessed.
    writeFile(dir.file("NoNames.tab"), "# invented\nSector\tWorld\tCode\nInv\tVireo\tB867754-8\n");
    std::filesystem::create_directory(dir.file("Folder.sec"));

    // A missing listing in a missing folder is reported as what it is, not as its output.
    const CliRun run =
        runCli(dir, {"NoRuler.sec", "Missing.sec", "nowhere/Missing.sec", "Folder.sec",
                     "RulerLast.sec", "Prose.sec", "TabHeader.tab", "ColumnHeader.txt", "Empty.sec",
                     "Utf16.txt", "Utf32.txt", "Utf32Mark.txt", "NoNames.tab", "Good.sec"});
    // A single failure is enough for status 1, although Good.sec, given last, is still converted
    // after thirteen refusals.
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
              "sec2qlm-cli: Empty.sec: empty file\n"
              "sec2qlm-cli: Utf16.txt: UTF-16 without a byte-order mark; not read: save it as "
              "UTF-8, or as UTF-16 with a byte-order mark\n"
              "sec2qlm-cli: Utf32.txt: UTF-32; not read: save it as UTF-8, or as UTF-16 with a "
              "byte-order mark\n"
              "sec2qlm-cli: Utf32Mark.txt: UTF-32; not read: save it as UTF-8, or as UTF-16 with "
              "a byte-order mark\n"
              "sec2qlm-cli: NoNames.tab: a header with tabs but no Hex, Name and UWP columns; not "
              "a sector listing\n"
              "sec2qlm-cli: 1 of 14 listings converted, 2 worlds written\n");
    // Only Good.sec has gained an output. No listing that failed left an empty or partial .QLM
    // behind.
    EXPECT_EQ(dir.names(), (std::set<std::string>{
                               "Good.sec", "Good.QLM", "NoRuler.sec", "RulerLast.sec", "Folder.sec",
                               "Prose.sec", "TabHeader.tab", "ColumnHeader.txt", "Empty.sec",
                               "Utf16.txt", "Utf32.txt", "Utf32Mark.txt", "NoNames.tab"}));

    const CliRun byFields = runCli(dir, {"-q", "--no-ruler", "Prose.sec"});
    EXPECT_EQ(byFields.status, 1);
    EXPECT_EQ(byFields.err,
              "sec2qlm-cli: Prose.sec: no column ruler found, and no line looks like a world\n");
}

TEST(Cli, SaysOnceWhichValuesALayoutWithoutTheirColumnsLeavesBlank) {
    TempDir dir;
    // The column names are in lower case and must still be recognised. Remarks and stellar data
    // are missing for both worlds, yet the note is expected once for the file and not for each
    // line.
    writeFile(dir.file("Short.tab"), "hex\tname\tuwp\tpbg\n0101\tVireo\tB867754-8\t520\n"
                                     "0102\tFenn\tC000000-0\t323\n");
    // Has both columns, the stellar one under the name Stars, so no note is expected for it. With
    // its one world the total is 2 + 1 = 3.
    writeFile(dir.file("Sheet.csv"),
              "Hex,Name,UWP,Remarks,PBG,Stars\n0101,Vireo,B867754-8,Ni,520,F0 V\n");
    const CliRun run = runCli(dir, {"Short.tab", "Sheet.csv"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "sec2qlm-cli: Short.tab: no Remarks or Stellar column; the remarks and "
                       "stellar data of every world are left blank\n"
                       "sec2qlm-cli: 2 of 2 listings converted, 3 worlds written\n");
    // The output exists from the run above, hence -f. The blank columns are a note and not an
    // error, so -q silences it.
    EXPECT_EQ(runCli(dir, {"-q", "-f", "Short.tab"}).err, "");
}

TEST(Cli, NoRulerReadsWorldsByTheirShapeFromFilesAndStandardInput) {
    TempDir dir;
    // The comment line and the stray line between the worlds must be passed over without ending
    // the listing or being counted.
    const std::string rulerless = "# SAMPLE\n" + WorldA + "\nnot a world\n" + WorldB + "\n";
    writeFile(dir.file("Rulerless.sec"), rulerless);
    writeFile(dir.file("Gateway.sec"), Listing);
    // Worlds taken by their fields fill out every column to the end of the stellar data.
    const auto padded = [](const std::string& world) {
        // Pads to 73 columns: a world of 60 characters gets 13 blanks. The world must not be
        // longer than 73, as the unsigned subtraction would wrap round to a huge count.
        return world + std::string(73 - world.size(), ' ');
    };
    writeFile(dir.file("Padded.sec"), Ruler + "\n" + padded(WorldA) + "\n" + padded(WorldB));
    const std::string expected = convertListing(dir.file("Padded.sec")).text;

    const CliRun file = runCli(dir, {"--no-ruler", "Rulerless.sec"});
    EXPECT_EQ(file.status, 0) << file.err;
    EXPECT_EQ(file.err, "sec2qlm-cli: 1 of 1 listing converted, 2 worlds written\n");
    EXPECT_EQ(readFile(dir.file("Rulerless.QLM")), expected);

    // The same bytes come by standard input, which has to give the same document as the file did.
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

// However the options are written, as GNU programs take them, they mean the same: anywhere
// among the listings, bundled, values attached, long names shortened, "--" ending them.
TEST(Cli, ReadsOptionsAsGnuProgramsDo) {
    TempDir dir;
    writeFile(dir.file("G.sec"), Listing);
    // A name that begins with a dash is taken for options unless -- stands before it. The content
    // equals G.sec, so every spelling is held against one expected text.
    writeFile(dir.file("-f.sec"), Listing);
    const std::string expected = convertListing(dir.file("G.sec")).text;
    // The second row bundles f, q and o and attaches the value to the last one. In the third, --fo
    // and --qu are beginnings that fit one option each, and --output is taken as the full name
    // although --output-dir begins with it too.
    const std::vector<std::string> spellings[] = {
        {"-f", "-q", "-o", "Out.QLM", "G.sec"},
        {"G.sec", "-fqoOut.QLM"},
        {"--fo", "--qu", "--output=Out.QLM", "G.sec"},
        {"-q", "G.sec", "--force", "--output", "Out.QLM"},
        {"-fq", "-o", "Out.QLM", "--", "-f.sec"},
    };
#ifdef _WIN32
    const bool posixlyCorrectToo = false; // the runs here are given no environment
#else
    // POSIXLY_CORRECT makes GNU option parsing stop at the first name that is not an option. The
    // rows that begin with G.sec show that the command reads the later options even then.
    const bool posixlyCorrectToo = true;
#endif
    for (const bool posixlyCorrect : {false, posixlyCorrectToo}) {
        CliSetup setup;
        if (posixlyCorrect)
            setup.environment.emplace_back("POSIXLY_CORRECT", "1");
        for (const auto& args : spellings) {
            // Put back before every run, so that the output of the spelling before cannot pass for
            // this one's. It also makes the run depend on -f having been understood.
            writeFile(dir.file("Out.QLM"), "old");
            const CliRun run = runCli(dir, args, setup);
            EXPECT_EQ(run.status, 0) << args.front() << " " << run.err;
            EXPECT_EQ(run.err, "") << args.front();
            EXPECT_EQ(readFile(dir.file("Out.QLM")), expected) << args.front();
        }
    }
}

TEST(Cli, UsageErrorsExitWithTwo) {
    TempDir dir;
    const std::string usage =
        "usage: sec2qlm-cli [-o OUTPUT | -d FOLDER] [-f] [-q] [--no-ruler] LISTING...\n";
    // An ordinary file, for the case in which -d is given something that is not a folder.
    writeFile(dir.file("file"), "");
    // The listings named here do not exist. Each case must be answered from the arguments alone,
    // before a listing is opened, or the message would be about the missing file.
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
        {{"--outp", "x", "a.sec"}, "unknown option --outp"}, // --output or --output-dir
        {{"-fz", "a.sec"}, "unknown option -z"},
        {{"-o", "", "a.sec"}, "the output name is empty"},
        {{"a.sec", "-d"}, "option -d needs a value"},
        {{"a.sec", "--output-dir"}, "option --output-dir needs a value"},
        {{"-o", "x.QLM", "-d", ".", "a.sec"}, "-o and -d cannot be given together"},
        {{"-d", "missing", "a.sec"}, "the output folder missing does not exist"},
        {{"-d", "file", "a.sec"}, "the output folder file is not a folder"},
        {{"-d", "", "a.sec"}, "the output folder name is empty"},
        {{"-", "a.sec", "-"}, "standard input (-) can be read only once"},
        {{"-o", "a.QLM", "--output=b.QLM", "a.sec"}, "-o is given twice; give one output"},
        {{"-d", ".", "-d", ".", "a.sec"}, "-d is given twice; give one output folder"},
    };
    for (const auto& c : cases) {
        const CliRun run = runCli(dir, c.args);
        // Status 2 is kept apart from the 1 of a listing that failed, so a script can tell a wrong
        // call from bad data.
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_EQ(run.err, "sec2qlm-cli: " + c.message + "\n" + usage);
    }
    // No wrong call may create a file, not even those that name an output such as out.QLM.
    EXPECT_EQ(dir.names(), std::set<std::string>{"file"});

    std::vector<std::string> asksForHelp = {"--help", "-h"};
#ifdef _WIN32
    asksForHelp.push_back("/?"); // as Windows' own commands are asked
#endif
    for (const std::string& ask : asksForHelp) {
        const CliRun help = runCli(dir, {ask});
        EXPECT_EQ(help.status, 0) << ask;
        // Help that was asked for goes to standard output with status 0 and only has to begin with
        // the usage line. After an error the same line goes to standard error.
        EXPECT_EQ(help.out.rfind(usage, 0), 0u) << ask;
    }
    const CliRun version = runCli(dir, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "sec2qlm-cli " SEC2QLM_VERSION "\n");
}

#ifdef _WIN32
// What only Windows has: the read-only attribute, names in the wide API, files that another
// program holds open, patterns that the shell leaves to the program.

void writeNamed(const TempDir& dir, const std::string& utf8Name, std::string_view bytes) {
    // On Windows a path made from a plain string would be read in the ANSI code page, so u8path is
    // used to decode the name as UTF-8. Binary mode keeps line ends as they are given.
    std::ofstream out(dir.path() / std::filesystem::u8path(utf8Name), std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readNamed(const TempDir& dir, const std::string& utf8Name) {
    std::ifstream in(dir.path() / std::filesystem::u8path(utf8Name), std::ios::binary);
    // A file that cannot be opened gives an empty string, which the comparison with the expected
    // document then reports.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(CliOnWindows, TheNullDeviceIsAnOutputToWrite) {
    TempDir dir;
    writeFile(dir.file("s.sec"), Listing);
    // Device names ignore letter case. Neither run has -f, so the device must not count as an
    // output that already exists.
    for (const char* device : {"NUL", "nul"}) {
        const CliRun run = runCli(dir, {"-q", "-o", device, "s.sec"});
        EXPECT_EQ(run.status, 0) << device << ": " << run.err;
    }
    EXPECT_EQ(dir.names(), (std::set<std::string>{"s.sec"}));
}

// Names that Windows cannot give a file, explained as what they are.
TEST(CliOnWindows, ExplainsADeviceNameAndAPatternInAFolder) {
    TempDir dir;
    writeFile(dir.file("s.sec"), Listing);
    // The -f is given so that the refusal can come only from the name. The extension does not
    // help, since Windows takes con.QLM for the console as well.
    const CliRun console = runCli(dir, {"-q", "-f", "-o", "con.QLM", "s.sec"});
    EXPECT_EQ(console.status, 1);
    EXPECT_EQ(console.err, "sec2qlm-cli: con.QLM: cannot write: CON is the name of a device on "
                           "Windows, whatever its extension; choose another name\n");
    // Any other device is refused before it is opened, and nothing is said to be converted:
    // a serial port or a printer would take the text, lost to the user.
    for (const auto& [output, device] : {std::pair{"aux.qlm", "AUX"},
                                         {"COM1", "COM1"},
                                         {"lpt2.QLM", "LPT2"},
                                         {"PRN.txt", "PRN"}}) {
        // Run without -q so that the summary is seen too: it must say that nothing was converted.
        const CliRun run = runCli(dir, {"-o", output, "s.sec"});
        EXPECT_EQ(run.status, 1) << output;
        EXPECT_EQ(run.err, std::string("sec2qlm-cli: ") + output + ": cannot write: " + device +
                               " is the name of a device on Windows, whatever its extension; "
                               "choose another name\n"
                               "sec2qlm-cli: 0 of 1 listing converted, 0 worlds written\n");
    }
    const CliRun input = runCli(dir, {"-o", "CONIN$", "s.sec"});
    EXPECT_EQ(input.status, 1);
    EXPECT_NE(input.err.find("CONIN$ is the name of a device"), std::string::npos) << input.err;
    // A listing named for a device is not read: a serial port would keep the command waiting
    // for ever.
    std::filesystem::create_directory(dir.path() / "out");
    for (const auto& [listing, device] :
         {std::pair{"aux.sec", "AUX"}, {"COM1", "COM1"}, {"lpt1.tab", "LPT1"}}) {
        const CliRun run = runCli(dir, {"-q", "-d", "out", listing});
        EXPECT_EQ(run.status, 1) << listing;
        EXPECT_EQ(run.err, std::string("sec2qlm-cli: ") + listing + ": cannot open: " + device +
                               " is the name of a device on Windows, whatever its extension; "
                               "it is not read\n");
    }
    // A folder that would match work* exists and holds the listing, so the message cannot merely
    // mean that nothing was found.
    std::filesystem::create_directory(dir.path() / "work1");
    writeFile(dir.file("work1/s.sec"), Listing);
    const CliRun pattern = runCli(dir, {"-q", "work*\\s.sec"});
    EXPECT_EQ(pattern.status, 1);
    EXPECT_EQ(pattern.err, "sec2qlm-cli: work*\\s.sec: cannot open: a pattern (* or ?) works in "
                           "the last part of a name only\n");
}

TEST(CliOnWindows, AReadOnlyFileIsRefusedLikeAWriteProtectedOne) {
    TempDir dir;
    writeFile(dir.file("Gateway.sec"), Listing);
    writeFile(dir.file("Gateway.QLM"), "keep me");
    // The attribute is taken off again after the run, because Windows does not delete a read-only
    // file when the test's folder is cleared.
    ASSERT_TRUE(::SetFileAttributesW((dir.path() / "Gateway.QLM").wstring().c_str(),
                                     FILE_ATTRIBUTE_READONLY));
    const CliRun run = runCli(dir, {"-q", "-f", "Gateway.sec"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "sec2qlm-cli: Gateway.QLM: cannot write: Permission denied\n");
    ::SetFileAttributesW((dir.path() / "Gateway.QLM").wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(readFile(dir.file("Gateway.QLM")), "keep me");
    // The refused replacement must not leave its temporary file beside the output.
    EXPECT_EQ(dir.names(), (std::set<std::string>{"Gateway.sec", "Gateway.QLM"}));
}

TEST(CliOnWindows, NamesOutsideTheAnsiCodePageAreReadAndWritten) {
    TempDir dir;
    const std::string name = "G\xC3\xA2teway \xCE\xA9 \xE4\xB8\x80"; // Gâteway Ω 一
    // The name mixes Latin, Greek and Chinese characters, which no single Western ANSI code page
    // holds. A narrow-character call anywhere on its way would change or lose some of them.
    writeNamed(dir, name + ".sec", Listing);
    const CliRun run = runCli(dir, {"-q", name + ".sec"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The same bytes under a plain name, so that the expected text can be had without passing the
    // unusual name to convertListing.
    writeFile(dir.file("plain.sec"), Listing);
    EXPECT_EQ(readNamed(dir, name + ".QLM"), convertListing(dir.file("plain.sec")).text);

    const CliRun missing = runCli(dir, {"-q", name + "2.sec"});
    EXPECT_EQ(missing.err,
              "sec2qlm-cli: " + name + "2.sec: cannot open: No such file or directory\n");
}

TEST(CliOnWindows, AFileThatAnotherProgramHoldsOpenIsWaitedForThenRefused) {
    TempDir dir;
    writeFile(dir.file("Gateway.sec"), Listing);
    writeFile(dir.file("Gateway.QLM"), "keep me");
    const std::wstring target = (dir.path() / "Gateway.QLM").wstring();
    // A share mode of 0 keeps everyone else from opening or replacing the file for as long as the
    // handle is open.
    HANDLE held = ::CreateFileW(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const CliRun refused = runCli(dir, {"-q", "-f", "Gateway.sec"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "sec2qlm-cli: Gateway.QLM: cannot write: it is open in another "
                           "program, which does not let it be changed; close it there and try "
                           "again\n");
    EXPECT_EQ(dir.names(), (std::set<std::string>{"Gateway.sec", "Gateway.QLM"}));

    // Let go while the command is still trying: it then writes.
    std::thread letGo([held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::CloseHandle(held);
    });
    const CliRun waited = runCli(dir, {"-q", "-f", "Gateway.sec"});
    letGo.join();
    EXPECT_EQ(waited.status, 0) << waited.err;
    EXPECT_EQ(readFile(dir.file("Gateway.QLM")), convertListing(dir.file("Gateway.sec")).text);
}

TEST(CliOnWindows, PatternsAreMatchedByTheCommandInOrder) {
    TempDir dir;
    writeFile(dir.file("b.sec"), Ruler + "\n" + WorldB + "\n");
    // The extension in capitals must match *.sec, as file names on Windows ignore letter case.
    writeFile(dir.file("a.SEC"), Listing);
    writeFile(dir.file("a.secret"), Listing); // its short name A~1.SEC must not match
    writeFile(dir.file("c.txt"), Listing);
    // A pattern that matches nothing counts as one failed listing, so the total is 3: a.SEC, b.sec
    // and the pattern. The worlds are 2 + 1 = 3.
    const CliRun run = runCli(dir, {"*.sec", "nothing*.sec"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "sec2qlm-cli: nothing*.sec: no file matches this pattern\n"
                       "sec2qlm-cli: 2 of 3 listings converted, 3 worlds written\n");
    EXPECT_EQ(dir.names(),
              (std::set<std::string>{"a.SEC", "a.QLM", "a.secret", "b.sec", "b.QLM", "c.txt"}));
    // No CR is added to the CR LF the document holds, nor to a line end of its own.
    const std::string written = readFile(dir.file("a.QLM"));
    EXPECT_EQ(written, convertListing(dir.file("a.SEC")).text);
    EXPECT_EQ(written.find("\r\r"), std::string::npos);
    // The document holds a single CR LF pair. Written in text mode, every line end would gain a CR
    // and the count would rise.
    EXPECT_EQ(std::count(written.begin(), written.end(), '\r'), 1);

    // The pattern matches only c.txt, so -o, which names the output of a single listing, may be
    // used with it.
    const CliRun one = runCli(dir, {"-q", "-o", "-", "?.txt"});
    EXPECT_EQ(one.out, convertListing(dir.file("c.txt")).text);

    // Matches in Explorer's order: letter case aside, numbers by their value.
    for (const char* name : {"n10.tab", "N2.tab", "n1.tab"})
        writeFile(dir.file(name), "");
    // Empty files each fail with a line of their own, so the order of the messages shows the order
    // of the matches. Comparing plain characters would put N2 first, as capitals sort before small
    // letters.
    const CliRun sorted = runCli(dir, {"-q", "*.tab"});
    EXPECT_EQ(sorted.err, "sec2qlm-cli: n1.tab: empty file\n"
                          "sec2qlm-cli: N2.tab: empty file\n"
                          "sec2qlm-cli: n10.tab: empty file\n");
}

// `-d "C:\out\" Gateway.sec`: by Windows' rules the backslash keeps the closing quote, and the
// folder's name swallows the listing.
TEST(CliOnWindows, ExplainsAQuoteThatABackslashKept) {
    TempDir dir;
    // This is the argument as the command would receive it after Windows has read the mistaken
    // line. quotedArgument writes its inner quote so that it arrives unchanged.
    const CliRun run = runCli(dir, {"-d", "out\" Gateway.sec"});
    EXPECT_EQ(run.status, 2);
    // Only the first line is compared, up to the line end, so the test does not depend on what
    // follows the explanation.
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')),
              "sec2qlm-cli: out\" Gateway.sec holds a double quote: a backslash just before a "
              "closing quote keeps the quote and joins what follows; end the name without that "
              "backslash, or double it");
}
#endif

} // namespace
} // namespace sec2qlm
