/*
 * Defines the process-wide hooks as heap objects that are never freed, and keeps the
 * animation-frame hook as a stack of per-window holders. Installing puts an owner's hook on top.
 * Releasing removes it and, only when it was on top, points the public hook at the new top. The
 * five preview hooks are references into one shared record. A counter tracks nested input blocks.
 */
#include "duic/core/Hooks.h"

#include "duic/core/Animation.h"

#include <algorithm>
#include <utility>

namespace duic {

namespace {

// Never destroyed; see the header.
template <typename T> T& Leaked() {
    return *new T();
}

struct PreviewHooks {
    PreviewHostFn create;
    PreviewHostFn updateBounds;
    PreviewShowFileFn showFile;
    PreviewHostFn clear;
    PreviewHostFn destroy;
};
PreviewHooks& g_preview = Leaked<PreviewHooks>();

struct FrameHookHolder {
    const void* owner;
    AnimationFrameFn hook;
};
// Windows that installed the animation-frame hook, the current holder last.
std::vector<FrameHookHolder>& g_frameHolders = Leaked<std::vector<FrameHookHolder>>();

int g_inputBlocks = 0;

// Copies the top holder's callable into the public hook, or empties it when no window holds one.
// If animations are pending, it calls the hook at once so that the new holder's timer takes over.
void ActivateTopFrameHook() {
    RequestAnimationFrameHook = g_frameHolders.empty() ? AnimationFrameFn() : g_frameHolders.back().hook;
    if (RequestAnimationFrameHook && AnimationScheduler::Instance().HasAnimations())
        RequestAnimationFrameHook();
}

} // namespace

ClipboardSetFn& SetClipboardTextHook = Leaked<ClipboardSetFn>();
ClipboardGetFn& GetClipboardTextHook = Leaked<ClipboardGetFn>();
AnimationFrameFn& RequestAnimationFrameHook = Leaked<AnimationFrameFn>();
ShowTooltipFn& ShowTooltipHook = Leaked<ShowTooltipFn>();
HideFn& HideTooltipHook = Leaked<HideFn>();
ShowMenuFn& ShowPopupMenuHook = Leaked<ShowMenuFn>();
ShowWidgetMenuFn& ShowWidgetMenuHook = Leaked<ShowWidgetMenuFn>();
ShowMenuFn& ShowSubmenuHook = Leaked<ShowMenuFn>();
HideFn& HideSubmenuHook = Leaked<HideFn>();
HideFn& HidePopupMenuHook = Leaked<HideFn>();
ShowDropdownFn& ShowDropdownHook = Leaked<ShowDropdownFn>();
HideFn& HideDropdownHook = Leaked<HideFn>();
ShowColorPickerFn& ShowColorPickerHook = Leaked<ShowColorPickerFn>();
ShowDatePickerFn& ShowDatePickerHook = Leaked<ShowDatePickerFn>();
PreviewHostFn& PreviewCreateHook = g_preview.create;
PreviewHostFn& PreviewUpdateBoundsHook = g_preview.updateBounds;
PreviewShowFileFn& PreviewShowFileHook = g_preview.showFile;
PreviewHostFn& PreviewClearHook = g_preview.clear;
PreviewHostFn& PreviewDestroyHook = g_preview.destroy;

void InstallAnimationFrameHook(const void* owner, AnimationFrameFn hook) {
    // Erasing first keeps one entry per owner, so installing again moves that owner to the top
    // instead of adding a second entry.
    std::erase_if(g_frameHolders, [owner](const FrameHookHolder& h) { return h.owner == owner; });
    g_frameHolders.push_back({owner, std::move(hook)});
    ActivateTopFrameHook();
}

void ReleaseAnimationFrameHook(const void* owner) {
    // Tested before the erase. Releasing a window below the top leaves the active hook as it is.
    const bool wasHolder = !g_frameHolders.empty() && g_frameHolders.back().owner == owner;
    std::erase_if(g_frameHolders, [owner](const FrameHookHolder& h) { return h.owner == owner; });
    if (wasHolder) ActivateTopFrameHook();
}

ScopedInputBlock::ScopedInputBlock() {
    ++g_inputBlocks;
}
ScopedInputBlock::~ScopedInputBlock() {
    --g_inputBlocks;
}
bool IsInputBlocked() {
    return g_inputBlocks > 0;
}

} // namespace duic
