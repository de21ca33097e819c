/*
 * Sets every window's default icon by name when the current icon theme has it, else from the file
 * FindAppIconFile finds.
 */
#include "app/WindowIcon.h"

#include "view/AppIcon.h"

#include <gtk/gtk.h>

bool InstallDefaultWindowIcon() {
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    if (theme && gtk_icon_theme_has_icon(theme, kAppIconName)) {
        gtk_window_set_default_icon_name(kAppIconName);
        return true;
    }
    const std::string file = FindAppIconFile(48);
    return !file.empty() && gtk_window_set_default_icon_from_file(file.c_str(), nullptr);
}
