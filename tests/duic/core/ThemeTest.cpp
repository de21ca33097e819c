/*
 * Tests the global theme: ThemeColor looks up tokens by exact name, two palette entries are
 * reachable only by index, and SetThemePalette switches palettes at once and then calls
 * ThemeChangeHook.
 */
#include "duic/core/Theme.h"
#include "duic/core/ThemeChangeHook.h"

#include <gtest/gtest.h>

namespace duic {
namespace {

class ThemeTest : public ::testing::Test {
protected:
    // The palette is global. The hook is cleared first, so that restoring the light palette for
    // the next test never calls a hook that captured a finished test's locals.
    void TearDown() override {
        ThemeChangeHook() = nullptr;
        ThemePalette light;
        DefaultThemePalette(light);
        SetThemePalette(light);
    }
};

TEST_F(ThemeTest, Tokens) {
    EXPECT_EQ(ThemeColor("meterTrack"), Color::Hex(0xECEEF1));
    EXPECT_EQ(ThemeColor("accent"), Color::Hex(0x2563EB));
    // Lookup is case-sensitive; unknown or empty names give a default Color.
    EXPECT_EQ(ThemeColor("Accent"), Color{});
    EXPECT_EQ(ThemeColor("nope"), Color{});
    EXPECT_EQ(ThemeColor(""), Color{});
}

TEST_F(ThemeTest, KnobAndErrorAreReachableByIndexOnly) {
    // Indices 16 and 17 exist in the palette but have no name, as the next two lookups show.
    EXPECT_EQ(GetTheme().At(16), Color::Hex(0xFFFFFF));
    EXPECT_EQ(GetTheme().At(17), Color::Hex(0xE04040));
    EXPECT_EQ(ThemeColor("knob"), Color{});
    EXPECT_EQ(ThemeColor("error"), Color{});
}

TEST_F(ThemeTest, SwitchToDarkTakesEffectAtOnceAndCallsTheHook) {
    ThemePalette dark;
    DarkThemePalette(dark);
    SetThemePalette(dark); // no hook installed: nothing to call
    EXPECT_EQ(GetTheme().dark, 1);
    EXPECT_EQ(ThemeColor("windowBg"), Color::Hex(0x121418));
    EXPECT_EQ(GetTheme().At(16), Color::Hex(0xCDD2D9));

    int calls = 0;
    bool sawLight = false;
    ThemeChangeHook() = [&] {
        ++calls;
        sawLight = GetTheme().dark == 0;
    };
    ThemePalette light;
    DefaultThemePalette(light);
    SetThemePalette(light);
    EXPECT_EQ(calls, 1);
    // The hook saw dark == 0, so it ran after the light palette was in place.
    EXPECT_TRUE(sawLight); // called after the palette changed
}

} // namespace
} // namespace duic
