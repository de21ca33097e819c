#pragma once

#include "duic/core/Widget.h"
#include "duic/render/RefCounted.h"
#include "duic/render/Resources.h"

#include <functional>
#include <string>

namespace duic {

// A box with a check mark and a text. A left press followed by a left release inside
// toggles it, as do Enter and a typed space while it has the focus; a disabled check box
// ignores all three and never shows its mark. It looks the same with and without focus.
class FxCheckBox : public Widget {
public:
    // Gap between the box and the text.
    static constexpr float kTextGap = 6;

    explicit FxCheckBox(Ref<Font> textFont);
    ~FxCheckBox() override;

    bool SetAttribute(std::string_view attrName, std::string_view value) override;
    void Paint(ICanvas& canvas) override;
    void OnMouseEnter() override;
    void OnMouseLeave() override;
    void OnMouseDown(PointF local, MouseButton button) override;
    void OnMouseUp(PointF local, MouseButton button) override;
    void OnFocusIn() override;
    void OnFocusOut() override;
    void OnKeyDown(Key key, int modifiers) override;
    void OnChar(char16_t ch) override;

    // Flips checked, tells onChange, repaints.
    void Toggle();
    // The box, centred vertically at the left edge.
    RectF BoxRect() const;

    Ref<Font> font;
    std::u16string text;
    bool checked = false;
    float boxSize = 14;
    bool enabled = true;
    bool hovered = false;
    bool pressed = false;
    std::function<void(bool)> onChange;
};

} // namespace duic
