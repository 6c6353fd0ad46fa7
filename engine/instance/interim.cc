#include "engine/instance/interim.h"

#include <cstring>

#include "colorconv/colorconv.h"

ZOLN_CMgr* createZOLN() {
    ZOLN_CMgr* m = nullptr;
    if (ZOLN_Create(0, &m) != 0) return nullptr;
    ZOLN_RegisterEx(m, 0x81001202u, 0x1000000u, 2, 3, MDecoder_OQY2Create);
    ZOLN_RegisterEx(m, 0x81002202u, 0x2000000u, 2, 3, MEncoder_OQY2Create);
    return m;
}

int32_t destroyZOLN(ZOLN_CMgr* manager) { return ZOLN_Destroy(manager); }

void BuildKETHOFFSCREEN(__tag_MBITMAP* bitmap, __tag_KETH_OFFSCREEN& d) {
    if (!bitmap) return;
    d.width = bitmap->width;
    d.height = bitmap->height;
    for (int k = 0; k < 3; ++k) d.pitch[k] = bitmap->pitch[k];
    uint32_t code = 0;
    switch (bitmap->format) {
        case 0x15000454u: code = 0x105; break;
        case 0x16001777u: code = 0x201; break;
        case 0x16000777u: code = 0x204; break;
        case 0x50000010u: code = 0x501; break;
        case 0x50000811u: code = KETH_FORMAT_I420; break;
        case 0x70000002u: code = 0x802; break;
        default: return;
    }
    d.format = code;
    if (code == 0x802) {
        d.plane[0] = bitmap->plane[0];
        d.plane[1] = bitmap->plane[2];
        d.plane[2] = nullptr;
    } else {
        for (int k = 0; k < 3; ++k) d.plane[k] = bitmap->plane[k];
    }
}

void BuildBmpFromKETHOFFSCREEN(__tag_KETH_OFFSCREEN& d, __tag_MBITMAP* b) {
    if (!b) return;
    b->width = d.width;
    b->height = d.height;
    for (int k = 0; k < 3; ++k) b->pitch[k] = d.pitch[k];
    if (d.format == KETH_FORMAT_I420) {
        b->format = 0x50000811u;
        for (int k = 0; k < 3; ++k) b->plane[k] = d.plane[k];
    } else if (d.format == 0x802) {
        b->format = 0x70000002u;
        b->plane[0] = d.plane[0];
        b->plane[2] = d.plane[1];
        b->plane[1] = d.plane[1] ? d.plane[1] + 1 : nullptr;
    } else if (d.format == 0x501) {
        b->format = 0x50000010u;
        b->plane[0] = d.plane[0];
        b->plane[1] = b->plane[2] = nullptr;
    }
}

int32_t MyBitmapAlloc(__tag_MBITMAP& b) {
    if (b.width < 1 || b.height < 1) return 2;
    const uint64_t w = uint64_t(b.width), h = uint64_t(b.height);
    uint64_t p0 = 0, p1 = 0, rows1 = 0;
    switch (b.format) {
        case 0x15000454u: case 0x15001454u: p0 = 2 * w; break;
        case 0x16000777u: case 0x16001777u: p0 = 3 * w; break;
        case 0x17000777u: case 0x17001777u: case 0x37000777u: case 0x37001777u: p0 = 4 * w; break;
        case 0x50000811u: p0 = w; p1 = (w + 1) / 2; rows1 = (h + 1) / 2; break;
        default: return 3;
    }
    const uint64_t bytes = p0 * h + 2 * p1 * rows1;
    if (bytes > 0x7FFFFFFFu) return 4;
    uint8_t* block = static_cast<uint8_t*>(MMemAlloc(0, uint32_t(bytes)));
    if (!block) return 4;
    std::memset(block, 0, size_t(bytes));
    b.pitch[0] = int32_t(p0);
    b.pitch[1] = b.pitch[2] = int32_t(p1);
    b.plane[0] = block;
    b.plane[1] = p1 ? block + p0 * h : nullptr;
    b.plane[2] = p1 ? b.plane[1] + p1 * rows1 : nullptr;
    return 0;
}

int32_t MyBitmapFree(__tag_MBITMAP& b) {
    if (b.plane[0]) MMemFree(0, b.plane[0]);
    b.plane[0] = nullptr;
    return 0;
}

