// What only POSIX systems have of saving: modes, owners, ACLs and extended attributes, symbolic
// links, devices, the process's descriptors, permissions as another user, and a real full disk.
#include "conversion/output_file.h"

#include "conversion/messages.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <pwd.h>
#include <set>
#include <string>
#include <vector>

namespace sec2qlm {
namespace {

namespace fs = std::filesystem;
using testing::allByteValues;
using testing::readFile;
using testing::ScopedEnvironment;
using testing::SmallFileSystem;
using testing::TempDir;
using testing::writeFile;

// Follows symbolic links, so owner and group are those of the file a name leads to. A failed call
// is recorded as a test failure, and the zeroed struct is still returned.
struct stat statOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
}

// A missing attribute gives nullopt. So does one longer than the 4096-byte buffer, since getxattr
// then fails as well.
std::optional<std::string> attributeOf(const std::string& path, const char* name) {
    std::string value(4096, '\0');
    const ssize_t size = ::getxattr(path.c_str(), name, value.data(), value.size());
    if (size < 0)
        return std::nullopt;
    value.resize(static_cast<std::size_t>(size));
    return value;
}

// A POSIX ACL as the kernel stores it in system.posix_acl_access.
std::string aclAttribute(std::initializer_list<std::array<std::uint32_t, 3>> entries) {
    // The value opens with this four-byte version, and each entry adds eight bytes: two for the
    // tag, two for the permissions, four for the id. Five entries therefore make 4 + 5 * 8 = 44
    // bytes.
    constexpr std::uint32_t Version = 2;
    std::string bytes(reinterpret_cast<const char*>(&Version), sizeof Version);
    for (const auto& [tag, perm, id] : entries) {
        // The entries arrive as 32-bit numbers so that one array type can hold the id too. Tag and
        // permissions must shrink to 16 bits before their bytes are copied, or the layout would be
        // wrong.
        const auto tag16 = static_cast<std::uint16_t>(tag),
                   perm16 = static_cast<std::uint16_t>(perm);
        bytes.append(reinterpret_cast<const char*>(&tag16), 2);
        bytes.append(reinterpret_cast<const char*>(&perm16), 2);
        bytes.append(reinterpret_cast<const char*>(&id), 4);
    }
    return bytes;
}

// Uses lstat, unlike statOf, so a symbolic link reports its own type. The S_ISLNK checks depend on
// that.
mode_t modeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode;
}

// Sets the umask for one test and puts the old one back.
class ScopedUmask {
public:
    // umask can only be read by setting it, so one call both installs the new mask and yields the
    // old one. The mask belongs to the whole process and would otherwise leak into later tests.
    explicit ScopedUmask(mode_t mask)
        : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }

private:
    mode_t old_;
};

