#pragma once

#include "duic/core/Theme.h"
#include "duic/render/PaintSteps.h"
#include "duic/render/Types.h"

// The looks the boxes a user ticks, fills in or picks from share, as functions of the widget's
// state. Each widget still decides when to draw them.
namespace duic {

// The fill of the boxes a user ticks or fills in: white while the palette is light, "field"
// while it is dark.
inline Color FieldFill(const ThemePalette& theme) {
    return theme.dark ? theme.field : Color::Hex(0xFFFFFF);
}

// The border of a box that reacts to the pointer: the plain border while disabled, the accent
// while lit (hovered, or checked where that shows too), else the strong border.
inline Color FieldBorder(const ThemePalette& theme, bool enabled, bool lit) {
    if (!enabled) return theme.border;
    return lit ? theme.accent : theme.borderStrong;
}

struct FrameLook {
    Color color;
    float width = 1;
};

// The frame of a field or list: the accent at 1.5 while focused, else the FieldBorder of an
// enabled box at 1.
inline FrameLook FocusFrame(const ThemePalette& theme, bool focused, bool hovered = false) {
    if (focused) return {theme.accent, 1.5f};
    return {FieldBorder(theme, true, hovered), 1};
}

// The frame's stroke runs half a pixel inside the w by h box, so all of it shows.
inline RectF FrameEdge(float w, float h) {
    return {0.5f, 0.5f, w - 0.5f, h - 0.5f};
}

// The field fill over the w by h box; square corners for a radius of 0.
inline void PaintFieldFill(ICanvas& canvas, float w, float h, float radius = 0) {
    const Color fill = FieldFill(GetTheme());
    if (radius > 0)
        FillRoundRect(canvas, {0, 0, w, h}, radius, fill);
    else
        FillRect(canvas, {0, 0, w, h}, fill);
}

// The FocusFrame around the w by h box; square corners for a radius of 0.
inline void PaintFocusFrame(ICanvas& canvas, float w, float h, bool focused, float radius = 0,
                            bool hovered = false) {
    const FrameLook look = FocusFrame(GetTheme(), focused, hovered);
    if (radius > 0)
        StrokeRoundRect(canvas, FrameEdge(w, h), radius, look.color, look.width);
    else
        StrokeRect(canvas, FrameEdge(w, h), look.color, look.width);
}

inline constexpr float kFieldRadius = 4;

// The field look of the spin edit and the pickers: a rounded box of the field fill in a frame
// that also lights while hovered.
inline void PaintFieldFrame(ICanvas& canvas, float w, float h, bool focused, bool hovered) {
    PaintFieldFill(canvas, w, h, kFieldRadius);
    PaintFocusFrame(canvas, w, h, focused, kFieldRadius, hovered);
}

} // namespace duic
