/*
 * Implements the base widget: it parses attributes into bounds and style fields, provides the
 * no-op event hooks, and walks the tree for hit testing, focus order, layout and painting.
 * Positions are relative to the parent. HitTest, PaintTree and WindowOrigin all apply a parent's
 * scroll offset to its children, so the three must stay consistent. AddChild and SetHostRecursive
 * push the host pointer down the tree; invalidation and removal notices go through it.
 */
#include "duic/core/Widget.h"

#include "duic/core/Animation.h"
#include "duic/core/Parse.h"
#include "duic/core/Theme.h"
#include "duic/core/WidgetHostSink.h"
#include "duic/render/Canvas.h"

#include <utility>

namespace duic {

namespace {

// Truncated, saturating (opacity is set by code and may stray outside 0..1).
uint8_t LayerAlpha(float opacity) {
    // For example, 0.5 gives 127.5, truncated to 127; NaN fails the next test and gives 0; 1.2
    // saturates to 255.
    const float a = opacity * 255.0f;
    if (!(a > 0)) return 0;
    return a < 255.0f ? static_cast<uint8_t>(a) : 255;
}

} // namespace

Widget::~Widget() {
    if (host) host->OnWidgetRemoved(this);
    AnimationScheduler::Instance().Cancel(this);
    // Children are destroyed in order here, while this widget still exists, so their own removal
    // notices reach the host first.
    for (auto& child : children) child.reset();
}

void Widget::SetVisible(bool v) {
    visible = v;
}

bool Widget::SetAttribute(std::string_view attrName, std::string_view value) {
    // A number no layout can use leaves the attribute as it was, as if it were not there.
    float v = 0;
    if (attrName == "x") {
        // Keeps the width: moving x from 10 to 30 with width 100 gives left 30 and right 130.
        if (!ParseLayoutUnits(value, v)) return true;
        const float w = Width();
        bounds.left = v;
        bounds.right = v + w;
    } else if (attrName == "y") {
        if (!ParseLayoutUnits(value, v)) return true;
        const float h = Height();
        bounds.top = v;
        bounds.bottom = v + h;
    } else if (attrName == "width") {
        // Width and height are measured from the current left and top, and x and y keep the size,
        // so their order in a layout file does not matter.
        if (ParseLayoutUnits(value, v)) bounds.right = bounds.left + v;
    } else if (attrName == "height") {
        if (ParseLayoutUnits(value, v)) bounds.bottom = bounds.top + v;
    } else if (attrName == "rect") {
        ParseLayoutRect(value, bounds);
    } else if (attrName == "name") {
        name = value;
    } else if (attrName == "bind") {
        bind = value;
    } else if (attrName == "weight") {
        ParseLayoutUnits(value, weight);
    } else if (attrName == "tooltip") {
        tooltip = DecodeUtf8(value);
    } else if (attrName == "background") {
        background = ParseColor(value);
    } else if (attrName == "darkBackground") {
        darkBackground = ParseColor(value);
        // The flag makes GetBackgroundColor prefer this colour while the palette is dark.
        hasDarkBackground = true;
    } else if (attrName == "dock") {
        dock = ParseDock(value);
    } else if (attrName == "visible") {
        visible = ParseBool(value);
    } else if (attrName == "borderLess") {
        borderLess = ParseBool(value);
    } else if (attrName == "marginTop") {
        ParseLayoutUnits(value, marginTop);
    } else if (attrName == "marginBottom") {
        ParseLayoutUnits(value, marginBottom);
    } else if (attrName == "marginLeft") {
        ParseLayoutUnits(value, marginLeft);
    } else if (attrName == "marginRight") {
        ParseLayoutUnits(value, marginRight);
    } else {
        // Tells the caller the name is not one of the base attributes.
        return false;
    }
    return true;
}

void Widget::OnInflated(const InflateContext&) {}
void Widget::OnLanguageChanged() {}
void Widget::Layout() {}
void Widget::Paint(ICanvas&) {}
void Widget::PaintOverlay(ICanvas&) {}

Widget* Widget::HitTest(PointF point, PointF& local) {
    const PointF s = GetScrollOffset();
    // Children sit in content coordinates. With a scroll offset of (0, -40), a point at y 10
    // becomes y 50.
    const PointF p{point.x - s.x, point.y - s.y};
    // Walks in reverse because the last child painted is the topmost, so it is hit first.
    for (size_t i = children.size(); i-- > 0;) {
        Widget* child = children[i].get();
        if (!child->visible) continue;
        const RectF& b = child->bounds;
        // Bounds are half-open, so a point on a shared edge belongs to the right or lower
        // neighbour.
        if (p.x < b.left || p.x >= b.right || p.y < b.top || p.y >= b.bottom) continue;
        if (Widget* hit = child->HitTest(PointF{p.x - b.left, p.y - b.top}, local)) return hit;
    }
    // local gets the point before the scroll shift, matching the handlers' convention that (0, 0)
    // is the unscrolled corner.
    local = point;
    return this;
}

void Widget::OnMouseEnter() {}
void Widget::OnMouseLeave() {}
void Widget::OnMouseMove(PointF) {}
void Widget::OnMouseDown(PointF, MouseButton) {}
void Widget::OnMouseUp(PointF, MouseButton) {}
void Widget::OnDoubleClick(PointF) {}
bool Widget::OnMouseWheel(float) {
    return false;
}
CursorId Widget::GetCursor(PointF) {
    return CursorId::Arrow;
}
PointF Widget::GetScrollOffset() const {
    return PointF{};
}
Widget* Widget::PressFocusTarget() {
    return focusable ? this : nullptr;
}
void Widget::OnFocusIn() {}
void Widget::OnFocusOut() {}
void Widget::OnKeyDown(Key, int) {}
void Widget::OnChar(char16_t) {}
void Widget::SetCompositionText(std::u16string_view) {}
RectF Widget::GetCaretRect() {
    return RectF{};
}

Widget* Widget::AddChild(std::unique_ptr<Widget> child) {
    Widget* raw = child.get();
    // parent and host are set before the push, so the whole new subtree shares this widget's host.
    raw->parent = this;
    raw->SetHostRecursive(host);
    children.push_back(std::move(child));
    return raw;
}

Widget* Widget::FindByName(std::string_view widgetName) {
    // The first match in pre-order wins when names repeat.
    if (name == widgetName) return this;
    for (auto& child : children)
        if (Widget* found = child->FindByName(widgetName)) return found;
    return nullptr;
}

void Widget::CollectFocusable(std::vector<Widget*>& out) {
    if (!visible) return;
    // Pre-order, so a parent comes before its descendants in Tab order.
    if (focusable) out.push_back(this);
    for (auto& child : children) child->CollectFocusable(out);
}

Color Widget::GetBackgroundColor() const {
    // The dark colour is used only when the palette is dark and a dark background was given;
    // otherwise background is used, in either palette.
    return GetTheme().dark && hasDarkBackground ? darkBackground : background;
}

void Widget::Invalidate() {
    if (!host) return;
    const PointF o = WindowOrigin(this);
    // A 100 x 20 widget at window (10, 10) invalidates (8, 8) to (112, 32). WindowOrigin includes
    // the ancestors' scroll offsets.
    host->InvalidateRect(RectF{o.x - 2, o.y - 2, o.x + Width() + 2, o.y + Height() + 2});
}

void Widget::RelayoutTree() {
    Layout();
    // By index: a layout may add children.
    for (size_t i = 0; i < children.size(); ++i) children[i]->RelayoutTree();
}

void Widget::PaintTree(ICanvas& canvas) {
    if (!visible) return;
    const Color bg = GetBackgroundColor();
    if (bg.a != 0) {
        duic::Paint fill; // the defaults: fill, anti-aliased, source-over, opaque
        fill.color = bg;
        canvas.DrawRect(RectF{0, 0, Width(), Height()}, fill);
    }
    Paint(canvas);
    // A leaf needs no clip or save, because nothing else is drawn inside it.
    if (children.empty()) {
        PaintOverlay(canvas);
        return;
    }

    const int d1 = canvas.Save();
    canvas.ClipRect(RectF{0, 0, Width(), Height()}, false, false);
    // A separate save keeps the scroll translation apart, so Restore(d2) removes it before
    // PaintOverlay draws unscrolled.
    const int d2 = canvas.Save();
    const PointF s = GetScrollOffset();
    if (s.x != 0 || s.y != 0) canvas.Translate(s.x, s.y);
    // Clip bounds are now in content coordinates; children entirely outside them are skipped
    // without recursing into them.
    const RectF clip = canvas.GetClipBounds();
    for (size_t i = 0; i < children.size(); ++i) {
        Widget* child = children[i].get();
        const RectF& b = child->bounds;
        if (!child->visible || clip.left >= b.right || b.left >= clip.right || clip.top >= b.bottom ||
            b.top >= clip.bottom)
            continue;
        const int d = canvas.Save();
        canvas.Translate(b.left, b.top);
        canvas.ClipRect(RectF{0, 0, child->Width(), child->Height()}, false, false);
        // Below 0.999 the child draws into a layer with LayerAlpha's value, which Restore(d)
        // composites back.
        if (child->opacity < 0.999f) canvas.SaveLayerAlpha(nullptr, LayerAlpha(child->opacity));
        child->PaintTree(canvas);
        // Pops the translation, the clip and any layer together.
        canvas.Restore(d);
    }
    canvas.Restore(d2);
    // Still inside d1's clip, so the overlay stays within the own rectangle.
    PaintOverlay(canvas);
    canvas.Restore(d1);
}

void Widget::SetHostRecursive(IWidgetHostSink* newHost) {
    host = newHost;
    for (auto& child : children) child->SetHostRecursive(newHost);
}

PointF Widget::WindowOrigin(const Widget* widget) {
    PointF o;
    // A child at (5, 10) in a parent at (100, 0) scrolled by (0, -40) gives (5, 10) + (0, -40) +
    // (100, 0) = (105, -30). The root's own offset is never added.
    for (const Widget* w = widget; w; w = w->parent) {
        o.x += w->bounds.left;
        o.y += w->bounds.top;
        if (w->parent) {
            const PointF s = w->parent->GetScrollOffset();
            o.x += s.x;
            o.y += s.y;
        }
    }
    return o;
}

PointF Widget::LocalToWindow(const Widget* widget, PointF local) {
    const PointF o = WindowOrigin(widget);
    return PointF{local.x + o.x, local.y + o.y};
}

PointF Widget::WindowToLocal(const Widget* widget, PointF window) {
    const PointF o = WindowOrigin(widget);
    // The exact inverse of LocalToWindow for the same widget.
    return PointF{window.x - o.x, window.y - o.y};
}

} // namespace duic
