#pragma once

#include <string>

namespace duic {
class FxCaptionBar;
class IRenderDevice;
} // namespace duic

// The close button of a shell window's caption bar drawn from an SVG file: grey, white while
// hovered, shown at 16 units and rendered for the window's scale so it stays sharp. The drawn
// glyph stays when the file cannot be read or there is no bar.
void LoadCloseButtonImages(duic::FxCaptionBar* caption, duic::IRenderDevice* device,
                           const std::string& svgPath, float scale);
