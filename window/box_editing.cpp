/*
 * Works out what one edit makes of a few fixed-column lines, as a single replacement and a new
 * caret. The UTF-16 lines are turned into whole characters, the edit is carried out on a copy, and
 * copy and original are compared, so that the edit cases need not work out the replacement
 * themselves. Columns are units at the way in and out and characters in between. Nothing is kept
 * from one call to the next.
 */
#include "window/box_editing.h"

#include <algorithm>

namespace sec2qlm::form1 {
namespace {

constexpr char32_t Blank = U' ', LineEnd = U'\n';

bool isHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool isLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// A surrogate pair becomes one character: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A
// half without its partner stays a character of its own, so that units() gives it back unchanged.
std::u32string characters(std::u16string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (isHighSurrogate(c) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            out += static_cast<char32_t>(0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

void appendUtf16(std::u16string& out, char32_t c) {
    if (c >= 0x10000) {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
        out += static_cast<char16_t>(c);
    }
}

std::u16string units(std::u32string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (const char32_t c : text)
        appendUtf16(out, c);
    return out;
}

// The characters before a column counted in units; a column inside a pair counts its character.
std::size_t charactersBefore(std::u16string_view line, std::size_t column) {
    column = std::min(column, line.size());
    std::size_t count = 0;
    // The low half is passed over only behind its high half, which agrees with how characters()
    // pairs them; otherwise columns and characters would drift apart.
    for (std::size_t i = 0; i < column; ++i)
        if (!(isLowSurrogate(line[i]) && i > 0 && isHighSurrogate(line[i - 1])))
            ++count;
    return count;
}

// The way back from charactersBefore(): each character from 0x10000 up takes a second unit, so
// column 2 of a line that begins with one such character is unit 3.
std::size_t unitsBefore(std::u32string_view line, std::size_t column) {
    column = std::min(column, line.size());
    return column + static_cast<std::size_t>(std::count_if(
                        line.begin(), line.begin() + static_cast<std::ptrdiff_t>(column),
                        [](char32_t c) { return c >= 0x10000; }));
}

// Pasted text in lines, its tabs made blanks as the text lands from `column` on: a line end
// in any of its three forms parts two lines.
std::vector<std::u32string> pastedLines(std::u16string_view text, std::size_t column,
                                        bool eachFromColumn) {
    // One line from the start, so that back() is valid and empty text gives one empty line.
    std::vector<std::u32string> lines(1);
    std::size_t at = column;
    const std::u32string all = characters(text);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const char32_t c = all[i];
        if (c == U'\r' || c == U'\n') {
            if (c == U'\r' && i + 1 < all.size() && all[i + 1] == U'\n')
                ++i;
            lines.emplace_back();
            // Typed over, every line lands at the same column; inserted, the later lines begin at
            // the left edge, and their tab stops count from there.
            at = eachFromColumn ? column : 0;
        } else if (c == U'\t') {
            // From column 10 a tab takes 8 - 2 = 6 blanks to reach 16; at a stop it takes the full
            // 8.
            const std::size_t blanks = BoxTabStop - at % BoxTabStop;
            lines.back().append(blanks, Blank);
            at += blanks;
        } else {
            lines.back() += c;
            ++at;
        }
    }
    return lines;
}

// Lines keep their length: the first is blanked from the start column, the last up to the end
// column, those between whole. Columns past a line's end add nothing.
void blank(std::vector<std::u32string>& lines, BoxPlace start, BoxPlace end) {
    for (std::size_t i = start.line; i <= end.line && i < lines.size(); ++i) {
        std::u32string& line = lines[i];
        const std::size_t from = i == start.line ? std::min(start.column, line.size()) : 0;
        const std::size_t to = i == end.line ? std::min(end.column, line.size()) : line.size();
        if (from < to)
            std::fill(line.begin() + static_cast<std::ptrdiff_t>(from),
                      line.begin() + static_cast<std::ptrdiff_t>(to), Blank);
    }
}

void typeOver(std::u32string& line, std::size_t column, std::u32string_view text) {
    if (line.size() < column)
        line.append(column - line.size(), Blank);
    // Taken after the padding, since the unsigned difference would wrap on a shorter line. Typing
    // "xyz" at column 3 of "ABCDE" replaces two characters and lengthens the line to "ABCxyz".
    const std::size_t kept = std::min(text.size(), line.size() - column);
    line.replace(column, kept, text);
}

std::u32string joined(const std::vector<std::u32string>& lines) {
    std::u32string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            text += LineEnd;
        text += lines[i];
    }
    return text;
}

// The place of an offset into lines joined by line ends.
BoxPlace placeOf(const std::vector<std::u32string>& lines, std::size_t offset) {
    BoxPlace place;
    while (place.line + 1 < lines.size() && offset > lines[place.line].size()) {
        offset -= lines[place.line].size() + 1;
        ++place.line;
    }
    place.column = unitsBefore(lines[place.line], offset);
    return place;
}

// Only what differs is replaced: an undo, and a screen reader, see the few characters the
// user changed rather than the whole line.
BoxChange difference(const std::vector<std::u32string>& before,
                     const std::vector<std::u32string>& after, BoxPlace caret) {
    const std::u32string old = joined(before), now = joined(after);
    std::size_t head = 0;
    while (head < old.size() && head < now.size() && old[head] == now[head])
        ++head;
    std::size_t tail = 0;
    // The tail may not reach into the head: from "AA" to "AAA" the head takes 2 and leaves the
    // tail 0, so one "A" is inserted at 2. Unbounded, the tail would put `to` before `from`.
    while (tail < old.size() - head && tail < now.size() - head &&
           old[old.size() - 1 - tail] == now[now.size() - 1 - tail])
        ++tail;
    BoxChange change;
    change.from = placeOf(before, head);
    change.to = placeOf(before, old.size() - tail);
    change.text = units(std::u32string_view(now).substr(head, now.size() - tail - head));
    // The caret is measured in the new lines, `from` and `to` in the old ones.
    change.caret = {caret.line, unitsBefore(after[caret.line], caret.column)};
    return change;
}

} // namespace

std::size_t boxLinesTouched(BoxPlace start, BoxPlace end, BoxEdit edit, std::u16string_view text) {
    // The start must not lie below the end, as the subtraction is unsigned.
    const std::size_t selected = end.line - start.line + 1;
    switch (edit) {
    case BoxEdit::Type:
    case BoxEdit::Paste:
        // Column 0 will do, since the column alters only the blanks for tabs, not the number of
        // lines. A closing line end counts here, though typedOver() drops it.
        return std::max(selected, pastedLines(text, 0, true).size());
    case BoxEdit::Enter:
        // One line more, so that the caret has the next line to go to.
        return selected + 1;
    case BoxEdit::Backspace:
    case BoxEdit::Delete:
        break;
    }
    return selected;
}

BoxChange typedOver(const std::vector<std::u16string>& given, BoxPlace start, BoxPlace end,
                    BoxEdit edit, std::u16string_view text) {
    std::vector<std::u32string> lines;
    for (const std::u16string& line : given)
        lines.push_back(characters(line));
    if (lines.empty())
        lines.emplace_back();
    const auto clampedTo = [&](BoxPlace place) {
        place.line = std::min(place.line, lines.size() - 1);
        place.column = charactersBefore(given.empty() ? u"" : given[place.line], place.column);
        return place;
    };
    if (end.line < start.line || (end.line == start.line && end.column < start.column))
        std::swap(start, end);
    // From here on the columns count characters, until difference() turns them back into units.
    start = clampedTo(start);
    end = clampedTo(end);
    // Judged after clamping: columns 5 to 9 of a three-character line both become 3, which is no
    // selection.
    const bool selection = !(start == end);
    std::vector<std::u32string> after = lines;
    BoxPlace caret = start;

    switch (edit) {
    case BoxEdit::Type:
    case BoxEdit::Paste: {
        // Blanked first, so that text shorter than the selection leaves blanks behind it: "x" over
        // "BCD" in "ABCDE" gives "Ax  E".
        blank(after, start, end);
        std::vector<std::u32string> pieces = pastedLines(text, start.column, true);
        // A line end that closes what was copied is where the copy stopped, not a line to type.
        if (pieces.size() > 1 && pieces.back().empty())
            pieces.pop_back();
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            const std::size_t line = start.line + k;
            // Pieces go down one line at a time, so the line is at most one past the last and a
            // single new one is enough.
            if (line == after.size())
                after.emplace_back();
            typeOver(after[line], start.column, pieces[k]);
        }
        caret = {start.line + pieces.size() - 1, start.column + pieces.back().size()};
        break;
    }
    case BoxEdit::Backspace:
    case BoxEdit::Delete:
        if (selection) {
            // The caret stays at the start of the selection for both keys.
            blank(after, start, end);
        } else if (edit == BoxEdit::Backspace && start.column > 0) {
            // At column 0 Backspace does nothing, and at a line's end neither does Delete: lines
            // are never joined.
            caret.column = start.column - 1;
            after[start.line][caret.column] = Blank;
        } else if (edit == BoxEdit::Delete && start.column < after[start.line].size()) {
            // The caret goes on past the blank, so that Delete held clears a field.
            after[start.line][start.column] = Blank;
            caret.column = start.column + 1;
        }
        break;
    case BoxEdit::Enter:
        // On the last line handed in the caret stays at the end of the selection. The text is
        // unchanged either way.
        caret = end.line + 1 < after.size() ? BoxPlace{end.line + 1, 0} : end;
        break;
    }
    return difference(lines, after, caret);
}

// Unlike typedOver(), this keeps a closing line end: "A\n" stays as it is.
std::u16string pastedText(std::u16string_view text, std::u16string_view line, std::size_t column) {
    const std::vector<std::u32string> pieces =
        pastedLines(text, charactersBefore(line, column), false);
    return units(joined(pieces));
}

std::optional<std::size_t> lineAsked(std::string_view typed, std::size_t lines) {
    const std::size_t first = typed.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return std::nullopt;
    typed = typed.substr(first, typed.find_last_not_of(' ') + 1 - first);
    std::size_t line = 0;
    for (const char c : typed) {
        // Testing the number before each further digit keeps a long entry from overflowing: with
        // 50 lines, "512" is refused at the 2, as 51 is already too large.
        if (c < '0' || c > '9' || line > lines)
            return std::nullopt;
        line = line * 10 + static_cast<std::size_t>(c - '0');
    }
    // Catches zero and a number that only its last digit made too large. Leading zeros do no harm:
    // "007" gives 6.
    if (line < 1 || line > lines)
        return std::nullopt;
    return line - 1;
}

// A column past the line's end counts as its end, so a three-character line gives at most 4.
std::size_t characterColumn(std::u16string_view line, std::size_t column) {
    return charactersBefore(line, column) + 1;
}

} // namespace sec2qlm::form1
