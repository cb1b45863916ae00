// A world of the newer layouts is laid into the QLM line straight from its fields. Laid out the
// long way instead (its values written into a ruler line at that layout's columns, which the
// ruler re-layout then reads) it must come out the same, byte for byte, with the same losses:
// on a table of awkward worlds and on every world of the fixtures and sample listings.
//
// The long way is written here plainly from the rules, one character at a time, so that it
// shares no code with the direct one but the ruler re-layout.

#include "conversion/field_pattern.h"
#include "conversion/layout_detection.h"
#include "conversion/line_layout.h"
#include "conversion/world_fields.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace sec2qlm {
namespace {

struct Converted {
    std::string qlm;
    std::string name, remarksLeftOut, starsLeftOut;

    bool operator==(const Converted&) const = default;
};

void PrintTo(const Converted& c, std::ostream* os) {
    *os << '"' << c.qlm << "\" losses [" << c.name << "] [" << c.remarksLeftOut << "] ["
        << c.starsLeftOut << ']';
}

bool blank(char c) {
    return c == ' ' || c == '\t';
}

std::string trim(std::string_view text) {
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isSpectralType(const std::string& w) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (w.size() < 2 || std::string("obafgkm").find(lower(w[0])) == std::string::npos ||
        !digit(w[1]))
        return false;
    if (w.size() == 2)
        return true;
    return w.size() > 3 && w[2] == '.' && std::all_of(w.begin() + 3, w.end(), digit);
}

bool isStarSize(const std::string& w) {
    static const std::vector<std::string> sizes = {"ia", "ib", "ii",  "iii", "iv",
                                                   "v",  "vi", "vii", "d"};
    std::string l;
    for (const char c : w)
        l += lower(c);
    const auto single = [](const std::string& s) {
        return std::find(sizes.begin(), sizes.end(), s) != sizes.end();
    };
    if (single(l))
        return true;
    for (std::size_t i = 1; i + 1 < l.size(); ++i)
        if (l[i] == '-' || l[i] == '/')
            return single(l.substr(0, i)) && single(l.substr(i + 1));
    return false;
}

// Remarks in their 12 characters: runs of blanks made one, cut after the last whole code; the
// codes left out as the text has them.
std::string remarksInColumn(std::string_view value, std::string& leftOut) {
    const std::string text = trim(value);
    if (text == "-")
        return "";
    std::string collapsed;
    std::vector<std::size_t> from; // where each collapsed character stands in the text
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (blank(text[i]) && i > 0 && blank(text[i - 1]))
            continue;
        from.push_back(i);
        collapsed += blank(text[i]) ? ' ' : text[i];
    }
    if (collapsed.size() <= 12)
        return collapsed;
    std::size_t kept = 12;
    if (collapsed[12] != ' ' && collapsed.rfind(' ', 11) != std::string::npos)
        kept = collapsed.rfind(' ', 11);
    leftOut = trim(std::string_view(text).substr(from[kept]));
    return collapsed.substr(0, kept);
}

// Star entries: a spectral type and its size one entry, any other word one, the first three
// kept, each filled out to four, one blank between, cut to 21 characters.
std::string starEntries(std::string_view stellar, std::string& leftOut) {
    struct Word {
        std::size_t at;
        std::string text;
    };
    std::vector<Word> words;
    for (std::size_t i = 0; i < stellar.size();) {
        if (blank(stellar[i])) {
            ++i;
            continue;
        }
        Word word{i, ""};
        while (i < stellar.size() && !blank(stellar[i]))
            word.text += stellar[i++];
        words.push_back(word);
    }
    if (words.size() == 1 && words[0].text == "-")
        return "";
    std::string out;
    std::size_t w = 0;
    for (std::size_t entries = 0; entries < 3 && w < words.size() && out.size() < 21; ++entries) {
        std::string entry = words[w++].text;
        if (isSpectralType(entry) && w < words.size() && isStarSize(words[w].text))
            entry += " " + words[w++].text;
        entry.resize(std::max<std::size_t>(entry.size(), 4), ' ');
        out += (entries > 0 ? " " : "") + entry;
    }
    if (w < words.size())
        leftOut = trim(stellar.substr(words[w].at));
    return out.substr(0, std::min<std::size_t>(out.size(), 21));
}

