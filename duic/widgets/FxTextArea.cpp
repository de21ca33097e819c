/*
 * Edits a multi-line UTF-16 text with a caret, a selection anchor, optional wrapping, vertical
 * scrolling and a scroll bar. lines splits the text into pieces of {start, length}. Paint rebuilds
 * them with WrapLines at every paint; any edit calls DropLines, and later queries refill them with
 * RebuildLines, split at line feeds only, until the next paint wraps again. Paint also stores, for
 * each line it draws, the measured caret positions in lineXs, which ColumnAtX and XOfColumn use to
 * map between x and column. Lines without them fall back to half the line height per unit.
 */
#include "duic/widgets/FxTextArea.h"

#include "duic/core/Hooks.h"
#include "duic/core/Parse.h"
#include "duic/core/TextRules.h"
#include "duic/core/Theme.h"
#include "duic/render/PaintSteps.h"
#include "duic/render/Saturate.h"
#include "duic/widgets/CaretBlink.h"
#include "duic/widgets/ClipboardKeys.h"
#include "duic/widgets/FieldLooks.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace duic {

namespace {

constexpr char16_t kLineFeed = u'\n';
constexpr float kWheelLines = 3; // lines per notch
// Clusters of several units are few in real text; one made of endless distinct ones must
// not grow the table of their widths without end.
constexpr size_t kMaxClusterWidths = 4096;

// The index of the position nearest to x (the lowest on a tie), never one inside a pair.
int32_t NearestPosition(const std::vector<float>& xs, std::u16string_view line, float x) {
    // Starts from position 0 and replaces the best only on a strictly smaller distance, so ties
    // keep the lower index. Example: xs {0, 7, 14} and x = 10 give distances 10, 3 and 4, so
    // position 1.
    int32_t best = 0;
    float bestDist = std::fabs(xs[0] - x);
    // Positions past the line's end, or not measured, are never looked at.
    const size_t n = std::min(xs.size(), line.size() + 1);
    for (size_t i = 1; i < n; ++i) {
        if (SplitsPair(line, int64_t(i))) continue;
        const float d = std::fabs(xs[i] - x);
        if (d < bestDist) {
            best = int32_t(i);
            bestDist = d;
        }
    }
    return best;
}

// The x of a column from the positions measured for the first xs.size() - 1 units of its
// line; past them, unitWidth per unit on from the last one.
float XFrom(const std::vector<float>& xs, int32_t column, float unitWidth) {
    // Example: xs {0, 7, 14, 21} (three units measured), unitWidth 8 and column 5 give 21 + 8 × (5
    // - 3) = 37.
    if (size_t(column) < xs.size()) return xs[size_t(column)];
    return xs.back() + unitWidth * float(size_t(column) - (xs.size() - 1));
}

} // namespace

FxTextArea::FxTextArea(Ref<Font> textFont) : font(std::move(textFont)) {
    focusable = true;
}

FxTextArea::~FxTextArea() = default;

bool FxTextArea::SetAttribute(std::string_view attrName, std::string_view value) {
    if (attrName == "text") {
        SetText(DecodeUtf8(value));
    } else if (attrName == "wrap") {
        wrap = ParseBool(value);
    } else {
        return Widget::SetAttribute(attrName, value);
    }
    return true;
}

void FxTextArea::SetText(std::u16string newText) {
    text = std::move(newText);
    // Caret, anchor and scroll go back to the top, since old positions may not exist in the new
    // text; desiredX -1 means no remembered column.
    caret = anchor = 0;
    scroll.offset = 0;
    desiredX = -1;
    DropLines();
    Invalidate();
}

void FxTextArea::DropLines() {
    lines.clear();
    // The positions belong to the lines of the last paint; after an edit the same line
    // index names another piece of text.
    lineXs.clear();
}

void FxTextArea::Changed() {
    if (onChange) {
        // A copy: the callback may replace the text.
        const std::u16string current = text;
        onChange(current);
    }
}

void FxTextArea::SetCaret(int64_t index, bool extend) {
    caret = ClampCaret(text, index);
    // Without extend the anchor follows, collapsing any selection; with it the anchor stays, and
    // the selection runs between anchor and caret.
    if (!extend) anchor = caret;
}

bool FxTextArea::DeleteSelection() {
    if (!EraseSelection(text, caret, anchor)) return false;
    DropLines();
    return true;
}

void FxTextArea::ReplaceSelection(std::u16string_view insert) {
    duic::ReplaceSelection(text, caret, anchor, insert);
    DropLines();
}

