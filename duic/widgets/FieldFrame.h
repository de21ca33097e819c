#pragma once

#include "duic/core/Theme.h"
#include "duic/render/PaintSteps.h"
#include "duic/widgets/FieldLooks.h"

// The field look shared by the spin edit and the pickers: a rounded box of FieldFill whose
// border is the accent while focused or hovered, else the strong border.
namespace duic {

inline constexpr float kFieldRadius = 4;

// Focused: accent at 1.5; hovered: accent at 1; else "borderStrong" at 1.
inline void PaintFieldFrame(ICanvas& canvas, float w, float h, bool focused, bool hovered) {
    const ThemePalette& theme = GetTheme();
    FillRoundRect(canvas, {0, 0, w, h}, kFieldRadius, FieldFill(theme));
    const RectF edge{0.5f, 0.5f, w - 0.5f, h - 0.5f};
    if (focused)
        StrokeRoundRect(canvas, edge, kFieldRadius, theme.accent, 1.5f);
    else
        StrokeRoundRect(canvas, edge, kFieldRadius, hovered ? theme.accent : theme.borderStrong, 1);
}

} // namespace duic
