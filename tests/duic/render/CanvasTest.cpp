/*
 * Exercises the Cairo-backed ICanvas through the shared test device: save and restore depths and
 * layers, clips in user and device space, blend modes and opacity, non-finite input, recovery
 * after Cairo's context goes into error, stroke and hairline geometry, gradients and shaders,
 * nine-patch splitting, bitmap and pixbuf drawing, pixel access, blur and fill rules. Each test
 * draws onto a fresh canvas from NewCanvas, which starts fully transparent, and reads the result
 * back with PixelAt. Pixels are compared either exactly or within a per-channel tolerance using
 * Near. Colours are written {a, r, g, b} and read back premultiplied, so red drawn at alpha 128
 * reads as {128, 128, 0, 0}.
 */
#include "RenderTestUtil.h"

#include "duic/render/CairoCanvas.h"
#include "duic/render/NinePatch.h"

#include "platform/Log.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <functional>

namespace duic {
namespace {

using test::Device;
using test::Fill;
using test::Near;
using test::PixelAt;

// Colour fields run alpha, red, green, blue.
const Color kRed{255, 255, 0, 0};
const Color kGreen{255, 0, 255, 0};
const Color kBlue{255, 0, 0, 255};
const Color kClear{};
// Rects are left, top, right, bottom; this one covers every canvas in this file under the small
// transforms the tests apply.
const RectF kAll{-100, -100, 100, 100};

// Ten by ten unless a test needs room for offsets or scaling.
Ref<ICanvas> NewCanvas(int w = 10, int h = 10) {
    return Device().CreateCanvas(w, h);
}

// Save returns the count to pass to Restore later, and a layer counts as one level; Restore(2)
// unwinds everything saved after the call that returned 2, the layer included.
TEST(CanvasTest, SaveDepthsAndRestoreAcrossALayer) {
    auto c = NewCanvas();
    EXPECT_EQ(c->Save(), 1);
    EXPECT_EQ(c->Save(), 2);
    EXPECT_EQ(c->SaveLayerAlpha(nullptr, 128), 3);
    EXPECT_EQ(c->Save(), 4);
    c->Translate(5, 5);
    c->DrawRect({0, 0, 1, 1}, Fill(kGreen)); // inside the layer, at (5,5)
    c->Restore(2);                           // pops the plain level and the layer
    EXPECT_EQ(c->Save(), 2);
    c->Restore(1);
    EXPECT_EQ(c->Save(), 1);
    c->Restore(-1);

    // The context still works after restoring across the layer, with no transform left.
    c->DrawRect({0, 0, 1, 1}, Fill(kRed));
    EXPECT_EQ(PixelAt(*c, 0, 0), kRed);
    // The green square, drawn inside the alpha-128 layer, reads as half-alpha premultiplied green,
    // which proves the layer was blended when Restore unwound past it.
    EXPECT_TRUE(Near(PixelAt(*c, 5, 5), Color{128, 0, 128, 0}, 1)) << PixelAt(*c, 5, 5);
}

// Restore(-1) pops only the latest save, so one translate of 3 remains and the rect lands at x 3,
// not x 6; Restore(0) unwinds every level.
TEST(CanvasTest, RestoreMinusOneUndoesOneSave) {
    auto c = NewCanvas();
    c->Save();
    c->Translate(3, 0);
    c->Save();
    c->Translate(3, 0);
    c->Restore(-1);
    c->DrawRect({0, 0, 1, 1}, Fill(kRed));
    EXPECT_EQ(PixelAt(*c, 3, 0), kRed);
    EXPECT_EQ(PixelAt(*c, 6, 0), kClear);
    c->Restore(0); // everything
    EXPECT_EQ(c->GetMatrix(), Matrix3{});
}

// The third argument selects a difference clip, and the rect is in user space: translated by 2, it
// excludes device pixels 3 to 5, while 2 and 6 lie outside it and stay paintable.
TEST(CanvasTest, DifferenceClipUnderTranslate) {
    auto c = NewCanvas();
    c->Translate(2, 2);
    c->ClipRect({1, 1, 4, 4}, true, false); // device 3..6
    c->DrawRect(kAll, Fill(kRed));
    EXPECT_EQ(PixelAt(*c, 3, 3), kClear);
    EXPECT_EQ(PixelAt(*c, 5, 5), kClear);
    EXPECT_EQ(PixelAt(*c, 2, 2), kRed);
    EXPECT_EQ(PixelAt(*c, 6, 6), kRed);
    EXPECT_EQ(PixelAt(*c, 9, 0), kRed);
}

// Region rects are device pixels: 2..5 would become 4..10 if the scale applied, so pixel 3,3 is
// inside only unscaled and 7,7 only scaled, for both the intersect and the difference clip.
TEST(CanvasTest, RegionClipsInDevicePixels) {
    auto region = Device().CreateRegion();
    region->OpRect({2, 2, 5, 5}, RegionReplace);
    for (bool difference : {false, true}) {
        auto c = NewCanvas();
        c->Scale(2, 2); // ignored by region clips
        c->ClipRegion(region.get(), difference);
        c->DrawRect(kAll, Fill(kRed));
        EXPECT_EQ(PixelAt(*c, 3, 3), difference ? kClear : kRed);
        EXPECT_EQ(PixelAt(*c, 7, 7), difference ? kRed : kClear);
    }
}

// Clear replaces pixels outright, where a transparent source-over draw leaves them as they are;
// Clear still honours the clip, so only 2..5 is emptied.
TEST(CanvasTest, ClearReplacesWhileTransparentDrawChangesNothing) {
    auto c = NewCanvas();
    c->Clear(kRed);
    c->DrawRect(kAll, Fill(kClear));
    EXPECT_EQ(PixelAt(*c, 0, 0), kRed);
    c->ClipRect({2, 2, 5, 5}, false, false);
    c->Clear(kClear);
    EXPECT_EQ(PixelAt(*c, 3, 3), kClear);
    EXPECT_EQ(PixelAt(*c, 0, 0), kRed);
}

// Alpha 200 times opacity 128/255 gives about 100, and premultiplied red then reads 100 as well.
TEST(CanvasTest, ColourAlphaTimesOpacity) {
    auto c = NewCanvas();
    Paint p = Fill({200, 255, 0, 0});
    p.opacity = 128;
    c->DrawRect(kAll, p);
    EXPECT_TRUE(Near(PixelAt(*c, 0, 0), Color{100, 100, 0, 0}, 1)) << PixelAt(*c, 0, 0);
}

// Each case clears to grey, draws 2..5 without anti-aliasing and checks one pixel inside and two
// outside. The outside pixels must stay grey even for modes that could otherwise alter the
// destination beyond the shape. Multiply gives red 255×128/255 = 128. DstIn at alpha 128 halves
// grey to {128, 64, 64, 64}. Plus adds red 100 to grey's 128 for 228, with alpha capped at 255.
TEST(CanvasTest, BlendModesStayInsideTheShape) {
    const Color grey{255, 128, 128, 128};
    struct Case {
        int mode;
        Color color;
        Color inside;
    };
    const Case cases[] = {
        {25, kRed, kRed},                        // unknown: source-over
        {BlendMultiply, kRed, {255, 128, 0, 0}}, // multiply
        {BlendModulate, kRed, {255, 128, 0, 0}}, // modulate, equal for opaque pixels
        {BlendDstIn, {128, 0, 0, 0}, {128, 64, 64, 64}},
        {BlendSrcIn, kRed, kRed},
        {BlendSrcOut, kRed, kClear},
        {BlendDstATop, kRed, grey},
        {BlendClear, kRed, kClear},
        {BlendSrc, {128, 255, 0, 0}, {128, 128, 0, 0}},
        {BlendDstOut, kRed, kClear},
        {BlendPlus, {255, 100, 0, 0}, {255, 228, 128, 128}},
    };
    for (const Case& k : cases) {
        auto c = NewCanvas();
        c->Clear(grey);
        Paint p = Fill(k.color);
        p.blendMode = k.mode;
        p.antiAlias = false;
        c->DrawRect({2, 2, 5, 5}, p);
        EXPECT_TRUE(Near(PixelAt(*c, 3, 3), k.inside, 1)) << "mode " << k.mode << ": " << PixelAt(*c, 3, 3);
        EXPECT_EQ(PixelAt(*c, 0, 0), grey) << "mode " << k.mode;
        EXPECT_EQ(PixelAt(*c, 8, 8), grey) << "mode " << k.mode;
    }
}

// With a stroke and DstIn, pixels away from the outline, both inside and outside the rect, must
// keep their red.
TEST(CanvasTest, DestinationInStrokeKeepsFarPixels) {
    auto c = NewCanvas(20, 20);
    c->Clear(kRed);
    Paint p = Fill({128, 0, 0, 0});
    p.style = StyleStroke;
    p.blendMode = BlendDstIn;
    c->DrawRect({4, 4, 8, 8}, p);
    EXPECT_EQ(PixelAt(*c, 15, 15), kRed);
    EXPECT_EQ(PixelAt(*c, 0, 0), kRed);
}

// Scale(0, 0) makes the matrix singular, so nothing is drawn and m[0] reads 0; Restore must bring
// back the saved matrix so that later drawing works. The second canvas repeats this with a NaN
// concatenated in.
TEST(CanvasTest, DegenerateTransformIsForgottenAtRestore) {
    auto c = NewCanvas();
    c->Save();
    c->Scale(0, 0);
    c->DrawRect(kAll, Fill(kBlue));
    EXPECT_EQ(PixelAt(*c, 0, 0), kClear);
    EXPECT_EQ(c->GetMatrix().m[0], 0.f);
    c->Translate(1, 1); // still degenerate, still harmless
    c->Restore(-1);
    c->DrawRect(kAll, Fill(kRed));
    EXPECT_EQ(PixelAt(*c, 0, 0), kRed);

    auto d = NewCanvas();
    Matrix3 nan;
    nan.m[0] = std::numeric_limits<float>::quiet_NaN();
    d->Save();
    d->Concat(nan);
    d->Restore(-1);
    d->DrawRect(kAll, Fill(kRed));
    EXPECT_EQ(PixelAt(*d, 0, 0), kRed);
}

// Feeds infinite and tiny destinations, a NaN gradient rect, NaN stroke ends with a negative
// width, a NaN clip radius and a NaN arc sweep. The sink counts log lines starting "canvas:", so
// zero means no context was replaced. The final clear and draw check that the canvas still paints.
TEST(CanvasTest, NonFiniteInputLeaveTheCanvasWorking) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    int replaced = 0;
    platform::SetLogSink([&](std::string_view line) { replaced += line.starts_with("canvas:"); });
    auto bitmap = Device().CreateBitmap(2, 2, nullptr);
    auto c = NewCanvas();
    c->DrawBitmap(bitmap.get(), {0, 0, inf, inf}, {0, 0, 2, 2}, Paint{});
    c->DrawBitmap(bitmap.get(), {0, 0, 1e-30f, 1e-30f}, {0, 0, 2, 2}, Paint{});
    c->FillGradientRect({nan, 0, 10, 10}, true, kRed, kBlue, 255);
    c->DrawRect({nan, nan, inf, inf}, Fill(kBlue));
    c->DrawArc({0, 0, 10, 10}, inf, 90, true, Fill(kBlue));
    Paint wide = Fill(kBlue);
    wide.strokeWidth = -3;
    c->DrawLine({0, 0}, {nan, 1}, wide);
    c->Save();
    c->ClipRoundRect({0, 0, inf, 10}, nan, 3, true);
    c->Restore(-1);
    auto path = Device().CreatePath();
    path->ArcTo({0, 0, 10, 10}, 0, nan, false);
    c->DrawPath(path.get(), Fill(kBlue));
    c->Clear(kClear);
    c->DrawRect({0, 0, 10, 10}, Fill(kRed));
    EXPECT_EQ(PixelAt(*c, 5, 5), kRed);
    EXPECT_EQ(replaced, 0); // the guards kept Cairo's context out of its error state
    platform::SetLogSink(nullptr);
}

// A call that puts Cairo's context into error anyway (glyphs past FreeType's 65,535 pixels)
// costs its own drawing only: the context that replaces it keeps the transform and the clips
// of every level, and layers still blend.
TEST(CanvasTest, AContextReplacedAfterAnErrorKeepsTransformsAndClips) {
    // Each case paints the same sequence twice, the second time with the oversized text inserted,
    // and the two pictures must match within 2 per channel.
    int replaced = 0;
    platform::SetLogSink([&](std::string_view line) { replaced += line.starts_with("canvas: replacing"); });
    auto huge = Device().CreateFont(FontDesc{u"Sans", 40000, false, false, false, false});
    auto region = Device().CreateRegion();
    region->OpRect({10, 6, 30, 34}, RegionReplace);
    auto oval = Device().CreatePath();
    oval->AddOval({0, 0, 14, 14});
    const RectF layerBounds{0, 0, 10, 12};
    const struct {
        const char* what;
        std::function<void(ICanvas&)> clip;
    } cases[] = {
        {"rect",
         [](ICanvas& c) {
             c.ClipRect({1, 1, 12, 12}, false, false);
         }},
        {"difference",
         [](ICanvas& c) {
             c.ClipRect({3, 3, 8, 8}, true, false);
         }},
        {"round rect",
         [](ICanvas& c) {
             c.ClipRoundRect({0, 0, 14, 12}, 4, 4, true);
         }},
        {"path", [&](ICanvas& c) { c.ClipPath(oval.get(), true); }},
        {"region", [&](ICanvas& c) { c.ClipRegion(region.get(), false); }},
        {"region difference", [&](ICanvas& c) { c.ClipRegion(region.get(), true); }},
        {"layer", [&](ICanvas& c) { c.SaveLayerAlpha(&layerBounds, 128); }},
    };
    for (const auto& k : cases) {
        const auto paint = [&](ICanvas& c, bool breakIt) {
            // Scaled before any Save, so the scale belongs to the base state and survives
            // Restore(1); the last blue rect therefore lands at device pixels 32..40.
            c.Scale(2, 2); // the display scale, outside every level
            c.Save();
            c.Translate(3, 2);
            k.clip(c);
            c.Save();
            c.Translate(1, 1);
            // The text breaks the context two levels deep, so the replacement must rebuild the
            // scale, both translates and the case's clip or layer.
            if (breakIt)
                c.DrawText(u"Hello", {0, 0, 200, 30}, huge.get(), Fill(kBlue), TextCenter | TextVCenter);
            c.DrawRect(kAll, Fill(kRed));
            c.Restore(-1);
            c.DrawRect({0, 0, 4, 4}, Fill(kGreen));
            c.Restore(1);
            c.DrawRect({16, 16, 20, 20}, Fill(kBlue));
        };
        auto expected = NewCanvas(40, 40), actual = NewCanvas(40, 40);
        paint(*expected, false);
        const int before = replaced;
        paint(*actual, true);
        // Asserts that the log count rose, so the case really went through a replaced context
        // rather than passing trivially.
        ASSERT_GT(replaced, before) << k.what << ": the text no longer breaks the context";
        int differing = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                if (!Near(PixelAt(*actual, x, y), PixelAt(*expected, x, y), 2) && differing++ == 0)
                    ADD_FAILURE() << k.what << ": (" << x << "," << y << ") " << PixelAt(*actual, x, y)
                                  << " instead of " << PixelAt(*expected, x, y);
        EXPECT_EQ(differing, 0) << k.what;
    }
    platform::SetLogSink(nullptr);
}

// A fill-style paint handed to DrawLine is still stroked: width 2 centred on y 5 covers rows 4 and
// 5, and row 7 stays clear.
TEST(CanvasTest, LineWithFillPaintIsStroked) {
    auto c = NewCanvas();
    Paint p = Fill(kRed);
    p.strokeWidth = 2;
    c->DrawLine({0, 5}, {10, 5}, p);
    EXPECT_EQ(PixelAt(*c, 5, 4), kRed);
    EXPECT_EQ(PixelAt(*c, 5, 5), kRed);
    EXPECT_EQ(PixelAt(*c, 5, 7), kClear);
}

// Width 0 means a hairline: at scale 4, y 2.125 maps to device 8.5, the centre of row 8, so only
// that row is painted, not four rows.
TEST(CanvasTest, HairlineIsOneDevicePixelUnderScale) {
    auto c = NewCanvas(20, 20);
    c->Scale(4, 4);
    Paint p = Fill(kRed);
    p.strokeWidth = 0;
    p.antiAlias = false;
    c->DrawLine({0, 2.125f}, {5, 2.125f}, p); // device y 8.5: exactly row 8
    EXPECT_EQ(PixelAt(*c, 10, 8), kRed);
    EXPECT_EQ(PixelAt(*c, 10, 7), kClear);
    EXPECT_EQ(PixelAt(*c, 10, 9), kClear);
}

// The stroke over the fill reads alpha 128, not about 192, so the overlap is painted once; x 4
// lies outside the fill but within the 4-wide stroke centred on edge 5.
TEST(CanvasTest, StrokeAndFillCoversOverlapOnce) {
    auto c = NewCanvas(20, 20);
    Paint p = Fill({128, 255, 0, 0});
    p.style = StyleStrokeAndFill;
    p.strokeWidth = 4;
    c->DrawRect({5, 5, 15, 15}, p);
    EXPECT_TRUE(Near(PixelAt(*c, 6, 10), {128, 128, 0, 0}, 1)) << PixelAt(*c, 6, 10); // stroke over fill
    EXPECT_TRUE(Near(PixelAt(*c, 10, 10), {128, 128, 0, 0}, 1));
    EXPECT_TRUE(Near(PixelAt(*c, 4, 10), {128, 128, 0, 0}, 1)); // stroke outside the fill
}

// The red-to-red gradient is scaled by the paint's alpha 128 in both styles; corner 2,2 lies
// inside the filled rect and also inside the 4-wide stroke.
TEST(CanvasTest, ShaderIsModulatedByPaintAlpha) {
    const Color colors[] = {kRed, kRed};
    Paint p = Fill({128, 0, 0, 0});
    p.shader = Device().CreateLinearGradient({0, 0}, {10, 0}, colors, nullptr, 2);
    ASSERT_TRUE(p.shader);
    for (int style : {StyleFill, StyleStroke}) {
        auto c = NewCanvas();
        p.style = style;
        p.strokeWidth = 4;
        c->DrawRect({2, 2, 8, 8}, p);
        EXPECT_TRUE(Near(PixelAt(*c, 2, 2), {128, 128, 0, 0}, 1)) << PixelAt(*c, 2, 2);
    }
}

// Bounds are in user space and grow by one device pixel: 2..6 gives 1..7; after a translate of 1
// and a scale of 2, device 1..7 maps back to (1−1)/2 = 0 through (7−1)/2 = 3.
TEST(CanvasTest, ClipBoundsAreOutsetByOneDevicePixel) {
    auto c = NewCanvas(20, 20);
    c->ClipRect({2, 2, 6, 6}, false, false);
    EXPECT_EQ(c->GetClipBounds(), (RectF{1, 1, 7, 7}));
    c->Translate(1, 1);
    c->Scale(2, 2);
    EXPECT_EQ(c->GetClipBounds(), (RectF{0, 0, 3, 3}));
}

// The first gradient runs top to bottom, so the top row is near red and the bottom row near blue;
// the second, at alpha 128, reads as half-alpha red.
TEST(CanvasTest, GradientRectRunsBetweenItsColours) {
    auto c = NewCanvas(10, 10);
    c->FillGradientRect({0, 0, 10, 10}, true, kRed, kBlue, 255);
    EXPECT_TRUE(Near(PixelAt(*c, 5, 0), kRed, 20));
    EXPECT_TRUE(Near(PixelAt(*c, 5, 9), kBlue, 20));
    auto d = NewCanvas(10, 10);
    d->FillGradientRect({0, 0, 10, 10}, false, kRed, kRed, 128);
    EXPECT_TRUE(Near(PixelAt(*d, 5, 5), {128, 128, 0, 0}, 1));
}

// A 30 x 30 image whose four 10 x 10 corners have their own colours.
Ref<Bitmap> CornerImage() {
    std::vector<uint32_t> px(30 * 30, 0xFF808080);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 30; ++x) {
            if (x < 10 && y < 10) px[size_t(y * 30 + x)] = 0xFFFF0000;
            if (x >= 20 && y < 10) px[size_t(y * 30 + x)] = 0xFF00FF00;
            if (x < 10 && y >= 20) px[size_t(y * 30 + x)] = 0xFF0000FF;
            if (x >= 20 && y >= 20) px[size_t(y * 30 + x)] = 0xFFFFFF00;
        }
    }
    return Device().CreateBitmap(30, 30, px.data());
}

