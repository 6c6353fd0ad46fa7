// The APP1 writer: a record (and an optional thumbnail and extern data) into one
// little-endian EXIF APP1 segment followed by FPXR APP2 segments.
//
// Directories list their entries in ascending tag order and every value outside its
// entry starts at an even offset, as TIFF requires. Every field's delete mark is honoured.

#include <cstring>

#include "exif/bytes.h"
#include "exif/exif.h"
#include "exif/field_table.h"
#include "exif/tiff.h"
#include "exif/writer_internal.h"

// Turns the record into bytes in three passes over one Layout. BuildDirectories walks the row
// tables and lets EntryBuilder decide which fields become entries, PlaceAll gives each written
// directory and each value over four bytes its offset, and WriteAll copies everything to those
// offsets. The order is fixed: offsets depend on final entry counts, and WriteAll needs both
// offsets and a zeroed buffer. BuildExifBlock runs the passes, allocates the result, and appends
// the extern data in chunks. The extern "C" functions are thin entries into it. Entries borrow
// pointers into the record and thumbnail, so both must stay unchanged until WriteAll returns.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the record holds little-endian values and is copied into the block as it is");

using namespace tz_exif;

namespace {

// The presence test of a row, applied by Wanted once the delete mark has been checked. Text and
// Block differ for an empty string: Text drops it, while Block writes it, as a lone zero byte of
// count 1 when the shape is Text.
enum class Rule : uint8_t {
    Value,         // the value is not zero
    FlashpixValue, // its first two bytes are not both zero
    SecondValue,   // its second 16-bit value is not zero
    Text,          // the owned text exists and is not empty
    Block,         // the owned block exists
    ValueOrCount,  // the value is not zero, or the count is not
    Count,         // the count is not zero
    Always
};

// Tells EntryBuilder::Add where a field's bytes come from and what count and size the entry gets.
// Count is in units of the TIFF type and size is in bytes, so three rationals have count 3 and
// size 24.
enum class Shape : uint8_t {
    U16,        // SHORT from a 16-bit field
    U32AsShort, // SHORT from the low half of a 32-bit field
    Rational,   // `n` rationals
    Bytes,      // `n` raw bytes (versions, FileSource, GPSVersionID ...)
    FixedText,  // ASCII of exactly `n` bytes
    Text,       // ASCII text with its terminating zero
    Comment,    // UNDEFINED: the code "ASCII", then the text without terminator
    Iso,        // SHORT array of the field's count
    MakerNote,  // UNDEFINED bytes of the field's count
    RefChar,    // ASCII 2: one character and a zero
    Short2,     // two SHORTs
    Pointer     // LONG: the offset of another directory
};

// One possible entry. `slot` indexes kFieldSlots as well as the record's `deleted` and `count`
// arrays, so all three must agree on it. `n` depends on the shape: an element or byte count for
// Rational, Bytes and FixedText, and a directory index for Pointer.
struct Row {
    uint16_t tag;
    uint16_t type;
    uint8_t slot;
    Rule rule;
    Shape shape;
    uint8_t n;
};

// Directory indexes of the layout, in the order they follow one another.
enum { kIfd0, kExifDir, kInteropDir, kGpsDir, kIfd1, kDirCount };

// Rows must stay in ascending tag order, because entries are appended in table order and nothing
// sorts them later. A table must also stay within the 48 entries a Directory can hold.
constexpr Row kIfd0Rows[] = {
    {0x0100, kShort, 70, Rule::Value, Shape::U16, 1},
    {0x0101, kShort, 71, Rule::Value, Shape::U16, 1},
    {0x010E, kAscii, 37, Rule::Block, Shape::Text, 0},
    {0x010F, kAscii, 0, Rule::Text, Shape::Text, 0},
    {0x0110, kAscii, 1, Rule::Text, Shape::Text, 0},
    {0x0112, kShort, 36, Rule::Value, Shape::U16, 1},
    {0x011A, kRational, 5, Rule::Value, Shape::Rational, 1},
    {0x011B, kRational, 6, Rule::Value, Shape::Rational, 1},
    {0x0128, kShort, 7, Rule::Value, Shape::U32AsShort, 1},
    {0x0131, kAscii, 35, Rule::Text, Shape::Text, 0},
    {0x0132, kAscii, 34, Rule::Value, Shape::FixedText, 20},
    {0x0213, kShort, 38, Rule::Value, Shape::U16, 1},
    {0x8298, kAscii, 39, Rule::Block, Shape::Text, 0},
    {0x8769, kLong, 61, Rule::Always, Shape::Pointer, kExifDir},
    {0x8825, kLong, 62, Rule::Always, Shape::Pointer, kGpsDir},
};

// Many rows here use ValueOrCount because zero is a real setting for them: 0xA402 with value 0
// means auto exposure, and a non-zero count in the record is what tells it from an unset field.
constexpr Row kExifRows[] = {
    {0x829A, kRational, 25, Rule::Value, Shape::Rational, 1},
    {0x829D, kRational, 22, Rule::Value, Shape::Rational, 1},
    {0x8822, kShort, 18, Rule::Value, Shape::U16, 1},
    {0x8827, kShort, 14, Rule::Block, Shape::Iso, 0},
    {0x9000, kUndefined, 4, Rule::Value, Shape::Bytes, 4},
    {0x9003, kAscii, 2, Rule::Value, Shape::FixedText, 20},
    {0x9004, kAscii, 3, Rule::Value, Shape::FixedText, 20},
    {0x9101, kUndefined, 40, Rule::Always, Shape::Bytes, 4},
    {0x9102, kRational, 24, Rule::Value, Shape::Rational, 1},
    {0x9201, kSRational, 21, Rule::Value, Shape::Rational, 1},
    {0x9202, kRational, 23, Rule::Value, Shape::Rational, 1},
    {0x9203, kSRational, 27, Rule::Value, Shape::Rational, 1},
    {0x9204, kSRational, 28, Rule::Value, Shape::Rational, 1},
    {0x9205, kRational, 29, Rule::Value, Shape::Rational, 1},
    {0x9206, kRational, 30, Rule::Value, Shape::Rational, 1},
    {0x9207, kShort, 31, Rule::Value, Shape::U32AsShort, 1},
    {0x9208, kShort, 17, Rule::ValueOrCount, Shape::U16, 1},
    {0x9209, kShort, 15, Rule::ValueOrCount, Shape::U16, 1},
    {0x920A, kRational, 26, Rule::Value, Shape::Rational, 1},
    {0x927C, kUndefined, 44, Rule::Block, Shape::MakerNote, 0},
    {0x9286, kUndefined, 8, Rule::Block, Shape::Comment, 0},
    {0xA000, kUndefined, 41, Rule::FlashpixValue, Shape::Bytes, 4},
    {0xA001, kShort, 19, Rule::Value, Shape::U16, 1},
    {0xA002, kShort, 42, Rule::Value, Shape::U16, 1},
    {0xA003, kShort, 43, Rule::Value, Shape::U16, 1},
    {0xA005, kLong, 63, Rule::Always, Shape::Pointer, kInteropDir},
    {0xA20B, kRational, 32, Rule::Value, Shape::Rational, 1},
    {0xA214, kShort, 16, Rule::SecondValue, Shape::Short2, 2},
    {0xA215, kRational, 33, Rule::Value, Shape::Rational, 1},
    {0xA217, kShort, 20, Rule::Value, Shape::U16, 1},
    {0xA300, kUndefined, 12, Rule::Value, Shape::Bytes, 1},
    {0xA301, kUndefined, 13, Rule::Value, Shape::Bytes, 1},
    {0xA401, kShort, 66, Rule::ValueOrCount, Shape::U16, 1},
    {0xA402, kShort, 59, Rule::ValueOrCount, Shape::U16, 1},
    {0xA403, kShort, 52, Rule::ValueOrCount, Shape::U16, 1},
    {0xA404, kRational, 53, Rule::ValueOrCount, Shape::Rational, 1},
    {0xA405, kShort, 67, Rule::ValueOrCount, Shape::U16, 1},
    {0xA406, kShort, 57, Rule::ValueOrCount, Shape::U16, 1},
    {0xA407, kShort, 68, Rule::ValueOrCount, Shape::U16, 1},
    {0xA408, kShort, 54, Rule::ValueOrCount, Shape::U16, 1},
    {0xA409, kShort, 55, Rule::ValueOrCount, Shape::U16, 1},
    {0xA40A, kShort, 56, Rule::ValueOrCount, Shape::U16, 1},
    {0xA420, kAscii, 72, Rule::Value, Shape::FixedText, 33},
};

// The 0x0002 row is unconditional, so its four bytes are written even when all are zero, provided
// the directory is built and the slot is not deleted.
constexpr Row kInteropRows[] = {
    {0x0001, kAscii, 60, Rule::Block, Shape::Text, 0},
    {0x0002, kUndefined, 69, Rule::Always, Shape::Bytes, 4},
};

// Presence rests on the record's counts rather than on values, since zero is valid here: altitude
// reference 0 means above sea level, and a latitude of 0 degrees is the equator. Only 0x001C is
// decided by its owned block.
constexpr Row kGpsRows[] = {
    {0x0000, kByte, 45, Rule::Count, Shape::Bytes, 4},
    {0x0001, kAscii, 46, Rule::Count, Shape::RefChar, 0},
    {0x0002, kRational, 47, Rule::Count, Shape::Rational, 3},
    {0x0003, kAscii, 48, Rule::Count, Shape::RefChar, 0},
    {0x0004, kRational, 49, Rule::Count, Shape::Rational, 3},
    {0x0005, kByte, 50, Rule::Count, Shape::Bytes, 1},
    {0x0006, kRational, 51, Rule::Count, Shape::Rational, 1},
    {0x001C, kUndefined, 58, Rule::Block, Shape::Comment, 0},
};

// The character code that EXIF puts before a comment's text, padded with zeros to eight bytes.
constexpr uint8_t kCommentCode[8] = {'A', 'S', 'C', 'I', 'I', 0, 0, 0};

// A chosen entry, with its value borrowed through `data` or held in `local`. Copying an Entry is
// fine because bytes() picks `local` from the copy itself, not through a stored pointer.
struct Entry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    const uint8_t* data = nullptr;  // the value's bytes (after the comment code)
    uint32_t size = 0;
    bool comment = false;
    bool useLocal = false;  // the bytes are in `local`
    uint8_t local[4] = {};
    int pointsTo = -1;      // a directory index for pointer entries
    uint32_t valueOffset = 0;

