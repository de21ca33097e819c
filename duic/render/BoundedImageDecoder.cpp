#include "duic/render/BoundedImageDecoder.h"

#include "duic/render/ImageDecoder.h"
#include "duic/render/JpegFrame.h"
#include "duic/render/RenderDevice.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace duic {

namespace {

struct Size {
    int32_t width = 0;
    int32_t height = 0;
};

// The largest size of the image's proportions inside the box, never above the image's own.
Size FitInside(int32_t width, int32_t height, int32_t maxWidth, int32_t maxHeight) {
    const FitRect fit = FitPicture(width, height, maxWidth, maxHeight);
    return {fit.width, fit.height};
}

inline uint8_t Premultiply(uint8_t c, uint8_t a) {
    return a == 255 ? c : uint8_t((c * a + 127) / 255);
}

// The pixbuf's pixels into out; false when they are not 8-bit RGB(A).
bool PixelsFromPixbuf(const GdkPixbuf* pb, BoundedPixels& out) {
    if (!pb || gdk_pixbuf_get_colorspace(pb) != GDK_COLORSPACE_RGB || gdk_pixbuf_get_bits_per_sample(pb) != 8)
        return false;
    const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
    const int channels = gdk_pixbuf_get_n_channels(pb);
    const bool alpha = gdk_pixbuf_get_has_alpha(pb);
    if (w < 1 || h < 1 || channels != (alpha ? 4 : 3)) return false;
    const int stride = gdk_pixbuf_get_rowstride(pb);
    const guchar* src = gdk_pixbuf_read_pixels(pb);
    out.pixels.resize(size_t(w) * h * 4);
    uint8_t* d = out.pixels.data();
    for (int y = 0; y < h; ++y) {
        const guchar* s = src + size_t(y) * stride;
        for (int x = 0; x < w; ++x, s += channels, d += 4) {
            const uint8_t a = alpha ? s[3] : 255;
            d[0] = Premultiply(s[2], a);
            d[1] = Premultiply(s[1], a);
            d[2] = Premultiply(s[0], a);
            d[3] = a;
        }
    }
    out.pixelWidth = w;
    out.pixelHeight = h;
    return true;
}

struct Probe {
    int32_t maxWidth;
    int32_t maxHeight;
    int64_t maxDeclaredPixels;
    bool shrinksWhileDecoding; // by up to 8 in each direction, as JPEG DCT frames do
    Size declared;
    bool refused = false;
};

void OnSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
    auto* p = static_cast<Probe*>(data);
    p->declared = {width, height};
    const int64_t pixels = int64_t(width) * height;
    const int64_t decoded =
        p->shrinksWhileDecoding ? ((int64_t(width) + 7) / 8) * ((int64_t(height) + 7) / 8) : pixels;
    if (width < 1 || height < 1 || pixels > p->maxDeclaredPixels || decoded > kMaxFullDecodePixels) {
        p->refused = true;
        // A zero size makes the loader stop before it allocates the pixels.
        gdk_pixbuf_loader_set_size(loader, 0, 0);
        return;
    }
    const Size fit = FitInside(width, height, p->maxWidth, p->maxHeight);
    if (fit.width != width || fit.height != height) gdk_pixbuf_loader_set_size(loader, fit.width, fit.height);
}

struct LoaderUnref {
    void operator()(GdkPixbufLoader* l) const { g_object_unref(l); }
};

// Decodes through gdk-pixbuf unless the declared size would need too much memory. The
// declared size is reported either way.
BoundedPixels DecodeWithPixbuf(std::string_view bytes, const char* type, bool shrinksWhileDecoding,
                               int32_t maxWidth, int32_t maxHeight, int64_t maxDeclaredPixels,
                               bool& refused) {
    BoundedPixels out;
    std::unique_ptr<GdkPixbufLoader, LoaderUnref> loader(gdk_pixbuf_loader_new_with_type(type, nullptr));
    if (!loader) return out;
    Probe probe{maxWidth, maxHeight, maxDeclaredPixels, shrinksWhileDecoding, {}};
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(OnSizePrepared), &probe);
    // The header first: a refused size stops before the pixel data is handed over.
    const size_t head = std::min<size_t>(bytes.size(), 4096);
    const auto* data = reinterpret_cast<const guchar*>(bytes.data());
    bool ok = gdk_pixbuf_loader_write(loader.get(), data, head, nullptr);
    if (ok && !probe.refused && bytes.size() > head)
        ok = gdk_pixbuf_loader_write(loader.get(), data + head, bytes.size() - head, nullptr);
    // Closed even after a failure: a loader must not be finalized open.
    const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
    out.width = probe.declared.width;
    out.height = probe.declared.height;
    refused = probe.refused;
    if (ok && closed && !probe.refused) PixelsFromPixbuf(gdk_pixbuf_loader_get_pixbuf(loader.get()), out);
    return out;
}

