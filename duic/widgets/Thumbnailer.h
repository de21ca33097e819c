#pragma once

#include "duic/widgets/PreviewImage.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The desktop's thumbnail cache and installed thumbnailers, which stand in for the shell's
// preview handlers: a file is shown as the picture its type's thumbnailer makes.
namespace duic {

// The content type of a file from its name and first bytes ("application/pdf").
std::string GuessContentType(const std::string& path, std::string_view head);

// One *.thumbnailer entry ("Thumbnailer Entry" group).
struct ThumbnailerEntry {
    std::string name; // file name; an entry of the user's folder hides one of the same name
    std::string tryExec;
    std::string exec;
    std::vector<std::string> mimeTypes;
};

// Entries of $XDG_DATA_HOME/thumbnailers, then of each $XDG_DATA_DIRS/thumbnailers, without
// those whose TryExec program is missing.
std::vector<ThumbnailerEntry> LoadThumbnailers();

// The entry for a content type: one naming it exactly, else one naming a type it derives
// from. Null when none.
const ThumbnailerEntry* FindThumbnailer(const std::vector<ThumbnailerEntry>& entries,
                                        const std::string& contentType);

// The argument vector of an Exec line: split as a shell would split words (no shell runs),
// with %i the path, %u the URI, %o the output file, %s the size and %% a percent sign.
// Nothing when the line cannot be split or names no program.
std::optional<std::vector<std::string>> ExpandThumbnailerExec(const std::string& exec,
                                                              const std::string& path, const std::string& uri,
                                                              const std::string& output, int size);

// tEXt chunks of a PNG ("Thumb::MTime" -> "1700000000").
std::map<std::string, std::string> ReadPngText(std::string_view png);

// A cached thumbnail (x-large, large, then normal) whose Thumb::MTime matches the file's
// modification time (and Thumb::URI its URI when given); nothing when none is fresh.
std::optional<PreviewImage> LoadCachedThumbnail(const std::string& path, int64_t mtimeSeconds,
                                                int32_t maxWidth, int32_t maxHeight);

// One running thumbnailer, in a process group of its own and writing into a folder of its
// own below the user's runtime folder. The callback runs on the main loop when the program
// has ended (an image, or nothing after a failure or the timeout); never after the job is
// destroyed. The timeout and destroying the job kill the whole group; the folder is removed
// when the job ends, and at once when it is destroyed. Without a runtime folder no
// thumbnailer runs.
class ThumbnailJob {
public:
    using DoneFn = std::function<void(std::optional<PreviewImage> image)>;

    static constexpr unsigned kTimeoutMs = 5000;

    // Nothing when the program cannot be started.
    static std::unique_ptr<ThumbnailJob> Start(const ThumbnailerEntry& entry, const std::string& path,
                                               int size, unsigned timeoutMs, int32_t maxWidth,
                                               int32_t maxHeight, DoneFn done);
    ~ThumbnailJob();
    ThumbnailJob(const ThumbnailJob&) = delete;
    ThumbnailJob& operator=(const ThumbnailJob&) = delete;

    struct Core;

private:
    explicit ThumbnailJob(Core* core) : m_core(core) {}
    Core* m_core;
};

} // namespace duic
