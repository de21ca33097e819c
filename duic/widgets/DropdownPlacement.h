#pragma once

#include "duic/core/WindowPlacement.h"
#include "duic/render/Types.h"
#include "duic/widgets/MenuPlacement.h"

#include <optional>

// Size and place of the drop-down list window, in screen pixels. Kept apart from the window
// so that the rules can be checked without a display.
namespace duic {

// At most this many rows show at once; a longer list scrolls.
inline constexpr int kDropdownVisibleRows = 8;
// The list's frame below the rows.
inline constexpr float kDropdownFrame = 4;

// The list's height in logical units for count rows itemHeight high with gap between them:
// at most kDropdownVisibleRows rows. Row height and gap are held to sane ranges (a gap below
// 0 is 0); no rows give 0.
float DropdownHeight(int count, float itemHeight, float gap);

// The list window for an anchor in logical units of a window with the given scale, whose
// client origin lies at (originX, originY) on the screen; the list is laid out with its own
// scale (that of the monitor under the anchor). It opens below the anchor with the anchor's
// width. With a work area it stays inside it: it moves left from the right edge, opens
// above the anchor when it does not fit below, and when it fits on neither side it takes the
// side with more room and is shortened to it (the list scrolls).
MenuWindowRect PlaceDropdown(const RectF& anchor, float ownerScale, int32_t originX, int32_t originY,
                             float listScale, float listHeight, const std::optional<ScreenRect>& workArea);

} // namespace duic
