#include "duic/core/Animation.h"
#include "duic/core/FindByName.h"
#include "duic/core/Theme.h"
#include "duic/inflate/Inflater.h"
#include "duic/inflate/LayoutLint.h"
#include "duic/inflate/TagTable.h"
#include "duic/render/RenderDevice.h"
#include "duic/widgets/FxColorPicker.h"
#include "duic/widgets/FxDateTimePicker.h"
#include "duic/widgets/FxPulseDot.h"
#include "duic/widgets/FxRangeSlider.h"
#include "duic/widgets/FxRater.h"
#include "duic/widgets/FxSpinEdit.h"
#include "duic/widgets/FxTabControl.h"
#include "duic/widgets/FxTrackBar.h"
#include "duic/widgets/LayoutFiles.h"
#include "tests/duic/inflate/Screenshots.h"

#include <gtest/gtest.h>

#include <string>

namespace duic {
namespace {

using testing_support::GalleryFixture;
using testing_support::Named;

class ValuesGallery : public GalleryFixture {
protected:
    void SetUp() override { Load("values_gallery.xml"); }
    void TearDown() override { AnimationScheduler::Instance().Tick(100000); }

    // The layout with the states a layout cannot say: a page chosen by a click, hover,
    // focus, typing, and the pulse halfway through its period.
    std::unique_ptr<Widget> Inflate() override {
        // The animations of the tree painted before end first.
        AnimationScheduler::Instance().Tick(100000);
        std::unique_ptr<Widget> root = InflateAsWritten();
        if (!root) return root;
        root->RelayoutTree();
        auto& tabs = Named<FxTabControl>(root.get(), "tabs");
        tabs.OnMouseDown({120, 10}, MouseButton::Left);
        tabs.OnMouseMove({300, 10});
        Named<FxTrackBar>(root.get(), "focusedTrack").focused = true;
        auto& range = Named<FxRangeSlider>(root.get(), "focusedRange");
        range.focused = true;
        range.activeHandle = FxRangeSlider::kHiHandle;
        Named<FxRater>(root.get(), "hoveredRater").OnMouseMove({120, 10});
        Named<FxColorPicker>(root.get(), "hoveredColour").OnMouseEnter();
        Named<FxDateTimePicker>(root.get(), "focusedDate").focused = true;
        auto& typing = Named<FxSpinEdit>(root.get(), "typing");
        typing.focused = true;
        typing.OnFocusIn();
        typing.text.clear();
        for (char16_t c : std::u16string_view(u"-12.5")) typing.OnChar(c);
        // The pulse's period is 1200 ms; the tab fade ends within it.
        AnimationScheduler::Instance().Tick(600);
        root->RelayoutTree();
        return root;
    }
};

TEST_F(ValuesGallery, EveryAttributeIsKnown) {
    EXPECT_EQ(LintLayout(xml, BuildWidgetFactories(), context), std::vector<std::string>{});
    std::unique_ptr<Widget> root = Inflate();
    ASSERT_TRUE(root);
    auto& tabs = Named<FxTabControl>(root.get(), "tabs");
    EXPECT_EQ(tabs.selectedIndex, 1);
    EXPECT_TRUE(Named<FxTabPage>(root.get(), "shownPage").visible);
    EXPECT_EQ(Named<FxTabPage>(root.get(), "shownPage").opacity, 1);
    EXPECT_FLOAT_EQ(Named<FxPulseDot>(root.get(), "pulse").phase, 0.5f);
}

// Light and dark at 100% and 150% into the build tree, for people to look at.
TEST_F(ValuesGallery, ScreenshotsInBothThemesAndTwoScales) {
    PaintInBothThemes("values", 960, 600, false);
}

} // namespace
} // namespace duic
