/*
 * Implements a vertical scroll container. Layout measures contentHeight from the children and
 * clamps the offset, and GetScrollOffset reports that offset negated. The ScrollBar member holds
 * the offset and drag state: presses in the bar zone start a drag, moves update it through
 * ScrollFromThumb, and a release ends it. Paint fills the background, and PaintOverlay draws the
 * bar.
 */
#include "duic/widgets/FxScrollView.h"

#include "duic/core/Parse.h"
#include "duic/render/PaintSteps.h"

#include <algorithm>

namespace duic {

namespace {

// The 9-unit bar plus 2 units of slack at the right edge.
constexpr float kBarZone = 11;

} // namespace

FxScrollView::~FxScrollView() = default;

bool FxScrollView::SetAttribute(std::string_view attrName, std::string_view value) {
    if (attrName != "background") return Widget::SetAttribute(attrName, value);
    fill = ParseColor(value);
    return true;
}

void FxScrollView::Layout() {
    bool any = false;
    float bottom = 0;
    for (const auto& child : children) {
        if (!child->visible) continue;
        // The first visible child sets bottom outright; with no visible child the content height
        // is 0.
        bottom = any ? std::max(bottom, child->bounds.bottom) : child->bounds.bottom;
        any = true;
    }
    contentHeight = bottom;
    // Keeps the offset valid after the content shrinks: an offset of 300 with a new MaxOffset of
    // 120 becomes 120.
    bar.offset = std::max(0.0f, std::min(bar.offset, MaxOffset()));
}

bool FxScrollView::Scrollable() const {
    return contentHeight > Height() + 0.5f;
}

float FxScrollView::MaxOffset() const {
    return std::max(0.0f, contentHeight - Height());
}

bool FxScrollView::InBarZone(PointF p) const {
    return Scrollable() && p.x >= Width() - kBarZone;
}

PointF FxScrollView::GetScrollOffset() const {
    return {0, -bar.offset};
}

Widget* FxScrollView::HitTest(PointF point, PointF& local) {
    // Within the bar zone the view keeps the pointer, so children under the bar never receive it
    // there.
    if (!InBarZone(point)) return Widget::HitTest(point, local);
    local = point;
    return this;
}

void FxScrollView::ScrollFromThumb(float y) {
    bar.UpdateDrag(y, Viewport(), contentHeight);
}

void FxScrollView::OnMouseDown(PointF local, MouseButton button) {
    if (button != MouseButton::Left || !InBarZone(local)) return;
    if (bar.BeginDrag(local, Viewport(), contentHeight)) Invalidate();
}

void FxScrollView::OnMouseMove(PointF local) {
    if (!bar.dragging) return;
    ScrollFromThumb(local.y);
    Invalidate();
}

void FxScrollView::OnMouseUp(PointF, MouseButton) {
    // A release of any button ends the drag.
    bar.dragging = 0;
    Invalidate();
}

bool FxScrollView::OnMouseWheel(float notches) {
    if (!Scrollable()) return false; // the host offers the wheel to the parent
    // Positive notches scroll up: offset 100 and one notch give 60, held within 0..MaxOffset.
    bar.offset = std::max(0.0f, std::min(bar.offset - notches * wheelStep, MaxOffset()));
    Invalidate();
    return true;
}

void FxScrollView::Paint(ICanvas& canvas) {
    if (fill) FillRect(canvas, Viewport(), *fill);
}

void FxScrollView::PaintOverlay(ICanvas& canvas) {
    DrawScrollBar(canvas, Viewport(), contentHeight, bar.offset, bar.dragging != 0);
}

} // namespace duic
