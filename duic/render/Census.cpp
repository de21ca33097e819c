/*
 * Holds the live-object counters and reads one; an index outside the table reads 0.
 */
#include "duic/render/Census.h"

namespace duic::diag {

std::atomic<int32_t> Census[CensusCount];

int32_t CensusCounter(int index) {
    if (index < 0 || index >= CensusCount) return 0;
    return Census[index].load(std::memory_order_relaxed);
}

} // namespace duic::diag
