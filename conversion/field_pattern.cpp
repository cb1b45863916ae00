#include "conversion/field_pattern.h"

#include "conversion/layout_detection.h"

#include <array>

namespace sec2qlm {
namespace {

// clang-format off
//                                        characters  separated from the next piece by
inline constexpr std::size_t HexLength        = 4;    // [ \t]{1,2}
inline constexpr std::size_t UwpLength        = 9;    // [ \t]{1,2}
inline constexpr std::size_t BaseLength       = 1;    // [ \t]{1,2}
inline constexpr std::size_t MinRemarksLength = 10;   // ([ \t]+ zone)? [ \t]{1,2}
inline constexpr std::size_t PbgLength        = 3;    // [ \t]{1,2}
inline constexpr std::size_t AllegianceLength = 2;    // [ \t]*, then the stellar data
// clang-format on
inline constexpr std::size_t MaxSeparator = 2;
// From the hex to the earliest possible end of the remarks, separators at their longest.
inline constexpr std::size_t MaxHexToRemarksEnd =
    HexLength + UwpLength + BaseLength + 3 * MaxSeparator + MinRemarksLength;
inline constexpr std::size_t MinHexToRemarksEnd =
    HexLength + UwpLength + BaseLength + 3 + MinRemarksLength;
// `{1,2}` is greedy: two separator characters are tried before one.
inline constexpr std::array<std::size_t, 2> SeparatorTries = {2, 1};

constexpr bool inRange(char c, char first, char last) {
    return c >= first && c <= last;
}
constexpr bool isDigit(char c) {
    return inRange(c, '0', '9');
}
constexpr bool isUpper(char c) {
    return inRange(c, 'A', 'Z');
}
constexpr bool isAlnum(char c) {
    return isDigit(c) || isUpper(c) || inRange(c, 'a', 'z');
}
constexpr bool isUwpFirst(char c) {
    return inRange(c, 'A', 'E') || c == 'X' || c == '?';
}
constexpr bool isUwpRest(char c) {
    return isDigit(c) || isUpper(c) || c == '?';
}
constexpr bool isBase(char c) {
    return isUpper(c) || c == 'r' || inRange(c, '1', '9') || c == '*' || c == ' ' || c == '-';
}
constexpr bool isZone(char c) {
    return c == 'G' || c == 'A' || c == 'R' || c == 'B' || c == 'F' || c == 'U' || c == ' ' ||
           c == '-';
}
constexpr bool isPbgFirst(char c) {
    return isDigit(c) || c == 'X' || c == '?';
}
constexpr bool isPbgRest(char c) {
    return isDigit(c) || inRange(c, 'A', 'F') || c == 'X' || c == '?';
}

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

class Matcher {
public:
    explicit Matcher(std::string_view line)
        : line_(line) {}

    std::optional<WorldFields> match() const;

private:
    // A NUL past the end: no character class of the pattern holds it.
    char at(std::size_t i) const { return i < line_.size() ? line_[i] : '\0'; }
    bool blankAt(std::size_t i) const { return isSpaceOrTab(at(i)); }
    bool separatorAt(std::size_t i, std::size_t length) const {
        return blankAt(i) && (length == 1 || blankAt(i + 1));
    }

    bool hexAt(std::size_t i) const {
        return isDigit(at(i)) && isDigit(at(i + 1)) && isDigit(at(i + 2)) && isDigit(at(i + 3));
    }
    bool uwpAt(std::size_t i) const {
        if (!isUwpFirst(at(i)) || at(i + 7) != '-' || !isUwpRest(at(i + 8)))
            return false;
        for (std::size_t k = 1; k < 7; ++k)
            if (!isUwpRest(at(i + k)))
                return false;
        return true;
    }
    bool pbgAt(std::size_t i) const {
        return isPbgFirst(at(i)) && isPbgRest(at(i + 1)) && isPbgRest(at(i + 2));
    }
    bool allegianceAt(std::size_t i) const {
        const char a = at(i), b = at(i + 1);
        return (isAlnum(a) && (isAlnum(b) || b == '?' || b == '-')) || (a == '-' && b == '-');
    }

    // `[ \t]{1,2} pbg [ \t]{1,2} allegiance` at i, as first found.
    std::optional<Tail> pbgAndAllegianceAt(std::size_t i) const {
        for (const std::size_t a : SeparatorTries) {
            if (!separatorAt(i, a) || !pbgAt(i + a))
                continue;
            const std::size_t afterPbg = i + a + PbgLength;
            for (const std::size_t b : SeparatorTries)
                if (separatorAt(afterPbg, b) && allegianceAt(afterPbg + b))
                    return Tail{i + a, afterPbg + b + AllegianceLength};
        }
        return std::nullopt;
    }

    // Everything after remarks that end at e, as first found: the optional zone with the
    // longest run of blanks before it, else no zone.
    std::optional<Tail> tailAt(std::size_t e) const {
        std::size_t run = 0;
        while (blankAt(e + run))
            ++run;
        for (std::size_t k = run; k >= 1; --k)
            if (isZone(at(e + k)))
                if (const std::optional<Tail> tail = pbgAndAllegianceAt(e + k + 1))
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
                if (!separatorAt(uwp + UwpLength, b) || !isBase(at(base)))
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

    std::string_view line_;
};

std::optional<WorldFields> Matcher::match() const {
    // One pass from the end. At each position j it learns whether remarks may end there
    // (whether the tail matches at j) and keeps, for the last few positions, the nearest such
    // end at or after each: enough to judge a hex at j, whose remarks end at least
    // MinHexToRemarksEnd and at most MaxHexToRemarksEnd after it. The first hex that has an
    // end for its remarks is the one the greedy name leaves.
    //
    // Whether the tail matches at j, from the right: a zone with one or more blanks before it
    // (zoneAhead: blanks from j on, then a zone followed by pbg and allegiance), or pbg and
    // allegiance at once.
    constexpr std::size_t Window = 32;
    static_assert(Window > MaxHexToRemarksEnd);
    constexpr std::size_t None = std::string_view::npos;
    std::array<std::size_t, Window> nearestEnd;
    nearestEnd.fill(None);
    std::size_t lastEnd = None;
    std::size_t nearest = None;
    bool pbgNext = false;       // pbg and allegiance match at j + 1
    bool zoneAheadNext = false; // blanks from j + 1 on, then a zone at which a tail follows
    for (std::size_t j = line_.size() + 1; j-- > 0;) {
        const bool pbgHere = pbgAndAllegianceAt(j).has_value();
        const bool blank = blankAt(j);
        const bool tailHere = (blank && zoneAheadNext) || pbgHere;
        zoneAheadNext = (isZone(at(j)) && pbgNext) || (blank && zoneAheadNext);
        pbgNext = pbgHere;
        if (tailHere) {
            nearest = j;
            if (lastEnd == None)
                lastEnd = j;
        }
        nearestEnd[j % Window] = nearest;
        if (lastEnd == None || j + MinHexToRemarksEnd > lastEnd)
            continue;
        const auto hasEnd = [lastEnd](const Head& head) {
            return head.remarks + MinRemarksLength <= lastEnd;
        };
        const std::optional<Head> head = headAt(j, hasEnd);
        if (!head)
            continue;
        const std::size_t remarksEnd = nearestEnd[(head->remarks + MinRemarksLength) % Window];
        const Tail tail = *tailAt(remarksEnd);
        WorldFields world;
        world[Field::Name] = line_.substr(0, j);
        world[Field::Hex] = line_.substr(j, HexLength);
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
    return Matcher(line).match();
}

} // namespace sec2qlm
