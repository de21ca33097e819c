#pragma once

#include "duic/core/Widget.h"
#include "duic/render/RefCounted.h"
#include "duic/render/Resources.h"

#include <string>
#include <string_view>

namespace duic {

// A horizontal pill filled from the left to its value (0..1), with an optional percentage
// in its middle. Colours without an attribute come from the palette at paint time; the
// part right of the value takes "freeColor" when one is given. No input.
class FxProgressBar : public Widget {
public:
    explicit FxProgressBar(Ref<Font> textFont);
    ~FxProgressBar() override;

    bool SetAttribute(std::string_view attrName, std::string_view value) override;
    void Paint(ICanvas& canvas) override;

    // Clamped to 0..1 (NaN reads as 0); invalidates.
    void SetValue(float v);
    // "N%": the value in hundredths, rounded half up.
    std::u16string PercentText() const;

    Ref<Font> font;
    float value = 0;
    bool showText = false;
    Color trackColor;
    bool hasTrackColor = false;
    Color fillColor;
    bool hasFillColor = false;
    Color freeColor;
    bool hasFreeColor = false;
    float round = 0;
    bool hasRound = false;
};

} // namespace duic
