#pragma once

#include "duic/core/LifeToken.h"
#include "duic/core/Widget.h"
#include "duic/render/RefCounted.h"
#include "duic/render/Resources.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace duic {

class FxEdit;

// Shows the selected entry of a list of texts and opens the list in the drop-down host
// (ShowDropdownHook). Plain form: a press anywhere opens the list, and the selected text or
// the placeholder is drawn; the combo takes the keyboard, and Up and Down change the
// selection without a submit. Editable form: a borderless single-line edit fills all but the
// 24-unit arrow strip, which alone opens the list; a chosen entry goes into the edit and to
// onSubmit, also when it was selected already. The edit holds the keyboard: a press on the
// arrow strip keeps the focus in it (or gives it there), and the combo itself is no Tab stop,
// so typing goes on while and after the list is open. No key opens the list. The list's
// callback is bound to this combo's life, so a choice made after the combo is gone reaches
// nothing, and the combo closes its own list when it is destroyed.
class FxComboBox : public Widget {
public:
    // The arrow strip at the right edge.
    static constexpr float kArrowStrip = 24;
    static constexpr float kTextLeft = 10;
    // Key of the language tables for the default placeholder.
    static constexpr std::string_view kPlaceholderKey = "combo_placeholder";

    explicit FxComboBox(Ref<Font> textFont);
    ~FxComboBox() override;

    bool SetAttribute(std::string_view attrName, std::string_view value) override;
    void Layout() override;
    void Paint(ICanvas& canvas) override;
    void OnMouseEnter() override;
    void OnMouseLeave() override;
    void OnMouseDown(PointF local, MouseButton button) override;
    void OnKeyDown(Key key, int modifiers) override;
    Widget* PressFocusTarget() override;
    // The default placeholder follows the language; one that was given stays.
    void OnLanguageChanged() override;

    // A selection past the new items becomes none, without onSelect.
    void SetItems(std::vector<std::u16string> newItems);
    // Outside the items means none; onSelect runs when the selection changed.
    void SetSelectedIndex(int index);
    void SetPlaceholder(std::u16string text);
    std::u16string SelectedText() const;
    // Drops the inner edit (with every child) and, when editable, makes a fresh empty one.
    void RebuildEditor();
    // What the drop-down's callback does with the chosen row.
    void Choose(int index);
    // The list of this combo is open (the host still holds its callback).
    bool ListOpen() const { return !m_listSession.expired(); }

    // The default placeholder of the current language.
    static std::u16string DefaultPlaceholder();

    Ref<Font> font;
    std::vector<std::u16string> items;
    std::u16string placeholder;
    int selected = -1;
    bool hasBorder = false;
    bool hasActiveBorder = false;
    bool editable = false;
    Color border;
    Color activeBorder;
    float itemHeight = 24;
    float itemSpacing = 2;
    FxEdit* editor = nullptr; // a child of this combo
    std::function<void(int)> onSelect;
    std::function<void(const std::u16string&)> onSubmit;

private:
    LifeToken m_life;
    // Lives as long as the drop-down host holds the callback of this combo's list.
    std::weak_ptr<const char> m_listSession;
    // The placeholder is the language's default: none was given.
    bool m_defaultPlaceholder = true;
};

} // namespace duic