// PNG row by row: each row is averaged into the one row of the box it falls in, so only
// a row of the file and a row of sums are held, whatever the image's size.
struct PngSource {
    std::string_view bytes;
    size_t at = 0;
};

void ReadPngBytes(png_structp png, png_bytep out, png_size_t n) {
    auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
    if (n > src->bytes.size() - src->at) png_error(png, "truncated");
    std::memcpy(out, src->bytes.data() + src->at, n);
    src->at += n;
}

// Broken data ends the decode quietly: the preview just shows no picture.
[[noreturn]] void PngError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void PngWarning(png_structp, png_const_charp) {}

struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// Header and transforms to 8-bit RGBA; false on broken data. No C++ object changes after
// setjmp in these helpers, so a longjmp out of libpng leaves nothing half-made.
bool ReadPngHeader(PngReader& r, uint32_t& width, uint32_t& height, int& passes) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_read_info(r.png, r.info);
    int depth = 0, color = 0, interlace = 0;
    png_get_IHDR(r.png, r.info, &width, &height, &depth, &color, &interlace, nullptr, nullptr);
    png_set_expand(r.png);
    png_set_strip_16(r.png);
    png_set_gray_to_rgb(r.png);
    if (!(color & PNG_COLOR_MASK_ALPHA) && !png_get_valid(r.png, r.info, PNG_INFO_tRNS))
        png_set_add_alpha(r.png, 0xFF, PNG_FILLER_AFTER);
    passes = png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    return png_get_rowbytes(r.png, r.info) == size_t(width) * 4;
}

struct ShrinkState {
    uint32_t height;
    Size box;
    uint32_t rowStep;          // every rowStep-th source row is summed
    uint8_t* row;              // one source row, RGBA
    uint64_t* sums;            // box.width x 4 premultiplied sums of the current box row
    uint32_t* weights;         // source pixels summed into each box pixel of the current row
    const uint32_t* sampleX;   // the source columns that are summed
    const int32_t* sampleBoxX; // the box column of each of them
    size_t samples;
    uint8_t* out;       // the box, premultiplied B, G, R, A
    int32_t currentRow; // box row being summed, -1 before the first
    uint32_t nextRow;   // the next source row to sum
};

void FlushBoxRow(ShrinkState& s) {
    if (s.currentRow < 0) return;
    uint8_t* d = s.out + size_t(s.currentRow) * s.box.width * 4;
    for (int32_t x = 0; x < s.box.width; ++x, d += 4) {
        const uint32_t n = s.weights[x];
        const uint64_t* p = s.sums + size_t(x) * 4;
        if (n == 0) continue;
        d[0] = uint8_t((p[2] + n / 2) / n);
        d[1] = uint8_t((p[1] + n / 2) / n);
        d[2] = uint8_t((p[0] + n / 2) / n);
        d[3] = uint8_t((p[3] + n / 2) / n);
    }
    std::fill(s.sums, s.sums + size_t(s.box.width) * 4, 0);
    std::fill(s.weights, s.weights + s.box.width, 0);
}

void AddSourceRow(ShrinkState& s, uint32_t y) {
    if (y < s.nextRow) return;
    s.nextRow = y + s.rowStep;
    const int32_t by = int32_t(uint64_t(y) * s.box.height / s.height);
    if (by != s.currentRow) {
        FlushBoxRow(s);
        s.currentRow = by;
    }
    for (size_t i = 0; i < s.samples; ++i) {
        const uint8_t* p = s.row + size_t(s.sampleX[i]) * 4;
        uint64_t* sum = s.sums + size_t(s.sampleBoxX[i]) * 4;
        const uint8_t a = p[3];
        sum[0] += Premultiply(p[0], a);
        sum[1] += Premultiply(p[1], a);
        sum[2] += Premultiply(p[2], a);
        sum[3] += a;
        ++s.weights[s.sampleBoxX[i]];
    }
}

// Interlaced images are read through all passes; only the last pass (every odd row, whole)
// is kept, which is plenty for a picture shrunk by two or more.
bool ShrinkPngRows(PngReader& r, ShrinkState& s, int passes, uint8_t* scratch) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    for (int pass = 0; pass < passes; ++pass) {
        const bool keep = pass == passes - 1;
        for (uint32_t y = 0; y < s.height; ++y) {
            const bool whole = passes == 1 || (y & 1) == 1;
            png_read_row(r.png, keep && whole ? s.row : scratch, nullptr);
            if (keep && whole) AddSourceRow(s, y);
        }
    }
    FlushBoxRow(s);
    return true;
}

