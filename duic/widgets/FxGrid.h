#pragma once

#include "duic/core/Widget.h"
#include "duic/render/RefCounted.h"
#include "duic/render/Resources.h"
#include "duic/widgets/TableSpec.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace duic {

// Fixed geometry of the grid.
inline constexpr float kGridRowHeaderWidth = 44;
inline constexpr float kGridColumnHeaderHeight = kTableHeaderHeight;
inline constexpr float kGridRowHeight = 24;
inline constexpr float kGridBarWidth = 9;
inline constexpr float kGridBarReach = 11; // a press this near the right or bottom edge takes a bar
inline constexpr float kGridMinThumb = 24;
inline constexpr float kGridMinColumnWidth = 40;

// A spreadsheet-like table: numbered rows, a column header with resizable columns, one
// selected cell moved by clicks and arrows, and both scroll bars (the vertical one is the
// overlay bar, the horizontal one the grid's own, its thumb centred under a press).
class FxGrid : public Widget {
public:
    explicit FxGrid(Ref<Font> textFont);
    ~FxGrid() override;

    bool SetAttribute(std::string_view attrName, std::string_view value) override;
    void Layout() override;
    void Paint(ICanvas& canvas) override;
    void OnMouseMove(PointF local) override;
    void OnMouseDown(PointF local, MouseButton button) override;
    void OnMouseUp(PointF local, MouseButton button) override;
    bool OnMouseWheel(float notches) override;
    CursorId GetCursor(PointF local) override;
    void OnKeyDown(Key key, int modifiers) override;

    void SetOnCellSelect(std::function<void(int row, int column)> fn) { onCellSelect = std::move(fn); }

    int RowCount() const;
    float ContentWidth() const;
    float ContentHeight() const;
    bool NeedsVerticalBar() const;
    bool NeedsHorizontalBar() const;
    // The cells' area: right of the row header, below the column header, left of and above
    // the bars that are needed.
    RectF DataRect() const;
    void ClampScroll();
    // The first column whose right edge lies within reach of x, or -1.
    int ColumnBorderAt(float x) const;
    // The column under a local x in the data area, or -1.
    int ColumnAt(float x) const;
    // The row under a local y in the data area, or -1.
    int RowAt(float y) const;
    float VerticalThumbLength() const;
    float VerticalThumbTop() const;
    float HorizontalThumbLength() const;
    float HorizontalThumbLeft() const;
    void ScrollFromThumb(float y);
    void ScrollFromThumbX(float x);

    Ref<Font> font;
    std::vector<TableColumnSpec> columns;
    std::vector<TableRow> rows;
    int selectedRow = -1;
    int selectedColumn = -1;
    float scrollY = 0;
    float scrollX = 0;
    bool vDragging = false;
    bool hDragging = false;
    bool resizing = false;
    int resizeColumn = -1;
    float grabY = 0;
    float resizeStartX = 0;
    float resizeStartWidth = 0;
    std::function<void(int row, int column)> onCellSelect;
    std::function<int()> rowCountProvider;
    std::function<std::u16string(int row, int column)> cellTextProvider;

private:
    void SelectCell(int row, int column);
};

} // namespace duic
