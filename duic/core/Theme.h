#pragma once

#include "duic/render/Types.h"

#include <cstdint>
#include <string_view>

namespace duic {

// The process-wide colour set. Eighteen entries have token names (layout files and painters
// look them up by name at every paint); knob and error are read by index only.
struct ThemePalette {
    uint8_t dark = 0;
    Color accent;       // 0 "accent"
    Color accentWeak;   // 1 "accentWeak"
    Color accentText;   // 2 "accentText"
    Color windowBg;     // 3 "windowBg"
    Color panel;        // 4 "panel"
    Color panel2;       // 5 "panel2"
    Color field;        // 6 "field"
    Color fieldBorder;  // 7 "fieldBorder"
    Color text;         // 8 "text"
    Color text2;        // 9 "text2"
    Color text3;        // 10 "text3"
    Color border;       // 11 "border"
    Color borderStrong; // 12 "borderStrong"
    Color rowHover;     // 13 "rowHover"
    Color rowSelected;  // 14 "rowSelected"
    Color rowAlt;       // 15 "rowAlt"
    Color knob;         // 16, no token: switch and track-bar knobs
    Color error;        // 17, no token
    Color chrome;       // 18 "chrome"
    Color meterTrack;   // 19 "meterTrack"

    static constexpr int kColorCount = 20;
    // Entry by index 0..19 (see the comments above); out-of-range indices give entry 0.
    Color& At(int index);
    const Color& At(int index) const;
};

void DefaultThemePalette(ThemePalette& out);
void DarkThemePalette(ThemePalette& out);

// The process-wide palette, created with the light set on first use (thread-safe).
ThemePalette& GetTheme();

// Replaces the whole palette, then calls the theme-change hook when one is installed.
void SetThemePalette(const ThemePalette& palette);

// Colour of a token of the current palette (exact, case-sensitive); transparent 0 for any
// other text.
Color ThemeColor(std::string_view token);

} // namespace duic
