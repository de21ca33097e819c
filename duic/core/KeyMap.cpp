/*
 * Maps X key symbols to the toolkit's key codes and turns one key press into a KeyAction.
 * KeyFromKeysym folds keypad and ISO variants and both letter cases onto one code each.
 * TranslateKey drops Alt-without-Ctrl presses, falls back to the same physical key's Latin symbol
 * for letters, and keeps only the three known modifier bits.
 */
#include "duic/core/KeyMap.h"

namespace duic {

int KeyFromKeysym(uint32_t sym) {
    using namespace keysym;
    switch (sym) {
    case Left:
    case KP_Left:
        return int(Key::Left);
    case Right:
    case KP_Right:
        return int(Key::Right);
    case Up:
    case KP_Up:
        return int(Key::Up);
    case Down:
    case KP_Down:
        return int(Key::Down);
    case Home:
    case KP_Home:
        return int(Key::Home);
    case End:
    case KP_End:
        return int(Key::End);
    case BackSpace:
        return int(Key::Backspace);
    case Delete:
    case KP_Delete:
        return int(Key::Delete);
    case Return:
    case KP_Enter:
    case ISO_Enter:
        return int(Key::Enter);
    case Tab:
    case ISO_Left_Tab:
    case KP_Tab:
        return int(Key::Tab);
    case Escape:
        return int(Key::Escape);
    case Page_Up:
    case KP_Page_Up:
        return int(Key::PageUp);
    case Page_Down:
    case KP_Page_Down:
        return int(Key::PageDown);
    case LowerA:
    case UpperA:
        return int(Key::A);
    case LowerC:
    case UpperC:
        return int(Key::C);
    case LowerV:
    case UpperV:
        return int(Key::V);
    case LowerX:
    case UpperX:
        return int(Key::X);
    default:
        return 0;
    }
}

KeyAction TranslateKey(uint32_t sym, uint32_t latinSym, int modifiers) {
    KeyAction action;
    if ((modifiers & ModAlt) && !(modifiers & ModCtrl)) return action;
    int key = KeyFromKeysym(sym);
    // A letter of another script: the shortcut letters are found by their physical key.
    if (key == 0 && sym < 0xff00 && latinSym != 0) {
        const int latin = KeyFromKeysym(latinSym);
        if (latin >= int(Key::A)) key = latin;
    }
    if (key == 0) return action;
    action.key = key;
    action.modifiers = modifiers & (ModShift | ModCtrl | ModAlt);
    // Tab with no modifier or with Shift also arrives as character 9. With Ctrl or Alt it comes
    // only as a key.
    action.tabChar = key == int(Key::Tab) && !(modifiers & (ModCtrl | ModAlt));
    return action;
}

} // namespace duic
