/*
 * Finds and runs desktop thumbnailers to get preview images. LoadThumbnailers reads the
 * *.thumbnailer key files, and FindThumbnailer picks one for a content type from GuessContentType.
 * ThumbnailJob::Start expands that entry's Exec line, spawns it in a private folder and delivers
 * the decoded output through a callback. LoadCachedThumbnail checks the per-user thumbnail cache
 * first, reading PNG text chunks to test freshness. A heap Core, shared by a job and its
 * asynchronous wait, holds the process, timeout and folder; the wait's completion deletes it, and
 * the job's destructor only detaches from it.
 */
#include "duic/widgets/Thumbnailer.h"

#include "duic/widgets/PreviewFiles.h"
#include "platform/UserDirs.h"

#include <gio/gio.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace duic {

namespace {

// Lets unique_ptr release GLib-allocated strings with g_free.
struct GFreeDeleter {
    void operator()(void* p) const { g_free(p); }
};
using GString_ = std::unique_ptr<char, GFreeDeleter>;

// Canonicalizes the path against the current folder, then converts it to a file URI; empty when
// the conversion fails.
std::string AbsoluteUri(const std::string& path) {
    GString_ abs(g_canonicalize_filename(path.c_str(), nullptr));
    GString_ uri(g_filename_to_uri(abs.get(), nullptr, nullptr));
    return uri ? std::string(uri.get()) : std::string();
}

// Adds the usable entries of one thumbnailers folder to out. Names are sorted for a stable order,
// and seen is shared across folders, so the first folder read keeps a file name and later folders
// skip it. A folder that cannot be opened adds nothing.
void ReadEntries(const std::string& folder, std::set<std::string>& seen, std::vector<ThumbnailerEntry>& out) {
    GDir* dir = g_dir_open(folder.c_str(), 0, nullptr);
    if (!dir) return;
    std::vector<std::string> names;
    while (const char* n = g_dir_read_name(dir))
        if (g_str_has_suffix(n, ".thumbnailer")) names.emplace_back(n);
    g_dir_close(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (!seen.insert(name).second) continue;
        GKeyFile* kf = g_key_file_new();
        const std::string file = folder + "/" + name;
        if (g_key_file_load_from_file(kf, file.c_str(), G_KEY_FILE_NONE, nullptr)) {
            const char* group = "Thumbnailer Entry";
            GString_ exec(g_key_file_get_string(kf, group, "Exec", nullptr));
            GString_ tryExec(g_key_file_get_string(kf, group, "TryExec", nullptr));
            gsize count = 0;
            gchar** mimes = g_key_file_get_string_list(kf, group, "MimeType", &count, nullptr);
            // An entry needs a non-empty Exec and a MimeType list; mimes is null when the key is
            // missing, and g_strfreev below accepts null.
            bool usable = exec && *exec.get() && mimes;
            // A TryExec, when given and non-empty, must be found on PATH or the entry is dropped.
            if (usable && tryExec && *tryExec.get()) {
                GString_ found(g_find_program_in_path(tryExec.get()));
                usable = found != nullptr;
            }
            if (usable) {
                ThumbnailerEntry e;
                e.name = name;
                e.exec = exec.get();
                if (tryExec) e.tryExec = tryExec.get();
                for (gsize i = 0; i < count; ++i)
                    if (mimes[i][0]) e.mimeTypes.emplace_back(mimes[i]);
                out.push_back(std::move(e));
            }
            g_strfreev(mimes);
        }
        g_key_file_free(kf);
    }
}

} // namespace

// The basename and the first bytes go to GLib's guess; the content type is then mapped to a MIME
// type, and the raw type is returned when no mapping exists. Empty when no guess is made.
std::string GuessContentType(const std::string& path, std::string_view head) {
    GString_ base(g_path_get_basename(path.c_str()));
    GString_ type(
        g_content_type_guess(base.get(), reinterpret_cast<const guchar*>(head.data()), head.size(), nullptr));
    if (!type) return {};
    GString_ mime(g_content_type_get_mime_type(type.get()));
    return mime ? std::string(mime.get()) : std::string(type.get());
}

std::vector<ThumbnailerEntry> LoadThumbnailers() {
    std::vector<ThumbnailerEntry> out;
    std::set<std::string> seen;
    ReadEntries(std::string(g_get_user_data_dir()) + "/thumbnailers", seen, out);
    for (const gchar* const* d = g_get_system_data_dirs(); d && *d; ++d)
        ReadEntries(std::string(*d) + "/thumbnailers", seen, out);
    return out;
}