namespace {

// Frames and crops hold full-range samples: describe 4:2:0 sources as full-range BT.601.
uint32_t SourceSpace(uint32_t format) { return format == 0x50000811u ? 0x50001811u : format; }

int32_t Convert(const __tag_MBITMAP* s, __tag_MBITMAP* d, const MPPParams& params) {
    const MPPImageDesc src{SourceSpace(s->format), s->width, s->height, nullptr};
    const MPPImageDesc dst{d->format, d->width, d->height, nullptr};
    MPPHandle* h = nullptr;
    const int32_t c = MPPCreate(&dst, &src, &params, &h);
    if (c != 0) return c;
    uint8_t* const sp[3] = {s->plane[0], s->plane[1], s->plane[2]};
    uint8_t* const dp[3] = {d->plane[0], d->plane[1], d->plane[2]};
    const int32_t r = MPProcess(h, dp, nullptr, d->pitch, sp, s->pitch);
    MPPDestroy(h);
    return r;
}

}  // namespace

int32_t CPostProcess::DoPostProcess(__tag_MBITMAP* s, __tag_MBITMAP* d) {
    if (!s || !d) return 2;
    MPPParams p{};
    p.alpha = 255;
    return Convert(s, d, p);
}

int32_t CPostProcess::DoPostProcess(__tag_KETH_OFFSCREEN* s, __tag_MBITMAP* d) {
    if (!s) return 2;
    __tag_MBITMAP b{};
    BuildBmpFromKETHOFFSCREEN(*s, &b);
    if (!b.format) return 3;
    return DoPostProcess(&b, d);
}

int32_t CExifData::init(ZOLN_CMgr* manager) {
    mDeleteTags = nullptr;
    mFields = nullptr;
    mDeleteCount = mFieldCount = 0;
    mFileInfo = {};
    if (manager) mCodecMgr = manager;
    const int32_t r = MExif_Create(nullptr, &mExifHandle);
    if (r != 0 && mExifHandle) {
        MExif_Destroy(mExifHandle);
        mExifHandle = nullptr;
    }
    return r;
}

void CExifData::uninit() {
    if (mExifHandle) {
        MExif_UnLockExifData(mExifHandle);
        MExif_Destroy(mExifHandle);
        mExifHandle = nullptr;
    }
    mExifBlock = nullptr;
    mExifBlockSize = 0;
    mFileInfo = {};
    mThumbWidth = mThumbHeight = 0;
    MMemFree(0, mDeleteTags);
    MMemFree(0, mFields);
    mDeleteTags = nullptr;
    mFields = nullptr;
    mDeleteCount = mFieldCount = 0;
}

int32_t CExifData::GetExifData(MStream* stream) {
    if (!stream || !mExifHandle) return 2;
    int32_t r = MExif_InitFromStream(mExifHandle, stream);
    if (r != 0) return r;
    int32_t size = 0;
    r = MExif_GetFieldData(mExifHandle, MEXIF_ID_THUMB_SIZE, nullptr, &size);
    if (r != 0) return r;
    uint32_t wh[2] = {0, 0};
    size = int32_t(sizeof wh);
    r = MExif_GetFieldData(mExifHandle, MEXIF_ID_THUMB_SIZE, wh, &size);
    if (r != 0) return r;
    if (MStreamSeek(stream, 0, 0) != 0) return 4101;
    r = int32_t(MdGetImgFileInfo(mCodecMgr, stream, &mFileInfo));
    if (r != 0) return r;
    // Larger sides than a camera thumbnail has are not taken (the file claims them).
    if (wh[0] > 512 || wh[1] > 512) return 0;
    mThumbWidth = int32_t(wh[0]);
    mThumbHeight = int32_t(wh[1]);
    return 0;
}

int32_t CExifData::DeleteFields(const uint32_t* tags, int32_t count) {
    if (!tags || count < 1) return 2;
    MMemFree(0, mDeleteTags);
    mDeleteCount = 0;
    mDeleteTags = static_cast<uint32_t*>(MMemAlloc(0, uint32_t(count) * 4u));
    if (!mDeleteTags) return 4;
    std::memcpy(mDeleteTags, tags, size_t(count) * 4);
    mDeleteCount = count;
    return 0;
}

int32_t CExifData::ModifyFields(const FieldValue* fields, int32_t count) {
    if (!fields || count < 1) return 2;
    MMemFree(0, mFields);
    mFieldCount = 0;
    mFields = static_cast<FieldValue*>(MMemAlloc(0, uint32_t(count) * uint32_t(sizeof(FieldValue))));
    if (!mFields) return 4;
    std::memcpy(mFields, fields, size_t(count) * sizeof(FieldValue));
    mFieldCount = count;
    return 0;
}

