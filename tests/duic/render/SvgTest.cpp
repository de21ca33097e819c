/*
 * Tests the SVG path from text to bitmap: RenderSvg and LoadSvgFile on the device, the document
 * parser with its picture limit, the attribute, element and CSS scanners, and the path-data
 * grammar parsed into a CairoPath. Most tests build a document with Svg and render it at a
 * requested size with an optional tint. They then check the bitmap's size and probe pixels with
 * Near. Picture tests embed PNG or hand-made JPEG data as base64 data URIs and check a peak memory
 * rise, a count limit and a shared pixel budget.
 */
#include "RenderTestUtil.h"

#include "duic/render/CairoPath.h"
#include "duic/render/SvgPathData.h"
#include "duic/render/SvgRenderer.h"
#include "tests/duic/render/JpegFixture.h"
#include "tests/duic/widgets/PngFixture.h"
#include "tests/support/PeakMemory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace duic {
namespace {

using test::Device;
using test::Near;
using test::PixelAt;

// Colours are (a, r, g, b), premultiplied; kNone is fully transparent.
const Color kRed{255, 255, 0, 0};
const Color kBlue{255, 0, 0, 255};
const Color kBlack{255, 0, 0, 0};
const Color kNone{};

// A 2 x 2 PNG: red, green / blue, white at alpha 128.
const char* kPngData =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAABHNCSVQICAgIfAhkiAAAABlJ"
    "REFUCJkFwQENAAAIwCDcLG7yCyJpR+IeP4AGgY6DXyYAAAAASUVORK5CYII=";

// attrs is pasted straight after the namespace, so it must start with a space.
std::string Svg(const std::string& attrs, const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"" + attrs + ">" + body +
           "</svg>";
}

// Covers the whole 24 x 24 area used when the document gives no size.
const std::string kFull = "<path d=\"M0 0H24V24H0Z\" fill=\"#ff0000\"/>";

struct Probe {
    int x, y;
    Color color;
};

struct SvgCase {
    const char* name;
    std::string text;
    float w, h;
    // The tint is used only with useTint. It replaces each shape's fill colour while opacity still
    // applies: blue at 0.5 tinted red gives {127, 127, 0, 0}. It never touches embedded pictures.
    Color tint;
    bool useTint;
    int outW, outH; // 0: null expected
    // Each probe must match within 1 per channel. Colour names other than hex and rgb() come out
    // black, and rgb() values clamp to 0..255. An attribute fill overrides a class's fill while
    // the class's opacity stays. A url() fill takes its gradient's first stop flat. Rectangles are
    // drawn after paths and pictures after both, rx is ignored, and a bad path is skipped alone.
    std::vector<Probe> probes;
};

TEST(SvgTest, Rendering) {
    // Without width and height the document is 24 x 24. A space-separated viewBox gives the size
    // when they are absent, but never scales the content. A request keeps the aspect by fitting
    // inside it: 32 x 16 of a square gives 16 x 16, and 24 x 24 of a 48 x 24 document gives 24 x
    // 12. A zero side follows the other, non-finite sizes are ignored, and a 1e30 width or a 40000
    // x 40000 request is refused. A document with nothing drawable, or no svg element, gives null.
    const SvgCase cases[] = {
        {"no size", Svg("", kFull), 0, 0, {}, false, 24, 24, {{12, 12, kRed}}},
        {"viewBox sizes only",
         Svg(" width=\"48\" height=\"48\" viewBox=\"0 0 24 24\"", kFull),
         0,
         0,
         {},
         false,
         48,
         48,
         {{12, 12, kRed}, {36, 36, kNone}}},
        {"viewBox gives the size", Svg(" viewBox=\"5 5 40 20\"", kFull), 0, 0, {}, false, 40, 20, {}},
        {"comma viewBox is not read", Svg(" viewBox=\"0,0,48,48\"", kFull), 0, 0, {}, false, 24, 24, {}},
        {"aspect kept", Svg("", kFull), 32, 16, {}, false, 16, 16, {{15, 15, kRed}}},
        {"width only", Svg("", kFull), 48, 0, {}, false, 48, 48, {{40, 40, kRed}}},
        {"wide document", Svg(" width=\"48\" height=\"24\"", kFull), 24, 24, {}, false, 24, 12, {}},
        {"zero request", Svg("", kFull), 0, 0, {}, false, 24, 24, {}},
        {"fill none",
         Svg("", "<path d=\"M0 0H24V24H0Z\" fill=\"none\"/>"),
         0,
         0,
         {},
         false,
         24,
         24,
         {{12, 12, kNone}}},
        {"no fill is not drawn",
         Svg("", "<path d=\"M0 0H24V24H0Z\"/>"),
         0,
         0,
         {},
         false,
         24,
         24,
         {{12, 12, kNone}}},
        {"short hex",
         Svg("", "<path d=\"M0 0H24V24H0Z\" fill=\"#abc\"/>"),
         0,
         0,
         {},
         false,
         24,
         24,
         {{12, 12, {255, 0xAA, 0xBB, 0xCC}}}},
        {"names are black",
         Svg("", "<path d=\"M0 0H24V24H0Z\" fill=\"red\"/>"),
         0,
         0,
         {},
         false,
         24,
         24,
         {{12, 12, kBlack}}},
        {"rgb",
         Svg("", "<path d=\"M0 0H24V24H0Z\" fill=\"rgb(255, 0,0)\"/>"),
         0,
         0,
         {},
         false,
         24,
         24,
         {{12, 12, kRed}}},
        {"rgb clamped low",
         Svg("", "<path d=\"M0 0H24V24H0Z\" fill=\"rgb(0,0,-1)\"/>"),
         0,
         0,
         {},
         false,
         24,
         24,
         {{12, 12, kBlack}}},
        {"rgb clamped high",
         Svg("", "<path d=\"M0 0H24V24H0Z\" fill=\"rgb(300,0,0)\"/>"),
         0,
         0,
         {},
         false,
         24,
         24,
         {{12, 12, kRed}}},
        {"class then attribute",
         Svg("", "<style>\n .a { fill: #ff0000; opacity: 0.5 }\n</style>"
                 "<path class=\"a\" d=\"M0 0H24V24H0Z\" fill=\"#00ff00\"/>"),
         0,
         0,
         {},
         false,
         24,
         24,
         {{12, 12, {127, 0, 127, 0}}}},
        {"class alone",
         Svg("", "<style>.b{fill:#0000ff}</style><path class='b' d='M0 0H24V24H0Z'/>"),
         0,
         0,
         {},
         false,
         24,
         24,
         {{12, 12, kBlue}}},
        {"gradient first stop",
         Svg("", "<defs><linearGradient id=\"g\" x2=\"1\"><stop offset=\"0\" stop-color=\"#123456\"/>"
                 "<stop offset=\"1\" stop-color=\"#ffffff\"/></linearGradient></defs>"
                 "<path d=\"M0 0H24V24H0Z\" fill=\"url(#g)\"/>"),
         0,
         0,
         {},
         false,
         24,
         24,
         {{2, 2, {255, 0x12, 0x34, 0x56}}, {22, 22, {255, 0x12, 0x34, 0x56}}}},
        {"unknown gradient",
         Svg("", "<path d=\"M0 0H24V24H0Z\" fill=\"url(#nope)\"/>"),
         0,
         0,
         {},
         false,
         24,
         24,
         {{12, 12, kNone}}},
        {"tint with opacity",
         Svg("", "<path d=\"M0 0H24V24H0Z\" fill=\"#0000ff\" opacity=\"0.5\"/>"),
         0,
         0,
         {255, 255, 0, 0},
         true,
         24,
         24,
         {{12, 12, {127, 127, 0, 0}}}},
        {"zero-width rect only",
         Svg("", "<rect width=\"0\" height=\"10\" fill=\"#ff0000\"/>"),
         0,
         0,
         {},
         false,
         0,
         0,
         {}},
        {"rect corners square",
         Svg("", "<rect x=\"0\" y=\"0\" width=\"24\" height=\"24\" rx=\"12\" fill=\"#ff0000\"/>"),
         0,
         0,
         {},
         false,
         24,
         24,
         {{0, 0, kRed}}},
        {"paths before rects",
         Svg("", "<rect width=\"24\" height=\"24\" fill=\"#ff0000\"/><path d=\"M0 0H24V24H0Z\" "
                 "fill=\"#0000ff\"/>"),
         0,
         0,
         {},
         false,
         24,
         24,
         {{12, 12, kRed}}},
        {"image drawn last",
         Svg(" width=\"2\" height=\"2\"", std::string("<image width=\"2\" height=\"2\" xlink:href=\"") +
                                              kPngData + "\"/><path d=\"M0 0H2V2H0Z\" fill=\"#0000ff\"/>"),
         0,
         0,
         {},
         false,
         2,
         2,
         {{0, 0, kRed}}},
        {"image never tinted",
         Svg(" width=\"2\" height=\"2\"", std::string("<image href=\"") + kPngData + "\"/>"),
         0,
         0,
         {255, 0, 0, 255},
         true,
         2,
         2,
         {{0, 0, kRed}}},
        {"bad path skipped",
         Svg("", "<path d=\"M0 0 L\" fill=\"#ff0000\"/><path d=\"M0 0H24V24H0Z\" fill=\"#0000ff\"/>"),
         0,
         0,
         {},
         false,
         24,
         24,
         {{12, 12, kBlue}}},
        {"no svg element", "<path d=\"M0 0H24V24H0Z\" fill=\"#ff0000\"/>", 0, 0, {}, false, 0, 0, {}},
        {"nothing read", Svg("", "<circle r=\"5\"/>"), 0, 0, {}, false, 0, 0, {}},
        {"non-finite size", Svg(" width=\"nan\" height=\"inf\"", kFull), 0, 0, {}, false, 24, 24, {}},
        {"huge size", Svg(" width=\"1e30\" height=\"1\"", kFull), 0, 0, {}, false, 0, 0, {}},
        {"huge request", Svg("", kFull), 40000, 40000, {}, false, 0, 0, {}},
    };
    // Refused cases stop after the null check, since there is no bitmap to probe.
    for (const SvgCase& k : cases) {
        auto b = Device().RenderSvg(k.text.data(), k.text.size(), k.w, k.h, k.tint, k.useTint);
        if (k.outW == 0) {
            EXPECT_FALSE(b) << k.name;
            continue;
        }
        ASSERT_TRUE(b) << k.name;
        EXPECT_EQ(b->Width(), k.outW) << k.name;
        EXPECT_EQ(b->Height(), k.outH) << k.name;
        for (const Probe& p : k.probes)
            EXPECT_TRUE(Near(PixelAt(*b, p.x, p.y), p.color, 1)) << k.name << " " << PixelAt(*b, p.x, p.y);
    }
}

// attrs must begin with a space; png is raw PNG bytes, encoded here into a data URI.
std::string ImageElement(const std::string& attrs, std::string_view png) {
    return "<image" + attrs + " href=\"data:image/png;base64," + testing_support::Base64(png) + "\"/>";
}

TEST(SvgTest, EmbeddedPicturesAreDecodedAtTheSizeTheyAreDrawn) {
    // 6000 x 6000 in a small file: whole, its pixels would take some 250 MB.
    const std::string png = testing_support::TwoToneGreyPng(6000, 6000, 3000);
    ASSERT_LT(png.size(), 1u << 20);
    const std::string svg =
        Svg(" width=\"24\" height=\"24\"", ImageElement(" width=\"24\" height=\"24\"", png));
    Ref<Bitmap> b;
    // The document is 24 x 24 and the request 0 x 168, so the width follows the aspect to 168 and
    // the picture is drawn at 168 x 168. The peak rise must stay under 32 MiB (32 << 10 KiB).
    // PeakRiseKb gives a negative value when it cannot measure, and then only the pixels are
    // checked.
    const long rise = testing_support::PeakRiseKb(
        [&] { b = Device().RenderSvg(svg.data(), svg.size(), 0, 168, {}, false); });
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Width(), 168);
    if (rise >= 0) {
        EXPECT_LT(rise, 32L << 10) << "KiB more at the peak";
    }
    // Black on the left, white on the right: the picture was really drawn.
    EXPECT_TRUE(Near(PixelAt(*b, 20, 84), kBlack, 2)) << PixelAt(*b, 20, 84);
    EXPECT_TRUE(Near(PixelAt(*b, 148, 84), {255, 255, 255, 255}, 2)) << PixelAt(*b, 148, 84);
}

