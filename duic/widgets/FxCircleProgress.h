#pragma once

#include "duic/core/Widget.h"
#include "duic/render/RefCounted.h"
#include "duic/render/Resources.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace duic {

// Where a circle progress draws its ring: stroke width s = max(0.11 d, 4) and radius
// d / 2 - s / 2 - 2 for d = min(width, height), centred. No ring when the radius is not
// positive.
struct RingGeometry {
    float stroke = 0;
    float radius = 0;
    RectF oval;
};
RingGeometry CircleRing(float width, float height);

// A ring that fills clockwise from the top to its position between min and max, with the
// percentage in its middle. No input. Integer attributes are truncated, saturating.
class FxCircleProgress : public Widget {
public:
    explicit FxCircleProgress(Ref<Font> textFont);
    ~FxCircleProgress() override;

    bool SetAttribute(std::string_view attrName, std::string_view value) override;
    void Paint(ICanvas& canvas) override;

    // (position - min) / (max - min) when min < max, else 0.
    double Fraction() const;
    std::u16string PercentText() const;

    Ref<Font> font;
    int32_t min = 0;
    int32_t max = 100;
    int32_t position = 0;
};

} // namespace duic
