/*
 * Wraps a Cairo image surface as a bitmap and makes scaled copies of it by painting through a
 * scaled context.
 */
#include "duic/render/CairoBitmap.h"

namespace duic {

// Sampling 1 and 2 both give bilinear, 3 gives Cairo's best filter, and any other value, zero or
// negative included, gives nearest.
cairo_filter_t FilterForSampling(int sampling) {
    switch (sampling) {
    case 1:
    case 2:
        return CAIRO_FILTER_BILINEAR;
    case 3:
        return CAIRO_FILTER_BEST;
    default:
        return CAIRO_FILTER_NEAREST;
    }
}

Ref<CairoBitmap> CairoBitmap::Create(int width, int height) {
    CairoSurfacePtr s = CreateImageSurface(width, height);
    // Null when Cairo could not make the surface.
    if (!s) return nullptr;
    return Ref<CairoBitmap>(new CairoBitmap(std::move(s)));
}

uint8_t* CairoBitmap::Pixels() {
    // Flushing writes any pending Cairo drawing into memory before the raw bytes are handed out.
    cairo_surface_flush(surface_.get());
    return cairo_image_surface_get_data(surface_.get());
}

Ref<Bitmap> CairoBitmap::ResizedCopy(int width, int height, int sampling) const {
    Ref<CairoBitmap> copy = Create(width, height);
    if (!copy) return nullptr;
    CairoContextPtr cr(cairo_create(copy->Surface()));
    // Maps the source onto the target size: 200 x 100 copied to 100 x 100 scales by 0.5 across and
    // 1 down.
    cairo_scale(cr.get(), double(width) / Width(), double(height) / Height());
    cairo_set_source_surface(cr.get(), surface_.get(), 0, 0);
    cairo_pattern_t* pattern = cairo_get_source(cr.get());
    // Pad keeps the edges from blending with transparent pixels outside the image.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(pattern, FilterForSampling(sampling));
    cairo_paint(cr.get());
    // Releases the context before the copy's surface is flushed and returned.
    cr.reset();
    cairo_surface_flush(copy->Surface());
    return copy;
}

} // namespace duic
