// Insertion of an EXIF block (as a rule the writer's APP1 and FPXR APP2 segments) into a
// JPEG stream in place of its EXIF region, with the picture's size patched in.

#include <algorithm>
#include <cstring>

#include "exif/bytes.h"
#include "exif/exif.h"
#include "exif/insert_internal.h"
#include "exif/segments.h"
#include "exif/stream_io.h"
#include "exif/tiff.h"

using namespace tz_exif;

namespace {

constexpr uint32_t kMaxSegment = 0xFFFF + 2;  // a whole segment, marker included

// The EXIF region: from the first Exif APP1 (or from offset 2 when there is none) over
// the APPn and COM segments that follow it without a gap, up to the first other segment.
// Only what lies before the first DQT, SOS or EOI is looked at.
int32_t FindRegion(MStream* s, int64_t* start, int64_t* end) {
    // Two runs are tracked at once because it is not known in advance whether an Exif APP1 will
    // turn up. Take an APP0 of length 16 at 2, an Exif APP1 of length 1000 at 20 and an APP2 of
    // length 100 at 1022: the region is 20 to 1124. Without the Exif segment it is the run from
    // offset 2. If no such segment follows the SOI, it is the empty range 2 to 2 and the block is
    // purely inserted.
    int64_t headStart = 2, headEnd = 2;  // the run of APPn/COM right after SOI
    bool headOpen = true;
    bool haveExif = false, exifOpen = false;
    int64_t exifStart = 0, exifEnd = 0;
    for (;;) {
        uint8_t marker;
        int32_t rc = ReadMarker(s, &marker, MEXIF_ERR_READ);
        if (rc) return rc;
        const int64_t at = TellOf(s) - 2;
        if (at < 0) return MEXIF_ERR_SEEK;
        if (marker == kDQT || marker == kSOS || marker == kEOI) break;
        uint16_t length;
        rc = ReadSegmentLength(s, &length, MEXIF_ERR_READ);
        if (rc) return rc;
        const int64_t segEnd = at + 2 + length;
        bool isExif = false;
        // The length counts its own two bytes, so 8 is the least that leaves room for the 6-byte
        // id.
        if (marker == kAPP1 && length >= 8) {
            uint8_t id[6];
            if (!ReadExact(s, id, 6)) return MEXIF_ERR_READ;
            isExif = std::memcmp(id, kExifId, 6) == 0;
        }
        // Only the first Exif APP1 sets the start. A later one is treated by the next branch as an
        // ordinary APPn and joins the region if it follows without a gap.
        if (isExif && !haveExif) {
            haveExif = exifOpen = true;
            exifStart = at;
            exifEnd = segEnd;
        } else if (IsAppOrCom(marker)) {
            if (exifOpen) exifEnd = segEnd;
            if (headOpen) headEnd = segEnd;
        } else {
            // Any other segment, such as a DHT, closes both runs for good, but the scan goes on
            // because an Exif APP1 may still follow.
            exifOpen = headOpen = false;
        }
        // The seek is absolute because the id check may already have consumed 6 bytes of the
        // payload.
        if (!SeekTo(s, segEnd)) return MEXIF_ERR_SEEK;
    }
    *start = haveExif ? exifStart : headStart;
    *end = haveExif ? exifEnd : headEnd;
    return MEXIF_OK;
}

// Stores the picture's width and height in the caller's block, not in the stream. A stream without
// a readable SOF fails here, before anything is written to it.
int32_t PatchSizeFromSOF(MStream* s, uint8_t* block, int32_t size) {
    int32_t rc = ExpectSOI(s, MEXIF_ERR_UNSUPPORTED);
    if (rc) return rc;
    SofInfo sof;
    rc = FindSOF(s, &sof, MEXIF_ERR_READ);
    if (rc) return rc;
    MeReplaceImageSize(block, size, sof.width, sof.height);
    return MEXIF_OK;
}

// Drops the block's own APP0 when the stream keeps one; false when nothing is left.
bool DropBlockApp0(MStream* s, uint8_t* block, int32_t* size) {
    if (MeStreamHasApp0(s)) *size = MeRemoveApp0FromBuffer(block, *size);
    return *size > 0;
}

// Fills the space with zeroed COM segments, which decoders skip. The byte count must be 0 or at
// least 4, the size of an empty segment, and PlanComposition sees to that.
bool WritePadding(MStream* s, uint64_t bytes, uint8_t* buffer, uint32_t bufferSize) {
    while (bytes > 0) {
        uint64_t piece = bytes;
        // A full segment is used only if the remainder can still form a segment. For 65540 bytes a
        // full one of 65537 would leave 3, so the piece is 65536 and a last segment of 4 follows.
        if (piece > kMaxSegment) piece = bytes - kMaxSegment >= 4 ? kMaxSegment : bytes - 4;
        uint8_t head[4] = {0xFF, kCOM, 0, 0};
        StoreBE16(head + 2, static_cast<uint32_t>(piece - 2));
        if (!WriteExact(s, head, 4) || !WriteFill(s, 0, piece - 4, buffer, bufferSize))
            return false;
        bytes -= piece;
    }
    return true;
}

}  // namespace

