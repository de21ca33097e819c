/*
 * Shows a Color as a swatch and its hex text inside a PickerField, which handles the click and
 * reaches the colour through Held. SetAttribute reads only the colour and passes every other
 * attribute to Widget.
 */
#include "duic/widgets/FxColorPicker.h"

#include "duic/core/Hooks.h"
#include "duic/core/Parse.h"
#include "duic/core/Theme.h"
#include "duic/render/PaintSteps.h"

#include <utility>

namespace duic {

std::u16string ColorHexText(Color c) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    std::u16string out = u"#";
    // Each channel gives two digits, high nibble first; for example a channel of 200 gives C, then
    // 8.
    for (uint8_t byte : {c.r, c.g, c.b}) {
        out += kDigits[byte >> 4];
        out += kDigits[byte & 15];
    }
    return out;
}

FxColorPicker::FxColorPicker(Ref<Font> textFont) : PickerField(std::move(textFont), ShowColorPickerHook) {}

FxColorPicker::~FxColorPicker() = default;

bool FxColorPicker::SetAttribute(std::string_view attrName, std::string_view value) {
    // Not the clickable's "enabled": the pickers have no disabled look.
    if (attrName != "color" && attrName != "value") return Widget::SetAttribute(attrName, value);
    colour = ParseColor(value);
    return true;
}

void FxColorPicker::PaintValue(ICanvas& canvas) {
    const ThemePalette& theme = GetTheme();
    const float w = Width();
    const float h = Height();
    // The swatch width follows the height: it is h + 6 units wide from x = 6, and the text starts
    // 8 units after it.
    const RectF swatch{6, 5, h + 12, h - 5};
    FillRect(canvas, swatch, colour);
    StrokeRect(canvas, swatch, Color::Rgb(0, 0, 0, 40));
    DrawTextIn(canvas, ColorHexText(colour), {h + 20, 0, w - 8, h}, font.get(), theme.text, kTextLeftMiddle);
}

} // namespace duic
