/*
 * Checks how a table's cell text and row count are resolved from a row list or from optional
 * provider callbacks.
 */
#include "duic/widgets/TableSpec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace duic {
namespace {

TEST(TableSpec, CellTextAndRowCountComeFromTheProvidersWhenSetElseFromTheRows) {
    const std::vector<TableRow> rows{{u"a", u"b"}, {u"c"}};
    const struct {
        int row;
        int column;
        const char16_t* text;
    } cells[] = {{0, 1, u"b"}, {1, 0, u"c"}, {1, 1, u""}, {2, 0, u""}, {-1, 0, u""}, {0, -1, u""}};
    // Without a provider, any row or column outside the row list, negatives included, gives empty
    // text.
    for (const auto& c : cells)
        EXPECT_EQ(TableCellText(rows, nullptr, c.row, c.column), c.text) << c.row << "," << c.column;
    const auto provider = [](int row, int column) {
        return std::u16string(1, char16_t(u'A' + row + column));
    };
    // The provider answers 'A' + 5 + 1 = 'G', even for a row beyond the list.
    EXPECT_EQ(TableCellText(rows, provider, 5, 1), u"G"); // past the rows: the provider decides

    EXPECT_EQ(TableRowCount(rows, nullptr), 2);
    EXPECT_EQ(TableRowCount(rows, [] { return 7; }), 7);
    // A negative count from the provider is read as 0.
    EXPECT_EQ(TableRowCount(rows, [] { return -3; }), 0);
}

} // namespace
} // namespace duic
