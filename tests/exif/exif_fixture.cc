/*
 * Builds EXIF test data in memory and moves it into and out of an MStream. The builder's entry
 * methods only record values, already in the chosen byte order, while links between directories
 * and blobs stay as indices. Build turns those indices into offsets and writes the TIFF block. The
 * free functions wrap such a block in JPEG segments and place it in front of a stored picture, and
 * the sample functions combine all this into complete files, two of them with a trailer after the
 * picture.
 */
#include "exif/exif_fixture.h"

#include <cstring>

#include "support/support.h"

namespace tz_exif_test {

// Keeps only the low 16 bits of v. For example 0x8769 is stored as 69 87 in little-endian order
// and as 87 69 in big-endian order.
void TiffBuilder::Store16(uint8_t* p, uint32_t v) const {
    if (le_) {
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
    } else {
        p[0] = static_cast<uint8_t>(v >> 8);
        p[1] = static_cast<uint8_t>(v);
    }
}

// Both the halves and the bytes within them follow the order, so 0x00010002 becomes 02 00 01 00 or
// 00 01 00 02.
void TiffBuilder::Store32(uint8_t* p, uint32_t v) const {
    if (le_) {
        Store16(p, v & 0xFFFF);
        Store16(p + 2, v >> 16);
    } else {
        Store16(p, v >> 16);
        Store16(p + 2, v & 0xFFFF);
    }
}

// The count is in values, not bytes: three shorts give a count of 3 and 6 bytes, which Build then
// stores outside the entry.
void TiffBuilder::Short(int dir, uint16_t tag, std::vector<uint16_t> values) {
    Entry e{tag, 3, static_cast<uint32_t>(values.size()), Bytes(values.size() * 2)};
    for (size_t i = 0; i < values.size(); ++i) Store16(&e.value[2 * i], values[i]);
    Add(dir, std::move(e));
}

void TiffBuilder::Long(int dir, uint16_t tag, uint32_t value) {
    Entry e{tag, 4, 1, Bytes(4)};
    Store32(e.value.data(), value);
    Add(dir, std::move(e));
}

// Each value takes 8 bytes, numerator first, so even a single one is too long for the entry's own
// field. The type can be overridden to 10, the signed form, which has the same layout.
void TiffBuilder::Rational(int dir, uint16_t tag, std::vector<std::pair<uint32_t, uint32_t>> values,
                           uint16_t type) {
    Entry e{tag, type, static_cast<uint32_t>(values.size()), Bytes(values.size() * 8)};
    for (size_t i = 0; i < values.size(); ++i) {
        Store32(&e.value[8 * i], values[i].first);
        Store32(&e.value[8 * i + 4], values[i].second);
    }
    Add(dir, std::move(e));
}

// The count includes the closing zero when there is one: "N" gives 2 bytes. Without it the text is
// stored unterminated.
void TiffBuilder::Ascii(int dir, uint16_t tag, const std::string& text, bool withZero) {
    Bytes v(text.begin(), text.end());
    if (withZero) v.push_back(0);
    Entry e{tag, 2, static_cast<uint32_t>(v.size()), v};
    Add(dir, std::move(e));
}

// The bytes are stored as given, with no change of order, so the caller must arrange any
// multi-byte numbers.
void TiffBuilder::Undefined(int dir, uint16_t tag, const Bytes& bytes, uint16_t type) {
    Add(dir, Entry{tag, type, static_cast<uint32_t>(bytes.size()), bytes});
}

// Records the index of the target, because its offset is not known before Build. The index must
// name an existing directory by then; the four zero bytes are never written out.
void TiffBuilder::Pointer(int dir, uint16_t tag, int target) {
    Entry e{tag, 4, 1, Bytes(4)};
    e.pointTo = target;
    Add(dir, std::move(e));
}

// Writes count and field unchanged, even when they contradict each other, so a test can make a
// malformed entry. Build reserves no room for its value.
void TiffBuilder::Raw(int dir, uint16_t tag, uint16_t type, uint32_t count, uint32_t field) {
    Entry e{tag, type, count, {}};
    e.raw = true;
    e.field = field;
    Add(dir, std::move(e));
}

uint32_t TiffBuilder::Blob(const Bytes& bytes) {
    blobs_.push_back(bytes);
    // The offset is known only at Build(); callers use it through Thumbnail or Raw after
    // building once, so report the index here.
    return static_cast<uint32_t>(blobs_.size() - 1);
}

// The length is known now and goes in as a plain value, but the position is filled in by Build
// from the blob index.
void TiffBuilder::Thumbnail(int dir, const Bytes& jpeg) {
    Entry e{0x0201, 4, 1, Bytes(4)};
    e.blob = static_cast<int>(Blob(jpeg));
    Add(dir, std::move(e));
    Long(dir, 0x0202, static_cast<uint32_t>(jpeg.size()));
}

Bytes TiffBuilder::Build() const {
    // Pass 1: offsets of directories, out-of-line values and blobs.
    std::vector<uint32_t> dirAt(dirs_.size());
    std::vector<std::vector<uint32_t>> valueAt(dirs_.size());
    // The header takes 8 bytes: two for the byte order, two for the number 42 and four for the
    // offset of the first directory.
    uint32_t at = 8;
    for (size_t d = 0; d < dirs_.size(); ++d) {
        dirAt[d] = at;
        // A directory is a 2-byte count, 12 bytes per entry and a 4-byte link to the next one, so
        // three entries take 42 bytes.
        at += 2 + 12 * static_cast<uint32_t>(dirs_[d].entries.size()) + 4;
        for (const Entry& e : dirs_[d].entries) {
            uint32_t off = 0;
            // Only a plain value longer than 4 bytes needs room outside its entry. The branches of
            // pass 2 must pick out the same entries, or a value would be written at an offset
            // never reserved for it.
            if (!e.raw && e.pointTo < 0 && e.blob < 0 && e.value.size() > 4) {
                off = at;
                at += static_cast<uint32_t>(e.value.size());
                // TIFF wants values at even offsets: 7 bytes placed at 50 end at 57, and the next
                // item starts at 58.
                at += at & 1;
            }
            // Pushed for every entry, with 0 where nothing is reserved, so that pass 2 can use the
            // entry's index.
            valueAt[d].push_back(off);
        }
    }
    std::vector<uint32_t> blobAt(blobs_.size());
    for (size_t b = 0; b < blobs_.size(); ++b) {
        blobAt[b] = at;
        at += static_cast<uint32_t>(blobs_[b].size());
    }
    // Pass 2: the bytes.
    Bytes out(at, 0);
    out[0] = out[1] = le_ ? 'I' : 'M';
    Store16(&out[2], 42);
    Store32(&out[4], dirs_.empty() ? 0 : 8);
    for (size_t d = 0; d < dirs_.size(); ++d) {
        uint8_t* p = &out[dirAt[d]];
        const auto& entries = dirs_[d].entries;
        Store16(p, static_cast<uint32_t>(entries.size()));
        for (size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            uint8_t* ent = p + 2 + 12 * i;
            Store16(ent, e.tag);
            Store16(ent + 2, e.type);
            Store32(ent + 4, e.count);
            if (e.raw) Store32(ent + 8, e.field);
            else if (e.pointTo >= 0) Store32(ent + 8, dirAt[e.pointTo]);
            else if (e.blob >= 0) Store32(ent + 8, blobAt[e.blob]);
            else if (e.value.size() > 4) {
                Store32(ent + 8, valueAt[d][i]);
                std::memcpy(&out[valueAt[d][i]], e.value.data(), e.value.size());
            } else {
                // A short value starts at the left of the field and the rest stays zero: a SHORT
                // of 6 gives 06 00 00 00 or 00 06 00 00.
                std::memcpy(ent + 8, e.value.data(), e.value.size());
            }
        }
        // A raw link wins over a directory index, and 0 ends the chain.
        uint32_t next = dirs_[d].nextRaw ? dirs_[d].nextValue
                        : dirs_[d].next >= 0 ? dirAt[dirs_[d].next] : 0;
        Store32(p + 2 + 12 * entries.size(), next);
    }
    for (size_t b = 0; b < blobs_.size(); ++b)
        std::memcpy(&out[blobAt[b]], blobs_[b].data(), blobs_[b].size());
    return out;
}

// The length field counts its own two bytes and is big-endian whatever the TIFF order: 7 bytes of
// payload give 00 09. The payload may be at most 65533 bytes.
Bytes Segment(uint8_t marker, const Bytes& payload) {
    Bytes s = {0xFF, marker, static_cast<uint8_t>((payload.size() + 2) >> 8),
               static_cast<uint8_t>(payload.size() + 2)};
    s.insert(s.end(), payload.begin(), payload.end());
    return s;
}

// Offsets inside the block count from its own first byte, after these six, so the block needs no
// adjusting.
Bytes ExifApp1(const Bytes& tiff) {
    Bytes payload = {'E', 'x', 'i', 'f', 0, 0};
    payload.insert(payload.end(), tiff.begin(), tiff.end());
    return Segment(0xE1, payload);
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes BaseJpeg() { return tz_test::ReadFile(tz_test::DataPath("exif/base.jpg")); }
Bytes NoAppJpeg() { return tz_test::ReadFile(tz_test::DataPath("exif/noapp.jpg")); }
Bytes ThumbJpeg() { return tz_test::ReadFile(tz_test::DataPath("exif/thumb.jpg")); }

// Writes a new start marker and skips the picture's own two bytes, so that the segments sit
// between the marker and the rest.
Bytes JpegWith(const Bytes& segments) {
    Bytes pic = NoAppJpeg();
    Bytes out = {0xFF, 0xD8};
    out.insert(out.end(), segments.begin(), segments.end());
    out.insert(out.end(), pic.begin() + 2, pic.end());
    return out;
}

Bytes SampleExifFile(bool le) {
    TiffBuilder b(le);
    // ifd0 must be added first, since the header points to directory 0. exif and gps hang off
    // ifd0, interop off exif, and ifd1 follows ifd0 through the next link.
    int ifd0 = b.AddDir(), exif = b.AddDir(), gps = b.AddDir(), interop = b.AddDir(), ifd1 = b.AddDir();
    b.Ascii(ifd0, 0x010F, "Camco");
    b.Ascii(ifd0, 0x0110, "Z10");
    b.Short(ifd0, 0x0112, {6});
    b.Rational(ifd0, 0x011A, {{72, 1}});
    b.Rational(ifd0, 0x011B, {{72, 1}});
    b.Short(ifd0, 0x0128, {2});
    b.Ascii(ifd0, 0x0132, "2024:01:02 03:04:05");
    b.Short(ifd0, 0x0213, {1});
    b.Pointer(ifd0, 0x8769, exif);
    b.Pointer(ifd0, 0x8825, gps);
    b.SetNext(ifd0, ifd1);
    b.Rational(exif, 0x829A, {{1, 250}});
    b.Rational(exif, 0x829D, {{28, 10}});
    b.Short(exif, 0x8827, {100});
    b.Undefined(exif, 0x9000, Text("0220"));
    b.Ascii(exif, 0x9003, "2024:01:02 03:04:05");
    b.Undefined(exif, 0x9101, {1, 2, 3, 0});
    b.Rational(exif, 0x9204, {{0, 1}}, 10);
    b.Short(exif, 0x9209, {16});
    b.Rational(exif, 0x920A, {{45, 10}});
    Bytes note(300);
    for (size_t i = 0; i < note.size(); ++i) note[i] = static_cast<uint8_t>(i * 7);
    b.Undefined(exif, 0x927C, note);
    b.Undefined(exif, 0x9286, Concat({Text("ASCII"), {0, 0, 0}, Text("group")}));
    b.Undefined(exif, 0xA000, Text("0100"));
    b.Short(exif, 0xA001, {1});
    b.Long(exif, 0xA002, 4000);
    b.Long(exif, 0xA003, 3000);
    b.Pointer(exif, 0xA005, interop);
    b.Short(exif, 0xA402, {0});
    b.Ascii(exif, 0xA420, "0123456789abcdef0123456789abcdef");
    b.Undefined(gps, 0, {2, 2, 0, 0}, 1);
    b.Ascii(gps, 1, "N");
    b.Rational(gps, 2, {{35, 1}, {40, 1}, {1234, 100}});
    b.Undefined(gps, 0x1C, Concat({Text("ASCII"), {0, 0, 0}, Text("Town")}));
    b.Ascii(interop, 1, "R98");
    b.Undefined(interop, 2, Text("0100"));
    b.Long(ifd1, 0x0100, 32);
    b.Long(ifd1, 0x0101, 24);
    b.Short(ifd1, 0x0103, {6});
    b.Thumbnail(ifd1, ThumbJpeg());
    // Text would cut this literal at its first zero, because it goes through a std::string made
    // from a char pointer.
    const Bytes app0 = Segment(0xE0, Lit("JFIF\0\1\1\0\0\1\0\1\0\0"));
    const Bytes fpxr0 = Segment(0xE2, Concat({Text("FPXR"), {0, 0, 2, 0, 0, 0, 0, 0, 0}, Text("extern-0")}));
    const Bytes fpxr1 = Segment(0xE2, Concat({Text("FPXR"), {0, 0, 2, 1, 0, 0, 0, 0, 0}, Text("extern-1")}));
    const Bytes xmp = Segment(0xE1, Concat({Lit("http://ns.adobe.com/xap/1.0/\0"), Text("<x:xmpmeta/>")}));
    return JpegWith(Concat({app0, ExifApp1(b.Build()), fpxr0, fpxr1, xmp, Segment(0xFE, Text("comment"))}));
}

Bytes SampleWithTrailer() {
    const Bytes data = Text("trailer data");
    Bytes t = data;
    // Counts all that is appended except the final FF EA: 12 bytes of data plus 4 + 2 + 4 make 22,
    // stored big-endian.
    const uint32_t L = static_cast<uint32_t>(data.size()) + 10;
    t.insert(t.end(), {1, 0, 0, 1, 'Q', 'V', static_cast<uint8_t>(L >> 24), static_cast<uint8_t>(L >> 16),
                       static_cast<uint8_t>(L >> 8), static_cast<uint8_t>(L), 0xFF, 0xEA});
    return Concat({SampleExifFile(true), t});
}

Bytes SampleWithQztx() {
    // The block's head is 16 + 12 = 28 bytes, so its last number is where the data starts, and the
    // 8 before it matches the data's length. Change them together.
    Bytes block = {'Q', 'Z', 'T', 'X', 16, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0,
                   0x01, 0x10, 0, 0, 8, 0, 0, 0, 28, 0, 0, 0};
    const Bytes data = Text("qztxdata");
    block.insert(block.end(), data.begin(), data.end());
    // The total covers the block and the 20-byte trailer, 36 + 20 = 56. The trailer repeats the
    // first 16 bytes and ends with this total, little-endian.
    const uint32_t total = static_cast<uint32_t>(block.size()) + 20;
    Bytes trailer(block.begin(), block.begin() + 16);
    trailer.insert(trailer.end(), {static_cast<uint8_t>(total), static_cast<uint8_t>(total >> 8), 0, 0});
    return Concat({SampleExifFile(false), block, trailer});
}

// Rewinds after writing so that the reader starts at the first byte. The caller closes the stream;
// null comes back if it could not be opened.
MStream* OpenMemory(const Bytes& bytes) {
    MStream* s = MStreamOpenFromMemoryBlock(nullptr, 0);
    if (s && !bytes.empty()) {
        MStreamWrite(s, bytes.data(), static_cast<uint32_t>(bytes.size()));
        MStreamSeek(s, MSTREAM_SEEK_BEGIN, 0);
    }
    return s;
}

// Puts the position back afterwards, so a test can look at the content midway without disturbing
// the stream.
Bytes StreamBytes(MStream* s) {
    int32_t pos = MStreamTell(s);
    int32_t size = MStreamGetSize(s);
    Bytes out(size > 0 ? size : 0);
    MStreamSeek(s, MSTREAM_SEEK_BEGIN, 0);
    if (!out.empty()) MStreamRead(s, out.data(), static_cast<uint32_t>(out.size()));
    MStreamSeek(s, MSTREAM_SEEK_BEGIN, pos);
    return out;
}

}  // namespace tz_exif_test
