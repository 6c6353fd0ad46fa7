// Descriptor streams with 64-bit positions and sizes.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "platform/stream_internal.h"

#ifndef O_LARGEFILE
#define O_LARGEFILE 0
#endif

using namespace tz_platform;

namespace {

// Reads and writes files through a bare descriptor, with 64-bit offsets and no user-space buffer.
// Opening records the descriptor and the file's size in an MStream64; later writes raise that
// recorded size, and the size query returns it without asking the system. Position is not stored:
// the kernel's file offset is the only copy, read back through lseek64.
int openFlags(uint16_t mode) {
    switch (mode) {
        case 2: return O_WRONLY | O_CREAT | O_TRUNC;
        case 3: return O_WRONLY | O_CREAT | O_APPEND;
        case 4: return O_RDWR;
        case 5: return O_RDWR | O_CREAT | O_TRUNC;
        case 6: return O_RDWR | O_CREAT | O_APPEND;
        default: return O_RDONLY;
    }
}

bool isDescriptor(const MStream64* s) { return s->kind == kStreamDescriptor; }

}  // namespace

extern "C" {

MStream64* MStreamOpenFromFile64S(const char* path, uint16_t mode) {
    if (!path) return nullptr;
    // New files get the usual 0666, less the process umask.
    int fd = open(path, openFlags(mode) | O_LARGEFILE | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    // O_APPEND moves the offset only when a write happens. Seeking now makes MStreamTell64 report
    // the end of the file before the first write.
    if (mode == 3 || mode == 6) lseek64(fd, 0, SEEK_END);
    struct stat st;
    MStream64* s = static_cast<MStream64*>(MMemAlloc(nullptr, sizeof(MStream64)));
    if (!s || fstat(fd, &st) != 0) {
        MMemFree(nullptr, s);
        close(fd);
        return nullptr;
    }
    s->kind = kStreamDescriptor;
    s->fd = fd;
    s->size = st.st_size;
    return s;
}

int32_t MStreamRead64(MStream64* s, void* buffer, uint32_t count) {
    if (!s) return -1;
    if (!isDescriptor(s)) return 0;
    // The result is an int32_t in which -1 means an error, so a request for 3000000000 bytes is
    // cut to 2147483647. Callers must go by the returned count.
    if (count > INT32_MAX) count = INT32_MAX;
    return static_cast<int32_t>(read(s->fd, buffer, count));
}

int32_t MStreamWrite64(MStream64* s, const void* buffer, uint32_t count) {
    if (!s) return -1;
    if (!isDescriptor(s)) return 0;
    if (count > INT32_MAX) count = INT32_MAX;
    // Taken before the write, which moves the offset. Writing 20 bytes at position 90 of a
    // 100-byte file gives 110, while 5 bytes there leave the size at 100.
    int64_t pos = MStreamTell64(s);
    ssize_t written = write(s->fd, buffer, count);
    if (written < 0) return -1;
    // The recorded size grows by what reached the file.
    if (pos >= 0 && pos + written > s->size) s->size = pos + written;
    return static_cast<int32_t>(written);
}

int32_t MStreamSeek64(MStream64* s, uint16_t origin, int64_t offset) {
    if (!s) return -1;
    if (!isDescriptor(s)) return 0;
    int whence = origin == MSTREAM_SEEK_END ? SEEK_END : origin == MSTREAM_SEEK_CUR ? SEEK_CUR : SEEK_SET;
    // The new offset may not fit the 32-bit result, so only success or failure is returned;
    // MStreamTell64 gives the position.
    return lseek64(s->fd, offset, whence) < 0 ? -1 : 0;
}

int64_t MStreamTell64(MStream64* s) {
    if (!s) return -1;
    if (!isDescriptor(s)) return 0;
    return lseek64(s->fd, 0, SEEK_CUR);
}

int64_t MStreamGetSize64(MStream64* s) { return s ? s->size : -1; }

// Accepts either record type, so the kind is copied out before the pointer is cast to one of them.
// Memory streams are handed to MStreamClose, which also frees their chunks.
int32_t MStreamClose64(void* stream) {
    if (!stream) return 0;
    int32_t kind;
    std::memcpy(&kind, stream, sizeof kind);  // every stream record starts with its kind
    if (kind == kStreamDescriptor) {
        MStream64* s = static_cast<MStream64*>(stream);
        int rc = close(s->fd);
        MMemFree(nullptr, s);
        return rc == 0 ? 1 : 0;
    }
    if (kind == kStreamMemory) {
        MStreamClose(static_cast<MStream*>(stream));
        return 1;
    }
    return 0;
}

int64_t MStreamFileGetSize64S(const char* path) {
    struct stat st;
    if (!path || stat(path, &st) != 0) return -1;
    return st.st_size;
}

}  // extern "C"