    // The full length of the value in the file. A comment "Hi" has size 2 but takes 10 bytes, so
    // it goes outside the entry although the text alone would fit.
    uint32_t valueBytes() const { return size + (comment ? 8u : 0u); }
    const uint8_t* bytes() const { return useLocal ? local : data; }
};

// `offset` has meaning only when `written` is true; PlaceAll and WriteAll both skip the directory
// otherwise.
struct Directory {
    Entry entries[48];
    int count = 0;
    bool written = false;
    uint32_t offset = 0;  // from the TIFF header
};

struct Layout {
    Directory dirs[kDirCount];
    const uint8_t* thumbnail = nullptr;
    uint32_t thumbnailSize = 0;
    uint32_t thumbnailOffset = 0;
    uint32_t resolutionOffset = 0;  // IFD1's two rationals
    uint32_t tiffSize = 0;
};

// Rounds up to the next even number: 7 gives 8, and 8 stays 8.
uint32_t Even(uint32_t v) { return v + (v & 1u); }

bool NonZero(const uint8_t* p, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        if (p[i]) return true;
    return false;
}

// Turns table rows into entries for one record. It holds only the record pointer, so one builder
// serves all the directories.
class EntryBuilder {
public:
    explicit EntryBuilder(const ExifInfo* info) : info_(info) {}

