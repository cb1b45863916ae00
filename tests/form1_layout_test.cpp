// The form's rules that every view draws from: access keys for answers, the status line's
// words for the caret, the box's font at the user's size, and the status line's place.

#include "window/form1_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sec2qlm::form1 {
namespace {

TEST(Form1Layout, EveryAnswerToAQuestionGetsAKeyOfItsOwn) {
    const struct {
        std::vector<std::string> answers, marked;
    } cases[] = {
        {{"Replace", "Cancel"}, {"&Replace", "&Cancel"}},
        {{"Convert", "Cancel"}, {"C&onvert", "&Cancel"}}, // Alt+C is Cancel in every question
        {{"Save", "Quit Without Saving", "Cancel"}, {"&Save", "&Quit Without Saving", "&Cancel"}},
        {{"Save As QLM File", "Cancel"}, {"&Save As QLM File", "&Cancel"}},
        {{"Save", "Save As"}, {"S&ave", "&Save As"}},
        {{"a", "A & B"}, {"a", "&A && B"}}, // nothing left for the first; its '&' kept as text
    };
    for (const auto& c : cases)
        EXPECT_EQ(withAccessKeys(c.answers), c.marked) << c.answers.front();
}

TEST(Form1Layout, TheCaretIsPlacedAsTheRulerCountsColumns) {
    EXPECT_EQ(caretPlace(1, 1, false), "Ln 1, Col 1, Insert");
    EXPECT_EQ(caretPlace(12, 80, true), "Ln 12, Col 80, Overtype");
}

TEST(Form1Layout, TheBoxFontFollowsTheUsersSize) {
    EXPECT_DOUBLE_EQ(boxFontPointsFor(ReferenceFontPoints), BoxFontPoints);
    EXPECT_DOUBLE_EQ(boxFontPointsFor(18), 2 * BoxFontPoints);
    EXPECT_DOUBLE_EQ(boxFontPointsFor(-1), BoxFontPoints); // a font sized in pixels only
}

// The status line stands between the version and the help line, whatever they need, and takes
// the room a wider window gives; the window grows to hold the three.
TEST(Form1Layout, TheStatusLineKeepsBetweenTheOtherLabels) {
    enum { Version = 6, Help = 7, Status = 8 };
    ASSERT_EQ(AllControls[Status], &Label3);
    const auto same = [](int twips) { return twips; };
    const auto right = [](const Twips& t) { return t.left + t.width; };
    std::array<Size, AllControls.size()> needs{};
    for (const Size wide : {Size{}, Size{3000, 400}}) {
        needs[Version] = needs[Help] = needs[Status] = wide;
        for (const int width : {0, ClientWidth + 5000}) {
            const Arrangement a = arrange({width, 0}, needs, same);
            const int inside = std::max(width, a.smallest.width);
            EXPECT_LT(right(a.at[Version]), a.at[Status].left);
            EXPECT_LT(right(a.at[Status]), a.at[Help].left);
            EXPECT_LE(right(a.at[Help]), inside);
            EXPECT_GE(a.at[Status].width, std::max(Label3.area.width, wide.width));
            EXPECT_EQ(a.at[Status].top, a.at[Help].top);
            if (width > a.smallest.width) {
                EXPECT_EQ(a.at[Help].left - right(a.at[Status]),
                          Label2.area.left - right(Label3.area));
            }
        }
    }
    // A version whose text just fills its label at a large font: the status line's words stand
    // half a line's height after it, not a few pixels.
    needs[Version] = {Label1.area.width - 10, 800};
    needs[Help] = needs[Status] = {};
    const Arrangement large = arrange({0, 0}, needs, same);
    EXPECT_GE(large.at[Status].left, large.at[Version].left + needs[Version].width + 400);
    // At the described size, the places are the described ones.
    const Arrangement described = arrange({ClientWidth, ClientHeight}, {}, same);
    EXPECT_EQ(described.smallest.width, ClientWidth);
    EXPECT_EQ(described.at[Status].left, Label3.area.left);
    EXPECT_EQ(described.at[Status].width, Label3.area.width);
}

// The box is filled a piece at a time: every piece but the last ends a line, and together they
// are the document, whatever its line ends.
TEST(Form1Layout, TheBoxIsFilledInWholeLines) {
    const std::string lines = "0101 Aa\r\n0102 Bb\r\n0103 Cc\r\n0104 Dd";
    const struct {
        std::string document;
        std::size_t pieceBytes;
        std::size_t pieces;
    } cases[] = {
        {"", 4, 0},         {lines, 1, 4},    {lines, 9, 4},
        {lines, 10, 2},     {lines, 1000, 1}, {"one line, no end", 3, 1},
        {"a\n\n\nb", 1, 4},
    };
    for (const auto& c : cases) {
        const std::vector<std::string_view> pieces = piecesForTheBox(c.document, c.pieceBytes);
        EXPECT_EQ(pieces.size(), c.pieces) << c.document << " by " << c.pieceBytes;
        std::string whole;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (i + 1 < pieces.size()) {
                EXPECT_EQ(pieces[i].back(), '\n') << c.document << " by " << c.pieceBytes;
            }
            whole += pieces[i];
        }
        EXPECT_EQ(whole, c.document);
    }
}

// Each toolkit's box ends a line its own way; every way is CR LF again in the document, and a
// zero byte comes back where the box could not hold it.
TEST(Form1Layout, EveryBoxGivesBackTheDocumentsLineEnds) {
    const std::string document("0101 A\xE9\r\n\0x\r\n", 13);
    const struct {
        LineEnds lineEnds;
        std::u16string shown; // as the toolkit gives the text back
    } cases[] = {
        {LineEnds::Returns, u"0101 A\u00E9\r\u2400x\r"},
        {LineEnds::Returns, u"0101 A\u00E9\r\n\u2400x\r\n"},
        {LineEnds::Separators, u"0101 A\u00E9\u2029\u2400x\u2029"},
        {LineEnds::Pairs, u"0101 A\u00E9\r\n\u2400x\r\n"},
    };
    for (const auto& c : cases) {
        const BoxText<char16_t> box{0x2400, c.lineEnds};
        std::u16string text(document.size(), u'?');
        box.ofBytes(document, text.data());
        EXPECT_EQ(text, u"0101 A\u00E9\r\n\u2400x\r\n"); // a byte is a character
        EXPECT_EQ(box.bytesOf(c.shown), document) << static_cast<int>(c.lineEnds);
    }
    // An editor that parts lines at CR LF only gives back a lone CR or LF as it stands.
    const BoxText<char16_t> pairs{0x2400, LineEnds::Pairs};
    EXPECT_EQ(pairs.bytesOf(u"a\rb\nc\r\n"), "a\rb\nc\r\n");
}

} // namespace
} // namespace sec2qlm::form1
