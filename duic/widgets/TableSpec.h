#pragma once

#include <cmath>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The "columns" and "rows" attribute formats of the list view and the grid, where their
// columns lie, their header's geometry and where their cells' text comes from.
namespace duic {

inline constexpr float kTableHeaderHeight = 26;
// A header press this near a column's right edge resizes the column.
inline constexpr float kTableBorderReach = 4;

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

// The count provider's answer when one is set (never below 0), else the number of rows.
int TableRowCount(const std::vector<TableRow>& rows, const std::function<int()>& countProvider);

// The text provider's cell when one is set, else the cell of the rows; empty outside them.
std::u16string TableCellText(const std::vector<TableRow>& rows,
                             const std::function<std::u16string(int row, int column)>& textProvider, int row,
                             int column);

// The column whose span holds x, columns laid side by side from x = 0; -1 for none.
template <class Column> int ColumnAtX(const std::vector<Column>& columns, float x) {
    float left = 0;
    for (size_t i = 0; i < columns.size(); ++i) {
        const float right = left + columns[i].width;
        if (x >= left && x < right) return int(i);
        left = right;
    }
    return -1;
}

// The first column whose right edge lies within reach of x (a header press there resizes
// it); -1 for none.
template <class Column> int ColumnEdgeAtX(const std::vector<Column>& columns, float x, float reach) {
    float right = 0;
    for (size_t i = 0; i < columns.size(); ++i) {
        right += columns[i].width;
        if (std::fabs(x - right) <= reach) return int(i);
    }
    return -1;
}

} // namespace duic
