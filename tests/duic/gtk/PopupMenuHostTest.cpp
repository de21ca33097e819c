#include "duic/platform/gtk/PopupMenuHost.h"
#include "duic/core/Hooks.h"
#include "duic/core/Widget.h"
#include "duic/core/WidgetHost.h"
#include "duic/core/WidgetWindowDelegate.h"
#include "duic/platform/gtk/MessageLoop.h"
#include "duic/platform/gtk/Win32Window.h"
#include "duic/render/RenderDevice.h"
#include "duic/widgets/FxMenuButton.h"
#include "duic/widgets/FxPopupMenu.h"
#include "tests/duic/gtk/DisplayFixture.h"
#include "tests/duic/gtk/ServerState.h"

#include <memory>
#include <string>
#include <vector>

namespace duic {
namespace {

using testing_support::SpinUntil;
using testing_support::XDo;

// Opens the menu it is given under a right press, as the result view does.
class MenuOpener : public Widget {
public:
    std::vector<MenuItemDesc> items;
    int presses = 0;
    void OnMouseDown(PointF p, MouseButton button) override {
        ++presses;
        if (button == MouseButton::Right && ShowPopupMenuHook)
            ShowPopupMenuHook({p.x, p.y, p.x + 1, p.y + 1}, items);
    }
};

// A window whose whole client area is one MenuOpener.
struct OpenerWindow {
    explicit OpenerWindow(IRenderDevice* device) : host(std::make_unique<MenuOpener>()), delegate(&host) {
        window = std::make_unique<Win32Window>(device, &delegate);
        opener = static_cast<MenuOpener*>(host.root());
        host.SetRepaintCallback([this] { window->Invalidate(); });
    }
    bool Create(int w, int h) {
        if (!window->Create(u"menus", w, h, true)) return false;
        return SpinUntil([&] { return window->handle() && gtk_widget_get_mapped(window->handle()); });
    }
    // The client origin on the screen.
    void Origin(int& x, int& y) const {
        gdk_window_get_origin(gtk_widget_get_window(window->handle()), &x, &y);
    }
    WidgetHost host;
    WidgetWindowDelegate delegate;
    std::unique_ptr<Win32Window> window;
    MenuOpener* opener = nullptr;
};

MenuItemDesc Entry(std::u16string text, std::function<void()> action = {}) {
    MenuItemDesc item;
    item.text = std::move(text);
    item.action = std::move(action);
    return item;
}

class PopupMenuHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing_support::StartGtk()) GTEST_SKIP() << "no display";
        if (!XDo("version")) GTEST_SKIP() << "no xdotool";
        device = CreateCairoRenderDevice();
        font = device->CreateFont(FontDesc{u"DejaVu Sans", 13});
        owner = std::make_unique<OpenerWindow>(device.get());
        ASSERT_TRUE(owner->Create(500, 400));
        InstallPopupMenuHost(*owner->window, owner->host, device.get(), font);
        root = PopupMenuWindow(false);
        sub = PopupMenuWindow(true);
        ASSERT_TRUE(root && sub);
        scale = GetProcessScale();
    }

    // A right press at a point of a window's client area, in logical units.
    void RightPressAt(const OpenerWindow& w, int x, int y) {
        int ox = 0, oy = 0;
        w.Origin(ox, oy);
        ASSERT_TRUE(XDo("mousemove " + std::to_string(ox + int(x * scale)) + " " +
                        std::to_string(oy + int(y * scale)) + " click 3"));
    }
    // Moves to (and optionally clicks) a point of a menu window, in its logical units.
    void PointInMenu(Win32Window* menu, float x, float y, bool click) {
        int ox = 0, oy = 0;
        gdk_window_get_origin(gtk_widget_get_window(menu->handle()), &ox, &oy);
        const std::string at =
            std::to_string(ox + int(x * scale)) + " " + std::to_string(oy + int(y * scale));
        ASSERT_TRUE(XDo("mousemove " + at + (click ? " click 1" : "")));
    }
    bool Shown(Win32Window* w) {
        return SpinUntil([&] { return w->popupShown() && gtk_widget_get_mapped(w->handle()); });
    }
    // A right press that opens the menu; true once the server shows it and the release of
    // the press has been handled.
    bool OpenMenuAt(const OpenerWindow& w, int x, int y) {
        RightPressAt(w, x, y);
        return SpinUntil([&] { return root->popupShown() && testing_support::Viewable(root->handle()); }) &&
               testing_support::Settle();
    }

    std::unique_ptr<IRenderDevice> device;
    Ref<Font> font;
    std::unique_ptr<OpenerWindow> owner;
    Win32Window* root = nullptr;
    Win32Window* sub = nullptr;
    float scale = 1;
};

