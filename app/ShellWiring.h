#pragma once

#include "app/TrayIcon.h"

#include <string>

namespace duic {
class Win32Window;
}
struct AppCallbacks;
class FloatingWindow;
class HopvaneView;

// The AppCallbacks members over the real windows and the tray: showing and hiding the main
// window and the floating one, the exit (tray first, then the windows), and the floating
// window's shown state kept in showFloatingOnStartup. A floating window that is null or
// was closed for good (Alt+F4 destroys it) makes its members do nothing. The objects must
// outlive the callbacks. UI thread only.
void WireAppCallbacks(AppCallbacks& callbacks, duic::Win32Window& main, FloatingWindow* floating,
                      TrayIcon& tray);

// The tray's click, menu and command callables over AppCallbacks.
TrayIconCallbacks MakeTrayCallbacks(AppCallbacks& callbacks);

// The tray menu's labels say whether each window is shown: every show or hide of either
// window, however it came about, refreshes the menu. After both windows are created; the
// handlers do nothing once the tray object is gone.
void TrayMenuFollowsWindows(TrayIcon& tray, duic::Win32Window& main, FloatingWindow* floating);

// Whether a window is shown (an iconified one counts as shown, as the tray menu says
// "hide" for it).
bool IsWindowShown(const duic::Win32Window& window);

// The floating box's query: trimmed of spaces and tabs (nothing more happens when none is
// left), put first in the history, run in the main window, which comes to the front; the
// drive selected there is kept as the drive filter and the settings are saved.
void SubmitFloatingSearch(const std::u16string& text, FloatingWindow& floating, duic::Win32Window& main,
                          HopvaneView& view, const std::u16string& settingsPath);
