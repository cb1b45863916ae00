// Taking a world's fields from a line without a ruler or header, by their shape alone.
//
//   character classes   what each byte may be, as a table
//   Matcher             the hex, the UWP, the PBG and what lies between them
//   entry points        isSkippedByFieldPattern, matchWorldFields
#include "conversion/field_pattern.h"

#include "conversion/byte_words.h"
#include "conversion/layout_detection.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace sec2qlm {
namespace {

// clang-format off
//                                        characters  separated from the next piece by
inline constexpr std::size_t HexLength        = 4;    // [ \t]{1,2}
inline constexpr std::size_t UwpLength        = 9;    // [ \t]{1,2}
inline constexpr std::size_t BaseLength       = 1;    // [ \t]{1,2}
inline constexpr std::size_t MinRemarksLength = 10;   // ([ \t]+ zone)? [ \t]{1,2}
inline constexpr std::size_t PbgLength        = 3;    // [ \t]{1,2}
inline constexpr std::size_t AllegianceLength = 2;    // to 4; [ \t]*, then the stellar data
inline constexpr std::size_t LongestAllegiance = 4;
// clang-format on
// From the hex to the earliest possible end of the remarks, separators at their shortest.
inline constexpr std::size_t MinHexToRemarksEnd =
    HexLength + UwpLength + BaseLength + 3 + MinRemarksLength;
// `{1,2}` is greedy: two separator characters are tried before one.
inline constexpr std::array<std::size_t, 2> SeparatorTries = {2, 1};

constexpr bool inRange(char c, char first, char last) {
    return c >= first && c <= last;
}

// The pattern's character classes, one bit each, looked up by byte.
enum CharacterClass : std::uint16_t {
    Blank = 1 << 0,           // [ \t]
    Digit = 1 << 1,           // [0-9]
    UwpFirst = 1 << 2,        // [ABCDEXabcdex?]
    UwpRest = 1 << 3,         // [0-9A-Za-z?]
    Base = 1 << 4,            // [A-Zr1-9* -]
    Zone = 1 << 5,            // [GARBFU -]
    PbgFirst = 1 << 6,        // [0-9X?]
    PbgRest = 1 << 7,         // [0-9A-FX?]
    AllegianceFirst = 1 << 8, // [A-Za-z0-9]
    AllegianceRest = 1 << 9,  // [A-Za-z0-9?-]
};

constexpr std::uint16_t classesOf(char c) {
    const bool digit = inRange(c, '0', '9');
    const bool upper = inRange(c, 'A', 'Z');
    const bool alnum = digit || upper || inRange(c, 'a', 'z');
    const auto bit = [](bool in, CharacterClass cls) { return in ? cls : 0; };
    return static_cast<std::uint16_t>(
        bit(c == ' ' || c == '\t', Blank) | bit(digit, Digit) |
        bit(inRange(c, 'A', 'E') || c == 'X' || inRange(c, 'a', 'e') || c == 'x' || c == '?',
            UwpFirst) |
        bit(alnum || c == '?', UwpRest) |
        bit(upper || c == 'r' || inRange(c, '1', '9') || c == '*' || c == ' ' || c == '-', Base) |
        bit(std::string_view("GARBFU -").find(c) != std::string_view::npos && c != '\0', Zone) |
        bit(digit || c == 'X' || c == '?', PbgFirst) |
        bit(digit || inRange(c, 'A', 'F') || c == 'X' || c == '?', PbgRest) |
        bit(alnum, AllegianceFirst) | bit(alnum || c == '?' || c == '-', AllegianceRest));
}

constexpr std::array<std::uint16_t, 256> Classes = [] {
    std::array<std::uint16_t, 256> table{};
    for (std::size_t b = 0; b < table.size(); ++b)
        table[b] = classesOf(static_cast<char>(b));
    return table;
}();
static_assert(Classes[0] == 0, "the NUL past a line's end is in no class");

// Positions of what follows the remarks.
struct Tail {
    std::size_t pbg;
    std::size_t allegianceEnd;
};

// Positions of the pieces from the hex to the start of the remarks.
struct Head {
    std::size_t uwp;
    std::size_t remarks;
};

// The pattern on one line, with remarks of at least a given length. What does not depend on that
// length (the line's padded copy, its masks, where remarks can end last) is worked out once for
// both tries.
class Matcher {
public:
    explicit Matcher(std::string_view line)
        : line_(line) {
        // A copy with NULs after it, so that looking past the end needs no test: no piece of
        // the pattern reaches further than Padding characters past a position on the line. The
        // NULs go as far as the masks read, too.
        const std::size_t blocks = (line.size() + MaskSpan - 1) / MaskSpan;
        const std::size_t copied = std::max(line.size() + Padding, blocks * MaskSpan);
        char* text = shortLine_.data();
        if (copied <= shortLine_.size()) {
            blanks_ = shortMasks_.data();
        } else {
            longLine_.resize(copied);
            text = longLine_.data();
            longMasks_.resize(2 * blocks);
            blanks_ = longMasks_.data();
        }
        digits_ = blanks_ + blocks;
        if (!line.empty())
            std::memcpy(text, line.data(), line.size());
        std::memset(text + line.size(), '\0', copied - line.size());
        text_ = text;
        for (std::size_t k = 0; k < blocks; ++k) {
            const char* const from = text_ + k * MaskSpan;
            const std::uint64_t inLine = lowBits(line.size() - k * MaskSpan);
            blanks_[k] = maskOf(from, ' ', '\t') & inLine;
            digits_[k] = maskOfRange(from, '0', '9') & inLine;
        }
        blocks_ = blocks;
    }

