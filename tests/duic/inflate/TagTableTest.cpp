/*
 * Holds the widget tag table to one fixed list. kTagClasses pairs each layout tag, in factory
 * order, with a check that the widget made for it has the right dynamic class and, where the class
 * takes one, holds the device or font from the InflateContext. Before each test the fixture puts a
 * Cairo render device and a 13 px font into that context. The tests walk LayoutTags() row by row
 * against both the row's own maker and the map BuildWidgetFactories returns. They also inflate one
 * layout holding every tag, check that tag names are case-sensitive, and check that registering a
 * tag again replaces its factory while a new tag adds one.
 */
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

#include <array>
#include <set>
#include <string>
#include <string_view>
#include <typeinfo>

namespace duic {
namespace {

// Checks that a made widget is of its tag's class and holds what the context gave it.
using ClassCheck = bool (*)(Widget* w, const InflateContext& context);

// Only the dynamic class is checked; nothing the widget takes from the context is compared.
template <class T> bool Plain(Widget* w, const InflateContext&) {
    return dynamic_cast<T*>(w) != nullptr;
}
// Compares the widget's device pointer with the context's, so a widget made without the context's
// device fails the row.
template <class T> bool WithDevice(Widget* w, const InflateContext& c) {
    auto* t = dynamic_cast<T*>(w);
    return t && t->device == c.device;
}
// Compares the raw pointers under the Refs: the widget must hold the context's own font object,
// not just an equal one.
template <class T> bool WithFont(Widget* w, const InflateContext& c) {
    auto* t = dynamic_cast<T*>(w);
    return t && t->font.get() == c.font.get();
}
// typeid of the dereferenced widget gives its dynamic type, so any subclass of Widget fails here
// even though dynamic_cast<Widget*> would accept it.
bool PlainWidget(Widget* w, const InflateContext&) {
    return typeid(*w) == typeid(Widget);
}
// The orientation is a template argument so that VBox and HBox can share one capture-free function
// pointer each; Box<LinearLayout::kVertical> passes only a LinearLayout whose orientation is
// kVertical.
template <int Orientation> bool Box(Widget* w, const InflateContext&) {
    auto* box = dynamic_cast<LinearLayout*>(w);
    return box && box->orientation == Orientation;
}

// makes is a plain function pointer rather than a lambda object, which lets the whole list below
// be constexpr.
struct TagClass {
    std::string_view tag;
    ClassCheck makes;
};

// The layout tags in factory order, each with the class it makes: the one list the tests
// hold the table to.
constexpr auto kTagClasses = std::to_array<TagClass>({
    {"Widget", &PlainWidget},
    {"Panel", &Plain<FxPanel>},
    {"Label", &WithFont<FxLabel>},
    {"CheckBox", &WithFont<FxCheckBox>},
    {"RadioButton", &WithFont<FxRadioButton>},
    {"Edit", &WithFont<FxEdit>},
    {"TextArea", &WithFont<FxTextArea>},
    {"VBox", &Box<LinearLayout::kVertical>},
    {"HBox", &Box<LinearLayout::kHorizontal>},
    {"ScrollView", &Plain<FxScrollView>},
    {"DockPanel", &Plain<FxDockPanel>},
    {"ListBox", &WithFont<FxListBox>},
    {"ListView", &WithFont<FxListView>},
    {"TreeView", &WithFont<FxTreeView>},
    {"ComboBox", &WithFont<FxComboBox>},
    {"Switch", &Plain<FxSwitch>},
    {"ProgressBar", &WithFont<FxProgressBar>},
    {"TrackBar", &Plain<FxTrackBar>},
    {"SpinEdit", &WithFont<FxSpinEdit>},
    {"Image", &WithDevice<FxImage>},
    {"MenuButton", &WithFont<FxMenuButton>},
    {"TabControl", &WithFont<FxTabControl>},
    {"TabPage", &Plain<FxTabPage>},
    {"ColorPicker", &WithFont<FxColorPicker>},
    {"DateTimePicker", &WithFont<FxDateTimePicker>},
    {"Grid", &WithFont<FxGrid>},
    {"FrameAnimation", &WithDevice<FxFrameAnimation>},
    {"SkinButton", &WithFont<SkinButton>},
    {"RichText", &WithFont<FxRichText>},
    {"GroupBox", &WithFont<FxGroupBox>},
    {"Splitter", &Plain<FxSplitter>},
    {"ToolBar", &WithFont<FxToolBar>},
    {"MenuBar", &WithFont<FxMenuBar>},
    {"CaptionBar", &WithFont<FxCaptionBar>},
    {"CircleProgress", &WithFont<FxCircleProgress>},
    {"RangeSlider", &Plain<FxRangeSlider>},
    {"Rater", &WithFont<FxRater>},
    {"Tager", &WithFont<FxTager>},
    {"OutlookBar", &WithFont<FxOutlookBar>},
    {"Button", &WithFont<FxButton>},
    {"Segmented", &WithFont<FxSegmented>},
    {"PulseDot", &Plain<FxPulseDot>},
    {"PreviewHost", &Plain<FxPreviewHost>},
});
// Ties the list's length to kLayoutTagCount at compile time, so a tag added without a row here
// stops the build instead of letting the loops below index past the array.
static_assert(kTagClasses.size() == kLayoutTagCount, "every layout tag with the class it makes");

class TagTable : public testing::Test {
protected:
    // Only the size is set; every other FontDesc field keeps its default.
    void SetUp() override {
        device = CreateCairoRenderDevice();
        context.device = device.get();
        FontDesc desc;
        desc.size = 13;
        context.font = device->CreateFont(desc);
    }
    std::unique_ptr<IRenderDevice> device;
    InflateContext context;
};

TEST_F(TagTable, EachRowInOrderMakesItsClassFromTheContext) {
    const WidgetFactoryMap factories = BuildWidgetFactories();
    // A map holds each key once, so a tag registered twice would leave fewer entries than
    // kLayoutTagCount and fail this check.
    EXPECT_EQ(factories.size(), kLayoutTagCount);
    for (size_t i = 0; i < kLayoutTagCount; ++i) {
        const LayoutTag& row = LayoutTags()[i];
        const TagClass& expected = kTagClasses[i];
        EXPECT_EQ(row.tag, expected.tag) << "row " << i + 1;
        // ASSERT rather than EXPECT, because the next line calls make and must not run when the
        // row has none.
        ASSERT_TRUE(row.make) << row.tag;
        std::unique_ptr<Widget> made = row.make(context);
        ASSERT_TRUE(made) << row.tag;
        EXPECT_TRUE(expected.makes(made.get(), context)) << row.tag;
        // The registered factory is the row's.
        const auto registered = factories.find(row.tag);
        ASSERT_NE(registered, factories.end()) << row.tag;
        // Calling the looked-up factory proves that the map holds a working maker under the tag,
        // not just the key.
        std::unique_ptr<Widget> again = registered->second(context);
        ASSERT_TRUE(again) << row.tag;
        EXPECT_TRUE(expected.makes(again.get(), context)) << row.tag;
    }
}

TEST_F(TagTable, OneLayoutWithEveryTagMakesEachClassInOrder) {
    // Builds, for example, "<Panel><Widget/><Panel/><Label/>…</Panel>", so child i of the root
    // comes from row i.
    std::string xml = "<Panel>";
    for (const LayoutTag& row : LayoutTags()) xml += "<" + std::string(row.tag) + "/>";
    xml += "</Panel>";
    std::unique_ptr<Widget> root;
    std::string error;
    ASSERT_TRUE(InflateFromString(root, xml, BuildWidgetFactories(), context, &error)) << error;
    // Asserted before the loop so that a short child list cannot be indexed out of range.
    ASSERT_EQ(root->children.size(), kLayoutTagCount);
    for (size_t i = 0; i < kLayoutTagCount; ++i)
        EXPECT_TRUE(kTagClasses[i].makes(root->children[i].get(), context)) << kTagClasses[i].tag;
}

TEST_F(TagTable, TagNamesAreCaseSensitive) {
    // Each layout differs from a registered tag only in letter case; the third nests the
    // wrong-case tag, so a valid root with an invalid child must fail as well.
    for (const char* xml : {"<panel/>", "<PANEL/>", "<Panel><vbox/></Panel>", "<treeView/>"}) {
        std::unique_ptr<Widget> root;
        std::string error;
        EXPECT_FALSE(InflateFromString(root, xml, BuildWidgetFactories(), context, &error)) << xml;
        // Requires the unknown-tag message in the error, so the failure is known to come from the
        // tag lookup and not from a parse error.
        EXPECT_NE(error.find(kInflateErrorUnknownTag), std::string::npos) << xml << ": " << error;
    }
}

TEST_F(TagTable, RegisteringATagAgainReplacesItsFactory) {
    WidgetFactoryMap factories = BuildWidgetFactories();
    const size_t before = factories.size();
    // Replacing an existing key leaves the size unchanged; only "Custom" adds an entry, hence
    // before + 1.
    RegisterWidgetFactory(factories, "Widget",
                          [](InflateContext&) { return std::make_unique<FxPreviewHost>(); });
    RegisterWidgetFactory(factories, "Custom", [](InflateContext&) { return std::make_unique<Widget>(); });
    EXPECT_EQ(factories.size(), before + 1);
    // The made widget is a temporary that is destroyed at the end of the statement; only its type
    // is checked.
    EXPECT_TRUE(dynamic_cast<FxPreviewHost*>(factories.at("Widget")(context).get()));
}

} // namespace
} // namespace duic