TEST_F(PopupMenuHostTest, OpensBelowThePointerAndRunsTheChosenEntryAfterClosing) {
    std::vector<std::string> ran;
    MenuItemDesc separator;
    separator.separator = true;
    owner->opener->items = {Entry(u"one", [&] { ran.push_back(root->popupShown() ? "one shown" : "one"); }),
                            separator, Entry(u"two", [&] { ran.push_back("two"); })};
    ASSERT_TRUE(OpenMenuAt(*owner, 40, 30));

    int ox = 0, oy = 0, mx = 0, my = 0;
    owner->Origin(ox, oy);
    gdk_window_get_origin(gtk_widget_get_window(root->handle()), &mx, &my);
    EXPECT_EQ(mx, ox + int(40 * scale));
    EXPECT_EQ(my, oy + int(31 * scale));
    EXPECT_EQ(root->bufferWidth(), int(190 * scale));
    EXPECT_EQ(root->bufferHeight(), int((12 + 34 + 7 + 34) * scale));
    // The caller's array may go at once: the host works on its own copy.
    owner->opener->items.clear();

    PointInMenu(root, 60, 6 + 34 + 7 + 10, true);
    ASSERT_TRUE(SpinUntil([&] { return !ran.empty(); }));
    EXPECT_EQ(ran, std::vector<std::string>{"two"});
    EXPECT_FALSE(root->popupShown());

    // The first entry's action runs after the menu has gone.
    owner->opener->items = {Entry(u"one", [&] { ran.push_back(root->popupShown() ? "one shown" : "one"); })};
    ASSERT_TRUE(OpenMenuAt(*owner, 40, 30));
    PointInMenu(root, 60, 20, true);
    ASSERT_TRUE(SpinUntil([&] { return ran.size() == 2; }));
    EXPECT_EQ(ran[1], "one");
}

TEST_F(PopupMenuHostTest, SubmenuOpensOnHoverAndItsEntryClosesBothMenus) {
    int ran = 0;
    MenuItemDesc parent = Entry(u"more");
    parent.children = {Entry(u"deep", [&] { ++ran; }), Entry(u"deeper")};
    parent.children[0].children = {Entry(u"never")};
    owner->opener->items = {Entry(u"plain"), parent};
    ASSERT_TRUE(OpenMenuAt(*owner, 20, 20));

    PointInMenu(root, 60, 50, false);
    ASSERT_TRUE(Shown(sub));
    EXPECT_EQ(sub->bufferWidth(), int(150 * scale));
    // A submenu goes one level deep: its entries carry no children.
    FxPopupMenu* subMenu = PopupMenuWidget(true);
    ASSERT_EQ(subMenu->items.size(), 2u);
    EXPECT_TRUE(subMenu->items[0].children.empty());

    // Back onto the plain entry: the submenu closes, the root menu stays.
    PointInMenu(root, 60, 20, false);
    ASSERT_TRUE(SpinUntil([&] { return !sub->popupShown(); }));
    EXPECT_TRUE(root->popupShown());

    PointInMenu(root, 60, 50, false);
    ASSERT_TRUE(Shown(sub));
    ASSERT_TRUE(SpinUntil([&] { return testing_support::Viewable(sub->handle()); }));
    PointInMenu(sub, 40, 20, true);
    ASSERT_TRUE(SpinUntil([&] { return ran == 1; }));
    EXPECT_FALSE(sub->popupShown());
    EXPECT_FALSE(root->popupShown());
}

TEST_F(PopupMenuHostTest, PressInTheOwnerAndDeactivationCloseButAPressInTheMenuMarginDoesNot) {
    owner->opener->items = {Entry(u"a"), Entry(u"b")};
    ASSERT_TRUE(OpenMenuAt(*owner, 20, 20));

    PointInMenu(root, 60, 2, true); // the top margin
    ASSERT_TRUE(testing_support::Settle());
    EXPECT_TRUE(root->popupShown());

    // A left press in the owner window closes it before the press is routed.
    const int presses = owner->opener->presses;
    int ox = 0, oy = 0;
    owner->Origin(ox, oy);
    ASSERT_TRUE(XDo("mousemove " + std::to_string(ox + 300) + " " + std::to_string(oy + 300) + " click 1"));
    ASSERT_TRUE(SpinUntil([&] { return owner->opener->presses > presses; }));
    EXPECT_FALSE(root->popupShown());

    ASSERT_TRUE(OpenMenuAt(*owner, 20, 20));
    ASSERT_TRUE(owner->window->onActivateApp);
    owner->window->onActivateApp(true);
    EXPECT_TRUE(root->popupShown());
    owner->window->onActivateApp(false);
    EXPECT_FALSE(root->popupShown());

    ASSERT_TRUE(OpenMenuAt(*owner, 20, 20));
    ASSERT_TRUE(HidePopupMenuHook);
    HidePopupMenuHook();
    EXPECT_FALSE(root->popupShown());
}

