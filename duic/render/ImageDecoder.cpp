/*
 * Turns encoded image bytes into premultiplied ARGB32 Cairo bitmaps. The leading bytes pick a
 * gdk-pixbuf loader, and a size-prepared handler flags images over the side or pixel-count limits
 * before their pixels are allocated. The decoded pixbuf is then copied into a new image surface.
 * The loader is closed after every write attempt, and any failure along the way yields null.
 */
#include "duic/render/ImageDecoder.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>

namespace duic {

namespace {

constexpr int kMaxSide = 32767;            // the largest Cairo image surface
constexpr int64_t kMaxPixels = 64ll << 20; // 256 MiB of pixels

bool StartsWith(const unsigned char* p, size_t size, const char* magic, size_t n) {
    return size >= n && std::memcmp(p, magic, n) == 0;
}

void OnSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer tooBig) {
    // Widths are widened to 64 bits before multiplying, so 30000 x 30000 gives 900,000,000 pixels
    // and is refused without int overflow, although each side is under kMaxSide.
    if (width > kMaxSide || height > kMaxSide || int64_t(width) * height > kMaxPixels) {
        *static_cast<bool*>(tooBig) = true;
        // A zero size makes the loaders stop before they allocate the pixels.
        gdk_pixbuf_loader_set_size(loader, 0, 0);
    }
}

} // namespace

const char* SniffImageType(const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    if (!p) return nullptr;
    if (StartsWith(p, size, "\x89PNG", 4)) return "png";
    if (StartsWith(p, size, "\xFF\xD8\xFF", 3)) return "jpeg";
    if (StartsWith(p, size, "GIF8", 4)) return "gif";
    if (StartsWith(p, size, "BM", 2)) return "bmp";
    if (StartsWith(p, size, "\x00\x00\x01\x00", 4)) return "ico";
    // WebP needs 12 bytes: the RIFF tag at offset 0 and the WEBP tag at offset 8, with the RIFF
    // size field between them.
    if (size >= 12 && std::memcmp(p, "RIFF", 4) == 0 && std::memcmp(p + 8, "WEBP", 4) == 0) return "webp";
    return nullptr;
}

CairoSurfacePtr SurfaceFromPixbuf(const GdkPixbuf* pixbuf) {
    if (!pixbuf || gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
        gdk_pixbuf_get_bits_per_sample(pixbuf) != 8)
        return nullptr;
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    // Only 8-bit RGB pixbufs are converted, and the channel count must match the alpha flag: 4
    // with alpha, 3 without.
    if (channels != (alpha ? 4 : 3)) return nullptr;
    CairoSurfacePtr surface = CreateImageSurface(width, height);
    if (!surface) return nullptr;

    const int srcStride = gdk_pixbuf_get_rowstride(pixbuf);
    const guint8* src = gdk_pixbuf_read_pixels(pixbuf);
    const int dstStride = cairo_image_surface_get_stride(surface.get());
    unsigned char* dst = cairo_image_surface_get_data(surface.get());
    for (int y = 0; y < height; ++y) {
        // Each row is addressed through its own stride, because rows of both the pixbuf and the
        // surface may be padded beyond their pixel data.
        const guint8* s = src + size_t(y) * srcStride;
        auto* d = reinterpret_cast<uint32_t*>(dst + size_t(y) * dstStride);
        for (int x = 0; x < width; ++x, s += channels) {
            const uint32_t a = alpha ? s[3] : 255;
            // Premultiplies with rounding, and opaque pixels skip the arithmetic: c = 200 with a =
            // 128 gives (25600 + 127) / 255 = 100.
            auto premul = [a](uint32_t c) { return a == 255 ? c : (c * a + 127) / 255; };
            // One native-endian 32-bit word with alpha in the top byte and red, green, blue below
            // it, which is Cairo's ARGB32 layout.
            d[x] = a << 24 | premul(s[0]) << 16 | premul(s[1]) << 8 | premul(s[2]);
        }
    }
    // Tells Cairo that the surface memory was written directly.
    cairo_surface_mark_dirty(surface.get());
    return surface;
}

Ref<CairoBitmap> DecodeImageBytes(const void* data, size_t size) {
    const char* type = SniffImageType(data, size);
    if (!type) return nullptr;
    GError* error = nullptr;
    GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type(type, &error));
    if (!loader) {
        g_clear_error(&error);
        return nullptr;
    }
    bool tooBig = false;
    // The handler writes to this stack flag, which is read only after close.
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(OnSizePrepared), &tooBig);
    const bool written =
        gdk_pixbuf_loader_write(loader.get(), static_cast<const guchar*>(data), size, &error);
    g_clear_error(&error);
    // Close even after a failed write: the loader must not be finalized open.
    const bool closed = gdk_pixbuf_loader_close(loader.get(), &error);
    g_clear_error(&error);
    // tooBig is checked even when write and close both succeed, because the refusal is signalled
    // only through the flag.
    if (!written || !closed || tooBig) return nullptr;
    // The pixbuf belongs to the loader, so it is converted while the loader is still alive.
    CairoSurfacePtr surface = SurfaceFromPixbuf(gdk_pixbuf_loader_get_pixbuf(loader.get()));
    if (!surface) return nullptr;
    // The returned Ref adopts the new bitmap's initial reference.
    return Ref<CairoBitmap>(new CairoBitmap(std::move(surface)));
}

} // namespace duic
