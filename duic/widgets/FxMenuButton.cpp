#include "duic/widgets/FxMenuButton.h"

#include "duic/core/Hooks.h"
#include "duic/core/Parse.h"
#include "duic/core/Theme.h"
#include "duic/render/PaintSteps.h"
#include "duic/widgets/PressRule.h"

#include <utility>

namespace duic {

namespace {

constexpr float kArrowRoom = 18; // right of the label
constexpr float kRadius = 6;

} // namespace

FxMenuButton::FxMenuButton(Ref<Font> textFont) : font(std::move(textFont)) {
    focusable = true;
}

FxMenuButton::~FxMenuButton() = default;

bool FxMenuButton::SetAttribute(std::string_view attrName, std::string_view value) {
    if (attrName != "text") return Widget::SetAttribute(attrName, value);
    text = DecodeUtf8(value);
    return true;
}

void FxMenuButton::ShowMenu() {
    if (!ShowWidgetMenuHook || items.empty()) return;
    const PointF at = LocalToWindow(this, {0, 0});
    // A copy: an action of the open menu may replace the items.
    const std::vector<MenuItemDesc> menu = items;
    ShowWidgetMenuHook(this, {at.x, at.y, at.x + Width(), at.y + Height()}, menu);
}

void FxMenuButton::OnMouseEnter() {
    hovered = true;
    Invalidate();
}

void FxMenuButton::OnMouseLeave() {
    hovered = false;
    Invalidate();
}

void FxMenuButton::OnMouseDown(PointF, MouseButton) {
    pressed = true;
    Invalidate();
}

void FxMenuButton::OnMouseUp(PointF local, MouseButton button) {
    pressed = false;
    Invalidate();
    if (button == MouseButton::Left && IsInsideSize(local, Width(), Height())) ShowMenu();
}

void FxMenuButton::OnFocusIn() {
    Invalidate();
}

void FxMenuButton::OnFocusOut() {
    Invalidate();
}

void FxMenuButton::OnKeyDown(Key key, int) {
    if (key == Key::Enter) ShowMenu();
}

void FxMenuButton::OnChar(char16_t ch) {
    if (ch == u' ') ShowMenu();
}

void FxMenuButton::Paint(ICanvas& canvas) {
    const ThemePalette& theme = GetTheme();
    const float w = Width(), h = Height();
    FillRoundRect(canvas, {0, 0, w, h}, kRadius, theme.accent);
    if (pressed)
        FillRoundRect(canvas, {0, 0, w, h}, kRadius, Color::Rgb(0, 0, 0, 38));
    else if (hovered)
        FillRoundRect(canvas, {0, 0, w, h}, kRadius, Color::Rgb(255, 255, 255, 30));
    DrawTextIn(canvas, text, {0, 0, w - kArrowRoom, h}, font.get(), theme.accentText, kTextCentered);
    const float cx = w - 14, cy = h / 2;
    StrokeLine(canvas, {cx - 4, cy - 2}, {cx, cy + 2}, theme.accentText, 1.4f);
    StrokeLine(canvas, {cx, cy + 2}, {cx + 4, cy - 2}, theme.accentText, 1.4f);
    if (focused)
        StrokeRoundRect(canvas, {2.5f, 2.5f, w - 2.5f, h - 2.5f}, 4, Color::Rgb(255, 255, 255, 150), 1.2f);
}

} // namespace duic
