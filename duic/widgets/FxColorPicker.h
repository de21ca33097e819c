#pragma once

#include "duic/core/Widget.h"
#include "duic/render/RefCounted.h"
#include "duic/render/Resources.h"
#include "duic/widgets/AliveToken.h"

#include <functional>
#include <string>
#include <string_view>

namespace duic {

// "#RRGGBB" in upper-case hexadecimal; alpha is not shown.
std::u16string ColorHexText(Color c);

// A swatch of its colour and the colour's hexadecimal text. It does not edit by itself: a
// left release inside hands the colour to the colour-picker hook and takes the colour the
// hook reports back; without the hook it only shows the colour.
class FxColorPicker : public Widget {
public:
    explicit FxColorPicker(Ref<Font> textFont);
    ~FxColorPicker() override;

    bool SetAttribute(std::string_view attrName, std::string_view value) override;
    void Paint(ICanvas& canvas) override;
    void OnMouseEnter() override;
    void OnMouseLeave() override;
    void OnMouseUp(PointF local, MouseButton button) override;

    void SetOnChange(std::function<void(Color)> fn) { onChange = std::move(fn); }
    // What the hook's completion does: nothing for the current colour, else store it, call
    // onChange and repaint.
    void Pick(Color picked);

    Ref<Font> font;
    Color colour = Color::Hex(0x4285F4);
    bool hovered = false;
    std::function<void(Color)> onChange;

private:
    AliveToken m_alive;
};

} // namespace duic
