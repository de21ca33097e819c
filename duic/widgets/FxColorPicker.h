#pragma once

#include "duic/render/RefCounted.h"
#include "duic/render/Resources.h"
#include "duic/render/Types.h"
#include "duic/widgets/PickerField.h"

#include <string>
#include <string_view>

namespace duic {

// "#RRGGBB" in upper-case hexadecimal; alpha is not shown.
std::u16string ColorHexText(Color c);

// A swatch of its colour and the colour's hexadecimal text; a click asks the colour-picker
// hook (see PickerField).
class FxColorPicker : public PickerField<Color> {
public:
    explicit FxColorPicker(Ref<Font> textFont);
    ~FxColorPicker() override;

    bool SetAttribute(std::string_view attrName, std::string_view value) override;

    Color colour = Color::Hex(0x4285F4);

private:
    Color& Held() override { return colour; }
    void PaintValue(ICanvas& canvas) override;
};

} // namespace duic
