// One frame of the main window at 1200 x 770, measured from the paint call: the host paints
// the result view into the window's back buffer, with the list holding 40 rows or a million.
// BM_WindowPaint takes the window's own path (it needs a display): the CPU time of the UI
// thread from an invalidation to the frame on screen, of the whole window or of a caret, with
// the full-size back buffer held or let go just before, as after the window rested.
#include "config/Language.h"
#include "config/Settings.h"
#include "duic/core/WidgetHost.h"
#include "duic/core/WidgetWindowDelegate.h"
#include "duic/platform/gtk/MessageLoop.h"
#include "duic/platform/gtk/Win32Window.h"
#include "duic/render/RenderDevice.h"
#include "platform/Utf.h"
#include "view/HopvaneView.h"

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::u16string> Names() {
    std::vector<std::u16string> names;
    std::ifstream in(HOP_NAMES_FILE);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) names.push_back(Utf8ToWide(line));
    if (names.empty()) names.push_back(u"file.txt");
    return names;
}

// An engine whose one volume holds `count` generated records in folders of 35.
class GeneratedEngine : public QhvEngine {
public:
    explicit GeneratedEngine(size_t count) : m_count(count) {
        VolumeInfo v;
        v.path = u"/";
        v.displayName = u"/";
        v.fileSystem = 1;
        m_volumes.push_back(v);
    }
    bool Search(std::u16string, int, SearchCallback callback) override {
        static const std::vector<std::u16string> names = Names();
        m_stop = false; // a stop asks the running search only
        callback(SearchEvent::Started, nullptr, 0);
        QhvFileInfo r;
        for (size_t i = 0; i < m_count && !m_stop; ++i) {
            r.name = names[i % names.size()];
            r.path = u"/home/user/projects/folder" + std::u16string(1, u'a' + (i / 35) % 26) + u"/" + r.name;
            r.size = i * 37 % 5000000;
            r.lastWriteTime = 133'000'000'000'000'000ull + i * 10'000'000ull;
            r.fileReference = i + 1;
            r.volumeIndex = 0;
            callback(SearchEvent::Found, &r, 0);
        }
        callback(SearchEvent::Finished, nullptr, 0);
        return true;
    }
    void RequestStop() override { m_stop = true; }
    void BeginShutdown() override { m_stop = true; }
    void SetFileChangeCallback(FileChangeCallback) override {}
    bool IsOpen() const override { return true; }
    const std::vector<VolumeInfo>& volumes() const override { return m_volumes; }
    int currentSearchVolume() const override { return -1; }

private:
    size_t m_count;
    std::vector<VolumeInfo> m_volumes;
    std::atomic<bool> m_stop{false};
};

void BM_MainWindowFrame(benchmark::State& state) {
    static const bool languages = [] {
        LoadLanguageFile("en", HOP_SOURCE_LANGUAGES "/en.json");
        SetLanguage("en");
        return true;
    }();
    (void)languages;
    const size_t rows = static_cast<size_t>(state.range(0));
    auto device = duic::CreateCairoRenderDevice();
    auto engine = std::make_shared<GeneratedEngine>(rows);
    auto created = std::make_unique<HopvaneView>(device.get(), MakeFont(device.get(), 0, false), engine, u"");
    HopvaneView* view = created.get();
    duic::WidgetHost host(std::move(created));
    host.OnResize(1200, 770);
    while (view->model().currentVolume() != -1 || view->model().busy())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    {
        std::lock_guard lock(view->model().rowMutex());
        state.counters["rows"] = static_cast<double>(view->model().visible().size());
    }
    // Hovering a row, as a frame during mouse movement would.
    host.OnMouseMove({400, 300});
    auto canvas = device->CreateCanvas(1200, 770);
    for (auto _ : state) {
        host.OnPaint(*canvas);
        benchmark::ClobberMemory();
    }
}
void BM_WindowPaint(benchmark::State& state) {
    const bool caret = state.range(0) == 1;
    const bool rested = state.range(1) == 1;
    if (!duic::InitPlatform(nullptr, nullptr)) {
        state.SkipWithError("no display");
        return;
    }
    LoadLanguageFile("en", HOP_SOURCE_LANGUAGES "/en.json");
    SetLanguage("en");
    auto device = duic::CreateCairoRenderDevice();
    auto engine = std::make_shared<GeneratedEngine>(40);
    auto created = std::make_unique<HopvaneView>(device.get(), MakeFont(device.get(), 0, false), engine, u"");
    HopvaneView* view = created.get();
    duic::WidgetHost host(std::move(created));
    duic::WidgetWindowDelegate delegate(&host);
    duic::Win32Window window(device.get(), &delegate);
    if (!window.Create(u"frame", 1200, 770, true)) {
        state.SkipWithError("no window");
        return;
    }
    GtkWidget* area = gtk_bin_get_child(GTK_BIN(window.handle()));
    while (!gtk_widget_get_mapped(area) || view->model().currentVolume() != -1 || view->model().busy()) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A frame is over when its clock is past the paint phase.
    int frames = 0;
    GdkFrameClock* clock = gtk_widget_get_frame_clock(area);
    const gulong handler =
        g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](int* n) { ++*n; }), &frames);
    const auto paint = [&](bool whole) {
        const int before = frames;
        if (whole)
            window.Invalidate();
        else
            window.InvalidateRect({300, 20, 302, 41});
        while (frames == before) g_main_context_iteration(nullptr, TRUE);
    };
    paint(true); // icons and fonts made
    // A caret blinks on without bringing the full buffer back.
    if (rested && caret) window.LetBackBufferGo();
    for (auto _ : state) {
        if (rested && !caret) {
            state.PauseTiming();
            paint(true);
            window.LetBackBufferGo();
            state.ResumeTiming();
        }
        paint(!caret);
    }
    g_signal_handler_disconnect(clock, handler);
}
// Whole window or caret; buffer held or let go.
BENCHMARK(BM_WindowPaint)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

BENCHMARK(BM_MainWindowFrame)->Arg(40)->Arg(1000000)->Unit(benchmark::kMillisecond)->Repetitions(5);

} // namespace

BENCHMARK_MAIN();
