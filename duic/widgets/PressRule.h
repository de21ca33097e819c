#pragma once

#include "duic/core/Widget.h"
#include "duic/render/Types.h"

#include <string_view>

// The press-then-release rule of buttons and toggles, and the base that owns it: the host
// keeps the pointer captured from a press to its release, so the release reaches the pressed
// widget wherever it happens; it acts only when it happens inside.
namespace duic {

// Half-open, like hit testing: the right and bottom edges are outside.
inline bool IsInsideSize(PointF local, float width, float height) {
    return local.x >= 0 && local.x < width && local.y >= 0 && local.y < height;
}

inline bool ReleaseActivates(bool wasPressed, PointF local, float width, float height, bool enabled) {
    return wasPressed && enabled && IsInsideSize(local, width, height);
}

// The same rule for a row of items: the release acts on the item it was pressed on, and a
// press that hit no item (-1) never acts.
inline bool ReleaseHitsPressedItem(int pressedItem, int releasedItem) {
    return pressedItem >= 0 && releasedItem == pressedItem;
}

// A widget worked by a left press and release inside, Enter or a typed space while it has
// the focus; a disabled one ignores all three. It keeps hovered and pressed; leaving clears
// the press (the host sends a leave during a press only when it gave up the capture), and
// every change of the two, of the focus and of a press repaints. A subclass says what
// activation does and how it paints.
class Clickable : public Widget {
public:
    Clickable();
    ~Clickable() override;

    // "enabled", then the base vocabulary.
    bool SetAttribute(std::string_view attrName, std::string_view value) override;
    void OnMouseEnter() override;
    void OnMouseLeave() override;
    void OnMouseDown(PointF local, MouseButton button) override;
    void OnMouseUp(PointF local, MouseButton button) override;
    void OnFocusIn() override;
    void OnFocusOut() override;
    void OnKeyDown(Key key, int modifiers) override;
    void OnChar(char16_t ch) override;

    bool enabled = true;
    bool hovered = false;
    bool pressed = false;

protected:
    // What a click, Enter or space does; only called while enabled.
    virtual void Activate() = 0;
    // After hovered changed; repaints unless the subclass shows hover its own way.
    virtual void OnHoverChanged();
};

} // namespace duic
