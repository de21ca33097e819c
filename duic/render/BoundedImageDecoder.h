#pragma once

#include "duic/render/RefCounted.h"
#include "duic/render/Resources.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace duic {

class IRenderDevice;

// A picture's pixels decoded for a box on screen: never larger than the box, whatever size
// its file declares, and with the declared size kept for labels.
struct BoundedPixels {
    int32_t width = 0; // the image's own size, as its header declares it
    int32_t height = 0;
    int32_t pixelWidth = 0; // the size of pixels: at most the box, proportions kept
    int32_t pixelHeight = 0;
    std::vector<uint8_t> pixels; // premultiplied B, G, R, A in tight rows; empty when not decoded
};

// The same as a bitmap of a render device.
struct BoundedImage {
    Ref<Bitmap> bitmap; // at most the box, proportions kept; null when not decoded
    int32_t width = 0;  // the image's own size, as its header declares it
    int32_t height = 0;
};

// Images whose declared pixel count exceeds this are never decoded at all: the most a
// preview reads, shrinking row by row (2.2 s for a 1 Gpx PNG).
inline constexpr int64_t kMaxDeclaredPixels = int64_t(1) << 30;
// Larger images are decoded only through a path that shrinks while it reads (JPEG, PNG).
inline constexpr int64_t kMaxFullDecodePixels = int64_t(16) << 20;
// A JPEG that keeps every coefficient until its last scan (progressive) is decoded only when
// they fit in the memory of the largest picture decoded whole: 64 MiB, about 22 Mpx of
// subsampled colour or 11 Mpx of full colour. Shrinking while decoding does not lower it.
inline constexpr uint64_t kMaxJpegCoefficientBytes = uint64_t(kMaxFullDecodePixels) * 4;

// Decodes PNG, JPEG, WebP, GIF, BMP or ICO bytes shrunk (never enlarged) to fit maxWidth x
// maxHeight pixels. Memory stays bounded by the box, kMaxFullDecodePixels and
// kMaxJpegCoefficientBytes: a small file that declares a huge size (a decompression bomb) is
// shrunk row by row (PNG), by the decoder's own scaling (JPEG read one row of blocks at a
// time) or not decoded (other formats); the declared size is still reported. A picture that
// declares more than maxDeclaredPixels is not decoded.
BoundedPixels DecodePixelsToFit(std::string_view bytes, int32_t maxWidth, int32_t maxHeight,
                                int64_t maxDeclaredPixels = kMaxDeclaredPixels);
BoundedImage DecodeImageToFit(IRenderDevice& device, std::string_view bytes, int32_t maxWidth,
                              int32_t maxHeight);

// Where a picture goes in a client area: shrunk to fit keeping its proportions (never
// enlarged), at least 1 x 1, centred with integer halves of the spare room.
struct FitRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;

    friend constexpr bool operator==(const FitRect&, const FitRect&) = default;
};
FitRect FitPicture(int32_t imageWidth, int32_t imageHeight, int32_t clientWidth, int32_t clientHeight);

} // namespace duic
