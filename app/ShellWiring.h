#pragma once

#include "app/TrayIcon.h"

namespace duic {
class Win32Window;
}
struct AppCallbacks;
class FloatingWindow;

// The AppCallbacks members over the real windows and the tray: showing and hiding the main
// window and the floating one, the exit (tray first, then the windows), and the floating
// window's shown state kept in showFloatingOnStartup. A floating window that is null or
// was closed for good (Alt+F4 destroys it) makes its members do nothing. The objects must
// outlive the callbacks. UI thread only.
void WireAppCallbacks(AppCallbacks& callbacks, duic::Win32Window& main, FloatingWindow* floating,
                      TrayIcon& tray);

// The tray's click, menu and command callables over AppCallbacks.
TrayIconCallbacks MakeTrayCallbacks(AppCallbacks& callbacks);

// Whether a window is shown (an iconified one counts as shown, as the tray menu says
// "hide" for it).
bool IsWindowShown(const duic::Win32Window& window);