// kMaxSvgImages + 2 red 1 x 1 pictures sit side by side at x = i. The parser keeps the first
// kMaxSvgImages, so column n - 3, the last kept, is red and column n - 2, the first dropped, stays
// transparent.
TEST(SvgTest, OnlyTheFirstEmbeddedPicturesAreRead) {
    const std::string red = testing_support::SolidPng(1, 1, 255, 0, 0, 255);
    const int n = int(kMaxSvgImages) + 2;
    std::string body;
    for (int i = 0; i < n; ++i)
        body += ImageElement(" x=\"" + std::to_string(i) + "\" width=\"1\" height=\"1\"", red);
    const std::string svg = Svg(" width=\"" + std::to_string(n) + "\" height=\"1\"", body);
    SvgDocument doc;
    ASSERT_TRUE(ParseSvgDocument(svg.data(), svg.size(), doc));
    EXPECT_EQ(doc.images.size(), kMaxSvgImages);
    auto b = Device().RenderSvg(svg.data(), svg.size(), 0, 0, {}, false);
    ASSERT_TRUE(b);
    EXPECT_TRUE(Near(PixelAt(*b, n - 3, 0), kRed, 1)) << PixelAt(*b, n - 3, 0);
    EXPECT_TRUE(Near(PixelAt(*b, n - 2, 0), kNone, 0)) << PixelAt(*b, n - 2, 0);
}

