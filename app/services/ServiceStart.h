#pragma once

#include "duic/platform/gtk/WindowRegistry.h"
#include "obpublic/News.h"
#include "obpublic/Support.h"

#include <cstdint>
#include <memory>

// The start of the news and support services for the main window, with their results as
// the main window's own messages: WM_NEWS_READY (0x0D93) is sent, and the news worker waits
// until the window's message hook has handled it (wParam: the GetNews, whose Parse the hook
// calls); WM_UNREAD_COUNT (0x0D94) is posted with the number of unread replies in wParam.
// Both reach the hook on the UI thread, and neither reaches a window that has gone. At
// shutdown the owner releases the objects after the message loop; their destructors join.
namespace obpublic {

// The news fetch for the product with the stored lastNewsId, no skip list, no type
// filter; its worker starts at once. Null when the news service is off.
std::unique_ptr<GetNews> StartNewsFetch(duic::WindowId mainWindow, int32_t lastNewsId);

// The support service with this machine's identity ("Zuvo Hopvane" identifier, the
// program's version, vip 0), its unread fetch started. Null when the feedback service is
// off (no identifier is made then).
std::shared_ptr<ZuvoSupport> StartSupportService(duic::WindowId mainWindow);

} // namespace obpublic
