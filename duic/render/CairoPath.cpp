/*
 * Records path commands as a verb list and a point list, which Replay later walks into a Cairo
 * context. Every drawing command first makes sure a contour is open, so the first verb of any
 * non-empty path is a Move. Quadratics, arcs, rounded corners and ovals all become cubics, so only
 * four verbs exist. Points advance by one per Move or Line and three per Cubic; Close takes none,
 * and Replay relies on that to stay in step.
 */
#include "duic/render/CairoPath.h"

#include "duic/render/PathGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace duic {

namespace {

constexpr double kDegToRad = std::numbers::pi / 180.0;

// Appends the arc as cubics from the current point (the arc's start).
void AppendArcCubics(Path& path, const RectF& oval, double start, double sweep) {
    ForEachArcCubic(oval, start, sweep,
                    [&](double x1, double y1, double x2, double y2, double x3, double y3) {
                        path.CubicTo(float(x1), float(y1), float(x2), float(y2), float(x3), float(y3));
                    });
}

} // namespace

bool CairoPath::SetFillType(int type) {
    // Only type 1 selects even-odd; any other value falls back to winding, and the result says
    // whether even-odd is now in force.
    evenOdd_ = type == 1;
    return evenOdd_;
}

void CairoPath::Reset() {
    verbs_.clear();
    points_.clear();
    // The last move point is forgotten too, so a LineTo on the emptied path starts a contour at
    // the origin.
    lastMove_ = {};
    contourOpen_ = false;
}

void CairoPath::MoveTo(float x, float y) {
    verbs_.push_back(Verb::Move);
    points_.push_back({x, y});
    lastMove_ = {x, y};
    contourOpen_ = true;
}

// A drawing command without an open contour (after a close, or on an empty path) starts
// one at the last move point.
void CairoPath::InjectMoveIfNeeded() {
    if (!contourOpen_) MoveTo(lastMove_.x, lastMove_.y);
}

void CairoPath::LineTo(float x, float y) {
    InjectMoveIfNeeded();
    verbs_.push_back(Verb::Line);
    points_.push_back({x, y});
}

void CairoPath::QuadTo(float x1, float y1, float x2, float y2) {
    InjectMoveIfNeeded();
    // InjectMoveIfNeeded guarantees a point exists, so back() is the current point. Each cubic
    // control lies two thirds of the way from an end toward the quadratic control: from (0,0) via
    // (3,3) to (6,0) the controls are (2,2) and (4,2).
    const PointF p0 = points_.back();
    CubicTo(p0.x + 2.f / 3.f * (x1 - p0.x), p0.y + 2.f / 3.f * (y1 - p0.y), x2 + 2.f / 3.f * (x1 - x2),
            y2 + 2.f / 3.f * (y1 - y2), x2, y2);
}

void CairoPath::CubicTo(float x1, float y1, float x2, float y2, float x3, float y3) {
    InjectMoveIfNeeded();
    verbs_.push_back(Verb::Cubic);
    points_.push_back({x1, y1});
    points_.push_back({x2, y2});
    points_.push_back({x3, y3});
}

bool CairoPath::LastPoint(PointF& out) const {
    if (points_.empty()) return false;
    out = points_.back();
    return true;
}

void CairoPath::ArcTo(const RectF& oval, float startDegrees, float sweepDegrees, bool forceMoveTo) {
    // Negative-size ovals and non-finite sweeps add nothing, not even a move.
    if (oval.Width() < 0 || oval.Height() < 0 || !std::isfinite(sweepDegrees)) return;
    // On an empty path the arc always opens a contour at its own start point.
    if (verbs_.empty()) forceMoveTo = true;
    // Sweeps beyond a full turn are clamped, so 720 degrees gives one circle.
    const double sweep = std::clamp(double(sweepDegrees), -360.0, 360.0) * kDegToRad;
    const double start = double(startDegrees) * kDegToRad;
    const double cx = (oval.left + oval.right) / 2.0, cy = (oval.top + oval.bottom) / 2.0;
    // Start point on the ellipse: oval (0,0,100,50) at 90 degrees gives (50,50).
    const PointF first{float(cx + oval.Width() / 2.0 * std::cos(start)),
                       float(cy + oval.Height() / 2.0 * std::sin(start))};
    PointF last;
    if (forceMoveTo) {
        MoveTo(first.x, first.y);
    } else if (!contourOpen_ || !LastPoint(last) || !(last == first)) {
        LineTo(first.x, first.y);
    }
    // A zero sweep leaves only the move or connecting line.
    if (sweep == 0) return;
    AppendArcCubics(*this, oval, start, sweep);
}

