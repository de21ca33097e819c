/*
 * Picks what the detail pane's preview box shows, derives the pane's heights from it, and fits a
 * picture into the box. The kind from DetailPreviewKind must go to both PreviewBoxHeight and
 * DetailContentHeight, so that None gives neither a box nor the gap after it.
 */
#include "view/DetailLayout.h"

#include <algorithm>

namespace {

// Icon, category line, card and buttons with their gaps.
constexpr float kDetailFixedHeight = 348;
// Room left for the box: the fixed parts and the gap after the box.
constexpr float kBoxRoomReserve = 364;
constexpr float kMinBoxHeight = 120;
constexpr float kTextLineHeight = 20;
constexpr float kTextBoxPadding = 28;
constexpr float kBoxGap = 16;
constexpr float kImageInset = 16; // 8 on each side

} // namespace

PreviewKind DetailPreviewKind(const PreviewState& preview, bool hostLoaded) {
    // Checked in order image, text, native: a ready text preview with no lines that is not native
    // gives None.
    if (!preview.ready) return PreviewKind::None;
    if (preview.isImage) return PreviewKind::Image;
    if (preview.isText && !preview.lines.empty()) return PreviewKind::Text;
    if (preview.isNative && hostLoaded) return PreviewKind::Shell;
    return PreviewKind::None;
}

float PreviewBoxHeight(PreviewKind kind, float bodyHeight, size_t lineCount) {
    if (kind == PreviewKind::None) return 0;
    // A body of 600 gives max(236, 120) = 236; a body of 400 gives 120, so the content can end up
    // taller than the body.
    float p = std::max(bodyHeight - kBoxRoomReserve, kMinBoxHeight);
    // Three lines need 3 * 20 + 28 = 88, raised to 120; twenty lines need 428, capped at the room.
    if (kind == PreviewKind::Text)
        p = std::min(
            p, std::max(kTextLineHeight * static_cast<float>(lineCount) + kTextBoxPadding, kMinBoxHeight));
    return p;
}

float DetailContentHeight(PreviewKind kind, float boxHeight) {
    return kDetailFixedHeight + (kind == PreviewKind::None ? 0 : boxHeight + kBoxGap);
}

duic::RectF FitImageRect(const duic::RectF& box, int bw, int bh) {
    // Zero or negative dimensions give an empty rectangle, before any division by them.
    if (bw <= 0 || bh <= 0) return {};
    const float w = static_cast<float>(bw), h = static_cast<float>(bh);
    // For a 216 by 136 box and a 400 by 100 picture: min(120 / 100, 200 / 400, 1) = 0.5, drawn at
    // 200 by 50.
    const float k = std::min({(box.Height() - kImageInset) / h, (box.Width() - kImageInset) / w, 1.0f});
    const float cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
    return {cx - w * k / 2, cy - h * k / 2, cx + w * k / 2, cy + h * k / 2};
}
