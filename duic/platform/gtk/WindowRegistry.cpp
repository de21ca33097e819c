/*
 * Keeps a map from numeric ids to windows and carries messages to them across threads through the
 * GLib default main context. Posts and sends both wrap their arguments in a heap Message queued
 * with g_idle_add_full. When the idle source runs, Deliver looks the id up again; FreeMessage, the
 * destroy notify, deletes the message afterwards. A send from another thread also adds a
 * PendingSend to the shared list and blocks on its promise. Whichever of Deliver, FreeMessage,
 * UnregisterWindow or FailPendingSends reaches it first completes that promise.
 */
#include "duic/platform/gtk/WindowRegistry.h"

#include "duic/platform/gtk/MessageLoop.h"
#include "duic/platform/gtk/Win32Window.h"

#include <glib.h>

#include <algorithm>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace duic {

namespace {

// One blocked sender's answer, shared between the registry's list and the queued Message so it
// lives as long as either still holds it.
struct PendingSend {
    WindowId id = 0;
    std::promise<bool> answer;
    bool done = false; // guarded by the registry mutex
};

struct Message {
    WindowId id;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
    std::shared_ptr<PendingSend> send; // null for a post
};

struct Registry {
    std::mutex mutex;
    WindowId next = 1;
    std::unordered_map<WindowId, Win32Window*> windows;
    std::vector<std::shared_ptr<PendingSend>> sends;
    std::thread::id uiThread; // the thread that makes windows
};

// Never destroyed: threads may still post while the program exits.
Registry& R() {
    static Registry* r = new Registry();
    return *r;
}

// Completes a send once; the caller holds the mutex.
void Complete(PendingSend& s, bool result) {
    // For a delivered send both Deliver and FreeMessage run, and UnregisterWindow or
    // FailPendingSends may come earlier; the flag keeps set_value to one call, since a second
    // would throw std::future_error.
    if (s.done) return;
    s.done = true;
    s.answer.set_value(result);
}

void ForgetSend(const std::shared_ptr<PendingSend>& s) {
    auto& sends = R().sends;
    sends.erase(std::remove(sends.begin(), sends.end(), s), sends.end());
}

gboolean Deliver(gpointer data) {
    auto* msg = static_cast<Message*>(data);
    Win32Window* window = FindWindowById(msg->id);
    bool result = false;
    // A send already answered false, because its window was unregistered meanwhile, is not
    // dispatched.
    if (window && !(msg->send && msg->send->done))
        result = window->DispatchMessage(msg->message, msg->wParam, msg->lParam);
    if (msg->send) {
        std::lock_guard lock(R().mutex);
        Complete(*msg->send, result);
        ForgetSend(msg->send);
    }
    // Removing the source makes GLib call FreeMessage next, which deletes the message; its own
    // Complete then does nothing.
    return G_SOURCE_REMOVE;
}

void FreeMessage(gpointer data) {
    auto* msg = static_cast<Message*>(data);
    // A message that never ran (its context went away) still answers its sender.
    if (msg->send) {
        std::lock_guard lock(R().mutex);
        Complete(*msg->send, false);
        ForgetSend(msg->send);
    }
    delete msg;
}

bool IsLive(WindowId id) {
    std::lock_guard lock(R().mutex);
    return R().windows.count(id) != 0;
}

} // namespace

WindowId RegisterWindow(Win32Window* window) {
    std::lock_guard lock(R().mutex);
    // The last thread to register a window is the one SendToWindow treats as the UI thread.
    R().uiThread = std::this_thread::get_id();
    // Ids start at 1 and only grow, so a stale id never names a newer window.
    const WindowId id = R().next++;
    R().windows[id] = window;
    return id;
}

void UnregisterWindow(WindowId id) {
    std::lock_guard lock(R().mutex);
    R().windows.erase(id);
    // Waiting senders get false at once; their entries stay listed until their message is
    // delivered or freed.
    for (auto& s : R().sends)
        if (s->id == id) Complete(*s, false);
}

Win32Window* FindWindowById(WindowId id) {
    std::lock_guard lock(R().mutex);
    auto it = R().windows.find(id);
    return it == R().windows.end() ? nullptr : it->second;
}

std::vector<Win32Window*> RegisteredWindows() {
    std::lock_guard lock(R().mutex);
    std::vector<Win32Window*> out;
    out.reserve(R().windows.size());
    for (const auto& [id, window] : R().windows) out.push_back(window);
    return out;
}

bool PostToWindow(WindowId id, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // Checked only now; if the window goes before the idle source runs, Deliver finds no window
    // and drops the message.
    if (!IsLive(id)) return false;
    g_idle_add_full(G_PRIORITY_DEFAULT, &Deliver, new Message{id, message, wParam, lParam, nullptr},
                    &FreeMessage);
    return true;
}

bool SendToWindow(WindowId id, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    bool onUiThread;
    {
        std::lock_guard lock(R().mutex);
        onUiThread = R().uiThread == std::this_thread::get_id();
    }
    // Waiting here would block the very loop that must deliver the message, so it is dispatched
    // inline.
    if (onUiThread) {
        Win32Window* window = FindWindowById(id);
        return window && window->DispatchMessage(message, wParam, lParam);
    }
    auto send = std::make_shared<PendingSend>();
    send->id = id;
    std::future<bool> answer = send->answer.get_future();
    {
        std::lock_guard lock(R().mutex);
        // Checked and listed under one lock, so UnregisterWindow or FailPendingSends cannot run in
        // between and miss this send.
        if (!R().windows.count(id) || IsMessageLoopEnded()) return false;
        R().sends.push_back(send);
    }
    g_idle_add_full(G_PRIORITY_DEFAULT, &Deliver, new Message{id, message, wParam, lParam, send},
                    &FreeMessage);
    // Blocks until Deliver, FreeMessage, UnregisterWindow or FailPendingSends completes the
    // promise.
    return answer.get();
}

void FailPendingSends() {
    std::lock_guard lock(R().mutex);
    for (auto& s : R().sends) Complete(*s, false);
    R().sends.clear();
}

} // namespace duic
