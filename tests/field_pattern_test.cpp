// The field pattern for listings without a ruler, held to a backtracking regular expression
// engine on lines where that engine can be trusted, and run on lines where it cannot.

#include "conversion/field_pattern.h"
#include "conversion/windows1252.h"
#include "reference_pattern.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace sec2qlm {
namespace {

void expectSameMatch(const std::string& line) {
    const std::optional<WorldFields> expected = testing::referenceMatch(line);
    const std::optional<WorldFields> found = matchWorldFields(line);
    ASSERT_EQ(found.has_value(), expected.has_value()) << '"' << line << '"';
    if (!found)
        return;
    for (std::size_t f = 0; f < FieldCount; ++f) {
        std::string_view got = found->values[f];
        std::string_view want = expected->values[f];
        if (f == static_cast<std::size_t>(Field::Stellar))
            got = trimmed(got);
        EXPECT_EQ(got, want) << "field " << f << " of \"" << line << '"';
    }
}

TEST(FieldPattern, MatchesWorldLinesAsABacktrackingEngineWould) {
    const char* const lines[] = {
        "Vireo Station 0101 B867754-8  N Ni Ri            A 520 Na F0 V",
        "Morwenna Deep Reach Outpost 2214 D7A5321-6    Fl Lo Ni                 302 --  K1 V M6 V",
        "Stillmere     0417 E310210-8    Lo Va              707 Na M3 V",
        "0101 B867754-8 N 0123456789 520 Na",              // empty name, shortest remarks
        "Name 0101 B867754-8 N 012345678 520 Na",          // remarks short of ten: the second form
        "Regina 0101 A788899-C N Ri 703 Im F7 V",          // one blank apart
        "Empty 0101 A788899-C N  703 Im F7 V",             // no remarks
        "Dual 0101 A788899-C N Ri Pa Ph Hi 703 ImDd F7 V", // an allegiance of four
        "Twin 1111 B867754-8  N Ni 2222 C867754-8  S Ri Ag Ni Lo  A 101 Im", // two hexes
        "Zoned 0101 B867754-8 N Ni Ri Lo Hi  A 520 Na",                      // zone, then pbg
        "Zoned 0101 B867754-8 N Ni Ri Lo Hi A  A  520 Na",                   // zone-like remarks
        "Tabs\t0101\tB867754-8\t\tN\tNi Ri Ag Lo\t\tA\t520\tNa\tK7 III\t",
        "Dash 0101 B867754-8 - Ni Ri Lo Hi 520 -- -",
        "Ask  0101 ??????\?-? * Ni Ri Lo Hi  ?X? A? M2",
        "Rebel 0101 B867754-8 r Ni Ri Lo Hi 5A0 Na",
        "Lower 0101 b867754-8 N Ni Ri Lo Hi 520 Na",    // UWP in lower case
        "Three 0101 B867754-8    N Ni Ri Lo Hi 520 Na", // three blanks before base
        "Long 0101 B867754-8 N Ni Ri Lo Hi 520 Na F0 V M1 V trailing words  \t ",
        "# 0101 B867754-8 N Ni Ri Lo Hi 520 Na", // matches; the reader skips it
        "",
        "                                                          ",
        "0101 B867754-8 N Ni Ri Lo Hi 520", // no allegiance
    };
    for (const char* line : lines)
        expectSameMatch(line);
}

// A random line in the shape of a world, each piece drawn near the pattern's edges: separators
// of none to three blanks or tabs, bases and zones that are blanks, remarks that hold zone
// letters, digits and more separators, pieces that are sometimes missing or broken.
std::string worldLikeLine(std::mt19937& random) {
    const auto pick = [&random](std::initializer_list<const char*> choices) {
        return std::string(choices.begin()[random() % choices.size()]);
    };
    const auto separator = [&] {
        return pick({" ", " ", " ", "  ", "  ", "\t", " \t", "", "   "});
    };
    std::string line = pick({"", "Vireo", "Cold Anvil ", "0101 ", "Twin 2222 B8"});
    // Now and then a long name, which moves every piece after it past the 64-character blocks
    // that the matcher looks at lines in, at every offset.
    if (random() % 3 == 0)
        line = std::string("Aa 0101 ").substr(0, random() % 9) +
               std::string(random() % 180, "x \t1"[random() % 4]) + line;
    line += separator() + pick({"0101", "3240", "1910", "012"});
    line += separator() + pick({"B867754-8", "X00?000-0", "?A3421-9", "C5A3421-9", "B86775-48"});
    line += separator() + pick({"N", " ", "r", "-", "*", "S", "0"});
    line += separator();
    const int words = 2 + static_cast<int>(random() % 5);
    for (int i = 0; i < words; ++i)
        line += pick({"Ni", "Ri Lo", "A", "G", "-", "520", "Na", " ", "  ", "\t", "Hi In"}) +
                separator();
    line += pick({"", " A", "  R", "\t-", " ", "G "});
    line += separator() + pick({"520", "9F?", "X0A", "703", "5G0"});
    line += separator() + pick({"Na", "--", "Zh", "a?", "Im", "-a"});
    line += separator() + pick({"", "F0 V", "M2 III  K1 V", " - ", "x \t"});
    return line;
}

TEST(FieldPattern, AgreesWithTheEngineOnRandomWorldLikeLines) {
    std::mt19937 random(7);
    int matched = 0;
    for (int n = 0; n < 20000 && !HasFailure(); ++n) {
        const std::string line = worldLikeLine(random);
        expectSameMatch(line);
        matched += matchWorldFields(line) ? 1 : 0;
    }
    // Both outcomes are well represented, so neither side of the comparison goes untried.
    EXPECT_GT(matched, 1500) << matched;
    EXPECT_LT(matched, 18000);
}

TEST(FieldPattern, SkipsBlankAndMarkedLines) {
    for (const char* line : {"", " \t ", "# c", "$ d", "@ e"})
        EXPECT_TRUE(isSkippedByFieldPattern(line)) << line;
    for (const char* line : {" # c", "Vireo", "x$"})
        EXPECT_FALSE(isSkippedByFieldPattern(line)) << line;
}

TEST(FieldPattern, LongLinesTakeOnePassAndNoStack) {
    // Far beyond what a recursive engine survives. The greedy name takes everything before
    // the last hex that the rest allows.
    const std::string world = " 0101 B867754-8 N Ni Ri Lo Hi 520 Na F0 V";
    const std::string longName = std::string(50'000'000, 'x') + world;
    std::optional<WorldFields> found = matchWorldFields(longName);
    ASSERT_TRUE(found);
    EXPECT_EQ((*found)[Field::Name].size(), 50'000'001u); // with the blank before the hex
    EXPECT_EQ((*found)[Field::Pbg], "520");

    const std::string longStellar = world + std::string(50'000'000, ' ') + "tail";
    found = matchWorldFields(longStellar);
    ASSERT_TRUE(found);
    EXPECT_EQ(trimmed((*found)[Field::Stellar]).substr(0, 4), "F0 V");

    // Blanks everywhere: every position starts a run that a zone might end.
    EXPECT_FALSE(matchWorldFields(std::string(50'000'000, ' ')));
    EXPECT_FALSE(matchWorldFields("0101 B867754-8 N" + std::string(50'000'000, ' ') + "520"));
}

TEST(Windows1252, EveryByteHasOneCharacterAndComesBack) {
    for (int b = 0; b < 256; ++b) {
        const char32_t c = characterOfByte(static_cast<unsigned char>(b));
        EXPECT_EQ(byteOfCharacter(c), static_cast<unsigned char>(b)) << b;
    }
    EXPECT_EQ(characterOfByte(0x80), U'\u20AC');
    EXPECT_EQ(characterOfByte(0x9C), U'\u0153');
    EXPECT_EQ(characterOfByte(0x81), U'\u0081'); // undefined in Windows-1252: its own code
    // A C1 control is what a byte of the table became on its way through another encoding:
    // it goes back to that byte.
    EXPECT_EQ(byteOfCharacter(U'\u0096'), 0x96);
    EXPECT_EQ(byteOfCharacter(U'\u4E00'), std::nullopt);
}

TEST(Windows1252, ALineIsReadCharacterByCharacterWhateverItMixes) {
    const struct {
        std::string_view line;
        std::string_view expected;
    } cases[] = {
        {"plain", "plain"},
        {"Ferr\xC3\xA9 \xC5\x93 \xE2\x82\xAC", "Ferr\xE9 \x9C \x80"},
        {"\xE4\xB8\x80\xF0\x9F\x98\x80", "??"}, // outside the table: one '?' each
        {"\xC2\x81", "\x81"},                   // an undefined five keeps its byte
        {"\xC2\x96", "\x96"},                   // a C1 control: the byte of its value
        {"Ferr\xE9", "Ferr\xE9"},               // single bytes stay as they are
        // UTF-8 and Windows-1252 in one line: each as what it is, one character each.
        {"Z\xC3\xBCrich \x96 Bern", "Z\xFCrich \x96 Bern"},
        {"\xC0\xAF", "\xC0\xAF"},         // overlong: two single bytes
        {"\xED\xA0\x80", "\xED\xA0\x80"}, // a surrogate: three
        {"\xE2\x82", "\xE2\x82"},         // cut short
        // Accents composed as NFC composes them, where the table has the letter.
        {"Cafe\xCC\x81", "Caf\xE9"},
        {"Zu\xCC\x88rich", "Z\xFCrich"},
        {"S\xCC\x8C", "\x8A"},
        {"Y\xCC\x88", "\x9F"},
        {"q\xCC\x81", "q?"}, // no such letter: the accent is one character the table lacks
        {"\xCC\x81"
         "e",
         "?e"}, // an accent on nothing
    };
    for (const auto& c : cases)
        EXPECT_EQ(singleBytesOf(c.line), c.expected) << c.line;
}

} // namespace
} // namespace sec2qlm
