#pragma once

#include <cstdint>
#include <vector>

// Messages to windows from any thread: windows are known by ids, so a message for a window
// that has gone is dropped instead of reaching freed memory.
namespace duic {

using WindowId = uint64_t;

// The first private message number; messages from here on go to a window's messageHook.
inline constexpr uint32_t kUserMessage = 0x0400;

// Queues the message for the window's UI thread (like PostMessage): delivered after the
// caller returns to the loop, dropped when the window has gone by then. False when the
// window is already gone.
bool PostToWindow(WindowId id, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Delivers the message and waits for it (like SendMessage); true when the window's hook
// handled it. Returns false at once when the window is gone, and when it goes or the message
// loop ends before the message was delivered. On the UI thread it is delivered directly.
bool SendToWindow(WindowId id, uint32_t message, uintptr_t wParam, intptr_t lParam);

// The loop has ended: every waiting sender gets false.
void FailPendingSends();

} // namespace duic

namespace duic {

class Win32Window;

// Kept by the windows themselves. UI thread only.
WindowId RegisterWindow(Win32Window* window);
void UnregisterWindow(WindowId id);
Win32Window* FindWindowById(WindowId id);
// Every live window, in no particular order.
std::vector<Win32Window*> RegisteredWindows();

} // namespace duic
