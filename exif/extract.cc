// The segment collector (APPn and COM segments of a JPEG stream in one buffer) and the two
// extractors over it: the IFD1 thumbnail and the extern data of FPXR APP2 segments.

#include <climits>
#include <cstring>

#include "exif/bytes.h"
#include "exif/exif.h"
#include "exif/segments.h"
#include "exif/stream_io.h"
#include "exif/tiff.h"

using namespace tz_exif;

namespace {

// Both the counting pass in MeGetExifData and the copying pass in CopySegments ask this one test,
// so the buffer size and the bytes copied agree. Other APPn segments, such as APP3, are skipped in
// both passes.
bool IsCollected(uint8_t m) {
    return m == kAPP0 || m == kAPP1 || m == kAPP2 || m == 0xEC || m == 0xED || m == kAPP14 ||
           m == kCOM;
}

// Copies the counted segments, from the first marker after SOI, into the buffer.
int32_t CopySegments(MStream* s, uint8_t* out, uint64_t size) {
    // Offset 2 lies just past the SOI, so this pass sees the same segments that MeGetExifData
    // counted.
    if (!SeekTo(s, 2)) return MEXIF_ERR_SEEK;
    uint64_t at = 0;
    while (at < size) {
        uint8_t marker;
        uint16_t length;
        int32_t rc = ReadMarker(s, &marker, MEXIF_ERR_READ);
        if (!rc) rc = ReadSegmentLength(s, &length, MEXIF_ERR_READ);
        if (rc) return rc;
        // The loop ends by itself once size bytes are filled, so meeting SOS or EOI here means
        // fewer segments were found than were counted.
        if (marker == kSOS || marker == kEOI) return MEXIF_ERR_READ;
        if (!IsCollected(marker)) {
            if (!SeekBy(s, int64_t{length} - 2)) return MEXIF_ERR_SEEK;
            continue;
        }
        if (size - at < 2u + length) return MEXIF_ERR_READ;  // the stream changed under us
        out[at] = 0xFF;
        out[at + 1] = marker;
        // The marker and length are written back by hand because reading them consumed them. The
        // length counts its own two bytes, so length - 2 payload bytes follow, and a segment takes
        // 2 + length bytes in all.
        StoreBE16(out + at + 2, length);
        if (!ReadExact(s, out + at + 4, length - 2u)) return MEXIF_ERR_READ;
        at += 2u + length;
    }
    return MEXIF_OK;
}

// The TIFF structure of the first APP1 in a collected run; false when there is none.
bool FirstExifTiff(const uint8_t* data, uint64_t size, View* tiff) {
    SegmentWalker walk(data, size);
    Segment seg;
    while (walk.Next(&seg)) {
        if (seg.marker != kAPP1) continue;
        // The payload must hold the 6-byte Exif id and the 8-byte TIFF header. Only the first APP1
        // is considered: if it is not Exif, the search ends instead of trying a later one.
        if (!SegmentHasId(data, seg, kExifId, 4) || seg.payloadSize() < 6 + 8) return false;
        tiff->data = data + seg.payload() + 6;
        tiff->size = seg.payloadSize() - 6;
        tiff->littleEndian = tiff->data[0] == 'I' && tiff->data[1] == 'I';
        return true;
    }
    return false;
}

}  // namespace

