#pragma once

#include <cstddef>
#include <cstdint>

namespace qhv {

// A fast streaming 64-bit checksum (the xxHash64 construction): an index file is checked
// whole on every open, so it must run at memory speed.
class Hash64 {
public:
    explicit Hash64(uint64_t seed = 0);
    void Update(const void* data, size_t size);
    uint64_t Finish() const;

    static uint64_t Of(const void* data, size_t size, uint64_t seed = 0) {
        Hash64 h(seed);
        h.Update(data, size);
        return h.Finish();
    }

private:
    uint64_t m_v[4];
    uint64_t m_seed;
    uint64_t m_total = 0;
    unsigned char m_buffer[32];
    size_t m_buffered = 0;
};

} // namespace qhv
