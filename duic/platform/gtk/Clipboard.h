#pragma once

#include <string>
#include <string_view>

// The desktop clipboard as plain text. UI thread only; GTK must be initialised.
namespace duic {

// Points the two clipboard hooks at the functions below. Called once at start-up.
void InstallClipboardHooks();

// Puts the text on the clipboard (lone surrogates become U+FFFD). Silent without a display.
void SetClipboardText(std::u16string_view text);

// The clipboard's text up to its first NUL; empty when it holds no text. Waiting for another
// program runs a nested event loop; input to widget trees is dropped meanwhile.
std::u16string GetClipboardText();

// X11 clipboard contents vanish with their owner: this hands our text to the desktop's
// clipboard manager, when one runs, so that it survives the program. Call before the display
// closes, after the last copy.
void StoreClipboard();

} // namespace duic
