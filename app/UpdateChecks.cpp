#include "app/UpdateChecks.h"

#include "config/Language.h"
#include "obpublic/CheckUpdate.h"
#include "obpublic/WebUrl.h"
#include "platform/Log.h"
#include "platform/Utf.h"

#include <glib.h>

#include <system_error>

namespace {

// A reply handed from the checker's thread to the UI thread.
struct ReplyTask {
    std::shared_ptr<bool> alive; // the holder; read on the UI thread only
    const UpdateChecks::ReplyFn* onReply;
    UpdateReply reply;
    std::u16string url;
};

void FreeReply(gpointer data) {
    delete static_cast<ReplyTask*>(data);
}

gboolean RunReply(gpointer data) {
    auto* task = static_cast<ReplyTask*>(data);
    if (*task->alive && *task->onReply) (*task->onReply)(task->reply, task->url);
    return G_SOURCE_REMOVE;
}

void QueueReply(ReplyTask* task) {
    g_idle_add_full(G_PRIORITY_DEFAULT, &RunReply, task, &FreeReply);
}

bool IsWebAddress(std::u16string_view url) {
    return !url.empty() && obpublic::IsWebUrl(WideToUtf8(url));
}

} // namespace

UpdateReply DecideUpdateReply(bool manual, int32_t ownBuild, std::u16string_view url, int32_t replyBuild) {
    // An address that will not be opened is no address: the check found nothing to offer.
    const bool usable = IsWebAddress(url);
    if (usable && ownBuild < replyBuild) return UpdateReply::Available;
    if (!manual) return UpdateReply::Silent;
    return usable ? UpdateReply::Latest : UpdateReply::Failed;
}

void PresentUpdateReply(UpdateReply reply, const std::u16string& url, const UpdatePrompt& prompt) {
    if (reply == UpdateReply::Silent || !prompt.box) return;
    const std::u16string caption = Tr("check_version");
    switch (reply) {
    case UpdateReply::Failed:
        prompt.box(BoxKind::Warning, caption, Tr("update_failed"));
        break;
    case UpdateReply::Latest:
        prompt.box(BoxKind::Information, caption, Tr("update_none"));
        break;
    case UpdateReply::NotSetUp:
        prompt.box(BoxKind::Information, caption, Tr("update_not_set_up"));
        break;
    case UpdateReply::Available:
        if (prompt.box(BoxKind::Question, caption, Tr("update_available")) && IsWebAddress(url) &&
            prompt.openUrl)
            prompt.openUrl(WideToUtf8(url));
        break;
    case UpdateReply::Silent:
        break;
    }
}

UpdateChecks::UpdateChecks(int32_t build, std::u16string requestUrl, ReplyFn onReply)
    : m_build(build), m_requestUrl(std::move(requestUrl)), m_onReply(std::move(onReply)) {}

UpdateChecks::~UpdateChecks() {
    *m_alive = false;
    m_checker.reset();
}

bool UpdateChecks::running() const {
    return m_checker && m_checker->running();
}

bool UpdateChecks::Start(bool manual) {
    if (running()) return false;
    if (m_requestUrl.empty()) {
        if (manual) QueueReply(new ReplyTask{m_alive, &m_onReply, UpdateReply::NotSetUp, {}});
        return false;
    }
    auto checker = std::make_unique<obpublic::CheckUpdate>(m_build, m_requestUrl);
    // Runs on the checker's thread: GTK is not touched there, the reply goes to the UI thread.
    checker->onResult = [alive = m_alive, onReply = &m_onReply, manual, own = m_build](
                            const std::u16string&, const std::u16string&, const std::u16string& url,
                            int32_t build, const std::u16string&, bool) {
        QueueReply(new ReplyTask{alive, onReply, DecideUpdateReply(manual, own, url, build), url});
    };
    bool started = false;
    try {
        started = checker->Start();
    } catch (const std::system_error& e) {
        platform::DebugLog(std::string("[QHV][Update] check not started: ") + e.what());
    }
    if (!started) {
        // Somebody asked: a check that could not even start failed.
        if (manual) QueueReply(new ReplyTask{m_alive, &m_onReply, UpdateReply::Failed, {}});
        return false;
    }
    // The previous checker's thread has finished: its join returns at once.
    m_checker = std::move(checker);
    return true;
}