void CairoPath::AddRect(const RectF& r) {
    MoveTo(r.left, r.top);
    LineTo(r.right, r.top);
    LineTo(r.right, r.bottom);
    LineTo(r.left, r.bottom);
    Close();
}

void CairoPath::AddRoundRect(const RectF& r, float rx, float ry) {
    // After ClampRoundRectRadii adjusts the radii, either one at zero or below gives plain square
    // corners.
    ClampRoundRectRadii(r, rx, ry);
    if (rx <= 0 || ry <= 0) {
        AddRect(r);
        return;
    }
    constexpr double kHalfPi = std::numbers::pi / 2;
    // Each corner is a quarter turn in its 2rx by 2ry box, starting at -pi/2, 0, pi/2 and pi in
    // turn as the outline goes round.
    MoveTo(r.left + rx, r.top);
    LineTo(r.right - rx, r.top);
    AppendArcCubics(*this, {r.right - 2 * rx, r.top, r.right, r.top + 2 * ry}, -kHalfPi, kHalfPi);
    LineTo(r.right, r.bottom - ry);
    AppendArcCubics(*this, {r.right - 2 * rx, r.bottom - 2 * ry, r.right, r.bottom}, 0, kHalfPi);
    LineTo(r.left + rx, r.bottom);
    AppendArcCubics(*this, {r.left, r.bottom - 2 * ry, r.left + 2 * rx, r.bottom}, kHalfPi, kHalfPi);
    LineTo(r.left, r.top + ry);
    AppendArcCubics(*this, {r.left, r.top, r.left + 2 * rx, r.top + 2 * ry}, std::numbers::pi, kHalfPi);
    Close();
}

void CairoPath::AddOval(const RectF& oval) {
    // Starts at the rightmost point, angle zero, where the full-turn arc begins.
    MoveTo(oval.right, (oval.top + oval.bottom) / 2);
    AppendArcCubics(*this, oval, 0, 2 * std::numbers::pi);
    Close();
}

void CairoPath::Close() {
    // Closing with no open contour adds nothing, so repeated calls leave one Close verb.
    if (!contourOpen_) return;
    verbs_.push_back(Verb::Close);
    contourOpen_ = false;
}

RectF CairoPath::GetBounds() const {
    // Cubic control points are included, so the box can be larger than the drawn curve.
    if (points_.empty()) return {};
    RectF b{points_[0].x, points_[0].y, points_[0].x, points_[0].y};
    for (const auto& p : points_) {
        b.left = std::min(b.left, p.x);
        b.top = std::min(b.top, p.y);
        b.right = std::max(b.right, p.x);
        b.bottom = std::max(b.bottom, p.y);
    }
    return b;
}

void CairoPath::Replay(cairo_t* cr) const {
    // p walks points_ in step with the verbs.
    size_t p = 0;
    for (Verb v : verbs_) {
        switch (v) {
        case Verb::Move:
            cairo_move_to(cr, points_[p].x, points_[p].y);
            p += 1;
            break;
        case Verb::Line:
            cairo_line_to(cr, points_[p].x, points_[p].y);
            p += 1;
            break;
        case Verb::Cubic:
            cairo_curve_to(cr, points_[p].x, points_[p].y, points_[p + 1].x, points_[p + 1].y,
                           points_[p + 2].x, points_[p + 2].y);
            p += 3;
            break;
        case Verb::Close:
            cairo_close_path(cr);
            break;
        }
    }
}

} // namespace duic
