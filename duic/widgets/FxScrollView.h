#pragma once

#include "duic/core/ScrollBar.h"
#include "duic/core/Widget.h"

#include <optional>

namespace duic {

// Scrolls its children vertically; they keep their own bounds, and the content ends at the
// lowest bottom edge of the visible ones. It scrolls only when the content is more than
// half a unit taller than the view: then the wheel moves it 40 units a notch, and the
// overlay bar (the 11 units at the right edge, where the view itself takes the pointer)
// drags it.
class FxScrollView : public Widget {
public:
    FxScrollView() = default;
    ~FxScrollView() override;

    bool SetAttribute(std::string_view attrName, std::string_view value) override;
    void Layout() override;
    void Paint(ICanvas& canvas) override;
    void PaintOverlay(ICanvas& canvas) override;
    Widget* HitTest(PointF point, PointF& local) override;
    void OnMouseMove(PointF local) override;
    void OnMouseDown(PointF local, MouseButton button) override;
    void OnMouseUp(PointF local, MouseButton button) override;
    bool OnMouseWheel(float notches) override;
    PointF GetScrollOffset() const override;

    bool Scrollable() const;
    float MaxOffset() const;
    // A thumb drag's step: the offset that puts the thumb's hold point at y.
    void ScrollFromThumb(float y);

    ScrollBar bar; // offset, dragging flag and grab distance
    float contentHeight = 0;
    float wheelStep = 40;
    std::optional<Color> fill; // "background"

private:
    RectF Viewport() const { return {0, 0, Width(), Height()}; }
    bool InBarZone(PointF p) const;
};

} // namespace duic