// With 10-pixel insets, each corner is copied one to one into the 100 x 40 target, so every pixel
// of each 10 x 10 corner must match exactly; the stretched centre stays grey.
TEST(CanvasTest, NinePatchKeepsCornersExact) {
    auto bitmap = CornerImage();
    auto c = NewCanvas(100, 40);
    c->DrawBitmapNine(bitmap.get(), {0, 0, 100, 40}, {10, 10, 10, 10}, Paint{});
    struct Corner {
        int x0, y0;
        Color color;
    };
    const Corner corners[] = {{0, 0, kRed}, {90, 0, kGreen}, {0, 30, kBlue}, {90, 30, {255, 255, 255, 0}}};
    for (const Corner& k : corners) {
        for (int y = k.y0; y < k.y0 + 10; ++y) {
            for (int x = k.x0; x < k.x0 + 10; ++x) ASSERT_EQ(PixelAt(*c, x, y), k.color) << x << "," << y;
        }
    }
    EXPECT_EQ(PixelAt(*c, 50, 20), (Color{255, 128, 128, 128}));
}

// Insets of 40 exceed the 30-pixel source, so the whole image is stretched to 60 x 60 and each
// 10-pixel corner becomes 20 pixels.
TEST(CanvasTest, NinePatchWithOversizedInsetsStretchesTheWhole) {
    auto bitmap = CornerImage();
    auto c = NewCanvas(60, 60);
    c->DrawBitmapNine(bitmap.get(), {0, 0, 60, 60}, {40, 40, 40, 40}, Paint{});
    EXPECT_EQ(PixelAt(*c, 0, 0), kRed);
    EXPECT_EQ(PixelAt(*c, 15, 15), kRed); // the 10-unit corner doubled
    EXPECT_EQ(PixelAt(*c, 59, 59), (Color{255, 255, 255, 0}));
}

