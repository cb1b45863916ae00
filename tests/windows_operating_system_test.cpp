// What the Windows side of the seam promises: names in UTF-8, paths past the old limit of 260
// characters, identities, a replace that keeps the file's attributes, the temporary folder.

#include "conversion/listing_source.h"
#include "conversion/operating_system.h"
#include "conversion/output_file.h"
#include "test_support.h"
#include "tests/loaded_listing.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace sec2qlm {
namespace {

using testing::readFile;
using testing::TempDir;

// u8string() yields UTF-8 whatever the code page, but as char8_t. The units are copied one for one
// into the plain std::string that the calls under test take.
std::string utf8Of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

TEST(WindowsFileSystem, TwoNamesOfOneFileHaveOneIdentity) {
    TempDir dir;
    const std::string file = utf8Of(dir.path() / "a.sec");
    // writeOutput returns an error that tests false on success, so ASSERT_FALSE here demands that
    // the write worked.
    ASSERT_FALSE(writeOutput(file, "x"));
    std::error_code error;
    const std::optional<FileFacts> byName = factsOf(file, error);
    const std::optional<FileFacts> otherName =
        factsOf(utf8Of(dir.path()) + "/./A.SEC", error); // names are not case-sensitive
    ASSERT_TRUE(byName && otherName) << error.message();
    EXPECT_EQ(byName->kind, FileKind::Regular);
    EXPECT_EQ(byName->identity, otherName->identity);
    // Two identities left at zero would also compare equal, so the match above only counts with a
    // number that is not zero.
    EXPECT_NE(byName->identity.file, 0u);

    // Same content under another name: the identity must tell the files apart, not what they hold.
    ASSERT_FALSE(writeOutput(utf8Of(dir.path() / "b.sec"), "x"));
    EXPECT_NE(factsOf(utf8Of(dir.path() / "b.sec"), error)->identity, byName->identity);
    EXPECT_EQ(factsOf(utf8Of(dir.path()), error)->kind, FileKind::Folder);
    EXPECT_FALSE(factsOf(utf8Of(dir.path() / "none"), error));
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

TEST(WindowsFileSystem, PathsPastTheOldLimitAreReadAndWritten) {
    TempDir dir;
    std::filesystem::path deep = dir.path();
    for (int i = 0; i < 6; ++i)
        deep /= std::string(50, static_cast<char>('a' + i));
    // Made through the wide \\?\ form, which has no limit.
    ASSERT_TRUE(::CreateDirectoryW((L"\\\\?\\" + dir.path().wstring()).c_str(), nullptr) ||
                ::GetLastError() == ERROR_ALREADY_EXISTS);
    // Follows deep one folder at a time, because CreateDirectoryW makes only the last folder of a
    // path. After the loop it names the deepest one, which the cleanup starts from.
    std::wstring made = L"\\\\?\\" + dir.path().wstring();
    for (int i = 0; i < 6; ++i) {
        made += L"\\" + std::wstring(50, static_cast<wchar_t>(L'a' + i));
        ASSERT_TRUE(::CreateDirectoryW(made.c_str(), nullptr));
    }
    const std::string listing = utf8Of(deep / "Gateway.sec");
    ASSERT_GT(listing.size(), 300u);
    const std::string text = std::string(ColumnRuler) + "\r\nVeyra         0127 C867754-8";
    ASSERT_FALSE(writeOutput(listing, text));
    const LoadOutcome loaded = convertListing(listing);
    EXPECT_EQ(loaded.report.status, ListingStatus::Converted);
    // The cleanup looks for this file by its bare name in the deepest folder, so it relies on the
    // proposed name lying beside the listing.
    const std::string output = proposeSaveName(listing);
    ASSERT_FALSE(writeOutput(output, loaded.text));
    EXPECT_FALSE(writeOutput(output, loaded.text)); // and replaced
    std::error_code error;
    EXPECT_TRUE(factsOf(output, error)) << error.message();
    // The folders go as they came, through the \\?\ form.
    for (const std::string& file : {listing, output})
        ::DeleteFileW((made + L"\\" + std::filesystem::u8path(file).filename().wstring()).c_str());
    // RemoveDirectoryW takes only empty folders, hence files first and then the deepest folder
    // upwards. Each round cuts the last name off, so six rounds end at the temporary folder
    // itself, which stays.
    for (int i = 0; i < 6; ++i) {
        ::RemoveDirectoryW(made.c_str());
        made.resize(made.find_last_of(L'\\'));
    }
}

TEST(WindowsFileSystem, AReplacedFileKeepsItsAttributesAndALaterOneIsNotReplacedUnasked) {
    TempDir dir;
    const std::string target = utf8Of(dir.path() / "Gateway.QLM");
    ASSERT_FALSE(writeOutput(target, "old"));
    const std::wstring wideTarget = (dir.path() / "Gateway.QLM").wstring();
    // Hidden is a telling choice: Windows refuses to recreate a hidden file with CREATE_ALWAYS
    // unless the attribute is passed again.
    ASSERT_TRUE(::SetFileAttributesW(wideTarget.c_str(), FILE_ATTRIBUTE_HIDDEN));
    ASSERT_FALSE(writeOutput(target, "new\r\n"));
    EXPECT_EQ(readFile(target), "new\r\n");
    EXPECT_TRUE(::GetFileAttributesW(wideTarget.c_str()) & FILE_ATTRIBUTE_HIDDEN);

    EXPECT_EQ(writeOutput(target, "other", ExistingTarget::Keep), std::errc::file_exists);
    EXPECT_EQ(readFile(target), "new\r\n");
    // Neither the replacing writes nor the refused one may leave a working file beside the target.
    EXPECT_EQ(testing::TempDir::namesIn(dir.path()), std::set<std::string>{"Gateway.QLM"});
}

TEST(WindowsFileSystem, TemporaryFilesGoWhereWindowsKeepsThem) {
    const std::string folder = temporaryFolder();
    std::error_code error;
    const std::optional<FileFacts> facts = factsOf(folder, error);
    ASSERT_TRUE(facts) << folder << ": " << error.message();
    EXPECT_EQ(facts->kind, FileKind::Folder);
    EXPECT_TRUE(mayCreateIn(folder));
    int fd = -1;
    ASSERT_FALSE(openUnnamedTemporary(folder, fd));
    EXPECT_FALSE(writeAll(fd, "a\nb"));
    // Reading goes on from where writing stopped, so without this step no bytes would come back.
    EXPECT_FALSE(seekTo(fd, 0));
    char bytes[8];
    // The buffer has room for 8, so a carriage return added on the way would show as a count of 4.
    EXPECT_EQ(readSome(fd, bytes, sizeof bytes, error), 3);
    EXPECT_EQ(std::string(bytes, 3), "a\nb");
    closeFile(fd);
}

// A message to a console reaches it as whole characters, whatever its code page; to a file it
// stays UTF-8 bytes.
TEST(WindowsFileSystem, MessagesReachAConsoleAsWholeCharacters) {
    // The three characters outside ASCII take 2, 2 and 3 bytes; written byte by byte through a
    // code page, each would show as several wrong ones.
    const std::string message = "G\xC3\xA2teway \xCE\xA9 \xE4\xB8\x80.QLM: already exists";
    ::FreeConsole();
    // A process can have only one console, so the inherited one is let go first or this call would
    // fail.
    if (!::AllocConsole())
        GTEST_SKIP() << "no console can be had here";
    // A screen buffer of its own: a console without a window (Wine's, headless) has none else.
    const HANDLE console = ::CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                       CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (console == INVALID_HANDLE_VALUE) {
        ::FreeConsole();
        GTEST_SKIP() << "the console here has no screen buffer";
    }
    ::SetConsoleOutputCP(437); // a code page without these characters
    // Kept so that standard error can be put back straight after the message is printed, before
    // any check can end the test.
    const HANDLE saved = ::GetStdHandle(STD_ERROR_HANDLE);
    ::SetStdHandle(STD_ERROR_HANDLE, console);
    // The row is noted before printing, since the newline at the end of the message moves the
    // cursor off it.
    CONSOLE_SCREEN_BUFFER_INFO before{};
    if (!::GetConsoleScreenBufferInfo(console, &before)) {
        ::FreeConsole();
        GTEST_SKIP() << "the console here has no screen (Wine without a display); the test "
                        "runs again on one";
    }
    printText(StandardStream::Error, message + "\n");
    ::SetStdHandle(STD_ERROR_HANDLE, saved);
    // Room for the start of the message: 7 letters, a blank, the omega, a blank, the ideograph and
    // ".QL" make 14.
    std::wstring shown(14, L'\0');
    DWORD read = 0;
    ASSERT_TRUE(::ReadConsoleOutputCharacterW(console, shown.data(),
                                              static_cast<DWORD>(shown.size()),
                                              {0, before.dwCursorPosition.Y}, &read));
    EXPECT_EQ(shown, L"G\u00E2teway \u03A9 \u4E00.QL");
    ::CloseHandle(console);
    ::FreeConsole();
}

} // namespace
} // namespace sec2qlm
