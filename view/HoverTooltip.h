#pragma once

#include "duic/render/Types.h"
#include "view/ColumnSizing.h"
#include "view/ViewLayout.h"

#include <string>
#include <string_view>

// The hover tooltip of the result list: the full text of a name or folder cell whose text
// is estimated wider than the cell.

enum class HoverCell { None, Name, Folder };

struct HoverCellHit {
    int position = -1; // visible position of the row
    HoverCell cell = HoverCell::None;
    float zoneWidth = 0; // room for the text inside the cell
};

// Nominal sizes of the estimates: the row font for names, the smaller one for folders.
inline constexpr float kNameTooltipTextSize = 14;
inline constexpr float kFolderTooltipTextSize = 12;

// The name or folder text zone of a visible row under the point; widths are the column
// widths for the header's width, scroll the list's scroll offset.
HoverCellHit HitTestHoverCell(duic::PointF point, const ViewLayout& layout, const ColumnWidths& widths,
                              float scroll, int visibleCount);

// The tooltip for the hit cell holding cellText: the text when its estimate exceeds the
// zone, else empty (which clears the tooltip).
std::u16string CellTooltip(const HoverCellHit& hit, std::u16string_view cellText);