std::u16string FxTextArea::SelectedText() const {
    const TextSpan span = SelectionSpan(text, caret, anchor);
    return text.substr(size_t(span.start), size_t(span.end - span.start));
}

// Does nothing while lines is filled, so wrapped lines from a paint stay until an edit drops them.
// "ab\ncd" gives {0, 2} and {3, 2}. A trailing line feed adds an empty last line, and empty text
// gives the single line {0, 0}, so lines is never empty afterwards.
void FxTextArea::RebuildLines() {
    if (!lines.empty()) return;
    size_t start = 0;
    while (true) {
        const size_t lf = text.find(kLineFeed, start);
        const size_t end = lf == std::u16string::npos ? text.size() : lf;
        lines.push_back({int32_t(start), int32_t(end - start)});
        if (lf == std::u16string::npos) break;
        start = lf + 1;
    }
}

// Greedy per paragraph: clusters are added while their summed widths fit maxWidth, and the one
// that would overflow starts a new line. The first cluster of a line is always kept, so a cluster
// wider than maxWidth gets a line of its own. With wrap off, or for an empty paragraph, each
// paragraph is one line.
void FxTextArea::WrapLines(const MeasureFn& measure, float maxWidth) {
    DropLines();
    const std::u16string_view all = text;
    size_t start = 0;
    while (true) {
        const size_t lf = all.find(kLineFeed, start);
        const size_t end = lf == std::u16string_view::npos ? all.size() : lf;
        if (!wrap || end == start) {
            lines.push_back({int32_t(start), int32_t(end - start)});
        } else {
            size_t lineStart = start;
            float sum = 0;
            for (size_t i = start; i < end;) {
                // Clusters are found only in the text before the line feed, so none reaches into
                // the next paragraph.
                const size_t n = ClusterUnits(all.substr(0, end), i);
                const float w = measure(all.substr(i, n));
                if (i > lineStart && sum + w > maxWidth) {
                    lines.push_back({int32_t(lineStart), int32_t(i - lineStart)});
                    lineStart = i;
                    sum = 0;
                }
                sum += w;
                i += n;
            }
            lines.push_back({int32_t(lineStart), int32_t(end - lineStart)});
        }
        if (lf == std::u16string_view::npos) break;
        start = lf + 1;
    }
}

int FxTextArea::LineOfIndex(int64_t index) {
    RebuildLines();
    if (lines.empty()) return 0;
    // Starts rise strictly, so only the last line starting at or before the index can
    // hold it: the line before it ends at or before that start.
    const auto after = std::upper_bound(lines.begin(), lines.end(), index,
                                        [](int64_t i, const TextAreaLine& l) { return i < l.start; });
    if (after != lines.begin()) {
        const TextAreaLine& l = *(after - 1);
        if (l.end() >= index) return int(after - lines.begin()) - 1;
    }
    // An index beyond the last line's end falls to the last line.
    return int(lines.size()) - 1;
}

float FxTextArea::ContentHeight() {
    RebuildLines();
    return float(lines.size()) * lineHeight + 2 * kTextAreaInset;
}

// Returns a column within the line's piece. Without positions from the last paint it estimates
// half the line height per unit, rounded: with lineHeight 20 and x = 27, 27 / 10 + 0.5 = 3.2 gives
// column 3. Past the measured part, further units are counted the same way from the last measured
// x; otherwise the nearest measured position wins.
int32_t FxTextArea::ColumnAtX(int line, float x) const {
    const TextAreaLine& l = lines[size_t(line)];
    const std::u16string_view piece = std::u16string_view(text).substr(size_t(l.start), size_t(l.length));
    const float unit = lineHeight / 2;
    const auto known = lineXs.find(line);
    if (known == lineXs.end() || known->second.empty())
        return ClampCaret(piece, TruncateToInt(x / unit + 0.5));
    const std::vector<float>& xs = known->second;
    const size_t measured = xs.size() - 1;
    if (measured < piece.size() && x > xs.back())
        return ClampCaret(piece, int64_t(measured) + TruncateToInt((x - xs.back()) / unit + 0.5));
    return NearestPosition(xs, piece, x);
}

// The inverse of ColumnAtX, with the same fallback of half the line height per unit.
float FxTextArea::XOfColumn(int line, int32_t column) const {
    const auto known = lineXs.find(line);
    if (known != lineXs.end() && !known->second.empty()) return XFrom(known->second, column, lineHeight / 2);
    return lineHeight / 2 * float(column);
}

