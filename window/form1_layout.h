// What the window looks like, with no toolkit in it: its controls, their places in twips, the
// captions, shortcuts and fonts, how they follow the window as it grows, and how the box's
// characters stand for the document's bytes. Every view of the window draws it from here.
//
// Sections: the caption and help line; the controls as described; the title and access keys;
// the status line's caret; the Tab order and fonts; arrange() (the places for a window's
// size); the timing of progress; the box's pieces and its text.
#pragma once

#include "conversion/version.h"
#include "conversion/windows1252.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sec2qlm::form1 {

inline constexpr std::string_view Caption = "Conversion to QLM File Format (Version 2)";
inline constexpr std::string_view HelpCaption = "Help: see README.md";
// The page's help line opens its help beside the form: a page has no README to see.
inline constexpr std::string_view PageHelpCaption = "Help";

// 1440 twips make an inch: fifteen to a pixel at 96 dots per inch.
inline constexpr int TwipsPerInch = 1440;

struct Twips {
    int left, top, width, height;
};

// How a control follows the window when it is made larger than its smallest size.
enum class Follows {
    Nothing,   // stays where it is
    Grows,     // grows by what the window grew
    Down,      // moves down by what the window grew
    DownRight, // moves down and right, keeping to the right edge
    DownWider, // moves down, and grows by what the window grew past its smallest width
};

enum class ControlKind {
    Button,
    TextBox,
    Picture,
    Label,
    Link, // a line of text that opens something, and takes the focus once, as a button does
};

struct Control {
    std::string_view name;
    ControlKind kind;
    std::string_view caption; // empty where the program sets it
    Twips area;
    Follows follows;
    char shortcut = 0;              // the letter that Ctrl takes for the command
    std::string_view spokenAs = {}; // what a screen reader names it, where its caption says not
};

// The window's inside at its opening size, which is also its smallest.
inline constexpr int ClientWidth = 7275, ClientHeight = 3585;

inline constexpr Control Picture1{
    "Picture1", ControlKind::Picture, "", {120, 120, 6975, 2295}, Follows::Grows,
    0,          "No listing loaded"};
// The output box, over the picture: shown while there is a conversion.
inline constexpr Control Text2{
    "Text2", ControlKind::TextBox,          "Text2", {120, 120, 6975, 2295}, Follows::Grows,
    0,       "Conversion in the QLM layout"};
// A hidden box of the original form, kept so that Tab visits what it always did.
inline constexpr Control Text1{
    "Text1", ControlKind::TextBox, "Text1", {120, 120, 1695, 1095}, Follows::Nothing,
    0,       "Unused box"};
inline constexpr Control Command1{
    "Command1", ControlKind::Button, "Load UWP or SEC File", {120, 2520, 2175, 495}, Follows::Down,
    'O'};
inline constexpr Control Command2{"Command2",         ControlKind::Button,
                                  "Save As QLM File", {2520, 2520, 2175, 495},
                                  Follows::Down,      'S'};
inline constexpr Control Command3{
    "Command3", ControlKind::Button, "Quit", {4920, 2520, 2175, 495}, Follows::Down, 'Q'};
// The program's name and version, as every front end shows it and --version says it.
inline constexpr std::string_view VersionLabel = "sec2qlm " SEC2QLM_VERSION;
inline constexpr Control Label1{
    "Label1", ControlKind::Label, VersionLabel, {120, 3240, 2055, 255}, Follows::Down};
inline constexpr Control Label2{
    "Label2", ControlKind::Link, HelpCaption, {4920, 3240, 2295, 255}, Follows::DownRight};
// The status line between them, set by the program: where the caret stands while the box has
// the focus, else where the last save went.
inline constexpr Control Label3{
    "Label3", ControlKind::Label, "", {2235, 3240, 2625, 255}, Follows::DownWider, 0, "Status"};

// The window's title: its caption, after `first` (the listing, or the file saved) when there
// is one.
inline std::string titled(std::string_view first) {
    std::string title(first);
    if (!title.empty())
        title += " \u2013 ";
    return title.append(Caption);
}

// The caption with its access key marked as both toolkits mark it, '&' before the letter:
// Alt and the first letter of a command's caption press it.
inline std::string withAccessKey(const Control& control) {
    std::string caption(control.caption);
    if (control.kind == ControlKind::Button && !caption.empty())
        caption.insert(0, 1, '&');
    return caption;
}

