#pragma once

#include "duic/render/RefCounted.h"
#include "duic/render/Resources.h"
#include "duic/render/Types.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Files named in layouts: whole-file reading, SVG pictures and sprite cells, bitmap scaling
// and the relative-file rule. Missing or broken files give an empty result, never an error.
namespace duic {

class IRenderDevice;

// Layout, SVG and picture files are small; a larger one (or an endless device file) is
// refused instead of read into memory.
inline constexpr size_t kMaxLayoutFileBytes = size_t(32) << 20;
// Longest side of a bitmap made from a layout file at any scale: 16384 x 16384 is already
// 1 GiB of pixels.
inline constexpr int kMaxLayoutBitmapSide = 16384;
// Longest side of a picture of a layout, from an image file or an SVG file at any scale:
// pictures of layouts are logos and icons, and 4096 x 4096 is already 64 MiB.
inline constexpr int kMaxLayoutPictureSide = 4096;

// The whole file; false when it cannot be opened or read, or exceeds kMaxLayoutFileBytes.
// An empty file reads as empty.
bool ReadWholeFile(const std::string& path, std::string& out);
// The same, but an empty file gives false too.
bool ReadFileToString(const std::string& path, std::string& out);

// round(side x scale), half away from zero, within 1..kMaxLayoutBitmapSide; the clamp comes
// before the conversion, so an infinite or huge product is never undefined.
int ScaledBitmapSide(double side, double scale);

// A copy resized by scale (bicubic), each side round(side x scale), at least 1 and at most
// kMaxLayoutBitmapSide; the same bitmap for a scale within 0.0001 of 1; null for a null
// bitmap or a scale that is not above 0.
Ref<Bitmap> ScaleBitmap(const Ref<Bitmap>& bitmap, float scale);

// The file rendered at its document size (tinted when asked), then scaled, at most to
// kMaxLayoutPictureSide a side.
Ref<Bitmap> LoadSvgBitmap(IRenderDevice* device, const std::string& path, float scale, Color tint,
                          bool useTint);

// Cell cellIndex of a strip of equal cells, cellSize logical px wide, side by side from the
// left; the strip is scaled as LoadSvgBitmap scales it, and the cells with it. Null when the
// cell lies outside the strip or any argument is out of range.
Ref<Bitmap> LoadSvgSprite(IRenderDevice* device, const std::string& path, int cellIndex, int cellSize,
                          float scale);

// Cells 0..count-1 of such a strip from one rendering of the file, each null where
// LoadSvgSprite would give null.
std::vector<Ref<Bitmap>> LoadSvgSpriteCells(IRenderDevice* device, const std::string& path, int count,
                                            int cellSize, float scale);

// A file name of a layout against the folder of its relative names: names starting with
// '/' stay as they are, others are joined to a non-empty baseDir with one '/'.
std::string ResolveLayoutPath(std::string_view baseDir, std::string_view name);

// baseDir + "/" + name without doubling the '/' (no absolute-path test).
std::string JoinLayoutPath(std::string_view baseDir, std::string_view name);

} // namespace duic
