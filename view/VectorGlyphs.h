#pragma once

#include "duic/render/Canvas.h"
#include "duic/render/Types.h"

// The view's drawn glyphs: the type icons that need no file, the chevrons and the cross
// that stands in for a missing close icon. Each draws about the centre of its rectangle,
// anti-aliased, in the given colour.

// A picture frame with a sun and a hill.
void DrawImageTypeIcon(duic::ICanvas& canvas, const duic::RectF& rect, duic::Color color);
// A screen with a play mark.
void DrawVideoTypeIcon(duic::ICanvas& canvas, const duic::RectF& rect, duic::Color color);
// A page with three text lines.
void DrawDocumentGlyph(duic::ICanvas& canvas, const duic::RectF& rect, duic::Color color);
// A chevron pointing right, or left when pointsLeft.
void DrawChevron(duic::ICanvas& canvas, const duic::RectF& rect, duic::Color color, bool pointsLeft);
// Two crossing strokes 9 units long, width 1.4: the close cross without its icon file.
void DrawCrossGlyph(duic::ICanvas& canvas, const duic::RectF& rect, duic::Color color);