// Answers to one question, each with an access key marked by '&' as both toolkits mark it:
// Alt and a letter press an answer. Each takes the first letter of its words that no answer
// before it took, else any letter of it that is free; a '&' of its own is doubled. The last
// answer (Cancel, in every question) chooses first, so that Alt+C is Cancel wherever it is.
inline std::vector<std::string> withAccessKeys(const std::vector<std::string>& answers) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    const auto isLetter = [&lower](char c) {
        return (lower(c) >= 'a' && lower(c) <= 'z') || (c >= '0' && c <= '9');
    };
    std::string taken;
    std::vector<std::string> marked(answers.size());
    for (std::size_t n = 0; n < answers.size(); ++n) {
        const std::size_t which = n == 0 ? answers.size() - 1 : n - 1;
        const std::string& answer = answers[which];
        std::size_t key = std::string::npos;
        const auto free = [&](std::size_t i) {
            return isLetter(answer[i]) && taken.find(lower(answer[i])) == std::string::npos;
        };
        for (std::size_t i = 0; i < answer.size() && key == std::string::npos; ++i)
            if ((i == 0 || answer[i - 1] == ' ') && free(i))
                key = i;
        for (std::size_t i = 0; i < answer.size() && key == std::string::npos; ++i)
            if (free(i))
                key = i;
        std::string out;
        for (std::size_t i = 0; i < answer.size(); ++i) {
            if (i == key || answer[i] == '&')
                out += '&';
            out += answer[i];
        }
        if (key != std::string::npos)
            taken += lower(answer[key]);
        marked[which] = std::move(out);
    }
    return marked;
}

// What the status line says of the caret while the box has the focus: its line and its column,
// both counted from 1 as the column ruler counts, and whether typing replaces what stands there.
inline constexpr std::string_view CaretLine = "Ln ", CaretColumn = ", Col ",
                                  CaretOvertype = ", Overtype", CaretInsert = ", Insert";
inline std::string caretPlace(std::size_t line, std::size_t column, bool overtype) {
    std::string place(CaretLine);
    place.append(std::to_string(line)).append(CaretColumn).append(std::to_string(column));
    return place.append(overtype ? CaretOvertype : CaretInsert);
}
// The box types over until the user switches: with Insert, or with a key that a screen reader
// leaves alone (Orca and NVDA take Insert for their own).
inline constexpr bool BoxTypesOver = true;
inline constexpr char OvertypeKeyLetter = 'O';                      // with Ctrl and Shift
inline constexpr char FindKeyLetter = 'F', GoToLineKeyLetter = 'G'; // with Ctrl; F3 finds again
// What the box says of itself, to a screen reader as the focus comes to it after a Load, and
// as its tooltip.
inline constexpr std::string_view BoxKeys =
    "Typing replaces what stands there, so no column moves; Ctrl+Shift+O or Insert switches to "
    "inserting and back. Ctrl+F finds, F3 finds again, Ctrl+G goes to a line.";
// While the box has the caret, what the program has to say (what the conversion shown lost to
// the QLM columns) stands after the caret's place, so that it is seen with the conversion.
inline constexpr std::string_view StatusAfterCaret = " \u2013 ";
inline std::string withStatus(std::string caret, std::string_view status) {
    if (!status.empty())
        caret.append(StatusAfterCaret).append(status);
    return caret;
}
// The widest it says for a listing as large as the box holds, in a box that can type over or
// one that cannot: the status line is made this wide.
inline std::string widestCaretPlace(bool overtype) {
    return caretPlace(99999, 999, overtype);
}

// The help window's title.
inline constexpr std::string_view HelpTitle = "sec2qlm Help";

// The order in which Tab visits the controls that take the focus.
inline constexpr std::array<const Control*, 6> TabOrder = {&Command1, &Text1,    &Text2,
                                                           &Command2, &Command3, &Label2};

// The output box's font: Courier at 9.75 points, or the nearest fixed-pitch face there is.
// Windows has Courier only as a bitmap face that does not scale, so there Courier New comes
// first.
inline constexpr double BoxFontPoints = 9.75;
// The box's size is described for a desktop font of ReferenceFontPoints, the toolkits' usual;
// a user who chose a larger or smaller font gets the box's in proportion.
inline constexpr double ReferenceFontPoints = 9;
inline constexpr double boxFontPointsFor(double userPoints) {
    return userPoints > 0 ? BoxFontPoints * userPoints / ReferenceFontPoints : BoxFontPoints;
}
inline constexpr std::array<std::string_view, 4> BoxFontFaces = {
    "Courier", "Nimbus Mono PS", "Liberation Mono", "DejaVu Sans Mono"};
