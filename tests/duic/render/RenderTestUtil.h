/*
 * Shared helpers for the render tests: the one device, pixel reads from canvases and bitmaps as
 * premultiplied Color, a per-channel tolerance check, a fill paint, and printing of Color in test
 * messages.
 */
#pragma once

#include "duic/render/RenderDevice.h"

#include <cstdint>
#include <cstring>
#include <ostream>

namespace duic::test {

// The process's device for the render tests (fonts resolve once).
inline IRenderDevice& Device() {
    // Created on first use and kept until the process ends, so every test shares it.
    static std::unique_ptr<IRenderDevice> device = CreateCairoRenderDevice();
    return *device;
}

// A premultiplied pixel as (a, r, g, b).
inline Color PixelOf(const uint8_t* row, int x) {
    uint32_t v;
    // memcpy reads the native 32-bit word whatever the row's alignment.
    std::memcpy(&v, row + size_t(x) * 4, 4);
    return Color::FromArgb(v);
}

inline Color PixelAt(ICanvas& canvas, int x, int y) {
    PixelAccess px;
    // A canvas whose pixels cannot be read gives transparent black.
    if (!canvas.GetPixels(&px)) return {};
    return PixelOf(px.pixels + size_t(y) * px.rowBytes, x);
}

inline Color PixelAt(Bitmap& bitmap, int x, int y) {
    // Bitmap rows are taken as packed, Width × 4 bytes each.
    return PixelOf(bitmap.Pixels() + size_t(y) * bitmap.Width() * 4, x);
}

inline bool Near(Color a, Color b, int tolerance) {
    auto d = [](int x, int y) { return x > y ? x - y : y - x; };
    return d(a.a, b.a) <= tolerance && d(a.r, b.r) <= tolerance && d(a.g, b.g) <= tolerance &&
           d(a.b, b.b) <= tolerance;
}

inline Paint Fill(Color c) {
    Paint p;
    p.color = c;
    return p;
}

} // namespace duic::test

namespace duic {
// Declared in duic so gtest's message streams find it for Color.
inline std::ostream& operator<<(std::ostream& os, const Color& c) {
    return os << "argb(" << int(c.a) << "," << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
}
} // namespace duic
