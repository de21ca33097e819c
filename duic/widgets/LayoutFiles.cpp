/*
 * Reads layout files up to a size cap, renders SVG files through the render device, scales the
 * results and cuts equal cells out of a rendered sprite strip. Each picture first gets its scale
 * lowered by PictureScale so its longest side stays within kMaxLayoutPictureSide, then goes
 * through ScaleBitmap, whose sides come from ScaledBitmapSide. The sprite loaders render and scale
 * the strip once in LoadStrip and size the cells with the scale it actually used.
 */
#include "duic/widgets/LayoutFiles.h"

#include "duic/render/RenderDevice.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

namespace duic {

int ScaledBitmapSide(double side, double scale) {
    const double v = side * scale;
    if (std::isnan(v)) return 1;
    // The negated test also catches +infinity; 20000 x 1 gives 16384 without reaching lround.
    if (!(v < kMaxLayoutBitmapSide)) return kMaxLayoutBitmapSide;
    // Products of zero, below zero or under a half are lifted to 1; 10 x 1.25 = 12.5 rounds to 13.
    return std::max(1, static_cast<int>(std::lround(v)));
}

bool ReadWholeFile(const std::string& path, std::string& out) {
    out.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    char buffer[64 * 1024];
    // The last read reaches the end and sets eofbit with failbit, so below only badbit, or a
    // failure without eof, counts as an error.
    while (in) {
        in.read(buffer, sizeof buffer);
        const size_t n = size_t(in.gcount());
        // Checked before appending, so the string never grows past the cap; a file of exactly
        // kMaxLayoutFileBytes is still accepted.
        if (out.size() + n > kMaxLayoutFileBytes) {
            out.clear();
            return false;
        }
        out.append(buffer, n);
    }
    // A folder opens but fails its first read.
    if (in.bad() || (!in.eof() && in.fail())) {
        out.clear();
        return false;
    }
    return true;
}

bool ReadFileToString(const std::string& path, std::string& out) {
    return ReadWholeFile(path, out) && !out.empty();
}

Ref<Bitmap> ScaleBitmap(const Ref<Bitmap>& bitmap, float scale) {
    if (!bitmap || !(scale > 0)) return nullptr;
    // A scale this close to 1 hands back the same bitmap, not a copy.
    if (std::fabs(scale - 1.0f) < 0.0001f) return bitmap;
    return bitmap->ResizedCopy(ScaledBitmapSide(bitmap->Width(), scale),
                               ScaledBitmapSide(bitmap->Height(), scale), 3);
}

namespace {

// The scale, lowered where needed so that the picture keeps within kMaxLayoutPictureSide a
// side and keeps its shape.
float PictureScale(const Bitmap& picture, float scale) {
    const int longest = std::max(picture.Width(), picture.Height());
    // An 8192 x 2048 picture at scale 2 gets min(2, 4096 / 8192) = 0.5; the max with 1 keeps a
    // zero-sized picture from dividing by zero.
    return std::min(scale, float(kMaxLayoutPictureSide) / float(std::max(longest, 1)));
}

} // namespace

Ref<Bitmap> LoadSvgBitmap(IRenderDevice* device, const std::string& path, float scale, Color tint,
                          bool useTint) {
    std::string text;
    if (!device || !ReadFileToString(path, text)) return nullptr;
    Ref<Bitmap> picture = device->RenderSvg(text.data(), text.size(), 0, 0, tint, useTint);
    return picture ? ScaleBitmap(picture, PictureScale(*picture, scale)) : nullptr;
}

namespace {

// The strip of a sprite file scaled as a picture; scale becomes the one used, which the
// cells share. Null for bad arguments or an unreadable file.
Ref<Bitmap> LoadStrip(IRenderDevice* device, const std::string& path, int cellSize, float& scale) {
    if (!device || cellSize < 1 || !(scale > 0)) return nullptr;
    std::string text;
    if (!ReadFileToString(path, text)) return nullptr;
    Ref<Bitmap> strip = device->RenderSvg(text.data(), text.size(), 0, 0, Color{}, false);
    if (!strip) return nullptr;
    scale = PictureScale(*strip, scale);
    return ScaleBitmap(strip, scale);
}

// Copies the c columns of every row of cell index; null when the cell lies outside.
Ref<Bitmap> CutCell(IRenderDevice& device, Bitmap& strip, int index, int64_t c) {
    const int64_t h = strip.Height();
    const int64_t w = strip.Width();
    // Refuses a cell whose right edge passes the strip, in 64-bit so index times c cannot
    // overflow; with width 96 and c 32, index 2 ends at 96 and fits, index 3 needs 128.
    if (index < 0 || h < 1 || w < c + int64_t(index) * c) return nullptr;
    const uint8_t* pixels = strip.Pixels();
    if (!pixels) return nullptr;
    std::vector<uint8_t> cell(size_t(c * h * 4));
    const size_t rowBytes = size_t(w) * 4;
    const size_t cellBytes = size_t(c) * 4;
    const size_t left = size_t(index) * cellBytes;
    for (int64_t y = 0; y < h; ++y)
        std::memcpy(cell.data() + size_t(y) * cellBytes, pixels + size_t(y) * rowBytes + left, cellBytes);
    return device.CreateBitmap(int(c), int(h), cell.data());
}

} // namespace

Ref<Bitmap> LoadSvgSprite(IRenderDevice* device, const std::string& path, int cellIndex, int cellSize,
                          float scale) {
    // A negative index is refused before the file is read and rendered.
    if (cellIndex < 0) return nullptr;
    Ref<Bitmap> strip = LoadStrip(device, path, cellSize, scale);
    // The cell side uses the scale LoadStrip may have lowered, so cells shrink along with a strip
    // cut down to kMaxLayoutPictureSide.
    return strip ? CutCell(*device, *strip, cellIndex, ScaledBitmapSide(cellSize, scale)) : nullptr;
}

std::vector<Ref<Bitmap>> LoadSvgSpriteCells(IRenderDevice* device, const std::string& path, int count,
                                            int cellSize, float scale) {
    // A negative count gives an empty vector; when the strip fails, the caller still gets count
    // null entries.
    std::vector<Ref<Bitmap>> cells(size_t(std::max(count, 0)));
    Ref<Bitmap> strip = LoadStrip(device, path, cellSize, scale);
    if (!strip) return cells;
    const int64_t c = ScaledBitmapSide(cellSize, scale);
    for (int i = 0; i < count; ++i) cells[size_t(i)] = CutCell(*device, *strip, i, c);
    return cells;
}

std::string JoinLayoutPath(std::string_view baseDir, std::string_view name) {
    std::string path(baseDir);
    // An empty base gets no '/', so the result is just the name; "dir" and "dir/" joined with "a"
    // both give "dir/a".
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    return path;
}

std::string ResolveLayoutPath(std::string_view baseDir, std::string_view name) {
    if (name.starts_with('/') || baseDir.empty()) return std::string(name);
    return JoinLayoutPath(baseDir, name);
}

} // namespace duic
