#include "duic/core/Hooks.h"
#include "duic/core/Language.h"
#include "duic/core/Theme.h"
#include "duic/core/WidgetHost.h"
#include "duic/core/WidgetWindowDelegate.h"
#include "duic/render/RenderDevice.h"
#include "duic/widgets/FxComboBox.h"
#include "duic/widgets/FxEdit.h"
#include "tests/support/RecordingCanvas.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace duic {
namespace {

using testing_support::RecordingCanvas;
using Drawn = RecordingCanvas::Drawn;

Ref<Font> TestFont() {
    static std::unique_ptr<IRenderDevice> device = CreateCairoRenderDevice();
    return device->CreateFont(FontDesc{u"Sans", 12, false, false, false, false});
}

// Puts a hook in place for one test and gives the previous one back.
template <class Fn> class HookScope {
public:
    HookScope(Fn& hook, Fn fn) : m_hook(hook), m_saved(std::exchange(hook, std::move(fn))) {}
    ~HookScope() { m_hook = std::move(m_saved); }
    HookScope(const HookScope&) = delete;
    HookScope& operator=(const HookScope&) = delete;

private:
    Fn& m_hook;
    Fn m_saved;
};

// What the combo asked the drop-down host for; the callback is kept as a host keeps it.
struct FakeDropdown {
    int opened = 0;
    int hidden = 0;
    RectF anchor;
    std::vector<std::u16string> items;
    int selected = -2;
    float itemHeight = 0, spacing = 0;
    std::function<void(int)> chosen;

    ShowDropdownFn Show() {
        return [this](const RectF& a, const std::vector<std::u16string>& i, int s, float h, float g,
                      std::function<void(int)> fn) {
            ++opened;
            anchor = a;
            items = i;
            selected = s;
            itemHeight = h;
            spacing = g;
            chosen = std::move(fn);
        };
    }
    HideFn Hide() {
        return [this] {
            ++hidden;
            chosen = nullptr; // the host drops the callback when the list closes
        };
    }
};

struct ComboFixture : testing::Test {
    ComboFixture() : show(ShowDropdownHook, fake.Show()), hide(HideDropdownHook, fake.Hide()) {}

    // A combo at (30, 20) in a parent, 160 x 28, with three entries.
    FxComboBox& MakeCombo(const char* items = "one;two;three") {
        parent.bounds = {0, 0, 400, 300};
        auto* c = static_cast<FxComboBox*>(parent.AddChild(std::make_unique<FxComboBox>(TestFont())));
        c->bounds = {30, 20, 190, 48};
        c->SetAttribute("items", items);
        c->onSelect = [this](int i) { log.push_back("select " + std::to_string(i)); };
        return *c;
    }

