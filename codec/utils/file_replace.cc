// A new file beside the target, made exclusively (never an existing one), given the old
// file's permissions, written through a platform stream, synced and renamed into place.
#include "codec/utils/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace tz_codec {
namespace {

std::atomic<uint32_t> gSerial{0};

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The file a symbolic link names (the path itself for anything else or a dangling link).
std::string Resolve(const char* path) {
    struct stat st;
    if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
        char* real = realpath(path, nullptr);
        if (real) {
            std::string r(real);
            std::free(real);
            return r;
        }
    }
    return path;
}

// A name no file has in the folder, created exclusively: a descriptor, or -1.
int CreateBeside(const std::string& target, mode_t mode, std::string* name) {
    const std::string folder = FolderOf(target);
    const uint32_t salt = static_cast<uint32_t>(getpid()) * 2654435761u ^ static_cast<uint32_t>(std::time(nullptr));
    for (int attempt = 0; attempt < 64; ++attempt) {
        char suffix[32];
        const uint32_t n = gSerial.fetch_add(1) * 0x9E3779B9u ^ salt;
        std::snprintf(suffix, sizeof suffix, "/.tzsave-%08x", n);
        *name = folder + suffix;
        const int fd = open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;
    }
    name->clear();
    return -1;
}

}  // namespace

ReplacingFile::~ReplacingFile() { Discard(); }

void ReplacingFile::Discard() {
    if (stream_) MStreamClose(stream_);
    stream_ = nullptr;
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!temp_.empty()) std::remove(temp_.c_str());
    temp_.clear();
}

MdResult ReplacingFile::Open(const char* path) {
    Discard();
    if (!path || !*path) return MD_ERR_WRITE;
    target_ = Resolve(path);
    struct stat st;
    const bool exists = stat(target_.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return MD_ERR_WRITE;
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a pipe has no bytes to keep and cannot be renamed over.
        stream_ = MStreamOpenFromFileS(target_.c_str(), 2);
        return stream_ ? MD_OK : MD_ERR_WRITE;
    }
    // A file that could not be written in place is not replaced either.
    if (exists && access(target_.c_str(), W_OK) != 0) return MD_ERR_WRITE;
    fd_ = CreateBeside(target_, 0666, &temp_);
    if (fd_ < 0) return MD_ERR_WRITE;
    // The final permissions: the old file's, or what the umask leaves of a new file's. Until
    // then the file is its owner's alone, so that it can be opened again by name.
    struct stat made;
    mode_ = exists ? (st.st_mode & 07777) : fstat(fd_, &made) == 0 ? (made.st_mode & 07777) : 0644;
    fchmod(fd_, 0600);
    stream_ = MStreamOpenFromFileS(temp_.c_str(), 2);
    if (!stream_) {
        Discard();
        return MD_ERR_WRITE;
    }
    return MD_OK;
}

MdResult ReplacingFile::Commit() {
    if (!stream_) return MD_ERR_WRITE;
    // Buffered bytes reach the file at the flush and the close: both are checked.
    bool ok = MStreamFlush(stream_) == 1;
    ok = MStreamClose(stream_) == 1 && ok;
    stream_ = nullptr;
    if (temp_.empty()) return ok ? MD_OK : MD_ERR_WRITE;
    ok = ok && fchmod(fd_, mode_) == 0 && fsync(fd_) == 0;
    ok = close(fd_) == 0 && ok;
    fd_ = -1;
    ok = ok && std::rename(temp_.c_str(), target_.c_str()) == 0;
    if (!ok) {
        Discard();
        return MD_ERR_WRITE;
    }
    temp_.clear();
    return MD_OK;
}

}  // namespace tz_codec
