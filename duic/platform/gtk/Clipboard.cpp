/*
 * Connects the program's clipboard hooks to the GTK CLIPBOARD selection, converting between UTF-16
 * and UTF-8 at the boundary; every call goes through Clipboard(), which yields null when no
 * display is open, so each function then does nothing or returns empty.
 */
#include "duic/platform/gtk/Clipboard.h"

#include "duic/core/Hooks.h"
#include "platform/Utf.h"

#include <gtk/gtk.h>

namespace duic {

namespace {

GtkClipboard* Clipboard() {
    if (!gdk_display_get_default()) return nullptr;
    return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
}

} // namespace

void InstallClipboardHooks() {
    SetClipboardTextHook = [](std::u16string_view text) { SetClipboardText(text); };
    GetClipboardTextHook = [] { return GetClipboardText(); };
}

void SetClipboardText(std::u16string_view text) {
    GtkClipboard* cb = Clipboard();
    if (!cb) return;
    const std::string utf8 = WideToUtf8(text);
    gtk_clipboard_set_text(cb, utf8.data(), static_cast<gint>(utf8.size()));
    // Let a clipboard manager keep the text after we exit (see StoreClipboard).
    gtk_clipboard_set_can_store(cb, nullptr, 0);
}

std::u16string GetClipboardText() {
    GtkClipboard* cb = Clipboard();
    if (!cb) return {};
    gchar* text;
    {
        // The block lives only across the wait, whose nested loop could otherwise deliver input to
        // widget trees while this call is still under way.
        ScopedInputBlock block;
        text = gtk_clipboard_wait_for_text(cb);
    }
    if (!text) return {};
    std::u16string wide = Utf8ToWide(text);
    g_free(text);
    return wide;
}

void StoreClipboard() {
    if (GtkClipboard* cb = Clipboard()) gtk_clipboard_store(cb);
}

} // namespace duic
