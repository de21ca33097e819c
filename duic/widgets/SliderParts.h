#pragma once

#include "duic/render/Canvas.h"

// The track and thumbs the track bar and the range slider share: a 4-unit rounded track
// across the middle, the covered stretch in the accent, round 16-unit thumbs.
namespace duic {

inline constexpr float kSliderThumbRadius = 8;

// The track from x = left to x = right, its covered stretch from x = from to x = to.
void PaintSliderTrack(ICanvas& canvas, float left, float right, float from, float to, float cy);
// A focused thumb's outline is the focus frame.
void PaintSliderThumb(ICanvas& canvas, float x, float cy, bool focused);

} // namespace duic
