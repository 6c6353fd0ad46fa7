// The strip encoder: rows of one picture encoded separately, each strip to a stream of
// its own in strip-attach mode, and two strips joined into one JPEG file afterwards.
#include <cstring>

#include "codec/utils/bitmap_layout.h"

namespace {

const uint32_t kEncodeList[] = {2, 4, 3, 4103, 4100};

MdResult Narrow(MdResult r) { return MdUtilConvertErrorCode(r, kEncodeList, 5); }

MdResult SetWord(MCodec* c, uint32_t id, uint32_t v) { return MCodec_SetProp(c, id, &v, 4); }

uint8_t* Advance(uint8_t* p, int64_t bytes) {
    return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(p) + static_cast<uintptr_t>(bytes));
}

// The strip's rows must lie inside the picture the record describes and inside the
// bitmap that holds them.
MdResult CheckStrip(const MdStripEncoder& e, const __tag_MBITMAP& p, uint64_t first, uint64_t count) {
    if (count < 1 || first + count > static_cast<uint64_t>(e.height > 0 ? e.height : 0)) return MD_ERR_INVALID;
    if (p.width != e.width || p.height < 1 || first + count > static_cast<uint64_t>(p.height)) return MD_ERR_INVALID;
    tz_codec::BitmapLayout l;
    const MdResult r = tz_codec::ComputeBitmapLayout(p, &l);
    if (r != MD_OK) return MD_ERR_UNSUPPORTED;
    if (!p.plane[0] || (l.planes == 3 && (!p.plane[1] || !p.plane[2]))) return MD_ERR_INVALID;
    return MD_OK;
}

// A whole stream from its start into `buffer`; false on a failed seek or a short read.
bool ReadWhole(MStream* s, uint8_t* buffer, uint32_t size) {
    if (MStreamSeek(s, MSTREAM_SEEK_BEGIN, 0) != 0) return false;
    return MStreamRead(s, buffer, size) == size;
}

// A strip's end (EOI and the strip-attach record after it) is written when its encoder is
// destroyed: a write that failed there shows as a stream that does not end so.
bool StripEnded(MStream* s) {
    const int32_t end = MStreamTell(s);
    uint8_t word[4], eoi[2];
    bool ok = end >= 6 && MStreamSeek(s, MSTREAM_SEEK_BEGIN, end - 4) == 0 && MStreamRead(s, word, 4) == 4;
    const uint32_t record = ok ? uint32_t{word[0]} | uint32_t{word[1]} << 8 | uint32_t{word[2]} << 16 | uint32_t{word[3]} << 24 : 0;
    ok = ok && uint64_t{record} + 6 <= static_cast<uint64_t>(end) &&
         MStreamSeek(s, MSTREAM_SEEK_BEGIN, end - 6 - static_cast<int32_t>(record)) == 0 && MStreamRead(s, eoi, 2) == 2 &&
         eoi[0] == 0xFF && eoi[1] == 0xD9;
    if (end >= 0) MStreamSeek(s, MSTREAM_SEEK_BEGIN, end);
    return ok;
}

int64_t SizeOf(MStream* s) {
    const int32_t n = MStreamGetSize(s);
    return n < 0 ? -1 : n;
}

}  // namespace

