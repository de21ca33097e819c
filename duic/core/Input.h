#pragma once

namespace duic {

// The only keys the window hands to widgets; every other key is not delivered.
enum class Key : int {
    Left = 1,
    Right = 2,
    Up = 3,
    Down = 4,
    Home = 5,
    End = 6,
    Backspace = 7,
    Delete = 8,
    Enter = 9,
    Tab = 10,
    Escape = 11,
    PageUp = 12,
    PageDown = 13,
    A = 14,
    C = 15,
    V = 16,
    X = 17,
};

// Bits of the modifiers argument of key events.
enum KeyModifiers : int {
    ModNone = 0,
    ModShift = 1,
    ModCtrl = 2,
    ModAlt = 4,
};

enum class MouseButton : int {
    Left = 0,
    Right = 1,
};

enum class CursorId : int {
    Arrow = 0,
    IBeam = 1,
    Hand = 2,
    SizeWE = 3,
    SizeNS = 4,
};

} // namespace duic
