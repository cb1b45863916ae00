// Turning a listing's bytes into text: UTF-8 passed through, UTF-16 (by its byte-order mark or
// its zero bytes) decoded, and what a piece of text holds (ASCII, quotes) told at once.
//
//   characters     surrogates, UTF-8 continuation bytes, appendUtf8, takeUtf8Character
//   TextDecoder    decode, decodeUtf16, finish
#include "conversion/text_input.h"

#include "conversion/byte_words.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace sec2qlm {
namespace {

// The top bit of each of a word's eight bytes, set in a byte exactly when it is past 0x7F.
constexpr std::uint64_t HighBits = 0x8080808080808080;
constexpr char Quote = '"';

constexpr std::string_view Utf16LeMark = "\xFF\xFE";
constexpr std::string_view Utf16BeMark = "\xFE\xFF";
constexpr std::size_t MarkSize = 2;
constexpr char32_t ReplacementCharacter = 0xFFFD;

bool isHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

bool isContinuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

} // namespace

// ORs the whole text into one word, since a top bit once set stays set, and tests it once at the
// end. The tail's bytes all land in the lowest byte, which the mask covers too. Empty text counts
// as ASCII.
bool isAscii(std::string_view text) {
    std::uint64_t any = 0;
    std::size_t i = 0;
    for (; i + sizeof any <= text.size(); i += sizeof any)
        any |= loadWord(text.data() + i);
    for (; i < text.size(); ++i)
        any |= static_cast<unsigned char>(text[i]);
    return (any & HighBits) == 0;
}

namespace {

// Bytes below a line feed (0x0A), a tab among them, have their top bit set: a borrow that no
// byte of 0x0A or more needs, and line ends, which every piece has, do not. A byte past 0x7F
// may set it too: the top bits are masked once the words are passed.
constexpr std::uint64_t LineFeeds = 0x0A0A0A0A0A0A0A0A;
// For a tab, 0x09 - 0x0A wraps to 0xFF, and masking with ~0x09 leaves 0xF6, top bit set; a line
// feed gives 0. The borrow can mark the next byte up as well, which costs traitsOf only a needless
// search.
constexpr std::uint64_t belowLineFeed(std::uint64_t word) {
    return (word - LineFeeds) & ~word;
}

} // namespace

PieceTraits traitsOf(std::string_view text, bool quotesMatter, bool tabsMatter) {
    constexpr std::size_t Word = sizeof(std::uint64_t);
    std::uint64_t high = 0, quotes = 0, controls = 0;
    std::size_t i = 0;
    // This loop gathers control bytes too, so it also serves when both quotes and tabs matter;
    // without tabsMatter they are ignored below.
    if (quotesMatter) {
        for (; i + 2 * Word <= text.size(); i += 2 * Word) {
            const std::uint64_t a = loadWord(text.data() + i);
            const std::uint64_t b = loadWord(text.data() + i + Word);
            high |= a | b;
            quotes |= bytesEqual(a, Quote) | bytesEqual(b, Quote);
            controls |= belowLineFeed(a) | belowLineFeed(b);
        }
    } else if (tabsMatter) {
        std::uint64_t a = 0, b = 0, c = 0, d = 0; // four at a time, each on its own
        for (; i + 4 * Word <= text.size(); i += 4 * Word) {
            const std::uint64_t wa = loadWord(text.data() + i);
            const std::uint64_t wb = loadWord(text.data() + i + Word);
            const std::uint64_t wc = loadWord(text.data() + i + 2 * Word);
            const std::uint64_t wd = loadWord(text.data() + i + 3 * Word);
            a |= wa, b |= wb, c |= wc, d |= wd;
            controls |=
                belowLineFeed(wa) | belowLineFeed(wb) | belowLineFeed(wc) | belowLineFeed(wd);
        }
        high = a | b | c | d;
    } else {
        std::uint64_t a = 0, b = 0, c = 0, d = 0;
        for (; i + 4 * Word <= text.size(); i += 4 * Word) {
            a |= loadWord(text.data() + i);
            b |= loadWord(text.data() + i + Word);
            c |= loadWord(text.data() + i + 2 * Word);
            d |= loadWord(text.data() + i + 3 * Word);
        }
        high = a | b | c | d;
    }
    // What the block loop left over, searched bytewise: of 50 bytes, the 16-byte steps leave 2 and
    // the 32-byte steps 18.
    const std::string_view rest = text.substr(i);
    // Tabs are looked for again only in a piece that may have them.
    const bool mayHaveTabs =
        tabsMatter && ((controls & HighBits) != 0 || rest.find('\t') != std::string_view::npos);
    // A trait that was not asked for comes back false, which then does not mean that the text
    // lacks it. Other control characters also mark a word, so memchr has the last word on tabs.
    return {(high & HighBits) == 0 && isAscii(rest),
            quotesMatter && (quotes != 0 || rest.find(Quote) != std::string_view::npos),
            mayHaveTabs && std::memchr(text.data(), '\t', text.size()) != nullptr};
}

