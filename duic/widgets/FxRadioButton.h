#pragma once

#include "duic/render/RefCounted.h"
#include "duic/render/Resources.h"
#include "duic/widgets/FieldLooks.h"
#include "duic/widgets/PressRule.h"

#include <functional>
#include <string>

namespace duic {

// A round button, exclusive among the radio buttons of the same parent whose group is equal
// byte for byte (buttons without a group share the empty one); buttons of other parents are
// never touched. Checking happens on a left press followed by a left release inside, Enter
// or a typed space, and then also when the button was checked already (onChecked runs
// again). A checked button shows its dot also while disabled; focus shows as the focus frame
// round the circle.
class FxRadioButton : public Clickable {
public:
    // The circle stands this far in from the left edge, so that its focus frame, kFocusGap
    // round it, shows whole; the text keeps 7 units from the circle.
    static constexpr float kCircleLeft = kFocusGap + kFocusFrameWidth / 2;
    static constexpr float kCircleWidth = 14;
    static constexpr float kTextLeft = kCircleLeft + kCircleWidth + 7;

    explicit FxRadioButton(Ref<Font> textFont);
    ~FxRadioButton() override;

    bool SetAttribute(std::string_view attrName, std::string_view value) override;
    void Paint(ICanvas& canvas) override;

    // Checks this button, clears the checked siblings of its group, tells onChecked.
    void SetChecked();
    // The circle: 14 wide, 15 high, centred vertically near the left edge.
    RectF CircleRect() const;

    Ref<Font> font;
    std::u16string text;
    std::string group;
    bool checked = false;
    std::function<void()> onChecked;

protected:
    void Activate() override { SetChecked(); }
};

} // namespace duic
