/*
 * Drives FxEdit through a fixture holding a Cairo device, a 400 by 40 canvas and a 200 by 30 edit,
 * with onChange and the clipboard hooks recording into fixture members. Key, Type and Paint are
 * the entry points. Paint matters because it fills caretXs, the measured caret positions that
 * pointer hits and scrolling read. Tests therefore paint before pointer steps, and then check how
 * stale positions are clamped. Cases cover caret and anchor rules, surrogate pairs, word
 * selection, adornment layout, attributes and composition text.
 */
#include "duic/widgets/FxEdit.h"
#include "duic/core/Hooks.h"
#include "duic/render/Canvas.h"
#include "duic/render/RenderDevice.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace duic {
namespace {

class FxEditTest : public ::testing::Test {
protected:
    void SetUp() override {
        device = CreateCairoRenderDevice();
        canvas = device->CreateCanvas(400, 40);
        edit = std::make_unique<FxEdit>(device->CreateFont({u"DejaVu Sans", 14}));
        edit->bounds = {0, 0, 200, 30};
        edit->onChange = [this](const std::u16string& t) { changes.push_back(t); };
        SetClipboardTextHook = [this](std::u16string_view t) { clipboard = std::u16string(t); };
        GetClipboardTextHook = [this] { return clipboard; };
    }
    void TearDown() override {
        // The hooks capture this. Clearing them keeps a later caller from reaching a destroyed
        // fixture.
        SetClipboardTextHook = nullptr;
        GetClipboardTextHook = nullptr;
    }
    void Paint() { edit->Paint(*canvas); }
    void Key(duic::Key k, int mods = 0) { edit->OnKeyDown(k, mods); }
    void Type(std::u16string_view s) {
        for (char16_t c : s) edit->OnChar(c);
    }

