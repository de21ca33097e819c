#pragma once

#include "duic/core/Widget.h"
#include "duic/render/RefCounted.h"
#include "duic/render/Resources.h"

#include <string>

namespace duic {

class IRenderDevice;

// A picture from an image file ("src", decoded at once, the path as written) or an SVG file
// ("svg", rendered when the layout is inflated, relative to the layout's folder), drawn by
// mode: fit, fill (cropped to the widget), stretch or center. Without a picture it shows a
// grey placeholder.
class FxImage : public Widget {
public:
    enum Mode : int { kFit = 0, kFill = 1, kStretch = 2, kCenter = 3 };

    explicit FxImage(IRenderDevice* renderDevice) : device(renderDevice) {}
    ~FxImage() override;

    bool SetAttribute(std::string_view attrName, std::string_view value) override;
    void OnInflated(const InflateContext& context) override;
    void Paint(ICanvas& canvas) override;

    // Where the whole bitmap goes for the current mode, in local units.
    RectF Destination() const;
    void SetBitmap(Ref<Bitmap> picture);

    IRenderDevice* device;
    Ref<Bitmap> bitmap;
    int mode = kFit;
    std::string svg;
    float svgScale = 1;

private:
    void LoadFile(const std::string& path);
};

} // namespace duic
