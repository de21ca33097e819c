/*
 * Implements a report list with a header of columns over rows of cells. Attributes and public
 * fields set columns, rows, the switch and two-line columns, row height and colours. Rows come
 * from rows or, through TableRowCount and TableCellText, from the providers. The left mouse button
 * goes first to the scroll bar, then to header borders (resize) and titles (sort and notify), then
 * to switch cells and rows. The right button selects a row and reports it for a context menu.
 * Mouse move continues a resize or a drag, or else tracks hover, and mouse up ends both. Paint
 * draws the header, the visible rows inside the viewport clip, the scroll bar and the focus frame.
 * Layout stretches fillColumn and clamps the offset.
 */
#include "duic/widgets/FxListView.h"

#include "duic/core/Parse.h"
#include "duic/core/Theme.h"
#include "duic/render/PaintSteps.h"
#include "duic/render/Saturate.h"
#include "duic/widgets/FieldLooks.h"
#include "duic/widgets/ListKeys.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace duic {

namespace {

constexpr float kWheelRows = 1.5f; // rows per notch
constexpr float kSortArrowRoom = 18;

// Only the TextRight bit of a column's flags is read; anything else gives left-middle.
unsigned CellFlags(const ListViewColumn& column) {
    return (column.textFlags & TextRight) ? kTextRightMiddle : kTextLeftMiddle;
}

} // namespace

FxListView::FxListView(Ref<Font> textFont) : font(std::move(textFont)) {
    focusable = true;
}

FxListView::~FxListView() = default;

bool FxListView::SetAttribute(std::string_view attrName, std::string_view value) {
    if (attrName == "columns") {
        columns.clear();
        for (TableColumnSpec& spec : ParseTableColumns(value))
            columns.push_back({std::move(spec.title), spec.width, kTextLeftMiddle});
    } else if (attrName == "rows") {
        rows = ParseTableRows(value);
    } else if (attrName == "switchColumn") {
        switchColumn = ParseTruncatedInt(value);
    } else if (attrName == "twoLineColumn") {
        twoLineColumn = ParseTruncatedInt(value);
    } else if (attrName == "rowHeight") {
        // NaN or infinite would make every row vanish and the scroll offset NaN.
        const float height = ParseFloat(value);
        // A finite height below the minimum is raised, so "4" becomes 16. NaN or an infinite value
        // falls back to the default of 24.
        rowHeight = std::isfinite(height) ? std::max(height, kListViewMinRowHeight) : kListViewRowHeight;
    } else if (attrName == "alternatingRows") {
        alternatingRows = ParseBool(value);
    } else {
        return Widget::SetAttribute(attrName, value);
    }
    return true;
}

int FxListView::RowCount() const {
    return TableRowCount(rows, rowCountProvider);
}

float FxListView::ContentHeight() const {
    return float(RowCount()) * rowHeight;
}

RectF FxListView::Viewport() const {
    // The viewport excludes the header band, so row scrolling and the bar stay below it.
    return {0, headerHeight, Width(), Height()};
}

float FxListView::MaxOffset() const {
    return std::max(0.0f, ContentHeight() - Viewport().Height());
}

float FxListView::ColumnLeft(int column) const {
    float x = 0;
    // An index past the last column gives the sum of all widths.
    for (int i = 0; i < column && size_t(i) < columns.size(); ++i) x += columns[size_t(i)].width;
    return x;
}

int FxListView::ColumnAt(float x) const {
    return ColumnAtX(columns, x);
}

int FxListView::BorderAt(float x) const {
    return ColumnEdgeAtX(columns, x, kTableBorderReach);
}

int FxListView::RowAt(float y) const {
    if (y < headerHeight) return -1;
    // The header is subtracted and the offset added. For example, a y of headerHeight + 30 with
    // offset 20 and rows of 24 gives 50 / 24, which is row 2.
    const int r = TruncateToInt((y - headerHeight + scroll.offset) / rowHeight);
    return r >= 0 && r < RowCount() ? r : -1;
}

float FxListView::RowTop(int row) const {
    return headerHeight + float(row) * rowHeight - scroll.offset;
}

bool FxListView::HasSwitchColumn() const {
    return switchColumn >= 0 && size_t(switchColumn) < columns.size();
}

bool FxListView::IsSwitchOn(int row) const {
    if (switchStateProvider) return switchStateProvider(row);
    const auto found = switchStates.find(row);
    // With no provider, only a stored false turns a row off, and a missing entry means on.
    return found == switchStates.end() || found->second;
}

