// The delimited layouts: a header line of column names separated by tabs (or by commas or
// semicolons, as a spreadsheet saves them), then one world per line with its values in the same
// order. A value may stand in double quotes, as spreadsheets write a value that holds the
// separator or a quote.
#pragma once

#include "conversion/world_fields.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sec2qlm {

class DelimitedLayout {
public:
    // The layout that a header line declares, or nothing when it is not a delimited header: no
    // column named Hex, Name or UWP when it is split at its tabs (or, for a line without tabs,
    // at its commas, else at its semicolons; or at the separator given). Names are trimmed of
    // spaces and tabs before they are matched, without regard to letter case.
    static std::optional<DelimitedLayout> fromHeader(std::string_view header,
                                                     std::optional<char> separator = {});

    // The separator that a spreadsheet's first line "sep=;" names, if the line is one.
    static std::optional<char> separatorLine(std::string_view line);

    // The world of one row, its values as they stand between the separators: the QLM line
    // trims them. A row with fewer values than the header leaves the missing ones empty, and
    // values past the last one used are not read. The values point into the row, or into this
    // layout's own copy of a quoted value; they hold until the next row is read.
    // `mayQuote` false tells that the row holds no quote. `readable` may hold the row and what
    // follows it in the same buffer (it must start where the row starts): the row is then read
    // in blocks that may reach past its end.
    WorldFields readRow(std::string_view row, bool mayQuote = true, std::string_view readable = {});

    // A value of the row opens a quote that the row does not close: a spreadsheet wrote a cell
    // of more than one line, and the value runs on over the line end.
    bool opensQuote(std::string_view row) const;

    // How many columns the header named.
    std::size_t headerColumns() const { return headerColumns_; }

    // Nothing but separators, blanks and empty quotes: a row a spreadsheet left empty.
    bool isEmptyRow(std::string_view row) const;

    static constexpr char Tab = '\t';
    static constexpr char Comma = ',';
    static constexpr char Semicolon = ';';
    static constexpr char Quote = '"';
    char separator() const { return separator_; }

    // Which fields the header names: a world of a layout without Remarks, PBG or Stellar has
    // them blank.
    bool hasField(Field f) const;

private:
    WorldFields readPlainRow(std::string_view row, std::size_t readable);

    static constexpr int Unused = -1;
    char separator_ = Tab;
    std::size_t headerColumns_ = 0;
    // For each column index up to the last one used, the field it holds (as an index), or
    // Unused.
    std::vector<int> fieldOfColumn_;
    // Each field that the header names, and its column.
    std::vector<std::pair<std::size_t, std::size_t>> placed_;
    std::vector<std::uint32_t> valueEnds_; // where the values of a row end, up to the last used
    std::string unquoted_;                 // the values of the current row that stood in quotes
};

} // namespace sec2qlm
