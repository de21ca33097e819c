#pragma once

#include "duic/render/CairoHandles.h"
#include "duic/render/Census.h"
#include "duic/render/Resources.h"

namespace duic {

class CairoRegion final : public Region, diag::Counted<diag::CensusRegion> {
public:
    CairoRegion();

    void SetEmpty() override;
    bool OpRect(const RectF& rect, int op) override;
    bool OpRegion(const Region& other, int op) override;
    bool Contains(PointF point) const override;
    RectF GetBounds() const override;
    bool IsEmpty() const override;

    const cairo_region_t* Get() const { return region_.get(); }

private:
    bool Apply(const cairo_region_t* operand, int op);

    CairoRegionPtr region_;
};

// The integer rectangle of a float one: each edge clamped to about +-2^30 and truncated toward
// zero; a width or height of zero or less gives an empty rectangle.
cairo_rectangle_int_t NormalizeRegionRect(const RectF& rect);

} // namespace duic
