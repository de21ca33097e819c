/*
 * Parses the table attribute texts into column specs and rows of cells. Row counts and cell texts
 * come from those parsed rows, or from caller-supplied provider functions, which take precedence
 * when set.
 */
#include "duic/widgets/TableSpec.h"

#include "duic/core/Parse.h"

#include <algorithm>

namespace duic {

std::vector<TableColumnSpec> ParseTableColumns(std::string_view value) {
    std::vector<TableColumnSpec> columns;
    size_t start = 0;
    // '<=' lets the last piece be read, which is the text after the final ';' or the whole text
    // when it has none; an empty text gives one empty piece and no column.
    while (start <= value.size()) {
        size_t end = value.find(';', start);
        if (end == std::string_view::npos) end = value.size();
        const std::string_view piece = value.substr(start, end - start);
        const size_t colon = piece.find(':');
        if (colon != std::string_view::npos)
            columns.push_back({DecodeUtf8(piece.substr(0, colon)), ParseFloat(piece.substr(colon + 1))});
        start = end + 1;
    }
    return columns;
}

std::vector<TableRow> ParseTableRows(std::string_view value) {
    std::vector<TableRow> rows;
    TableRow row;
    std::string cell;
    for (char c : value) {
        // Cells are gathered byte by byte and decoded only when they end, so multi-byte UTF-8
        // sequences stay whole, since ',' and '|' never occur inside one.
        if (c == ',' || c == '|') {
            row.push_back(DecodeUtf8(cell));
            cell.clear();
            if (c == '|') {
                rows.push_back(std::move(row));
                row.clear();
            }
        } else {
            cell.push_back(c);
        }
    }
    // An empty text leaves both the cell and the row empty, so it gives no rows at all.
    if (!cell.empty() || !row.empty()) {
        row.push_back(DecodeUtf8(cell));
        rows.push_back(std::move(row));
    }
    return rows;
}

int TableRowCount(const std::vector<TableRow>& rows, const std::function<int()>& countProvider) {
    return countProvider ? std::max(countProvider(), 0) : int(rows.size());
}

std::u16string TableCellText(const std::vector<TableRow>& rows,
                             const std::function<std::u16string(int row, int column)>& textProvider, int row,
                             int column) {
    // The provider is asked for any row and column, even ones outside the parsed rows.
    if (textProvider) return textProvider(row, column);
    // Without a provider, a negative row gives empty text here; a negative column wraps to a huge
    // size_t below and also gives empty text.
    if (row < 0 || size_t(row) >= rows.size()) return {};
    const TableRow& cells = rows[size_t(row)];
    return size_t(column) < cells.size() ? cells[size_t(column)] : std::u16string();
}

} // namespace duic
