#pragma once

#include <functional>
#include <string>

struct AppSettings;

// The window actions that the tray menu, the main window's close rule and the floating
// window's close button share. The members are set once at start-up; every operation skips
// a member that is not set. UI thread only.
struct AppCallbacks {
    std::function<void()> showMainWindow;
    std::function<void()> hideMainWindow;
    std::function<bool()> isMainWindowVisible;
    // Takes the tray icon away first, then asks both windows to close.
    std::function<void()> exit;
    std::function<void()> showFloatingWindow;
    std::function<void()> hideFloatingWindow;
    std::function<bool()> isFloatingWindowVisible;
    std::function<void(bool visible)> onFloatingVisibilityChanged;
    bool exitRequested = false;

    // Close to the tray: hides the main window (showing the floating one when it is shown at
    // start-up) and returns true to keep it; false once the program is exiting.
    bool OnMainWindowClose();
    void RequestExit();
    void OnTrayActivate();
    void ToggleMainWindow();
    void ToggleFloating();
    void HideFloating();
    std::u16string TrayLabelMainWindow() const;
    std::u16string TrayLabelFloating() const;

private:
    bool MainVisible() const { return isMainWindowVisible && isMainWindowVisible(); }
    bool FloatingVisible() const { return isFloatingWindowVisible && isFloatingWindowVisible(); }
};

// The main window's close request; true keeps the window. Only a tray icon that is shown
// somewhere can take the window: without one, closing ends the program.
bool MainWindowCloseKeeps(AppCallbacks& callbacks, bool trayAdded, const AppSettings& settings);