    FakeDropdown fake;
    HookScope<ShowDropdownFn> show;
    HookScope<HideFn> hide;
    Widget parent;
    std::vector<std::string> log;
};

TEST_F(ComboFixture, PlaceholderComesFromTheLanguageTableAndShowsInText3) {
    EXPECT_EQ(FxComboBox::DefaultPlaceholder(), u"\u8BF7\u9009\u62E9\u2026");
    GetToolkitTextTable()["en"]["combo_placeholder"] = "Please select\u2026";
    SetToolkitLanguage("en");
    EXPECT_EQ(FxComboBox::DefaultPlaceholder(), u"Please select\u2026");
    FxComboBox& combo = MakeCombo("a;;b");
    SetToolkitLanguage("");
    GetToolkitTextTable().clear();
    EXPECT_EQ(combo.placeholder, u"Please select\u2026");

    const ThemePalette& theme = GetTheme();
    for (int selected : {-1, 1}) { // none, and an entry whose text is empty
        combo.selected = selected;
        RecordingCanvas canvas;
        combo.Paint(canvas);
        ASSERT_EQ(canvas.texts.size(), 1u);
        EXPECT_EQ(canvas.texts[0], u"Please select\u2026");
        const Drawn& text = canvas.drawn[2];
        EXPECT_EQ(text.color, theme.text3);
        EXPECT_EQ(text.rect, (RectF{10, 0, 136, 28}));
    }
    combo.selected = 2;
    RecordingCanvas canvas;
    combo.Paint(canvas);
    EXPECT_EQ(canvas.texts, std::vector<std::u16string>{u"b"});
    EXPECT_EQ(canvas.drawn[2].color, theme.text);

    EXPECT_TRUE(combo.SetAttribute("placeholder", "Pick"));
    EXPECT_EQ(combo.placeholder, u"Pick");
}

TEST_F(ComboFixture, SelectionChangesFromCodeAndKeys) {
    FxComboBox& combo = MakeCombo();
    combo.SetSelectedIndex(7); // nothing selected: nothing to tell
    EXPECT_TRUE(log.empty());
    combo.SetSelectedIndex(1);
    combo.SetSelectedIndex(1);
    combo.SetSelectedIndex(7);
    EXPECT_EQ(log, (std::vector<std::string>{"select 1", "select -1"}));

    log.clear();
    combo.selected = 4;
    combo.SetItems({u"a", u"b"});
    EXPECT_EQ(combo.selected, -1);
    combo.selected = 1;
    combo.SetItems({u"c", u"d"});
    EXPECT_EQ(combo.selected, 1);
    EXPECT_TRUE(log.empty());

    const struct {
        int selected;
        Key key;
        int after;
    } keys[] = {{-1, Key::Up, 0},  {-1, Key::Down, 0}, {0, Key::Up, 0},    {1, Key::Up, 0},
                {0, Key::Down, 1}, {1, Key::Down, 1},  {0, Key::Enter, 0}, {0, Key::Escape, 0}};
    for (const auto& c : keys) {
        combo.selected = c.selected;
        combo.OnKeyDown(c.key, 0);
        EXPECT_EQ(combo.selected, c.after) << c.selected << " " << int(c.key);
    }
    EXPECT_EQ(fake.opened, 0); // no key opens the list

    combo.SetItems({});
    combo.OnKeyDown(Key::Down, 0);
    EXPECT_EQ(combo.selected, -1);

    // New items through the attribute drop an index into the old ones.
    combo.SetAttribute("items", "a;b;c");
    combo.SetAttribute("selected", "2");
    combo.SetAttribute("items", "a");
    EXPECT_EQ(combo.selected, -1);
    EXPECT_EQ(combo.SelectedText(), u"");
    combo.SetAttribute("selected", "0.7");
    EXPECT_EQ(combo.SelectedText(), u"a");
}

TEST_F(ComboFixture, APressOpensTheListUnderTheComboAndAChoiceSelects) {
    FxComboBox& combo = MakeCombo();
    combo.SetAttribute("itemHeight", "30");
    combo.SetAttribute("itemSpacing", "3");
    combo.selected = 2;
    combo.OnMouseDown({5, 5}, MouseButton::Right);
    EXPECT_EQ(fake.opened, 0);
    combo.OnMouseDown({5, 5}, MouseButton::Left);
    ASSERT_EQ(fake.opened, 1);
    EXPECT_EQ(fake.anchor, (RectF{30, 20, 190, 48}));
    EXPECT_EQ(fake.items, (std::vector<std::u16string>{u"one", u"two", u"three"}));
    EXPECT_EQ(fake.selected, 2);
    EXPECT_EQ(fake.itemHeight, 30);
    EXPECT_EQ(fake.spacing, 3);
    EXPECT_TRUE(combo.ListOpen());

    fake.chosen(0);
    EXPECT_EQ(combo.selected, 0);
    EXPECT_EQ(log, std::vector<std::string>{"select 0"});
    fake.chosen = nullptr; // the host closed the list
    EXPECT_FALSE(combo.ListOpen());

    // No items, or no host: nothing opens and nothing changes.
    combo.SetItems({});
    combo.OnMouseDown({5, 5}, MouseButton::Left);
    EXPECT_EQ(fake.opened, 1);
    combo.SetItems({u"x"});
    ShowDropdownHook = nullptr;
    combo.OnMouseDown({5, 5}, MouseButton::Left);
    EXPECT_EQ(fake.opened, 1);
    EXPECT_EQ(combo.selected, -1);
}

TEST_F(ComboFixture, AChoiceAfterTheComboIsGoneReachesNothing) {
    FxComboBox& combo = MakeCombo();
    combo.OnMouseDown({5, 5}, MouseButton::Left);
    ASSERT_TRUE(fake.chosen);
    const std::function<void(int)> late = fake.chosen; // what a stuck list would still hold
    parent.children.clear();
    // The combo closed its own list on the way out.
    EXPECT_EQ(fake.hidden, 1);
    late(1);
    EXPECT_TRUE(log.empty());

    // A combo whose list has closed already does not close another one.
    FxComboBox& second = MakeCombo();
    second.OnMouseDown({5, 5}, MouseButton::Left);
    fake.chosen = nullptr;
    parent.children.clear();
    EXPECT_EQ(fake.hidden, 1);
}

TEST_F(ComboFixture, EditableFormOpensOnlyFromTheArrowAndSubmitsEveryChoice) {
    FxComboBox& combo = MakeCombo();
    std::vector<std::u16string> submitted;
    combo.onSubmit = [&](const std::u16string& t) { submitted.push_back(t); };
    EXPECT_TRUE(combo.SetAttribute("editable", "yes"));
    FxEdit* edit = combo.editor;
    ASSERT_TRUE(edit);
    EXPECT_TRUE(combo.SetAttribute("editable", "yes")); // no second rebuild
    EXPECT_EQ(combo.editor, edit);
    ASSERT_EQ(combo.children.size(), 1u);
    EXPECT_TRUE(edit->borderLess);
    EXPECT_EQ(edit->bounds, (RectF{1, 1, 136, 27}));
    EXPECT_EQ(edit->placeholder, combo.placeholder);
    EXPECT_TRUE(edit->onSubmit); // the combo's submit, copied
    EXPECT_EQ(edit->text, u"");

    combo.OnMouseDown({135, 5}, MouseButton::Left); // over the edit's area
    EXPECT_EQ(fake.opened, 0);
    combo.OnMouseDown({137, 5}, MouseButton::Left);
    ASSERT_EQ(fake.opened, 1);

    fake.chosen(1);
    EXPECT_EQ(edit->text, u"two");
    EXPECT_EQ(log, std::vector<std::string>{"select 1"});
    EXPECT_EQ(submitted, std::vector<std::u16string>{u"two"});

    // The same entry again: submitted, not selected, and the user's text stays.
    edit->SetText(u"tw");
    fake.chosen(1);
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(submitted, (std::vector<std::u16string>{u"two", u"two"}));
    EXPECT_EQ(edit->text, u"tw");

    combo.SetAttribute("placeholder", "Type");
    EXPECT_EQ(edit->placeholder, u"Type");
    EXPECT_TRUE(combo.SetAttribute("editable", "false"));
    EXPECT_FALSE(combo.editor);
    EXPECT_TRUE(combo.children.empty());
    combo.SetAttribute("editable", "1");
    ASSERT_TRUE(combo.editor);
    EXPECT_EQ(combo.editor->text, u""); // a fresh edit does not take the selection
}

// The floating search box: a press on the arrow strip opens the history, the list closes
// without a choice (an outside press the list uses up never reaches the window), and typing
// and Enter go on in the edit, wherever the keyboard was before the press.
TEST_F(ComboFixture, APressOnTheArrowOfAnEditableComboLeavesTheKeyboardInItsEdit) {
    auto root = std::make_unique<Widget>();
    auto* combo = static_cast<FxComboBox*>(root->AddChild(std::make_unique<FxComboBox>(TestFont())));
    combo->bounds = {30, 20, 190, 48};
    combo->SetAttribute("items", "one;two");
    combo->SetAttribute("editable", "true");
    auto* other = static_cast<FxEdit*>(root->AddChild(std::make_unique<FxEdit>(TestFont())));
    other->bounds = {30, 60, 190, 88};
    WidgetHost host(std::move(root));
    WidgetWindowDelegate window(&host);
    host.OnResize(400, 300);
    FxEdit* edit = combo->editor;
    ASSERT_TRUE(edit);
    std::vector<std::u16string> submitted;
    edit->SetOnSubmit([&](const std::u16string& t) { submitted.push_back(t); });
    const auto type = [&](std::u16string_view text) {
        for (char16_t c : text) window.OnChar(c);
    };
    const PointF arrow{190 - 12, 34};

    // The keyboard was in the edit, in the other field, or nowhere.
    for (Widget* before :
         {static_cast<Widget*>(edit), static_cast<Widget*>(other), static_cast<Widget*>(nullptr)}) {
        SCOPED_TRACE(before == edit ? "edit" : before ? "other" : "none");
        edit->SetText(u"");
        submitted.clear();
        host.SetFocus(before);
        type(u"ab");
        const int opened = fake.opened;
        window.OnMouseDown(arrow, MouseButton::Left);
        window.OnMouseUp(arrow, MouseButton::Left);
        ASSERT_EQ(fake.opened, opened + 1);
        EXPECT_EQ(host.focused(), edit);
        fake.Hide()(); // the list closed without a choice
        type(u"xyz");
        window.OnKeyDown(Key::Enter, 0);
        const std::u16string expected = before == edit ? u"abxyz" : u"xyz";
        EXPECT_EQ(edit->text, expected);
        EXPECT_EQ(submitted, std::vector<std::u16string>{expected});
    }

    // Tab passes between the two edits: the combo is no stop of its own that drops keys.
    host.SetFocus(other);
    window.OnKeyDown(Key::Tab, 0);
    EXPECT_EQ(host.focused(), edit);
    window.OnKeyDown(Key::Tab, ModShift);
    EXPECT_EQ(host.focused(), other);
    window.OnKeyDown(Key::Tab, ModShift);
    EXPECT_EQ(host.focused(), edit);

    // The plain form takes the keyboard itself, for Up and Down.
    combo->SetAttribute("editable", "false");
    host.SetFocus(other);
    window.OnMouseDown(arrow, MouseButton::Left);
    window.OnMouseUp(arrow, MouseButton::Left);
    EXPECT_EQ(host.focused(), combo);
    combo->selected = -1;
    window.OnKeyDown(Key::Down, 0);
    EXPECT_EQ(combo->selected, 0);
}

TEST(ComboBox, RebuildingWhileTheInnerEditHasTheFocusLeavesTheHostWithoutFocus) {
    auto owned = std::make_unique<FxComboBox>(TestFont());
    FxComboBox* combo = owned.get();
    WidgetHost host(std::move(owned));
    host.OnResize(200, 30);
    combo->SetAttribute("editable", "true");
    ASSERT_TRUE(combo->editor);
    host.SetFocus(combo->editor);
    EXPECT_EQ(host.focused(), combo->editor);
    combo->SetAttribute("editable", "0");
    EXPECT_EQ(host.focused(), nullptr);
    host.OnKeyDown(Key::Down, 0); // reaches nothing
    combo->SetAttribute("editable", "true");
    host.SetFocus(combo->editor);
    combo->SetAttribute("editable", "true");
    EXPECT_EQ(host.focused(), combo->editor);
}

TEST(ComboBox, BorderFollowsTheActiveStateAndTheCustomColours) {
    const ThemePalette& theme = GetTheme();
    FxComboBox combo(nullptr);
    combo.bounds = {0, 0, 120, 30};
    auto border = [&combo] {
        RecordingCanvas canvas;
        combo.Paint(canvas);
        for (const Drawn& d : canvas.drawn)
            if (d.kind == "RoundRect" && d.strokeWidth > 0) return d;
        return Drawn{"none", {}, {}, 0, 0, {}};
    };
    EXPECT_EQ(border().color, theme.borderStrong);
    EXPECT_EQ(border().strokeWidth, 1);
    combo.focused = true;
    EXPECT_EQ(border().color, theme.accent);
    EXPECT_EQ(border().strokeWidth, 1.5f);
    combo.SetAttribute("activeBorder", "#FF0000");
    EXPECT_EQ(border().color, Color::Hex(0xFF0000));
    combo.focused = false;
    combo.SetAttribute("border", "#00000000"); // alpha 0: no frame
    EXPECT_EQ(border().kind, "none");
    combo.SetAttribute("border", "#00FF00");
    EXPECT_EQ(border().color, Color::Hex(0x00FF00));
    combo.SetAttribute("borderLess", "true");
    EXPECT_EQ(border().kind, "none");

    // The arrow in both forms: two lines meeting under the middle of the strip.
    RecordingCanvas canvas;
    combo.Paint(canvas);
    std::vector<Drawn> lines;
    for (const Drawn& d : canvas.drawn)
        if (d.kind == "Line") lines.push_back(d);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rect, (RectF{104, 13, 108, 17}));
    EXPECT_EQ(lines[1].rect, (RectF{108, 17, 112, 13}));
    EXPECT_EQ(lines[0].color, theme.text2);
    EXPECT_FLOAT_EQ(lines[0].strokeWidth, 1.4f);
}

} // namespace
} // namespace duic
