/*
 * Carries out the Clickable contract: enter and leave set hovered, a left press while enabled sets
 * pressed, and a left release activates only through ReleaseActivates; Enter and a typed space
 * activate directly.
 */
#include "duic/widgets/PressRule.h"

#include "duic/core/Parse.h"

namespace duic {

// Focusable so that Enter and space can reach OnKeyDown and OnChar.
Clickable::Clickable() {
    focusable = true;
}

Clickable::~Clickable() = default;

bool Clickable::SetAttribute(std::string_view attrName, std::string_view value) {
    if (attrName != "enabled") return Widget::SetAttribute(attrName, value);
    enabled = ParseBool(value);
    return true;
}

void Clickable::OnHoverChanged() {
    Invalidate();
}

void Clickable::OnMouseEnter() {
    hovered = true;
    OnHoverChanged();
}

void Clickable::OnMouseLeave() {
    hovered = false;
    pressed = false;
    OnHoverChanged();
}

void Clickable::OnMouseDown(PointF, MouseButton button) {
    if (button != MouseButton::Left || !enabled) return;
    pressed = true;
    Invalidate();
}

void Clickable::OnMouseUp(PointF local, MouseButton button) {
    if (button != MouseButton::Left) return;
    // Read before clearing: pressed is cleared on every left release, even one that does not
    // activate.
    const bool wasPressed = pressed;
    pressed = false;
    Invalidate();
    if (ReleaseActivates(wasPressed, local, Width(), Height(), enabled)) Activate();
}

void Clickable::OnFocusIn() {
    Invalidate();
}

void Clickable::OnFocusOut() {
    Invalidate();
}

void Clickable::OnKeyDown(Key key, int) {
    if (key == Key::Enter && enabled) Activate();
}

void Clickable::OnChar(char16_t ch) {
    if (ch == u' ' && enabled) Activate();
}

} // namespace duic
