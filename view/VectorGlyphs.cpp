/*
 * Draws the vector glyphs with the canvas's line, oval and rounded-rectangle calls. Each type icon
 * derives a unit e from the shorter side of its rectangle and places every coordinate as a
 * multiple of e from the centre, so it scales with the rectangle. The chevron and the cross use
 * fixed offsets and keep the same size in any rectangle. Stroke widths have a floor so that small
 * icons stay visible.
 */
#include "view/VectorGlyphs.h"

#include "view/ViewPalette.h"

#include <algorithm>

namespace {

using duic::PointF;
using duic::RectF;

// m is the shorter side of the rectangle and cx, cy its centre.
struct Centre {
    float m, cx, cy;
};

Centre CentreOf(const RectF& r) {
    return {std::min(r.Width(), r.Height()), (r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

duic::Paint RoundStroke(duic::Color color, float width) {
    duic::Paint p = MakeStrokePaint(color, width, true);
    p.cap = duic::CapRound;
    p.join = duic::JoinRound;
    return p;
}

// Each pair of neighbouring points is drawn as a separate line, so the round caps, not the join
// setting, close the corners. A list of fewer than two points draws nothing.
void Polyline(duic::ICanvas& canvas, std::initializer_list<PointF> points, const duic::Paint& paint) {
    const PointF* prev = nullptr;
    for (const PointF& p : points) {
        if (prev) canvas.DrawLine(*prev, p, paint);
        prev = &p;
    }
}

} // namespace

void DrawImageTypeIcon(duic::ICanvas& canvas, const RectF& rect, duic::Color color) {
    const auto [m, cx, cy] = CentreOf(rect);
    // For a 32-unit square, e is about 19.84 and the stroke max(1.59, 1.4) is 1.59; the frame is
    // then about 19.84 wide and 16.67 tall.
    const float e = 0.62f * m;
    // The 1.4 floor takes over when e is below 17.5, that is when the shorter side is below about
    // 28.2 units.
    const float s = std::max(0.08f * e, 1.4f);
    const RectF frame{cx - 0.5f * e, cy - 0.42f * e, cx + 0.5f * e, cy + 0.42f * e};
    canvas.DrawRoundRect(frame, 0.12f * e, 0.12f * e, MakeStrokePaint(color, s, true));
    // The sun is a filled circle of radius 0.1e near the frame's top-left corner.
    const float sx = frame.left + 0.24f * e, sy = frame.top + 0.22f * e, r = 0.1f * e;
    canvas.DrawOval({sx - r, sy - r, sx + r, sy + r}, MakeFillPaint(color, true));
    // The hill has two segments: up from near the bottom-left to a peak, then down to near the
    // bottom-right.
    Polyline(canvas,
             {{frame.left + 0.12f * e, frame.bottom - 0.14f * e},
              {frame.left + 0.4f * e, frame.bottom - 0.4f * e},
              {frame.right - 0.1f * e, frame.bottom - 0.14f * e}},
             RoundStroke(color, s));
}

void DrawVideoTypeIcon(duic::ICanvas& canvas, const RectF& rect, duic::Color color) {
    const auto [m, cx, cy] = CentreOf(rect);
    const float e = 0.62f * m;
    const float s = std::max(0.08f * e, 1.4f);
    const RectF frame{cx - 0.5f * e, cy - 0.36f * e, cx + 0.5f * e, cy + 0.36f * e};
    canvas.DrawRoundRect(frame, 0.14f * e, 0.14f * e, MakeStrokePaint(color, s, true));
    // The play mark is a triangle closed by repeating its first point. It is 0.3e wide and starts
    // 0.12e left of centre, which puts its centroid at cx - 0.02e, about on the centre.
    const float x0 = cx - 0.12f * e, x1 = x0 + 0.3f * e;
    Polyline(canvas, {{x0, cy - 0.2f * e}, {x1, cy}, {x0, cy + 0.2f * e}, {x0, cy - 0.2f * e}},
             RoundStroke(color, s));
}

void DrawDocumentGlyph(duic::ICanvas& canvas, const RectF& rect, duic::Color color) {
    const auto [m, cx, cy] = CentreOf(rect);
    const float e = 0.58f * m;
    const RectF page{cx - 0.36f * e, cy - 0.46f * e, cx + 0.36f * e, cy + 0.46f * e};
    canvas.DrawRoundRect(page, 0.08f * e, 0.08f * e, MakeStrokePaint(color, std::max(0.08f * e, 1.4f), true));
    duic::Paint line = MakeStrokePaint(color, std::max(0.07f * e, 1.2f), true);
    line.cap = duic::CapRound;
    for (int k = 0; k < 3; ++k) {
        // The lines sit 0.3e, 0.52e and 0.74e below the page top; the page is 0.92e tall, so the
        // last line ends 0.18e above its bottom.
        const float y = page.top + 0.3f * e + 0.22f * e * static_cast<float>(k);
        canvas.DrawLine({page.left + 0.14f * e, y}, {page.right - 0.14f * e, y}, line);
    }
}

void DrawChevron(duic::ICanvas& canvas, const RectF& rect, duic::Color color, bool pointsLeft) {
    const float cx = (rect.left + rect.right) / 2, cy = (rect.top + rect.bottom) / 2;
    // d mirrors the x offsets: with pointsLeft the tip lies at cx - 3.5 and the open ends at cx +
    // 3.5, spanning 7 by 9.8 units.
    const float d = pointsLeft ? -1.0f : 1.0f;
    Polyline(canvas, {{cx - 3.5f * d, cy - 4.9f}, {cx + 3.5f * d, cy}, {cx - 3.5f * d, cy + 4.9f}},
             RoundStroke(color, 1.5f));
}

void DrawCrossGlyph(duic::ICanvas& canvas, const RectF& rect, duic::Color color) {
    const float cx = (rect.left + rect.right) / 2, cy = (rect.top + rect.bottom) / 2;
    duic::Paint p = MakeStrokePaint(color, 1.4f, true);
    p.cap = duic::CapRound;
    // Each stroke runs from -4.5 to +4.5 on both axes around the centre.
    canvas.DrawLine({cx - 4.5f, cy - 4.5f}, {cx + 4.5f, cy + 4.5f}, p);
    canvas.DrawLine({cx + 4.5f, cy - 4.5f}, {cx - 4.5f, cy + 4.5f}, p);
}
