#include "view/ShellActions.h"

#include "config/Language.h"
#include "duic/core/Hooks.h"
#include "platform/FileTime.h"
#include "platform/Log.h"
#include "platform/PathCodec.h"
#include "platform/Utf.h"
#include "view/AtomicFileWriter.h"
#include "view/ExportWriter.h"
#include "view/FileManagerBus.h"
#include "view/FileMove.h"
#include "view/FileUris.h"
#include "view/MoveProgress.h"
#include "view/model/ResultModel.h"

#include <gio/gio.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <thread>

namespace {

// What a user reads for a path: bytes that are not UTF-8 show as U+FFFD.
std::u16string Shown(std::u16string_view path) {
    return platform::ReplaceLoneSurrogates(path);
}

std::u16string_view NameOf(std::u16string_view path) {
    const size_t slash = path.rfind(u'/');
    return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

std::string RealPath(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return {};
    std::string out(real);
    free(real);
    return out;
}

std::string JoinPath(const std::string& folder, std::string_view name) {
    std::string out = folder;
    if (out.empty() || out.back() != '/') out += '/';
    out += name;
    return out;
}

// "…" or "..." off a menu text, for a dialog title.
std::u16string WithoutEllipsis(std::u16string text) {
    if (text.ends_with(u"\u2026"))
        text.pop_back();
    else if (text.ends_with(u"..."))
        text.resize(text.size() - 3);
    return text;
}

} // namespace

ShellActions::ShellActions(ResultModel& model, duic::DesktopShell& shell)
    : m_model(model), m_shell(shell), m_self(std::make_shared<ShellActions*>(this)) {}

ShellActions::~ShellActions() = default;

std::optional<ShellActions::Focused> ShellActions::ReadFocused() const {
    std::lock_guard lock(m_model.rowMutex());
    // The file the user chose, and only while its row is listed.
    const int32_t listed = m_model.ListedFocusedRow();
    if (listed < 0) return std::nullopt;
    const uint32_t r = static_cast<uint32_t>(listed);
    const RowStore& store = m_model.store();
    Focused focused;
    focused.row = r;
    focused.volume = store.rows[r].volumeIndex;
    const RowRecord& record = store.rows[r];
    focused.identity.inode = store.FileReferenceOf(r);
    focused.identity.size = store.SizeOf(r);
    focused.identity.lastWriteTime = record.lastWriteTime;
    focused.identity.isDirectory = record.isDirectory;
    focused.path = store.GetFullPath(r);
    focused.folder = store.RowDirectory(r);
    return focused;
}

std::vector<std::u16string> ShellActions::SelectedFullPaths() const {
    std::vector<std::u16string> paths;
    if (auto focused = ReadFocused()) paths.push_back(std::move(focused->path));
    return paths;
}

void ShellActions::ReportError(const char* key, std::u16string_view path, const std::string& reason) {
    std::u16string detail = Shown(path);
    if (!reason.empty()) {
        detail += u'\n';
        detail += Utf8ToWide(reason);
    }
    m_shell.ShowError(Tr(key), detail);
}

bool ShellActions::Launch(const std::string& uri, std::string& error) {
    if (!launchUri) return m_shell.OpenUri(uri, duic::UriPolicy::LocalFiles, error);
    GAppLaunchContext* context = m_shell.CreateLaunchContext();
    const bool ok = launchUri(uri, context, error);
    if (context) g_object_unref(context);
    return ok;
}

void ShellActions::OpenSelected() {
    const auto focused = ReadFocused();
    if (!focused) return;
    std::string error;
    if (!Launch(FileUri(focused->path), error)) ReportError("act_open_failed", focused->path, error);
}

void ShellActions::OpenSelectedFolder() {
    const auto focused = ReadFocused();
    if (!focused) return;
    const std::u16string folder = focused->folder.empty() ? u"/" : focused->folder;
    std::weak_ptr<ShellActions*> self = m_self;
    CallFileManager("ShowItems", {FileUri(focused->path)}, m_shell.StartupId(),
                    [self, folder](bool ok, const std::string& error) {
                        if (ok) return;
                        const auto alive = self.lock();
                        if (!alive) return;
                        platform::DebugLog("[QHV][View] ShowItems failed: " + error + "\n");
                        // Without a file manager that selects, the folder alone.
                        ShellActions* actions = *alive;
                        std::string launchError;
                        if (!actions->Launch(FileUri(folder), launchError))
                            actions->ReportError("act_open_failed", folder, launchError);
                    });
}

void ShellActions::ShowProperties() {
    const auto focused = ReadFocused();
    if (!focused) return;
    std::weak_ptr<ShellActions*> self = m_self;
    const std::u16string path = focused->path;
    CallFileManager("ShowItemProperties", {FileUri(path)}, m_shell.StartupId(),
                    [self, path](bool ok, const std::string& error) {
                        if (ok) return;
                        const auto alive = self.lock();
                        if (!alive) return;
                        platform::DebugLog("[QHV][View] ShowItemProperties failed: " + error + "\n");
                        (*alive)->ReportError("act_properties_failed", path, {});
                    });
}

void ShellActions::CopyFilesToClipboard() {
    const std::vector<std::u16string> paths = SelectedFullPaths();
    if (paths.empty()) return;
    m_shell.SetClipboardFiles(MakeClipboardFileList(paths));
}

void ShellActions::CopyFullPaths() {
    const auto focused = ReadFocused();
    if (focused && duic::SetClipboardTextHook) duic::SetClipboardTextHook(Shown(focused->path));
}

void ShellActions::CopyFolderPaths() {
    const auto focused = ReadFocused();
    if (focused && duic::SetClipboardTextHook) duic::SetClipboardTextHook(Shown(focused->folder));
}

bool ShellActions::StillOnDisk(const Focused& focused) {
    const std::string path = platform::WideToPath(focused.path);
    struct statx look {};
    if (FileIdentity::Look(path, look) && focused.identity.Matches(look)) return true;
    struct stat now {};
    const bool exists = lstat(path.c_str(), &now) == 0;
    const int code = errno;
    ReportError("act_stale", focused.path, exists ? std::string() : std::string(g_strerror(code)));
    Resync(focused, exists ? &now : nullptr);
    return false;
}

void ShellActions::Resync(const Focused& focused, const struct stat* now) {
    // What the lost notifications would have said: the row's file left its path, and
    // whatever is there now arrived.
    FileChangeInfo gone;
    gone.reason = 1;
    gone.volumeIndex = focused.volume == kNoVolume ? -1 : focused.volume;
    gone.fileReference = focused.identity.inode;
    gone.path = focused.path;
    gone.name = std::u16string(NameOf(focused.path));
    m_model.OnFileChanged(gone);
    if (!now) return;
    FileChangeInfo arrived = gone;
    arrived.reason = 2;
    arrived.fileReference = now->st_ino;
    arrived.isDirectory = S_ISDIR(now->st_mode);
    arrived.size = arrived.isDirectory ? 0 : static_cast<uint64_t>(now->st_size);
    arrived.lastWriteTime = platform::FileTimeFromUnix(now->st_mtim.tv_sec, now->st_mtim.tv_nsec);
    uint32_t attributes = arrived.isDirectory ? 0x10u : 0u;
    if (!(now->st_mode & 0222)) attributes |= 0x01;
    if (arrived.name.starts_with(u'.')) attributes |= 0x02;
    if (S_ISLNK(now->st_mode)) attributes |= 0x400;
    arrived.attributes = attributes ? attributes : 0x80;
    m_model.OnFileChanged(arrived);
}

void ShellActions::MoveSelectedTo() {
    auto focused = ReadFocused();
    if (!focused) return;
    focused->identity.NoteBirthTime(platform::WideToPath(focused->path));
    const auto chosen = m_shell.ChooseFolder(Tr("ctx_move_to"));
    if (!chosen || chosen->empty()) return;
    if (!StillOnDisk(*focused)) return;

    const std::string source = platform::WideToPath(focused->path);
    const std::string name = source.substr(source.rfind('/') + 1);
    const std::string sourceFolder = RealPath(source.substr(0, source.rfind('/') + 1));
    const std::string destination = RealPath(*chosen);
    if (destination.empty()) {
        const std::string reason = g_strerror(errno);
        ReportError("act_move_failed", platform::PathToWide(*chosen), reason);
        return;
    }
    // Compared as folders, not as paths: through a bind mount the file itself would be the
    // "existing item" that a confirmed replace removes.
    if (SameFolder(destination, sourceFolder)) return; // already there
    struct stat st {};
    if (lstat(source.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        const std::string self = JoinPath(sourceFolder, name);
        if (destination == self || destination.starts_with(self + "/")) {
            ReportError("act_move_into_itself", focused->path, {});
            return;
        }
    }

    const std::string target = JoinPath(*chosen, name);
    // Two names of one file: a rename between them changes nothing, and replacing one by the
    // other would remove a name of the very file moved.
    const auto sameFile = [&] {
        m_shell.ShowError(Tr("act_move_same_file"),
                          Shown(focused->path) + u"\n" + Shown(platform::PathToWide(target)));
    };
    if (SameFile(source, target)) {
        sameFile();
        return;
    }
    const bool copies = MoveCopies(source, target);
    const MoveShown shownMove{Shown(NameOf(focused->path)), Shown(platform::PathToWide(*chosen))};
    GError* failure = nullptr;
    MoveReport report;
    const auto attempt = [&](const FileIdentity* replaces) {
        if (copies) return MoveAcross(source, *focused, target, replaces, shownMove, &failure, &report);
        return MoveItem(source, focused->identity, target, replaces, &failure, &report);
    };
    // A copy is not started only to find the name taken: the question comes first.
    const bool taken = copies && lstat(target.c_str(), &st) == 0;
    bool moved = !taken && attempt(nullptr);
    bool asked = false;
    if (taken || (!moved && g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_EXISTS))) {
        g_clear_error(&failure);
        // Replacing is the user's call, never ours, and only of the item the question names:
        // the move looks at both ends again, as anything may happen to them while it is open.
        const FileIdentity shown = FileIdentity::At(target);
        asked = true;
        if (m_shell.Confirm(Tr("act_move_replace"), Shown(platform::PathToWide(target))))
            moved = attempt(&shown);
    }
    if (!moved && failure && !g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        const auto fault = static_cast<MoveFault>(failure->domain == MoveFaultQuark() ? failure->code : 0);
        if (g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_WOULD_RECURSE)) {
            ReportError("act_move_other_drive", focused->path, {});
        } else if (g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_WRONG_ETAG)) {
            // Written to while it was copied: kept where it is, with its row brought up to date.
            ReportError("act_stale", focused->path, {});
            struct stat now {};
            Resync(*focused, lstat(source.c_str(), &now) == 0 ? &now : nullptr);
        } else if (asked && g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_EXISTS)) {
            ReportError("act_move_target_changed", platform::PathToWide(target), {});
        } else if (fault == MoveFault::SameFile) {
            sameFile();
        } else if (fault == MoveFault::AppendOnlyFolder) {
            ReportError("act_move_append_only", platform::PathToWide(*chosen), {});
        } else if ((fault == MoveFault::KeptAside || fault == MoveFault::ReplacedKept) &&
                   !report.keptAside.empty()) {
            // Never lost without a word: where the item that was to be replaced is now.
            ReportError(fault == MoveFault::ReplacedKept ? "act_move_replaced_kept" : "act_move_kept_aside",
                        platform::PathToWide(report.keptAside), failure->message);
        } else if (report.replacedAnyway) {
            ReportError("act_move_replaced_not_removed", focused->path, failure->message);
        } else {
            ReportError("act_move_failed", focused->path, failure->message);
        }
    }
    g_clear_error(&failure);
    // The moved row changes when its notification arrives.
    m_model.RestartSearch();
}

