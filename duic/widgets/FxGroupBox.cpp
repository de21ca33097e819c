/*
 * Strokes a rounded frame and, when both a font and a title exist, lowers the frame by 9 units and
 * paints the title over a strip of backing colour that hides the frame line behind the text. The
 * attributes set the title, the backing and the title colour.
 */
#include "duic/widgets/FxGroupBox.h"

#include "duic/core/Parse.h"
#include "duic/core/Theme.h"
#include "duic/render/PaintSteps.h"

namespace duic {

FxGroupBox::~FxGroupBox() = default;

bool FxGroupBox::SetAttribute(std::string_view attrName, std::string_view value) {
    if (attrName == "text" || attrName == "title")
        title = DecodeUtf8(value);
    else if (attrName == "bg")
        bg = ParseColor(value);
    else if (attrName == "color")
        color = ParseColor(value);
    else
        return Widget::SetAttribute(attrName, value);
    return true;
}

void FxGroupBox::Paint(ICanvas& canvas) {
    const ThemePalette& theme = GetTheme();
    const float w = Width(), h = Height();
    const bool titled = font && !title.empty();
    const float top = titled ? 9 : 0;
    StrokeRoundRect(canvas, {0.5f, top + 0.5f, w - 0.5f, h - 0.5f}, 6, theme.border);
    if (!titled) return;
    const float tw = MeasureWidth(canvas, title, font.get());
    // The backing spans 8..tw + 16 around text drawn from 12, leaving a 4-unit gap on each side,
    // and its 3-unit height covers the line at top + 0.5.
    FillRect(canvas, {8, top - 1, tw + 16, top + 2}, bg.value_or(theme.panel));
    DrawTextIn(canvas, title, {12, 0, tw + 20, 18}, font.get(), color.value_or(theme.text2), kTextLeftMiddle);
}

} // namespace duic
