/*
 * Exercises the Cairo-backed render device returned by test::Device(). It covers the sizes refused
 * for canvases and bitmaps, memory-mapped image surfaces, bitmap pixel access and change marking,
 * and resized copies. It also covers image decoding and refusal, gradients, blur and image
 * shaders, region and path geometry, and the census counters of live objects. Every test builds
 * its objects through the one shared device. Results are checked by reading back premultiplied
 * pixels with PixelAt, compared exactly or within a per-channel tolerance by Near.
 */
#include "ImageFixtures.h"
#include "RenderTestUtil.h"

#include "duic/render/CairoHandles.h"
#include "duic/render/CairoRenderDevice.h"
#include "duic/render/Census.h"
#include "duic/render/ImageDecoder.h"

#include "tests/support/PeakMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace duic {
namespace {

using test::Device;
using test::Near;
using test::PixelAt;

// Zero or negative sides are refused, and so is a side of 40000, past the largest the device
// accepts. A null pixel pointer still yields a bitmap, so the 2 x 2 one must succeed, while its
// resized copy is refused for a width of 0.
TEST(DeviceTest, RefusedSizes) {
    EXPECT_FALSE(Device().CreateCanvas(0, 10));
    EXPECT_FALSE(Device().CreateCanvas(10, -1));
    EXPECT_FALSE(Device().CreateCanvas(40000, 1));
    EXPECT_FALSE(Device().CreateBitmap(10, 0, nullptr));
    EXPECT_FALSE(Device().CreateBitmap(1, 40000, nullptr));
    auto b = Device().CreateBitmap(2, 2, nullptr);
    ASSERT_TRUE(b);
    EXPECT_FALSE(b->ResizedCopy(0, 5, 2));
}

// A mapped surface paints as any image surface, and its pages go with its last reference
// (cairo may hold one past the owner's, as a pattern's source here).
TEST(DeviceTest, AMappedSurfacesPagesGoWithIt) {
    // A zero side gives null, and so does 2^20 x 2^20 pixels, which at four bytes each would be 4
    // TiB.
    EXPECT_EQ(CreateMappedImageSurface(0, 10), nullptr);
    EXPECT_EQ(CreateMappedImageSurface(1 << 20, 1 << 20), nullptr);
    CairoSurfacePtr surface = CreateMappedImageSurface(1200, 770);
    ASSERT_NE(surface, nullptr);
    // The pixel address identifies the mapping: mappedKb asks MappedKb about the mapping whose
    // header range contains this address, and the final check expects -1 once no mapping contains
    // it.
    const auto at = reinterpret_cast<uintptr_t>(cairo_image_surface_get_data(surface.get()));
    auto mappedKb = [at] {
        return testing_support::MappedKb([at](const std::string& header) {
            unsigned long long begin = 0, end = 0;
            // The header starts with a hexadecimal begin-end range, taken as half-open, so an
            // address equal to end belongs to the next mapping.
            return std::sscanf(header.c_str(), "%llx-%llx", &begin, &end) == 2 && at >= begin && at < end;
        });
    };
    CairoContextPtr cr(cairo_create(surface.get()));
    cairo_set_source_rgb(cr.get(), 1, 0.5, 0.25);
    cairo_paint(cr.get());
    // The context is released and the surface flushed before the raw bytes are read, so the paint
    // has reached memory.
    cr.reset();
    cairo_surface_flush(surface.get());
    // Blue is 0.25 × 255 = 63.75, stored as 64 (0x40).
    EXPECT_EQ(cairo_image_surface_get_data(surface.get())[0], 0x40); // blue, little-endian ARGB
    // 1200 × 770 × 4 = 3,696,000 bytes, which is 3609 KiB after integer division, so the whole
    // painted surface must be counted in the mapping.
    EXPECT_GE(mappedKb(), 1200 * 770 * 4 / 1024);

    CairoPatternPtr pattern(cairo_pattern_create_for_surface(surface.get()));
    surface.reset();
    EXPECT_GT(mappedKb(), 0);
    pattern.reset();
    // The result is -1 rather than 0: once the pattern's reference goes, no mapping contains the
    // address.
    EXPECT_EQ(mappedKb(), -1);
}

TEST(DeviceTest, BitmapPixelsAndChanges) {
    // Words are 0xAARRGGBB, premultiplied. 0xFF0000FF is opaque blue, Color{255, 0, 0, 255} in (a,
    // r, g, b) order, and 0x80800000 is red at alpha 128 with red already scaled to 128.
    const uint32_t px[4] = {0xFF0000FF, 0x80800000, 0x00000000, 0xFFFFFFFF};
    auto b = Device().CreateBitmap(2, 2, px);
    ASSERT_TRUE(b);
    EXPECT_EQ(PixelAt(*b, 0, 0), (Color{255, 0, 0, 255}));
    EXPECT_EQ(PixelAt(*b, 1, 0), (Color{128, 128, 0, 0}));
    EXPECT_EQ(PixelAt(*b, 1, 1), (Color{255, 255, 255, 255}));
    // Without source pixels the bitmap starts fully transparent.
    auto blank = Device().CreateBitmap(3, 3, nullptr);
    EXPECT_EQ(PixelAt(*blank, 2, 2), Color{});

    // New pixel values are drawn after MarkPixelsChanged.
    auto canvas = Device().CreateCanvas(2, 2);
    // 16 bytes is all four pixels of the 2 x 2 bitmap; only pixel 0 is then set, to opaque green
    // 0xFF00FF00.
    std::memset(b->Pixels(), 0, 16);
    reinterpret_cast<uint32_t*>(b->Pixels())[0] = 0xFF00FF00;
    // Marking follows the writes and precedes the draw, the order in which the new values are
    // expected on the canvas.
    b->MarkPixelsChanged();
    // The whole 2 x 2 source goes to a 2 x 2 destination, so each canvas pixel takes its bitmap
    // pixel unscaled.
    canvas->DrawBitmap(b.get(), {0, 0, 2, 2}, {0, 0, 2, 2}, Paint{});
    EXPECT_EQ(PixelAt(*canvas, 0, 0), (Color{255, 0, 255, 0}));
    // Pixel (1, 1) was zeroed by the memset, so the canvas stays transparent there.
    EXPECT_EQ(PixelAt(*canvas, 1, 1), Color{});
}

TEST(DeviceTest, ResizedCopy) {
    const uint32_t px[4] = {0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000};
    auto b = Device().CreateBitmap(2, 2, px);
    // An opaque red 2 x 2 grows to 7 x 5 under each sampling value. The far corner (6, 4) must
    // stay red within 1 per channel whatever the filter, since every source pixel is the same.
    for (int sampling : {0, 2, 3}) {
        auto big = b->ResizedCopy(7, 5, sampling);
        ASSERT_TRUE(big);
        EXPECT_EQ(big->Width(), 7);
        EXPECT_EQ(big->Height(), 5);
        EXPECT_TRUE(Near(PixelAt(*big, 6, 4), {255, 255, 0, 0}, 1)) << sampling;
    }
}

TEST(DeviceTest, DecodesTheSixFormats) {
    struct Case {
        const char* name;
        const unsigned char* data;
        size_t size;
        int x, y;
        Color expected; // premultiplied
        int tolerance;
    };
    // Every fixture is a 2 x 2 picture, and each case names one pixel and its colour. The lossy
    // formats get tolerances, 60 for JPEG and 8 for WebP, while the others must match exactly.
    const Case cases[] = {
        {"png", test::kPng, sizeof test::kPng, 1, 1, {128, 128, 128, 128}, 0},
        {"jpeg", test::kJpeg, sizeof test::kJpeg, 0, 0, {255, 255, 0, 0}, 60},
        {"gif", test::kGif, sizeof test::kGif, 1, 0, {255, 0, 255, 0}, 0},
        {"bmp", test::kBmp, sizeof test::kBmp, 0, 1, {255, 0, 0, 255}, 0},
        {"ico", test::kIco, sizeof test::kIco, 1, 1, {128, 128, 128, 128}, 0},
        {"webp", test::kWebp, sizeof test::kWebp, 1, 1, {128, 128, 128, 128}, 8},
    };
    for (const Case& k : cases) {
        auto b = Device().DecodeImage(k.data, k.size);
        ASSERT_TRUE(b) << k.name;
        EXPECT_EQ(b->Width(), 2) << k.name;
        EXPECT_EQ(b->Height(), 2) << k.name;
        // On failure the actual pixel is printed through the Color operator<< of the test helpers.
        EXPECT_TRUE(Near(PixelAt(*b, k.x, k.y), k.expected, k.tolerance))
            << k.name << " " << PixelAt(*b, k.x, k.y);
    }
}

// DecodeImage gives null for SVG text, plain text, TIFF, a PNG cut to its first 20 bytes, and a
// null buffer of size 0.
TEST(DeviceTest, DecodeRefusesOtherBytes) {
    const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='2' height='2'/>";
    const std::string text = "not an image at all";
    const std::vector<unsigned char> truncated(test::kPng, test::kPng + 20);
    EXPECT_FALSE(Device().DecodeImage(svg.data(), svg.size()));
    EXPECT_FALSE(Device().DecodeImage(text.data(), text.size()));
    EXPECT_FALSE(Device().DecodeImage(test::kTiff, sizeof test::kTiff));
    EXPECT_FALSE(Device().DecodeImage(truncated.data(), truncated.size()));
    EXPECT_FALSE(Device().DecodeImage(nullptr, 0));
}

// Bitwise CRC-32 as PNG chunks use it. The register starts at all ones and each byte is folded in
// low bit first. 0 - (c & 1) is all ones exactly when the low bit is set, so the polynomial is
// XORed only then. The result is inverted, so an empty input gives 0.
uint32_t Crc32(const unsigned char* p, size_t n) {
    uint32_t c = 0xFFFFFFFF;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320 & (0 - (c & 1)));
    }
    return ~c;
}

