/*
 * Exercises the Cairo and Pango text path of the canvas: where TextOrigin puts the baseline for
 * each placement flag, whether drawn ink lands where it was placed, how BuildFontRuns splits text
 * across fallback fonts, and how the width and layout caches key, count and bound their entries.
 * Tests go past ICanvas by casting to CairoCanvas for origins, runs, counters and the cache, and
 * into CairoFont for face metrics. A GLib log writer installed at load time counts Pango warnings,
 * so tests can show that bad UTF-16 never reaches Pango.
 */
#include "RenderTestUtil.h"

#include "duic/render/CairoCanvas.h"
#include "duic/render/CairoFont.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace duic {
namespace {

using test::Device;

// Every test font comes from the shared test device; size 0 is accepted and gives a font that
// measures to zero width, as DrawTextUsesThePaint checks.
Ref<Font> MakeFont(int size, const char16_t* family = u"DejaVu Sans", bool bold = false) {
    FontDesc d;
    d.family = family;
    d.size = size;
    d.bold = bold;
    return Device().CreateFont(d);
}

// The static_cast has no runtime check, so it relies on the canvas really being a CairoCanvas.
CairoCanvas& Cairo(const Ref<ICanvas>& c) {
    return static_cast<CairoCanvas&>(*c);
}

// Counts the warnings and criticals Pango logs. Pango logs through the structured writer, so
// the counter sits in the writer, installed once before anything logs.
int pangoWarnings = 0;

// Only warning and critical records are examined. A field with key GLIB_DOMAIN and a negative
// length holds a NUL-terminated string, so strcmp on it is valid. A Pango record is counted and
// swallowed; every other record goes on to the default writer.
GLogWriterOutput CountingWriter(GLogLevelFlags level, const GLogField* fields, gsize n, gpointer data) {
    if (level & (G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL)) {
        for (gsize i = 0; i < n; ++i) {
            if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0 && fields[i].length < 0 &&
                std::strcmp(static_cast<const char*>(fields[i].value), "Pango") == 0) {
                ++pangoWarnings; // asserted on by the tests, not printed
                return G_LOG_WRITER_HANDLED;
            }
        }
    }
    return g_log_writer_default(level, fields, n, data);
}

// Static initialisation runs this lambda before any test body, and GLib accepts a writer function
// only once per process.
[[maybe_unused]] const bool writerInstalled = [] {
    g_log_set_writer_func(CountingWriter, nullptr, nullptr);
    return true;
}();

TEST(TextTest, PlacementFlags) {
    auto font = MakeFont(13);
    auto canvas = Device().CreateCanvas(10, 10);
    const FontFace& face = static_cast<const CairoFont&>(*font).Face();
    // Ascent and descent are read straight from the face, so the expected origins below are
    // computed without going through TextOrigin.
    const float a = face.ascent, d = face.descent;
    const float w = canvas->MeasureText(u"8888", font.get()).width;
    ASSERT_GT(w, 0);
    // A 100 by 30 box whose top left is (10, 20). Expected y values are baselines, so top
    // alignment gives top plus ascent. If w were 40, TextCenter would give x = 10 + (100 - 40) / 2
    // = 40 and TextRight would give 110 - 40 = 70.
    const RectF box{10, 20, 110, 50};
    struct Case {
        unsigned flags;
        float x, y;
    };
    // Conflicting flags resolve to centring: TextCenter beats TextRight and TextVCenter beats
    // TextBottom. With no flags at all, the text sits at the top left.
    const Case cases[] = {
        {0, 10, 20 + a},
        {TextLeft, 10, 20 + a},
        {TextCenter, 10 + (100 - w) / 2, 20 + a},
        {TextRight, 110 - w, 20 + a},
        {TextCenter | TextRight, 10 + (100 - w) / 2, 20 + a},
        {TextVCenter, 10, 20 + (30 - (a + d)) / 2 + a},
        {TextBottom, 10, 50 - d},
        {TextVCenter | TextBottom, 10, 20 + (30 - (a + d)) / 2 + a},
    };
    for (const Case& k : cases) {
        const PointF o = Cairo(canvas).TextOrigin(u"8888", box, font.get(), k.flags);
        EXPECT_FLOAT_EQ(o.x, k.x) << k.flags;
        EXPECT_FLOAT_EQ(o.y, k.y) << k.flags;
    }
    // The measured height is ascent plus descent with no line gap, which is the height the
    // vertical-centre formula above assumes.
    EXPECT_FLOAT_EQ(canvas->MeasureText(u"8888", font.get()).height, a + d);
}

