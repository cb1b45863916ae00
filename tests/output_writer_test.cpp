/*
 * Runs the saving functions against real POSIX files and checks what the system then shows:
 * content, mode, owner, links and the names left in the folder. Tests that write files set up a
 * temporary folder of their own, so they share no files and need no order. Settings that belong to
 * the whole process are kept from spreading: the umask is put back by a scope object, the
 * file-size limit is set in a forked child, and permission checks go through a helper that runs
 * them without privileges. An exact folder listing closes many of the tests, because a forgotten
 * temporary file would show there.
 */
#include "conversion/output_writer.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

namespace sec2qlm {
namespace {

namespace fs = std::filesystem;
using testing::allByteValues;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Uses lstat, so a symbolic link reports itself and not its target; the link tests depend on that.
// If the call fails, the expectation records it and the zeroed structure gives mode 0.
mode_t modeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode;
}

// Sets the umask for one test and puts the old one back.
class ScopedUmask {
public:
    // umask can only be read by setting it: the call installs the new mask and returns the old
    // one, which is kept for the destructor.
    explicit ScopedUmask(mode_t mask)
        : old_(::umask(mask)) {}
    // Runs also when a failed ASSERT leaves the test early, so later tests do not inherit the
    // mask.
    ~ScopedUmask() { ::umask(old_); }

private:
    mode_t old_;
};

// Four characters go whatever they are, with no search for a dot: "/data/abcdefgh" loses "efgh",
// and a name of four characters or fewer leaves an empty proposal. In the first UTF-8 case below,
// the last four characters take up six bytes, and all six go.
TEST(ProposeSaveName, DropsTheLastFourCharacters) {
    EXPECT_EQ(proposeSaveName("/home/me/sectors/Gateway.SEC"), "/home/me/sectors/Gateway");
    EXPECT_EQ(proposeSaveName("Spinward.UWP"), "Spinward");
    EXPECT_EQ(proposeSaveName("/data/abcdefgh"), "/data/abcd");
    EXPECT_EQ(proposeSaveName("a.SE"), "");
    EXPECT_EQ(proposeSaveName("abc"), "");
    EXPECT_EQ(proposeSaveName(""), "");
    // Characters, not bytes, of a path in UTF-8; bytes of one that is not.
    EXPECT_EQ(proposeSaveName("/data/Sektorgr\xC3\xB6\xC3\x9F"
                              "e"),
              "/data/Sektorg");
    // The literal is split before the "e" because a hex escape takes in every hex digit that
    // follows, and "e" is one.
    EXPECT_EQ(proposeSaveName("/data/Gr\xC3\xB6\xC3\x9F"
                              "e.SEC"),
              "/data/Gr\xC3\xB6\xC3\x9F"
              "e");
    EXPECT_EQ(proposeSaveName("/data/Gr\xF6\xDF"
                              "e.SEC"),
              "/data/Gr\xF6\xDF"
              "e");
    // The name is not valid UTF-8, so bytes are counted: of its five bytes the last four go and
    // "G" stays.
    EXPECT_EQ(proposeSaveName("/data/Gr\xF6\xDF"
                              "e"),
              "/data/G");
    EXPECT_EQ(proposeSaveName("\xE2\x82\xAC\xE2\x82\xAC.SEC"), "\xE2\x82\xAC\xE2\x82\xAC");
    // Four characters in six bytes. Counting bytes would leave "a" and the first byte of a broken
    // character.
    EXPECT_EQ(proposeSaveName("a\xE2\x82\xAC.S"), "");
}

TEST(DescriptorNamedBy, KnowsTheNamesOfOpenDescriptors) {
    EXPECT_EQ(descriptorNamedBy("/dev/stdin"), 0);
    EXPECT_EQ(descriptorNamedBy("/dev/stdout"), 1);
    EXPECT_EQ(descriptorNamedBy("/dev/stderr"), 2);
    EXPECT_EQ(descriptorNamedBy("/dev/fd/63"), 63);
    EXPECT_EQ(descriptorNamedBy("/proc/self/fd/7"), 7);
    // The whole name has to match and the number has to fit an int; anything else is treated as an
    // ordinary path.
    for (const char* other : {"/dev/fd/", "/dev/fd/-1", "/dev/fd/+1", "/dev/fd/1x", "/dev/fd/1/x",
                              "/dev/fd/99999999999", "dev/stdout", "/dev/stdout/", "/dev/null",
                              "/proc/1/fd/1", "Gateway.QLM"})
        EXPECT_EQ(descriptorNamedBy(other), std::nullopt) << other;
}

TEST(WriteOutput, WritesExactlyTheTextAsANewFile) {
    TempDir dir;
    const std::string text = "0127   Veyra\r\n" + allByteValues() + "\r\nlast";
    // Two masks, so that a fixed mode cannot pass by chance: 0666 becomes 0644 under 022 and 0600
    // under 077.
    for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
        const ScopedUmask umask(mask);
        const std::string path = dir.file("new-" + std::to_string(mask) + ".QLM");
        ASSERT_FALSE(writeOutput(path, text));
        EXPECT_EQ(readFile(path), text);
        // The mode is the one a plain open would give a new file. A temporary file created as 0600
        // has to be widened for the first mask.
        EXPECT_EQ(modeOf(path) & 07777, 0666 & ~mask);
    }
    const std::string empty = dir.file("empty.QLM");
    ASSERT_FALSE(writeOutput(empty, ""));
    EXPECT_EQ(readFile(empty), "");
    // The masks appear in decimal in the names: octal 022 is 18 and octal 077 is 63.
    EXPECT_EQ(dir.names(), (std::set<std::string>{"new-18.QLM", "new-63.QLM", "empty.QLM"}));
}