void FxListView::SortByColumn(int column, bool ascending) {
    if (column < 0 || size_t(column) >= columns.size()) return;
    const size_t c = size_t(column);
    auto cell = [c](const TableRow& r) -> std::u16string_view {
        // A missing cell compares as empty, so short rows come first when ascending.
        return c < r.size() ? std::u16string_view(r[c]) : std::u16string_view();
    };
    // Code-unit order, case-sensitive, a prefix first; equal rows keep their order both ways.
    if (ascending)
        std::stable_sort(rows.begin(), rows.end(),
                         [&](const TableRow& a, const TableRow& b) { return cell(a) < cell(b); });
    else
        std::stable_sort(rows.begin(), rows.end(),
                         [&](const TableRow& a, const TableRow& b) { return cell(b) < cell(a); });
    sortColumn = column;
    sortAscending = ascending;
    // The selection is cleared because its index would now name a different row.
    selected = -1;
    Invalidate();
}

void FxListView::Layout() {
    if (fillColumn >= 0 && size_t(fillColumn) < columns.size()) {
        float others = 0;
        for (size_t i = 0; i < columns.size(); ++i)
            if (int(i) != fillColumn) others += columns[i].width;
        // The fill column takes what the others leave, but never less than 80. For example, width
        // 500 with others at 350 gives 150, and others at 450 give 80.
        columns[size_t(fillColumn)].width = std::max(kListViewMinFillWidth, Width() - others);
    }
    // The offset is clamped because the size or row count may have changed since the last layout.
    scroll.offset = std::clamp(scroll.offset, 0.0f, MaxOffset());
}

void FxListView::OnMouseDown(PointF p, MouseButton button) {
    // A right press selects without calling onSelect. The notice carries window coordinates from
    // LocalToWindow.
    if (button == MouseButton::Right) {
        const int r = RowAt(p.y);
        if (r < 0) return;
        selected = r;
        Invalidate();
        if (const auto notify = onContextMenu) {
            const PointF at = LocalToWindow(this, p);
            notify(r, at.x, at.y);
        }
        return;
    }
    if (button != MouseButton::Left) return;
    // The scroll bar gets the first chance at a left press, ahead of the header and rows.
    if (scroll.BeginDrag(p, Viewport(), ContentHeight())) {
        Invalidate();
        return;
    }
    if (p.y < headerHeight) {
        // Borders are checked before titles, so a press near a column edge resizes rather than
        // sorts.
        const int border = BorderAt(p.x);
        if (border >= 0) {
            resizeColumn = border;
            resizeStartX = p.x;
            resizeStartWidth = columns[size_t(border)].width;
            resizing = true;
            return;
        }
        const int c = ColumnAt(p.x);
        if (c < 0) return;
        // Rows from a provider are never sorted here. A new column sorts ascending, and the same
        // column toggles: sorted ascending on 2, a click on 2 gives descending, and another click
        // gives ascending.
        if (sortable && !rowCountProvider) SortByColumn(c, c != sortColumn || !sortAscending);
        if (const auto notify = onHeaderClick) notify(c);
        return;
    }
    const int r = RowAt(p.y);
    if (r < 0) return;
    // A switch cell toggles without selecting the row. With onSwitchToggle the owner keeps the
    // state; otherwise switchStates does.
    if (HasSwitchColumn() && ColumnAt(p.x) == switchColumn) {
        const bool on = IsSwitchOn(r);
        if (const auto toggle = onSwitchToggle)
            toggle(r, !on);
        else
            switchStates[r] = !on;
        Invalidate();
        return;
    }
    selected = r;
    // onSelect fires even when the same row is pressed again.
    if (const auto notify = onSelect) notify(r);
    Invalidate();
}

void FxListView::OnMouseMove(PointF p) {
    if (resizing && resizeColumn >= 0 && size_t(resizeColumn) < columns.size()) {
        // The width follows the pointer's shift since the press, at least 30. For example, a start
        // width of 100 at x 200 gives 50 at x 150 and 30 at x 100.
        columns[size_t(resizeColumn)].width =
            std::max(kListViewMinColumnWidth, p.x - resizeStartX + resizeStartWidth);
        Invalidate();
        return;
    }
    if (scroll.dragging) {
        scroll.UpdateDrag(p.y, Viewport(), ContentHeight());
        Invalidate();
        return;
    }
    int row = -1, column = -1;
    // In the header only a column hovers, and in the body only a row.
    if (p.y < headerHeight)
        column = ColumnAt(p.x);
    else
        row = RowAt(p.y);
    if (row == hoverRow && column == hoverColumn) return;
    hoverRow = row;
    hoverColumn = column;
    Invalidate();
}