inline constexpr std::string_view BoxFontFaceOnWindows = "Courier New";
// The buttons' and labels' font where the toolkit has no default of its own (Win32).
inline constexpr int ControlFontPoints = 9;

// Every control, in the order of the places arrange() gives.
inline constexpr std::array<const Control*, 9> AllControls = {
    &Picture1, &Text2, &Text1, &Command1, &Command2, &Command3, &Label1, &Label2, &Label3};

struct Size {
    int width = 0, height = 0;
};

// Where the controls stand, and the smallest the window's inside may be.
struct Arrangement {
    std::array<Twips, AllControls.size()> at{}; // in the order of AllControls
    Size smallest;
};

// Lays the window out for an inside of `client`, in the units of `toUnits` (which turns twips
// into them). `needs` holds, in the order of AllControls, what each control needs to show its
// caption whole at the user's font (nothing where the described size does). The described
// layout is the smallest: a button or label grows to its caption, the buttons after it move
// along the row and the window's smallest size grows with them; a window made larger than
// that gives the room to the box, the buttons and labels keeping to its bottom edge and the
// help label to its right.
template <typename ToUnits>
Arrangement arrange(Size client, const std::array<Size, AllControls.size()>& needs,
                    ToUnits toUnits) {
    enum { Load = 3, Save, Quit, Version, Help, Status }; // places in AllControls
    Arrangement out;
    for (std::size_t i = 0; i < AllControls.size(); ++i) {
        const Twips a = AllControls[i]->area;
        out.at[i] = {toUnits(a.left), toUnits(a.top), toUnits(a.width), toUnits(a.height)};
    }
    std::array<Twips, AllControls.size()>& at = out.at;
    const std::array<Twips, AllControls.size()> d = at; // as described
    const Size described{toUnits(ClientWidth), toUnits(ClientHeight)};
    const auto right = [](const Twips& t) { return t.left + t.width; };
    const int rightMargin = described.width - right(d[Quit]);
    const int helpMargin = described.width - right(d[Help]);
    const int gapBeforeStatus = d[Status].left - right(d[Version]);
    const int gapAfterStatus = d[Help].left - right(d[Status]);

    // The buttons' row, each as wide as its caption needs, the gaps between them kept.
    const int buttonHeight =
        std::max({at[Load].height, needs[Load].height, needs[Save].height, needs[Quit].height});
    for (int b = Load; b <= Quit; ++b) {
        if (b > Load)
            at[b].left = right(at[b - 1]) + d[b].left - right(d[b - 1]);
        at[b].width = std::max(at[b].width, needs[b].width);
        at[b].height = buttonHeight;
    }
    // The labels' row: the version, the status line after it, the help line at the right.
    const int labelHeight = std::max(
        {at[Version].height, needs[Version].height, needs[Help].height, needs[Status].height});
    for (const int l : {Version, Help, Status}) {
        at[l].width = std::max(at[l].width, needs[l].width);
        at[l].top += buttonHeight - d[Load].height;
        at[l].height = labelHeight;
    }
    // The status line's words stand clear of the version's by half a line's height at least:
    // at a large font the version's text fills its label, and the two would read as one.
    at[Status].left = std::max(right(at[Version]) + gapBeforeStatus,
                               at[Version].left + needs[Version].width + labelHeight / 2);
    out.smallest.width =
        std::max({described.width, right(at[Quit]) + rightMargin,
                  right(at[Status]) + gapAfterStatus + at[Help].width + helpMargin});
    out.smallest.height =
        described.height + (buttonHeight - d[Load].height) + (labelHeight - d[Version].height);

    const Size inside{std::max(client.width, out.smallest.width),
                      std::max(client.height, out.smallest.height)};
    const int grownX = inside.width - described.width;
    const int grownY = inside.height - out.smallest.height;
    for (std::size_t i = 0; i < AllControls.size(); ++i) {
        Twips& t = at[i];
        switch (AllControls[i]->follows) {
        case Follows::Nothing:
            break;
        case Follows::Grows:
            t.width += grownX;
            t.height += grownY;
            break;
        case Follows::Down:
            t.top += grownY;
            break;
        case Follows::DownRight:
            t.top += grownY;
            t.left = inside.width - (described.width - right(d[i])) - t.width;
            break;
        case Follows::DownWider:
            t.top += grownY;
            t.width += inside.width - out.smallest.width;
            break;
        }
    }
    return out;
}