    std::unique_ptr<IRenderDevice> device;
    Ref<ICanvas> canvas;
    std::unique_ptr<FxEdit> edit;
    std::vector<std::u16string> changes;
    std::u16string clipboard;
};

using V = std::vector<std::u16string>;

// SetText moves caret and anchor to the end without calling onChange. User keys report the text
// even when nothing changed, as Delete at the end and Backspace at 0 show. Typing over a selection
// replaces it: hello with 1..4 selected becomes hxo with the caret after the x.
TEST_F(FxEditTest, EditingKeys) {
    edit->SetText(u"abc");
    EXPECT_EQ(edit->caret, 3);
    EXPECT_EQ(edit->anchor, 3);
    EXPECT_TRUE(changes.empty()); // SetText is not a user edit

    Key(Key::Delete); // at the end: nothing removed, still reported
    EXPECT_EQ(changes, V{u"abc"});
    edit->SetCaret(0, false);
    Key(Key::Backspace);
    EXPECT_EQ(changes, (V{u"abc", u"abc"}));

    edit->SetText(u"hello");
    edit->SetCaret(1, false);
    edit->SetCaret(4, true);
    changes.clear();
    Type(u"x");
    EXPECT_EQ(edit->text, u"hxo");
    EXPECT_EQ(edit->caret, 2);
    EXPECT_EQ(changes, V{u"hxo"});

    edit->SetText(u"abc");
    edit->SetCaret(1, false);
    edit->SetCaret(3, true);
    Key(Key::Left); // one unit left of the caret, selection collapsed
    EXPECT_EQ(edit->caret, 2);
    EXPECT_EQ(edit->anchor, 2);
    Key(Key::Home, ModShift);
    EXPECT_EQ(edit->GetSelectedText(), u"ab");
    // End without Shift collapses the anchor onto the new caret.
    Key(Key::End);
    EXPECT_EQ(edit->anchor, 3);

    changes.clear();
    // Ctrl+A then Ctrl+X moves the whole text to the clipboard and reports the empty result.
    Key(Key::A, ModCtrl);
    Key(Key::X, ModCtrl);
    EXPECT_EQ(edit->text, u"");
    EXPECT_EQ(clipboard, u"abc");
    EXPECT_EQ(changes, V{u""});

    // Without Ctrl the letters do nothing here; copy without a selection copies nothing.
    edit->SetText(u"abc");
    clipboard = u"kept";
    Key(Key::C, ModCtrl);
    Key(Key::A);
    EXPECT_EQ(clipboard, u"kept");
    EXPECT_EQ(edit->caret, edit->anchor);

    // An empty clipboard only deletes the selection, and still reports.
    clipboard.clear();
    changes.clear();
    edit->SetCaret(0, true);
    Key(Key::V, ModCtrl);
    EXPECT_EQ(edit->text, u"");
    EXPECT_EQ(changes, V{u""});

    // A pasted line break stays: the search box takes the text as it comes.
    clipboard = u"a\r\nb";
    Key(Key::V, ModCtrl);
    EXPECT_EQ(edit->text, u"a\r\nb");

    std::u16string submitted;
    edit->SetOnSubmit([&](const std::u16string& t) { submitted = t; });
    // Enter hands the text to the submit callback and leaves it unchanged.
    Key(Key::Enter);
    EXPECT_EQ(submitted, u"a\r\nb");
    EXPECT_EQ(edit->text, u"a\r\nb");
}

// The emoji is one character in two UTF-16 units, so the text is 3 units long. Tab, carriage
// return and \x01 typed through OnChar are dropped.
TEST_F(FxEditTest, CharactersOutsideTheBasicPlaneAndControlCharacters) {
    Type(u"a\U0001F600");
    EXPECT_EQ(edit->text.size(), 3u);
    Type(u"\t\r\x01");
    EXPECT_EQ(edit->text, u"a\U0001F600");
    Paint();
    Key(Key::Backspace); // the whole pair, never half of it
    EXPECT_EQ(edit->text, u"a");
}

// The text is a, a pair at 1..2, b at 3 and a pair at 4..5. So 2 and 5 are the positions inside
// pairs that no caret may take.
TEST_F(FxEditTest, NoPositionFallsInsideASurrogatePair) {
    const std::u16string smile = u"\U0001F600";
    edit->SetText(u"a" + smile + u"b" + smile);
    Paint();

    edit->SetCaret(1, false);
    Key(Key::Right);
    EXPECT_EQ(edit->caret, 3);
    Key(Key::Left);
    EXPECT_EQ(edit->caret, 1);
    Key(Key::Right, ModShift);
    EXPECT_EQ(edit->GetSelectedText(), smile);
    edit->SetCaret(2, false); // asked for the middle of a pair: the start of it
    EXPECT_EQ(edit->caret, 1);

    // Every measured position of the last paint that a pointer can reach is a boundary.
    for (float x = 0; x < 120; x += 0.5f) {
        // 0..120 in half-unit steps covers the painted text, and no hit may land at 2 or 5.
        const int i = edit->CaretIndexAtX(x);
        EXPECT_TRUE(i != 2 && i != 5) << "x " << x << " gave " << i;
    }

    edit->SetCaret(1, false);
    // Delete at 1 removes the whole pair, leaving ab plus the last pair. Backspace at the end then
    // removes that pair too.
    Key(Key::Delete);
    EXPECT_EQ(edit->text, u"ab" + smile);
    Key(Key::End);
    Key(Key::Backspace);
    EXPECT_EQ(edit->text, u"ab");
    Paint();
}

// A word is a run of letters, digits, underscores or CJK characters around the caret, including a
// word that ends right at it. A hyphen ends a word. A caret among blanks or right after
// punctuation selects nothing and stays put.
TEST_F(FxEditTest, DoubleClickSelectsAWord) {
    struct Case {
        std::u16string text;
        int caret;
        std::u16string selected; // empty: nothing changes
    } cases[] = {
        {u"foo_bar1 baz", 2, u"foo_bar1"},
        {u"foo_bar1 baz", 8, u"foo_bar1"}, // right behind the word
        {u"ab   cd", 3, u""},              // inside blanks
        {u"x 中文字 y", 3, u"中文字"},
        {u"well-known", 2, u"well"},
        {u"end.", 4, u""},
    };
    for (const Case& c : cases) {
        edit->SetText(c.text);
        edit->SetCaret(c.caret, false);
        edit->OnDoubleClick({});
        EXPECT_EQ(edit->GetSelectedText(), c.selected) << std::string(c.text.begin(), c.text.end());
        if (c.selected.empty()) {
            EXPECT_EQ(edit->caret, c.caret);
        }
    }
}

// Before any paint caretXs is empty, and CaretIndexAtX returns the current caret. After a paint
// there are text size + 1 = 7 positions. A press past the text goes to 6, and a press exactly
// midway between positions 2 and 3 picks 2.
TEST_F(FxEditTest, CaretFromPointerAndScrolling) {
    edit->SetText(u"abcdef");
    EXPECT_EQ(edit->CaretIndexAtX(50), 6); // not painted yet: the caret
    Paint();
    ASSERT_EQ(edit->caretXs.size(), 7u);
    edit->OnMouseDown({190, 10}, MouseButton::Left);
    EXPECT_EQ(edit->caret, 6);
    const float left = edit->TextRect().left;
    const float half = left + (edit->caretXs[2] + edit->caretXs[3]) / 2;
    edit->OnMouseDown({half, 10}, MouseButton::Left);
    EXPECT_EQ(edit->caret, 2);    // halfway goes to the lower index
    edit->OnMouseMove({190, 10}); // dragging extends
    EXPECT_EQ(edit->GetSelectedText(), u"cdef");
    // A right-button release also ends dragging.
    edit->OnMouseUp({}, MouseButton::Right);
    EXPECT_FALSE(edit->dragging);

    // 80 w characters overflow the 200-wide box. At the end, the view scrolls so the caret sits at
    // the text rect's right edge, and Home scrolls back to 0.
    edit->SetText(std::u16string(80, u'w'));
    Key(Key::End);
    Paint();
    const RectF tr = edit->TextRect();
    EXPECT_GT(edit->scrollX, 0);
    EXPECT_NEAR(edit->caretX, tr.right, 0.5f);
    Key(Key::Home);
    Paint();
    EXPECT_EQ(edit->scrollX, 0);
    EXPECT_NEAR(edit->caretX, tr.left, 0.5f);
}

// caretXs still hold the six-letter positions after SetText(a), so a press at x 195 must clamp to
// 1, not 6. Likewise, after select-all and Backspace the press clamps to 0.
TEST_F(FxEditTest, PositionsOfALaterShorterTextAreClamped) {
    edit->SetText(u"abcdef");
    Paint();
    edit->SetText(u"a");
    edit->OnMouseDown({195, 10}, MouseButton::Left);
    EXPECT_EQ(edit->caret, 1);
    Type(u"b");
    EXPECT_EQ(edit->text, u"ab");

    // Shortened by a user edit before the next paint: the stale positions still clamp.
    Paint();
    Key(Key::A, ModCtrl);
    Key(Key::Backspace);
    edit->OnMouseDown({195, 10}, MouseButton::Left);
    EXPECT_EQ(edit->caret, 0);
    Type(u"z");
    EXPECT_EQ(edit->text, u"z");
    Paint();
}

// Compares the canvas's own MeasureCaretPositions with the ICanvas base version, called
// explicitly, position by position within 0.01. Positions inside a surrogate pair, where i holds a
// low surrogate unit, are skipped, as are positions right before the combining mark, since the two
// need not agree there.
TEST_F(FxEditTest, OneShapingGivesTheSamePositionsAsPrefixes) {
    const std::u16string text = u"Wave 中文 \U0001F600 e\u0301 tab\tend";
    std::vector<float> shaped, prefixes;
    canvas->MeasureCaretPositions(text, edit->font.get(), shaped);
    canvas->ICanvas::MeasureCaretPositions(text, edit->font.get(), prefixes);
    ASSERT_EQ(shaped.size(), text.size() + 1);
    for (size_t i = 0; i <= text.size(); ++i) {
        const bool insidePair = i > 0 && i < text.size() && (text[i] & 0xFC00) == 0xDC00;
        const bool beforeMark = i < text.size() && text[i] == 0x0301;
        if (insidePair || beforeMark) continue;
        EXPECT_NEAR(shaped[i], prefixes[i], 0.01f) << "at " << i;
    }
}

// The 16-square adornment is placed 6 from the left and centred in the 30 height (7..23). The one
// with zero height is stretched to 6..24 and ends 6 before the right edge, at 194. Text starts 6
// past the left adornment, at 28. The right adornment narrows the text only while visible (194 to
// 168), and TextRect reflects that without another Layout.
TEST_F(FxEditTest, AdornmentsAndTheirTextRect) {
    auto icon = std::make_unique<Widget>();
    icon->dock = 3;
    icon->bounds = {0, 0, 16, 16};
    auto clear = std::make_unique<Widget>();
    clear->dock = 4;
    clear->bounds = {0, 0, 20, 0};
    clear->visible = false;
    Widget* left = edit->AddChild(std::move(icon));
    Widget* right = edit->AddChild(std::move(clear));
    edit->Layout();
    EXPECT_EQ(left->bounds, (RectF{6, 7, 22, 23}));
    EXPECT_EQ(right->bounds, (RectF{174, 6, 194, 24})); // placed although hidden
    EXPECT_EQ(edit->TextRect(), (RectF{28, 0, 194, 30}));
    right->visible = true;
    EXPECT_EQ(edit->TextRect(), (RectF{28, 0, 168, 30}));
}

// The text attribute is UTF-8 and lands as two UTF-16 units, with the caret after them. Unknown
// attribute names return false.
TEST_F(FxEditTest, AttributesCompositionAndFocus) {
    EXPECT_TRUE(edit->SetAttribute("text", "h\xC3\xA9"));
    EXPECT_EQ(edit->text, u"hé");
    EXPECT_EQ(edit->caret, 2);
    EXPECT_TRUE(edit->SetAttribute("placeholder", "Search"));
    EXPECT_TRUE(edit->SetAttribute("padding", "8.5"));
    EXPECT_TRUE(edit->SetAttribute("sideGap", "2"));
    EXPECT_EQ(edit->padding, 8.5f);
    EXPECT_FALSE(edit->SetAttribute("nonsense", "1"));
    EXPECT_EQ(edit->GetCursor({}), CursorId::IBeam);

    // Composition text is drawn after position 2 and pushes the caret to its right. The caret rect
    // is 1 wide and inset 2 from the top and bottom of the 30 height. Losing focus drops the
    // composition without adding it to text.
    edit->SetCompositionText(u"ni");
    Paint();
    const float withComposition = edit->caretX;
    EXPECT_GT(withComposition, edit->TextRect().left + edit->caretXs[2]);
    EXPECT_EQ(edit->GetCaretRect(), (RectF{withComposition, 2, withComposition + 1, 28}));
    edit->OnFocusOut();
    EXPECT_TRUE(edit->composition.empty());
    EXPECT_EQ(edit->text, u"hé");
}

} // namespace
} // namespace duic
