#include "conversion/tab_layout.h"

#include <algorithm>
#include <cstring>

namespace sec2qlm {
namespace {

constexpr char Tab = '\t';

std::string_view trimmedOfSpaces(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Calls `each(index, value)` for the tab-separated values of `line` in order, until it returns
// false or the line ends.
template <typename Each> void forEachValue(std::string_view line, Each each) {
    for (std::size_t index = 0;; ++index) {
        const void* tab = std::memchr(line.data(), Tab, line.size());
        const std::size_t length =
            tab ? static_cast<std::size_t>(static_cast<const char*>(tab) - line.data())
                : line.size();
        if (!each(index, line.substr(0, length)) || !tab)
            return;
        line.remove_prefix(length + 1);
    }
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
            world.values[static_cast<std::size_t>(field)] = trimmedOfSpaces(value);
        return index + 1 < fieldOfColumn_.size();
    });
    return world;
}

} // namespace sec2qlm