// Work in the background is looked at this often, and shows its progress, with a Cancel,
// once it has lasted this long: quick work ends unseen.
inline constexpr int ProgressPollMs = 25;
inline constexpr int ProgressDelayMs = 400;

// A conversion goes into the box a piece at a time, each ending at a line end, so that the
// window paints and answers between pieces: filled at once, a box of 8 MB holds a window for
// half a second (Qt) to several seconds (Win32 under Wine). Each toolkit's box has a piece of
// its own size, measured:
//   Qt         some 10 ms a piece of 256 KiB.
//   Win32      a rich edit box takes about a microsecond a byte under Wine, whatever it holds
//              already (an edit box there took 150-250 ms a piece once it held a few MB, of
//              any size), so the piece is small; a smaller one would add more time a piece than
//              it saves.
inline constexpr std::size_t BoxPieceBytes = 256 * 1024;
inline constexpr std::size_t RichEditPieceBytes = 16 * 1024;
// A box's text is taken out this many characters at a time, the window answering between
// pieces. Taken out at once, 8 MB held the Qt window 95-131 ms and the Win32 window 200-250 ms
// under Wine; a piece of this size takes either some 25 ms.
inline constexpr long BoxReadCharacters = 1024 * 1024;

inline std::vector<std::string_view> piecesForTheBox(std::string_view document,
                                                     std::size_t pieceBytes = BoxPieceBytes) {
    std::vector<std::string_view> pieces;
    while (!document.empty()) {
        std::size_t end = document.size();
        if (end > pieceBytes) {
            const std::size_t lineEnd = document.find('\n', pieceBytes - 1);
            end = lineEnd == std::string_view::npos ? document.size() : lineEnd + 1;
        }
        pieces.push_back(document.substr(0, end));
        document.remove_prefix(end);
    }
    return pieces;
}

// The box's text and the document's bytes: one character for each byte by the Windows-1252
// table (windows1252.h), and back, a character the table lacks becoming UnmappedByte. `Char`
// is a UTF-16 code unit of the toolkit's text.
// How the toolkit's text ends a line; each is CR LF in the document.
enum class LineEnds {
    Returns,    // a carriage return, whatever the document held (a Win32 rich edit box)
    Separators, // a separator character, U+2029 or U+2028 (Qt)
    Pairs,      // CR LF, a lone CR or LF being the character it is (the page's editor)
};

template <typename Char> struct BoxText {
    // What a zero byte shows as: itself, or a stand-in where the toolkit's text cannot hold it.
    Char nulAs = 0;
    LineEnds lineEnds = LineEnds::Returns;

    // Writes bytes.size() characters to `out`.
    void ofBytes(std::string_view bytes, Char* out) const {
        static const std::array<Char, 256> characters = [] {
            std::array<Char, 256> table{};
            for (std::size_t b = 0; b < table.size(); ++b)
                table[b] = static_cast<Char>(characterOfByte(static_cast<unsigned char>(b)));
            return table;
        }();
        for (const char b : bytes)
            *out++ = b == '\0' ? nulAs : characters[static_cast<unsigned char>(b)];
    }

    std::string bytesOf(std::basic_string_view<Char> text) const {
        constexpr char16_t ParagraphSeparator = 0x2029, LineSeparator = 0x2028;
        const auto high = [](Char c) { return c >= 0xD800 && c <= 0xDBFF; };
        const auto low = [](Char c) { return c >= 0xDC00 && c <= 0xDFFF; };
        std::string bytes;
        bytes.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            const Char c = text[i];
            if (c == nulAs) {
                bytes += '\0';
            } else if ((lineEnds == LineEnds::Separators &&
                        (c == ParagraphSeparator || c == LineSeparator)) ||
                       (lineEnds == LineEnds::Returns && c == u'\r') ||
                       (lineEnds == LineEnds::Pairs && c == u'\r' && i + 1 < text.size() &&
                        text[i + 1] == u'\n')) {
                bytes += "\r\n";
                // A box asked for CR LF gives the same line end.
                if (lineEnds != LineEnds::Separators && i + 1 < text.size() && text[i + 1] == u'\n')
                    ++i;
            } else if (c < 0x80) {
                bytes += static_cast<char>(c); // the same in both tables, and most of a text
            } else if (high(c) && i + 1 < text.size() && low(text[i + 1])) {
                bytes += UnmappedByte; // one character, one byte
                ++i;
            } else {
                bytes += static_cast<char>(
                    byteOfCharacter(static_cast<char32_t>(c)).value_or(UnmappedByte));
            }
        }
        return bytes;
    }
};

} // namespace sec2qlm::form1
