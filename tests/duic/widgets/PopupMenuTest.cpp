#include "duic/core/Hooks.h"
#include "duic/render/RenderDevice.h"
#include "duic/widgets/FxPopupMenu.h"
#include "duic/widgets/MenuPlacement.h"
#include "tests/support/RecordingCanvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace duic {
namespace {

MenuItemDesc Entry(std::u16string text, std::function<void()> action = {}) {
    MenuItemDesc item;
    item.text = std::move(text);
    item.action = std::move(action);
    return item;
}

MenuItemDesc Separator() {
    MenuItemDesc item;
    item.separator = true;
    return item;
}

MenuItemDesc Parent(std::u16string text, std::vector<MenuItemDesc> children) {
    MenuItemDesc item = Entry(std::move(text));
    item.children = std::move(children);
    return item;
}

TEST(MenuGeometry, ThreeEntriesAndASeparatorAreSizedForTheMonitorScale) {
    const std::vector<MenuItemDesc> items{Entry(u"a"), Separator(), Entry(u"b"), Entry(u"c")};
    EXPECT_FLOAT_EQ(MenuHeight(items), 121);
    const MenuWindowRect r = PlaceRootMenu({100, 50, 101, 51}, 1.0f, 0, 0, 1.5f, items, std::nullopt);
    EXPECT_EQ(r, (MenuWindowRect{100, 51, 285, 181}));
}

TEST(MenuGeometry, ItemAtYFindsOrdinaryEntriesOnly) {
    FxPopupMenu menu(nullptr);
    menu.items = {Entry(u"a"), Entry(u"b"), Separator(), Entry(u"c")};
    const struct {
        float y;
        int item;
    } cases[] = {{5.9f, -1},  {6, 0},  {39.9f, 0},  {40, 1},  {74, -1},
                 {80.9f, -1}, {81, 3}, {114.9f, 3}, {115, -1}};
    for (const auto& c : cases) EXPECT_EQ(menu.ItemAtY(c.y), c.item) << c.y;
}

TEST(MenuGeometry, RootMenuStaysInsideTheWorkArea) {
    const std::vector<MenuItemDesc> items{Entry(u"a"), Entry(u"b")}; // 80 high
    const ScreenRect work{0, 0, 1000, 700};
    const struct {
        RectF anchor;
        float ownerScale;
        MenuWindowRect expected;
    } cases[] = {
        // Plain: below the anchor's left-bottom corner, offset by the client origin.
        {{10, 20, 11, 21}, 1, {110, 221, 190, 80}},
        // Near the right edge: the right edges meet.
        {{850, 20, 851, 21}, 1, {810, 221, 190, 80}},
        // Near the bottom: opens upwards, its bottom at the anchor's top.
        {{10, 450, 11, 451}, 1, {110, 570, 190, 80}},
        // Both at once, anchors scaled by the owner.
        {{450, 250, 451, 251}, 2, {810, 620, 190, 80}},
    };
    for (const auto& c : cases) {
        const MenuWindowRect r = PlaceRootMenu(c.anchor, c.ownerScale, 100, 200, 1.0f, items, work);
        EXPECT_EQ(r, c.expected) << c.anchor.left << "," << c.anchor.top;
    }
    // Above a work area that starts lower, the top is raised to it.
    const MenuWindowRect high = PlaceRootMenu({0, 0, 1, 1}, 1, 0, 0, 1, items, ScreenRect{0, 30, 1000, 50});
    EXPECT_EQ(high.y, 30);
}

TEST(MenuGeometry, SubmenuOpensLeftPastTheEdgeAndKeepsItsTopInside) {
    const std::vector<MenuItemDesc> items{Entry(u"a"), Entry(u"b"), Entry(u"c")}; // 114 high
    const ScreenRect work{0, 0, 1000, 700};
    const RectF entry{0, 40, 190, 74};
    // Room on the right: two pixels right of the parent entry.
    EXPECT_EQ(PlaceSubmenu(entry, 1, 100, 200, items, work), (MenuWindowRect{292, 240, 150, 114}));
    // 890 + 2 + 150 passes 1000 - 20: opens left, two pixels away.
    EXPECT_EQ(PlaceSubmenu(entry, 1, 700, 200, items, work), (MenuWindowRect{548, 240, 150, 114}));
    // Near the bottom the top moves up so that the whole submenu shows.
    EXPECT_EQ(PlaceSubmenu(entry, 1, 100, 600, items, work).y, 700 - 114);
    // Scaled by the root menu's scale.
    EXPECT_EQ(PlaceSubmenu(entry, 2, 0, 0, items, work), (MenuWindowRect{382, 80, 300, 228}));
}

// Records the submenu hooks while a test runs.
class PopupMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        ShowSubmenuHook = [this](const RectF& anchor, const std::vector<MenuItemDesc>& items) {
            std::string names;
            for (const MenuItemDesc& i : items) names += std::string(i.text.begin(), i.text.end());
            calls.push_back("show " + names + " " + testing_support::RecordingCanvas::Rect(anchor));
        };
        HideSubmenuHook = [this] { calls.push_back("hide"); };
    }
    void TearDown() override {
        ShowSubmenuHook = nullptr;
        HideSubmenuHook = nullptr;
    }
    std::vector<std::string> calls;
};

