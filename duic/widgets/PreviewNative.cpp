/*
 * Keeps one PreviewHostState per FxPreviewHost in a never-destroyed map keyed by the host's
 * address, and serves the hooks set by InstallPreviewHooks. ShowPreviewFile fills the state by
 * trying the picture branch, then the text head, then a cached thumbnail or a background
 * thumbnailer; UpdatePreviewBounds records the pane in pixels; PaintPreview makes bitmaps on first
 * need and draws them. PaintPreview needs the device from InstallPreviewHooks and a rectangle from
 * UpdatePreviewBounds.
 */
#include "duic/widgets/PreviewNative.h"

#include "duic/core/Hooks.h"
#include "duic/core/WidgetHostSink.h"
#include "duic/render/Canvas.h"
#include "duic/render/RenderDevice.h"
#include "duic/widgets/FxPreviewHost.h"
#include "duic/widgets/PreviewFiles.h"
#include "duic/widgets/Thumbnailer.h"
#include "platform/PathCodec.h"
#include "platform/UniqueFd.h"
#include "platform/Utf.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <sys/stat.h>
#include <unordered_map>

namespace duic {

namespace {

PreviewPaintFn& g_paintHook = *new PreviewPaintFn();
IRenderDevice* g_device = nullptr;
// Read when a thumbnail job starts; SetThumbnailTimeout changes it for later jobs only.
unsigned g_thumbnailTimeoutMs = ThumbnailJob::kTimeoutMs;

// Never destroyed: hosts may outlive static destruction.
std::unordered_map<const FxPreviewHost*, std::unique_ptr<PreviewHostState>>& States() {
    static auto* states = new std::unordered_map<const FxPreviewHost*, std::unique_ptr<PreviewHostState>>();
    return *states;
}

PreviewHostState* Find(const FxPreviewHost* host) {
    auto it = States().find(host);
    return it == States().end() ? nullptr : it->second.get();
}

constexpr Color kWindowColor = Color::Rgb(255, 255, 255);
constexpr uint32_t kTextColor = 0x1F2937;
constexpr float kTextFontPx = 13.0f;
constexpr float kTextInsetX = 12.0f;
constexpr float kTextInsetY = 10.0f;
// Decode and thumbnail sizes when the pane has no size yet, and their bounds.
constexpr int32_t kDefaultBox = 1024;
constexpr int32_t kMaxBox = 4096;

float HostScale(const FxPreviewHost* host) {
    // A host without a host pointer, or a scale of zero or less, counts as scale 1, which also
    // keeps PaintPreview's divisions by the scale defined.
    const float s = host->host ? host->host->GetScale() : 1.0f;
    return s > 0 ? s : 1.0f;
}

// The pane in pixels, for decoding pictures at the size they are shown.
void PaneBox(const FxPreviewHost* host, int32_t& w, int32_t& h) {
    const float s = HostScale(host);
    // Example: a 300 x 200 pane at scale 1.5 gives 450 x 300; 5000 pixels clamp to 4096; a zero
    // side sets both to 1024.
    w = int32_t(std::clamp(host->Width() * s, 0.0f, float(kMaxBox)));
    h = int32_t(std::clamp(host->Height() * s, 0.0f, float(kMaxBox)));
    if (w < 1 || h < 1) w = h = kDefaultBox;
}

void Unload(PreviewHostState& st) {
    st.job.reset();
    // Clearing the flag, the picture and the text makes ShowPreviewFile see nothing loaded.
    st.thumbnailPending = false;
    st.image = {};
    st.imageBitmap = nullptr;
    st.text.clear();
    st.hasText = false;
    st.textBitmap = nullptr;
}

void Repaint(FxPreviewHost* host) {
    host->Invalidate();
}

// The text head drawn once per pane size: a monospace face, broken at words or anywhere in
// a long word, #1F2937 on white.
Ref<Bitmap> RenderText(const std::u16string& text, int32_t w, int32_t h, float scale) {
    if (!g_device || w < 1 || h < 1) return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    // cairo reports failure through the status of a surface it still returned, which must still be
    // destroyed.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    const double fontPx = kTextFontPx * scale;
    const double insetX = kTextInsetX * scale;
    const double insetY = kTextInsetY * scale;
    const double boxW = w - 2 * insetX;
    const double boxH = h - 2 * insetY;
    if (boxW > 0 && boxH > 0) {
        // Only what can be seen is laid out: a 256 KiB head would cost a long pause.
        const size_t rows = size_t(boxH / fontPx) + 2;
        const size_t cols = size_t(boxW / (fontPx * 0.4)) + 2;
        size_t end = 0, breaks = 0;
        const size_t limit = rows * cols;
        while (end < text.size() && end < limit && breaks <= rows) {
            if (text[end] == u'\n') ++breaks;
            ++end;
        }
        const std::string utf8 = WideToUtf8(std::u16string_view(text).substr(0, end));
        PangoLayout* layout = pango_cairo_create_layout(cr);
        PangoFontDescription* fd = pango_font_description_from_string("monospace");
        pango_font_description_set_absolute_size(fd, fontPx * PANGO_SCALE);
        pango_layout_set_font_description(layout, fd);
        pango_font_description_free(fd);
        pango_layout_set_width(layout, int(boxW * PANGO_SCALE));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        pango_layout_set_text(layout, utf8.data(), int(utf8.size()));
        // The clip keeps lines that do not fit inside the inset box from reaching the margins.
        cairo_rectangle(cr, insetX, insetY, boxW, boxH);
        cairo_clip(cr);
        cairo_set_source_rgb(cr, ((kTextColor >> 16) & 0xFF) / 255.0, ((kTextColor >> 8) & 0xFF) / 255.0,
                             (kTextColor & 0xFF) / 255.0);
        cairo_move_to(cr, insetX, insetY);
        pango_cairo_show_layout(cr, layout);
        g_object_unref(layout);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    // Tight rows for the device's bitmap.
    std::vector<uint8_t> pixels(size_t(w) * h * 4);
    // cairo rows may be padded to the stride; only w * 4 bytes of each are copied.
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* src = cairo_image_surface_get_data(surface);
    for (int y = 0; y < h; ++y)
        std::copy_n(src + size_t(y) * stride, size_t(w) * 4, &pixels[size_t(y) * w * 4]);
    cairo_surface_destroy(surface);
    return g_device->CreateBitmap(w, h, pixels.data());
}

// The handler branch: a fresh cached thumbnail, else the type's thumbnailer in the
// background. False when the type has neither.
bool ShowThumbnail(FxPreviewHost* host, PreviewHostState& st, const std::string& file) {
    uint64_t size = 0;
    platform::UniqueFd fd(OpenRegularFile(file, &size));
    if (!fd) return false;
    struct stat info {};
    std::string head;
    // The 4096-byte head serves the content-type guess; the modification time keys the cache.
    if (::fstat(fd.get(), &info) != 0 || !ReadHead(fd.get(), 4096, head)) return false;
    fd.reset();

    int32_t boxW = 0, boxH = 0;
    PaneBox(host, boxW, boxH);
    if (auto cached = LoadCachedThumbnail(file, int64_t(info.st_mtime), boxW, boxH)) {
        st.image = std::move(*cached);
        return true;
    }
    // The thumbnailer list is loaded once, on first use, and never freed.
    static const std::vector<ThumbnailerEntry>& entries =
        *new std::vector<ThumbnailerEntry>(LoadThumbnailers());
    const ThumbnailerEntry* entry = FindThumbnailer(entries, GuessContentType(file, head));
    if (!entry) return false;
    // Example: a 450 x 300 box asks for 450; an 80 x 60 box for 128; the 1024 default for 1024.
    const int thumbSize = std::clamp(std::max(boxW, boxH), 128, 1024);
    st.job = ThumbnailJob::Start(*entry, file, thumbSize, g_thumbnailTimeoutMs, boxW, boxH,
                                 [host](std::optional<PreviewImage> image) {
                                     // The state is looked up again rather than captured, so a
                                     // completion after DestroyPreviewWindow finds nothing and
                                     // returns.
                                     PreviewHostState* s = Find(host);
                                     if (!s) return;
                                     s->job.reset();
                                     s->thumbnailPending = false;
                                     if (image) {
                                         s->image = std::move(*image);
                                         s->imageBitmap = nullptr;
                                     } else {
                                         // A failed thumbnail hides the pane, as a failed load
                                         // does in ShowPreviewFile.
                                         s->visible = false;
                                     }
                                     Repaint(host);
                                 });
    if (!st.job) return false;
    st.thumbnailPending = true;
    return true;
}

} // namespace

PreviewPaintFn& PreviewPaintHook = g_paintHook;

PreviewHostState::PreviewHostState() = default;
PreviewHostState::~PreviewHostState() = default;

void InstallPreviewHooks(IRenderDevice& device) {
    g_device = &device;
    PreviewCreateHook = [](FxPreviewHost* host) { CreatePreviewWindow(host); };
    PreviewUpdateBoundsHook = &UpdatePreviewBounds;
    PreviewShowFileHook = &ShowPreviewFile;
    PreviewClearHook = &ClearPreview;
    PreviewDestroyHook = &DestroyPreviewWindow;
    PreviewPaintHook = &PaintPreview;
}

PreviewHostState* CreatePreviewWindow(FxPreviewHost* host) {
    // operator[] adds an empty slot for a new host; an existing state, with what it shows, is
    // kept.
    auto& slot = States()[host];
    if (!slot) slot = std::make_unique<PreviewHostState>();
    slot->window = true;
    return slot.get();
}

void UpdatePreviewBounds(FxPreviewHost* host) {
    PreviewHostState* st = Find(host);
    if (!st || !st->window) return;
    const float s = HostScale(host);
    const PointF origin = Widget::LocalToWindow(host, {0, 0});
    // Scales to pixels, clamps before the int32 conversion so huge values cannot overflow it, and
    // turns negatives into 0: an origin of -10 gives 0.
    auto px = [s](float v) { return std::max(0, int32_t(std::clamp(v * s, -1e9f, 1e9f))); };
    const int32_t rect[4] = {px(origin.x), px(origin.y), px(origin.x + host->Width()),
                             px(origin.y + host->Height())};
    if (std::equal(rect, rect + 4, st->windowRect)) return;
    // Only a change of size drops the text bitmap, which is drawn at the pane's pixel size; a move
    // keeps it, and the picture is fitted anew at every paint.
    const bool resized = rect[2] - rect[0] != st->windowRect[2] - st->windowRect[0] ||
                         rect[3] - rect[1] != st->windowRect[3] - st->windowRect[1];
    std::copy(rect, rect + 4, st->windowRect);
    if (resized) st->textBitmap = nullptr;
}

bool ShowPreviewFile(FxPreviewHost* host, std::u16string_view path) {
    PreviewHostState* st = CreatePreviewWindow(host);
    // The same path is reloaded when nothing came of the last try; a pending thumbnail counts as
    // loaded.
    const bool loaded = !st->image.pixels.empty() || st->hasText || st->thumbnailPending;
    if (path == st->path && loaded) return true;
    Unload(*st);
    st->path = std::u16string(path);
    const std::string file = platform::WideToPath(path);
    int32_t boxW = 0, boxH = 0;
    PaneBox(host, boxW, boxH);

    bool ok = false;
    // Branch order: a picture by extension, then a text head, then the thumbnail branch, which
    // also takes a picture or text file that failed to load, such as a PNG over 64 MiB.
    if (IsImagePreviewExtension(path)) {
        if (auto img = LoadImagePreview(file, boxW, boxH)) {
            st->image = std::move(*img);
            ok = true;
        }
    }
    if (!ok && IsTextPreviewExtension(path)) {
        if (auto text = ReadTextPreview(file)) {
            st->text = std::move(*text);
            st->hasText = true;
            ok = true;
        }
    }
    if (!ok) ok = ShowThumbnail(host, *st, file);
    // Visible while a thumbnail is still pending, though PaintPreview has nothing to draw until it
    // arrives.
    st->visible = ok;
    Repaint(host);
    return ok;
}

void ClearPreview(FxPreviewHost* host) {
    PreviewHostState* st = Find(host);
    if (!st) return;
    Unload(*st);
    // The path is cleared so that showing the same file again loads it.
    st->path.clear();
    st->visible = false;
    Repaint(host);
}

void DestroyPreviewWindow(FxPreviewHost* host) {
    States().erase(host);
}

void PaintPreview(FxPreviewHost* host, ICanvas& canvas) {
    PreviewHostState* st = Find(host);
    if (!st || !st->visible || !g_device) return;
    const float s = HostScale(host);
    // The size comes from windowRect, so nothing is painted before UpdatePreviewBounds has run.
    const int32_t pw = st->windowRect[2] - st->windowRect[0];
    const int32_t ph = st->windowRect[3] - st->windowRect[1];
    if (pw < 1 || ph < 1) return;
    // Pixels back to window units: 450 pixels at scale 1.5 are 300.
    const RectF client{0, 0, pw / s, ph / s};
    if (!st->image.pixels.empty()) {
        Paint fill;
        fill.color = kWindowColor;
        canvas.DrawRect(client, fill);
        // The bitmap is made on the first paint of each picture; a thumbnail completion resets it.
        if (!st->imageBitmap)
            st->imageBitmap =
                g_device->CreateBitmap(st->image.width, st->image.height, st->image.pixels.data());
        if (!st->imageBitmap) return;
        const FitRect fit = FitPicture(st->image.width, st->image.height, pw, ph);
        const RectF dst{fit.x / s, fit.y / s, (fit.x + fit.width) / s, (fit.y + fit.height) / s};
        canvas.DrawBitmap(st->imageBitmap.get(), dst, {0, 0, float(st->image.width), float(st->image.height)},
                          Paint{});
    } else if (st->hasText) {
        // Drawn at pane pixels and mapped 1:1 onto the client rectangle.
        if (!st->textBitmap) st->textBitmap = RenderText(st->text, pw, ph, s);
        if (!st->textBitmap) return;
        canvas.DrawBitmap(st->textBitmap.get(), client, {0, 0, float(pw), float(ph)}, Paint{});
    }
}

const PreviewHostState* FindPreviewState(const FxPreviewHost* host) {
    return Find(host);
}

size_t PreviewStateCount() {
    return States().size();
}

void SetThumbnailTimeout(unsigned milliseconds) {
    g_thumbnailTimeoutMs = milliseconds;
}

} // namespace duic