extern "C" {

// Works in two passes: the first adds up the collected segments up to SOS or EOI, the second
// copies them into a block of exactly that size. With a null buffer only the size is reported. A
// stream with nothing to collect gives MEXIF_OK, a null buffer and size 0, so callers must check
// for null. The caller releases the block with MeFreeExifData.
int32_t MeGetExifData(MStream* stream, uint8_t** buffer, int32_t* size) {
    if (!stream || !size) return MEXIF_ERR_INVALID;
    if (buffer) *buffer = nullptr;
    *size = 0;
    int32_t rc = ExpectSOI(stream, MEXIF_ERR_UNSUPPORTED);
    if (rc) return rc;
    uint64_t total = 0;
    for (bool first = true;; first = false) {
        uint8_t marker;
        uint16_t length;
        rc = ReadMarker(stream, &marker, MEXIF_ERR_READ);
        if (rc) return rc;
        if (marker == kSOS || marker == kEOI) break;
        // A DQT right after the SOI is taken to mean there is no metadata, and the result is an
        // empty success.
        if (first && marker == kDQT) return MEXIF_OK;
        rc = ReadSegmentLength(stream, &length, MEXIF_ERR_READ);
        if (rc) return rc;
        if (IsCollected(marker)) total += 2u + length;
        // The size is handed back as int32_t, so the sum is checked on each round, before any
        // cast.
        if (total > INT32_MAX) return MEXIF_ERR_NO_MEMORY;
        if (!SeekBy(stream, int64_t{length} - 2)) return MEXIF_ERR_SEEK;
    }
    if (total == 0 || !buffer) {
        *size = static_cast<int32_t>(total);
        return MEXIF_OK;
    }
    uint8_t* out = static_cast<uint8_t*>(MMemAlloc(nullptr, static_cast<uint32_t>(total)));
    if (!out) return MEXIF_ERR_NO_MEMORY;
    rc = CopySegments(stream, out, total);
    if (rc) {
        MMemFree(nullptr, out);
        return rc;
    }
    *buffer = out;
    *size = static_cast<int32_t>(total);
    return MEXIF_OK;
}

// Follows the TIFF chain from IFD0 to IFD1 inside the collected APP1 and returns a separate copy
// of the thumbnail, to be released with MeFreeThumbnailData. Without an IFD1 or its 0x0201 entry
// the result is MEXIF_ERR_UNSUPPORTED.
int32_t MeGetThumbnailData(MStream* stream, uint8_t** buffer, int32_t* size) {
    if (!stream || !buffer || !size) return MEXIF_ERR_INVALID;
    *buffer = nullptr;
    *size = 0;
    uint8_t* data = nullptr;
    int32_t total = 0;
    int32_t rc = MeGetExifData(stream, &data, &total);
    if (rc) return rc;
    rc = MEXIF_ERR_UNSUPPORTED;
    View tiff;
    if (data && FirstExifTiff(data, static_cast<uint64_t>(total), &tiff)) {
        uint32_t ifd0 = tiff.u32(4);
        uint64_t nextAt = 0;
        // The link to the next directory follows the 2-byte count and the 12-byte entries. With
        // IFD0 at 8 and 10 entries it stands at 8 + 2 + 120 = 130. Zero marks an unreadable IFD0.
        if (tiff.has(ifd0, 2)) nextAt = uint64_t{ifd0} + 2 + 12ull * tiff.u16(ifd0);
        uint32_t ifd1 = nextAt && tiff.has(nextAt, 4) ? tiff.u32(nextAt) : 0;
        bool havePos = false;
        uint32_t pos = 0, length = 0;
        if (ifd1 && tiff.has(ifd1, 2)) {
            uint32_t entries = tiff.u16(ifd1);
            for (uint32_t i = 0; i < entries; ++i) {
                TiffEntry e;
                // An entry that cannot be read ends the scan, but a position or length found
                // before it is still used.
                if (!ReadTiffEntry(tiff, uint64_t{ifd1} + 2 + 12ull * i, &e)) break;
                if (e.tag == 0x0201) {
                    pos = TiffScalar(tiff, e);
                    havePos = true;
                } else if (e.tag == 0x0202) {
                    length = TiffScalar(tiff, e);
                }
            }
        }
        if (havePos) {
            // The thumbnail lies inside its APP1: bytes past it belong to other segments.
            uint64_t rest = pos < tiff.size ? tiff.size - pos : 0;
            if (rest < 1) {
                rc = MEXIF_ERR_THUMB_BEYOND;
            } else {
                // A missing or overlong length falls back to the rest of the APP1. With a TIFF
                // size of 4000 and a position of 500, a stated length of 0 or 5000 becomes 3500.
                if (length < 1 || length > rest) length = static_cast<uint32_t>(rest);
                uint8_t* thumb = static_cast<uint8_t*>(MMemAlloc(nullptr, length));
                if (!thumb) {
                    rc = MEXIF_ERR_NO_MEMORY;
                } else {
                    std::memcpy(thumb, tiff.data + pos, length);
                    *buffer = thumb;
                    *size = static_cast<int32_t>(length);
                    rc = MEXIF_OK;
                }
            }
        }
    }
    MMemFree(nullptr, data);
    return rc;
}

// Checks and measures in a first walk, then copies in a second one. A single APP2 without the FPXR
// id, or an APP1 that is not Exif, makes the whole call fail with MEXIF_ERR_UNSUPPORTED instead of
// being skipped.
int32_t MeGetExternStreamData(MStream* stream, uint8_t** buffer, int32_t* size) {
    if (!stream || !buffer || !size) return MEXIF_ERR_INVALID;
    *buffer = nullptr;
    *size = 0;
    uint8_t* data = nullptr;
    int32_t total = 0;
    int32_t rc = MeGetExifData(stream, &data, &total);
    if (rc) return rc;
    constexpr uint32_t kHeader = 17;  // marker, length, "FPXR", 0 0, type, index, 4 bytes
    uint64_t externBytes = 0;
    rc = MEXIF_OK;
    if (total < 5) rc = MEXIF_ERR_UNSUPPORTED;
    SegmentWalker walk(data, static_cast<uint64_t>(total));
    Segment seg;
    while (rc == MEXIF_OK && walk.Next(&seg)) {
        if (seg.marker == kAPP1 && !SegmentHasId(data, seg, kExifId, 4)) rc = MEXIF_ERR_UNSUPPORTED;
        if (seg.marker == kAPP2) {
            if (!SegmentHasId(data, seg, kFpxrId, 4) || seg.length < kHeader - 2)
                rc = MEXIF_ERR_UNSUPPORTED;
            else
                externBytes += seg.length - (kHeader - 2);
        }
    }
    if (rc == MEXIF_OK && (walk.broken() || externBytes < 1 || externBytes > INT32_MAX))
        rc = MEXIF_ERR_UNSUPPORTED;
    uint8_t* out = nullptr;
    if (rc == MEXIF_OK) {
        out = static_cast<uint8_t*>(MMemAlloc(nullptr, static_cast<uint32_t>(externBytes)));
        if (!out) rc = MEXIF_ERR_NO_MEMORY;
    }
    if (rc == MEXIF_OK) {
        // Chunks join in file order; their index field is not consulted.
        SegmentWalker again(data, static_cast<uint64_t>(total));
        uint64_t at = 0;
        while (again.Next(&seg)) {
            if (seg.marker != kAPP2) continue;
            // This subtraction cannot wrap, because the first walk refused every APP2 shorter than
            // the header. The same walk over the same bytes also makes the copies add up to
            // externBytes.
            uint32_t n = seg.length - (kHeader - 2);
            std::memcpy(out + at, data + seg.offset + kHeader, n);
            at += n;
        }
        *buffer = out;
        *size = static_cast<int32_t>(externBytes);
    }
    MMemFree(nullptr, data);
    return rc;
}

void MeFreeExifData(void* block) { MMemFree(nullptr, block); }
void MeFreeThumbnailData(void* block) { MMemFree(nullptr, block); }

}  // extern "C"
