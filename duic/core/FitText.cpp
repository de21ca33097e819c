#include "duic/core/FitText.h"

#include "duic/core/TextRules.h"
#include "duic/render/PaintSteps.h"

#include <vector>

namespace duic {

size_t FitLength(ICanvas& canvas, std::u16string_view text, const Font* font, float width) {
    if (text.empty() || MeasureWidth(canvas, text, font) <= width) return text.size();
    // The line is shaped once for the advance of every start; the ellipsis is measured apart.
    std::vector<float> carets;
    canvas.MeasureCaretPositions(text, font, carets);
    if (carets.size() != text.size() + 1) return 0;
    const float room = width - MeasureWidth(canvas, kEllipsis, font);
    std::vector<size_t> ends; // cluster ends that fit by the advances
    for (size_t i = 0;;) {
        i += ClusterUnits(text, i);
        if (i >= text.size() || carets[i] > room) break;
        ends.push_back(i);
    }
    // Shaped together, a start and the ellipsis may come out wider than the two apart
    // (kerning, contextual forms): the cut steps back until the whole fits.
    std::u16string cut;
    while (!ends.empty()) {
        cut.assign(text.substr(0, ends.back()));
        cut += kEllipsis;
        if (MeasureWidth(canvas, cut, font) <= width) return ends.back();
        ends.pop_back();
    }
    return 0;
}

std::u16string FitWithEllipsis(ICanvas& canvas, std::u16string_view text, const Font* font, float width) {
    const size_t keep = FitLength(canvas, text, font, width);
    if (keep == text.size()) return std::u16string(text);
    std::u16string out(text.substr(0, keep));
    out += kEllipsis;
    return out;
}

size_t FitCache::Length(ICanvas& canvas, std::u16string_view text, const Font* font, float width) {
    if (!font || text.size() > kMaxUnits) return FitLength(canvas, text, font, width);
    const FontDesc& desc = font->Desc();
    if (desc.family != m_desc.family || desc.size != m_desc.size || desc.bold != m_desc.bold ||
        desc.italic != m_desc.italic) {
        m_entries.clear();
        m_desc = desc;
    }
    if (const auto hit = m_entries.find(text); hit != m_entries.end()) {
        if (hit->second.width != width) hit->second = {width, FitLength(canvas, text, font, width)};
        return hit->second.keep;
    }
    const size_t keep = FitLength(canvas, text, font, width);
    if (m_entries.size() >= kMaxEntries) m_entries.clear();
    m_entries.emplace(text, Entry{width, keep});
    return keep;
}

} // namespace duic
