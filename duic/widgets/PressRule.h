#pragma once

#include "duic/core/Types.h"

// The press-then-release rule of buttons and toggles: the host keeps the pointer captured
// from a left press to its release, so the release reaches the pressed widget wherever it
// happens; it acts only when it happens inside.
namespace duic {

// Half-open, like hit testing: the right and bottom edges are outside.
inline bool IsInsideSize(PointF local, float width, float height) {
    return local.x >= 0 && local.x < width && local.y >= 0 && local.y < height;
}

inline bool ReleaseActivates(bool wasPressed, PointF local, float width, float height, bool enabled) {
    return wasPressed && enabled && IsInsideSize(local, width, height);
}

} // namespace duic
