#pragma once

#include "tests/duic/gtk/DisplayFixture.h"
#include "tests/duic/gtk/ServerState.h"
#include "tests/support/TempDir.h"

#include <gdk/gdkx.h>
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/wait.h>

namespace testing_support {

// The window a window-manager check property names, when that window still names itself (a
// window manager that has gone leaves the root's property behind).
inline bool ChecksItself(GdkWindow* window, GdkAtom check, unsigned long* xid) {
    GdkAtom type = nullptr;
    gint format = 0, length = 0;
    guchar* data = nullptr;
    if (!gdk_property_get(window, check, GDK_NONE, 0, 1, FALSE, &type, &format, &length, &data) ||
        length < 4) {
        g_free(data);
        return false;
    }
    *xid = *reinterpret_cast<const unsigned long*>(data);
    g_free(data);
    return true;
}

// Whether a window manager owns the display now. GDK keeps a foreign window it was once
// given, also after it was destroyed: the window is asked for its property again instead.
inline bool WindowManagerRuns() {
    GdkDisplay* display = gdk_display_get_default();
    GdkAtom check = gdk_atom_intern_static_string("_NET_SUPPORTING_WM_CHECK");
    unsigned long xid = 0, named = 0;
    if (!ChecksItself(gdk_get_default_root_window(), check, &xid)) return false;
    gdk_x11_display_error_trap_push(display);
    GdkWindow* w = gdk_x11_window_foreign_new_for_display(display, Window(xid));
    const bool runs = w && ChecksItself(w, check, &named) && named == xid;
    if (w) g_object_unref(w);
    gdk_x11_display_error_trap_pop_ignored(display);
    return runs;
}

// openbox on the test display while it lives, for the cases that need a window manager.
class OpenboxScope {
public:
    OpenboxScope() = default;
    OpenboxScope(const OpenboxScope&) = delete;
    OpenboxScope& operator=(const OpenboxScope&) = delete;
    ~OpenboxScope() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        g_spawn_close_pid(m_pid);
        // The next case finds the display bare, not a window manager the server still holds.
        EXPECT_TRUE(SpinUntil([] { return !WindowManagerRuns(); })) << "openbox's window stays";
    }

    // Empty once openbox owns the display and has finished starting; else why the case cannot
    // run (a failure too when openbox started but never got there). openbox claims the display
    // before it handles windows: a window shown in between is never mapped, so the wait is
    // for its start-up command, which it runs just before it handles events.
    std::string Start() {
        if (WindowManagerRuns()) return "another window manager runs";
        const std::string ready = m_dir / "ready";
        gchar* quoted = g_shell_quote(ready.c_str());
        const std::string startup = std::string("touch ") + quoted;
        g_free(quoted);
        const char* argv[] = {"openbox", "--sm-disable", "--startup", startup.c_str(), nullptr};
        // The display of this process, whatever a test bus left of DISPLAY in the environment.
        gchar** env = g_environ_setenv(g_get_environ(), "DISPLAY",
                                       gdk_display_get_name(gdk_display_get_default()), TRUE);
        const bool spawned =
            g_spawn_async(nullptr, const_cast<char**>(argv), env,
                          GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                      G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                          nullptr, nullptr, &m_pid, nullptr);
        g_strfreev(env);
        if (!spawned) return "no openbox";
        if (SpinUntil([&] { return WindowManagerRuns() && g_file_test(ready.c_str(), G_FILE_TEST_EXISTS); }))
            return {};
        ADD_FAILURE() << "openbox did not take the display";
        return "openbox did not take the display";
    }

private:
    TempDir m_dir{"hopopenbox"};
    GPid m_pid = 0;
};

} // namespace testing_support
