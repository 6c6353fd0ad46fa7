// The XMP segment: the APP1 that carries an XMP packet, read out of a JPEG stream or put
// into one (in place of the old one, or as a new segment after the EXIF APP1).

#include <cstring>

#include "exif/bytes.h"
#include "exif/exif.h"
#include "exif/insert_internal.h"
#include "exif/stream_io.h"

using namespace tz_exif;

namespace {

// The namespace identifier of XMP packets in APP1 segments, with its terminating NUL.
constexpr char kXmpId[] = "http://ns.adobe.com/xap/1.0/";
constexpr uint32_t kXmpIdBytes = sizeof kXmpId;       // 29
constexpr uint32_t kXmpMinLength = 2 + kXmpIdBytes;   // length field of the shortest one

struct XmpScan {
    bool found = false;
    int64_t start = 0;     // of the old XMP segment
    int64_t room = 0;      // its bytes, marker included
    int64_t insertAt = 2;  // where a new one goes: after the EXIF APP1, else after APP0
};

// Walks the segments from SOI to the first SOS or EOI (a DQT right after SOI ends it).
int32_t ScanXmp(MStream* s, XmpScan* scan) {
    bool haveExif = false;
    for (bool first = true;; first = false) {
        uint8_t marker;
        int32_t rc = ReadMarker(s, &marker, MEXIF_ERR_READ);
        if (rc) return rc;
        const int64_t at = TellOf(s) - 2;
        if ((first && marker == kDQT) || marker == kSOS || marker == kEOI) return MEXIF_OK;
        uint16_t length;
        rc = ReadSegmentLength(s, &length, MEXIF_ERR_READ);
        if (rc) return rc;
        const int64_t end = at + 2 + length;
        if (marker == kAPP1) {
            uint8_t id[kXmpIdBytes] = {};
            const uint32_t n = length - 2u < kXmpIdBytes ? length - 2u : kXmpIdBytes;
            if (!ReadExact(s, id, n)) return MEXIF_ERR_READ;
            if (length >= kXmpMinLength && std::memcmp(id, kXmpId, kXmpIdBytes) == 0) {
                scan->found = true;
                scan->start = at;
                scan->room = end - at;
                return MEXIF_OK;
            }
            if (!haveExif && n >= 6 && std::memcmp(id, kExifId, 6) == 0) {
                haveExif = true;
                scan->insertAt = end;
            }
        } else if (first && marker == kAPP0) {
            scan->insertAt = end;
        }
        if (!SeekTo(s, end)) return MEXIF_ERR_SEEK;
    }
}

int32_t AddXmp(MStream* s, const uint8_t* segment, int32_t size) {
    int32_t rc = ExpectSOI(s, MEXIF_ERR_NOT_EXIF);
    if (rc) return rc;
    XmpScan scan;
    rc = ScanXmp(s, &scan);
    if (rc) return rc;
    int32_t bufferSize = kMoveBufferBytes;
    uint8_t* buffer = static_cast<uint8_t*>(MeAllocHalving(&bufferSize));
    if (!buffer) return MEXIF_ERR_NO_MEMORY;
    Composition c;
    c.block = segment;
    c.size = static_cast<uint32_t>(size);
    if (!scan.found) {
        rc = ReplaceRegion(s, scan.insertAt, 0, c, buffer, static_cast<uint32_t>(bufferSize),
                           MEXIF_ERR_WRITE);
    } else if (size >= scan.room) {
        rc = ReplaceRegion(s, scan.start, scan.room, c, buffer, static_cast<uint32_t>(bufferSize),
                           MEXIF_ERR_WRITE);
    } else {
        // A shorter packet keeps the old room: its length covers trailing spaces, which
        // XMP readers take as padding.
        uint8_t head[4] = {0xFF, kAPP1, 0, 0};
        StoreBE16(head + 2, static_cast<uint32_t>(scan.room - 2));
        if (!SeekTo(s, scan.start)) rc = MEXIF_ERR_SEEK;
        else if (!WriteExact(s, head, 4) || !WriteExact(s, segment + 4, static_cast<uint32_t>(size - 4)) ||
                 !WriteFill(s, ' ', static_cast<uint64_t>(scan.room - size), buffer,
                            static_cast<uint32_t>(bufferSize)))
            rc = MEXIF_ERR_WRITE;
    }
    MeFreeBuffer(buffer);
    return rc;
}

}  // namespace

extern "C" {

int32_t MeGetDuzerAzeInfoFromExif(MStream* stream, uint8_t** packet, uint32_t* size) {
    if (!stream || !packet || !size) return MEXIF_ERR_INVALID;
    *packet = nullptr;
    *size = 0;
    int32_t rc = ExpectSOI(stream, MEXIF_ERR_UNSUPPORTED);
    if (rc) return rc;
    XmpScan scan;
    rc = ScanXmp(stream, &scan);
    if (rc || !scan.found) return rc;
    // The packet as stored: the identifier's NUL, then the XMP packet.
    const uint32_t n = static_cast<uint32_t>(scan.room - 2 - 2 - (kXmpIdBytes - 1));
    uint8_t* out = static_cast<uint8_t*>(MMemAlloc(nullptr, n));
    if (!out) return MEXIF_ERR_NO_MEMORY;
    if (!SeekTo(stream, scan.start + 4 + kXmpIdBytes - 1)) {
        MMemFree(nullptr, out);
        return MEXIF_ERR_SEEK;
    }
    if (!ReadExact(stream, out, n)) {
        MMemFree(nullptr, out);
        return MEXIF_ERR_READ;
    }
    *packet = out;
    *size = n;
    return MEXIF_OK;
}

int32_t MeAddDuzerAzeInfoToJpegFile(MStream* stream, const uint8_t* segment, int32_t size) {
    if (!stream || !segment || size < 1) return MEXIF_ERR_INVALID;
    // A complete APP1 segment: marker, and a length that matches the bytes given.
    if (size < 4 || segment[0] != 0xFF || segment[1] != kAPP1 || LoadBE16(segment + 2) != size - 2)
        return MEXIF_ERR_INVALID;
    const int64_t saved = TellOf(stream);
    const int32_t rc = AddXmp(stream, segment, size);
    if (saved >= 0) SeekTo(stream, saved);
    return rc;
}

}  // extern "C"
