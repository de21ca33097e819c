/*
 * Tests the file helpers that layouts use: SVG pictures and sprite cells rasterised to bitmaps,
 * bitmap scaling and its side limits, joining relative names to a layout's folder, and whole-file
 * reads. Pixels are checked with PixelAt on a three-cell SVG strip whose cells are pure red, green
 * and blue, so a cell's centre pixel shows which cell was cut. Size checks rest on
 * kMaxLayoutBitmapSide and kMaxLayoutPictureSide. Loads go through the shared test device, or
 * through a null device that must make them fail.
 */
#include "duic/widgets/LayoutFiles.h"
#include "duic/render/RenderDevice.h"
#include "tests/duic/render/RenderTestUtil.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace duic {
namespace {

using test::Device;

// (a, r, g, b) of a premultiplied pixel.
Color PixelAt(Bitmap& bitmap, int x, int y) {
    // Reads the four bytes of pixel (x, y) with rows taken as packed at width x 4 bytes; memcpy
    // avoids an unaligned load. The test colours are opaque, so the premultiplied value equals the
    // plain colour.
    uint32_t v;
    std::memcpy(&v, bitmap.Pixels() + (size_t(y) * bitmap.Width() + x) * 4, 4);
    return Color::FromArgb(v);
}

// Three 14 px cells: red, green, blue.
constexpr char kStrip[] =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="42" height="14" viewBox="0 0 42 14">)"
    R"(<rect x="0" y="0" width="14" height="14" fill="#ff0000"/>)"
    R"(<rect x="14" y="0" width="14" height="14" fill="#00ff00"/>)"
    R"(<rect x="28" y="0" width="14" height="14" fill="#0000ff"/></svg>)";

// Cell i of size 14 is the i-th 14-wide slice of the strip. An index past the third cell or below
// 0, a zero size, a zero or NaN scale, no device, a missing file and int's largest index all give
// no bitmap.
TEST(LayoutFiles, SpriteCellsInsideTheStripOnly) {
    testing_support::TempDir dir;
    const std::string path = dir.WriteFile("strip.svg", kStrip);
    const Color expected[] = {Color::Hex(0xFF0000), Color::Hex(0x00FF00), Color::Hex(0x0000FF)};
    for (int i = 0; i < 3; ++i) {
        Ref<Bitmap> cell = LoadSvgSprite(&Device(), path, i, 14, 1);
        ASSERT_TRUE(cell) << i;
        EXPECT_EQ(cell->Width(), 14);
        EXPECT_EQ(cell->Height(), 14);
        EXPECT_EQ(PixelAt(*cell, 7, 7), expected[i]) << i;
    }
    EXPECT_FALSE(LoadSvgSprite(&Device(), path, 3, 14, 1));
    EXPECT_FALSE(LoadSvgSprite(&Device(), path, -1, 14, 1));
    EXPECT_FALSE(LoadSvgSprite(&Device(), path, 0, 0, 1));
    EXPECT_FALSE(LoadSvgSprite(&Device(), path, 0, 14, 0));
    EXPECT_FALSE(LoadSvgSprite(&Device(), path, 0, 14, std::nanf("")));
    EXPECT_FALSE(LoadSvgSprite(nullptr, path, 0, 14, 1));
    EXPECT_FALSE(LoadSvgSprite(&Device(), dir / "missing.svg", 0, 14, 1));
    EXPECT_FALSE(LoadSvgSprite(&Device(), path, std::numeric_limits<int>::max(), 14, 1));

    // At scale 2 the cells are 28 px; cell 2 is still the blue one.
    Ref<Bitmap> big = LoadSvgSprite(&Device(), path, 2, 14, 2);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->Width(), 28);
    EXPECT_EQ(big->Height(), 28);
    EXPECT_EQ(PixelAt(*big, 14, 14), expected[2]);
}

