// The looks header: fill, border and focus frame as functions of the widget's state, and the
// painters built on them.
#include "duic/widgets/FieldLooks.h"
#include "tests/duic/widgets/WidgetKit.h"

#include <gtest/gtest.h>

namespace duic {
namespace {

using namespace widget_kit;

TEST(FieldLooks, TheFieldFrameFillsWithTheFieldFillInBothPalettes) {
    for (bool dark : {false, true}) {
        PaletteScope palette(dark);
        const ThemePalette& theme = GetTheme();
        EXPECT_EQ(FieldFill(theme), dark ? theme.field : Color::Hex(0xFFFFFF)) << dark;
        RecordingCanvas c;
        PaintFieldFrame(c, 80, 24, false, false);
        const std::vector<Drawn> rounds = Kind(c, "RoundRect");
        ASSERT_FALSE(rounds.empty()) << dark;
        EXPECT_EQ(rounds[0].color, FieldFill(theme)) << dark;
        EXPECT_EQ(rounds[0].strokeWidth, 0) << dark;
    }
}

TEST(FieldLooks, BorderAndFocusFrameFollowTheState) {
    for (bool dark : {false, true}) {
        PaletteScope palette(dark);
        const ThemePalette& t = GetTheme();
        const struct {
            bool enabled, lit;
            Color want;
        } borders[] = {{true, false, t.borderStrong},
                       {true, true, t.accent},
                       {false, false, t.border},
                       {false, true, t.border}};
        for (const auto& b : borders)
            EXPECT_EQ(FieldBorder(t, b.enabled, b.lit), b.want) << dark << b.enabled << b.lit;

        const struct {
            bool focused, hovered;
            Color color;
            float width;
        } frames[] = {{false, false, t.borderStrong, 1},
                      {false, true, t.accent, 1},
                      {true, false, t.accent, 1.5f},
                      {true, true, t.accent, 1.5f}};
        for (const auto& f : frames) {
            const FrameLook look = FocusFrame(t, f.focused, f.hovered);
            EXPECT_EQ(look.color, f.color) << dark << f.focused << f.hovered;
            EXPECT_EQ(look.width, f.width) << dark << f.focused << f.hovered;
        }
    }
}

// Square corners draw a rectangle and rounded ones a rounded rectangle, both stroked half a
// unit inside the box so the whole stroke shows.
TEST(FieldLooks, FillAndFramePaintSquareOrRoundInsideTheBox) {
    PaletteScope palette(false);
    const ThemePalette& t = GetTheme();
    for (float radius : {0.0f, 6.0f}) {
        const std::string shape = radius > 0 ? "RoundRect" : "Rect";
        RecordingCanvas c;
        PaintFieldFill(c, 80, 24, radius);
        PaintFocusFrame(c, 80, 24, true, radius);
        ASSERT_EQ(c.drawn.size(), 2u) << radius;
        EXPECT_EQ(c.drawn[0].kind, shape);
        EXPECT_EQ(c.drawn[0].rect, (RectF{0, 0, 80, 24}));
        EXPECT_EQ(c.drawn[0].color, FieldFill(t));
        EXPECT_EQ(c.drawn[1].kind, shape);
        EXPECT_EQ(c.drawn[1].rect, (RectF{0.5f, 0.5f, 79.5f, 23.5f}));
        EXPECT_EQ(c.drawn[1].color, t.accent);
        EXPECT_EQ(c.drawn[1].strokeWidth, 1.5f);
    }
}

} // namespace
} // namespace duic
