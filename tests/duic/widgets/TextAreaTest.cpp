#include "duic/core/Hooks.h"
#include "duic/render/RenderDevice.h"
#include "duic/widgets/FxTager.h"
#include "duic/widgets/FxTextArea.h"
#include "tests/support/RecordingCanvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace duic {
namespace {

using testing_support::RecordingCanvas;
using Lines = std::vector<TextAreaLine>;

IRenderDevice& Device() {
    static std::unique_ptr<IRenderDevice> device = CreateCairoRenderDevice();
    return *device;
}

Ref<Font> TestFont() {
    return Device().CreateFont(FontDesc{u"Sans", 12, false, false, false, false});
}

// A text area painted on the recording canvas: 7 units per UTF-16 unit, lines 20 high.
struct Area {
    explicit Area(float w = 200, float h = 100) : area(TestFont()) {
        area.bounds = {0, 0, w, h};
        area.onChange = [this](const std::u16string& t) { changes.push_back(t); };
    }
    RecordingCanvas& Paint() {
        canvas = std::make_unique<RecordingCanvas>();
        area.Paint(*canvas);
        return *canvas;
    }
    void Key(duic::Key k, int mods = 0) { area.OnKeyDown(k, mods); }
    void Type(std::u16string_view s) {
        for (char16_t c : s) area.OnChar(c);
    }

