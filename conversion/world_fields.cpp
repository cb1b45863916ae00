// A world's fields laid into the QLM line.
//
//   putting values    each value into its column, collapsed where it is too wide
//   stars             the stellar entries, word by word, the words found from a mask of blanks
//   headings          a header's words as fields
//   entry points      writeConvertedWorld, appendConvertedWorld
#include "conversion/world_fields.h"

#include "conversion/byte_words.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <string>

namespace sec2qlm {
namespace {

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char Blank = ' ';

// Copies up to 16 bytes as two fixed-size moves that overlap as needed: field values are short,
// and a call to memcpy for each would cost more than the copying.
void copyShort(char* out, const char* from, std::size_t n) {
    const auto moves = [out, from, n]<std::size_t Size>() {
        char head[Size], tail[Size];
        std::memcpy(head, from, Size);
        std::memcpy(tail, from + n - Size, Size);
        std::memcpy(out, head, Size);
        std::memcpy(out + n - Size, tail, Size);
    };
    if (n >= 8)
        moves.template operator()<8>();
    else if (n >= 4)
        moves.template operator()<4>();
    else if (n > 0) {
        out[0] = from[0];
        out[n / 2] = from[n / 2];
        out[n - 1] = from[n - 1];
    }
}

// Whether `count` bytes from the start of the text may be read: it lies in `within`, which
// reaches that far.
bool readableFor(std::string_view text, std::string_view within, std::size_t count) {
    const auto at = reinterpret_cast<std::uintptr_t>(text.data());
    const auto begin = reinterpret_cast<std::uintptr_t>(within.data());
    return at >= begin && at + count <= begin + within.size();
}

// Writes the first `length` characters of the text (at most 16) into its column at `out`,
// blanks after them, a tab among them made a blank; 16 characters are written in all. Read in
// place where that may be done, else from a copy.
void put(char* out, std::string_view text, std::size_t length, std::string_view within) {
    if (readableFor(text, within, 16)) {
        putBlankPadded16(out, text.data(), length);
        return;
    }
    char copy[16] = {};
    copyShort(copy, text.data(), length);
    putBlankPadded16(out, copy, length);
}

// The same for a whole value, cut to its column's width.
void put(char* out, std::string_view text, Column column, std::string_view within) {
    static_assert(NameColumn.length <= 16 && UwpColumn.length <= 16);
    put(out, text, std::min(text.size(), column.length), within);
}

// The value as its column takes it: without blanks before it, and trimmed at its end too when
// it is wider than the column. Blanks after a value that fits need no trimming: putting it
// makes them blanks anyway. (Values of the column layout come padded out to their runs.)
std::string_view forColumn(std::string_view value, Column column) {
    if (!value.empty() && isSpaceOrTab(value.front()))
        return trimmed(value);
    return value.size() > column.length ? trimmed(value) : value;
}

// trimmed, from a mask of the value's blanks where `within` allows.
std::string_view trimmedWithin(std::string_view text, std::string_view within) {
    if (text.size() > MaskSpan || !readableFor(text, within, MaskSpan))
        return trimmed(text);
    const std::uint64_t inText = ~maskOf(text.data(), Blank, '\t') & lowBits(text.size());
    if (inText == 0)
        return {};
    const auto first = static_cast<std::size_t>(std::countr_zero(inText));
    return text.substr(first,
                       MaskSpan - static_cast<std::size_t>(std::countl_zero(inText)) - first);
}

// Whether the first `fits` characters of the text hold a tab or two blanks in a row: without
// either, collapsing leaves them as they are. (A run that starts with the last of them still
// comes out as that one blank.) Two words that overlap as needed cover up to 16 characters.
bool needsCollapsing(std::string_view text, std::size_t fits) {
    static_assert(RemarksColumn.length + 1 <= 15, "two words hold every pair of neighbours");
    const auto tabOrPair = [](std::uint64_t word) {
        const std::uint64_t blanks = bytesEqual(word, Blank);
        return (bytesEqual(word, '\t') | (blanks & (blanks >> 8))) != 0;
    };
    if (fits >= 8)
        return tabOrPair(loadWord(text.data())) || tabOrPair(loadWord(text.data() + fits - 8));
    bool found = false;
    for (std::size_t i = 0; i < fits; ++i)
        found |= text[i] == '\t' || (text[i] == Blank && i + 1 < fits && text[i + 1] == Blank);
    return found;
}

// Remarks as the QLM line holds them: runs of spaces and tabs made one blank, the ends
// trimmed, a lone "-" empty, and cut after the last whole code that fits the column, so that no
// code is left in part to read as another. Returns what was left out (empty when all fits). A
// single code longer than the column is cut, as no whole code would be left of it.
std::string_view putRemarks(char* out, std::string_view text, std::string_view within) {
    static_assert(RemarksColumn.length <= 16);
    constexpr std::size_t Width = RemarksColumn.length;
    text = trimmedWithin(text, within);
    if (text == "-")
        text = {};
    // The column ends between codes, or after the last blank before the code it would cut.
    const auto cut = [out](std::string_view collapsed, std::string_view within) {
        std::size_t kept = Width;
        if (collapsed[Width] != Blank)
            if (const std::size_t blank = collapsed.substr(0, Width).rfind(Blank);
                blank != std::string_view::npos)
                kept = blank;
        put(out, collapsed, kept, within);
        return kept;
    };
    // Mostly there is nothing to collapse in what the column can hold and the character after
    // it: then the text is its own collapsed form there.
    const std::size_t looked = std::min(text.size(), Width + 1);
    if (!needsCollapsing(text, looked)) {
        if (text.size() <= Width) {
            put(out, text, text.size(), within);
            return {};
        }
        return trimmed(text.substr(cut(text, within)));
    }
    // The remarks collapsed, one character past the column; `from[i]` is where collapsed
    // character i stands in the text.
    std::array<char, 16> collapsed{};
    static_assert(Width + 1 <= collapsed.size());
    std::array<std::size_t, Width + 1> from;
    std::size_t n = 0;
    bool inRun = false;
    for (std::size_t i = 0; i < text.size() && n < from.size(); ++i) {
        if (isSpaceOrTab(text[i])) {
            if (!inRun)
                from[n] = i;
            inRun = true;
            continue;
        }
        if (inRun) {
            collapsed[n++] = Blank; // trimmed text never starts with a run
            inRun = false;
            if (n == from.size())
                break;
        }
        from[n] = i;
        collapsed[n++] = text[i];
    }
    const std::string_view whole(collapsed.data(), collapsed.size());
    if (n <= Width) {
        put(out, whole, n, whole);
        return {};
    }
    return trimmed(text.substr(from[cut(whole.substr(0, n), whole)]));
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isSpectralClass(char c) {
    switch (asciiLower(c)) {
    case 'o':
    case 'b':
    case 'a':
    case 'f':
    case 'g':
    case 'k':
    case 'm':
        return true;
    default:
        return false;
    }
}

// O, B, A, F, G, K or M and a digit, perhaps with decimals: "G2", "M3.5". Every star entry asks
// it.
inline bool isSpectralType(std::string_view word) {
    if (word.size() < 2 || !isDigit(word[1]) || !isSpectralClass(word[0]))
        return false;
    if (word.size() == 2)
        return true;
    const std::string_view decimals = word.substr(2);
    return decimals.empty() || (decimals.size() > 1 && decimals[0] == '.' &&
                                std::all_of(decimals.begin() + 1, decimals.end(), isDigit));
}

// Ia, Ib, II, III, IV, V, VI, VII or D, in either letter case. Every star entry asks it: the
// letters are made lower case by their 0x20 bit, which makes no other byte one of them.
inline bool isSingleStarSize(std::string_view word) {
    const auto lower = [&word](std::size_t i) { return static_cast<char>(word[i] | 0x20); };
    switch (word.size()) {
    case 1:
        return lower(0) == 'v' || lower(0) == 'd';
    case 2:
        return (lower(0) == 'i' &&
                (lower(1) == 'a' || lower(1) == 'b' || lower(1) == 'i' || lower(1) == 'v')) ||
               (lower(0) == 'v' && lower(1) == 'i');
    case 3:
        return (lower(0) == 'i' || lower(0) == 'v') && lower(1) == 'i' && lower(2) == 'i';
    default:
        return false;
    }
}

// A size, or a size between two, as "IV-V" or "Ia/Ib" write it.
inline bool isStarSize(std::string_view word) {
    if (isSingleStarSize(word))
        return true;
    for (std::size_t i = 1; i + 1 < word.size(); ++i)
        if (word[i] == '-' || word[i] == '/')
            return isSingleStarSize(word.substr(0, i)) && isSingleStarSize(word.substr(i + 1));
    return false;
}

// A word of stellar data: where it starts and how long it is.
struct StellarWord {
    std::size_t at;
    std::size_t length;
};

// The words of stellar data, taken one after another, for the star entries: found from masks,
// a bit for each byte, of where words start and where they end, over text that may be read past
// its end, so that a word is copied in moves of a fixed size. For stellar data shorter than
// MaskSpan characters, as all of it is.
class MaskedWords {
public:
    static constexpr std::size_t Move = 16;

    // The text is read in place where `within` reaches far enough past it, else from a copy.
    MaskedWords(std::string_view text, std::string_view within)
        : size_(text.size()) {
        if (readableFor(text, within, MaskSpan + Move)) {
            from_ = text.data();
        } else {
            copy_.fill('\0');
            std::memcpy(copy_.data(), text.data(), size_);
            from_ = copy_.data();
        }
        // A word ends where a blank follows it: past the text, all are blanks.
        const std::uint64_t inWords = ~maskOf(from_, Blank, '\t') & lowBits(size_);
        starts_ = inWords & ~(inWords << 1);
        ends_ = ~inWords & (inWords << 1);
    }

    bool more() const { return starts_ != 0; }
    // Where the next word starts, or the text's end when there is none.
    std::size_t next() const {
        return more() ? static_cast<std::size_t>(std::countr_zero(starts_)) : size_;
    }
    StellarWord peek() const {
        const auto at = static_cast<std::size_t>(std::countr_zero(starts_));
        return {at, static_cast<std::size_t>(std::countr_zero(ends_)) - at};
    }
    StellarWord take() {
        const StellarWord word = peek();
        starts_ &= starts_ - 1;
        ends_ &= ends_ - 1;
        return word;
    }
    std::string_view text(StellarWord word) const { return {from_ + word.at, word.length}; }
    // Copies the word to `out` from n on, as far as StarsReach, where `out` has Move bytes of
    // room past it; returns where the word ends.
    std::size_t copy(char* out, std::size_t n, StellarWord word) const {
        for (std::size_t k = 0; k < word.length && n + k < StarsReach; k += Move)
            std::memcpy(out + n + k, from_ + word.at + k, Move);
        return n + word.length;
    }

private:
    std::size_t size_;
    std::uint64_t starts_; // bit i: a word starts at byte i
    std::uint64_t ends_;   // bit i: a word ends before byte i
    const char* from_;
    std::array<char, MaskSpan + Move> copy_; // the text, where it cannot be read in place
};

// The same for longer stellar data, byte by byte.
class ScannedWords {
public:
    static constexpr std::size_t Move = 0;

    explicit ScannedWords(std::string_view text)
        : text_(text)
        , at_(blanksFrom(0)) {}

    bool more() const { return at_ < text_.size(); }
    std::size_t next() const { return at_; }
    StellarWord peek() const {
        std::size_t end = at_;
        while (end < text_.size() && !isSpaceOrTab(text_[end]))
            ++end;
        return {at_, end - at_};
    }
    StellarWord take() {
        const StellarWord word = peek();
        at_ = blanksFrom(word.at + word.length);
        return word;
    }
    std::string_view text(StellarWord word) const { return text_.substr(word.at, word.length); }
    std::size_t copy(char* out, std::size_t n, StellarWord word) const {
        if (n < StarsReach)
            std::memcpy(out + n, text_.data() + word.at, std::min(word.length, StarsReach - n));
        return n + word.length;
    }

private:
    std::size_t blanksFrom(std::size_t i) const {
        while (i < text_.size() && isSpaceOrTab(text_[i]))
            ++i;
        return i;
    }

    std::string_view text_;
    std::size_t at_; // where the next word starts
};

// Lays the star entries of the words at the start of `entries` and returns how many characters
// they take, cut where StarsReach characters end; `leftOff` is set to where the entries left off
// in the text. Past StarsReach nothing is written but what the moves of Words::copy carry.
template <typename Words>
std::size_t layStarEntries(StarEntries& entries, Words words, std::size_t& leftOff) {
    static_assert(StarsReach + Words::Move <= std::tuple_size_v<StarEntries>);
    char* const out = entries.data();
    std::size_t n = 0;
    for (std::size_t entry = 0; entry < StarEntriesKept && words.more() && n < StarsReach;
         ++entry) {
        if (entry > 0)
            out[n++] = Blank;
        const std::size_t start = n;
        const StellarWord first = words.take();
        const std::string_view firstText = words.text(first);
        if (entry == 0 && firstText == "-" && !words.more()) {
            leftOff = words.next();
            return 0; // a lone "-" is empty
        }
        n = words.copy(out, n, first);
        if (words.more() && isSpectralType(firstText) && isStarSize(words.text(words.peek()))) {
            if (n < StarsReach)
                out[n] = Blank;
            n = words.copy(out, n + 1, words.take());
        }
        if (n - start < ShortestStarEntry && n < StarsReach) {
            std::memset(out + n, Blank, ShortestStarEntry);
            n = start + ShortestStarEntry;
        }
    }
    leftOff = words.next();
    return std::min(n, StarsReach);
}

// writeStarEntries, with the stellar data read in place where `within` allows.
std::size_t layStarEntries(StarEntries& entries, std::string_view stellar, std::string_view within,
                           std::string_view* leftOut) {
    // Blanks around the words are no words: only stellar data too long for a mask is trimmed.
    if (stellar.size() >= MaskSpan)
        stellar = trimmed(stellar);
    std::size_t leftOff = stellar.size();
    const std::size_t n = stellar.empty() ? 0
                          : stellar.size() < MaskSpan
                              ? layStarEntries(entries, MaskedWords(stellar, within), leftOff)
                              : layStarEntries(entries, ScannedWords(stellar), leftOff);
    static_assert(2 * StarsReach <= std::tuple_size_v<StarEntries>);
    std::memset(entries.data() + n, Blank, StarsReach);
    if (leftOut)
        *leftOut = trimmed(stellar.substr(leftOff));
    return n;
}

} // namespace

std::size_t writeStarEntries(StarEntries& entries, std::string_view stellar,
                             std::string_view* leftOut) {
    return layStarEntries(entries, stellar, {}, leftOut);
}

std::optional<std::array<char, 4>> mendedHex(std::string_view value) {
    value = trimmed(value);
    // Kept as text: ="0101" or '0101.
    if (value.size() > 3 && value.starts_with("=\"") && value.ends_with('"'))
        value = value.substr(2, value.size() - 3);
    else if (value.starts_with('\''))
        value.remove_prefix(1);
    // A number, perhaps with decimals and an exponent, read exactly: its digits, and where its
    // decimal point stands among them.
    const char* at = value.data();
    const char* const end = at + value.size();
    std::string digits;
    long point = -1;
    for (; at != end && digits.size() < 24; ++at) {
        if (isDigit(*at))
            digits += *at;
        else if (*at == '.' && point < 0)
            point = static_cast<long>(digits.size());
        else
            break;
    }
    if (digits.empty())
        return std::nullopt;
    if (point < 0)
        point = static_cast<long>(digits.size());
    if (at != end && (*at == 'E' || *at == 'e')) {
        ++at;
        const bool negative = at != end && *at == '-';
        if (at != end && (*at == '+' || *at == '-'))
            ++at;
        if (at == end)
            return std::nullopt;
        long exponent = 0;
        for (; at != end && isDigit(*at) && exponent < 100; ++at)
            exponent = exponent * 10 + (*at - '0');
        point += negative ? -exponent : exponent;
    }
    if (at != end || point < 0 || point > static_cast<long>(digits.size()) + 4)
        return std::nullopt;
    // The whole part, and nothing but zeros after it.
    digits.resize(std::max(digits.size(), static_cast<std::size_t>(point)), '0');
    const auto whole = static_cast<std::size_t>(point);
    if (digits.find_first_not_of('0', whole) != std::string::npos)
        return std::nullopt;
    std::string_view number = std::string_view(digits).substr(0, whole);
    if (number.size() > 4 && number.find_first_not_of('0') >= number.size() - 4)
        number.remove_prefix(number.size() - 4);
    // A hex has three digits or four once its leading zero is gone; only a place on a sector's
    // map, column 01 to 32 and row 01 to 40, is the reading.
    if (number.size() < 3 || number.size() > 4 || (number.size() == 3 && number[0] == '0'))
        return std::nullopt;
    std::array<char, 4> hex = {'0', '0', '0', '0'};
    std::copy(number.begin(), number.end(), hex.end() - static_cast<std::ptrdiff_t>(number.size()));
    const int column = (hex[0] - '0') * 10 + (hex[1] - '0');
    const int row = (hex[2] - '0') * 10 + (hex[3] - '0');
    if (column < 1 || column > 32 || row < 1 || row > 40)
        return std::nullopt;
    return hex;
}

std::optional<Field> fieldNamed(std::string_view heading) {
    struct Heading {
        std::string_view text;
        Field field;
    };
    static constexpr Heading Headings[] = {
        {"Hex", Field::Hex},
        {"Name", Field::Name},
        {"UWP", Field::Uwp},
        {"Remarks", Field::Remarks},
        {"Trade Codes", Field::Remarks},
        {"Comments", Field::Remarks},
        {"PBG", Field::Pbg},
        {"Stellar", Field::Stellar},
        {"Stars", Field::Stellar},
        {"Stellar Data", Field::Stellar},
    };
    for (const Heading& h : Headings)
        if (equalIgnoringCase(h.text, heading))
            return h.field;
    return std::nullopt;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return asciiLower(x) == asciiLower(y);
           });
}

