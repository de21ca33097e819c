#pragma once

#include "duic/core/Widget.h"

#include <functional>

namespace duic {

// A bar the pointer drags: it reports each movement along its axis, in window units, to
// onDrag and moves nothing itself. An upright ("vertical") bar moves left and right.
class FxSplitter : public Widget {
public:
    FxSplitter() = default;
    ~FxSplitter() override;

    bool SetAttribute(std::string_view attrName, std::string_view value) override;
    void Paint(ICanvas& canvas) override;
    void OnMouseEnter() override;
    void OnMouseLeave() override;
    void OnMouseMove(PointF local) override;
    void OnMouseDown(PointF local, MouseButton button) override;
    void OnMouseUp(PointF local, MouseButton button) override;
    CursorId GetCursor(PointF local) override;

    void SetOnDrag(std::function<void(float delta)> fn) { onDrag = std::move(fn); }

    bool vertical = true;
    bool hovered = false;
    bool dragging = false;
    float lastPos = 0; // window units along the drag axis
    std::function<void(float delta)> onDrag;

private:
    float AxisPos(PointF local) const;
};

} // namespace duic
