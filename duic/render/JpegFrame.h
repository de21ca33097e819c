#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// What a JPEG file's headers tell about the memory its decoding needs, before any pixel.
namespace duic {

struct JpegFrame {
    int32_t width = 0;
    int32_t height = 0;
    // A DCT frame, which the decoder shrinks by up to eight in each direction while reading;
    // lossless and hierarchical frames give every pixel.
    bool scalable = true;
    // Every coefficient of the image is kept until its last scan (a progressive frame, or a
    // first scan without every component): their memory, whatever the output scale. Zero when
    // the image is read one row of blocks at a time.
    uint64_t coefficientBytes = 0;
};

// Walks the markers as the decoder does, up to the first scan header; nullopt when the
// bytes hold no frame followed by a scan (the decoder cannot read them either).
std::optional<JpegFrame> ReadJpegFrame(std::string_view bytes);

} // namespace duic