BoundedPixels DecodePngShrunk(std::string_view bytes, int32_t maxWidth, int32_t maxHeight,
                              int64_t maxDeclaredPixels) {
    BoundedPixels out;
    PngReader r;
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &PngError, &PngWarning);
    if (!r.png) return out;
    r.info = png_create_info_struct(r.png);
    if (!r.info) return out;
    // libpng's own limits (a million pixels each way) bound the row buffers.
    PngSource src{bytes};
    png_set_read_fn(r.png, &src, &ReadPngBytes);
    uint32_t width = 0, height = 0;
    int passes = 1;
    if (!ReadPngHeader(r, width, height, passes) || width < 1 || height < 1) return out;
    out.width = int32_t(std::min<uint32_t>(width, 0x7FFFFFFF));
    out.height = int32_t(std::min<uint32_t>(height, 0x7FFFFFFF));
    if (int64_t(width) * height > maxDeclaredPixels) return out;

    const Size box = FitInside(int32_t(width), int32_t(height), maxWidth, maxHeight);
    // About four samples per box pixel in each direction are plenty for a preview.
    const uint32_t colStep = std::max<uint32_t>(1, width / (uint32_t(box.width) * 4));
    const uint32_t rowStep = std::max<uint32_t>(1, height / (uint32_t(box.height) * 4));
    std::vector<uint32_t> sampleX;
    std::vector<int32_t> sampleBoxX;
    for (uint32_t x = 0; x < width; x += colStep) {
        sampleX.push_back(x);
        sampleBoxX.push_back(int32_t(uint64_t(x) * box.width / width));
    }
    std::vector<uint8_t> row(size_t(width) * 4), scratch(size_t(width) * 4);
    std::vector<uint64_t> sums(size_t(box.width) * 4);
    std::vector<uint32_t> weights(size_t(box.width));
    std::vector<uint8_t> pixels(size_t(box.width) * box.height * 4);
    ShrinkState s{height,
                  box,
                  rowStep,
                  row.data(),
                  sums.data(),
                  weights.data(),
                  sampleX.data(),
                  sampleBoxX.data(),
                  sampleX.size(),
                  pixels.data(),
                  -1,
                  0};
    if (!ShrinkPngRows(r, s, passes, scratch.data())) return out;
    out.pixelWidth = box.width;
    out.pixelHeight = box.height;
    out.pixels = std::move(pixels);
    return out;
}

} // namespace

BoundedPixels DecodePixelsToFit(std::string_view bytes, int32_t maxWidth, int32_t maxHeight,
                                int64_t maxDeclaredPixels) {
    const char* type = SniffImageType(bytes.data(), bytes.size());
    if (!type || maxWidth < 1 || maxHeight < 1) return {};
    bool shrinks = false;
    if (std::strcmp(type, "jpeg") == 0) {
        // The frame says what the decoder would allocate before the loader is given the bytes.
        const std::optional<JpegFrame> frame = ReadJpegFrame(bytes);
        if (!frame) return {};
        if (frame->coefficientBytes > kMaxJpegCoefficientBytes) {
            BoundedPixels out;
            out.width = frame->width;
            out.height = frame->height;
            return out;
        }
        shrinks = frame->scalable;
    }
    bool refused = false;
    BoundedPixels out =
        DecodeWithPixbuf(bytes, type, shrinks, maxWidth, maxHeight, maxDeclaredPixels, refused);
    if (refused && std::strcmp(type, "png") == 0)
        return DecodePngShrunk(bytes, maxWidth, maxHeight, maxDeclaredPixels);
    return out;
}

BoundedImage DecodeImageToFit(IRenderDevice& device, std::string_view bytes, int32_t maxWidth,
                              int32_t maxHeight) {
    const BoundedPixels decoded = DecodePixelsToFit(bytes, maxWidth, maxHeight);
    BoundedImage out;
    out.width = decoded.width;
    out.height = decoded.height;
    if (!decoded.pixels.empty())
        out.bitmap = device.CreateBitmap(decoded.pixelWidth, decoded.pixelHeight, decoded.pixels.data());
    return out;
}

FitRect FitPicture(int32_t imageWidth, int32_t imageHeight, int32_t clientWidth, int32_t clientHeight) {
    if (imageWidth < 1 || imageHeight < 1 || clientWidth < 1 || clientHeight < 1) return {};
    const double f = std::min({1.0, double(clientHeight) / imageHeight, double(clientWidth) / imageWidth});
    const int32_t w = std::max(1, int32_t(imageWidth * f));
    const int32_t h = std::max(1, int32_t(imageHeight * f));
    return FitRect{(clientWidth - w) / 2, (clientHeight - h) / 2, w, h};
}

} // namespace duic
