/*
 * Draws a scrollable table whose row count and cell text come from the parsed "rows" attribute
 * together with the provider callbacks. The area for cells depends on which bars are needed, and
 * each bar's need depends on the content size against the widget less the other bar, so every
 * scroll change is clamped against DataRect. A left press picks one mode (vertical bar drag,
 * horizontal bar drag, column resize or cell selection), mouse moves continue that mode, and any
 * release clears it. Arrow keys move the selected cell and scroll it into view, while Paint draws
 * the headers, the visible rows and the bars in separate clip layers.
 */
#include "duic/widgets/FxGrid.h"

#include "duic/core/ScrollBar.h"
#include "duic/core/Theme.h"
#include "duic/render/PaintSteps.h"
#include "duic/render/Saturate.h"
#include "duic/widgets/FieldLooks.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace duic {

namespace {

// 1.5 x 24 = 36 units per notch.
constexpr float kWheelStep = 1.5f * kGridRowHeight; // per notch
constexpr float kTextLeftInset = 6;
constexpr float kTextRightInset = 4;
constexpr float kRowNumberWidth = 40;

// The thumb length of a bar over a track of the given length.
float ThumbLength(float track, float content) {
    // Example: a 200 track over 800 of content gives 200 x 200 / 800 = 50. The 24 floor keeps the
    // thumb grabbable, and empty content gets the floor as well.
    return content > 0 ? std::max(kGridMinThumb, track * track / content) : kGridMinThumb;
}

// The 1-based number of a row, in decimal.
std::u16string RowNumber(int row) {
    // Widening to int64_t keeps row + 1 from overflowing at INT_MAX. The digits are ASCII, so
    // copying each char into a char16_t converts it directly.
    const std::string digits = std::to_string(int64_t(row) + 1);
    return std::u16string(digits.begin(), digits.end());
}

} // namespace

FxGrid::FxGrid(Ref<Font> textFont) : font(std::move(textFont)) {
    // Lets the grid take focus so that arrow keys reach OnKeyDown.
    focusable = true;
}

FxGrid::~FxGrid() = default;

bool FxGrid::SetAttribute(std::string_view attrName, std::string_view value) {
    // Replaces the whole column or row list without resetting scroll or selection; OnKeyDown and
    // ClampScroll pull stale values back into range.
    if (attrName == "columns")
        columns = ParseTableColumns(value);
    else if (attrName == "rows")
        rows = ParseTableRows(value);
    else
        return Widget::SetAttribute(attrName, value);
    return true;
}

int FxGrid::RowCount() const {
    return TableRowCount(rows, rowCountProvider);
}

float FxGrid::ContentWidth() const {
    float sum = 0;
    for (const TableColumnSpec& c : columns) sum += c.width;
    return sum;
}

float FxGrid::ContentHeight() const {
    return float(RowCount()) * kGridRowHeight;
}

bool FxGrid::NeedsHorizontalBar() const {
    const float w = Width(), h = Height();
    // Asks whether the vertical bar would be needed without a horizontal one and subtracts its
    // width. The 0.5 tolerance absorbs rounding. Example: w = 300 and columns summing to 250 leave
    // 256 units, or 247 with the bar, and 250 > 247.5 needs the bar.
    const float bar = ContentHeight() > h - kGridColumnHeaderHeight ? kGridBarWidth : 0;
    return ContentWidth() > w - kGridRowHeaderWidth - bar + 0.5f;
}

bool FxGrid::NeedsVerticalBar() const {
    const float w = Width(), h = Height();
    // This is the mirror test: the horizontal bar counts if the content is wider than the width
    // right of the row header.
    const float bar = w - kGridRowHeaderWidth < ContentWidth() ? kGridBarWidth : 0;
    return ContentHeight() > h - kGridColumnHeaderHeight - bar + 0.5f;
}

RectF FxGrid::DataRect() const {
    const float w = Width(), h = Height();
    return {kGridRowHeaderWidth, kGridColumnHeaderHeight, NeedsVerticalBar() ? w - kGridBarWidth : w,
            NeedsHorizontalBar() ? h - kGridBarWidth : h};
}

void FxGrid::ClampScroll() {
    const RectF d = DataRect();
    // The upper bound max(0, content - visible) stays at or above zero, so std::clamp gets lo <=
    // hi and content that fits scrolls back to 0.
    scrollY = std::clamp(scrollY, 0.0f, std::max(0.0f, ContentHeight() - d.Height()));
    scrollX = std::clamp(scrollX, 0.0f, std::max(0.0f, ContentWidth() - d.Width()));
}

void FxGrid::Layout() {
    ClampScroll();
}

