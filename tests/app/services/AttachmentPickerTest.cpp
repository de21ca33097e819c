#include "app/services/AttachmentPicker.h"
#include "tests/app/services/WebFixture.h"

#include <gtest/gtest.h>

namespace {

TEST(AttachmentPicker, PatternsMatchAnyLetterCase) {
    EXPECT_EQ(obpublic::AnyCasePattern(".png"), "*.[pP][nN][gG]");
    EXPECT_EQ(obpublic::AnyCasePattern(".7z"), "*.7[zZ]");
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_add_pattern(filter, obpublic::AnyCasePattern(".jpeg").c_str());
    for (const char* name : {"a.jpeg", "B.JPEG", "c.JpEg"}) {
        GtkFileFilterInfo info{GTK_FILE_FILTER_DISPLAY_NAME, nullptr, nullptr, name, nullptr};
        EXPECT_TRUE(gtk_file_filter_filter(filter, &info)) << name;
    }
    GtkFileFilterInfo other{GTK_FILE_FILTER_DISPLAY_NAME, nullptr, nullptr, "d.jpg", nullptr};
    EXPECT_FALSE(gtk_file_filter_filter(filter, &other));
    g_object_ref_sink(filter);
    g_object_unref(filter);
}

// The window the chooser belongs to goes while it runs (the program quits): the chooser
// ends without a file.
TEST(AttachmentPicker, EndsWithoutAFileWhenItsWindowGoes) {
    if (!testing_support::StartServiceGtk()) GTEST_SKIP() << "no display";
    GtkWidget* parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_show(parent);
    g_timeout_add(
        400,
        +[](gpointer window) {
            gtk_widget_destroy(static_cast<GtkWidget*>(window));
            return G_SOURCE_REMOVE;
        },
        parent);
    EXPECT_FALSE(obpublic::PickAttachment(GTK_WINDOW(parent), obpublic::AttachmentKind::Archive));
}

} // namespace
