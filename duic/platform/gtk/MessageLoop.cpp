#include "duic/platform/gtk/MessageLoop.h"

#include "duic/core/DisplayScale.h"
#include "duic/platform/gtk/Win32Window.h"
#include "duic/platform/gtk/WindowRegistry.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

namespace duic {

namespace {

GMainLoop* g_mainLoop = nullptr;
bool g_quitRequested = false;
std::atomic<bool> g_loopEnded{false};
int g_exitCode = 0;
float g_scale = 1.0f;
std::string g_userGdkScale;
// The modal loops running now that end on the quit, innermost last.
std::vector<GMainLoop*> g_modalLoops;
// The windows running a loop now, innermost last.
std::vector<LoopWindowScope*> g_loopWindows;

// A box GTK puts up itself (a chooser's, for a folder it cannot read) runs a loop of its own
// that nothing of ours ends: left standing, it held the program's loop after the quit until
// somebody answered it. Every shown dialog is answered as if closed, which ends such a loop;
// whoever runs it destroys it then. Destroyed here, it would be destroyed again by GTK once
// freed.
void CloseShownDialogs() {
    std::vector<GtkWidget*> closed;
    for (;;) {
        GtkWidget* next = nullptr;
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w && !next; w = w->next) {
            auto* window = GTK_WIDGET(w->data);
            if (GTK_IS_DIALOG(window) && gtk_widget_get_visible(window) &&
                std::find(closed.begin(), closed.end(), window) == closed.end())
                next = window;
        }
        g_list_free(windows);
        if (!next) return;
        closed.push_back(next);
        gtk_dialog_response(GTK_DIALOG(next), GTK_RESPONSE_DELETE_EVENT);
    }
}

} // namespace

bool InitPlatform(int* argc, char*** argv) {
    if (const char* s = std::getenv("GDK_SCALE")) g_userGdkScale = s;
    setenv("GDK_SCALE", "1", 1);
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(argc, argv)) return false;
    RefreshProcessScale();
    return true;
}

float GetProcessScale() {
    return g_scale;
}

float RefreshProcessScale() {
    GdkScreen* screen = gdk_screen_get_default();
    const double resolution = screen ? gdk_screen_get_resolution(screen) : -1;
    g_scale = ComputeDisplayScale(std::getenv("DUIC_SCALE"), resolution,
                                  g_userGdkScale.empty() ? nullptr : g_userGdkScale.c_str());
    return g_scale;
}

int RunMessageLoop() {
    if (!g_quitRequested) {
        g_mainLoop = g_main_loop_new(nullptr, FALSE);
        g_main_loop_run(g_mainLoop);
        g_main_loop_unref(g_mainLoop);
        g_mainLoop = nullptr;
    }
    g_loopEnded = true;
    // Threads waiting for an answer from a window would wait forever now.
    FailPendingSends();
    return g_exitCode;
}

void QuitMessageLoop(int code) {
    if (g_quitRequested) return;
    g_quitRequested = true;
    g_exitCode = code;
    if (g_mainLoop) g_main_loop_quit(g_mainLoop);
    for (GMainLoop* loop : g_modalLoops) g_main_loop_quit(loop);
    CloseShownDialogs();
}

bool IsQuitRequested() {
    return g_quitRequested;
}

bool IsMessageLoopEnded() {
    return g_loopEnded;
}

ModalLoop::ModalLoop(bool endsOnQuit) : m_loop(g_main_loop_new(nullptr, FALSE)), m_endsOnQuit(endsOnQuit) {}

ModalLoop::~ModalLoop() {
    g_main_loop_unref(static_cast<GMainLoop*>(m_loop));
}

int ModalLoop::Run() {
    auto* loop = static_cast<GMainLoop*>(m_loop);
    if (!m_quit && !(m_endsOnQuit && g_quitRequested)) {
        if (m_endsOnQuit) g_modalLoops.push_back(loop);
        g_main_loop_run(loop);
        if (m_endsOnQuit) g_modalLoops.erase(std::find(g_modalLoops.begin(), g_modalLoops.end(), loop));
    }
    m_quit = false;
    // The releases of presses made before the loop went elsewhere, or were dropped by a
    // disabled owner.
    ForgetPendingPresses();
    return m_code;
}

void ModalLoop::Quit(int code) {
    m_code = code;
    m_quit = true;
    g_main_loop_quit(static_cast<GMainLoop*>(m_loop));
}

bool ModalLoop::running() const {
    return g_main_loop_is_running(static_cast<GMainLoop*>(m_loop));
}

LoopWindowScope::LoopWindowScope(GtkWidget* window) : m_window(window) {
    if (m_window)
        m_watch = g_signal_connect(m_window, "destroy", G_CALLBACK(&LoopWindowScope::OnDestroyed), this);
    g_loopWindows.push_back(this);
}

LoopWindowScope::~LoopWindowScope() {
    if (m_window) g_signal_handler_disconnect(m_window, m_watch);
    g_loopWindows.erase(std::find(g_loopWindows.begin(), g_loopWindows.end(), this));
}

void LoopWindowScope::OnDestroyed(GtkWidget* window, LoopWindowScope* self) {
    g_signal_handler_disconnect(window, self->m_watch);
    self->m_window = nullptr;
}

GtkWidget* InnermostLoopWindow() {
    for (auto it = g_loopWindows.rbegin(); it != g_loopWindows.rend(); ++it)
        if (GtkWidget* window = (*it)->window(); window && gtk_widget_get_visible(window)) return window;
    return nullptr;
}

} // namespace duic