TEST(DeviceTest, DecodeRefusesHugeDimensions) {
    // Valid PNG headers claiming sides past what a surface can hold, or too many pixels.
    for (uint32_t side : {40000u, 20000u}) {
        std::vector<unsigned char> png(test::kPng, test::kPng + sizeof test::kPng);
        // The PNG signature is 8 bytes, and IHDR's length and type take 8 more. So width sits at
        // offset 16 and height at 20, each written most significant byte first: 40000 becomes 00
        // 00 9C 40.
        for (int i = 0; i < 4; ++i) png[size_t(16 + i)] = png[size_t(20 + i)] = uint8_t(side >> (24 - 8 * i));
        // The checksum is recomputed so the edited header stays valid and only the size can cause
        // the refusal. It is stored big-endian right after the 13 data bytes, at offset 29.
        const uint32_t crc = Crc32(png.data() + 12, 17); // "IHDR" and its 13 bytes
        for (int i = 0; i < 4; ++i) png[size_t(29 + i)] = uint8_t(crc >> (24 - 8 * i));
        EXPECT_FALSE(Device().DecodeImage(png.data(), png.size())) << side;
    }
}

TEST(DeviceTest, GradientsAndBlur) {
    const Color two[] = {{255, 255, 0, 0}, {255, 0, 0, 255}};
    // A gradient needs at least two colours, a blur a positive radius, and an image shader a
    // bitmap. With null positions, two colours are accepted.
    EXPECT_FALSE(Device().CreateLinearGradient({0, 0}, {1, 0}, two, nullptr, 1));
    EXPECT_TRUE(Device().CreateLinearGradient({0, 0}, {1, 0}, two, nullptr, 2));
    EXPECT_TRUE(Device().CreateRadialGradient({0, 0}, 5, two, nullptr, 2));
    EXPECT_FALSE(Device().CreateBlurMaskFilter(0));
    EXPECT_FALSE(Device().CreateBlurMaskFilter(-3));
    EXPECT_TRUE(Device().CreateBlurMaskFilter(10));
    EXPECT_NEAR(BlurSigmaForRadius(10), 6.2735f, 1e-4);
    auto bitmap = Device().CreateBitmap(2, 2, nullptr);
    EXPECT_TRUE(Device().CreateImageShader(bitmap.get(), 1, 1));
    EXPECT_FALSE(Device().CreateImageShader(nullptr, 0, 0));
}