bool ShellActions::MoveAcross(const std::string& source, const Focused& focused, const std::string& target,
                              const FileIdentity* replaces, const MoveShown& shown, GError** failure,
                              MoveReport* report) {
    MoveProgress progress;
    bool moved = false;
    const auto move = [&] {
        moved = MoveItem(source, focused.identity, target, replaces, failure, report, &progress);
        progress.Finish();
    };
    std::thread worker;
    try {
        worker = std::thread(move);
    } catch (const std::system_error& e) {
        platform::DebugLog(std::string("[QHV][View] no thread for the move: ") + e.what() + "\n");
        move(); // here, as it ran before it had a thread of its own
        return moved;
    }
    if (showProgress) showProgress(shown, progress);
    worker.join();
    return moved;
}

void ShellActions::DeleteSelectedToRecycleBin() {
    auto focused = ReadFocused();
    if (!focused) return;
    focused->identity.NoteBirthTime(platform::WideToPath(focused->path));
    // The trash asks nothing itself.
    if (!m_shell.Confirm(Tr("act_delete_confirm"), Shown(focused->path))) return;
    if (!StillOnDisk(*focused)) return;

    GFile* file = g_file_new_for_path(platform::WideToPath(focused->path).c_str());
    GError* failure = nullptr;
    const bool trashed = g_file_trash(file, nullptr, &failure);
    g_object_unref(file);
    if (!trashed) {
        // No trash on that volume: say so; deleting for good instead is not ours to decide.
        const bool unsupported = g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED);
        ReportError(unsupported ? "act_trash_unsupported" : "act_delete_failed", focused->path,
                    failure ? failure->message : "");
        g_clear_error(&failure);
        return;
    }

    // The rows may have been reloaded while the question was open: only a row that still
    // is this file leaves the list; any other waits for the change notification.
    const Focused& f = *focused;
    const uint32_t row = f.row;
    m_model.MarkDeleted(std::span<const uint32_t>(&row, 1), [&](uint32_t r) {
        const RowStore& store = m_model.store();
        const RowRecord& record = store.rows[r];
        return record.volumeIndex == f.volume && store.FileReferenceOf(r) == f.identity.inode &&
               store.FullPathEquals(r, f.path);
    });
    if (onInvalidate) onInvalidate();
}

