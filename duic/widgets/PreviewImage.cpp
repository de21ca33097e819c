#include "duic/widgets/PreviewImage.h"

#include "duic/widgets/PreviewFiles.h"
#include "platform/UniqueFd.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace duic {

namespace {

// Only the formats the toolkit decodes anywhere else; other loaders are never reached.
const char* SniffFormat(std::string_view b) {
    auto starts = [&](std::string_view magic, size_t at = 0) {
        return b.size() >= at + magic.size() && b.substr(at, magic.size()) == magic;
    };
    if (starts("\x89PNG\r\n\x1a\n")) return "png";
    if (starts("\xff\xd8\xff")) return "jpeg";
    if (starts("GIF87a") || starts("GIF89a")) return "gif";
    if (starts("BM")) return "bmp";
    if (starts("RIFF") && starts("WEBP", 8)) return "webp";
    if (starts(std::string_view("\0\0\1\0", 4)) || starts(std::string_view("\0\0\2\0", 4))) return "ico";
    return nullptr;
}

struct SizeRequest {
    int32_t maxWidth;
    int32_t maxHeight;
    bool refused = false;
};

void OnSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
    auto* req = static_cast<SizeRequest*>(data);
    if (width <= 0 || height <= 0 || int64_t(width) * height > kMaxPreviewPixels) {
        req->refused = true;
        // A zero size tells the loader not to allocate or decode anything.
        gdk_pixbuf_loader_set_size(loader, 0, 0);
        return;
    }
    const double f = std::min({1.0, double(req->maxWidth) / width, double(req->maxHeight) / height});
    if (f < 1.0)
        gdk_pixbuf_loader_set_size(loader, std::max(1, int(width * f)), std::max(1, int(height * f)));
}

struct LoaderDeleter {
    void operator()(GdkPixbufLoader* l) const {
        gdk_pixbuf_loader_close(l, nullptr);
        g_object_unref(l);
    }
};

} // namespace

std::optional<PreviewImage> DecodePreviewImage(std::string_view bytes, int32_t maxWidth, int32_t maxHeight) {
    const char* format = SniffFormat(bytes);
    if (!format || maxWidth < 1 || maxHeight < 1) return std::nullopt;
    std::unique_ptr<GdkPixbufLoader, LoaderDeleter> loader(gdk_pixbuf_loader_new_with_type(format, nullptr));
    if (!loader) return std::nullopt;
    SizeRequest req{maxWidth, maxHeight};
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(OnSizePrepared), &req);
    // The header comes first; a refused size stops before the pixel data is handed over.
    const size_t headLen = std::min<size_t>(bytes.size(), 4096);
    bool ok = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()), headLen,
                                      nullptr);
    if (ok && !req.refused && bytes.size() > headLen)
        ok = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data() + headLen),
                                     bytes.size() - headLen, nullptr);
    if (!ok || req.refused) return std::nullopt;
    if (!gdk_pixbuf_loader_close(loader.get(), nullptr) || req.refused) return std::nullopt;
    GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (!pb || gdk_pixbuf_get_colorspace(pb) != GDK_COLORSPACE_RGB || gdk_pixbuf_get_bits_per_sample(pb) != 8)
        return std::nullopt;

    PreviewImage img;
    img.width = gdk_pixbuf_get_width(pb);
    img.height = gdk_pixbuf_get_height(pb);
    if (img.width < 1 || img.height < 1) return std::nullopt;
    const int channels = gdk_pixbuf_get_n_channels(pb);
    const bool alpha = gdk_pixbuf_get_has_alpha(pb);
    const int stride = gdk_pixbuf_get_rowstride(pb);
    const guchar* src = gdk_pixbuf_read_pixels(pb);
    img.pixels.resize(size_t(img.width) * img.height * 4);
    uint8_t* dst = img.pixels.data();
    for (int y = 0; y < img.height; ++y) {
        const guchar* row = src + size_t(y) * stride;
        for (int x = 0; x < img.width; ++x, dst += 4) {
            const guchar* p = row + size_t(x) * channels;
            const uint8_t a = alpha ? p[3] : 255;
            // Premultiply, then lay on white: c * a / 255 + (255 - a).
            auto ch = [a](uint8_t c) { return OverWhite(uint8_t((c * a + 127) / 255), a); };
            dst[0] = ch(p[2]);
            dst[1] = ch(p[1]);
            dst[2] = ch(p[0]);
            dst[3] = 255;
        }
    }
    return img;
}

std::optional<PreviewImage> LoadImagePreview(const std::string& path, int32_t maxWidth, int32_t maxHeight) {
    uint64_t size = 0;
    platform::UniqueFd fd(OpenRegularFile(path, &size));
    if (!fd || size == 0 || size > kMaxPreviewImageBytes) return std::nullopt;
    std::string bytes;
    if (!ReadHead(fd.get(), size_t(size), bytes)) return std::nullopt;
    return DecodePreviewImage(bytes, maxWidth, maxHeight);
}

FitRect FitPicture(int32_t imageWidth, int32_t imageHeight, int32_t clientWidth, int32_t clientHeight) {
    if (imageWidth < 1 || imageHeight < 1 || clientWidth < 1 || clientHeight < 1) return {};
    const double f = std::min({1.0, double(clientHeight) / imageHeight, double(clientWidth) / imageWidth});
    const int32_t w = std::max(1, int32_t(imageWidth * f));
    const int32_t h = std::max(1, int32_t(imageHeight * f));
    return FitRect{(clientWidth - w) / 2, (clientHeight - h) / 2, w, h};
}

} // namespace duic