TEST(WriteOutput, ReplacesAnExistingFileKeepingItsMode) {
    TempDir dir;
    const std::string path = dir.file("Gateway.QLM");
    writeFile(path, "an older, longer conversion that must vanish completely");
    // 0640 is neither the usual mode of a new file nor that of a private temporary file, so it
    // survives only if it is carried over.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_FALSE(writeOutput(path, "new"));
    EXPECT_EQ(readFile(path), "new");
    EXPECT_EQ(modeOf(path) & 07777, 0640u);

    // An empty text is still a conversion: the file is emptied, not left alone or removed.
    ASSERT_FALSE(writeOutput(path, ""));
    EXPECT_EQ(readFile(path), "");
    EXPECT_EQ(dir.names(), std::set<std::string>{"Gateway.QLM"});

    // Only the superuser can hand a file back to its owner; CI runs as root.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(path.c_str(), 1234, 1234), 0);
        // Set after chown, because a change of owner can clear the set-group-ID bit in 02750. A
        // replacement file has to be given its owner and mode in that order too.
        ASSERT_EQ(::chmod(path.c_str(), 02750), 0);
        ASSERT_FALSE(writeOutput(path, "someone else's"));
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 1234u);
        EXPECT_EQ(info.st_gid, 1234u);
        EXPECT_EQ(info.st_mode & 07777, 02750u);
    }
}

TEST(WriteOutput, WritesThroughSymbolicLinks) {
    TempDir dir;
    fs::create_directory(dir.path() / "real");
    const std::string target = dir.file("real/Gateway.QLM");
    writeFile(target, "old");
    // The link's text is relative and counts from the folder of the link, not from the working
    // directory.
    fs::create_symlink("real/Gateway.QLM", dir.path() / "link.QLM");
    // Points to a file that does not exist yet; writing through it must create that file and leave
    // the link as it is.
    fs::create_symlink("real/Later.QLM", dir.path() / "dangling.QLM");

    ASSERT_FALSE(writeOutput(dir.file("link.QLM"), "new"));
    // A rename onto the link's own name would have put a regular file here.
    EXPECT_TRUE(S_ISLNK(modeOf(dir.file("link.QLM"))));
    EXPECT_EQ(readFile(target), "new");

    ASSERT_FALSE(writeOutput(dir.file("dangling.QLM"), "created"));
    EXPECT_TRUE(S_ISLNK(modeOf(dir.file("dangling.QLM"))));
    EXPECT_EQ(readFile(dir.file("real/Later.QLM")), "created");

    // The link points to itself, so following it never ends; the write must report that rather
    // than hang or replace the link.
    fs::create_symlink("loop.QLM", dir.path() / "loop.QLM");
    EXPECT_EQ(writeOutput(dir.file("loop.QLM"), "x"), std::errc::too_many_symbolic_link_levels);
}

