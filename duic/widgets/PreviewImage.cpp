/*
 * Lays decoded pictures on white so the preview bitmap is opaque, and reads the file through
 * ReadSmallFile, which rejects empty and oversized files.
 */
#include "duic/widgets/PreviewImage.h"

#include "duic/widgets/PreviewFiles.h"

namespace duic {

std::optional<PreviewImage> DecodePreviewImage(std::string_view bytes, int32_t maxWidth, int32_t maxHeight) {
    BoundedPixels decoded = DecodePixelsToFit(bytes, maxWidth, maxHeight);
    if (decoded.pixels.empty()) return std::nullopt;
    PreviewImage img;
    img.width = decoded.pixelWidth;
    img.height = decoded.pixelHeight;
    img.pixels = std::move(decoded.pixels);
    // Four bytes per pixel, alpha last; example: a = 128 and c = 64 give 64 + 127 = 191, and a
    // fully transparent pixel (c = 0, a = 0) becomes 255, white.
    for (size_t i = 0; i < img.pixels.size(); i += 4) {
        uint8_t* p = &img.pixels[i];
        const uint8_t a = p[3];
        p[0] = OverWhite(p[0], a);
        p[1] = OverWhite(p[1], a);
        p[2] = OverWhite(p[2], a);
        p[3] = 255;
    }
    return img;
}

std::optional<PreviewImage> LoadImagePreview(const std::string& path, int32_t maxWidth, int32_t maxHeight) {
    const std::optional<std::string> bytes = ReadSmallFile(path, kMaxPreviewImageBytes);
    if (!bytes) return std::nullopt;
    return DecodePreviewImage(*bytes, maxWidth, maxHeight);
}

} // namespace duic
