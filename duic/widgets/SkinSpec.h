#pragma once

#include <string>
#include <string_view>

// The texts that name a button's skin pictures in layouts.
namespace duic {

// Button states, used as indexes of colours and pictures.
enum ButtonState : int {
    kStateNormal = 0,
    kStateHover = 1,
    kStateDown = 2,
    kStateDisabled = 3,
    kStateSelected = 4,
};
inline constexpr int kButtonStateCount = 5;

// The suffix of "bgSvg_" and "iconSvg_" names, ASCII case ignored: "normal", "hover",
// "down" or "pressed", "disabled", "selected". False for any other text.
bool ParseSkinState(std::string_view suffix, int& state);

// "file#cellWidth": true only when the text has a '#' and the width after it is above 0.
bool ParseSpriteSpec(std::string_view text, std::string& path, int& cellSize);

} // namespace duic
