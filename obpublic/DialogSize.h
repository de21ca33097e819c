#pragma once

#include <cstdint>

// Client sizes of the news and support windows in device pixels. A size the server chose
// is taken as it is, but no window is ever larger than the work area it opens on.
namespace obpublic {

struct DialogSize {
    int32_t width = 0;
    int32_t height = 0;
};

// The news item's FormWidth and FormHeight when above 0 (device pixels, not scaled), else
// 490 by 240 times the scale (truncated). A work-area side of 0 or less sets no bound.
DialogSize NewsDialogSize(int32_t formWidth, int32_t formHeight, double scale, DialogSize workArea);

// 800 by 480 times the scale, within the work area.
DialogSize SupportDialogSize(double scale, DialogSize workArea);

} // namespace obpublic
