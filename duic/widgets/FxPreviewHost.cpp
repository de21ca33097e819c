/*
 * Passes a file path to the preview hooks, which show and paint the file over this widget. SetFile
 * is where every change passes: the same path does nothing, a non-empty path creates and shows, an
 * empty one clears. Hiding clears, Layout and Paint keep the hooks' bounds current, and the
 * destructor calls the destroy hook.
 */
#include "duic/widgets/FxPreviewHost.h"

#include "duic/core/Hooks.h"
#include "duic/core/Parse.h"
#include "duic/widgets/PreviewNative.h"

#include <utility>

namespace duic {

FxPreviewHost::~FxPreviewHost() {
    if (PreviewDestroyHook) PreviewDestroyHook(this);
}

void FxPreviewHost::SetVisible(bool isVisible) {
    Widget::SetVisible(isVisible);
    // Clearing empties path, so setting the same file after showing the widget again reloads it.
    if (!isVisible) Clear();
}

bool FxPreviewHost::SetAttribute(std::string_view attrName, std::string_view value) {
    if (attrName == "file") {
        SetFile(DecodeUtf8(value));
        return true;
    }
    return Widget::SetAttribute(attrName, value);
}

void FxPreviewHost::SetFile(std::u16string newPath) {
    if (newPath == path) return;
    path = std::move(newPath);
    shown = false;
    if (!path.empty()) {
        if (PreviewCreateHook) PreviewCreateHook(this);
        // Copied: a hook may set another file on this host while it runs.
        const std::u16string current = path;
        // shown keeps the hook's answer and stays false without a show hook.
        if (PreviewShowFileHook) shown = PreviewShowFileHook(this, current);
    } else if (PreviewClearHook) {
        PreviewClearHook(this);
    }
}

void FxPreviewHost::Layout() {
    if (!path.empty() && PreviewCreateHook) PreviewCreateHook(this);
    if (PreviewUpdateBoundsHook) PreviewUpdateBoundsHook(this);
}

void FxPreviewHost::Paint(ICanvas& canvas) {
    // Running Layout on every paint passes the current bounds to the hooks each frame.
    Layout();
    if (PreviewPaintHook) PreviewPaintHook(this, canvas);
}

} // namespace duic
