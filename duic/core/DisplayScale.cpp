/*
 * Picks the toolkit scale: a parsed DUIC_SCALE within (0, 8] wins; otherwise resolution / 96 times
 * a GDK factor of at least 1, capped at 8.
 */
#include "duic/core/DisplayScale.h"

#include "platform/Numbers.h"

#include <cmath>
#include <cstdint>

namespace duic {

namespace {
constexpr double kMaxScale = 8.0;
}

float ComputeDisplayScale(const char* duicScale, double resolution, const char* userGdkScale) {
    if (duicScale && *duicScale) {
        const double s = platform::ParseDouble(duicScale);
        if (std::isfinite(s) && s > 0 && s <= kMaxScale) return float(s);
    }
    double dpi = resolution;
    if (!std::isfinite(dpi) || dpi <= 0) dpi = 96;
    int32_t factor = 1;
    if (userGdkScale && *userGdkScale && (!platform::ParseInt32(userGdkScale, factor) || factor < 1))
        factor = 1;
    // E.g. resolution 144 and factor 2 give 144 / 96 * 2 = 3.0.
    const double s = dpi / 96.0 * factor;
    return float(std::fmin(s, kMaxScale));
}

} // namespace duic
