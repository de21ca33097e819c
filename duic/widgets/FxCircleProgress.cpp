/*
 * Draws a progress value as a ring. CircleRing sizes the ring from the widget's smaller side.
 * SetAttribute re-limits position against min and max after each integer attribute it takes. Paint
 * draws a full track, then an accent arc for Fraction, then PercentText in the ring's square.
 */
#include "duic/widgets/FxCircleProgress.h"

#include "duic/core/Parse.h"
#include "duic/core/Theme.h"
#include "duic/render/PaintSteps.h"
#include "duic/render/Saturate.h"
#include "duic/widgets/ValueRange.h"
#include "platform/Numbers.h"

#include <algorithm>
#include <utility>

namespace duic {

namespace {

constexpr Color kLightTrack = Color::Hex(0xE4E8EE);

} // namespace

RingGeometry CircleRing(float width, float height) {
    RingGeometry g;
    const float d = std::min(width, height);
    // The stroke grows with the size but never drops below 4; for example d = 100 gives stroke 11
    // and radius 50 - 5.5 - 2 = 42.5.
    g.stroke = std::max(0.11f * d, 4.0f);
    g.radius = d / 2 - g.stroke / 2 - 2;
    const float cx = width / 2, cy = height / 2;
    g.oval = {cx - g.radius, cy - g.radius, cx + g.radius, cy + g.radius};
    return g;
}

FxCircleProgress::FxCircleProgress(Ref<Font> textFont) : font(std::move(textFont)) {}

FxCircleProgress::~FxCircleProgress() = default;

bool FxCircleProgress::SetAttribute(std::string_view attrName, std::string_view value) {
    if (attrName == "min")
        min = ParseTruncatedInt(value);
    else if (attrName == "max")
        max = ParseTruncatedInt(value);
    else if (attrName == "position" || attrName == "value")
        position = ParseTruncatedInt(value);
    else
        return Widget::SetAttribute(attrName, value);
    // This runs after whichever of the three values changed, so a new min or max also re-limits
    // the position already held.
    position = LimitToRange(position, min, max);
    return true;
}

double FxCircleProgress::Fraction() const {
    return RangeFraction(position, min, max);
}

std::u16string FxCircleProgress::PercentText() const {
    // Rounds half up: a fraction of 0.125 gives 12.5 + 0.5 = 13 after truncation, shown as "13%".
    return platform::FormatIntW(TruncateToInt(Fraction() * 100 + 0.5)) + u"%";
}

void FxCircleProgress::Paint(ICanvas& canvas) {
    const RingGeometry ring = CircleRing(Width(), Height());
    // The negated test also skips a NaN radius, not only a zero or negative one.
    if (!(ring.radius > 0)) return;
    const ThemePalette& theme = GetTheme();
    canvas.DrawArc(ring.oval, 0, 360, false,
                   StrokePaint(theme.dark ? theme.field : kLightTrack, ring.stroke, CapRound));
    const double f = Fraction();
    if (f > 0)
        canvas.DrawArc(ring.oval, -90, float(f * 360), false,
                       StrokePaint(theme.accent, ring.stroke, CapRound));
    DrawTextIn(canvas, PercentText(), ring.oval, font.get(), theme.text2, kTextCentered);
}

} // namespace duic
