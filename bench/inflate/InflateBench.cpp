// A dialog of 300 widgets must open at once: parsing, styles, templates, fonts, widgets and
// 20 SVG pictures take at most 20 ms together.
#include "duic/core/Widget.h"
#include "duic/inflate/Inflater.h"
#include "duic/inflate/TagTable.h"
#include "duic/render/RenderDevice.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

// Row r uses kIcons[r % 12], so rows 12 to 19 reuse the first eight names, each loaded as
// image/<name>.svg under baseDir.
const char* const kIcons[] = {"file", "folder",   "disk",     "message",  "feedback", "moon",
                              "sun",  "settings", "minimize", "maximize", "restore",  "close"};

// 20 rows of 15 widgets under a root and a caption bar with its three buttons: 305 widgets,
// of which 20 images.
std::string Layout() {
    std::string xml = R"(<VBox rect="0,0,900,1200" padding="8" spacing="4">
  <Resources>
    <Style target="Label" height="22" colorToken="text"/>
    <Style target="Button" height="28" round="6"/>
    <Style name="primary" selected="true" fontBold="true"/>
    <Style name="note" textToken="text3" fontSize="-1"/>
    <Style name="row" spacing="6" height="56" alignItems="center"/>
    <Res name="gap" value="4"/>
    <Res name="title" value="Options"/>
    <Template name="field"><Panel width="120" height="28" round="4" borderToken="border"><Label/></Panel></Template>
    <Template name="pair"><VBox width="90" spacing="{gap}"><Label style="note"/><Label/></VBox></Template>
  </Resources>
  <CaptionBar height="40" title="{title}" subtitle="benchmark"/>
)";
    // The row number goes into each row's name and texts, so every row and pair gets a distinct
    // name (row0 to row19, pair0 to pair19).
    for (int row = 0; row < 20; ++row) {
        const std::string n = std::to_string(row);
        xml += R"(  <HBox style="row" name="row)" + n + R"(">
    <Image width="32" height="32" svg="image/)" +
               std::string(kIcons[row % 12]) + R"(.svg" svgScale="2"/>
    <Label width="140" text="Setting number )" +
               n + R"("/>
    <Label width="60" style="note">hint</Label>
    <Label width="40" fontSize="+2" text=")" +
               n + R"("/>
    <Label width="30" text="ms"/>
    <T template="field" text="value )" +
               n + R"("/>
    <T template="field"/>
    <T template="pair" name="pair)" +
               n + R"("/>
    <Button width="80" text="Apply"/>
    <Button width="auto" text="Items 42" style="primary"/>
  </HBox>
)";
    }
    return xml + "</VBox>\n";
}

// The device, font, context, factories and XML are made once outside the loop, so only inflation
// is timed.
void InflateLayout(benchmark::State& state) {
    auto device = duic::CreateCairoRenderDevice();
    duic::InflateContext context;
    context.device = device.get();
    context.font = device->CreateFont({u"Sans", 13});
    context.baseDir = HOP_UI_DIR;
    const duic::WidgetFactoryMap factories = duic::BuildWidgetFactories();
    const std::string xml = Layout();
    size_t widgets = 0;
    // Each iteration inflates a fresh tree into a new root; that tree is destroyed at the end of
    // the iteration, so teardown is timed too.
    for (auto _ : state) {
        std::unique_ptr<duic::Widget> root;
        std::string error;
        // On failure the parser's message is reported and the loop stops, leaving the widgets
        // counter at 0 if the first pass fails.
        if (!duic::InflateFromString(root, xml, factories, context, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        widgets = 0;
        // The lambda takes itself as a parameter, since it cannot call itself by name; it counts
        // the root and every descendant.
        auto count = [&](auto&& self, const duic::Widget& w) -> void {
            ++widgets;
            for (const auto& c : w.children) self(self, *c);
        };
        count(count, *root);
        // Keeps the inflated tree from being treated as unused and optimised away.
        benchmark::DoNotOptimize(root);
    }
    // This is the count from the last completed pass.
    state.counters["widgets"] = double(widgets);
}
BENCHMARK(InflateLayout)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
