#pragma once

#include <cairo.h>
#include <glib-object.h>
#include <sys/mman.h>

#include <cstddef>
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

// The same on pages of its own, which go back to the system with the surface. For a window's
// back buffer: made and let go all day, megabytes from the heap would stay there as a free
// block once let go.
inline CairoSurfacePtr CreateMappedImageSurface(int width, int height) {
    if (width < 1 || height < 1) return nullptr;
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    if (stride < 0) return nullptr;
    struct Pages {
        void* at;
        size_t bytes;
        static void Unmap(void* p) {
            auto* pages = static_cast<Pages*>(p);
            munmap(pages->at, pages->bytes);
            delete pages;
        }
    };
    static const cairo_user_data_key_t kPagesKey{};
    auto* pages = new Pages{nullptr, size_t(stride) * size_t(height)};
    pages->at = mmap(nullptr, pages->bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages->at == MAP_FAILED) {
        delete pages;
        return nullptr;
    }
    CairoSurfacePtr s(cairo_image_surface_create_for_data(static_cast<unsigned char*>(pages->at),
                                                          CAIRO_FORMAT_ARGB32, width, height, stride));
    if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(s.get(), &kPagesKey, pages, &Pages::Unmap) != CAIRO_STATUS_SUCCESS) {
        s.reset(); // an error surface, which never held the pages
        Pages::Unmap(pages);
        return nullptr;
    }
    return s;
}

} // namespace duic