TEST(SvgTest, EmbeddedPicturesShareOnePixelBudget) {
    // A progressive JPEG declaring the whole budget is refused at once, yet its pixels count.
    const std::string red = testing_support::SolidPng(1, 1, 255, 0, 0, 255);
    // Both JPEGs are 32768 wide. At 32767 rows the declared pixels still leave room for the 1 x 1
    // red picture beside them. At 32768 rows they take the whole budget, so the red picture at x =
    // 1 is not drawn.
    for (const uint16_t height : {32767, 32768}) {
        const std::string jpeg =
            testing_support::FlatJpeg(32768, height, 1, testing_support::JpegKind::Progressive);
        const std::string svg = Svg(" width=\"2\" height=\"1\"",
                                    "<image width=\"1\" height=\"1\" href=\"data:image/jpeg;base64," +
                                        testing_support::Base64(jpeg) + "\"/>" +
                                        ImageElement(" x=\"1\" width=\"1\" height=\"1\"", red));
        auto b = Device().RenderSvg(svg.data(), svg.size(), 0, 0, {}, false);
        ASSERT_TRUE(b);
        EXPECT_TRUE(Near(PixelAt(*b, 1, 0), height < 32768 ? kRed : kNone, 1)) << height << PixelAt(*b, 1, 0);
    }
}