    // Adds the row's entry to the directory when its rule says so.
    void Add(const Row& row, Directory* dir) {
        if (info_->deleted[row.slot]) return;
        const FieldSlot& f = kFieldSlots[row.slot];
        const uint8_t* field = FieldBytes(info_, f);
        Entry e;
        e.tag = row.tag;
        e.type = row.type;
        switch (row.shape) {
            case Shape::U16:
                e.count = 1;
                e.data = field;
                e.size = 2;
                break;
            case Shape::U32AsShort: {
                // The field is 32 bits wide but the entry is a SHORT, so the low half is copied
                // into `local`; bits above 16 are lost.
                uint32_t v;
                std::memcpy(&v, field, 4);
                e.count = 1;
                e.useLocal = true;
                StoreLE16(e.local, v);
                e.size = 2;
                break;
            }
            case Shape::Rational:
                e.count = row.n;
                e.data = field;
                e.size = 8u * row.n;
                break;
            case Shape::Bytes:
            // The count is the fixed field width, wherever the text ends. A date field always
            // gives 20 bytes, including whatever follows its terminator.
            case Shape::FixedText:
                e.count = row.n;
                e.data = field;
                e.size = row.n;
                break;
            case Shape::Short2:
                e.count = 2;
                e.data = field;
                e.size = 4;
                break;
            case Shape::Text:
            case Shape::Comment: {
                const char* text = static_cast<const char*>(OwnedBlock(info_, f));
                // Leaves before Wanted runs, since strlen and the Text rule both need an existing
                // string.
                if (!text) return;
                uint32_t len = static_cast<uint32_t>(std::strlen(text));
                e.data = reinterpret_cast<const uint8_t*>(text);
                e.comment = row.shape == Shape::Comment;
                // A text counts its terminator, a comment does not but counts its eight code
                // bytes. "abc" gives size 4 and count 4 as Text, and size 3 and count 11 as
                // Comment.
                e.size = e.comment ? len : len + 1;
                e.count = e.comment ? len + 8 : len + 1;
                break;
            }
            case Shape::Iso: {
                // The array is read from the named member, not through the slot, so this shape
                // serves only that field. The slot still supplies the count, and a zero count
                // drops the entry. MakerNote below works the same way.
                if (!info_->ISOSpeedRatings || info_->count[row.slot] == 0) return;
                e.count = info_->count[row.slot];
                e.data = reinterpret_cast<const uint8_t*>(info_->ISOSpeedRatings);
                e.size = 2u * e.count;
                break;
            }
            case Shape::MakerNote:
                if (!info_->MakerNote || info_->count[row.slot] == 0) return;
                e.count = info_->count[row.slot];
                e.data = info_->MakerNote;
                e.size = e.count;
                break;
            case Shape::RefChar:
                e.count = 2;
                e.useLocal = true;
                // Only the first character is taken; the second byte of `local` is already zero
                // and ends the string.
                e.local[0] = *field;
                e.size = 2;
                break;
            case Shape::Pointer:
                // The value is not known yet. WriteAll fills it from the target directory's
                // offset, and the size of 4 keeps PlaceAll from reserving outside space.
                e.count = 1;
                e.pointsTo = row.n;
                e.size = 4;
                break;
        }
        // The rule is tested after the shape is filled in because several rules look at the
        // entry's own bytes.
        if (!Wanted(row, f, e)) return;
        dir->entries[dir->count++] = e;
    }

private:
    // Answers whether the filled entry is kept. `field` is the raw record field, while `e` already
    // points at the converted or owned value.
    bool Wanted(const Row& row, const FieldSlot& f, const Entry& e) const {
        const uint8_t* field = FieldBytes(info_, f);
        const bool counted = info_->count[row.slot] != 0;
        switch (row.rule) {
            case Rule::Always: return true;
            case Rule::Count: return counted;
            // An empty string is dropped here: its first byte is the terminator.
            case Rule::Text: return OwnedBlock(info_, f) && e.data[0] != 0;
            case Rule::Block: return OwnedBlock(info_, f) != nullptr;
            case Rule::FlashpixValue: return field[0] || field[1];
            // Reads SubjectLocation by name, so the rule cannot be reused for another slot. A
            // location of (5, 0) is dropped and (0, 5) is kept.
            case Rule::SecondValue: return info_->SubjectLocation[1] != 0;
            case Rule::Value: return HasValue(row, e);
            case Rule::ValueOrCount: return counted || HasValue(row, e);
        }
        return false;
    }

