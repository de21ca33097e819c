// A paste of tens of thousands of units must not freeze the search box: every paint shapes
// the whole line once to place the caret.
#include "duic/render/Canvas.h"
#include "duic/render/RenderDevice.h"
#include "duic/widgets/FxEdit.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

std::u16string PastedText(size_t units) {
    const std::u16string words[] = {u"report", u"2024", u"中文", u"final_v2", u"notes.txt", u"Überblick"};
    std::u16string out;
    for (size_t i = 0; out.size() < units; ++i) {
        out += words[i % 6];
        out += u' ';
    }
    out.resize(units);
    return out;
}

void PaintAfterTyping(benchmark::State& state) {
    auto device = duic::CreateCairoRenderDevice();
    auto canvas = device->CreateCanvas(600, 40);
    duic::FxEdit edit(device->CreateFont({u"DejaVu Sans", 14}));
    edit.bounds = {0, 0, 600, 32};
    edit.focused = true;
    edit.SetText(PastedText(size_t(state.range(0))));
    for (auto _ : state) {
        // Each keystroke changes the text, so nothing is served from a cache.
        edit.OnChar(u'x');
        edit.Paint(*canvas);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(PaintAfterTyping)->RangeMultiplier(4)->Range(64, 65536)->Unit(benchmark::kMillisecond)->Complexity();

} // namespace

BENCHMARK_MAIN();
