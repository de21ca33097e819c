#pragma once

#include "duic/core/ScrollBar.h"
#include "duic/core/Widget.h"
#include "duic/render/RefCounted.h"
#include "duic/render/Resources.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace duic {

// Content geometry of the text area: the text starts this far inside the control, and
// wrapping leaves room for the inset, the scroll bar and a little air on the right.
inline constexpr float kTextAreaInset = 6;
inline constexpr float kTextAreaWrapMargin = 21;
// Width of a unit when there is no font to measure with.
inline constexpr float kTextAreaUnitWidth = 8;

// One visual line: a run of the text without its line feed.
struct TextAreaLine {
    int32_t start = 0;
    int32_t length = 0;

    int32_t end() const { return start + length; }
    friend constexpr bool operator==(const TextAreaLine&, const TextAreaLine&) = default;
};

// A multi-line text editor: line feeds separate lines, optional wrapping between grapheme
// clusters, a caret and a selection, clipboard keys, vertical moves that keep their column,
// and an overlay scroll bar. Positions are UTF-16 units; the caret never rests inside a
// surrogate pair.
//
// The visual lines and the per-line caret positions are caches of the last paint. Every
// edit empties both; until the next paint the logical lines stand in. Every position read
// from them is clamped to the text, so a cache of an older text never reaches an edit.
//
// A paint shapes and draws of each line only the part that can show within the width (with
// wrapping off a line may run on far past it): a keystroke on a line of a million units
// shapes no more than one on a short line. Past that part, positions are estimated at half
// the line height per unit from the last measured one, as for lines not painted.
class FxTextArea : public Widget {
public:
    using MeasureFn = std::function<float(std::u16string_view piece)>;

    explicit FxTextArea(Ref<Font> textFont);
    ~FxTextArea() override;

    bool SetAttribute(std::string_view attrName, std::string_view value) override;
    void Paint(ICanvas& canvas) override;
    void OnMouseMove(PointF local) override;
    void OnMouseDown(PointF local, MouseButton button) override;
    void OnMouseUp(PointF local, MouseButton button) override;
    void OnDoubleClick(PointF local) override;
    bool OnMouseWheel(float notches) override;
    CursorId GetCursor(PointF local) override;
    void OnFocusIn() override;
    void OnFocusOut() override;
    void OnKeyDown(Key key, int modifiers) override;
    void OnChar(char16_t ch) override;
    RectF GetCaretRect() override;

    // Replaces the whole text: caret, anchor and scrolling go to the start, the caches are
    // emptied. onChange is not called.
    void SetText(std::u16string newText);
    void SetOnChange(std::function<void(const std::u16string&)> fn) { onChange = std::move(fn); }
    void SetCaret(int64_t index, bool extend);
    bool DeleteSelection();
    void ReplaceSelection(std::u16string_view insert);
    std::u16string SelectedText() const;

    // The logical lines when no visual lines are known; known lines stay.
    void RebuildLines();
    // Visual lines from the text: each logical line whole, or with wrap on cut greedily
    // between grapheme clusters, each measured whole, so that each line fits maxWidth (a
    // line keeps at least one).
    void WrapLines(const MeasureFn& measure, float maxWidth);
    // The visual line of a position: a wrap point belongs to the line after it, the end of
    // a line before a line feed to that line.
    int LineOfIndex(int64_t index);
    // The position nearest to a point, clamped to the text.
    int32_t IndexAtPoint(PointF local);
    void MoveCaretLines(int delta, bool extend);
    void EnsureCaretVisible();
    // Lines times the line height plus the insets above and below.
    float ContentHeight();

    Ref<Font> font;
    std::u16string text;
    int32_t caret = 0;
    int32_t anchor = 0;
    float desiredX = -1; // column kept across Up and Down; -1 none
    bool dragging = false;
    bool wrap = false;
    float lineHeight = 20;
    ScrollBar scroll;
    float caretX = 6;
    float caretY = 6;
    std::vector<TextAreaLine> lines;
    // For each line painted last: the width of each prefix up to the end of the part that
    // shows (length + 1 entries when the line fits the width).
    std::map<int, std::vector<float>> lineXs;
    std::function<void(const std::u16string&)> onChange;

private:
    int32_t Length() const { return int32_t(text.size()); }
    void DropLines();
    void Changed();
    // The column of the position nearest to x in a line, from its painted positions when
    // known, else estimated at half the line height per unit.
    int32_t ColumnAtX(int line, float x) const;
    float XOfColumn(int line, int32_t column) const;
    // Width of one grapheme cluster in the font, remembered per font.
    float ClusterWidth(ICanvas& canvas, std::u16string_view piece);
    // Units of the start of a line that can show in the given width: whole clusters until
    // their widths pass it by a line height, or the whole line.
    size_t ShownUnits(ICanvas& canvas, std::u16string_view line, float width);

    const Font* m_widthFont = nullptr;
    std::unique_ptr<float[]> m_bmpWidths; // by unit; negative while unknown
    std::map<std::u16string, float, std::less<>> m_otherWidths;
};

} // namespace duic
