#pragma once

#include "duic/render/BoundedImageDecoder.h"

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

// Files larger than this are not read.
inline constexpr uint64_t kMaxPreviewImageBytes = 64u << 20;

// Decodes PNG, JPEG, WebP, GIF, BMP or ICO bytes shrunk (never enlarged) to fit maxWidth x
// maxHeight, with memory bounded as DecodePixelsToFit bounds it, and lays them on white.
// Nothing for other formats, broken data or a picture that is not decoded.
std::optional<PreviewImage> DecodePreviewImage(std::string_view bytes, int32_t maxWidth, int32_t maxHeight);

// Reads a regular file (never a FIFO or device) and decodes it as above.
std::optional<PreviewImage> LoadImagePreview(const std::string& path, int32_t maxWidth, int32_t maxHeight);

// One premultiplied colour channel c of alpha a laid on white.
inline uint8_t OverWhite(uint8_t premultiplied, uint8_t alpha) {
    return uint8_t(premultiplied + (255 - alpha));
}

} // namespace duic
