#pragma once

#include "duic/core/Widget.h"

#include <string>

namespace duic {

// Visible children docked to the top, bottom, left or right take their current height or
// width off the free rectangle in child order; then every "fill" child, hidden or not,
// gets what is left. Undocked children keep their bounds; margins play no part, and the
// free rectangle may turn negative.
class FxDockPanel : public Widget {
public:
    FxDockPanel() = default;
    ~FxDockPanel() override;

    bool SetAttribute(std::string_view attrName, std::string_view value) override;
    void Layout() override;
    void Paint(ICanvas& canvas) override;

    std::string bgToken;
    std::string bottomLine;
    std::string topLine;
};

} // namespace duic