int32_t CExifData::PostProcess(__tag_MBITMAP* s, __tag_MBITMAP* d) {
    MPPParams p{};
    p.resizeMethod = 1;
    p.perfMode = 3;
    p.blockMode = 1;
    p.aspectFlags = 1;
    return Convert(s, d, p);
}

int32_t CExifData::EncodingJpeg(uint8_t** data, uint32_t* size, __tag_MBITMAP* picture) {
    MStream* s = MStreamOpenFromMemoryBlock(nullptr, 0);
    if (!s) return 1;
    int32_t r = int32_t(MdBitmapSaveEx(mCodecMgr, s, 2, picture, 75, picture->format));
    if (r == 0) {
        const int32_t n = MStreamGetSize(s);
        uint8_t* buf = n > 0 ? static_cast<uint8_t*>(MMemAlloc(0, uint32_t(n))) : nullptr;
        if (!buf) {
            r = 4;
        } else if (MStreamSeek(s, 0, 0) != 0 || MStreamRead(s, buf, uint32_t(n)) != uint32_t(n)) {
            MMemFree(0, buf);
            r = 4102;
        } else {
            *data = buf;
            *size = uint32_t(n);
        }
    }
    MStreamClose(s);
    return r;
}

int32_t CExifData::SetExifData(MStream* stream, __tag_MBITMAP* picture) {
    if (!stream || !mExifHandle) return 2;
    uint8_t* jpeg = nullptr;
    uint32_t jpegSize = 0;
    __tag_MBITMAP thumb{}, decoded{};
    bool thumbDone = false;
    if (mThumbWidth > 0 && mThumbHeight > 0) {
        thumb = {0x37000777u, mThumbWidth, mThumbHeight, {0, 0, 0}, {nullptr, nullptr, nullptr}};
        if (MdBitmapAlloc(&thumb) == 0) {
            __tag_MBITMAP* source = picture;
            if (!source) {
                decoded = {0x37000777u, int32_t(mFileInfo.width), int32_t(mFileInfo.height), {0, 0, 0}, {nullptr, nullptr, nullptr}};
                if (MStreamSeek(stream, 0, 0) == 0 && MdBitmapAlloc(&decoded) == 0 &&
                    MdBitmapLoad(mCodecMgr, stream, 2, &decoded) == 0)
                    source = &decoded;
            }
            if (source && PostProcess(source, &thumb) == 0 && EncodingJpeg(&jpeg, &jpegSize, &thumb) == 0)
                thumbDone = MExif_SetFieldData(mExifHandle, MEXIF_ID_THUMB_JPEG, jpeg, int32_t(jpegSize)) == 0;
        }
    }
    // A thumbnail not made or refused is left out rather than the old one kept.
    if (!thumbDone) MExif_SetFieldData(mExifHandle, MEXIF_ID_THUMB_JPEG, nullptr, 0);
    uint32_t hasRecord = 0;
    int32_t n = 4;
    if (MExif_GetFieldData(mExifHandle, MEXIF_ID_HAS_RECORD, &hasRecord, &n) != 0) hasRecord = 0;
    if (hasRecord)
        for (int32_t i = 0; i < mDeleteCount; ++i) MExif_DeleteFieldData(mExifHandle, mDeleteTags[i]);
    // Each value at the size of its slot (low bits); a tag the record cannot hold is skipped.
    for (int32_t i = 0; i < mFieldCount; ++i) {
        const uint32_t v = uint32_t(mFields[i].value);
        const uint16_t v16 = uint16_t(v);
        const uint8_t v8 = uint8_t(v);
        if (MdExifSetFieldData(mExifHandle, mFields[i].tag, &v16, 2) == 0) continue;
        if (MdExifSetFieldData(mExifHandle, mFields[i].tag, &v, 4) == 0) continue;
        MdExifSetFieldData(mExifHandle, mFields[i].tag, &v8, 1);
    }
    int32_t r = MExif_LockExifData(mExifHandle, &mExifBlock, &mExifBlockSize);
    if (r == 0) r = MExif_AddExifToJpegFile(stream, mExifBlock, mExifBlockSize);
    MExif_UnLockExifData(mExifHandle);
    mExifBlock = nullptr;
    mExifBlockSize = 0;
    MMemFree(0, jpeg);
    if (thumb.plane[0]) MdBitmapFree(&thumb);
    if (decoded.plane[0]) MdBitmapFree(&decoded);
    return r;
}
