#pragma once

#include <cstdint>

// Every private message of the main window, in one place so that no two share an id. The
// services' workers send or post the first two (app/services/ServiceStart.cpp), the result
// view's worker the third; app/MainMessages.cpp and the shell's message hook take them.
namespace platform {

// The news reply is there; wParam is the fetcher. Sent: the news worker waits.
inline constexpr uint32_t WM_NEWS_READY = 0x0D93;
// wParam is the number of unread feedback replies. Posted.
inline constexpr uint32_t WM_UNREAD_COUNT = 0x0D94;
// The result view's worker has new results to paint. Posted.
inline constexpr uint32_t WM_RESULTS_CHANGED = 0x0D95;

} // namespace platform
