#pragma once

#include "duic/render/Types.h"

#include <vector>

namespace duic {

struct NinePiece {
    RectF src;
    RectF dst;
};

// The pieces of a nine-patch draw of a width x height image into dst. The stretchable centre
// is (trunc left, trunc top, trunc(width - right), trunc(height - bottom)) of the insets.
// Corners keep their size; edges stretch in one direction, the centre in both. When dst is
// smaller than the fixed edges they shrink in proportion. An empty centre or one outside the
// image gives one piece: the whole image stretched. Empty pieces are left out.
std::vector<NinePiece> NinePatchPieces(int width, int height, const RectF& dst, const RectF& insets);

} // namespace duic
