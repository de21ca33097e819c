#pragma once

#include "duic/core/Input.h"

#include <cstdint>

namespace duic {

// The X key symbols the window maps (the values GDK's key values share).
namespace keysym {
inline constexpr uint32_t Space = 0x0020;
inline constexpr uint32_t UpperA = 0x0041;
inline constexpr uint32_t UpperC = 0x0043;
inline constexpr uint32_t UpperV = 0x0056;
inline constexpr uint32_t UpperX = 0x0058;
inline constexpr uint32_t LowerA = 0x0061;
inline constexpr uint32_t LowerC = 0x0063;
inline constexpr uint32_t LowerV = 0x0076;
inline constexpr uint32_t LowerX = 0x0078;
inline constexpr uint32_t ISO_Left_Tab = 0xfe20;
inline constexpr uint32_t ISO_Enter = 0xfe34;
inline constexpr uint32_t BackSpace = 0xff08;
inline constexpr uint32_t Tab = 0xff09;
inline constexpr uint32_t Return = 0xff0d;
inline constexpr uint32_t Escape = 0xff1b;
inline constexpr uint32_t Home = 0xff50;
inline constexpr uint32_t Left = 0xff51;
inline constexpr uint32_t Up = 0xff52;
inline constexpr uint32_t Right = 0xff53;
inline constexpr uint32_t Down = 0xff54;
inline constexpr uint32_t Page_Up = 0xff55;
inline constexpr uint32_t Page_Down = 0xff56;
inline constexpr uint32_t End = 0xff57;
inline constexpr uint32_t Insert = 0xff63;
inline constexpr uint32_t KP_Tab = 0xff89;
inline constexpr uint32_t KP_Enter = 0xff8d;
inline constexpr uint32_t KP_Home = 0xff95;
inline constexpr uint32_t KP_Left = 0xff96;
inline constexpr uint32_t KP_Up = 0xff97;
inline constexpr uint32_t KP_Right = 0xff98;
inline constexpr uint32_t KP_Down = 0xff99;
inline constexpr uint32_t KP_Page_Up = 0xff9a;
inline constexpr uint32_t KP_Page_Down = 0xff9b;
inline constexpr uint32_t KP_End = 0xff9c;
inline constexpr uint32_t KP_Delete = 0xff9f;
inline constexpr uint32_t F1 = 0xffbe;
inline constexpr uint32_t Delete = 0xffff;
} // namespace keysym

// The key code of a key symbol; 0 when the key is not delivered.
int KeyFromKeysym(uint32_t keysym);

// What one key press becomes after the input method has passed it on.
struct KeyAction {
    int key = 0;          // duic::Key, 0 for none
    int modifiers = 0;    // KeyModifiers bits
    bool tabChar = false; // Tab also arrives as the character 9
};

// keysym is the pressed key's symbol, latinKeysym the symbol of the same physical key in the
// first layout group (so that Ctrl+C works on any layout; 0 when unknown). Presses with Alt
// and without Ctrl are dropped.
KeyAction TranslateKey(uint32_t keysym, uint32_t latinKeysym, int modifiers);

// Typed and committed characters: 0x20 and above, and Tab.
inline bool IsDeliveredChar(char16_t unit) {
    return unit >= 0x20 || unit == 0x09;
}

} // namespace duic