TEST(TextTest, CentredTextInkIsCentred) {
    auto font = MakeFont(13);
    auto canvas = Device().CreateCanvas(100, 30);
    canvas->DrawText(u"8888", {0, 0, 100, 30}, font.get(), Paint{}, TextCenter | TextVCenter);
    PixelAccess px;
    ASSERT_TRUE(canvas->GetPixels(&px));
    // The starting values are out of range, so the ASSERT below fails if no pixel passed the
    // threshold.
    int left = 100, right = -1, top = 30, bottom = -1;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 100; ++x) {
            // Reads byte 3 of each 4-byte pixel; values of 64 or less are ignored, which drops
            // faint antialiased edges.
            if (px.pixels[size_t(y) * px.rowBytes + size_t(x) * 4 + 3] > 64) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        }
    }
    ASSERT_GE(right, left);
    // right and bottom are inclusive indices, so the centre is (left + right + 1) / 2. For
    // example, ink on columns 30 to 69 gives 50, the middle of the 100-pixel canvas.
    EXPECT_NEAR((left + right + 1) / 2.0, 50, 1.0);
    EXPECT_NEAR((top + bottom + 1) / 2.0, 15, 1.0);
}

TEST(TextTest, BaselineComesFromThePrimaryFont) {
    auto font = MakeFont(13);
    auto canvas = Device().CreateCanvas(10, 10);
    // A fallback font with a taller ascent must not move the baseline.
    const PointF latin = Cairo(canvas).TextOrigin(u"ab", {0, 0, 100, 30}, font.get(), 0);
    // U+4E2D comes from a fallback family (see the next test), yet the top-aligned origin must
    // match the Latin-only text exactly.
    const PointF mixed = Cairo(canvas).TextOrigin(u"ab\u4E2Dcd", {0, 0, 100, 30}, font.get(), 0);
    EXPECT_FLOAT_EQ(latin.y, mixed.y);
}

TEST(TextTest, FallbackRunsCoverLatinCjkLatin) {
    auto font = MakeFont(13);
    auto canvas = Device().CreateCanvas(10, 10);
    // Runs are indexed in UTF-16 units: ab, the ideograph and cd give spans 0+2, 2+1 and 3+2, and
    // the two Latin runs return to the same family.
    const auto runs = Cairo(canvas).BuildFontRuns(u"ab\u4E2Dcd", font.get());
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].start, 0u);
    EXPECT_EQ(runs[0].length, 2u);
    EXPECT_EQ(runs[1].start, 2u);
    EXPECT_EQ(runs[1].length, 1u);
    EXPECT_EQ(runs[2].start, 3u);
    EXPECT_EQ(runs[2].length, 2u);
    EXPECT_EQ(runs[0].family, runs[2].family);
    EXPECT_NE(runs[1].family, runs[0].family);
    float total = 0;
    for (const auto& r : runs) {
        EXPECT_EQ(r.unknownGlyphs, 0) << r.family;
        total += r.width;
    }
    // Summed run widths must reproduce the whole-string width, so measuring adds nothing between
    // runs.
    EXPECT_NEAR(total, canvas->MeasureText(u"ab\u4E2Dcd", font.get()).width, 0.01);
}

TEST(TextTest, SurrogatesNeverReachPangoBroken) {
    auto font = MakeFont(13);
    auto canvas = Device().CreateCanvas(50, 20);
    {
        // The watcher sees what Pango says about invalid UTF-8.
        cairo_t* cr = cairo_create(Cairo(canvas).Surface());
        PangoLayout* raw = pango_cairo_create_layout(cr);
        pango_layout_set_text(raw, "a\xED\xA0\x80", 4);
        EXPECT_GT(pangoWarnings, 0);
        g_object_unref(raw);
        cairo_destroy(cr);
    }
    // Takes a snapshot so that only warnings raised by the canvas calls below are counted.
    const int before = pangoWarnings;
    const std::u16string text = u"a\xD83D\xDE00\xD83D\xDE01 b\xD83D"; // emoji pair, trailing lone high
    const SizeF size = canvas->MeasureText(text, font.get());
    canvas->DrawText(text, {0, 0, 50, 20}, font.get(), Paint{}, 0);
    // The explicit length keeps the embedded NUL inside the text instead of ending the string
    // after x.
    canvas->DrawText(std::u16string(u"x\0y", 3), {0, 0, 50, 20}, font.get(), Paint{}, 0);
    EXPECT_EQ(pangoWarnings, before);
    EXPECT_GT(size.width, 0);
    const auto runs = Cairo(canvas).BuildFontRuns(text, font.get());
    ASSERT_FALSE(runs.empty());
    // The last run ends at text.size() in UTF-16 units, so even the trailing lone unit is covered
    // by a run.
    EXPECT_EQ(runs.back().start + runs.back().length, text.size());
}

