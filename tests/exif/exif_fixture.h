// Builders of EXIF test inputs: TIFF structures in either byte order with any entries
// (also broken ones), APP1 and other segments, and JPEG streams around them.
#ifndef TAZENDO_TESTS_EXIF_FIXTURE_H
#define TAZENDO_TESTS_EXIF_FIXTURE_H

#include <cstdint>
#include <string>
#include <vector>

#include "exif/exif.h"

namespace tz_exif_test {

using Bytes = std::vector<uint8_t>;

class TiffBuilder {
public:
    explicit TiffBuilder(bool littleEndian = true) : le_(littleEndian) {}

    // Directories are numbered in the order they are added; 0 is IFD0.
    int AddDir() {
        dirs_.emplace_back();
        return static_cast<int>(dirs_.size()) - 1;
    }
    void SetNext(int dir, int next) { dirs_[dir].next = next; }
    void SetNextRaw(int dir, uint32_t value) {
        dirs_[dir].nextRaw = true;
        dirs_[dir].nextValue = value;
    }

    void Short(int dir, uint16_t tag, std::vector<uint16_t> values);
    void Long(int dir, uint16_t tag, uint32_t value);
    void Rational(int dir, uint16_t tag, std::vector<std::pair<uint32_t, uint32_t>> values,
                  uint16_t type = 5);
    void Ascii(int dir, uint16_t tag, const std::string& text, bool withZero = true);
    void Undefined(int dir, uint16_t tag, const Bytes& bytes, uint16_t type = 7);
    void Pointer(int dir, uint16_t tag, int target);
    // An entry whose value field is given as it stands (bad offsets, odd types, counts).
    void Raw(int dir, uint16_t tag, uint16_t type, uint32_t count, uint32_t field);
    // Bytes placed after all directories; offset of their first byte from the TIFF header.
    uint32_t Blob(const Bytes& bytes);
    // An entry pointing at the thumbnail, which is placed as a blob.
    void Thumbnail(int dir, const Bytes& jpeg);

    Bytes Build() const;

    void Store16(uint8_t* p, uint32_t v) const;
    void Store32(uint8_t* p, uint32_t v) const;

private:
    struct Entry {
        uint16_t tag, type;
        uint32_t count;
        Bytes value;         // in file byte order
        int pointTo = -1;    // directory whose offset is the value
        int blob = -1;       // blob whose offset is the value
        bool raw = false;
        uint32_t field = 0;
    };
    struct Dir {
        std::vector<Entry> entries;
        int next = -1;
        bool nextRaw = false;
        uint32_t nextValue = 0;
    };
    void Add(int dir, Entry e) { dirs_[dir].entries.push_back(std::move(e)); }

    bool le_;
    std::vector<Dir> dirs_;
    std::vector<Bytes> blobs_;
};

Bytes Segment(uint8_t marker, const Bytes& payload);
Bytes ExifApp1(const Bytes& tiff);
Bytes Concat(std::initializer_list<Bytes> parts);
Bytes Text(const std::string& s);
// A literal with its embedded zero bytes (but not the terminating one).
template <size_t N>
Bytes Lit(const char (&s)[N]) {
    return Bytes(s, s + N - 1);
}

// The fixture pictures.
Bytes BaseJpeg();   // with its JFIF APP0
Bytes NoAppJpeg();  // SOI, then the tables and the picture
Bytes ThumbJpeg();  // 32x24, no APP0
// SOI, the given segments, then the picture of NoAppJpeg.
Bytes JpegWith(const Bytes& segments);

// A camera-like file: APP0, an Exif APP1 with every directory, a MakerNote and a
// thumbnail, extern FPXR data, an XMP APP1 and a comment, then the picture.
Bytes SampleExifFile(bool littleEndian);
// SampleExifFile with a FF EA trailer after EOI, or with a QZTX block at the end.
Bytes SampleWithTrailer();
Bytes SampleWithQztx();

// Streams over bytes; the memory stream owns a copy that grows on writes.
MStream* OpenMemory(const Bytes& bytes);
Bytes StreamBytes(MStream* s);

}  // namespace tz_exif_test

#endif
