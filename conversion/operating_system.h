// The one seam to the operating system: what the conversion, the batch command and the windows
// need of files, names, the console and the running process (its arguments, its stops).
// unix/operating_system.cpp implements it for POSIX systems, windows/operating_system.cpp for
// Windows, and web/operating_system.cpp for a page, where the core reaches no file; CMake
// builds the one that fits. Everything above it reads the same on all three.
//
// Paths are UTF-8 on Windows and bytes as the file system names them elsewhere. Open files are
// C runtime descriptors on both, always in binary mode: no byte is added, dropped or changed on
// the way in or out.
//
// Sections: files and their facts; reading and descriptors; output targets and OutputSystem
// (the primitives an output is put in place with); standard streams; arguments and patterns;
// stops.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace sec2qlm {

// The characters that separate folders in a path: '/' everywhere, '\' too on Windows.
extern const std::string_view PathSeparators;

// Which file a name or descriptor stands for: two names of one file have one identity.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    auto operator<=>(const FileIdentity&) const = default;
};

enum class FileKind { Regular, Folder, Other };

struct FileFacts {
    FileIdentity identity;
    FileKind kind = FileKind::Other;
    std::uint64_t size = 0; // of a regular file; 0 for anything else
};

// What an open descriptor is.
std::optional<FileFacts> factsOf(int fd, std::error_code& error);
// What a path names, symbolic links followed; nothing (and ENOENT) when there is nothing there.
std::optional<FileFacts> factsOf(const std::string& path, std::error_code& error);
// The path is a symbolic link to a file that does not exist.
bool isDanglingLink(const std::string& path);
// A new file could be made in the folder by this user.
bool mayCreateIn(const std::string& folder);
// The path as it stands from the root, so that it names the same file whatever the current
// folder becomes; as given where it already does, or where the system cannot tell.
std::string absolutePath(const std::string& path);

// Whether opening a FIFO waits until something opens it for writing.
enum class WriterWait {
    Wait,     // as cat does: a listing written a moment later is read whole
    DontWait, // a FIFO that nobody writes reads as empty at once
};

// Opens a listing for reading. A folder is refused (EISDIR).
std::error_code openForReading(const std::string& path, int& fd,
                               WriterWait wait = WriterWait::DontWait);
// Reads what is there, up to `size` bytes: 0 at the end, -1 (and `error`) on failure.
std::int64_t readSome(int fd, char* buffer, std::size_t size, std::error_code& error);
// Where the descriptor stands, or nothing when it cannot seek (a pipe).
std::optional<std::int64_t> offsetOf(int fd);
std::error_code seekTo(int fd, std::int64_t offset);
// A file without a name in `folder`, for reading and writing, gone when closed.
std::error_code openUnnamedTemporary(const std::string& folder, int& fd);
// A second descriptor for the same open file (binary, not inherited by child programs).
std::error_code duplicateDescriptor(int fd, int& duplicate);
// Writes all of `bytes`, however many calls that takes.
std::error_code writeAll(int fd, std::string_view bytes);
void closeFile(int fd);
// Removes a file by name; nothing is said when it fails (it was a temporary file).
void removeFile(const std::string& path);

// Where temporary files go: $TMPDIR or /tmp; on Windows the user's temporary folder.
std::string temporaryFolder();

// The descriptor that a path names of this process's own open ones (descriptorInName), on a
// system that has such names; nothing on Windows, where they are ordinary paths.
std::optional<int> descriptorNamedBy(std::string_view path);

// What becomes of an output target that exists already.
enum class ExistingTarget {
    Replace, // replaced whole
    Keep,    // left alone: writing it fails with EEXIST, even when another process creates the
             // target while this one writes
};

// What an output's path leads to.
struct OutputTarget {
    std::string path; // where the bytes go: the given path with symbolic links followed
    bool exists = false;
    FileKind kind = FileKind::Other; // of what exists
    bool throughLink = false;        // reached through a symbolic link
    bool manyNames = false;          // a regular file with more than one name (hard links)
};

// Whether a new file could be given the owner, group and ACL of the one it replaces: a rename
// that loses any of them would change who may do what with the file.
enum class KeptAttributes { All, NotAll };

// What OutputFile needs of the system, and nothing it decides: the policy of writing an output
// (see output_file.h) lives above this, once for every system. Each call does what it says
// and returns what happened. The virtual calls let a test stand a failure in for one of them
// (a full disk, a write cut short) without root, a file-size limit or a second process.
class OutputSystem {
public:
    virtual ~OutputSystem() = default;

