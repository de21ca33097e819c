/*
 * Turns pointer events into a screen selection and maps it onto the captured picture.
 * SelectionTracker keeps the press point and the latest pointer point; selection() and Result()
 * pass those two corners to SelectionRect, and a caller scales an accepted rectangle with
 * DeviceCrop. Press, Motion and Release do nothing once m_done is set, so one tracker serves one
 * selection.
 */
#include "obpublic/ScreenSelection.h"

#include <algorithm>
#include <cstdlib>

namespace obpublic {

std::optional<PixelRect> SelectionRect(int32_t startX, int32_t startY, int32_t endX, int32_t endY) {
    // Differences are taken in 64 bits, so corners as far apart as INT32_MIN and INT32_MAX cannot
    // overflow; a span over INT32_MAX is refused instead.
    const int64_t width = std::llabs(int64_t(endX) - startX);
    const int64_t height = std::llabs(int64_t(endY) - startY);
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return std::nullopt;
    // Dragging from (10,20) to (4,25) gives x 4, y 20, width 6, height 5.
    return PixelRect{std::min(startX, endX), std::min(startY, endY), int32_t(width), int32_t(height)};
}

std::optional<PixelRect> DeviceCrop(const PixelRect& selection, int32_t scale, int32_t imageWidth,
                                    int32_t imageHeight) {
    // A scale below 1 is treated as 1.
    if (scale < 1) scale = 1;
    // Example: x 10 and width 50 at scale 2 in a 100-wide image give left 20 and right clamped
    // from 120 to 100, so width 80.
    const int64_t left = std::clamp<int64_t>(int64_t(selection.x) * scale, 0, imageWidth);
    const int64_t top = std::clamp<int64_t>(int64_t(selection.y) * scale, 0, imageHeight);
    const int64_t right =
        std::clamp<int64_t>((int64_t(selection.x) + selection.width) * scale, 0, imageWidth);
    const int64_t bottom =
        std::clamp<int64_t>((int64_t(selection.y) + selection.height) * scale, 0, imageHeight);
    if (right <= left || bottom <= top) return std::nullopt;
    return PixelRect{int32_t(left), int32_t(top), int32_t(right - left), int32_t(bottom - top)};
}

void SelectionTracker::Press(int button, int32_t x, int32_t y) {
    // Only the left button starts a drag; a second press before release restarts from the new
    // point.
    if (m_done || button != 1) return;
    m_dragging = true;
    m_startX = m_x = x;
    m_startY = m_y = y;
}

bool SelectionTracker::Motion(int32_t x, int32_t y) {
    if (m_done || !m_dragging) return false;
    m_x = x;
    m_y = y;
    return true;
}

void SelectionTracker::Release(int button, int32_t x, int32_t y) {
    if (m_done) return;
    // A right release cancels even when no drag is in progress.
    if (button == 3) {
        m_dragging = false;
        m_done = true;
        return;
    }
    if (button != 1 || !m_dragging) return;
    m_x = x;
    m_y = y;
    m_dragging = false;
    // Accepted even when released at the press point; Result then still gives nothing, because
    // SelectionRect rejects a zero size.
    m_done = m_accepted = true;
}

void SelectionTracker::Escape() {
    m_dragging = false;
    m_done = true;
}

std::optional<PixelRect> SelectionTracker::selection() const {
    return SelectionRect(m_startX, m_startY, m_x, m_y);
}

std::optional<PixelRect> SelectionTracker::Result() const {
    if (!m_done || !m_accepted) return std::nullopt;
    return selection();
}

} // namespace obpublic
