#pragma once

#include "platform/UniqueFd.h"
#include "view/MoveLeftovers.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>

// Writes a file into a temporary file beside its place and renames that over the target
// only once every byte is on disk. Any failure, a full disk included, leaves the old file
// as it was and removes the temporary one. Only a regular file is replaced: a folder, a
// pipe, a device or a socket at the target is refused. A target that is a symbolic link is
// followed, so the file it names is the one replaced, or made when it does not exist yet;
// but in a sticky folder that everyone may write, a link that another user put there is
// refused unless that user owns the folder, as the kernel would refuse to follow it.
// The new file belongs to the user and takes the old one's permission bits (never its
// set-user-ID, set-group-ID or sticky bits); other names of the old file (hard links) keep
// the old content. The temporary file is held and recorded while it is written, as a move's
// own folder is (MoveLeftovers.h), so that what a killed export left is removed by the next
// export or move into that folder, or at the next start. An append-only folder, which would
// keep it for good, is refused before it is made.
class AtomicFileWriter {
public:
    // What replacing the file at path would do beyond replacing a plain file of the user's.
    struct Concerns {
        bool exists = false;
        bool notAFile = false;   // a folder, pipe, device or socket: never replaced
        bool notYours = false;   // another user's file, which becomes the user's own
        bool readOnly = false;   // its mode or the access rules keep the user from writing it
        bool linked = false;     // it has other names, which keep the old content
        std::string foreignLink; // a link on the way that is not followed: never replaced
        bool any() const { return notYours || readOnly || linked; }
    };
    static Concerns Inspect(const std::string& path);
    // What the user reads of a link that is not followed; it names the link.
    static std::u16string ForeignLinkText(const std::string& link);

    AtomicFileWriter() = default;
    ~AtomicFileWriter() { Abandon(); }
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // path: file-name bytes. Every call returns false after a failure; error() tells why.
    bool Open(const std::string& path);
    bool Write(std::string_view bytes);
    // Back to an empty file, to write it again.
    bool Rewind();
    bool Commit();
    // Drops what was written; the target stays as it was.
    void Abandon();

    const std::string& error() const { return m_error; }

private:
    bool Fail(int code);
    bool FailAtLink(const std::string& link);
    // The file a path names, symbolic links followed, also to a file that does not exist
    // yet. Empty, with errno set, for a loop of links, a link into a missing folder or a
    // link that is not followed (then named in foreignLink).
    static std::string Resolve(const std::string& path, std::string* foreignLink);
    // 0 when the target is a regular file (its permission bits then go to mode) or nothing,
    // else why it is not replaced; a link there that is not followed goes to foreignLink.
    static int Replaceable(const std::string& target, mode_t* mode, std::string* foreignLink);

    static constexpr uint64_t kWritebackBytes = 8u << 20;

    std::string m_target;
    std::string m_temporary;
    platform::UniqueFd m_fd;
    // Holds the temporary file's lock from its making until it has gone, m_fd closed or not.
    platform::UniqueFd m_lock;
    LeftoverRecord m_record;
    mode_t m_mode = 0;
    uint64_t m_written = 0;
    uint64_t m_synced = 0; // written back as far as this
    std::string m_error;   // UTF-8
};
