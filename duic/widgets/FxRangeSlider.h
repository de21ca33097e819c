#pragma once

#include "duic/core/Widget.h"

#include <cstdint>
#include <functional>
#include <string_view>

namespace duic {

// A low and a high value on one track, each with its thumb. A left press takes the nearer
// thumb (lo on a tie) and moves it to the pointer; dragging moves it on, never past the
// other one. The thumb pressed last (lo at first) is the active one: Left and Right move it
// by step, never past the other one, and it alone shows the focus. No wheel.
class FxRangeSlider : public Widget {
public:
    enum Handle : int32_t { kNoHandle = 0, kLoHandle = 1, kHiHandle = 2 };

    FxRangeSlider();
    ~FxRangeSlider() override;

    bool SetAttribute(std::string_view attrName, std::string_view value) override;
    void Paint(ICanvas& canvas) override;
    void OnMouseMove(PointF local) override;
    void OnMouseDown(PointF local, MouseButton button) override;
    void OnMouseUp(PointF local, MouseButton button) override;
    void OnKeyDown(Key key, int modifiers) override;

    void SetOnChange(std::function<void(float lo, float hi)> fn) { onChange = std::move(fn); }
    // Each of lo and hi limited to max, then raised to min; then swapped when lo > hi.
    void NormalizeRange();
    // Moves the dragged handle to the value under x (held to the track) without passing the
    // other; onChange on every call.
    void SetFromX(float x);
    // The x of a value on the track.
    float XOf(float v) const;
    // The handle a press at x takes.
    int HandleNearest(float x) const;

    float min = 0;
    float max = 100;
    float lo = 20;
    float hi = 80;
    float inset = 10;
    float step = 1;
    int32_t dragHandle = kNoHandle;
    int32_t activeHandle = kLoHandle;
    std::function<void(float lo, float hi)> onChange;
};

} // namespace duic