// The ranges follow the payload bits: 7, 11, 16 or 21. U+00E9 becomes 0xC0 | 3 and 0x80 | 0x29,
// the bytes C3 A9. The code point is not checked, so callers pass valid ones.
void appendUtf8(std::string& out, char32_t c) {
    const auto byte = [&out](char32_t b) { out += static_cast<char>(b); };
    if (c < 0x80) {
        byte(c);
    } else if (c < 0x800) {
        byte(0xC0 | (c >> 6));
        byte(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        byte(0xE0 | (c >> 12));
        byte(0x80 | ((c >> 6) & 0x3F));
        byte(0x80 | (c & 0x3F));
    } else {
        byte(0xF0 | (c >> 18));
        byte(0x80 | ((c >> 12) & 0x3F));
        byte(0x80 | ((c >> 6) & 0x3F));
        byte(0x80 | (c & 0x3F));
    }
}

std::optional<char32_t> takeUtf8Character(std::string_view& text) {
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t code = 0;
    // The smallest code point that needs this length; C0 80 would decode to 0, below 0x80, and is
    // refused as overlong.
    char32_t least = 0;
    if (lead < 0x80) {
        text.remove_prefix(1);
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, code = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code = lead & 0x07, least = 0x10000;
    } else {
        return std::nullopt;
    }
    // Checked before the loop, which indexes up to length - 1.
    if (text.size() < length)
        return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if (!isContinuation(byte(i)))
            return std::nullopt;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        code = (code << 6) | (byte(i) & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return std::nullopt;
    // The text moves only here and in the ASCII case, so each failure leaves it untouched.
    text.remove_prefix(length);
    return code;
}

std::string_view TextDecoder::decode(std::string_view bytes) {
    // Filled ahead of every return, so that it holds the raw bytes, mark included, whatever the
    // encoding and however small the pieces.
    if (start_.size() < 4)
        start_.append(bytes.substr(0, 4 - start_.size()));
    // The caller's own bytes, not a copy: the view lasts no longer than their buffer.
    if (encoding_ == Encoding::Bytes)
        return bytes;
    if (encoding_ == Encoding::Unknown) {
        // The mark may arrive one byte at a time, so only what head_ still lacks is taken.
        const std::size_t taken = std::min(MarkSize - head_.size(), bytes.size());
        head_.append(bytes.substr(0, taken));
        bytes.remove_prefix(taken);
        if (head_.size() < MarkSize)
            return {};
        if (head_ == Utf16LeMark) {
            encoding_ = Encoding::Utf16Le;
        } else if (head_ == Utf16BeMark) {
            encoding_ = Encoding::Utf16Be;
        } else {
            encoding_ = Encoding::Bytes;
            // The head was already removed from `bytes`, so it is put back in front, once. A
            // UTF-16 mark, by contrast, never reaches the text.
            text_.assign(head_).append(bytes);
            return text_;
        }
    }
    return decodeUtf16(bytes);
}

// A unit or surrogate pair may be split between pieces; oddByte_ and highSurrogate_ carry the
// halves to the next call, so pieces must come in order.
std::string_view TextDecoder::decodeUtf16(std::string_view bytes) {
    text_.clear();
    const auto take = [this](char first, char second) {
        const auto high =
            static_cast<unsigned char>(encoding_ == Encoding::Utf16Le ? second : first);
        const auto low =
            static_cast<unsigned char>(encoding_ == Encoding::Utf16Le ? first : second);
        const auto unit = static_cast<char16_t>(high << 8 | low);
        if (highSurrogate_ != 0) {
            // Cleared before the test, since the pending half is settled either way: paired, or
            // replaced.
            const char16_t pending = std::exchange(highSurrogate_, 0);
            if (isLowSurrogate(unit)) {
                // Each half holds ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600.
                appendUtf8(text_, 0x10000 + ((char32_t{pending} - 0xD800) << 10) + (unit - 0xDC00));
                return;
            }
            // Only the pending half is replaced; the current unit goes on to be judged by itself,
            // so D800 0041 yields U+FFFD and then A.
            appendUtf8(text_, ReplacementCharacter);
        }
        if (isHighSurrogate(unit))
            highSurrogate_ = unit;
        else
            appendUtf8(text_, isLowSurrogate(unit) ? ReplacementCharacter : unit);
    };
    std::size_t at = 0;
    // The held byte pairs with this piece's first, shifting the later pairs by one. An empty piece
    // leaves it waiting.
    if (oddByte_ && !bytes.empty()) {
        take(*oddByte_, bytes[0]);
        oddByte_.reset();
        at = 1;
    }
    for (; at + 1 < bytes.size(); at += 2)
        take(bytes[at], bytes[at + 1]);
    if (at < bytes.size())
        oddByte_ = bytes[at];
    return text_;
}

std::string_view TextDecoder::finish() {
    if (encoding_ == Encoding::Unknown) { // a text of a single byte
        encoding_ = Encoding::Bytes;
        return head_;
    }
    // decode() has already returned all complete text, so nothing is left to hand on.
    text_.clear();
    // UTF-16 cut short: half a character is no text, and left out (see cutShort).
    cutShort_ = oddByte_ || highSurrogate_ != 0;
    // Reset only after cutShort_ has been taken from them; a second finish() would set it to
    // false.
    oddByte_.reset();
    highSurrogate_ = 0;
    return text_;
}

} // namespace sec2qlm
