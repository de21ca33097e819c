#pragma once

#include <functional>

typedef struct _GdkWindow GdkWindow;

// Tells when the desktop's work area changes: a panel comes, goes or changes its size, and
// the window manager sets _NET_WORKAREA on the root window anew. Nothing on a display that is
// not X11. UI thread only.
class WorkAreaWatch {
public:
    explicit WorkAreaWatch(std::function<void()> onChange);
    ~WorkAreaWatch();
    WorkAreaWatch(const WorkAreaWatch&) = delete;
    WorkAreaWatch& operator=(const WorkAreaWatch&) = delete;

private:
    struct Filter;
    std::function<void()> m_onChange;
    GdkWindow* m_root = nullptr;
    unsigned long m_atom = 0;
};
