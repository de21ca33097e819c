/*
 * Checks FxMenuButton and FxMenuBar, which never show menus themselves but pass the items and an
 * anchor rectangle to ShowWidgetMenuHook. MenuLog installs that hook for its lifetime and records
 * each request. Placed puts the widget inside a 500 x 400 root so that anchors come out in window
 * units. Tests check when a menu is asked for, with what anchor and items, and what Paint draws.
 */
#include "duic/core/Hooks.h"
#include "duic/core/Theme.h"
#include "duic/render/RenderDevice.h"
#include "duic/widgets/FxMenuBar.h"
#include "duic/widgets/FxMenuButton.h"
#include "tests/support/RecordingCanvas.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace duic {
namespace {

using testing_support::RecordingCanvas;

Ref<Font> TestFont() {
    static std::unique_ptr<IRenderDevice> device = CreateCairoRenderDevice();
    return device->CreateFont(FontDesc{u"Sans", 12, false, false, false, false});
}

MenuItemDesc Entry(std::u16string text) {
    MenuItemDesc item;
    item.text = std::move(text);
    return item;
}

// Records the menus asked for while it lives.
struct MenuLog {
    struct Shown {
        const Widget* from;
        RectF anchor;
        std::vector<std::u16string> texts;
    };
    MenuLog() {
        ShowWidgetMenuHook = [this](const Widget* from, const RectF& anchor,
                                    const std::vector<MenuItemDesc>& items) {
            Shown s{from, anchor, {}};
            for (const MenuItemDesc& i : items) s.texts.push_back(i.text);
            shown.push_back(s);
        };
    }
    // Clearing the hook on destruction stops the lambda, which captures this, from being called
    // after the log is gone.
    ~MenuLog() { ShowWidgetMenuHook = nullptr; }
    std::vector<Shown> shown;
};

// A widget placed at (30, 40) inside a parent, so anchors are in window units.
template <class T> struct Placed {
    explicit Placed(RectF bounds) {
        root.bounds = {0, 0, 500, 400};
        auto w = std::make_unique<T>(TestFont());
        w->bounds = bounds;
        // AddChild takes ownership and returns the added widget as a base pointer, so the cast
        // recovers T.
        widget = static_cast<T*>(root.AddChild(std::move(w)));
    }
    Widget root;
    T* widget;
};

TEST(MenuButton, OpensOnLeftReleasesInsideEnterAndSpaceOnlyWithItems) {
    MenuLog log;
    Placed<FxMenuButton> p({30, 40, 130, 72});
    FxMenuButton& b = *p.widget;
    EXPECT_EQ(b.text, u"菜单");
    b.OnMouseDown({5, 5}, MouseButton::Left);
    b.OnMouseUp({5, 5}, MouseButton::Left);
    b.OnKeyDown(Key::Enter, 0);
    b.OnChar(u' ');
    // Nothing opens without items, whichever input is used.
    EXPECT_TRUE(log.shown.empty()); // no items

    b.SetItems({Entry(u"one"), Entry(u"two")});
    b.OnMouseDown({5, 5}, MouseButton::Right);
    EXPECT_FALSE(b.pressed); // only the left button presses
    b.OnMouseUp({5, 5}, MouseButton::Right);
    b.OnMouseUp({5, 5}, MouseButton::Left); // a release without a press
    b.OnMouseDown({5, 5}, MouseButton::Left);
    b.OnMouseUp({100, 5}, MouseButton::Left); // released outside
    // Opening needs a left press followed by a left release inside the bounds. A right press, a
    // release without a press, or a release at x 100 (outside the 100-wide button) opens nothing.
    EXPECT_TRUE(log.shown.empty());

    b.OnMouseDown({5, 5}, MouseButton::Left);
    b.OnMouseUp({99, 31}, MouseButton::Left);
    b.OnKeyDown(Key::Enter, 0);
    b.OnChar(u' ');
    b.OnChar(u'x');
    b.OnKeyDown(Key::Down, 0);
    // A release at (99, 31), inside the 100 x 32 button, then Enter and Space open three menus;
    // 'x' and Down open none.
    ASSERT_EQ(log.shown.size(), 3u);
    EXPECT_EQ(log.shown[0].from, &b);
    EXPECT_EQ(log.shown[0].anchor, (RectF{30, 40, 130, 72})); // opens under the left-bottom corner
    EXPECT_EQ(log.shown[0].texts, (std::vector<std::u16string>{u"one", u"two"}));

    EXPECT_TRUE(b.SetAttribute("enabled", "false"));
    b.OnMouseDown({5, 5}, MouseButton::Left);
    b.OnMouseUp({5, 5}, MouseButton::Left);
    b.OnKeyDown(Key::Enter, 0);
    b.OnChar(u' ');
    // Once disabled through the attribute, the button ignores every input that opened it before.
    EXPECT_EQ(log.shown.size(), 3u);

    b.enabled = true;
    ShowWidgetMenuHook = nullptr;
    b.OnKeyDown(Key::Enter, 0); // no host: nothing
    EXPECT_EQ(log.shown.size(), 3u);
}

TEST(MenuButton, TextAttributeAndLooks) {
    FxMenuButton b(TestFont());
    b.bounds = {0, 0, 100, 30};
    EXPECT_TRUE(b.SetAttribute("text", "Tools"));
    EXPECT_FALSE(b.SetAttribute("items", "x"));
    b.focused = true;
    b.hovered = true;
    RecordingCanvas c;
    b.Paint(c);
    EXPECT_EQ(c.texts, (std::vector<std::u16string>{u"Tools"}));
    EXPECT_EQ(c.drawn[2].kind, "Text");
    // The text box ends at 82 of the 100-unit width, leaving the right part for the arrow strokes.
    EXPECT_EQ(c.drawn[2].rect, (RectF{0, 0, 82, 30}));
    EXPECT_EQ(c.drawn[1].color, Color::Rgb(255, 255, 255, 30));        // hovered
    // The focus frame is inset 2.5 on each side.
    EXPECT_EQ(c.drawn.back().rect, (RectF{2.5f, 2.5f, 97.5f, 27.5f})); // focus frame
    EXPECT_EQ(c.drawn.back().color, GetTheme().accentText);

    // Disabled: the disabled push button's face, border and text, neither hover nor focus.
    b.enabled = false;
    RecordingCanvas d;
    b.Paint(d);
    const ThemePalette& theme = GetTheme();
    ASSERT_EQ(d.drawn.size(), 5u); // face, border, text, two arrow strokes
    // Disabled, the face uses the field colour and both the text and the arrow use text3.
    EXPECT_EQ(d.drawn[0].color, theme.field);
    EXPECT_EQ(d.drawn[1].color, theme.border);
    EXPECT_EQ(d.drawn[1].strokeWidth, 1);
    EXPECT_EQ(d.drawn[2].color, theme.text3);
    EXPECT_EQ(d.drawn[4].color, theme.text3);
}

TEST(MenuBar, EntriesOpenTheirMenusUnderThemselves) {
    MenuLog log;
    Placed<FxMenuBar> p({30, 40, 330, 70});
    FxMenuBar& bar = *p.widget;
    bar.SetEntries(
        {{u"File", {Entry(u"Open"), Entry(u"Quit")}}, {u"Empty", {}}, {u"Help", {Entry(u"About")}}});
    // entryRects is filled in by Paint, so before the first paint no point hits an entry and a
    // press does nothing.
    EXPECT_EQ(bar.ItemAt({10, 10}), -1); // before the first paint
    bar.OnMouseDown({10, 10}, MouseButton::Left);
    EXPECT_TRUE(log.shown.empty());

    RecordingCanvas c;
    bar.Paint(c);
    // "File" 28 wide + 20 from x = 4, then "Empty" 35 + 20, then "Help".
    EXPECT_EQ(bar.entryRects, (std::vector<RectF>{{4, 0, 52, 30}, {52, 0, 107, 30}, {107, 0, 155, 30}}));
    // A rectangle includes its left and top edges but not its right and bottom ones: (51.9, 29.9)
    // is in File, while (52, 30) is in no entry.
    EXPECT_EQ(bar.ItemAt({51.9f, 29.9f}), 0);
    EXPECT_EQ(bar.ItemAt({52, 30}), -1);
    EXPECT_EQ(bar.ItemAt({200, 10}), -1);

    bar.OnMouseDown({60, 10}, MouseButton::Left); // no items: nothing, no mark
    bar.OnMouseDown({120, 10}, MouseButton::Right);
    EXPECT_TRUE(log.shown.empty());
    EXPECT_EQ(bar.openEntry, -1);
    bar.OnMouseDown({120, 10}, MouseButton::Left);
    ASSERT_EQ(log.shown.size(), 1u);
    // The anchor is Help's rect {107, 0, 155, 30} moved by the bar's origin (30, 40).
    EXPECT_EQ(log.shown[0].anchor, (RectF{137, 40, 185, 70}));
    EXPECT_EQ(log.shown[0].texts, (std::vector<std::u16string>{u"About"}));
    EXPECT_EQ(bar.openEntry, 2); // stays marked: the bar is not told when the menu closes

    bar.OnMouseMove({10, 10});
    // Hover follows the pointer and clears on leave, while openEntry is left as it was.
    EXPECT_EQ(bar.hover, 0);
    bar.OnMouseLeave();
    EXPECT_EQ(bar.hover, -1);
    EXPECT_EQ(bar.openEntry, 2);
}

} // namespace
} // namespace duic
