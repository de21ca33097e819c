#include "duic/platform/gtk/PopupMenuHost.h"

#include "duic/core/Hooks.h"
#include "duic/core/Widget.h"
#include "duic/core/WidgetHost.h"
#include "duic/core/WidgetWindowDelegate.h"
#include "duic/platform/gtk/Win32Window.h"
#include "duic/platform/gtk/WindowRegistry.h"
#include "duic/widgets/FxPopupMenu.h"
#include "duic/widgets/MenuPlacement.h"

#include <gtk/gtk.h>

#include <memory>
#include <optional>

namespace duic {

namespace {

// One menu window: the menu is the root of its own widget host.
struct MenuSet {
    FxPopupMenu* menu = nullptr;
    std::unique_ptr<WidgetHost> host;
    std::unique_ptr<WidgetWindowDelegate> delegate;
    std::unique_ptr<Win32Window> window;

    void Build(IRenderDevice* device, const Ref<Font>& font) {
        auto widget = std::make_unique<FxPopupMenu>(font);
        menu = widget.get();
        host = std::make_unique<WidgetHost>(std::move(widget));
        delegate = std::make_unique<WidgetWindowDelegate>(host.get());
        window = std::make_unique<Win32Window>(device, delegate.get());
        window->CreateMenuPopup(10, 10);
        Win32Window* w = window.get();
        host->SetRepaintCallback([w] { w->Invalidate(); });
    }
    // The window goes before the delegate and the host it calls into.
    void Reset() {
        window.reset();
        delegate.reset();
        host.reset();
        menu = nullptr;
    }
    void Hide() {
        if (window) window->HidePopup();
    }
    bool Exists() const { return window && window->handle(); }
};

struct Host {
    Win32Window* owner = nullptr;
    WindowId ownerId = 0;
    WidgetHost* ownerHost = nullptr;
    MenuSet root;
    MenuSet sub;
    MenuWindowRect rootRect;
    // The top-level window the shown menu was opened from, watched until it hides.
    GtkWidget* opener = nullptr;
};

Host* g_host = nullptr;

// Signal data of the owner's handlers, apart from the opener's (the host itself).
gpointer OwnerTag() {
    return &g_host->ownerId;
}

bool OwnerAlive() {
    return g_host->owner && FindWindowById(g_host->ownerId) == g_host->owner && g_host->owner->handle() &&
           g_host->ownerHost;
}

void HideAll() {
    g_host->sub.Hide();
    g_host->root.Hide();
}

// The window that asked for the menu has gone: nothing of it may run any more.
void DropMenus() {
    HideAll();
    if (g_host->root.menu) g_host->root.menu->Clear();
    if (g_host->sub.menu) g_host->sub.menu->Clear();
}

std::optional<ScreenRect> WorkAreaAt(GtkWidget* anyWindow, int x, int y) {
    GdkDisplay* display = anyWindow ? gtk_widget_get_display(anyWindow) : gdk_display_get_default();
    if (!display) return std::nullopt;
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
    if (!monitor) return std::nullopt;
    GdkRectangle r{};
    gdk_monitor_get_workarea(monitor, &r);
    if (r.width <= 0 || r.height <= 0) return std::nullopt;
    return ScreenRect{r.x, r.y, r.width, r.height};
}

void ForgetOpener() {
    if (g_host->opener) g_signal_handlers_disconnect_by_data(g_host->opener, g_host);
    g_host->opener = nullptr;
}

void OnOpenerUnmap(GtkWidget*, gpointer) {
    DropMenus();
}

void OnOpenerDestroy(GtkWidget*, gpointer) {
    DropMenus();
    ForgetOpener();
}

void OnOwnerDestroy(GtkWidget* widget, gpointer) {
    DropMenus();
    g_signal_handlers_disconnect_by_data(widget, OwnerTag());
    g_host->owner = nullptr;
    g_host->ownerHost = nullptr;
}

// The top-level window of the input event being handled, when it is one of ours other
// than the menus; else the owner window.
GtkWidget* CurrentOpener() {
    GtkWidget* found = nullptr;
    if (GdkEvent* ev = gtk_get_current_event()) {
        if (GdkWindow* w = gdk_event_get_window(ev)) {
            gpointer data = nullptr;
            gdk_window_get_user_data(gdk_window_get_toplevel(w), &data);
            if (data && GTK_IS_WINDOW(data)) found = GTK_WIDGET(data);
        }
        gdk_event_free(ev);
    }
    // A menu's own action that opens another menu keeps the window the first came from.
    if (found && (found == g_host->root.window->handle() || found == g_host->sub.window->handle()))
        return g_host->opener ? g_host->opener : g_host->owner->handle();
    return found ? found : g_host->owner->handle();
}

void WatchOpener(GtkWidget* window) {
    if (window == g_host->opener) return;
    ForgetOpener();
    if (!window) return;
    g_host->opener = window;
    g_signal_connect(window, "unmap", G_CALLBACK(&OnOpenerUnmap), g_host);
    g_signal_connect(window, "destroy", G_CALLBACK(&OnOpenerDestroy), g_host);
}

// The window whose widget tree holds the widget; null when it is in none.
Win32Window* WindowOf(const Widget* widget) {
    if (!widget || !widget->host) return nullptr;
    for (Win32Window* window : RegisteredWindows()) {
        auto* delegate = dynamic_cast<WidgetWindowDelegate*>(window->delegate());
        if (delegate && static_cast<IWidgetHostSink*>(delegate->host()) == widget->host && window->handle())
            return window;
    }
    return nullptr;
}

// Opens the root menu for an anchor in logical units of the window `frame`, whose widget
// host has the given scale; the menu goes with `opener`.
void ShowMenuIn(GtkWidget* frame, float s, GtkWidget* opener, const RectF& anchor,
                const std::vector<MenuItemDesc>& items) {
    // Copied first: the caller's array may live in the menu being rebuilt.
    const std::vector<MenuItemDesc> copy = items;
    int originX = 0, originY = 0;
    if (GdkWindow* gdkwin = gtk_widget_get_window(frame)) gdk_window_get_origin(gdkwin, &originX, &originY);
    const int px = int(s * anchor.left) + originX;
    const int py = int(s * anchor.bottom) + originY;
    const float c = Win32Window::GetDpiScaleAt(px, py);

    g_host->sub.Hide();
    FxPopupMenu* menu = g_host->root.menu;
    menu->Clear();
    for (const MenuItemDesc& item : copy) {
        if (item.separator) {
            menu->AddSeparator();
            continue;
        }
        menu->AddItem(item.text, item.action);
        menu->items.back().checked = item.checked;
        menu->items.back().children = item.children;
    }
    const MenuWindowRect r =
        PlaceRootMenu(anchor, s, originX, originY, c, menu->items, WorkAreaAt(frame, px, py));
    menu->bounds = {0, 0, kMenuWidth, MenuHeight(menu->items)};
    g_host->rootRect = r;
    g_host->root.host->SetScale(c);
    g_host->root.host->OnResize(r.width, r.height);
    WatchOpener(opener);
    g_host->root.window->ShowPopupAt(r.x, r.y, r.width, r.height, false);
}

void ShowPopupMenu(const RectF& anchor, const std::vector<MenuItemDesc>& items) {
    if (!OwnerAlive() || !g_host->root.Exists()) return;
    ShowMenuIn(g_host->owner->handle(), g_host->ownerHost->GetScale(), CurrentOpener(), anchor, items);
}

void ShowWidgetMenu(const Widget* from, const RectF& anchor, const std::vector<MenuItemDesc>& items) {
    if (!OwnerAlive() || !g_host->root.Exists()) return;
    Win32Window* window = WindowOf(from);
    if (!window || window == g_host->root.window.get() || window == g_host->sub.window.get()) {
        ShowPopupMenu(anchor, items);
        return;
    }
    ShowMenuIn(window->handle(), from->host->GetScale(), window->handle(), anchor, items);
}

void ShowSubmenu(const RectF& anchor, const std::vector<MenuItemDesc>& items) {
    if (!g_host->root.Exists() || !g_host->sub.Exists()) return;
    const std::vector<MenuItemDesc> copy = items;
    const float a = g_host->root.host->GetScale();
    FxPopupMenu* menu = g_host->sub.menu;
    menu->Clear();
    for (const MenuItemDesc& item : copy) {
        if (item.separator) {
            menu->AddSeparator();
            continue;
        }
        // Children are not copied: submenus go one level deep.
        std::function<void()> action = item.action;
        menu->AddItem(item.text, [action] {
            HideAll();
            if (action) action();
        });
        menu->items.back().checked = item.checked;
    }
    const MenuWindowRect r =
        PlaceSubmenu(anchor, a, g_host->rootRect.x, g_host->rootRect.y, menu->items,
                     WorkAreaAt(g_host->root.window->handle(), g_host->rootRect.x, g_host->rootRect.y));
    menu->bounds = {0, 0, kSubmenuWidth, MenuHeight(menu->items)};
    g_host->sub.host->SetScale(a);
    g_host->sub.host->OnResize(r.width, r.height);
    g_host->sub.window->ShowPopupAt(r.x, r.y, r.width, r.height, false);
}

} // namespace

void InstallPopupMenuHost(Win32Window& owner, WidgetHost& ownerHost, IRenderDevice* device, Ref<Font> font) {
    if (!g_host) {
        g_host = new Host();
    } else {
        // Moving to another owner: the old one no longer closes the menus.
        DropMenus();
        ForgetOpener();
        if (OwnerAlive()) {
            g_signal_handlers_disconnect_by_data(g_host->owner->handle(), OwnerTag());
            g_host->owner->onActivateApp = nullptr;
        }
    }
    g_host->owner = &owner;
    g_host->ownerId = owner.id();
    g_host->ownerHost = &ownerHost;
    if (owner.handle()) g_signal_connect(owner.handle(), "destroy", G_CALLBACK(&OnOwnerDestroy), OwnerTag());

    g_host->root.Reset();
    g_host->root.Build(device, font);
    g_host->root.menu->SetOnClose([] { HideAll(); });
    owner.onActivateApp = [](bool active) {
        if (!active) HideAll();
    };
    ownerHost.mouseDownHook = [] { HideAll(); };
    ShowPopupMenuHook = &ShowPopupMenu;
    ShowWidgetMenuHook = &ShowWidgetMenu;

    g_host->sub.Reset();
    g_host->sub.Build(device, font);
    g_host->sub.menu->SetOnClose([] { g_host->sub.Hide(); });
    ShowSubmenuHook = &ShowSubmenu;
    HideSubmenuHook = [] { g_host->sub.Hide(); };
    HidePopupMenuHook = [] { HideAll(); };
}

Win32Window* PopupMenuWindow(bool submenu) {
    if (!g_host) return nullptr;
    return (submenu ? g_host->sub : g_host->root).window.get();
}

FxPopupMenu* PopupMenuWidget(bool submenu) {
    if (!g_host) return nullptr;
    return (submenu ? g_host->sub : g_host->root).menu;
}

} // namespace duic
