#pragma once

#include "duic/render/Census.h"
#include "duic/render/RenderDevice.h"
#include "duic/render/TextShaper.h"

#include <memory>

namespace duic {

// The render device on Cairo image surfaces, Pango text and gdk-pixbuf decoders. Needs no
// display.
class CairoRenderDevice final : public IRenderDevice, diag::Counted<diag::CensusRenderDevice> {
public:
    CairoRenderDevice();

    Ref<ICanvas> CreateCanvas(int width, int height) override;
    Ref<Bitmap> CreateBitmap(int width, int height, const void* pixels) override;
    Ref<Bitmap> DecodeImage(const void* data, size_t size) override;
    Ref<Bitmap> RenderSvg(const char* svg, size_t length, float width, float height, Color tint,
                          bool useTint) override;
    Ref<Font> CreateFont(const FontDesc& desc) override;
    Ref<Path> CreatePath() override;
    Ref<Region> CreateRegion() override;
    Ref<Shader> CreateLinearGradient(PointF start, PointF end, const Color* colors, const float* positions,
                                     int count) override;
    Ref<Shader> CreateRadialGradient(PointF center, float radius, const Color* colors, const float* positions,
                                     int count) override;
    Ref<Shader> CreateImageShader(const Bitmap* bitmap, int tileX, int tileY) override;
    Ref<MaskFilter> CreateBlurMaskFilter(float radius) override;

private:
    std::shared_ptr<TextShaper> shaper_;
};

// Blur sigma of a mask-filter radius: radius x 0.57735 + 0.5, or 0 for a radius of 0 or below.
float BlurSigmaForRadius(float radius);

} // namespace duic
