#include "duic/inflate/TagTable.h"
#include "duic/inflate/Inflater.h"
#include "duic/render/RenderDevice.h"
#include "duic/widgets/FxButton.h"
#include "duic/widgets/FxCaptionBar.h"
#include "duic/widgets/FxCheckBox.h"
#include "duic/widgets/FxCircleProgress.h"
#include "duic/widgets/FxColorPicker.h"
#include "duic/widgets/FxComboBox.h"
#include "duic/widgets/FxDateTimePicker.h"
#include "duic/widgets/FxDockPanel.h"
#include "duic/widgets/FxEdit.h"
#include "duic/widgets/FxFrameAnimation.h"
#include "duic/widgets/FxGrid.h"
#include "duic/widgets/FxGroupBox.h"
#include "duic/widgets/FxImage.h"
#include "duic/widgets/FxLabel.h"
#include "duic/widgets/FxListBox.h"
#include "duic/widgets/FxListView.h"
#include "duic/widgets/FxMenuBar.h"
#include "duic/widgets/FxMenuButton.h"
#include "duic/widgets/FxOutlookBar.h"
#include "duic/widgets/FxPanel.h"
#include "duic/widgets/FxPreviewHost.h"
#include "duic/widgets/FxProgressBar.h"
#include "duic/widgets/FxPulseDot.h"
#include "duic/widgets/FxRadioButton.h"
#include "duic/widgets/FxRangeSlider.h"
#include "duic/widgets/FxRater.h"
#include "duic/widgets/FxRichText.h"
#include "duic/widgets/FxScrollView.h"
#include "duic/widgets/FxSegmented.h"
#include "duic/widgets/FxSpinEdit.h"
#include "duic/widgets/FxSplitter.h"
#include "duic/widgets/FxSwitch.h"
#include "duic/widgets/FxTabControl.h"
#include "duic/widgets/FxTager.h"
#include "duic/widgets/FxTextArea.h"
#include "duic/widgets/FxToolBar.h"
#include "duic/widgets/FxTrackBar.h"
#include "duic/widgets/FxTreeView.h"
#include "duic/widgets/LinearLayout.h"
#include "duic/widgets/SkinButton.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <typeinfo>

