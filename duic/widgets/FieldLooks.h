#pragma once

#include "duic/core/Theme.h"
#include "duic/render/PaintSteps.h"
#include "duic/render/Types.h"

// The looks the boxes a user ticks, fills in or picks from share, and the focus frame of every
// control, as functions of the widget's state. Each widget still decides when and where to
// draw them.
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

// The stroke width of a focused frame.
inline constexpr float kFocusFrameWidth = 1.5f;

// The frame of a field or list: the accent at kFocusFrameWidth while focused, else the
// FieldBorder of an enabled box at 1.
inline FrameLook FocusFrame(const ThemePalette& theme, bool focused, bool hovered = false) {
    if (focused) return {theme.accent, kFocusFrameWidth};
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

// The edge a control's focus frame runs along: a rounded rectangle (radius 0: square corners)
// or, when oval is set, the oval in rect.
struct FocusEdge {
    RectF rect;
    float radius = 0;
    bool oval = false;
};

// Strokes the look along the edge.
inline void StrokeFrame(ICanvas& canvas, const FocusEdge& edge, const FrameLook& look) {
    if (edge.oval) {
        if (look.color.a != 0) canvas.DrawOval(edge.rect, StrokePaint(look.color, look.width));
    } else if (edge.radius > 0) {
        StrokeRoundRect(canvas, edge.rect, edge.radius, look.color, look.width);
    } else {
        StrokeRect(canvas, edge.rect, look.color, look.width);
    }
}

// The FocusFrame around the w by h box; square corners for a radius of 0.
inline void PaintFocusFrame(ICanvas& canvas, float w, float h, bool focused, float radius = 0,
                            bool hovered = false) {
    StrokeFrame(canvas, {FrameEdge(w, h), radius}, FocusFrame(GetTheme(), focused, hovered));
}

// r grown by d on every side (shrunk for a negative d).
inline RectF GrownBy(const RectF& r, float d) {
    return {r.left - d, r.top - d, r.right + d, r.bottom + d};
}

// How far a control's focus frame stands off the edge it marks (inside for the buttons,
// outside for the toggles), so the whole stroke shows clear of that edge.
inline constexpr float kFocusGap = 2.5f;

// The focus frame of the controls that show focus only while they have it (buttons, toggles,
// slider thumbs): the focused FocusFrame along the edge the control names, so a focused field
// and a focused control look alike. Over an accent face the accent would not show, so there
// it takes the accent text colour.
inline void PaintFocusFrame(ICanvas& canvas, const FocusEdge& edge, bool onAccent = false) {
    const ThemePalette& theme = GetTheme();
    FrameLook look = FocusFrame(theme, true);
    if (onAccent) look.color = theme.accentText;
    StrokeFrame(canvas, edge, look);
}

inline constexpr float kFieldRadius = 4;

// The field look of the spin edit and the pickers: a rounded box of the field fill in a frame
// that also lights while hovered.
inline void PaintFieldFrame(ICanvas& canvas, float w, float h, bool focused, bool hovered) {
    PaintFieldFill(canvas, w, h, kFieldRadius);
    PaintFocusFrame(canvas, w, h, focused, kFieldRadius, hovered);
}

} // namespace duic
