// Budgets: a keystroke in a text area holding a megabyte of text (20,000 lines) edits and
// repaints within 16 ms, and one on a line of 200,000 units (wrapping off) within ten times
// what one on a line of 1,000 units takes; the list view, grid and tree view paint a frame
// of 100,000 rows within 4 ms. The frames scroll by one row each time, so new rows are
// shaped as when the user scrolls.
#include "duic/render/RenderDevice.h"
#include "duic/widgets/FxGrid.h"
#include "duic/widgets/FxListView.h"
#include "duic/widgets/FxTextArea.h"
#include "duic/widgets/FxTreeView.h"

#include "platform/Utf.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace duic;

// Real file names, cycled when the file is short or missing.
const std::vector<std::u16string>& Names() {
    static const std::vector<std::u16string> names = [] {
        std::vector<std::u16string> out;
        std::ifstream in(HOP_NAMES_FILE);
        std::string line;
        while (std::getline(in, line))
            if (!line.empty()) out.push_back(Utf8ToWide(line));
        for (int i = 0; out.size() < 1000; ++i)
            out.push_back(u"file " + Utf8ToWide(std::to_string(i)) + u".txt");
        return out;
    }();
    return names;
}

const std::u16string& Name(size_t i) {
    return Names()[i % Names().size()];
}

struct Surface {
    std::unique_ptr<IRenderDevice> device = CreateCairoRenderDevice();
    Ref<ICanvas> canvas = device->CreateCanvas(900, 600);
    Ref<Font> font = device->CreateFont(FontDesc{u"Sans", 13, false, false, false, false});
};

// 20,000 lines of about 50 units: a megabyte of text.
void TextAreaKeystroke(benchmark::State& state) {
    Surface s;
    FxTextArea area(s.font);
    area.bounds = {0, 0, 600, 400};
    area.focused = true;
    area.wrap = state.range(0) != 0;
    std::u16string text;
    for (size_t line = 0, n = 0; line < 20000; ++line) {
        std::u16string l;
        while (l.size() < 50) l += Name(n++) + u' ';
        text += l.substr(0, 50);
        text += u'\n';
    }
    area.SetText(std::move(text));
    area.SetCaret(int64_t(area.text.size() / 2), false);
    area.OnKeyDown(Key::Left, 0); // brings the caret into view
    area.Paint(*s.canvas);
    for (auto _ : state) {
        area.OnChar(u'x');
        area.Paint(*s.canvas);
    }
    state.counters["units"] = double(area.text.size());
}
BENCHMARK(TextAreaKeystroke)->ArgName("wrap")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One line of names without a line feed, wrapping off. Each keystroke types a letter over
// the unit after the caret, between units 20 and 80, so the line keeps its length and every
// keystroke changes the part that shows.
void TextAreaLongLineKeystroke(benchmark::State& state) {
    Surface s;
    FxTextArea area(s.font);
    area.bounds = {0, 0, 600, 400};
    area.focused = true;
    std::u16string text;
    for (size_t n = 0; text.size() < size_t(state.range(0)); ++n) text += Name(n) + u' ';
    text.resize(size_t(state.range(0)));
    area.SetText(std::move(text));
    area.SetCaret(20, false);
    area.Paint(*s.canvas);
    uint32_t seed = 1;
    for (auto _ : state) {
        if (area.caret >= 80) area.SetCaret(20, false);
        seed = seed * 1103515245u + 12345u;
        area.OnChar(char16_t(u'a' + (seed >> 16) % 26));
        area.OnKeyDown(Key::Delete, 0);
        area.Paint(*s.canvas);
    }
    state.counters["units"] = double(area.text.size());
}
BENCHMARK(TextAreaLongLineKeystroke)->ArgName("units")->Arg(1000)->Arg(200000)->Unit(benchmark::kMillisecond);

constexpr int kRows = 100000;

void ListViewFrame(benchmark::State& state) {
    Surface s;
    FxListView view(s.font);
    view.bounds = {0, 0, 900, 600};
    view.SetAttribute("columns", "Name:320;Size:90;Type:140;On:60");
    view.switchColumn = 3;
    view.alternatingRows = true;
    view.rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i) view.rows.push_back({Name(size_t(i)), u"12 KB", Name(size_t(i) * 7)});
    view.selected = kRows / 2;
    view.scroll.offset = float(kRows / 2) * view.rowHeight;
    view.Layout();
    for (auto _ : state) {
        view.scroll.offset += view.rowHeight;
        view.Paint(*s.canvas);
    }
}
BENCHMARK(ListViewFrame)->Unit(benchmark::kMillisecond);

void GridFrame(benchmark::State& state) {
    Surface s;
    FxGrid grid(s.font);
    grid.bounds = {0, 0, 900, 600};
    grid.SetAttribute("columns", "Name:260;Folder:260;Size:90;Type:120;Kind:120");
    grid.rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i)
        grid.rows.push_back({Name(size_t(i)), Name(size_t(i) * 3), u"4 KB", Name(size_t(i) * 5), u"file"});
    grid.selectedRow = kRows / 2;
    grid.selectedColumn = 1;
    grid.scrollY = float(kRows / 2) * kGridRowHeight;
    for (auto _ : state) {
        grid.scrollY += kGridRowHeight;
        grid.Paint(*s.canvas);
    }
}
BENCHMARK(GridFrame)->Unit(benchmark::kMillisecond);

// 100 expanded folders of 1,000 files each.
void TreeViewFrame(benchmark::State& state) {
    Surface s;
    FxTreeView tree(s.font);
    tree.bounds = {0, 0, 900, 600};
    size_t n = 0;
    for (int r = 0; r < 100; ++r) {
        TreeNode* root = tree.AddNode(nullptr, Name(n++));
        root->expanded = true;
        for (int c = 0; c < 999; ++c) tree.AddNode(root, Name(n++));
    }
    tree.RebuildVisibleRows();
    tree.selected = tree.visibleRows[kRows / 2].node;
    tree.scroll.offset = float(kRows / 2) * tree.rowHeight;
    for (auto _ : state) {
        tree.scroll.offset += tree.rowHeight;
        tree.Paint(*s.canvas);
    }
    state.counters["rows"] = double(tree.visibleRows.size());
}
BENCHMARK(TreeViewFrame)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
