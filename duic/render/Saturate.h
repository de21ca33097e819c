#pragma once

#include "platform/Numbers.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

// Number conversions that saturate where a plain cast would be undefined.
namespace duic {

// Float-to-int truncation toward zero that saturates at the int range (NaN gives 0), where a
// plain cast would be undefined.
inline int TruncateToInt(double v) {
    if (std::isnan(v)) return 0;
    if (v >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (v <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

// The leading decimal number as atof reads it in the C locale; 0 without one.
inline float ParseFloat(std::string_view text) {
    const double d = platform::ParseDouble(text);
    // Out of float's range gives infinity, as the narrowing does on IEEE hardware, without
    // the undefined conversion.
    if (d > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
    if (d < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

} // namespace duic