int32_t FxTextArea::IndexAtPoint(PointF local) {
    RebuildLines();
    if (lines.empty()) return 0;
    const int count = int(lines.size());
    const int line =
        std::clamp(TruncateToInt((local.y - kTextAreaInset + scroll.offset) / lineHeight), 0, count - 1);
    // The column is measured from the text's left inset.
    const int32_t index = lines[size_t(line)].start + ColumnAtX(line, local.x - kTextAreaInset);
    return ClampCaret(text, index);
}

// desiredX is set on the first vertical move and kept across the following ones, so the caret
// returns to its column after passing a shorter line; horizontal moves, Home, End and edits reset
// it to -1. A move past the first or last line changes nothing, not even the selection.
void FxTextArea::MoveCaretLines(int delta, bool extend) {
    RebuildLines();
    if (lines.empty()) return;
    caret = ClampCaret(text, caret);
    const int l = LineOfIndex(caret);
    if (desiredX < 0) desiredX = XOfColumn(l, caret - lines[size_t(l)].start);
    const int target = l + delta;
    if (target < 0 || target >= int(lines.size())) return;
    SetCaret(int64_t(lines[size_t(target)].start) + ColumnAtX(target, desiredX), extend);
}

// Scrolls by the least amount that shows the caret's whole line: up to its top when it is above
// the view, or down until its bottom meets the view's bottom when it is below. The offset is then
// clamped into the scrollable range.
void FxTextArea::EnsureCaretVisible() {
    RebuildLines();
    if (lines.empty()) return;
    const float h = Height();
    const float top = lineHeight * float(LineOfIndex(caret));
    const float view = h - 2 * kTextAreaInset;
    if (scroll.offset > top)
        scroll.offset = top;
    else if (top + lineHeight > scroll.offset + view)
        scroll.offset = top + lineHeight - view;
    scroll.offset = std::clamp(scroll.offset, 0.0f, std::max(ContentHeight() - h, 0.0f));
}

// Widths are cached for the current font and discarded when the font pointer changes. Without a
// font each unit counts kTextAreaUnitWidth.
float FxTextArea::ClusterWidth(ICanvas& canvas, std::u16string_view piece) {
    if (!font) return kTextAreaUnitWidth * float(piece.size());
    if (m_widthFont != font.get()) {
        m_widthFont = font.get();
        m_bmpWidths.reset();
        m_otherWidths.clear();
    }
    // Wrapping measures every cluster of the text at each paint: a table answers the
    // repeats of single units without hashing (a megabyte of text wraps in a few
    // milliseconds).
    if (piece.size() == 1) {
        if (!m_bmpWidths) {
            // One float per possible UTF-16 unit value, -1 meaning not yet measured, created on
            // first use.
            m_bmpWidths = std::make_unique<float[]>(0x10000);
            std::fill_n(m_bmpWidths.get(), 0x10000, -1.0f);
        }
        float& w = m_bmpWidths[piece[0]];
        if (w < 0) w = canvas.MeasureText(piece, font.get()).width;
        return w;
    }
    const auto found = m_otherWidths.find(piece);
    if (found != m_otherWidths.end()) return found->second;
    const float w = canvas.MeasureText(piece, font.get()).width;
    // When full, the table is cleared whole rather than trimmed.
    if (m_otherWidths.size() >= kMaxClusterWidths) m_otherWidths.clear();
    m_otherWidths.emplace(std::u16string(piece), w);
    return w;
}

// Counts whole clusters until their widths pass width plus one line height, so the returned length
// never splits a cluster and may end a little past the visible edge.
size_t FxTextArea::ShownUnits(ICanvas& canvas, std::u16string_view line, float width) {
    // The line height of room past the width covers glyphs reaching past their advance and
    // shaping that differs a little from the sum of single clusters.
    float sum = 0;
    size_t i = 0;
    while (i < line.size() && sum <= width + lineHeight) {
        const size_t n = ClusterUnits(line, i);
        sum += ClusterWidth(canvas, line.substr(i, n));
        i += n;
    }
    return i;
}

