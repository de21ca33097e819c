/*
 * Carries out DesktopShell requests on GTK: modal message boxes, native file choosers, files on
 * the CLIPBOARD selection and launch timestamps. Every dialog takes its transient window from
 * Parent() and runs through RunMessage or RunChooser. A destroy handler on the parent sets
 * m_parentGone and hides a running chooser; each entry point checks that flag before showing
 * anything and both run functions check it again afterwards, so a gone parent turns answers into
 * No or no path. m_lastFolder is shared by both choosers, so each opens where the previous one
 * ended.
 */
#include "duic/platform/gtk/GtkDesktopShell.h"

#include "duic/platform/gtk/MessageLoop.h"
#include "platform/Utf.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace duic {

namespace {

// Passed as the info of each clipboard target and handed back to GetClipboardFiles, which picks
// the bytes to serve by it.
enum TargetInfo : guint { kCopiedFiles, kUriList, kText };

// Called by GTK when another program asks for one of the targets; data is the copy made in
// SetClipboardFiles. The two file targets are served as raw 8-bit bytes under the requested
// target, while kText and any other info get the text field.
void GetClipboardFiles(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
    const auto* files = static_cast<const ClipboardFileList*>(data);
    const std::string* bytes = info == kCopiedFiles ? &files->gnomeCopiedFiles
                               : info == kUriList   ? &files->uriList
                                                    : nullptr;
    if (bytes)
        gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                               reinterpret_cast<const guchar*>(bytes->data()),
                               static_cast<gint>(bytes->size()));
    else
        gtk_selection_data_set_text(selection, files->text.data(), static_cast<gint>(files->text.size()));
}

// GTK calls this when the clipboard stops holding our data, which ends the life of the heap copy.
void ClearClipboardFiles(GtkClipboard*, gpointer data) {
    delete static_cast<ClipboardFileList*>(data);
}

guint32 EventTime() {
    // Zero (GDK_CURRENT_TIME) when no event is being handled; only on an X11 display is there a
    // fallback.
    guint32 time = gtk_get_current_event_time();
    GdkDisplay* display = gdk_display_get_default();
    // Menu actions run after their event: the display's last user time stands in.
    if (time == GDK_CURRENT_TIME && display && GDK_IS_X11_DISPLAY(display))
        time = gdk_x11_display_get_user_time(display);
    return time;
}

// For "/tmp/report.txt" this gives "/tmp"; the glib string is copied into the result and then
// freed.
std::string FolderOf(const char* file) {
    gchar* folder = g_path_get_dirname(file);
    std::string out(folder);
    g_free(folder);
    return out;
}

} // namespace

GtkDesktopShell::GtkDesktopShell(GtkWindow* parent) {
    SetParent(parent);
}

// Disconnecting the destroy handler here keeps the parent from calling OnParentDestroyed with a
// shell that no longer exists.
GtkDesktopShell::~GtkDesktopShell() {
    SetParent(nullptr);
}

void GtkDesktopShell::SetParent(GtkWindow* parent) {
    // m_parent is null after OnParentDestroyed, so nothing is disconnected from a destroyed
    // window; setting a new parent also clears m_parentGone, letting dialogs show again.
    if (m_parent) g_signal_handler_disconnect(m_parent, m_parentWatch);
    m_parent = parent;
    m_parentWatch = 0;
    m_parentGone = false;
    if (parent)
        m_parentWatch =
            g_signal_connect(parent, "destroy", G_CALLBACK(&GtkDesktopShell::OnParentDestroyed), this);
}

void GtkDesktopShell::OnParentDestroyed(GtkWidget*, GtkDesktopShell* self) {
    self->m_parent = nullptr;
    self->m_parentWatch = 0;
    self->m_parentGone = true;
    // Boxes are destroyed with their parent; a chooser is ended here.
    if (self->m_chooser) gtk_native_dialog_hide(GTK_NATIVE_DIALOG(self->m_chooser));
}

