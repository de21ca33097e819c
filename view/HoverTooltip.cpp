/*
 * Finds the name or folder text zone of a result row under the pointer, and decides whether that
 * cell's text needs a tooltip. HitTestHoverCell maps the point to a visible row position, a zone
 * and its width. CellTooltip compares the text's estimated width with that zone width.
 */
#include "view/HoverTooltip.h"

#include "view/TextFormats.h"

namespace {

// Name cells: 14 inset, a 24-wide icon and a 10 gap before the text, 8 free at the end.
constexpr float kNameTextInset = 48;
constexpr float kNameTextEndGap = 8;
constexpr float kFolderTextInset = 14;

} // namespace

HoverCellHit HitTestHoverCell(duic::PointF point, const ViewLayout& layout, const ColumnWidths& widths,
                              float scroll, int visibleCount) {
    HoverCellHit hit;
    if (!RectContains(layout.list, point)) return hit;
    const int position = RowAtY(point.y, layout, scroll, visibleCount);
    if (position < 0) return hit;
    const float top = RowTop(layout, position, scroll);
    // A point in the row's band but outside its height gets no hit.
    if (point.y < top || point.y >= top + kRowHeight) return hit;

    const float left = layout.list.left;
    const float nameLeft = left + kNameTextInset;
    // With widths[0] = 300, the name zone runs from left+48 to left+292, which is 244 wide.
    const float nameRight = left + widths[0] - kNameTextEndGap;
    const float folderLeft = left + widths[0] + kFolderTextInset;
    // The folder zone is column 1 with 14 taken off each side.
    const float folderRight = left + widths[0] + widths[1] - kFolderTextInset;
    if (point.x >= nameLeft && point.x < nameRight) {
        hit = {position, HoverCell::Name, nameRight - nameLeft};
    } else if (point.x >= folderLeft && point.x < folderRight) {
        hit = {position, HoverCell::Folder, folderRight - folderLeft};
    }
    return hit;
}

std::u16string CellTooltip(const HoverCellHit& hit, std::u16string_view cellText) {
    float size = 0;
    switch (hit.cell) {
    case HoverCell::Name:
        size = kNameTooltipTextSize;
        break;
    case HoverCell::Folder:
        size = kFolderTooltipTextSize;
        break;
    case HoverCell::None:
        return {};
    }
    // An estimate equal to the zone width still clears the tooltip.
    if (ApproxTextWidth(cellText, size) > hit.zoneWidth) return std::u16string(cellText);
    return {};
}
