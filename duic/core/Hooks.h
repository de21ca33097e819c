#pragma once

#include "duic/core/ThemeChangeHook.h"
#include "duic/render/Types.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Process-wide services that widgets reach without knowing the application: each hook is
// empty until something installs it, and callers test it first, so an empty hook ignores
// the request. UI thread only. The hooks are never destroyed: hosts captured in them hold
// native objects that must not be torn down after the display is gone.
namespace duic {

struct MenuItemDesc;
class FxPreviewHost;
class Widget;

using ClipboardSetFn = std::function<void(std::u16string_view text)>;
using ClipboardGetFn = std::function<std::u16string()>;
using AnimationFrameFn = std::function<void()>;
using ShowTooltipFn = std::function<void(const RectF& anchor, std::u16string_view text)>;
using HideFn = std::function<void()>;
using ShowMenuFn = std::function<void(const RectF& anchor, const std::vector<MenuItemDesc>& items)>;
using ShowWidgetMenuFn =
    std::function<void(const Widget* from, const RectF& anchor, const std::vector<MenuItemDesc>& items)>;
using ShowDropdownFn =
    std::function<void(const RectF& anchor, const std::vector<std::u16string>& items, int selected,
                       float itemHeight, float itemSpacing, std::function<void(int index)> onChosen)>;
using ShowColorPickerFn =
    std::function<void(const RectF& anchor, Color current, std::function<void(Color picked)> onPicked)>;
using ShowDatePickerFn =
    std::function<void(const RectF& anchor, int current, std::function<void(int picked)> onPicked)>;
using PreviewHostFn = std::function<void(FxPreviewHost* host)>;
using PreviewShowFileFn = std::function<bool(FxPreviewHost* host, std::u16string_view path)>;

extern ClipboardSetFn& SetClipboardTextHook;
extern ClipboardGetFn& GetClipboardTextHook;
// Starts the animation timer of the window that holds the hook; see InstallAnimationFrameHook.
extern AnimationFrameFn& RequestAnimationFrameHook;
extern ShowTooltipFn& ShowTooltipHook;
extern HideFn& HideTooltipHook;
// Anchors in the main window's logical client coordinates.
extern ShowMenuFn& ShowPopupMenuHook;
// The same menu for a widget: the anchor is in the logical client coordinates of the window
// that holds the widget, and the menu goes when that window hides or goes. A widget in no
// known window falls back to the main window.
extern ShowWidgetMenuFn& ShowWidgetMenuHook;
// Anchors in the root menu window's logical client coordinates.
extern ShowMenuFn& ShowSubmenuHook;
extern HideFn& HideSubmenuHook;
extern HideFn& HidePopupMenuHook;
// Anchor in the logical client coordinates of the window active at the call.
extern ShowDropdownFn& ShowDropdownHook;
// Closes the drop-down list without a choice.
extern HideFn& HideDropdownHook;
extern ShowColorPickerFn& ShowColorPickerHook;
extern ShowDatePickerFn& ShowDatePickerHook;

// The native side of the preview host; the five live in one record.
extern PreviewHostFn& PreviewCreateHook;
extern PreviewHostFn& PreviewUpdateBoundsHook;
extern PreviewShowFileFn& PreviewShowFileHook;
extern PreviewHostFn& PreviewClearHook;
extern PreviewHostFn& PreviewDestroyHook;

// The animation-frame hook belongs to the window made last. Windows install it when they
// are made and release it when they are destroyed, which hands it back to the window that
// held it before, so a request never reaches a closed window. Installing (or handing back)
// while animations run calls the hook at once, so that they keep moving.
void InstallAnimationFrameHook(const void* owner, AnimationFrameFn hook);
void ReleaseAnimationFrameHook(const void* owner);

// Input to widget trees is dropped while the clipboard waits for another program's answer
// (that wait runs a nested event loop). Nested blocks count.
class ScopedInputBlock {
public:
    ScopedInputBlock();
    ~ScopedInputBlock();
    ScopedInputBlock(const ScopedInputBlock&) = delete;
    ScopedInputBlock& operator=(const ScopedInputBlock&) = delete;
};
bool IsInputBlocked();

} // namespace duic