const ThumbnailerEntry* FindThumbnailer(const std::vector<ThumbnailerEntry>& entries,
                                        const std::string& contentType) {
    // An empty type matches nothing.
    if (contentType.empty()) return nullptr;
    // Exact names are tried over all entries before any subtype test, so an exact match in a later
    // entry beats a parent-type match in an earlier one.
    for (const ThumbnailerEntry& e : entries)
        if (std::find(e.mimeTypes.begin(), e.mimeTypes.end(), contentType) != e.mimeTypes.end()) return &e;
    for (const ThumbnailerEntry& e : entries)
        for (const std::string& m : e.mimeTypes)
            if (g_content_type_is_a(contentType.c_str(), m.c_str())) return &e;
    return nullptr;
}

std::optional<std::vector<std::string>> ExpandThumbnailerExec(const std::string& exec,
                                                              const std::string& path, const std::string& uri,
                                                              const std::string& output, int size) {
    gint argc = 0;
    gchar** argv = nullptr;
    // Fails on quoting errors and on an empty line, which GLib also reports as an error.
    if (!g_shell_parse_argv(exec.c_str(), &argc, &argv, nullptr)) return std::nullopt;
    std::vector<std::string> out;
    for (gint i = 0; i < argc; ++i) {
        const std::string_view arg = argv[i];
        std::string expanded;
        for (size_t k = 0; k < arg.size(); ++k) {
            // A '%' at the very end of an argument has no code after it and is kept as written.
            if (arg[k] != '%' || k + 1 == arg.size()) {
                expanded += arg[k];
                continue;
            }
            // The code character is consumed here, so "--size=%s" with size 256 gives "--size=256"
            // and a lone "%x" gives an empty argument.
            switch (arg[++k]) {
            case 'i':
                expanded += path;
                break;
            case 'u':
                expanded += uri;
                break;
            case 'o':
                expanded += output;
                break;
            case 's':
                expanded += std::to_string(size);
                break;
            case '%':
                expanded += '%';
                break;
            default: // unknown codes are dropped
                break;
            }
        }
        out.push_back(std::move(expanded));
    }
    g_strfreev(argv);
    // A first argument that expanded to nothing, such as "%x", cannot name a program.
    if (out.empty() || out[0].empty()) return std::nullopt;
    return out;
}

std::map<std::string, std::string> ReadPngText(std::string_view png) {
    std::map<std::string, std::string> out;
    // Checks the fixed eight-byte PNG signature before walking chunks; anything else gives an
    // empty map.
    if (png.size() < 8 || png.substr(0, 8) != "\x89PNG\r\n\x1a\n") return out;
    size_t at = 8;
    // Each chunk is a 4-byte big-endian length, a 4-byte type, the data and a 4-byte check value;
    // only the length and type must fit for the header to be read.
    while (at + 8 <= png.size()) {
        const auto* p = reinterpret_cast<const unsigned char*>(png.data() + at);
        const uint32_t len = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        const std::string_view type = png.substr(at + 4, 4);
        // Written as a subtraction so that a huge length cannot overflow; the loop condition keeps
        // png.size() - at - 8 from going below zero.
        if (len > png.size() - at - 8) break;
        const std::string_view data = png.substr(at + 8, len);
        if (type == "tEXt") {
            // A tEXt chunk is a key, a zero byte, then the text; a chunk without a zero byte is
            // ignored, and for repeated keys emplace keeps the first.
            const size_t zero = data.find('\0');
            if (zero != std::string_view::npos)
                out.emplace(std::string(data.substr(0, zero)), std::string(data.substr(zero + 1)));
        } else if (type == "IDAT" || type == "IEND") {
            break;
        }
        // 12 covers the length, type and check value; a truncated check value just ends the loop
        // at the next test.
        at += 12 + size_t(len);
    }
    return out;
}

