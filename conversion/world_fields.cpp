// A world's fields written into the legacy (ruler) line that the re-layout takes.
//
//   putting values    each value into its column, collapsed where it is too wide
//   stars             the stellar entries, one by one
//   headings          a header's words as fields
//   entry points      writeLegacyLine, appendConvertedWorld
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

// Most hexes, UWPs and PBGs stand without blanks around them: those are not passed to trimmed.
std::string_view trimmedIfNeeded(std::string_view text) {
    if (text.empty() || (!isSpaceOrTab(text.front()) && !isSpaceOrTab(text.back())))
        return text;
    return trimmed(text);
}

// Writes the text into the column, cut to its length; the rest stays blank.
void put(LegacyLine& line, Column column, std::string_view text) {
    static_assert(LegacyName.length <= 16 && LegacyRemarks.length <= 16);
    copyShort(line.data() + column.start, text.data(), std::min(text.size(), column.length));
}

// A tab inside a value (a name typed with one) becomes a blank: in fixed columns it would move
// every column after it for whoever reads the line. The fields before the stars are looked at
// a word at a time, all at once.
void blankTabsBeforeStars(LegacyLine& line) {
    constexpr std::size_t Word = sizeof(std::uint64_t);
    static_assert(LegacyStellar.start <= 8 * Word && 8 * Word <= ColumnsReach);
    std::uint64_t tabs = 0;
    for (std::size_t at = 0; at < LegacyStellar.start; at += Word)
        tabs |= bytesEqual(loadWord(line.data() + at), '\t');
    if (tabs != 0)
        std::replace(line.begin(), line.begin() + LegacyStellar.start, '\t', Blank);
}