TEST_F(PopupMenuTest, HoverOpensReplacesAndClosesSubmenus) {
    FxPopupMenu menu(nullptr);
    menu.bounds = {0, 0, 190, 200};
    menu.items = {Parent(u"A", {Entry(u"x"), Entry(u"y")}), Separator(), Entry(u"B"),
                  Parent(u"C", {Entry(u"z")})};
    // A (6..40) opens its submenu at once, anchored on the entry's full width.
    menu.OnMouseMove({50, 20});
    EXPECT_EQ(menu.openSubmenu, 0);
    // The separator (40..47) keeps it; so does leaving the menu.
    menu.OnMouseMove({50, 43});
    menu.OnMouseLeave();
    EXPECT_EQ(menu.hover, -1);
    EXPECT_EQ(menu.openSubmenu, 0);
    // B (47..81) has no children: the submenu closes.
    menu.OnMouseMove({50, 60});
    EXPECT_EQ(menu.openSubmenu, -1);
    // C (81..115) opens its own; moving back to A replaces it.
    menu.OnMouseMove({50, 90});
    menu.OnMouseMove({50, 10});
    EXPECT_EQ(menu.openSubmenu, 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"show xy 0 6 190 40", "hide", "show z 0 81 190 115", "hide",
                                               "show xy 0 6 190 40"}));
    // A second click on the open entry closes its submenu; another opens it again.
    calls.clear();
    menu.OnMouseUp({50, 10}, MouseButton::Left);
    menu.OnMouseUp({50, 10}, MouseButton::Left);
    EXPECT_EQ(calls, (std::vector<std::string>{"hide", "show xy 0 6 190 40"}));
}

TEST_F(PopupMenuTest, WithoutTheSubmenuHookNothingCountsAsOpen) {
    ShowSubmenuHook = nullptr;
    FxPopupMenu menu(nullptr);
    menu.items = {Parent(u"A", {Entry(u"x")})};
    menu.OnMouseMove({50, 20});
    EXPECT_EQ(menu.hover, 0);
    EXPECT_EQ(menu.openSubmenu, -1);
}

TEST_F(PopupMenuTest, ReleaseClosesFirstThenRunsTheAction) {
    FxPopupMenu menu(nullptr);
    std::vector<std::string> order;
    menu.SetOnClose([&] { order.push_back("close"); });
    menu.items = {Entry(u"empty"), Entry(u"run", [&] { order.push_back("run"); })};

    // The right button and points outside any entry do nothing.
    menu.OnMouseUp({50, 50}, MouseButton::Right);
    menu.OnMouseUp({50, 2}, MouseButton::Left);
    EXPECT_TRUE(order.empty());

    // An empty action still closes the menu.
    menu.OnMouseUp({50, 10}, MouseButton::Left);
    EXPECT_EQ(order, (std::vector<std::string>{"close"}));

    order.clear();
    menu.OnMouseUp({50, 50}, MouseButton::Left);
    EXPECT_EQ(order, (std::vector<std::string>{"close", "run"}));
}

TEST_F(PopupMenuTest, AnActionThatReplacesTheEntriesStillRuns) {
    FxPopupMenu menu(nullptr);
    int ran = 0;
    // Closing empties the menu and the action opens another one in its place.
    menu.SetOnClose([&] { menu.Clear(); });
    menu.items = {Entry(u"again", [&] {
        ++ran;
        menu.AddItem(u"next", [&] { ran += 10; });
    })};
    menu.OnMouseUp({50, 10}, MouseButton::Left);
    EXPECT_EQ(ran, 1);
    ASSERT_EQ(menu.items.size(), 1u);
    EXPECT_EQ(menu.items[0].text, u"next");
    EXPECT_EQ(menu.hover, -1);
}

TEST_F(PopupMenuTest, PaintsCheckMarksArrowsAndSeparators) {
    auto device = CreateCairoRenderDevice();
    FxPopupMenu menu(device->CreateFont(FontDesc{u"DejaVu Sans", 13}));
    menu.bounds = {0, 0, 190, 87};
    MenuItemDesc parent = Parent(u"Parent", {Entry(u"x")});
    parent.checked = true;
    menu.items = {parent, Separator(), Entry(u"Plain")};
    menu.hover = 2;
    testing_support::RecordingCanvas canvas;
    menu.Paint(canvas);
    EXPECT_EQ(canvas.texts, (std::vector<std::u16string>{u"\u2713", u"Parent", u"Plain"}));
    const auto has = [&](const std::string& call) {
        return std::find(canvas.calls.begin(), canvas.calls.end(), call) != canvas.calls.end();
    };
    EXPECT_TRUE(has("Line 8 43.5 182 43.5"));      // the separator
    EXPECT_TRUE(has("Line 173.6 20.28 180.4 23")); // the submenu arrow of the first entry
    EXPECT_TRUE(has("RoundRect 3 47 187 81"));     // the hovered third entry
}

} // namespace
} // namespace duic
