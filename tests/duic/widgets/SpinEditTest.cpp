/*
 * Checks the spin edit in several ways: the fixed-decimal text from FormatSpinValue and the
 * characters typing accepts. It also covers how typed text drives the value while editing and is
 * reformatted on commit, and stepping by keys, wheel and arrow buttons within min and max. The
 * rest covers attribute order, locale independence and painting. The Spin fixture gives a 120 by
 * 30 edit and records each value passed to onChange, so tests check both the value and whether a
 * change was reported.
 */
#include "duic/core/Parse.h"
#include "duic/core/Theme.h"
#include "duic/widgets/FxSpinEdit.h"
#include "tests/duic/widgets/WidgetKit.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <utility>
#include <vector>

namespace duic {
namespace {

using namespace widget_kit;

struct Spin {
    explicit Spin(Ref<Font> font = nullptr) : spin(std::move(font)) {
        spin.bounds = {0, 0, 120, 30};
        spin.SetOnChange([this](double v) { changes.push_back(v); });
    }
    void Type(std::u16string_view keys) {
        for (char16_t c : keys) spin.OnChar(c);
    }
    FxSpinEdit spin;
    std::vector<double> changes;
};

TEST(SpinEdit, FormatValueRoundsHalfUpWithIntegers) {
    const struct {
        double value;
        int decimals;
        const char16_t* text;
    } cases[] = {
        {3.14159, 2, u"3.14"},
        {2.5, 0, u"3"},
        {7, 3, u"7.000"},
        {0.05, 1, u"0.1"},
        {-1.25, 1, u"-1.3"},
        {-0.001, 2, u"-0.00"},
        {0, 0, u"0"},
        {0.999, 2, u"1.00"},
        {12345.678, -4, u"12346"},
        // Past the 64-bit path: 1e20 and 30 decimals (held to 15) are written exactly.
        {1e20, 0, u"100000000000000000000"},
        {-1e20, 2, u"-100000000000000000000.00"},
        {1.5, 30, u"1.500000000000000"},
        {0x1p100, 15, u"1267650600228229401496703205376.000000000000000"},
        {0x1p62, 0, u"4611686018427387904"}, // still the integer path
        {9223372036854775807.0, 0, u"9223372036854775808"},
    };
    // Rounding is half away from zero (2.5 to 3, -1.25 to -1.3). A negative that rounds to zero
    // keeps its sign, negative decimals count as 0, and more than 15 are held to 15. The last
    // case's literal becomes 2^63 as a double, so its exact digits end in 808.
    for (const auto& c : cases) {
        EXPECT_EQ(FormatSpinValue(c.value, c.decimals), c.text) << c.value << " / " << c.decimals;
    }
}

TEST(SpinEdit, TypingAcceptsDigitsOneLeadingMinusAndOnePoint) {
    const struct {
        int decimals;
        const char16_t* typed;
        const char16_t* text;
    } cases[] = {
        {0, u"--5", u"-5"}, {0, u"5-", u"5"},         {0, u"1.5", u"15"},  {2, u"1.5.2", u"1.52"},
        {2, u".5", u".5"},  {0, u"a1 b2+e3", u"123"}, {0, u"\u0661", u""}, {1, u"-.", u"-."},
    };
    // With min at -100, a minus is kept only as the first character, and a point only when
    // decimals is above 0 and only once. Only ASCII digits are accepted, so U+0661, letters, '+'
    // and 'e' are dropped.
    for (const auto& c : cases) {
        Spin s;
        s.spin.min = -100;
        s.spin.decimals = c.decimals;
        s.spin.text.clear();
        s.Type(c.typed);
        EXPECT_EQ(s.spin.text, c.text) << "case " << (&c - cases);
    }
}

TEST(SpinEdit, ValueFollowsTypingAndCommitsOnLeavingOrEnter) {
    Spin s;
    // Focusing starts editing with the formatted value as the text; typed digits are appended to
    // it, not replacing it.
    s.spin.OnFocusIn();
    EXPECT_TRUE(s.spin.editing);
    EXPECT_EQ(s.spin.text, u"0");
    // The value is parsed after each character: "01" is 1, "015" is 15, and "0150" is 150 clamped
    // to the default max of 100.
    s.Type(u"150");
    EXPECT_EQ(s.spin.text, u"0150");
    EXPECT_EQ(s.changes, (std::vector<double>{1, 15, 100}));
    // Leaving commits by reformatting the text from the value; there is no extra onChange because
    // the value already equals 100.
    s.spin.OnFocusOut();
    EXPECT_FALSE(s.spin.editing);
    EXPECT_EQ(s.spin.text, u"100");
    EXPECT_EQ(s.changes.size(), 3u);

    s.spin.OnFocusIn();
    s.spin.text = u"12";
    s.spin.OnKeyDown(Key::Backspace, 0);
    EXPECT_EQ(s.spin.text, u"1");
    EXPECT_EQ(s.spin.value, 1);
    s.spin.OnKeyDown(Key::Backspace, 0);
    EXPECT_EQ(s.spin.text, u"");
    EXPECT_EQ(s.spin.value, 0);
    s.spin.OnKeyDown(Key::Backspace, 0); // nothing left
    EXPECT_EQ(s.spin.text, u"");
    // Assigned directly, so no onChange is called.
    s.spin.value = 7;
    s.spin.OnKeyDown(Key::Enter, 0); // empty text keeps the value
    EXPECT_EQ(s.spin.value, 7);
    EXPECT_EQ(s.spin.text, u"7");

    // Emptied with min above 0: the value goes to min.
    Spin m;
    m.spin.SetAttribute("min", "5");
    m.spin.SetAttribute("value", "9");
    m.spin.OnFocusIn();
    m.spin.OnKeyDown(Key::Backspace, 0);
    EXPECT_EQ(m.spin.value, 5);
    // 3 is below min, so the text keeps it until Enter commits, which clamps the value and
    // reformats the text.
    m.Type(u"3");
    EXPECT_EQ(m.spin.text, u"3"); // the text stays as typed while editing
    m.spin.OnKeyDown(Key::Enter, 0);
    EXPECT_EQ(m.spin.text, u"5");
}

TEST(SpinEdit, StepsStayInsideTheBounds) {
    Spin s(TestFont());
    // The value starts at 0, the minimum, so Down and a negative wheel change nothing, yet the
    // wheel still reports itself handled.
    s.spin.SetAttribute("step", "2.5");
    s.spin.SetAttribute("decimals", "1");
    s.spin.OnKeyDown(Key::Down, 0); // at min: no onChange
    EXPECT_TRUE(s.changes.empty());
    EXPECT_TRUE(s.spin.OnMouseWheel(-1)); // handled at a bound as well
    EXPECT_TRUE(s.changes.empty());
    // Two notches of 2.5 move 0 to 5.
    EXPECT_TRUE(s.spin.OnMouseWheel(2));
    EXPECT_EQ(s.spin.value, 5);
    s.spin.OnKeyDown(Key::Up, 0);
    EXPECT_EQ(s.spin.text, u"7.5");

    // The buttons: the right 18 units, upper half up. While editing they replace the text.
    s.spin.OnFocusIn();
    // Removing the 5 of "7.5" leaves "7.", which reads as 7; that is the onChange 7 in the list
    // below.
    s.spin.OnKeyDown(Key::Backspace, 0);
    EXPECT_EQ(s.spin.text, u"7.");
    // x 110 lies within 102..120 and y 5 in the upper half, so the value steps up from 7 to 9.5,
    // shown with one decimal.
    s.spin.OnMouseDown({110, 5}, MouseButton::Left);
    EXPECT_EQ(s.spin.text, u"9.5");
    // y 20 is in the lower half, so the value steps down to 7, shown as "7.0".
    s.spin.OnMouseDown({102, 20}, MouseButton::Left);
    EXPECT_EQ(s.spin.text, u"7.0");
    s.spin.OnMouseDown({101.9f, 5}, MouseButton::Left); // the text part: nothing
    s.spin.OnMouseDown({110, 5}, MouseButton::Right);
    EXPECT_EQ(s.spin.value, 7);
    EXPECT_EQ(s.changes, (std::vector<double>{5, 7.5, 7, 9.5, 7}));
    EXPECT_EQ(s.spin.GetCursor({101.9f, 5}), CursorId::IBeam);
    EXPECT_EQ(s.spin.GetCursor({102, 5}), CursorId::Arrow);

    // At the default max of 100, Up reports nothing.
    Spin top;
    top.spin.SetAttribute("value", "100");
    top.changes.clear();
    top.spin.OnKeyDown(Key::Up, 0);
    EXPECT_TRUE(top.changes.empty());
}

TEST(SpinEdit, AttributesClampWithTheBoundsKnownSoFar) {
    const struct {
        std::vector<std::pair<const char*, const char*>> attributes;
        double value;
        const char16_t* text;
    } cases[] = {
        {{{"value", "3"}, {"decimals", "2"}}, 3, u"3.00"},
        {{{"value", "150"}, {"max", "200"}}, 100, u"100"},
        {{{"max", "200"}, {"value", "150"}}, 150, u"150"},
        {{{"min", "10"}, {"max", "5"}, {"value", "7"}}, 10, u"10"}, // min wins
        {{{"max", "1e30"}, {"value", "1e20"}, {"decimals", "30"}},
         double(1e20f),
         u"100000002004087734272.000000000000000"},
        {{{"decimals", "-3"}, {"value", "2.6"}}, double(2.6f), u"3"},
        {{{"value", "0.1"}, {"decimals", "9"}}, double(0.1f), u"0.100000001"}, // read as a float
    };
    // Each attribute clamps against the bounds known so far and reformats the text. Values are
    // parsed as floats, so 1e20, 2.6 and 0.1 become their float values and print with float error,
    // and decimals are held to 0..kSpinMaxDecimals.
    for (const auto& c : cases) {
        FxSpinEdit spin(nullptr);
        for (const auto& [name, value] : c.attributes) EXPECT_TRUE(spin.SetAttribute(name, value)) << name;
        EXPECT_EQ(spin.value, c.value);
        EXPECT_EQ(spin.text, c.text);
    }
    FxSpinEdit spin(nullptr);
    spin.SetAttribute("decimals", "30");
    EXPECT_EQ(spin.decimals, kSpinMaxDecimals);
    // An attribute the spin edit doesn't know returns false.
    EXPECT_FALSE(spin.SetAttribute("placeholder", "x"));
}

// In a locale whose decimal separator is a comma, typing, committing and ParseFloat still use the
// point. Every result is captured while the locale is set, and the saved locale is restored before
// any check.
TEST(SpinEdit, NumbersIgnoreTheLocale) {
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE locale here";
    Spin s;
    s.spin.SetAttribute("decimals", "2");
    s.spin.SetAttribute("step", "0.5");
    s.spin.SetAttribute("value", "1.5");
    s.spin.OnFocusIn();
    s.spin.text.clear();
    s.Type(u"2.25");
    const double typed = s.spin.value;
    s.spin.OnFocusOut();
    const float parsed = ParseFloat("1.5");
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(parsed, 1.5f);
    EXPECT_EQ(typed, 2.25);
    EXPECT_EQ(s.spin.text, u"2.25");
}

// The text runs from x 10 to 98, 4 short of the separator at 102 where the 18-wide button column
// starts. Each arrow is two 1.3-wide strokes, with the up arrow in the upper half.
TEST(SpinEdit, PaintsFieldTextCaretAndArrows) {
    PaletteScope light(false);
    const ThemePalette& theme = GetTheme();
    Spin s(TestFont());
    s.spin.SetAttribute("value", "42");
    RecordingCanvas canvas;
    s.spin.Paint(canvas);
    const std::vector<Drawn> frame = Kind(canvas, "RoundRect");
    ASSERT_EQ(frame.size(), 2u);
    EXPECT_EQ(frame[0].color, Color::Hex(0xFFFFFF));
    EXPECT_EQ(frame[1].color, theme.borderStrong);
    ASSERT_EQ(canvas.texts.size(), 1u);
    EXPECT_EQ(canvas.texts[0], u"42");
    EXPECT_EQ(Kind(canvas, "Text")[0].rect, (RectF{10, 0, 98, 30}));
    const std::vector<Drawn> lines = Kind(canvas, "Line");
    ASSERT_EQ(lines.size(), 5u); // the separator and two strokes per arrow
    EXPECT_EQ(lines[0].rect, (RectF{102, 3, 102, 27}));
    EXPECT_EQ(lines[0].color, theme.border);
    EXPECT_EQ(lines[1].rect, (RectF{108, 9.5f, 111, 5.5f}));
    EXPECT_FLOAT_EQ(lines[1].strokeWidth, 1.3f);
    EXPECT_EQ(lines[4].rect, (RectF{111, 24.5f, 114, 20.5f}));

    // Focused, in the caret's visible phase: the caret after the typed text (7 units a unit).
    s.spin.focused = true;
    s.spin.OnFocusIn();
    s.Type(u"5");
    RecordingCanvas focused;
    s.spin.Paint(focused);
    // The caret is the first line drawn, at 10 + 3 * 7 = 31, and focus thickens the border to 1.5.
    EXPECT_EQ(focused.texts[0], u"425");
    const std::vector<Drawn> caret = Kind(focused, "Line");
    ASSERT_EQ(caret.size(), 6u);
    EXPECT_EQ(caret[0].rect, (RectF{31, 6, 31, 24}));
    EXPECT_EQ(Kind(focused, "RoundRect")[1].strokeWidth, 1.5f);
}

} // namespace
} // namespace duic