// Whether the first `fits` characters of the text hold a tab or two blanks in a row: without
// either, collapsing leaves them as they are. (A run that starts with the last of them still
// comes out as that one blank.) Two words that overlap as needed cover up to 16 characters.
bool needsCollapsing(std::string_view text, std::size_t fits) {
    static_assert(LegacyRemarks.length + 1 <= 15, "two words hold every pair of neighbours");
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

// Remarks as the legacy line holds them: runs of spaces and tabs made one blank, the ends
// trimmed, a lone "-" empty, and cut after the last whole code that fits the column, so that no
// code is left in part to read as another. Returns what was left out (empty when all fits). A
// single code longer than the column is cut, as no whole code would be left of it.
std::string_view putRemarks(LegacyLine& line, std::string_view text) {
    constexpr std::size_t Width = LegacyRemarks.length;
    text = trimmed(text);
    if (text == "-")
        return {};
    char* const out = line.data() + LegacyRemarks.start;
    // The column ends between codes, or after the last blank before the code it would cut.
    const auto cut = [out](std::string_view collapsed) {
        std::size_t kept = Width;
        if (collapsed[Width] != Blank)
            if (const std::size_t blank = collapsed.substr(0, Width).rfind(Blank);
                blank != std::string_view::npos)
                kept = blank;
        copyShort(out, collapsed.data(), kept);
        return kept;
    };
    // Mostly there is nothing to collapse in what the column can hold and the character after
    // it: then the text is its own collapsed form there.
    const std::size_t looked = std::min(text.size(), Width + 1);
    if (!needsCollapsing(text, looked)) {
        if (text.size() <= Width) {
            copyShort(out, text.data(), text.size());
            return {};
        }
        return trimmed(text.substr(cut(text)));
    }
    // The remarks collapsed, one character past the column; `from[i]` is where collapsed
    // character i stands in the text.
    std::array<char, Width + 1> collapsed;
    std::array<std::size_t, Width + 1> from;
    std::size_t n = 0;
    bool inRun = false;
    for (std::size_t i = 0; i < text.size() && n < collapsed.size(); ++i) {
        if (isSpaceOrTab(text[i])) {
            if (!inRun)
                from[n] = i;
            inRun = true;
            continue;
        }
        if (inRun) {
            collapsed[n++] = Blank; // trimmed text never starts with a run
            inRun = false;
            if (n == collapsed.size())
                break;
        }
        from[n] = i;
        collapsed[n++] = text[i];
    }
    if (n <= Width) {
        copyShort(out, collapsed.data(), n);
        return {};
    }
    return trimmed(text.substr(from[cut({collapsed.data(), n})]));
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

// O, B, A, F, G, K or M and a digit, perhaps with decimals: "G2", "M3.5".
bool isSpectralType(std::string_view word) {
    if (word.size() < 2 || !isSpectralClass(word[0]) || !isDigit(word[1]))
        return false;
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

const char* skipBlanks(const char* at, const char* end) {
    while (at != end && isSpaceOrTab(*at))
        ++at;
    return at;
}

const char* skipWord(const char* at, const char* end) {
    while (at != end && !isSpaceOrTab(*at))
        ++at;
    return at;
}

} // namespace

std::size_t writeStarEntries(char* out, std::size_t room, std::string_view stellar,
                             std::string_view* leftOut) {
    // One pass over the text, each character copied as it is passed, into a buffer that has
    // room for what can be kept; then cut to `room`.
    constexpr std::size_t Capacity = LegacyStellar.length + 8;
    std::array<char, Capacity> buffer;
    char* to = buffer.data();
    char* const full = buffer.data() + Capacity;
    const char* from = stellar.data();
    const char* const end = from + stellar.size();
    const auto copyWord = [&] {
        for (; from != end && !isSpaceOrTab(*from) && to != full; ++from)
            *to++ = *from;
        from = skipWord(from, end); // what does not fit
    };
    const auto blank = [&] {
        if (to != full)
            *to++ = Blank;
    };
    for (std::size_t entry = 0; entry < StarEntriesKept; ++entry) {
        from = skipBlanks(from, end);
        if (from == end || static_cast<std::size_t>(to - buffer.data()) >= room)
            break;
        if (entry > 0)
            blank();
        char* const start = to;
        const char* const word = from;
        copyWord();
        const std::string_view first(word, static_cast<std::size_t>(from - word));
        if (entry == 0 && first == "-" && skipBlanks(from, end) == end)
            return 0; // a lone "-" is empty
        if (isSpectralType(first)) {
            const char* const size = skipBlanks(from, end);
            if (isStarSize({size, static_cast<std::size_t>(skipWord(size, end) - size)})) {
                blank();
                from = size;
                copyWord();
            }
        }
        while (to - start < static_cast<std::ptrdiff_t>(ShortestStarEntry) && to != full)
            *to++ = Blank;
    }
    if (leftOut) {
        from = skipBlanks(from, end);
        *leftOut = from == end ? std::string_view{}
                               : trimmed({from, static_cast<std::size_t>(end - from)});
    }
    const std::size_t n = std::min(static_cast<std::size_t>(to - buffer.data()), room);
    std::memcpy(out, buffer.data(), n);
    return n;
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

std::string_view trimmed(std::string_view text) {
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

std::string_view writeLegacyLine(LegacyLine& line, const WorldFields& world, WorldLosses* losses) {
    line.fill(Blank);
    const std::string_view name = trimmed(world[Field::Name]);
    put(line, LegacyName, name);
    put(line, LegacyHex, trimmedIfNeeded(world[Field::Hex]));
    put(line, LegacyUwp, trimmedIfNeeded(world[Field::Uwp]));
    const std::string_view remarksLeftOut = putRemarks(line, world[Field::Remarks]);
    put(line, LegacyPbg, trimmedIfNeeded(world[Field::Pbg]));
    blankTabsBeforeStars(line);
    std::string_view starsLeftOut;
    const std::size_t stars =
        writeStarEntries(line.data() + LegacyStellar.start, LegacyStellar.length,
                         world[Field::Stellar], losses ? &starsLeftOut : nullptr);
    if (losses)
        *losses = {name.size() > LegacyName.length ? name : std::string_view{}, remarksLeftOut,
                   starsLeftOut};
    return {line.data(), std::max(LegacyLineLength, LegacyStellar.start + stars)};
}

void appendConvertedWorld(std::string& out, const WorldFields& world) {
    LegacyLine legacy;
    appendConvertedLine(out, writeLegacyLine(legacy, world));
}

} // namespace sec2qlm