int FxGrid::ColumnBorderAt(float x) const {
    // Turns a local x into a content x by removing the row header and adding the scroll.
    return ColumnEdgeAtX(columns, x - kGridRowHeaderWidth + scrollX, kTableBorderReach);
}

int FxGrid::ColumnAt(float x) const {
    return ColumnAtX(columns, x - kGridRowHeaderWidth + scrollX);
}

int FxGrid::RowAt(float y) const {
    // Example: a y 30 units below the column header with scrollY = 0 gives cy = 30 and row 1;
    // above the header, or past the last row, the result is -1.
    const float cy = y - kGridColumnHeaderHeight + scrollY;
    if (cy < 0) return -1;
    const int r = TruncateToInt(cy / kGridRowHeight);
    return r < RowCount() ? r : -1;
}

float FxGrid::VerticalThumbLength() const {
    return ThumbLength(DataRect().Height(), ContentHeight());
}

float FxGrid::VerticalThumbTop() const {
    const float dh = DataRect().Height();
    const float range = ContentHeight() - dh;
    // With no scroll range the thumb rests at the top of the track.
    const float fraction = range > 0 ? scrollY / range : 0;
    return kGridColumnHeaderHeight + (dh - VerticalThumbLength()) * fraction;
}

float FxGrid::HorizontalThumbLength() const {
    return ThumbLength(DataRect().Width(), ContentWidth());
}

float FxGrid::HorizontalThumbLeft() const {
    const float dw = DataRect().Width();
    const float range = ContentWidth() - dw;
    const float fraction = range > 0 ? scrollX / range : 0;
    return kGridRowHeaderWidth + (dw - HorizontalThumbLength()) * fraction;
}

void FxGrid::ScrollFromThumb(float y) {
    const float dh = DataRect().Height();
    const float t = VerticalThumbLength();
    const float range = std::max(0.0f, ContentHeight() - dh);
    // grabY keeps the pressed point of the thumb under the pointer. Example: dh = 200, t = 50,
    // range = 600 and grabY = 25 with a press 100 below the header give 75 / 150 x 600 = 300.
    scrollY =
        dh - t > 0 ? std::clamp((y - grabY - kGridColumnHeaderHeight) / (dh - t) * range, 0.0f, range) : 0;
}

void FxGrid::ScrollFromThumbX(float x) {
    const float dw = DataRect().Width();
    const float t = HorizontalThumbLength();
    const float range = std::max(0.0f, ContentWidth() - dw);
    // Subtracting half the thumb centres the thumb on x, so a press anywhere on the track jumps
    // there.
    const float f = dw - t > 0 ? (x - kGridRowHeaderWidth - t / 2) / (dw - t) : 0;
    scrollX = std::clamp(f * range, 0.0f, range);
}

void FxGrid::SelectCell(int row, int column) {
    selectedRow = row;
    selectedColumn = column;
    // The copied callback stays callable even if the call replaces onCellSelect.
    if (const auto notify = onCellSelect) notify(row, column);
    Invalidate();
}

void FxGrid::OnMouseDown(PointF p, MouseButton button) {
    if (button != MouseButton::Left) return;
    const float w = Width(), h = Height();
    // The vertical bar is tested first, so the corner where both bars meet goes to it.
    if (NeedsVerticalBar() && p.x >= w - kGridBarReach) {
        const float top = VerticalThumbTop();
        const float t = VerticalThumbLength();
        // A press on the thumb keeps its offset within the thumb; a press on the track centres the
        // thumb there.
        grabY = p.y >= top && p.y <= top + t ? p.y - top : t / 2;
        vDragging = true;
        ScrollFromThumb(p.y);
        Invalidate();
        return;
    }
    if (NeedsHorizontalBar() && p.y >= h - kGridBarReach) {
        hDragging = true;
        ScrollFromThumbX(p.x);
        Invalidate();
        return;
    }
    // Header presses only start a resize; a press away from any border does nothing.
    if (p.y < kGridColumnHeaderHeight && p.x >= kGridRowHeaderWidth) {
        const int border = ColumnBorderAt(p.x);
        if (border >= 0) {
            resizeColumn = border;
            resizeStartX = p.x;
            resizeStartWidth = columns[size_t(border)].width;
            resizing = true;
        }
        return;
    }
    const RectF d = DataRect();
    // Presses in the bars' strips or the row header are ignored here.
    if (p.x < d.left || p.x >= d.right || p.y < d.top || p.y >= d.bottom) return;
    const int row = RowAt(p.y);
    const int column = ColumnAt(p.x);
    if (row < 0 || column < 0) return;
    SelectCell(row, column);
}

