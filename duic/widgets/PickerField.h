#pragma once

#include "duic/render/RefCounted.h"
#include "duic/render/Resources.h"
#include "duic/widgets/AliveToken.h"
#include "duic/widgets/FieldLooks.h"
#include "duic/widgets/PressRule.h"

#include <functional>
#include <utility>

namespace duic {

// What the colour and date pickers share: a field frame around their value, hover, and
// the hand-off to a picker hook. It does not edit by itself: a left press followed by a left
// release inside, Enter or a typed space hands the value and the field's rectangle in window
// units to the hook and takes the value the hook reports back; without the hook it only
// shows the value. The subclass holds the value under its own name and paints it inside the
// frame.
template <class Value> class PickerField : public Clickable {
public:
    using PickerHook =
        std::function<void(const RectF& anchor, Value current, std::function<void(Value picked)> onPicked)>;

    ~PickerField() override = default;

    void Paint(ICanvas& canvas) final {
        PaintFieldFrame(canvas, Width(), Height(), focused, hovered);
        PaintValue(canvas);
    }

    void SetOnChange(std::function<void(Value)> fn) { onChange = std::move(fn); }

    // What the hook's completion does: nothing for the current value, else store it, call
    // onChange and repaint.
    void Pick(Value picked) {
        if (picked == Held()) return;
        Held() = picked;
        if (onChange) {
            // A copy: the callback may replace it.
            const std::function<void(Value)> fn = onChange;
            fn(picked);
        }
        Invalidate();
    }

    Ref<Font> font;
    std::function<void(Value)> onChange;

protected:
    // The hook is one of the application's hooks, read at each activation: tests and the
    // application may replace it at any time.
    PickerField(Ref<Font> textFont, PickerHook& hook) : font(std::move(textFont)), m_hook(hook) {}

    void Activate() override {
        if (!m_hook) return;
        const PointF origin = LocalToWindow(this, {0, 0});
        const RectF anchor{origin.x, origin.y, origin.x + Width(), origin.y + Height()};
        // The hook may keep the completion past this picker's life: a late call is dropped.
        m_hook(anchor, Held(), [this, alive = m_alive.Watch()](Value picked) {
            if (!alive.expired()) Pick(picked);
        });
    }

    virtual Value& Held() = 0;
    // Inside the frame, after it.
    virtual void PaintValue(ICanvas& canvas) = 0;

private:
    PickerHook& m_hook;
    AliveToken m_alive;
};

} // namespace duic
