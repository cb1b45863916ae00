// Typing over the box's fixed columns: each edit, applied as a view applies it, leaves every
// column after it where it stood.
#include "window/box_editing.h"

#include <gtest/gtest.h>

namespace {

using sec2qlm::form1::BoxChange;
using sec2qlm::form1::BoxEdit;
using sec2qlm::form1::BoxPlace;

// Three invented worlds, columns as the QLM has them.
const std::vector<std::u16string> Worlds = {
    u"0101 Vireo       B867754-8  Ni",
    u"0102 Tamsin      C540000-0  De",
    u"0103 Orrick      A788899-C  Hi",
};

// Gives the place's offset in the lines joined by single newlines, counted in UTF-16 units. With
// Worlds, {1, 4} is 30 + 1 + 4 = 35, since the first line has 30 units. The place must be on a
// line that exists.
std::size_t offsetOf(const std::vector<std::u16string>& lines, BoxPlace place) {
    std::size_t offset = 0;
    // The 1 stands for the newline that applied puts between two lines; the two functions must
    // agree on it.
    for (std::size_t i = 0; i < place.line; ++i)
        offset += lines[i].size() + 1;
    return offset + place.column;
}

// What a view does with a change: replace its range, keep the rest.
std::vector<std::u16string> applied(const std::vector<std::u16string>& lines,
                                    const BoxChange& change) {
    std::u16string text;
    // The newline goes before each line but the first. One after the last line would come back as
    // an extra empty line when the text is split again.
    for (std::size_t i = 0; i < lines.size(); ++i)
        text += (i > 0 ? u"\n" : u"") + lines[i];
    // Both offsets are measured on the lines as they were, before the replacement shifts anything.
    // The subtraction is unsigned, so from must not come after to, or the length would wrap and
    // the replacement would run to the end of the text.
    const std::size_t from = offsetOf(lines, change.from), to = offsetOf(lines, change.to);
    text.replace(from, to - from, change.text);
    // Starting with one empty line gives back() something to append to, and makes a text without
    // newlines come out as one line.
    std::vector<std::u16string> out(1);
    for (const char16_t c : text)
        if (c == u'\n')
            out.emplace_back();
        else
            out.back() += c;
    return out;
}

// One edit of Worlds and its expected outcome. Equal start and end mean a bare caret, and a
// selection may be given in either direction. The expected caret may stand on a line that the edit
// itself adds, as {3, 30} does.
struct Case {
    const char* what;
    BoxPlace start, end;
    BoxEdit edit;
    std::u16string text;
    std::vector<std::u16string> after;
    BoxPlace caret;
};

TEST(BoxEditing, NoEditTypedOverMovesAColumn) {
    // Each case starts from the unedited Worlds. In the paste of three lines, the final line end
    // starts no fourth one, so the caret ends at {2, 8}, three past column 5. In the paste past
    // the end, the added line gets 28 blanks so that "Fl" stands under "Ga". The pasted tab
    // follows an "A" at column 5, so it fills columns 6 and 7 up to the stop at 8.
    const Case cases[] = {
        {"a typed character replaces one",
         {0, 5},
         {0, 5},
         BoxEdit::Type,
         u"W",
         {u"0101 Wireo       B867754-8  Ni", Worlds[1], Worlds[2]},
         {0, 6}},
        {"a paste replaces as many as it brings",
         {0, 17},
         {0, 17},
         BoxEdit::Paste,
         u"X9",
         {u"0101 Vireo       X967754-8  Ni", Worlds[1], Worlds[2]},
         {0, 19}},
        {"a selection typed over: the rest of it blanks",
         {0, 5},
         {0, 10},
         BoxEdit::Type,
         u"Q",
         {u"0101 Q           B867754-8  Ni", Worlds[1], Worlds[2]},
         {0, 6}},
        {"a selection made backwards is the same selection",
         {0, 10},
         {0, 5},
         BoxEdit::Type,
         u"Q",
         {u"0101 Q           B867754-8  Ni", Worlds[1], Worlds[2]},
         {0, 6}},
        {"Backspace blanks the character before",
         {0, 10},
         {0, 10},
         BoxEdit::Backspace,
         u"",
         {u"0101 Vire        B867754-8  Ni", Worlds[1], Worlds[2]},
         {0, 9}},
        {"Backspace at a line's start joins nothing",
         {1, 0},
         {1, 0},
         BoxEdit::Backspace,
         u"",
         Worlds,
         {1, 0}},
        {"Delete blanks the character at the caret and goes past it",
         {0, 5},
         {0, 5},
         BoxEdit::Delete,
         u"",
         {u"0101  ireo       B867754-8  Ni", Worlds[1], Worlds[2]},
         {0, 6}},
        {"Delete at a line's end joins nothing",
         {0, 30},
         {0, 30},
         BoxEdit::Delete,
         u"",
         Worlds,
         {0, 30}},
        {"Delete over lines blanks them and keeps their ends",
         {0, 28},
         {1, 4},
         BoxEdit::Delete,
         u"",
         {u"0101 Vireo       B867754-8    ", u"     Tamsin      C540000-0  De", Worlds[2]},
         {0, 28}},
        {"Enter goes to the next line's start without splitting",
         {0, 12},
         {0, 12},
         BoxEdit::Enter,
         u"",
         Worlds,
         {1, 0}},
        {"Enter on the last line stays", {2, 3}, {2, 3}, BoxEdit::Enter, u"", Worlds, {2, 3}},
        {"a paste of lines types over the same columns below",
         {0, 5},
         {0, 5},
         BoxEdit::Paste,
         u"Ash\r\nBay\nCob\r\n",
         {u"0101 Asheo       B867754-8  Ni", u"0102 Baysin      C540000-0  De",
          u"0103 Cobick      A788899-C  Hi"},
         {2, 8}},
        {"lines pasted past the end are added",
         {2, 28},
         {2, 28},
         BoxEdit::Paste,
         u"Ga\rFl",
         {Worlds[0], Worlds[1], u"0103 Orrick      A788899-C  Ga",
          u"                            Fl"},
         {3, 30}},
        {"a pasted tab is blanks to the next stop",
         {0, 5},
         {0, 5},
         BoxEdit::Paste,
         u"A\tB",
         {u"0101 A  Bo       B867754-8  Ni", Worlds[1], Worlds[2]},
         {0, 9}},
        {"typing past the line's end lengthens it",
         {1, 29},
         {1, 29},
         BoxEdit::Paste,
         u"eX",
         {Worlds[0], u"0102 Tamsin      C540000-0  DeX", Worlds[2]},
         {1, 31}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the line numbers are compared, so the earlier line goes first, while two places on
        // one line may arrive with their columns in either order.
        const std::size_t touched = sec2qlm::form1::boxLinesTouched(
            c.start.line < c.end.line ? c.start : c.end,
            c.start.line < c.end.line ? c.end : c.start, c.edit, c.text);
        ASSERT_GE(touched, 1U);
        // Start and end go in unsorted, unlike above, so the backwards selection tests the
        // ordering done by typedOver itself.
        const BoxChange change = sec2qlm::form1::typedOver(Worlds, c.start, c.end, c.edit, c.text);
        // The resulting lines are compared, not the range, so these cases don't fix how narrow a
        // change must be.
        EXPECT_EQ(applied(Worlds, change), c.after);
        EXPECT_EQ(change.caret, c.caret);
        // An edit that leaves the text alone must also say so, rather than replace some text with
        // itself.
        if (c.after == Worlds) {
            EXPECT_FALSE(change.changes());
        }
    }
}

// Only what differs is replaced, so that one undo gives back exactly what was there.
TEST(BoxEditing, AChangeSpansOnlyWhatDiffers) {
    const BoxChange change = sec2qlm::form1::typedOver(Worlds, {1, 5}, {1, 5}, BoxEdit::Type, u"P");
    EXPECT_EQ(change.from, (BoxPlace{1, 5}));
    EXPECT_EQ(change.to, (BoxPlace{1, 6}));
    EXPECT_EQ(change.text, u"P");
    // Typing what is already there changes nothing but the caret.
    const BoxChange same = sec2qlm::form1::typedOver(Worlds, {1, 5}, {1, 5}, BoxEdit::Type, u"T");
    // The "T" of Tamsin already stands at column 5, so there is nothing to replace, yet the caret
    // still advances to 6.
    EXPECT_FALSE(same.changes());
    EXPECT_EQ(same.caret, (BoxPlace{1, 6}));
}

// A character outside the Basic Multilingual Plane is one character in the file, and one here.
TEST(BoxEditing, ACharacterOfTwoUnitsIsOneColumn) {
    // The pair fills units 5 and 6, so "r" is at unit 7 although it is the seventh character.
    const std::vector<std::u16string> line = {u"0101 \U0001F30Dreo     X"};
    // Typed over by one character: the pair goes, the columns after it stay.
    const BoxChange over = sec2qlm::form1::typedOver(line, {0, 5}, {0, 5}, BoxEdit::Type, u"V");
    // The line gets one unit shorter, but "X" still has 14 characters before it.
    EXPECT_EQ(applied(line, over)[0], u"0101 Vreo     X");
    // A pair typed over one character takes its one column, and the caret goes two units on.
    const BoxChange pair =
        sec2qlm::form1::typedOver(line, {0, 7}, {0, 7}, BoxEdit::Type, u"\U0001F30D");
    EXPECT_EQ(applied(line, pair)[0], u"0101 \U0001F30D\U0001F30Deo     X");
    EXPECT_EQ(pair.caret, (BoxPlace{0, 9}));
    // Characters are counted from 1 and a pair counts once: unit 7 has five characters and the
    // pair before it, which makes it column 7.
    EXPECT_EQ(sec2qlm::form1::characterColumn(line[0], 7), 7U);
    EXPECT_EQ(sec2qlm::form1::characterColumn(line[0], 5), 6U);
}

// Tab stops fall at multiples of 8, counted from the column where the paste begins. An "A" pasted
// at column 3 leaves the tab at 4, hence four blanks. After a line end the count restarts at 0, so
// the tab in the last case gives eight blanks whatever the starting column.
TEST(BoxEditing, AnInsertedPasteHasBlanksForTabsAndOneKindOfLineEnd) {
    const struct {
        std::u16string text;
        std::size_t column;
        std::u16string pasted;
    } cases[] = {
        {u"A\tB", 0, u"A       B"},
        {u"A\tB", 3, u"A    B"},
        {u"\t", 7, u" "},
        {u"one\r\ntwo\rthree\nfour", 2, u"one\ntwo\nthree\nfour"},
        {u"x\n\tz", 5, u"x\n        z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sec2qlm::form1::pastedText(c.text, u"0123456789", c.column), c.pasted);
}

TEST(BoxEditing, GoToLineTakesALineTheBoxHas) {
    // Typed numbers count from 1 and results from 0, so with 80000 lines "80000" gives 79999.
    // Blanks around the number are ignored, while trailing letters, a sign or a number too large
    // for the type give nothing.
    const struct {
        const char* typed;
        std::optional<std::size_t> line;
    } cases[] = {{"1", 0},
                 {" 42 ", 41},
                 {"80000", 79999},
                 {"0", std::nullopt},
                 {"80001", std::nullopt},
                 {"", std::nullopt},
                 {"4a", std::nullopt},
                 {"-3", std::nullopt},
                 {"99999999999999999999999", std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(sec2qlm::form1::lineAsked(c.typed, 80000), c.line) << c.typed;
}

} // namespace
