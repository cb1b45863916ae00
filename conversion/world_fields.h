// One world as named fields, as the newer layouts give it, and the legacy listing line that
// carries those fields into the QLM re-layout.
//
// Fields are single-byte text (see windows1252.h): one byte, one character.
//
//   Field, WorldFields    a world's named fields
//   hasShapeOf            whether a value looks like a hex, UWP or PBG
//   Legacy* columns       the legacy line's columns, side by side
#pragma once

#include "conversion/line_layout.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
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

    std::string_view& operator[](Field f) { return values[static_cast<std::size_t>(f)]; }
    std::string_view operator[](Field f) const { return values[static_cast<std::size_t>(f)]; }
};

// Spaces and tabs: what trimming removes and what runs of whitespace are made of.
constexpr bool isSpaceOrTab(char c) {
    return c == ' ' || c == '\t';
}
std::string_view trimmed(std::string_view text);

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

// The legacy line of a world, field by field. Remarks have their runs of spaces and tabs made
// one blank and are cut after their last whole code that fits; the stellar data is laid out as
// star entries (below). A lone "-" counts as empty.
// clang-format off
//                                             start  length
inline constexpr Column LegacyName           { 0,   14};
inline constexpr Column LegacyHex            {14,    4};
inline constexpr Column LegacyUwp            {19,    9};
inline constexpr Column LegacyRemarks        {32,   12};
inline constexpr Column LegacyPbg            {51,    3};
inline constexpr Column LegacyStellar        {58,   ColumnsReach - 58};  // the three star cells
// clang-format on

// Star entries as the cell rule of the re-layout needs them. A spectral type followed by a
// size ("G2 V", "K5 III", "M3.5 V", "G9 D", "K5 IV-V", in either letter case) is one entry;
// any other word ("BD", "D", "NS", "DM") is an entry of its own. The first three entries are kept,
// one blank between them, and an entry shorter than four characters is filled out with blanks to
// four: the cell rule then finds each entry whole in its cell.
inline constexpr std::size_t StarEntriesKept = 3;
inline constexpr std::size_t ShortestStarEntry = 4;

// The legacy line is never shorter than this, the end of stellar data of 15 characters, so
// that worlds whose entries the cell rule always placed keep their bytes, trailing blanks
// included; longer stellar data makes it longer, up to ColumnsReach.
inline constexpr std::size_t LegacyLineLength = LegacyStellar.start + 15;

// Room for the legacy line with blanks up to ColumnsReach, so that the re-layout can read it
// in place.
using LegacyLine = std::array<char, ColumnsReach>;

// The star entries of stellar data as the legacy line holds them (see StarEntriesKept),
// written at `out`, at most `room` characters; returns how many were written. `leftOut`, when
// given, is set to the entries past the last one kept (empty when none were).
std::size_t writeStarEntries(char* out, std::size_t room, std::string_view stellar,
                             std::string_view* leftOut = nullptr);

// What of a world the QLM columns have no room for. The views point into the world's values.
struct WorldLosses {
    std::string_view name;           // the whole name, when it is longer than LegacyName
    std::string_view remarksLeftOut; // the codes after the last whole one that fits
    std::string_view starsLeftOut;   // the entries past StarEntriesKept
    bool any() const { return !name.empty() || !remarksLeftOut.empty() || !starsLeftOut.empty(); }
};

// Fills `line` with the legacy line of the world and returns it: LegacyLineLength characters,
// or more when its star entries reach further. `losses`, when given, is told what did not fit.
std::string_view writeLegacyLine(LegacyLine& line, const WorldFields& world,
                                 WorldLosses* losses = nullptr);

// Appends the QLM form of the world to `out`: the re-layout of its legacy line.
void appendConvertedWorld(std::string& out, const WorldFields& world);

} // namespace sec2qlm
