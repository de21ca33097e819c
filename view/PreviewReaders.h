#pragma once

#include "view/PreviewState.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace duic {
class IRenderDevice;
}

inline constexpr size_t kTextPreviewBytes = 65536;
inline constexpr size_t kTextPreviewLines = 500;
inline constexpr uint64_t kImagePreviewMaxBytes = 24u << 20;
inline constexpr float kSvgPreviewHeight = 168;

// The readers of the preview pane. Only regular files are opened, without blocking on
// FIFOs or devices; the size is taken from the open file.

// The first 64 KiB as lines: isText and ready set, or ready false with the "cannot open"
// message.
void PreviewTextFile(const std::string& path, PreviewState& out);

// The picture, decoded to fit maxWidth x maxHeight pixels with its own size kept; files
// that are empty or larger than 24 MiB show no picture. An .svg is drawn 168 high.
void PreviewImageFile(duic::IRenderDevice* device, const std::string& path, int32_t maxWidth,
                      int32_t maxHeight, PreviewState& out);

// UTF-8 from byte `first` on, invalid sequences as U+FFFD. When the bytes were cut off
// (`cut`), an incomplete sequence at the end is left out instead.
std::u16string DecodeTextBytes(std::string_view bytes, size_t first, bool cut);

// At most 500 lines: LF ends a line, CR is dropped, TAB becomes four spaces and other
// control characters show as U+FFFD. A text without any line gives one empty line.
std::vector<std::u16string> SplitPreviewLines(std::u16string_view text);
