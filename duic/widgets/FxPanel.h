#pragma once

#include "duic/core/Widget.h"

#include <optional>
#include <string>

namespace duic {

// A painted box: fill and border from colours (with dark variants) or palette tokens,
// round corners, optional lines along the top and bottom edges. A single visible child
// fills it; with no child or several, children keep their own bounds. The panel's own
// "background" and "darkBackground" replace the base keys, so the base fill stays clear.
class FxPanel : public Widget {
public:
    FxPanel() = default;
    ~FxPanel() override;

    bool SetAttribute(std::string_view attrName, std::string_view value) override;
    void Layout() override;
    void Paint(ICanvas& canvas) override;

    // The colours in use for the current palette; transparent when none applies.
    Color FillColor() const;
    Color BorderColor() const;

    std::optional<Color> fill;     // "background"
    std::optional<Color> border;   // "border"
    std::optional<Color> darkFill; // "darkBackground"
    std::optional<Color> darkBorder;
    float round = 0;
    std::string bgToken;
    std::string borderToken;
    std::string bottomLine; // palette tokens of the edge lines
    std::string topLine;
};

} // namespace duic
