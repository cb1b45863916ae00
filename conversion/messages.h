// The words in which sec2qlm explains what went wrong. The batch command and the window both
// take them from here, so that one failure reads the same wherever it is met.
#pragma once

#include "conversion/listing_source.h"
#include "conversion/output_file.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace sec2qlm {

// A file name as it may be shown on a terminal or in a message box: unchanged, unless it holds
// control characters or bytes that are not UTF-8. Such a name is quoted as a POSIX shell would
// read it back, those characters escaped ('esc'$'\033''[31mred.txt'), so that no name can
// move the cursor, recolour the terminal or split a message in two. An empty name is ''.
std::string quoteName(std::string_view name);

// "1 world", "2 worlds".
std::string plural(std::size_t n, const char* noun);

// Why a listing was not opened, or not read before any of it was, after `error`.
std::string openFailure(std::error_code error);
// Why the listing at `path` could not be opened, naming the device a name stands for.
std::string openFailure(std::string_view path, std::error_code error);
std::string readFailure(std::error_code error);
// Why the batch command wrote nothing to a standard output that was closed when it started.
inline constexpr const char* ClosedOutput = "is closed; nothing written";
// Why the batch command does not write over an existing output without -f.
inline constexpr const char* ExistsWithoutForce = "already exists; use -f to replace it";

// A message about one file: "PATH: reason".
std::string aboutFile(std::string_view path, const std::string& reason);
// One message about one file with several reasons (notes): a line "PATH: reason" for each.
std::string aboutFile(std::string_view path, const std::vector<std::string>& reasons);

// Why a listing was not converted (any status but Converted).
std::string readFailure(const ListingReport& report);

// The note for a listing converted without some of the columns that a QLM line holds (see
// ListingReport::missingFields); empty when it had them all.
std::string missingFieldsNote(const ListingReport& report);

// The note for a column-layout listing with rows whose values could not be placed (see
// ListingReport::unplacedLines); empty when there were none.
std::string unplacedRowsNote(const ListingReport& report);

// Every note on a listing that was converted, in the order they are shown.
// The note for rows of a column or delimited layout with values that cannot be read as their
// fields (see ListingReader::oddRows).
std::string oddValuesNote(const ListingReport& report);

// What the QLM columns had no room for: names, remarks and stars cut, each naming its lines.
std::vector<std::string> lossNotes(const ListingReport& report);
// The short form of them for a status line: "7 worlds cut to the QLM columns"; empty for none.
std::string lossSummary(const ListingReport& report);
// How the listing was read where it was not as it stands: tabs, zero bytes, quotes, lines that
// look like worlds and were not read, and the notes above them (missing fields, values out of
// their columns or unreadable, a UTF-16 text cut short).
std::vector<std::string> readingNotes(const ListingReport& report);

// Every note, the reading's first and the losses after them.
std::vector<std::string> notesOn(const ListingReport& report);
// The note for a UTF-16 listing that ends in half a character.
inline constexpr const char* CutShortNote =
    "ends in half a UTF-16 character (a stray last byte), which was left out";

// How every failure to write begins; the page puts its browser's reason after it.
inline constexpr std::string_view CannotWrite = "cannot write: ";

// Why the output at `output` was not written, after `file` failed with `error`.
std::string writeFailure(const std::string& output, std::error_code error, const OutputFile& file);
// Why an output written through a descriptor (standard output) was not written.
std::string writeFailure(std::error_code error);

// The window's question for the listing at `path`, without a ruler, in which `lines` lines look
// like worlds.
std::string rulerlessQuestion(std::string_view path, std::size_t lines);
inline constexpr const char* ConvertAnswer = "Convert";
inline constexpr const char* CancelAnswer = "Cancel";
// What the window program says of itself, asked for --help.
inline constexpr std::string_view WindowUsage =
    "usage: sec2qlm [LISTING]\n"
    "       sec2qlm --help | --version\n"
    "\n"
    "Opens the window that converts sector listings to the QLM column layout: Load a\n"
    "listing, look over and edit its conversion, Save it. A LISTING given is loaded\n"
    "at the start. To convert from the command line or a script, use sec2qlm-cli.\n";
inline constexpr const char* OkAnswer = "OK";

// Why an output that is the listing itself is refused, by the batch command and by the window.
inline constexpr const char* OutputIsListingForCli =
    "is the listing itself; choose another output with -o or -d";
inline constexpr const char* OutputIsListingForWindow =
    "is the listing that was loaded; choose another name";

// What the window shows while it reads a listing or writes an output.
std::string loadingCaption(std::string_view path);
std::string savingCaption(std::string_view path);

// The window's question for the conversion of the listing at `path` (of `listingBytes`, 0 when
// not known), too large for its box (more than `limit` bytes).
std::string tooLargeQuestion(std::string_view path, std::uint64_t listingBytes, std::size_t limit);
inline constexpr const char* SaveDirectlyAnswer = "Save As QLM File";
// The window's note once such a conversion has been written straight to its output.
std::string writtenDirectlyNote(std::size_t worlds);

// What the window's title says before its caption: the listing whose conversion it shows, or
// the file it has just saved.
std::string loadedTitle(std::string_view listing);
std::string savedTitle(std::string_view output);
// The window's note for a listing dropped while it shows a conversion.
inline constexpr const char* DroppedWhileConvertedNote =
    "not loaded; save the conversion shown first, or quit";

// Why a name with a pattern in one of its folders was not opened (see holdsPatternInFolder).
inline constexpr const char* PatternInFolderFailure =
    "cannot open: a pattern (* or ?) works in the last part of a name only";

// Why the window will not save over an existing file that `error` says cannot be written.
std::string unwritableTarget(std::error_code error);

// The window's question before it saves over a file that exists.
std::string replaceQuestion(std::string_view path);
inline constexpr const char* ReplaceAnswer = "Replace";

// The window's question before it ends with a conversion that was not saved.
inline constexpr const char* UnsavedQuestion =
    "The conversion has not been saved. Save it before quitting?";
inline constexpr const char* SaveAnswer = "Save";
inline constexpr const char* QuitAnswer = "Quit Without Saving";

// Finding in the window's box, and going to one of its lines.
inline constexpr const char* FindTitle = "Find";
inline constexpr const char* FindPrompt = "Find what:";
std::string notFoundNote(std::string_view text);
inline constexpr const char* GoToLineTitle = "Go To Line";
std::string goToLinePrompt(std::size_t lines);
std::string noSuchLineNote(std::string_view typed, std::size_t lines);

} // namespace sec2qlm
