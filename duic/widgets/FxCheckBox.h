#pragma once

#include "duic/render/RefCounted.h"
#include "duic/render/Resources.h"
#include "duic/widgets/PressRule.h"

#include <functional>
#include <string>

namespace duic {

// A box with a check mark and a text. A left press followed by a left release inside
// toggles it, as do Enter and a typed space while it has the focus; a disabled check box
// ignores all three and never shows its mark. Focus shows as the focus frame round the text
// (round the box when there is none: the box sits at the left edge, where a frame outside it
// would be cut off).
class FxCheckBox : public Clickable {
public:
    // Gap between the box and the text.
    static constexpr float kTextGap = 6;

    explicit FxCheckBox(Ref<Font> textFont);
    ~FxCheckBox() override;

    bool SetAttribute(std::string_view attrName, std::string_view value) override;
    void Paint(ICanvas& canvas) override;

    // Flips checked, tells onChange, repaints.
    void Toggle();
    // The box, centred vertically at the left edge.
    RectF BoxRect() const;
    // What the focus frame runs along: a little more than the text's measured box, else the
    // box; held inside the check box, so the whole stroke shows.
    RectF FocusRect(ICanvas& canvas) const;

    Ref<Font> font;
    std::u16string text;
    bool checked = false;
    float boxSize = 14;
    std::function<void(bool)> onChange;

protected:
    void Activate() override { Toggle(); }
};

} // namespace duic
