#pragma once

#include "duic/core/ScrollBar.h"
#include "duic/core/Widget.h"
#include "duic/render/RefCounted.h"
#include "duic/render/Resources.h"
#include "duic/render/Types.h"
#include "duic/widgets/TableSpec.h"

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace duic {

class ICanvas;

struct ListViewColumn {
    std::u16string title;
    float width = 0;
    unsigned textFlags = 0x21; // TextFlags; with TextRight the column is right-aligned
};

// What a cell painter is given.
struct ListViewCellArgs {
    ICanvas* canvas = nullptr;
    RectF rect;
    int row = 0;
    int column = 0;
    bool selected = false;
    bool hovered = false; // the row is under the pointer
    bool focused = false; // the list has the focus
    const Font* font = nullptr;
};

// Colours that replace the palette's in one place each; all unset at first.
struct ListViewColors {
    bool header = false;
    Color headerBg = Color::Rgb(0, 0, 0);
    Color headerText = Color::Rgb(0, 0, 0);
    bool selection = false;
    Color selectionFill = Color::Rgb(0, 0, 0);
    Color selectionBar = Color::Rgb(0, 0, 0);
    Color selectionText = Color::Rgb(0, 0, 0);
    bool hover = false;
    Color hoverFill = Color::Rgb(0, 0, 0);
    bool rowSeparator = false;
    Color rowSeparatorColor = Color::Rgb(0, 0, 0);
    bool cellText = false;
    Color cellTextColor = Color::Rgb(0, 0, 0);
};

// Geometry constants of the list view.
inline constexpr float kListViewRowHeight = 24; // the default
inline constexpr float kListViewMinRowHeight = 16;
inline constexpr float kListViewMinColumnWidth = 30;
inline constexpr float kListViewTwoLineHeight = 36;
inline constexpr float kListViewMinFillWidth = 80;
inline constexpr float kListViewSwitchWidth = 36;
inline constexpr float kListViewSwitchHeight = 20;

// A report list: a header of titled, resizable, sortable columns over rows of text cells,
// with an optional switch column, an optional two-line column, alternating shading, one
// selected row and an overlay scroll bar. Columns are laid out from x = 0 without
// horizontal scrolling. Rows come from the "rows" attribute or from the providers. Switch
// states belong to row positions, so a sort leaves them where they are.
class FxListView : public Widget {
public:
    explicit FxListView(Ref<Font> textFont);
    ~FxListView() override;

    bool SetAttribute(std::string_view attrName, std::string_view value) override;
    void Layout() override;
    void Paint(ICanvas& canvas) override;
    void OnMouseLeave() override;
    void OnMouseMove(PointF local) override;
    void OnMouseDown(PointF local, MouseButton button) override;
    void OnMouseUp(PointF local, MouseButton button) override;
    bool OnMouseWheel(float notches) override;
    CursorId GetCursor(PointF local) override;
    void OnKeyDown(Key key, int modifiers) override;

    void SetOnSelect(std::function<void(int row)> fn) { onSelect = std::move(fn); }
    void SetOnHeaderClick(std::function<void(int column)> fn) { onHeaderClick = std::move(fn); }
    void SetOnContextMenu(std::function<void(int row, float x, float y)> fn) {
        onContextMenu = std::move(fn);
    }

    int RowCount() const;
    float ContentHeight() const;
    // The column whose band [left, left + width) holds x, or -1.
    int ColumnAt(float x) const;
    // The first column whose right edge lies within reach of x, or -1.
    int BorderAt(float x) const;
    // The row under a local y in the data area, or -1 (header, past the last row).
    int RowAt(float y) const;
    float RowTop(int row) const;
    float ColumnLeft(int column) const;
    bool IsSwitchOn(int row) const;
    // Stable sort by the column's code units; clears the selection.
    void SortByColumn(int column, bool ascending);

    Ref<Font> font;
    std::vector<ListViewColumn> columns;
    std::vector<TableRow> rows;
    int selected = -1;
    int hoverRow = -1;
    int hoverColumn = -1;
    int sortColumn = -1;
    bool sortAscending = true;
    bool sortable = true;
    bool resizing = false;
    int resizeColumn = -1;
    float resizeStartX = 0;
    float resizeStartWidth = 0;
    float rowHeight = kListViewRowHeight;
    int twoLineColumn = -1;
    int switchColumn = -1;
    bool alternatingRows = false;
    std::unordered_map<int, bool> switchStates; // absent rows are on
    ScrollBar scroll;
    std::function<void(int row)> onSelect;
    std::function<void(int column)> onHeaderClick;
    std::function<void(int row, float x, float y)> onContextMenu; // window units
    std::function<int()> rowCountProvider;
    std::function<std::u16string(int row, int column)> cellTextProvider;
    std::function<bool(int row)> switchStateProvider;
    std::function<void(int row, bool on)> onSwitchToggle;
    std::function<bool(const ListViewCellArgs& args)> cellPainter;
    float headerHeight = kTableHeaderHeight;
    Ref<Font> headerFont;
    float cellPadding = 8;
    float selectionBarWidth = 3;
    bool columnSeparators = true;
    int fillColumn = -1;
    ListViewColors colors;

private:
    RectF Viewport() const;
    float MaxOffset() const;
    bool HasSwitchColumn() const;
    void PaintHeader(ICanvas& canvas);
    void PaintRow(ICanvas& canvas, int row);
};

} // namespace duic
