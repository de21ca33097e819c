#pragma once

#include "duic/core/WindowPlacement.h"

#include <optional>

// Where a dialog of width x height pixels opens: centred on its owner's rectangle (integer
// halves, rounded toward zero), then pushed inside the work area: first right of its left
// edge and below its top edge, then left of its right edge and above its bottom edge, so an
// owner partly off the screen still gets a dialog in reach. Without an owner: centred in the
// work area.
duic::ScreenRect PlaceDialog(const std::optional<duic::ScreenRect>& owner, const duic::ScreenRect& workArea,
                             int width, int height);
