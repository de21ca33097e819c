#pragma once

// The one caret blink clock of the text controls: the caret shows for 530 ms after every
// reset, then hides and shows by turns every 530 ms.
namespace duic {

void ResetCaretBlink();
bool IsCaretVisible();

} // namespace duic