TEST(LayoutFiles, SvgPicturesAndScaling) {
    testing_support::TempDir dir;
    const std::string path = dir.WriteFile("strip.svg", kStrip);
    // At scale 1 the picture keeps its 42-unit width; at 0.5 with tinting on it is 21 x 7, and an
    // inside pixel takes the tint colour.
    Ref<Bitmap> plain = LoadSvgBitmap(&Device(), path, 1, {}, false);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->Width(), 42);
    Ref<Bitmap> tinted = LoadSvgBitmap(&Device(), path, 0.5f, Color::Hex(0x102030), true);
    ASSERT_TRUE(tinted);
    EXPECT_EQ(tinted->Width(), 21);
    EXPECT_EQ(tinted->Height(), 7);
    EXPECT_EQ(PixelAt(*tinted, 10, 3), Color::Hex(0x102030));
    EXPECT_FALSE(LoadSvgBitmap(&Device(), dir.WriteFile("empty.svg", ""), 1, {}, false));
    EXPECT_FALSE(LoadSvgBitmap(&Device(), dir.WriteFile("junk.svg", "not svg"), 1, {}, false));
    EXPECT_FALSE(LoadSvgBitmap(nullptr, path, 1, {}, false));

    // ScaleBitmap gives nothing for a null bitmap or a zero, negative or NaN scale. It returns the
    // same bitmap for a scale within a small margin of 1, and never goes below 1 x 1.
    EXPECT_FALSE(ScaleBitmap(nullptr, 2));
    EXPECT_FALSE(ScaleBitmap(plain, 0));
    EXPECT_FALSE(ScaleBitmap(plain, -1));
    EXPECT_FALSE(ScaleBitmap(plain, std::nanf("")));
    EXPECT_EQ(ScaleBitmap(plain, 1.00005f).get(), plain.get());
    Ref<Bitmap> tiny = ScaleBitmap(plain, 0.001f);
    ASSERT_TRUE(tiny);
    EXPECT_EQ(tiny->Width(), 1);
    EXPECT_EQ(tiny->Height(), 1);

    // ScaledBitmapSide rounds side x scale half away from zero and returns at least 1, with NaN
    // also giving 1. It caps at kMaxLayoutBitmapSide: 16384 passes unchanged, while 16385 is
    // replaced by the cap.
    const struct {
        double side, scale;
        int expected;
    } sides[] = {
        {42, 0.5, 21},
        {14, 1.25, 18}, // 17.5 rounds away from zero
        {3, 0.1, 1},
        {100, 1e30, kMaxLayoutBitmapSide},
        {100, INFINITY, kMaxLayoutBitmapSide},
        {100, NAN, 1},
        {16384, 1.0, 16384},
        {16385, 1.0, kMaxLayoutBitmapSide},
    };
    for (const auto& c : sides)
        EXPECT_EQ(ScaledBitmapSide(c.side, c.scale), c.expected) << c.side << "x" << c.scale;
}

