// The re-layout of one ruler line into the QLM columns, on lines of every shape.
#include "conversion/line_layout.h"

#include <gtest/gtest.h>

#include <string>

namespace sec2qlm {
namespace {

std::string blanks(std::size_t n) {
    return std::string(n, ' ');
}

// The characters before the stars of a real world line: exactly 58 of them.
const std::string WorldPrefix = "Veyra         0127 C867754-8    Ni Ri              520 Na ";

TEST(SliceAt, ClampsToTheText) {
    EXPECT_EQ(sliceAt("abcdef", 1, 3), "bcd");
    EXPECT_EQ(sliceAt("abcdef", 4, 10), "ef");
    EXPECT_EQ(sliceAt("abcdef", 6, 1), "");
    EXPECT_EQ(sliceAt("abcdef", 99, 1), "");
    EXPECT_EQ(sliceAt("", 0, 4), "");
}

TEST(ConvertLine, PutsEveryFieldInItsQlmColumn) {
    // No blanks and a different character at every position, so any shifted column shows.
    const std::string line =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!#$%&()*+,-./:;<=>?@";
    const std::string expected = std::string("OPQR") + "   "   // hex
                                 + "ABCDEFGHIJKLMN" + "      " // name
                                 + "TUVWXYZab" + "       "     // uwp
                                 + "ghijklmnopqr" + "   "      // remarks
                                 + "z01" + "   "               // pbg
                                 + "6789!#$%&()*+,-./:;<="     // stars: three full cells
                                 + blanks(19);
    EXPECT_EQ(convertLine(line), expected);
    EXPECT_EQ(expected.size(), FullLineLength);
}

TEST(ConvertLine, RealWorldLineKeepsNameBlanksAndPadsStarCells) {
    const std::string line = "Quorin        0135 A9C6A87-D    Hi In              215 Na F9 V G9 D ";
    const std::string expected = std::string("0135") + "   " + "Quorin        " + "      " +
                                 "A9C6A87-D" + "       " + "Hi In       " + "   " + "215" + "   " +
                                 "F9 V   G9 D   " + blanks(19);
    EXPECT_EQ(convertLine(line), expected);
}

struct ShortLineCase {
    const char* what;
    std::string line;
    std::string expected;
};

void PrintTo(const ShortLineCase& c, std::ostream* os) {
    *os << c.what;
}

class ConvertShortLine : public ::testing::TestWithParam<ShortLineCase> {};

TEST_P(ConvertShortLine, ShiftsWhatFollowsAShortSlice) {
    EXPECT_EQ(convertLine(GetParam().line), GetParam().expected) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConvertShortLine,
    ::testing::Values(
        ShortLineCase{"empty line: only the blank runs", "", blanks(41)},
        ShortLineCase{"ten characters", "Abcdefghij", blanks(3) + "Abcdefghij" + blanks(38)},
        ShortLineCase{"line ends inside hex", "Veyra         01",
                      "01" + blanks(3) + "Veyra         " + blanks(38)},
        ShortLineCase{"eighty blanks: both width tests see blanks", blanks(80), blanks(104)},
        ShortLineCase{"bytes above 0x7F and NUL are single characters",
                      std::string("N\xE9\xFF\0me", 5) + blanks(9) + "0101",
                      "0101" + blanks(3) + std::string("N\xE9\xFF\0me", 5) + blanks(9) +
                          blanks(38)}));

struct StarCase {
    std::string fromStars; // the line from position 58 on
    std::size_t w1;
    std::size_t w2;
    std::string stars;
};

void PrintTo(const StarCase& c, std::ostream* os) {
    *os << '"';
    for (char ch : c.fromStars)
        *os << (ch == '\t' ? std::string("\\t") : std::string(1, ch));
    *os << '"';
}

class StarCells : public ::testing::TestWithParam<StarCase> {};

TEST_P(StarCells, WidthsAndCellsFollowTheBlanks) {
    const StarCase& c = GetParam();
    const std::string line = WorldPrefix + c.fromStars;
    ASSERT_EQ(WorldPrefix.size(), StarsStart);
    EXPECT_EQ(cellWidth(line, StarsStart), c.w1);
    EXPECT_EQ(cellWidth(line, StarsStart + c.w1), c.w2);

    const std::string converted = convertLine(line);
    const std::size_t starsAt = 64; // where the stars stand when every earlier field is full
    ASSERT_EQ(converted.size(), starsAt + c.stars.size() + 19);
    EXPECT_EQ(converted.substr(starsAt, c.stars.size()), c.stars);
    EXPECT_EQ(converted.substr(starsAt + c.stars.size()), blanks(19));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StarCells,
    ::testing::Values(
        StarCase{"G2 V M3 V", 5, 7, "G2 V   M3 V"},
        StarCase{"G2 V M3 V M5 V", 5, 5, "G2 V   M3 V   M5 V"},
        StarCase{"K7 III F5 IV M2 V", 7, 6, "K7 III F5 IV  M2 V"},
        StarCase{"A0 V  K2 III  M1 V", 5, 7, "A0 V    K2 III  M1 V"},
        StarCase{"DB M3 V", 6, 7, "DB M3  V"},
        // The line ends right after the first entry's blank: the next cells are empty.
        StarCase{"G2 V ", 5, 7, "G2 V   "},
        // A last entry with no blank after it is not filled out to seven characters.
        StarCase{"K7 III", 7, 7, "K7 III"},
        // Nothing past the third cell is carried.
        StarCase{"G2 V M3 V M5 V K1 V", 5, 5, "G2 V   M3 V   M5 V K1"},
        // Only code 32 is a blank: a tab does not end an entry.
        StarCase{"G2\tV\tM3 V", 7, 7, "G2\tV\tM3 V"}, StarCase{"", 7, 7, ""}));

TEST(CellWidth, PositionPastTheEndIsNotABlank) {
    EXPECT_EQ(cellWidth("abcd", 0), 7u);
    EXPECT_EQ(cellWidth("abcd ", 0), 5u);
    EXPECT_EQ(cellWidth("abcde ", 0), 6u);
    EXPECT_EQ(cellWidth("abc", 10), 7u);
}

} // namespace
} // namespace sec2qlm
