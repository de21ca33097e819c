// Exports the visible list of a model holding a million generated rows (real file names,
// realistic folders) as CSV and as text, several times, and prints the median time and the
// largest rise of the peak resident size over the export. Goal: at most 2 s and under
// 64 MB for CSV.
//
//   export_bench [rows] [runs] [folder for the output]
#include "config/Language.h"
#include "tests/view/model/FakeEngine.h"
#include "tests/view/model/RowGenerator.h"
#include "view/ExportWriter.h"
#include "view/model/ResultModel.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

long PeakRssKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace

int main(int argc, char** argv) {
    const size_t rows = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
    // At least one run, or there is no median to print.
    const int runs = std::max(1, argc > 2 ? std::atoi(argv[2]) : 5);
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = argc > 3 ? argv[3] : (tmp && *tmp ? tmp : "/tmp");

    LoadLanguageFile("en", HOP_SOURCE_LANGUAGES "/en.json");
    SetLanguage("en");

    auto engine = std::make_shared<FakeEngine>();
    rowgen::Options options;
    options.rows = rows;
    engine->source = [&](int, const std::function<bool(const QhvFileInfo&)>& emit) {
        rowgen::Generate(options, emit);
    };
    ResultModel model(engine, -1);
    model.LoadVolumeRows(-1, model.generation());
    model.ApplyFilter();
    size_t visible;
    {
        std::lock_guard lock(model.rowMutex());
        visible = model.visible().size();
    }
    std::printf("rows %zu, visible %zu, runs %d, output in %s\n", rows, visible, runs, folder.c_str());

    const std::string path = folder + "/hopvane_export_bench." + std::to_string(getpid());
    for (const bool csv : {true, false}) {
        std::vector<double> seconds;
        long worstRiseKb = 0;
        off_t bytes = 0;
        for (int run = 0; run < runs; ++run) {
            ResetPeak();
            const long before = PeakRssKb();
            const auto start = std::chrono::steady_clock::now();
            std::vector<uint32_t> snapshot;
            uint64_t epoch;
            {
                std::lock_guard lock(model.rowMutex());
                snapshot.assign(model.visible().begin(), model.visible().end());
                epoch = model.storeEpoch();
            }
            const ExportOutcome outcome = ExportVisibleRows(model, std::move(snapshot), epoch, csv, path);
            const double elapsed =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (!outcome.ok) {
                std::fprintf(stderr, "export failed: %s\n", outcome.error.c_str());
                return 1;
            }
            seconds.push_back(elapsed);
            worstRiseKb = std::max(worstRiseKb, PeakRssKb() - before);
            struct stat st {};
            if (stat(path.c_str(), &st) == 0) bytes = st.st_size;
        }
        std::sort(seconds.begin(), seconds.end());
        std::printf("%-4s median %.3f s (min %.3f, max %.3f), file %.1f MB, peak rise %.1f MB\n",
                    csv ? "csv" : "text", seconds[seconds.size() / 2], seconds.front(), seconds.back(),
                    bytes / 1e6, worstRiseKb / 1024.0);
    }
    unlink(path.c_str());
    return 0;
}
