#include "app/services/AttachmentPicker.h"
#include "duic/platform/gtk/MessageLoop.h"
#include "tests/app/services/WebFixture.h"
#include "tests/support/TempDir.h"

#include <glib-unix.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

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

// The first shown top-level window of the type; null when there is none.
GtkWidget* ShownWindowOf(GType type) {
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w && !found; w = w->next)
        if (G_TYPE_CHECK_INSTANCE_TYPE(w->data, type) && gtk_widget_get_mapped(GTK_WIDGET(w->data)))
            found = GTK_WIDGET(w->data);
    g_list_free(windows);
    return found;
}

// The chooser opened from the program's loop, over a window; GTK's own error box is made to
// show over it (a folder that cannot be read); then SIGTERM comes, answered as the program
// answers it: its main window goes and the quit is asked for. 0 once the chooser and the
// program's loop have both ended; a process that stays is ended by the alarm instead.
int QuitWhileTheChoosersErrorBoxShows() {
    alarm(60);
    testing_support::TempDir dir("hoplocked");
    const std::string locked = dir.MakeDir("locked");
    chmod(dir.path().c_str(), 0755);
    chmod(locked.c_str(), 0);
    // GTK's box destroyed from outside while GTK runs it is destroyed again by GTK once freed,
    // which GTK reports as a critical.
    g_log_set_always_fatal(GLogLevelFlags(G_LOG_LEVEL_CRITICAL));
    // Made as root, the list of recent files the chooser reads (as somebody else GTK could
    // not make its folder).
    gtk_recent_manager_get_default();
    // Root reads any folder: the files are looked at as somebody else from here on.
    if (geteuid() == 0 && seteuid(65534) != 0) return 4;

    GtkWidget* owner = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_show(owner);
    g_unix_signal_add(
        SIGTERM,
        +[](gpointer window) -> gboolean {
            gtk_widget_destroy(GTK_WIDGET(window));
            duic::QuitMessageLoop(0);
            return G_SOURCE_REMOVE;
        },
        owner);
    struct Steps {
        std::string locked;
        bool folderSet = false;
    } steps{locked};
    g_timeout_add(
        20,
        +[](gpointer data) -> gboolean {
            auto& s = *static_cast<Steps*>(data);
            if (!s.folderSet) {
                if (GtkWidget* chooser = ShownWindowOf(GTK_TYPE_FILE_CHOOSER_DIALOG)) {
                    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), s.locked.c_str());
                    s.folderSet = true;
                }
                return G_SOURCE_CONTINUE;
            }
            if (!ShownWindowOf(GTK_TYPE_MESSAGE_DIALOG)) return G_SOURCE_CONTINUE;
            kill(getpid(), SIGTERM);
            return G_SOURCE_REMOVE;
        },
        &steps);
    struct Pick {
        GtkWidget* owner;
        bool ended = false;
        bool chosen = false;
    } pick{owner};
    g_idle_add(
        +[](gpointer data) -> gboolean {
            auto& p = *static_cast<Pick*>(data);
            p.chosen =
                obpublic::PickAttachment(GTK_WINDOW(p.owner), obpublic::AttachmentKind::Image).has_value();
            p.ended = true;
            return G_SOURCE_REMOVE;
        },
        &pick);
    const int code = duic::RunMessageLoop();
    if (seteuid(0) == 0) chmod(locked.c_str(), 0700);
    if (!steps.folderSet) return 5;
    if (!pick.ended) return 3;
    return code == 0 && !pick.chosen ? 0 : 2;
}

// GTK's own error box over the chooser (a folder it cannot read) runs a loop of its own,
// which the end of the chooser does not end: at a SIGTERM the windows went and the process
// stayed until somebody pressed OK in a box nobody saw. The quit ends it. In a child process
// of its own: the quit ends the loops of a process for good.
TEST(AttachmentPicker, TheProgramsQuitEndsGtksErrorBoxOverTheChooser) {
    if (!testing_support::StartServiceGtk()) GTEST_SKIP() << "no display";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(QuitWhileTheChoosersErrorBoxShows()), testing::ExitedWithCode(0), "");
}

} // namespace