void FxListView::OnMouseUp(PointF, MouseButton) {
    // Any button's release ends both a resize and a bar drag, without a repaint.
    resizing = false;
    scroll.dragging = 0;
}

void FxListView::OnMouseLeave() {
    if (hoverRow == -1 && hoverColumn == -1) return;
    hoverRow = hoverColumn = -1;
    Invalidate();
}

bool FxListView::OnMouseWheel(float notches) {
    // Returning false lets the host offer the wheel elsewhere when nothing can scroll.
    if (ContentHeight() <= Viewport().Height() + 0.5f) return false;
    // A notch moves 1.5 rows, so 36 units at a height of 24, clamped into range.
    scroll.offset = std::clamp(scroll.offset - kWheelRows * rowHeight * notches, 0.0f, MaxOffset());
    Invalidate();
    return true;
}

CursorId FxListView::GetCursor(PointF p) {
    // The resize cursor shows only over header borders, matching where a press starts a resize.
    return p.y < headerHeight && BorderAt(p.x) >= 0 ? CursorId::SizeWE : CursorId::Arrow;
}

void FxListView::OnKeyDown(Key key, int) {
    const int next = SelectionAfterKey(key, selected, RowCount());
    if (next == selected) return;
    selected = next;
    // The row is kept in view using content coordinates, where the header is not counted.
    const float top = float(selected) * rowHeight;
    const float hv = Viewport().Height();
    if (top < scroll.offset)
        scroll.offset = top;
    else if (top + rowHeight > scroll.offset + hv)
        scroll.offset = top + rowHeight - hv;
    scroll.offset = std::clamp(scroll.offset, 0.0f, MaxOffset());
    if (const auto notify = onSelect) notify(selected);
    Invalidate();
}

void FxListView::PaintHeader(ICanvas& canvas) {
    const ThemePalette& theme = GetTheme();
    const float w = Width();
    // The custom header colours apply only when colors.header is set.
    FillRect(canvas, {0, 0, w, headerHeight}, colors.header ? colors.headerBg : theme.panel2);
    const Font* titleFont = headerFont ? headerFont.get() : font.get();
    const Color titleColor = colors.header ? colors.headerText : theme.text2;
    float x = 0;
    for (size_t i = 0; i < columns.size(); ++i) {
        const ListViewColumn& col = columns[i];
        const bool sorted = int(i) == sortColumn;
        if (int(i) == hoverColumn)
            FillRect(canvas, {x, 0, x + col.width, headerHeight}, theme.accent.WithAlpha(22));
        DrawTextIn(
            canvas, col.title,
            {x + cellPadding, 0, x + col.width - (sorted ? kSortArrowRoom : cellPadding), headerHeight},
            titleFont, titleColor, CellFlags(col));
        if (sorted) {
            const float cx = x + col.width - 10, cy = headerHeight / 2;
            // For ascending, the middle point sits 2 units above the centre and the ends 2 below,
            // so the chevron points up; for descending it points down.
            const float tip = sortAscending ? -2 : 2;
            StrokeLine(canvas, {cx - 3, cy - tip}, {cx, cy + tip}, theme.accent, 1.3f);
            StrokeLine(canvas, {cx, cy + tip}, {cx + 3, cy - tip}, theme.accent, 1.3f);
        }
        x += col.width;
        // Separators are drawn at each column's right edge, 4 units in from the top and bottom of
        // the header.
        if (columnSeparators) StrokeLine(canvas, {x, 4}, {x, headerHeight - 4}, theme.border);
    }
    StrokeLine(canvas, {0, headerHeight}, {w, headerHeight},
               colors.rowSeparator ? colors.rowSeparatorColor : theme.border);
}

