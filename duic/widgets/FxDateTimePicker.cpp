#include "duic/widgets/FxDateTimePicker.h"

#include "duic/core/Hooks.h"
#include "duic/core/Theme.h"
#include "duic/render/PaintSteps.h"
#include "platform/Numbers.h"

#include <utility>

namespace duic {

namespace {

std::u16string Padded(int64_t n, size_t digits) {
    std::u16string s = platform::FormatIntW(n);
    if (s.size() < digits) s.insert(0, digits - s.size(), u'0');
    return s;
}

} // namespace

std::u16string DateText(int32_t date) {
    // Wide, so that the magnitude of the lowest date fits.
    const int64_t d = date < 0 ? -int64_t(date) : int64_t(date);
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on literal + string.
    std::u16string out = date < 0 ? u"-" : u"";
    out += Padded(d / 10000, 4);
    out += u'-';
    out += Padded(d / 100 % 100, 2);
    out += u'-';
    out += Padded(d % 100, 2);
    return out;
}

FxDateTimePicker::FxDateTimePicker(Ref<Font> textFont)
    : PickerField(std::move(textFont), ShowDatePickerHook) {}

FxDateTimePicker::~FxDateTimePicker() = default;

bool FxDateTimePicker::SetAttribute(std::string_view attrName, std::string_view value) {
    // Not the clickable's "enabled": the pickers have no disabled look.
    if (attrName != "date" && attrName != "value") return Widget::SetAttribute(attrName, value);
    date = platform::ParseLong32(value);
    return true;
}

void FxDateTimePicker::PaintValue(ICanvas& canvas) {
    const ThemePalette& theme = GetTheme();
    const float w = Width();
    const float h = Height();
    const float cy = h / 2;
    DrawTextIn(canvas, DateText(date), {10, 0, w - 22, h}, font.get(), theme.text, kTextLeftMiddle);
    StrokeRoundRect(canvas, {w - 18, cy - 6, w - 6, cy + 6}, 2, theme.text2, 1.2f);
    StrokeLine(canvas, {w - 18, cy - 2}, {w - 6, cy - 2}, theme.text2, 1.2f);
}

} // namespace duic
