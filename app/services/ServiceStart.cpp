/*
 * Starts the main window's news and support services, each returning null when its configured
 * endpoint yields an empty address, and routes their results back to the main window as its own
 * messages.
 */
#include "app/services/ServiceStart.h"

#include "obpublic/Endpoints.h"
#include "obpublic/MachineId.h"

namespace obpublic {

std::unique_ptr<GetNews> StartNewsFetch(duic::WindowId mainWindow, int32_t lastNewsId) {
    const ServiceEndpoints endpoints = GetServiceEndpoints();
    // The URL is built only to test whether the news endpoint is configured; it is not kept.
    if (GetNews::MakeRequestUrl(endpoints, kNewsProductId).empty()) return nullptr;
    return MakeGetNews(
        [mainWindow](GetNews* news) {
            duic::SendToWindow(mainWindow, WM_NEWS_READY, reinterpret_cast<uintptr_t>(news), 0);
        },
        endpoints, kNewsProductId, u"", 0, lastNewsId);
}

std::shared_ptr<ZuvoSupport> StartSupportService(duic::WindowId mainWindow) {
    const ServiceEndpoints endpoints = GetServiceEndpoints();
    // The feedback address is checked before GetMachineGuid runs, so no machine identifier is made
    // when the service is off.
    if (SupportPageUrl(endpoints.feedback, "home").empty()) return nullptr;
    return ZuvoSupport::Create(
        endpoints,
        [mainWindow](int32_t count) {
            duic::PostToWindow(mainWindow, WM_UNREAD_COUNT, static_cast<uintptr_t>(count), 0);
        },
        GetMachineGuid(kSupportProductKey), kSupportProductId, GetFileVersionText(), 0);
}

} // namespace obpublic