// However large the scale, an SVG picture is no larger than a picture file (kMaxLayoutPictureSide
// a side) and keeps its shape; sprite cells keep their share of the strip.
TEST(LayoutFiles, SvgPicturesFitThePictureBoundAtAnyScale) {
    testing_support::TempDir dir;
    const std::string wide = dir.WriteFile("strip.svg", kStrip);
    const std::string tall = dir.WriteFile(
        "tall.svg",
        R"(<svg width="14" height="42"><rect x="0" y="0" width="14" height="42" fill="#00f"/></svg>)");
    // The 42 x 14 picture at scale 100 would be 4200 x 1400, so it is shrunk until its width is
    // the bound and its height a third of it. At 97 both sides are already inside the bound.
    const int most = kMaxLayoutPictureSide;
    const struct {
        float scale;
        int width, height; // of the 42 x 14 strip
    } cases[] = {
        {1e30f, most, most / 3},
        {100, most, most / 3}, // 4200 x 1400
        {97, 4074, 1358},      // fits as it is
    };
    for (const auto& c : cases) {
        Ref<Bitmap> w = LoadSvgBitmap(&Device(), wide, c.scale, {}, false);
        ASSERT_TRUE(w) << c.scale;
        EXPECT_NEAR(w->Width(), c.width, 1) << c.scale;
        EXPECT_NEAR(w->Height(), c.height, 1) << c.scale;
        EXPECT_LE(w->Width(), most) << c.scale;

        // Each sprite cell is a square as high as the strip, so it shrinks by the same factor and
        // cell 2's centre is still blue.
        const std::vector<Ref<Bitmap>> cells = LoadSvgSpriteCells(&Device(), wide, 3, 14, c.scale);
        ASSERT_EQ(cells.size(), 3u);
        for (const Ref<Bitmap>& cell : cells) {
            ASSERT_TRUE(cell) << c.scale;
            EXPECT_NEAR(cell->Width(), c.height, 1) << c.scale;
            EXPECT_NEAR(cell->Height(), c.height, 1) << c.scale;
        }
        EXPECT_EQ(PixelAt(*cells[2], c.height / 2, c.height / 2), Color::Hex(0x0000FF)) << c.scale;
    }
    // The tall picture is bounded by its height, with its width a third of that, even at an
    // infinite scale.
    Ref<Bitmap> t = LoadSvgBitmap(&Device(), tall, INFINITY, {}, false);
    ASSERT_TRUE(t);
    EXPECT_NEAR(t->Width(), most / 3, 1);
    EXPECT_EQ(t->Height(), most);
    Ref<Bitmap> cell = LoadSvgSprite(&Device(), wide, 2, 14, 1e9f);
    ASSERT_TRUE(cell);
    EXPECT_NEAR(cell->Width(), most / 3, 1);
}

// Base and name are joined with one slash, or with none when the base is empty or already ends in
// one. ResolveLayoutPath keeps a name that starts with a slash as it is, while JoinLayoutPath
// joins it anyway.
TEST(LayoutFiles, RelativeNamesJoinTheBaseFolderWithOneSlash) {
    const struct {
        const char* base;
        const char* name;
        const char* resolved;
        const char* joined;
    } cases[] = {
        {"ui", "image/a.svg", "ui/image/a.svg", "ui/image/a.svg"},
        {"ui/", "a.svg", "ui/a.svg", "ui/a.svg"},
        {"", "a.svg", "a.svg", "a.svg"},
        {"ui", "/abs/a.svg", "/abs/a.svg", "ui//abs/a.svg"},
        {"ui", "C:\\a.svg", "ui/C:\\a.svg", "ui/C:\\a.svg"}, // backslashes are ordinary bytes
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ResolveLayoutPath(c.base, c.name), c.resolved) << c.base << " " << c.name;
        EXPECT_EQ(JoinLayoutPath(c.base, c.name), c.joined) << c.base << " " << c.name;
    }
}

// ReadFileToString keeps embedded NUL bytes but fails on an empty file, which ReadWholeFile
// accepts. A missing file fails, and an endless source fails at the size limit with the output
// left empty.
TEST(LayoutFiles, WholeFilesUpToTheLimit) {
    testing_support::TempDir dir;
    std::string out;
    EXPECT_TRUE(ReadFileToString(dir.WriteFile("a", std::string("x\0y", 3)), out));
    EXPECT_EQ(out, std::string("x\0y", 3));
    EXPECT_FALSE(ReadFileToString(dir.WriteFile("empty", ""), out));
    EXPECT_TRUE(ReadWholeFile(dir / "empty", out));
    EXPECT_FALSE(ReadWholeFile(dir / "missing", out));
    EXPECT_FALSE(ReadWholeFile("/dev/zero", out)); // endless: stops at the limit
    EXPECT_TRUE(out.empty());
}

} // namespace
} // namespace duic
