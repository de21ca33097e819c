/*
 * Holds the one process-wide palette and the two preset fillers, and reaches the colours through
 * pointers to members. kMembers lists all twenty colour members in their index order, so Fill and
 * At can go by index. kTokens maps the eighteen named tokens to members for ThemeColor's linear
 * search. SetThemePalette overwrites the shared palette before running the hook, so the hook sees
 * the new colours.
 */
#include "duic/core/Theme.h"

#include "duic/core/ThemeChangeHook.h"

#include <array>

namespace duic {
namespace {

using Member = Color ThemePalette::*;

// This order must match ThemePalette's index comments and the order of the values passed to Fill.
// Reordering it would shift every preset colour and every At index.
constexpr std::array<Member, ThemePalette::kColorCount> kMembers = {
    &ThemePalette::accent,       &ThemePalette::accentWeak,  &ThemePalette::accentText,
    &ThemePalette::windowBg,     &ThemePalette::panel,       &ThemePalette::panel2,
    &ThemePalette::field,        &ThemePalette::fieldBorder, &ThemePalette::text,
    &ThemePalette::text2,        &ThemePalette::text3,       &ThemePalette::border,
    &ThemePalette::borderStrong, &ThemePalette::rowHover,    &ThemePalette::rowSelected,
    &ThemePalette::rowAlt,       &ThemePalette::knob,        &ThemePalette::error,
    &ThemePalette::chrome,       &ThemePalette::meterTrack,
};

struct Token {
    std::string_view name;
    Member member;
};

// knob and error have no entry here, so ThemeColor returns transparent for those names.
constexpr std::array<Token, 18> kTokens = {{
    {"accent", &ThemePalette::accent},
    {"accentWeak", &ThemePalette::accentWeak},
    {"accentText", &ThemePalette::accentText},
    {"windowBg", &ThemePalette::windowBg},
    {"panel", &ThemePalette::panel},
    {"panel2", &ThemePalette::panel2},
    {"field", &ThemePalette::field},
    {"fieldBorder", &ThemePalette::fieldBorder},
    {"text", &ThemePalette::text},
    {"text2", &ThemePalette::text2},
    {"text3", &ThemePalette::text3},
    {"border", &ThemePalette::border},
    {"borderStrong", &ThemePalette::borderStrong},
    {"rowHover", &ThemePalette::rowHover},
    {"rowSelected", &ThemePalette::rowSelected},
    {"rowAlt", &ThemePalette::rowAlt},
    {"chrome", &ThemePalette::chrome},
    {"meterTrack", &ThemePalette::meterTrack},
}};

// Value rgb[i] goes to member kMembers[i], so each preset array is read in the index order of the
// palette.
void Fill(ThemePalette& out, uint8_t dark, const std::array<uint32_t, ThemePalette::kColorCount>& rgb) {
    out.dark = dark;
    for (int i = 0; i < ThemePalette::kColorCount; ++i) out.*kMembers[size_t(i)] = Color::Hex(rgb[size_t(i)]);
}

} // namespace

Color& ThemePalette::At(int index) {
    // An out-of-range index falls back to entry 0 instead of reading past the table: At(-1) and
    // At(20) both return accent.
    if (index < 0 || index >= kColorCount) index = 0;
    return this->*kMembers[size_t(index)];
}

const Color& ThemePalette::At(int index) const {
    // The const overload reuses the other one; the cast only selects it, and At writes nothing.
    return const_cast<ThemePalette*>(this)->At(index);
}

void DefaultThemePalette(ThemePalette& out) {
    Fill(out, 0, {0x2563EB, 0xEEF3FF, 0xFFFFFF, 0xF0F0F0, 0xFFFFFF, 0xFBFBFC, 0xF1F3F6,
                  0xC4CBD3, 0x1F2329, 0x6B7280, 0x9AA1AA, 0xDDE1E6, 0xBEC4CC, 0xF2F5FA,
                  0xE2EAF6, 0xF8FAFC, 0xFFFFFF, 0xE04040, 0xFFFFFF, 0xECEEF1});
}

void DarkThemePalette(ThemePalette& out) {
    Fill(out, 1, {0x3B82F6, 0x1C2740, 0xFFFFFF, 0x121418, 0x1B1F26, 0x22272F, 0x22272F,
                  0x39414B, 0xE7EAEE, 0x9AA3AF, 0x6B7480, 0x2A3039, 0x444C57, 0x232A34,
                  0x2A3A55, 0x1E2229, 0xCDD2D9, 0xF05050, 0x13151B, 0x23272F});
}

ThemePalette& GetTheme() {
    // Function-local static: concurrent first calls create it once.
    static ThemePalette theme = [] {
        ThemePalette p;
        DefaultThemePalette(p);
        return p;
    }();
    return theme;
}

void SetThemePalette(const ThemePalette& palette) {
    // The whole palette is copied, the dark flag included, before the hook runs.
    GetTheme() = palette;
    if (auto& hook = ThemeChangeHook()) hook();
}

Color ThemeColor(std::string_view token) {
    for (const auto& t : kTokens) {
        if (t.name == token) return GetTheme().*t.member;
    }
    // Reached for an unknown or differently cased token, for example "Accent".
    return Color{};
}

} // namespace duic