std::size_t findIgnoringCase(std::string_view text, std::string_view word) {
    const auto at = std::search(text.begin(), text.end(), word.begin(), word.end(),
                                [](char x, char y) { return asciiLower(x) == asciiLower(y); });
    return at == text.end() ? std::string_view::npos : static_cast<std::size_t>(at - text.begin());
}

std::string_view trimmedEnds(std::string_view text) {
    // Column values come padded out with blanks to the width of their column: those at the
    // end are passed eight at a time.
    constexpr std::size_t Word = sizeof(std::uint64_t);
    constexpr std::uint64_t AllBlank = 0x8080808080808080;
    while (text.size() >= Word && isSpaceOrTab(text.back())) {
        const std::uint64_t word = loadWord(text.data() + text.size() - Word);
        const std::uint64_t blanks = bytesEqual(word, ' ') | bytesEqual(word, '\t');
        if (blanks != AllBlank) {
            // The last byte that is no blank is the highest one whose top bit is clear.
            const std::size_t last = (63 - std::countl_zero(~blanks & AllBlank)) / 8;
            text.remove_suffix(Word - 1 - last);
            break;
        }
        text.remove_suffix(Word);
    }
    while (!text.empty() && isSpaceOrTab(text.back()))
        text.remove_suffix(1);
    while (!text.empty() && isSpaceOrTab(text.front()))
        text.remove_prefix(1);
    return text;
}