    // The meaning of "not zero" depends on the shape, as a plain scan of all bytes would misjudge
    // rationals and strings.
    bool HasValue(const Row& row, const Entry& e) const {
        switch (row.shape) {
            // A zero numerator is a valid value, so 0/1 is kept while 5/0 is dropped. Only the
            // first rational is examined.
            case Shape::Rational: return NonZero(e.data + 4, 4);  // the denominator
            // Only the first byte counts: a string starting with a terminator is empty whatever
            // follows it, and bytes 00 31 30 30 count as unset too. FlashpixValue would accept
            // that last example because it also looks at the second byte.
            case Shape::FixedText:
            case Shape::Bytes: return e.bytes()[0] != 0;
            default: return NonZero(e.bytes(), e.size);
        }
    }

    const ExifInfo* info_;
};

// Decides every entry; the pointer entries stay only when their directory is written.
void BuildDirectories(const ExifInfo* info, const uint8_t* thumbnail, uint32_t thumbnailSize,
                      Layout* L) {
    EntryBuilder b(info);
    // Entries are collected first and pruned afterwards, since whether a pointer stays depends on
    // directories that are filled after IFD0.
    Directory* d = L->dirs;
    for (const Row& r : kIfd0Rows) b.Add(r, &d[kIfd0]);
    for (const Row& r : kExifRows) b.Add(r, &d[kExifDir]);
    if (bExistInteroperabilty(const_cast<ExifInfo*>(info)))
        for (const Row& r : kInteropRows) b.Add(r, &d[kInteropDir]);
    if (bExistGps(const_cast<ExifInfo*>(info)))
        for (const Row& r : kGpsRows) b.Add(r, &d[kGpsDir]);

    // IFD1 exists only to describe the thumbnail, so deleting either its offset or its length
    // removes the whole directory.
    if (thumbnail && !info->deleted[kSlotThumbOffset] && !info->deleted[kSlotThumbLength]) {
        L->thumbnail = thumbnail;
        L->thumbnailSize = thumbnailSize;
        Directory& t = d[kIfd1];
        // Appends an entry whose value sits in `local`. Storing 32 bits is right for a SHORT too:
        // its low half comes first in little-endian order, and size 2 copies just that.
        auto add = [&t](uint16_t tag, uint16_t type, uint32_t value) {
            Entry& e = t.entries[t.count++];
            e = Entry();
            e.tag = tag;
            e.type = type;
            e.count = 1;
            e.useLocal = true;
            e.size = type == kShort ? 2 : 4;
            StoreLE32(e.local, value);
        };
        add(0x0100, kLong, info->ThumbnailWidth);
        add(0x0101, kLong, info->ThumbnailHeight);
        add(0x0103, kShort, 6);  // JPEG compression
        // 0 is no orientation: leaving the entry out means the default, upright.
        if (info->ThumbnailOrientation) add(0x0112, kShort, info->ThumbnailOrientation);
        // Its size is 4, not 8, so PlaceAll reserves nothing for it in the entry loop and adds the
        // 16 bytes for both rationals separately.
        add(0x011A, kRational, 0);  // 72/1, written with the layout
        add(0x011B, kRational, 0);
        add(0x0128, kShort, 2);     // inches
        add(0x0201, kLong, 0);      // the thumbnail's offset, set with the layout
        add(0x0202, kLong, thumbnailSize);
    }

    // The EXIF directory always has ComponentsConfiguration unless it was deleted; an
    // empty directory, or one whose pointer is deleted, is not written.
    for (int i = kExifDir; i < kDirCount; ++i) d[i].written = d[i].count > 0;
    if (!d[kExifDir].written) d[kInteropDir].written = false;
    for (int di = kIfd0; di <= kExifDir; ++di) {
        Directory& dir = d[di];
        int keep = 0;
        // Compacts in place. `keep` never passes `i`, so nothing unread is overwritten, and the
        // tag order survives.
        for (int i = 0; i < dir.count; ++i) {
            const Entry& e = dir.entries[i];
            if (e.pointsTo >= 0 && !d[e.pointsTo].written) continue;
            dir.entries[keep++] = e;
        }
        dir.count = keep;
    }
    // Directories reached through a dropped pointer are not written either.
    auto pointed = [&](int target, int from) {
        for (int i = 0; i < d[from].count; ++i)
            if (d[from].entries[i].pointsTo == target) return true;
        return false;
    };
    // The interoperability directory is reached only through the EXIF directory, so it goes when
    // that one goes.
    if (!pointed(kExifDir, kIfd0)) d[kExifDir].written = d[kInteropDir].written = false;
    if (!pointed(kInteropDir, kExifDir)) d[kInteropDir].written = false;
    if (!pointed(kGpsDir, kIfd0)) d[kGpsDir].written = false;
    // IFD0 is written even with no entries, because the TIFF header always points to it.
    d[kIfd0].written = true;
}

