// Every sentence the batch command, the windows and the page say, in one place.
//
//   names              quoteName: a name as the shell would read it back
//   reading            openFailure, readFailure, the notes on a converted listing
//   the window         questions, captions, titles
//   writing            writeFailure, unwritableTarget, replaceQuestion
#include "conversion/messages.h"

#include "conversion/operating_system.h"
#include "conversion/paths.h"
#include "conversion/text_input.h"
#include "conversion/windows1252.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace sec2qlm {
namespace {

// C0 controls, DEL and the C1 controls (which some terminals obey as escape sequences).
bool isControl(char32_t c) {
    // The test is on a decoded character, not a byte. The bytes 0x80 to 0x9F also occur inside
    // ordinary UTF-8 characters, so testing single bytes here would escape parts of valid letters.
    // U+00A0 is the first character past the C1 range that counts as printable.
    return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

// The escapes of a $'...' word: the usual letters, octal for the rest.
void appendEscaped(std::string& out, unsigned char byte) {
    // The position in the string is the byte's value less 7, so the order of the letters matters:
    // a tab, byte 9, takes Letters[2], which is 't', and a line feed, byte 10, takes 'n'.
    static constexpr std::string_view Letters = "abtnvfr"; // bytes 7 to 13
    out += '\\';
    if (byte >= 7 && byte <= 13) {
        out += Letters[byte - 7];
        return;
    }
    // Three octal digits are written even for small values, so that a digit following in the name
    // cannot be read as part of the escape. Byte 27 gives 0, 3 and 3, written \033. The parameter
    // is unsigned so that the shifts work on 0 to 255: byte 255 gives \377.
    out += static_cast<char>('0' + (byte >> 6));
    out += static_cast<char>('0' + ((byte >> 3) & 7));
    out += static_cast<char>('0' + (byte & 7));
}

// Picks the most telling reason first. A clue that explains by itself why nothing could be read
// returns at once; the rest fall through to the layout, then to the count of lines like worlds,
// and last to the header with tabs.
std::string noRuler(const ListingReport& report) {
    switch (report.clue) {
    case ListingClue::Utf32:
        return "UTF-32; not read: save it as UTF-8, or as UTF-16 with a byte-order mark";
    case ListingClue::Utf16WithoutByteOrderMark:
        return "UTF-16 without a byte-order mark; not read: save it as UTF-8, or as UTF-16 with "
               "a byte-order mark";
    case ListingClue::ZeroByte:
        return "a zero byte before any column ruler or header; not a sector listing";
    case ListingClue::LineTooLong:
        return "a line of more than " + std::to_string(MaxLineLength / 1024) +
               " KiB before any column ruler or header; not a sector listing";
    case ListingClue::None:
    // This clue does not settle the message yet: if lines look like worlds, telling how to convert
    // them is of more use than naming the missing columns, so it is looked at again below.
    case ListingClue::TabsWithoutRequiredNames:
        break;
    }
    // Fields is the layout readFrom asks for on its second reading. The field pattern has then
    // been tried already, so the advice to use --no-ruler would lead nowhere.
    if (report.layout == ListingLayout::Fields)
        return "no column ruler found, and no line looks like a world";
    // The count is asked for by readFrom only under RulerlessListings::Refuse, the case where
    // trying again by fields is still open to the user.
    if (const std::size_t n = report.linesLikeWorlds; n > 0)
        return "no column ruler found; " + std::to_string(n) +
               (n == 1 ? " line looks like a world: convert it"
                       : " lines look like worlds: convert them") +
               " with --no-ruler";
    if (report.clue == ListingClue::TabsWithoutRequiredNames)
        return "a header with tabs but no Hex, Name and UWP columns; not a sector listing";
    return "no column ruler and no column header found; not a sector listing";
}

} // namespace

// Only an "s" is added, so the noun must have a regular plural. Zero takes the plural too: "0
// worlds", "1 world", "2 worlds".
std::string plural(std::size_t n, const char* noun) {
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

std::string openFailure(std::error_code error) {
    return "cannot open: " + error.message();
}

// The device message needs both signs: a name that deviceNameOf knows and the error
// invalid_argument. Any other error on such a name is reported in the system's own words.
std::string openFailure(std::string_view path, std::error_code error) {
    if (const std::string device = deviceNameOf(path);
        !device.empty() && error == std::errc::invalid_argument)
        return "cannot open: " + device +
               " is the name of a device on Windows, whatever its extension; it is not read";
    return openFailure(error);
}

std::string readFailure(std::error_code error) {
    return "cannot read: " + error.message();
}

// Returns a name without control characters or malformed UTF-8 just as it is, even with blanks or
// quotes in it. Otherwise the whole name is written as adjoining quoted words, which a shell joins
// into one: a, line feed, b becomes 'a'$'\n''b'.
std::string quoteName(std::string_view name) {
    if (name.empty()) // quoted as a shell reads an empty word, or the message would begin ": "
        return "''";
    // Splits the name into runs kept as they are and runs of bytes to escape.
    std::string out;
    bool inEscapes = false;
    bool anyEscaped = false;
    // Begins a run of the wanted kind, closing the one before it. The test for an empty result is
    // needed because inEscapes starts as false: without it a name beginning with a plain run would
    // get no opening quote.
    const auto enter = [&](bool escapes) {
        if (!out.empty() && escapes == inEscapes)
            return;
        if (!out.empty())
            out += '\'';
        out += escapes ? "$'" : "'";
        inEscapes = escapes;
    };
    for (std::string_view rest = name; !rest.empty();) {
        std::string_view next = rest;
        const std::optional<char32_t> c = takeUtf8Character(next);
        // What takeUtf8Character removed from `next` gives the length of the character. Where it
        // finds none, a single byte is taken, so the loop still moves on and picks up again at the
        // next byte.
        const std::string_view bytes = rest.substr(0, c ? rest.size() - next.size() : 1);
        rest.remove_prefix(bytes.size());
        if (!c || isControl(*c)) {
            anyEscaped = true;
            enter(true);
            // A C1 control is two bytes in UTF-8 and each is escaped by itself: U+0085 is written
            // \302\205.
            for (const char b : bytes)
                appendEscaped(out, static_cast<unsigned char>(b));
        } else {
            enter(false);
            // Nothing can be escaped inside plain single quotes, so the word is closed, a
            // backslashed quote is added outside it, and the word is opened again.
            if (*c == '\'')
                out += "'\\''";
            else
                out += bytes;
        }
    }
    // The quoted form is built in any case and dropped here if no byte needed an escape, which
    // spares a separate pass over the name.
    if (!anyEscaped)
        return std::string(name);
    // Closes the last run. The name is not empty at this point, so a run has been opened.
    out += '\'';
    return out;
}

std::string aboutFile(std::string_view path, const std::string& reason) {
    return quoteName(path) + ": " + reason;
}

// The name is repeated before each reason, so that every line of the message can be understood
// alone. Without reasons the message is empty, and no line break follows the last one.
std::string aboutFile(std::string_view path, const std::vector<std::string>& reasons) {
    std::string message;
    for (const std::string& reason : reasons)
        message.append(message.empty() ? "" : "\n").append(aboutFile(path, reason));
    return message;
}

std::string rulerlessQuestion(std::string_view path, std::size_t lines) {
    return quoteName(fileNameOf(path)) + " has no column ruler; " + std::to_string(lines) +
           (lines == 1 ? " line looks like a world. Convert it?"
                       : " lines look like worlds. Convert them?");
}

std::string loadingCaption(std::string_view path) {
    return "Converting " + quoteName(fileNameOf(path)) + "\u2026";
}

std::string savingCaption(std::string_view path) {
    return "Saving " + quoteName(fileNameOf(path)) + "\u2026";
}

namespace {

// A size as a person reads it: "8 MiB", "5.6 MiB", "900 KiB", "312 bytes".
std::string sizeInWords(std::uint64_t bytes) {
    // The unit is chosen by the exact size before any rounding. The helper then works in integers:
    // half a unit is added before dividing, which rounds to the nearest tenth.
    constexpr std::uint64_t KiB = 1024, MiB = KiB * KiB;
    const auto inUnits = [bytes](std::uint64_t unit, const char* name) {
        // Tenths below 10 units, where they tell; whole units above.
        const std::uint64_t tenths = (bytes * 10 + unit / 2) / unit;
        // 1,600,000 bytes make 15 tenths of a MiB and read "1.5 MiB". 80 tenths have nothing after
        // the point and read "8 MiB"; 104 tenths are past the limit for decimals and read "10
        // MiB".
        return (tenths < 100 && tenths % 10 != 0
                    ? std::to_string(tenths / 10) + "." + std::to_string(tenths % 10)
                    : std::to_string((tenths + 5) / 10)) +
               " " + name;
    };
    if (bytes >= MiB)
        return inUnits(MiB, "MiB");
    if (bytes >= KiB)
        return inUnits(KiB, "KiB");
    return plural(static_cast<std::size_t>(bytes), "byte");
}

} // namespace

std::string tooLargeQuestion(std::string_view path, std::uint64_t listingBytes, std::size_t limit) {
    // A listingBytes of zero stands for a size not to be shown: the brackets are left out rather
    // than saying "0 bytes".
    std::string listing = quoteName(fileNameOf(path));
    if (listingBytes > 0)
        listing += " (" + sizeInWords(listingBytes) + ")";
    return listing + " converts to more than " + sizeInWords(limit) +
           ", too large to show and edit here. Save the conversion as a QLM file without "
           "showing it? The next step asks where.";
}

std::string writtenDirectlyNote(std::size_t worlds) {
    return "written, " + plural(worlds, "world");
}

// Turns a status into its sentence, without the name of the listing, which aboutFile can put
// before it. A converted listing gives an empty string, so an empty result means that there is no
// failure to tell.
std::string readFailure(const ListingReport& report) {
    switch (report.status) {
    case ListingStatus::CannotOpen:
        return openFailure(report.error);
    case ListingStatus::Empty:
        return "empty file";
    case ListingStatus::NoRuler:
    case ListingStatus::NotAListing:
        return noRuler(report);
    case ListingStatus::NothingAfterRuler:
        return "nothing after the column ruler";
    case ListingStatus::NothingAfterHeader:
        // ListingReading::report gives a listing with a ruler the status NothingAfterRuler, so the
        // default here serves the remaining layouts with a header.
        switch (report.layout) {
        case ListingLayout::Tab:
            return "a tab-delimited header but no world after it";
        case ListingLayout::Comma:
            return "a comma-separated header but no world after it";
        default:
            return "a column header but no world after it";
        }
    case ListingStatus::ReadError:
        // A failed rewind lands here as well: readFrom rewinds only after NoRuler, where no header
        // was found, so it is told as a plain read failure without a count of lines.
        if (!report.headerFound) // no world line has been reached
            return readFailure(report.error);
        return "read error after " + plural(report.linesRead, "line") +
               " of worlds: " + report.error.message();
    // ListingSource::rewind sets this status, with the first error met in keeping the copy and the
    // folder meant for it. The listing itself was readable, so the message must blame the folder.
    case ListingStatus::CannotCopy:
        return "cannot write its temporary copy in " + quoteName(report.temporaryFolder) + ": " +
               report.error.message();
    case ListingStatus::Stopped:
        return "stopped before its end";
    case ListingStatus::Converted:
        break;
    }
    return {};
}

// Tells only of the three columns in the table below; any other field in missingFields is passed
// over. Without Remarks and Stellar it says "no Remarks or Stellar column; the remarks and stellar
// data of every world are left blank".
std::string missingFieldsNote(const ListingReport& report) {
    struct Named {
        Field field;
        const char* column;
        const char* values;
    };
    static constexpr Named Names[] = {
        {Field::Remarks, "Remarks", "remarks"},
        {Field::Pbg, "PBG", "PBG"},
        {Field::Stellar, "Stellar", "stellar data"},
    };
    std::vector<const Named*> missing;
    // Going through the table rather than through missingFields keeps the columns in the table's
    // order, whatever order the reader reported them in.
    for (const Named& n : Names)
        if (std::find(report.missingFields.begin(), report.missingFields.end(), n.field) !=
            report.missingFields.end())
            missing.push_back(&n);
    if (missing.empty())
        return {};
    // "A, B or C" and "a, b and c"
    const auto listed = [&missing](const char* Named::*part, const char* last) {
        // `part` chooses which text of each entry is listed, so one loop serves both the column
        // names and the values.
        std::string text;
        for (std::size_t i = 0; i < missing.size(); ++i) {
            // The last entry is joined by `last` and those before it by commas. With two entries
            // the second is already the last, so no comma appears.
            if (i > 0)
                text += i + 1 == missing.size() ? last : ", ";
            text += missing[i]->*part;
        }
        return text;
    };
    // The verb is singular for one missing column, except for Remarks, whose "remarks" is plural
    // even alone: "the PBG of every world is", "the remarks of every world are".
    return "no " + listed(&Named::column, " or ") + " column; the " +
           listed(&Named::values, " and ") + " of every world " +
           (missing.size() == 1 && missing[0]->field != Field::Remarks ? "is" : "are") +
           " left blank";
}

namespace {

// A value of the listing (single bytes) as a message shows it: each byte's character, a
// control character as '?', so that no value can move a terminal's cursor.
std::string shownValue(std::string_view singleBytes) {
    std::string shown;
    for (const char b : singleBytes) {
        // The cast matters where char is signed: a byte above 127 would otherwise be negative.
        // Controls are looked for after the conversion, since it is the resulting character that
        // reaches the terminal.
        const char32_t c = characterOfByte(static_cast<unsigned char>(b));
        appendUtf8(shown, isControl(c) ? U'?' : c);
    }
    return shown;
}

// "line 4", "lines 3-5", "lines 4 (Ic Lt), 9 (Po) and 3 more": the lines of a note, with what
// it shows of each after `before` and before `after`.
std::string linesNamed(const NamedLines& named, std::string_view before = " (",
                       std::string_view after = ")") {
    const bool one = named.count == 1 && named.kept.front().lastLine == named.kept.front().line;
    std::string lines = one ? "line " : "lines ";
    for (std::size_t i = 0; i < named.kept.size(); ++i) {
        const NamedLine& line = named.kept[i];
        // " and " goes before the last entry only if the list is complete. If some were not kept,
        // a comma stands here and the "and" comes with the number of the rest, so it is not said
        // twice.
        if (i > 0)
            lines += i + 1 == named.kept.size() && named.count == i + 1 ? " and " : ", ";
        lines += std::to_string(line.line);
        if (line.lastLine != line.line)
            lines.append("-").append(std::to_string(line.lastLine));
        if (!line.detail.empty())
            lines.append(before).append(shownValue(line.detail)).append(after);
    }
    // The comparison also guards the subtraction, which is unsigned and would wrap if more were
    // kept than counted.
    if (named.count > named.kept.size())
        lines += " and " + std::to_string(named.count - named.kept.size()) + " more";
    return lines;
}

// The same for lines kept as numbers alone: `count` lines, the first of them `kept`.
std::string linesNamed(std::size_t count, const std::vector<std::size_t>& kept) {
    // Each number becomes an entry that ends on its own line and has no detail, so neither a range
    // nor brackets are written for it.
    NamedLines named;
    named.count = count;
    for (const std::size_t line : kept)
        named.kept.push_back({line, line, {}});
    return linesNamed(named);
}

// The words of a note on n lines: `one` for a single line, `many` for more.
std::string either(std::size_t n, const char* one, const char* many) {
    return n == 1 ? one : many;
}

} // namespace

// An empty string means that there is nothing to tell, and readingNotes leaves it out. The check
// must come first: with no rows the sentence would name no line.
std::string unplacedRowsNote(const ListingReport& report) {
    const std::size_t count = report.unplacedRows;
    if (count == 0)
        return {};
    const std::string lines = linesNamed(count, report.unplacedLines);
    if (count == 1)
        return lines +
               ": a value runs past its column, and the line does not show where the values "
               "after it stand; converted as it stands";
    return lines +
           ": values run past their columns, and the lines do not show where the values after "
           "them stand; converted as they stand";
}

std::string oddValuesNote(const ListingReport& report) {
    const std::size_t count = report.oddRows;
    if (count == 0)
        return {};
    return linesNamed(count, report.oddLines) +
           (count == 1 ? ": a hex, UWP or PBG that cannot be read as one (as a spreadsheet may "
                         "leave it); converted as it stands"
                       : ": a hex, UWP or PBG that cannot be read as one (as a spreadsheet may "
                         "leave it); converted as they stand");
}

// Tells what was lost in fitting the worlds to the QLM's columns, one note for each kind of loss.
// A kind that did not occur adds nothing, so the result is empty when nothing was cut.
std::vector<std::string> lossNotes(const ListingReport& report) {
    const ReadingNotes& notes = report.notes;
    std::vector<std::string> said;
    if (const std::size_t n = notes.cutNames.count)
        said.push_back(plural(n, "name") + " longer than the QLM's " +
                       std::to_string(NameColumn.length) + " characters, cut to " +
                       std::to_string(NameColumn.length) + ": " + linesNamed(notes.cutNames));
    // The text around each detail is changed here because it shows the codes that were dropped: a
    // detail of "Ic Lt" reads "(Ic Lt left out)".
    if (const std::size_t n = notes.cutRemarks.count)
        said.push_back("the remarks of " + plural(n, "world") + " longer than the QLM's " +
                       std::to_string(RemarksColumn.length) +
                       " characters, cut after the last whole code that fits: " +
                       linesNamed(notes.cutRemarks, " (", " left out)"));
    if (const std::size_t n = notes.droppedStars.count)
        said.push_back(plural(n, "world") + " with more than " + std::to_string(StarEntriesKept) +
                       " stars, those past the third left out: " + linesNamed(notes.droppedStars));
    return said;
}

// Uses the reader's count of worlds instead of adding up the counts in lossNotes: a world with
// both its name and its remarks cut would be counted twice in such a sum.
std::string lossSummary(const ListingReport& report) {
    const std::size_t n = report.notes.worldsCut;
    if (n == 0)
        return {};
    return plural(n, "world") + " cut to the QLM columns";
}

std::vector<std::string> readingNotes(const ListingReport& report) {
    const ReadingNotes& notes = report.notes;
    std::vector<std::string> said;
    // The elements of a braced list are const, so the loop takes each by value, and it is this
    // copy that is moved into the result.
    for (std::string note :
         {missingFieldsNote(report), unplacedRowsNote(report), oddValuesNote(report)})
        if (!note.empty())
            said.push_back(std::move(note));
    if (!notes.tabsExpanded.empty())
        said.push_back(linesNamed(notes.tabsExpanded) +
                       ": tabs read as blanks to the next stop of 8 columns, as a terminal shows "
                       "them");
    if (const std::size_t n = notes.zeroLines.count)
        said.push_back(linesNamed(notes.zeroLines) +
                       either(n, ": nothing but zero bytes", ": nothing but zero bytes each") +
                       " (as a file never written to the end holds); left out");
    if (const std::size_t n = notes.joinedLines.count)
        said.push_back(linesNamed(notes.joinedLines) +
                       either(n, ": a quoted value over several lines, read as one world",
                              ": quoted values over several lines, each read as one world"));
    if (const std::size_t n = notes.plainQuotes.count)
        said.push_back(linesNamed(notes.plainQuotes) +
                       either(n,
                              ": a quote that no line closes within its row; read as a "
                              "character",
                              ": quotes that no line closes within their rows; read as "
                              "characters"));
    if (const std::size_t n = notes.unreadLikeWorlds.count)
        said.push_back(linesNamed(notes.unreadLikeWorlds) +
                       either(n, ": looks like a world, but its fields cannot be told apart",
                              ": look like worlds, but their fields cannot be told apart") +
                       "; left out");
    if (report.cutShort)
        said.emplace_back(CutShortNote);
    return said;
}

// Notes on how the listing was read come first, those on what was cut after them. The temporary
// vector from lossNotes lives until the loop ends, so its strings can be moved out.
std::vector<std::string> notesOn(const ListingReport& report) {
    std::vector<std::string> notes = readingNotes(report);
    for (std::string& note : lossNotes(report))
        notes.push_back(std::move(note));
    return notes;
}

std::string writeFailure(std::error_code error) {
    return std::string(CannotWrite) + error.message();
}

// The order of the checks decides which cause is told. The place of a rescued conversion comes
// first, since the user needs it to recover the work; the system's own message is used only when
// nothing more exact applies.
std::string writeFailure(const std::string& output, std::error_code error, const OutputFile& file) {
    const std::string reason = error.message();
    if (!file.rescuePath().empty())
        return std::string(CannotWrite) + reason + "; " + quoteName(output) +
               " is incomplete; the whole conversion is in " + quoteName(file.rescuePath());
    // Here the error belongs to the temporary copy and not to the output, so the folder of the
    // copy is named with it.
    if (!file.temporaryFolderFailed().empty())
        return std::string(CannotWrite) + "no temporary copy can be made in " +
               quoteName(file.temporaryFolderFailed()) + ": " + reason;
    // Unlike openFailure, this does not look at the error code: any failure to write to such a
    // name is put down to the name.
    if (const std::string device = deviceNameOf(output); !device.empty()) {
        return std::string(CannotWrite) + device +
               " is the name of a device on Windows, whatever its extension; choose another name";
    }
    if (error == std::errc::file_exists)
        return ExistsWithoutForce;
    // The folder is named in place of the error's text. When the target itself was refused too,
    // that is added, so that the user does not look at the folder alone.
    if (!file.refusingFolder().empty())
        return std::string(CannotWrite) + "folder " + quoteName(file.refusingFolder()) +
               " is not writable" +
               (file.targetRefusedToo() ? " and " + quoteName(output) + " cannot be written either"
                                        : "");
    return writeFailure(error);
}

// For a refused permission this returns the rest of a sentence, "is read-only", whose subject the
// caller must supply. Both codes are tested because a system may report a refusal as either.
std::string unwritableTarget(std::error_code error) {
    if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted)
        return "is read-only; choose another name";
    return writeFailure(error);
}

std::string replaceQuestion(std::string_view path) {
    return quoteName(fileNameOf(path)) + " already exists. Replace it?";
}

std::string notFoundNote(std::string_view text) {
    return "Cannot find \"" + std::string(text) + "\".";
}

// Lines are numbered from 1, so the range makes sense only for a text of at least one line.
std::string goToLinePrompt(std::size_t lines) {
    return "Line number (1 to " + std::to_string(lines) + "):";
}

// Takes the text as it was typed and not a number, so that an entry that is no number, or too
// large for one, can be shown back as well.
std::string noSuchLineNote(std::string_view typed, std::size_t lines) {
    return "There is no line \"" + std::string(typed) + "\": the lines run from 1 to " +
           std::to_string(lines) + ".";
}

std::string loadedTitle(std::string_view listing) {
    return quoteName(fileNameOf(listing));
}

// Shows the output as it was passed in, where loadedTitle puts the listing's path through
// fileNameOf first.
std::string savedTitle(std::string_view output) {
    return "Saved " + quoteName(output);
}

} // namespace sec2qlm
