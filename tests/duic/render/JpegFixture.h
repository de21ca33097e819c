#pragma once

#include <cstdint>
#include <string>

// Hand-made JPEG files of any size in a few hundred kilobytes: every 8 x 8 block holds only a
// zero DC difference (and an end of block), coded in one or two bits, so the picture is flat
// grey (128) however large its frame.
namespace testing_support {

enum class JpegKind {
    Baseline,      // one interleaved sequential scan: decoded one row of blocks at a time
    Progressive,   // one DC scan of a progressive frame: every coefficient is kept until the end
    SeparateScans, // sequential, one scan per component: also keeps every coefficient
};

inline void PutJpegMarker(std::string& out, uint8_t marker, const std::string& body) {
    out += '\xFF';
    out += char(marker);
    const size_t length = body.size() + 2;
    out += char(length >> 8);
    out += char(length & 0xFF);
    out += body;
}

// Zero bits for the given count of one- or two-bit blocks, as whole bytes.
inline std::string ZeroBits(uint64_t blocks, int bitsPerBlock) {
    return std::string(size_t((blocks * uint64_t(bitsPerBlock) + 7) / 8), '\0');
}

inline std::string FlatJpeg(uint16_t width, uint16_t height, int components, JpegKind kind) {
    std::string out = "\xFF\xD8";
    PutJpegMarker(out, 0xDB, std::string(1, '\0') + std::string(64, '\x01')); // table 0: all ones
    std::string frame;
    frame += '\x08';
    frame += char(height >> 8);
    frame += char(height & 0xFF);
    frame += char(width >> 8);
    frame += char(width & 0xFF);
    frame += char(components);
    for (int c = 1; c <= components; ++c) frame += std::string{char(c), '\x11', '\0'}; // 1 x 1 sampling
    PutJpegMarker(out, kind == JpegKind::Progressive ? 0xC2 : 0xC0, frame);
    // DC and AC table 0: one code, "0", for the symbol 0 (no difference; end of block).
    const std::string oneCode = std::string(1, '\x01') + std::string(15, '\0') + std::string(1, '\0');
    PutJpegMarker(out, 0xC4, std::string(1, '\x00') + oneCode);
    PutJpegMarker(out, 0xC4, std::string(1, '\x10') + oneCode);
    const uint64_t blocks = uint64_t((width + 7) / 8) * uint64_t((height + 7) / 8);
    auto scan = [&](int first, int count, int spectralEnd, int bitsPerBlock) {
        std::string sos;
        sos += char(count);
        for (int c = first; c < first + count; ++c) sos += std::string{char(c), '\0'};
        sos += std::string{'\0', char(spectralEnd), '\0'};
        PutJpegMarker(out, 0xDA, sos);
        out += ZeroBits(blocks * uint64_t(count), bitsPerBlock);
    };
    switch (kind) {
    case JpegKind::Baseline:
        scan(1, components, 63, 2);
        break;
    case JpegKind::Progressive:
        scan(1, components, 0, 1);
        break;
    case JpegKind::SeparateScans:
        for (int c = 1; c <= components; ++c) scan(c, 1, 63, 2);
        break;
    }
    out += "\xFF\xD9";
    return out;
}

} // namespace testing_support
