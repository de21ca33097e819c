/*
 * Computes a streaming 64-bit hash: input is consumed in 32-byte stripes spread over four lanes,
 * and bytes short of a stripe are buffered between Update calls. Finish folds the lanes, the total
 * length and the buffered tail together, then mixes the bits. It changes no state, so Update may
 * continue after it.
 */
#include "qhvlib/Hash.h"

#include <cstring>

namespace qhv {
namespace {

constexpr uint64_t P1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t P2 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t P3 = 0x165667B19E3779F9ull;
constexpr uint64_t P4 = 0x85EBCA77C2B2AE63ull;
constexpr uint64_t P5 = 0x27D4EB2F165667C5ull;

inline uint64_t Rotl(uint64_t x, int r) {
    return (x << r) | (x >> (64 - r));
}
inline uint64_t Read64(const unsigned char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline uint32_t Read32(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline uint64_t Round(uint64_t acc, uint64_t input) {
    return Rotl(acc + input * P2, 31) * P1;
}
inline uint64_t Merge(uint64_t acc, uint64_t v) {
    return (acc ^ Round(0, v)) * P1 + P4;
}

} // namespace

// The four lanes start from different values so equal stripe words in different lanes diverge.
Hash64::Hash64(uint64_t seed) : m_v{seed + P1 + P2, seed + P2, seed, seed - P1}, m_seed(seed) {}

void Hash64::Update(const void* data, size_t size) {
    if (size == 0) return; // an empty table may come as a null pointer
    auto p = static_cast<const unsigned char*>(data);
    m_total += size;
    // The buffer is filled first: with 20 bytes buffered and 50 new, 12 complete a stripe, 32 more
    // form one stripe in the loop, and 6 are buffered.
    if (m_buffered) {
        const size_t take = size < 32 - m_buffered ? size : 32 - m_buffered;
        std::memcpy(m_buffer + m_buffered, p, take);
        m_buffered += take;
        p += take;
        size -= take;
        if (m_buffered < 32) return;
        for (int i = 0; i < 4; ++i) m_v[i] = Round(m_v[i], Read64(m_buffer + 8 * i));
        m_buffered = 0;
    }
    uint64_t v0 = m_v[0], v1 = m_v[1], v2 = m_v[2], v3 = m_v[3];
    while (size >= 32) {
        v0 = Round(v0, Read64(p));
        v1 = Round(v1, Read64(p + 8));
        v2 = Round(v2, Read64(p + 16));
        v3 = Round(v3, Read64(p + 24));
        p += 32;
        size -= 32;
    }
    // The lanes live in locals during the loop and are stored back once.
    m_v[0] = v0, m_v[1] = v1, m_v[2] = v2, m_v[3] = v3;
    std::memcpy(m_buffer, p, size);
    m_buffered = size;
}

uint64_t Hash64::Finish() const {
    uint64_t h;
    // Under 32 bytes in total no stripe has ever run, so the lanes are skipped and only the seed
    // starts the hash.
    if (m_total >= 32) {
        h = Rotl(m_v[0], 1) + Rotl(m_v[1], 7) + Rotl(m_v[2], 12) + Rotl(m_v[3], 18);
        for (uint64_t v : m_v) h = Merge(h, v);
    } else {
        h = m_seed + P5;
    }
    h += m_total;
    const unsigned char* p = m_buffer;
    size_t left = m_buffered;
    // The tail, at most 31 bytes, goes in as 8-byte words, then one 4-byte word, then single
    // bytes.
    while (left >= 8) {
        h = Rotl(h ^ Round(0, Read64(p)), 27) * P1 + P4;
        p += 8;
        left -= 8;
    }
    if (left >= 4) {
        h = Rotl(h ^ (Read32(p) * P1), 23) * P2 + P3;
        p += 4;
        left -= 4;
    }
    while (left--) h = Rotl(h ^ (*p++ * P5), 11) * P1;
    // The final shifts and multiplies spread every input bit over the whole result.
    h ^= h >> 33;
    h *= P2;
    h ^= h >> 29;
    h *= P3;
    h ^= h >> 32;
    return h;
}

} // namespace qhv
