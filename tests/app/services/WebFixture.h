#pragma once

#include "app/services/BrowserHost.h"
#include "tests/duic/gtk/DisplayFixture.h"
#include "tests/obpublic/FakeServer.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

// Shared pieces of the tests of the services' windows: pages from the tests' server, script
// run in a page, and clicks on its links.
namespace testing_support {

// GTK as the program starts it: GDK without GL, which the program turns off at its start
// (everything is drawn on image surfaces), so the page views draw without it too.
inline bool StartServiceGtk() {
    setenv("GDK_GL", "disable", 1);
    return StartGtk();
}

// A second server: pages of another origin.
inline FakeServer& OtherServer() {
    static FakeServer server(FakeServer::Kind::Plain);
    return server;
}

// The host's engine view; null when it has none.
inline WebKitWebView* View(const obpublic::BrowserHost* host) {
    return host && host->widget() ? WEBKIT_WEB_VIEW(host->widget()) : nullptr;
}

// Runs script in the page's own world; its result as text ("" after 10 s without one).
inline std::string Evaluate(WebKitWebView* view, const std::string& script) {
    struct Result {
        bool done = false;
        std::string text;
    };
    auto result = std::make_shared<Result>();
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), -1, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* async, gpointer data) {
            std::unique_ptr<std::shared_ptr<Result>> r(static_cast<std::shared_ptr<Result>*>(data));
            JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), async, nullptr);
            if (value) {
                char* text = jsc_value_to_string(value);
                (*r)->text = text ? text : "";
                g_free(text);
                g_object_unref(value);
            }
            (*r)->done = true;
        },
        new std::shared_ptr<Result>(result));
    SpinUntil([&] { return result->done; });
    return result->text;
}

// Waits until the view has loaded a page whose address holds part and whose document is
// complete.
inline bool WaitForPage(WebKitWebView* view, const std::string& part) {
    return SpinUntil([&] {
        const char* uri = webkit_web_view_get_uri(view);
        return !webkit_web_view_is_loading(view) && uri && std::string(uri).find(part) != std::string::npos &&
               Evaluate(view, "document.readyState") == "complete";
    });
}

// A click on the element as page script does it (an untrusted event).
inline void ScriptClick(WebKitWebView* view, const std::string& id) {
    Evaluate(view, "document.getElementById('" + id + "').click(); 1");
}

// A real click through the X server on the middle of the element that the script
// expression gives, in the top frame or in a frame of it, with that mouse button; false when
// it is not on the screen or xdotool is missing.
inline bool RealClickElement(WebKitWebView* view, const std::string& element, int button = 1) {
    const std::string box =
        Evaluate(view, "(function(){var e=" + element +
                           ";var r=e.getBoundingClientRect(),x=r.left+r.width/2,y=r.top+r.height/2;"
                           "for(var w=e.ownerDocument.defaultView;w.frameElement;w=w.parent){"
                           "var f=w.frameElement.getBoundingClientRect();"
                           "x+=f.left+w.frameElement.clientLeft;y+=f.top+w.frameElement.clientTop;}"
                           "return Math.round(x)+' '+Math.round(y);})()");
    int x = 0, y = 0;
    if (std::sscanf(box.c_str(), "%d %d", &x, &y) != 2) return false;
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(view));
    if (!window) return false;
    int originX = 0, originY = 0;
    gdk_window_get_origin(window, &originX, &originY);
    const double zoom = webkit_web_view_get_zoom_level(view);
    const int screenX = originX + int(x * zoom), screenY = originY + int(y * zoom);
    // "mousemove --sync" waits for a motion, which never comes when the pointer is there
    // already (a second click on the same element).
    int pointerX = -1, pointerY = -1;
    gdk_device_get_position(
        gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window))), nullptr,
        &pointerX, &pointerY);
    const std::string click = " click " + std::to_string(button);
    if (pointerX == screenX && pointerY == screenY) return XDo(click);
    return XDo("mousemove --sync " + std::to_string(screenX) + " " + std::to_string(screenY) + click);
}

// A real click on the middle of the top frame's element of that id.
inline bool RealClick(WebKitWebView* view, const std::string& id) {
    return RealClickElement(view, "document.getElementById('" + id + "')");
}

// A process's state letter and its parent, and the CPU time it has used (clock ticks), from
// /proc; false when it is gone.
struct ProcessStat {
    char state = 0;
    int parent = 0;
    long long ticks = 0;
    std::string name;
};
inline bool ReadProcessStat(int pid, ProcessStat& stat) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(file, line)) return false;
    const size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return false;
    stat.name = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 1));
    std::string skip;
    long long user = 0, system = 0;
    rest >> stat.state >> stat.parent;
    for (int field = 5; field <= 13; ++field) rest >> skip;
    rest >> user >> system;
    stat.ticks = user + system;
    return bool(rest);
}

// The engine's page processes below this test program, each with the CPU time it has used.
inline std::map<int, long long> PageProcesses() {
    std::map<int, ProcessStat> all;
    if (DIR* proc = opendir("/proc")) {
        while (const dirent* entry = readdir(proc)) {
            const int pid = std::atoi(entry->d_name);
            ProcessStat stat;
            if (pid > 0 && ReadProcessStat(pid, stat)) all[pid] = stat;
        }
        closedir(proc);
    }
    std::map<int, long long> pages;
    for (const auto& [pid, stat] : all) {
        if (stat.name.rfind("WebKitWebProces", 0) != 0) continue; // the kernel keeps 15 letters
        for (int up = stat.parent; up > 1 && all.count(up); up = all[up].parent)
            if (up == getpid()) {
                pages[pid] = stat.ticks;
                break;
            }
    }
    return pages;
}

// The process still runs: it exists and is not a zombie.
inline bool ProcessRunning(int pid) {
    ProcessStat stat;
    return ReadProcessStat(pid, stat) && stat.state != 'Z' && stat.state != 'X';
}

} // namespace testing_support
