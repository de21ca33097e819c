/*
 * Tests the colour and date pickers: how their attributes are parsed into a stored value and shown
 * as text, how a left click, Enter or space asks the registered hook to show a picker anchored at
 * the widget's window rectangle, how the hook's completion reports a change, and what each picker
 * paints in the light and dark palettes. HookScope sets a test hook for the test, and the
 * completion callbacks that the hooks receive are kept so the test can call them later as the
 * picker's answer.
 */
#include "duic/core/Hooks.h"
#include "duic/core/Theme.h"
#include "duic/widgets/FxColorPicker.h"
#include "duic/widgets/FxDateTimePicker.h"
#include "tests/duic/widgets/WidgetKit.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace duic {
namespace {

using namespace widget_kit;

TEST(Pickers, DateAndColourTexts) {
    // The stored date is one integer read as year*10000 + month*100 + day, with leading spaces and
    // a sign allowed and parsing ending at the first non-digit; the text splits it without
    // checking ranges, so 123456789 gives year 12345, month 67, day 89, and a value below the
    // 32-bit range becomes -2147483648, shown as -214748-36-48.
    const struct {
        const char* attribute;
        const char16_t* text;
    } dates[] = {
        {"20261231", u"2026-12-31"},
        {"70101", u"0007-01-01"},
        {"  +20260305x", u"2026-03-05"},
        {"0", u"0000-00-00"},
        {"123456789", u"12345-67-89"},
        {"-20260101", u"-2026-01-01"},
        {"-99999999999", u"-214748-36-48"}, // the lowest 32-bit date
        {"abc", u"0000-00-00"},
    };
    for (const auto& d : dates) {
        FxDateTimePicker picker(nullptr);
        // Every row is accepted, even "abc", which leaves the date at 0.
        EXPECT_TRUE(picker.SetAttribute("date", d.attribute));
        EXPECT_EQ(DateText(picker.date), d.text) << d.attribute;
    }
    FxDateTimePicker fresh(nullptr);
    // A new picker starts at 20260101, and "value" sets the same field as "date".
    EXPECT_EQ(DateText(fresh.date), u"2026-01-01");
    EXPECT_TRUE(fresh.SetAttribute("value", "19991231"));
    EXPECT_EQ(fresh.date, 19991231);

    // Eight hex digits are read as alpha then red, green, blue and the text drops the alpha; hex
    // is shown upper case; three comma-separated decimals are red, green, blue, so 255,128,1 gives
    // FF, 80, 01.
    const struct {
        const char* attribute;
        const char16_t* text;
    } colours[] = {{"#80FF0000", u"#FF0000"}, {"#0a0b0c", u"#0A0B0C"}, {"255,128,1", u"#FF8001"}};
    for (const auto& c : colours) {
        FxColorPicker picker(nullptr);
        EXPECT_TRUE(picker.SetAttribute("color", c.attribute));
        EXPECT_EQ(ColorHexText(picker.colour), c.text) << c.attribute;
    }
    FxColorPicker picker(nullptr);
    EXPECT_EQ(ColorHexText(picker.colour), u"#4285F4");
    EXPECT_TRUE(picker.SetAttribute("value", "#123456"));
    EXPECT_EQ(picker.colour, Color::Hex(0x123456));
}

// Handler points are local to the widget, while the anchor is its bounds offset by every ancestor:
// the colour picker {10,5,130,37} inside the panel at (20,30) gives {30,35,150,67}.
TEST(Pickers, AClickEnterOrSpaceAsksTheHookWithTheWindowRectangle) {
    Widget root;
    root.bounds = {0, 0, 400, 300};
    Widget* panel = root.AddChild(std::make_unique<Widget>());
    panel->bounds = {20, 30, 300, 200};
    auto* colour = static_cast<FxColorPicker*>(panel->AddChild(std::make_unique<FxColorPicker>(nullptr)));
    colour->bounds = {10, 5, 130, 37};
    auto* date = static_cast<FxDateTimePicker*>(panel->AddChild(std::make_unique<FxDateTimePicker>(nullptr)));
    date->bounds = {10, 50, 150, 82};

    std::vector<RectF> anchors;
    std::function<void(Color)> colourDone;
    std::function<void(int)> dateDone;
    // Each hook records the anchor, checks that it gets the picker's current value, and keeps the
    // completion callback; a later request replaces the kept one.
    HookScope<ShowColorPickerFn> colourHook(
        ShowColorPickerHook, [&](const RectF& anchor, Color current, std::function<void(Color)> done) {
            anchors.push_back(anchor);
            EXPECT_EQ(current, Color::Hex(0x4285F4));
            colourDone = std::move(done);
        });
    HookScope<ShowDatePickerFn> dateHook(
        ShowDatePickerHook, [&](const RectF& anchor, int current, std::function<void(int)> done) {
            anchors.push_back(anchor);
            EXPECT_EQ(current, 20260101);
            dateDone = std::move(done);
        });

    // Released outside, another button, or a release without a press: no request.
    colour->OnMouseDown({5, 5}, MouseButton::Left);
    // x 120 equals the colour picker's width, so this release lies on its excluded right edge and
    // counts as outside.
    colour->OnMouseUp({120, 32}, MouseButton::Left);
    colour->OnMouseDown({5, 5}, MouseButton::Right);
    colour->OnMouseUp({5, 5}, MouseButton::Right);
    // A left release that follows only a right press.
    colour->OnMouseUp({5, 5}, MouseButton::Left);
    date->OnMouseDown({5, 5}, MouseButton::Left);
    date->OnMouseUp({-1, 5}, MouseButton::Left);
    date->OnKeyDown(Key::Escape, 0);
    EXPECT_TRUE(anchors.empty());

    colour->OnMouseDown({5, 5}, MouseButton::Left);
    colour->OnMouseUp({5, 5}, MouseButton::Left);
    date->OnMouseDown({5, 5}, MouseButton::Left);
    // (139,31) is the last point inside the 140 by 32 date picker, so this release activates.
    date->OnMouseUp({139, 31}, MouseButton::Left);
    colour->OnKeyDown(Key::Enter, 0);
    date->OnChar(u' ');
    // One anchor per request in call order: colour click, date click, colour Enter, date space.
    EXPECT_EQ(anchors, (std::vector<RectF>{
                           {30, 35, 150, 67}, {30, 80, 170, 112}, {30, 35, 150, 67}, {30, 80, 170, 112}}));

    std::vector<Color> colourChanges;
    std::vector<int> dateChanges;
    // The change handlers are set after the requests, yet the completions kept earlier still reach
    // them.
    colour->SetOnChange([&](Color c) { colourChanges.push_back(c); });
    date->SetOnChange([&](int d) { dateChanges.push_back(d); });
    colourDone(Color::Hex(0x4285F4)); // the current colour: nothing
    colourDone(Color::Hex(0x00FF00));
    // Completing with the value the picker already holds reports no change.
    dateDone(20260101);
    dateDone(20270315);
    EXPECT_EQ(colourChanges, std::vector<Color>{Color::Hex(0x00FF00)});
    EXPECT_EQ(dateChanges, std::vector<int>{20270315});
    EXPECT_EQ(date->date, 20270315);

    // A completion that arrives after its picker is gone is dropped.
    panel->children.clear();
    colourDone(Color::Hex(0xFF0000));
    dateDone(20300101);
    EXPECT_EQ(colourChanges.size(), 1u);
    EXPECT_EQ(dateChanges.size(), 1u);
}

TEST(Pickers, WithoutAHookAClickDoesNothing) {
    HookScope<ShowColorPickerFn> noColour(ShowColorPickerHook, nullptr);
    HookScope<ShowDatePickerFn> noDate(ShowDatePickerHook, nullptr);
    FxColorPicker colour(nullptr);
    colour.bounds = {0, 0, 100, 30};
    colour.OnMouseDown({5, 5}, MouseButton::Left);
    colour.OnMouseUp({5, 5}, MouseButton::Left);
    colour.OnKeyDown(Key::Enter, 0);
    FxDateTimePicker date(nullptr);
    date.bounds = {0, 0, 100, 30};
    date.OnMouseDown({5, 5}, MouseButton::Left);
    date.OnMouseUp({5, 5}, MouseButton::Left);
    date.OnChar(u' ');
    // With no hook, activation leaves both values at their defaults.
    EXPECT_EQ(colour.colour, Color::Hex(0x4285F4));
    EXPECT_EQ(date.date, 20260101);
}

TEST(Pickers, PaintFrameSwatchTextAndCalendar) {
    for (bool dark : {false, true}) {
        PaletteScope palette(dark);
        const ThemePalette& theme = GetTheme();
        // The field fill is white in the light palette and theme.field in the dark one.
        const Color base = dark ? theme.field : Color::Hex(0xFFFFFF);

        FxColorPicker colour(TestFont());
        colour.bounds = {0, 0, 160, 32};
        colour.SetAttribute("color", "#80FF0000");
        colour.OnMouseEnter();
        RecordingCanvas c;
        colour.Paint(c);
        // The first RoundRect is the fill and the second the border, inset by half a pixel on
        // every side.
        const std::vector<Drawn> frame = Kind(c, "RoundRect");
        ASSERT_EQ(frame.size(), 2u);
        EXPECT_EQ(frame[0].color, base);
        EXPECT_EQ(frame[1].rect, (RectF{0.5f, 0.5f, 159.5f, 31.5f}));
        EXPECT_EQ(frame[1].color, theme.accent); // hovered
        EXPECT_EQ(frame[1].strokeWidth, 1);
        const std::vector<Drawn> swatch = Kind(c, "Rect");
        ASSERT_EQ(swatch.size(), 2u);
        EXPECT_EQ(swatch[0].rect, (RectF{6, 5, 44, 27}));
        // Color braces list alpha, red, green, blue, so the swatch keeps the 0x80 alpha read from
        // the attribute.
        EXPECT_EQ(swatch[0].color, (Color{0x80, 0xFF, 0, 0})); // its own alpha
        // A second Rect, black at alpha 40, is drawn after the swatch.
        EXPECT_EQ(swatch[1].color, (Color{40, 0, 0, 0}));
        const std::vector<Drawn> text = Kind(c, "Text");
        ASSERT_EQ(text.size(), 1u);
        EXPECT_EQ(text[0].text, u"#FF0000");
        // The text runs from 8 right of the swatch's right edge (44) to 8 short of the width 160.
        EXPECT_EQ(text[0].rect, (RectF{52, 0, 152, 32}));
        EXPECT_EQ(text[0].flags, 0x21u);

        FxDateTimePicker date(TestFont());
        date.bounds = {0, 0, 140, 30};
        // Focus gives the border the accent colour at width 1.5, where hover alone gives width 1.
        date.focused = true;
        RecordingCanvas d;
        date.Paint(d);
        const std::vector<Drawn> rounds = Kind(d, "RoundRect");
        ASSERT_EQ(rounds.size(), 3u);
        EXPECT_EQ(rounds[1].color, theme.accent);
        EXPECT_EQ(rounds[1].strokeWidth, 1.5f);
        // The third RoundRect is a 12 by 12 calendar icon ending 6 short of the width 140, with
        // one line across it at y 13.
        EXPECT_EQ(rounds[2].rect, (RectF{122, 9, 134, 21}));
        EXPECT_EQ(rounds[2].color, theme.text2);
        EXPECT_FLOAT_EQ(rounds[2].strokeWidth, 1.2f);
        const std::vector<Drawn> lines = Kind(d, "Line");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rect, (RectF{122, 13, 134, 13}));
        ASSERT_EQ(d.texts.size(), 1u);
        EXPECT_EQ(d.texts[0], u"2026-01-01");
        // The date text ends at 118, 4 left of the icon.
        EXPECT_EQ(Kind(d, "Text")[0].rect, (RectF{10, 0, 118, 30}));

        colour.OnMouseLeave();
        RecordingCanvas plain;
        colour.Paint(plain);
        // Once the pointer leaves, the border falls back to theme.borderStrong.
        EXPECT_EQ(Kind(plain, "RoundRect")[1].color, theme.borderStrong);
    }
}

} // namespace
} // namespace duic
