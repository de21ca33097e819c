#pragma once

#include "duic/core/Widget.h"
#include "duic/render/RefCounted.h"
#include "duic/render/Resources.h"

#include <string>

namespace duic {

class IRenderDevice;

// A horizontal strip of equal frames played in an endless loop: with autoplay each cycle
// lasts frames x frameInterval and starts the next from its completion. The strip is
// loaded once, from the first "src" or "frames" that finds a path; playing starts when
// "autoplay" is read, so attributes after it do not change the first cycle.
class FxFrameAnimation : public Widget {
public:
    explicit FxFrameAnimation(IRenderDevice* renderDevice) : device(renderDevice) {}
    // Cancels the running cycle first, so no update reaches a destroyed widget.
    ~FxFrameAnimation() override;

    bool SetAttribute(std::string_view attrName, std::string_view value) override;
    void Paint(ICanvas& canvas) override;

    void Play();

    IRenderDevice* device;
    Ref<Bitmap> strip;
    int frames = 1;
    int currentFrame = 0;
    float frameInterval = 100; // ms
    bool autoplay = false;
    std::string src;

private:
    void LoadStrip();
};

} // namespace duic
