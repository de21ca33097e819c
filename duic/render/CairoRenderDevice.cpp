/*
 * Creates the Cairo backend's canvases, bitmaps, fonts, paths, regions and shaders. One text
 * shaper, made with the device, is shared by every canvas it creates and resolves each font's
 * face. Gradient and image shaders are built as Cairo patterns and passed to WrapPattern, which
 * takes ownership and yields null when Cairo reports an error.
 */
#include "duic/render/CairoRenderDevice.h"

#include "duic/render/CairoBitmap.h"
#include "duic/render/CairoCanvas.h"
#include "duic/render/CairoFont.h"
#include "duic/render/CairoPath.h"
#include "duic/render/CairoRegion.h"
#include "duic/render/CairoShader.h"
#include "duic/render/ImageDecoder.h"
#include "duic/render/SvgRenderer.h"

#include <cmath>
#include <cstring>

namespace duic {

namespace {

void AddStops(cairo_pattern_t* pattern, const Color* colors, const float* positions, int count) {
    for (int i = 0; i < count; ++i) {
        // Without positions the stops spread evenly: three colors land at 0, 0.5 and 1. Both
        // callers reject counts below two, keeping count - 1 nonzero.
        const double pos = positions ? positions[i] : double(i) / (count - 1);
        const Color c = colors[i];
        cairo_pattern_add_color_stop_rgba(pattern, pos, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
    }
    // Pad extends the first and last colors beyond the end stops.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
}

Ref<Shader> WrapPattern(cairo_pattern_t* raw) {
    // Owned from here, so an error pattern is destroyed on the early return as well.
    CairoPatternPtr pattern(raw);
    if (cairo_pattern_status(pattern.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    return Ref<Shader>(new CairoShader(std::move(pattern)));
}

} // namespace

std::unique_ptr<IRenderDevice> CreateCairoRenderDevice() {
    return std::make_unique<CairoRenderDevice>();
}

float BlurSigmaForRadius(float radius) {
    // Example: radius 3 gives 3 x 0.57735 + 0.5 = 2.23; zero, negative and NaN radii give 0.
    return radius > 0 ? radius * 0.57735f + 0.5f : 0.f;
}

CairoRenderDevice::CairoRenderDevice() : shaper_(std::make_shared<TextShaper>()) {}

Ref<ICanvas> CairoRenderDevice::CreateCanvas(int width, int height) {
    CairoSurfacePtr surface = CreateImageSurface(width, height);
    if (!surface) return nullptr;
    return Ref<ICanvas>(new CairoCanvas(std::move(surface), shaper_));
}

Ref<Bitmap> CairoRenderDevice::CreateBitmap(int width, int height, const void* pixels) {
    Ref<CairoBitmap> bitmap = CairoBitmap::Create(width, height);
    // Without pixels the bitmap is returned as created, and a failed create returns null.
    if (!bitmap || !pixels) return bitmap;
    cairo_surface_t* s = bitmap->Surface();
    // Flush before writing into the image data and mark it dirty afterwards, so Cairo has no
    // pending work on the bytes and drops any cached copy.
    cairo_surface_flush(s);
    unsigned char* dst = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    const auto* src = static_cast<const unsigned char*>(pixels);
    // Source rows are packed at width x 4 bytes while destination rows use Cairo's stride, so rows
    // are copied one at a time.
    for (int y = 0; y < height; ++y)
        std::memcpy(dst + size_t(y) * stride, src + size_t(y) * width * 4, size_t(width) * 4);
    cairo_surface_mark_dirty(s);
    return bitmap;
}

Ref<Bitmap> CairoRenderDevice::DecodeImage(const void* data, size_t size) {
    return DecodeImageBytes(data, size);
}

Ref<Bitmap> CairoRenderDevice::RenderSvg(const char* svg, size_t length, float width, float height,
                                         Color tint, bool useTint) {
    return RenderSvgToBitmap(svg, length, width, height, tint.Argb(), useTint);
}

Ref<Font> CairoRenderDevice::CreateFont(const FontDesc& desc) {
    return Ref<Font>(new CairoFont(desc, shaper_->Resolve(desc)));
}

Ref<Path> CairoRenderDevice::CreatePath() {
    return Ref<Path>(new CairoPath());
}

Ref<Region> CairoRenderDevice::CreateRegion() {
    return Ref<Region>(new CairoRegion());
}

Ref<Shader> CairoRenderDevice::CreateLinearGradient(PointF start, PointF end, const Color* colors,
                                                    const float* positions, int count) {
    if (count < 2 || !colors) return nullptr;
    cairo_pattern_t* p = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
    AddStops(p, colors, positions, count);
    return WrapPattern(p);
}

Ref<Shader> CairoRenderDevice::CreateRadialGradient(PointF center, float radius, const Color* colors,
                                                    const float* positions, int count) {
    // The !(radius >= 0) form also rejects NaN.
    if (count < 2 || !colors || !(radius >= 0) || !std::isfinite(radius)) return nullptr;
    // Both circles share the center and the inner one has radius zero, so colors spread outward
    // from the center point.
    cairo_pattern_t* p = cairo_pattern_create_radial(center.x, center.y, 0, center.x, center.y, radius);
    AddStops(p, colors, positions, count);
    return WrapPattern(p);
}

Ref<Shader> CairoRenderDevice::CreateImageShader(const Bitmap* bitmap, int tileX, int /*tileY*/) {
    if (!bitmap) return nullptr;
    // Cairo has one extend mode for both axes: the horizontal one is used.
    cairo_pattern_t* p = cairo_pattern_create_for_surface(static_cast<const CairoBitmap*>(bitmap)->Surface());
    cairo_pattern_set_filter(p, CAIRO_FILTER_NEAREST);
    // tileX 1 repeats, 2 reflects, 3 leaves the outside transparent, and any other value pads with
    // the edge pixels.
    cairo_pattern_set_extend(p, tileX == 1   ? CAIRO_EXTEND_REPEAT
                                : tileX == 2 ? CAIRO_EXTEND_REFLECT
                                : tileX == 3 ? CAIRO_EXTEND_NONE
                                             : CAIRO_EXTEND_PAD);
    return WrapPattern(p);
}

Ref<MaskFilter> CairoRenderDevice::CreateBlurMaskFilter(float radius) {
    const float sigma = BlurSigmaForRadius(radius);
    // Zero, negative, NaN and infinite radii give no filter.
    if (!(sigma > 0) || !std::isfinite(sigma)) return nullptr;
    return Ref<MaskFilter>(new CairoMaskFilter(sigma));
}

} // namespace duic