// A target 10 wide is narrower than the two fixed 10-pixel columns, so each column shrinks to 5
// and the centre column goes: 2 columns × 3 rows gives 6 pieces. Insets of 15 + 15 leave no source
// centre, and a negative inset puts it outside the source; each of these yields one piece covering
// the whole target.
TEST(NinePatchTest, Pieces) {
    struct Case {
        RectF dst;
        RectF insets;
        size_t count;
        RectF firstDst;
        RectF lastDst;
    };
    const Case cases[] = {
        {{0, 0, 100, 40}, {10, 10, 10, 10}, 9, {0, 0, 10, 10}, {90, 30, 100, 40}},
        // Narrower than the two fixed columns: they shrink in proportion, the centre goes.
        {{0, 0, 10, 40}, {10, 10, 10, 10}, 6, {0, 0, 5, 10}, {5, 30, 10, 40}},
        {{0, 0, 60, 60}, {15, 15, 15, 15}, 1, {0, 0, 60, 60}, {0, 0, 60, 60}}, // empty centre
        {{0, 0, 60, 60}, {-1, 0, 0, 0}, 1, {0, 0, 60, 60}, {0, 0, 60, 60}},    // centre outside
    };
    for (const Case& k : cases) {
        auto pieces = NinePatchPieces(30, 30, k.dst, k.insets);
        ASSERT_EQ(pieces.size(), k.count);
        EXPECT_EQ(pieces.front().dst, k.firstDst);
        EXPECT_EQ(pieces.back().dst, k.lastDst);
    }
}

