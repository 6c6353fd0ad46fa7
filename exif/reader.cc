// MeGetExifInfo: the EXIF APP1 segment of a JPEG stream into a new record. A damaged
// directory ends the metadata (the fields read so far stay); only a missing APP1, memory
// and the stream give errors.

#include <cstring>

#include "exif/bytes.h"
#include "exif/exif.h"
#include "exif/field_table.h"
#include "exif/record_internal.h"
#include "exif/stream_io.h"
#include "exif/tiff.h"

using namespace tz_exif;

namespace {

// Finds the first APP1 before the first DQT and copies its TIFF payload.
int32_t ReadExifPayload(MStream* s, int32_t mode, uint8_t** payload, uint32_t* size) {
    int32_t rc = ExpectSOI(s, MEXIF_ERR_NOT_EXIF);
    if (rc) return rc;
    // Walks byte by byte to the next marker instead of demanding one right after each segment, so
    // stray bytes between segments are passed over.
    for (;;) {
        uint8_t b;
        if (!ReadByte(s, &b)) return MEXIF_ERR_READ;
        if (b == kDQT) return MEXIF_ERR_NOT_EXIF;  // a stray table byte: no EXIF before it
        if (b != 0xFF) continue;
        // A marker code may be preceded by several 0xFF fill bytes; the first other byte is the
        // code.
        do {
            if (!ReadByte(s, &b)) return MEXIF_ERR_READ;
        } while (b == 0xFF);
        if (b == kDQT) return MEXIF_ERR_NOT_EXIF;
        if (b == kAPP1) {
            uint16_t length;
            if (!ReadBE16(s, &length)) return MEXIF_ERR_READ;
            // Only the first APP1 is looked at; it must hold the header and some payload.
            if (length <= 8) return MEXIF_ERR_NOT_EXIF;
            uint8_t id[6];
            if (!ReadExact(s, id, 6)) return MEXIF_ERR_READ;
            if (std::memcmp(id, kExifId, 6) != 0 || mode != 1) return MEXIF_ERR_NOT_EXIF;
            // The segment length counts its own two bytes and the six of the identifier, so a
            // length of 256 leaves 248 bytes of TIFF data.
            uint32_t n = length - 8u;
            uint8_t* p = static_cast<uint8_t*>(MMemAlloc(nullptr, n));
            if (!p) return MEXIF_ERR_NOT_EXIF;
            if (!ReadExact(s, p, n)) {
                MMemFree(nullptr, p);
                return MEXIF_ERR_NOT_EXIF;
            }
            *payload = p;
            *size = n;
            return MEXIF_OK;
        }
        if (IsAppOrCom(b)) {
            uint16_t length;
            rc = ReadSegmentLength(s, &length, MEXIF_ERR_READ);
            if (rc) return rc;
            // The length includes the two bytes just read, hence the 2 taken off.
            if (!SeekBy(s, int64_t{length} - 2)) return MEXIF_ERR_SEEK;
        }
        // Any other code: the scan goes on after it.
    }
}

// Walks the TIFF directories of one payload and stores their values in the record. Offsets count
// from the start of the payload. The parser borrows both the payload and the record, so both must
// outlive it; text and arrays are copied into blocks the record owns. Damage sets stopped_, which
// ends the walk but keeps what was stored, while noMemory_ makes Parse fail.
class PayloadParser {
public:
    PayloadParser(ExifInfo* info, const uint8_t* data, uint32_t size) : info_(info) {
        v_.data = data;
        v_.size = size;
    }

    // False only when a block could not be allocated.
    bool Parse();

private:
    void Directory(uint32_t offset, Dir dir, uint32_t* next);
    void Entry(const TiffEntry& e, Dir dir);
    void Ifd0(const TiffEntry& e);
    void Exif(const TiffEntry& e);
    void Interop(const TiffEntry& e);
    void Gps(const TiffEntry& e);
    void Ifd1(const TiffEntry& e);

    // The record's counts are 16 bits wide, so larger ones are held at 65535. Plain truncation
    // would turn 65536 into 0, which reads as an absent field.
    void Mark(uint8_t slot, uint64_t count = 1) {
        info_->count[slot] = static_cast<uint16_t>(count > 0xFFFF ? 0xFFFF : (count ? count : 0));
    }
    void MarkPresent(uint8_t slot) { info_->count[slot] = 1; }
    // Dereferences the lookup unchecked, so it is for ids known to be in the field table.
    uint8_t SlotOf(uint32_t id) const { return FindSlot(id)->slot; }

