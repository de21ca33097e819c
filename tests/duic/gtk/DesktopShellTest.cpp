#include "duic/platform/gtk/GtkDesktopShell.h"
#include "duic/platform/gtk/MessageLoop.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace {

bool StartGtk() {
    gdk_set_allowed_backends("x11");
    return gtk_init_check(nullptr, nullptr);
}

// Acts on the first open dialog of type T (besides the one given) as soon as it is shown, in
// place of the user. Returns the source, to be removed when no dialog came.
template <typename Act> guint AnswerDialog(GType type, Act act, GtkWidget* besides = nullptr) {
    struct Pending {
        GType type;
        std::function<void(GtkDialog*)> act;
        GtkWidget* besides;
    };
    return g_timeout_add_full(
        G_PRIORITY_DEFAULT, 20,
        [](gpointer data) -> gboolean {
            auto* pending = static_cast<Pending*>(data);
            GList* windows = gtk_window_list_toplevels();
            GtkWidget* found = nullptr;
            for (GList* w = windows; w; w = w->next)
                if (G_TYPE_CHECK_INSTANCE_TYPE(w->data, pending->type) && w->data != pending->besides &&
                    gtk_widget_get_mapped(GTK_WIDGET(w->data)))
                    found = GTK_WIDGET(w->data);
            g_list_free(windows);
            if (!found) return G_SOURCE_CONTINUE;
            pending->act(GTK_DIALOG(found));
            return G_SOURCE_REMOVE;
        },
        new Pending{type, act, besides}, [](gpointer data) { delete static_cast<Pending*>(data); });
}

// A file chooser checks the chosen name before it answers and ignores an answer while its
// folder loads: accept again until it has gone.
void AcceptSoon(GtkDialog* dialog) {
    g_timeout_add(
        200,
        [](gpointer d) -> gboolean {
            if (!gtk_widget_get_visible(GTK_WIDGET(d))) {
                g_object_unref(d);
                return G_SOURCE_REMOVE;
            }
            gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
            return G_SOURCE_CONTINUE;
        },
        g_object_ref(dialog));
}

std::string ClipboardBytes(const char* target) {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    GtkSelectionData* data = gtk_clipboard_wait_for_contents(clipboard, gdk_atom_intern(target, FALSE));
    if (!data) return "<none>";
    gint length = 0;
    const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
    std::string out(reinterpret_cast<const char*>(bytes), length > 0 ? length : 0);
    gtk_selection_data_free(data);
    return out;
}

// The clipboard is shared by the display's programs: every clipboard case runs here.
TEST(GtkDesktopShell, PutsFileListsOnTheClipboard) {
    if (!StartGtk()) GTEST_SKIP() << "no display";
    duic::GtkDesktopShell shell;
    const duic::ClipboardFileList files{"copy\nfile:///tmp/a%20b%25%FF", "file:///tmp/a%20b%25%FF\r\n",
                                        "/tmp/a b%\xEF\xBF\xBD"};
    shell.SetClipboardFiles(files);
    EXPECT_EQ(ClipboardBytes("x-special/gnome-copied-files"), files.gnomeCopiedFiles);
    EXPECT_EQ(ClipboardBytes("text/uri-list"), files.uriList);
    gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    EXPECT_STREQ(text, files.text.c_str());
    g_free(text);

    EXPECT_EQ(shell.StartupId().rfind("_TIME", 0), 0u);
    GAppLaunchContext* context = shell.CreateLaunchContext();
    EXPECT_NE(context, nullptr);
    if (context) g_object_unref(context);
}

TEST(GtkDesktopShell, QuestionsAndMessagesReturnTheAnswer) {
    if (!StartGtk()) GTEST_SKIP() << "no display";
    duic::GtkDesktopShell shell;
    for (const int response : {GTK_RESPONSE_YES, GTK_RESPONSE_NO, GTK_RESPONSE_DELETE_EVENT}) {
        std::string shown;
        AnswerDialog(GTK_TYPE_MESSAGE_DIALOG, [&](GtkDialog* dialog) {
            gchar* text = nullptr;
            g_object_get(dialog, "text", &text, nullptr);
            shown = text ? text : "";
            g_free(text);
            gtk_dialog_response(dialog, response);
        });
        EXPECT_EQ(shell.Confirm(u"Move it?", u"/tmp/x"), response == GTK_RESPONSE_YES);
        EXPECT_EQ(shown, "Move it?");
    }
    bool closed = false;
    AnswerDialog(GTK_TYPE_MESSAGE_DIALOG, [&](GtkDialog* dialog) {
        closed = true;
        gtk_dialog_response(dialog, GTK_RESPONSE_CLOSE);
    });
    shell.ShowError(u"Failed", u"because");
    EXPECT_TRUE(closed);
}