TEST(RegionTest, Operations) {
    auto r = Device().CreateRegion();
    EXPECT_TRUE(r->IsEmpty());
    // Fractional edges are cut down to whole units, 0.9 to 0 and 10.7 to 10. So (9.9, 9.9) is
    // inside while (10.2, 5) lies past the right edge.
    EXPECT_TRUE(r->OpRect({0.9f, 0.9f, 10.7f, 10.7f}, RegionReplace));
    EXPECT_EQ(r->GetBounds(), (RectF{0, 0, 10, 10}));
    EXPECT_TRUE(r->Contains({9.9f, 9.9f}));
    EXPECT_FALSE(r->Contains({10.2f, 5}));

    struct Case {
        RectF rect;
        int op;
        bool nonEmpty;
        RectF bounds;
    };
    // Each case checks the non-empty flag OpRect returns and the bounds after it. A rectangle
    // whose left is past its right counts as empty: it leaves a union unchanged and empties an
    // intersection. A ±1e30 rectangle intersects down to the square.
    const Case cases[] = {
        {{5, 5, 20, 20}, RegionUnion, true, {0, 0, 20, 20}},
        {{5, 5, 20, 20}, RegionIntersect, true, {5, 5, 10, 10}},
        {{0, 0, 10, 5}, RegionDifference, true, {0, 5, 10, 10}},
        {{0, 0, 10, 10}, RegionXor, false, {0, 0, 0, 0}},
        {{5, 5, 20, 20}, 99, true, {0, 0, 20, 20}},          // unknown acts as union
        {{10, 0, 0, 10}, RegionUnion, true, {0, 0, 10, 10}}, // negative width: empty, no change
        {{10, 0, 0, 10}, RegionIntersect, false, {0, 0, 0, 0}},
        {{-1e30f, -1e30f, 1e30f, 1e30f}, RegionIntersect, true, {0, 0, 10, 10}},
    };
    for (const Case& k : cases) {
        // Replace resets the region, so no case depends on the one before.
        r->OpRect({0, 0, 10, 10}, RegionReplace);
        EXPECT_EQ(r->OpRect(k.rect, k.op), k.nonEmpty) << k.op;
        EXPECT_EQ(r->GetBounds(), k.bounds) << k.op;
    }

    auto other = Device().CreateRegion();
    other->OpRect({5, 0, 15, 10}, RegionReplace);
    r->OpRect({0, 0, 10, 10}, RegionReplace);
    // Removing {5, 0, 15, 10} from the 10 x 10 square leaves its left half, {0, 0, 5, 10}.
    EXPECT_TRUE(r->OpRegion(*other, RegionDifference));
    EXPECT_EQ(r->GetBounds(), (RectF{0, 0, 5, 10}));
    // Xor of a region with itself is empty, so false is returned even when the operand is the
    // region being changed.
    EXPECT_FALSE(r->OpRegion(*r, RegionXor));
    r->OpRect({0, 0, 1, 1}, RegionReplace);
    // SetEmpty clears the 1 x 1 region just set.
    r->SetEmpty();
    EXPECT_TRUE(r->IsEmpty());
}