GtkWindow* GtkDesktopShell::Parent() const {
    // Over a dialog (or a box) running its loop the box belongs to that window: made for the
    // window below, the window manager would let a click on the dialog raise it over the box,
    // and the box's grab would leave the dialog deaf to the mouse.
    if (GtkWidget* running = InnermostLoopWindow()) return GTK_WINDOW(running);
    if (m_parent) return m_parent;
    GtkWindow* active = nullptr;
    GList* windows = gtk_window_list_toplevels();
    // Without a break, the last active window in the list is the one kept; with none active the
    // dialog gets no parent.
    for (GList* w = windows; w; w = w->next)
        if (gtk_window_is_active(GTK_WINDOW(w->data))) active = GTK_WINDOW(w->data);
    g_list_free(windows);
    return active;
}

int GtkDesktopShell::RunMessage(int type, int buttons, std::u16string_view message,
                                std::u16string_view detail, std::u16string_view title) {
    // GTK_RESPONSE_NONE matches neither YES nor OK, so Confirm and ShowBox return false without
    // anything being shown.
    if (m_parentGone) return GTK_RESPONSE_NONE;
    const std::string primary = WideToUtf8(message);
    GtkWidget* dialog = gtk_message_dialog_new(
        Parent(), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        static_cast<GtkMessageType>(type), static_cast<GtkButtonsType>(buttons), "%s", primary.c_str());
    if (!detail.empty()) {
        const std::string secondary = WideToUtf8(detail);
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", secondary.c_str());
    }
    if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), WideToUtf8(title).c_str());
    // Held across the run: the box may be destroyed with its parent meanwhile.
    g_object_ref(dialog);
    bool destroyed = false;
    const gulong watch = g_signal_connect_swapped(dialog, "destroy",
                                                  G_CALLBACK(+[](bool* flag) { *flag = true; }), &destroyed);
    int response;
    {
        // A box asked for while this one runs goes above it.
        LoopWindowScope running(dialog);
        response = gtk_dialog_run(GTK_DIALOG(dialog));
    }
    // If the dialog was destroyed during the run, the widget is already gone: only the extra
    // reference is dropped, and no answer counts.
    if (destroyed) {
        g_object_unref(dialog);
        return GTK_RESPONSE_NONE;
    }
    g_signal_handler_disconnect(dialog, watch);
    gtk_widget_destroy(dialog);
    g_object_unref(dialog);
    // An answer given after the parent went away during the run still counts as none.
    return m_parentGone ? GTK_RESPONSE_NONE : response;
}

bool GtkDesktopShell::RunChooser(GtkFileChooserNative* chooser) {
    // The chooser is published for the length of the run so that OnParentDestroyed can hide it,
    // which ends gtk_native_dialog_run; a run ended that way then fails the m_parentGone test
    // below.
    m_chooser = chooser;
    const int response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser));
    m_chooser = nullptr;
    return response == GTK_RESPONSE_ACCEPT && !m_parentGone;
}

bool GtkDesktopShell::Confirm(std::u16string_view message, std::u16string_view detail) {
    return RunMessage(GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO, message, detail) == GTK_RESPONSE_YES;
}

void GtkDesktopShell::ShowError(std::u16string_view message, std::u16string_view detail) {
    RunMessage(GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, message, detail);
}

bool GtkDesktopShell::ShowBox(BoxIcon icon, std::u16string_view caption, std::u16string_view text) {
    if (icon == BoxIcon::Question)
        return RunMessage(GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO, text, {}, caption) == GTK_RESPONSE_YES;
    const int type = icon == BoxIcon::Warning ? GTK_MESSAGE_WARNING
                     : icon == BoxIcon::Error ? GTK_MESSAGE_ERROR
                                              : GTK_MESSAGE_INFO;
    return RunMessage(type, GTK_BUTTONS_OK, text, {}, caption) == GTK_RESPONSE_OK;
}

