/*
 * Computes the news and support dialog sizes. A positive server size is used unchanged, otherwise
 * a base size is scaled, and each side is then clamped to a positive work-area side.
 */
#include "obpublic/DialogSize.h"

#include <algorithm>
#include <cmath>

namespace obpublic {
namespace {

int32_t Scaled(int32_t units, double scale) {
    // A scale of zero, a negative value, NaN or infinity is treated as 1.0. For example, 490 at
    // 1.5 gives 735, and results above a million are capped at 1000000.
    if (!(scale > 0) || !std::isfinite(scale)) scale = 1.0;
    const double pixels = std::trunc(units * scale);
    return pixels > 1e6 ? 1000000 : static_cast<int32_t>(pixels);
}

int32_t Within(int32_t size, int32_t bound) {
    return bound > 0 ? std::min(size, bound) : size;
}

} // namespace

DialogSize NewsDialogSize(int32_t formWidth, int32_t formHeight, double scale, DialogSize workArea) {
    const int32_t width = formWidth > 0 ? formWidth : Scaled(490, scale);
    const int32_t height = formHeight > 0 ? formHeight : Scaled(240, scale);
    return {Within(width, workArea.width), Within(height, workArea.height)};
}

DialogSize SupportDialogSize(double scale, DialogSize workArea) {
    return {Within(Scaled(800, scale), workArea.width), Within(Scaled(480, scale), workArea.height)};
}

} // namespace obpublic
