// MdBS: a read-ahead or write-back buffer over an MStream, so that many small reads or
// writes become few calls on the stream. Without its buffer a handle passes every call
// straight to the stream.

#include <algorithm>
#include <cstring>

#include "exif/exif.h"

namespace {

// Keeps one window of the stream in memory: windowStart is the stream position of buffer[0],
// cursor the caller's place in the buffer and valid the end of the held bytes. After a buffered
// read the stream itself stands at windowStart + valid, ahead of the caller; while writes are held
// it still stands at windowStart. Seeking, telling and sizing therefore use the logical position
// or write pending bytes first. MdBSUninit must end the use of a handle, since it writes what is
// still held.
constexpr uint32_t kMinCapacity = 512;
constexpr uint32_t kMinPreRead = 128;

bool Buffered(const MdBSHandle* h) { return h->buffered == 1; }
bool Pending(const MdBSHandle* h) { return Buffered(h) && h->mode == 2 && h->cursor > 0; }
int32_t Position(const MdBSHandle* h) { return h->windowStart + static_cast<int32_t>(h->cursor); }

}  // namespace

extern "C" {

int32_t MdBSInit(MStream* stream, uint32_t mode, MMemMgr manager, int32_t bufferSize,
                 MdBSHandle** out) {
    if (!stream || !out || bufferSize <= 0 || (mode != 1 && mode != 2)) return MEXIF_ERR_INVALID;
    *out = nullptr;
    // Rounds up to a multiple of 64 with a floor of 512: 1000 becomes 1024, 100 becomes 512.
    const uint64_t capacity = std::max<uint64_t>((uint64_t{static_cast<uint32_t>(bufferSize)} + 63) / 64 * 64,
                                                 kMinCapacity);
    MdBSHandle* h = nullptr;
    if (capacity + sizeof(MdBSHandle) <= 0x7FFFFFFFu)
        h = static_cast<MdBSHandle*>(MMemAlloc(manager, static_cast<uint32_t>(sizeof(MdBSHandle) + capacity)));
    if (h) {
        std::memset(h, 0, sizeof *h);
        h->buffered = 1;
        h->mode = mode;
        h->buffer = reinterpret_cast<uint8_t*>(h + 1);
        h->capacity = static_cast<uint32_t>(capacity);
    } else {
        // A size too large or a failed allocation is not yet an error: the handle is made alone,
        // and buffered stays 0.
        h = static_cast<MdBSHandle*>(MMemAlloc(manager, sizeof(MdBSHandle)));
        if (!h) return MEXIF_ERR_NO_MEMORY;
        std::memset(h, 0, sizeof *h);
        h->mode = mode;
    }
    h->stream = stream;
    h->memMgr = manager;
    *out = h;
    return MEXIF_OK;
}

// Writes the bytes before cursor and empties the window. An empty buffer also gives 1, so callers
// check that bytes are held before they take 1 as a failure.
int32_t MdBuffToStream(MdBSHandle* h) {
    if (!h || !Buffered(h)) return 1;
    const uint32_t written = h->cursor ? MStreamWrite(h->stream, h->buffer, h->cursor) : 0;
    h->windowStart += static_cast<int32_t>(written);
    h->valid = h->cursor = 0;
    return written == 0 ? 1 : 0;
}

int32_t MdNeedWriteToStream(MdBSHandle* h) { return h && Pending(h) ? 1 : 0; }

int32_t MdBSUninit(MdBSHandle* h) {
    if (!h) return MEXIF_OK;
    int32_t rc = MEXIF_OK;
    if (Pending(h) && MdBuffToStream(h) != 0) rc = MEXIF_ERR_WRITE;
    MMemFree(h->memMgr, h);
    return rc;
}

int32_t MdBSPreRead(MdBSHandle* h, int32_t want) {
    if (!h || !Buffered(h) || want < 0) return 0;
    const uint32_t w = static_cast<uint32_t>(want);
    if (h->valid - h->cursor >= w) return 1;
    if (w > h->capacity) return 0;
    // Makes room by moving the unread bytes to the front. With capacity 512, valid 512 and cursor
    // 500, a want of 128 keeps 12 bytes, moves windowStart on by 500 and then reads 128 more, so
    // valid becomes 140.
    if (w + h->valid > h->capacity) {
        const uint32_t unread = h->valid - h->cursor;
        std::memmove(h->buffer, h->buffer + h->cursor, unread);
        h->windowStart += static_cast<int32_t>(h->cursor);
        h->valid = unread;
        h->cursor = 0;
    }
    const uint32_t n = std::min(w, h->capacity - h->valid);
    // A short read at the end of the stream still returns 1; MdBSReadBuf then clips its copy to
    // the bytes held.
    h->valid += MStreamRead(h->stream, h->buffer + h->valid, n);
    return 1;
}

int32_t MdBSReadBuf(MdBSHandle* h, void* buffer, int32_t count) {
    if (!h || !buffer || count <= 0 || !Buffered(h)) return 0;
    if (!MdBSPreRead(h, std::max<int32_t>(count, kMinPreRead))) return 0;
    const uint32_t n = std::min(static_cast<uint32_t>(count), h->valid - h->cursor);
    std::memcpy(buffer, h->buffer + h->cursor, n);
    h->cursor += n;
    return static_cast<int32_t>(n);
}

int32_t MdBSRead(MdBSHandle* h, void* buffer, int32_t count) {
    if (!h || !buffer || count <= 0) return 0;
    if (!Buffered(h) || h->mode != 1)
        return static_cast<int32_t>(MStreamRead(h->stream, buffer, static_cast<uint32_t>(count)));
    if (static_cast<uint32_t>(count) > h->capacity) {
        // Large reads go straight into the caller's buffer, from the logical position.
        const int32_t position = Position(h);
        // The stream is ahead by the unread bytes, so it must step back first. With windowStart 0,
        // valid 512 and cursor 500 it moves by -12, and a full read of 1000 leaves windowStart at
        // 1500.
        if (h->valid != h->cursor &&
            MStreamSeek(h->stream, MSTREAM_SEEK_CUR, static_cast<int32_t>(h->cursor) - static_cast<int32_t>(h->valid)) != 0)
            return 0;
        const uint32_t n = MStreamRead(h->stream, buffer, static_cast<uint32_t>(count));
        h->windowStart = position + static_cast<int32_t>(n);
        h->valid = h->cursor = 0;
        return static_cast<int32_t>(n);
    }
    return MdBSReadBuf(h, buffer, count);
}

int32_t MdBSWriteBuf(MdBSHandle* h, const void* data, int32_t count) {
    if (!h || !Buffered(h) || h->mode != 2 || count < 0 || (!data && count)) return 0;
    const uint32_t n = static_cast<uint32_t>(count);
    if (n > h->capacity - h->cursor) {
        if (h->cursor > 0 && MdBuffToStream(h) != 0) return 0;
        // The buffer is empty by now, so only a block larger than the whole capacity goes directly
        // to the stream. With capacity 512 and 400 bytes held, 200 new bytes cause a flush and are
        // then buffered, while 600 bypass the buffer.
        if (n > h->capacity - h->cursor) {
            const uint32_t written = MStreamWrite(h->stream, data, n);
            if (written == 0) return 0;
            h->windowStart += static_cast<int32_t>(written);
            h->valid = h->cursor = 0;
            return 1;
        }
    }
    std::memcpy(h->buffer + h->cursor, data, n);
    h->cursor += n;
    if (h->valid < h->cursor) h->valid = h->cursor;
    return 1;
}

int32_t MdBSWrite(MdBSHandle* h, const void* data, int32_t count) {
    if (!h || count < 0) return 0;
    if (!Buffered(h)) return static_cast<int32_t>(MStreamWrite(h->stream, data, static_cast<uint32_t>(count)));
    if (h->mode != 2) return 0;
    return MdBSWriteBuf(h, data, count);
}

int32_t MdBSSeek(MdBSHandle* h, uint16_t origin, int32_t offset) {
    if (!h) return 1;
    if (!Buffered(h)) return MStreamSeek(h->stream, origin, offset);
    // Pending bytes belong at the old position and count towards the size used by
    // MSTREAM_SEEK_END, so they go out before anything moves.
    if (Pending(h) && MdBuffToStream(h) != 0) return 1;
    int64_t target;
    switch (origin) {
        case MSTREAM_SEEK_BEGIN: target = offset; break;
        case MSTREAM_SEEK_CUR: target = int64_t{Position(h)} + offset; break;
        case MSTREAM_SEEK_END: {
            const int32_t size = MStreamGetSize(h->stream);
            if (size < 0) return 1;
            target = int64_t{size} + offset;
            break;
        }
        default: return 1;
    }
    if (target < 0 || target > 0x7FFFFFFF) return 1;
    // A target inside the window only moves cursor. With windowStart 1000 and valid 512, target
    // 1200 sets cursor to 200, while 1512 is just past the window and needs a real seek.
    if (origin != MSTREAM_SEEK_END && target >= h->windowStart &&
        target < int64_t{h->windowStart} + h->valid) {
        h->cursor = static_cast<uint32_t>(target - h->windowStart);
        return 0;
    }
    if (MStreamSeek(h->stream, MSTREAM_SEEK_BEGIN, static_cast<int32_t>(target)) != 0) return 1;
    h->windowStart = static_cast<int32_t>(target);
    h->valid = h->cursor = 0;
    return 0;
}

int32_t MdBSTell(MdBSHandle* h) {
    if (!h) return -1;
    if (!Buffered(h)) return MStreamTell(h->stream);
    if (h->mode != 1 && h->mode != 2) return -1;
    return Position(h);
}

int32_t MdBSFlush(MdBSHandle* h) {
    if (!h) return 0;
    if (!Buffered(h)) return MStreamFlush(h->stream);
    if (h->mode != 2) return 0;
    if (Pending(h) && MdBuffToStream(h) != 0) return 0;
    return MStreamFlush(h->stream);
}

int32_t MdBSGetSize(MdBSHandle* h) {
    if (!h) return -1;
    // Held bytes are written first so that the size can include them.
    if (Pending(h)) MdBuffToStream(h);
    return MStreamGetSize(h->stream);
}

}  // extern "C"
