#include "app/services/UiThread.h"

#include <glib.h>

namespace obpublic {
namespace {

gboolean Run(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void Free(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}

} // namespace

void InvokeOnUiThread(std::function<void()> fn) {
    // Always an idle source: g_main_context_invoke would run fn on the calling thread
    // whenever the UI thread happens to be between two iterations.
    g_idle_add_full(G_PRIORITY_DEFAULT, &Run, new std::function<void()>(std::move(fn)), &Free);
}

} // namespace obpublic
