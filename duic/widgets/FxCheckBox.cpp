#include "duic/widgets/FxCheckBox.h"

#include "duic/core/Parse.h"
#include "duic/core/Theme.h"
#include "duic/render/PaintSteps.h"
#include "duic/widgets/FieldLooks.h"

#include <algorithm>
#include <utility>

namespace duic {

namespace {

constexpr float kBoxRadius = 3;
// Half way between the box and the text, a little wider than the frame's gap above and below
// so the text's first and last letters stand clear of it.
constexpr float kFocusPadX = 3.5f;

} // namespace

FxCheckBox::FxCheckBox(Ref<Font> textFont) : font(std::move(textFont)) {}

FxCheckBox::~FxCheckBox() = default;

bool FxCheckBox::SetAttribute(std::string_view attrName, std::string_view value) {
    if (attrName == "text")
        text = DecodeUtf8(value);
    else if (attrName == "checked")
        checked = ParseBool(value);
    else
        return Clickable::SetAttribute(attrName, value);
    return true;
}

void FxCheckBox::Toggle() {
    checked = !checked;
    // A copy: the callback may replace it or close the window of this box.
    const std::function<void(bool)> fn = onChange;
    Invalidate();
    if (fn) fn(checked);
}

RectF FxCheckBox::BoxRect() const {
    const float t = (Height() - boxSize) / 2;
    return {0.5f, t + 0.5f, boxSize - 0.5f, t + boxSize - 0.5f};
}

RectF FxCheckBox::FocusRect(ICanvas& canvas) const {
    const SizeF t = font && !text.empty() ? canvas.MeasureText(text, font.get()) : SizeF{};
    // Half the stroke inside the edges, so the whole frame shows.
    const RectF inside = GrownBy({0, 0, Width(), Height()}, -kFocusFrameWidth / 2);
    if (t.width <= 0) {
        const RectF box = BoxRect();
        return {std::max(box.left, inside.left), box.top, box.right, box.bottom};
    }
    const float left = boxSize + kTextGap, cy = Height() / 2;
    const RectF around{left - kFocusPadX, cy - t.height / 2 - kFocusGap, left + t.width + kFocusPadX,
                       cy + t.height / 2 + kFocusGap};
    return {around.left, std::max(around.top, inside.top), std::min(around.right, inside.right),
            std::min(around.bottom, inside.bottom)};
}

void FxCheckBox::Paint(ICanvas& canvas) {
    const ThemePalette& theme = GetTheme();
    const float s = boxSize;
    const float t = (Height() - s) / 2;
    const RectF box = BoxRect();
    if (checked && enabled) {
        FillRoundRect(canvas, box, kBoxRadius, theme.accent);
        const float k = s / 18;
        const PointF a{3.5f * k + 0.5f, 9 * k + t}, b{6.5f * k + 0.5f, 13 * k + t},
            c{13.5f * k + 0.5f, 4 * k + t};
        const duic::Paint mark = StrokePaint(theme.accentText, 2, CapRound);
        canvas.DrawLine(a, b, mark);
        canvas.DrawLine(b, c, mark);
    } else {
        FillRoundRect(canvas, box, kBoxRadius, FieldFill(theme));
        StrokeRoundRect(canvas, box, kBoxRadius, FieldBorder(theme, enabled, hovered));
    }
    DrawTextIn(canvas, text, {s + kTextGap, 0, Width(), Height()}, font.get(),
               enabled ? theme.text : theme.text3, kTextLeftMiddle);
    if (focused && enabled) {
        const RectF edge = FocusRect(canvas);
        // Round the box, over the accent of a checked one.
        PaintFocusFrame(canvas, {edge, kBoxRadius}, edge.right == box.right && checked);
    }
}

} // namespace duic
