// Reading a tab- or comma-delimited row: the header that names the columns, and each row's
// values, quoted as spreadsheets quote them or plain.
//
//   forEachPlainValue, forEachQuotedValue   the values of a row, without and with quotes
//   DelimitedLayout                         the header, a row, and whether a row opens a quote
#include "conversion/delimited_layout.h"

#include "conversion/byte_words.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace sec2qlm {
namespace {

// Calls `each(index, value)` for the values of `line` between `separator`s, in order, until it
// returns false or the line ends. The separators are found MaskSpan bytes at a time. The line
// holds no quote.
template <typename Each> void forEachPlainValue(std::string_view line, char separator, Each each) {
    std::size_t index = 0;
    const char* start = line.data();
    for (std::size_t at = 0; at < line.size(); at += MaskSpan) {
        for (std::uint64_t found =
                 maskOf(line.data() + at, line.size() - at, line.size() - at, separator, separator);
             found != 0; found &= found - 1) {
            const char* end = line.data() + at + static_cast<std::size_t>(std::countr_zero(found));
            if (!each(index++, std::string_view(start, static_cast<std::size_t>(end - start))))
                return;
            start = end + 1;
        }
    }
    each(index,
         std::string_view(start, static_cast<std::size_t>(line.data() + line.size() - start)));
}

// The quoted value that starts at `line` (with its opening quote), unquoted onto `out`: returns
// how many bytes of the line it took up to and including its closing quote, or nothing when the
// line has no closing quote for it.
std::optional<std::size_t> unquote(std::string_view line, std::string& out) {
    const std::size_t start = out.size();
    for (std::size_t at = 1; at < line.size();) {
        const std::size_t quote = line.find(DelimitedLayout::Quote, at);
        if (quote == std::string_view::npos)
            break;
        out.append(line.substr(at, quote - at));
        if (quote + 1 < line.size() && line[quote + 1] == DelimitedLayout::Quote) {
            out += DelimitedLayout::Quote;
            at = quote + 2;
            continue;
        }
        return quote + 1;
    }
    out.resize(start);
    return std::nullopt;
}

// As forEachPlainValue, for a line with quotes in it: the values that stood in quotes are
// written to `unquoted`, which holds them all without growing, so that the earlier ones stay
// where they are.
template <typename Each>
void forEachQuotedValue(std::string_view line, char separator, std::string& unquoted, Each each) {
    unquoted.clear();
    unquoted.reserve(line.size());
    for (std::size_t index = 0, at = 0;; ++index) {
        std::size_t end = line.find(separator, at);
        std::string_view value = line.substr(at, end - at);
        if (value.starts_with(DelimitedLayout::Quote)) {
            const std::size_t from = unquoted.size();
            if (const std::optional<std::size_t> taken = unquote(line.substr(at), unquoted)) {
                end = line.find(separator, at + *taken);
                unquoted.append(line.substr(at + *taken, end - (at + *taken)));
                value = std::string_view(unquoted).substr(from);
            }
        }
        if (!each(index, value) || end == std::string_view::npos)
            return;
        at = end + 1;
    }
}

template <typename Each>
void forEachValue(std::string_view line, char separator, std::string& unquoted, bool mayQuote,
                  Each each) {
    if (!mayQuote || line.find(DelimitedLayout::Quote) == std::string_view::npos)
        forEachPlainValue(line, separator, each);
    else
        forEachQuotedValue(line, separator, unquoted, each);
}

} // namespace