TEST_F(PopupMenuHostTest, AMenuGoesWithTheWindowItWasOpenedFrom) {
    // A second window opens a menu whose action reaches into it.
    auto dialog = std::make_unique<OpenerWindow>(device.get());
    ASSERT_TRUE(dialog->Create(200, 150));
    bool ran = false;
    MenuOpener* target = dialog->opener;
    dialog->opener->items = {Entry(u"touch", [&ran, target] { ran = target->presses > 0; })};
    ASSERT_TRUE(OpenMenuAt(*dialog, 30, 30));
    int mx = 0, my = 0;
    gdk_window_get_origin(gtk_widget_get_window(root->handle()), &mx, &my);

    dialog.reset();
    EXPECT_FALSE(root->popupShown());
    EXPECT_TRUE(PopupMenuWidget(false)->items.empty());
    // Where the entry was, a click now reaches nothing.
    ASSERT_TRUE(XDo("mousemove " + std::to_string(mx + 40) + " " + std::to_string(my + 20) + " click 1"));
    ASSERT_TRUE(testing_support::Settle());
    EXPECT_FALSE(ran);

    // Menus opened from the owner go when the owner goes, and none opens afterwards.
    owner->opener->items = {Entry(u"a")};
    ASSERT_TRUE(OpenMenuAt(*owner, 20, 20));
    owner->window.reset();
    EXPECT_FALSE(root->popupShown());
    EXPECT_TRUE(PopupMenuWidget(false)->items.empty());
    ShowPopupMenuHook({0, 0, 1, 1}, {Entry(u"late")});
    EXPECT_FALSE(root->popupShown());
    EXPECT_TRUE(PopupMenuWidget(false)->items.empty());
}

TEST_F(PopupMenuHostTest, AMenuButtonInAnotherWindowOpensUnderItself) {
    // A second window, away from the owner, with a menu button at (30, 40).
    auto content = std::make_unique<Widget>();
    auto button = std::make_unique<FxMenuButton>(font);
    button->bounds = {30, 40, 130, 70};
    FxMenuButton* menuButton = static_cast<FxMenuButton*>(content->AddChild(std::move(button)));
    WidgetHost host(std::move(content));
    WidgetWindowDelegate delegate(&host);
    auto dialog = std::make_unique<Win32Window>(device.get(), &delegate);
    host.SetRepaintCallback([&] { dialog->Invalidate(); });
    ASSERT_TRUE(dialog->Create(u"dialog", 300, 200, true));
    ASSERT_TRUE(SpinUntil([&] { return gtk_widget_get_mapped(dialog->handle()); }));
    int ox = 0, oy = 0, dx = 0, dy = 0;
    owner->Origin(ox, oy);
    gtk_window_move(GTK_WINDOW(dialog->handle()), ox + 520, oy + 60);
    ASSERT_TRUE(SpinUntil([&] {
        gdk_window_get_origin(gtk_widget_get_window(dialog->handle()), &dx, &dy);
        return dx == ox + 520 && dy == oy + 60;
    }));
    bool ran = false;
    MenuItemDesc entry = Entry(u"run", [&ran] { ran = true; });
    menuButton->SetItems({entry});

    // A real click: the release inside the button opens the menu under its left-bottom corner.
    ASSERT_TRUE(XDo("mousemove " + std::to_string(dx + int(60 * scale)) + " " +
                    std::to_string(dy + int(50 * scale)) + " click 1"));
    ASSERT_TRUE(Shown(root));
    int mx = 0, my = 0;
    gdk_window_get_origin(gtk_widget_get_window(root->handle()), &mx, &my);
    EXPECT_EQ(mx, dx + int(30 * scale));
    EXPECT_EQ(my, dy + int(70 * scale));

    // The menu goes with its window; nothing of the button runs after that.
    dialog.reset();
    EXPECT_FALSE(root->popupShown());
    EXPECT_TRUE(PopupMenuWidget(false)->items.empty());
    EXPECT_FALSE(ran);
}

} // namespace
} // namespace duic
