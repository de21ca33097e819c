#pragma once

#include "duic/render/Resources.h"

#include <string_view>

namespace duic {

// Reads SVG path data (M L H V C S Q T A Z in both cases, implicit repeats, compact numbers
// and arc flags) into an empty path. Any error, a point beyond a float's range among them,
// rejects the whole text: false, and the path must then be discarded.
bool ParseSvgPathData(std::string_view d, Path& out);

} // namespace duic
