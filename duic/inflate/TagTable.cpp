#include "duic/inflate/TagTable.h"

#include "duic/core/Widget.h"
#include "duic/widgets/FxEdit.h"
#include "duic/widgets/FxPreviewHost.h"

#include <string>
#include <utility>

namespace duic {

namespace {

// The three ways a class is made: from nothing, from the current font, from the device.
template <class T> std::unique_ptr<Widget> MakePlain(InflateContext&) {
    return std::make_unique<T>();
}
template <class T> std::unique_ptr<Widget> MakeWithFont(InflateContext& context) {
    return std::make_unique<T>(context.font);
}
template <class T> std::unique_ptr<Widget> MakeWithDevice(InflateContext& context) {
    return std::make_unique<T>(context.device);
}

constexpr std::array<LayoutTag, kLayoutTagCount> kTags = {{
    {"Widget", &MakePlain<Widget>},
    {"Panel", nullptr},
    {"Label", nullptr},
    {"CheckBox", nullptr},
    {"RadioButton", nullptr},
    {"Edit", &MakeWithFont<FxEdit>},
    {"TextArea", nullptr},
    {"VBox", nullptr},
    {"HBox", nullptr},
    {"ScrollView", nullptr},
    {"DockPanel", nullptr},
    {"ListBox", nullptr},
    {"ListView", nullptr},
    {"TreeView", nullptr},
    {"ComboBox", nullptr},
    {"Switch", nullptr},
    {"ProgressBar", nullptr},
    {"TrackBar", nullptr},
    {"SpinEdit", nullptr},
    {"Image", nullptr},
    {"MenuButton", nullptr},
    {"TabControl", nullptr},
    {"TabPage", nullptr},
    {"ColorPicker", nullptr},
    {"DateTimePicker", nullptr},
    {"Grid", nullptr},
    {"FrameAnimation", nullptr},
    {"SkinButton", nullptr},
    {"RichText", nullptr},
    {"GroupBox", nullptr},
    {"Splitter", nullptr},
    {"ToolBar", nullptr},
    {"MenuBar", nullptr},
    {"CaptionBar", nullptr},
    {"CircleProgress", nullptr},
    {"RangeSlider", nullptr},
    {"Rater", nullptr},
    {"Tager", nullptr},
    {"OutlookBar", nullptr},
    {"Button", nullptr},
    {"Segmented", nullptr},
    {"PulseDot", nullptr},
    {"PreviewHost", &MakePlain<FxPreviewHost>},
}};

} // namespace

const std::array<LayoutTag, kLayoutTagCount>& LayoutTags() {
    return kTags;
}

void RegisterWidgetFactory(WidgetFactoryMap& factories, std::string_view tag, WidgetFactory factory) {
    factories[std::string(tag)] = std::move(factory);
}

WidgetFactoryMap BuildWidgetFactories() {
    WidgetFactoryMap factories;
    for (const LayoutTag& row : kTags)
        if (row.make) RegisterWidgetFactory(factories, row.tag, row.make);
    return factories;
}

} // namespace duic
