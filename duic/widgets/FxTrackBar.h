#pragma once

#include "duic/core/Widget.h"

#include <functional>
#include <string_view>

namespace duic {

// One value on a horizontal track, set by pressing or dragging along the track, by the
// wheel (one step a notch) and by Left, Right, Home and End. Every change goes through
// SetValue, which keeps the value inside [min, max] and reports real changes only.
class FxTrackBar : public Widget {
public:
    // The track's ends are this far in from the sides: half a thumb and one unit.
    static constexpr float kInset = 9;

    FxTrackBar();
    ~FxTrackBar() override;

    bool SetAttribute(std::string_view attrName, std::string_view value) override;
    void Paint(ICanvas& canvas) override;
    void OnMouseMove(PointF local) override;
    void OnMouseDown(PointF local, MouseButton button) override;
    void OnMouseUp(PointF local, MouseButton button) override;
    bool OnMouseWheel(float notches) override;
    void OnKeyDown(Key key, int modifiers) override;

    void SetOnChange(std::function<void(float)> fn) { onChange = std::move(fn); }
    // Limited to max, then raised to min (min wins); when the value changes, onChange and a
    // repaint.
    void SetValue(float x);
    // The value a press at x asks for: min + (max - min) t, t = (x - 9) / (width - 18),
    // not clamped (SetValue clamps).
    float ValueAtX(float x) const;
    // Where the thumb's centre sits.
    float ThumbX() const;

    float min = 0;
    float max = 100;
    float value = 0;
    float step = 1;
    bool dragging = false;
    std::function<void(float)> onChange;
};

} // namespace duic
