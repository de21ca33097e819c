#pragma once

#include <string>
#include <string_view>
#include <vector>

// The "columns" and "rows" attribute formats of the list view and the grid.
namespace duic {

struct TableColumnSpec {
    std::u16string title;
    float width = 0;

    friend bool operator==(const TableColumnSpec&, const TableColumnSpec&) = default;
};

using TableRow = std::vector<std::u16string>;

// "Title:width;..." : the text before the first ':' is the title, the number after it the
// width (locale-free, 0 without a number). A piece without ':' adds no column.
std::vector<TableColumnSpec> ParseTableColumns(std::string_view value);

// Cells end at ',' and rows at '|'; at the end a pending cell, or a row that already has
// cells, is ended too. Every cell is kept, empty ones included: "a,b|c" gives [a, b] and
// [c]; "a," gives [a, ""]; "a,b|" gives one row.
std::vector<TableRow> ParseTableRows(std::string_view value);

} // namespace duic