// The long way: the ruler line of the world, then the ruler re-layout.
Converted longWay(const WorldFields& world) {
    Converted c;
    std::string line(ColumnsReach, ' ');
    const auto put = [&line](Column column, const std::string& value) {
        for (std::size_t i = 0; i < value.size() && i < column.length; ++i)
            line[column.start + i] = value[i];
    };
    const std::string name = trim(world[Field::Name]);
    if (name.size() > NameColumn.length)
        c.name = name;
    put(NameColumn, name);
    put(HexColumn, trim(world[Field::Hex]));
    put(UwpColumn, trim(world[Field::Uwp]));
    put(RemarksColumn, remarksInColumn(world[Field::Remarks], c.remarksLeftOut));
    put(PbgColumn, trim(world[Field::Pbg]));
    std::replace(line.begin(), line.begin() + StarsStart, '\t', ' ');
    const std::string stars = starEntries(world[Field::Stellar], c.starsLeftOut);
    line.replace(StarsStart, stars.size(), stars);
    line.resize(StarsStart + std::max<std::size_t>(stars.size(), 15));
    c.qlm = convertLine(line);
    return c;
}

Converted directWay(const WorldFields& world) {
    Converted c;
    std::array<char, ConvertedLineRoom> line;
    WorldLosses losses;
    c.qlm.assign(line.data(), writeConvertedWorld(line, world, &losses));
    c.name = losses.name;
    c.remarksLeftOut = losses.remarksLeftOut;
    c.starsLeftOut = losses.starsLeftOut;
    return c;
}

std::string describe(const WorldFields& world) {
    std::string text;
    for (const std::string_view value : world.values)
        text += '[' + std::string(value) + ']';
    return text;
}

// Awkward values for each field, in Field's order: short, long, blanks and tabs inside and
// around, exactly the column's width and one more.
const std::vector<std::vector<std::string>> AwkwardValues = {
    {"", "Vireo", " \tVireo \t", "Quorin Gate Nexus", "Quorin\tGate", "Fourteen chars",
     "Fifteen chars!!", "A", "  ", "\t", "-"},
    {"0101", " 0101 ", "01015", "", "1", "01\t1", "\t3240"},
    {"B867754-8", " B867754-8\t", "B8677", "B867754-8XYZ", "", "B86 754-8", "\tB"},
    {"", "-", " - ", "- x", "Ni Ri", " Ni \t  Ri\tLo ", "Ba De Po Va Ic Lt", "Ba De He Po Tz",
     "Ni Ri Lo Phxy Ag", "Sa(Vargrsteppe)", "Twelve chars", "Twelve chars more",
     "Ni  Ri\t\tLo Ph Hi In", "abcdefghijkl m", "abcdefghijk lm", "abcdefghij  klm", "\t\t",
     "Ni Ri Lo Ph\t\tHi"},
    {"123", "1234", " 1 ", "1\t3", "", "\t", "X?A"},
    {},
};

// Stellar data of every width: types with sizes in either case, sizes between two, words that
// are no star, long words, blanks and tabs between and around.
std::string randomStellar(std::mt19937& random) {
    static const char* const words[] = {
        "G2", "V",  "III", "BD",    "D",    "M3.5",         "K7", "-",    "VII",
        "Ia", "x",  "G9",  "F0.",   "iv-v", "Ib",           "k5", "IV/V", "VI-",
        "NS", "DM", "M0V", "B1.25", "II",   "Longwordhere", "A0", "o9",   "Twenty-one-characters"};
    static const char* const gaps[] = {" ", "  ", "\t", " \t  "};
    const std::size_t count = random() % 9;
    std::string stellar = random() % 3 == 0 ? gaps[random() % 4] : "";
    for (std::size_t w = 0; w < count; ++w)
        stellar +=
            std::string(w > 0 ? gaps[random() % 4] : "") + words[random() % std::size(words)];
    if (random() % 4 == 0)
        stellar += std::string(random() % 70, ' ');
    return stellar;
}

