// Paints the result view over a list of a million generated rows (a tree shaped like a
// user's disk, bench/trees/UserTree.h) with 40 rows visible and the detail pane open, and prints the median
// and 90th percentile of each frame: a repaint of the same screen, and a repaint after the
// list scrolled by one wheel notch (50 units, so new rows come into view every frame).
// Goal: at most 8 ms median for both, at 100 % and at 150 % scale.
//
//   view_paint_bench [rows] [frames]
#include "bench/trees/UserTreeRecords.h"
#include "config/Language.h"
#include "duic/render/RenderDevice.h"
#include "tests/view/model/FakeEngine.h"
#include "view/HopvaneView.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

const char* const kNamesFile = HOP_NAMES_FILE;

// 40 rows of 40 units between the header (ending at 204) and the status bar (32).
constexpr float kViewWidth = 1600;
constexpr float kViewHeight = 204 + 40 * 40 + 32;

struct Figures {
    double median, p90;
};

template <typename Step> Figures Measure(int frames, Step step) {
    std::vector<double> ms;
    for (int i = 0; i < frames; ++i) {
        const auto start = std::chrono::steady_clock::now();
        step(i);
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[ms.size() * 9 / 10]};
}

} // namespace

int main(int argc, char** argv) {
    const size_t rows = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
    const int frames = argc > 2 ? std::atoi(argv[2]) : 200;

    LoadLanguageFile("en", HOP_SOURCE_LANGUAGES "/en.json");
    SetLanguage("en");
    std::unique_ptr<duic::IRenderDevice> device = duic::CreateCairoRenderDevice();

    auto engine = std::make_shared<FakeEngine>();
    engine->source = [&](int, const std::function<bool(const QhvFileInfo&)>& emit) {
        EmitUserTreeRecords(rows, 1, kNamesFile, u"/home/user/", 0, emit);
    };
    HopvaneView view(device.get(), MakeFont(device.get(), 0, false), engine, std::u16string());
    view.bounds = {0, 0, kViewWidth, kViewHeight};
    auto shown = [&] {
        std::lock_guard lock(view.model().rowMutex());
        return view.model().visible().size();
    };
    while (view.model().busy() || view.model().currentVolume() != -1 || shown() < rows / 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const size_t visible = shown();

    // The detail pane shows the focused row with a text preview of 30 lines.
    view.model().SetSelectedRow(3);
    view.preview.ready = view.preview.isText = true;
    for (int i = 0; i < 30; ++i)
        view.preview.lines.push_back(u"line " + std::u16string(static_cast<size_t>(i % 40), u'x') +
                                     u" of the preview");
    std::printf("rows %zu visible, view %.0f x %.0f units, %d frames each\n", visible, kViewWidth,
                kViewHeight, frames);

    for (const float scale : {1.0f, 1.5f}) {
        duic::Ref<duic::ICanvas> canvas =
            device->CreateCanvas(static_cast<int>(kViewWidth * scale), static_cast<int>(kViewHeight * scale));
        auto paint = [&] {
            const int depth = canvas->Save();
            canvas->Scale(scale, scale);
            view.Paint(*canvas);
            canvas->Restore(depth);
        };
        view.listScroll.offset = 0;
        paint(); // first paint: icons and fonts made
        const Figures full = Measure(frames, [&](int) { paint(); });
        const float range = 40.0f * static_cast<float>(visible) - 1600;
        const Figures scroll = Measure(frames, [&](int i) {
            view.listScroll.offset = std::min(range, 500000.0f + 50.0f * static_cast<float>(i));
            paint();
        });
        std::printf("scale %.1f: full repaint median %.2f ms (p90 %.2f); one-notch scroll median %.2f ms "
                    "(p90 %.2f)\n",
                    scale, full.median, full.p90, scroll.median, scroll.p90);
    }
    return 0;
}
