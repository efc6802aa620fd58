#include "registry_file.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/paths.h"
#include "platform/registry.h"
#include "registry_text.h"

namespace xt::reg {
namespace {

// Far beyond any registry the system writes; a larger file is not read at all.
constexpr off_t kMaxFileSize = off_t{64} << 20;
constexpr const char* kTooLarge = "larger than 64 MiB";

std::string SystemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Reads the rest of a file: "" when done, else why not.
std::string ReadAll(int fd, std::string& out) {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::strerror(errno);
        if (n == 0) return {};
        out.append(buffer, static_cast<std::size_t>(n));
        if (out.size() > static_cast<std::size_t>(kMaxFileSize)) return kTooLarge;
    }
}

bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = EIO;  // nothing written and no reason given
        if (n <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void SyncFolderOf(const std::string& path) {
    const UniqueFd folder(
        ::open(std::filesystem::path(path).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) ::fsync(folder.get());
}

// A registry file that is a symbolic link is replaced where the link points, so that it stays
// a link (the link may point at a file yet to be made).
std::string LinkTarget(const std::string& path) {
    std::filesystem::path target = path;
    std::error_code ignored;
    for (int hop = 0; hop < 40 && std::filesystem::is_symlink(target, ignored); ++hop) {
        const std::filesystem::path next = std::filesystem::read_symlink(target, ignored);
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return target.string();
}

// Makes `folder` and the folders above it that are missing, top down. Empty when it is there;
// else the folder that could not be made, errno telling why, so that the person learns which
// folder to make or to be let into (the lock file opened in a folder that is missing would only
// say that it is not there).
std::string MakeFolder(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> missing;
    struct stat st {};
    for (std::filesystem::path at = folder; !at.empty() && ::stat(at.c_str(), &st) != 0 && errno == ENOENT;
         at = at.parent_path()) {
        missing.push_back(at);
        if (at == at.parent_path()) break;
    }
    for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
        // Another process may make it meanwhile: what is there now is all that counts.
        if (::mkdir(at->c_str(), 0777) == 0 || errno == EEXIST) continue;
        const int why = errno;
        std::string failed = at->string();
        errno = why;
        return failed;
    }
    return {};
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
}

const std::string& RegistryFile::path() {
    if (!pathResolved_) {
        const char* named = std::getenv(kRegistryFileVariable);
        const std::string folder = named && *named ? std::string() : UserDataDirectory();
        path_ = named && *named  ? std::string(named)
                : folder.empty() ? std::string()
                                 : folder + "/registry.txt";
        pathResolved_ = true;
    }
    return path_;
}

void RegistryFile::SetPath(std::string path) {
    // A batch belongs to the file it began on: it ends there, written, before the switch.
    if (batchDepth_ > 0) {
        batchDepth_ = 1;
        EndBatch();
    }
    path_ = std::move(path);
    pathResolved_ = !path_.empty();
    Forget();
    error_.clear();
    writeError_.clear();
}

void RegistryFile::Forget() {
    loaded_ = false;
    stamp_ = {};
    cached_ = UniqueFd();
    tree_ = Tree();
}

// Off in a program that names the trouble itself (xt::SetRegistryTroubleOnStderr).
std::atomic<bool> gTroubleOnStderr{true};

LONG RegistryFile::Fail(std::string why) {
    // Said once per distinct trouble: every later call fails the same way until it is mended.
    if (why != error_ && gTroubleOnStderr.load())
        std::fprintf(stderr, "registry: %s; registry calls fail until it is mended\n", why.c_str());
    error_ = std::move(why);
    return ERROR_BADDB;
}

RegistryFile::Stamp RegistryFile::StampOf(const struct stat& st) {
    return Stamp{true, st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_mode};
}

LONG RegistryFile::Refresh() {
    const std::string& file = path();
    if (file.empty()) return Fail("no registry file: neither XT_REGISTRY_FILE nor a home folder is set");
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        const int failure = errno;
        if (failure == ENOENT && loaded_ && !stamp_.exists && error_.empty()) return ERROR_SUCCESS;
        Forget();
        if (failure != ENOENT) return Fail(file + ": " + std::strerror(failure));
        loaded_ = true;  // no file yet: an empty registry
        error_.clear();
        return ERROR_SUCCESS;
    }
    // The cached file is held open, so its inode cannot be reused by a newer file.
    if (loaded_ && StampOf(st) == stamp_) return error_.empty() ? ERROR_SUCCESS : ERROR_BADDB;
    return Load(file);
}

LONG RegistryFile::Load(const std::string& file) {
    Forget();
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) return Fail(SystemError(file));
    stamp_ = StampOf(st);
    loaded_ = true;
    cached_ = std::move(fd);
    std::string text;
    if (!S_ISREG(st.st_mode)) return Fail(file + ": not a regular file");
    if (st.st_size > kMaxFileSize) return Fail(file + ": " + kTooLarge);
    std::string why = ReadAll(cached_.get(), text);
    if (why.empty()) why = ParseTree(text, tree_);
    if (!why.empty()) {
        tree_ = Tree();
        return Fail(file + ": " + why);
    }
    error_.clear();
    return ERROR_SUCCESS;
}

LONG RegistryFile::TakeLock(UniqueFd& lock, std::string& target) {
    const std::string& file = path();
    if (file.empty()) return Refresh();
    // Every name of the file takes the same lock: the one next to the file itself.
    target = LinkTarget(file);
    if (const std::string folder = MakeFolder(std::filesystem::path(target).parent_path()); !folder.empty()) {
        NoteWriteFailure("cannot create its folder " + folder);
        return ERROR_CANTWRITE;
    }
    const std::string lockFile = target + ".lock";
    lock = UniqueFd(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    bool locked = lock.get() >= 0;
    while (locked && ::flock(lock.get(), LOCK_EX) != 0) locked = errno == EINTR;
    if (!locked) {
        NoteWriteFailure("its lock file " + lockFile);
        return ERROR_CANTWRITE;
    }
    writeError_.clear();
    return ERROR_SUCCESS;
}

void RegistryFile::NoteWriteFailure(const std::string& what) {
    const std::string why = SystemError(what);  // before anything else can change errno
    writeError_ = path() + ": " + why;
}

LONG RegistryFile::Update(const std::function<LONG(Tree&, bool& changed)>& change) {
    UniqueFd lock;
    std::string target;
    if (batchDepth_ == 0) {
        if (const LONG locked = TakeLock(lock, target); locked != ERROR_SUCCESS) return locked;
    }
    LONG result = Refresh();
    if (result != ERROR_SUCCESS) return result;
    bool changed = false;
    result = change(tree_, changed);
    if (batchDepth_ > 0) {
        batchChanged_ = batchChanged_ || changed;
        return result;
    }
    if (changed && !WriteAtomically(target, FormatTree(tree_))) {
        Forget();  // the tree holds a change the file does not: read the file again
        return ERROR_CANTWRITE;
    }
    return result;
}

LONG RegistryFile::BeginBatch() {
    if (batchDepth_ > 0) {
        ++batchDepth_;
        return ERROR_SUCCESS;
    }
    UniqueFd lock;
    std::string target;
    if (const LONG locked = TakeLock(lock, target); locked != ERROR_SUCCESS) return locked;
    if (const LONG read = Refresh(); read != ERROR_SUCCESS) return read;
    batchLock_ = std::move(lock);
    batchTarget_ = std::move(target);
    batchChanged_ = false;
    batchDepth_ = 1;
    return ERROR_SUCCESS;
}

LONG RegistryFile::EndBatch() {
    if (batchDepth_ == 0) return ERROR_INVALID_PARAMETER;
    if (--batchDepth_ > 0) return ERROR_SUCCESS;
    LONG result = ERROR_SUCCESS;
    if (batchChanged_ && !WriteAtomically(batchTarget_, FormatTree(tree_))) {
        Forget();
        result = ERROR_CANTWRITE;
    }
    batchChanged_ = false;
    batchLock_ = UniqueFd();  // closing the descriptor lets other writers in
    return result;
}

bool RegistryFile::WriteAtomically(const std::string& target, const std::string& text) {
    // Under the lock no other writer uses the temporary name, and a crashed writer's leftover
    // is simply truncated.
    const std::string temporary = target + ".tmp";
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) {
        NoteWriteFailure("its new copy " + temporary);
        return false;
    }
    struct stat st {};
    const bool written = (!stamp_.exists || ::fchmod(fd.get(), stamp_.mode & 07777) == 0) && WriteAll(fd.get(), text) &&
                         ::fsync(fd.get()) == 0 && ::fstat(fd.get(), &st) == 0;
    if (!written || ::rename(temporary.c_str(), target.c_str()) != 0) {
        NoteWriteFailure(written ? "replacing it with " + temporary : "its new copy " + temporary);
        ::unlink(temporary.c_str());
        return false;
    }
    SyncFolderOf(target);
    stamp_ = StampOf(st);
    cached_ = std::move(fd);
    return true;
}

}  // namespace xt::reg

namespace xt {
void SetRegistryTroubleOnStderr(bool say) { reg::gTroubleOnStderr = say; }
}  // namespace xt
