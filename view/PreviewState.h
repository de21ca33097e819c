#pragma once

#include "duic/render/RefCounted.h"
#include "duic/render/Resources.h"

#include <cstdint>
#include <string>
#include <vector>

// What the preview pane shows for the focused result. Written and read on the UI thread only;
// an empty record (every flag false, no texts, no bitmap) shows nothing.
struct PreviewState {
    bool isText = false;   // lines hold the head of a text file
    bool isImage = false;  // bitmap holds the decoded picture
    bool isNative = false; // the native preview covers the pane
    bool ready = false;    // the content of the kind above is there; false after a read failure
    std::u16string message;
    std::vector<std::u16string> lines; // at most 500
    duic::Ref<duic::Bitmap> bitmap;
    int32_t imageWidth = 0;
    int32_t imageHeight = 0;
};
