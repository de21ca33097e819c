// A list of 100,000 rows must paint and scroll as fast as one of ten: paint and wheel touch
// only the rows in view, so a frame and a notch each stay under 4 ms.
#include "duic/render/Canvas.h"
#include "duic/render/RenderDevice.h"
#include "duic/widgets/FxListBox.h"
#include "platform/Utf.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 100000;

// Real file names, repeated up to the row count; made-up ones without the names file.
std::vector<std::u16string> RowTexts() {
    std::vector<std::u16string> rows;
    rows.reserve(kRows);
#ifdef HOP_NAMES_FILE
    std::ifstream in(HOP_NAMES_FILE);
    std::string line;
    std::vector<std::u16string> names;
    while (std::getline(in, line))
        if (!line.empty()) names.push_back(Utf8ToWide(line));
    for (size_t i = 0; !names.empty() && rows.size() < size_t(kRows); ++i)
        rows.push_back(names[i % names.size()]);
#endif
    for (int i = int(rows.size()); i < kRows; ++i)
        rows.push_back(u"report_" + Utf8ToWide(std::to_string(i)) + u".pdf");
    return rows;
}

struct Fixture {
    explicit Fixture(float scale)
        : device(duic::CreateCairoRenderDevice()), list(device->CreateFont({u"Sans", 13})) {
        list.bounds = {0, 0, 420, 600};
        list.SetItems(RowTexts());
        list.SetSelectedIndex(kRows / 2);
        list.hover = kRows / 2 + 3;
        canvas = device->CreateCanvas(int(420 * scale), int(600 * scale));
        canvas->Scale(scale, scale);
    }
    void Frame() {
        canvas->Clear(duic::Color::Hex(0xFFFFFF));
        list.PaintTree(*canvas);
    }
    std::unique_ptr<duic::IRenderDevice> device;
    duic::FxListBox list;
    duic::Ref<duic::ICanvas> canvas;
};

void PaintFrame(benchmark::State& state) {
    Fixture f(float(state.range(0)) / 100);
    for (auto _ : state) f.Frame();
}
BENCHMARK(PaintFrame)->Arg(100)->Arg(150)->Unit(benchmark::kMillisecond);

// One notch towards the user and the frame it causes; back at the top after the end.
void WheelNotch(benchmark::State& state) {
    Fixture f(float(state.range(0)) / 100);
    f.list.scroll.offset = 0;
    for (auto _ : state) {
        if (f.list.scroll.offset >= f.list.MaxOffset()) f.list.scroll.offset = 0;
        f.list.OnMouseWheel(-1);
        f.Frame();
    }
}
BENCHMARK(WheelNotch)->Arg(100)->Arg(150)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