namespace tz_exif {

// Decides how the block fills the room it replaces, so that the rest of the file need not move.
// The spare bytes first widen the first APP1, up to its length limit of 65535, and what remains
// becomes COM padding. A block of 1000 bytes in a room of 1100 whose APP1 length is 900 is simply
// widened by 100. The plan keeps a pointer to the block, which must outlive it.
Composition PlanComposition(const uint8_t* block, uint32_t size, uint64_t room) {
    Composition c;
    c.block = block;
    c.size = size;
    SegmentWalker walk(block, size);
    Segment seg;
    while (walk.Next(&seg)) {
        if (seg.marker == kAPP1) {
            c.haveApp1 = true;
            c.app1Offset = static_cast<uint32_t>(seg.offset);
            c.app1Length = seg.length;
            break;
        }
    }
    // With no spare room there is nothing to widen or pad; ReplaceRegion moves the file's tail if
    // the block is larger.
    if (size >= room) return c;
    const uint64_t gap = room - size;
    uint64_t widen = c.haveApp1 ? std::min<uint64_t>(gap, 0xFFFFu - c.app1Length) : 0;
    uint64_t rest = gap - widen;
    // With an APP1 length of 65000 and a gap of 537, widening takes 535 and leaves 2, so it gives
    // back 2: 533 and 4. Without an APP1 a gap of 2 becomes 4 bytes of padding, and the result is
    // 2 bytes larger than the room.
    if (rest > 0 && rest < 4) {
        // A comment segment needs 4 bytes: take them back from the widening, or grow.
        if (widen >= 4 - rest) {
            widen -= 4 - rest;
        } else {
            widen = 0;
        }
        rest = 4;
    }
    c.widen = static_cast<uint32_t>(widen);
    c.padding = rest;
    return c;
}

// Writes at the current stream position. The buffer is only work space for the zero fill.
bool WriteComposition(MStream* s, const Composition& c, uint8_t* buffer, uint32_t bufferSize) {
    if (c.widen == 0) {
        if (!WriteExact(s, c.block, c.size)) return false;
    } else {
        uint8_t length[2];
        StoreBE16(length, c.app1Length + c.widen);
        // The widened APP1 goes out in pieces: all up to its marker, the new length, the old
        // payload, the zeros, then the segments after it. The zeros come at the payload's end, so
        // offsets inside the TIFF data stay right.
        const uint32_t app1End = c.app1Offset + 2 + c.app1Length;
        if (!WriteExact(s, c.block, c.app1Offset + 2) || !WriteExact(s, length, 2) ||
            !WriteExact(s, c.block + c.app1Offset + 4, c.app1Length - 2) ||
            !WriteFill(s, 0, c.widen, buffer, bufferSize) ||
            !WriteExact(s, c.block + app1End, c.size - app1End))
            return false;
    }
    return WritePadding(s, c.padding, buffer, bufferSize);
}

// Puts the composition over the room bytes at start, growing the file if needed. The plan never
// comes out smaller than the room, so the tail only ever moves towards the end. The caller chooses
// the code for a failed final write.
int32_t ReplaceRegion(MStream* s, int64_t start, int64_t room, const Composition& c,
                      uint8_t* buffer, uint32_t bufferSize, int32_t shortWriteCode) {
    const int64_t fileSize = SizeOf(s);
    if (fileSize < start + room) return MEXIF_ERR_SEEK;
    const int64_t total = static_cast<int64_t>(c.total());
    if (total > room) {
        // With start 20, room 1104, total 3000 and a file of 50000 bytes, the file grows by 1896
        // and the 48876 bytes from 1124 on move to 3020.
        const int64_t grow = total - room;
        // MeStreamMoveTail works with int32_t offsets, so the grown file must stay within them.
        if (fileSize + grow > INT32_MAX) return MEXIF_ERR_WRITE;
        if (!SeekTo(s, fileSize)) return MEXIF_ERR_SEEK;
        // The file is extended before anything is moved. If there is no space for the growth, the
        // call fails while the old content is still in place.
        if (!WriteFill(s, 0, static_cast<uint64_t>(grow), buffer, bufferSize)) return MEXIF_ERR_WRITE;
        int32_t rc = MeStreamMoveTail(s, static_cast<int32_t>(start + room),
                                      static_cast<int32_t>(fileSize - start - room),
                                      static_cast<int32_t>(start + total), buffer,
                                      static_cast<int32_t>(bufferSize));
        if (rc) return rc;
    }
    if (!SeekTo(s, start)) return MEXIF_ERR_SEEK;
    if (!WriteComposition(s, c, buffer, bufferSize)) return shortWriteCode;
    return MEXIF_OK;
}

}  // namespace tz_exif