TEST(GtkDesktopShell, ChoosersGiveTheChosenPathAsBytes) {
    if (!StartGtk()) GTEST_SKIP() << "no display";
    testing_support::TempDir dir("hopchooser");
    duic::GtkDesktopShell shell;

    std::vector<std::string> filters;
    bool confirmsOverwrite = false;
    AnswerDialog(GTK_TYPE_FILE_CHOOSER_DIALOG, [&](GtkDialog* dialog) {
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        GSList* list = gtk_file_chooser_list_filters(chooser);
        for (GSList* f = list; f; f = f->next)
            filters.emplace_back(gtk_file_filter_get_name(GTK_FILE_FILTER(f->data)));
        g_slist_free(list);
        confirmsOverwrite = gtk_file_chooser_get_do_overwrite_confirmation(chooser);
        gtk_file_chooser_set_current_folder(chooser, dir.path().c_str());
        gtk_file_chooser_set_current_name(chooser, "list");
        AcceptSoon(dialog);
    });
    duic::SaveFileRequest request{u"Export", u"hopvane_export.csv", u"CSV (*.csv)", "*.csv", u"All"};
    const auto saved = shell.ChooseSaveFile(request);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(*saved, dir / "list");
    EXPECT_EQ(filters, (std::vector<std::string>{"CSV (*.csv)", "All"}));
    EXPECT_TRUE(confirmsOverwrite);

    AnswerDialog(GTK_TYPE_FILE_CHOOSER_DIALOG,
                 [&](GtkDialog* dialog) { gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL); });
    EXPECT_FALSE(shell.ChooseFolder(u"Move to").has_value());

    const std::string target = dir.MakeDir("target \xFF");
    AnswerDialog(GTK_TYPE_FILE_CHOOSER_DIALOG, [&](GtkDialog* dialog) {
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), target.c_str());
        AcceptSoon(dialog);
    });
    const auto folder = shell.ChooseFolder(u"Move to");
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(*folder, target);
}

// A box belongs to the innermost window running a loop that is shown (a dialog over the
// parent, a box already up), so that it cannot fall behind the window it blocks; else to the
// parent.
TEST(GtkDesktopShell, BoxesBelongToTheInnermostWindowRunningALoop) {
    if (!StartGtk()) GTEST_SKIP() << "no display";
    GtkWidget* parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_show(parent);
    duic::GtkDesktopShell shell(GTK_WINDOW(parent));
    // The window the next box of the shell belongs to.
    const auto boxOwner = [&shell](GtkWidget* besides) {
        GtkWindow* owner = nullptr;
        AnswerDialog(
            GTK_TYPE_MESSAGE_DIALOG,
            [&](GtkDialog* box) {
                owner = gtk_window_get_transient_for(GTK_WINDOW(box));
                gtk_dialog_response(box, GTK_RESPONSE_CLOSE);
            },
            besides);
        shell.ShowError(u"Failed", u"");
        return owner;
    };
    EXPECT_EQ(boxOwner(nullptr), GTK_WINDOW(parent));

    GtkWidget* dialog = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(parent));
    {
        duic::LoopWindowScope running(dialog);
        EXPECT_EQ(boxOwner(nullptr), GTK_WINDOW(parent)) << "the dialog is not shown yet";
        gtk_widget_show(dialog);
        EXPECT_EQ(boxOwner(nullptr), GTK_WINDOW(dialog));

        // Compared by address only: the first box is freed once its run ends.
        GtkWindow* first = nullptr;
        GtkWindow* firstOwner = nullptr;
        GtkWindow* secondOwner = nullptr;
        AnswerDialog(GTK_TYPE_MESSAGE_DIALOG, [&](GtkDialog* box) {
            first = GTK_WINDOW(box);
            firstOwner = gtk_window_get_transient_for(first);
            secondOwner = boxOwner(GTK_WIDGET(box));
            gtk_dialog_response(box, GTK_RESPONSE_CLOSE);
        });
        shell.ShowError(u"First", u"");
        EXPECT_EQ(firstOwner, GTK_WINDOW(dialog));
        EXPECT_EQ(secondOwner, first) << "a box over a box";

        gtk_widget_destroy(dialog);
        EXPECT_EQ(boxOwner(nullptr), GTK_WINDOW(parent)) << "the dialog has gone";
    }
    EXPECT_EQ(duic::InnermostLoopWindow(), nullptr);
    gtk_widget_destroy(parent);
}

