/*
 * Exercises the tab control's selection, hover, fade-in of the chosen page and painting, all
 * through the shared AnimationScheduler, which the tests advance by hand with Tick. TwoPages
 * builds a 300 by 200 control with two titled pages laid out once and records each index passed to
 * onSelect. Tabs are 96 wide in a 32-high strip above the pages. Page counts its repaints, so a
 * fade reaching a page after it is gone would show.
 */
#include "duic/core/Animation.h"
#include "duic/core/Theme.h"
#include "duic/widgets/FxTabControl.h"
#include "tests/duic/widgets/WidgetKit.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace duic {
namespace {

using namespace widget_kit;

// A page that counts its repaints, so a fade reaching a destroyed page would show.
struct Page : FxTabPage {
    explicit Page(int* counter) : repaints(counter) {}
    void Paint(ICanvas&) override { ++*repaints; }
    int* repaints;
};

struct TwoPages {
    TwoPages() : tabs(TestFont()) {
        tabs.bounds = {0, 0, 300, 200};
        first = static_cast<FxTabPage*>(tabs.AddChild(std::make_unique<FxTabPage>()));
        second = static_cast<FxTabPage*>(tabs.AddChild(std::make_unique<FxTabPage>()));
        first->SetAttribute("title", "General");
        second->SetAttribute("title", "Advanced");
        tabs.SetOnSelect([this](int i) { selected.push_back(i); });
        tabs.RelayoutTree();
    }
    // Runs any pending fade to its end while the pages still exist, so the next case starts with
    // no animation left in the scheduler.
    ~TwoPages() { AnimationScheduler::Instance().Tick(1000); }

