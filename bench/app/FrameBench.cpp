// One frame of the main window at 1200 x 770, measured from the paint call: the host paints
// the result view into the window's back buffer, with the list holding 40 rows or a million.
#include "config/Language.h"
#include "config/Settings.h"
#include "duic/core/WidgetHost.h"
#include "duic/render/RenderDevice.h"
#include "platform/Utf.h"
#include "view/HopvaneView.h"

#include <benchmark/benchmark.h>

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
BENCHMARK(BM_MainWindowFrame)->Arg(40)->Arg(1000000)->Unit(benchmark::kMillisecond)->Repetitions(5);

} // namespace

BENCHMARK_MAIN();
