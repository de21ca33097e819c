/*
 * Fills the app's callback slots and the tray's callables with lambdas over the main window, the
 * floating window and the tray icon, and carries out the floating box's submit. Nothing is owned
 * here: each lambda holds references or pointers only. A null floating window leaves the three
 * floating slots as they were.
 */
#include "app/ShellWiring.h"

#include "app/AppCallbacks.h"
#include "app/FloatingWindow.h"
#include "app/SearchHistory.h"
#include "app/TrayMenu.h"
#include "config/Settings.h"
#include "duic/platform/gtk/Win32Window.h"
#include "view/HopvaneView.h"

#include <gtk/gtk.h>

bool IsWindowShown(const duic::Win32Window& window) {
    return window.handle() && gtk_widget_get_visible(window.handle());
}

void WireAppCallbacks(AppCallbacks& callbacks, duic::Win32Window& main, FloatingWindow* floating,
                      TrayIcon& tray) {
    callbacks.showMainWindow = [&main] { main.ShowAndActivate(); };
    callbacks.hideMainWindow = [&main] { main.Hide(); };
    callbacks.isMainWindowVisible = [&main] { return IsWindowShown(main); };
    callbacks.exit = [&main, &tray, floating] {
        // Before any window goes: no icon may be left behind while the program ends.
        tray.Remove();
        // The floating window goes before the main one, and both go after the icon.
        if (floating) floating->window().Close();
        main.Close();
    };
    if (!floating) return;
    callbacks.showFloatingWindow = [floating] {
        // A floating window closed for good makes this return early, and the saved start-up choice
        // stays untouched.
        if (!floating->exists()) return;
        floating->Show();
        GetSettings().showFloatingOnStartup = true;
    };
    callbacks.hideFloatingWindow = [floating] {
        if (!floating->exists()) return;
        floating->window().Hide();
        GetSettings().showFloatingOnStartup = false;
    };
    callbacks.isFloatingWindowVisible = [floating] { return IsWindowShown(floating->window()); };
}

TrayIconCallbacks MakeTrayCallbacks(AppCallbacks& callbacks) {
    TrayIconCallbacks tray;
    tray.activate = [&callbacks] { callbacks.OnTrayActivate(); };
    tray.menuProvider = [&callbacks] { return BuildTrayMenu(callbacks); };
    tray.command = [&callbacks](uint32_t id) { RunTrayCommand(callbacks, id); };
    return tray;
}

void TrayMenuFollowsWindows(TrayIcon& tray, duic::Win32Window& main, FloatingWindow* floating) {
    using Refresher = std::function<void()>;
    // Each connection owns a heap copy of the guarded refresher, and the destroy notify deletes it
    // when the signal goes.
    const auto follow = [&tray](duic::Win32Window& window) {
        // A window without a handle gets no handler, so its shows and hides never refresh the
        // menu.
        if (!window.handle()) return;
        // Dropped with the window.
        g_signal_connect_data(
            window.handle(), "notify::visible", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer refresh) {
                (*static_cast<Refresher*>(refresh))();
            }),
            new Refresher(tray.MenuRefresher()),
            +[](gpointer refresh, GClosure*) { delete static_cast<Refresher*>(refresh); }, GConnectFlags(0));
    };
    follow(main);
    if (floating) follow(floating->window());
}

void SubmitFloatingSearch(const std::u16string& text, FloatingWindow& floating, duic::Win32Window& main,
                          HopvaneView& view, const std::u16string& settingsPath) {
    const std::u16string query = TrimQuery(text);
    // A query of only blanks ends here. For example, " \t " trims to empty, so the history and the
    // settings stay as they were.
    if (query.empty()) return;
    AppSettings& settings = GetSettings();
    AddToHistory(settings.history, query);
    // The history is updated first, so the floating box shows the new list with this query on top.
    floating.ShowSubmitted(settings.history);
    main.ShowAndActivate();
    view.SetQueryText(query);
    settings.filterDrive = view.SelectedDriveRoot();
    // Saving comes last, so the file holds both the new history and the drive filter.
    SaveSettings(settingsPath);
}