TEST(SvgTest, UnclosedTagsEndAtTheNextElement) {
    // The square lacks its closing "/>": some cases finish it with their own attributes, others
    // leave it open before the next element.
    const std::string square = "<path d=\"M0 0H24V24H0Z\"";
    struct Case {
        const char* what;
        std::string body;
        Color centre, corner;
    } cases[] = {
        // The path takes no attribute of the rectangle after it.
        {"unclosed path", square + " <rect width=\"1\" height=\"1\" fill=\"#ff0000\"/>", kNone, kRed},
        {"unclosed gradient before its stop",
         "<linearGradient id=\"g\" <stop stop-color=\"#0000ff\"/></linearGradient>" + square +
             " fill=\"url(#g)\"/>",
         kBlue, kBlue},
        // A gradient takes the first stop after it, whichever element holds it.
        {"gradient without stops",
         "<linearGradient id=\"a\"/><radialGradient id=\"b\"><stop stop-color=\"#0000ff\"/>" + square +
             " fill=\"url(#a)\"/>",
         kBlue, kBlue},
        {"stopless gradient last", square + " fill=\"url(#a)\"/><linearGradient id=\"a\"/>", kNone, kNone},
        // A style block without its end takes the rest of the text.
        {"unclosed style", "<style>.a{fill:#ff0000}" + square + " class=\"a\"/>", kRed, kRed},
        {"style after style",
         "<style>.a{fill:#ff0000}</style><style>.b{fill:#0000ff}</style>" + square + " class=\"b\"/>", kBlue,
         kBlue},
    };
    // The centre (12, 12) shows the square's fill, and the corner (0, 0) also shows whatever
    // covers it there, such as the 1 x 1 rectangle.
    for (const Case& c : cases) {
        const std::string svg = Svg("", c.body);
        auto b = Device().RenderSvg(svg.data(), svg.size(), 0, 0, {}, false);
        ASSERT_TRUE(b) << c.what;
        EXPECT_TRUE(Near(PixelAt(*b, 12, 12), c.centre, 1)) << c.what << " " << PixelAt(*b, 12, 12);
        EXPECT_TRUE(Near(PixelAt(*b, 0, 0), c.corner, 1)) << c.what << " " << PixelAt(*b, 0, 0);
    }
}

