#include "conversion/output_writer.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <csignal>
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

mode_t modeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode;
}

// Sets the umask for one test and puts the old one back.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask)
        : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }

private:
    mode_t old_;
};

TEST(ProposeSaveName, DropsTheLastFourCharacters) {
    EXPECT_EQ(proposeSaveName("/home/me/sectors/Gateway.SEC"), "/home/me/sectors/Gateway");
    EXPECT_EQ(proposeSaveName("Spinward.UWP"), "Spinward");
    EXPECT_EQ(proposeSaveName("/data/abcdefgh"), "/data/abcd");
    EXPECT_EQ(proposeSaveName("a.SE"), "");
    EXPECT_EQ(proposeSaveName("abc"), "");
    EXPECT_EQ(proposeSaveName(""), "");
}

TEST(WriteOutput, WritesExactlyTheTextAsANewFile) {
    TempDir dir;
    const std::string text = "0127   Veyra\r\n" + allByteValues() + "\r\nlast";
    for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
        const ScopedUmask umask(mask);
        const std::string path = dir.file("new-" + std::to_string(mask) + ".QLM");
        ASSERT_FALSE(writeOutput(path, text));
        EXPECT_EQ(readFile(path), text);
        EXPECT_EQ(modeOf(path) & 07777, 0666 & ~mask);
    }
    const std::string empty = dir.file("empty.QLM");
    ASSERT_FALSE(writeOutput(empty, ""));
    EXPECT_EQ(readFile(empty), "");
    EXPECT_EQ(dir.names(), (std::set<std::string>{"new-18.QLM", "new-63.QLM", "empty.QLM"}));
}

TEST(WriteOutput, ReplacesAnExistingFileKeepingItsMode) {
    TempDir dir;
    const std::string path = dir.file("Gateway.QLM");
    writeFile(path, "an older, longer conversion that must vanish completely");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_FALSE(writeOutput(path, "new"));
    EXPECT_EQ(readFile(path), "new");
    EXPECT_EQ(modeOf(path) & 07777, 0640u);

    ASSERT_FALSE(writeOutput(path, ""));
    EXPECT_EQ(readFile(path), "");
    EXPECT_EQ(dir.names(), std::set<std::string>{"Gateway.QLM"});

    // Only the superuser can hand a file back to its owner; CI runs as root.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(path.c_str(), 1234, 1234), 0);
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
    fs::create_symlink("real/Gateway.QLM", dir.path() / "link.QLM");
    fs::create_symlink("real/Later.QLM", dir.path() / "dangling.QLM");

    ASSERT_FALSE(writeOutput(dir.file("link.QLM"), "new"));
    EXPECT_TRUE(S_ISLNK(modeOf(dir.file("link.QLM"))));
    EXPECT_EQ(readFile(target), "new");

    ASSERT_FALSE(writeOutput(dir.file("dangling.QLM"), "created"));
    EXPECT_TRUE(S_ISLNK(modeOf(dir.file("dangling.QLM"))));
    EXPECT_EQ(readFile(dir.file("real/Later.QLM")), "created");

    fs::create_symlink("loop.QLM", dir.path() / "loop.QLM");
    EXPECT_EQ(writeOutput(dir.file("loop.QLM"), "x"), std::errc::too_many_symbolic_link_levels);
}

TEST(WriteOutput, WritesADeviceInPlaceAndRefusesFolders) {
    EXPECT_FALSE(writeOutput("/dev/null", "anything"));
    EXPECT_TRUE(S_ISCHR(modeOf("/dev/null")));

    TempDir dir;
    EXPECT_EQ(writeOutput(dir.path().string(), "x"), std::errc::is_a_directory);
    EXPECT_EQ(writeOutput(dir.file("missing/out.QLM"), "x"), std::errc::no_such_file_or_directory);
    EXPECT_EQ(writeOutput("", "x"), std::errc::no_such_file_or_directory);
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
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const std::error_code error = writeOutput(path, std::string(100'000, 'x'));
        ::_exit(error == std::errc::file_too_large ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write did not fail with EFBIG";

    EXPECT_EQ(readFile(path), old);
    EXPECT_EQ(dir.names(), std::set<std::string>{"Gateway.QLM"});
}

TEST(OutputFile, LeavesTheTargetAloneUntilCommitted) {
    TempDir dir;
    const std::string path = dir.file("out.QLM");
    writeFile(path, "old");
    {
        OutputFile file;
        ASSERT_FALSE(file.open(path));
        ASSERT_FALSE(file.write("half of the new"));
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
