/*
 * Implements a combo box whose list is shown by the drop-down hook, with an inner FxEdit in the
 * editable form. SetAttribute and SetItems keep selected inside the items or at -1, and
 * RebuildEditor replaces the edit whenever editable flips. A press passes ShowDropdownHook the
 * combo's window rectangle and a callback guarded by m_life that calls Choose. Choose goes through
 * SetSelectedIndex, which fires onSelect, then in the editable form sends the chosen text to
 * onSubmit. The callback captures m_listSession's token, so ListOpen turns false once the host
 * drops it.
 */
#include "duic/widgets/FxComboBox.h"

#include "duic/core/Hooks.h"
#include "duic/core/Language.h"
#include "duic/core/Parse.h"
#include "duic/core/Theme.h"
#include "duic/render/PaintSteps.h"
#include "duic/widgets/FieldLooks.h"
#include "duic/widgets/FxEdit.h"
#include "duic/widgets/ItemsAttribute.h"

#include <algorithm>
#include <utility>

namespace duic {

namespace {

constexpr float kRadius = 4;
// Without a language table the placeholder reads as it always did.
constexpr char16_t kFallbackPlaceholder[] = u"\u8BF7\u9009\u62E9\u2026";

bool ParseEditable(std::string_view value) {
    return value == "true" || value == "1" || value == "yes";
}

} // namespace

FxComboBox::FxComboBox(Ref<Font> textFont) : font(std::move(textFont)), placeholder(DefaultPlaceholder()) {
    focusable = true;
}

FxComboBox::~FxComboBox() {
    // A list left open would hold the pointer for a combo that is gone.
    if (ListOpen() && HideDropdownHook) HideDropdownHook();
}

void FxComboBox::OnLanguageChanged() {
    // A placeholder given by attribute or SetPlaceholder clears m_defaultPlaceholder, so a
    // language change leaves it alone.
    if (!m_defaultPlaceholder) return;
    placeholder = DefaultPlaceholder();
    if (editor) editor->SetPlaceholder(placeholder);
    Invalidate();
}

std::u16string FxComboBox::DefaultPlaceholder() {
    const std::string text = TranslateText(kPlaceholderKey);
    // TranslateText returning the key itself counts as no entry in the table, so the built-in text
    // is used.
    return text == kPlaceholderKey ? std::u16string(kFallbackPlaceholder) : DecodeUtf8(text);
}

bool FxComboBox::SetAttribute(std::string_view attrName, std::string_view value) {
    if (attrName == "items") {
        items = SplitListItems(value);
        // An index into the previous items means nothing now.
        if (selected >= int(items.size())) selected = -1;
    } else if (attrName == "selected") {
        const int index = ParseTruncatedInt(value);
        // The index is checked against the current items, so "selected" only sticks when it comes
        // after "items". An index given first becomes -1, without onSelect.
        selected = index >= 0 && index < int(items.size()) ? index : -1;
    } else if (attrName == "placeholder") {
        SetPlaceholder(DecodeUtf8(value));
    } else if (attrName == "border") {
        border = ParseColor(value);
        hasBorder = true;
    } else if (attrName == "activeBorder") {
        activeBorder = ParseColor(value);
        hasActiveBorder = true;
    } else if (attrName == "itemHeight") {
        itemHeight = ParseFloat(value);
    } else if (attrName == "itemSpacing") {
        itemSpacing = ParseFloat(value);
    } else if (attrName == "editable") {
        const bool v = ParseEditable(value);
        if (v != editable) {
            editable = v;
            // Keys reach the edit, never a combo that has no use for characters or Enter.
            focusable = !editable;
            // The new edit starts empty, so any typed text is lost when editable flips.
            RebuildEditor();
            Invalidate();
        }
    } else {
        return Widget::SetAttribute(attrName, value);
    }
    return true;
}

void FxComboBox::SetItems(std::vector<std::u16string> newItems) {
    items = std::move(newItems);
    if (selected >= int(items.size())) selected = -1;
    Invalidate();
}

void FxComboBox::SetSelectedIndex(int index) {
    if (index < 0 || index >= int(items.size())) index = -1;
    if (index == selected) return;
    selected = index;
    // In the editable form the chosen entry replaces the edit's text; selecting none leaves the
    // typed text as it is.
    if (editable && editor && index >= 0) editor->SetText(items[size_t(index)]);
    // A copy: the callback may replace it or close the window of this combo.
    const std::function<void(int)> fn = onSelect;
    Invalidate();
    if (fn) fn(selected);
}

void FxComboBox::SetPlaceholder(std::u16string text) {
    placeholder = std::move(text);
    m_defaultPlaceholder = false;
    if (editor) editor->SetPlaceholder(placeholder);
    Invalidate();
}

std::u16string FxComboBox::SelectedText() const {
    if (selected < 0 || selected >= int(items.size())) return {};
    return items[size_t(selected)];
}

void FxComboBox::RebuildEditor() {
    if (editor) {
        // Destroying a focused edit hands the focus back to the host cleanly.
        children.clear();
        editor = nullptr;
    }
    if (!editable) return;
    auto edit = std::make_unique<FxEdit>(font);
    edit->borderLess = true;
    edit->SetPlaceholder(placeholder);
    if (onSubmit) edit->SetOnSubmit(onSubmit);
    editor = static_cast<FxEdit*>(AddChild(std::move(edit)));
    editor->Invalidate();
    Layout();
}

void FxComboBox::Layout() {
    if (!editable || !editor) return;
    // The one-unit inset keeps the combo's frame visible around the borderless edit; for example a
    // 200 by 30 combo puts the edit at 1, 1 to 176, 29.
    editor->bounds = {1, 1, Width() - kArrowStrip, Height() - 1};
    editor->borderLess = true;
    editor->Invalidate();
}

Widget* FxComboBox::PressFocusTarget() {
    // Presses focus the edit instead of the combo, which is not focusable while editable.
    if (editable) return editor;
    return Widget::PressFocusTarget();
}

void FxComboBox::OnMouseEnter() {
    Invalidate();
}

void FxComboBox::OnMouseLeave() {
    Invalidate();
}

void FxComboBox::OnMouseDown(PointF local, MouseButton button) {
    if (button != MouseButton::Left) return;
    // In the editable form a press on the text area belongs to the edit; only x at or past Width()
    // - kArrowStrip opens the list.
    if (editable && local.x < Width() - kArrowStrip) return;
    if (!ShowDropdownHook || items.empty()) return;
    const PointF origin = LocalToWindow(this, {0, 0});
    // The host drops its callback when the list closes, and with it this session.
    auto session = std::make_shared<const char>('\0');
    m_listSession = session;
    auto choose = m_life.Guard([this, session](int index) { Choose(index); });
    // A copy of the hook: the call may replace it.
    const ShowDropdownFn show = ShowDropdownHook;
    show({origin.x, origin.y, origin.x + Width(), origin.y + Height()}, items, selected, itemHeight,
         itemSpacing, std::move(choose));
}

void FxComboBox::Choose(int index) {
    // Taken before SetSelectedIndex, so a destruction inside onSelect shows as expiry and nothing
    // after it touches freed members.
    const auto life = m_life.Watch();
    SetSelectedIndex(index);
    // onSelect may have closed the window of this combo or replaced its items.
    if (life.expired() || !editable || index < 0 || index >= int(items.size())) return;
    if (const std::function<void(const std::u16string&)> fn = onSubmit)
        fn(std::u16string(items[size_t(index)]));
}

void FxComboBox::OnKeyDown(Key key, int) {
    const int n = int(items.size());
    if (n == 0) return;
    if (key == Key::Down)
        SetSelectedIndex(selected < 0 ? 0 : std::min(selected + 1, n - 1));
    else if (key == Key::Up)
        SetSelectedIndex(selected < 1 ? 0 : selected - 1);
}

void FxComboBox::Paint(ICanvas& canvas) {
    const ThemePalette& theme = GetTheme();
    const float w = Width(), h = Height();
    PaintFieldFill(canvas, w, h, kRadius);
    if (!borderLess) {
        // The editable form looks active while its edit has focus, because the combo itself never
        // holds focus then.
        const bool active = editable ? editor && editor->focused : focused;
        FrameLook look = FocusFrame(theme, active);
        if (active && hasActiveBorder) look.color = activeBorder;
        if (!active && hasBorder) look.color = border;
        StrokeRoundRect(canvas, FrameEdge(w, h), kRadius, look.color, look.width);
    }
    if (!editable && font) {
        const std::u16string t = SelectedText();
        const RectF box{kTextLeft, 0, w - kArrowStrip, h};
        if (t.empty())
            DrawTextIn(canvas, placeholder, box, font.get(), theme.text3, kTextLeftMiddle);
        else
            DrawTextIn(canvas, t, box, font.get(), theme.text, kTextLeftMiddle);
    }
    // The arrow is a chevron of two strokes centred 12 units from the right edge, inside the
    // 24-unit strip.
    const float cx = w - 12, cy = h / 2;
    StrokeLine(canvas, {cx - 4, cy - 2}, {cx, cy + 2}, theme.text2, 1.4f);
    StrokeLine(canvas, {cx, cy + 2}, {cx + 4, cy - 2}, theme.text2, 1.4f);
}

} // namespace duic
