#pragma once

#include "duic/core/Widget.h"

#include <string_view>

namespace duic {

// Where a pulse dot sits: dot radius g ("radius" when above 0, else half the shorter side
// less 1), ring radius R = min(half, g x ringScale), centre x = min(half, g x ringScale)
// when the widget is wider than 3 g (the dot keeps to the left, leaving room for its ring),
// else the middle.
struct PulseGeometry {
    float dotRadius = 0;
    float ringRadius = 0;
    PointF centre;
};

// A dot that breathes: with "autoplay" its opacity follows a cosine from 1 down to minAlpha
// and back over each period, for ever, and with "ring" as well a ring grows from the dot
// and fades out. No input.
class FxPulseDot : public Widget {
public:
    static constexpr float kDefaultPeriodMs = 1800;

    FxPulseDot() = default;
    ~FxPulseDot() override;

    bool SetAttribute(std::string_view attrName, std::string_view value) override;
    void Paint(ICanvas& canvas) override;

    // Starts one period when autoplay is set; each finished period starts the next while it
    // stays set.
    void Start();
    PulseGeometry Geometry() const;

    Color color;
    bool hasColor = false;
    float radius = 0;
    float period = kDefaultPeriodMs;
    float minAlpha = 0.3f;
    float alpha = 1;
    bool autoplay = false;
    bool ring = false;
    float ringScale = 2.8f;
    float ringWidth = 1.5f;
    float ringMaxAlpha = 0.4f;
    float phase = 0;
};

} // namespace duic