// The program's working folder is its data folder: a chooser starts where the user keeps
// files, or where the last one ended.
std::string GtkDesktopShell::StartFolder(bool documents) const {
    // The last chooser's result takes precedence over both defaults. Passing documents=true tries
    // the user's Documents folder if it exists as a directory, and otherwise uses the home folder.
    // ChooseFolder passes false, so its first run opens in the home folder.
    if (!m_lastFolder.empty()) return m_lastFolder;
    const char* folder = documents ? g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS) : nullptr;
    return folder && g_file_test(folder, G_FILE_TEST_IS_DIR) ? folder : g_get_home_dir();
}

std::optional<std::string> GtkDesktopShell::ChooseFolder(std::u16string_view title) {
    if (m_parentGone) return std::nullopt;
    const std::string text = WideToUtf8(title);
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        text.c_str(), Parent(), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    // Never the program's working folder, its data folder: a Select there at once would move
    // the user's file among the program's own.
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), StartFolder(false).c_str());
    std::optional<std::string> chosen;
    if (RunChooser(chooser)) {
        if (gchar* folder = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
            chosen = folder;
            // A chosen folder is remembered as itself, whereas ChooseSaveFile remembers the folder
            // that holds the chosen file.
            m_lastFolder = folder;
            g_free(folder);
        }
    }
    g_object_unref(chooser);
    return chosen;
}

std::optional<std::string> GtkDesktopShell::ChooseSaveFile(const SaveFileRequest& request) {
    if (m_parentGone) return std::nullopt;
    const std::string title = WideToUtf8(request.title);
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(title.c_str(), Parent(), GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    // GTK asks before replacing an existing file, so a returned path is one the user agreed to
    // write.
    gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);

    GtkFileFilter* typed = gtk_file_filter_new();
    gtk_file_filter_set_name(typed, WideToUtf8(request.filterName).c_str());
    gtk_file_filter_add_pattern(typed, request.filterPattern.c_str());
    gtk_file_chooser_add_filter(files, typed);
    GtkFileFilter* all = gtk_file_filter_new();
    gtk_file_filter_set_name(all, WideToUtf8(request.allFilterName).c_str());
    gtk_file_filter_add_pattern(all, "*");
    gtk_file_chooser_add_filter(files, all);

    gtk_file_chooser_set_current_folder(files, StartFolder(true).c_str());
    gtk_file_chooser_set_current_name(files, WideToUtf8(request.currentName).c_str());

    std::optional<std::string> chosen;
    if (RunChooser(chooser)) {
        if (gchar* file = gtk_file_chooser_get_filename(files)) {
            chosen = file;
            m_lastFolder = FolderOf(file);
            g_free(file);
        }
    }
    g_object_unref(chooser);
    return chosen;
}

void GtkDesktopShell::SetClipboardFiles(const ClipboardFileList& files) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return;
    GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add(list, gdk_atom_intern_static_string("x-special/gnome-copied-files"), 0, kCopiedFiles);
    gtk_target_list_add(list, gdk_atom_intern_static_string("text/uri-list"), 0, kUriList);
    gtk_target_list_add_text_targets(list, kText);
    gint count = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
    gtk_target_list_unref(list);
    // A heap copy lets the caller's list go out of scope; on success the clipboard owns it until
    // ClearClipboardFiles, and on failure it is deleted here.
    auto* data = new ClipboardFileList(files);
    if (gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(count), GetClipboardFiles,
                                    ClearClipboardFiles, data))
        gtk_clipboard_set_can_store(clipboard, nullptr, 0); // a clipboard manager keeps it after we exit
    else
        delete data;
    gtk_target_table_free(targets, count);
}

std::string GtkDesktopShell::StartupId() {
    // An event time of 12345 gives "_TIME12345"; with no event and no X11 display the number is 0.
    return "_TIME" + std::to_string(EventTime());
}

GAppLaunchContext* GtkDesktopShell::CreateLaunchContext() {
    GdkDisplay* display = gdk_display_get_default();
    // Returns null without a display; otherwise the context carries the same event timestamp that
    // StartupId uses.
    if (!display) return nullptr;
    GdkAppLaunchContext* context = gdk_display_get_app_launch_context(display);
    gdk_app_launch_context_set_timestamp(context, EventTime());
    return G_APP_LAUNCH_CONTEXT(context);
}

} // namespace duic
