// The paint steps shared by the widgets and the result view: one rule for a colour of alpha 0,
// the clip of clipped text, the scale of fitted text, and the crisp fill's whole-pixel edges.
#include "RenderTestUtil.h"

#include "duic/render/PaintSteps.h"
#include "tests/support/RecordingCanvas.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace duic {
namespace {

using testing_support::RecordingCanvas;

TEST(PaintStepsTest, EveryStepDrawsNothingForAColourOfAlphaZero) {
    Ref<Font> font = test::Device().CreateFont(FontDesc{u"Sans", 12, false, false, false, false});
    ASSERT_TRUE(font);
    const RectF box{2, 2, 40, 20};
    const struct {
        const char* name;
        std::function<void(ICanvas&, Color)> draw;
    } steps[] = {
        {"FillRect", [&](ICanvas& c, Color k) { FillRect(c, box, k); }},
        {"FillRectCrisp", [&](ICanvas& c, Color k) { FillRectCrisp(c, box, k); }},
        {"StrokeRect", [&](ICanvas& c, Color k) { StrokeRect(c, box, k, 1.5f); }},
        {"FillRoundRect", [&](ICanvas& c, Color k) { FillRoundRect(c, box, 4, k); }},
        {"StrokeRoundRect", [&](ICanvas& c, Color k) { StrokeRoundRect(c, box, 4, k); }},
        {"StrokeLine",
         [&](ICanvas& c, Color k) {
             StrokeLine(c, {0, 0}, {9, 9}, k);
         }},
        {"DrawTextIn",
         [&](ICanvas& c, Color k) { DrawTextIn(c, u"ab", box, font.get(), k, kTextLeftMiddle); }},
        {"DrawClippedText",
         [&](ICanvas& c, Color k) { DrawClippedText(c, u"ab", box, font.get(), k, kTextLeftMiddle); }},
        {"DrawFittedText", [&](ICanvas& c, Color k) { DrawFittedText(c, u"ab", box, font.get(), k); }},
    };
    for (const auto& step : steps) {
        RecordingCanvas clear, opaque;
        step.draw(clear, Color::Hex(0x2563EB, 0));
        step.draw(opaque, Color::Hex(0x2563EB));
        EXPECT_TRUE(clear.calls.empty()) << step.name;
        ASSERT_FALSE(opaque.drawn.empty()) << step.name;
        EXPECT_EQ(opaque.drawn.back().color, Color::Hex(0x2563EB)) << step.name;
    }
}

TEST(PaintStepsTest, ClippedTextClipsToItsBoxAndPutsTheDepthBack) {
    Ref<Font> font = test::Device().CreateFont(FontDesc{u"Sans", 12, false, false, false, false});
    ASSERT_TRUE(font);
    RecordingCanvas c;
    const int depth = c.Depth();
    DrawClippedText(c, u"abc", {10, 0, 30, 20}, font.get(), Color::Hex(0x000000), kTextLeftMiddle);
    EXPECT_EQ(c.calls, (std::vector<std::string>{"Save", "Clip 10 0 30 20", "Text 3 10 0 30 20",
                                                 "Restore " + std::to_string(depth)}));
    EXPECT_EQ(c.Depth(), depth);

    RecordingCanvas empty; // a box of no width: nothing, not even the save
    DrawClippedText(empty, u"abc", {30, 0, 30, 20}, font.get(), Color::Hex(0x000000), kTextLeftMiddle);
    EXPECT_TRUE(empty.calls.empty());
}

// Text that fits is centred in its box as it is; wider text is scaled about the box's centre
// to the box's width, and the depth is put back.
TEST(PaintStepsTest, FittedTextShrinksAboutTheBoxCentreOnlyWhenTooWide) {
    Ref<Font> font = test::Device().CreateFont(FontDesc{u"Sans", 12, false, false, false, false});
    ASSERT_TRUE(font);
    RecordingCanvas c; // 7 units a character
    const int depth = c.Depth();
    DrawFittedText(c, u"ab", {10, 0, 24, 20}, font.get(), Color::Hex(0x000000));
    DrawFittedText(c, u"abcd", {10, 0, 24, 20}, font.get(), Color::Hex(0x000000));
    EXPECT_EQ(c.calls,
              (std::vector<std::string>{"Text 2 10 0 24 20", "Save", "Translate 17 10", "Scale 0.5 0.5",
                                        "Text 4 -14 -20 14 20", "Restore " + std::to_string(depth)}));
    ASSERT_EQ(c.drawn.size(), 2u);
    EXPECT_EQ(c.drawn[1].flags, kTextCentered);
    EXPECT_EQ(c.Depth(), depth);
}

// A one-unit divider at 150 %: the crisp fill covers whole pixels only, where the
// anti-aliased fill leaves a partly covered one.
TEST(PaintStepsTest, CrispFillCoversWholePixelsUnderAFractionalScale) {
    auto partlyCovered = [](const std::function<void(ICanvas&)>& draw) {
        Ref<ICanvas> canvas = test::Device().CreateCanvas(6, 6);
        canvas->Scale(1.5f, 1.5f);
        draw(*canvas);
        int partial = 0, full = 0;
        for (int y = 0; y < 6; ++y) {
            const uint8_t a = test::PixelAt(*canvas, 2, y).a;
            partial += a != 0 && a != 255;
            full += a == 255;
        }
        EXPECT_GT(full + partial, 0);
        return partial > 0;
    };
    const RectF divider{0, 1, 4, 2}; // device rows 1.5 to 3
    EXPECT_FALSE(partlyCovered([&](ICanvas& c) { FillRectCrisp(c, divider, Color::Hex(0x000000)); }));
    EXPECT_TRUE(partlyCovered([&](ICanvas& c) { FillRect(c, divider, Color::Hex(0x000000)); }));
}

} // namespace
} // namespace duic
