// The tab-delimited layout: a header line of column names separated by tabs, then one world per
// line with its values in the same order.
#pragma once

#include "conversion/world_fields.h"

#include <optional>
#include <string_view>
#include <vector>

namespace sec2qlm {

class TabLayout {
public:
    // The layout that a header line declares, or nothing when it is not a tab-delimited header:
    // fewer than MinimumTabs tabs, or no column named Hex, Name or UWP. Names are trimmed of
    // spaces and tabs before they are matched, without regard to letter case.
    static std::optional<TabLayout> fromHeader(std::string_view header);

    // The world of one row, its values as they stand between the tabs: the legacy line trims
    // them. A row with fewer values than the header leaves the missing ones empty, and values
    // past the last one used are not read.
    WorldFields readRow(std::string_view row) const;

    // Enough to separate Hex, Name and UWP: a spreadsheet's export may hold no more.
    static constexpr std::size_t MinimumTabs = 2;

private:
    static constexpr int Unused = -1;
    // For each column index up to the last one used, the field it holds (as an index), or
    // Unused.
    std::vector<int> fieldOfColumn_;
};

} // namespace sec2qlm
