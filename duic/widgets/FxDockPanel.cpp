/*
 * Lays out children by dock side, shrinking a free rectangle l, t, r, b as each visible docked
 * child takes its strip. Paint adds an optional background and top and bottom lines, each looked
 * up by theme token name.
 */
#include "duic/widgets/FxDockPanel.h"

#include "duic/core/Parse.h"
#include "duic/core/Theme.h"
#include "duic/render/PaintSteps.h"

namespace duic {

FxDockPanel::~FxDockPanel() = default;

bool FxDockPanel::SetAttribute(std::string_view attrName, std::string_view value) {
    if (attrName == "bgToken")
        bgToken = value;
    else if (attrName == "bottomLine")
        bottomLine = value;
    else if (attrName == "topLine")
        topLine = value;
    else
        return Widget::SetAttribute(attrName, value);
    return true;
}

void FxDockPanel::Layout() {
    // For example, in a 300 by 200 panel a top child 40 high followed by a left child 80 wide
    // leaves the fill children 80, 40 to 300, 200.
    float l = 0, t = 0, r = Width(), b = Height();
    for (const auto& child : children) {
        if (!child->visible) continue;
        Widget& c = *child;
        switch (c.dock) {
        // A top child spans the current free width, whatever its own width was; the other sides
        // work the same way across their span.
        case kDockTop: {
            const float h = c.Height();
            c.bounds = {l, t, r, t + h};
            t += h;
            break;
        }
        case kDockBottom: {
            const float h = c.Height();
            b -= h;
            c.bounds = {l, b, r, b + h};
            break;
        }
        case kDockLeft: {
            const float w = c.Width();
            c.bounds = {l, t, l + w, b};
            l += w;
            break;
        }
        case kDockRight: {
            const float w = c.Width();
            r -= w;
            c.bounds = {r, t, r + w, b};
            break;
        }
        default:
            break;
        }
    }
    // A second pass, so fill children get what is left after every docked child, wherever they
    // stand in the child order.
    for (const auto& child : children)
        if (child->dock == kDockFill) child->bounds = {l, t, r, b};
}

void FxDockPanel::Paint(ICanvas& canvas) {
    const float w = Width(), h = Height();
    if (!bgToken.empty()) FillRect(canvas, {0, 0, w, h}, ThemeColor(bgToken));
    if (!topLine.empty()) StrokeLine(canvas, {0, 0.5f}, {w, 0.5f}, ThemeColor(topLine));
    if (!bottomLine.empty()) StrokeLine(canvas, {0, h - 0.5f}, {w, h - 0.5f}, ThemeColor(bottomLine));
}

} // namespace duic
