#pragma once

#include "duic/core/Widget.h"
#include "duic/render/RefCounted.h"
#include "duic/render/Resources.h"

#include <memory>
#include <string>
#include <vector>

namespace duic {

struct OutlookSection {
    std::u16string title;
    Widget* content = nullptr; // a child of the bar
    float contentHeight = 0;
    bool expanded = true;
};

// Collapsible sections stacked from the top: each a header over its content. A left press
// on a header folds or unfolds its section; a folded section's content is hidden at zero
// height.
class FxOutlookBar : public Widget {
public:
    explicit FxOutlookBar(Ref<Font> textFont) : font(std::move(textFont)) {}
    ~FxOutlookBar() override;

    bool SetAttribute(std::string_view attrName, std::string_view value) override;
    void Layout() override;
    void Paint(ICanvas& canvas) override;
    void OnMouseLeave() override;
    void OnMouseMove(PointF local) override;
    void OnMouseDown(PointF local, MouseButton button) override;

    // Adds the content as a child and a section for it; returns the content.
    Widget* AddSection(std::u16string title, std::unique_ptr<Widget> content, float contentHeight,
                       bool expanded = true);
    // The section whose header holds the local y, or -1.
    int HeaderAt(float y) const;
    // Places the contents under their headers.
    void Arrange();

    Ref<Font> font;
    std::vector<OutlookSection> sections;
    float headerHeight = 32;
    int hoveredHeader = -1;

private:
    float SectionExtent(const OutlookSection& s) const;
};

} // namespace duic
