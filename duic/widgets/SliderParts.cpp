/*
 * Draws slider parts in the current theme's colours. The track is a full-length rounded bar with
 * the covered stretch painted over it in the accent. A thumb is a filled circle, outlined either
 * by the focus frame or by a stroke of the same width.
 */
#include "duic/widgets/SliderParts.h"

#include "duic/core/Theme.h"
#include "duic/render/PaintSteps.h"
#include "duic/widgets/FieldLooks.h"

namespace duic {

namespace {

constexpr Color kLightTrack = Color::Hex(0xD8DCE2);
constexpr float kTrackHalf = 2;

} // namespace

void PaintSliderTrack(ICanvas& canvas, float left, float right, float from, float to, float cy) {
    const ThemePalette& theme = GetTheme();
    // In the dark theme the base bar takes the field colour; otherwise it takes a fixed light
    // colour.
    FillRoundRect(canvas, {left, cy - kTrackHalf, right, cy + kTrackHalf}, kTrackHalf,
                  theme.dark ? theme.field : kLightTrack);
    // Drawn second so that the accent covers the base bar; from and to are neither ordered nor
    // clamped here.
    FillRoundRect(canvas, {from, cy - kTrackHalf, to, cy + kTrackHalf}, kTrackHalf, theme.accent);
}

void PaintSliderThumb(ICanvas& canvas, float x, float cy, bool focused) {
    const ThemePalette& theme = GetTheme();
    const RectF oval{x - kSliderThumbRadius, cy - kSliderThumbRadius, x + kSliderThumbRadius,
                     cy + kSliderThumbRadius};
    canvas.DrawOval(oval, FillPaint(theme.knob));
    if (focused)
        PaintFocusFrame(canvas, {oval, 0, true});
    else
        // As wide as the focus frame, so focus changes only the outline's colour.
        canvas.DrawOval(oval, StrokePaint(theme.borderStrong, FocusFrame(theme, true).width));
}

} // namespace duic