// The red corner is scaled 4x with filtering, and edge pixels 39,39 and 39,0 must stay pure red,
// showing no grey or green bleeds in from beyond the source rect; the paint's alpha 128 then
// scales the bitmap.
TEST(CanvasTest, DrawBitmapNeverSamplesOutsideTheSource) {
    auto bitmap = CornerImage();
    auto c = NewCanvas(40, 40);
    Paint p;
    p.sampling = 2;
    c->DrawBitmap(bitmap.get(), {0, 0, 40, 40}, {0, 0, 10, 10}, p); // red corner only, scaled 4x
    EXPECT_EQ(PixelAt(*c, 39, 39), kRed);
    EXPECT_EQ(PixelAt(*c, 39, 0), kRed);
    p.color.a = 128;
    auto d = NewCanvas(40, 40);
    d->DrawBitmap(bitmap.get(), {0, 0, 40, 40}, {0, 0, 10, 10}, p);
    EXPECT_TRUE(Near(PixelAt(*d, 20, 20), {128, 128, 0, 0}, 1));
}

// The source reads {128, 0, 64, 0} once premultiplied; at alpha 255 it is copied as is, and at
// alpha 0 nothing is drawn. Drawn onto itself, 128 over 128 gives about 128 + 128 × 127/255 ≈ 192,
// and green 64 becomes about 96.
TEST(CanvasTest, DrawCanvasCopiesOrSkips) {
    auto src = NewCanvas(4, 4);
    src->DrawRect({0, 0, 4, 4}, Fill({128, 0, 128, 0}));
    auto c = NewCanvas(4, 4);
    c->DrawCanvas(src.get(), {0, 0, 4, 4}, 255);
    EXPECT_EQ(PixelAt(*c, 2, 2), (Color{128, 0, 64, 0}));
    auto d = NewCanvas(4, 4);
    d->DrawCanvas(src.get(), {0, 0, 4, 4}, 0);
    EXPECT_EQ(PixelAt(*d, 2, 2), kClear);
    c->DrawCanvas(c.get(), {0, 0, 2, 2}, 255); // onto itself, from a snapshot
    EXPECT_TRUE(Near(PixelAt(*c, 0, 0), {192, 0, 96, 0}, 1)) << PixelAt(*c, 0, 0);
}