    // What `path` leads to; a path where nothing is yet is no error (exists stays false).
    virtual std::error_code examine(const std::string& path, OutputTarget& found);
    // Whether this user may change the existing file at `path` (and, on Windows, whether the
    // program that holds it open lets it be changed).
    virtual std::error_code mayWrite(const std::string& path);
    // Opens an existing file or device for writing as it stands: nothing emptied.
    virtual std::error_code openExisting(const std::string& path, int& fd);
    // A new file named `prefix``name` and a unique ending in `folder`, open for reading and
    // writing, to be written and then placed or copied.
    virtual std::error_code createTemporary(const std::string& folder, std::string_view prefix,
                                            std::string_view name, int& fd, std::string& made);
    // Gives a new file the permissions a file created by this user gets.
    virtual std::error_code giveNewFileMode(int fd);
    // Gives `fd` what a replace must keep of the file at `from`: owner, group, mode, ACL and
    // extended attributes, as far as the system has them.
    virtual std::error_code keepAttributes(int fd, const std::string& from, KeptAttributes& kept);
    virtual std::error_code write(int fd, std::string_view bytes);
    // Reads up to `size` bytes at `offset`: fewer only at the end of the file.
    virtual std::int64_t readAt(int fd, char* bytes, std::size_t size, std::uint64_t offset,
                                std::error_code& error);
    virtual std::error_code writeAt(int fd, std::string_view bytes, std::uint64_t offset);
    // Sets aside room for `size` bytes without changing the file's length, where the file
    // system can.
    virtual std::error_code reserve(int fd, std::uint64_t size);
    virtual std::error_code cutTo(int fd, std::uint64_t size);
    // Flushes what was written to the disk.
    virtual std::error_code sync(int fd);
    // Closes the descriptor: a failure may mean that written data never arrived.
    virtual std::error_code close(int fd);
    // Puts the written temporary file in place of `target`, in one step that either happens
    // whole or leaves the target as it was; Keep fails (EEXIST) if a target has appeared.
    virtual std::error_code place(const std::string& temporary, const std::string& target,
                                  ExistingTarget existing);
    virtual void remove(const std::string& path);
    virtual std::string temporaryFolder();
    virtual std::error_code duplicate(int fd, int& copy);
};

// The system's own: what every OutputFile uses unless it is given another.
OutputSystem& systemOutput();

// Standard input, output and error carry bytes, not text: no line end is translated, and a
// console shows UTF-8.
void useBinaryStandardStreams();

// Which of the standard streams a message goes to.
// Which standard descriptors (0, 1 and 2) were closed when the program started. Each is then
// opened on the null device, so that no file the program opens takes its number, and with it
// what was meant for that stream (messages written into an output). Nothing is closed on Windows
// as far as this can tell, whose runtime gives each stream a handle of its own.
struct ClosedStreams {
    bool input = false, output = false, error = false;
};
ClosedStreams reserveStandardDescriptors();

enum class StandardStream { Output, Error };
// Writes UTF-8 text to standard output or error, whole: as bytes to a file or pipe, and as the
// characters it stands for to a console (on Windows, whose consoles take UTF-16, whatever
// their code page). Nothing is said of a failure: there is nowhere left to say it.
void printText(StandardStream stream, std::string_view text);

// The program's arguments as paths are given above: on Windows taken from the wide command
// line, so that any name can be given.
std::vector<std::string> programArguments(int argc, char** argv);

// The files a listing argument names. Windows shells hand `*` and `?` patterns on as they are:
// there they are matched here, the matches sorted, and a pattern that matches nothing gives
// none. Elsewhere the shell has done it, and an argument names itself.
std::vector<std::string> listingsNamedBy(const std::string& argument);
// The argument holds a pattern that listingsNamedBy would match.
bool isPattern(const std::string& argument);
// A '*' or '?' stands in a folder of the name, where only a shell expands one: Windows names
// hold neither, and a pattern is matched in the last part only. Never on POSIX systems, where
// an unexpanded one is a character of the name.
bool holdsPatternInFolder(const std::string& argument);
// The name is one that Windows keeps for a device (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to
// LPT9), whatever its extension and letter case, or the console's CONIN$ or CONOUT$ as a whole
// name: no file can be given it. Never elsewhere.
bool isDeviceName(std::string_view path);
// That device's own name, in capitals ("AUX" for aux.qlm); empty for any other name.
std::string deviceNameOf(std::string_view path);
// The argument is how the system's own programs ask for help: "/?" on Windows; none elsewhere.
bool asksForHelp(const std::string& argument);
// The argument holds a double quote, which no name on this system can (Windows): by the rules
// of its command line, a backslash just before a closing quote ("C:\out\") keeps the quote
// and joins what follows to the argument.
bool holdsStrayQuote(const std::string& argument);

// The temporary file to remove should the program be stopped (Ctrl+C, a closed terminal or
// console, a termination request) before it is put in place.
void installStopHandlers();
void removeOnStop(const std::string& path);
// The temporary file has been put in place or removed: a stop leaves it alone from now on.
void cancelRemoveOnStop();

// Holds back whatever would stop the program for as long as it lives: putting a file in place
// is not to be cut short, and what it leaves is to be explained before the program may end.
class HeldStops {
public:
    HeldStops();
    HeldStops(const HeldStops&) = delete;
    HeldStops& operator=(const HeldStops&) = delete;
    ~HeldStops();

    // A stop came while held: it ends the program once nothing holds it (see endByStop).
    bool stopPending() const;

private:
    unsigned char saved_[256]; // whatever the platform keeps of the earlier state
};

// Ends the program by the stop that came while stops were held, now that they are not: as the
// stop would have ended it, with whatever the program said before.
[[noreturn]] void endByStop();

} // namespace sec2qlm
