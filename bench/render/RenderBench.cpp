// A result-list frame: about 40 rows of five text cells, with row fills, round-rectangle
// chips and icons, on a 1200 x 770 canvas.
#include "duic/render/RenderDevice.h"

#include "platform/Utf.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace duic;

// 200 short texts: file names, some of them with CJK characters in the middle.
std::vector<std::u16string> FrameTexts() {
    std::vector<std::u16string> out;
    std::ifstream in(HOP_NAMES_FILE);
    std::string line;
    const std::u16string cjk[] = {u"报告", u"会议记录", u"照片", u"文档", u"日本語", u"資料"};
    for (size_t i = 0; out.size() < 200 && std::getline(in, line); ++i) {
        if (line.empty() || i % 97 != 0) continue;
        std::u16string s = Utf8ToWide(line.substr(0, 40));
        if (out.size() % 4 == 0) s.insert(std::min<size_t>(s.size(), 3), cjk[out.size() % 6]);
        out.push_back(std::move(s));
    }
    while (out.size() < 200)
        out.push_back(u"file " + std::u16string(1, char16_t(u'a' + out.size() % 26)) + u".txt");
    return out;
}

struct Frame {
    std::unique_ptr<IRenderDevice> device = CreateCairoRenderDevice();
    Ref<ICanvas> canvas = device->CreateCanvas(1200, 770);
    std::vector<std::u16string> texts = FrameTexts();
    Ref<Bitmap> icon;

    Frame() {
        const std::string svg =
            "<svg width='16' height='16'><path d='M2 1h8l4 4v10H2z' fill='#6B7280'/></svg>";
        icon = device->RenderSvg(svg.data(), svg.size(), 16, 16, {}, false);
    }

    Ref<Font> MakeFont(bool bold) {
        FontDesc d;
        d.family = u"Segoe UI";
        d.size = 13;
        d.bold = bold;
        return device->CreateFont(d);
    }

    void Text(const Ref<Font>& font) {
        Paint ink;
        ink.color = Color::Hex(0x1F2329);
        for (size_t i = 0; i < texts.size(); ++i) {
            const float y = 60 + float(i / 5) * 17.5f;
            const float x = 40 + float(i % 5) * 230;
            const SizeF size = canvas->MeasureText(texts[i], font.get());
            benchmark::DoNotOptimize(size);
            canvas->DrawText(texts[i], {x, y, x + 220, y + 17}, font.get(), ink, TextVCenter);
        }
    }

    void Shapes() {
        canvas->Clear(Color::Hex(0xF0F0F0));
        Paint row, chip;
        row.color = Color::Hex(0xF8FAFC);
        chip.color = Color::Hex(0x2563EB, 40);
        for (int r = 0; r < 40; ++r) {
            const float y = 60 + r * 17.5f;
            if (r % 2) canvas->DrawRect({0, y, 1200, y + 17.5f}, row);
            canvas->DrawRoundRect({1100, y + 2, 1180, y + 15}, 6, 6, chip);
            canvas->DrawBitmap(icon.get(), {16, y + 1, 32, y + 17}, {0, 0, 16, 16}, Paint{});
        }
    }
};

Frame& TheFrame() {
    static Frame frame;
    return frame;
}

// DrawText + MeasureText of 200 texts with warm caches.
void BM_TextWarm(benchmark::State& state) {
    Frame& f = TheFrame();
    auto font = f.MakeFont(false);
    f.Text(font);
    for (auto _ : state) f.Text(font);
}
BENCHMARK(BM_TextWarm)->Unit(benchmark::kMillisecond);

// The view makes its fonts afresh for every paint: widths are measured again, the shaping
// is reused.
void BM_TextFreshFonts(benchmark::State& state) {
    Frame& f = TheFrame();
    f.Text(f.MakeFont(false));
    for (auto _ : state) f.Text(f.MakeFont(false));
}
BENCHMARK(BM_TextFreshFonts)->Unit(benchmark::kMillisecond);

// A full frame: clear, 40 rows of fills, chips and icons, and 200 texts.
void BM_FullFrame(benchmark::State& state) {
    Frame& f = TheFrame();
    auto font = f.MakeFont(false);
    f.Text(font);
    for (auto _ : state) {
        f.canvas->Save();
        f.Shapes();
        f.Text(font);
        f.canvas->Restore(-1);
    }
}
BENCHMARK(BM_FullFrame)->Unit(benchmark::kMillisecond);

// Cold: every text shaped anew (a new canvas has empty caches).
void BM_TextCold(benchmark::State& state) {
    Frame& f = TheFrame();
    auto font = f.MakeFont(false);
    for (auto _ : state) {
        f.canvas = f.device->CreateCanvas(1200, 770);
        f.Text(font);
    }
}
BENCHMARK(BM_TextCold)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
