#pragma once

#include "duic/render/Census.h"
#include "duic/render/Resources.h"

#include <cairo.h>

#include <cstdint>
#include <vector>

namespace duic {

// A path as its own command list (Cairo has no standalone path object), replayed into a
// context when drawn or used as a clip. Quadratics and arcs are stored as cubics.
class CairoPath final : public Path, diag::Counted<diag::CensusPath> {
public:
    bool SetFillType(int type) override;
    void Reset() override;
    void MoveTo(float x, float y) override;
    void LineTo(float x, float y) override;
    void QuadTo(float x1, float y1, float x2, float y2) override;
    void CubicTo(float x1, float y1, float x2, float y2, float x3, float y3) override;
    void ArcTo(const RectF& oval, float startDegrees, float sweepDegrees, bool forceMoveTo) override;
    void AddRect(const RectF& rect) override;
    void AddRoundRect(const RectF& rect, float rx, float ry) override;
    void AddOval(const RectF& oval) override;
    void Close() override;
    RectF GetBounds() const override;

    bool IsEvenOdd() const { return evenOdd_; }
    bool IsEmpty() const { return verbs_.empty(); }
    // Appends the commands to the context's current path.
    void Replay(cairo_t* cr) const;
    cairo_fill_rule_t FillRule() const {
        return evenOdd_ ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING;
    }

    enum class Verb : uint8_t { Move, Line, Cubic, Close };
    const std::vector<Verb>& Verbs() const { return verbs_; }
    const std::vector<PointF>& Points() const { return points_; }

private:
    void InjectMoveIfNeeded();
    bool LastPoint(PointF& out) const;

    std::vector<Verb> verbs_;
    std::vector<PointF> points_;
    PointF lastMove_{};
    bool contourOpen_ = false;
    bool evenOdd_ = false;
};

} // namespace duic
