/*
 * Computes root menu and submenu window rectangles in screen pixels from anchors in logical units,
 * converting each through its window's scale and origin, then fitting it to the work area when one
 * is known.
 */
#include "duic/widgets/MenuPlacement.h"

#include "duic/widgets/FxPopupMenu.h"

#include <algorithm>

namespace duic {

MenuWindowRect PlaceRootMenu(const RectF& anchor, float ownerScale, int32_t originX, int32_t originY,
                             float menuScale, std::span<const MenuItemDesc> items,
                             const std::optional<ScreenRect>& workArea) {
    const int32_t px = int32_t(ownerScale * anchor.left) + originX;
    const int32_t py = int32_t(ownerScale * anchor.bottom) + originY;
    MenuWindowRect r{px, py, int32_t(kMenuWidth * menuScale), int32_t(MenuHeight(items) * menuScale)};
    if (!workArea) return r;
    const int32_t left = workArea->x, right = workArea->x + workArea->width;
    const int32_t top = workArea->y, bottom = workArea->y + workArea->height;
    // Shifted left by the overflow but not past the work area's left edge; the next line also
    // lifts a start that began left of it.
    if (r.x + r.width > right) r.x = std::max(right - r.width, left);
    r.x = std::max(r.x, left);
    // The flip does not check that the menu then fits above; the clamp below keeps its top inside
    // the work area even if it then covers the anchor.
    if (r.y + r.height > bottom) r.y = int32_t(ownerScale * anchor.top) + originY - r.height;
    r.y = std::max(r.y, top);
    return r;
}

MenuWindowRect PlaceSubmenu(const RectF& anchor, float rootScale, int32_t rootX, int32_t rootY,
                            std::span<const MenuItemDesc> items, const std::optional<ScreenRect>& workArea) {
    const int32_t left = int32_t(anchor.left * rootScale) + rootX;
    MenuWindowRect r{0, int32_t(rootScale * anchor.top) + rootY, int32_t(kSubmenuWidth * rootScale),
                     int32_t(MenuHeight(items) * rootScale)};
    r.x = int32_t((anchor.right - anchor.left) * rootScale) + left + 2;
    if (!workArea) return r;
    if (r.x + r.width > workArea->x + workArea->width - 20) r.x = left - r.width - 2;
    // The top is first pulled up so the bottom fits, then clamped to the work area's top, which
    // wins when the submenu is taller than the area.
    r.y = std::max(std::min(r.y, workArea->y + workArea->height - r.height), workArea->y);
    return r;
}

} // namespace duic
