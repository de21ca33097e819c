/*
 * Runs a modal native file chooser limited to images or archives, whose extensions match in any
 * letter case, and returns the chosen path, or nothing when cancelled or when the parent window is
 * destroyed meanwhile.
 */
#include "app/services/AttachmentPicker.h"

#include <gtk/gtk.h>

#include <span>

namespace obpublic {

// Turns each ASCII letter into a bracket of both cases and keeps other characters as they are:
// ".Png" gives "*.[pP][nN][gG]".
std::string AnyCasePattern(std::string_view extension) {
    std::string pattern = "*";
    for (const char c : extension) {
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
        const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
        if (lower == upper)
            pattern += c;
        else
            pattern += std::string("[") + lower + upper + "]";
    }
    return pattern;
}

std::optional<std::string> PickAttachment(GtkWindow* parent, AttachmentKind kind) {
    static constexpr const char* kImages[] = {".png", ".jpg", ".jpeg", ".gif"};
    static constexpr const char* kArchives[] = {".zip", ".rar", ".7z"};
    // Any kind other than Archive gets the image list.
    std::span<const char* const> extensions = kImages;
    if (kind == AttachmentKind::Archive) extensions = kArchives;
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(nullptr, parent, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    GtkFileFilter* filter = gtk_file_filter_new();
    // The filter's name is what it matches, as in "*.png; *.jpg; *.jpeg; *.gif".
    std::string name;
    for (const char* extension : extensions) {
        gtk_file_filter_add_pattern(filter, AnyCasePattern(extension).c_str());
        name += (name.empty() ? "*" : "; *") + std::string(extension);
    }
    gtk_file_filter_set_name(filter, name.c_str());
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
    // The parent may be destroyed while the chooser runs (with the main window, at a quit):
    // the chooser then ends without a file.
    struct Watch {
        GtkFileChooserNative* chooser;
        bool parentGone = false;
    } watch{chooser};
    // The destroy handler hides the chooser so gtk_native_dialog_run returns, and marks the parent
    // gone so no file is taken; watch lives on this frame for the whole run.
    const gulong handler =
        parent ? g_signal_connect_swapped(parent, "destroy", G_CALLBACK(+[](Watch* w) {
                                              w->parentGone = true;
                                              gtk_native_dialog_hide(GTK_NATIVE_DIALOG(w->chooser));
                                          }),
                                          &watch)
               : 0;
    const int response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser));
    // Disconnects only while the parent still stands, so the handler cannot reach watch once this
    // frame returns.
    if (handler && !watch.parentGone) g_signal_handler_disconnect(parent, handler);
    std::optional<std::string> chosen;
    if (response == GTK_RESPONSE_ACCEPT && !watch.parentGone) {
        if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
            chosen = file;
            g_free(file);
        }
    }
    g_object_unref(chooser);
    return chosen;
}

} // namespace obpublic
