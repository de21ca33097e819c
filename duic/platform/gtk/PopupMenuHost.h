#pragma once

#include "duic/render/RefCounted.h"
#include "duic/render/Resources.h"

namespace duic {

class FxPopupMenu;
class IRenderDevice;
class WidgetHost;
class Win32Window;

// The process-wide host of the toolkit's popup menus: two menu windows (the root menu and
// one level of submenu) that serve ShowPopupMenuHook, ShowWidgetMenuHook, ShowSubmenuHook,
// HideSubmenuHook and HidePopupMenuHook. Anchors of the root menu are in the owner window's
// logical client coordinates, or in those of the window that holds the widget asking. The menus close after a
// choice, on a press in the owner window, when another application becomes active, through the hide hook, and
// when the window the menu was opened from is hidden or destroyed; then their entries are dropped, so no
// action of a closed window can run. UI thread only.
//
// Built once and kept until the process ends; a later call moves it to another owner
// (the tests' windows) with fresh menu windows on the given device.
void InstallPopupMenuHost(Win32Window& owner, WidgetHost& ownerHost, IRenderDevice* device, Ref<Font> font);

// The menu windows and their menus; null before InstallPopupMenuHost.
Win32Window* PopupMenuWindow(bool submenu);
FxPopupMenu* PopupMenuWidget(bool submenu);

} // namespace duic
