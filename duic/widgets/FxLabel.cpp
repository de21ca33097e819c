/*
 * Implements a one-line text label that can act as a link and as a click target. Layout attributes
 * set the text, colours, alignment and flags. Paint draws the text, shortened with an ellipsis
 * when asked, and underlines it only while a link is hovered. Mouse enter and leave track hover
 * and repaint only links, since a plain label looks the same either way. A left down then a left
 * up form a press, and the release runs a copy of onClick when ReleaseActivates accepts it for the
 * press state, point and size.
 */
#include "duic/widgets/FxLabel.h"

#include "duic/core/FitText.h"
#include "duic/core/Parse.h"
#include "duic/core/Theme.h"
#include "duic/render/PaintSteps.h"
#include "duic/widgets/PressRule.h"

#include <utility>

namespace duic {

FxLabel::~FxLabel() = default;

bool FxLabel::SetAttribute(std::string_view attrName, std::string_view value) {
    if (attrName == "text")
        text = DecodeUtf8(value);
    else if (attrName == "color")
        color = ParseColor(value);
    else if (attrName == "darkColor")
        darkColor = ParseColor(value);
    else if (attrName == "colorToken" || attrName == "textToken")
        colorToken = value;
    else if (attrName == "align" || attrName == "textAlign")
        align = value == "center" ? kTextCentered : value == "right" ? kTextRightMiddle : kTextLeftMiddle;
    else if (attrName == "link")
        link = ParseBool(value);
    else if (attrName == "ellipsis")
        ellipsis = ParseBool(value);
    else if (attrName == "linkUrl")
        linkUrl = DecodeUtf8(value);
    else
        return Widget::SetAttribute(attrName, value);
    return true;
}

void FxLabel::SetText(std::u16string newText) {
    text = std::move(newText);
    Invalidate();
}

Color FxLabel::TextColor() const {
    // darkColor counts only while the palette is dark. Otherwise the order is token, then color,
    // then the palette's text.
    if (GetTheme().dark && darkColor) return *darkColor;
    if (!colorToken.empty()) return ThemeColor(colorToken);
    if (color) return *color;
    return GetTheme().text;
}

void FxLabel::Paint(ICanvas& canvas) {
    if (!font || text.empty()) return;
    const float w = Width(), h = Height();
    const Color c = TextColor();
    const std::u16string fitted = ellipsis ? FitWithEllipsis(canvas, text, font.get(), w) : std::u16string();
    // shown refers to the fitted copy or to text itself, so the full text is not copied when
    // ellipsis is off.
    const std::u16string& shown = ellipsis ? fitted : text;
    DrawTextIn(canvas, shown, {0, 0, w, h}, font.get(), c, align);
    if (!link || !hovered) return;
    const float tw = MeasureWidth(canvas, shown, font.get());
    // The underline starts where the aligned text starts. For example, with w = 100 and tw = 40,
    // centred gives x = 30, right gives 58 and left gives 2.
    const float x = align == kTextCentered ? (w - tw) / 2 : align == kTextRightMiddle ? w - tw - 2 : 2;
    StrokeLine(canvas, {x, h - 2}, {x + tw, h - 2}, c, 0.5f);
}

void FxLabel::OnMouseEnter() {
    hovered = true;
    if (link) Invalidate();
}

void FxLabel::OnMouseLeave() {
    hovered = false;
    // The host sends a leave during a press only when it gave up the capture.
    pressed = false;
    if (link) Invalidate();
}

void FxLabel::OnMouseDown(PointF, MouseButton button) {
    if (button == MouseButton::Left) pressed = true;
}

void FxLabel::OnMouseUp(PointF local, MouseButton button) {
    if (button != MouseButton::Left) return;
    // pressed is cleared before any callback runs, so a later release without a fresh press cannot
    // activate again.
    const bool wasPressed = std::exchange(pressed, false);
    if (!onClick || !ReleaseActivates(wasPressed, local, Width(), Height(), true)) return;
    // A copy: the callback may close the dialog that owns this label.
    const std::function<void()> fn = onClick;
    fn();
}

} // namespace duic
