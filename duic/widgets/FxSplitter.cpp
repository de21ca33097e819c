/*
 * Turns pointer drags on a bar into movement deltas along one axis, passed to onDrag. It paints
 * the bar with three grip dots and lights it up on hover or drag. A left press records the
 * position, each move reports the difference from the last one, and the release ends the drag.
 */
#include "duic/widgets/FxSplitter.h"

#include "duic/core/Theme.h"
#include "duic/render/PaintSteps.h"

namespace duic {

FxSplitter::~FxSplitter() = default;

bool FxSplitter::SetAttribute(std::string_view attrName, std::string_view value) {
    if (attrName != "orient") return Widget::SetAttribute(attrName, value);
    // Any value other than "vertical" or "v" makes the bar horizontal.
    vertical = value == "vertical" || value == "v";
    return true;
}

CursorId FxSplitter::GetCursor(PointF) {
    return vertical ? CursorId::SizeWE : CursorId::SizeNS;
}

void FxSplitter::OnMouseEnter() {
    hovered = true;
    Invalidate();
}

void FxSplitter::OnMouseLeave() {
    hovered = false;
    Invalidate();
}

// Measured in window coordinates, so that if onDrag moves this bar, its shifted local frame does
// not feed back into the next delta.
float FxSplitter::AxisPos(PointF local) const {
    const PointF p = LocalToWindow(this, local);
    return vertical ? p.x : p.y;
}

void FxSplitter::OnMouseDown(PointF local, MouseButton button) {
    if (button != MouseButton::Left) return;
    dragging = true;
    lastPos = AxisPos(local);
}

void FxSplitter::OnMouseMove(PointF local) {
    if (!dragging) return;
    const float p = AxisPos(local);
    const float delta = p - lastPos;
    // lastPos advances before the callback, and a movement of zero is not reported.
    lastPos = p;
    if (delta != 0 && onDrag) onDrag(delta);
}

void FxSplitter::OnMouseUp(PointF, MouseButton) {
    dragging = false;
}

void FxSplitter::Paint(ICanvas& canvas) {
    const ThemePalette& theme = GetTheme();
    const float w = Width(), h = Height();
    FillRect(canvas, {0, 0, w, h}, hovered || dragging ? theme.rowHover : theme.panel2);
    const float cx = w / 2, cy = h / 2;
    // Dots 5 units apart along the bar's long axis; none are drawn when the theme colour is fully
    // transparent.
    for (float d : {-5.0f, 0.0f, 5.0f}) {
        const float x = vertical ? cx : cx + d;
        const float y = vertical ? cy + d : cy;
        if (theme.text3.a != 0)
            canvas.DrawOval({x - 1.5f, y - 1.5f, x + 1.5f, y + 1.5f}, FillPaint(theme.text3));
    }
}

} // namespace duic