std::optional<PreviewImage> LoadCachedThumbnail(const std::string& path, int64_t mtimeSeconds,
                                                int32_t maxWidth, int32_t maxHeight) {
    const std::string uri = AbsoluteUri(path);
    if (uri.empty()) return std::nullopt;
    // Cached files are named by the hex MD5 of the file's URI.
    GString_ md5(g_compute_checksum_for_string(G_CHECKSUM_MD5, uri.c_str(), -1));
    const std::string base = std::string(g_get_user_cache_dir()) + "/thumbnails/";
    // Largest size first; a missing, stale, mismatched or undecodable file moves on to the next
    // size.
    for (const char* size : {"x-large", "large", "normal"}) {
        const std::string file = base + size + "/" + md5.get() + ".png";
        const std::optional<std::string> png = ReadSmallFile(file, kMaxPreviewImageBytes);
        if (!png) continue;
        const auto text = ReadPngText(*png);
        const auto m = text.find("Thumb::MTime");
        // The modification time must equal the stored decimal text exactly; a missing key counts
        // as stale.
        if (m == text.end() || m->second != std::to_string(mtimeSeconds)) continue;
        const auto u = text.find("Thumb::URI");
        if (u != text.end() && u->second != uri) continue;
        if (auto img = DecodePreviewImage(*png, maxWidth, maxHeight)) return img;
    }
    return std::nullopt;
}

namespace {

// Removes a folder and everything below it, following no symbolic link; true when it has gone.
bool RemoveFolderTree(const std::string& folder) {
    // Errors from remove are ignored so the walk goes on; success is judged afterwards by whether
    // the folder still exists.
    const auto removeOne = [](const char* path, const struct stat*, int, struct FTW*) {
        ::remove(path);
        return 0; // on with the rest
    };
    // FTW_DEPTH visits contents before their folder, so each folder is empty when it is removed;
    // FTW_PHYS keeps links from being followed; at most 16 descriptors stay open.
    nftw(folder.c_str(), removeOne, 16, FTW_DEPTH | FTW_PHYS);
    return ::access(folder.c_str(), F_OK) != 0;
}

// A new folder of the job's own below the user's runtime folder (never the shared /tmp);
// "" when there is none.
std::string MakeJobFolder() {
    const std::string runtime = platform::UserRuntimeDir();
    // Gives "" when the runtime folder cannot be made ready.
    if (!platform::MakePrivateDirs(runtime)) return {};
    std::string folder = runtime + "/thumb-XXXXXX";
    // mkdtemp replaces the XXXXXX in place with a unique suffix and creates the folder with access
    // for its owner only.
    if (!mkdtemp(folder.data())) return {};
    return folder;
}

// In the thumbnailer before it runs: a process group of its own, so that whatever it starts
// ends with it.
void OwnProcessGroup(gpointer) {
    // Runs in the child before exec; setpgid(0, 0) makes the child's pid its group id, which
    // KillGroup later targets as -pid.
    setpgid(0, 0);
}

} // namespace

// Shared between the job and the pending wait: the wait always completes, so it frees this.
struct ThumbnailJob::Core {
    // The job while it lives; null once the job is destroyed, which tells OnExited to deliver
    // nothing.
    ThumbnailJob* owner = nullptr;
    // Owned reference to the spawned process, released in the destructor.
    GSubprocess* process = nullptr;
    // Source id of the pending timeout; 0 once it has fired or when none was added, so the
    // destructor removes only a live source.
    guint timeout = 0;
    // Set by the timeout so that even a zero exit status then yields no image.
    bool timedOut = false;
    std::string folder; // "" once removed
    // The file the thumbnailer is told to write, inside folder.
    std::string output;
    int32_t maxWidth = 0;
    int32_t maxHeight = 0;
    // Cleared by the job's destructor, so a destroyed job's callback never runs.
    DoneFn done;

    // Runs when OnExited ends, or when Start gives up before the wait begins.
    ~Core() {
        if (timeout) g_source_remove(timeout);
        if (process) g_object_unref(process);
        RemoveFolder();
    }

    // Once: a later job may be given the same name.
    void RemoveFolder() {
        // The name is cleared only when removal succeeded, so a later call tries again.
        if (!folder.empty() && RemoveFolderTree(folder)) folder.clear();
    }

    // The thumbnailer and every process it started. Only until the thumbnailer has been
    // reaped: until then its id names the group, afterwards it may name another.
    void KillGroup() {
        if (const char* id = process ? g_subprocess_get_identifier(process) : nullptr) {
            // The identifier is the process id as decimal text; because of OwnProcessGroup the
            // group id equals it.
            const pid_t group = pid_t(std::atol(id));
            // The > 1 check keeps kill from ever getting 0 or -1, which would signal the caller's
            // own group or every process it may signal.
            if (group > 1) ::kill(-group, SIGKILL);
        }
    }