TEST(SvgTest, NonFiniteNumbersAreMissing) {
    // The 2 x 2 picture's top left pixel is red.
    const std::string picture = std::string(" href=\"") + kPngData + "\"/>";
    // Each nan or inf value must act as if absent: opacity falls back to opaque, positions to 0
    // and picture sizes to their default. So the probe at (1, 1) still comes out red.
    const std::string cases[] = {
        "<path d=\"M0 0H24V24H0Z\" fill=\"#ff0000\" opacity=\"nan\"/>",
        "<path d=\"M0 0H24V24H0Z\" fill=\"#ff0000\" opacity=\"-inf\"/>",
        "<style>.a{fill:#ff0000;opacity:nan}</style><path class=\"a\" d=\"M0 0H24V24H0Z\"/>",
        "<rect x=\"nan\" y=\"-inf\" width=\"24\" height=\"24\" fill=\"#ff0000\"/>",
        "<image opacity=\"nan\"" + picture,
        "<image x=\"nan\" y=\"inf\"" + picture,
        "<image width=\"nan\" height=\"inf\"" + picture,
    };
    for (const std::string& body : cases) {
        const std::string svg = Svg("", body);
        auto b = Device().RenderSvg(svg.data(), svg.size(), 0, 0, {}, false);
        ASSERT_TRUE(b) << body;
        EXPECT_TRUE(Near(PixelAt(*b, 1, 1), kRed, 1)) << body << " " << PixelAt(*b, 1, 1);
    }
}

TEST(SvgTest, LoadsFiles) {
    const std::string path = std::string(std::getenv("HOME")) + "/icon.svg";
    const std::string text = Svg("", kFull);
    // The file is written in binary and closed before LoadSvgFile reads it. The 12 x 12 request
    // shrinks the 24 x 24 document, and a path that does not exist gives null.
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    auto b = Device().LoadSvgFile(path.c_str(), 12, 12, {}, false);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Width(), 12);
    EXPECT_FALSE(Device().LoadSvgFile((path + ".missing").c_str(), 12, 12, {}, false));
}

TEST(SvgTest, Scanner) {
    // The tag mixes doubled spaces, an unquoted value, single quotes and a repeated fill, where
    // the first value is the one returned.
    const std::string tag = "<path  class=a d='M0 0' data-x=\"q\" fill=\"#fff\" fill=\"#000\"/>";
    EXPECT_EQ(FindSvgAttribute(tag, "class").value_or("?"), "a");
    EXPECT_EQ(FindSvgAttribute(tag, "d").value_or("?"), "M0 0");
    EXPECT_EQ(FindSvgAttribute(tag, "fill").value_or("?"), "#fff");
    EXPECT_FALSE(FindSvgAttribute(tag, "opacity"));
    // Offset 8 is the second element: "<pathx" does not match path because the name must end
    // there.
    EXPECT_EQ(FindSvgElement("<pathx/><path/>", "path", 0), 8u);
    // A property is found by whole name, so fill-opacity does not answer for fill. Spaces around
    // the colon and value are trimmed, braces do not hide a declaration, and a missing property
    // gives an empty string.
    EXPECT_EQ(FindCssProperty("fill-opacity: .5; fill : #abc ;", "fill"), "#abc");
    EXPECT_EQ(FindCssProperty("{opacity:1}", "opacity"), "1");
    EXPECT_EQ(FindCssProperty("stroke:red", "fill"), "");
}

// bounds and last are checked only when ok, and last only if the path holds points.
struct PathCase {
    const char* d;
    bool ok;
    RectF bounds;
    PointF last;
};

