// The newer layouts: which layout a listing is in, how each reads its rows, and the QLM line
// that a world's fields are laid into.
//
// Sections: one sector in every layout; Detection (the layout told from the first lines); rows
// and the QLM line; star entries; column values out of their runs and values a spreadsheet
// changed; text, quotes and UTF-16; what a listing lacks or why it is not read; reading by
// fields.

#include "conversion/listing_source.h"
#include "conversion/messages.h"
#include "conversion/text_input.h"
#include "conversion/windows1252.h"
#include "conversion/world_fields.h"
#include "test_support.h"
#include "tests/loaded_listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace sec2qlm {
namespace {

using testing::TempDir;
using testing::writeFile;

// One invented sector, four worlds, in every layout. The ruler listing is what a legacy export
// of them holds: each field at its column, cut and filled, single-byte text.
const std::string RulerListing =
    "INVENTED SECTOR\n"
    "....+....1....+....2....+....3....+....4....+....5....+....6....+....7....+....8\n"
    "Vireo Station 0101 B867754-8  N Ni Ri           A  520 Na F0 V           \n"
    "Ferr\xE9         0102 C5A3421-9    Lo Ni              323 Im M4 III M1 V    \n"
    "Quorin Gate Ne0310 X000000-0                    R  000 --                \n"
    "Ashfall       3240 E430000-0  S Ba De Po Va Ic     003 Na                \n";

// The dashes under the names give each column's place and width, counted in characters: the é
// takes two bytes here, but the UWP after it still starts at its column. The values also hold what
// has to be evened out to match the ruler listing: a name and remarks too long for the QLM, a
// double blank in "Lo  Ni", lone dashes, and a comment and an empty line between rows.
const std::string ColumnListing =
    "# INVENTED SECTOR\n"
    "\n"
    "Hex  Name                 UWP       B Remarks              Z  PBG A  Stellar\n"
    "---- -------------------- --------- - -------------------- -- --- -- ----------\n"
    "0101 Vireo Station        B867754-8 N Ni Ri                A  520 Na F0 V\n"
    "0102 Ferr\xC3\xA9                C5A3421-9 - Lo  Ni               -  323 Im M4 III M1 V\n"
    "0310 Quorin Gate Nexus    X000000-0 - -                    R  000 --\n"
    "\n"
    "# a comment between worlds\n"
    "3240 Ashfall              E430000-0 S Ba De Po Va Ic Lt    -  003 Na\n";

// Twelve columns, of which the QLM line needs six. Values may be empty or have blanks around them,
// and two rows end before the last column: in the row of 0310 the "--" is the allegiance, and no
// stars follow.
const std::string TabListing =
    "Sector\tSS\tHex\tName\tUWP\tBases\tRemarks\tZone\tPBG\tAllegiance\tStars\tW\n"
    "Inv\tA\t0101\tVireo Station\tB867754-8\tN\tNi Ri\tA\t520\tNa\tF0 V\t8\n"
    "Inv\tA\t0102\t Ferr\xC3\xA9 \tC5A3421-9\t\tLo  Ni\t\t323\tIm\tM4  III M1 V\t5\n"
    "Inv\tB\t0310\tQuorin Gate Nexus\tX000000-0\t\t-\tR\t000\t--\n"
    "Inv\tB\t3240\tAshfall\tE430000-0\tS\tBa De Po Va Ic Lt\t\t003\tNa\t\n";

// No line here names the columns, so a world is known by the pattern of its fields alone. Four of
// the seven lines fit it; the two marked by "#" and "$" and the line of prose do not.
const std::string RulerlessListing =
    "# INVENTED SECTOR\n"
    "$ not a world either\n"
    "Vireo Station 0101 B867754-8  N Ni Ri            A 520 Na F0 V\n"
    "Ferr\xC3\xA9 0102 C5A3421-9    Lo Ni                 323 Im M4 III M1 V\n"
    "Quorin Gate Nexus 0310 X000000-0    -               R 000 --\n"
    "a line that is no world\n"
    "Ashfall 3240 E430000-0  S Ba De Po Va Ic Lt   003 Na\n";

// The listing with each line's values changed by `change`, which is given them as the tabs
// separate them and returns the new line.
template <typename Change> std::string eachLine(const std::string& listing, Change change) {
    // Each line of `listing`, the last one too, must end in LF: without one `find` gives `npos`,
    // and `end + 1` would bring the loop back to the start.
    std::string out;
    for (std::size_t at = 0; at < listing.size();) {
        const std::size_t end = listing.find('\n', at);
        std::vector<std::string> values;
        const std::string line = listing.substr(at, end - at);
        // A line with n tabs gives n + 1 values, empty ones included, so a value's index is also
        // its column. The value after the last tab is added before the loop ends.
        for (std::size_t v = 0;;) {
            const std::size_t tab = line.find('\t', v);
            values.push_back(line.substr(v, tab - v));
            if (tab == std::string::npos)
                break;
            v = tab + 1;
        }
        out += change(values) + "\n";
        at = end + 1;
    }
    return out;
}

// With ',' and `quoted` the values 0101 and Vireo become "0101","Vireo". Quotes inside a value are
// not doubled, so the values given must hold none. The first value is told by its address, not its
// text, so that a later equal value still gets its separator.
std::string joined(const std::vector<std::string>& values, char separator, bool quoted) {
    std::string line;
    for (const std::string& value : values) {
        if (&value != &values.front())
            line += separator;
        line += quoted ? '"' + value + '"' : value;
    }
    return line;
}

// The characters of UTF-8 text, or of single-byte text.
std::u32string charactersOfUtf8(std::string_view text) {
    // `takeUtf8Character` moves `text` past the character it returns, which is what ends the loop.
    // The samples given must be valid UTF-8.
    std::u32string characters;
    while (!text.empty())
        characters += takeUtf8Character(text).value();
    return characters;
}

std::u32string charactersOfSingleBytes(std::string_view text) {
    std::u32string characters;
    // `char` may be signed; without the cast the byte 0xE9 could become a negative number instead
    // of 233.
    for (const char c : text)
        characters += characterOfByte(static_cast<unsigned char>(c));
    return characters;
}

// The characters as UTF-16 with a byte-order mark.
std::string utf16(std::u32string_view characters, bool littleEndian) {
    std::string bytes;
    // Writes one 16-bit unit, its low byte first when `littleEndian` is set. The mark U+FEFF goes
    // the same way and so comes out as FF FE or FE FF, which tells a reader the byte order.
    const auto unit = [&bytes, littleEndian](char32_t u) {
        const char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
        bytes += littleEndian ? low : high;
        bytes += littleEndian ? high : low;
    };
    unit(0xFEFF);
    for (const char32_t c : characters) {
        if (c < 0x10000) {
            unit(c);
        } else {
            // A character past U+FFFF takes two units. For U+1F600 the rest after taking off
            // 0x10000 is 0xF600: its upper ten bits, 0x3D, give D83D and its lower ten, 0x200,
            // give DE00.
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return bytes;
}

// Feeds a `ListingReader` directly, without a file. `ListingLayout::Ruler` as `reading` does not
// fix the layout: the reader still finds the column, tab and comma layouts by their headers, and
// `report.layout` says which it was. `Fields` has to be asked for. Only the three members set
// below are filled in; status and notes come from `reportOf`.
std::string readAll(const std::string& bytes, ListingLayout reading, ListingReport& report,
                    std::size_t pieceSize = 0) {
    std::string text;
    ListingReader reader([&text](std::string_view t) { text.append(t); }, reading);
    // A size of 0 stands for the whole input in one piece. The 1 added keeps the loop's step above
    // zero even for an empty input.
    if (pieceSize == 0)
        pieceSize = bytes.size() + 1;
    for (std::size_t at = 0; at < bytes.size(); at += pieceSize)
        reader.feed(std::string_view(bytes).substr(at, pieceSize));
    reader.finish();
    report.layout = reader.layout();
    report.linesRead = reader.linesRead();
    report.linesLikeWorlds = reader.linesLikeWorlds();
    return text;
}

std::string readAll(const std::string& bytes, ListingLayout reading = ListingLayout::Ruler) {
    ListingReport ignored;
    return readAll(bytes, reading, ignored);
}

// What reading the listing from a file reports.
ListingReport reportOf(const std::string& listing) {
    // The text is thrown away. What matters is the report of the whole path through a file, with
    // the status, the line numbers and the counts that the notes are made from.
    TempDir dir;
    writeFile(dir.file("listing"), listing);
    return readListing(dir.file("listing"), [](std::string_view) {});
}

// The output document of these worlds: their conversions joined by CR LF.
std::string documentOf(std::initializer_list<WorldFields> worlds) {
    // The expected document is laid out by `appendConvertedWorld`, so tests that compare with it
    // check how the fields were found. The layout of the line itself has its own tests, which
    // compare with plain text.
    std::string document;
    for (const WorldFields& world : worlds) {
        if (!document.empty())
            document += "\r\n";
        appendConvertedWorld(document, world);
    }
    return document;
}

TEST(NewerLayouts, OneSectorConvertsToTheSameBytesInEveryLayout) {
    ListingReport report;
    // The ruler listing sets the standard that the other layouts have to match byte for byte. The
    // next lines tie it to known text first, so that an empty or wrong result cannot agree with
    // itself.
    const std::string expected = readAll(RulerListing, ListingLayout::Ruler, report);
    ASSERT_EQ(report.linesRead, 4u);
    // The first 45 characters hold the hex at 0, the name at 7, the UWP at 27 and the first two
    // characters of the remarks at 43.
    EXPECT_EQ(expected.substr(0, 45), "0101   Vireo Station       B867754-8       Ni");
    EXPECT_NE(expected.find("0102   Ferr\xE9      "), std::string::npos);

    using Values = std::vector<std::string>;
    // Keeps six of the twelve columns. `at` gives an empty value where a row ends early: the row
    // of 0310 has ten values, so its stars at index 10 are missing.
    std::string shortHeader = eachLine(TabListing, [](const Values& v) {
        // Hex, Name, UWP, Remarks, PBG, Stars
        const auto at = [&v](std::size_t i) { return i < v.size() ? v[i] : std::string(); };
        return joined({at(2), at(3), at(4), at(6), at(8), at(10)}, '\t', false);
    });
    const std::size_t headerEnd = TabListing.find('\n');
    // Only the header is put in lower case, since the names there must match in either case while
    // the values have to come out unchanged.
    std::string lowerCase = TabListing;
    for (std::size_t i = 0; i < headerEnd; ++i)
        lowerCase[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(lowerCase[i])));
    // The é, byte 0xE9, is the only character of the sample outside ASCII, so it is the only one
    // that needs two bytes in UTF-8; the rest are copied as they are.
    const std::string rulerUtf8 = [] {
        std::string text;
        for (const char32_t c : charactersOfSingleBytes(RulerListing))
            text += c == 0xE9 ? std::string("\xC3\xA9") : std::string(1, static_cast<char>(c));
        return text;
    }();
    const std::string quotedTab =
        eachLine(TabListing, [](const Values& v) { return joined(v, '\t', true); });
    // Commas can replace the tabs without quoting because no value of the sample holds a comma.
    const std::string commas =
        eachLine(TabListing, [](const Values& v) { return joined(v, ',', false); });
    const std::string quotedCommas =
        eachLine(TabListing, [](const Values& v) { return joined(v, ',', true); });
    // `reading` is what the reader is asked for and `layout` what it must report. The two differ
    // for the tab, column and comma listings, which have to be recognised from their first lines.
    const struct {
        const char* what;
        std::string bytes;
        ListingLayout reading;
        ListingLayout layout;
    } cases[] = {
        {"column", ColumnListing, ListingLayout::Ruler, ListingLayout::Column},
        {"tab", TabListing, ListingLayout::Ruler, ListingLayout::Tab},
        {"fields", RulerlessListing, ListingLayout::Fields, ListingLayout::Fields},
        {"tab, short header", shortHeader, ListingLayout::Ruler, ListingLayout::Tab},
        {"tab, lower-case header", lowerCase, ListingLayout::Ruler, ListingLayout::Tab},
        {"tab, every value quoted", quotedTab, ListingLayout::Ruler, ListingLayout::Tab},
        {"commas", commas, ListingLayout::Ruler, ListingLayout::Comma},
        {"commas, every value quoted", quotedCommas, ListingLayout::Ruler, ListingLayout::Comma},
        {"tab, UTF-16LE", utf16(charactersOfUtf8(TabListing), true), ListingLayout::Ruler,
         ListingLayout::Tab},
        {"tab, UTF-16BE", utf16(charactersOfUtf8(TabListing), false), ListingLayout::Ruler,
         ListingLayout::Tab},
        {"column, UTF-16LE", utf16(charactersOfUtf8(ColumnListing), true), ListingLayout::Ruler,
         ListingLayout::Column},
        {"commas, UTF-16BE", utf16(charactersOfUtf8(quotedCommas), false), ListingLayout::Ruler,
         ListingLayout::Comma},
        {"ruler, UTF-8", rulerUtf8, ListingLayout::Ruler, ListingLayout::Ruler},
        {"ruler, UTF-16LE", utf16(charactersOfSingleBytes(RulerListing), true),
         ListingLayout::Ruler, ListingLayout::Ruler},
        {"fields, UTF-16BE", utf16(charactersOfUtf8(RulerlessListing), false),
         ListingLayout::Fields, ListingLayout::Fields},
    };
    for (const auto& c : cases) {
        // Pieces of one and seven bytes cut through UTF-8 characters, UTF-16 units, byte-order
        // marks and quoted values, so whatever the reader has half read must last from one `feed`
        // to the next.
        for (const std::size_t pieceSize : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
            EXPECT_EQ(readAll(c.bytes, c.reading, report, pieceSize), expected)
                << c.what << " in pieces of " << pieceSize;
            EXPECT_EQ(report.layout, c.layout) << c.what;
            // Comments, headers, empty lines and prose are not counted: the four worlds are the
            // lines read in each layout.
            EXPECT_EQ(report.linesRead, 4u) << c.what;
        }
    }
    // CR LF line ends and a byte-order mark change nothing.
    std::string crlf;
    // Each LF becomes CR LF. The byte-order mark is put in front separately, so the first line
    // must be read as if it were not there.
    for (const char c : ColumnListing)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(readAll("\xEF\xBB\xBF" + crlf), expected);
    EXPECT_EQ(readAll("\xEF\xBB\xBF" + TabListing), expected);
}

// A listing whose layout is not recognised keeps `ListingLayout::Ruler`, the starting point,
// together with the status `NoRuler`. The pair is therefore needed to tell it from a real ruler
// listing.
struct DetectionCase {
    const char* what;
    std::string bytes;
    ListingLayout layout;
    ListingStatus status;
};

void PrintTo(const DetectionCase& c, std::ostream* os) {
    *os << c.what;
}

class Detection : public ::testing::TestWithParam<DetectionCase> {};

TEST_P(Detection, TellsTheLayoutFromTheFirstLines) {
    const DetectionCase& c = GetParam();
    const ListingReport report = reportOf(c.bytes);
    EXPECT_EQ(report.layout, c.layout);
    EXPECT_EQ(report.status, c.status);
}

using K = ListingLayout;
using S = ListingStatus;
// Ten names and nine tabs. "Z", "A", "W" and "RU" are columns that the QLM line does not use, and
// `TabRow` has a value or an empty place for each name.
const std::string TabHeader = "Hex\tName\tUWP\tRemarks\tZ\tPBG\tA\tStars\tW\tRU";
const std::string TabRow = "0101\tVireo\tB867754-8\tNi\t\t520\tNa\tF0 V\t8\t5";
const std::string ColumnHeader = "Hex  Name  UWP       PBG";
// The runs start at 0, 5, 11 and 21, just where the names of `ColumnHeader` and the values of
// `ColumnRow` start. Changing one of the three strings alone breaks that match.
const std::string Separator = "---- ----- --------- ---";
const std::string ColumnRow = "0101 Vireo B867754-8 520";
const std::string Ruler(ColumnRuler);

// A tab header is enough by itself, but a column header needs its line of dashes, with only blank
// lines and comments between. Anything else in that line, even one "=" or an inner tab, makes it
// no separator. The names must lie within the runs: in "  Hex  Name UWP" the first run covers "
// He" and the second "  Nam". A ruler after a column header wins, and dashes after a ruler are a
// world. A recognised header without rows gives `NothingAfterHeader`.
INSTANTIATE_TEST_SUITE_P(
    Cases, Detection,
    ::testing::Values(
        DetectionCase{"tab header", TabHeader + "\n" + TabRow + "\n", K::Tab, S::Converted},
        DetectionCase{"tab header after comments and blanks",
                      "# c\n\n \t \n" + TabHeader + "\n# c\n\n" + TabRow, K::Tab, S::Converted},
        DetectionCase{"tab header, no row", TabHeader + "\n\n# end\n", K::Tab,
                      S::NothingAfterHeader},
        DetectionCase{"short tab header", "Hex\tName\tUWP\tPBG\n" + TabRow + "\n", K::Tab,
                      S::Converted},
        DetectionCase{"three names, two tabs", "Hex\tName\tUWP\n" + TabRow + "\n", K::Tab,
                      S::Converted},
        DetectionCase{"lower-case tab header", "hex\tname\tuwp\tremarks\tpbg\tstars\n" + TabRow,
                      K::Tab, S::Converted},
        DetectionCase{"tab header without UWP", "Hex\tName\tUPP\tR\tZ\tPBG\n" + TabRow + "\n",
                      K::Ruler, S::NoRuler},
        DetectionCase{"lower-case column header",
                      "hex  name  uwp       pbg\n" + Separator + "\n" + ColumnRow, K::Column,
                      S::Converted},
        DetectionCase{"names padded by spaces",
                      " Hex \t Name\tUWP \tR\tZ\tPBG\tA\tS\tW\tX\n" + TabRow, K::Tab, S::Converted},
        DetectionCase{"column header", ColumnHeader + "\n" + Separator + "\n" + ColumnRow,
                      K::Column, S::Converted},
        DetectionCase{"column header, comments between",
                      "#\n" + ColumnHeader + "\n\n# c\n" + Separator + " \t\n" + ColumnRow,
                      K::Column, S::Converted},
        DetectionCase{"column header, no row", ColumnHeader + "\n" + Separator + "\n\n", K::Column,
                      S::NothingAfterHeader},
        DetectionCase{"separator with another character",
                      ColumnHeader + "\n---- ----- --------- --=\n" + ColumnRow, K::Ruler,
                      S::NoRuler},
        DetectionCase{"separator with a tab inside",
                      ColumnHeader + "\n----\t----- --------- ---\n" + ColumnRow, K::Ruler,
                      S::NoRuler},
        DetectionCase{"names not over the runs", "  Hex  Name UWP\n" + Separator + "\n" + ColumnRow,
                      K::Ruler, S::NoRuler},
        DetectionCase{"header, then the ruler", ColumnHeader + "\n" + Ruler + "\n" + ColumnRow,
                      K::Ruler, S::Converted},
        DetectionCase{"ruler first, separator next", Ruler + "\n" + Separator + "\n", K::Ruler,
                      S::Converted},
        DetectionCase{"ruler with a byte-order mark is no ruler", "\xEF\xBB\xBF" + Ruler + "\nx\n",
                      K::Ruler, S::NoRuler},
        DetectionCase{"header that ends the file", "#\n" + ColumnHeader + "\n", K::Ruler,
                      S::NoRuler}));

TEST(NewerLayouts, RowsShorterOrLongerThanTheHeaderAreReadAsFarAsTheyGo) {
    // The first row stops after three values, and its other fields stay empty. The second has
    // twelve values for ten names: "1" falls under PBG and "3" under Stars, and the last two have
    // no column and are ignored.
    const std::string tab =
        TabHeader + "\n0101\tVireo\tB867754-8\n0102\tFenn\tC000000-0\tNi\t\t1\t2\t3\t4\t5\t6\t7\n";
    const std::string column =
        ColumnHeader + "\n" + Separator + "\n0101 Vireo B86\n0102 Fenn  C000000-0 123 and on\n";
    WorldFields vireo, fenn;
    vireo[Field::Hex] = "0101", vireo[Field::Name] = "Vireo", vireo[Field::Uwp] = "B867754-8";
    fenn[Field::Hex] = "0102", fenn[Field::Name] = "Fenn", fenn[Field::Uwp] = "C000000-0";
    fenn[Field::Remarks] = "Ni", fenn[Field::Pbg] = "1", fenn[Field::Stellar] = "3";
    EXPECT_EQ(readAll(tab), documentOf({vireo, fenn}));

    // The last run reaches on to the end of the line.
    WorldFields shortVireo = vireo, fennOnward = fenn;
    // The column header names neither remarks nor stars, so Fenn's values for them from the tab
    // listing are cleared. Vireo's row ends inside the UWP run, and the three characters that are
    // there are kept.
    shortVireo[Field::Uwp] = "B86";
    fennOnward[Field::Remarks] = {}, fennOnward[Field::Stellar] = {};
    fennOnward[Field::Pbg] = "123 and on";
    EXPECT_EQ(readAll(column), documentOf({shortVireo, fennOnward}));
}

TEST(NewerLayouts, EachFieldIsTrimmedCutAndFilledInItsQlmColumn) {
    // Each case sets one field and leaves the others empty. Remarks are cut between codes: of "Ba
    // De Po Va Ic Lt" the first four codes take 11 characters and "Ic" would end at 14, past the
    // 12 of the column. "Phxy" would end at 13 and is left out whole. A single code longer than
    // the column has no such place and is cut at 12 characters.
    const struct {
        const char* what;
        Field field;
        std::string_view value;
        std::string_view expected; // the field's slice of the QLM line
    } cases[] = {
        {"trimmed", Field::Name, " \tVireo \t", "Vireo         "},
        {"cut", Field::Name, "Quorin Gate Nexus", "Quorin Gate Ne"},
        {"tab inside made a blank", Field::Name, "Quorin\tGate", "Quorin Gate   "},
        {"tab inside the PBG", Field::Pbg, "1\t3", "1 3"},
        {"hex cut", Field::Hex, "01015", "0101"},
        {"uwp", Field::Uwp, "B867754-8", "B867754-8"},
        {"remarks runs made one blank", Field::Remarks, " Ni \t  Ri\tLo ", "Ni Ri Lo    "},
        {"remarks cut between codes", Field::Remarks, "Ba De Po Va Ic Lt", "Ba De Po Va "},
        {"remarks cut after the last whole code", Field::Remarks, "Ba De He Po Tz", "Ba De He Po "},
        {"a code cut where the column ends inside it", Field::Remarks, "Ni Ri Lo Phxy Ag",
         "Ni Ri Lo    "},
        {"collapsed, then cut after a whole code", Field::Remarks, "Ni  Ri\t\tLo Ph Hi In",
         "Ni Ri Lo Ph "},
        {"one code longer than the column", Field::Remarks, "Sa(Vargrsteppe)", "Sa(Vargrstep"},
        {"lone dash", Field::Remarks, " - ", "            "},
        {"dash with more", Field::Remarks, "- x", "- x         "},
        {"pbg", Field::Pbg, "1234", "123"},
        // The star cells, up to the trailing blanks.
        {"stellar", Field::Stellar, "K7  III\tF5 IV", "K7 III F5 IV    "},
        {"stellar dash", Field::Stellar, "-", "                   "},
    };
    // Indexed by the number of the `Field`, so the order here must follow the order of its
    // enumerators. The stars have no fixed length; `npos` stands for the rest of the line.
    const Column columns[] = {{QlmNameAt, NameColumn.length}, {QlmHexAt, HexColumn.length},
                              {QlmUwpAt, UwpColumn.length},   {QlmRemarksAt, RemarksColumn.length},
                              {QlmPbgAt, PbgColumn.length},   {QlmStarsAt, std::string::npos}};
    const std::string trailing(TrailingBlanks, ' ');
    for (const auto& c : cases) {
        WorldFields world;
        world[c.field] = c.value;
        std::string qlm;
        appendConvertedWorld(qlm, world);
        ASSERT_TRUE(qlm.ends_with(trailing)) << c.what;
        // The trailing blanks are part of each line, not of the stars, and have to go before the
        // star slice is measured up to the end.
        qlm.resize(qlm.size() - trailing.size());
        const Column column = columns[static_cast<int>(c.field)];
        const std::size_t length = std::min(column.length, qlm.size() - column.start);
        EXPECT_EQ(qlm.substr(column.start, length), c.expected) << c.what;
        // Once the field's own slice is overwritten by blanks, the rest of the line must be blank
        // too. This shows a value that spills into another column or lands there twice.
        qlm.replace(column.start, length, length, ' ');
        EXPECT_EQ(qlm.find_first_not_of(' '), std::string::npos) << c.what;
    }
}

// The QLM star cells of a world whose stellar data is `stellar`, trailing blanks left off.
std::string starCellsOf(std::string_view stellar) {
    WorldFields world;
    world[Field::Stellar] = stellar;
    std::string converted;
    appendConvertedWorld(converted, world);
    // The stars start at 64, so the length up to the last character is `end - 63`: for "BH" that
    // character is at 65 and the length 2. With no stars the line is all blanks, and the result is
    // empty.
    const std::size_t end = converted.find_last_not_of(' ');
    return end == std::string::npos || end < 64 ? std::string() : converted.substr(64, end - 63);
}

TEST(NewerLayouts, EachStarEntryStandsWholeInItsCell) {
    // Entries start at 0, 7 and 14 as long as they are short enough: "F7 V" is followed by three
    // blanks and "BD" by five. "K5 IV-V" fills seven characters itself, so the next entry starts
    // at 8. A size joins only a type right before it: "V M2" is two entries, and "G2 Vb" as well,
    // since "Vb" is no size. Entries past the third are dropped.
    const struct {
        std::string_view stellar;
        std::string_view cells;
    } cases[] = {
        // One-word entries beside a star of type and size.
        {"F7 V BD M3 V", "F7 V   BD     M3 V"},
        {"G2 V D M1 V", "G2 V   D      M1 V"},
        {"M1 V NS M2 V", "M1 V   NS     M2 V"},
        {"K2 V BD BD", "K2 V   BD     BD"},
        {"DK DM", "DK     DM"},
        {"BH", "BH"},
        // A dwarf size belongs to its type; a lone D is an entry of its own.
        {"G9 D M3 V", "G9 D   M3 V"},
        {"D G9 D", "D      G9 D"},
        // Third entries are no longer cut at 15 characters.
        {"G2 V M3 V K5 III", "G2 V   M3 V   K5 III"},
        {"A3 III K3 V M7 V", "A3 III K3 V   M7 V"},
        {"K7 III F5 IV M2 V", "K7 III F5 IV  M2 V"},
        // Decimals, runs of blanks and tabs, entries past the third.
        {"G2 V\t BD  M3.5 V", "G2 V   BD     M3.5 V"},
        {"  F0  IV \t M2   V  K1 V  G0 V", "F0 IV  M2 V   K1 V"},
        // Sizes in lower case, and sizes between two, are one entry too.
        {"f7 v m3 v", "f7 v   m3 v"},
        {"K5 IV-V M1 V", "K5 IV-V M1 V"},
        {"G2 V k5 iii", "G2 V   k5 iii"},
        // Words that only look like part of an entry.
        {"V M2", "V      M2"},
        {"G2 Vb M3 V", "G2     Vb     M3 V"},
        {"-", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(starCellsOf(c.stellar), c.cells) << '"' << c.stellar << '"';
}

// The stellar data of earlier versions: runs made one blank, the first 15 characters kept.
std::string starsAsBefore(std::string_view stellar) {
    // A ruler line with nothing but its stars, which fill the 15 characters from 58 to 72. It goes
    // through `convertLine`, so the cells come from the reading of columns and not from the code
    // that finds entries.
    std::string line(73, ' ');
    std::size_t at = 58;
    bool inRun = false;
    for (const char c : stellar) {
        if (c == ' ' || c == '\t') {
            // A blank is only noted here and laid down when the next character comes. Blanks
            // before the first entry leave `inRun` false, and those after the last one are never
            // followed up, so neither takes up room.
            inRun = at > 58;
            continue;
        }
        // The line is filled with blanks from the start, so stepping over a place is enough to
        // leave one blank there.
        if (inRun && at < 73)
            ++at;
        inRun = false;
        if (at < 73)
            line[at++] = c;
    }
    return convertLine(line);
}

TEST(NewerLayouts, StarEntriesOfFourToSixCharactersConvertAsBefore) {
    // Every three entries of four to six characters that fit in 15 characters, and a fourth.
    const std::string_view entries[] = {"G2 V", "K5 IV", "M0 III", "F7 V", "B1 Ia", "A0 VI"};
    const std::string_view gaps[] = {" ", "  ", "\t", " \t "};
    // The fixed seed makes a failing entry come up again on the next run. The loop stops at the
    // first failure, so the message is not buried under thousands more.
    std::mt19937 random(18);
    for (int n = 0; n < 2000 && !HasFailure(); ++n) {
        std::string stellar = random() % 2 ? " " : "";
        std::size_t length = 0;
        // One to four entries. Only the first three and the blanks between them count towards
        // `length`; even the three shortest take 4 + 5 + 5 = 14 characters, so a fourth would
        // start past the fifteenth and is lost either way.
        for (std::size_t e = 0, count = 1 + random() % 4; e < count; ++e) {
            const std::string_view entry = entries[random() % std::size(entries)];
            if (e < 3)
                length += entry.size() + (e > 0);
            if (e > 0)
                stellar += gaps[random() % std::size(gaps)];
            stellar += entry;
        }
        // The two ways agree only where the old column cut nothing. Three times "M0 III" needs 20
        // characters and is skipped; "K5 IV", "G2 V" and "F7 V" need exactly 15 and are compared.
        if (length > 15)
            continue;
        WorldFields world;
        world[Field::Stellar] = stellar;
        std::string converted;
        appendConvertedWorld(converted, world);
        EXPECT_EQ(converted, starsAsBefore(stellar)) << '"' << stellar << '"';
    }
}

// Star entries made the slow way: words split at blanks and tabs, a spectral type and its size
// joined, the first three kept, each filled out to four, one blank between them, cut to 21.
std::string starEntriesModel(const std::string& stellar) {
    std::vector<std::string> words;
    std::string word;
    // The blank added at the end closes the last word, which would otherwise stay in `word`.
    for (const char c : stellar + " ") {
        if (c != ' ' && c != '\t') {
            word += c;
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    // A dash alone means that no stars are known. Beside other words it is an entry like them.
    if (words.size() == 1 && words[0] == "-")
        return "";
    // A type is a letter of OBAFGKM and a digit, with a decimal part allowed: "G2" and "M3.5" are
    // types, while "F0." is not, as no digit follows the dot.
    const auto isType = [](const std::string& w) {
        const std::size_t dot = w.find('.');
        return w.size() >= 2 && std::string("OBAFGKM").find(w[0]) != std::string::npos &&
               std::isdigit(static_cast<unsigned char>(w[1])) &&
               (w.size() == 2 || (dot == 2 && w.size() > 3 &&
                                  w.find_first_not_of("0123456789", 3) == std::string::npos));
    };
    // The model knows these sizes only as spelled here. Lower-case sizes and ranges such as "IV-V"
    // are tested by plain cases above and must not be added to the random words without teaching
    // them to the model.
    const std::set<std::string> sizes = {"Ia", "Ib", "II", "III", "IV", "V", "VI", "VII", "D"};
    std::string out;
    for (std::size_t w = 0, entries = 0; w < words.size() && entries < 3; ++entries) {
        std::string entry = words[w++];
        // The size is used up with its type, so the next entry starts after it. In "G9 D M3 V" the
        // D belongs to G9; in "D G9 D" the first D has no type before it and stands alone.
        if (isType(entry) && w < words.size() && sizes.count(words[w]))
            entry += " " + words[w++];
        // The resize can only lengthen: "BD" gets two blanks, and "Longwordhere" keeps its twelve
        // characters.
        entry.resize(std::max<std::size_t>(entry.size(), 4), ' ');
        out += (entries > 0 ? " " : "") + entry;
    }
    // Two long words already make 12 + 1 + 12 = 25 characters, so the cut at 21 may fall inside an
    // entry.
    return out.substr(0, 21);
}

TEST(NewerLayouts, StarEntriesMatchTheirModelOnRandomText) {
    // The numbers 14 and 4 in the draws below are the lengths of these two arrays and have to
    // change with them. "-", "x" and "F0." are there because they are close to a type or a size,
    // or mean something only when alone.
    const char* const words[] = {"G2", "V",   "III", "BD", "D",  "M3.5",         "K7",
                                 "-",  "VII", "Ia",  "x",  "G9", "Longwordhere", "F0."};
    const char* const gaps[] = {" ", "  ", "\t", " \t  "};
    std::mt19937 random(21);
    for (int n = 0; n < 20000 && !HasFailure(); ++n) {
        std::string stellar = random() % 3 == 0 ? gaps[random() % 4] : "";
        // Draws zero to eight words, so empty text and text of blanks alone are tried too. The
        // first word gets no gap here; blanks in front come from the line that starts `stellar`.
        for (std::size_t w = 0, count = random() % 9; w < count; ++w)
            stellar += std::string(w > 0 ? gaps[random() % 4] : "") + words[random() % 14];
        if (random() % 4 == 0)
            stellar += std::string(random() % 70, ' '); // padded, past what is looked at
        StarEntries entries;
        const std::size_t written = writeStarEntries(entries, stellar);
        // `written` is the number of characters in use; what the buffer holds after them is not
        // part of the result and is not compared.
        EXPECT_EQ(std::string(entries.data(), written), starEntriesModel(stellar))
            << '"' << stellar << '"';
    }
}

TEST(NewerLayouts, TheFixtureOfOneWordStarsConvertsWithEveryEntryWhole) {
    // The macro has to be a string literal, since it is joined to the file name by the compiler
    // and not by `+`.
    const std::string fixture = SEC2QLM_FIXTURES "/one-word-stars.tab";
    const std::vector<std::string> cells = {
        "F7 V   BD     M3 V", "G2 V   D      M1 V", "M1 V   NS     M2 V",
        "K2 V   BD     BD",   "DK     DM",          "G2 V   M3 V   K5 III",
    };
    const std::string document = convertListing(fixture).text;
    std::vector<std::string> found;
    for (std::size_t at = 0; at < document.size();) {
        // The last line has no CR LF after it, so its end is the end of the document; `end + 2`
        // then passes the size and ends the loop.
        const std::size_t end = std::min(document.find("\r\n", at), document.size());
        const std::string line = document.substr(at, end - at);
        // The star cells start at 64, and subtracting 63 from the last character's place gives
        // their length. This relies on each world of the fixture having stars.
        found.push_back(line.substr(64, line.find_last_not_of(' ') - 63));
        at = end + 2;
    }
    EXPECT_EQ(found, cells);
}

TEST(NewerLayouts, StarEntriesAreFoundInEveryLayout) {
    const std::string tab = "Hex\tName\tUWP\tStars\n0101\tRegin\tA788899-C\tF7 V BD M3 V\n";
    const std::string column = "Hex  Name  UWP       Stars\n"
                               "---- ----- --------- ---------------\n"
                               "0101 Regin A788899-C F7 V BD M3 V\n";
    const std::string rulerless = "Regin 0101 A788899-C  N Ri Pa Ph An Cp  A 703 Im F7 V BD M3 V\n";
    // The first two listings are recognised by their headers. The third has none, and its stars
    // have to be told from the allegiance "Im" right before them.
    for (const auto& [listing, reading] :
         {std::pair{tab, ListingLayout::Ruler}, std::pair{column, ListingLayout::Ruler},
          std::pair{rulerless, ListingLayout::Fields}}) {
        const std::string converted = readAll(listing, reading);
        // Checked first because `substr` throws when the line ends before 64. The 82 is 64 plus
        // 18: two cells of seven characters and the four of "M3 V".
        ASSERT_GE(converted.size(), 82u) << listing;
        EXPECT_EQ(converted.substr(64, 18), "F7 V   BD     M3 V") << listing;
    }
}

TEST(NewerLayouts, ColumnValuesWiderThanTheirRunsAreReadWhereTheyStand) {
    const std::string header = "Hex  Name       UWP       Remarks    PBG Stellar\n"
                               "---- ---------- --------- ---------- --- ----------\n";
    const auto world = [](std::string_view hex, std::string_view name, std::string_view uwp,
                          std::string_view remarks, std::string_view pbg,
                          std::string_view stellar) {
        WorldFields w;
        w[Field::Hex] = hex, w[Field::Name] = name, w[Field::Uwp] = uwp;
        w[Field::Remarks] = remarks, w[Field::Pbg] = pbg, w[Field::Stellar] = stellar;
        return w;
    };
    // The name's run covers 5 to 14 and the UWP's starts at 16. "Vireo Grand Station" ends at 23,
    // so the values after it stand nine places late, all by the same amount, and can still be
    // read. In "Quorin Gat Nexus" a blank falls at 15, where the gap is, so the run seems to hold
    // a whole name while the UWP's run holds "Nexus B86". With two long values, or no blank after
    // one, no single shift explains the row.
    const struct {
        const char* what;
        std::string row;
        std::optional<WorldFields> expected; // nothing: the row cannot be placed
    } cases[] = {
        {"fits", "0101 Vireo      B867754-8 Ni Ri      520 F0 V",
         world("0101", "Vireo", "B867754-8", "Ni Ri", "520", "F0 V")},
        {"a long name with blanks", "0102 Vireo Grand Station B867754-8 Ni Ri      520 F0 V",
         world("0102", "Vireo Grand Station", "B867754-8", "Ni Ri", "520", "F0 V")},
        {"long remarks", "0103 Fenn       C000000-0 Ni Ri Lo Ba De 323 M2 V D",
         world("0103", "Fenn", "C000000-0", "Ni Ri Lo Ba De", "323", "M2 V D")},
        {"a name whose blank falls on the gap", "0104 Quorin Gat Nexus B867754-8 Ni  520 F0 V",
         std::nullopt},
        {"two long values", "0105 Ashfall Prime C000000-0 Ni Ri Lo Ba De 323 M2 V", std::nullopt},
        {"no blank after the long value", "0106 Ashfall-of-the-Reaches", std::nullopt},
    };
    for (const auto& c : cases) {
        const ListingReport report = reportOf(header + c.row + "\n");
        ASSERT_EQ(report.status, ListingStatus::Converted) << c.what;
        EXPECT_EQ(report.unplacedRows, c.expected ? 0u : 1u) << c.what;
        if (!c.expected) {
            EXPECT_EQ(report.unplacedLines, std::vector<std::size_t>{3}) << c.what;
            // A row that cannot be placed is still converted as it stands; here only its being
            // counted and named is checked.
            continue;
        }
        EXPECT_EQ(readAll(header + c.row + "\n"), documentOf({*c.expected})) << c.what;
    }

    // Which lines, however many, with comments and blank lines counted.
    std::string listing = "# invented\n\n" + header;
    for (int i = 0; i < 8; ++i)
        listing += (i % 2 ? cases[0].row : cases[4].row) + "\n";
    const ListingReport report = reportOf(listing);
    EXPECT_EQ(report.unplacedRows, 4u);
    EXPECT_EQ(report.unplacedLines, (std::vector<std::size_t>{5, 7, 9, 11}));
    EXPECT_EQ(unplacedRowsNote(report),
              "lines 5, 7, 9 and 11: values run past their columns, and the lines do not show "
              "where the values after them stand; converted as they stand");
}

// Values as a spreadsheet leaves them: a hex taken for a number lost its leading zero and gets
// it back; a hex in exponent form, a PBG of one digit or a UWP cut short cannot be read as
// theirs, and are converted as they stand, their lines named.
TEST(NewerLayouts, ValuesASpreadsheetChangedAreMendedOrNamed) {
    // The ten values follow `TabHeader`; only those a spreadsheet is likely to change are given by
    // the case.
    const auto row = [](const char* hex, const char* uwp, const char* pbg) {
        return std::string(hex) + "\tVireo\t" + uwp + "\tNi\t\t" + pbg + "\tNa\tF0 V\t8\t5";
    };
    const auto world = [](const char* hex, const char* uwp, const char* pbg) {
        WorldFields w;
        w[Field::Hex] = hex, w[Field::Name] = "Vireo", w[Field::Uwp] = uwp;
        w[Field::Remarks] = "Ni", w[Field::Pbg] = pbg, w[Field::Stellar] = "F0 V";
        return w;
    };
    // `named` tells whether the row counts as odd. A hex that is clearly a number of three or four
    // digits is mended without a word: 101, 101.0 and 1.01E+02 all give 0101, and 3.24e3 gives
    // 3240. Two digits have lost more than one zero, 101.5 is no whole number and 1E+03 gives
    // 1000, which is no place on the map, so these stay as written and are named. Empty values and
    // "?" figures are not odd.
    const struct {
        const char* what;
        std::string row;
        WorldFields converted;
        bool named;
    } cases[] = {
        {"as written", row("0101", "B867754-8", "520"), world("0101", "B867754-8", "520"), false},
        {"leading zero lost", row("101", "B867754-8", "520"), world("0101", "B867754-8", "520"),
         false},
        {"empty values", row("0101", "B867754-8", ""), world("0101", "B867754-8", ""), false},
        {"kept as a formula", row("=\"0101\"", "B867754-8", "520"),
         world("0101", "B867754-8", "520"), false},
        {"kept as text", row("'0101", "B867754-8", "520"), world("0101", "B867754-8", "520"),
         false},
        {"a decimal", row("101.0", "B867754-8", "520"), world("0101", "B867754-8", "520"), false},
        {"scientific", row("1.01E+02", "B867754-8", "520"), world("0101", "B867754-8", "520"),
         false},
        {"scientific, four digits", row("3.24e3", "B867754-8", "520"),
         world("3240", "B867754-8", "520"), false},
        {"a fraction is no hex", row("101.5", "B867754-8", "520"),
         world("101.5", "B867754-8", "520"), true},
        {"a number that is no place on the map", row("1E+03", "B867754-8", "520"),
         world("1E+03", "B867754-8", "520"), true},
        {"unknown PBG figures are values", row("0101", "B867754-8", "???"),
         world("0101", "B867754-8", "???"), false},
        {"one unknown figure", row("0101", "B867754-8", "7?3"), world("0101", "B867754-8", "7?3"),
         false},
        {"one-digit PBG", row("0101", "B867754-8", "2"), world("0101", "B867754-8", "2"), true},
        {"two-digit hex", row("11", "B867754-8", "520"), world("11", "B867754-8", "520"), true},
        {"UWP cut short", row("0101", "B867754", "520"), world("0101", "B867754", "520"), true},
    };
    for (const auto& c : cases) {
        const std::string listing = TabHeader + "\n" + c.row + "\n";
        // The full text is compared even for the named rows, since an odd value must come through
        // unchanged and not be dropped.
        EXPECT_EQ(readAll(listing), documentOf({c.converted})) << c.what;
        const ListingReport report = reportOf(listing);
        EXPECT_EQ(report.oddRows, c.named ? 1u : 0u) << c.what;
        EXPECT_EQ(report.status, ListingStatus::Converted) << c.what;
    }
    // As comma-separated values too, where the lines are named.
    const std::string csv = "Hex,Name,UWP,PBG\n101,Vireo,B867754-8,520\n1E+03,Iris,C7A5430-9,2\n";
    const ListingReport report = reportOf(csv);
    EXPECT_EQ(oddValuesNote(report), "line 3: a hex, UWP or PBG that cannot be read as one (as a "
                                     "spreadsheet may leave it); converted as it stands");
}

TEST(NewerLayouts, TextIsDecodedLineByLine) {
    // A valid UTF-8 line is decoded; an invalid one is taken byte for byte; widths count
    // characters.
    const std::string listing =
        TabHeader + "\n" + "0101\tFerr\xC3\xA9 \xC5\x93 \xE2\x82\xAC \xE4\xB8\x80\tB867754-8\n" +
        "0102\tFerr\xE9\xFF\tB867754-8\n";
    WorldFields first, second;
    // The é, œ and € become the single bytes E9, 9C and 80 of Windows-1252. The last character of
    // the name is not in that table and becomes one "?", although it took three bytes.
    first[Field::Hex] = "0101", first[Field::Name] = "Ferr\xE9 \x9C \x80 ?",
    first[Field::Uwp] = "B867754-8";
    // The byte 0xFF cannot occur in UTF-8, so this line keeps its bytes as they are. The line
    // before it is still decoded: one bad line does not decide for the others.
    second[Field::Hex] = "0102", second[Field::Name] = "Ferr\xE9\xFF",
    second[Field::Uwp] = "B867754-8";
    EXPECT_EQ(readAll(listing), documentOf({first, second}));
}

TEST(NewerLayouts, QuotedValuesAreReadAsSpreadsheetsWriteThem) {
    const auto world = [](std::string_view name, std::string_view uwp = "B867754-8") {
        WorldFields w;
        w[Field::Hex] = "0101", w[Field::Name] = name, w[Field::Uwp] = uwp;
        return w;
    };
    // A quote opens a quoted value only as the very first character: after a blank, or inside the
    // text, it is a character like any other. Within a quoted value two quotes stand for one, and
    // a tab is text. What follows the closing quote is added on, so "Zey" C reads Zey C. A value
    // that is not closed keeps its quote and ends at the next tab.
    const struct {
        const char* what;
        std::string row; // Hex, Name, UWP
        WorldFields expected;
    } cases[] = {
        {"doubled quotes", "0101\t\"Zey \"\"Big\"\" C\"\tB867754-8", world("Zey \"Big\" C")},
        {"a tab inside", "0101\t\"Zey\tC\"\tB867754-8", world("Zey\tC")},
        {"empty", "0101\t\"\"\tB867754-8", world("")},
        {"only a quote", "0101\t\"\"\"\"\tB867754-8", world("\"")},
        {"text after the closing quote", "0101\t\"Zey\" C\tB867754-8", world("Zey C")},
        {"no closing quote", "0101\t\"Zey\tB867754-8", world("\"Zey")},
        {"a quote inside an unquoted value", "0101\tZey \"C\"\tB867754-8", world("Zey \"C\"")},
        {"quoted last value", "0101\tZey\t\"B867754-8\"", world("Zey")},
        {"quoted last value, not closed", "0101\tZey\t\"B86", world("Zey", "\"B86")},
        {"blank before the quote", "0101\t \"Zey\"\tB867754-8", world("\"Zey\"")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readAll("Hex\tName\tUWP\n" + c.row + "\n"), documentOf({c.expected})) << c.what;
    // Quoted values before a long one stay as they were read while the row is read on.
    WorldFields both = world("A\"B");
    both[Field::Remarks] = "C\"D";
    // Both names and values mix quoted and plain ones in a single line. The doubled quotes in the
    // first value must still be one quote after the fourth value has been treated the same way.
    EXPECT_EQ(readAll("\"Hex\",\"Name\",\"UWP\",Remarks\n0101,\"A\"\"B\",B867754-8,\"C\"\"D\"\n"),
              documentOf({both}));
}

// A spreadsheet cell of several lines is one quoted value that runs over line ends: read whole,
// each line break a blank, wherever the pieces end. A quote that no line closes soon after was
// no such value: its lines are read one by one, as they stand.
TEST(NewerLayouts, AQuotedValueMayRunOverLineEnds) {
    const auto world = [](std::string_view hex, std::string_view name, std::string_view remarks) {
        WorldFields w;
        w[Field::Hex] = hex, w[Field::Name] = name, w[Field::Uwp] = "B867754-8";
        w[Field::Remarks] = remarks;
        return w;
    };
    const std::string csv = "Hex,Name,UWP,Remarks\n", tsv = "Hex\tName\tUWP\tRemarks\n";
    const std::string vireo = "0102,Vireo,B867754-8,Ni\n";
    // Rows are counted as worlds, not as lines of the file: a cell of two lines is one row. In the
    // second case there are two line breaks, so two blanks stand between the codes; a CR LF is one
    // break. The row of Vireo that follows shows that reading goes on at the right place, also
    // after a quote that is never closed.
    const struct {
        const char* what;
        std::string bytes;
        std::string expected;
        std::size_t rows;
    } cases[] = {
        {"CSV, LF", csv + "0101,Regina,B867754-8,\"Ri Pa\nCapital\"\n" + vireo,
         documentOf({world("0101", "Regina", "Ri Pa Capital"), world("0102", "Vireo", "Ni")}), 2},
        {"CSV, CR LF and an empty line", csv + "0101,Regina,B867754-8,\"Ri\r\n\r\nPa\"\r\n" + vireo,
         documentOf({world("0101", "Regina", "Ri  Pa"), world("0102", "Vireo", "Ni")}), 2},
        {"TSV, the name", tsv + "0101\t\"Two\nLines\"\tB867754-8\tNi\n",
         documentOf({world("0101", "Two Lines", "Ni")}), 1},
        {"never closed", csv + "0101,\"Zey,B867754-8,Ni\n" + vireo,
         documentOf({world("0101", "\"Zey", "Ni"), world("0102", "Vireo", "Ni")}), 2},
    };
    for (const auto& c : cases)
        for (const std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
            ListingReport report;
            EXPECT_EQ(readAll(c.bytes, ListingLayout::Ruler, report, piece), c.expected)
                << c.what << ", pieces of " << piece;
            EXPECT_EQ(report.linesRead, c.rows) << c.what;
        }

    // Closed only after more lines than a cell takes: every line is a row as it stands.
    std::string stray = csv + "0101,\"Zey,B867754-8,Ni\n";
    // The expected rows are read one at a time, each under a fresh header, so that no quote can
    // reach from one row into another. They are then joined by CR LF, as the reader joins worlds.
    std::string rows = readAll(csv + "0101,\"Zey,B867754-8,Ni\n");
    // Ten rows, 0112 to 0121, stand between the opening quote and the line that closes it, which
    // puts the closing quote in the eleventh line after the opening one.
    for (int i = 2; i <= 11; ++i) {
        const std::string row = "01" + std::to_string(10 + i) + ",Vireo,B867754-8,Ni\n";
        stray += row;
        rows += "\r\n" + readAll(csv + row);
    }
    // The quote before the comma would close the value opened in the first row if the reader still
    // waited for it. Since it has stopped waiting, the quote is part of the name.
    stray += "0112,Fenn\",B867754-8,Ni\n";
    rows += "\r\n" + readAll(csv + "0112,Fenn\",B867754-8,Ni\n");
    EXPECT_EQ(readAll(stray), rows);
}

TEST(NewerLayouts, Utf16IsDecodedWhereverItsPiecesEnd) {
    // A character past U+FFFF and a lone surrogate of each kind: those the table lacks or that
    // are no characters come out as '?'. A last byte on its own, half a character, is left out
    // and reported, not made a world.
    std::string listing = utf16(U"Hex\tName\tUWP\r\n0101\t\U0001F600x\tB867754-8\r\n", true);
    listing += "\x3D\xD8"; // a high surrogate, then a line end
    // `substr(2)` takes off the byte-order mark that `utf16` puts in front, since a mark belongs
    // only at the start of the listing.
    listing += utf16(U"\tB\t", true).substr(2);
    listing += std::string("\x00\xDC", 2); // a low surrogate on its own
    // The added 0x41 is half a unit. It comes after a line end, so it would be a row of its own if
    // it were taken for text.
    listing += utf16(U"\r\n0102\tC\tD\r\n", true).substr(2) + "\x41";
    WorldFields first, second, third;
    // The two surrogates of U+1F600 make one character and so one "?", not two. The lone
    // surrogates in the second row give one "?" each, and the values beside them are not
    // disturbed.
    first[Field::Hex] = "0101", first[Field::Name] = "?x", first[Field::Uwp] = "B867754-8";
    second[Field::Hex] = "?", second[Field::Name] = "B", second[Field::Uwp] = "?";
    third[Field::Hex] = "0102", third[Field::Name] = "C", third[Field::Uwp] = "D";
    const std::string expected = documentOf({first, second, third});
    // Pieces of one and three bytes end inside units and between the two halves of a surrogate
    // pair, so both have to be kept over to the next piece.
    for (const std::size_t pieceSize : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
        ListingReport report;
        EXPECT_EQ(readAll(listing, ListingLayout::Ruler, report, pieceSize), expected)
            << "in pieces of " << pieceSize;
    }
    const ListingReport report = reportOf(listing);
    EXPECT_TRUE(report.cutShort);
    EXPECT_EQ(report.worldsConverted, 3u);
    EXPECT_EQ(notesOn(report).back(), CutShortNote);
    // Without the last byte the text ends on a whole unit, and nothing is reported as cut short.
    EXPECT_FALSE(reportOf(listing.substr(0, listing.size() - 1)).cutShort);
}

TEST(NewerLayouts, RulerListingDecodesOnlyItsUtf8WorldLines) {
    // Windows-1252 bytes that are no UTF-8 stay as they are; a line of UTF-8 is decoded; the
    // header is never read, and an ASCII line is taken as it stands.
    const std::string header = "Caf\xC3\xA9 header\n" + std::string(ColumnRuler) + "\n";
    // The names in front are 11 characters, so with these three blanks the hex starts at 14. The
    // UTF-8 form has two bytes more; unless it is decoded before the columns are cut, its hex
    // would start at 16.
    const std::string rest = "   0101 B867754-8  N Ni Ri           A  520 Na F0 V";
    const std::string cp1252 = "Caf\xE9 Z\xFCrich" + rest;
    const std::string utf8 = "Caf\xC3\xA9 Z\xC3\xBCrich" + rest;
    // The two kinds of line stand in one listing, and both must give the same world: each line is
    // judged by itself. The é in the header is UTF-8 and has no say in how the first world is
    // read.
    const std::string both = readAll(header + cp1252 + "\n" + utf8 + "\n");
    const std::string once = readAll(header + cp1252 + "\n");
    EXPECT_EQ(both, once + "\r\n" + once);
    EXPECT_EQ(once.substr(0, 36), "0101   Caf\xE9 Z\xFCrich         B867754-8");
}

TEST(NewerLayouts, ColumnsThatAQlmLineNeedsAreReportedWhenMissing) {
    // A missing column does not stop the conversion; it is only listed, in the order remarks, PBG,
    // stars. "Trade Codes" and "Stellar Data" are taken as names of the remarks and the stars, so
    // only the PBG is missing there. A ruler listing has fixed columns and lacks none.
    const struct {
        const char* what;
        std::string listing;
        std::vector<Field> missing;
    } cases[] = {
        {"all there", TabHeader + "\n" + TabRow + "\n", {}},
        {"tab, three names",
         "hex\tname\tuwp\n" + TabRow + "\n",
         {Field::Remarks, Field::Pbg, Field::Stellar}},
        {"commas, no PBG",
         "Hex,Name,UWP,Trade Codes,Stellar Data\n0101,V,B,Ni,F0 V\n",
         {Field::Pbg}},
        {"column, no stars",
         ColumnHeader + "\n" + Separator + "\n" + ColumnRow + "\n",
         {Field::Remarks, Field::Stellar}},
        {"ruler", RulerListing, {}},
    };
    for (const auto& c : cases) {
        const ListingReport report = reportOf(c.listing);
        EXPECT_EQ(report.status, ListingStatus::Converted) << c.what;
        EXPECT_EQ(report.missingFields, c.missing) << c.what;
    }
}

TEST(NewerLayouts, AListingThatIsNotReadShowsWhy) {
    // The strings with zero bytes are given their lengths, or they would end at the first zero.
    // Zeros in each second place point to UTF-16 without a mark, a clue of its own rather than
    // `ZeroByte`. With a mark the text is decoded first, and the zero unit after the "H" is then a
    // real zero character. Tabs count as a clue only in the first line that is neither empty nor a
    // comment: the prose has its tabs in the second.
    const struct {
        const char* what;
        std::string listing;
        ListingClue clue;
        // Cases that give no status expect `NoRuler`: the text was read to its end without finding
        // a layout.
        ListingStatus status = ListingStatus::NoRuler;
    } cases[] = {
        {"UTF-16LE without a mark", std::string("H\0e\0x\0\t\0", 8),
         ListingClue::Utf16WithoutByteOrderMark, ListingStatus::NotAListing},
        {"UTF-16BE without a mark", std::string("\0H\0e\0x\0\t", 8),
         ListingClue::Utf16WithoutByteOrderMark, ListingStatus::NotAListing},
        {"tabs without the names", "Hex\tName\tUPP\n" + TabRow + "\n",
         ListingClue::TabsWithoutRequiredNames},
        {"after comments", "# x\n\nSector\tWorld\n", ListingClue::TabsWithoutRequiredNames},
        {"prose", "Nothing\nhere\tat all\n", ListingClue::None},
        {"UTF-16LE, then a zero", std::string("\xFF\xFEH\0\0\0", 6) + TabRow, ListingClue::ZeroByte,
         ListingStatus::NotAListing},
    };
    for (const auto& c : cases) {
        const ListingReport report = reportOf(c.listing);
        EXPECT_EQ(report.status, c.status) << c.what;
        EXPECT_EQ(report.clue, c.clue) << c.what;
    }
}

TEST(NewerLayouts, AnOverlongLineIsReadAsFarAsMaxLineLengthWhereverReadsEnd) {
    // The name alone is longer than MaxLineLength, so the tab and the UWP after it lie beyond what
    // is kept of the line.
    const std::string longName = "Vireo" + std::string(MaxLineLength, 'x');
    const std::string listing =
        TabHeader + "\n0101\t" + longName + "\tB867754-8\n0102\tFenn\tC000000-0\n";
    const std::string whole = readAll(listing);
    EXPECT_EQ(whole.substr(0, 21), "0101   Vireoxxxxxxxxx");
    // The dropped end of the long line must not be taken for a row, and the next row has to start
    // right after its line end.
    EXPECT_NE(whole.find("0102   Fenn"), std::string::npos);
    ListingReport report;
    // With pieces of 4096 bytes the limit may be reached in the middle of one; the line must still
    // be cut at the same character as when it comes all at once.
    EXPECT_EQ(readAll(listing, ListingLayout::Ruler, report, 4096), whole);
    EXPECT_EQ(report.linesRead, 2u);
}

TEST(NewerLayouts, RulerlessListingCountsLinesThatLookLikeWorlds) {
    ListingReport report;
    EXPECT_EQ(readAll(RulerlessListing, ListingLayout::Ruler, report), "");
    // Asked for by its ruler, the listing gives no text and no lines read, but the four worlds are
    // counted. This lets a caller suggest reading by fields.
    EXPECT_EQ(report.linesLikeWorlds, 4u);
    EXPECT_EQ(report.linesRead, 0u);
}

// A second reading by fields takes its bytes again from a file, or from the copy it kept of a
// pipe.
TEST(NewerLayouts, ReadingByFieldsWorksOnFilesAndPipes) {
    // The ruler listing of the same sector gives the text to expect from both the file and the
    // pipe.
    const std::string expected = readAll(RulerListing);
    TempDir dir;
    writeFile(dir.file("rulerless"), RulerlessListing);
    std::string fromFile;
    const ListingReport fileReport = readListing(
        dir.file("rulerless"), [&fromFile](std::string_view t) { fromFile.append(t); },
        RulerlessListings::ReadByFields);
    EXPECT_EQ(fileReport.status, ListingStatus::Converted);
    EXPECT_EQ(fileReport.layout, ListingLayout::Fields);
    EXPECT_EQ(fromFile, expected);

    int fds[2];
    ASSERT_TRUE(testing::makePipe(fds));
    // Written whole before anything reads, so the listing must fit in the pipe's buffer.
    ASSERT_TRUE(testing::writeWhole(fds[1], RulerlessListing));
    // Without closing the write end the reader would wait for more instead of meeting the end.
    testing::closeDescriptor(fds[1]);
    std::string fromPipe;
    const ListingReport pipeReport = readListing(
        fds[0], [&fromPipe](std::string_view t) { fromPipe.append(t); },
        RulerlessListings::ReadByFields);
    testing::closeDescriptor(fds[0]);
    EXPECT_EQ(pipeReport.status, ListingStatus::Converted);
    EXPECT_EQ(fromPipe, expected);
}

// What the QLM columns have no room for is named, line by line; what fits, and the data's own
// marks for what is not known, are not.
TEST(NewerLayouts, WhatTheQlmColumnsCannotHoldIsNamed) {
    const std::string listing =
        TabHeader + "\n" + "0101\tVireo\tB867754-8\tNi Ri\t\t520\tNa\tF0 V\t8\t5\n" + // fits
        "0102\tQuorin Gate Nexus\tC5A3421-9\tLo\t\t???\tNa\tM4 V\n" +                 // a long name
        "0103\tFenn\tE430000-0\tBa De He Po Tz\t\t7?3\tNa\tK7 III\n" +                // a code cut
        "0104\tAsh\tE430000-0\tNi\t\t003\tNa\tG2 V M3 V K5 III M1 V BD\n" +           // five stars
        "0105\tWestmarch Reaches\tE430000-0\tAg Ni Ri Lo Hi\t\t003\tNa\tF0 V\n";
    const ListingReport report = reportOf(listing);
    EXPECT_EQ(notesOn(report),
              (std::vector<std::string>{
                  "2 names longer than the QLM's 14 characters, cut to 14: lines 3 (Quorin Gate "
                  "Nexus) and 6 (Westmarch Reaches)",
                  "the remarks of 2 worlds longer than the QLM's 12 characters, cut after the "
                  "last whole code that fits: lines 4 (Tz left out) and 6 (Hi left out)",
                  "1 world with more than 3 stars, those past the third left out: line 5 (M1 V "
                  "BD)"}));
    EXPECT_EQ(lossSummary(report), "4 worlds cut to the QLM columns");
    const std::string converted = readAll(listing);
    // "Ba De He Po" is 11 characters: one blank fills its column and three more separate it from
    // the PBG.
    EXPECT_NE(converted.find("Ba De He Po    7?3"), std::string::npos);
    EXPECT_NE(converted.find("Ag Ni Ri Lo    003"), std::string::npos);

    // A listing with a column ruler keeps its columns as they stand: nothing is cut there.
    EXPECT_EQ(notesOn(reportOf(RulerListing)), std::vector<std::string>{});
    // More lines than a note names: the first five, and how many more.
    std::string many = TabHeader + "\n";
    for (int i = 0; i < 7; ++i)
        many += "0101\tVireo Grand Station\tB867754-8\n";
    // Seven names are counted, five are shown with their lines, and the other two are only a
    // number.
    EXPECT_EQ(notesOn(reportOf(many)),
              std::vector<std::string>{"7 names longer than the QLM's 14 characters, cut to 14: "
                                       "lines 2 (Vireo Grand Station), 3 (Vireo Grand Station), "
                                       "4 (Vireo Grand Station), 5 (Vireo Grand Station), 6 "
                                       "(Vireo Grand Station) and 2 more"});
}

// Files as editors, spreadsheets and damaged copies leave them read as their authors meant:
// each converts as its clean form does, and the notes say what was done to read it.
TEST(NewerLayouts, FilesPeopleWriteAreReadAsMeant) {
    const std::string rulerHead = "INVENTED\n" + Ruler + "\n";
    // The hex stands at 14 and the PBG at 51. The case with tabs reaches the same places: "Regina"
    // ends at 6, the tab leads to 8 and six blanks to 14; the second tab, at 41, leads to 48 and
    // three blanks to 51.
    const std::string rulerWorld =
        "Regina        0101 A788899-C  N Ri Pa Ph           703 Im F7 V          ";
    const std::string columnHead = ColumnHeader + "\n" + Separator + "\n";
    // `clean` is the same content without the trouble and may be in another layout: the stray
    // quote is compared with a column listing, where quotes mean nothing. An empty `notes` means
    // that the trouble is put right without a word, as for semicolons, repeated headers and rows
    // of empty values. A header repeated in another order also changes the columns for the rows
    // after it.
    const struct {
        const char* what;
        std::string listing;
        std::string clean;
        std::vector<std::string> notes;
    } cases[] = {
        {"a tab in a ruler world line",
         rulerHead + "Regina\t      0101 A788899-C  N Ri Pa Ph \t"
                     "   703 Im F7 V          \n",
         rulerHead + rulerWorld + "\n",
         {"line 3: tabs read as blanks to the next stop of 8 columns, as a terminal shows them"}},
        {"a tab in a column-layout row",
         columnHead + "0101\tVireo B867754-8 520\n",
         columnHead + "0101    Vireo B867754-8 520\n",
         {"line 3: tabs read as blanks to the next stop of 8 columns, as a terminal shows them"}},
        {"a stray quote swallows no rows",
         "Hex\tName\tUWP\n0101\t\"Open\tB867754-8\n0102\tRuie\tC5A3421-9\n"
         "0103\tSmall 5\"\tE430000-0\n0104\tLast\tX000000-0\n",
         "Hex  Name     UWP\n---- -------- ---------\n0101 \"Open    B867754-8\n"
         "0102 Ruie     C5A3421-9\n0103 Small 5\" E430000-0\n0104 Last     X000000-0\n",
         {"line 2: a quote that no line closes within its row; read as a character"}},
        {"a cell of two lines",
         "Hex\tName\tUWP\n0101\t\"Open\nStation\"\tB867754-8\n",
         "Hex\tName\tUWP\n0101\tOpen Station\tB867754-8\n",
         {"lines 2-3: a quoted value over several lines, read as one world"}},
        {"empty rows",
         "Hex,Name,UWP\n,,\n0101,Vireo,B867754-8\n\"\",,\n",
         "Hex,Name,UWP\n0101,Vireo,B867754-8\n",
         {}},
        {"a header repeated, then in another order",
         "Hex\tName\tUWP\tPBG\n0101\tVireo\tB867754-8\t520\nHex\tName\tUWP\tPBG\n"
         "0102\tFenn\tC5A3421-9\t323\nName\tPBG\tHex\tUWP\nAsh\t003\t0103\tE430000-0\n",
         "Hex\tName\tUWP\tPBG\n0101\tVireo\tB867754-8\t520\n0102\tFenn\tC5A3421-9\t323\n"
         "0103\tAsh\tE430000-0\t003\n",
         {}},
        {"a column header repeated",
         columnHead + ColumnRow + "\n" + columnHead + ColumnRow + "\n",
         columnHead + ColumnRow + "\n" + ColumnRow + "\n",
         {}},
        {"semicolons",
         "Hex;Name;UWP;PBG\n0101;Vireo;B867754-8;520\n",
         "Hex,Name,UWP,PBG\n0101,Vireo,B867754-8,520\n",
         {}},
        {"a spreadsheet's separator line",
         "sep=;\nHex;Name;UWP\n0101;Vireo, Grand;B867754-8\n",
         "Hex\tName\tUWP\n0101\tVireo, Grand\tB867754-8\n",
         {}},
        {"a title row above the header",
         "Invented Sector\n\n" + TabHeader + "\n" + TabRow + "\n",
         TabHeader + "\n" + TabRow + "\n",
         {}},
        {"zero bytes after the ruler",
         rulerHead + rulerWorld + "\n" + std::string(300, '\0'),
         rulerHead + rulerWorld + "\n",
         {"line 4: nothing but zero bytes (as a file never written to the end holds); left out"}},
        {"UTF-8 and Windows-1252 in one ruler line",
         rulerHead + "Z\xC3\xBCrich \x96 A   0101 A788899-C  N Ri Pa Ph           703 Im F7 V\n",
         rulerHead + "Z\xFCrich \x96 A   0101 A788899-C  N Ri Pa Ph           703 Im F7 V\n",
         {}},
        {"UTF-8 and Windows-1252 in one tab row",
         "Hex\tName\tUWP\n0101\tZ\xC3\xBCrich \x96\tB867754-8\n",
         "Hex\tName\tUWP\n0101\tZ\xFCrich \x96\tB867754-8\n",
         {}},
        {"a combining accent",
         "Hex\tName\tUWP\n0101\tCafe\xCC\x81 Noir Station\tB867754-8\n",
         "Hex\tName\tUWP\n0101\tCaf\xE9 Noir Station\tB867754-8\n",
         {"1 name longer than the QLM's 14 characters, cut to 14: line 2 (Caf\u00E9 Noir "
          "Station)"}},
        {"a dash damaged upstream",
         "Hex\tName\tUWP\n0101\tA \xC2\x96 B\tB867754-8\n",
         "Hex\tName\tUWP\n0101\tA \x96 B\tB867754-8\n",
         {}},
    };
    for (const auto& c : cases) {
        // Both texts go through the same conversion, so they differ only if the damaged form was
        // read differently from the clean one.
        EXPECT_EQ(readAll(c.listing), readAll(c.clean)) << c.what;
        const ListingReport report = reportOf(c.listing);
        EXPECT_EQ(report.status, ListingStatus::Converted) << c.what;
        // The fixtures are short of columns, which is said first; the rest is what matters.
        std::vector<std::string> notes = notesOn(report);
        // `std::erase` does nothing when no such note is there, as for the ruler cases, so one
        // comparison serves all cases. It is exact: a note too many fails as well.
        std::erase(notes, missingFieldsNote(report));
        EXPECT_EQ(notes, c.notes) << c.what;
    }
}

// Lines of a listing without a ruler that a user takes for worlds are read, or named.
TEST(NewerLayouts, ReadingByFieldsDropsNoWorldLikeLineWithoutAWord) {
    const std::string listing = "# invented\n"
                                "Regina 0101 a788899-c N Ri 703 Im F7 V\n"
                                "Empty 0102 A788899-C N  703 ImDd F7 V\n"
                                "Broken 0103 A788899-C N Ri Pa Ph\n"
                                "prose that names no world\n";
    ListingReport report;
    const std::string converted = readAll(listing, ListingLayout::Fields, report);
    EXPECT_EQ(report.linesRead, 2u);
    WorldFields regina, empty;
    regina[Field::Name] = "Regina", regina[Field::Hex] = "0101", regina[Field::Uwp] = "a788899-c";
    // The "N" before the codes is a base and not part of the remarks. The lower-case UWP is
    // accepted and keeps its case.
    regina[Field::Remarks] = "Ri", regina[Field::Pbg] = "703", regina[Field::Stellar] = "F7 V";
    // Copies the PBG and stars, which are the same in both rows, and then replaces the rest. In
    // the row of Empty only the base stands before the PBG, so the remarks are empty; the
    // allegiance of four letters does not stop it from being read.
    empty = regina;
    empty[Field::Name] = "Empty", empty[Field::Hex] = "0102", empty[Field::Uwp] = "A788899-C";
    empty[Field::Remarks] = "";
    EXPECT_EQ(converted, documentOf({regina, empty}));

    TempDir dir;
    writeFile(dir.file("rulerless"), listing);
    const ListingReport read = readListing(
        dir.file("rulerless"), [](std::string_view) {}, RulerlessListings::ReadByFields);
    EXPECT_EQ(notesOn(read), std::vector<std::string>{"line 4: looks like a world, but its fields "
                                                      "cannot be told apart; left out"});
}

} // namespace
} // namespace sec2qlm