std::size_t writeConvertedWorld(std::span<char, ConvertedLineRoom> out, const WorldFields& world,
                                WorldLosses* losses) {
    char* const line = out.data();
    // Each value is put as 16 characters, blanks after it, left to right: the blanks past one
    // column fill the gap after it, all but the one after the name.
    std::memset(line, Blank, QlmStarsAt);
    const std::string_view within = world.within;
    const std::string_view name = forColumn(world[Field::Name], NameColumn);
    put(line + QlmHexAt, forColumn(world[Field::Hex], HexColumn), HexColumn, within);
    put(line + QlmNameAt, name, NameColumn, within);
    put(line + QlmUwpAt, forColumn(world[Field::Uwp], UwpColumn), UwpColumn, within);
    const std::string_view remarksLeftOut =
        putRemarks(line + QlmRemarksAt, world[Field::Remarks], within);
    put(line + QlmPbgAt, forColumn(world[Field::Pbg], PbgColumn), PbgColumn, within);
    StarEntries stars;
    std::string_view starsLeftOut;
    const std::size_t entries =
        layStarEntries(stars, world[Field::Stellar], within, losses ? &starsLeftOut : nullptr);
    if (losses)
        *losses = {name.size() > NameColumn.length ? name : std::string_view{}, remarksLeftOut,
                   starsLeftOut};
    return QlmStarsAt +
           writeStarCells(line + QlmStarsAt, stars.data(), std::max(ShortestStellar, entries));
}

void appendConvertedWorld(std::string& out, const WorldFields& world) {
    std::array<char, ConvertedLineRoom> converted;
    out.append(converted.data(), writeConvertedWorld(converted, world));
}

} // namespace sec2qlm