void FxTextArea::Paint(ICanvas& canvas) {
    const ThemePalette& theme = GetTheme();
    const float w = Width();
    const float h = Height();
    PaintFieldFill(canvas, w, h);
    PaintFocusFrame(canvas, w, h, focused);

    if (font) {
        // The line height follows the font: the height of "Ag" plus 4, kept as it was when the
        // measure gives 1 or less.
        const float ag = canvas.MeasureText(u"Ag", font.get()).height;
        if (ag > 1) lineHeight = ag + 4;
    }
    // Rewrapping at every paint also clears lineXs, so the positions stored below belong only to
    // the lines drawn now.
    WrapLines([&](std::u16string_view piece) { return ClusterWidth(canvas, piece); },
              w - kTextAreaWrapMargin);
    const float content = ContentHeight();
    scroll.offset = std::clamp(scroll.offset, 0.0f, std::max(content - h, 0.0f));
    // Caret and anchor are brought back inside the text before they are used for drawing.
    caret = ClampCaret(text, caret);
    anchor = ClampCaret(text, anchor);

    const int depth = canvas.Save();
    canvas.ClipRect({1, 1, w - 1, h - 1}, false, false);
    const int count = int(lines.size());
    const int first = std::max(TruncateToInt(scroll.offset / lineHeight), 0);
    const int last = std::min(TruncateToInt((scroll.offset + h) / lineHeight), count - 1) + 1;
    const int32_t selStart = std::min(caret, anchor);
    const int32_t selEnd = std::max(caret, anchor);
    const std::u16string_view all = text;
    // From the text's start to the clip's right edge.
    const float shownWidth = w - 1 - kTextAreaInset;
    const float unit = lineHeight / 2;
    // Positions past what shows may lie far beyond the clip: held near it for drawing.
    auto onScreen = [&](float x) { return std::min(x, w); };
    for (int i = first; i < last; ++i) {
        const TextAreaLine& l = lines[size_t(i)];
        const std::u16string_view piece = all.substr(size_t(l.start), size_t(l.length));
        // Only the part that can show is measured, which bounds the measuring work on very long
        // lines.
        const std::u16string_view shown = piece.substr(0, ShownUnits(canvas, piece, shownWidth));
        std::vector<float>& xs = lineXs[i];
        if (font)
            canvas.MeasureCaretPositions(shown, font.get(), xs);
        else
            xs.assign(shown.size() + 1, 0.0f);
        const float y = float(i) * lineHeight + kTextAreaInset - scroll.offset;
        // A line is touched when it starts before the selection's end and ends at or after its
        // start; a line ending exactly at the selection's start gets a band of zero text width.
        if (selStart != selEnd && l.start < selEnd && l.end() >= selStart) {
            const int32_t a = std::max(selStart, l.start) - l.start;
            const int32_t b = std::min(l.end(), selEnd) - l.start;
            if (b >= a) {
                // A selection running on past the line's end shows its line feed.
                const float right = XFrom(xs, b, unit) + (l.end() < selEnd ? 12 : kTextAreaInset);
                FillRect(canvas,
                         {onScreen(XFrom(xs, a, unit) + kTextAreaInset), y, onScreen(right), y + lineHeight},
                         theme.accent.WithAlpha(60));
            }
        }
        DrawTextIn(canvas, shown, {kTextAreaInset, y, w - 11, y + lineHeight}, font.get(), theme.text,
                   kTextLeftMiddle);
    }

    // The caret's x comes from this paint's positions when its line was drawn; XFrom estimates
    // columns past the measured part.
    const int cl = LineOfIndex(caret);
    const TextAreaLine& cline = lines[size_t(cl)];
    const int32_t column = caret - cline.start;
    float cx = 0;
    const auto known = lineXs.find(cl);
    if (known != lineXs.end() && !known->second.empty()) {
        cx = XFrom(known->second, column, unit);
    } else if (column > 0 && font) {
        // A line scrolled out of view: measured as far as it could show.
        const std::u16string_view before = all.substr(size_t(cline.start), size_t(column));
        const size_t shown = ShownUnits(canvas, before, shownWidth);
        cx = MeasureWidth(canvas, before.substr(0, shown), font.get()) + unit * float(before.size() - shown);
    }
    // caretX and caretY are kept for GetCaretRect, in the widget's coordinates after scrolling.
    caretX = kTextAreaInset + cx;
    caretY = float(cl) * lineHeight + kTextAreaInset - scroll.offset;
    // A caret beyond the right edge is not drawn.
    if (focused && IsCaretVisible() && caretX <= w)
        StrokeLine(canvas, {caretX, caretY + 1}, {caretX, caretY + lineHeight - 1}, theme.accent, 1.5f);
    canvas.Restore(depth);
    DrawScrollBar(canvas, {0, 0, w, h}, content, scroll.offset, false);
}

