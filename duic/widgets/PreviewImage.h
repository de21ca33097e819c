#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The preview host's own picture branch: a decoded image laid on white.
namespace duic {

// Opaque premultiplied B, G, R, A pixels in tight rows.
struct PreviewImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
};

// Images whose declared size is above this are refused before any pixel is allocated.
inline constexpr int64_t kMaxPreviewPixels = 100'000'000;
// Files larger than this are not read.
inline constexpr uint64_t kMaxPreviewImageBytes = 64u << 20;

// Decodes PNG, JPEG, WebP, GIF, BMP or ICO bytes, shrunk (never enlarged) to fit maxWidth x
// maxHeight while decoding, and lays them on white. Nothing for other formats, broken data
// or a declared size above kMaxPreviewPixels.
std::optional<PreviewImage> DecodePreviewImage(std::string_view bytes, int32_t maxWidth, int32_t maxHeight);

// Reads a regular file (never a FIFO or device) and decodes it as above.
std::optional<PreviewImage> LoadImagePreview(const std::string& path, int32_t maxWidth, int32_t maxHeight);

// One premultiplied colour channel c of alpha a laid on white.
inline uint8_t OverWhite(uint8_t premultiplied, uint8_t alpha) {
    return uint8_t(premultiplied + (255 - alpha));
}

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
