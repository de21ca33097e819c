/*
 * Checks TranslateKey, which turns a keysym, its Latin twin (0 when there is none) and a modifier
 * mask into a KeyAction of key code, modifiers and tab flag. A default KeyAction means the key is
 * not translated. It also checks which UTF-16 units IsDeliveredChar lets through as text.
 */
#include "duic/core/KeyMap.h"

#include <gtest/gtest.h>

namespace duic {
namespace {

TEST(KeyMapTest, TranslationTable) {
    using namespace keysym;
    constexpr uint32_t F5 = 0xffc2;
    constexpr uint32_t CyrillicEs = 0x6d3; // the key that carries C on a Russian layout
    // Expected results from the table: F-keys, Insert and Space give nothing. Alt with Left or Tab
    // gives nothing, yet Ctrl+Alt+Left translates. Keypad keys translate like their main-block
    // twins.
    struct Case {
        const char* what;
        uint32_t sym, latin;
        int mods;
        KeyAction expected;
    } cases[] = {
        {"F1", F1, 0, 0, {}},
        {"Insert", Insert, 0, 0, {}},
        {"F5", F5, 0, 0, {}},
        {"Space", Space, 0, 0, {}},
        {"Enter", Return, 0, 0, {9, 0, false}},
        {"KP_Enter", KP_Enter, 0, 0, {9, 0, false}},
        {"Ctrl+C", LowerC, LowerC, ModCtrl, {15, ModCtrl, false}},
        {"Ctrl+Shift+A", UpperA, LowerA, ModCtrl | ModShift, {14, ModCtrl | ModShift, false}},
        {"Tab", Tab, 0, 0, {10, 0, true}},
        {"Shift+Tab", ISO_Left_Tab, 0, ModShift, {10, ModShift, true}},
        {"Ctrl+Tab", Tab, 0, ModCtrl, {10, ModCtrl, false}},
        {"Alt+Left", Left, 0, ModAlt, {}},
        {"Alt+Tab", Tab, 0, ModAlt, {}},
        {"Ctrl+Alt+Left", Left, 0, ModCtrl | ModAlt, {1, ModCtrl | ModAlt, false}},
        {"KP_Left", KP_Left, 0, 0, {1, 0, false}},
        {"Shift+End", End, 0, ModShift, {6, ModShift, false}},
        {"KP_Delete", KP_Delete, 0, 0, {8, 0, false}},
        {"Page_Down", Page_Down, 0, 0, {13, 0, false}},
        {"Ctrl+C on a Russian layout", CyrillicEs, LowerC, ModCtrl, {15, ModCtrl, false}},
        {"Russian letter without a Latin twin", CyrillicEs, 0, ModCtrl, {}},
        // Only the four shortcut letters borrow their Latin key: Escape is not a letter.
        {"Ctrl+Cyrillic on the Escape key", CyrillicEs, Escape, ModCtrl, {}},
    };
    for (const Case& c : cases) {
        // With Ctrl held, a Cyrillic keysym whose Latin twin is LowerC translates as Ctrl+C. The
        // same keysym with no twin, or with Escape as its twin, does not translate.
        const KeyAction a = TranslateKey(c.sym, c.latin, c.mods);
        EXPECT_EQ(a.key, c.expected.key) << c.what;
        EXPECT_EQ(a.modifiers, c.expected.modifiers) << c.what;
        // The tab flag is set only for Tab and Shift+Tab; Ctrl+Tab keeps the same key code but
        // clears the flag.
        EXPECT_EQ(a.tabChar, c.expected.tabChar) << c.what;
    }
}

// Space and tab are delivered; CR and control code 3 are not. A lone UTF-16 high surrogate is
// delivered.
TEST(KeyMapTest, DeliveredCharacters) {
    EXPECT_TRUE(IsDeliveredChar(u' '));
    EXPECT_TRUE(IsDeliveredChar(u'\t'));
    EXPECT_FALSE(IsDeliveredChar(u'\r'));
    EXPECT_FALSE(IsDeliveredChar(3));
    EXPECT_TRUE(IsDeliveredChar(0xD83D));
}

} // namespace
} // namespace duic
