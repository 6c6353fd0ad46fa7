// MStream: one byte-stream interface over a FILE* or over memory (a caller's fixed block,
// or a growable chain of 16 KiB chunks that the stream owns).

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/stream_internal.h"

using namespace tz_platform;

namespace {

// Puts reads, writes, seeks and size queries behind one record that wraps either a FILE* or
// memory. The open functions set the record's kind, and the exported calls branch on it, going to
// stdio or to the memory helpers. A fixed block is treated as a single chunk with base 0, so the
// same copy loops serve it and the growable chain. In a growable stream the position is split
// between chunkBase and chunkPos, and enterChunk keeps both in step with the current chunk.
FILE* fileOf(MStream* s) { return static_cast<FILE*>(s->data); }
bool isGrowable(const MStream* s) { return s->flags == kGrowableFlags && s->chunkList; }

// Modes without a case of their own, such as 0 and 1, open for reading only. Mode 4 needs an
// existing file, while 2 and 5 empty one that is already there.
const char* modeString(uint16_t mode) {
    switch (mode) {
        case 2: return "wb";
        case 3: return "ab";
        case 4: return "rb+";
        case 5: return "wb+";
        case 6: return "ab+";
        default: return "rb";
    }
}

// These fields describe one chunk together, so they must change together. The position lands on
// the chunk's first byte; a caller that wants another place sets chunkPos afterwards, as
// memorySeek does.
void enterChunk(MStream* s, MStreamChunk* c, int32_t base) {
    s->chunkList->current = c;
    s->data = c->bytes();
    s->chunkSize = c->chunkBytes;
    s->chunkPos = 0;
    s->chunkBase = base;
}

// Moves a growable stream to the chunk after the current one, adding a chunk when there
// is none and `grow` is set. False when there is nowhere to go.
bool nextChunk(MStream* s, bool grow) {
    MStreamChunk* cur = s->chunkList->current;
    MStreamChunk* next = cur->next;
    if (!next) {
        // The check comes before the addition so that capacity, and every position within it,
        // stays inside int32_t.
        if (!grow || s->capacity > INT32_MAX - kChunkBytes) return false;
        next = static_cast<MStreamChunk*>(MMemAlloc(nullptr, sizeof(MStreamChunk) + kChunkBytes));
        if (!next) return false;
        next->chunkBytes = kChunkBytes;
        next->next = nullptr;
        // The chunk is linked only once its allocation has succeeded, so a failure leaves the
        // chain and the position as they were.
        cur->next = next;
        s->capacity += kChunkBytes;
    }
    enterChunk(s, next, s->chunkBase + cur->chunkBytes);
    return true;
}

int32_t memoryTell(const MStream* s) {
    return isGrowable(s) ? s->chunkBase + s->chunkPos : s->chunkPos;
}

uint32_t memoryWrite(MStream* s, const uint8_t* src, uint32_t count) {
    uint32_t copied = 0;
    for (;;) {
        // A chunk's remaining room limits each copy. With 16384-byte chunks, writing 20000 bytes
        // from position 0 copies 16384, moves on, then copies 3616.
        uint32_t n = std::min(static_cast<uint32_t>(s->chunkSize - s->chunkPos), count - copied);
        if (n) {
            std::memcpy(static_cast<uint8_t*>(s->data) + s->chunkPos, src + copied, n);
            s->chunkPos += static_cast<int32_t>(n);
            copied += n;
        }
        if (s->chunkPos < s->chunkSize) break;  // everything fitted
        // The current chunk is full: a fixed stream stops, a growable one moves on.
        if (!isGrowable(s) || !nextChunk(s, true) || copied == count) break;
    }
    // Overwriting earlier bytes must not shorten the stream: with length 20000, writing 10 bytes
    // at position 0 leaves it at 20000. Only a write that ends past the old length raises it.
    s->length = std::max(s->length, memoryTell(s));
    return copied;
}

uint32_t memoryRead(MStream* s, uint8_t* dst, uint32_t count) {
    if (isGrowable(s)) {
        // The last chunk usually has room beyond the logical length, and those bytes were never
        // written, so the count is cut to what remains before length. The difference can be
        // negative when MStreamSetSize has shortened the stream below the current position.
        int64_t left = static_cast<int64_t>(s->length) - memoryTell(s);
        if (left <= 0) return 0;
        count = static_cast<uint32_t>(std::min<int64_t>(count, left));
    }
    uint32_t copied = 0;
    for (;;) {
        uint32_t n = std::min(static_cast<uint32_t>(s->chunkSize - s->chunkPos), count - copied);
        if (n) {
            std::memcpy(dst + copied, static_cast<uint8_t*>(s->data) + s->chunkPos, n);
            s->chunkPos += static_cast<int32_t>(n);
            copied += n;
        }
        // The count is tested first, so a read that ends exactly at a chunk's end stays there. The
        // next read then copies nothing on its first pass and moves to the following chunk.
        if (copied == count || !isGrowable(s) || !nextChunk(s, false)) break;
    }
    return copied;
}

int32_t memorySeek(MStream* s, uint16_t origin, int32_t offset) {
    // 64 bits keep length or position plus offset from overflowing before the clamp below.
    int64_t target;
    switch (origin) {
        case MSTREAM_SEEK_BEGIN: target = offset; break;
        case MSTREAM_SEEK_END: target = static_cast<int64_t>(s->length) + offset; break;
        case MSTREAM_SEEK_CUR: target = static_cast<int64_t>(memoryTell(s)) + offset; break;
        default: return 1;
    }
    // A seek outside the data stops at the nearer end: offset -500 from position 100 gives 0, and
    // a target past the end gives length. Seeking therefore cannot open a gap.
    target = std::clamp<int64_t>(target, 0, std::max(s->length, 0));
    if (!isGrowable(s)) {
        s->chunkPos = static_cast<int32_t>(target);
        return 0;
    }
    // A target exactly at a chunk's end stays in that chunk, at its end.
    int32_t base = 0;
    int64_t rest = target;
    // Walks from the first chunk, taking each chunk's size off the target. With 16384-byte chunks,
    // target 20000 leaves rest 3616 and base 16384 in the second chunk.
    for (MStreamChunk* c = s->chunkList->first; c; c = c->next) {
        if (c->chunkBytes >= rest) {
            enterChunk(s, c, base);
            s->chunkPos = static_cast<int32_t>(rest);
            return 0;
        }
        rest -= c->chunkBytes;
        base += c->chunkBytes;
    }
    return 0;  // the chain ended first: the position stays
}

void freeMemoryStream(MStream* s) {
    if (s->chunkList) {
        // The walk starts at the second chunk because the first lies inside the list's block and
        // has no allocation of its own. A fixed stream has no list, and its buffer stays with the
        // caller.
        MStreamChunk* c = s->chunkList->first ? s->chunkList->first->next : nullptr;
        while (c) {
            MStreamChunk* next = c->next;
            MMemFree(nullptr, c);
            c = next;
        }
        MMemFree(nullptr, s->chunkList);  // the list shares its block with the first chunk
    }
    MMemFree(nullptr, s);
}

}  // namespace