void FxGrid::OnMouseMove(PointF p) {
    if (resizing && resizeColumn >= 0 && size_t(resizeColumn) < columns.size()) {
        // The new width is the start width plus the drag distance, at least 40. ClampScroll
        // follows because narrower content can leave scrollX past its range.
        columns[size_t(resizeColumn)].width =
            std::max(kGridMinColumnWidth, p.x - resizeStartX + resizeStartWidth);
        ClampScroll();
    } else if (vDragging) {
        ScrollFromThumb(p.y);
    } else if (hDragging) {
        ScrollFromThumbX(p.x);
    } else {
        return;
    }
    Invalidate();
}

void FxGrid::OnMouseUp(PointF, MouseButton) {
    // A release of any button ends every drag mode.
    vDragging = hDragging = resizing = false;
}

bool FxGrid::OnMouseWheel(float notches) {
    const float dh = DataRect().Height();
    // Without vertical overflow the notch is left unhandled. A positive notch count decreases
    // scrollY.
    if (ContentHeight() <= dh + 0.5f) return false;
    scrollY = std::clamp(scrollY - kWheelStep * notches, 0.0f, std::max(0.0f, ContentHeight() - dh));
    Invalidate();
    return true;
}

CursorId FxGrid::GetCursor(PointF p) {
    return p.y < kGridColumnHeaderHeight && p.x >= kGridRowHeaderWidth && ColumnBorderAt(p.x) >= 0
               ? CursorId::SizeWE
               : CursorId::Arrow;
}

void FxGrid::OnKeyDown(Key key, int) {
    const int rowCount = RowCount();
    const int columnCount = int(columns.size());
    // Without rows or columns there is no cell to select.
    if (rowCount == 0 || columnCount == 0) return;
    // A missing selection starts from the first cell; one kept from larger data moves back
    // inside it.
    const int keptRow = std::clamp(selectedRow, 0, rowCount - 1);
    const int keptColumn = std::clamp(selectedColumn, 0, columnCount - 1);
    // The repaint is requested even when the key is then ignored, because the clamped selection
    // has already changed.
    if (keptRow != selectedRow || keptColumn != selectedColumn) {
        selectedRow = keptRow;
        selectedColumn = keptColumn;
        Invalidate();
    }
    int row = selectedRow, column = selectedColumn;
    switch (key) {
    case Key::Left:
        // Same as max(0, column - 1): column 1 and column 0 both give 0.
        column = column >= 2 ? column - 1 : 0;
        break;
    case Key::Right:
        column = std::min(column + 1, columnCount - 1);
        break;
    case Key::Up:
        row = row >= 2 ? row - 1 : 0;
        break;
    case Key::Down:
        row = std::min(row + 1, rowCount - 1);
        break;
    default:
        return;
    }
    // At an edge nothing moves and no callback fires.
    if (row == selectedRow && column == selectedColumn) return;
    const RectF d = DataRect();
    const float top = float(row) * kGridRowHeight;
    // Scrolls the least amount that reveals the row. Example: row 10 (top 240) with scrollY = 0
    // and a 200-high area gives 240 + 24 - 200 = 64.
    if (top < scrollY)
        scrollY = top;
    else if (top + kGridRowHeight > scrollY + d.Height())
        scrollY = top + kGridRowHeight - d.Height();
    float left = 0;
    // left is the sum of the widths of the columns before the target.
    for (int i = 0; i < column && i < columnCount; ++i) left += columns[size_t(i)].width;
    const float right = left + (column < columnCount ? columns[size_t(column)].width : 0);
    if (left < scrollX)
        scrollX = left;
    else if (right > scrollX + d.Width())
        scrollX = right - d.Width();
    // The key paths above can leave the scroll out of range, and this puts it back.
    ClampScroll();
    SelectCell(row, column);
}

