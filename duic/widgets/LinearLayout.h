#pragma once

#include "duic/core/Widget.h"

#include <string>

namespace duic {

// "VBox" and "HBox": visible children in a column or a row, with padding on every side,
// spacing between neighbours, main-axis margins and weights sharing the free space. On the
// cross axis children stretch, except leaves without weight when alignItems is set; those
// keep their size. Hidden children keep their bounds. Nothing is clipped: fixed children
// that need more room than there is run past the far edge.
class LinearLayout : public Widget {
public:
    enum Orientation : int { kVertical = 0, kHorizontal = 1 };
    enum Align : int { kStretch = 0, kCenter = 1, kStart = 2, kEnd = 3 };

    explicit LinearLayout(int axis) : orientation(axis) {}
    ~LinearLayout() override;

    bool SetAttribute(std::string_view attrName, std::string_view value) override;
    void Layout() override;
    // Fills over the base background with bgToken, else the base colour.
    void Paint(ICanvas& canvas) override;

    int orientation;
    int alignItems = kStretch;
    float padding = 0;
    float spacing = 0;
    std::string bgToken;
};

} // namespace duic
