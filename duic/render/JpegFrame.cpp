#include "duic/render/JpegFrame.h"

#include <algorithm>

namespace duic {

namespace {

constexpr uint64_t kBytesPerBlock = 64 * 2; // 8 x 8 coefficients of 16 bits
constexpr int kMaxComponents = 10;          // the decoder refuses more

// Start-of-frame markers: every one from C0 to CF but the tables (C4, CC) and the reserved C8.
bool IsFrame(uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool IsProgressive(uint8_t marker) {
    return marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
}

// Baseline, extended and progressive DCT, Huffman or arithmetic, without hierarchy.
bool IsScalable(uint8_t marker) {
    return marker == 0xC0 || marker == 0xC1 || marker == 0xC2 || marker == 0xC9 || marker == 0xCA;
}

uint64_t RoundUp(uint64_t v, uint64_t step) {
    return (v + step - 1) / step * step;
}

} // namespace

std::optional<JpegFrame> ReadJpegFrame(std::string_view bytes) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t n = bytes.size();
    if (n < 2 || p[0] != 0xFF || p[1] != 0xD8) return std::nullopt;
    size_t i = 2;
    bool haveFrame = false;
    uint8_t frameMarker = 0;
    JpegFrame frame;
    int components = 0;
    uint8_t h[kMaxComponents] = {}, v[kMaxComponents] = {};
    while (true) {
        // The next marker: other bytes before it, fill bytes and stuffed zeros are skipped.
        uint8_t marker = 0;
        while (marker == 0) {
            while (i < n && p[i] != 0xFF) ++i;
            while (i < n && p[i] == 0xFF) ++i;
            if (i >= n) return std::nullopt;
            marker = p[i++];
        }
        if (marker == 0xD8 || marker == 0xD9) return std::nullopt; // a second start, or the end before a scan
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue; // markers without a length
        if (n - i < 2) return std::nullopt;
        const size_t length = size_t(p[i]) << 8 | p[i + 1];
        if (length < 2 || length > n - i) return std::nullopt;
        const uint8_t* body = p + i + 2;
        const size_t bodySize = length - 2;
        i += length;
        if (IsFrame(marker)) {
            if (haveFrame || bodySize < 6) return std::nullopt;
            haveFrame = true;
            frameMarker = marker;
            frame.height = int32_t(body[1]) << 8 | body[2];
            frame.width = int32_t(body[3]) << 8 | body[4];
            components = body[5];
            if (frame.width < 1 || frame.height < 1 || components < 1 || components > kMaxComponents ||
                bodySize < 6 + 3 * size_t(components))
                return std::nullopt;
            for (int c = 0; c < components; ++c) {
                h[c] = body[6 + 3 * c + 1] >> 4;
                v[c] = body[6 + 3 * c + 1] & 0x0F;
                if (h[c] < 1 || h[c] > 4 || v[c] < 1 || v[c] > 4) return std::nullopt;
            }
        } else if (marker == 0xDA) {
            if (!haveFrame || bodySize < 1) return std::nullopt;
            frame.scalable = IsScalable(frameMarker);
            // The decoder keeps every coefficient when later scans add to what earlier ones read.
            if (!IsProgressive(frameMarker) && body[0] >= components) return frame;
            const uint64_t maxH = *std::max_element(h, h + components);
            const uint64_t maxV = *std::max_element(v, v + components);
            for (int c = 0; c < components; ++c) {
                const uint64_t wide = (uint64_t(frame.width) * h[c] + 8 * maxH - 1) / (8 * maxH);
                const uint64_t high = (uint64_t(frame.height) * v[c] + 8 * maxV - 1) / (8 * maxV);
                frame.coefficientBytes += RoundUp(wide, h[c]) * RoundUp(high, v[c]) * kBytesPerBlock;
            }
            return frame;
        }
    }
}

} // namespace duic
