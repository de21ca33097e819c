#pragma once

#include "duic/render/Types.h"

#include <algorithm>
#include <cmath>
#include <numbers>

// Curve geometry shared by paths, canvas shapes and the SVG reader.
namespace duic {

// Calls cubic(c1x, c1y, c2x, c2y, x, y) for each segment (at most 90 degrees) of the
// elliptical arc of the oval from start, sweeping by sweep (radians, toward +y).
template <typename Cubic> void ForEachArcCubic(const RectF& oval, double start, double sweep, Cubic&& cubic) {
    const double cx = (double(oval.left) + oval.right) / 2.0;
    const double cy = (double(oval.top) + oval.bottom) / 2.0;
    const double rx = oval.Width() / 2.0;
    const double ry = oval.Height() / 2.0;
    const int segments = std::max(1, int(std::ceil(std::fabs(sweep) / (std::numbers::pi / 2) - 1e-9)));
    const double step = sweep / segments;
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    double a0 = start;
    for (int i = 0; i < segments; ++i) {
        const double a1 = a0 + step;
        const double c0 = std::cos(a0), s0 = std::sin(a0), c1 = std::cos(a1), s1 = std::sin(a1);
        cubic(cx + rx * (c0 - k * s0), cy + ry * (s0 + k * c0), cx + rx * (c1 + k * s1),
              cy + ry * (s1 - k * c1), cx + rx * c1, cy + ry * s1);
        a0 = a1;
    }
}

// Scales both round-rectangle radii down when either pair would overlap; a radius of zero
// or below makes both zero (a plain rectangle).
inline void ClampRoundRectRadii(const RectF& rect, float& rx, float& ry) {
    const double w = std::fabs(rect.Width());
    const double h = std::fabs(rect.Height());
    if (!(rx > 0) || !(ry > 0)) {
        rx = ry = 0;
        return;
    }
    double scale = 1.0;
    if (double(rx) + rx > w) scale = std::min(scale, w / (double(rx) + rx));
    if (double(ry) + ry > h) scale = std::min(scale, h / (double(ry) + ry));
    rx = float(rx * scale);
    ry = float(ry * scale);
}

} // namespace duic
