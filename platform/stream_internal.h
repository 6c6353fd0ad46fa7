// Stream records. Every stream record starts with its kind, so that a close can tell the
// families apart whatever the size of a pointer.
#ifndef TAZENDO_PLATFORM_STREAM_INTERNAL_H
#define TAZENDO_PLATFORM_STREAM_INTERNAL_H

#include <cstdint>
#include <cstdio>

#include "platform/platform.h"

namespace tz_platform {

enum StreamKind : int32_t {
    kStreamFile = 1,       // MStream over a FILE*
    kStreamMemory = 2,     // MStream over a caller's block or a chain of owned chunks
    kStreamDescriptor = 3  // MStream64 over a file descriptor
};

constexpr uint32_t kGrowableFlags = 0x1001;
constexpr int32_t kChunkBytes = 16384;

struct MStreamChunk {
    int32_t chunkBytes;  // data bytes of this chunk
    MStreamChunk* next;
    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(this + 1); }
};

struct MStreamChunkList {
    MStreamChunk* first;
    MStreamChunk* current;
};

}  // namespace tz_platform

struct MStream {
    int32_t kind;
    void* data;          // FILE*, or the data of the current chunk (fixed: the caller's buffer)
    int32_t chunkSize;   // data bytes of the current chunk
    int32_t chunkPos;    // position inside the current chunk
    uint32_t flags;      // kGrowableFlags for a growable memory stream
    tz_platform::MStreamChunkList* chunkList;  // growable streams only
    int32_t length;      // logical size of a memory stream
    int32_t capacity;    // data bytes of all chunks
    int32_t chunkBase;   // stream position of the current chunk's first byte
};

struct MStream64 {
    int32_t kind;
    int32_t fd;
    int64_t size;  // size at open, grown by writes
};

#endif
