#include "app/MainMessages.h"

#include "config/Language.h"
#include "config/Settings.h"
#include "obpublic/Support.h"

namespace {

bool Usable(const obpublic::NewsInfo& item) {
    return item.id >= 0 && !item.url.empty();
}

} // namespace

MainMessages::MainMessages(bool& newsMark, bool& unreadMark, AppSettings& settings, Actions actions,
                           Services services)
    : m_newsMark(newsMark), m_unreadMark(unreadMark), m_settings(settings), m_actions(std::move(actions)),
      m_services(services) {}

bool MainMessages::Handle(uint32_t message, uintptr_t wParam) {
    if (message == obpublic::WM_NEWS_READY) {
        // The worker waits in its send meanwhile, so the fetcher is still there.
        if (wParam != 0) TakeNews(reinterpret_cast<const obpublic::GetNews*>(wParam)->Parse());
        return true;
    }
    if (message == obpublic::WM_UNREAD_COUNT) {
        SetMark(m_unreadMark, wParam != 0);
        return true;
    }
    return false;
}

void MainMessages::TakeNews(const std::vector<obpublic::NewsInfo>& items) {
    m_pending = items.empty() ? obpublic::NewsInfo{} : items.front();
    SetMark(m_newsMark, Usable(m_pending));
}

void MainMessages::OnNewsClicked() {
    // No news can ever come: "no new messages" would mislead.
    if (!m_services.news) {
        if (m_actions.showNotSetUp) m_actions.showNotSetUp(Tr("message"), Tr("news_not_set_up"));
        return;
    }
    if (!Usable(m_pending)) {
        if (m_actions.showNoNews) m_actions.showNoNews();
        return;
    }
    // A copy: news may arrive while the page is shown.
    const obpublic::NewsInfo item = m_pending;
    if (m_actions.showNews) m_actions.showNews(item, item.title.empty() ? Tr("message") : item.title);
    SetMark(m_newsMark, false);
    // The item stays pending, so it can be shown again; it is seen only once.
    if (m_settings.lastNewsId < item.id) {
        m_settings.lastNewsId = item.id;
        if (m_actions.saveSettings) m_actions.saveSettings();
    }
}

void MainMessages::OnFeedbackClicked() {
    if (!m_services.feedback) {
        if (m_actions.showNotSetUp) m_actions.showNotSetUp(Tr("app_title"), Tr("feedback_not_set_up"));
        return;
    }
    if (!m_actions.showFeedback) return;
    m_actions.showFeedback();
    SetMark(m_unreadMark, false);
}

void MainMessages::SetMark(bool& mark, bool on) {
    if (mark == on) return;
    mark = on;
    if (m_actions.repaint) m_actions.repaint();
}
