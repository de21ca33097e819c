/*
 * Paints a box whose fill, border and edge lines come from attributes. SetAttribute only stores
 * colours and token names. FillColor and BorderColor resolve them at each paint, so tokens follow
 * the current palette. Layout stretches a sole visible child over the panel.
 */
#include "duic/widgets/FxPanel.h"

#include "duic/core/Parse.h"
#include "duic/core/Theme.h"
#include "duic/render/PaintSteps.h"

namespace duic {

FxPanel::~FxPanel() = default;

bool FxPanel::SetAttribute(std::string_view attrName, std::string_view value) {
    // Token attributes keep the raw name, which ThemeColor reads only at paint time.
    if (attrName == "background")
        fill = ParseColor(value);
    else if (attrName == "border")
        border = ParseColor(value);
    else if (attrName == "darkBackground")
        darkFill = ParseColor(value);
    else if (attrName == "darkBorder")
        darkBorder = ParseColor(value);
    else if (attrName == "round")
        round = ParseFloat(value);
    else if (attrName == "bgToken")
        bgToken = value;
    else if (attrName == "borderToken")
        borderToken = value;
    else if (attrName == "bottomLine")
        bottomLine = value;
    else if (attrName == "topLine")
        topLine = value;
    else
        return Widget::SetAttribute(attrName, value);
    return true;
}

void FxPanel::Layout() {
    // Only a single, visible child is stretched. Otherwise no child's bounds are touched.
    if (children.size() == 1 && children[0]->visible) children[0]->bounds = {0, 0, Width(), Height()};
}

Color FxPanel::FillColor() const {
    // The order is: the dark variant under a dark palette, then the plain colour, then the token,
    // then a default Color.
    if (GetTheme().dark && darkFill) return *darkFill;
    if (fill) return *fill;
    return bgToken.empty() ? Color{} : ThemeColor(bgToken);
}

Color FxPanel::BorderColor() const {
    if (GetTheme().dark && darkBorder) return *darkBorder;
    if (border) return *border;
    return borderToken.empty() ? Color{} : ThemeColor(borderToken);
}

void FxPanel::Paint(ICanvas& canvas) {
    const float w = Width(), h = Height();
    FillRoundRect(canvas, {0, 0, w, h}, round, FillColor());
    // The half-pixel inset keeps a one-pixel stroke inside the panel's edge.
    StrokeRoundRect(canvas, {0.5f, 0.5f, w - 0.5f, h - 0.5f}, round, BorderColor());
    // An edge line is drawn only when its token is set. The half-pixel offset centres it on the
    // outermost pixel row.
    if (!bottomLine.empty()) StrokeLine(canvas, {0, h - 0.5f}, {w, h - 0.5f}, ThemeColor(bottomLine));
    if (!topLine.empty()) StrokeLine(canvas, {0, 0.5f}, {w, 0.5f}, ThemeColor(topLine));
}

} // namespace duic