void FxListView::PaintRow(ICanvas& canvas, int row) {
    const ThemePalette& theme = GetTheme();
    const float w = Width();
    const float top = RowTop(row);
    const float bottom = top + rowHeight;
    const bool isSelected = row == selected;
    const bool isHovered = row == hoverRow;
    // Fill precedence is selection, then hover, then odd rows when alternating.
    if (isSelected) {
        if (colors.selection) {
            FillRect(canvas, {0, top, w, bottom}, colors.selectionFill);
            if (selectionBarWidth > 0)
                FillRect(canvas, {0, top, selectionBarWidth, bottom}, colors.selectionBar);
        } else {
            // Without custom colours, a selected row shows the accent only while the list has
            // focus.
            FillRect(canvas, {0, top, w, bottom}, focused ? theme.accent : theme.rowSelected);
        }
    } else if (isHovered) {
        FillRect(canvas, {0, top, w, bottom}, colors.hover ? colors.hoverFill : theme.accent.WithAlpha(28));
    } else if (alternatingRows && row % 2 == 1) {
        FillRect(canvas, {0, top, w, bottom}, theme.rowAlt);
    }
    if (colors.rowSeparator)
        StrokeLine(canvas, {0, bottom - 0.5f}, {w, bottom - 0.5f}, colors.rowSeparatorColor);

    Color textColor = colors.cellText ? colors.cellTextColor : theme.text;
    // Custom selection text wins. Otherwise a selected row in a focused list uses accentText, and
    // every other row uses the cell colour.
    if (isSelected && colors.selection)
        textColor = colors.selectionText;
    else if (isSelected && focused)
        textColor = theme.accentText;

    float x = 0;
    for (size_t c = 0; c < columns.size(); ++c) {
        const ListViewColumn& col = columns[c];
        const RectF cell{x, top, x + col.width, bottom};
        x += col.width;
        if (HasSwitchColumn() && int(c) == switchColumn) {
            const bool on = IsSwitchOn(row);
            // The switch is centred in its cell. The knob, 14 units wide, sits at x0 + 11 when off
            // and x0 + 25 when on.
            const float x0 = cell.left + (col.width - kListViewSwitchWidth) / 2;
            const float y0 = top + (rowHeight - kListViewSwitchHeight) / 2;
            FillRoundRect(canvas, {x0, y0, x0 + kListViewSwitchWidth, y0 + kListViewSwitchHeight}, 10,
                          on ? theme.accent : theme.text2.WithAlpha(100));
            const float kx = on ? x0 + 25 : x0 + 11;
            canvas.DrawOval({kx - 7, y0 + 3, kx + 7, y0 + 17}, FillPaint(Color::Rgb(255, 255, 255)));
            continue;
        }
        const int depth = canvas.Save();
        canvas.ClipRect(cell, false, false);
        // A painter returning true replaces the text. The clip keeps both the painter and the text
        // inside the cell.
        const bool painted = cellPainter && cellPainter({&canvas, cell, row, int(c), isSelected, isHovered,
                                                         focused, font.get()});
        if (!painted && font) {
            const std::u16string textOf = TableCellText(rows, cellTextProvider, row, int(c));
            const std::u16string_view t = textOf;
            const size_t lf = t.find(u'\n');
            const float left = cell.left + cellPadding, right = cell.right - cellPadding;
            // A cell is split at its first line feed only in the two-line column and only when
            // rows are at least 36 tall. Otherwise the whole text goes in one box.
            if (int(c) == twoLineColumn && lf != std::u16string_view::npos &&
                rowHeight >= kListViewTwoLineHeight) {
                const float mid = top + rowHeight / 2;
                DrawTextIn(canvas, t.substr(0, lf), {left, top, right, mid}, font.get(), textColor,
                           CellFlags(col));
                DrawTextIn(canvas, t.substr(lf + 1), {left, mid, right, bottom}, font.get(), textColor,
                           CellFlags(col));
            } else {
                DrawTextIn(canvas, t, {left, top, right, bottom}, font.get(), textColor, CellFlags(col));
            }
        }
        canvas.Restore(depth);
    }
}

void FxListView::Paint(ICanvas& canvas) {
    const ThemePalette& theme = GetTheme();
    const float w = Width();
    const float h = Height();
    FillRect(canvas, {0, 0, w, h}, theme.panel);
    PaintHeader(canvas);

    const RectF viewport = Viewport();
    const float hv = viewport.Height();
    const int depth = canvas.Save();
    canvas.ClipRect(viewport, false, false);
    // For example, offset 30, a view of 100 and rows of 24 give first 1 and last (24 + 30 - 1 +
    // 100) / 24 = 6.4, which is 6, so rows 1 to 6 are painted within the row count. The clip hides
    // any part past the view.
    const int first = std::max(0, TruncateToInt(scroll.offset / rowHeight));
    const int last =
        std::min(TruncateToInt((rowHeight + scroll.offset - 1 + hv) / rowHeight), RowCount() - 1) + 1;
    for (int i = first; i < last; ++i) PaintRow(canvas, i);
    canvas.Restore(depth);

    // The bar is drawn after the clip is restored, over the rows.
    DrawScrollBar(canvas, viewport, ContentHeight(), scroll.offset, scroll.dragging != 0);
    if (!borderLess) PaintFocusFrame(canvas, w, h, focused);
}

} // namespace duic
