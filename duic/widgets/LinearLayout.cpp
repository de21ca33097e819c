/*
 * Places a box's visible children one after another along the main axis and fits each across the
 * cross axis, with Axis reading a child's size and margins in either direction. Layout makes two
 * passes: the first sums the margins, fixed sizes and weights of the visible children; the second
 * gives each weighted child its share of the free space and places every child from the padding
 * onward, advancing one running position.
 */
#include "duic/widgets/LinearLayout.h"

#include "duic/core/Parse.h"
#include "duic/core/Theme.h"
#include "duic/render/PaintSteps.h"

#include <algorithm>
#include <memory>

namespace duic {

namespace {

// A child's extent and margins seen along one axis.
struct Axis {
    bool horizontal;

    float Size(const Widget& w) const { return horizontal ? w.Width() : w.Height(); }
    float MarginBefore(const Widget& w) const { return horizontal ? w.marginLeft : w.marginTop; }
    float MarginAfter(const Widget& w) const { return horizontal ? w.marginRight : w.marginBottom; }
};

} // namespace

LinearLayout::~LinearLayout() = default;

bool LinearLayout::SetAttribute(std::string_view attrName, std::string_view value) {
    if (attrName == "orientation") {
        // Unknown values fall back: anything but "horizontal" means vertical, and any unrecognised
        // alignItems value means stretch.
        orientation = value == "horizontal" ? kHorizontal : kVertical;
    } else if (attrName == "padding") {
        ParseLayoutUnits(value, padding);
    } else if (attrName == "spacing") {
        ParseLayoutUnits(value, spacing);
    } else if (attrName == "alignItems") {
        alignItems = value == "center"  ? kCenter
                     : value == "start" ? kStart
                     : value == "end"   ? kEnd
                                        : kStretch;
    } else if (attrName == "bgToken") {
        bgToken = value;
    } else {
        return Widget::SetAttribute(attrName, value);
    }
    return true;
}

void LinearLayout::Layout() {
    const Axis main{orientation == kHorizontal};
    const Axis cross{!main.horizontal};
    const float mainSize = main.horizontal ? Width() : Height();
    const float crossSize = main.horizontal ? Height() : Width();

    int visibleCount = 0;
    float margins = 0, fixed = 0, weights = 0;
    for (const auto& child : children) {
        if (!child->visible) continue;
        ++visibleCount;
        margins += main.MarginBefore(*child) + main.MarginAfter(*child);
        if (child->weight > 0)
            weights += child->weight;
        else
            fixed += main.Size(*child);
    }
    // Spacing goes only between neighbours: three visible children get two gaps, and no visible
    // child means no gap.
    const float gaps = visibleCount > 0 ? spacing * float(visibleCount - 1) : 0;
    const float avail = mainSize - 2 * padding - gaps - margins;
    // Clamped at 0 so weighted children never get a negative size when the fixed ones already fill
    // the room; those fixed ones then run past the far edge.
    const float freeSpace = std::max(0.0f, avail - fixed);

    float pos = padding;
    for (const auto& child : children) {
        if (!child->visible) continue;
        Widget& c = *child;
        // Free space 300 with weights 1 and 2 gives sizes 100 and 200; weights is nonzero whenever
        // this branch is taken, because the child's own weight was added to it.
        const float size = c.weight > 0 ? c.weight * freeSpace / weights : main.Size(c);

        const float inner = crossSize - 2 * padding;
        const float before = cross.MarginBefore(c), after = cross.MarginAfter(c);
        float crossStart = padding + before;
        float crossExtent = inner - before - after;
        // Containers and weighted children always fill the cross extent; only weightless leaves
        // keep their own size and are moved.
        if (alignItems != kStretch && c.children.empty() && c.weight <= 0) {
            const float own = cross.Size(c);
            // Centring splits the leftover: extent 100 and own size 40 move the start by 30.
            if (alignItems == kCenter)
                crossStart += (crossExtent - own) / 2;
            else if (alignItems == kEnd)
                crossStart = padding + inner - after - own;
            crossExtent = own;
        }

        const float mainStart = pos + main.MarginBefore(c);
        if (main.horizontal)
            c.bounds = {mainStart, crossStart, mainStart + size, crossStart + crossExtent};
        else
            c.bounds = {crossStart, mainStart, crossStart + crossExtent, mainStart + size};
        // The next child starts after this one's margins and the spacing, so the spacing added
        // after the last child is never used.
        pos += size + main.MarginBefore(c) + main.MarginAfter(c) + spacing;
    }
}

void LinearLayout::Paint(ICanvas& canvas) {
    FillRect(canvas, {0, 0, Width(), Height()}, bgToken.empty() ? GetBackgroundColor() : ThemeColor(bgToken));
}

} // namespace duic
