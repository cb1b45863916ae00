// Editing the box, whose lines are fixed columns: what an edit makes of the lines it touches,
// apart from any toolkit. Typing over (the box's usual mode), no edit moves a column: typed and
// pasted text replaces as many characters as it brings, what Backspace and Delete take away
// becomes blanks, and Enter goes to the next line without splitting this one.
//
// Places are counted as every toolkit counts them, in UTF-16 units; the rule itself counts
// characters, so that a character outside the Basic Multilingual Plane (saved as one '?') takes
// one column, as it does in the file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sec2qlm::form1 {

// A place in the lines handed in: a line, counted from the first of them, and a column.
struct BoxPlace {
    std::size_t line = 0, column = 0;
    friend bool operator==(const BoxPlace&, const BoxPlace&) = default;
};

enum class BoxEdit { Type, Paste, Backspace, Delete, Enter };

// What an edit makes of the lines: the text from `from` to `to` gives way to `text` (its lines
// parted by '\n'), and the caret goes to `caret`. An edit that changes nothing has from == to
// and no text: the caret may still move.
struct BoxChange {
    BoxPlace from, to;
    std::u16string text;
    BoxPlace caret;
    bool changes() const { return !(from == to) || !text.empty(); }
};

// A tab in pasted text takes the blanks to the next stop, as in the listings.
inline constexpr std::size_t BoxTabStop = 8;

// The lines an edit may touch, from the first line of the selection: the view hands in these,
// or as many as the box has.
std::size_t boxLinesTouched(BoxPlace start, BoxPlace end, BoxEdit edit, std::u16string_view text);

// The edit typed over the lines: `start` and `end` bound the selection (equal for none).
BoxChange typedOver(const std::vector<std::u16string>& lines, BoxPlace start, BoxPlace end,
                    BoxEdit edit, std::u16string_view text = {});

// Pasted text as it goes into the box when it is inserted, not typed over: tabs become blanks
// from `line`'s column `column`, and every line end ('\r\n', '\r' or '\n') one '\n'.
std::u16string pastedText(std::u16string_view text, std::u16string_view line, std::size_t column);

// The line that Go To Line was given, counted from 0: digits, blanks around them allowed,
// from 1 to `lines`. Nothing for anything else.
std::optional<std::size_t> lineAsked(std::string_view typed, std::size_t lines);

// The column as the status line says it, counted from 1 in characters.
std::size_t characterColumn(std::u16string_view line, std::size_t column);

} // namespace sec2qlm::form1