void FxTextArea::OnMouseDown(PointF local, MouseButton button) {
    if (button != MouseButton::Left) return;
    // A press on the scroll bar starts a bar drag; anywhere else it collapses the selection at the
    // point and starts a selection drag.
    if (!scroll.BeginDrag(local, {0, 0, Width(), Height()}, ContentHeight())) {
        caret = anchor = IndexAtPoint(local);
        dragging = true;
        desiredX = -1;
        ResetCaretBlink();
    }
    Invalidate();
}

void FxTextArea::OnMouseMove(PointF local) {
    if (scroll.dragging) {
        scroll.UpdateDrag(local.y, {0, 0, Width(), Height()}, ContentHeight());
    } else if (dragging) {
        // Dragging moves only the caret; the anchor stays where the press put it, which forms the
        // selection.
        caret = IndexAtPoint(local);
    } else {
        return;
    }
    Invalidate();
}

void FxTextArea::OnMouseUp(PointF, MouseButton) {
    dragging = false;
    scroll.dragging = 0;
}

void FxTextArea::OnDoubleClick(PointF) {
    // Selects the word around the caret; an empty span leaves caret and anchor as they are.
    const TextSpan word = WordAround(text, caret);
    if (word.empty()) return;
    anchor = word.start;
    caret = word.end;
    ResetCaretBlink();
    Invalidate();
}

bool FxTextArea::OnMouseWheel(float notches) {
    const float content = ContentHeight();
    const float h = Height();
    // With nothing to scroll, the wheel returns false and changes nothing. Positive notches move
    // toward the top by 3 lines each, so with lineHeight 20 one notch lowers the offset by 60.
    if (content <= h + 0.5f) return false;
    scroll.offset = std::clamp(scroll.offset - kWheelLines * lineHeight * notches, 0.0f, content - h);
    Invalidate();
    return true;
}

CursorId FxTextArea::GetCursor(PointF) {
    return CursorId::IBeam;
}

void FxTextArea::OnFocusIn() {
    ResetCaretBlink();
    Invalidate();
}

void FxTextArea::OnFocusOut() {
    Invalidate();
}

void FxTextArea::OnKeyDown(Key key, int modifiers) {
    const bool shift = modifiers & ModShift;
    const bool ctrl = modifiers & ModCtrl;
    // Caret and anchor are brought into range before any key uses them.
    caret = ClampCaret(text, caret);
    anchor = ClampCaret(text, anchor);
    switch (key) {
    case Key::Left:
        SetCaret(PrevCaret(text, caret), shift);
        desiredX = -1;
        break;
    case Key::Right:
        SetCaret(NextCaret(text, caret), shift);
        desiredX = -1;
        break;
    case Key::Up:
    case Key::Down:
        MoveCaretLines(key == Key::Up ? -1 : 1, shift);
        break;
    case Key::Home:
    case Key::End: {
        RebuildLines();
        // Home and End go to the start or end of the caret's current line, which is a wrapped line
        // while the last paint's lines are still in place.
        const TextAreaLine& l = lines[size_t(LineOfIndex(caret))];
        SetCaret(key == Key::Home ? l.start : l.end(), shift);
        desiredX = -1;
        break;
    }
    case Key::Backspace:
    case Key::Delete:
        // Lines are dropped only when EraseAtCaret reports an erase.
        if (EraseAtCaret(text, caret, anchor, key == Key::Delete)) DropLines();
        Changed();
        desiredX = -1;
        break;
    case Key::Enter:
        // Enter inserts a line feed in place of any selection.
        ReplaceSelection(std::u16string_view(&kLineFeed, 1));
        Changed();
        desiredX = -1;
        break;
    case Key::A:
    case Key::C:
    case Key::X:
    case Key::V:
        // Clipboard keys act only with Ctrl; the text is treated as changed only when
        // ApplyClipboardKey returns true.
        if (ctrl && ApplyClipboardKey(key, text, caret, anchor)) {
            DropLines();
            Changed();
        }
        break;
    default:
        break;
    }
    ResetCaretBlink();
    // Every key, moves included, ends with the caret scrolled into view.
    EnsureCaretVisible();
    Invalidate();
}

void FxTextArea::OnChar(char16_t ch) {
    // A carriage return is stored as a line feed, the only break the line splitting looks for;
    // other control characters are dropped.
    if (ch == u'\r')
        ch = kLineFeed;
    else if (ch < 0x20)
        return;
    ReplaceSelection(std::u16string_view(&ch, 1));
    Changed();
    ResetCaretBlink();
    Invalidate();
}

RectF FxTextArea::GetCaretRect() {
    // A rectangle one unit wide at the caret as placed by the last paint.
    return RectF{caretX, caretY, caretX + 1, caretY + lineHeight};
}

} // namespace duic