TEST(WriteOutput, WritesExactlyTheTextAsANewFile) {
    TempDir dir;
    // The CRLF pairs and the run of byte values would expose any newline translation or any stop
    // at a special byte.
    const std::string text = "0127   Veyra\r\n" + allByteValues() + "\r\nlast";
    for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
        const ScopedUmask umask(mask);
        // to_string prints the mask in decimal, so octal 022 gives new-18.QLM and octal 077 gives
        // new-63.QLM.
        const std::string path = dir.file("new-" + std::to_string(mask) + ".QLM");
        // writeOutput returns an error code that is false on success, hence ASSERT_FALSE for a
        // save that must work.
        ASSERT_FALSE(writeOutput(path, text));
        EXPECT_EQ(readFile(path), text);
        // A new file gets the mode an ordinary creation would give: 0666 with mask 022 is 0644,
        // and with mask 077 it is 0600.
        EXPECT_EQ(modeOf(path) & 07777, 0666 & ~mask);
    }
    const std::string empty = dir.file("empty.QLM");
    ASSERT_FALSE(writeOutput(empty, ""));
    EXPECT_EQ(readFile(empty), "");
    // Comparing the whole folder listing also proves that no temporary file was left beside the
    // outputs.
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

    // Saving empty text must still cut the existing file to zero length, not count as nothing to
    // do.
    ASSERT_FALSE(writeOutput(path, ""));
    EXPECT_EQ(readFile(path), "");
    EXPECT_EQ(dir.names(), std::set<std::string>{"Gateway.QLM"});

    // Only the superuser can hand a file back to its owner; CI runs as root.
    if (::geteuid() == 0) {
        // The owner is changed before the mode because chown can clear the set-group-ID bit, which
        // the 02750 below needs.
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
    // A relative link target is resolved from the folder that holds the link, not from the working
    // directory, so a save has to follow it the same way.
    fs::create_symlink("real/Gateway.QLM", dir.path() / "link.QLM");
    fs::create_symlink("real/Later.QLM", dir.path() / "dangling.QLM");

    ASSERT_FALSE(writeOutput(dir.file("link.QLM"), "new"));
    // Renaming a new file onto the link's own name would have left a regular file here and the old
    // text in the target.
    EXPECT_TRUE(S_ISLNK(modeOf(dir.file("link.QLM"))));
    EXPECT_EQ(readFile(target), "new");

    // The link's target does not exist yet, so the save has to create it in the folder the link
    // points into.
    ASSERT_FALSE(writeOutput(dir.file("dangling.QLM"), "created"));
    EXPECT_TRUE(S_ISLNK(modeOf(dir.file("dangling.QLM"))));
    EXPECT_EQ(readFile(dir.file("real/Later.QLM")), "created");

    // This link names itself, so following it can never end and must be reported as an error.
    fs::create_symlink("loop.QLM", dir.path() / "loop.QLM");
    EXPECT_EQ(writeOutput(dir.file("loop.QLM"), "x"), std::errc::too_many_symbolic_link_levels);
}