// Places the directories and their values; returns the TIFF structure's size.
uint64_t PlaceAll(Layout* L) {
    uint64_t at = 8;  // IFD0 follows the TIFF header
    for (int di = 0; di < kDirCount; ++di) {
        Directory& dir = L->dirs[di];
        if (!dir.written) continue;
        at = Even(static_cast<uint32_t>(at));
        dir.offset = static_cast<uint32_t>(at);
        at += 2 + 12ull * dir.count + 4;
        for (int i = 0; i < dir.count; ++i) {
            Entry& e = dir.entries[i];
            // Values of up to four bytes live in the entry itself and need no offset.
            if (e.valueBytes() <= 4) continue;
            // Skips one byte when the position is odd; that padding stays zero from the cleared
            // buffer.
            at += at & 1;
            e.valueOffset = static_cast<uint32_t>(at);
            at += e.valueBytes();
        }
        // The two resolution rationals take 8 bytes each, and the thumbnail comes after them. IFD1
        // is the last directory, so the thumbnail ends the TIFF structure.
        if (di == kIfd1) {
            at += at & 1;
            L->resolutionOffset = static_cast<uint32_t>(at);
            at += 16;
            at += at & 1;
            L->thumbnailOffset = static_cast<uint32_t>(at);
            at += L->thumbnailSize;
        }
    }
    return at;
}

