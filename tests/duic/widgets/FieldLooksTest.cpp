// Both field headers in one file: FieldFill has one definition, which the field frame uses.
#include "duic/widgets/FieldLooks.h"
#include "duic/widgets/FieldFrame.h"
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

} // namespace
} // namespace duic