namespace duic {
namespace {

// The factory order of the layout tags.
constexpr const char* kFactoryOrder[kLayoutTagCount] = {
    "Widget",         "Panel",    "Label",          "CheckBox",   "RadioButton",    "Edit",
    "TextArea",       "VBox",     "HBox",           "ScrollView", "DockPanel",      "ListBox",
    "ListView",       "TreeView", "ComboBox",       "Switch",     "ProgressBar",    "TrackBar",
    "SpinEdit",       "Image",    "MenuButton",     "TabControl", "TabPage",        "ColorPicker",
    "DateTimePicker", "Grid",     "FrameAnimation", "SkinButton", "RichText",       "GroupBox",
    "Splitter",       "ToolBar",  "MenuBar",        "CaptionBar", "CircleProgress", "RangeSlider",
    "Rater",          "Tager",    "OutlookBar",     "Button",     "Segmented",      "PulseDot",
    "PreviewHost",
};

// Checks that a made widget is of its tag's class and holds what the context gave it.
using ClassCheck = std::function<bool(Widget*, const InflateContext&)>;

template <class T> ClassCheck Plain() {
    return [](Widget* w, const InflateContext&) { return dynamic_cast<T*>(w) != nullptr; };
}
template <class T> ClassCheck WithDevice() {
    return [](Widget* w, const InflateContext& c) {
        auto* t = dynamic_cast<T*>(w);
        return t && t->device == c.device;
    };
}
template <class T> ClassCheck WithFont() {
    return [](Widget* w, const InflateContext& c) {
        auto* t = dynamic_cast<T*>(w);
        return t && t->font.get() == c.font.get();
    };
}

const std::map<std::string, ClassCheck>& BuiltClasses() {
    static const std::map<std::string, ClassCheck> classes = {
        {"Widget", [](Widget* w, const InflateContext&) { return typeid(*w) == typeid(Widget); }},
        {"Panel", Plain<FxPanel>()},
        {"Label", WithFont<FxLabel>()},
        {"Edit", WithFont<FxEdit>()},
        {"Image", WithDevice<FxImage>()},
        {"FrameAnimation", WithDevice<FxFrameAnimation>()},
        {"RichText", WithFont<FxRichText>()},
        {"SkinButton", WithFont<SkinButton>()},
        {"ToolBar", WithFont<FxToolBar>()},
        {"CaptionBar", WithFont<FxCaptionBar>()},
        {"OutlookBar", WithFont<FxOutlookBar>()},
        {"Button", WithFont<FxButton>()},
        {"VBox",
         [](Widget* w, const InflateContext&) {
             auto* box = dynamic_cast<LinearLayout*>(w);
             return box && box->orientation == LinearLayout::kVertical;
         }},
        {"HBox",
         [](Widget* w, const InflateContext&) {
             auto* box = dynamic_cast<LinearLayout*>(w);
             return box && box->orientation == LinearLayout::kHorizontal;
         }},
        {"ScrollView", Plain<FxScrollView>()},
        {"DockPanel", Plain<FxDockPanel>()},
        {"GroupBox", WithFont<FxGroupBox>()},
        {"Splitter", Plain<FxSplitter>()},
        {"PreviewHost", Plain<FxPreviewHost>()},
        {"ProgressBar", WithFont<FxProgressBar>()},
        {"TrackBar", Plain<FxTrackBar>()},
        {"SpinEdit", WithFont<FxSpinEdit>()},
        {"TabControl", WithFont<FxTabControl>()},
        {"TabPage", Plain<FxTabPage>()},
        {"ColorPicker", WithFont<FxColorPicker>()},
        {"DateTimePicker", WithFont<FxDateTimePicker>()},
        {"CircleProgress", WithFont<FxCircleProgress>()},
        {"RangeSlider", Plain<FxRangeSlider>()},
        {"Rater", WithFont<FxRater>()},
        {"PulseDot", Plain<FxPulseDot>()},
        {"CheckBox", WithFont<FxCheckBox>()},
        {"RadioButton", WithFont<FxRadioButton>()},
        {"ListBox", WithFont<FxListBox>()},
        {"ComboBox", WithFont<FxComboBox>()},
        {"Switch", Plain<FxSwitch>()},
        {"Segmented", WithFont<FxSegmented>()},
        {"TextArea", WithFont<FxTextArea>()},
        {"Tager", WithFont<FxTager>()},
        {"ListView", WithFont<FxListView>()},
        {"Grid", WithFont<FxGrid>()},
        {"TreeView", WithFont<FxTreeView>()},
        {"MenuBar", WithFont<FxMenuBar>()},
        {"MenuButton", WithFont<FxMenuButton>()},
    };
    return classes;
}

TEST(TagTable, RowsFollowTheFactoryOrder) {
    const auto& rows = LayoutTags();
    for (size_t i = 0; i < kLayoutTagCount; ++i) EXPECT_EQ(rows[i].tag, kFactoryOrder[i]) << "row " << i + 1;
}

TEST(TagTable, EveryBuiltClassIsRegisteredAndMadeFromTheContext) {
    std::unique_ptr<IRenderDevice> device = CreateCairoRenderDevice();
    InflateContext context;
    context.device = device.get();
    FontDesc desc;
    desc.size = 13;
    context.font = device->CreateFont(desc);

    const WidgetFactoryMap factories = BuildWidgetFactories();
    std::set<std::string> registered;
    for (const auto& [tag, factory] : factories) registered.insert(tag);
    std::set<std::string> built;
    for (const auto& [tag, check] : BuiltClasses()) built.insert(tag);
    EXPECT_EQ(registered, built);

    for (const auto& [tag, check] : BuiltClasses()) {
        ASSERT_TRUE(factories.count(tag)) << tag;
        std::unique_ptr<Widget> w = factories.at(tag)(context);
        ASSERT_TRUE(w) << tag;
        EXPECT_TRUE(check(w.get(), context)) << tag;
    }
}

TEST(TagTable, OneLayoutWithEveryTagMakesEachClassInOrder) {
    std::unique_ptr<IRenderDevice> device = CreateCairoRenderDevice();
    InflateContext context;
    context.device = device.get();
    FontDesc desc;
    desc.size = 13;
    context.font = device->CreateFont(desc);

    std::string xml = "<Panel>";
    for (const char* tag : kFactoryOrder) xml += "<" + std::string(tag) + "/>";
    xml += "</Panel>";
    std::unique_ptr<Widget> root;
    std::string error;
    ASSERT_TRUE(InflateFromString(root, xml, BuildWidgetFactories(), context, &error)) << error;
    ASSERT_EQ(root->children.size(), kLayoutTagCount);
    for (size_t i = 0; i < kLayoutTagCount; ++i) {
        const std::string tag = kFactoryOrder[i];
        ASSERT_TRUE(BuiltClasses().count(tag)) << tag;
        EXPECT_TRUE(BuiltClasses().at(tag)(root->children[i].get(), context)) << tag;
    }
}

TEST(TagTable, RegisteringATagAgainReplacesItsFactory) {
    WidgetFactoryMap factories = BuildWidgetFactories();
    const size_t before = factories.size();
    RegisterWidgetFactory(factories, "Widget",
                          [](InflateContext&) { return std::make_unique<FxPreviewHost>(); });
    RegisterWidgetFactory(factories, "Custom", [](InflateContext&) { return std::make_unique<Widget>(); });
    EXPECT_EQ(factories.size(), before + 1);
    InflateContext context;
    EXPECT_TRUE(dynamic_cast<FxPreviewHost*>(factories.at("Widget")(context).get()));
}

} // namespace
} // namespace duic
