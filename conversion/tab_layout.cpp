#include "conversion/tab_layout.h"

#include "conversion/byte_words.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace sec2qlm {
namespace {

constexpr char Tab = '\t';

// Calls `each(index, value)` for the tab-separated values of `line` in order, until it returns
// false or the line ends. Values are short and the tabs between them many: eight bytes are
// searched at a time, without a branch for each byte.
template <typename Each> void forEachValue(std::string_view line, Each each) {
    constexpr std::size_t Word = sizeof(std::uint64_t);
    constexpr std::size_t Span = 8 * Word; // one bit of the mask for each byte
    std::size_t index = 0;
    const char* start = line.data();
    for (std::size_t at = 0; at < line.size(); at += Span) {
        // Where the tabs of the next 64 bytes are, one bit each: then they are visited in one
        // loop, rather than in one for each word, whose ends are hard to foresee.
        std::uint64_t tabs = 0;
        for (std::size_t w = 0; w < Span && at + w < line.size(); w += Word) {
            std::uint64_t word = 0;
            if (at + w + Word <= line.size())
                word = loadWord(line.data() + at + w);
            else // the last few bytes; zeros are no tabs
                std::memcpy(&word, line.data() + at + w, line.size() - at - w);
            tabs |= byteMask(bytesEqual(word, Tab)) << w;
        }
        for (; tabs != 0; tabs &= tabs - 1) {
            const char* tab = line.data() + at + static_cast<std::size_t>(std::countr_zero(tabs));
            if (!each(index++, std::string_view(start, static_cast<std::size_t>(tab - start))))
                return;
            start = tab + 1;
        }
    }
    each(index,
         std::string_view(start, static_cast<std::size_t>(line.data() + line.size() - start)));
}

} // namespace

std::optional<TabLayout> TabLayout::fromHeader(std::string_view header) {
    if (static_cast<std::size_t>(std::count(header.begin(), header.end(), Tab)) < MinimumTabs)
        return std::nullopt;
    FieldPlaces<std::size_t> places;
    forEachValue(header, [&places](std::size_t index, std::string_view name) {
        if (const std::optional<Field> field = fieldNamed(trimmed(name)))
            places.placeFirst(*field, index);
        return true;
    });
    if (!places.placesRequired())
        return std::nullopt;
    TabLayout layout;
    for (std::size_t f = 0; f < FieldCount; ++f) {
        const std::optional<std::size_t>& index = places.places[f];
        if (!index)
            continue;
        if (layout.fieldOfColumn_.size() <= *index)
            layout.fieldOfColumn_.resize(*index + 1, Unused);
        layout.fieldOfColumn_[*index] = static_cast<int>(f);
    }
    return layout;
}

WorldFields TabLayout::readRow(std::string_view row) const {
    WorldFields world;
    forEachValue(row, [this, &world](std::size_t index, std::string_view value) {
        if (const int field = fieldOfColumn_[index]; field != Unused)
            world.values[static_cast<std::size_t>(field)] = value;
        return index + 1 < fieldOfColumn_.size();
    });
    return world;
}

} // namespace sec2qlm