    FxTabControl tabs;
    FxTabPage* first;
    FxTabPage* second;
    std::vector<int> selected;
};

TEST(TabControl, FirstLayoutShowsPageZeroWithoutAFade) {
    TwoPages t;
    EXPECT_TRUE(t.first->visible);
    EXPECT_FALSE(t.second->visible);
    EXPECT_EQ(t.first->opacity, 1);
    // Pages fill the area below the 32-high strip.
    EXPECT_EQ(t.second->bounds, (RectF{0, 32, 300, 200}));
    EXPECT_FALSE(AnimationScheduler::Instance().HasAnimations());
}

TEST(TabControl, PressesInTheStripSelectAndFade) {
    const struct {
        PointF at;
        MouseButton button;
        int selected;  // afterwards
        bool reported; // onSelect called
    } cases[] = {
        {{100, 10}, MouseButton::Left, 1, true},   // 100 / 96 truncates to the second tab
        {{200, 10}, MouseButton::Left, 0, false},  // a third tab that has no page
        {{10, 32}, MouseButton::Left, 0, false},   // the page area, never the strip
        {{100, 10}, MouseButton::Right, 0, false}, // left button only
        {{10, 31}, MouseButton::Left, 0, false},   // the tab already selected
    };
    // Each case uses a fresh control. Only a left press on another tab that has a page selects it,
    // reports it and starts a fade, and visibility follows the selection at once.
    for (const auto& c : cases) {
        TwoPages t;
        t.tabs.OnMouseDown(c.at, c.button);
        EXPECT_EQ(t.tabs.selectedIndex, c.selected) << c.at.x << "," << c.at.y;
        EXPECT_EQ(t.selected.size(), c.reported ? 1u : 0u) << c.at.x << "," << c.at.y;
        EXPECT_EQ(AnimationScheduler::Instance().HasAnimations(), c.reported) << c.at.x << "," << c.at.y;
        EXPECT_EQ(t.first->visible, c.selected == 0);
        EXPECT_EQ(t.second->visible, c.selected == 1);
    }

    TwoPages t;
    // The new page starts at opacity 0 and fades in over 160 ticks.
    t.tabs.OnMouseDown({100, 10}, MouseButton::Left);
    EXPECT_EQ(t.selected, std::vector<int>{1});
    EXPECT_EQ(t.second->opacity, 0);
    AnimationScheduler::Instance().Tick(80); // half the time, eased: 1 - 0.5^3
    EXPECT_FLOAT_EQ(t.second->opacity, 0.875f);
    AnimationScheduler::Instance().Tick(80);
    EXPECT_EQ(t.second->opacity, 1);
    EXPECT_FALSE(AnimationScheduler::Instance().HasAnimations());
}

TEST(TabControl, HoverFollowsTabsThatHavePages) {
    TwoPages t;
    const struct {
        PointF at;
        int hovered;
    } moves[] = {{{20, 5}, 0}, {{150, 5}, 1}, {{250, 5}, -1}, {{150, 40}, -1}, {{95.9f, 0}, 0}};
    // Hover is the tab under the pointer inside the strip, or -1 past the last tab with a page or
    // below the strip; 95.9 / 96 truncates to the first tab.
    for (const auto& m : moves) {
        t.tabs.OnMouseMove(m.at);
        EXPECT_EQ(t.tabs.hoveredIndex, m.hovered) << m.at.x << "," << m.at.y;
    }
    t.tabs.OnMouseLeave();
    EXPECT_EQ(t.tabs.hoveredIndex, -1);
}

TEST(TabControl, DestroyedDuringTheFadeNothingCallsBack) {
    int repaints = 0;
    {
        FxTabControl tabs(nullptr);
        tabs.bounds = {0, 0, 300, 200};
        tabs.AddChild(std::make_unique<Page>(&repaints));
        tabs.AddChild(std::make_unique<Page>(&repaints));
        tabs.RelayoutTree();
        // The fade is still running when the control goes out of scope.
        tabs.OnMouseDown({100, 10}, MouseButton::Left);
        ASSERT_TRUE(AnimationScheduler::Instance().HasAnimations());
    }
    // Destroying the control removed its fade, so the later Tick reaches no destroyed page.
    EXPECT_FALSE(AnimationScheduler::Instance().HasAnimations());
    AnimationScheduler::Instance().Tick(200);

    // A page taken out of its control during the fade is as safe.
    FxTabControl tabs(nullptr);
    tabs.bounds = {0, 0, 300, 200};
    tabs.AddChild(std::make_unique<Page>(&repaints));
    tabs.AddChild(std::make_unique<Page>(&repaints));
    tabs.RelayoutTree();
    tabs.OnMouseDown({100, 10}, MouseButton::Left);
    // Removing the fading page takes its animation out of the scheduler.
    tabs.children.pop_back();
    EXPECT_FALSE(AnimationScheduler::Instance().HasAnimations());
    AnimationScheduler::Instance().Tick(200);
}

TEST(TabControl, PaintsTheStripTheFrameAndTitles) {
    PaletteScope light(false);
    const ThemePalette& theme = GetTheme();
    TwoPages t;
    // A plain Widget child adds a third tab without a title, so only two titles are drawn; at 250
    // wide that tab spans 192 to 288.
    t.tabs.AddChild(std::make_unique<Widget>()); // a third page, without a title
    t.tabs.bounds = {0, 0, 250, 200};            // the third tab runs past the edge
    t.tabs.OnMouseMove({150, 5});
    RecordingCanvas canvas;
    t.tabs.Paint(canvas);

    const std::vector<Drawn> rects = Kind(canvas, "Rect");
    ASSERT_EQ(rects.size(), 7u);
    // The rects come in order: strip, page area, frame offset by half a unit, selected tab, its
    // 2-high accent bar, hovered second tab, and third tab.
    EXPECT_EQ(rects[0].rect, (RectF{0, 0, 250, 32}));
    EXPECT_EQ(rects[0].color, theme.panel2);
    EXPECT_EQ(rects[1].color, theme.panel);
    EXPECT_EQ(rects[2].rect, (RectF{0.5f, 32.5f, 249.5f, 199.5f}));
    EXPECT_EQ(rects[2].color, theme.border);
    EXPECT_EQ(rects[3].color, theme.panel); // the selected tab
    EXPECT_EQ(rects[4].rect, (RectF{0, 30, 96, 32}));
    EXPECT_EQ(rects[4].color, theme.accent);
    EXPECT_EQ(rects[5].color, theme.rowHover);
    EXPECT_EQ(rects[6].rect, (RectF{192, 0, 288, 32}));
    EXPECT_EQ(rects[6].color, theme.panel2);

    const std::vector<Drawn> lines = Kind(canvas, "Line");
    ASSERT_EQ(lines.size(), 3u);
    // There is one separator per tab, the last at 288, past the right edge.
    EXPECT_EQ(lines[2].rect, (RectF{288, 5, 288, 27}));

    const std::vector<Drawn> texts = Kind(canvas, "Text");
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].text, u"General");
    EXPECT_EQ(texts[0].color, theme.accent);
    EXPECT_EQ(texts[0].flags, 0x22u);
    EXPECT_EQ(texts[1].color, theme.text2);
    EXPECT_EQ(texts[1].rect, (RectF{96, 0, 192, 32}));
}

TEST(TabControl, TitleIsTheOnlyAttributeOfAPage) {
    FxTabPage page;
    // The UTF-8 title is stored as UTF-16. Widget attributes such as width are still accepted,
    // unknown ones return false, and the control itself takes no title.
    EXPECT_TRUE(page.SetAttribute("title", "\xE5\xB8\xB8\xE8\xA7\x84"));
    EXPECT_EQ(page.title, u"\u5E38\u89C4");
    EXPECT_TRUE(page.SetAttribute("width", "10"));
    EXPECT_FALSE(page.SetAttribute("selected", "1"));
    FxTabControl tabs(nullptr);
    EXPECT_FALSE(tabs.SetAttribute("title", "x"));
}

} // namespace
} // namespace duic
