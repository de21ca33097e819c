#pragma once

#include "duic/core/WindowPlacement.h"
#include "duic/render/Types.h"

#include <cstdint>
#include <optional>
#include <span>

// Where the menu windows go, in screen pixels. Kept apart from the windows so that the
// rules can be checked without a display.
namespace duic {

struct MenuItemDesc;

struct MenuWindowRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;

    friend constexpr bool operator==(const MenuWindowRect&, const MenuWindowRect&) = default;
};

// The root menu for an anchor in logical units of a window with the given scale, whose
// client origin lies at (originX, originY) on the screen. The menu is laid out with its
// own scale (that of the monitor under the anchor). It opens below the anchor's left-bottom
// corner, moves left to stay inside the work area, and opens upwards (bottom at the
// anchor's top) when it would pass the bottom. Without a work area it stays at the corner.
MenuWindowRect PlaceRootMenu(const RectF& anchor, float ownerScale, int32_t originX, int32_t originY,
                             float menuScale, std::span<const MenuItemDesc> items,
                             const std::optional<ScreenRect>& workArea);

// The submenu for its parent entry (logical units of the root menu, whose window lies at
// rootX, rootY): two pixels right of the entry, or left of the root menu when it would come
// within 20 pixels of the work area's right edge; its top is kept inside the work area.
MenuWindowRect PlaceSubmenu(const RectF& anchor, float rootScale, int32_t rootX, int32_t rootY,
                            std::span<const MenuItemDesc> items, const std::optional<ScreenRect>& workArea);

} // namespace duic
