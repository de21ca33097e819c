/*
 * Shortens text to a width at cluster boundaries, using bisection to find the most clusters that
 * fit before an ellipsis.
 */
#include "view/FitText.h"

#include "duic/core/TextRules.h"
#include "duic/render/PaintSteps.h"

#include <vector>

std::u16string FitWithEllipsis(duic::ICanvas& canvas, std::u16string_view text, const duic::Font* font,
                               float width) {
    if (text.empty() || duic::MeasureWidth(canvas, text, font) <= width) return std::u16string(text);
    constexpr std::u16string_view kEllipsis = u"\u2026";
    std::vector<size_t> ends; // after each cluster
    // ends[k] is where cluster k+1 ends; each pass advances by one cluster's length.
    for (size_t i = 0; i < text.size(); i = ends.back()) ends.push_back(i + duic::ClusterUnits(text, i));
    auto fits = [&](size_t clusters) {
        std::u16string cut(text.substr(0, ends[clusters - 1]));
        cut += kEllipsis;
        return duic::MeasureWidth(canvas, cut, font) <= width;
    };
    // Bisection over the cluster count kept; the whole text does not fit.
    size_t lo = 0, hi = ends.size() - 1;
    // lo is the largest count known to fit (0: the ellipsis alone), and hi starts at size-1. mid
    // rounds up so that lo=mid always moves; for example, lo=2 and hi=3 tests 3.
    while (lo < hi) {
        const size_t mid = (lo + hi + 1) / 2;
        if (fits(mid))
            lo = mid;
        else
            hi = mid - 1;
    }
    // When lo is 0, only the ellipsis is returned, even if it alone is wider than the width.
    return std::u16string(text.substr(0, lo > 0 ? ends[lo - 1] : 0)) + std::u16string(kEllipsis);
}
