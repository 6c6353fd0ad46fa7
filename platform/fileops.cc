// File operations by path, wide-path variants, and stream-to-stream copy.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/charconv_internal.h"
#include "platform/stream_internal.h"

using namespace tz_platform;

extern "C" {

int32_t MStreamFileExistsS(const char* path) {
    MStream* s = MStreamOpenFromFileS(path, 1);
    if (!s) return 0;
    MStreamClose(s);
    return 1;
}

int32_t MStreamFileDeleteS(const char* path) { return path && std::remove(path) == 0 ? 1 : 0; }

int32_t MStreamFileMoveS(const char* dst, const char* src) {
    return dst && src && std::rename(src, dst) == 0 ? 1 : 0;
}

int32_t MStreamFileRenameS(const char* oldPath, const char* newPath) {
    return oldPath && newPath && std::rename(oldPath, newPath) == 0 ? 1 : 0;
}

int32_t MStreamFileCopyS(const char* dst, const char* src) {
    if (!dst || !src) return 0;
    MStream* in = MStreamOpenFromFileS(src, 1);
    if (!in) return 0;
    // A regular destination is written beside itself and renamed into place, so that a
    // failed copy never destroys a good file there nor leaves half a file behind. Other
    // destinations (devices, pipes) are written in place.
    struct stat st;
    const bool exists = stat(dst, &st) == 0;
    std::string temp;
    const char* target = dst;
    if (!exists || S_ISREG(st.st_mode)) {
        temp = std::string(dst) + ".XXXXXX";
        int fd = mkstemp(&temp[0]);
        if (fd < 0) {
            MStreamClose(in);
            return 0;
        }
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, exists ? (st.st_mode & 07777) : (0666 & ~mask));
        close(fd);
        target = temp.c_str();
    }
    MStream* out = MStreamOpenFromFileS(target, 2);
    if (!out) {
        MStreamClose(in);
        if (!temp.empty()) std::remove(temp.c_str());
        return 0;
    }
    uint8_t buf[1024];
    int32_t ok = 1;
    for (;;) {
        uint32_t n = MStreamRead(in, buf, sizeof buf);
        if (n == 0) break;
        if (MStreamWrite(out, buf, n) != n) {
            ok = 0;
            break;
        }
    }
    if (std::ferror(static_cast<FILE*>(in->data))) ok = 0;  // a read error is no end of file
    MStreamClose(in);
    if (MStreamClose(out) != 1) ok = 0;  // buffered data reach the file at close
    if (!temp.empty()) {
        if (ok && std::rename(temp.c_str(), dst) != 0) ok = 0;
        if (!ok) std::remove(temp.c_str());
    }
    return ok;
}

uint32_t MStreamFileGetSizeS(const char* path) {
    struct stat st;
    if (!path || stat(path, &st) != 0) return 0xFFFFFFFFu;
    // A size that does not fit in 32 bits is reported as the failure value.
    return st.st_size < 0 || static_cast<uint64_t>(st.st_size) >= 0xFFFFFFFFull
               ? 0xFFFFFFFFu
               : static_cast<uint32_t>(st.st_size);
}

uint32_t MStreamCopy(MStream* src, MStream* dst, uint32_t count) {
    constexpr uint32_t kBuffer = 0x20000;
    uint8_t* buf = static_cast<uint8_t*>(MMemAlloc(nullptr, kBuffer));
    if (!buf) return 0;
    uint32_t total = 0;
    uint32_t remaining = count;
    while (remaining > 0) {
        uint32_t n = MStreamRead(src, buf, std::min(remaining, kBuffer));
        if (n == 0) break;
        remaining -= n;
        uint32_t w = MStreamWrite(dst, buf, n);
        total += w;
        if (w != n) break;
    }
    MMemFree(nullptr, buf);
    return total;
}

MStream* MStreamOpenFromFileW(const MWChar* path, uint16_t mode) {
    char narrow[kMaxPathBytes];
    return WidePathToUtf8(path, narrow, sizeof narrow) ? MStreamOpenFromFileS(narrow, mode) : nullptr;
}

MStream* MStreamFileCreateW(const MWChar* path) { return MStreamOpenFromFileW(path, 2); }

int32_t MStreamFileExistsW(const MWChar* path) {
    char narrow[kMaxPathBytes];
    return WidePathToUtf8(path, narrow, sizeof narrow) ? MStreamFileExistsS(narrow) : 0;
}

MStream64* MStreamOpenFromFile64W(const MWChar* path, uint16_t mode) {
    char narrow[kMaxPathBytes];
    return WidePathToUtf8(path, narrow, sizeof narrow) ? MStreamOpenFromFile64S(narrow, mode) : nullptr;
}

int64_t MStreamFileGetSize64W(const MWChar* path) {
    char narrow[kMaxPathBytes];
    return WidePathToUtf8(path, narrow, sizeof narrow) ? MStreamFileGetSize64S(narrow) : -1;
}

}  // extern "C"