TEST(TextTest, WidthsAddUp) {
    auto font = MakeFont(13);
    auto canvas = Device().CreateCanvas(10, 10);
    auto width = [&](const char16_t* s) { return canvas->MeasureText(s, font.get()).width; };
    // A tolerance of 0.01 allows only rounding, so any shaping between neighbouring characters
    // would fail these checks.
    EXPECT_NEAR(width(u"AV"), width(u"A") + width(u"V"), 0.01); // no kerning
    EXPECT_NEAR(width(u"fi"), width(u"f") + width(u"i"), 0.01); // no ligature
    EXPECT_NEAR(width(u"a\tb"), width(u"a b"), 0.01);           // no tab stops
}

TEST(TextTest, MeasureCacheIsPerFontObject) {
    auto canvas = Device().CreateCanvas(10, 10);
    CairoCanvas& cc = Cairo(canvas);
    auto a = MakeFont(13);
    // Measurements counts real measurements, so the differences below separate cache misses from
    // hits.
    const uint64_t start = cc.Measurements();
    const float w13 = canvas->MeasureText(u"hello", a.get()).width;
    EXPECT_EQ(canvas->MeasureText(u"hello", a.get()).width, w13);
    EXPECT_EQ(cc.Measurements(), start + 1); // the repeat was a hit
    // A second font with the same description gives the same width but is its own cache key, so it
    // costs one more measurement.
    auto twin = MakeFont(13);
    EXPECT_EQ(canvas->MeasureText(u"hello", twin.get()).width, w13);
    EXPECT_EQ(cc.Measurements(), start + 2); // another object measures again
    // An empty string returns zero width without measuring, so the counter stays at start + 2.
    EXPECT_EQ(canvas->MeasureText(u"", a.get()).width, 0.f);
    EXPECT_EQ(cc.Measurements(), start + 2);
}

TEST(TextTest, FreedFontsAddressIsNotTrusted) {
    auto canvas = Device().CreateCanvas(10, 10);
    auto fresh = Device().CreateCanvas(10, 10);
    auto big = MakeFont(26);
    // The reference width comes from a separate canvas whose cache never saw the small fonts.
    const float expected = fresh->MeasureText(u"hello", big.get()).width;
    big = nullptr;

    // Measure with a small font, free it, and make large fonts until one lands on the freed
    // address (the allocator usually hands it back at once).
    for (int attempt = 0; attempt < 8; ++attempt) {
        auto small = MakeFont(13);
        const Font* address = small.get();
        const float smallWidth = canvas->MeasureText(u"hello", small.get()).width;
        small = nullptr;
        auto large = MakeFont(26);
        // A width taken over from the freed small font would fail both checks: the size is
        // doubled, so the large width should be close to twice the small one, and the factor 1.5
        // leaves room for rounding.
        const float largeWidth = canvas->MeasureText(u"hello", large.get()).width;
        EXPECT_FLOAT_EQ(largeWidth, expected);
        EXPECT_GT(largeWidth, smallWidth * 1.5f);
        // Once a large font lands on the freed address, the check above has covered the case;
        // after eight misses the test is skipped.
        if (large.get() == address) return;
    }
    GTEST_SKIP() << "the allocator never reused the address; the widths were still right";
}

TEST(TextTest, CacheEmptiesPastItsBound) {
    auto canvas = Device().CreateCanvas(10, 10);
    CairoCanvas& cc = Cairo(canvas);
    auto font = MakeFont(10);
    for (size_t i = 0; i <= TextCache::kMaxWidths; ++i) {
        // Builds a two-unit text from the leading bytes of the counter, so each pass adds a new
        // text to the width cache.
        const std::u16string s(reinterpret_cast<const char16_t*>(&i), 2);
        canvas->MeasureText(s, font.get());
    }
    // All kMaxWidths + 1 texts are held. The next new text empties the cache and leaves only
    // itself, so the bound is applied when a text is added.
    EXPECT_EQ(cc.Cache().WidthCount(), TextCache::kMaxWidths + 1);
    canvas->MeasureText(u"one more", font.get());
    EXPECT_EQ(cc.Cache().WidthCount(), 1u);
}