    // The match with remarks of at least `minRemarks` characters.
    std::optional<WorldFields> match(std::size_t minRemarks) const;
    // A hex at h, then a UWP a blank or two after it, on a hex that stands apart.
    bool headOnlyAt(std::size_t h) const {
        if ((h > 0 && !blankAt(h - 1)) || !hexAt(h))
            return false;
        for (const std::size_t a : SeparatorTries)
            if (separatorAt(h + HexLength, a) && uwpAt(h + HexLength + a))
                return true;
        return false;
    }

private:
    // A NUL past the end: no character class of the pattern holds it.
    char at(std::size_t i) const { return text_[i]; }
    bool in(std::size_t i, std::uint16_t classes) const {
        return Classes[static_cast<unsigned char>(at(i))] & classes;
    }
    bool blankAt(std::size_t i) const { return in(i, Blank); }
    bool separatorAt(std::size_t i, std::size_t length) const {
        return blankAt(i) && (length == 1 || blankAt(i + 1));
    }

    bool hexAt(std::size_t i) const {
        return in(i, Digit) && in(i + 1, Digit) && in(i + 2, Digit) && in(i + 3, Digit);
    }
    bool uwpAt(std::size_t i) const {
        if (!in(i, UwpFirst) || at(i + 7) != '-' || !in(i + 8, UwpRest))
            return false;
        for (std::size_t k = 1; k < 7; ++k)
            if (!in(i + k, UwpRest))
                return false;
        return true;
    }
    bool pbgAt(std::size_t i) const {
        return in(i, PbgFirst) && in(i + 1, PbgRest) && in(i + 2, PbgRest);
    }
    bool allegianceAt(std::size_t i) const {
        return (in(i, AllegianceFirst) && in(i + 1, AllegianceRest)) ||
               (at(i) == '-' && at(i + 1) == '-');
    }
    // How long the allegiance at i is: two characters, or up to four ("ImDd") as greed takes
    // them.
    std::size_t allegianceLengthAt(std::size_t i) const {
        if (!in(i, AllegianceFirst))
            return AllegianceLength; // "--"
        std::size_t n = AllegianceLength;
        while (n < LongestAllegiance && in(i + n, AllegianceRest))
            ++n;
        return n;
    }

    // `[ \t]{1,2} pbg [ \t]{1,2} allegiance` at i, as first found.
    std::optional<Tail> pbgAndAllegianceAt(std::size_t i) const {
        for (const std::size_t a : SeparatorTries) {
            if (!separatorAt(i, a) || !pbgAt(i + a))
                continue;
            const std::size_t afterPbg = i + a + PbgLength;
            for (const std::size_t b : SeparatorTries)
                if (separatorAt(afterPbg, b) && allegianceAt(afterPbg + b))
                    return Tail{i + a, afterPbg + b + allegianceLengthAt(afterPbg + b)};
        }
        return std::nullopt;
    }

    // `[ \t]+ zone` at e and the rest of the tail after it, as first found: the longest run of
    // blanks first.
    std::optional<Tail> zoneAndTailAt(std::size_t e) const {
        const std::size_t run = blanksFrom(e);
        // A zone further back than the last three places of the run has only blanks after it
        // where a PBG would have to start.
        for (std::size_t k = run; k >= 1 && k + 3 >= run; --k)
            if (in(e + k, Zone))
                if (const std::optional<Tail> tail = pbgAndAllegianceAt(e + k + 1))
                    return tail;
        return std::nullopt;
    }

