/*
 * Paints a rounded progress track with a fill up to the value and an optional percentage. Both
 * "value" and "percent" go through SetValue, which keeps value within 0..1 and requests a repaint.
 * Each colour and the radius has a has-flag that chooses between the attribute and the palette or
 * default, checked at each paint.
 */
#include "duic/widgets/FxProgressBar.h"

#include "duic/core/Parse.h"
#include "duic/core/Theme.h"
#include "duic/render/PaintSteps.h"
#include "duic/render/Saturate.h"
#include "platform/Numbers.h"

#include <utility>

namespace duic {

namespace {

float Clamp01(float v) {
    // !(v > 0) is true for zero, negatives and NaN alike.
    if (!(v > 0)) return 0; // NaN too
    return v < 1 ? v : 1;
}

} // namespace

FxProgressBar::FxProgressBar(Ref<Font> textFont) : font(std::move(textFont)) {}

FxProgressBar::~FxProgressBar() = default;

bool FxProgressBar::SetAttribute(std::string_view attrName, std::string_view text) {
    if (attrName == "value") {
        SetValue(ParseFloat(text));
    } else if (attrName == "percent") {
        // For example, "45" becomes 0.45.
        SetValue(ParseFloat(text) / 100);
    } else if (attrName == "trackColor") {
        trackColor = ParseColor(text);
        hasTrackColor = true;
    } else if (attrName == "fillColor") {
        fillColor = ParseColor(text);
        hasFillColor = true;
    } else if (attrName == "freeColor") {
        freeColor = ParseColor(text);
        hasFreeColor = true;
    } else if (attrName == "showText") {
        showText = ParseBool(text);
    } else if (attrName == "round") {
        round = ParseFloat(text);
        hasRound = true;
    } else {
        return Widget::SetAttribute(attrName, text);
    }
    return true;
}

void FxProgressBar::SetValue(float v) {
    value = Clamp01(v);
    Invalidate();
}

std::u16string FxProgressBar::PercentText() const {
    // For example, 0.456 gives 45.6 + 0.5 = 46.1, which truncates to "46%".
    return platform::FormatIntW(TruncateToInt(double(value) * 100 + 0.5)) + u"%";
}

void FxProgressBar::Paint(ICanvas& canvas) {
    const float w = Width();
    const float h = Height();
    // A bar under 2 pixels in either dimension is not drawn.
    if (w < 2 || h < 2) return;
    const ThemePalette& theme = GetTheme();
    // The default radius of half the height makes round ends.
    const float r = hasRound ? round : h / 2;
    const RectF all{0, 0, w, h};
    FillRoundRect(canvas, all, r, hasTrackColor ? trackColor : theme.field);
    // For example, width 200 at value 0.3 splits at x 60.
    const float split = w * value;
    // The free part is skipped when the bar is effectively full.
    if (hasFreeColor && value < 0.999f) {
        const int depth = canvas.Save();
        // Clipping to the rounded shape gives the plain rectangle rounded ends. Restore removes
        // the clip again.
        canvas.ClipRoundRect(all, r, r, true);
        FillRect(canvas, {split, 0, w, h}, freeColor);
        canvas.Restore(depth);
    }
    // A fill under half a pixel wide is not drawn.
    if (split > 0.5f) {
        const int depth = canvas.Save();
        canvas.ClipRoundRect(all, r, r, true);
        FillRect(canvas, {0, 0, split, h}, hasFillColor ? fillColor : theme.accent);
        canvas.Restore(depth);
    }
    // The text takes accentText once the value passes half, where the fill lies behind the centred
    // text.
    if (showText)
        DrawTextIn(canvas, PercentText(), all, font.get(), value > 0.5f ? theme.accentText : theme.text,
                   kTextCentered);
}

} // namespace duic