TEST(WriteOutput, WritesADeviceInPlaceAndRefusesFolders) {
    EXPECT_FALSE(writeOutput("/dev/null", "anything"));
    // Renaming a file over the device would leave a regular file under its name, which a test run
    // as root could really bring about.
    EXPECT_TRUE(S_ISCHR(modeOf("/dev/null")));

    TempDir dir;
    EXPECT_EQ(writeOutput(dir.path().string(), "x"), std::errc::is_a_directory);
    EXPECT_EQ(writeOutput(dir.file("missing/out.QLM"), "x"), std::errc::no_such_file_or_directory);
    EXPECT_EQ(writeOutput("", "x"), std::errc::no_such_file_or_directory);
    // The folder itself was the first refused target, so an empty listing shows that no temporary
    // file was left inside it.
    EXPECT_TRUE(dir.names().empty());
}

// A write that fails part-way, made to fail by a file-size limit (permissions do not stop
// root). The write runs in a child so that the limit stays there.
TEST(WriteOutput, FailedWriteLeavesTheOldFileIntactAndNoStrayFile) {
    TempDir dir;
    const std::string path = dir.file("Gateway.QLM");
    const std::string old = "the previous conversion, kept byte for byte\r\n" + allByteValues();
    writeFile(path, old);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so it neither goes on with the parent's tests nor flushes
    // output buffers copied from the parent.
    if (child == 0) {
        // By default this signal ends the process at the limit; ignored, it lets the write fail
        // with EFBIG, so the cleanup gets to run.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The text is larger than the limit of 4096 bytes, so some of it can be written before the
        // failure.
        const std::error_code error = writeOutput(path, std::string(100'000, 'x'));
        ::_exit(error == std::errc::file_too_large ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Tells a child killed by a signal from one that exited with a status, which is only
    // meaningful in the second case.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write did not fail with EFBIG";

    EXPECT_EQ(readFile(path), old);
    EXPECT_EQ(dir.names(), std::set<std::string>{"Gateway.QLM"});
}

// Write protection is the user's only safeguard, since the window asks nothing before it
// replaces a file; a folder the user may not write in still lets a writable file be saved.
TEST(WriteOutput, RespectsPermissionsAsOpeningForWritingWould) {
    TempDir dir;
    const fs::path open = dir.path() / "open", shut = dir.path() / "shut";
    fs::create_directory(open);
    fs::create_directory(shut);
    // The mode is set after the bytes are written, since 0444 would stop an ordinary user from
    // writing them, and chmod is not subject to the umask.
    const auto place = [](const fs::path& path, const std::string& bytes, mode_t mode) {
        writeFile(path.string(), bytes);
        ::chmod(path.c_str(), mode);
    };
    // The files go in before the folder is shut, as an ordinary user could add none afterwards.
    // The parent is then opened to 0755 so that another user can reach both folders.
    place(open / "protected.QLM", "protected", 0444);
    place(shut / "writable.QLM", "the previous, longer conversion", 0666);
    place(shut / "protected.QLM", "protected", 0444);
    ::chmod(open.c_str(), 0777);
    ::chmod(shut.c_str(), 0555);
    ::chmod(dir.path().c_str(), 0755);

    // Failures are collected as text and returned, so that the expectation itself is made out
    // here; an empty string means that every check held.
    const std::optional<std::string> failures = testing::runUnprivileged([&] {
        std::string failed;
        const auto expect = [&failed](bool ok, const char* what) {
            if (!ok)
                failed += std::string(what) + "; ";
        };
        // The telling case: a rename needs write permission on the folder alone, so without a
        // check of the file itself the protected file would be replaced.
        expect(writeOutput((open / "protected.QLM").string(), "new") ==
                   std::errc::permission_denied,
               "a write-protected file in an open folder is refused");
        expect(writeOutput((shut / "protected.QLM").string(), "new") ==
                   std::errc::permission_denied,
               "a write-protected file in a shut folder is refused");
        expect(writeOutput((shut / "new.QLM").string(), "new") == std::errc::permission_denied,
               "a new file in a shut folder is refused");
        // No file can be made beside the target here, so only writing into the existing file can
        // succeed.
        expect(!writeOutput((shut / "writable.QLM").string(), "new"),
               "a writable file in a shut folder is written in place");
        return failed;
    });
    if (!failures)
        GTEST_SKIP() << "no user whom permissions stop (nobody) can be had here";
    EXPECT_EQ(*failures, "");
    EXPECT_EQ(readFile((open / "protected.QLM").string()), "protected");
    EXPECT_EQ(readFile((shut / "protected.QLM").string()), "protected");
    EXPECT_EQ(readFile((shut / "writable.QLM").string()), "new");
    EXPECT_EQ(modeOf((shut / "writable.QLM").string()) & 07777, 0666u);
    EXPECT_EQ(testing::TempDir::namesIn(open), std::set<std::string>{"protected.QLM"});
    EXPECT_EQ(testing::TempDir::namesIn(shut),
              (std::set<std::string>{"protected.QLM", "writable.QLM"}));
}

TEST(WriteOutput, WritesThroughADescriptorWhereItStands) {
    TempDir dir;
    const std::string log = dir.file("log.txt");
    writeFile(log, "earlier lines\n");
    const int appending = ::open(log.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(appending, 0);
    // The descriptor itself must be used. Opening the log afresh by its path would lose the append
    // mode and start at the beginning of the file.
    ASSERT_FALSE(writeOutput("/dev/fd/" + std::to_string(appending), "appended"));
    ::close(appending);
    EXPECT_EQ(readFile(log), "earlier lines\nappended");

    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    // A pipe can be neither renamed over nor sought in. The text is short enough for the pipe's
    // buffer, so the write does not wait for the read that comes later.
    ASSERT_FALSE(writeOutput("/proc/self/fd/" + std::to_string(pipeFds[1]), "through a pipe"));
    ::close(pipeFds[1]);
    char buffer[64] = {};
    // "through a pipe" is 14 bytes long; the zeroed buffer ends the string for the comparison
    // below.
    EXPECT_EQ(::read(pipeFds[0], buffer, sizeof buffer), 14);
    ::close(pipeFds[0]);
    EXPECT_STREQ(buffer, "through a pipe");

    // The number is a valid one with no open descriptor expected behind it, so the name is
    // recognised and the write then fails.
    EXPECT_EQ(writeOutput("/dev/fd/987", "x"), std::errc::bad_file_descriptor);
    EXPECT_EQ(dir.names(), std::set<std::string>{"log.txt"});
}

TEST(OutputFile, LeavesTheTargetAloneUntilCommitted) {
    TempDir dir;
    const std::string path = dir.file("out.QLM");
    writeFile(path, "old");
    {
        OutputFile file;
        ASSERT_FALSE(file.open(path));
        ASSERT_FALSE(file.write("half of the new"));
        // The bytes already written must not be visible under the target's name before commit.
        EXPECT_EQ(readFile(path), "old");
    } // dropped without commit
    EXPECT_EQ(readFile(path), "old");
    EXPECT_EQ(dir.names(), std::set<std::string>{"out.QLM"});

    OutputFile file;
    ASSERT_FALSE(file.open(path));
    ASSERT_FALSE(file.write("new "));
    ASSERT_FALSE(file.write("content"));
    ASSERT_FALSE(file.commit());
    EXPECT_EQ(readFile(path), "new content");
    EXPECT_EQ(file.write("more"), std::errc::bad_file_descriptor);
}

} // namespace
} // namespace sec2qlm