    static gboolean OnTimeout(gpointer data) {
        auto* core = static_cast<Core*>(data);
        // Zeroed first: returning G_SOURCE_REMOVE removes the source, so the destructor must not
        // remove it again.
        core->timeout = 0;
        core->timedOut = true;
        // The kill makes the wait complete; OnExited then sees timedOut and yields nothing.
        core->KillGroup();
        return G_SOURCE_REMOVE;
    }

    static void OnExited(GObject*, GAsyncResult* result, gpointer data) {
        // Takes back the ownership Start released, so the Core is deleted however this returns.
        std::unique_ptr<Core> core(static_cast<Core*>(data));
        const bool waited = g_subprocess_wait_finish(core->process, result, nullptr);
        // With the job already destroyed, only the cleanup in ~Core remains.
        if (!core->owner) return;
        // Detaches the job first, so neither its destructor nor the callback can reach this Core
        // any more.
        core->owner->m_core = nullptr;
        std::optional<PreviewImage> image;
        // An image needs a completed wait, no timeout, and a normal exit with status 0; the output
        // is read before the Core is freed, because freeing it deletes the folder holding the
        // file.
        if (waited && !core->timedOut && g_subprocess_get_if_exited(core->process) &&
            g_subprocess_get_exit_status(core->process) == 0)
            image = LoadImagePreview(core->output, core->maxWidth, core->maxHeight);
        // The callback is moved out and the Core freed before the call, so the callback may
        // destroy the job, and the folder is already gone by then.
        DoneFn done = std::move(core->done);
        core.reset();
        if (done) done(std::move(image));
    }
};

std::unique_ptr<ThumbnailJob> ThumbnailJob::Start(const ThumbnailerEntry& entry, const std::string& path,
                                                  int size, unsigned timeoutMs, int32_t maxWidth,
                                                  int32_t maxHeight, DoneFn done) {
    // Fails without a URI, a job folder, a parsable Exec or a started process; once the Core
    // exists, each early return frees it and removes the folder.
    const std::string uri = AbsoluteUri(path);
    if (uri.empty()) return nullptr;
    std::string folder = MakeJobFolder();
    if (folder.empty()) return nullptr;
    auto core = std::make_unique<Core>();
    core->folder = std::move(folder);
    core->output = core->folder + "/thumbnail.png";
    core->maxWidth = maxWidth;
    core->maxHeight = maxHeight;
    core->done = std::move(done);
    // %i gets the canonical absolute path, matching the URI built above.
    GString_ abs(g_canonicalize_filename(path.c_str(), nullptr));
    auto args = ExpandThumbnailerExec(entry.exec, abs.get(), uri, core->output, size);
    if (!args) return nullptr;
    std::vector<const char*> argv;
    for (const std::string& a : *args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(
        GSubprocessFlags(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_SILENCE |
                         G_SUBPROCESS_FLAGS_STDERR_SILENCE));
    // The program runs inside the job folder.
    g_subprocess_launcher_set_cwd(launcher, core->folder.c_str());
    g_subprocess_launcher_set_child_setup(launcher, &OwnProcessGroup, nullptr, nullptr);
    core->process = g_subprocess_launcher_spawnv(launcher, argv.data(), nullptr);
    g_object_unref(launcher);
    if (!core->process) return nullptr;
    // Nothing is written to the program's input: it sees end of file at once.
    g_output_stream_close(g_subprocess_get_stdin_pipe(core->process), nullptr, nullptr);

    // From here the Core belongs to the pending wait; the job holds only a raw pointer to it.
    Core* c = core.release();
    std::unique_ptr<ThumbnailJob> job(new ThumbnailJob(c));
    c->owner = job.get();
    // Added after the spawn, so the timeout counts from the program's start.
    c->timeout = g_timeout_add(timeoutMs, &Core::OnTimeout, c);
    g_subprocess_wait_async(c->process, nullptr, &Core::OnExited, c);
    return job;
}

ThumbnailJob::~ThumbnailJob() {
    // m_core is null once OnExited has run; nothing remains to do then.
    if (!m_core) return;
    m_core->owner = nullptr;
    // Dropping the callback here also releases whatever it captured, without waiting for the exit.
    m_core->done = nullptr;
    // Killing the group makes the pending wait complete soon, and OnExited then frees the Core.
    m_core->KillGroup();
    // Now, not when the wait completes: the program may be quitting. Should a dying
    // thumbnailer still write into it, the wait's end tries again.
    m_core->RemoveFolder();
}

} // namespace duic
