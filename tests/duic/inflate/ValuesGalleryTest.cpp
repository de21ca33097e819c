#include "duic/core/Animation.h"
#include "duic/core/FindByName.h"
#include "duic/core/Theme.h"
#include "duic/inflate/Inflater.h"
#include "duic/inflate/LayoutFiles.h"
#include "duic/inflate/LayoutLint.h"
#include "duic/inflate/TagTable.h"
#include "duic/render/RenderDevice.h"
#include "duic/widgets/FxColorPicker.h"
#include "duic/widgets/FxDateTimePicker.h"
#include "duic/widgets/FxPulseDot.h"
#include "duic/widgets/FxRater.h"
#include "duic/widgets/FxSpinEdit.h"
#include "duic/widgets/FxTabControl.h"
#include "duic/widgets/FxTrackBar.h"
#include "tests/duic/inflate/Screenshots.h"

#include <gtest/gtest.h>

#include <string>

namespace duic {
namespace {

using testing_support::Named;
using testing_support::PaletteScope;
using testing_support::WriteScreenshot;

class ValuesGallery : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(
            ReadFileToString(std::string(HOP_SOURCE_ROOT) + "/tests/duic/inflate/values_gallery.xml", xml));
        device = CreateCairoRenderDevice();
        context.device = device.get();
        context.font = device->CreateFont(FontDesc{u"Sans", 13, false, false, false, false});
    }
    void TearDown() override { AnimationScheduler::Instance().Tick(100000); }

    // The layout with the states a layout cannot say: a page chosen by a click, hover,
    // focus, typing, and the pulse halfway through its period.
    std::unique_ptr<Widget> Inflate() {
        std::unique_ptr<Widget> root;
        std::string error;
        EXPECT_TRUE(InflateFromString(root, xml, BuildWidgetFactories(), context, &error)) << error;
        if (!root) return root;
        root->RelayoutTree();
        auto& tabs = Named<FxTabControl>(root.get(), "tabs");
        tabs.OnMouseDown({120, 10}, MouseButton::Left);
        tabs.OnMouseMove({300, 10});
        Named<FxTrackBar>(root.get(), "focusedTrack").focused = true;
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

    std::string xml;
    std::unique_ptr<IRenderDevice> device;
    InflateContext context;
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
    for (bool dark : {false, true}) {
        PaletteScope palette(dark);
        std::unique_ptr<Widget> root = Inflate();
        ASSERT_TRUE(root);
        for (float scale : {1.0f, 1.5f}) {
            Ref<ICanvas> canvas = device->CreateCanvas(int(960 * scale), int(600 * scale));
            ASSERT_TRUE(canvas);
            canvas->Clear(GetTheme().windowBg);
            canvas->Scale(scale, scale);
            root->PaintTree(*canvas);
            WriteScreenshot(*canvas,
                            std::string(dark ? "values-dark-" : "values-light-") +
                                (scale > 1 ? "150" : "100") + ".png",
                            false);
        }
        AnimationScheduler::Instance().Tick(100000);
    }
}

} // namespace
} // namespace duic
