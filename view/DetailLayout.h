#pragma once

#include "duic/render/Types.h"
#include "view/PreviewState.h"

#include <cstddef>

// The measures of the detail pane that follow from the preview and the pane's size.

enum class PreviewKind { None, Image, Text, Shell };

// What the preview box shows: a ready picture, ready text with at least one line, or a
// ready native preview once the host has loaded it; else no box.
PreviewKind DetailPreviewKind(const PreviewState& preview, bool hostLoaded);

// Height of the preview box: what the pane has beyond its fixed parts, at least 120; a text
// box only as high as its lines need.
float PreviewBoxHeight(PreviewKind kind, float bodyHeight, size_t lineCount);

// Height of everything the pane draws: icon, category line, card and buttons, plus the
// preview box and the gap after it.
float DetailContentHeight(PreviewKind kind, float boxHeight);

// A picture of bw by bh pixels scaled down (never up) to fit the box less 8 on every side,
// centred on the box.
duic::RectF FitImageRect(const duic::RectF& box, int bw, int bh);
