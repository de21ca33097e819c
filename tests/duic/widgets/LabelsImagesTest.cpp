/*
 * Tests the label, rich-text, image and frame-animation widgets by setting string attributes as a
 * layout would. Each test then reads the widget's public state or what Paint left on a
 * RecordingCanvas. The canvas's test font measures 7 units a character and 16 high, and most
 * expected rectangles are built from those numbers. PaletteScope selects the light or dark theme
 * for its scope, and GetTheme supplies the expected palette colours. The frame-animation tests
 * drive the one AnimationScheduler through Advance, which every animation widget registers with.
 */
#include "duic/core/Animation.h"
#include "duic/core/InflateContext.h"
#include "duic/core/Theme.h"
#include "duic/render/RenderDevice.h"
#include "duic/widgets/FxFrameAnimation.h"
#include "duic/widgets/FxImage.h"
#include "duic/widgets/FxLabel.h"
#include "duic/widgets/FxRichText.h"
#include "tests/duic/widgets/PngFixture.h"
#include "tests/duic/widgets/WidgetKit.h"
#include "tests/support/RecordingCanvas.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

namespace duic {

namespace {

using namespace widget_kit;

// In a light palette darkColor is ignored, and textToken beats color, which beats the theme's text
// colour. In a dark palette darkColor wins over everything, and the same order follows below it.
TEST(Label, ColourPrecedence) {
    const Color dark = Color::Hex(0x010203), own = Color::Hex(0x040506);
    const struct {
        bool darkSet, tokenSet, colorSet;
        const char* light; // which colour wins in each palette
        const char* darkPalette;
    } cases[] = {
        {true, true, true, "token", "dark"},    {true, false, true, "color", "dark"},
        {true, false, false, "text", "dark"},   {false, true, true, "token", "token"},
        {false, false, true, "color", "color"}, {false, false, false, "text", "text"},
    };
    for (bool darkPalette : {false, true}) {
        PaletteScope palette(darkPalette);
        for (const auto& c : cases) {
            // A label with no font still resolves its colour, and a fresh label for each case
            // keeps earlier attributes from carrying over.
            FxLabel label(nullptr);
            if (c.darkSet) label.SetAttribute("darkColor", "#010203");
            if (c.tokenSet) label.SetAttribute("textToken", "accent");
            if (c.colorSet) label.SetAttribute("color", "#040506");
            const std::string want = darkPalette ? c.darkPalette : c.light;
            const Color expected = want == "dark"    ? dark
                                   : want == "token" ? GetTheme().accent
                                   : want == "color" ? own
                                                     : GetTheme().text;
            EXPECT_EQ(label.TextColor(), expected) << want << " dark=" << darkPalette;
        }
    }
}

// The underline's left edge shows the alignment: 2 from the edge for left, (100 - 28) / 2 = 36 for
// centre, and 100 - 2 - 28 = 70 for right. "Center" with a capital matches no value and is laid
// out as left.
TEST(Label, AlignmentAndTheHoverUnderlineOfLinks) {
    const struct {
        const char* align;
        unsigned flags;
        float underlineLeft; // text "abcd": 28 wide on the recording canvas
    } cases[] = {{"right", 0x24, 70}, {"center", 0x22, 36}, {"left", 0x21, 2}, {"Center", 0x21, 2}};
    for (const auto& c : cases) {
        FxLabel label(TestFont());
        label.bounds = {0, 0, 100, 20};
        label.SetAttribute("text", "abcd");
        label.SetAttribute("align", c.align);
        // An underline is drawn only for a hovered link: entering adds a zero-height line at y 18
        // with stroke 0.5 as the second drawing, and leaving removes it.
        label.SetAttribute("link", "1");
        EXPECT_EQ(label.align, c.flags) << c.align;
        label.OnMouseEnter();
        RecordingCanvas canvas;
        label.Paint(canvas);
        ASSERT_EQ(canvas.drawn.size(), 2u) << c.align;
        EXPECT_EQ(canvas.drawn[0].flags, c.flags);
        EXPECT_EQ(canvas.drawn[1].rect, (RectF{c.underlineLeft, 18, c.underlineLeft + 28, 18})) << c.align;
        EXPECT_EQ(canvas.drawn[1].strokeWidth, 0.5f);
        label.OnMouseLeave();
        canvas.drawn.clear();
        label.Paint(canvas);
        EXPECT_EQ(canvas.drawn.size(), 1u);
    }
}

// With ellipsis set, a text wider than the label ends in "…" at a whole character (7 units
// a unit here), and a link's underline spans what is drawn; without it the text is drawn
// whole, as before.
TEST(Label, EllipsisEndsAWideTextAtAWholeCharacter) {
    const struct {
        const char* ellipsis;
        const char* text;
        float width;
        std::u16string drawn;
    } cases[] = {
        {"true", "abcdefgh", 56, u"abcdefgh"},
        {"true", "abcdefgh", 40, u"abcd\u2026"},
        {"true",
         "abc\xF0\x9F\x98\x80"
         "def",
         40, u"abc\u2026"}, // never half of the emoji's pair
        {"true", "abcdefgh", 3, u"\u2026"},
        {"false", "abcdefgh", 40, u"abcdefgh"},
    };
    for (const auto& c : cases) {
        FxLabel label(TestFont());
        label.bounds = {0, 0, c.width, 20};
        label.SetAttribute("ellipsis", c.ellipsis);
        label.SetAttribute("text", c.text);
        label.SetAttribute("link", "1");
        label.OnMouseEnter();
        RecordingCanvas canvas;
        label.Paint(canvas);
        ASSERT_EQ(canvas.drawn.size(), 2u) << c.text << " " << c.width;
        EXPECT_EQ(canvas.drawn[0].text, c.drawn) << c.text << " " << c.width;
        EXPECT_EQ(canvas.drawn[1].rect.right - canvas.drawn[1].rect.left, 7.0f * c.drawn.size());
    }
}

// A label clicks by the press rule of the buttons, link or not; it used to click on any left
// release, with no press on it and wherever the pointer had gone.
TEST(Label, ALeftPressAndReleaseInsideClicksWithoutBeingALink) {
    // Each step is one event, and the releases probe the bounds: (99.9, 19.9) is inside the 100 x
    // 20 label, while x 100 on the right edge and y -1 count as outside.
    enum Step { Down, RightDown, UpInside, UpOnRightEdge, UpOutside, RightUp, Leave };
    const struct {
        const char* what;
        std::vector<Step> steps;
        int clicks;
    } cases[] = {
        {"click", {Down, UpInside}, 1},
        {"release without a press", {UpInside}, 0},
        {"released on the right edge", {Down, UpOnRightEdge}, 0},
        {"released outside", {Down, UpOutside}, 0},
        {"right click", {RightDown, RightUp}, 0},
        {"right press, left release", {RightDown, UpInside}, 0},
        {"a right release keeps the press", {Down, RightUp, UpInside}, 1},
        {"leaving drops the press", {Down, Leave, UpInside}, 0},
        {"one press, one click", {Down, UpInside, UpInside}, 1},
    };
    for (const auto& c : cases) {
        FxLabel label(TestFont());
        label.bounds = {0, 0, 100, 20};
        label.SetAttribute("text", "x");
        int clicks = 0;
        label.SetOnClick([&] { ++clicks; });
        label.OnMouseEnter();
        // Steps replay in order on a fresh label, so a press left from one case never reaches the
        // next.
        for (Step step : c.steps) {
            switch (step) {
            case Down:
                label.OnMouseDown({5, 5}, MouseButton::Left);
                break;
            case RightDown:
                label.OnMouseDown({5, 5}, MouseButton::Right);
                break;
            case UpInside:
                label.OnMouseUp({99.9f, 19.9f}, MouseButton::Left);
                break;
            case UpOnRightEdge:
                label.OnMouseUp({100, 5}, MouseButton::Left);
                break;
            case UpOutside:
                label.OnMouseUp({5, -1}, MouseButton::Left);
                break;
            case RightUp:
                label.OnMouseUp({5, 5}, MouseButton::Right);
                break;
            case Leave:
                label.OnMouseLeave();
                break;
            }
        }
        EXPECT_EQ(clicks, c.clicks) << c.what;
    }

    FxLabel label(TestFont());
    label.bounds = {0, 0, 100, 20};
    label.SetAttribute("text", "x");
    label.OnMouseEnter();
    EXPECT_FALSE(label.focusable); // no focus stop, so no key clicks it
    RecordingCanvas canvas;
    label.Paint(canvas);
    EXPECT_EQ(canvas.drawn.size(), 1u); // no underline

    // A label with empty text, or with text but no font, paints nothing, so the canvas still holds
    // only the one earlier drawing.
    FxLabel empty(TestFont());
    empty.Paint(canvas);
    FxLabel noFont(nullptr);
    noFont.SetAttribute("text", "x");
    noFont.Paint(canvas);
    EXPECT_EQ(canvas.drawn.size(), 1u);
}

TEST(RichText, WrapsBetweenCharactersAndBreaksAtNewlines) {
    FxRichText rich(TestFont());
    rich.bounds = {0, 0, 100, 100};
    rich.SetAttribute("text", "ab\ncd");
    RecordingCanvas canvas; // 7 units a character, 16 high: lines are 20 apart
    rich.Paint(canvas);
    EXPECT_EQ(rich.lineHeight, 20);
    ASSERT_EQ(canvas.drawn.size(), 4u);
    EXPECT_EQ(canvas.drawn[0].rect, (RectF{2, 2, 11, 22}));
    EXPECT_EQ(canvas.drawn[1].rect, (RectF{9, 2, 18, 22}));
    EXPECT_EQ(canvas.drawn[2].rect, (RectF{2, 22, 11, 42}));
    EXPECT_EQ(canvas.drawn[3].rect.left, 9);
    EXPECT_EQ(canvas.drawn[0].color, FxRichText::kDefaultRunColor);

    // Wider than the widget: the first character stays, the next wraps.
    rich.bounds = {0, 0, 5, 100};
    rich.SetAttribute("text", "ab");
    canvas.drawn.clear();
    // With only 5 of width, a line still takes its first character even though it overflows, so
    // "a" stays at the top and "b" goes to the next line.
    rich.Paint(canvas);
    ASSERT_EQ(canvas.drawn.size(), 2u);
    EXPECT_EQ(canvas.drawn[0].rect.top, 2);
    EXPECT_EQ(canvas.drawn[1].rect.left, 2);
    EXPECT_EQ(canvas.drawn[1].rect.top, 22);
}

// U+1F600 and U+20000 each arrive as four UTF-8 bytes and become one surrogate pair drawn as a
// single text. Each is 14 units wide, so neither fits after the a in the 20-wide widget and each
// wraps onto a line of its own.
TEST(RichText, ACharacterOutsideTheBasicPlaneStaysOneGlyph) {
    FxRichText rich(TestFont());
    rich.bounds = {0, 0, 20, 100};
    rich.SetAttribute("text", "a\xF0\x9F\x98\x80\xF0\xA0\x80\x80"); // a, U+1F600, U+20000
    RecordingCanvas canvas;
    rich.Paint(canvas);
    ASSERT_EQ(canvas.texts.size(), 3u);
    EXPECT_EQ(canvas.texts[1], u"\U0001F600");
    EXPECT_EQ(canvas.texts[2], u"\U00020000");
    EXPECT_EQ(canvas.drawn[1].rect.top, 22); // 14 wide: wrapped whole after the a
    EXPECT_EQ(canvas.drawn[2].rect.top, 42);

    // A lone surrogate is drawn on its own.
    rich.runs = {TextRun{std::u16string(u"x") + char16_t(0xD800) + u"y", Color::Hex(0x1), false}};
    // The runs are set directly rather than through the text attribute; x, the unpaired unit and y
    // come out as three separate texts.
    canvas.texts.clear();
    rich.bounds = {0, 0, 100, 100};
    rich.Paint(canvas);
    EXPECT_EQ(canvas.texts.size(), 3u);
}

// In a dark palette a run without its own colour takes the theme's text colour, while a run given
// an explicit colour keeps it.
TEST(RichText, TheDefaultColourFollowsADarkPalette) {
    PaletteScope palette(true);
    FxRichText rich(TestFont());
    rich.bounds = {0, 0, 100, 100};
    rich.SetAttribute("text", "a");
    rich.runs.push_back(TextRun{u"b", Color::Hex(0x00FF00), false});
    RecordingCanvas canvas;
    rich.Paint(canvas);
    ASSERT_EQ(canvas.drawn.size(), 2u);
    EXPECT_EQ(canvas.drawn[0].color, GetTheme().text);
    EXPECT_EQ(canvas.drawn[1].color, Color::Hex(0x00FF00));
}

// fit scales the 40 x 40 bitmap by 50 / 40 to 50 x 50 and centres it. fill scales by 100 / 40 to
// 100 x 100, overflowing 25 above and below. stretch takes the whole widget, and center keeps 40 x
// 40 centred. "Fill" with a capital falls back to fit.
TEST(Image, ModesPlaceTheBitmap) {
    const struct {
        const char* mode;
        RectF dest; // a 40 x 40 bitmap in a 100 x 50 widget
    } cases[] = {
        {"fit", {25, 0, 75, 50}},    {"fill", {0, -25, 100, 75}}, {"stretch", {0, 0, 100, 50}},
        {"center", {30, 5, 70, 45}}, {"Fill", {25, 0, 75, 50}},
    };
    for (const auto& c : cases) {
        FxImage image(&Device());
        image.bounds = {0, 0, 100, 50};
        image.SetAttribute("mode", c.mode);
        image.SetBitmap(Device().CreateBitmap(40, 40, nullptr));
        EXPECT_EQ(image.Destination(), c.dest) << c.mode;
        RecordingCanvas canvas;
        // Painting clips to the widget's bounds between Save and Restore, so a fill picture larger
        // than the widget is cut at its edges.
        image.Paint(canvas);
        EXPECT_EQ(canvas.calls,
                  (std::vector<std::string>{"Save", "Clip 0 0 100 50",
                                            "Bitmap " + RecordingCanvas::Rect(c.dest), "Restore 1"}))
            << c.mode;
    }
}

TEST(Image, FilesAndPlaceholder) {
    testing_support::TempDir dir;
    // SolidPng makes a 6 x 4 image of one colour, and the SVG goes into a ui subfolder so that the
    // relative name below resolves against it.
    const std::string png = dir.WriteFile("a.png", testing_support::SolidPng(6, 4, 255, 0, 0, 255));
    dir.WriteFile("ui/logo.svg",
                  R"(<svg width="30" height="10"><rect width="30" height="10" fill="#00f"/></svg>)");

    FxImage image(&Device());
    image.bounds = {0, 0, 10, 10};
    image.SetAttribute("src", png);
    ASSERT_TRUE(image.bitmap);
    EXPECT_EQ(image.bitmap->Width(), 6);
    image.SetAttribute("src", dir / "missing.png"); // cannot be opened: kept
    EXPECT_TRUE(image.bitmap);
    image.SetAttribute("src", dir.WriteFile("bad.png", "not a picture")); // undecodable: none
    EXPECT_FALSE(image.bitmap);

    // "svg" loads at inflation, relative to the layout's folder, at its scale.
    InflateContext context;
    context.device = &Device();
    context.baseDir = dir / "ui";
    image.SetAttribute("svg", "logo.svg");
    // The leading space in the scale is accepted, and the 30 x 10 picture at 1.5 becomes 45 x 15.
    image.SetAttribute("svgScale", " 1.5");
    image.OnInflated(context);
    ASSERT_TRUE(image.bitmap);
    EXPECT_EQ(image.bitmap->Width(), 45);
    EXPECT_EQ(image.bitmap->Height(), 15);

    // Without a device: the placeholder.
    PaletteScope palette(false);
    FxImage noDevice(nullptr);
    noDevice.bounds = {0, 0, 20, 10};
    noDevice.SetAttribute("svg", "logo.svg");
    noDevice.SetAttribute("src", png);
    context.device = nullptr;
    // This widget gets no bitmap from svg or src, so Paint draws the placeholder: a fill, then an
    // outline inset by half a unit from the 20 x 10 bounds, in the light palette's colours.
    noDevice.OnInflated(context);
    RecordingCanvas canvas;
    noDevice.Paint(canvas);
    ASSERT_EQ(canvas.drawn.size(), 2u);
    EXPECT_EQ(canvas.drawn[0].color, Color::Hex(0xF0F1F3));
    EXPECT_EQ(canvas.drawn[1].rect, (RectF{0.5f, 0.5f, 19.5f, 9.5f}));
    EXPECT_EQ(canvas.drawn[1].color, Color::Hex(0xD0D5DC));
}

// Runs the animation clock in 16 ms ticks.
void Advance(float ms) {
    // Each tick is 16 ms except the last, which takes the remainder, so Advance(80) is five ticks;
    // the 0.001 margin keeps float rounding from adding a near-zero tick.
    for (float t = 0; t + 0.001f < ms; t += 16) AnimationScheduler::Instance().Tick(std::min(16.0f, ms - t));
}

// frameInterval is reset to 100 before each step, so an fps that is zero, negative or overflows to
// infinity leaves 100, while 12.5 gives 1000 / 12.5 = 80 ms. frames below 1 become 1, fractions
// are cut, and values past the int range stop at its maximum.
TEST(FrameAnimation, NumbersAndTheirFallbacks) {
    FxFrameAnimation a(nullptr);
    const struct {
        const char* name;
        const char* value;
        int frames;
        float interval;
    } steps[] = {
        {"fps", "0", 1, 100},    {"fps", "-5", 1, 100},
        {"fps", "12.5", 1, 80},  {"fps", "1e999", 1, 100},
        {"frames", "0", 1, 100}, {"frames", "3.9", 3, 100},
        {"frames", "1", 1, 100}, {"frames", "1e30", 2147483647, 100},
    };
    for (const auto& s : steps) {
        a.frameInterval = 100;
        a.SetAttribute(s.name, s.value);
        EXPECT_EQ(a.frames, s.frames) << s.name << "=" << s.value;
        EXPECT_FLOAT_EQ(a.frameInterval, s.interval) << s.name << "=" << s.value;
    }
}

// Eight frames at 80 ms make a 640 ms cycle: frame 1 at 80 ms, frame 7 at 560 ms, and frame 0
// again once the time passes 640.
TEST(FrameAnimation, LoopsThroughTheFramesAndRestarts) {
    FxFrameAnimation a(nullptr);
    a.bounds = {0, 0, 10, 10};
    a.SetAttribute("frames", "8");
    a.SetAttribute("fps", "12.5");
    a.SetAttribute("autoplay", "true");
    Advance(80);
    EXPECT_EQ(a.currentFrame, 1);
    Advance(480); // 560 ms
    EXPECT_EQ(a.currentFrame, 7);
    Advance(96); // past 640 ms: the next cycle has begun
    EXPECT_EQ(a.currentFrame, 0);
    // With autoplay cleared, no animation is left in the scheduler within the next 700 ms.
    a.autoplay = false;
    Advance(700);
    EXPECT_FALSE(AnimationScheduler::Instance().HasAnimations());
}

// Autoplay starts the cycle as soon as it is set, at the 100 ms default, so the two frames take
// 200 ms before the 20 ms interval from fps 50 applies.
TEST(FrameAnimation, AutoplayBeforeFpsKeepsTheOldIntervalForOneCycle) {
    FxFrameAnimation a(nullptr);
    a.SetAttribute("frames", "2");
    a.SetAttribute("autoplay", "1");
    a.SetAttribute("fps", "50"); // 20 ms a frame from the second cycle
    Advance(96);
    EXPECT_EQ(a.currentFrame, 0); // the first cycle runs at 100 ms a frame
    Advance(112);                 // 208 ms: the first cycle ended on its last frame
    EXPECT_EQ(a.currentFrame, 1);
    Advance(16); // 16 ms into a 40 ms cycle
    EXPECT_EQ(a.currentFrame, 0);
    Advance(16); // 32 ms into it
    EXPECT_EQ(a.currentFrame, 1);
}

// Destroying the widget removes its animation from the scheduler, so the ticks that follow have
// nothing of it left to update.
TEST(FrameAnimation, DestroyedWhilePlayingGetsNoUpdate) {
    auto a = std::make_unique<FxFrameAnimation>(nullptr);
    a->SetAttribute("frames", "4");
    a->SetAttribute("autoplay", "true");
    EXPECT_TRUE(AnimationScheduler::Instance().HasAnimations());
    a.reset();
    EXPECT_FALSE(AnimationScheduler::Instance().HasAnimations());
    Advance(500);
}

// A 40 x 10 strip in four frames gives 10 x 10 cells. The current cell is drawn 20 x 20, centred
// in the 40 x 20 widget, so frame 2 lands at 10..30.
TEST(FrameAnimation, PaintsTheCurrentCellOfTheStrip) {
    testing_support::TempDir dir;
    FxFrameAnimation a(&Device());
    a.bounds = {0, 0, 40, 20};
    a.SetAttribute("src", dir.WriteFile("strip.png", testing_support::SolidPng(40, 10, 0, 0, 255, 255)));
    a.SetAttribute("frames", "4"); // 10 x 10 cells, drawn 20 x 20
    ASSERT_TRUE(a.strip);
    a.currentFrame = 2;
    RecordingCanvas canvas;
    a.Paint(canvas);
    ASSERT_EQ(canvas.drawn.size(), 1u);
    EXPECT_EQ(canvas.drawn[0].rect, (RectF{10, 0, 30, 20}));

    // With no strip loaded, Paint draws a single rectangle in its place.
    FxFrameAnimation empty(&Device());
    empty.bounds = {0, 0, 40, 20};
    empty.SetAttribute("src", dir / "missing.png");
    canvas.drawn.clear();
    empty.Paint(canvas);
    ASSERT_EQ(canvas.drawn.size(), 1u);
    EXPECT_EQ(canvas.drawn[0].kind, "Rect");
}

} // namespace
} // namespace duic
