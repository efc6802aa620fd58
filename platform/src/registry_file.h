// The registry file: read into a Tree and kept while the file stays the same, changed only
// under a lock that every process takes, and replaced whole by a rename so that a reader never
// sees half a file. Not thread-safe: the registry calls serialize their use of it.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <utility>

#include "platform/types.h"
#include "registry_tree.h"

struct stat;

namespace xt::reg {

// Owns a file descriptor.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    ~UniqueFd();
    int get() const { return fd_; }

private:
    int fd_ = -1;
};

class RegistryFile {
public:
    // The file in use: the one set for tests, else $XT_REGISTRY_FILE, else the per-user default.
    const std::string& path();
    void SetPath(std::string path);
    // Why the file cannot be used, or empty.
    const std::string& error() const { return error_; }
    // Why the last change could not be written ("<file>: <reason>"), or empty when it was.
    const std::string& writeError() const { return writeError_; }

    // Brings the tree up to date with the file: ERROR_SUCCESS, or ERROR_BADDB when the file
    // cannot be read or is malformed (error() says why; the file is left alone).
    LONG Refresh();
    Tree& tree() { return tree_; }

    // Holding the file lock: reads the file again if another process changed it, lets `change`
    // edit the tree (setting `changed` when it did) and writes the file back. Returns what
    // `change` returns, or ERROR_BADDB (unusable file) or ERROR_CANTWRITE (the write failed,
    // the file keeps what it held).
    LONG Update(const std::function<LONG(Tree&, bool& changed)>& change);

    // Groups changes into one write: from the outermost BeginBatch to its EndBatch the file lock
    // stays taken and Update only changes the tree; EndBatch writes the file once. Batches nest.
    // ERROR_SUCCESS, or what taking the lock, reading or writing the file gave.
    LONG BeginBatch();
    LONG EndBatch();

private:
    // What tells one version of the file from another: a write always makes a new file.
    struct Stamp {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        long long mtimeSeconds = 0;
        long mtimeNanoseconds = 0;
        mode_t mode = 0;
        bool operator==(const Stamp&) const = default;
    };

    static Stamp StampOf(const struct stat& st);
    LONG Load(const std::string& file);
    LONG Fail(std::string why);
    // Replaces `target` (the file, or where its link points) with `text`.
    bool WriteAtomically(const std::string& target, const std::string& text);
    // Notes why a write failed, from errno: `what` is the step, naming the file it was on.
    void NoteWriteFailure(const std::string& what);
    // Drops the cached tree, so the next call reads the file again.
    void Forget();
    // Takes the lock every process takes to change the file; `target` is the file to write.
    LONG TakeLock(UniqueFd& lock, std::string& target);

    std::string path_;
    bool pathResolved_ = false;
    bool loaded_ = false;
    Stamp stamp_;
    // The file the tree was read from, held open so that its inode is not reused while cached.
    UniqueFd cached_;
    Tree tree_;
    std::string error_;
    std::string writeError_;

    int batchDepth_ = 0;
    UniqueFd batchLock_;
    std::string batchTarget_;
    bool batchChanged_ = false;
};

}  // namespace xt::reg
