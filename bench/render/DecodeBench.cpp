// Crafted pictures and SVG files any user can leave on a disk, as the preview reads them:
// time per file and, as a counter, how far the resident memory rose at its peak.
#include "duic/render/RenderDevice.h"
#include "duic/widgets/PreviewImage.h"
#include "tests/duic/render/JpegFixture.h"
#include "tests/duic/widgets/PngFixture.h"
#include "tests/support/PeakMemory.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

namespace {

using namespace duic;
using testing_support::FlatJpeg;
using testing_support::JpegKind;

constexpr float kPreviewHeight = 168; // the height SVG previews are drawn at

IRenderDevice& Device() {
    static std::unique_ptr<IRenderDevice> device = CreateCairoRenderDevice();
    return *device;
}

// Runs fn once per iteration; the counter is the highest rise of any iteration, in MB.
void Measure(benchmark::State& state, const std::function<void()>& fn) {
    long peak = 0;
    for (auto _ : state) peak = std::max(peak, testing_support::PeakRiseKb(fn));
    state.counters["peak_MB"] = double(peak) / 1024;
}

void RenderSvg(benchmark::State& state, const std::string& svg) {
    state.counters["file_KB"] = double(svg.size()) / 1024;
    Measure(state, [&] {
        Ref<Bitmap> b = Device().RenderSvg(svg.data(), svg.size(), 0, kPreviewHeight, {}, false);
        benchmark::DoNotOptimize(b);
    });
}

// A 20000 x 20000 grey JPEG in 781 KB, shown in a 600 x 400 pane.
void BM_JpegPreview(benchmark::State& state) {
    const auto kind = JpegKind(state.range(0));
    const std::string jpeg = FlatJpeg(20000, 20000, 1, kind);
    state.SetLabel(kind == JpegKind::Progressive ? "progressive" : "baseline");
    Measure(state, [&] { benchmark::DoNotOptimize(DecodePreviewImage(jpeg, 600, 400)); });
}
BENCHMARK(BM_JpegPreview)
    ->Arg(int(JpegKind::Baseline))
    ->Arg(int(JpegKind::Progressive))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

std::string PictureSvg(int pictures, uint32_t side) {
    const std::string data = testing_support::Base64(testing_support::TwoToneGreyPng(side, side, side / 2));
    std::string body;
    for (int i = 0; i < pictures; ++i)
        body += "<image width=\"24\" height=\"24\" href=\"data:image/png;base64," + data + "\"/>";
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\">" + body + "</svg>";
}

// One 8000 x 8000 picture drawn at 24 x 24.
void BM_SvgEmbeddedPicture(benchmark::State& state) {
    RenderSvg(state, PictureSvg(1, 8000));
}
BENCHMARK(BM_SvgEmbeddedPicture)->Unit(benchmark::kMillisecond)->Iterations(3);

// The most an SVG's pictures can cost: as many as are read, each of the largest size the
// bounded decoder reads (1 Gpx, shrunk row by row).
void BM_SvgLargestPictures(benchmark::State& state) {
    static const std::string svg = PictureSvg(int(state.range(0)), 32768);
    RenderSvg(state, svg);
}
BENCHMARK(BM_SvgLargestPictures)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(1);

std::string Repeat(std::string_view piece, size_t bytes) {
    std::string out = "<svg width=\"24\" height=\"24\">";
    while (out.size() < bytes) out += piece;
    return out;
}

// Tags that never close.
void BM_SvgUnclosedPaths(benchmark::State& state) {
    RenderSvg(state, Repeat("<path ", size_t(state.range(0))));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SvgUnclosedPaths)
    ->RangeMultiplier(2)
    ->Range(32 << 10, 256 << 10)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

// Gradients of one kind, without stops.
void BM_SvgGradients(benchmark::State& state) {
    RenderSvg(state, Repeat("<linearGradient id=\"g\"/>", size_t(state.range(0))));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SvgGradients)
    ->RangeMultiplier(2)
    ->Range(32 << 10, 256 << 10)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

// Style blocks that never close.
void BM_SvgUnclosedStyles(benchmark::State& state) {
    RenderSvg(state, Repeat("<style>.a{fill:#123456}", size_t(state.range(0))));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SvgUnclosedStyles)
    ->RangeMultiplier(2)
    ->Range(32 << 10, 256 << 10)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
