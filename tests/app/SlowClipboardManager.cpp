// Xlib stays in this file: its macros clash with names of the program's headers.
#include "tests/app/SlowClipboardManager.h"
#include "tests/support/Waits.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <poll.h>

namespace testing_support {

// Xlib state: a private connection, a 1x1 window that owns CLIPBOARD_MANAGER, and the single save
// request held unanswered while requested is true.
struct SlowClipboardManager::State {
    Display* display = nullptr;
    Window window = 0;
    Atom manager = None;
    XSelectionRequestEvent request{};
    bool requested = false;
};

// Takes CLIPBOARD_MANAGER for a window on its own connection. XSync makes the server apply the
// ownership before the constructor returns. Without a display every member stays empty and each
// method does nothing.
SlowClipboardManager::SlowClipboardManager() : m_state(std::make_unique<State>()) {
    State& s = *m_state;
    s.display = XOpenDisplay(nullptr);
    if (!s.display) return;
    s.window = XCreateSimpleWindow(s.display, DefaultRootWindow(s.display), 0, 0, 1, 1, 0, 0, 0);
    s.manager = XInternAtom(s.display, "CLIPBOARD_MANAGER", False);
    XSetSelectionOwner(s.display, s.manager, s.window, CurrentTime);
    XSync(s.display, False);
}

SlowClipboardManager::~SlowClipboardManager() {
    State& s = *m_state;
    if (!s.display) return;
    // A held request is refused before the window goes, so its requestor gets an answer instead of
    // waiting.
    if (s.requested) Refuse();
    XDestroyWindow(s.display, s.window);
    XCloseDisplay(s.display);
}

bool SlowClipboardManager::owned() const {
    const State& s = *m_state;
    return s.display && XGetSelectionOwner(s.display, s.manager) == s.window;
}

std::string SlowClipboardManager::ClipboardText() {
    State& s = *m_state;
    if (!s.display) return {};
    // Asks the CLIPBOARD owner to convert its content to UTF8_STRING into a property on this
    // window.
    const Atom property = XInternAtom(s.display, "HOPVANE_TEST_TEXT", False);
    XConvertSelection(s.display, XInternAtom(s.display, "CLIPBOARD", False),
                      XInternAtom(s.display, "UTF8_STRING", False), property, s.window, CurrentTime);
    XFlush(s.display);
    // Only the answer is taken from the queue: a request to save the clipboard stays there.
    const auto end = std::chrono::steady_clock::now() + testing_support::kStateWait;
    XEvent answer;
    // poll only wakes on new bytes from the socket, so each wait is capped at 20 ms and the queue
    // is checked again. The loop gives up with an empty string once kStateWait has passed.
    while (!XCheckTypedWindowEvent(s.display, s.window, SelectionNotify, &answer)) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return {};
        pollfd readable{ConnectionNumber(s.display), POLLIN, 0};
        poll(&readable, 1, int(std::min<long long>(left.count(), 20)));
    }
    // A None property means the owner refused the conversion.
    if (answer.xselection.property == None) return {};
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    // Reads up to 65536 32-bit units and deletes the property as it reads. Only 8-bit data is kept
    // as text.
    if (XGetWindowProperty(s.display, s.window, property, 0, 65536, True, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success &&
        data && format == 8)
        text.assign(reinterpret_cast<const char*>(data), count);
    if (data) XFree(data);
    return text;
}

// Takes queued events until a SelectionRequest for CLIPBOARD_MANAGER arrives and stores it,
// discarding every other event. Returns true at once when a request is already held, and false
// once the timeout passes.
bool SlowClipboardManager::WaitForRequest(std::chrono::milliseconds timeout) {
    State& s = *m_state;
    if (!s.display) return false;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!s.requested) {
        while (!s.requested && XPending(s.display) > 0) {
            XEvent event;
            XNextEvent(s.display, &event);
            if (event.type == SelectionRequest && event.xselectionrequest.selection == s.manager) {
                s.request = event.xselectionrequest;
                s.requested = true;
            }
        }
        if (s.requested) break;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd readable{ConnectionNumber(s.display), POLLIN, 0};
        poll(&readable, 1, int(left.count()));
    }
    return true;
}

// Answers the held request with property None, the selection protocol's refusal, then clears it so
// a later request can be taken.
void SlowClipboardManager::Refuse() {
    State& s = *m_state;
    if (!s.display || !s.requested) return;
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = s.display;
    reply.xselection.requestor = s.request.requestor;
    reply.xselection.selection = s.request.selection;
    reply.xselection.target = s.request.target;
    reply.xselection.property = None;
    reply.xselection.time = s.request.time;
    XSendEvent(s.display, s.request.requestor, False, NoEventMask, &reply);
    XFlush(s.display);
    s.requested = false;
}

} // namespace testing_support
