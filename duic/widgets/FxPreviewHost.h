#pragma once

#include "duic/core/Widget.h"

#include <string>

namespace duic {

// A placeholder over which the preview hooks show one file. The widget draws nothing of its
// own; the hooks keep what is shown and paint it inside the widget's rectangle.
class FxPreviewHost : public Widget {
public:
    FxPreviewHost() = default;
    ~FxPreviewHost() override;

    void SetVisible(bool isVisible) override;
    bool SetAttribute(std::string_view attrName, std::string_view value) override;
    void Layout() override;
    void Paint(ICanvas& canvas) override;

    // Loads the file through the hooks; the same path again does nothing, an empty one
    // clears.
    void SetFile(std::u16string newPath);
    void Clear() { SetFile({}); }

    std::u16string path;
    bool shown = false; // the hooks reported a preview
};

} // namespace duic
