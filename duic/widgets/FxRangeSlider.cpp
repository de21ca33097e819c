/*
 * Keeps two values lo <= hi within min..max and maps them to x positions across the width, less
 * inset on each side. A press picks a handle with HandleNearest and stores it in dragHandle, which
 * drags move, and in activeHandle, which keys move. SetFromX and OnKeyDown write the value, call a
 * copy of onChange with both values and repaint. OnMouseUp ends the drag.
 */
#include "duic/widgets/FxRangeSlider.h"

#include "duic/core/Parse.h"
#include "duic/widgets/SliderParts.h"
#include "duic/widgets/ValueRange.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace duic {

FxRangeSlider::FxRangeSlider() {
    focusable = true;
}

FxRangeSlider::~FxRangeSlider() = default;

bool FxRangeSlider::SetAttribute(std::string_view attrName, std::string_view text) {
    if (attrName == "min") {
        min = ParseFloat(text);
    } else if (attrName == "max") {
        max = ParseFloat(text);
    } else if (attrName == "lo") {
        lo = ParseFloat(text);
        // Keeps lo and hi inside min..max and in order after either one changes.
        NormalizeRange();
    } else if (attrName == "hi") {
        hi = ParseFloat(text);
        NormalizeRange();
    } else if (attrName == "step") {
        step = ParseFloat(text);
    } else {
        return Widget::SetAttribute(attrName, text);
    }
    return true;
}

void FxRangeSlider::NormalizeRange() {
    lo = LimitToRange(lo, min, max);
    hi = LimitToRange(hi, min, max);
    if (lo > hi) std::swap(lo, hi);
}

float FxRangeSlider::XOf(float v) const {
    return inset + (Width() - 2 * inset) * float(RangeFraction(v, min, max));
}

int FxRangeSlider::HandleNearest(float x) const {
    // On a tie lo wins, so when both thumbs coincide a press takes lo, which can then only move
    // down until hi moves.
    return std::fabs(x - XOf(lo)) <= std::fabs(x - XOf(hi)) ? kLoHandle : kHiHandle;
}

void FxRangeSlider::SetFromX(float x) {
    const float track = Width() - 2 * inset;
    // A zero or negative track width maps every x to t = 0, that is, to min.
    double t = track > 0 ? (double(x) - inset) / track : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    // Example: width 220, inset 10, min 0, max 100 and x = 110 give t = 0.5 and v = 50.
    const float v = float(double(min) + (double(max) - double(min)) * t);
    // The dragged thumb stops at the other one: with lo = 20 and hi = 80, dragging lo to v = 90
    // leaves lo at 80.
    if (dragHandle == kLoHandle) lo = std::min(v, hi);
    if (dragHandle == kHiHandle) hi = std::max(v, lo);
    if (onChange) {
        // A copy: the callback may replace it.
        const std::function<void(float, float)> fn = onChange;
        fn(lo, hi);
    }
    Invalidate();
}

void FxRangeSlider::OnMouseDown(PointF local, MouseButton button) {
    if (button != MouseButton::Left) return;
    dragHandle = HandleNearest(local.x);
    activeHandle = dragHandle;
    SetFromX(local.x);
}

void FxRangeSlider::OnMouseMove(PointF local) {
    if (dragHandle != kNoHandle) SetFromX(local.x);
}

void FxRangeSlider::OnMouseUp(PointF, MouseButton) {
    dragHandle = kNoHandle;
}

void FxRangeSlider::OnKeyDown(Key key, int) {
    float delta;
    if (key == Key::Left)
        delta = -step;
    else if (key == Key::Right)
        delta = step;
    else
        return;
    // Held to the track and never past the other thumb, as a drag is.
    const bool high = activeHandle == kHiHandle;
    const float v = LimitToRange((high ? hi : lo) + delta, min, max);
    const float moved = high ? std::max(v, lo) : std::min(v, hi);
    float& value = high ? hi : lo;
    // If nothing moved, for example lo already equals hi and Right is pressed, there is no
    // onChange and no repaint.
    if (moved == value) return;
    value = moved;
    if (onChange) {
        // A copy: the callback may replace it.
        const std::function<void(float, float)> fn = onChange;
        fn(lo, hi);
    }
    Invalidate();
}

void FxRangeSlider::Paint(ICanvas& canvas) {
    const float cy = Height() / 2;
    const float xLo = XOf(lo);
    const float xHi = XOf(hi);
    PaintSliderTrack(canvas, inset, Width() - inset, xLo, xHi, cy);
    // The lo thumb shows focus whenever hi is not the active handle.
    PaintSliderThumb(canvas, xLo, cy, focused && activeHandle != kHiHandle);
    PaintSliderThumb(canvas, xHi, cy, focused && activeHandle == kHiHandle);
}

} // namespace duic
