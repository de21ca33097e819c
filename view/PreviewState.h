#pragma once

#include "duic/render/RefCounted.h"
#include "duic/render/Resources.h"

#include <cstdint>
#include <string>
#include <vector>

// What the preview pane shows for the focused result. Written and read on the UI thread.
struct PreviewState {
    bool isText = false;
    bool isImage = false;
    bool isNative = false;  // the preview host covers the pane
    bool ready = false;     // the content of the kind above is there; false after a read failure
    std::u16string message; // folder note, native-preview note or error
    std::vector<std::u16string> lines;
    // Decoded at most at pane size: a large picture gives a smaller bitmap.
    duic::Ref<duic::Bitmap> bitmap;
    // The picture's own size, which the size label shows; the bitmap's is its own.
    int32_t imageWidth = 0;
    int32_t imageHeight = 0;
};
