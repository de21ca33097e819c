#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace duic {

// Float-to-int truncation toward zero that saturates at the int range (NaN gives 0), where a
// plain cast would be undefined.
inline int TruncateToInt(double v) {
    if (std::isnan(v)) return 0;
    if (v >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (v <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

} // namespace duic