// Expects a zeroed buffer of at least the size PlaceAll returned: padding bytes and the unused
// part of short inline values are never written here. All offsets count from `tiff`, not from the
// segment's marker.
void WriteAll(const Layout& L, uint8_t* tiff) {
    tiff[0] = 'I';
    tiff[1] = 'I';
    StoreLE16(tiff + 2, 42);
    StoreLE32(tiff + 4, 8);
    for (int di = 0; di < kDirCount; ++di) {
        const Directory& dir = L.dirs[di];
        if (!dir.written) continue;
        uint8_t* p = tiff + dir.offset;
        StoreLE16(p, static_cast<uint32_t>(dir.count));
        for (int i = 0; i < dir.count; ++i) {
            const Entry& e = dir.entries[i];
            uint8_t* ent = p + 2 + 12 * i;
            StoreLE16(ent, e.tag);
            StoreLE16(ent + 2, e.type);
            StoreLE32(ent + 4, e.count);
            uint8_t* field = ent + 8;
            // The target's offset is valid because BuildDirectories kept only pointers to written
            // directories.
            if (e.pointsTo >= 0) {
                StoreLE32(field, L.dirs[e.pointsTo].offset);
                continue;
            }
            // Limited to IFD1, since IFD0 uses the same tags with rationals taken from the record.
            // 0x011A gets the first 8 reserved bytes and 0x011B the next 8.
            if (di == kIfd1 && (e.tag == 0x011A || e.tag == 0x011B)) {
                uint32_t at = L.resolutionOffset + (e.tag == 0x011B ? 8 : 0);
                StoreLE32(field, at);
                StoreLE32(tiff + at, 72);
                StoreLE32(tiff + at + 4, 1);
                continue;
            }
            if (di == kIfd1 && e.tag == 0x0201) {
                StoreLE32(field, L.thumbnailOffset);
                continue;
            }
            uint8_t* out = field;
            // `out` moves to the outside position and the entry keeps only the offset. Otherwise
            // the value is stored from the start of the four-byte field, so a SHORT fills its
            // first two bytes.
            if (e.valueBytes() > 4) {
                StoreLE32(field, e.valueOffset);
                out = tiff + e.valueOffset;
            }
            if (e.comment) {
                std::memcpy(out, kCommentCode, 8);
                out += 8;
            }
            // An empty comment has size 0 and consists of its code alone.
            if (e.size) std::memcpy(out, e.bytes(), e.size);
        }
        // Only IFD0 links onward, to IFD1. The other directories are reached through pointer
        // entries and end their chain with 0.
        const uint32_t next = di == kIfd0 && L.dirs[kIfd1].written ? L.dirs[kIfd1].offset : 0;
        StoreLE32(p + 2 + 12 * dir.count, next);
    }
    if (L.thumbnail && L.dirs[kIfd1].written)
        std::memcpy(tiff + L.thumbnailOffset, L.thumbnail, L.thumbnailSize);
}

}  // namespace