TEST(SvgPathDataTest, Grammar) {
    // Bounds include curve control points, so the C and S case reaches y ±10. Failures come from a
    // command missing numbers, an unknown letter, numbers before any command or after Z, an arc
    // flag other than 0 or 1, a doubled sign and an exponent without digits. For scaled radii, a
    // chord of 20 needs a radius of at least 10, so radius 1 becomes 10 and the arc reaches y =
    // -10.
    const PathCase cases[] = {
        {"M10 10 L20 20", true, {10, 10, 20, 20}, {20, 20}},
        {"m10 10 l5 5", true, {10, 10, 15, 15}, {15, 15}},
        {"M0 0 10 10 20 0", true, {0, 0, 20, 10}, {20, 0}}, // implicit lines after a move
        {"m1 1 2 2", true, {1, 1, 3, 3}, {3, 3}},           // implicit relative lines
        {"M0 0H10V10h-5v-5z", true, {0, 0, 10, 10}, {5, 5}},
        {"M0 0C0 10 10 10 10 0S20 -10 20 0", true, {0, -10, 20, 10}, {20, 0}}, // S reflects (10,10)
        {"M0 0Q5 15 10 0T20 0", true, {0, -10, 20, 10}, {20, 0}},              // T reflects (5,15)
        {"M0 0A10 10 0 0 1 20 0", true, {0, -10, 20, 0}, {20, 0}},
        {"M0 0a10 10 0 0020 0", true, {0, 0, 20, 10}, {20, 0}},  // compact flags
        {"M0 0A1 1 0 0 1 20 0", true, {0, -10, 20, 0}, {20, 0}}, // radii scaled up
        {"M0 0A0 5 0 0 1 20 0", true, {0, 0, 20, 0}, {20, 0}},   // zero radius: a line
        {"M.5.5L1 1", true, {0.5f, 0.5f, 1, 1}, {1, 1}},
        {"M1-2 3e1 2E-1", true, {1, -2, 30, 0.2f}, {30, 0.2f}},
        {"  ", true, {0, 0, 0, 0}, {0, 0}},
        {"M10", false, {}, {}},
        {"L", false, {}, {}},
        {"M0 0 L10", false, {}, {}},
        {"M0 0 X5 5", false, {}, {}},
        {"10 10", false, {}, {}},
        {"M0 0 Z 5 5", false, {}, {}},
        {"M0 0 A1 1 0 2 0 5 5", false, {}, {}},
        {"M--1 0", false, {}, {}},
        {"M1e 2", false, {}, {}},
        // Numbers that are finite but outside a float's range are missing numbers.
        {"M5 1E255A1 1 0 004 1", false, {}, {}},
        {"M0 0l3e38 0 3e38 0", false, {}, {}},
        {"M0 0C0 0 0 0 1 1S1e300 0 2 2", false, {}, {}},
        // Arcs whose centre cannot be computed are drawn as lines.
        {"M0 0A1 1 1e308 0 0 1 1", true, {0, 0, 1, 1}, {1, 1}},
        {"M0 0A1e300 1e300 0 0 0 1 1", true, {0, 0, 1, 1}, {1, 1}},
        {"M0 0A1e200 1e-200 0 1 1 1 1", true, {0, 0, 1, 1}, {1, 1}},
    };
    for (const PathCase& k : cases) {
        CairoPath path;
        ASSERT_EQ(ParseSvgPathData(k.d, path), k.ok) << k.d;
        if (!k.ok) continue;
        const RectF b = path.GetBounds();
        EXPECT_NEAR(b.left, k.bounds.left, 1e-4) << k.d;
        EXPECT_NEAR(b.top, k.bounds.top, 1e-4) << k.d;
        EXPECT_NEAR(b.right, k.bounds.right, 1e-4) << k.d;
        EXPECT_NEAR(b.bottom, k.bounds.bottom, 1e-4) << k.d;
        // Every stored point must be finite, even where an arc with an incomputable centre became
        // a line.
        for (const PointF& p : path.Points()) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << k.d;
        if (!path.Points().empty()) {
            EXPECT_NEAR(path.Points().back().x, k.last.x, 1e-4) << k.d;
            EXPECT_NEAR(path.Points().back().y, k.last.y, 1e-4) << k.d;
        }
    }
}

} // namespace
} // namespace duic