    // Everything after remarks that end at e, as first found: the optional zone, else none.
    std::optional<Tail> tailAt(std::size_t e) const {
        if (const std::optional<Tail> tail = zoneAndTailAt(e))
            return tail;
        return pbgAndAllegianceAt(e);
    }

    // The hex at h, then the UWP and base with their separators, tried in order.
    template <typename Accept> std::optional<Head> headAt(std::size_t h, Accept accept) const {
        if (!hexAt(h))
            return std::nullopt;
        for (const std::size_t a : SeparatorTries) {
            const std::size_t uwp = h + HexLength + a;
            if (!separatorAt(h + HexLength, a) || !uwpAt(uwp))
                continue;
            for (const std::size_t b : SeparatorTries) {
                const std::size_t base = uwp + UwpLength + b;
                if (!separatorAt(uwp + UwpLength, b) || !in(base, Base))
                    continue;
                for (const std::size_t c : SeparatorTries) {
                    const Head head{uwp, base + BaseLength + c};
                    if (separatorAt(base + BaseLength, c) && accept(head))
                        return head;
                }
            }
        }
        return std::nullopt;
    }

    std::size_t lastRemarksEnd() const;
    // How many blanks stand in a row from e on.
    std::size_t blanksFrom(std::size_t e) const {
        std::size_t run = 0;
        for (std::size_t k = e / MaskSpan, bit = e % MaskSpan; k < blocks_; ++k, bit = 0) {
            const auto n = static_cast<std::size_t>(std::countr_zero(~(blanks_[k] >> bit)));
            run += n;
            if (n < MaskSpan - bit)
                break;
        }
        return run;
    }
    // Of the blanks of block k, those that a PBG may follow a blank or two on: one of the two
    // places after them is no blank.
    std::uint64_t blanksBeforeNonBlank(std::size_t k) const {
        const std::uint64_t* const b = blanks_;
        return b[k] & (~down(b, blocks_, k, 1) | ~down(b, blocks_, k, 2));
    }
    // The last place before `before` where a hex can stand, four digits and a blank after
    // them, or None.
    std::size_t previousHex(std::size_t before) const {
        if (blocks_ == 0)
            return None;
        for (std::size_t k = std::min((before - 1) / MaskSpan, blocks_ - 1) + 1;
             before > 0 && k-- > 0;) {
            const std::uint64_t* const d = digits_;
            std::uint64_t hexes = d[k] & down(d, blocks_, k, 1) & down(d, blocks_, k, 2) &
                                  down(d, blocks_, k, 3) & down(blanks_, blocks_, k, 4);
            if (k == (before - 1) / MaskSpan)
                hexes &= lowBits((before - 1) % MaskSpan + 1);
            if (hexes != 0)
                return k * MaskSpan + static_cast<std::size_t>(63 - std::countl_zero(hexes));
        }
        return None;
    }

    std::size_t firstRemarksEnd(std::size_t from) const;

    // The bits of block `k` of a mask moved down by `by` (less than MaskSpan): bit i is then
    // that of byte 64k + i + by.
    static std::uint64_t down(const std::uint64_t* masks, std::size_t blocks, std::size_t k,
                              std::size_t by) {
        const std::uint64_t next = k + 1 < blocks && by > 0 ? masks[k + 1] << (MaskSpan - by) : 0;
        return (masks[k] >> by) | next;
    }

