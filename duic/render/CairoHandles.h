#pragma once

#include <cairo.h>
#include <glib-object.h>

#include <memory>

// Owning handles for the Cairo and GObject objects of the backend.
namespace duic {

struct CairoDeleter {
    void operator()(cairo_t* p) const { cairo_destroy(p); }
    void operator()(cairo_surface_t* p) const { cairo_surface_destroy(p); }
    void operator()(cairo_pattern_t* p) const { cairo_pattern_destroy(p); }
    void operator()(cairo_region_t* p) const { cairo_region_destroy(p); }
    void operator()(cairo_path_t* p) const { cairo_path_destroy(p); }
};

struct GObjectDeleter {
    void operator()(gpointer p) const { g_object_unref(p); }
};

using CairoContextPtr = std::unique_ptr<cairo_t, CairoDeleter>;
using CairoSurfacePtr = std::unique_ptr<cairo_surface_t, CairoDeleter>;
using CairoPatternPtr = std::unique_ptr<cairo_pattern_t, CairoDeleter>;
using CairoRegionPtr = std::unique_ptr<cairo_region_t, CairoDeleter>;
using CairoPathPtr = std::unique_ptr<cairo_path_t, CairoDeleter>;
template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectDeleter>;

// A new ARGB32 image surface (zero-filled), or null when Cairo refuses the size.
inline CairoSurfacePtr CreateImageSurface(int width, int height) {
    if (width < 1 || height < 1) return nullptr;
    CairoSurfacePtr s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    return s;
}

} // namespace duic
