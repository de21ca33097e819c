#pragma once

#include <cstdint>

namespace duic {

// Four bytes in the order alpha, red, green, blue; read as a little-endian uint32 the value
// is 0xBBGGRRAA. All zero means "no colour": painters skip fills whose alpha is 0.
struct Color {
    uint8_t a = 0;
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;

    static constexpr Color Rgb(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha = 255) {
        return Color{alpha, red, green, blue};
    }
    // 0xRRGGBB at the given alpha.
    static constexpr Color Hex(uint32_t rgb, uint8_t alpha = 255) {
        return Color{alpha, uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)};
    }
    constexpr Color WithAlpha(uint8_t alpha) const { return Color{alpha, r, g, b}; }
    // 0xAARRGGBB, the order the render backend works in.
    constexpr uint32_t Argb() const { return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | b; }
    static constexpr Color FromArgb(uint32_t v) {
        return Color{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    }

    friend constexpr bool operator==(const Color&, const Color&) = default;
};

struct PointF {
    float x = 0;
    float y = 0;

    friend constexpr bool operator==(const PointF&, const PointF&) = default;
};

struct SizeF {
    float width = 0;
    float height = 0;

    friend constexpr bool operator==(const SizeF&, const SizeF&) = default;
};

// Left, top, right, bottom; logical units unless an operation says pixels.
struct RectF {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;

    constexpr float Width() const { return right - left; }
    constexpr float Height() const { return bottom - top; }

    friend constexpr bool operator==(const RectF&, const RectF&) = default;
};

} // namespace duic
