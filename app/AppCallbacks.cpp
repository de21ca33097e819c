/*
 * Runs the shared window actions through the callables set on AppCallbacks, skipping any left
 * unset, and picks the tray labels from each window's current visibility. RequestExit sets
 * exitRequested before it calls exit, so a main-window close that exit triggers is no longer kept
 * in the tray.
 */
#include "app/AppCallbacks.h"

#include "config/Language.h"
#include "config/Settings.h"

namespace {

void Call(const std::function<void()>& fn) {
    if (fn) fn();
}

} // namespace

bool AppCallbacks::OnMainWindowClose() {
    if (exitRequested) return false;
    Call(hideMainWindow);
    // Without a floating window to show, the main window is still kept hidden.
    if (!showFloatingWindow) return true;
    if (GetSettings().showFloatingOnStartup) showFloatingWindow();
    return true;
}

void AppCallbacks::RequestExit() {
    exitRequested = true;
    Call(exit);
}

void AppCallbacks::OnTrayActivate() {
    Call(showMainWindow);
}

void AppCallbacks::ToggleMainWindow() {
    if (MainVisible())
        Call(hideMainWindow);
    else
        Call(showMainWindow);
}

void AppCallbacks::ToggleFloating() {
    const bool show = !FloatingVisible();
    Call(show ? showFloatingWindow : hideFloatingWindow);
    // The listener gets the state worked out before the toggle, not a fresh visibility query.
    if (onFloatingVisibilityChanged) onFloatingVisibilityChanged(show);
}

void AppCallbacks::HideFloating() {
    Call(hideFloatingWindow);
    if (onFloatingVisibilityChanged) onFloatingVisibilityChanged(false);
}

std::u16string AppCallbacks::TrayLabelMainWindow() const {
    return Tr(MainVisible() ? "tray_hide_window" : "tray_show_window");
}

std::u16string AppCallbacks::TrayLabelFloating() const {
    return Tr(FloatingVisible() ? "tray_hide_floating" : "tray_show_floating");
}

bool MainWindowCloseKeeps(AppCallbacks& callbacks, bool trayAdded, const AppSettings& settings) {
    if (!trayAdded || !settings.minimizeToTrayOnClose) return false;
    return callbacks.OnMainWindowClose();
}
