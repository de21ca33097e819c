#pragma once

#include <cstdint>

namespace testing_support {

// A seeded generator for test and benchmark data that must come out the same on every run
// and every machine (the standard engines' distributions may differ between libraries).
class SplitMix {
public:
    // salt keeps the streams of different generators apart for one seed.
    SplitMix(uint64_t seed, uint64_t salt) : m_state(seed * 0x9E3779B97F4A7C15ull + salt) {}
    uint64_t Next() {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint64_t Below(uint64_t n) { return n ? Next() % n : 0; }
    double Unit() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }
    bool Chance(double p) { return Unit() < p; }

private:
    uint64_t m_state;
};

} // namespace testing_support