TEST(WriteOutput, WritesADeviceInPlaceAndRefusesFolders) {
    EXPECT_FALSE(writeOutput("/dev/null", "anything"));
    // Run as root, a save that replaced the name instead of writing to it would turn the device
    // into a regular file.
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
        // By default this signal kills the process when a write passes the size limit. Ignored, it
        // lets the write fail with EFBIG, which the child can then check.
        std::signal(SIGXFSZ, SIG_IGN);
        // The limit lies far below the 100,000 bytes written, so the save runs out of room after a
        // part has been accepted.
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const std::error_code error = writeOutput(path, std::string(100'000, 'x'));
        ::_exit(error == std::errc::file_too_large ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Tells a child that ended by itself from one killed by a signal. Only the former has an exit
    // status worth reading.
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
    // The mode is set after writing, since the umask would otherwise alter it and a read-only file
    // could not be filled by an ordinary user.
    const auto place = [](const fs::path& path, const std::string& bytes, mode_t mode) {
        writeFile(path.string(), bytes);
        ::chmod(path.c_str(), mode);
    };
    // The files are placed while both folders are still writable. Once the folder is 0555, an
    // ordinary user could no longer create them.
    place(open / "protected.QLM", "protected", 0444);
    // The old text is longer than the new one, so a write in place that forgot to truncate would
    // leave a visible tail.
    place(shut / "writable.QLM", "the previous, longer conversion", 0666);
    place(shut / "protected.QLM", "protected", 0444);
    ::chmod(open.c_str(), 0777);
    ::chmod(shut.c_str(), 0555);
    ::chmod(dir.path().c_str(), 0755);

    // The lambda reports through its returned text: empty means every check held, and nullopt
    // means that no such user could be used.
    const std::optional<std::string> failures = testing::runUnprivileged([&] {
        std::string failed;
        // Failures are gathered instead of stopping at the first, so one run names each broken
        // case.
        const auto expect = [&failed](bool ok, const char* what) {
            if (!ok)
                failed += std::string(what) + "; ";
        };
        // Renaming needs write permission on the folder alone, so a replacement would succeed
        // here. The refusal has to come from the file's own mode.
        expect(writeOutput((open / "protected.QLM").string(), "new") ==
                   std::errc::permission_denied,
               "a write-protected file in an open folder is refused");
        expect(writeOutput((shut / "protected.QLM").string(), "new") ==
                   std::errc::permission_denied,
               "a write-protected file in a shut folder is refused");
        expect(writeOutput((shut / "new.QLM").string(), "new") == std::errc::permission_denied,
               "a new file in a shut folder is refused");
        // No temporary file can be created in this folder, which leaves writing into the existing
        // file as the only way.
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
    // The descriptor appends, so the earlier line must survive. Treating the path as an ordinary
    // file to replace or truncate would lose it.
    const int appending = ::open(log.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(appending, 0);
    ASSERT_FALSE(writeOutput("/dev/fd/" + std::to_string(appending), "appended"));
    ::close(appending);
    EXPECT_EQ(readFile(log), "earlier lines\nappended");

    // A pipe has no position to seek to and no file to replace, so the bytes can only be written
    // to the descriptor.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    ASSERT_FALSE(writeOutput("/proc/self/fd/" + std::to_string(pipeFds[1]), "through a pipe"));
    ::close(pipeFds[1]);
    // The zeroed buffer is larger than the 14 bytes expected, so the text stays terminated for the
    // string comparison.
    char buffer[64] = {};
    EXPECT_EQ(::read(pipeFds[0], buffer, sizeof buffer), 14);
    ::close(pipeFds[0]);
    EXPECT_STREQ(buffer, "through a pipe");

    // No descriptor with this number is expected to be open. The error must speak of the
    // descriptor, where a plain path lookup would report a missing file.
    EXPECT_EQ(writeOutput("/dev/fd/987", "x"), std::errc::bad_file_descriptor);
    EXPECT_EQ(dir.names(), std::set<std::string>{"log.txt"});
}

// What `chmod 640; setfacl -m u:daemon:rw; setfattr -n user.k` leaves: the group bits of the
// mode now show the ACL's mask, not the owning group's own r--.
TEST(WriteOutput, AReplacedFileKeepsItsAclAndExtendedAttributes) {
    TempDir dir;
    ::chmod(dir.path().c_str(), 0777);
    const std::string path = dir.file("m.QLM");
    writeFile(path, "x");
    ::chmod(path.c_str(), 0640);
    if (::setxattr(path.c_str(), "user.k", "v", 1, 0) != 0)
        GTEST_SKIP() << "the test folder's file system has no extended attributes";
    // Anyone fills the id field of entries that name no particular user or group. Only the entry
    // for Daemon carries a real id.
    constexpr std::uint32_t Read = 4, Write = 2, Anyone = 0xFFFFFFFF, Daemon = 1;
    // The entries stand in ascending tag order, which the kernel demands: owner, named user,
    // owning group, mask, others.
    const std::string acl = aclAttribute({{0x01, Read | Write, Anyone},
                                          {0x02, Read | Write, Daemon},
                                          {0x04, Read, Anyone},
                                          {0x10, Read | Write, Anyone},
                                          {0x20, 0, Anyone}});
    if (::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "the test folder's file system has no POSIX ACLs";
    // The file is the saving user's own: nobody's, when the tests run as root.
    if (const passwd* nobody = ::geteuid() == 0 ? ::getpwnam("nobody") : nullptr) {
        ASSERT_EQ(::chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    const mode_t mode = modeOf(path) & 07777;
    // The file was set to 0640, but the mask entry now shows in the group bits, giving 0660.
    // Copying this mode without the ACL would hand write access to the owning group, whose own
    // entry is read only.
    ASSERT_EQ(mode, 0660u);

    const std::optional<std::string> failure = testing::runUnprivileged([&path] {
        const std::error_code error = writeOutput(path, "new");
        return error ? error.message() : std::string();
    });
    if (!failure)
        GTEST_SKIP() << "no user whom permissions stop (nobody) can be had here";
    EXPECT_EQ(*failure, "");
    EXPECT_EQ(readFile(path), "new");
    // The attribute is compared byte for byte, so a lost entry or a changed permission fails even
    // if the mode looks the same.
    EXPECT_EQ(attributeOf(path, "system.posix_acl_access"), acl);
    EXPECT_EQ(attributeOf(path, "user.k"), "v");
    EXPECT_EQ(modeOf(path) & 07777, mode);
    EXPECT_EQ(dir.names(), std::set<std::string>{"m.QLM"});

    // A file without an ACL does not take one from its folder's default on the way.
    const std::string plain = dir.file("plain.QLM");
    writeFile(plain, "x");
    ::chmod(plain.c_str(), 0640);
    // A default ACL belongs to a folder and is applied to files created in it, including any
    // temporary file a save makes there. It is set after plain.QLM exists, so that file itself
    // starts without its influence.
    const std::string folderDefault = aclAttribute(
        {{0x01, Read | Write, Anyone}, {0x04, Read | Write, Anyone}, {0x20, Read, Anyone}});
    ASSERT_EQ(::setxattr(dir.path().c_str(), "system.posix_acl_default", folderDefault.data(),
                         folderDefault.size(), 0),
              0);
    ASSERT_FALSE(writeOutput(plain, "new"));
    EXPECT_EQ(attributeOf(plain, "system.posix_acl_access"), std::nullopt);
    // These default entries amount to 0664, so an inherited ACL could show in the mode bits even
    // with no access attribute stored. Both are therefore checked.
    EXPECT_EQ(modeOf(plain) & 07777, 0640u);
}

// Someone else's file that this user may write, where a rename would hand it to this user.
TEST(WriteOutput, AFileThatARenameWouldGiveAwayIsWrittenInPlace) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "files of other users can only be set up by root";
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody)
        GTEST_SKIP() << "no user nobody";
    TempDir dir;
    ::chmod(dir.path().c_str(), 0777);
    // The folder is open to all, so a rename would be allowed for both files. What must prevent it
    // is the owner of roots.QLM and the group of group.QLM, neither of which nobody could restore
    // on a new file.
    const std::string roots = dir.file("roots.QLM"), group = dir.file("group.QLM");
    writeFile(roots, "root's old text");
    ::chmod(roots.c_str(), 0666);
    writeFile(group, "a group's old text");
    // The user nobody owns this file, so only its group would be lost.
    ASSERT_EQ(::chown(group.c_str(), nobody->pw_uid, 0), 0); // a group nobody is not in
    ::chmod(group.c_str(), 0664);

    const std::optional<std::string> failures = testing::runUnprivileged([&] {
        std::string failed;
        for (const std::string& path : {roots, group})
            if (const std::error_code error = writeOutput(path, "new"))
                failed += path + ": " + error.message() + "; ";
        return failed;
    });
    // Root and the user nobody are both established above, so a missing result is a failure here,
    // not a reason to skip.
    ASSERT_TRUE(failures) << "no user whom permissions stop (nobody) can be had here";
    EXPECT_EQ(*failures, "");
    EXPECT_EQ(readFile(roots), "new");
    EXPECT_EQ(readFile(group), "new");
    EXPECT_EQ(statOf(roots).st_uid, 0u);
    EXPECT_EQ(statOf(group).st_gid, 0u);
    EXPECT_EQ(modeOf(group) & 07777, 0664u);
    EXPECT_EQ(dir.names(), (std::set<std::string>{"roots.QLM", "group.QLM"}));
}

// Written in place on a full disk: the room is reserved before a byte changes, so the old text
// survives whole.
TEST(WriteOutput, InPlaceOnAFullDiskLeavesTheOldFileWhole) {
    const SmallFileSystem small(64);
    if (!small.usable())
        GTEST_SKIP() << "cannot mount a small tmpfs to fill (needs root)";
    TempDir temporary;
    // Points temporary files at a folder made beforehand, where whatever a save leaves behind can
    // be listed.
    const ScopedEnvironment tmp("TMPDIR", temporary.path().string());
    const std::string target = small.file("h1.QLM");
    const std::string old(8 * 1024, 'o');
    writeFile(target, old);
    // A second hard link forces writing in place: a rename would give h1.QLM the new text and
    // leave h2.QLM with the old.
    ASSERT_EQ(::link(target.c_str(), small.file("h2.QLM").c_str()), 0);
    // The disk is filled last, because the file and its link need room themselves.
    small.fill();

    // The text grows from 8 KiB to 32 KiB, so the space the old file already holds is not enough.
    EXPECT_EQ(writeOutput(target, std::string(32 * 1024, 'n')), std::errc::no_space_on_device);
    EXPECT_EQ(readFile(target), old);
    // The old text survived, so no copy of the conversion may stay behind in the temporary folder.
    EXPECT_TRUE(temporary.names().empty());
}

// A failure after the target began to change (a file-size limit that the reservation does not
// see) keeps the whole conversion and says where.
TEST(WriteOutput, InPlaceFailurePartWayKeepsTheWholeConversion) {
    TempDir dir, temporary;
    const ScopedEnvironment tmp("TMPDIR", temporary.path().string());
    const std::string target = dir.file("h1.QLM");
    writeFile(target, "old");
    ASSERT_EQ(::link(target.c_str(), dir.file("h2.QLM").c_str()), 0);
    const std::string text(100'000, 'n');

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        // The steps are called one by one, unlike in writeOutput's single call, so that the limit
        // can be set between write and commit.
        OutputFile file;
        if (file.open(target) || file.write(text))
            ::_exit(2);
        // Set only now, so that the 100,000 bytes are already stored elsewhere in full. The commit
        // can then write at most 4096 bytes to the target before it fails.
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const std::error_code error = file.commit();
        const std::string rescue = file.rescuePath();
        // The message combines the system's reason, the damaged target and the path of the rescued
        // copy, so it can only be built after commit has failed.
        const std::string expected = "cannot write: File too large; " + target +
                                     " is incomplete; the whole conversion is in " + rescue;
        ::_exit(error == std::errc::file_too_large && rescue.starts_with(temporary.path().string())
                    ? (writeFailure(target, error, file) == expected ? 0 : 4)
                    : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no start, 3: no rescue, 4: wrong words";
    // The rescued copy must outlive the child. The parent, which has no size limit, finds exactly
    // one file and compares its full text.
    const std::set<std::string> kept = temporary.names();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(readFile((temporary.path() / *kept.begin()).string()), text);
}

TEST(WriteOutput, KeepingAnExistingTargetRefusesItAndADanglingLink) {
    TempDir dir;
    const std::string path = dir.file("out.QLM");
    writeFile(path, "the other run's");
    // With Keep, a file that is already there is an error instead of something to replace.
    EXPECT_EQ(writeOutput(path, "again", ExistingTarget::Keep), std::errc::file_exists);

    // A symbolic link that leads nowhere yet counts as an existing output.
    fs::create_symlink("later.QLM", dir.path() / "dangling.QLM");
    // Looking through the link would find nothing and take the name for free, so the link itself
    // has to count.
    EXPECT_EQ(writeOutput(dir.file("dangling.QLM"), "x", ExistingTarget::Keep),
              std::errc::file_exists);
    // later.QLM is absent from the listing, so the refused save did not create the link's target.
    EXPECT_EQ(dir.names(), (std::set<std::string>{"out.QLM", "dangling.QLM"}));
}

} // namespace
} // namespace sec2qlm
