#pragma once

#include "duic/render/RefCounted.h"
#include "duic/render/Resources.h"

namespace duic {

class FxListBox;
class IRenderDevice;
class WidgetHost;
class Win32Window;

// The process-wide drop-down host: one menu-popup window holding a list box in item mode,
// serving ShowDropdownHook and HideDropdownHook. The list opens under its anchor (given in
// the logical client coordinates of the window that asked), kept inside the work area, holds
// the pointer and never takes the keyboard. It closes after a choice (the caller's callback
// first), on any press outside it (used up), when the grab is broken, when the owner window
// or the window that asked hides or is destroyed, when the modal loop it was opened in ends,
// when another application becomes active, and through HideDropdownHook. Closing drops the
// caller's callback, so nothing of a closed window runs afterwards. UI thread only.
//
// Installed by the program at start-up after its main window; a later call moves the host to
// another owner with a fresh window on the given device.
void InstallDropdownHost(Win32Window& owner, WidgetHost& ownerHost, IRenderDevice* device, Ref<Font> font);
// Closes the list, clears both hooks and destroys the window. Nothing when not installed.
void UninstallDropdownHost();

// The list window and its list; null while not installed.
Win32Window* DropdownWindow();
FxListBox* DropdownList();

} // namespace duic