// Counts the criticals of GLib, GDK and GTK while it lives: a call on a widget that has
// been freed shows as one.
class CriticalCount {
public:
    CriticalCount() {
        for (const char* domain : kDomains)
            m_handlers.push_back(g_log_set_handler(domain,
                                                   GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL),
                                                   &CriticalCount::Count, this));
    }
    ~CriticalCount() {
        for (size_t i = 0; i < m_handlers.size(); ++i) g_log_remove_handler(kDomains[i], m_handlers[i]);
    }
    CriticalCount(const CriticalCount&) = delete;
    CriticalCount& operator=(const CriticalCount&) = delete;

    int count = 0;

private:
    static constexpr const char* kDomains[] = {"GLib", "GLib-GObject", "Gdk", "Gtk"};
    static void Count(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer self) {
        ++static_cast<CriticalCount*>(self)->count;
        ADD_FAILURE() << domain << ": " << message;
    }
    std::vector<guint> m_handlers;
};

// The main window is destroyed while a box or chooser of it runs, as the signal handler
// does at SIGTERM: the box goes once, the chooser ends without a path, and nothing more is
// shown for the window that has gone.
TEST(GtkDesktopShell, DialogsEndWithTheirParentWindow) {
    if (!StartGtk()) GTEST_SKIP() << "no display";
    testing_support::TempDir dir("hopchooser");
    CriticalCount criticals;
    GtkWidget* parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_show(parent);
    duic::GtkDesktopShell shell(GTK_WINDOW(parent));
    AnswerDialog(GTK_TYPE_MESSAGE_DIALOG, [&](GtkDialog*) { gtk_widget_destroy(parent); });
    EXPECT_FALSE(shell.Confirm(u"Move it?", u"/tmp/x"));

    // Another window, gone while its chooser runs; the test keeps it allocated so that a
    // box made for it afterwards would show instead of reading freed memory.
    parent = GTK_WIDGET(g_object_ref_sink(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
    gtk_widget_show(parent);
    shell.SetParent(GTK_WINDOW(parent));
    AnswerDialog(GTK_TYPE_FILE_CHOOSER_DIALOG, [&](GtkDialog* dialog) {
        gtk_widget_destroy(parent);
        // Were it still there, the user would pick a folder.
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), dir.path().c_str());
        AcceptSoon(dialog);
    });
    EXPECT_FALSE(shell.ChooseFolder(u"Move to").has_value());

    // Whatever would show from now on is answered Yes at once.
    int shown = 0;
    const guint answer = g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
            GList* windows = gtk_window_list_toplevels();
            for (GList* w = windows; w; w = w->next)
                if (GTK_IS_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data))) {
                    ++*static_cast<int*>(data);
                    gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_YES);
                }
            g_list_free(windows);
            return G_SOURCE_CONTINUE;
        },
        &shown);
    EXPECT_FALSE(shell.Confirm(u"Replace it?", u"/tmp/x"));
    shell.ShowError(u"Failed", u"because");
    duic::SaveFileRequest request{u"Export", u"hopvane_export.csv", u"CSV (*.csv)", "*.csv", u"All"};
    EXPECT_FALSE(shell.ChooseSaveFile(request).has_value());
    g_source_remove(answer);
    EXPECT_EQ(shown, 0);
    g_object_unref(parent);
    EXPECT_EQ(criticals.count, 0);
}

} // namespace
