#pragma once

#include "duic/render/Resources.h"
#include "duic/widgets/PreviewImage.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// The native side of the preview host. It paints inside the host widget through the
// canvas (there is no child window): a picture on white, a text head, or the picture the
// desktop's thumbnail cache or the type's thumbnailer gives for any other file.
namespace duic {

class FxPreviewHost;
class ICanvas;
class IRenderDevice;
class ThumbnailJob;

// Paints the host's preview; called by FxPreviewHost::Paint after the five hooks' update.
using PreviewPaintFn = std::function<void(FxPreviewHost* host, ICanvas& canvas)>;
extern PreviewPaintFn& PreviewPaintHook;

// What one host shows.
struct PreviewHostState {
    bool window = false;  // the host is known to the native side
    bool visible = false; // something is shown
    PreviewImage image;   // the picture laid on white (also a thumbnail); empty for none
    std::u16string text;  // the text head; empty for none
    bool hasText = false;
    bool thumbnailPending = false;        // a thumbnailer runs for this path
    int32_t windowRect[4] = {0, 0, 0, 0}; // left, top, right, bottom in pixels
    std::u16string path;
    std::unique_ptr<ThumbnailJob> job;
    // Drawing caches made from the above on the next paint.
    Ref<Bitmap> imageBitmap;
    Ref<Bitmap> textBitmap;

    PreviewHostState();
    ~PreviewHostState();
};

// Remembers the render device (the paints make bitmaps with it) and installs the five hooks
// and the paint hook.
void InstallPreviewHooks(IRenderDevice& device);

// The hook bodies.
PreviewHostState* CreatePreviewWindow(FxPreviewHost* host);
void UpdatePreviewBounds(FxPreviewHost* host);
bool ShowPreviewFile(FxPreviewHost* host, std::u16string_view path);
void ClearPreview(FxPreviewHost* host);
void DestroyPreviewWindow(FxPreviewHost* host);
void PaintPreview(FxPreviewHost* host, ICanvas& canvas);

// The state of a host; null when it has none.
const PreviewHostState* FindPreviewState(const FxPreviewHost* host);
size_t PreviewStateCount();

// The time a thumbnailer may run (tests shorten it).
void SetThumbnailTimeout(unsigned milliseconds);

} // namespace duic
