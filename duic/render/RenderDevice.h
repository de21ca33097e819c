#pragma once

#include "duic/render/Canvas.h"
#include "duic/render/RefCounted.h"
#include "duic/render/Resources.h"
#include "duic/render/Types.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace duic {

// The one factory of canvases and drawing resources. Every factory returns a null Ref on
// failure; nothing throws.
class IRenderDevice {
public:
    virtual ~IRenderDevice() = default;

    virtual Ref<ICanvas> CreateCanvas(int width, int height) = 0;
    // Pixels, when given, are tightly packed rows of width x 4 bytes.
    virtual Ref<Bitmap> CreateBitmap(int width, int height, const void* pixels) = 0;
    // PNG, JPEG, WebP, GIF (first frame), BMP and ICO.
    virtual Ref<Bitmap> DecodeImage(const void* data, size_t size) = 0;
    virtual Ref<Bitmap> RenderSvg(const char* svg, size_t length, float width, float height, Color tint,
                                  bool useTint) = 0;
    virtual Ref<Font> CreateFont(const FontDesc& desc) = 0;
    virtual Ref<Path> CreatePath() = 0;
    virtual Ref<Region> CreateRegion() = 0;
    // Positions may be null (even spacing); null for fewer than two colours.
    virtual Ref<Shader> CreateLinearGradient(PointF start, PointF end, const Color* colors,
                                             const float* positions, int count) = 0;
    virtual Ref<Shader> CreateRadialGradient(PointF center, float radius, const Color* colors,
                                             const float* positions, int count) = 0;
    // Tile modes: 0 clamp, 1 repeat, 2 mirror, 3 decal.
    virtual Ref<Shader> CreateImageShader(const Bitmap* bitmap, int tileX, int tileY) = 0;
    virtual Ref<MaskFilter> CreateBlurMaskFilter(float radius) = 0;

    // Reads the whole file and renders it; null when it cannot be read or is empty.
    Ref<Bitmap> LoadSvgFile(const char* path, float width, float height, Color tint, bool useTint);
};

// The render device of the process (Cairo and Pango).
std::unique_ptr<IRenderDevice> CreateCairoRenderDevice();

} // namespace duic