    // Rationals: `words` u32 values at the entry's offset, converted.
    void Words(const TiffEntry& e, void* dst, uint32_t words);
    // minBlock is the least size of the allocated block, copy the most bytes taken from the value.
    void Text(const TiffEntry& e, uint8_t slot, uint64_t minBlock, uint64_t copy);
    void FixedText(const TiffEntry& e, char* dst, uint32_t exact);
    void UniqueId(const TiffEntry& e);
    void Comment(const TiffEntry& e, uint8_t slot);
    void Iso(const TiffEntry& e);
    void MakerNote(const TiffEntry& e);
    void* Alloc(uint64_t bytes);

    ExifInfo* info_;
    View v_;
    bool stopped_ = false;
    bool noMemory_ = false;
    // Offsets collected while one directory is read and followed by Parse afterwards; 0 means
    // there is none.
    uint32_t exifIfd_ = 0, gpsIfd_ = 0, interopIfd_ = 0;
    // One place for each of the five Directory calls in Parse. A further directory needs a larger
    // array.
    uint32_t visited_[5] = {};
    int visitedCount_ = 0;
};

// Returns zeroed memory, which is what terminates the texts copied into blocks one byte longer
// than their value. A request for 0 bytes becomes 1, so a null result means failure and stops the
// parser.
void* PayloadParser::Alloc(uint64_t bytes) {
    if (bytes == 0) bytes = 1;
    void* p = bytes <= 0xFFFFFFFFu ? MMemAlloc(nullptr, static_cast<uint32_t>(bytes)) : nullptr;
    if (!p) {
        noMemory_ = stopped_ = true;
        return nullptr;
    }
    std::memset(p, 0, static_cast<size_t>(bytes));
    return p;
}

bool PayloadParser::Parse() {
    // Too short to hold the offset of the first directory; the record stays empty, and this is no
    // error.
    if (v_.size < 8) return true;
    // Must be set before the first number is read. Anything but "II" is taken as big-endian.
    v_.littleEndian = v_.data[0] == 'I' && v_.data[1] == 'I';
    uint32_t ifd1 = 0;
    // The order matters: IFD0 supplies the Exif and GPS pointers and the link to IFD1, and the
    // Exif directory supplies the Interop pointer.
    Directory(v_.u32(4), Dir::Ifd0, &ifd1);
    if (exifIfd_) Directory(exifIfd_, Dir::Exif, nullptr);
    if (interopIfd_) Directory(interopIfd_, Dir::Interop, nullptr);
    if (gpsIfd_) Directory(gpsIfd_, Dir::Gps, nullptr);
    if (ifd1) Directory(ifd1, Dir::Ifd1, nullptr);
    return !noMemory_;
}

void PayloadParser::Directory(uint32_t offset, Dir dir, uint32_t* next) {
    if (stopped_) return;
    // A directory is followed once: pointers that loop back are not taken again.
    for (int i = 0; i < visitedCount_; ++i)
        if (visited_[i] == offset) return;
    visited_[visitedCount_++] = offset;
    if (!v_.has(offset, 2)) {
        stopped_ = true;
        return;
    }
    uint32_t entries = v_.u16(offset);
    for (uint32_t i = 0; i < entries && !stopped_; ++i) {
        TiffEntry e;
        // Entries are 12 bytes each after a 2-byte count: in a directory at 8, entry 3 stands at 8
        // + 2 + 36 = 46.
        if (!ReadTiffEntry(v_, uint64_t{offset} + 2 + 12ull * i, &e)) {
            stopped_ = true;
            return;
        }
        // An entry with element size 0 is skipped without ending the directory.
        if (e.elementSize) Entry(e, dir);
    }
    // Only IFD0 asks for the link, which follows the last entry: at 58 for a directory at 8 with 4
    // entries. If it lies outside the payload the parser stops, so the Exif and GPS directories
    // are not followed either.
    if (next && !stopped_) {
        uint64_t at = uint64_t{offset} + 2 + 12ull * entries;
        if (!v_.has(at, 4)) {
            stopped_ = true;
            return;
        }
        *next = v_.u32(at);
    }
}

// The directory decides what a tag means: 0x0100 is the image width in IFD0 but the thumbnail
// width in IFD1.
void PayloadParser::Entry(const TiffEntry& e, Dir dir) {
    switch (dir) {
        case Dir::Ifd0: Ifd0(e); break;
        case Dir::Exif: Exif(e); break;
        case Dir::Interop: Interop(e); break;
        case Dir::Gps: Gps(e); break;
        case Dir::Ifd1: Ifd1(e); break;
    }
}

// A rational takes 8 bytes and cannot fit the entry's 4-byte value field, so that field is read as
// an offset. The range is checked before anything is stored, so a bad offset leaves dst untouched.
// dst must have room for `words` values.
void PayloadParser::Words(const TiffEntry& e, void* dst, uint32_t words) {
    uint32_t at = v_.u32(e.fieldOffset);
    if (!v_.has(at, 4ull * words)) {
        stopped_ = true;
        return;
    }
    uint32_t* out = static_cast<uint32_t*>(dst);
    for (uint32_t i = 0; i < words; ++i) out[i] = v_.u32(uint64_t{at} + 4 * i);
}

void PayloadParser::Text(const TiffEntry& e, uint8_t slot, uint64_t minBlock, uint64_t copy) {
    uint64_t at;
    if (!TiffValueOffset(v_, e, &at)) {
        stopped_ = true;
        return;
    }
    // One byte more than the value, for the closing zero, but at least minBlock: with a minimum of
    // 4, a 2-byte value gets 4 bytes and a 10-byte value gets 11.
    uint64_t blockBytes = e.byteSize + 1 > minBlock ? e.byteSize + 1 : minBlock;
    char* block = static_cast<char*>(Alloc(blockBytes));
    if (!block) return;
    std::memcpy(block, v_.data + at, static_cast<size_t>(copy < e.byteSize ? copy : e.byteSize));
    const FieldSlot& f = kFieldSlots[slot];
    // A repeated tag replaces the earlier text, which is freed only once the new block is ready.
    MMemFree(nullptr, OwnedBlock(info_, f));
    OwnedBlock(info_, f) = block;
    Mark(slot, e.byteSize);
}

// Takes the value only at its exact length. The one length used is 20, a date and time of 19
// characters plus the zero, too long for the value field, which therefore holds an offset.
void PayloadParser::FixedText(const TiffEntry& e, char* dst, uint32_t exact) {
    if (e.count != exact) return;
    uint32_t at = v_.u32(e.fieldOffset);
    if (!v_.has(at, exact)) {
        stopped_ = true;
        return;
    }
    std::memcpy(dst, v_.data + at, exact);
}

// Phones write ids shorter than the standard's 32 characters and zero; any value that fits
// the field is kept, padded with zeros (the writer writes the whole field).
void PayloadParser::UniqueId(const TiffEntry& e) {
    char* dst = info_->ImageUniqueID;
    if (e.byteSize < 1 || e.byteSize > sizeof info_->ImageUniqueID) return;
    uint64_t at;
    if (!TiffValueOffset(v_, e, &at)) {
        stopped_ = true;
        return;
    }
    // Clearing first keeps the tail of a longer earlier id from showing behind a shorter one.
    std::memset(dst, 0, sizeof info_->ImageUniqueID);
    std::memcpy(dst, v_.data + at, static_cast<size_t>(e.byteSize));
}

void PayloadParser::Comment(const TiffEntry& e, uint8_t slot) {
    const uint64_t n = e.byteSize;
    // Set before the text is looked at, so the count survives when no text is kept.
    Mark(slot, n);
    if (n < 8) return;
    uint64_t at;
    if (!TiffValueOffset(v_, e, &at)) {
        stopped_ = true;
        return;
    }
    // The ninth byte stays zero and ends the 8-byte character code for the comparison.
    char code[9] = {};
    std::memcpy(code, v_.data + at, 8);
    if (MSCsICmp(code, "Unicode") == 0) return;  // kept as its count only
    // The value less its 8-byte code, plus a closing zero: 20 bytes give 12 of text in a block of
    // 13.
    char* block = static_cast<char*>(Alloc(n - 7));
    if (!block) return;
    std::memcpy(block, v_.data + at + 8, static_cast<size_t>(n - 8));
    const FieldSlot& f = kFieldSlots[slot];
    MMemFree(nullptr, OwnedBlock(info_, f));
    OwnedBlock(info_, f) = block;
}

void PayloadParser::Iso(const TiffEntry& e) {
    uint64_t at;
    if (!TiffValueOffset(v_, e, &at)) {
        stopped_ = true;
        return;
    }
    // The values are stored as 16-bit numbers whatever the entry's element type, so the block is
    // sized by count, not by byteSize.
    uint16_t* values = static_cast<uint16_t*>(Alloc(2 * e.count));
    if (!values) return;
    for (uint32_t i = 0; i < e.count; ++i)
        values[i] = static_cast<uint16_t>(TiffElement(v_, e, at, i));
    MMemFree(nullptr, info_->ISOSpeedRatings);
    info_->ISOSpeedRatings = values;
    // Counts values, where the text fields and the maker note count bytes.
    Mark(kSlotIso, e.count);
}

void PayloadParser::MakerNote(const TiffEntry& e) {
    uint64_t at;
    if (!TiffValueOffset(v_, e, &at)) {
        stopped_ = true;
        return;
    }
    // The note is copied as it stands, without interpreting it, and the spare byte leaves a zero
    // behind it.
    uint8_t* block = static_cast<uint8_t*>(Alloc(e.byteSize + 1));
    if (!block) return;
    std::memcpy(block, v_.data + at, static_cast<size_t>(e.byteSize));
    MMemFree(nullptr, info_->MakerNote);
    info_->MakerNote = block;
    Mark(kSlotMakerNote, e.byteSize);
}

// Cases that return have set their own count, such as a text's byte size; those that break get a
// presence count of 1 at the end.
void PayloadParser::Ifd0(const TiffEntry& e) {
    const uint32_t scalar = TiffScalar(v_, e);
    switch (e.tag) {
        case 0x0100: info_->ImageWidth = static_cast<uint16_t>(scalar); break;
        case 0x0101: info_->ImageLength = static_cast<uint16_t>(scalar); break;
        case 0x0112: info_->Orientation = static_cast<uint16_t>(scalar); break;
        case 0x0213: info_->YCbCrPositioning = static_cast<uint16_t>(scalar); break;
        case 0x0128: info_->ResolutionUnit = scalar; break;
        case 0x011A: Words(e, &info_->XResolution, 2); break;
        case 0x011B: Words(e, &info_->YResolution, 2); break;
        case 0x010F:
        case 0x0110: Text(e, SlotOf(e.tag), 4, e.count); return;
        case 0x0131:
        case 0x010E:
        case 0x8298: Text(e, SlotOf(e.tag), 0, e.count); return;
        case 0x0132: FixedText(e, info_->DateTime, 20); break;
        // Kept twice: in the record for its user, and in the parser for Parse to follow once this
        // directory is done.
        case 0x8769: info_->ExifIFDPointer = exifIfd_ = scalar; break;
        case 0x8825: info_->GPSInfoIFDPointer = gpsIfd_ = scalar; break;
        default: return;
    }
    // A rational or date whose offset left the payload has set stopped_, so it is not reported as
    // present.
    if (!stopped_) MarkPresent(SlotOf(e.tag));
}

void PayloadParser::Exif(const TiffEntry& e) {
    const uint32_t scalar = TiffScalar(v_, e);
    const FieldSlot* f = FindSlot(e.tag);
    // The field table also serves the other directories; a tag that belongs to one of them is
    // ignored here.
    if (!f || f->dir != Dir::Exif) return;
    uint8_t* field = FieldBytes(info_, *f);
    switch (e.tag) {
        // Single rationals, two words each; the table says where each one goes.
        case 0x829A: case 0x829D: case 0x9102: case 0x9201: case 0x9202: case 0x9203:
        case 0x9204: case 0x9205: case 0x9206: case 0x920A: case 0xA20B: case 0xA215:
        case 0xA404:
            Words(e, field, 2);
            break;
        case 0x8822: case 0x9208: case 0x9209: case 0xA001: case 0xA217: case 0xA002:
        case 0xA003: case 0xA401: case 0xA402: case 0xA403: case 0xA406: case 0xA407:
        case 0xA408: case 0xA409: case 0xA40A: case 0xA405: {
            // Narrowed to a 16-bit variable first, so that the two bytes copied are the low half
            // of the value on a host of either byte order.
            uint16_t v16 = static_cast<uint16_t>(scalar);
            std::memcpy(field, &v16, 2);
            break;
        }
        case 0x9207: info_->MeteringMode = scalar; break;
        case 0x9000: case 0x9101: case 0xA000:
            // Four separate bytes, not a number, so they are copied from the value field without
            // regard to the payload's byte order.
            std::memcpy(field, v_.data + e.fieldOffset, 4);
            break;
        case 0xA300: case 0xA301: *field = v_.data[e.fieldOffset]; break;
        case 0x9003: case 0x9004: FixedText(e, reinterpret_cast<char*>(field), 20); break;
        case 0xA420: UniqueId(e); break;
        case 0x8827: Iso(e); return;
        case 0xA214:
            // Two 16-bit numbers fit in the value field itself, so no offset is followed.
            info_->SubjectLocation[0] = v_.u16(e.fieldOffset);
            info_->SubjectLocation[1] = v_.u16(e.fieldOffset + 2);
            break;
        case 0x927C: MakerNote(e); return;
        case 0x9286: Comment(e, kSlotUserComment); return;
        case 0xA005: info_->InteroperabilityIFDPointer = interopIfd_ = scalar; break;
        default: return;  // never read: RelatedSoundFile, SpectralSensitivity, ...
    }
    if (!stopped_) MarkPresent(f->slot);
}

// The index is plain text when it fits the 4-byte value field. From 8 bytes on it is read like a
// comment, with a character code in front. Sizes 5 to 7 fit neither form and are recorded as
// absent.
void PayloadParser::Interop(const TiffEntry& e) {
    if (e.tag == 1) {
        if (e.byteSize <= 4) {
            Text(e, kSlotInteropIndex, 0, e.byteSize);
        } else if (e.byteSize >= 8) {
            Comment(e, kSlotInteropIndex);
        } else {
            info_->count[kSlotInteropIndex] = 0;
        }
    } else if (e.tag == 2) {
        std::memcpy(info_->InteroperabilityVersion, v_.data + e.fieldOffset, 4);
        MarkPresent(kSlotInteropVersion);
    }
}

void PayloadParser::Gps(const TiffEntry& e) {
    switch (e.tag) {
        case 0: std::memcpy(info_->GPSVersionID, v_.data + e.fieldOffset, 4); break;
        case 1: info_->GPSLatitudeRef = static_cast<char>(v_.data[e.fieldOffset]); break;
        case 3: info_->GPSLongitudeRef = static_cast<char>(v_.data[e.fieldOffset]); break;
        case 5: info_->GPSAltitudeRef = v_.data[e.fieldOffset]; break;
        // Three rationals, for degrees, minutes and seconds, make six words.
        case 2: Words(e, info_->GPSLatitude, 6); break;
        case 4: Words(e, info_->GPSLongitude, 6); break;
        case 6: Words(e, &info_->GPSAltitude, 2); break;
        case 0x1C: Comment(e, kSlotGpsArea); return;
        default: return;
    }
    // Tags 0 to 6 rely on their slots standing in tag order from kSlotGpsVersion: the longitude,
    // tag 4, has slot kSlotGpsVersion + 4. Reordering the slots would mark the wrong fields.
    if (!stopped_) MarkPresent(static_cast<uint8_t>(kSlotGpsVersion + e.tag));
}

// Stores the thumbnail's numbers but not its image bytes. The offset and length get presence
// counts; width, height and orientation do not.
void PayloadParser::Ifd1(const TiffEntry& e) {
    const uint32_t scalar = TiffScalar(v_, e);
    switch (e.tag) {
        case 0x0100: info_->ThumbnailWidth = scalar; break;
        case 0x0101: info_->ThumbnailHeight = scalar; break;
        case 0x0112: info_->ThumbnailOrientation = static_cast<uint16_t>(scalar); break;
        case 0x0201:
            info_->JPEGInterchangeFormat = scalar;
            MarkPresent(kSlotThumbOffset);
            break;
        case 0x0202:
            info_->JPEGInterchangeFormatLength = scalar;
            MarkPresent(kSlotThumbLength);
            break;
        default: break;
    }
}

}  // namespace