namespace tz_exif {

// Returns the finished block in `*block`, which then belongs to the caller. Once the output
// pointers pass the first check, every failure leaves them at null and 0.
int32_t BuildExifBlock(const ExifInfo* info, const uint8_t* thumbnail, int32_t thumbnailSize,
                       const uint8_t* externData, int32_t externSize, uint8_t** block,
                       int32_t* blockSize) {
    if (!block || !blockSize) return MEXIF_ERR_INVALID;
    *block = nullptr;
    *blockSize = 0;
    if (!info || info->kind != 1) return MEXIF_ERR_INVALID;
    // A missing or non-positive size turns the optional part off instead of failing the call.
    if (thumbnailSize < 1) thumbnail = nullptr;
    if (!externData || externSize < 1) externSize = 0;

    Layout* L = static_cast<Layout*>(MMemAlloc(nullptr, sizeof(Layout)));
    if (!L) return MEXIF_ERR_NO_MEMORY;
    uint64_t tiffSize = 0;
    // The second attempt runs only when the first had a thumbnail and was too big. The layout is
    // built anew because dropping IFD1 shifts the link and sizes.
    for (int attempt = 0; attempt < 2; ++attempt) {
        new (L) Layout();
        BuildDirectories(info, thumbnail, thumbnail ? static_cast<uint32_t>(thumbnailSize) : 0, L);
        tiffSize = PlaceAll(L);
        // The segment length is 16 bits: a thumbnail that does not fit is left out.
        if (kApp1Header - 2 + tiffSize <= 0xFFFF || !thumbnail) break;
        thumbnail = nullptr;
    }
    // The length field counts itself and the identifier, 8 bytes, so the TIFF structure may take
    // at most 65527. Beyond that, even without a thumbnail, the call fails.
    if (kApp1Header - 2 + tiffSize > 0xFFFF) {
        MMemFree(nullptr, L);
        return MEXIF_ERR_TOO_LARGE;
    }
    const uint64_t app1 = kApp1Header + tiffSize;
    // Rounds up: 70000 extern bytes make two segments, of 65518 and 4482 bytes, and add 34 header
    // bytes to the total.
    const uint64_t chunks = (uint64_t{static_cast<uint32_t>(externSize)} + kFpxrChunk - 1) / kFpxrChunk;
    const uint64_t total = app1 + chunks * kFpxrHeader + static_cast<uint32_t>(externSize);
    // The size is returned as an int32_t. This bound also keeps the segment index well within its
    // 16 bits.
    if (total > INT32_MAX) {
        MMemFree(nullptr, L);
        return MEXIF_ERR_NO_MEMORY;
    }
    uint8_t* out = static_cast<uint8_t*>(MMemAlloc(nullptr, static_cast<uint32_t>(total)));
    if (!out) {
        MMemFree(nullptr, L);
        return MEXIF_ERR_NO_MEMORY;
    }
    // WriteAll and the FPXR headers below rely on this clearing for the bytes they do not set.
    std::memset(out, 0, static_cast<size_t>(total));
    out[0] = 0xFF;
    out[1] = kAPP1;
    // The length leaves out the two marker bytes: a TIFF structure of 100 bytes gives a segment of
    // 110 and a length of 108.
    StoreBE16(out + 2, static_cast<uint32_t>(app1 - 2));
    std::memcpy(out + 4, kExifId, 6);
    WriteAll(*L, out + kApp1Header);
    MMemFree(nullptr, L);

    uint8_t* p = out + app1;
    uint32_t left = static_cast<uint32_t>(externSize);
    for (uint32_t index = 0; left > 0; ++index) {
        const uint32_t n = left < kFpxrChunk ? left : kFpxrChunk;
        p[0] = 0xFF;
        p[1] = kAPP2;
        // A full chunk gives 65518 + 15 = 65533, which still fits the 16-bit length.
        StoreBE16(p + 2, n + kFpxrHeader - 2);
        std::memcpy(p + 4, kFpxrId, 4);
        p[10] = 2;
        // The index is stored little-endian, unlike the big-endian segment length. It starts at 0
        // and rises by one per segment.
        StoreLE16(p + 11, index);
        std::memcpy(p + kFpxrHeader, externData, n);
        externData += n;
        left -= n;
        p += kFpxrHeader + n;
    }
    *block = out;
    *blockSize = static_cast<int32_t>(total);
    return MEXIF_OK;
}

}  // namespace tz_exif