extern "C" {

MStream* MStreamOpenFromFileS(const char* path, uint16_t mode) {
    if (!path) return nullptr;
    FILE* fp = std::fopen(path, modeString(mode));
    if (!fp) return nullptr;
    MStream* s = static_cast<MStream*>(MMemAlloc(nullptr, sizeof(MStream)));
    if (!s) {
        // No record exists to hold the handle yet, so it must be closed here or it would leak.
        std::fclose(fp);
        return nullptr;
    }
    std::memset(s, 0, sizeof *s);
    s->kind = kStreamFile;
    s->data = fp;
    return s;
}

MStream* MStreamFileCreateS(const char* path) { return MStreamOpenFromFileS(path, 2); }

// With a buffer, the stream covers exactly that block and does not own it. With null, it builds a
// growable stream that owns its chunks and starts at length 0, whatever size was asked for.
MStream* MStreamOpenFromMemoryBlock(void* buffer, int32_t size) {
    if (size < 0) return nullptr;
    MStream* s = static_cast<MStream*>(MMemAlloc(nullptr, sizeof(MStream)));
    if (!s) return nullptr;
    std::memset(s, 0, sizeof *s);
    s->kind = kStreamMemory;
    if (buffer) {
        s->data = buffer;
        s->chunkSize = s->length = s->capacity = size;
        return s;
    }
    // The size only shapes the first chunk: 0 gives 16384 bytes, 100 gives 100, and 50000 gives
    // 16384, with further chunks added as writes need them.
    int32_t first = size == 0 ? kChunkBytes : std::min(size, kChunkBytes);
    void* block = MMemAlloc(nullptr, sizeof(MStreamChunkList) + sizeof(MStreamChunk) + first);
    if (!block) {
        MMemFree(nullptr, s);
        return nullptr;
    }
    MStreamChunkList* list = static_cast<MStreamChunkList*>(block);
    MStreamChunk* chunk = reinterpret_cast<MStreamChunk*>(list + 1);
    chunk->chunkBytes = first;
    chunk->next = nullptr;
    list->first = chunk;
    s->chunkList = list;
    s->flags = kGrowableFlags;
    s->capacity = first;
    enterChunk(s, chunk, 0);
    return s;
}

// Returns 1 on success and 0 on failure. A file's record is freed even when fclose reports an
// error, so the stream must not be used again either way.
int32_t MStreamClose(MStream* s) {
    if (!s) return 0;
    if (s->kind == kStreamFile) {
        int rc = std::fclose(fileOf(s));
        MMemFree(nullptr, s);
        return rc == 0 ? 1 : 0;
    }
    if (s->kind == kStreamMemory) {
        freeMemoryStream(s);
        return 1;
    }
    return 0;
}

uint32_t MStreamRead(MStream* s, void* buffer, uint32_t count) {
    if (!s || (!buffer && count)) return 0;
    if (s->kind == kStreamFile) return static_cast<uint32_t>(std::fread(buffer, 1, count, fileOf(s)));
    if (s->kind == kStreamMemory) return memoryRead(s, static_cast<uint8_t*>(buffer), count);
    return 0;
}

uint32_t MStreamWrite(MStream* s, const void* buffer, uint32_t count) {
    if (!s || (!buffer && count)) return 0;
    if (s->kind == kStreamFile) return static_cast<uint32_t>(std::fwrite(buffer, 1, count, fileOf(s)));
    if (s->kind == kStreamMemory) return memoryWrite(s, static_cast<const uint8_t*>(buffer), count);
    return 0;
}

int32_t MStreamSeek(MStream* s, uint16_t origin, int32_t offset) {
    if (!s) return -1;
    if (s->kind == kStreamFile) {
        int whence = origin == MSTREAM_SEEK_END ? SEEK_END : origin == MSTREAM_SEEK_CUR ? SEEK_CUR : SEEK_SET;
        return fseeko(fileOf(s), offset, whence) == 0 ? 0 : -1;
    }
    if (s->kind == kStreamMemory) return memorySeek(s, origin, offset);
    return 0;
}

int32_t MStreamTell(MStream* s) {
    if (!s) return -1;
    if (s->kind == kStreamFile) {
        off_t pos = ftello(fileOf(s));
        // A position above INT32_MAX is reported as -1, not wrapped into a wrong value.
        return pos < 0 || pos > INT32_MAX ? -1 : static_cast<int32_t>(pos);
    }
    if (s->kind == kStreamMemory) return memoryTell(s);
    return 0;
}

int32_t MStreamGetSize(MStream* s) {
    if (!s) return -1;
    if (s->kind == kStreamFile) {
        FILE* fp = fileOf(s);
        // The size is found by seeking to the end, so the old position is kept first and put back
        // afterwards.
        off_t saved = ftello(fp);
        if (saved < 0 || fseeko(fp, 0, SEEK_END) != 0) return -1;
        off_t end = ftello(fp);
        fseeko(fp, saved, SEEK_SET);
        // A size that does not fit in 32 bits is a failure, never a truncated size.
        return end < 0 || end > INT32_MAX ? -1 : static_cast<int32_t>(end);
    }
    if (s->kind == kStreamMemory) return s->length;
    return 0;
}

int32_t MStreamFlush(MStream* s) {
    if (!s) return 0;
    if (s->kind == kStreamFile) return std::fflush(fileOf(s)) == 0 ? 1 : 0;
    // Memory writes land at once, so there is nothing to flush and the call succeeds.
    return s->kind == kStreamMemory ? 1 : 0;
}

// Can only shorten: length 60 with size 100 stays 60, and a negative size gives 0. The position,
// the capacity and the chunks are left alone.
int32_t MStreamSetSize(MStream* s, int32_t size) {
    if (!s || s->kind != kStreamMemory) return -1;
    int32_t result = s->length > size ? size : s->length;
    if (result <= 0) result = 0;
    s->length = result;
    return result;
}

}  // extern "C"
