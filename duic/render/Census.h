#pragma once

#include <atomic>
#include <cstdint>

// Live-object counters of the render backend, one per implementation class. Diagnostic only.
namespace duic::diag {

enum CensusIndex : int {
    CensusBitmap = 0,
    CensusFont = 1,
    CensusPath = 2,
    CensusRegion = 3,
    CensusShader = 4,
    CensusMaskFilter = 5,
    CensusCanvas = 6,
    CensusRenderDevice = 7,
    CensusCount = 8,
};

extern std::atomic<int32_t> Census[CensusCount];

int32_t CensusCounter(int index);

// Mixin that counts the live objects of one class.
template <int Index> struct Counted {
    Counted() { Census[Index].fetch_add(1, std::memory_order_relaxed); }
    Counted(const Counted&) : Counted() {}
    ~Counted() { Census[Index].fetch_sub(1, std::memory_order_relaxed); }
};

} // namespace duic::diag
