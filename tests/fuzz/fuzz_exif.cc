// The EXIF readers over arbitrary bytes: the APP1 parser, the segment collector and its
// extractors, the handle, the side-record readers, and an insertion that must either
// succeed or leave the stream as it was.
#include <cstdint>
#include <cstring>
#include <vector>

#include "exif/exif.h"

namespace {

// Writing leaves the position at the end, so the stream is rewound before it is returned. With
// size 0 nothing is written and the caller gets an empty stream to fill. Null means the stream
// could not be opened.
MStream* Open(const uint8_t* data, size_t size) {
    MStream* s = MStreamOpenFromMemoryBlock(nullptr, 0);
    if (s && size) {
        MStreamWrite(s, data, static_cast<uint32_t>(size));
        MStreamSeek(s, MSTREAM_SEEK_BEGIN, 0);
    }
    return s;
}

// Reads the whole stream from its start, wherever the position was, and leaves the position moved.
std::vector<uint8_t> Contents(MStream* s) {
    std::vector<uint8_t> out(static_cast<size_t>(MStreamGetSize(s)));
    MStreamSeek(s, MSTREAM_SEEK_BEGIN, 0);
    if (!out.empty()) MStreamRead(s, out.data(), static_cast<uint32_t>(out.size()));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Inputs above 1 MiB are skipped, which also keeps the later casts of size to 32 bits
    // lossless.
    if (size > (1u << 20)) return 0;
    MStream* s = Open(data, size);
    if (!s) return 0;

    ExifInfo* info = nullptr;
    if (MeGetExifInfo(s, &info, 1) == 0) {
        int32_t n = 0;
        char buf[70000];
        for (const auto& id : {0x010Fu, 0x9286u, 0x8827u, 0x927Cu, 0x001Cu, 0xFFFF00F8u}) {
            // Each field is asked for twice: the null buffer yields the size in n, then the data
            // is fetched if it fits buf. Resetting n keeps the previous field's size out of this
            // query.
            n = 0;
            if (MeGetExifFieldData(info, id, nullptr, &n) == 0 && n > 0 && n <= static_cast<int32_t>(sizeof buf))
                MeGetExifFieldData(info, id, buf, &n);
        }
        uint8_t* block = nullptr;
        if (MeMakeExifData(info, 0, &block, &n) == 0) {
            // What we write must read back.
            MStream* again = Open(nullptr, 0);
            // The block starts at its own segment, so FF D8 goes in front to make it readable as a
            // JPEG stream.
            const uint8_t soi[2] = {0xFF, 0xD8};
            MStreamWrite(again, soi, 2);
            MStreamWrite(again, block, static_cast<uint32_t>(n));
            MStreamSeek(again, MSTREAM_SEEK_BEGIN, 0);
            ExifInfo* back = nullptr;
            // Trapping turns a refused read-back into a crash that the fuzzer records.
            if (MeGetExifInfo(again, &back, 1) != 0) __builtin_trap();
            MeFreeExifInfo(back);
            MStreamClose(again);
            MeFreeExifData(block);
        }
        MeFreeExifInfo(info);
    }

    uint8_t* segs = nullptr;
    int32_t segSize = 0;
    if (MeGetExifData(s, &segs, &segSize) == 0 && segs) {
        uint8_t* rec = nullptr;
        uint32_t recSize = 0, total = 0;
        if (MeReadExifApp2(segs, static_cast<uint32_t>(segSize), 1, &rec, &recSize, &total) == 0) MMemFree(nullptr, rec);
        // The edits work on a copy because segs also supplies the thumbnail bytes and must stay
        // unchanged while they are read.
        uint8_t* copy = static_cast<uint8_t*>(MMemAlloc(nullptr, static_cast<uint32_t>(segSize)));
        std::memcpy(copy, segs, static_cast<size_t>(segSize));
        int32_t copySize = segSize;
        // Pointer and size go in by address, and the next calls use whatever values come back. The
        // thumbnail is at most 100 bytes: a segSize of 64 gives 64, one of 5000 gives 100.
        MeReplaceThumbnailInExif(&copy, &copySize, segs, segSize > 100 ? 100 : segSize);
        MeReplaceImageSize(copy, copySize, 640, 480);
        MeFreeExifData(copy);
        MeFreeExifData(segs);
    }
    uint8_t* out = nullptr;
    int32_t outSize = 0;
    if (MeGetThumbnailData(s, &out, &outSize) == 0) MeFreeThumbnailData(out);
    out = nullptr;
    if (MeGetExternStreamData(s, &out, &outSize) == 0) MeFreeExifData(out);

    MEXIF_HANDLE* h = nullptr;
    if (MExif_Create(nullptr, &h) == 0) {
        // The result is ignored on purpose of coverage: locking and destroying also run on a
        // handle whose initialisation failed.
        MExif_InitFromStream(h, s);
        uint8_t* block = nullptr;
        int32_t n = 0;
        MExif_LockExifData(h, &block, &n);
        MExif_Destroy(h);
    }

    ExtExifInfo* trailer = nullptr;
    if (MeGetExtExifInfo(s, &trailer) == 0) MeFreeExtExifInfo(trailer);
    uint8_t* q = nullptr;
    uint32_t qn = 0;
    MeReadQZTXFormStream(s, &q, &qn);
    QZTXInfo* qi = nullptr;
    // Without a record in the stream, the raw input is parsed instead, so this parser runs on
    // every input.
    MeCreateQZTXInfo(&qi, q ? q : data, q ? qn : static_cast<uint32_t>(size));
    MeDestoryQZTXInfo(qi);
    MMemFree(nullptr, q);
    uint8_t* xmp = nullptr;
    uint32_t xn = 0;
    if (MeGetDuzerAzeInfoFromExif(s, &xmp, &xn) == 0) MMemFree(nullptr, xmp);
    MStreamClose(s);

    // Insertion of a fixed block: success, or the stream untouched.
    static const uint8_t kBlock[] = {0xFF, 0xE1, 0x00, 0x34, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0,
                                     1, 0, 0x69, 0x87, 4, 0, 1, 0, 0, 0, 26, 0, 0, 0, 0, 0, 0, 0,
                                     1, 0, 0x02, 0xA0, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    uint8_t block[sizeof kBlock];
    // A fresh copy per run keeps any change made to the block out of the next run.
    std::memcpy(block, kBlock, sizeof kBlock);
    s = Open(data, size);
    const int32_t rc = MeAddExifToJpegFile(s, block, static_cast<int32_t>(sizeof block));
    if (rc != 0) {
        std::vector<uint8_t> now = Contents(s);
        // Sizes are compared first, so memcmp never reads past the shorter buffer.
        if (now.size() != size || (size && std::memcmp(now.data(), data, size) != 0)) __builtin_trap();
    }
    MStreamClose(s);
    return 0;
}