// A null icon must be ignored; the 2 x 2 pixbuf is scaled to fill all 8 x 8 pixels.
TEST(CanvasTest, DrawIconDrawsAPixbufScaled) {
    GdkPixbuf* icon = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 2, 2);
    gdk_pixbuf_fill(icon, 0xFF000080); // red at alpha 128
    auto c = NewCanvas(8, 8);
    c->DrawIcon(icon, {0, 0, 8, 8});
    c->DrawIcon(nullptr, {0, 0, 8, 8});
    EXPECT_TRUE(Near(PixelAt(*c, 7, 7), {128, 128, 0, 0}, 1)) << PixelAt(*c, 7, 7);
    g_object_unref(icon);
}

// Each row holds at least width × 4 bytes, 20 here; a null destination yields false.
TEST(CanvasTest, GetPixels) {
    auto c = NewCanvas(5, 3);
    PixelAccess px;
    ASSERT_TRUE(c->GetPixels(&px));
    EXPECT_EQ(px.width, 5);
    EXPECT_EQ(px.height, 3);
    EXPECT_GE(px.rowBytes, 20);
    EXPECT_FALSE(c->GetPixels(nullptr));
}

// A blur of 4 keeps the centre almost opaque, gives pixel 8,20, two pixels outside the rect,
// partial coverage, and leaves the far corner untouched.
TEST(CanvasTest, BlurSpreadsCoverage) {
    auto c = NewCanvas(40, 40);
    Paint p = Fill(kRed);
    p.maskFilter = Device().CreateBlurMaskFilter(4);
    c->DrawRect({10, 10, 30, 30}, p);
    EXPECT_GT(PixelAt(*c, 20, 20).a, 240);
    const int edge = PixelAt(*c, 8, 20).a;
    EXPECT_GT(edge, 0);
    EXPECT_LT(edge, 128);
    EXPECT_EQ(PixelAt(*c, 0, 0).a, 0);
}

