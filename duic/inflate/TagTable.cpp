/*
 * Maps each layout tag name to a function that builds its widget, and turns that table into the
 * factory map the inflater looks tags up in. The rows live in one constexpr array whose length is
 * checked at compile time against kLayoutTagCount. LayoutTags exposes that array as it is.
 * BuildWidgetFactories copies every row that has a factory into a fresh map through
 * RegisterWidgetFactory, which callers can also use afterwards to add tags or replace a built-in
 * factory.
 */
#include "duic/inflate/TagTable.h"

#include "duic/core/Widget.h"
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

#include <string>
#include <utility>

namespace duic {

namespace {

// The three ways a class is made: from nothing, from the current font, from the device.
template <class T> std::unique_ptr<Widget> MakePlain(InflateContext&) {
    // Ignores the context; used by the rows whose class constructor takes no arguments, such as
    // Panel or Switch.
    return std::make_unique<T>();
}
template <class T> std::unique_ptr<Widget> MakeWithFont(InflateContext& context) {
    // Hands the context's current font to the constructor, so a widget from one of these rows gets
    // whatever font the context holds when it is inflated.
    return std::make_unique<T>(context.font);
}
template <class T> std::unique_ptr<Widget> MakeWithDevice(InflateContext& context) {
    // The same pattern with the context's device, used by the Image and FrameAnimation rows.
    return std::make_unique<T>(context.device);
}
std::unique_ptr<Widget> MakeVBox(InflateContext&) {
    // VBox and HBox share one class; a table entry is a plain function pointer that cannot carry
    // an orientation argument, so each orientation needs its own wrapper.
    return std::make_unique<LinearLayout>(LinearLayout::kVertical);
}
std::unique_ptr<Widget> MakeHBox(InflateContext&) {
    return std::make_unique<LinearLayout>(LinearLayout::kHorizontal);
}

// std::to_array deduces the length from the rows, so adding a row without raising kLayoutTagCount,
// or the reverse, stops the build at the static_assert below. Row order is the order
// BuildWidgetFactories registers in, and every tag here is distinct, so no row overwrites another.
constexpr auto kTags = std::to_array<LayoutTag>({
    {"Widget", &MakePlain<Widget>},
    {"Panel", &MakePlain<FxPanel>},
    {"Label", &MakeWithFont<FxLabel>},
    {"CheckBox", &MakeWithFont<FxCheckBox>},
    {"RadioButton", &MakeWithFont<FxRadioButton>},
    {"Edit", &MakeWithFont<FxEdit>},
    {"TextArea", &MakeWithFont<FxTextArea>},
    {"VBox", &MakeVBox},
    {"HBox", &MakeHBox},
    {"ScrollView", &MakePlain<FxScrollView>},
    {"DockPanel", &MakePlain<FxDockPanel>},
    {"ListBox", &MakeWithFont<FxListBox>},
    {"ListView", &MakeWithFont<FxListView>},
    {"TreeView", &MakeWithFont<FxTreeView>},
    {"ComboBox", &MakeWithFont<FxComboBox>},
    {"Switch", &MakePlain<FxSwitch>},
    {"ProgressBar", &MakeWithFont<FxProgressBar>},
    {"TrackBar", &MakePlain<FxTrackBar>},
    {"SpinEdit", &MakeWithFont<FxSpinEdit>},
    {"Image", &MakeWithDevice<FxImage>},
    {"MenuButton", &MakeWithFont<FxMenuButton>},
    {"TabControl", &MakeWithFont<FxTabControl>},
    {"TabPage", &MakePlain<FxTabPage>},
    {"ColorPicker", &MakeWithFont<FxColorPicker>},
    {"DateTimePicker", &MakeWithFont<FxDateTimePicker>},
    {"Grid", &MakeWithFont<FxGrid>},
    {"FrameAnimation", &MakeWithDevice<FxFrameAnimation>},
    {"SkinButton", &MakeWithFont<SkinButton>},
    {"RichText", &MakeWithFont<FxRichText>},
    {"GroupBox", &MakeWithFont<FxGroupBox>},
    {"Splitter", &MakePlain<FxSplitter>},
    {"ToolBar", &MakeWithFont<FxToolBar>},
    {"MenuBar", &MakeWithFont<FxMenuBar>},
    {"CaptionBar", &MakeWithFont<FxCaptionBar>},
    {"CircleProgress", &MakeWithFont<FxCircleProgress>},
    {"RangeSlider", &MakePlain<FxRangeSlider>},
    {"Rater", &MakeWithFont<FxRater>},
    {"Tager", &MakeWithFont<FxTager>},
    {"OutlookBar", &MakeWithFont<FxOutlookBar>},
    {"Button", &MakeWithFont<FxButton>},
    {"Segmented", &MakeWithFont<FxSegmented>},
    {"PulseDot", &MakePlain<FxPulseDot>},
    {"PreviewHost", &MakePlain<FxPreviewHost>},
});
// A new tag is a new row here and a count raised with it in TagTable.h.
static_assert(kTags.size() == kLayoutTagCount, "one row per layout tag");

} // namespace

const std::array<LayoutTag, kLayoutTagCount>& LayoutTags() {
    // Returns the static table itself, valid for the whole program and including any rows whose
    // make is null.
    return kTags;
}

void RegisterWidgetFactory(WidgetFactoryMap& factories, std::string_view tag, WidgetFactory factory) {
    // operator[] inserts an empty entry for a new tag before the assignment, so one call both adds
    // and replaces: registering "Button" after BuildWidgetFactories swaps out
    // MakeWithFont<FxButton> and leaves the map at 43 entries.
    factories[std::string(tag)] = std::move(factory);
}

WidgetFactoryMap BuildWidgetFactories() {
    WidgetFactoryMap factories;
    // Rows with a null make are skipped, so their tags stay unknown to the inflater; with every
    // row filled, as here, the map gets all 43 tags.
    for (const LayoutTag& row : kTags)
        if (row.make) RegisterWidgetFactory(factories, row.tag, row.make);
    return factories;
}

} // namespace duic
