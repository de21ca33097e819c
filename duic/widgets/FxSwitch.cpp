#include "duic/widgets/FxSwitch.h"

#include "duic/core/Animation.h"
#include "duic/core/Parse.h"
#include "duic/core/Theme.h"
#include "duic/render/PaintSteps.h"
#include "duic/widgets/FieldLooks.h"

#include <algorithm>

namespace duic {

namespace {

constexpr Color kOffLight = Color::Hex(0xBEC3C8);
constexpr Color kOffDark = Color::Hex(0x3A414B);
// The knob sits this far inside the track.
constexpr float kKnobInset = 2;

// Red, green and blue as a + (b - a) x t truncated toward zero, opaque; t held to 0..1.
Color Blend(Color a, Color b, float t) {
    t = t > 0 ? std::min(t, 1.0f) : 0.0f;
    auto mix = [t](uint8_t x, uint8_t y) { return uint8_t(float(x) + (float(y) - float(x)) * t); };
    return Color{255, mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
}

} // namespace

FxSwitch::FxSwitch() = default;

FxSwitch::~FxSwitch() {
    AnimationScheduler::Instance().Cancel(this);
}

bool FxSwitch::SetAttribute(std::string_view attrName, std::string_view value) {
    if (attrName == "on" || attrName == "checked") {
        on = ParseBool(value);
        knob = on ? 1.0f : 0.0f;
        // A slide still running would carry the knob away from the value just set.
        AnimationScheduler::Instance().Cancel(this);
    } else {
        return Clickable::SetAttribute(attrName, value);
    }
    return true;
}

void FxSwitch::SetOn(bool value) {
    if (value == on) return;
    on = value;
    const float from = knob, to = on ? 1.0f : 0.0f;
    AnimationScheduler::Instance().Animate(
        this, kSlideMs,
        [this, from, to](float eased) {
            knob = from + (to - from) * eased;
            Invalidate();
        },
        {}, &EaseOutCubic);
    // A copy: the callback may replace it or close the window of this switch.
    if (const std::function<void(bool)> fn = onChange) fn(on);
}

FxSwitch::Track FxSwitch::TrackFor(float width, float height) {
    Track t;
    t.e = std::min(22.0f, height - 6);
    if (t.e < 12) t.e = std::min(24.0f, height);
    t.f = std::min(1.9f * t.e, width - 6);
    t.x0 = (width - t.f) / 2;
    t.y0 = (height - t.e) / 2;
    return t;
}

float FxSwitch::KnobLeft() const {
    const Track t = TrackFor(Width(), Height());
    return t.x0 + kKnobInset + (t.f - t.e) * knob;
}

void FxSwitch::Paint(ICanvas& canvas) {
    const ThemePalette& theme = GetTheme();
    const Track t = TrackFor(Width(), Height());
    const RectF track{t.x0, t.y0, t.x0 + t.f, t.y0 + t.e};
    const float r = t.e / 2;
    const Color off = theme.dark ? kOffDark : kOffLight;
    FillRoundRect(canvas, track, r, enabled ? Blend(off, theme.accent, knob) : theme.field);
    const float x = KnobLeft();
    canvas.DrawOval({x, t.y0 + kKnobInset, x + t.e - 2 * kKnobInset, t.y0 + t.e - kKnobInset},
                    FillPaint(theme.knob));
    if (focused && enabled) PaintFocusFrame(canvas, {GrownBy(track, kFocusGap), r + kFocusGap});
}

} // namespace duic