TEST(PathTest, BoundsAndArcs) {
    auto p = Device().CreatePath();
    EXPECT_EQ(p->GetBounds(), RectF{});
    p->MoveTo(1, 2);
    p->QuadTo(5, 10, 9, 2); // control points count
    // The bounds take the control points of the equivalent cubic, two thirds of the way from each
    // end towards (5, 10). That gives y = 2 + 2/3 × 8 ≈ 7.33, beyond the curve's own largest y of
    // 6.
    EXPECT_EQ(p->GetBounds().bottom, 2 + 2.f / 3.f * 8);
    p->Reset();
    p->ArcTo({0, 0, 10, 10}, 0, 90, false); // empty path: starts with a move
    // The arc runs from angle 0 at (10, 5) to 90 degrees at (5, 10), on the circle of centre (5,
    // 5) and radius 5. Its control points stay in that quarter, so the bounds are {5, 5, 10, 10}.
    const RectF b = p->GetBounds();
    EXPECT_FLOAT_EQ(b.left, 5);
    EXPECT_FLOAT_EQ(b.top, 5);
    EXPECT_FLOAT_EQ(b.right, 10);
    EXPECT_FLOAT_EQ(b.bottom, 10);
    p->Reset();
    p->AddOval({0, 0, 10, 4});
    // An oval's bounds are exactly its rectangle.
    EXPECT_EQ(p->GetBounds(), (RectF{0, 0, 10, 4}));
}

TEST(DeviceTest, CensusFollowsLifetimes) {
    // Counts are compared with those taken at entry, since objects of other tests may still be
    // alive. The inner scope ends both objects before the second check.
    const int32_t bitmaps = diag::CensusCounter(diag::CensusBitmap);
    const int32_t canvases = diag::CensusCounter(diag::CensusCanvas);
    {
        auto b = Device().CreateBitmap(1, 1, nullptr);
        auto c = Device().CreateCanvas(1, 1);
        EXPECT_EQ(diag::CensusCounter(diag::CensusBitmap), bitmaps + 1);
        EXPECT_EQ(diag::CensusCounter(diag::CensusCanvas), canvases + 1);
    }
    EXPECT_EQ(diag::CensusCounter(diag::CensusBitmap), bitmaps);
    EXPECT_EQ(diag::CensusCounter(diag::CensusCanvas), canvases);
    EXPECT_EQ(diag::CensusCounter(8), 0);
    // The device kept by test::Device() lives for the whole process, so at least one render device
    // is counted.
    EXPECT_GE(diag::CensusCounter(diag::CensusRenderDevice), 1);
}

} // namespace
} // namespace duic