TEST(WorldRoute, AwkwardWorldsComeOutAsTheLongWayLaysThem) {
    std::mt19937 random(40);
    for (int n = 0; n < 30000 && !HasFailure(); ++n) {
        std::vector<std::string> values(FieldCount);
        for (std::size_t f = 0; f + 1 < FieldCount; ++f)
            values[f] = AwkwardValues[f][random() % AwkwardValues[f].size()];
        values[static_cast<std::size_t>(Field::Stellar)] = randomStellar(random);
        WorldFields world;
        for (std::size_t f = 0; f < FieldCount; ++f)
            world.values[f] = values[f];
        EXPECT_EQ(directWay(world), longWay(world)) << describe(world);
    }
}

// Every world that the layouts read from a listing: rows of a column or delimited listing, and
// lines of any other as the field pattern takes them and as the ruler's columns cut them.
std::vector<std::vector<std::string>> worldsIn(const std::string& listing) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < listing.size();) {
        std::size_t end = listing.find('\n', at);
        end = end == std::string::npos ? listing.size() : end;
        std::string line = listing.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        at = end + 1;
    }
    std::vector<std::vector<std::string>> worlds;
    const auto keep = [&worlds](const WorldFields& world) {
        worlds.emplace_back(world.values.begin(), world.values.end());
    };
    LayoutDetector detector;
    std::optional<DetectedLayout> layout;
    for (const std::string& line : lines) {
        if (!layout) {
            layout = detector.take(line);
            continue;
        }
        if (auto* columns = std::get_if<ColumnLayout>(&*layout)) {
            bool placed = true;
            keep(columns->readRow(line, placed));
        } else if (auto* delimited = std::get_if<DelimitedLayout>(&*layout)) {
            keep(delimited->readRow(line, true));
        } else {
            if (const std::optional<WorldFields> world = matchWorldFields(line))
                keep(*world);
            WorldFields cut;
            cut[Field::Name] = sliceAt(line, NameColumn.start, NameColumn.length);
            cut[Field::Hex] = sliceAt(line, HexColumn.start, HexColumn.length);
            cut[Field::Uwp] = sliceAt(line, UwpColumn.start, UwpColumn.length);
            cut[Field::Remarks] = sliceAt(line, RemarksColumn.start, RemarksColumn.length);
            cut[Field::Pbg] = sliceAt(line, PbgColumn.start, PbgColumn.length);
            cut[Field::Stellar] = sliceAt(line, StarsStart, std::string::npos);
            keep(cut);
        }
    }
    return worlds;
}

TEST(WorldRoute, EveryWorldOfTheFixturesAndSamplesComesOutAsTheLongWayLaysIt) {
    std::vector<std::filesystem::path> files;
#ifdef SEC2QLM_SAMPLE_LISTINGS
    const char* const samples = SEC2QLM_SAMPLE_LISTINGS;
#else
    const char* const samples = nullptr;
#endif
    for (const char* folder : {SEC2QLM_FIXTURES, samples})
        if (folder && std::filesystem::is_directory(folder))
            for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
    std::size_t worlds = 0;
    for (const std::filesystem::path& file : files) {
        for (const std::vector<std::string>& values : worldsIn(testing::readFile(file.string()))) {
            WorldFields world;
            for (std::size_t f = 0; f < FieldCount; ++f)
                world.values[f] = values[f];
            EXPECT_EQ(directWay(world), longWay(world)) << file << ": " << describe(world);
            ++worlds;
            if (HasFailure())
                return;
        }
    }
    EXPECT_GT(worlds, 0u);
    std::cout << worlds << " worlds of " << files.size() << " listings\n";
}

} // namespace
} // namespace sec2qlm
