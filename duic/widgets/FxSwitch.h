#pragma once

#include "duic/widgets/PressRule.h"

#include <functional>

namespace duic {

// An on/off track whose knob slides over 140 ms. A left press followed by a left release
// inside, Enter or a typed space flips it; onChange hears the new value at once, before the
// knob has moved. Focus shows as the focus frame round the track.
class FxSwitch : public Clickable {
public:
    static constexpr float kSlideMs = 140;

    // The track inside a W x H switch: height e, width f, top-left corner (x0, y0).
    struct Track {
        float e = 0;
        float f = 0;
        float x0 = 0;
        float y0 = 0;
    };

    FxSwitch();
    ~FxSwitch() override;

    bool SetAttribute(std::string_view attrName, std::string_view value) override;
    void Paint(ICanvas& canvas) override;

    // Nothing for the current value; else the knob starts to slide and onChange runs.
    void SetOn(bool value);
    static Track TrackFor(float width, float height);
    // The knob's left edge for the current knob position.
    float KnobLeft() const;

    bool on = false;
    float knob = 0; // 0 off .. 1 on, animated
    std::function<void(bool)> onChange;

protected:
    void Activate() override { SetOn(!on); }
};

} // namespace duic