void ShellActions::ExportResults(bool csv) {
    std::vector<uint32_t> rows;
    uint64_t epoch;
    {
        std::lock_guard lock(m_model.rowMutex());
        rows.assign(m_model.visible().begin(), m_model.visible().end());
        epoch = m_model.storeEpoch();
    }
    if (rows.empty()) return;

    duic::SaveFileRequest request;
    request.title = WithoutEllipsis(Tr(csv ? "ctx_export_csv" : "ctx_export_txt"));
    request.currentName = csv ? u"hopvane_export.csv" : u"hopvane_export.txt";
    request.filterName = csv ? u"CSV (*.csv)" : u"Text (*.txt)";
    request.filterPattern = csv ? "*.csv" : "*.txt";
    request.allFilterName = u"All";
    const auto chosen = m_shell.ChooseSaveFile(request);
    if (!chosen || chosen->empty()) return;
    const std::string path = WithDefaultExtension(*chosen, csv ? "csv" : "txt");
    const std::u16string shownPath = Shown(platform::PathToWide(path));
    const AtomicFileWriter::Concerns concerns = AtomicFileWriter::Inspect(path);
    struct stat st {};
    if (!concerns.foreignLink.empty()) {
        // Anyone may have put it there: whatever it names is not the user's to replace.
        m_shell.ShowError(Tr("act_export_failed"),
                          shownPath + u"\n" + AtomicFileWriter::ForeignLinkText(concerns.foreignLink));
        return;
    }
    if (concerns.notAFile) {
        // Only a file is replaced: writing over a device or a pipe is never what was meant.
        m_shell.ShowError(Tr("act_export_failed"), shownPath + u"\n" + Tr("act_export_not_a_file"));
        return;
    }
    if (concerns.any()) {
        // The chooser's question said nothing of these.
        std::u16string question;
        if (concerns.notYours) question += Tr("act_export_not_yours") + u" ";
        if (concerns.readOnly) question += Tr("act_export_read_only") + u" ";
        if (concerns.linked) question += Tr("act_export_linked") + u" ";
        question += Tr("act_export_replace_anyway");
        if (!m_shell.Confirm(question, shownPath)) return;
    } else if (path != *chosen && lstat(path.c_str(), &st) == 0 &&
               !m_shell.Confirm(Tr("act_export_replace"), shownPath)) {
        // The chooser asked about the name typed, not about the one with the extension added.
        return;
    }

    const ExportOutcome outcome = ExportVisibleRows(m_model, std::move(rows), epoch, csv, path);
    if (!outcome.ok)
        m_shell.ShowError(Tr("act_export_failed"), shownPath + u"\n" + Utf8ToWide(outcome.error));
}
