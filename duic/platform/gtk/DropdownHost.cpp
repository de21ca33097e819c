#include "duic/platform/gtk/DropdownHost.h"

#include "duic/core/Hooks.h"
#include "duic/core/WidgetHost.h"
#include "duic/core/WidgetWindowDelegate.h"
#include "duic/platform/gtk/Win32Window.h"
#include "duic/platform/gtk/WindowRegistry.h"
#include "duic/widgets/DropdownPlacement.h"
#include "duic/widgets/FxListBox.h"

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace duic {

namespace {

struct Host {
    Win32Window* owner = nullptr;
    WindowId ownerId = 0;
    WidgetHost* ownerHost = nullptr; // kept for the application; no operation reads it
    FxListBox* list = nullptr;
    std::unique_ptr<WidgetHost> host;
    std::unique_ptr<WidgetWindowDelegate> delegate;
    std::unique_ptr<Win32Window> window;
    // The top-level window whose control asked for the shown list, watched until it closes.
    GtkWidget* opener = nullptr;
    // Ends the list when the loop it was opened in has returned (a dialog's modal loop).
    GSource* loopWatch = nullptr;
    int openDepth = 0;
    // Counts openings, so that a callback that opens the next list keeps it open.
    uint64_t generation = 0;
};

Host* g_host = nullptr;

// Signal data of the owner's handlers; the opener's use the host itself.
gpointer OwnerTag() {
    return &g_host->ownerId;
}

bool OwnerAlive() {
    return g_host->owner && FindWindowById(g_host->ownerId) == g_host->owner && g_host->owner->handle();
}

void ForgetOpener() {
    if (g_host->opener) g_signal_handlers_disconnect_by_data(g_host->opener, g_host);
    g_host->opener = nullptr;
}

void StopLoopWatch() {
    if (!g_host->loopWatch) return;
    g_source_destroy(g_host->loopWatch);
    g_source_unref(g_host->loopWatch);
    g_host->loopWatch = nullptr;
}

// The list is closed: its callback, the opener and the loop watch go with it.
void DropList() {
    if (g_host->list) g_host->list->SetOnSelect({});
    ForgetOpener();
    StopLoopWatch();
}

void HideList() {
    if (!g_host) return;
    if (g_host->window) g_host->window->HidePopup();
    DropList();
}

// The window hid itself (an outside press, a broken grab) or was hidden by us.
void OnListUnmap(GtkWidget*, gpointer) {
    if (g_host) DropList();
}

void OnOpenerGone(GtkWidget*, gpointer) {
    HideList();
}

void OnOwnerUnmap(GtkWidget*, gpointer) {
    HideList();
}

void OnOwnerDestroy(GtkWidget* widget, gpointer) {
    HideList();
    g_signal_handlers_disconnect_by_data(widget, OwnerTag());
    g_host->owner = nullptr;
    g_host->ownerHost = nullptr;
}

// g_main_depth counts the dispatches under way. The list was opened inside a dispatch at
// openDepth, by the loop that prepares at openDepth - 1; a loop preparing below that means
// the loop of the opening (a dialog's) has returned.
bool OpeningLoopEnded() {
    return g_host && g_host->loopWatch && g_main_depth() < g_host->openDepth - 1;
}

gboolean LoopWatchPrepare(GSource*, gint* timeout) {
    *timeout = -1;
    return OpeningLoopEnded();
}

gboolean LoopWatchCheck(GSource*) {
    return OpeningLoopEnded();
}

gboolean LoopWatchDispatch(GSource*, GSourceFunc, gpointer) {
    HideList();
    return G_SOURCE_CONTINUE; // destroyed by HideList
}

GSourceFuncs g_loopWatchFuncs = {&LoopWatchPrepare, &LoopWatchCheck, &LoopWatchDispatch,
                                 nullptr,           nullptr,         nullptr};

void StartLoopWatch() {
    StopLoopWatch();
    g_host->openDepth = g_main_depth();
    g_host->loopWatch = g_source_new(&g_loopWatchFuncs, sizeof(GSource));
    g_source_attach(g_host->loopWatch, nullptr);
}

bool IsListWindow(GtkWidget* w) {
    return w && g_host->window && w == g_host->window->handle();
}

// The top-level window of the input event being handled, when it is a window of the program.
GtkWidget* EventWindow() {
    GtkWidget* found = nullptr;
    if (GdkEvent* ev = gtk_get_current_event()) {
        if (GdkWindow* w = gdk_event_get_window(ev)) {
            gpointer data = nullptr;
            gdk_window_get_user_data(gdk_window_get_toplevel(w), &data);
            if (data && GTK_IS_WINDOW(data)) found = GTK_WIDGET(data);
        }
        gdk_event_free(ev);
    }
    return found;
}

GtkWidget* ActiveWindow() {
    GtkWidget* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l && !found; l = l->next)
        if (gtk_window_is_active(GTK_WINDOW(l->data))) found = GTK_WIDGET(l->data);
    g_list_free(all);
    return found;
}

// The window whose client coordinates the anchor is in: the one the asking press went to
// (on X11 a click need not activate its window), else the active one, else the owner.
GtkWidget* ReferenceWindow() {
    GtkWidget* w = EventWindow();
    // A choice that opens the next list comes from the list window itself.
    if (IsListWindow(w)) w = g_host->opener;
    if (!w || IsListWindow(w)) w = ActiveWindow();
    if (!w || IsListWindow(w)) w = OwnerAlive() ? g_host->owner->handle() : nullptr;
    return w && gtk_widget_get_realized(w) ? w : nullptr;
}

void WatchOpener(GtkWidget* window) {
    if (window == g_host->opener) return;
    ForgetOpener();
    g_host->opener = window;
    g_signal_connect(window, "unmap", G_CALLBACK(&OnOpenerGone), g_host);
    g_signal_connect(window, "destroy", G_CALLBACK(&OnOpenerGone), g_host);
}

std::optional<ScreenRect> WorkAreaAt(GtkWidget* window, int x, int y) {
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(gtk_widget_get_display(window), x, y);
    if (!monitor) return std::nullopt;
    GdkRectangle r{};
    gdk_monitor_get_workarea(monitor, &r);
    if (r.width <= 0 || r.height <= 0) return std::nullopt;
    return ScreenRect{r.x, r.y, r.width, r.height};
}

void ShowDropdownList(const RectF& anchor, const std::vector<std::u16string>& items, int selected,
                      float itemHeight, float itemSpacing, std::function<void(int)> onChosen) {
    if (!g_host || !g_host->window || !g_host->window->handle() || items.empty()) return;
    // Copied first: the caller's array may be the one the closing list drops.
    std::vector<std::u16string> copy = items;
    GtkWidget* reference = ReferenceWindow();
    if (!reference) return;
    HideList();

    int originX = 0, originY = 0;
    gdk_window_get_origin(gtk_widget_get_window(reference), &originX, &originY);
    const float d = Win32Window::GetDpiScaleAt(originX, originY);
    // The anchor's left-bottom corner on the screen, where the list would open.
    const MenuWindowRect corner = PlaceDropdown(anchor, d, originX, originY, 1, 1, std::nullopt);
    const float e = Win32Window::GetDpiScaleAt(corner.x, corner.y);
    const float height = DropdownHeight(int(copy.size()), itemHeight, itemSpacing);
    const MenuWindowRect r =
        PlaceDropdown(anchor, d, originX, originY, e, height, WorkAreaAt(reference, corner.x, corner.y));

    FxListBox* list = g_host->list;
    // The pointer is over the opener, not the new list: no row is hovered until it moves
    // there, whatever the last list was left with.
    g_host->host->CancelCapture();
    g_host->host->OnMouseLeave();
    list->SetItemHeight(itemHeight);
    list->SetItems(std::move(copy));
    // Sized before the selection is scrolled into view, so that the row shows in the list
    // as it will be, also when the work area shortened it.
    g_host->host->SetScale(e);
    g_host->host->OnResize(r.width, r.height);
    list->SetSelectedIndex(selected);
    const uint64_t generation = ++g_host->generation;
    list->SetOnSelect([generation, chosen = std::move(onChosen)](int index) {
        // A copy: hiding drops the list's callback, and this one with it.
        const std::function<void(int)> fn = chosen;
        if (fn) fn(index);
        if (g_host && g_host->generation == generation) HideList();
    });
    WatchOpener(reference);
    StartLoopWatch();
    // In the opener's window group: a box's grab that leaves the opener usable (a tool popup
    // has a group of its own) leaves its list usable too.
    gtk_window_group_add_window(gtk_window_get_group(GTK_WINDOW(reference)),
                                GTK_WINDOW(g_host->window->handle()));
    g_host->window->ShowPopupAt(r.x, r.y, r.width, r.height, true);
}

} // namespace