    FxTextArea area;
    std::unique_ptr<RecordingCanvas> canvas;
    std::vector<std::u16string> changes;
};

TEST(TextArea, WrapsBetweenGraphemeClusters) {
    struct Case {
        const char* what;
        std::u16string text;
        bool wrap;
        float maxWidth;
        Lines lines;
    };
    const Case cases[] = {
        {"ten units of 10 in 60", u"aaaaaaaaaa", true, 60, {{0, 6}, {6, 4}}},
        {"line feeds end lines", u"ab\n\ncd\n", true, 60, {{0, 2}, {3, 0}, {4, 2}, {7, 0}}},
        {"no wrap keeps long lines", u"aaaaaaaaaa\nb", false, 60, {{0, 10}, {11, 1}}},
        {"a unit wider than the line", u"aaa", true, 5, {{0, 1}, {1, 1}, {2, 1}}},
        // The pair measures 20 and would pass 70 after six units: it moves whole.
        {"emoji at the wrap point", u"aaaaaa\U0001F600b", true, 70, {{0, 6}, {6, 3}}},
        {"emoji alone wider than the line", u"\U0001F600\U0001F600", true, 15, {{0, 2}, {2, 2}}},
        // Each "e" and its accent measure 20 together: two fit in 50, never an accent alone.
        {"decomposed accents stay with their base", u"e\u0301e\u0301e\u0301", true, 50, {{0, 4}, {4, 2}}},
        {"empty text", u"", true, 60, {{0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Area a;
        a.area.SetText(c.text);
        a.area.wrap = c.wrap;
        a.area.WrapLines([](std::u16string_view piece) { return 10.0f * float(piece.size()); }, c.maxWidth);
        EXPECT_EQ(a.area.lines, c.lines);
    }
}

TEST(TextArea, LineOfIndexGivesWrapPointsToTheNextLine) {
    Area a;
    a.area.SetText(u"aaaaaaaaaa\nbb");
    a.area.wrap = true;
    a.area.WrapLines([](std::u16string_view p) { return 10.0f * float(p.size()); }, 60);
    ASSERT_EQ(a.area.lines, (Lines{{0, 6}, {6, 4}, {11, 2}}));
    const std::pair<int, int> cases[] = {{0, 0}, {5, 0}, {6, 1}, {10, 1}, {11, 2}, {13, 2}, {99, 2}};
    for (auto [index, line] : cases) EXPECT_EQ(a.area.LineOfIndex(index), line) << index;

    // Before any paint the logical lines stand in.
    Area b;
    b.area.SetText(u"ab\ncd");
    EXPECT_EQ(b.area.LineOfIndex(2), 0);
    EXPECT_EQ(b.area.LineOfIndex(3), 1);
    EXPECT_EQ(b.area.LineOfIndex(5), 1);
}

TEST(TextArea, PaintClipsLongLinesAndWrapsAtTheAreaWidth) {
    Area a(81, 100);
    a.area.SetText(u"aaaaaaaaaaaa");
    RecordingCanvas& c = a.Paint();
    EXPECT_EQ(a.area.lineHeight, 20); // "Ag" 16 high + 4
    EXPECT_NE(std::find(c.calls.begin(), c.calls.end(), "Clip 1 1 80 99"), c.calls.end());
    ASSERT_EQ(c.texts.size(), 1u);
    EXPECT_EQ(c.texts[0], u"aaaaaaaaaaaa"); // whole, running past the clip
    const auto& text =
        *std::find_if(c.drawn.begin(), c.drawn.end(), [](auto& d) { return d.kind == "Text"; });
    EXPECT_EQ(text.rect, (RectF{6, 6, 70, 26}));

    // Wrapped at 81 - 21 = 60: eight units of 7 fit, the ninth does not.
    a.area.wrap = true;
    a.Paint();
    EXPECT_EQ(a.area.lines, (Lines{{0, 8}, {8, 4}}));
}

TEST(TextArea, VerticalMovesKeepTheirColumn) {
    for (bool painted : {false, true}) {
        SCOPED_TRACE(painted ? "positions from the paint" : "estimated positions");
        Area a(200, 200);
        a.area.SetText(u"abcdefgh\nab\nabcdefgh");
        if (painted) a.Paint();
        a.area.SetCaret(5, false);
        a.Key(Key::Up); // the first line: nothing moves
        EXPECT_EQ(a.area.caret, 5);
        a.Key(Key::Down);
        EXPECT_EQ(a.area.caret, 11); // the end of "ab"
        a.Key(Key::Down);
        EXPECT_EQ(a.area.caret, 17); // back at column 5
        a.Key(Key::Down);            // the last line: nothing moves
        EXPECT_EQ(a.area.caret, 17);
        a.Key(Key::Up, ModShift);
        EXPECT_EQ(a.area.caret, 11);
        EXPECT_EQ(a.area.anchor, 17);
        a.Key(Key::Left); // a horizontal move forgets the column
        EXPECT_EQ(a.area.desiredX, -1);
    }
}

TEST(TextArea, EditingKeysAndCharacters) {
    Area a;
    a.area.SetText(u"a\U0001F600b");
    EXPECT_TRUE(a.changes.empty()); // replacing the text is no user edit
    a.Key(Key::Backspace);          // at 0: nothing removed, still reported
    EXPECT_EQ(a.changes.size(), 1u);

    a.Key(Key::Right);
    a.Key(Key::Right); // over the pair in one step
    EXPECT_EQ(a.area.caret, 3);
    a.Key(Key::Backspace); // the whole pair goes
    EXPECT_EQ(a.area.text, u"ab");
    a.Key(Key::Enter);
    a.Type(u"\r\t\x01x");
    EXPECT_EQ(a.area.text, u"a\n\nxb");
    EXPECT_EQ(a.area.caret, 4);
    a.Key(Key::Home);
    EXPECT_EQ(a.area.caret, 3);
    a.Key(Key::End, ModShift);
    EXPECT_EQ(a.area.SelectedText(), u"xb");
    a.Key(Key::Delete);
    EXPECT_EQ(a.area.text, u"a\n\n");

    std::u16string clipboard;
    SetClipboardTextHook = [&](std::u16string_view t) { clipboard = std::u16string(t); };
    GetClipboardTextHook = [&] { return std::u16string(u"P\nQ"); };
    a.Key(Key::A, ModCtrl);
    a.Key(Key::C, ModCtrl);
    EXPECT_EQ(clipboard, u"a\n\n");
    a.Key(Key::X, ModCtrl);
    EXPECT_EQ(a.area.text, u"");
    a.Key(Key::V, ModCtrl);
    EXPECT_EQ(a.area.text, u"P\nQ");
    EXPECT_EQ(a.area.caret, 3);
    SetClipboardTextHook = nullptr;
    GetClipboardTextHook = nullptr;

    a.area.SetText(u"one two");
    a.area.SetCaret(5, false);
    a.area.OnDoubleClick({});
    EXPECT_EQ(a.area.SelectedText(), u"two");
}

TEST(TextArea, PressesFindPositionsAndDragsSelect) {
    Area a(200, 100);
    a.area.SetText(u"hello\nworld");
    a.Paint();
    a.area.OnMouseDown({6 + 7 * 2 + 1, 6 + 20 + 5}, MouseButton::Left); // near "wo|rld"
    EXPECT_EQ(a.area.caret, 8);
    a.area.OnMouseMove({6 + 7 * 5, 6 + 5}); // drag up to the end of "hello"
    EXPECT_EQ(a.area.caret, 5);
    EXPECT_EQ(a.area.anchor, 8);
    a.area.OnMouseUp({}, MouseButton::Left);
    a.area.OnMouseMove({6, 6});
    EXPECT_EQ(a.area.caret, 5); // no longer dragging
}

TEST(TextArea, ReplacedTextNeverLeavesTheCaretPastItsEnd) {
    Area a(300, 200);
    a.area.SetText(u"a long first line of text\nand a second one");
    a.Paint();
    a.area.SetAttribute("text", "ab");
    a.area.OnMouseDown({290, 40}, MouseButton::Left); // where the old text was
    EXPECT_LE(a.area.caret, 2);
    EXPECT_EQ(a.area.caret, 2);
    a.Type(u"c");
    EXPECT_EQ(a.area.text, u"abc");
    a.Key(Key::Up);
    a.Key(Key::Down);
    EXPECT_LE(a.area.caret, 3);
    a.Paint();
}

TEST(TextArea, ScrollBarWheelAndKeysScroll) {
    Area a(200, 100);
    std::u16string text;
    for (int i = 0; i < 30; ++i) text += u"line\n";
    a.area.SetText(text);
    a.Paint();
    const float content = a.area.ContentHeight();
    EXPECT_EQ(content, 31 * 20 + 12);

    EXPECT_TRUE(a.area.OnMouseWheel(-1)); // towards the user
    EXPECT_EQ(a.area.scroll.offset, 60);
    EXPECT_TRUE(a.area.OnMouseWheel(100));
    EXPECT_EQ(a.area.scroll.offset, 0);

    // A press in the bar drags it; after the release, moves do nothing.
    a.area.OnMouseDown({195, 50}, MouseButton::Left);
    EXPECT_TRUE(a.area.scroll.dragging);
    EXPECT_EQ(a.area.caret, 0);
    a.area.OnMouseMove({195, 60});
    const float dragged = a.area.scroll.offset;
    EXPECT_GT(dragged, 0);
    a.area.OnMouseUp({195, 60}, MouseButton::Left);
    a.area.OnMouseMove({195, 90});
    EXPECT_EQ(a.area.scroll.offset, dragged);

    // Keys bring the caret into view: the last line at the bottom, the first at the top.
    a.area.SetCaret(int64_t(text.size()), false);
    a.Key(Key::End);
    EXPECT_EQ(a.area.scroll.offset, content - 100);
    a.area.SetCaret(0, false);
    a.Key(Key::Left);
    EXPECT_EQ(a.area.scroll.offset, 0);

    Area fits(200, 100);
    fits.area.SetText(u"short");
    fits.Paint();
    EXPECT_FALSE(fits.area.OnMouseWheel(1)); // left to the parents
}

TEST(TextArea, SelectionAndCaretPaint) {
    Area a(200, 100);
    a.area.focused = true;
    a.area.SetText(u"abc\ndef");
    a.area.SetCaret(1, false);
    a.area.SetCaret(6, true);
    RecordingCanvas& c = a.Paint();
    std::vector<RectF> fills;
    for (auto& d : c.drawn)
        if (d.kind == "Rect" && d.strokeWidth == 0 && d.color.a == 60) fills.push_back(d.rect);
    // The first line's part runs past its end to show the line feed.
    EXPECT_EQ(fills, (std::vector<RectF>{{13, 6, 33, 26}, {6, 26, 20, 46}}));
    EXPECT_EQ(a.area.GetCaretRect(), (RectF{20, 26, 21, 46}));
}

TEST(TextArea, DecomposedAccentsWrapWhereComposedOnesDo) {
    std::u16string composed, decomposed;
    for (int i = 0; i < 40; ++i) {
        composed += u"\u00E9";
        decomposed += u"e\u0301";
    }
    auto wrapped = [](const std::u16string& text) {
        FxTextArea area(TestFont());
        area.bounds = {0, 0, 120, 300};
        area.wrap = true;
        area.SetText(text);
        Ref<ICanvas> canvas = Device().CreateCanvas(120, 300);
        area.Paint(*canvas);
        return area.lines;
    };
    const Lines lines = wrapped(composed);
    ASSERT_GT(lines.size(), 1u);
    Lines doubled;
    for (const TextAreaLine& l : lines) doubled.push_back({2 * l.start, 2 * l.length});
    EXPECT_EQ(wrapped(decomposed), doubled);
}

TEST(TextArea, ALongLineIsMeasuredAndDrawnOnlyAsFarAsItShows) {
    Area a(200, 100);
    a.area.focused = true;
    const std::u16string longLine(100000, u'a');
    a.area.SetText(longLine + u"\n" + longLine);
    a.area.SetCaret(50000, false);
    a.area.SetCaret(100050, true); // a selection running on past the right edge
    RecordingCanvas& c = a.Paint();
    // 193 units wide from the text's start to the clip: 28 units show, a few more are drawn.
    ASSERT_EQ(c.texts.size(), 2u);
    for (const std::u16string& t : c.texts) {
        EXPECT_GE(t.size(), 28u);
        EXPECT_LE(t.size(), 40u);
    }
    EXPECT_LT(c.measuredUnits, 5000u);
    for (const auto& [line, xs] : a.area.lineXs) EXPECT_LE(xs.size(), 41u) << line;
    EXPECT_GT(a.area.GetCaretRect().left, 200); // past the edge, clipped

    // Columns past what shows still keep their place across vertical moves.
    a.area.SetCaret(50000, false);
    a.Key(Key::Down);
    EXPECT_EQ(a.area.caret, 100001 + 50000);
    a.Key(Key::Up);
    EXPECT_EQ(a.area.caret, 50000);
    // A press where the text shows lands on its measured position.
    a.area.OnMouseDown({6 + 7 * 10 + 1, 6 + 5}, MouseButton::Left);
    EXPECT_EQ(a.area.caret, 10);
}

TEST(TextArea, SelectAllCoversARightToLeftLine) {
    const std::u16string text = u"\u05E9\u05DC\u05D5\u05DD abc def"; // Hebrew word first
    FxTextArea area(TestFont());
    area.bounds = {0, 0, 300, 40};
    area.focused = true;
    area.SetText(text);
    area.OnKeyDown(Key::A, ModCtrl);
    Ref<ICanvas> canvas = Device().CreateCanvas(300, 40);
    area.Paint(*canvas);
    const float total = canvas->MeasureText(text, area.font.get()).width;
    ASSERT_GT(total, 40);
    EXPECT_NEAR(area.GetCaretRect().left, kTextAreaInset + total, 0.5f); // at the line's end

    const std::vector<float>& xs = area.lineXs.at(0);
    ASSERT_EQ(xs.size(), text.size() + 1);
    EXPECT_TRUE(std::is_sorted(xs.begin(), xs.end()));
    EXPECT_EQ(xs.front(), 0);
    EXPECT_NEAR(xs.back(), total, 0.5f);

    // The band's top row holds no glyphs: tinted from the text's start to its end.
    PixelAccess px;
    ASSERT_TRUE(canvas->GetPixels(&px));
    const int y = int(kTextAreaInset) + 1;
    auto tinted = [&](int x) {
        uint32_t v;
        std::memcpy(&v, px.pixels + size_t(y) * size_t(px.rowBytes) + size_t(x) * 4, 4);
        return (v & 0xFFFFFF) != 0xFFFFFF;
    };
    for (int x = int(kTextAreaInset) + 1; x < int(kTextAreaInset + total) - 1; ++x)
        ASSERT_TRUE(tinted(x)) << "x " << x;
    EXPECT_FALSE(tinted(int(kTextAreaInset + total) + 4));
}

// Tag input -------------------------------------------------------------------------------

struct Tags {
    Tags() : tager(TestFont()) {
        tager.bounds = {0, 0, 200, 80};
        tager.onChange = [this] { ++changes; };
    }
    void Type(std::u16string_view s) {
        for (char16_t c : s) tager.OnChar(c);
    }
    FxTager tager;
    int changes = 0;
};

TEST(Tager, EnterAndTabCommitWhatHoldsMoreThanBlanks) {
    Tags t;
    t.Type(u"a b");
    t.tager.OnKeyDown(Key::Enter, 0);
    t.Type(u"   ");
    t.tager.OnKeyDown(Key::Enter, 0);
    EXPECT_EQ(t.tager.input, u"");
    t.Type(u" c\x01");
    t.tager.OnKeyDown(Key::Tab, 0);
    EXPECT_EQ(t.tager.tags, (std::vector<std::u16string>{u"a b", u" c"}));
    EXPECT_EQ(t.changes, 2);
}

TEST(Tager, BackspaceEditsTheInputThenRemovesTags) {
    Tags t;
    t.tager.OnKeyDown(Key::Backspace, 0); // nothing at all
    EXPECT_EQ(t.changes, 0);
    t.Type(u"x");
    t.tager.CommitInput();
    t.Type(u"y\U0001F600");
    t.tager.OnKeyDown(Key::Backspace, 0); // the pair goes whole
    EXPECT_EQ(t.tager.input, u"y");
    t.tager.OnKeyDown(Key::Backspace, 0);
    EXPECT_EQ(t.changes, 1);
    t.tager.OnKeyDown(Key::Backspace, 0);
    EXPECT_TRUE(t.tager.tags.empty());
    EXPECT_EQ(t.changes, 2);
}

TEST(Tager, OnlyTheCrossRemovesAChipAndChipsFlowOntoRows) {
    Tags t;
    for (const char16_t* tag : {u"abc", u"defghijklmnopqrs", u"q"}) {
        t.Type(tag);
        t.tager.CommitInput();
    }
    RecordingCanvas c;
    t.tager.Paint(c);
    // "abc": 21 wide, chip 47. The long one (112 + 26) would pass 193: row two, where "q"
    // still fits after it.
    EXPECT_EQ(t.tager.tagHitRects,
              (std::vector<RectF>{{38, 7, 54, 31}, {129, 37, 145, 61}, {168, 37, 184, 61}}));

    t.tager.OnMouseDown({20, 15}, MouseButton::Left); // the chip's text
    EXPECT_EQ(t.tager.tags.size(), 3u);
    t.tager.OnMouseDown({45, 15}, MouseButton::Right);
    EXPECT_EQ(t.tager.tags.size(), 3u);
    t.tager.OnMouseDown({45, 15}, MouseButton::Left); // its cross
    EXPECT_EQ(t.tager.tags, (std::vector<std::u16string>{u"defghijklmnopqrs", u"q"}));
    EXPECT_EQ(t.changes, 4);
}

TEST(Tager, PlaceholderShowsOnlyWhenEmptyAndUnfocused) {
    struct Case {
        bool focused;
        const char16_t* input;
        bool tag;
        bool shown;
    };
    const Case cases[] = {
        {false, u"", false, true},
        {true, u"", false, false},
        {false, u"x", false, false},
        {false, u"", true, false},
    };
    for (const Case& k : cases) {
        Tags t;
        if (k.tag) t.tager.tags.push_back(u"t");
        t.tager.input = k.input;
        t.tager.focused = k.focused;
        RecordingCanvas c;
        t.tager.Paint(c);
        const bool shown =
            std::find(c.texts.begin(), c.texts.end(), std::u16string(u"输入标签后回车…")) != c.texts.end();
        EXPECT_EQ(shown, k.shown) << k.focused << k.tag;
    }
}

} // namespace
} // namespace duic
