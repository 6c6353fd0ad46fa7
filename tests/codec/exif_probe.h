// One pass of the image library's EXIF handle over a file's bytes, shared by the
// robustness sweep and the fuzz target: opened, every kind of field read (pictures
// decoded), some fields changed (the thumbnail scaled and encoded again) and written back
// into the stream. The codes of the steps come back for the caller to judge.
#ifndef TAZENDO_TESTS_CODEC_EXIF_PROBE_H
#define TAZENDO_TESTS_CODEC_EXIF_PROBE_H

#include <cstdint>
#include <vector>

#include "codec/codec.h"

namespace codec_probe {

struct ProbeCodes {
    MdResult create = 0, destroy = 0;
    std::vector<MdResult> fields;
};

inline ProbeCodes ProbeExifHandle(ZOLN_CMgr* m, const uint8_t* data, size_t size, uint32_t variant) {
    ProbeCodes codes;
    MStream* s = MStreamOpenFromMemoryBlock(nullptr, 0);
    if (!s) return codes;
    if (size) MStreamWrite(s, data, static_cast<uint32_t>(size));
    MStreamSeek(s, MSTREAM_SEEK_BEGIN, 0);
    MDEXIF_HANDLE* h = nullptr;
    codes.create = MdExifCreate(m, s, &h);
    if (codes.create == 0 && h) {
        uint32_t wh[2] = {0, 0};
        int32_t n = 8;
        codes.fields.push_back(MdExifGetFieldData(h, 0xFFFF00F3u, wh, &n));
        const uint32_t pictures[3] = {0xFFFF00F1u, 0xFFFF00F5u, 0xFFFF00F9u};
        for (uint32_t id : pictures) {
            __tag_MBITMAP b{};
            b.format = variant & 1 ? 0x50000811u : 0x37000777u;
            b.width = 24, b.height = 16;
            n = static_cast<int32_t>(sizeof b);
            codes.fields.push_back(MdExifGetFieldData(h, id, &b, &n));
            MdBitmapFree(&b);
        }
        const uint32_t byteIds[4] = {0xFFFF00F4u, 0xFFFF00F6u, 0xFFFF00F7u, 0xFFFF00FBu};
        for (uint32_t id : byteIds) {
            n = 0;
            if (MdExifGetFieldData(h, id, nullptr, &n) == 0 && n > 0) {
                std::vector<uint8_t> bytes(static_cast<size_t>(n));
                codes.fields.push_back(MdExifGetFieldData(h, id, bytes.data(), &n));
            }
        }
        uint16_t orientation = 0;
        n = 2;
        codes.fields.push_back(MdExifGetFieldData(h, 0x0112, &orientation, &n));
        orientation = static_cast<uint16_t>(1 + variant % 8);
        codes.fields.push_back(MdExifSetFieldData(h, 0x0112, &orientation, 2));
        if (variant & 2) {
            // A smaller thumbnail, decoded and encoded again; small so that runs stay quick.
            const uint32_t smaller[2] = {wh[0] / 2 + 1 < 64 ? wh[0] / 2 + 1 : 64, wh[1] / 2 + 1 < 64 ? wh[1] / 2 + 1 : 64};
            codes.fields.push_back(MdExifSetFieldData(h, 0xFFFF00F3u, smaller, 8));
        }
        if (variant & 4) {
            const uint8_t record[40] = {1, 2, 3};
            codes.fields.push_back(MdExifSetFieldData(h, 0xFFFF00F6u, record, static_cast<int32_t>(sizeof record)));
        }
        codes.destroy = MdExifDestroy(h);
    }
    MStreamClose(s);
    return codes;
}

}  // namespace codec_probe

#endif