extern "C" {

MdResult MdMultiThread_CreateEncoder(int32_t width, int32_t height, uint32_t format, uint32_t quality,
                                     MdStripEncoder** out) {
    if (!out || format != MD_FILE_JPEG || quality > 100 || width < 1 || height < 1) return MD_ERR_INVALID;
    auto* e = static_cast<MdStripEncoder*>(MMemAlloc(nullptr, sizeof(MdStripEncoder)));
    if (!e) return MD_ERR_NOMEM;
    *e = MdStripEncoder{width, height, quality < 3 ? 3u : quality};
    *out = e;
    return MD_OK;
}

MdResult MdMultiThread_Encode(ZOLN_CMgr* manager, MdStripEncoder* e, MStream* stream, __tag_MBITMAP* picture,
                              uint32_t* firstRow, uint32_t* rowCount) {
    if (!manager || !e || !stream || !picture || !firstRow || !rowCount) return MD_ERR_INVALID;
    const uint32_t first = *firstRow, count = *rowCount;
    MdResult r = CheckStrip(*e, *picture, first, count);
    if (r != MD_OK) return r;
    // The first strip's frame header is the joined file's: it carries the picture's
    // height. A later strip gives only its entropy-coded data to the join, so it is
    // encoded as a picture of its own rows, which lets it end in a part of an MCU row.
    const int32_t declared = first == 0 ? e->height : static_cast<int32_t>(count);
    MCodecEncoderDesc desc{stream, e->width, declared, MdUtilPixelFormatNew2Old(picture->format), {1000, 1000}};
    MCodec* codec = nullptr;
    r = MCodec_EncodeCreate(manager, &desc, MD_FILE_JPEG, 0, &codec);
    if (r == MD_OK) r = SetWord(codec, 0x2101, e->quality);
    if (r == MD_OK) r = SetWord(codec, 0x2002, MdUtilPixelFormatNew2Old(picture->format));
    if (r == MD_OK) r = SetWord(codec, 0x1609, 1);
    if (r == MD_OK) {
        uint32_t v = 1, planes = 1;
        r = MdUtilsFormatColorIDEx(picture->format, nullptr, &v, nullptr, &planes, nullptr);
        if (r == MD_OK) {
            uint8_t* strip[3] = {Advance(picture->plane[0], int64_t{picture->pitch[0]} * first), nullptr, nullptr};
            if (planes == 3) {
                for (int i = 1; i < 3; ++i) strip[i] = Advance(picture->plane[i], int64_t{picture->pitch[i]} * (first / v));
            }
            int32_t lines = static_cast<int32_t>(count);
            r = MCodec_EncodeScanlines(codec, strip, picture->pitch, &lines);
        }
    }
    if (codec) MCodec_Destroy(codec);
    if (r == MD_OK && !StripEnded(stream)) r = MD_ERR_WRITE;
    return Narrow(r);
}

MdResult MdMultiThread_AttachStream(MdStripEncoder* e, MStream* output, MStream* first, MStream* second) {
    if (!e || !output || !first) return MD_ERR_INVALID;
    // The buffer holds both strips as their streams measure them.
    const int64_t sizeA = SizeOf(first), sizeB = second ? SizeOf(second) : 0;
    if (sizeA < 0 || sizeB < 0) return MD_ERR_SEEK;
    const uint64_t room = static_cast<uint64_t>(sizeA) + static_cast<uint64_t>(sizeB);
    if (sizeA == 0 || room > tz_codec::kMaxBlockBytes) return sizeA == 0 ? MD_ERR_READ : MD_ERR_NOMEM;
    auto* joined = static_cast<uint8_t*>(MMemAlloc(nullptr, static_cast<uint32_t>(room)));
    if (!joined) return MD_ERR_NOMEM;
    uint8_t* b = nullptr;
    MdResult r = ReadWhole(first, joined, static_cast<uint32_t>(sizeA)) ? MD_OK : MD_ERR_READ;
    uint32_t length = static_cast<uint32_t>(sizeA);
    if (r == MD_OK && second) {
        b = static_cast<uint8_t*>(MMemAlloc(nullptr, sizeB > 0 ? static_cast<uint32_t>(sizeB) : 1));
        if (!b) r = MD_ERR_NOMEM;
        else if (!ReadWhole(second, b, static_cast<uint32_t>(sizeB))) r = MD_ERR_READ;
        if (r == MD_OK) r = MdUtilsJpgAttachStream(joined, &length, 0, b, static_cast<int32_t>(sizeB));
    }
    if (r == MD_OK && MStreamWrite(output, joined, length) != length) r = MD_ERR_WRITE;
    MMemFree(nullptr, b);
    MMemFree(nullptr, joined);
    return r;
}

MdResult MdMultiThread_DestoryEncoder(MdStripEncoder* e) {
    if (!e) return MD_ERR_INVALID;
    MMemFree(nullptr, e);
    return MD_OK;
}

}  // extern "C"