    static constexpr std::size_t None = std::string_view::npos;
    static constexpr std::size_t Padding = 32;
    static constexpr std::size_t ShortLine = 256;
    static constexpr std::size_t Blocks = ShortLine / MaskSpan;
    std::string_view line_;
    std::array<char, ShortLine> shortLine_;
    // Bit i of block k: byte 64k + i is a blank, a digit. Searches take only the places these
    // allow, rather than trying every position.
    std::array<std::uint64_t, 2 * Blocks> shortMasks_;
    std::vector<std::uint64_t> longMasks_; // for a line too long for shortLine_
    std::uint64_t* blanks_;
    std::uint64_t* digits_;
    std::size_t blocks_ = 0;
    mutable std::optional<std::size_t> lastEnd_; // lastRemarksEnd, once asked
    std::string longLine_;
    const char* text_;
};

// Where remarks can end: the tail matches there. The last such place is the last one where
// pbg and allegiance match at once, since a tail with a zone always has them further on.
std::size_t Matcher::lastRemarksEnd() const {
    // Remarks end where a blank is that a PBG follows: those blanks, from the last.
    for (std::size_t k = blocks_; k-- > 0;)
        for (std::uint64_t blanks = blanksBeforeNonBlank(k); blanks != 0;) {
            const auto bit = static_cast<std::size_t>(63 - std::countl_zero(blanks));
            if (pbgAndAllegianceAt(k * MaskSpan + bit))
                return k * MaskSpan + bit;
            blanks &= ~(std::uint64_t{1} << bit);
        }
    return None;
}

// The first place at or after `from` where remarks can end; there is one, up to lastRemarksEnd.
// A zone is looked for once per run of blanks: the zones that a later start in the same run can
// reach are a subset of those from its first position.
std::size_t Matcher::firstRemarksEnd(std::size_t from) const {
    // The blanks from `from` on that a PBG may follow, and the first of each run of blanks.
    for (std::size_t k = from / MaskSpan; k < blocks_; ++k) {
        const std::uint64_t before = (blanks_[k] << 1) | (k > 0 ? blanks_[k - 1] >> 63 : 0);
        std::uint64_t blanks = blanksBeforeNonBlank(k) | (blanks_[k] & ~before);
        if (k == from / MaskSpan) {
            blanks |= blanks_[k] & (std::uint64_t{1} << (from % MaskSpan));
            blanks &= ~std::uint64_t{0} << (from % MaskSpan);
        }
        for (; blanks != 0; blanks &= blanks - 1) {
            const std::size_t e = k * MaskSpan + static_cast<std::size_t>(std::countr_zero(blanks));
            if (pbgAndAllegianceAt(e))
                return e;
            if ((e == from || !blankAt(e - 1)) && zoneAndTailAt(e))
                return e;
        }
    }
    return None; // not reached: remarks end at lastRemarksEnd at the latest
}

std::optional<WorldFields> Matcher::match(std::size_t minRemarks) const {
    if (!lastEnd_)
        lastEnd_ = lastRemarksEnd();
    const std::size_t lastEnd = *lastEnd_;
    const std::size_t minHexToRemarksEnd = MinHexToRemarksEnd - MinRemarksLength + minRemarks;
    if (lastEnd == None || lastEnd < minHexToRemarksEnd)
        return std::nullopt;
    const auto hasRemarksEnd = [lastEnd, minRemarks](const Head& head) {
        return head.remarks + minRemarks <= lastEnd;
    };
    // The greedy name leaves the last hex that the rest of the line allows.
    const std::size_t lastHex = lastEnd - minHexToRemarksEnd;
    for (std::size_t h = lastHex + 1; (h = previousHex(h)) != None;) {
        const std::optional<Head> head = headAt(h, hasRemarksEnd);
        if (!head)
            continue;
        const std::size_t remarksEnd = firstRemarksEnd(head->remarks + minRemarks);
        const Tail tail = *tailAt(remarksEnd);
        WorldFields world;
        world[Field::Name] = line_.substr(0, h);
        world[Field::Hex] = line_.substr(h, HexLength);
        world[Field::Uwp] = line_.substr(head->uwp, UwpLength);
        world[Field::Remarks] = line_.substr(head->remarks, remarksEnd - head->remarks);
        world[Field::Pbg] = line_.substr(tail.pbg, PbgLength);
        world[Field::Stellar] = line_.substr(tail.allegianceEnd);
        return world;
    }
    return std::nullopt;
}

} // namespace

bool isSkippedByFieldPattern(std::string_view line) {
    return isBlankLine(line) || line.front() == '#' || line.front() == '$' || line.front() == '@';
}

std::optional<WorldFields> matchWorldFields(std::string_view line) {
    const Matcher matcher(line);
    if (std::optional<WorldFields> world = matcher.match(MinRemarksLength))
        return world;
    // Remarks shorter than the pattern's ten characters, or none, as a listing whose fields
    // stand one blank apart has them: taken only where the pattern finds nothing else.
    return matcher.match(0);
}

bool looksLikeWorld(std::string_view line) {
    // A hex and, a blank or two on, a UWP.
    const Matcher matcher(line);
    for (std::size_t h = 0; h + HexLength + 1 + UwpLength <= line.size(); ++h)
        if (matcher.headOnlyAt(h))
            return true;
    return false;
}

} // namespace sec2qlm
