#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace obpublic {
class CheckUpdate;
}

// The manual and automatic update checks: one checker at a time, its reply handed to the UI
// thread, and what the user is shown for it.

// What a reply leads to.
enum class UpdateReply {
    Silent,    // an automatic check with nothing new, or a failed one
    Failed,    // a manual check got no usable reply: "update_failed"
    Latest,    // a manual check found no newer build: "update_none"
    Available, // a newer build with a download address: "update_available", Yes opens it
    NotSetUp,  // a manual check in a build without an update address: "update_not_set_up"
};

// An address that is not a web address counts as none.
UpdateReply DecideUpdateReply(bool manual, int32_t ownBuild, std::u16string_view url, int32_t replyBuild);

enum class BoxKind { Information, Warning, Question };

// How a reply reaches the user, so that tests can answer in the user's place.
struct UpdatePrompt {
    // A box with caption and text; true when a question was answered Yes.
    std::function<bool(BoxKind kind, const std::u16string& caption, const std::u16string& text)> box;
    std::function<void(const std::string& url)> openUrl;
};

// Shows the box of the reply and, on Yes, opens the address when it is a web address: an
// address from a server is opened only as http or https (obpublic/WebUrl.h), never as a
// file, a local path or a script.
void PresentUpdateReply(UpdateReply reply, const std::u16string& url, const UpdatePrompt& prompt);

// The update-checker holder. A check runs on the checker's thread; its reply (what the user
// is to be shown, and the address) is queued to the UI thread's main loop and handed to
// onReply there, unless the holder has gone by then. A reply queued when the loop has ended
// is never handed over.
//
// Threads: UI thread only. The destructor joins a running check (the process-wide stop of
// the common services ends its transfer first).
class UpdateChecks {
public:
    using ReplyFn = std::function<void(UpdateReply reply, const std::u16string& url)>;

    // requestUrl empty: the update service is off and no check starts; a manual one replies
    // NotSetUp, since asking again can never help.
    UpdateChecks(int32_t build, std::u16string requestUrl, ReplyFn onReply);
    ~UpdateChecks();
    UpdateChecks(const UpdateChecks&) = delete;
    UpdateChecks& operator=(const UpdateChecks&) = delete;

    // Nothing while a check runs; false when nothing was started.
    bool Start(bool manual);
    bool running() const;

private:
    int32_t m_build;
    std::u16string m_requestUrl;
    ReplyFn m_onReply;
    std::unique_ptr<obpublic::CheckUpdate> m_checker;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
