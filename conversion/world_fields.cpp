#include "conversion/world_fields.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace sec2qlm {
namespace {

constexpr char Blank = ' ';

// Writes the text into the column, cut to its length; the rest stays blank.
void put(LegacyLine& line, Column column, std::string_view text) {
    const std::size_t n = std::min(text.size(), column.length);
    if (n > 0)
        std::memcpy(line.data() + column.start, text.data(), n);
}

// Runs of spaces and tabs made one blank, the ends trimmed, a lone "-" empty; at most
// `column.length` characters are written.
void putCollapsed(LegacyLine& line, Column column, std::string_view text) {
    text = trimmed(text);
    if (text == "-")
        return;
    char* out = line.data() + column.start;
    // Mostly there is nothing to collapse in what fits: then it is copied as it stands.
    const std::size_t fits = std::min(text.size(), column.length);
    bool collapses = false;
    for (std::size_t i = 0; i < fits; ++i)
        collapses |= text[i] == '\t';
    // Two blanks in a row, the second one perhaps just past what fits.
    for (std::size_t i = 1; i < std::min(fits + 1, text.size()); ++i)
        collapses |= text[i - 1] == Blank && text[i] == Blank;
    if (!collapses) {
        if (fits > 0) // an empty view may have no data to point at
            std::memcpy(out, text.data(), fits);
        return;
    }
    char* const end = out + column.length;
    bool inRun = false;
    for (const char c : text) {
        if (out == end)
            break;
        if (isSpaceOrTab(c)) {
            inRun = true;
            continue;
        }
        if (inRun) {
            *out++ = Blank; // trimmed text never starts with a run
            inRun = false;
            if (out == end)
                break;
        }
        *out++ = c;
    }
}

} // namespace

std::optional<Field> fieldNamed(std::string_view heading) {
    struct Heading {
        std::string_view text;
        Field field;
    };
    static constexpr Heading Headings[] = {
        {"Hex", Field::Hex},
        {"Name", Field::Name},
        {"UWP", Field::Uwp},
        {"Remarks", Field::Remarks},
        {"Trade Codes", Field::Remarks},
        {"Comments", Field::Remarks},
        {"PBG", Field::Pbg},
        {"Stellar", Field::Stellar},
        {"Stars", Field::Stellar},
        {"Stellar Data", Field::Stellar},
    };
    for (const Heading& h : Headings)
        if (h.text == heading)
            return h.field;
    return std::nullopt;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isSpaceOrTab(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpaceOrTab(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string_view writeLegacyLine(LegacyLine& line, const WorldFields& world) {
    line.fill(Blank);
    put(line, LegacyName, trimmed(world[Field::Name]));
    put(line, LegacyHex, trimmed(world[Field::Hex]));
    put(line, LegacyUwp, trimmed(world[Field::Uwp]));
    putCollapsed(line, LegacyRemarks, world[Field::Remarks]);
    put(line, LegacyPbg, trimmed(world[Field::Pbg]));
    putCollapsed(line, LegacyStellar, world[Field::Stellar]);
    return {line.data(), LegacyLineLength};
}

void appendConvertedWorld(std::string& out, const WorldFields& world) {
    LegacyLine legacy;
    appendConvertedLine(out, writeLegacyLine(legacy, world));
}

} // namespace sec2qlm
