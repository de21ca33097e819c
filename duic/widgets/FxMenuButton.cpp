/*
 * Paints a menu button and shows its items as a popup through ShowWidgetMenuHook. Presses, Enter
 * and space reach ShowMenu through the Clickable base's Activate. The popup is anchored to the
 * button's whole rectangle in window coordinates.
 */
#include "duic/widgets/FxMenuButton.h"

#include "duic/core/Hooks.h"
#include "duic/core/Parse.h"
#include "duic/core/Theme.h"
#include "duic/render/PaintSteps.h"
#include "duic/widgets/FieldLooks.h"

#include <utility>

namespace duic {

namespace {

constexpr float kArrowRoom = 18; // right of the label
constexpr float kRadius = 6;
constexpr float kFocusRadius = 4;

} // namespace

FxMenuButton::FxMenuButton(Ref<Font> textFont) : font(std::move(textFont)) {}

FxMenuButton::~FxMenuButton() = default;

bool FxMenuButton::SetAttribute(std::string_view attrName, std::string_view value) {
    // Any other attribute name goes to Clickable, whose result is returned as is.
    if (attrName != "text") return Clickable::SetAttribute(attrName, value);
    text = DecodeUtf8(value);
    return true;
}

void FxMenuButton::ShowMenu() {
    // Without a hook or items, activation does nothing.
    if (!ShowWidgetMenuHook || items.empty()) return;
    const PointF at = LocalToWindow(this, {0, 0});
    // A copy: an action of the open menu may replace the items.
    const std::vector<MenuItemDesc> menu = items;
    ShowWidgetMenuHook(this, {at.x, at.y, at.x + Width(), at.y + Height()}, menu);
}

void FxMenuButton::Paint(ICanvas& canvas) {
    const ThemePalette& theme = GetTheme();
    const float w = Width(), h = Height();
    // Disabled, it takes the disabled push button's colours.
    FillRoundRect(canvas, {0, 0, w, h}, kRadius, enabled ? theme.accent : theme.field);
    // These overlays sit on the base fill. Pressed darkens and takes precedence over hovered,
    // which lightens.
    if (!enabled)
        StrokeRoundRect(canvas, {0.5f, 0.5f, w - 0.5f, h - 0.5f}, kRadius, theme.border);
    else if (pressed)
        FillRoundRect(canvas, {0, 0, w, h}, kRadius, Color::Rgb(0, 0, 0, 38));
    else if (hovered)
        FillRoundRect(canvas, {0, 0, w, h}, kRadius, Color::Rgb(255, 255, 255, 30));
    const Color ink = enabled ? theme.accentText : theme.text3;
    // The label is centred in the width left of the arrow room. For example, a button 100 wide
    // centres its label in 0 to 82.
    DrawTextIn(canvas, text, {0, 0, w - kArrowRoom, h}, font.get(), ink, kTextCentered);
    // The chevron is centred 14 in from the right edge. At width 100 it spans x 82 to 90, inside
    // the arrow room.
    const float cx = w - 14, cy = h / 2;
    StrokeLine(canvas, {cx - 4, cy - 2}, {cx, cy + 2}, ink, 1.4f);
    StrokeLine(canvas, {cx, cy + 2}, {cx + 4, cy - 2}, ink, 1.4f);
    // The focus frame is drawn inset by kFocusGap, and only while enabled.
    if (focused && enabled) PaintFocusFrame(canvas, {GrownBy({0, 0, w, h}, -kFocusGap), kFocusRadius}, true);
}

} // namespace duic