// *out is null on each error return past its own check, and on success the caller owns the record
// and releases it with MeFreeExifInfo. Only mode 1 yields a record, as ReadExifPayload refuses the
// others.
extern "C" int32_t MeGetExifInfo(MStream* stream, ExifInfo** out, int32_t mode) {
    if (!out) return MEXIF_ERR_INVALID;
    *out = nullptr;
    if (!stream) return MEXIF_ERR_INVALID;
    ExifInfo* info = NewZeroedRecord();
    if (!info) return MEXIF_ERR_NO_MEMORY;
    uint8_t* payload = nullptr;
    uint32_t size = 0;
    int32_t rc = ReadExifPayload(stream, mode, &payload, &size);
    if (rc == MEXIF_OK) {
        PayloadParser parser(info, payload, size);
        // Parse fails only for want of memory, and the partly filled record is then dropped. A
        // damaged directory still counts as success.
        if (!parser.Parse()) rc = MEXIF_ERR_NOT_EXIF;
        // The record holds copies, so the payload can go as soon as parsing ends.
        MMemFree(nullptr, payload);
        // The writer always writes ComponentsConfiguration: a file without one gets the
        // fresh record's, not four zeros ("no components").
        if (info->count[FindSlot(0x9101)->slot] == 0) SetDefaultComponents(info);
    }
    if (rc != MEXIF_OK) {
        MeFreeExifInfo(info);
        return rc;
    }
    *out = info;
    return MEXIF_OK;
}