// Among 0, 1 and 2, SetFillType returns true only for 1, and 2 leaves the winding rule in place.
TEST(CanvasTest, PathFillRule) {
    // Two overlapping squares in the same direction: winding fills the overlap, even-odd not.
    for (int type : {0, 1}) {
        auto path = Device().CreatePath();
        path->AddRect({0, 0, 6, 6});
        path->AddRect({3, 3, 9, 9});
        EXPECT_EQ(path->SetFillType(type), type == 1);
        auto c = NewCanvas();
        c->DrawPath(path.get(), Fill(kRed));
        EXPECT_EQ(PixelAt(*c, 4, 4), type == 1 ? kClear : kRed);
        EXPECT_EQ(PixelAt(*c, 1, 1), kRed);
    }
    auto path = Device().CreatePath();
    EXPECT_FALSE(path->SetFillType(2)); // winding kept
}

// The layer's bounds clip what is drawn inside it: x 2 is red, while x 7, outside the 0..5 bounds,
// stays clear.
TEST(CanvasTest, LayerBoundsClipItsContent) {
    auto c = NewCanvas();
    const RectF bounds{0, 0, 5, 10};
    c->SaveLayerAlpha(&bounds, 255);
    c->DrawRect(kAll, Fill(kRed));
    c->Restore(-1);
    EXPECT_EQ(PixelAt(*c, 2, 2), kRed);
    EXPECT_EQ(PixelAt(*c, 7, 2), kClear);
}

} // namespace
} // namespace duic
