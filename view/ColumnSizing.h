#pragma once

#include "duic/core/Input.h"
#include "duic/render/Types.h"
#include "view/ViewLayout.h"

#include <array>

// The five result columns, in order name, path, size, modified, type.
inline constexpr int kColumnCount = 5;
using ColumnWidths = std::array<float, kColumnCount>;

inline constexpr ColumnWidths kDefaultColumnWidths = {240, 0, 96, 158, 78}; // path takes the rest
inline constexpr ColumnWidths MinColumnWidths = {120, 140, 70, 110, 60};
// A splitter answers within this distance of a column's right edge.
inline constexpr float kSplitterHitDistance = 5;

// The column widths of the view and the splitter drag. Until the first splitter press the
// default widths are in force; after it the path column alone absorbs every later change
// of the header's width. Custom widths last for the life of the view and are not saved.
struct ColumnSizing {
    ColumnWidths columnWidths{};
    ColumnWidths dragStartWidths{};
    bool customColumnWidths = false;
    float customTotalWidth = 0; // header width when a splitter last set the widths
    int draggedSplitter = -1;   // 0 to 3: the splitter at the right edge of that column
    float dragStartX = 0;

    // The widths for a header of the available width. The path column is never below its
    // minimum; the others are not clamped, so the columns may end short of or past the edge.
    ColumnWidths GetColumnWidths(float available) const;

    // Left press over a splitter: fixes the current widths as custom and starts the drag.
    void BeginColumnDrag(int splitter, float x, float headerWidth);
    // Pointer move while dragging: moves width between the two columns beside the splitter,
    // keeping both at their minimums.
    void DragColumn(float x, float headerWidth);
    // Release or leave; the widths stay custom.
    void EndColumnDrag() { draggedSplitter = -1; }
    bool IsDragging() const { return draggedSplitter >= 0; }
};

// The splitter (0 to 3) within reach of the point in the header, or -1. The type column's
// right edge is no splitter.
int HitTestSplitter(duic::PointF point, const ViewLayout& layout, const ColumnSizing& columns);

// West-east resize while a splitter is dragged or under the pointer; the arrow elsewhere.
duic::CursorId ViewCursor(duic::PointF point, const ViewLayout& layout, const ColumnSizing& columns);
