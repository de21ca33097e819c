/*
 * Integer geometry for saving and restoring windows in screen pixels. NormalRect tracks the
 * restored rectangle through configure reports, and ClampToWorkAreas brings a saved rectangle back
 * within reach. Edge sums are done in int64 so that x + width cannot overflow.
 */
#include "duic/core/WindowPlacement.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace duic {

namespace {

// The part of a rectangle that must stay on a monitor: enough to grab and drag it back.
constexpr int64_t kReachable = 64;

// This is the overlap of two half-open intervals, or 0 when they are disjoint: [0,100) and
// [80,200) give 20.
int64_t Overlap(int64_t a0, int64_t a1, int64_t b0, int64_t b1) {
    return std::max<int64_t>(0, std::min(a1, b1) - std::max(a0, b0));
}

// Squared distance between two rectangles (0 when they touch or overlap).
int64_t DistanceSquared(const ScreenRect& a, const ScreenRect& b) {
    // The gap along one axis; edges that touch give 0.
    auto gap = [](int64_t a0, int64_t a1, int64_t b0, int64_t b1) -> int64_t {
        if (a1 <= b0) return b0 - a1;
        if (b1 <= a0) return a0 - b1;
        return 0;
    };
    const int64_t dx = gap(a.x, int64_t(a.x) + a.width, b.x, int64_t(b.x) + b.width);
    const int64_t dy = gap(a.y, int64_t(a.y) + a.height, b.y, int64_t(b.y) + b.height);
    return dx * dx + dy * dy;
}

int32_t Place(int32_t pos, int32_t size, int32_t start, int32_t length) {
    if (pos < start) return start;
    // This assumes size is at most length, as ClampToWorkAreas ensures. With start 0 and length
    // 1920, pos 1900 and size 200 give 1720.
    if (int64_t(pos) + size > int64_t(start) + length) return int32_t(int64_t(start) + length - size);
    return pos;
}

} // namespace

void NormalRect::Place(const ScreenRect& rect) {
    m_normal = rect;
    // A rectangle the program sets clears m_previous, so rect() cannot fall back to a stale one.
    m_previous = {};
}

void NormalRect::Report(const ScreenRect& rect, bool maximized, bool minimized) {
    if (minimized) return;
    if (maximized) {
        m_maximized = rect;
        return;
    }
    // A maximized-size report arriving without the maximized state is ignored, as is a repeat.
    if (rect == m_normal || rect == m_maximized) return;
    m_previous = m_normal;
    m_normal = rect;
}

ScreenRect NormalRect::rect() const {
    // The size came before the state: what was taken for normal was the maximized size.
    if (m_normal == m_maximized && m_previous.width > 0 && m_previous.height > 0) return m_previous;
    return m_normal;
}

bool IsPlacementUsable(const WindowPlacement& placement) {
    return placement.width > 100 && placement.height > 80;
}

int32_t ScaleLength(int32_t length, float scale) {
    // Rounds half up for positive values: 101 x 1.5 = 151.5 gives 152.
    const double v = std::trunc(double(length) * double(scale) + 0.5);
    if (!(v > std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (!(v < std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return int32_t(v);
}

ScreenRect CenterInWorkArea(const ScreenRect& workArea, int32_t width, int32_t height) {
    // Integer division; a window larger than the work area gets a negative offset. A 1200-wide
    // window in a 1000-wide area starts 100 to the left.
    return ScreenRect{workArea.x + (workArea.width - width) / 2, workArea.y + (workArea.height - height) / 2,
                      width, height};
}

ScreenRect ClampToWorkAreas(const ScreenRect& rect, const std::vector<ScreenRect>& workAreas) {
    if (workAreas.empty()) return rect;
    // The window must overlap an area by 64 px on each axis, or by its whole side when smaller,
    // and by at least 1 px.
    const int64_t needW = std::min<int64_t>(kReachable, std::max(rect.width, 1));
    const int64_t needH = std::min<int64_t>(kReachable, std::max(rect.height, 1));
    const ScreenRect* nearest = &workAreas.front();
    int64_t best = std::numeric_limits<int64_t>::max();
    for (const ScreenRect& wa : workAreas) {
        const int64_t w = Overlap(rect.x, int64_t(rect.x) + rect.width, wa.x, int64_t(wa.x) + wa.width);
        const int64_t h = Overlap(rect.y, int64_t(rect.y) + rect.height, wa.y, int64_t(wa.y) + wa.height);
        // The rectangle returns unchanged as soon as any one work area holds enough of it.
        if (w >= needW && h >= needH) return rect;
        const int64_t d = DistanceSquared(rect, wa);
        // The strict < keeps the earliest area on a tie.
        if (d < best) {
            best = d;
            nearest = &wa;
        }
    }
    ScreenRect out = rect;
    // Each side shrinks only where it is larger than the chosen area.
    out.width = std::min(rect.width, nearest->width);
    out.height = std::min(rect.height, nearest->height);
    out.x = Place(rect.x, out.width, nearest->x, nearest->width);
    out.y = Place(rect.y, out.height, nearest->y, nearest->height);
    return out;
}

} // namespace duic
