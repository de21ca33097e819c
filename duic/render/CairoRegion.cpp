/*
 * Keeps an integer Cairo region and combines it with rectangles or other regions by an op code,
 * reporting afterwards whether anything remains. Float rectangles are clamped and truncated to
 * integer edges before use.
 */
#include "duic/render/CairoRegion.h"

#include "duic/render/Saturate.h"

#include <algorithm>

namespace duic {

namespace {

int Edge(float v) {
    constexpr double kLimit = (1 << 30) - 1; // keeps right - left within an int
    return TruncateToInt(std::clamp(double(v), -kLimit, kLimit));
}

} // namespace

cairo_rectangle_int_t NormalizeRegionRect(const RectF& r) {
    // Example: left 1.7 and right 4.2 give edges 1 and 4, a width of 3.
    const int l = Edge(r.left), t = Edge(r.top), rr = Edge(r.right), b = Edge(r.bottom);
    // An inverted or collapsed rectangle becomes all zeros, which OpRect treats as empty.
    if (rr <= l || b <= t) return {0, 0, 0, 0};
    return {l, t, rr - l, b - t};
}

CairoRegion::CairoRegion() : region_(cairo_region_create()) {}

void CairoRegion::SetEmpty() {
    region_.reset(cairo_region_create());
}

bool CairoRegion::Apply(const cairo_region_t* operand, int op) {
    // Unknown op codes fall to the default, union.
    switch (op) {
    case RegionReplace:
        region_.reset(cairo_region_copy(operand));
        break;
    case RegionIntersect:
        cairo_region_intersect(region_.get(), operand);
        break;
    case RegionDifference:
        cairo_region_subtract(region_.get(), operand);
        break;
    case RegionXor:
        cairo_region_xor(region_.get(), operand);
        break;
    default:
        cairo_region_union(region_.get(), operand);
        break;
    }
    return !IsEmpty();
}

bool CairoRegion::OpRect(const RectF& rect, int op) {
    const cairo_rectangle_int_t r = NormalizeRegionRect(rect);
    // Empty rectangles never reach pixman, which complains about them.
    CairoRegionPtr operand(r.width > 0 ? cairo_region_create_rectangle(&r) : cairo_region_create());
    return Apply(operand.get(), op);
}

bool CairoRegion::OpRegion(const Region& other, int op) {
    const auto& o = static_cast<const CairoRegion&>(other);
    // Combining a region with itself uses a copy, so the operand does not change while Cairo
    // writes into the region.
    if (&o == this) {
        CairoRegionPtr copy(cairo_region_copy(region_.get()));
        return Apply(copy.get(), op);
    }
    return Apply(o.region_.get(), op);
}

bool CairoRegion::Contains(PointF p) const {
    // The point is truncated to whole pixels before the test.
    return cairo_region_contains_point(region_.get(), TruncateToInt(p.x), TruncateToInt(p.y));
}

RectF CairoRegion::GetBounds() const {
    // An empty region reports zero bounds rather than Cairo's extents.
    if (IsEmpty()) return {};
    cairo_rectangle_int_t e;
    cairo_region_get_extents(region_.get(), &e);
    return {float(e.x), float(e.y), float(e.x + e.width), float(e.y + e.height)};
}

bool CairoRegion::IsEmpty() const {
    return cairo_region_is_empty(region_.get());
}

} // namespace duic