void UninstallDropdownHost() {
    if (!g_host) return;
    HideList();
    ShowDropdownHook = nullptr;
    HideDropdownHook = nullptr;
    if (OwnerAlive()) g_signal_handlers_disconnect_by_data(g_host->owner->handle(), OwnerTag());
    // The window goes before the delegate and the host it calls into.
    if (g_host->window && g_host->window->handle())
        g_signal_handlers_disconnect_by_data(g_host->window->handle(), g_host);
    g_host->window.reset();
    g_host->delegate.reset();
    g_host->host.reset();
    delete g_host;
    g_host = nullptr;
}

void InstallDropdownHost(Win32Window& owner, WidgetHost& ownerHost, IRenderDevice* device, Ref<Font> font) {
    UninstallDropdownHost();
    g_host = new Host();
    g_host->owner = &owner;
    g_host->ownerId = owner.id();
    g_host->ownerHost = &ownerHost;
    if (GtkWidget* w = owner.handle()) {
        g_signal_connect(w, "unmap", G_CALLBACK(&OnOwnerUnmap), OwnerTag());
        g_signal_connect(w, "destroy", G_CALLBACK(&OnOwnerDestroy), OwnerTag());
    }

    auto list = std::make_unique<FxListBox>(std::move(font));
    g_host->list = list.get();
    g_host->host = std::make_unique<WidgetHost>(std::move(list));
    g_host->delegate = std::make_unique<WidgetWindowDelegate>(g_host->host.get());
    g_host->window = std::make_unique<Win32Window>(device, g_host->delegate.get());
    Win32Window* window = g_host->window.get();
    if (window->CreateMenuPopup(10, 10)) {
        gtk_window_set_type_hint(GTK_WINDOW(window->handle()), GDK_WINDOW_TYPE_HINT_DROPDOWN_MENU);
        g_signal_connect(window->handle(), "unmap", G_CALLBACK(&OnListUnmap), g_host);
    }
    g_host->host->SetRepaintCallback([window] { window->Invalidate(); });
    window->onActivateApp = [](bool active) {
        if (!active) HideList();
    };
    ShowDropdownHook = &ShowDropdownList;
    HideDropdownHook = &HideList;
}

Win32Window* DropdownWindow() {
    return g_host ? g_host->window.get() : nullptr;
}

FxListBox* DropdownList() {
    return g_host ? g_host->list : nullptr;
}

} // namespace duic
