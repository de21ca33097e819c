/*
 * Reads an SVG file whole into memory and hands its bytes to the device's own RenderSvg.
 */
#include "duic/render/RenderDevice.h"

#include <cstdio>
#include <memory>
#include <string>

namespace duic {

Ref<Bitmap> IRenderDevice::LoadSvgFile(const char* path, float width, float height, Color tint,
                                       bool useTint) {
    if (!path) return nullptr;
    // The deleter closes an opened file on every return below.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path, "rb"), &std::fclose);
    if (!file) return nullptr;
    std::string text;
    char buf[8192];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file.get())) > 0) text.append(buf, n);
    if (text.empty()) return nullptr;
    return RenderSvg(text.data(), text.size(), width, height, tint, useTint);
}

} // namespace duic
