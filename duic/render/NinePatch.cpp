/*
 * Cuts a nine-patch draw into at most nine pairs of source and destination rectangles. The insets
 * fix a 3 x 3 grid on the source, Split maps each axis of that grid onto the destination, and
 * pieces with no area on either side are dropped.
 */
#include "duic/render/NinePatch.h"

#include "duic/render/Saturate.h"

namespace duic {

namespace {

// Destination edges for the source edges {0, a, b, size} along one axis.
void Split(const float src[4], float dstStart, float dstEnd, float out[4]) {
    const float fixedStart = src[1] - src[0], fixedEnd = src[3] - src[2];
    const float length = dstEnd - dstStart;
    float scale = 1;
    // Fixed edges that don't fit shrink in proportion: source {0, 10, 90, 100} into 0..15 has 20
    // fixed units, so scale = 0.75 and out becomes {0, 7.5, 7.5, 15}, leaving the centre empty.
    if (fixedStart + fixedEnd > length)
        scale = fixedStart + fixedEnd > 0 ? length / (fixedStart + fixedEnd) : 0;
    out[0] = dstStart;
    out[1] = dstStart + fixedStart * scale;
    out[2] = dstEnd - fixedEnd * scale;
    out[3] = dstEnd;
    if (scale < 1) out[2] = out[1]; // no room left for the stretchable part
}

} // namespace

std::vector<NinePiece> NinePatchPieces(int width, int height, const RectF& dst, const RectF& insets) {
    const int cl = TruncateToInt(insets.left), ct = TruncateToInt(insets.top);
    // Right and bottom insets are distances from the far edges, so they are subtracted from the
    // size to become grid coordinates.
    const int cr = TruncateToInt(double(width) - insets.right),
              cb = TruncateToInt(double(height) - insets.bottom);
    const float w = float(width), h = float(height);
    std::vector<NinePiece> pieces;
    const bool valid = cl < cr && ct < cb && cl >= 0 && ct >= 0 && cr <= width && cb <= height;
    if (!valid) {
        pieces.push_back({{0, 0, w, h}, dst});
        return pieces;
    }
    const float sx[4] = {0, float(cl), float(cr), w}, sy[4] = {0, float(ct), float(cb), h};
    float dx[4], dy[4];
    Split(sx, dst.left, dst.right, dx);
    Split(sy, dst.top, dst.bottom, dy);
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            const NinePiece p{{sx[i], sy[j], sx[i + 1], sy[j + 1]}, {dx[i], dy[j], dx[i + 1], dy[j + 1]}};
            // Drops zero-size pieces, such as the column of a zero inset or a centre that Split
            // collapsed.
            if (p.src.Width() > 0 && p.src.Height() > 0 && p.dst.Width() > 0 && p.dst.Height() > 0)
                pieces.push_back(p);
        }
    }
    return pieces;
}

} // namespace duic
