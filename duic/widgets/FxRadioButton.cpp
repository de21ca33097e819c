/*
 * Implements a radio button on top of Clickable, whose Activate override routes clicks and keys
 * into SetChecked. SetChecked marks this button, unchecks the checked siblings under the same
 * parent that share its group, repaints each one, and then calls onChecked. Paint draws the circle
 * from CircleRect, the dot when checked, the text to its right and the focus frame.
 */
#include "duic/widgets/FxRadioButton.h"

#include "duic/core/Parse.h"
#include "duic/core/Theme.h"
#include "duic/render/PaintSteps.h"
#include "duic/widgets/FieldLooks.h"

#include <utility>

namespace duic {

namespace {

constexpr float kDotInset = 4;

} // namespace

FxRadioButton::FxRadioButton(Ref<Font> textFont) : font(std::move(textFont)) {}

FxRadioButton::~FxRadioButton() = default;

bool FxRadioButton::SetAttribute(std::string_view attrName, std::string_view value) {
    if (attrName == "text") {
        text = DecodeUtf8(value);
    } else if (attrName == "group") {
        group = value;
    } else if (attrName == "selected" || attrName == "checked") {
        // Only ever checks, and leaves the siblings alone: exclusivity starts with a click.
        if (ParseBool(value)) checked = true;
    } else {
        return Clickable::SetAttribute(attrName, value);
    }
    return true;
}

void FxRadioButton::SetChecked() {
    checked = true;
    // A button with no parent has no siblings to clear.
    if (parent) {
        for (const auto& child : parent->children) {
            // Children that are not radio buttons cast to null and are skipped.
            auto* other = dynamic_cast<FxRadioButton*>(child.get());
            if (!other || other == this || other->group != group || !other->checked) continue;
            other->checked = false;
            other->Invalidate();
        }
    }
    Invalidate();
    // A copy: the callback may replace it or close the window of this button.
    if (const std::function<void()> fn = onChecked) fn();
}

RectF FxRadioButton::CircleRect() const {
    const float m = Height() / 2;
    // Example: height 24 gives m = 12, so the circle spans y 4.5 to 19.5.
    return {kCircleLeft, m - 7.5f, kCircleLeft + kCircleWidth, m + 7.5f};
}

void FxRadioButton::Paint(ICanvas& canvas) {
    const ThemePalette& theme = GetTheme();
    const RectF c = CircleRect();
    canvas.DrawOval(c, FillPaint(FieldFill(theme)));
    // The border takes its hovered look while the button is checked as well.
    canvas.DrawOval(c, StrokePaint(FieldBorder(theme, enabled, checked || hovered), 1));
    if (checked) canvas.DrawOval(GrownBy(c, -kDotInset), FillPaint(enabled ? theme.accent : theme.text3));
    DrawTextIn(canvas, text, {kTextLeft, 0, Width(), Height()}, font.get(),
               enabled ? theme.text : theme.text3, kTextLeftMiddle);
    if (focused && enabled) PaintFocusFrame(canvas, {GrownBy(c, kFocusGap), 0, true});
}

} // namespace duic
