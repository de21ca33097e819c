#pragma once

#include "duic/core/Theme.h"
#include "duic/core/Types.h"

namespace duic {

// The fill of the boxes a user ticks or fills in (check box, radio button, combo box, and
// the field frame of FieldFrame.h): white while the palette is light, "field" while it is dark.
inline Color FieldFill(const ThemePalette& theme) {
    return theme.dark ? theme.field : Color::Hex(0xFFFFFF);
}

} // namespace duic