void FxGrid::Paint(ICanvas& canvas) {
    const ThemePalette& theme = GetTheme();
    const float w = Width(), h = Height();
    const Color line = theme.dark ? theme.border : Color::Hex(0xECEEF1);
    const Color corner = theme.dark ? theme.field : Color::Hex(0xE8EBEF);
    const Color selectionFill = theme.accent.WithAlpha(40);
    const RectF d = DataRect();
    const int rowCount = RowCount();
    // firstRow and lastRow bound the visible rows, and lastRow is exclusive. Example: scrollY = 50
    // and a height of 100 give rows 2 through 6; with no rows lastRow is 0 and the loops skip.
    const int firstRow = std::max(0, TruncateToInt(scrollY / kGridRowHeight));
    const int lastRow = std::min(TruncateToInt((d.Height() + scrollY) / kGridRowHeight), rowCount - 1) + 1;
    auto rowTop = [&](int r) { return kGridColumnHeaderHeight + float(r) * kGridRowHeight - scrollY; };

    FillRect(canvas, {0, 0, w, h}, theme.panel);
    FillRect(canvas, {0, 0, kGridRowHeaderWidth, kGridColumnHeaderHeight}, corner);

    // Each section gets its own Save/Restore, so the clips never stack.
    int depth = canvas.Save();
    // The clip stops at d.right so scrolled header cells stay off the vertical bar.
    canvas.ClipRect({kGridRowHeaderWidth, 0, d.right, kGridColumnHeaderHeight}, false, false);
    float x = kGridRowHeaderWidth - scrollX;
    for (size_t c = 0; c < columns.size(); ++c) {
        const float cw = columns[c].width;
        FillRect(canvas, {x, 0, x + cw, kGridColumnHeaderHeight},
                 int(c) == selectedColumn ? theme.rowSelected : theme.panel2);
        DrawTextIn(canvas, columns[c].title,
                   {x + kTextLeftInset, 0, x + cw - kTextRightInset, kGridColumnHeaderHeight}, font.get(),
                   theme.text2, kTextLeftMiddle);
        StrokeLine(canvas, {x + cw, 0}, {x + cw, kGridColumnHeaderHeight}, theme.border);
        x += cw;
    }
    canvas.Restore(depth);

    depth = canvas.Save();
    canvas.ClipRect({0, kGridColumnHeaderHeight, kGridRowHeaderWidth, d.bottom}, false, false);
    for (int r = firstRow; r < lastRow; ++r) {
        const float top = rowTop(r);
        FillRect(canvas, {0, top, kGridRowHeaderWidth, top + kGridRowHeight},
                 r == selectedRow ? theme.rowSelected : theme.panel2);
        DrawTextIn(canvas, RowNumber(r), {0, top, kRowNumberWidth, top + kGridRowHeight}, font.get(),
                   theme.text2, kTextCentered);
    }
    canvas.Restore(depth);

    depth = canvas.Save();
    canvas.ClipRect(d, false, false);
    RectF selectedCell{};
    bool outline = false;
    for (int r = firstRow; r < lastRow; ++r) {
        const float top = rowTop(r);
        const float bottom = top + kGridRowHeight;
        x = kGridRowHeaderWidth - scrollX;
        for (size_t c = 0; c < columns.size(); ++c) {
            const float cw = columns[c].width;
            const RectF cell{x, top, x + cw, bottom};
            x += cw;
            // Columns wholly outside the data area are skipped, but x still advances past them.
            if (cell.right < d.left || cell.left > d.right) continue;
            const bool isSelected = r == selectedRow && int(c) == selectedColumn;
            if (isSelected) {
                FillRect(canvas, cell, selectionFill);
                selectedCell = cell;
                outline = true;
            }
            if (font)
                DrawTextIn(canvas, TableCellText(rows, cellTextProvider, r, int(c)),
                           {cell.left + kTextLeftInset, top, cell.right - kTextRightInset, bottom},
                           font.get(), theme.text, kTextLeftMiddle);
            StrokeLine(canvas, {cell.right, top}, {cell.right, bottom}, line);
        }
        StrokeLine(canvas, {kGridRowHeaderWidth, bottom}, {d.right, bottom}, line);
        // The outline is stroked after the selected row's cell and row lines so they do not cover
        // it.
        if (r == selectedRow && outline) StrokeRect(canvas, selectedCell, theme.accent, 1.5f);
    }
    canvas.Restore(depth);

    // The vertical bar uses the shared DrawScrollBar, while the horizontal one is drawn here from
    // the same geometry that ScrollFromThumbX reads back.
    if (NeedsVerticalBar())
        DrawScrollBar(canvas, {kGridRowHeaderWidth, kGridColumnHeaderHeight, w, d.bottom}, ContentHeight(),
                      scrollY, vDragging);
    if (NeedsHorizontalBar()) {
        FillRect(canvas, {kGridRowHeaderWidth, h - kGridBarWidth, d.right, h}, Color::Rgb(0, 0, 0, 12));
        const float t = HorizontalThumbLength();
        const float tl = HorizontalThumbLeft();
        FillRoundRect(canvas, {tl + 1, h - 7, tl + t - 1, h - 2}, 3, Color::Hex(0x6E6E6E, 180));
    }
    // The focus frame is painted last, over everything else.
    PaintFocusFrame(canvas, w, h, focused);
}

} // namespace duic