extern "C" {

// Replaces the region found by FindRegion and puts the stream position back on each path after it
// was read. The caller's block is changed in place: its APP0 may be removed and its picture size
// overwritten.
int32_t MeAddExifToJpegFile(MStream* stream, uint8_t* block, int32_t size) {
    if (!stream || !block || size < 1) return MEXIF_ERR_INVALID;
    const int64_t saved = TellOf(stream);
    if (saved < 0) return MEXIF_ERR_SEEK;
    uint8_t* buffer = nullptr;
    int32_t bufferSize = kMoveBufferBytes;
    int64_t start = 0, end = 0;
    int32_t rc = ExpectSOI(stream, MEXIF_ERR_NOT_EXIF);
    if (!rc) rc = FindRegion(stream, &start, &end);
    // This must precede PlanComposition, because dropping the APP0 shortens the block.
    if (!rc && !DropBlockApp0(stream, block, &size)) {
        SeekTo(stream, saved);
        return MEXIF_OK;  // the block held only an APP0
    }
    if (!rc) {
        // The call lowers bufferSize to what could be allocated, and the later steps must use that
        // value.
        buffer = static_cast<uint8_t*>(MeAllocHalving(&bufferSize));
        if (!buffer) rc = MEXIF_ERR_NO_MEMORY;
    }
    // Everything is checked before the first byte is written.
    if (!rc) rc = PatchSizeFromSOF(stream, block, size);
    if (!rc) {
        Composition c = PlanComposition(block, static_cast<uint32_t>(size),
                                        static_cast<uint64_t>(end - start));
        rc = ReplaceRegion(stream, start, end - start, c, buffer,
                           static_cast<uint32_t>(bufferSize), MEXIF_ERR_WRITE);
    }
    MeFreeBuffer(buffer);
    SeekTo(stream, saved);
    return rc;
}

// Uses the first APP1 as the reserved space, whatever its id, and replaces just that segment. A
// stream without an APP1 before SOS or EOI is refused. Unlike MeAddExifToJpegFile it does not
// restore the stream position.
int32_t MeAddExifToReservedSpaceInJpegFile(MStream* stream, uint8_t* block, int32_t size) {
    if (!stream || !block || size < 1) return MEXIF_ERR_INVALID;
    if (!DropBlockApp0(stream, block, &size)) return MEXIF_OK;
    int32_t rc = PatchSizeFromSOF(stream, block, size);
    if (rc) return rc;
    // The search for the SOF has moved the stream, so the segment scan begins again from the SOI.
    rc = ExpectSOI(stream, MEXIF_ERR_UNSUPPORTED);
    if (rc) return rc;
    int64_t at = 0;
    uint16_t length = 0;
    for (;;) {
        uint8_t marker;
        rc = ReadMarker(stream, &marker, MEXIF_ERR_UNSUPPORTED);
        if (rc) return rc;
        if (marker == kSOS || marker == kEOI) return MEXIF_ERR_UNSUPPORTED;
        at = TellOf(stream) - 2;
        rc = ReadSegmentLength(stream, &length, MEXIF_ERR_UNSUPPORTED);
        if (rc) return rc;
        if (marker == kAPP1) break;
        if (!SeekBy(stream, int64_t{length} - 2)) return MEXIF_ERR_SEEK;
    }
    // The length leaves out the two marker bytes, which belong to the room as well.
    const int64_t room = int64_t{length} + 2;
    int32_t bufferSize = kMoveBufferBytes;
    uint8_t* buffer = static_cast<uint8_t*>(MeAllocHalving(&bufferSize));
    if (!buffer) return MEXIF_ERR_NO_MEMORY;
    Composition c = PlanComposition(block, static_cast<uint32_t>(size), static_cast<uint64_t>(room));
    // A block that does not fit is still inserted, by growing the file. The flag only selects the
    // error code for a failed write and whether the stream is left at its end.
    const bool fits = static_cast<int64_t>(c.total()) <= room;
    rc = ReplaceRegion(stream, at, room, c, buffer, static_cast<uint32_t>(bufferSize),
                       fits ? MEXIF_ERR_UNSUPPORTED : MEXIF_ERR_WRITE);
    MeFreeBuffer(buffer);
    if (!rc && !fits) MStreamSeek(stream, MSTREAM_SEEK_END, 0);
    return rc;
}

// Overwrites the two pixel dimension entries of the Exif directory without moving any bytes or
// adding entries. It reports nothing: a block without a usable Exif APP1 or without these entries
// is left as it is.
void MeReplaceImageSize(uint8_t* block, int32_t size, uint32_t width, uint32_t height) {
    if (!block || size < 4) return;
    SegmentWalker walk(block, static_cast<uint64_t>(size));
    Segment seg;
    while (walk.Next(&seg) && seg.marker != kAPP1) {
    }
    // The loop above also ends when the segments run out, with the last one still in seg, so the
    // marker has to be tested again.
    if (walk.broken() || seg.marker != kAPP1 || !SegmentHasId(block, seg, kExifId, 6)) return;
    if (seg.payloadSize() < 6 + 8) return;
    uint8_t* tiffBytes = block + seg.payload() + 6;
    View t;
    t.data = tiffBytes;
    t.size = seg.payloadSize() - 6;
    t.littleEndian = tiffBytes[0] == 'I' && tiffBytes[1] == 'I';
    // Values must be stored in the byte order the TIFF header declares. A width of 4000 becomes 0F
    // A0 in big-endian data and A0 0F in little-endian data.
    auto store16 = [&t](uint8_t* p, uint32_t v) { t.littleEndian ? StoreLE16(p, v) : StoreBE16(p, v); };
    auto store32 = [&t](uint8_t* p, uint32_t v) { t.littleEndian ? StoreLE32(p, v) : StoreBE32(p, v); };
    // The EXIF directory's offset from IFD0.
    uint32_t ifd0 = t.u32(4);
    if (!t.has(ifd0, 2)) return;
    uint32_t exifDir = 0;
    for (uint32_t i = 0, n = t.u16(ifd0); i < n; ++i) {
        TiffEntry e;
        if (!ReadTiffEntry(t, uint64_t{ifd0} + 2 + 12ull * i, &e)) return;
        if (e.tag == 0x8769) exifDir = TiffScalar(t, e);
    }
    if (!exifDir || !t.has(exifDir, 2)) return;
    for (uint32_t i = 0, n = t.u16(exifDir); i < n; ++i) {
        TiffEntry e;
        if (!ReadTiffEntry(t, uint64_t{exifDir} + 2 + 12ull * i, &e)) return;
        if (e.tag != 0xA002 && e.tag != 0xA003) continue;
        const uint32_t v = e.tag == 0xA002 ? width : height;
        uint8_t* field = tiffBytes + e.fieldOffset;
        // A single SHORT or LONG sits inside the entry itself, so it is overwritten there in its
        // existing type. Entries of other types are left alone.
        if (e.type == kShort) store16(field, v);
        else if (e.type == kLong) store32(field, v);
    }
}

// Builds a new block from the bytes before the old thumbnail, the new thumbnail and the segments
// after the APP1. Whatever followed the old thumbnail inside the APP1 is dropped. On success the
// old block is freed and replaced, so it must come from the null manager; on an error it is
// untouched. A block without an APP1, IFD1 or thumbnail position counts as success without a
// change.
int32_t MeReplaceThumbnailInExif(uint8_t** block, int32_t* size, const uint8_t* thumbnail,
                                 int32_t thumbnailSize) {
    if (!block || !*block || !size || *size < 0 || !thumbnail || thumbnailSize < 0)
        return MEXIF_ERR_INVALID;
    uint8_t* old = *block;
    SegmentWalker walk(old, static_cast<uint64_t>(*size));
    Segment seg;
    bool found = false;
    while (walk.Next(&seg))
        if (seg.marker == kAPP1) {
            found = true;
            break;
        }
    if (walk.broken()) return MEXIF_ERR_UNSUPPORTED;
    if (!found) return MEXIF_OK;
    if (!SegmentHasId(old, seg, kExifId, 4) || seg.payloadSize() < 6 + 8) return MEXIF_ERR_UNSUPPORTED;
    const uint64_t tiffAt = seg.payload() + 6;
    View t;
    t.data = old + tiffAt;
    t.size = seg.payloadSize() - 6;
    t.littleEndian = t.data[0] == 'I' && t.data[1] == 'I';
    uint32_t ifd0 = t.u32(4);
    if (!t.has(ifd0, 2)) return MEXIF_ERR_UNSUPPORTED;
    const uint64_t nextAt = uint64_t{ifd0} + 2 + 12ull * t.u16(ifd0);
    if (!t.has(nextAt, 4)) return MEXIF_ERR_UNSUPPORTED;
    const uint32_t ifd1 = t.u32(nextAt);
    if (ifd1 == 0 || !t.has(ifd1, 2)) return MEXIF_OK;
    bool havePos = false;
    uint32_t pos = 0;
    TiffEntry lengthEntry;
    bool haveLength = false;
    for (uint32_t i = 0, n = t.u16(ifd1); i < n; ++i) {
        TiffEntry e;
        if (!ReadTiffEntry(t, uint64_t{ifd1} + 2 + 12ull * i, &e)) return MEXIF_ERR_UNSUPPORTED;
        if (e.tag == 0x0201) {
            pos = TiffScalar(t, e);
            havePos = true;
        } else if (e.tag == 0x0202) {
            lengthEntry = e;
            haveLength = true;
        }
    }
    if (!havePos) return MEXIF_OK;
    // Only what stands before the old thumbnail is kept, so IFD1 must lie before it.
    const uint64_t ifd1End = uint64_t{ifd1} + 2 + 12ull * t.u16(ifd1) + 4;
    if (pos > t.size || ifd1End > pos) return MEXIF_ERR_UNSUPPORTED;
    const uint64_t head = tiffAt + pos;  // bytes kept before the old thumbnail
    // The length runs from just after the marker. With the APP1 at 0, the TIFF data at 10 and the
    // old thumbnail at 500 within it, head is 510, and a new thumbnail of 3000 bytes gives 510 - 2
    // + 3000 = 3508.
    const uint64_t app1Length = head - seg.offset - 2 + static_cast<uint32_t>(thumbnailSize);
    if (app1Length > 0xFFFF) return MEXIF_ERR_TOO_LARGE;
    const uint64_t tail = static_cast<uint64_t>(*size) - seg.end();
    const uint64_t total = head + static_cast<uint32_t>(thumbnailSize) + tail;
    uint8_t* out = static_cast<uint8_t*>(MMemAlloc(nullptr, static_cast<uint32_t>(total ? total : 1)));
    if (!out) return MEXIF_ERR_NO_MEMORY;
    std::memcpy(out, old, static_cast<size_t>(head));
    std::memcpy(out + head, thumbnail, static_cast<size_t>(thumbnailSize));
    std::memcpy(out + head + thumbnailSize, old + seg.end(), static_cast<size_t>(tail));
    StoreBE16(out + seg.offset + 2, static_cast<uint32_t>(app1Length));
    if (haveLength) {
        // The kept part is copied unchanged, so the entry stands at the same offset in the new
        // block. The 0x0201 position needs no update either, as the new thumbnail starts where the
        // old one did.
        uint8_t* field = out + tiffAt + lengthEntry.fieldOffset;
        const uint32_t v = static_cast<uint32_t>(thumbnailSize);
        if (lengthEntry.type == kShort) t.littleEndian ? StoreLE16(field, v) : StoreBE16(field, v);
        else t.littleEndian ? StoreLE32(field, v) : StoreBE32(field, v);
    }
    MMemFree(nullptr, old);
    *block = out;
    *size = static_cast<int32_t>(total);
    return MEXIF_OK;
}

// Returns 1 only if an APP0 comes before the first DQT, SOS or EOI. Read errors count as 0, and
// the stream position is put back so callers can ask at any point.
int32_t MeStreamHasApp0(MStream* stream) {
    if (!stream) return 0;
    const int64_t saved = TellOf(stream);
    int32_t result = 0;
    if (ExpectSOI(stream, MEXIF_ERR_UNSUPPORTED) == MEXIF_OK) {
        for (;;) {
            uint8_t marker;
            uint16_t length;
            if (ReadMarker(stream, &marker, MEXIF_ERR_READ)) break;
            if (marker == kAPP0) {
                result = 1;
                break;
            }
            if (marker == kEOI || marker == kDQT || marker == kSOS) break;
            if (ReadSegmentLength(stream, &length, MEXIF_ERR_READ)) break;
            if (!SeekBy(stream, int64_t{length} - 2)) break;
        }
    }
    if (saved >= 0) SeekTo(stream, saved);
    return result;
}

// Removes the first APP0 in place and returns the new size, or the old one if there is none. An
// APP0 of length 16 takes 18 bytes, so a size of 1000 becomes 982. The allocation keeps its size,
// and the bytes past the new end are stale.
int32_t MeRemoveApp0FromBuffer(uint8_t* block, int32_t size) {
    if (!block || size < 4) return size;
    SegmentWalker walk(block, static_cast<uint64_t>(size));
    Segment seg;
    while (walk.Next(&seg)) {
        if (seg.marker != kAPP0) continue;
        std::memmove(block + seg.offset, block + seg.end(), static_cast<size_t>(size - seg.end()));
        return static_cast<int32_t>(size - (seg.end() - seg.offset));
    }
    return size;
}

// Stretches or shrinks the first APP1 so that it ends exactly at the room's end; only the length
// field changes. With a room of 2000 and the APP1 at 18 the new length is 2000 - 18 - 2 = 1980.
// Returns 1 when the length was set and 0 otherwise.
int32_t MeSetApp1LengthInBuffer(uint8_t* block, int32_t room) {
    if (!block || room < 4) return 0;
    // Only the segment headers need to lie inside the room; the APP1's end may lie beyond.
    uint64_t at = 0;
    while (at + 4 <= static_cast<uint64_t>(room)) {
        if (block[at] != 0xFF) return 0;
        const uint32_t length = LoadBE16(block + at + 2);
        if (block[at + 1] == kAPP1) {
            const int64_t newLength = int64_t{room} - static_cast<int64_t>(at) - 2;
            if (newLength < 2 || newLength > 0xFFFF) return 0;
            StoreBE16(block + at + 2, static_cast<uint32_t>(newLength));
            return 1;
        }
        // Tested only for segments that are stepped over; the old length of the APP1 does not
        // matter, since it is replaced.
        if (length < 2) return 0;
        at += 2u + length;
    }
    return 0;
}

// Moves bytes towards the end of the stream, where the old and new ranges may overlap. It
// therefore works from the last chunk back to the first; the other way round would overwrite bytes
// not yet read. With 10 bytes and a buffer of 4 the chunks start at 6, 2 and 0. Moving towards the
// front is refused.
int32_t MeStreamMoveTail(MStream* stream, int32_t from, int32_t count, int32_t to,
                         uint8_t* buffer, int32_t bufferSize) {
    if (count == 0) return MEXIF_OK;
    if (!stream || !buffer || bufferSize < 1 || from < 0 || count < 0 || to < from)
        return MEXIF_ERR_INVALID;
    if (int64_t{to} + count > INT32_MAX) return MEXIF_ERR_INVALID;
    int64_t remaining = count;
    while (remaining > 0) {
        const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(remaining, bufferSize));
        if (!SeekTo(stream, from + remaining - n)) return MEXIF_ERR_SEEK;
        if (!ReadExact(stream, buffer, n)) return MEXIF_ERR_READ;
        if (!SeekTo(stream, to + remaining - n)) return MEXIF_ERR_SEEK;
        if (!WriteExact(stream, buffer, n)) return MEXIF_ERR_WRITE;
        remaining -= n;
    }
    return MEXIF_OK;
}

int32_t MeStreamReadBE16(MStream* stream) {
    uint16_t v;
    // A valid value lies between 0 and 65535, so -1 cannot be mistaken for one.
    if (!stream || !ReadBE16(stream, &v)) return -1;
    return v;
}

// Tries the wanted size and then half of it each time, down to one byte, and reports the size
// obtained through the same pointer. A smaller buffer only means more rounds in the move loop. The
// block is released with MeFreeBuffer.
void* MeAllocHalving(int32_t* size) {
    if (!size) return nullptr;
    for (int32_t n = *size; n >= 1; n /= 2) {
        if (void* p = MMemAlloc(nullptr, static_cast<uint32_t>(n))) {
            *size = n;
            return p;
        }
    }
    *size = 0;
    return nullptr;
}

void MeFreeBuffer(void* buffer) { MMemFree(nullptr, buffer); }

}  // extern "C"
