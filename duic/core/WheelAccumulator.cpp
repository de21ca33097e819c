#include "duic/core/WheelAccumulator.h"

#include <cmath>

namespace duic {

int WheelAccumulator::Add(double deltaY) {
    if (!std::isfinite(deltaY)) return 0;
    // A turn of direction starts afresh, so a leftover never eats the first notch back.
    if ((deltaY > 0 && m_pending > 0) || (deltaY < 0 && m_pending < 0)) m_pending = 0;
    m_pending -= deltaY;
    const double whole = std::trunc(m_pending);
    if (whole == 0) return 0;
    m_pending -= whole;
    if (std::fabs(whole) > 1e6) return whole > 0 ? 1000000 : -1000000;
    return int(whole);
}

} // namespace duic
