// One world as named fields, as the newer layouts give it, and its QLM line, laid straight from
// those fields.
//
// Fields are single-byte text (see windows1252.h): one byte, one character.
//
//   Field, WorldFields    a world's named fields
//   hasShapeOf            whether a value looks like a hex, UWP or PBG
//   writeConvertedWorld   the QLM line of a world
#pragma once

#include "conversion/line_layout.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sec2qlm {

// The fields of a world that reach the QLM line.
enum class Field : std::uint8_t { Name, Hex, Uwp, Remarks, Pbg, Stellar };
inline constexpr std::size_t FieldCount = 6;

// The field that a column heading names, without regard to letter case: Hex, Name, UWP, Remarks
// (or Trade Codes, or Comments), PBG, Stellar (or Stars, or Stellar Data). Nothing for any other
// column. Spreadsheets and hand-made headers write them in any case.
std::optional<Field> fieldNamed(std::string_view heading);

// ASCII letters compared without regard to case; other bytes exactly.
bool equalIgnoringCase(std::string_view a, std::string_view b);
// Where `word` first stands in `text`, letter case aside; npos when it does not.
std::size_t findIgnoringCase(std::string_view text, std::string_view word);

// Where each field stands in a newer layout's rows: a column index or a character range.
// A layout is usable only when it places Hex, Name and UWP.
template <typename Place> struct FieldPlaces {
    std::array<std::optional<Place>, FieldCount> places;

    std::optional<Place>& operator[](Field f) { return places[static_cast<std::size_t>(f)]; }
    const std::optional<Place>& operator[](Field f) const {
        return places[static_cast<std::size_t>(f)];
    }
    // Keeps the first column of a name.
    void placeFirst(Field f, Place place) {
        if (!(*this)[f])
            (*this)[f] = place;
    }
    bool placesRequired() const {
        return (*this)[Field::Hex] && (*this)[Field::Name] && (*this)[Field::Uwp];
    }
};

// One world's values; a field that a layout lacks is empty.
struct WorldFields {
    std::array<std::string_view, FieldCount> values;
    // When the values lie in one buffer, as those cut from one line of a listing do: that
    // buffer, as far as it may be read (past the values' ends too), for reading them in blocks
    // of a fixed size. A value that does not lie in it is read only as far as it goes.
    std::string_view within;

    std::string_view& operator[](Field f) { return values[static_cast<std::size_t>(f)]; }
    std::string_view operator[](Field f) const { return values[static_cast<std::size_t>(f)]; }
};

// Spaces and tabs: what trimming removes and what runs of whitespace are made of.
constexpr bool isSpaceOrTab(char c) {
    return c == ' ' || c == '\t';
}
// What trimmed does when there is something to trim.
std::string_view trimmedEnds(std::string_view text);
// Inline: most values have nothing to trim, and every value of every world is asked.
inline std::string_view trimmed(std::string_view text) {
    if (text.empty() || (!isSpaceOrTab(text.front()) && !isSpaceOrTab(text.back())))
        return text;
    return trimmedEnds(text);
}

// Whether the value, as it stands, has the shape of its field: a hex of four digits, a UWP of
// nine characters with its dash before the last, a PBG of three letters or digits. Any other
// field has no shape of its own. Inline: every row of the newer layouts asks it.
constexpr bool hasShapeAsItStands(Field field, std::string_view value) {
    const auto digit = [](char c) { return static_cast<unsigned char>(c - '0') < 10; };
    const auto letter = [](char c) { return static_cast<unsigned char>((c | 0x20) - 'a') < 26; };
    switch (field) {
    case Field::Hex:
        return value.size() == 4 && digit(value[0]) && digit(value[1]) && digit(value[2]) &&
               digit(value[3]);
    case Field::Uwp:
        return value.size() == 9 && value[7] == '-';
    case Field::Pbg: {
        // '?' is the data's own mark for a figure not known.
        const auto figure = [&](char c) { return digit(c) || letter(c) || c == '?'; };
        return value.size() == 3 && figure(value[0]) && figure(value[1]) && figure(value[2]);
    }
    default:
        return true;
    }
}

// The same, blanks around the value aside. Most values have their shape as they stand: only
// the others are trimmed.
inline bool hasShapeOf(Field field, std::string_view value) {
    return hasShapeAsItStands(field, value) || hasShapeAsItStands(field, trimmed(value));
}

// The hex as a spreadsheet may have changed it, when it has one reading: a number that lost its
// leading zero (101), or kept as text (="0101", '0101), or written as a decimal or in
// scientific notation (101.0, 1.01E+02). Four digits, or nothing.
std::optional<std::array<char, 4>> mendedHex(std::string_view value);

// The QLM line of a world, field by field: each value trimmed of blanks and tabs, cut to its
// column (line_layout.h), and a tab inside it made a blank, since in fixed columns it would move
// every column after it for whoever reads the line. Remarks have their runs of spaces and tabs
// made one blank and are cut after their last whole code that fits. The stellar data is laid
// out as star entries (below), which the star cells then take as they take the stellar data of
// a ruler line. A lone "-" counts as empty.
//
// Star entries as the cell rule needs them. A spectral type followed by a size ("G2 V",
// "K5 III", "M3.5 V", "G9 D", "K5 IV-V", in either letter case) is one entry; any other word
// ("BD", "D", "NS", "DM") is an entry of its own. The first three entries are kept, one blank
// between them, and an entry shorter than four characters is filled out with blanks to four:
// the cell rule then finds each entry whole in its cell.
inline constexpr std::size_t StarEntriesKept = 3;
inline constexpr std::size_t ShortestStarEntry = 4;

// Star entries shorter than this are filled out with blanks to it before the cells are laid, so
// that worlds whose entries the cell rule always placed keep their bytes, trailing blanks
// included.
inline constexpr std::size_t ShortestStellar = 15;

// Room for the star entries of the star cells, StarsReach characters, and past them for the
// moves of a fixed size that lay them.
using StarEntries = std::array<char, 2 * StarsReach + 8>;

// Lays the star entries of stellar data (see StarEntriesKept) into the first StarsReach
// characters of `entries`, cut where those end, blanks after them; returns how many characters
// they take. `leftOut`, when given, is set to the entries past the last one kept (empty when
// none were).
std::size_t writeStarEntries(StarEntries& entries, std::string_view stellar,
                             std::string_view* leftOut = nullptr);

// What of a world the QLM columns have no room for. The views point into the world's values.
struct WorldLosses {
    std::string_view name;           // the whole name, when it is longer than NameColumn
    std::string_view remarksLeftOut; // the codes after the last whole one that fits
    std::string_view starsLeftOut;   // the entries past StarEntriesKept
    bool any() const { return !name.empty() || !remarksLeftOut.empty() || !starsLeftOut.empty(); }
};

// Writes the QLM line of the world at the start of `out` and returns its length. `losses`, when
// given, is told what did not fit.
std::size_t writeConvertedWorld(std::span<char, ConvertedLineRoom> out, const WorldFields& world,
                                WorldLosses* losses = nullptr);

// Appends the QLM line of the world to `out`.
void appendConvertedWorld(std::string& out, const WorldFields& world);

} // namespace sec2qlm