TEST(TextTest, LongTextsKeepTheCachesWithinTheirBytes) {
    auto canvas = Device().CreateCanvas(40, 20);
    CairoCanvas& cc = Cairo(canvas);
    auto font = MakeFont(10);
    // Keystrokes into one long line: each a new text, measured, positioned and drawn.
    std::u16string text(60000, u'a');
    std::vector<float> xs;
    for (size_t i = 0; i < 30; ++i) {
        text[i] = u'b';
        canvas->MeasureCaretPositions(text, font.get(), xs);
        const float width = canvas->MeasureText(text, font.get()).width;
        // The last caret position must match the measured width within half a pixel.
        EXPECT_NEAR(xs.back(), width, 0.5f);
        canvas->DrawText(text, {0, 0, 40, 20}, font.get(), test::Fill(Color::Rgb(0, 0, 0)), 0);
        ASSERT_LE(cc.Cache().LayoutBytes(), TextCache::kMaxLayoutBytes) << i;
        ASSERT_LE(cc.Cache().WidthBytes(), TextCache::kMaxWidthBytes) << i;
    }
    // Medium texts fill the cache up to its bytes, then it starts over.
    for (size_t i = 0; i < 200; ++i) {
        std::u16string medium(5000, u'm');
        // Two units taken from the counter's bytes make each medium text distinct.
        medium += std::u16string(reinterpret_cast<const char16_t*>(&i), 2);
        canvas->MeasureText(medium, font.get());
        ASSERT_LE(cc.Cache().LayoutBytes(), TextCache::kMaxLayoutBytes) << i;
        ASSERT_LE(cc.Cache().WidthBytes(), TextCache::kMaxWidthBytes) << i;
    }
    // More than one layout is still held at the end, so the byte bound does not keep texts of this
    // size out of the cache.
    EXPECT_GT(cc.Cache().LayoutCount(), 1u);
}

TEST(TextTest, CaretPositionsRiseWithTheIndexInEveryDirection) {
    auto font = MakeFont(13);
    auto canvas = Device().CreateCanvas(10, 10);
    struct Case {
        const char* what;
        std::u16string text;
        std::vector<size_t> wordEnds; // where the prefix is whole words
    };
    const Case cases[] = {
        {"right to left first", u"\u05E9\u05DC\u05D5\u05DD abc def", {4, 5, 8, 12}},
        {"right to left inside", u"abc \u05E9\u05DC\u05D5\u05DD def", {3, 4, 8, 12}},
        {"arabic", u"\u0645\u0631\u062D\u0628\u0627 abc", {5, 6, 9}},
        {"left to right", u"abc def", {3, 4, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> xs;
        canvas->MeasureCaretPositions(c.text, font.get(), xs);
        // One position per boundary, text.size() + 1 in all, starting at 0 and never falling in
        // logical order, even across right-to-left runs.
        ASSERT_EQ(xs.size(), c.text.size() + 1);
        EXPECT_EQ(xs.front(), 0);
        EXPECT_TRUE(std::is_sorted(xs.begin(), xs.end()));
        EXPECT_NEAR(xs.back(), canvas->MeasureText(c.text, font.get()).width, 0.01f);
        // At each word end the caret equals the width of the prefix; for abc def, xs[3] is the
        // width of abc.
        for (size_t k : c.wordEnds)
            EXPECT_NEAR(
                xs[k], canvas->MeasureText(std::u16string_view(c.text).substr(0, k), font.get()).width, 0.01f)
                << "at " << k;
    }
}

TEST(TextTest, UnknownFamilyFallsBackKeepingStyleAndName) {
    FontDesc d;
    d.family = u"No Such Family Here";
    d.size = 13;
    d.bold = true;
    d.italic = true;
    auto font = Device().CreateFont(d);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->FamilyName(), u"No Such Family Here");
    // An empty family serves as the reference for the family chosen by default.
    d.family = u"";
    auto fallback = Device().CreateFont(d);
    auto describe = [](const Ref<Font>& f) {
        // pango_font_describe returns a new description that the caller owns, hence the two frees
        // below.
        return pango_font_describe(static_cast<const CairoFont&>(*f).Face().font.get());
    };
    PangoFontDescription* got = describe(font);
    PangoFontDescription* want = describe(fallback);
    EXPECT_STREQ(pango_font_description_get_family(got), pango_font_description_get_family(want));
    EXPECT_EQ(pango_font_description_get_weight(got), PANGO_WEIGHT_BOLD);
    // The style is compared against NORMAL, so both italic and oblique pass.
    EXPECT_NE(pango_font_description_get_style(got), PANGO_STYLE_NORMAL);
    pango_font_description_free(got);
    pango_font_description_free(want);
}

TEST(TextTest, DrawTextUsesThePaint) {
    auto font = MakeFont(20);
    auto canvas = Device().CreateCanvas(40, 30);
    Paint p;
    p.color = {255, 0, 0, 255};
    p.opacity = 128;
    canvas->DrawText(u"\u2588", {0, 0, 40, 30}, font.get(), p, TextCenter | TextVCenter); // full block
    const Color c = test::PixelAt(*canvas, 20, 15);
    // The block glyph covers the centre pixel. Red with opacity 128 reads back as 128, 0, 0, 128:
    // the colour channels are scaled by alpha, with a tolerance of 2 for rounding.
    EXPECT_TRUE(test::Near(c, {128, 0, 0, 128}, 2)) << c;
    // Zero-size fonts draw and measure nothing.
    auto none = MakeFont(0);
    EXPECT_EQ(canvas->MeasureText(u"abc", none.get()).width, 0.f);
}

} // namespace
} // namespace duic
