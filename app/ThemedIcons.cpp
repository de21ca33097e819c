/*
 * Finds a themed icon by names in order of preference.
 */
#include "app/ThemedIcons.h"

#include <gtk/gtk.h>

GdkPixbuf* LookupThemedIcon(const std::vector<std::string>& names, int pixelSize) {
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    if (!theme || names.empty() || pixelSize <= 0) return nullptr;
    std::vector<const char*> list;
    for (const std::string& n : names) list.push_back(n.c_str());
    // The names list must end with a null entry.
    list.push_back(nullptr);
    GtkIconInfo* info = gtk_icon_theme_choose_icon(theme, list.data(), pixelSize, GTK_ICON_LOOKUP_FORCE_SIZE);
    if (!info) return nullptr;
    GdkPixbuf* pixbuf = gtk_icon_info_load_icon(info, nullptr);
    // The pixbuf holds its own reference, which the caller releases.
    g_object_unref(info);
    return pixbuf;
}
