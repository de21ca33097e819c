#pragma once

#include "duic/core/Widget.h"
#include "duic/render/RefCounted.h"
#include "duic/render/Resources.h"
#include "duic/widgets/AliveToken.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace duic {

// A date held as year x 10000 + month x 100 + day, shown as year-month-day: the year with
// at least four digits, month and day with two, zero-padded and unchecked. A negative date
// shows as "-" and the text of its magnitude.
std::u16string DateText(int32_t date);

// The date and a calendar symbol. It does not edit by itself: a left release inside hands
// the date to the date-picker hook and takes the date the hook reports back; without the
// hook it only shows the date.
class FxDateTimePicker : public Widget {
public:
    explicit FxDateTimePicker(Ref<Font> textFont);
    ~FxDateTimePicker() override;

    bool SetAttribute(std::string_view attrName, std::string_view value) override;
    void Paint(ICanvas& canvas) override;
    void OnMouseEnter() override;
    void OnMouseLeave() override;
    void OnMouseUp(PointF local, MouseButton button) override;

    void SetOnChange(std::function<void(int)> fn) { onChange = std::move(fn); }
    // What the hook's completion does: nothing for the current date, else store it, call
    // onChange and repaint.
    void Pick(int picked);

    Ref<Font> font;
    int32_t date = 20260101;
    bool hovered = false;
    std::function<void(int)> onChange;

private:
    AliveToken m_alive;
};

} // namespace duic
