// How an output is put in place, on every system: the same cases run on Linux and, as a Windows
// program, under Wine. Failures that a test cannot bring about on a real disk (a full disk, a
// write or a copy cut short, a refused rename) are stood in for one primitive at a time.

#include "conversion/output_file.h"

#include "conversion/messages.h"
#include "conversion/paths.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace sec2qlm {
namespace {

namespace fs = std::filesystem;
using testing::allByteValues;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// The extension starts at the last dot of the last path component. The dot in "folder.d/listing"
// therefore belongs to the folder, and the one that opens ".hidden" starts the name, so both gain
// ".QLM" and lose nothing. In "Reft v1.2.sec" only ".sec" goes and the version number stays.
TEST(ProposeSaveName, ReplacesTheExtensionWithQlm) {
    const struct {
        std::string_view loaded;
        std::string_view proposal;
    } cases[] = {
        {"/home/me/sectors/Gateway.SEC", "/home/me/sectors/Gateway.QLM"},
        {"Spin.Ward v2.tab", "Spin.Ward v2.QLM"},
        {"Reft v1.2.sec", "Reft v1.2.QLM"},
        {"Katoonah.t5col", "Katoonah.QLM"},
        {"/data/abcdefgh", "/data/abcdefgh.QLM"},
        {"folder.d/listing", "folder.d/listing.QLM"},
        {".hidden", ".hidden.QLM"},
        {"/data/Gr\xF6\xDF"
         "e.SEC",
         "/data/Gr\xF6\xDF"
         "e.QLM"}, // bytes that are not UTF-8
        {"X.QLM", "X.QLM"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(proposeSaveName(c.loaded), c.proposal) << c.loaded;
}

// No descriptor is opened for this test, so 63 and 7 have to come out of the spelling of the name
// alone. descriptorInName gives the same answer on every system; descriptorNamedBy gives it only
// where such names really lead to descriptors.
TEST(DescriptorNamedBy, KnowsTheNamesOfOpenDescriptorsWhereTheSystemHasThem) {
    const struct {
        std::string_view name;
        int fd;
    } named[] = {{"/dev/stdin", 0},
                 {"/dev/stdout", 1},
                 {"/dev/stderr", 2},
                 {"/dev/fd/63", 63},
                 {"/proc/self/fd/7", 7}};
    for (const auto& n : named) {
        EXPECT_EQ(descriptorInName(n.name), n.fd) << n.name;
#ifdef _WIN32
        EXPECT_EQ(descriptorNamedBy(n.name), std::nullopt) << n.name; // an ordinary path there
#else
        EXPECT_EQ(descriptorNamedBy(n.name), n.fd) << n.name;
#endif
    }
    // Near misses, each of which must stay an ordinary path: no number, a sign, text or a slash
    // after the number, a number too large for an int, a relative path, and the descriptors of
    // another process.
    for (const char* other : {"/dev/fd/", "/dev/fd/-1", "/dev/fd/+1", "/dev/fd/1x", "/dev/fd/1/x",
                              "/dev/fd/99999999999", "dev/stdout", "/dev/stdout/", "/dev/null",
                              "/proc/1/fd/1", "Gateway.QLM"})
        EXPECT_EQ(descriptorInName(other), std::nullopt) << other;
}

// The saving contract on a real folder: what each kind of target becomes, and what is left
// beside it.
TEST(OutputFile, PutsEachKindOfTargetInPlaceOrRefusesIt) {
    // CR LF pairs inside the text and a last line without an end make any newline translation or
    // added line end show up when the file is read back.
    const std::string text = "0127   Veyra\r\n" + allByteValues() + "\r\nlast";
    enum class Target { None, File, Folder, MissingFolder, Empty };
    const struct {
        const char* what;
        Target target;
        ExistingTarget existing;
        // A value-initialised errc is zero, which is no error, so it can mark the cases that must
        // succeed.
        std::errc refusal; // std::errc() when written
    } cases[] = {
        {"a new file", Target::None, ExistingTarget::Keep, std::errc()},
        {"a replaced file", Target::File, ExistingTarget::Replace, std::errc()},
        {"a kept file", Target::File, ExistingTarget::Keep, std::errc::file_exists},
        {"a folder", Target::Folder, ExistingTarget::Replace, std::errc::is_a_directory},
        {"a missing folder", Target::MissingFolder, ExistingTarget::Replace,
         std::errc::no_such_file_or_directory},
        {"no name", Target::Empty, ExistingTarget::Replace, std::errc::no_such_file_or_directory},
    };
    for (const auto& c : cases) {
        // Each case gets its own folder, so the listing afterwards holds nothing from an earlier
        // case.
        TempDir dir;
        std::string path = dir.file("out.QLM");
        if (c.target == Target::File)
            writeFile(path, "an older, longer conversion that must vanish completely");
        if (c.target == Target::Folder)
            fs::create_directory(path);
        // The parent folder is not created, so the listing taken below is empty and must stay so:
        // a refusal may not leave a new folder behind either.
        if (c.target == Target::MissingFolder)
            path = dir.file("missing/out.QLM");
        if (c.target == Target::Empty)
            path.clear();
        // Taken after the target is arranged and before the call, so that a refused write can be
        // held to leaving exactly these names.
        const std::set<std::string> before = dir.names();
        const std::error_code error = writeOutput(path, text, c.existing);
        if (c.refusal == std::errc()) {
            ASSERT_FALSE(error) << c.what << ": " << error.message();
            EXPECT_EQ(readFile(path), text) << c.what;
            EXPECT_EQ(dir.names(), std::set<std::string>{"out.QLM"}) << c.what;
        } else {
            // Comparing an error_code with std::errc goes through the portable condition, so a
            // native Windows code matches as long as it maps to the same condition.
            EXPECT_EQ(error, c.refusal) << c.what;
            EXPECT_EQ(dir.names(), before) << c.what;
        }
    }
}

TEST(OutputFile, LeavesTheTargetAloneUntilCommitted) {
    TempDir dir;
    const std::string path = dir.file("out.QLM");
    writeFile(path, "old");
    {
        // The inner scope ends the object's life without a commit, so its destructor has to clear
        // away the half-written temporary file.
        OutputFile file;
        ASSERT_FALSE(file.open(path));
        ASSERT_FALSE(file.write("half of the new"));
        // Read while the writer is still open: the new bytes must be going somewhere other than
        // the target.
        EXPECT_EQ(readFile(path), "old");
    } // dropped without commit
    EXPECT_EQ(readFile(path), "old");
    EXPECT_EQ(dir.names(), std::set<std::string>{"out.QLM"});

    OutputFile file;
    ASSERT_FALSE(file.open(path));
    // Two writes before one commit must join in order, giving "new content" and not just the last
    // piece.
    ASSERT_FALSE(file.write("new "));
    ASSERT_FALSE(file.write("content"));
    ASSERT_FALSE(file.commit());
    EXPECT_EQ(readFile(path), "new content");
    // A commit ends the object's use for this file; a later write is refused instead of changing
    // the target that is now in place.
    EXPECT_EQ(file.write("more"), std::errc::bad_file_descriptor);
}

TEST(OutputFile, KeepingAnExistingTargetHoldsAgainstARacingWriter) {
    TempDir dir;
    const std::string path = dir.file("out.QLM");
    OutputFile file;
    // Nothing stands at the path yet, so open succeeds even with Keep. The refusal can come only
    // from commit, which must therefore test and place in one step rather than trust what open
    // saw.
    ASSERT_FALSE(file.open(path, ExistingTarget::Keep));
    ASSERT_FALSE(file.write("mine"));
    writeFile(path, "the other run's"); // arrives while this one writes
    EXPECT_EQ(file.commit(), std::errc::file_exists);
    EXPECT_EQ(readFile(path), "the other run's");
    // The object is still alive here, so the refused commit itself, not the destructor, must have
    // removed the temporary file.
    EXPECT_EQ(dir.names(), std::set<std::string>{"out.QLM"});
}

// A rename would give the first name a new file and leave the second with the old text, so a
// target with several names has to be written in place.
TEST(OutputFile, EveryNameOfAHardLinkedFileSeesTheNewText) {
    TempDir dir;
    const std::string first = dir.file("h1.QLM"), second = dir.file("h2.QLM");
    // Being longer than "new", the old text would leave a tail behind if the file were not cut to
    // its new length.
    writeFile(first, "the old text, longer than the new");
    std::error_code linked;
    // The overload with an error_code does not throw, so a file system without hard links skips
    // the test instead of failing it.
    fs::create_hard_link(first, second, linked);
    if (linked)
        GTEST_SKIP() << "no hard links here: " << linked.message();
    ASSERT_FALSE(writeOutput(first, "new"));
    EXPECT_EQ(readFile(first), "new");
    EXPECT_EQ(readFile(second), "new"); // still one file
    EXPECT_EQ(dir.names(), (std::set<std::string>{"h1.QLM", "h2.QLM"}));
}

// The system's own primitives, with one of them failing as the test says.
class FailingSystem : public OutputSystem {
public:
    // The tests pass a folder of their own here in place of the system's temporary folder, so that
    // whatever is left in it can be listed.
    explicit FailingSystem(std::string temporaryFolder)
        : temporaryFolder_(std::move(temporaryFolder)) {}

    // Every call of the named primitive fails with `error`. A temporary file beside the target
    // and one in the temporary folder fail apart.
    void fail(const std::string& primitive, std::errc error) {
        // The key must match the string used in the override exactly; a misspelt one makes nothing
        // fail. Overrides look it up at each call, so a failure can also be switched on between
        // two steps of one test.
        failures_[primitive] = std::make_error_code(error);
    }
    // Writes stop with a full disk once `bytes` have been written.
    void roomFor(std::uint64_t bytes) { room_ = bytes; }
    // The target has other names, so that it is written in place.
    void giveManyNames() { manyNames_ = true; }

    std::error_code examine(const std::string& path, OutputTarget& found) override {
        const std::error_code error = OutputSystem::examine(path, found);
        // The flag only adds to what the real examination found, and only for a target that
        // exists, since a file yet to be made has no other names.
        found.manyNames = found.manyNames || (manyNames_ && found.exists);
        return error;
    }
    std::error_code createTemporary(const std::string& folder, std::string_view prefix,
                                    std::string_view name, int& fd, std::string& made) override {
        // This is a plain comparison of strings, so it holds only while the caller passes on the
        // folder exactly as temporaryFolder() returned it.
        const bool inTemporaryFolder = folder == temporaryFolder_;
        // With two keys, a test can refuse the file beside the target and still let the copy in
        // the temporary folder be made, which is what sends a write in place.
        if (const std::error_code error = failure(
                inTemporaryFolder ? "createTemporary in the temporary folder" : "createTemporary"))
            return error;
        return OutputSystem::createTemporary(folder, prefix, name, fd, made);
    }
    // Unlike the other overrides, this one does not return the scripted error. Its mere presence
    // turns the outcome into NotAll, while the real call's result is passed on.
    std::error_code keepAttributes(int fd, const std::string& from, KeptAttributes& kept) override {
        const std::error_code error = OutputSystem::keepAttributes(fd, from, kept);
        if (failures_.count("keepAttributes"))
            kept = KeptAttributes::NotAll;
        return error;
    }
    std::error_code write(int fd, std::string_view bytes) override {
        if (const std::error_code error = failure("write"))
            return error;
        // The count runs over all writes of this object. With room for 4096, a first write of
        // 100,000 bytes puts 4096 on the disk and then reports a full disk; a next one writes
        // nothing and reports the same. A write that fits exactly still succeeds.
        if (written_ + bytes.size() > room_) {
            const std::error_code partly =
                OutputSystem::write(fd, bytes.substr(0, room_ - written_));
            written_ = room_;
            return partly ? partly : std::make_error_code(std::errc::no_space_on_device);
        }
        written_ += bytes.size();
        return OutputSystem::write(fd, bytes);
    }
    // This override does not count against room_, so the limit set by roomFor applies to write
    // alone.
    std::error_code writeAt(int fd, std::string_view bytes, std::uint64_t offset) override {
        if (const std::error_code error = failure("writeAt"))
            return error;
        return OutputSystem::writeAt(fd, bytes, offset);
    }
    std::error_code reserve(int fd, std::uint64_t size) override {
        if (const std::error_code error = failure("reserve"))
            return error;
        return OutputSystem::reserve(fd, size);
    }
    // The real sync still runs when a failure is scripted; its own result is dropped in favour of
    // the scripted one.
    std::error_code sync(int fd) override {
        if (const std::error_code error = failure("sync")) {
            OutputSystem::sync(fd);
            return error;
        }
        return OutputSystem::sync(fd);
    }
    // A scripted refusal comes before anything moves, so the temporary file is still there for
    // OutputFile to clear away.
    std::error_code place(const std::string& temporary, const std::string& target,
                          ExistingTarget existing) override {
        if (const std::error_code error = failure("place"))
            return error;
        return OutputSystem::place(temporary, target, existing);
    }
    std::string temporaryFolder() override { return temporaryFolder_; }

private:
    // Looks up without inserting; a primitive with no entry yields an empty error_code, which
    // tests as false and lets the real call go ahead.
    std::error_code failure(const std::string& primitive) const {
        const auto found = failures_.find(primitive);
        return found == failures_.end() ? std::error_code{} : found->second;
    }

    std::string temporaryFolder_;
    std::map<std::string, std::error_code> failures_;
    std::uint64_t room_ = UINT64_MAX;
    std::uint64_t written_ = 0;
    bool manyNames_ = false;
};

// Whatever fails before the target begins to change leaves it as it was and nothing beside it.
TEST(OutputFile, AFailureLeavesTheTargetAsItWasAndNothingBesideIt) {
    const std::string old = "the previous conversion, kept byte for byte\r\n" + allByteValues();
    // Far more than the 4096 bytes of room given below, so the disk fills while the text is being
    // written.
    const std::string text(100'000, 'n');
    const struct {
        const char* what;
        const char* primitive; // nullptr: the disk fills up
        bool inPlace;
        std::errc error;
    } cases[] = {
        {"a full disk while writing", nullptr, false, std::errc::no_space_on_device},
        {"a full disk while writing, in place", nullptr, true, std::errc::no_space_on_device},
        {"a write that fails", "write", false, std::errc::io_error},
        {"a sync that fails", "sync", false, std::errc::io_error},
        {"a rename that is refused", "place", false, std::errc::permission_denied},
        {"no room to reserve, in place", "reserve", true, std::errc::no_space_on_device},
        {"no temporary file", "createTemporary", false, std::errc::read_only_file_system},
    };
    for (const auto& c : cases) {
        // Two folders, so that something left beside the target and something left in the
        // temporary folder are told apart.
        TempDir dir, temporary;
        const std::string path = dir.file("Gateway.QLM");
        writeFile(path, old);
        FailingSystem system(temporary.path().string());
        if (c.primitive)
            system.fail(c.primitive, c.error);
        else
            system.roomFor(4096);
        if (c.inPlace)
            system.giveManyNames();
        OutputFile file(system);
        // The first step to fail decides the error and the later ones are skipped, as a caller of
        // OutputFile would do it.
        std::error_code error = file.open(path);
        if (!error)
            error = file.write(text);
        if (!error)
            error = file.commit();
        EXPECT_EQ(error, c.error) << c.what;
        // A rescue path is only for a target left incomplete; here the old file is still whole.
        EXPECT_TRUE(file.rescuePath().empty()) << c.what;
        // A copy written in place fills the temporary folder, not the target's disk: the
        // message names that folder.
        if (c.inPlace && !c.primitive)
            EXPECT_EQ(writeFailure(path, error, file),
                      "cannot write: no temporary copy can be made in " +
                          quoteName(temporary.path().string()) + ": No space left on device")
                << c.what;
        else
            EXPECT_EQ(writeFailure(path, error, file).find("temporary"), std::string::npos)
                << c.what;
        // The object outlives the checks below, so its temporary file must go now. It comes after
        // writeFailure, which is handed the same object to build its message.
        file.discard();
        EXPECT_EQ(readFile(path), old) << c.what;
        EXPECT_EQ(dir.names(), std::set<std::string>{"Gateway.QLM"}) << c.what;
        EXPECT_TRUE(temporary.names().empty()) << c.what;
    }
}

// A target that a rename would not keep whole is written in place, through a copy in the
// temporary folder that goes once the target holds it.
TEST(OutputFile, WritesInPlaceWhatARenameWouldNotKeepWhole) {
    const struct {
        const char* what;
        // A plain function pointer is enough, because the lambdas below capture nothing.
        void (*arrange)(FailingSystem&);
    } cases[] = {
        {"several names", [](FailingSystem& s) { s.giveManyNames(); }},
        {"attributes a new file cannot have",
         [](FailingSystem& s) { s.fail("keepAttributes", std::errc::operation_not_permitted); }},
        {"a folder that refuses new files",
         [](FailingSystem& s) { s.fail("createTemporary", std::errc::permission_denied); }},
    };
    for (const auto& c : cases) {
        TempDir dir, temporary;
        const std::string path = dir.file("Gateway.QLM");
        writeFile(path, "an older, longer text than the conversion");
        FailingSystem system(temporary.path().string());
        c.arrange(system);
        OutputFile file(system);
        ASSERT_FALSE(file.open(path)) << c.what;
        // This shows that the in-place way was taken: otherwise the temporary file would lie
        // beside the target.
        EXPECT_TRUE(file.temporaryPath().starts_with(temporary.path().string())) << c.what;
        ASSERT_FALSE(file.write("new")) << c.what;
        ASSERT_FALSE(file.commit()) << c.what;
        EXPECT_EQ(readFile(path), "new") << c.what;
        EXPECT_TRUE(temporary.names().empty()) << c.what;
        // Also catches a temporary file that was first made beside the target and then given up
        // for the in-place way.
        EXPECT_EQ(dir.names(), std::set<std::string>{"Gateway.QLM"}) << c.what;
    }
}

// A refused temporary folder for a file written in place is named in the message.
TEST(OutputFile, NamesTheTemporaryFolderThatRefusedTheCopy) {
    TempDir dir, temporary;
    const std::string path = dir.file("Gateway.QLM");
    writeFile(path, "old");
    FailingSystem system(temporary.path().string());
    // Without this the temporary folder would not be asked for a copy, and the refusal scripted
    // next would never be met.
    system.giveManyNames();
    system.fail("createTemporary in the temporary folder", std::errc::read_only_file_system);
    OutputFile file(system);
    const std::error_code error = file.open(path);
    // The refusal already comes out of open, before there is anything to write, so the target
    // cannot have been touched.
    EXPECT_EQ(error, std::errc::read_only_file_system);
    EXPECT_EQ(writeFailure(path, error, file), "cannot write: no temporary copy can be made in " +
                                                   quoteName(temporary.path().string()) + ": " +
                                                   error.message());
    EXPECT_EQ(readFile(path), "old");
}

// A copy into the target that fails part-way leaves the target incomplete: the whole conversion
// stays in the temporary folder, and the message says where.
TEST(OutputFile, InPlaceFailurePartWayKeepsTheWholeConversion) {
    TempDir dir, temporary;
    const std::string path = dir.file("Gateway.QLM");
    writeFile(path, "old");
    const std::string text(600'000, 'n'); // more than one block of the copy
    FailingSystem system(temporary.path().string());
    system.giveManyNames();
    OutputFile file(system);
    ASSERT_FALSE(file.open(path));
    ASSERT_FALSE(file.write(text));
    // Switched on only after write has succeeded, so the temporary copy is complete before the
    // copy into the target fails.
    system.fail("writeAt", std::errc::io_error);
    const std::error_code error = file.commit();
    EXPECT_EQ(error, std::errc::io_error);
    const std::string rescue = file.rescuePath();
    ASSERT_FALSE(rescue.empty());
    // The target's own content is not checked, since it may be incomplete by now; what counts is
    // that the rescue file holds every byte.
    EXPECT_EQ(readFile(rescue), text);
    EXPECT_EQ(writeFailure(path, error, file),
              "cannot write: " + error.message() + "; " + quoteName(path) +
                  " is incomplete; the whole conversion is in " + quoteName(rescue));
    // Exactly one file remains: the rescue copy that the message names.
    EXPECT_EQ(temporary.names().size(), 1u);
}

} // namespace
} // namespace sec2qlm
