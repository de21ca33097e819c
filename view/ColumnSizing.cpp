/*
 * Computes the result header's column widths and moves width between two neighbouring columns
 * while a splitter is dragged. GetColumnWidths is the one source of widths: the drag start, the
 * splitter hit test and the cursor all read it, so they agree on where every edge is.
 * BeginColumnDrag must come before DragColumn; it freezes the widths on screen as custom, and from
 * then on only the path column follows changes of the header width.
 */
#include "view/ColumnSizing.h"

#include <cmath>
#include <numeric>

namespace {

constexpr int kPathColumn = 1;

} // namespace

ColumnWidths ColumnSizing::GetColumnWidths(float available) const {
    ColumnWidths widths;
    if (!customColumnWidths) {
        widths = kDefaultColumnWidths;
        const float fixed = std::accumulate(widths.begin(), widths.end(), 0.0f);
        // kDefaultColumnWidths holds 0 for the path column, so the sum covers the other four only.
        // With 1000 available: 1000 - (240 + 96 + 158 + 78) = 428 for the path.
        widths[kPathColumn] = available - fixed;
    } else {
        widths = columnWidths;
        const float total =
            customTotalWidth > 0 ? customTotalWidth : std::accumulate(widths.begin(), widths.end(), 0.0f);
        // The path keeps its dragged width, shifted by how much the header grew or shrank since
        // the drag. For example, a path of 300 set at a header of 1000, now at 1100, gives 1100 +
        // 300 - 1000 = 400.
        widths[kPathColumn] = available + columnWidths[kPathColumn] - total;
    }
    if (widths[kPathColumn] < MinColumnWidths[kPathColumn])
        widths[kPathColumn] = MinColumnWidths[kPathColumn];
    return widths;
}

void ColumnSizing::BeginColumnDrag(int splitter, float x, float headerWidth) {
    // Only splitters 0 to 3 exist; any other index leaves the state untouched.
    if (splitter < 0 || splitter >= kColumnCount - 1) return;
    // Read before customColumnWidths is set, so the drag starts from the widths shown at this
    // header width.
    columnWidths = GetColumnWidths(headerWidth);
    dragStartWidths = columnWidths;
    draggedSplitter = splitter;
    dragStartX = x;
    customColumnWidths = true;
    customTotalWidth = headerWidth;
}

void ColumnSizing::DragColumn(float x, float headerWidth) {
    if (!IsDragging()) return;
    const int i = draggedSplitter;
    float dx = x - dragStartX;
    // The upper bound is tested first: when the two columns cannot both keep their minimum,
    // the right-hand one wins.
    const float maxDx = dragStartWidths[i + 1] - MinColumnWidths[i + 1];
    // With name 240 and path 428 at the press, splitter 0 allows dx from 120 - 240 = -120 up to
    // 428 - 140 = 288.
    const float minDx = MinColumnWidths[i] - dragStartWidths[i];
    if (dx > maxDx)
        dx = maxDx;
    else if (dx < minDx)
        dx = minDx;
    // Each move starts again from the press-time widths, so dx is measured from the press and the
    // pair's sum stays constant.
    columnWidths = dragStartWidths;
    columnWidths[i] += dx;
    columnWidths[i + 1] -= dx;
    customTotalWidth = headerWidth;
    customColumnWidths = true;
}

int HitTestSplitter(duic::PointF point, const ViewLayout& layout, const ColumnSizing& columns) {
    if (!RectContains(layout.header, point)) return -1;
    const ColumnWidths widths = columns.GetColumnWidths(layout.header.Width());
    float edge = layout.header.left;
    // edge is the running right edge of column i. The first splitter in reach wins, so where two
    // reaches overlap the left one is chosen.
    for (int i = 0; i < kColumnCount - 1; ++i) {
        edge += widths[i];
        if (std::fabs(point.x - edge) <= kSplitterHitDistance) return i;
    }
    return -1;
}

duic::CursorId ViewCursor(duic::PointF point, const ViewLayout& layout, const ColumnSizing& columns) {
    // While dragging, the resize cursor stays even after the pointer leaves the splitter or the
    // header.
    if (columns.IsDragging() || HitTestSplitter(point, layout, columns) >= 0) return duic::CursorId::SizeWE;
    return duic::CursorId::Arrow;
}
