/*
 * Handles the track bar's input and painting, all built around SetValue as the one place that
 * stores a value. Presses and drags turn x into a value through ValueAtX. Wheel notches and
 * Left/Right add multiples of step, and Home/End jump to the ends. SetValue clamps the value,
 * skips unchanged results, notifies and then repaints, and ThumbX maps the value back onto the
 * track for Paint.
 */
#include "duic/widgets/FxTrackBar.h"

#include "duic/core/Parse.h"
#include "duic/widgets/SliderParts.h"
#include "duic/widgets/ValueRange.h"

#include <utility>

namespace duic {

FxTrackBar::FxTrackBar() {
    focusable = true;
}

FxTrackBar::~FxTrackBar() = default;

bool FxTrackBar::SetAttribute(std::string_view attrName, std::string_view text) {
    if (attrName == "min")
        min = ParseFloat(text);
    else if (attrName == "max")
        max = ParseFloat(text);
    else if (attrName == "step")
        step = ParseFloat(text);
    else if (attrName == "value")
        SetValue(ParseFloat(text));
    else
        return Widget::SetAttribute(attrName, text);
    return true;
}

void FxTrackBar::SetValue(float x) {
    const float v = LimitToRange(x, min, max);
    // The comparison comes after clamping: a step past max while already at max leaves the value
    // as it is and sends nothing.
    if (v == value) return;
    value = v;
    if (onChange) {
        // A copy: the callback may replace it.
        const std::function<void(float)> fn = onChange;
        fn(v);
    }
    Invalidate();
}

float FxTrackBar::ValueAtX(float x) const {
    const float span = Width() - 2 * kInset;
    // A span of zero or less (width 18 or under) gives t = 0, that is min. Example: width 118 and
    // x = 59 give t = (59 - 9) / 100 = 0.5, so 50 on a 0 to 100 range.
    const double t = span > 0 ? (double(x) - kInset) / span : 0.0;
    return float(double(min) + (double(max) - double(min)) * t);
}

float FxTrackBar::ThumbX() const {
    return kInset + (Width() - 2 * kInset) * float(RangeFraction(value, min, max));
}

void FxTrackBar::OnMouseDown(PointF local, MouseButton button) {
    if (button != MouseButton::Left) return;
    dragging = true;
    SetValue(ValueAtX(local.x));
}

void FxTrackBar::OnMouseMove(PointF local) {
    if (dragging) SetValue(ValueAtX(local.x));
}

void FxTrackBar::OnMouseUp(PointF, MouseButton) {
    dragging = false;
}

bool FxTrackBar::OnMouseWheel(float notches) {
    SetValue(value + notches * step);
    return true;
}

void FxTrackBar::OnKeyDown(Key key, int) {
    switch (key) {
    case Key::Left:
        SetValue(value - step);
        break;
    case Key::Right:
        SetValue(value + step);
        break;
    case Key::Home:
        SetValue(min);
        break;
    case Key::End:
        SetValue(max);
        break;
    default:
        break;
    }
}

void FxTrackBar::Paint(ICanvas& canvas) {
    const float w = Width();
    const float cy = Height() / 2;
    const float x = ThumbX();
    PaintSliderTrack(canvas, kInset, w - kInset, kInset, x, cy);
    PaintSliderThumb(canvas, x, cy, focused);
}

} // namespace duic