extern "C" {

int32_t _MakeExif1EX(ExifInfo* info, const uint8_t* thumbnail, int32_t thumbnailSize,
                     const uint8_t* externData, int32_t externSize, uint8_t** block,
                     int32_t* blockSize) {
    return BuildExifBlock(info, thumbnail, thumbnailSize, externData, externSize, block, blockSize);
}

int32_t MeMakeExifDataWithExternStream(ExifInfo* info, const uint8_t* thumbnail,
                                       int32_t thumbnailSize, const uint8_t* externData,
                                       int32_t externSize, uint8_t** block, int32_t* blockSize) {
    return BuildExifBlock(info, thumbnail, thumbnailSize, externData, externSize, block, blockSize);
}

// Without extern data the block is the APP1 segment alone.
int32_t _MakeExif1(ExifInfo* info, const uint8_t* thumbnail, int32_t thumbnailSize,
                   uint8_t** block, int32_t* blockSize) {
    return BuildExifBlock(info, thumbnail, thumbnailSize, nullptr, 0, block, blockSize);
}

int32_t MeMakeExifDataEx(ExifInfo* info, const uint8_t* thumbnail, int32_t thumbnailSize,
                         uint8_t** block, int32_t* blockSize) {
    return BuildExifBlock(info, thumbnail, thumbnailSize, nullptr, 0, block, blockSize);
}

// Passes no thumbnail, so the result has no IFD1 even when the record's thumbnail fields are set.
int32_t MeMakeExifData(ExifInfo* info, int32_t /*flag: nothing is defined for it*/,
                       uint8_t** block, int32_t* blockSize) {
    return BuildExifBlock(info, nullptr, 0, nullptr, 0, block, blockSize);
}

}  // extern "C"
