// A listing's bytes as text: the encoding told by a byte-order mark (UTF-16 decoded to UTF-8),
// and the text split into lines. What the lines say is the reader's business
// (listing_reader.h); this knows only bytes, characters and line ends.
//
//   MaxLineLength   how much of a line is read
//   PieceTraits     what a piece of text holds (only ASCII, perhaps quotes or tabs), found in
//                   one pass
//   UTF-8 helpers   a code point written, and one taken from the front of a text
//   TextDecoder     bytes to text, by the byte-order mark
//   LineSplitter    text to whole lines, whatever the pieces' bounds
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace sec2qlm {

// Lines longer than this are read up to here: no layout has a column beyond it, and it bounds
// memory for any input, a file without a single line end included.
inline constexpr std::size_t MaxLineLength = 64 * 1024;

// What a piece of text holds; the default claims nothing.
struct PieceTraits {
    bool ascii = false; // no byte past 0x7F
    bool quotes = true; // perhaps a double quote
    bool tabs = true;   // perhaps a tab
};

// No byte past 0x7F.
bool isAscii(std::string_view text);
// What a whole piece of text holds, found in one pass, so that most pieces need no look at each
// line; whether it has quotes is looked for only when `quotesMatter`, tabs only when
// `tabsMatter`.
PieceTraits traitsOf(std::string_view text, bool quotesMatter, bool tabsMatter);

// Appends the UTF-8 form of a code point.
void appendUtf8(std::string& out, char32_t c);
// Decodes the UTF-8 sequence at the front of `text` (which must not be empty), moving past it;
// nothing, and `text` as it was, when the bytes there are not a valid sequence.
std::optional<char32_t> takeUtf8Character(std::string_view& text);

// Turns a listing's bytes into text, piece by piece. One that starts with a UTF-16 byte-order
// mark (either order) is decoded to UTF-8, an unpaired surrogate or a unit cut short becoming
// U+FFFD; any other is taken as the bytes it is.
class TextDecoder {
public:
    // The text of the next bytes, valid until the next call. The first two bytes are held back
    // until the byte-order mark is known.
    std::string_view decode(std::string_view bytes);
    // The input has ended: what was held back.
    std::string_view finish();

    // After finish(): the text ended inside a UTF-16 character (a stray byte, or the first half
    // of a pair), which was left out.
    bool cutShort() const { return cutShort_; }

    bool isUtf16() const {
        return encoding_ == Encoding::Utf16Le || encoding_ == Encoding::Utf16Be;
    }
    // The first bytes, up to two: what tells a UTF-16 text without a byte-order mark.
    std::string_view head() const { return head_; }
    // The first bytes as they came, up to four: what tells UTF-32, with its mark or without.
    std::string_view start() const { return start_; }

private:
    enum class Encoding { Unknown, Bytes, Utf16Le, Utf16Be };

    std::string_view decodeUtf16(std::string_view bytes);

    Encoding encoding_ = Encoding::Unknown;
    std::string head_;            // the listing's first bytes, as far as a byte-order mark
    std::string start_;           // its first four bytes, kept only to be looked at
    std::string text_;            // a piece decoded, or the first piece with its head
    std::optional<char> oddByte_; // UTF-16: the first byte of a unit split between pieces
    char16_t highSurrogate_ = 0;  // UTF-16: the first unit of a pair, waiting for the second
    bool cutShort_ = false;
};

inline constexpr char DosEndOfFile = '\x1A';

// Splits text into lines, pieces of any size in: CR LF, LF and a lone CR each end a line, and a
// last line without a line end still counts, less a DOS end-of-file mark (^Z) that ends the
// text. A line that runs on from one piece into the next
// is kept (up to MaxLineLength bytes) until it ends.
//
// `Lines` receives them:
//   void line(std::string_view line, std::string_view readable, const PieceTraits& traits);
//     a whole line without its line end; `readable` starts where the line starts and runs on
//     to the end of the buffer that holds it, which lets a conversion copy whole columns
//   bool lineStart(std::string_view bytes, std::size_t lengthSoFar);
//     bytes of a line that runs on past its piece; false ends the text there
//   bool stopped() const;   the text is to be read no further
//   bool quotesMatter() const;   whether PieceTraits::quotes is worth finding
//   bool tabsMatter() const;     and PieceTraits::tabs
class LineSplitter {
public:
    template <typename Lines> void split(std::string_view text, Lines& lines);
    // The text has ended: a pending last line without a line end is handed on now.
    template <typename Lines> void finish(Lines& lines);

private:
    template <typename Lines> void keepPartial(std::string_view bytes, Lines& lines);

    std::string partial_; // start of a line that runs on into the next piece
    bool hasPartial_ = false;
    bool afterCr_ = false; // the last byte seen ended a line with CR; an LF next belongs to it
};

template <typename Lines> void LineSplitter::keepPartial(std::string_view bytes, Lines& lines) {
    if (!lines.lineStart(bytes, partial_.size() + bytes.size()))
        return;
    hasPartial_ = true;
    const std::size_t room = MaxLineLength - std::min(partial_.size(), MaxLineLength);
    partial_.append(bytes.substr(0, room));
}

template <typename Lines> void LineSplitter::split(std::string_view text, Lines& lines) {
    if (text.empty())
        return;
    const PieceTraits traits = traitsOf(text, lines.quotesMatter(), lines.tabsMatter());
    const char* pos = text.data();
    const char* const end = pos + text.size();
    if (afterCr_) {
        afterCr_ = false;
        if (*pos == '\n')
            ++pos;
    }
    // The next CR and the next LF are each remembered until passed, so that the bytes are not
    // searched again at every line for a line end that they do not use.
    const auto find = [end](const char* from, char c) {
        const void* at = std::memchr(from, c, static_cast<std::size_t>(end - from));
        return at ? static_cast<const char*>(at) : end;
    };
    const char* nextCr = find(pos, '\r');
    const char* nextLf = find(pos, '\n');
    while (pos != end) {
        if (nextCr < pos)
            nextCr = find(pos, '\r');
        if (nextLf < pos)
            nextLf = find(pos, '\n');
        const char* const eol = std::min(nextCr, nextLf);
        if (eol == end) {
            keepPartial({pos, static_cast<std::size_t>(end - pos)}, lines);
            return;
        }
        if (lines.stopped())
            return;
        const std::string_view piece(pos, static_cast<std::size_t>(eol - pos));
        if (hasPartial_) {
            keepPartial(piece, lines);
            lines.line(partial_, partial_, PieceTraits{}); // begun in an earlier piece
            partial_.clear();
            hasPartial_ = false;
        } else {
            lines.line(piece, {pos, static_cast<std::size_t>(end - pos)}, traits);
        }
        if (lines.stopped())
            return;
        pos = eol + 1;
        if (*eol == '\r') {
            if (pos == end)
                afterCr_ = true;
            else if (*pos == '\n')
                ++pos;
        }
    }
}

template <typename Lines> void LineSplitter::finish(Lines& lines) {
    // A DOS end-of-file mark (^Z) as the text's very last byte belongs to no line: on a line of
    // its own it would be read as one more world.
    if (hasPartial_ && !partial_.empty() && partial_.back() == DosEndOfFile) {
        partial_.pop_back();
        hasPartial_ = !partial_.empty();
    }
    if (hasPartial_ && !lines.stopped())
        lines.line(partial_, partial_, PieceTraits{});
    partial_.clear();
    hasPartial_ = false;
    afterCr_ = false;
}

} // namespace sec2qlm