std::optional<DelimitedLayout> DelimitedLayout::fromHeader(std::string_view header,
                                                           std::optional<char> given) {
    if (!given && header.find(Tab) == std::string_view::npos) {
        // A spreadsheet saves with commas, or with semicolons where the decimal mark is a comma.
        if (std::optional<DelimitedLayout> layout = fromHeader(header, Comma))
            return layout;
        return fromHeader(header, Semicolon);
    }
    const char separator = given.value_or(Tab);
    FieldPlaces<std::size_t> places;
    std::string unquoted;
    std::size_t columns = 0;
    forEachValue(header, separator, unquoted, true,
                 [&places, &columns](std::size_t index, std::string_view name) {
                     if (const std::optional<Field> field = fieldNamed(trimmed(name)))
                         places.placeFirst(*field, index);
                     columns = index + 1;
                     return true;
                 });
    if (!places.placesRequired())
        return std::nullopt;
    DelimitedLayout layout;
    layout.separator_ = separator;
    layout.headerColumns_ = columns;
    for (std::size_t f = 0; f < FieldCount; ++f)
        if (places.places[f])
            layout.placed_.push_back({f, *places.places[f]});
    for (std::size_t f = 0; f < FieldCount; ++f) {
        const std::optional<std::size_t>& index = places.places[f];
        if (!index)
            continue;
        if (layout.fieldOfColumn_.size() <= *index)
            layout.fieldOfColumn_.resize(*index + 1, Unused);
        layout.fieldOfColumn_[*index] = static_cast<int>(f);
    }
    // A block may hold a separator for each of its bytes past the last column used.
    layout.valueEnds_.resize(layout.fieldOfColumn_.size() + MaskSpan + 1);
    return layout;
}

WorldFields DelimitedLayout::readRow(std::string_view row, bool mayQuote,
                                     std::string_view readable) {
    if (mayQuote && row.find(Quote) != std::string_view::npos) {
        WorldFields world;
        forEachQuotedValue(row, separator_, unquoted_,
                           [this, &world](std::size_t index, std::string_view value) {
                               if (const int field = fieldOfColumn_[index]; field != Unused)
                                   world.values[static_cast<std::size_t>(field)] = value;
                               return index + 1 < fieldOfColumn_.size();
                           });
        return world;
    }
    return readPlainRow(row, readable.data() == row.data() ? readable.size() : row.size());
}

// Where each value ends, up to the last column used, and then each field cut out of the row:
// the separators of a block are taken in one loop of few instructions, each field once.
WorldFields DelimitedLayout::readPlainRow(std::string_view row, std::size_t readable) {
    readable = std::max(readable, row.size());
    const std::size_t used = fieldOfColumn_.size();
    std::uint32_t* const ends = valueEnds_.data();
    std::size_t count = 0; // separators found
    for (std::size_t at = 0; at < row.size() && count < used; at += MaskSpan)
        for (std::uint64_t found =
                 maskOf(row.data() + at, row.size() - at, readable - at, separator_, separator_);
             found != 0; found &= found - 1)
            ends[count++] = static_cast<std::uint32_t>(at + std::countr_zero(found));
    ends[count] = static_cast<std::uint32_t>(row.size()); // the value after the last separator
    WorldFields world;
    for (const auto& [field, column] : placed_)
        if (column <= count) {
            const std::size_t start = column == 0 ? 0 : ends[column - 1] + 1;
            world.values[field] = {row.data() + start, ends[column] - start};
        }
    return world;
}

bool DelimitedLayout::opensQuote(std::string_view row) const {
    if (row.find(Quote) == std::string_view::npos)
        return false;
    std::string scratch;
    for (std::size_t at = 0;;) {
        if (row.substr(at).starts_with(Quote)) {
            scratch.clear();
            const std::optional<std::size_t> taken = unquote(row.substr(at), scratch);
            if (!taken)
                return true;
            at += *taken;
        }
        const std::size_t end = row.find(separator_, at);
        if (end == std::string_view::npos)
            return false;
        at = end + 1;
    }
}

std::optional<char> DelimitedLayout::separatorLine(std::string_view line) {
    constexpr std::string_view Sep = "sep=";
    line = trimmed(line);
    if (line.size() == Sep.size() + 1 && equalIgnoringCase(line.substr(0, Sep.size()), Sep))
        return line.back();
    return std::nullopt;
}

bool DelimitedLayout::isEmptyRow(std::string_view row) const {
    for (const char c : row)
        if (c != separator_ && !isSpaceOrTab(c) && c != Quote)
            return false;
    return true;
}

bool DelimitedLayout::hasField(Field f) const {
    return std::find(fieldOfColumn_.begin(), fieldOfColumn_.end(), static_cast<int>(f)) !=
           fieldOfColumn_.end();
}

} // namespace sec2qlm
