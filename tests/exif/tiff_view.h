// An independent reading of the blocks the writer makes: directories, entries and value
// offsets of a little-endian APP1, checked for structure as it is read.
#ifndef TAZENDO_TESTS_EXIF_TIFF_VIEW_H
#define TAZENDO_TESTS_EXIF_TIFF_VIEW_H

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "exif/exif_fixture.h"

namespace tz_exif_test {

// Parses a written APP1 back into directories with code of its own, so a mistake shared by the
// library's writer and reader can still show. Load finds the TIFF block and follows the pointers
// from IFD0 through ReadDir into a map of named directories; Tags and Value then answer from what
// Load stored. Faults of structure become test failures on the spot, while a false result from
// Load means that the bytes are not an APP1 of the given size.
struct TagView {
    uint16_t tag, type;
    uint32_t count;
    uint32_t field;   // the raw value field
    uint32_t offset;  // of the value (the field's own offset when it stands there)
};

struct DirView {
    uint32_t offset = 0;
    std::vector<TagView> tags;
    uint32_t next = 0;
    const TagView* Find(uint16_t tag) const {
        for (const TagView& t : tags)
            if (t.tag == tag) return &t;
        return nullptr;
    }
};

inline uint32_t Le16(const uint8_t* p) { return p[0] | (p[1] << 8); }
inline uint32_t Le32(const uint8_t* p) { return Le16(p) | (Le16(p + 2) << 16); }

struct BlockView {
    Bytes tiff;  // the APP1 payload after "Exif\0\0"
    uint32_t app1Size = 0;  // APP1 bytes, marker included
    std::map<std::string, DirView> dirs;

    static uint32_t ElementSize(uint16_t type) {
        switch (type) {
            case 1: case 2: case 7: return 1;
            case 3: return 2;
            case 4: case 9: return 4;
            case 5: case 10: return 8;
        }
        return 0;
    }

    DirView ReadDir(uint32_t at) {
        DirView d;
        d.offset = at;
        EXPECT_EQ(0u, at & 1) << "directory at an odd offset";
        if (at + 2 > tiff.size()) {
            ADD_FAILURE() << "directory outside";
            return d;
        }
        uint32_t n = Le16(&tiff[at]);
        // Two count bytes, 12 per entry and 4 for the next offset. The check is non-fatal, so the
        // return below is what keeps the loop inside the block.
        EXPECT_LE(at + 2 + 12 * n + 4, tiff.size());
        if (at + 2 + 12 * n + 4 > tiff.size()) return d;
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* e = &tiff[at + 2 + 12 * i];
            TagView t{static_cast<uint16_t>(Le16(e)), static_cast<uint16_t>(Le16(e + 2)), Le32(e + 4),
                      Le32(e + 8), at + 2 + 12 * i + 8};
            // A 32-bit count times 8 can overflow 32 bits. Up to four bytes stand in the entry
            // itself: two shorts do, one rational does not.
            uint64_t bytes = uint64_t{t.count} * ElementSize(t.type);
            if (bytes > 4) {
                t.offset = t.field;
                EXPECT_EQ(0u, t.offset & 1) << "value of tag " << t.tag << " at an odd offset";
                EXPECT_LE(t.offset + bytes, tiff.size()) << "value of tag " << t.tag;
            }
            if (!d.tags.empty()) {
                EXPECT_LT(d.tags.back().tag, t.tag) << "tags out of order";
            }
            d.tags.push_back(t);
        }
        d.next = Le32(&tiff[at + 2 + 12 * n]);
        return d;
    }

    // Reads a block made by the writer; false when it is not one.
    bool Load(const uint8_t* block, int32_t size) {
        // Marker 2, length 2, the Exif name 6 and the TIFF header 8 make 18.
        if (size < 18 || block[0] != 0xFF || block[1] != 0xE1) return false;
        app1Size = 2 + ((block[2] << 8) | block[3]);
        // The block may be longer than its APP1, since FPXR segments can follow.
        if (app1Size > static_cast<uint32_t>(size)) return false;
        tiff.assign(block + 10, block + app1Size);
        EXPECT_EQ('I', tiff[0]);
        EXPECT_EQ(42u, Le16(&tiff[2]));
        dirs["IFD0"] = ReadDir(Le32(&tiff[4]));
        // Adding to a std::map leaves references valid, so ifd0 survives the insertions below.
        const DirView& ifd0 = dirs["IFD0"];
        if (const TagView* t = ifd0.Find(0x8769)) dirs["Exif"] = ReadDir(t->field);
        if (const TagView* t = ifd0.Find(0x8825)) dirs["GPS"] = ReadDir(t->field);
        if (ifd0.next) dirs["IFD1"] = ReadDir(ifd0.next);
        if (dirs.count("Exif"))
            if (const TagView* t = dirs["Exif"].Find(0xA005)) dirs["Interop"] = ReadDir(t->field);
        return true;
    }

    // Looks up with find, so asking for a missing directory gives an empty list and does not add
    // one, as dirs[...] would.
    std::vector<uint16_t> Tags(const std::string& dir) const {
        std::vector<uint16_t> out;
        auto it = dirs.find(dir);
        if (it != dirs.end())
            for (const TagView& t : it->second.tags) out.push_back(t.tag);
        return out;
    }
    // The offset points at the value in either place, so short values inside an entry need no case
    // of their own.
    Bytes Value(const TagView& t) const {
        uint64_t bytes = uint64_t{t.count} * ElementSize(t.type);
        return Bytes(tiff.begin() + t.offset, tiff.begin() + t.offset + bytes);
    }
};

}  // namespace tz_exif_test

#endif
