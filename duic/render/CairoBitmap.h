#pragma once

#include "duic/render/CairoHandles.h"
#include "duic/render/Census.h"
#include "duic/render/Resources.h"

namespace duic {

// A bitmap is an ARGB32 image surface: premultiplied, native-endian (B, G, R, A in memory),
// rows 4 x width bytes apart.
class CairoBitmap final : public Bitmap, diag::Counted<diag::CensusBitmap> {
public:
    explicit CairoBitmap(CairoSurfacePtr surface) : surface_(std::move(surface)) {}

    // A transparent bitmap, or null when the size is below 1 or cannot be allocated.
    static Ref<CairoBitmap> Create(int width, int height);

    int Width() const override { return cairo_image_surface_get_width(surface_.get()); }
    int Height() const override { return cairo_image_surface_get_height(surface_.get()); }
    uint8_t* Pixels() override;
    void MarkPixelsChanged() override { cairo_surface_mark_dirty(surface_.get()); }
    Ref<Bitmap> ResizedCopy(int width, int height, int sampling) const override;

    cairo_surface_t* Surface() const { return surface_.get(); }

private:
    CairoSurfacePtr surface_;
};

// Bitmap sampling code to a Cairo filter: 0 nearest, 1 and 2 linear, 3 cubic-family,
// anything else nearest.
cairo_filter_t FilterForSampling(int sampling);

} // namespace duic
