/*
 * Maps a file name to a cached icon bitmap. The content type is guessed from the name's bytes
 * alone, its themed icon names are resolved through the installed lookup, and the pixbuf that
 * comes back is converted into a premultiplied bitmap of the render device. Get caches by content
 * type and pixel size, null results included, so each pair is looked up at most once.
 */
#include "view/FileTypeIcons.h"

#include "platform/PathCodec.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <memory>

namespace {

// These deleters let unique_ptr release GLib strings and GObject references on every return path.
struct GFreeDeleter {
    void operator()(void* p) const { g_free(p); }
};
struct UnrefDeleter {
    void operator()(void* p) const { g_object_unref(p); }
};

} // namespace

std::string FileTypeIcons::ContentTypeOf(std::u16string_view name, bool isFolder) {
    if (isFolder) return "inode/directory";
    // The name's bytes as the file system holds them; only the name is looked at.
    const std::string bytes = platform::WideToPath(name);
    gboolean uncertain = FALSE;
    // With no data (null, size 0), the guess rests on the name only; the uncertain flag is not
    // consulted.
    std::unique_ptr<gchar, GFreeDeleter> type(g_content_type_guess(bytes.c_str(), nullptr, 0, &uncertain));
    return type ? std::string(type.get()) : std::string("application/octet-stream");
}

std::vector<std::string> FileTypeIcons::IconNamesOf(const std::string& contentType) {
    std::vector<std::string> names;
    std::unique_ptr<GIcon, UnrefDeleter> icon(g_content_type_get_icon(contentType.c_str()));
    // Only a themed icon carries names; any other kind of icon yields an empty list.
    if (icon && G_IS_THEMED_ICON(icon.get())) {
        const gchar* const* list = g_themed_icon_get_names(G_THEMED_ICON(icon.get()));
        for (; list && *list; ++list) names.emplace_back(*list);
    }
    return names;
}

const duic::Bitmap* FileTypeIcons::Get(duic::IRenderDevice* device, std::u16string_view name, bool isFolder,
                                       int pixelSize) {
    if (!lookup || !device || pixelSize <= 0) return nullptr;
    auto key = std::make_pair(ContentTypeOf(name, isFolder), pixelSize);
    auto it = m_icons.find(key);
    if (it != m_icons.end()) return it->second.get();

    duic::Ref<duic::Bitmap> bitmap;
    const std::vector<std::string> names = IconNamesOf(key.first);
    if (!names.empty()) {
        std::unique_ptr<GdkPixbuf, UnrefDeleter> pixbuf(lookup(names, pixelSize));
        if (pixbuf) bitmap = BitmapFromPixbuf(device, pixbuf.get());
    }
    // The bitmap is stored even when null. The find above missed the key, so emplace always
    // inserts.
    return m_icons.emplace(std::move(key), std::move(bitmap)).first->second.get();
}

duic::Ref<duic::Bitmap> BitmapFromPixbuf(duic::IRenderDevice* device, const GdkPixbuf* pixbuf) {
    if (!device || !pixbuf || gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
        gdk_pixbuf_get_bits_per_sample(pixbuf) != 8)
        return nullptr;
    const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    // Sides above 4096 are refused, which bounds the w*h*4 buffer at 64 MiB.
    if (w <= 0 || h <= 0 || w > 4096 || h > 4096 || channels < (alpha ? 4 : 3)) return nullptr;
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guint8* src = gdk_pixbuf_read_pixels(pixbuf);
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        const guint8* s = src + static_cast<size_t>(y) * stride;
        uint8_t* d = out.data() + static_cast<size_t>(y) * w * 4;
        for (int x = 0; x < w; ++x, s += channels, d += 4) {
            const unsigned a = alpha ? s[3] : 255;
            // Source bytes are R, G, B (and A); they are written as B, G, R, A, with each color
            // premultiplied by alpha and rounded. For example, 200 at alpha 128 gives
            // (25600+127)/255 = 100.
            d[0] = static_cast<uint8_t>((s[2] * a + 127) / 255);
            d[1] = static_cast<uint8_t>((s[1] * a + 127) / 255);
            d[2] = static_cast<uint8_t>((s[0] * a + 127) / 255);
            d[3] = static_cast<uint8_t>(a);
        }
    }
    return device->CreateBitmap(w, h, out.data());
}
