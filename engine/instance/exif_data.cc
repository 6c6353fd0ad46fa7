/*
 * Carries the EXIF of a burst's first file, with a caller's edits, into a saved JPEG. GetExifData
 * fills the handle, the thumbnail sides and the picture information, while DeleteFields and
 * ModifyFields merely store their lists. SetExifData then applies everything in a fixed order:
 * thumbnail, deletions, new values, lock, insertion into the stream. init has to come first,
 * because reading and saving both refuse to run without a handle. The lists survive a save, so a
 * later one applies them again until they are replaced or uninit frees them.
 */
#include "engine/instance/exif_data.h"

#include <cstring>

#include "colorconv/colorconv.h"
#include "engine/instance/records.h"

namespace {

constexpr uint32_t kThumbFormat = 0x37000777u;
constexpr uint32_t kJpegFile = 2;

// The arguments are checked before the old list is freed, so a bad call changes nothing, while a
// failure after that leaves an empty list with count 0. The source must not lie inside the old
// list, which is gone by the time of the copy.
template <typename T>
int32_t CopyList(T*& list, int32_t& count, const T* from, int32_t n) {
    if (!from || n < 1) return 2;
    MMemFree(nullptr, list);
    list = nullptr;
    count = 0;
    // Multiplied in 64 bits because 32 would wrap: 0x20000000 entries of 8 bytes make 0x100000000,
    // which would be cut to 0 and pass as a tiny request.
    const uint64_t bytes = uint64_t{static_cast<uint32_t>(n)} * sizeof(T);
    if (bytes > UINT32_MAX) return 4;
    list = static_cast<T*>(MMemAlloc(nullptr, static_cast<uint32_t>(bytes)));
    if (!list) return 4;
    std::memcpy(list, from, static_cast<size_t>(bytes));
    count = n;
    return 0;
}

// The pixels are freed before the descriptor that refers to them. Taking the pointer by reference
// lets it be nulled for the caller, so a second call does nothing.
void FreeBitmap(__tag_MBITMAP*& b) {
    if (!b) return;
    MdBitmapFree(b);
    MMemFree(nullptr, b);
    b = nullptr;
}

// Answers a bitmap with its pixels allocated, or null with nothing left behind, so callers test
// one pointer. The result is released with FreeBitmap.
__tag_MBITMAP* NewBitmap(uint32_t format, int32_t width, int32_t height) {
    auto* b = static_cast<__tag_MBITMAP*>(MMemAlloc(nullptr, sizeof(__tag_MBITMAP)));
    if (!b) return nullptr;
    std::memset(b, 0, sizeof *b);
    b->format = format;
    b->width = width;
    b->height = height;
    if (MdBitmapAlloc(b) != MD_OK) {
        MMemFree(nullptr, b);
        return nullptr;
    }
    return b;
}

}  // namespace

CExifData::CExifData()
    : mCodecMgr(nullptr), mExifHandle(nullptr), mExifBlock(nullptr), mThumbWidth(0),
      mThumbHeight(0), mExifBlockSize(0), mFileInfo{}, mDeleteTags(nullptr), mDeleteCount(0),
      mFields(nullptr), mFieldCount(0), mDropThumb(false) {}

CExifData::~CExifData() = default;

// Earlier handles and lists are overwritten, not released, so uninit must run before init is
// called again on the same object.
int32_t CExifData::init(ZOLN_CMgr* codecMgr) {
    mDeleteTags = nullptr;
    mDeleteCount = 0;
    mFields = nullptr;
    mFieldCount = 0;
    mFileInfo = MdImgFileInfo{};
    mThumbWidth = mThumbHeight = 0;
    mDropThumb = false;
    if (codecMgr) mCodecMgr = codecMgr;
    MEXIF_HANDLE* handle = nullptr;
    const int32_t r = MExif_Create(nullptr, &handle);
    // A handle that arrives together with an error is destroyed, so a non-null mExifHandle means
    // that creation succeeded.
    if (r != 0 && handle) {
        MExif_Destroy(handle);
        handle = nullptr;
    }
    mExifHandle = handle;
    return r;
}

void CExifData::uninit() {
    if (mExifHandle) {
        MExif_UnLockExifData(mExifHandle);
        MExif_Destroy(mExifHandle);
        mExifHandle = nullptr;
    }
    // The block was handed out by the lock on the handle, so the pointer is dropped with it and
    // not freed here. The codec manager is left alone as well.
    mExifBlock = nullptr;
    mExifBlockSize = 0;
    mFileInfo = MdImgFileInfo{};
    MMemFree(nullptr, mDeleteTags);
    MMemFree(nullptr, mFields);
    mDeleteTags = nullptr;
    mFields = nullptr;
    mDeleteCount = mFieldCount = 0;
}

int32_t CExifData::GetExifData(MStream* stream) {
    if (!stream || !mExifHandle) return 2;
    int32_t r = MExif_InitFromStream(mExifHandle, stream);
    if (r) return r;
    int32_t size = 0;
    // The null buffer asks for the size alone. The value is fetched only if it is 8 bytes, exactly
    // what the two-element array below holds.
    if ((r = MExif_GetFieldData(mExifHandle, MEXIF_ID_THUMB_SIZE, nullptr, &size))) return r;
    if (size != 8) return 2;
    uint32_t wh[2] = {0, 0};
    if ((r = MExif_GetFieldData(mExifHandle, MEXIF_ID_THUMB_SIZE, wh, &size))) return r;
    if (MStreamSeek(stream, MSTREAM_SEEK_BEGIN, 0) != 0) return 4101;
    if ((r = static_cast<int32_t>(MdGetImgFileInfo(mCodecMgr, stream, &mFileInfo)))) return r;
    // Either side alone is enough: 512 x 512 is rebuilt, 513 x 10 is dropped. Comparing unsigned
    // also catches values from 0x80000000 up, so the casts to int32_t further down cannot turn
    // negative.
    if (wh[0] > static_cast<uint32_t>(kMaxExifThumbSide) ||
        wh[1] > static_cast<uint32_t>(kMaxExifThumbSide)) {
        // Too large to rebuild for every save; the stale one must not stay either.
        mDropThumb = true;
        return 0;
    }
    mThumbWidth = static_cast<int32_t>(wh[0]);
    mThumbHeight = static_cast<int32_t>(wh[1]);
    return 0;
}

int32_t CExifData::DeleteFields(const uint32_t* tags, int32_t count) {
    return CopyList(mDeleteTags, mDeleteCount, tags, count);
}

int32_t CExifData::ModifyFields(const FieldValue* fields, int32_t count) {
    return CopyList(mFields, mFieldCount, fields, count);
}

int32_t CExifData::PostProcess(__tag_MBITMAP* src, __tag_MBITMAP* dst) {
    if (!src || !dst) return 2;
    MPPParams params;
    // Zeroed first, so the parameters not set here reach Convert as 0.
    std::memset(&params, 0, sizeof params);
    params.resizeMethod = 1;
    params.perfMode = 3;
    params.blockMode = 1;
    params.aspectFlags = 1;
    return tz_instance::Convert(src, dst, params);
}

int32_t CExifData::EncodingJpeg(uint8_t** data, uint32_t* size, __tag_MBITMAP* picture) {
    if (!data || !size || !picture) return 2;
    MStream* s = MStreamOpenFromMemoryBlock(nullptr, 0);
    if (!s) return 1;
    const uint32_t format = picture->format;
    // The encoder is shown a substitute format for this one value. The picture belongs to the
    // caller, so its own format is put back right after the call, whether or not the encoding
    // worked.
    const uint32_t asEncoded = format == 0x70000002u ? 0x70001002u : format;
    picture->format = asEncoded;
    int32_t r = static_cast<int32_t>(MdBitmapSaveEx(mCodecMgr, s, kJpegFile, picture, 75, asEncoded));
    picture->format = format;
    uint8_t* buffer = nullptr;
    int32_t n = 0;
    if (r == 0) {
        // An encoder that reports success but leaves an empty stream counts as a failure, so a
        // successful call never answers a block of size 0.
        if (MStreamSeek(s, MSTREAM_SEEK_BEGIN, 0) != 0 || (n = MStreamGetSize(s)) <= 0) r = 4101;
    }
    if (r == 0) {
        buffer = static_cast<uint8_t*>(MMemAlloc(nullptr, static_cast<uint32_t>(n)));
        if (!buffer) r = 4;
        else if (MStreamRead(s, buffer, static_cast<uint32_t>(n)) != static_cast<uint32_t>(n)) r = 4102;
    }
    // Reached on success and failure alike once the stream is open. The outputs are written only
    // on success, and the caller then frees the block with MMemFree.
    MStreamClose(s);
    if (r) {
        MMemFree(nullptr, buffer);
        return r;
    }
    *data = buffer;
    *size = static_cast<uint32_t>(n);
    return 0;
}

// Steps run only while r is 0 and the cleanup is shared at the end. A picture passed in is never
// freed here; one decoded here is released through its own pointer, since picture is then just a
// second name for it.
int32_t CExifData::MakeThumbnail(MStream* stream, __tag_MBITMAP* picture) {
    __tag_MBITMAP* thumb = NewBitmap(kThumbFormat, mThumbWidth, mThumbHeight);
    __tag_MBITMAP* decoded = nullptr;
    uint8_t* jpeg = nullptr;
    uint32_t jpegSize = 0;
    int32_t r = thumb ? 0 : 4;
    if (r == 0 && !picture) {
        // The decode target takes its size from mFileInfo, so GetExifData must have read the file
        // information beforehand.
        decoded = NewBitmap(kThumbFormat, static_cast<int32_t>(mFileInfo.width),
                            static_cast<int32_t>(mFileInfo.height));
        r = decoded ? 0 : 4;
        if (r == 0 && MStreamSeek(stream, MSTREAM_SEEK_BEGIN, 0) != 0) r = 4101;
        if (r == 0) r = static_cast<int32_t>(MdBitmapLoad(mCodecMgr, stream, kJpegFile, decoded));
        picture = decoded;
    }
    if (r == 0) r = PostProcess(picture, thumb);
    if (r == 0) r = EncodingJpeg(&jpeg, &jpegSize, thumb);
    if (r == 0 && jpegSize >= 65536) r = 2;  // more than an APP1 segment can carry
    if (r == 0) r = MExif_SetFieldData(mExifHandle, MEXIF_ID_THUMB_JPEG, jpeg, static_cast<int32_t>(jpegSize));
    MMemFree(nullptr, jpeg);
    FreeBitmap(thumb);
    FreeBitmap(decoded);
    return r;
}

// The value goes in at the slot's own size (2, else 4, else 1 bytes; its low bits): the
// record takes a fixed-size field only at its exact size. A tag the record cannot hold
// at any of them is left out.
int32_t CExifData::SetField(const FieldValue& f) {
    const uint32_t v = static_cast<uint32_t>(f.value);
    const uint16_t v16 = static_cast<uint16_t>(v);
    const uint8_t v8 = static_cast<uint8_t>(v);
    // For a value of 0x12345 the tries are 0x2345 in two bytes, 0x12345 in four and 0x45 in one.
    // The first size accepted wins.
    const struct {
        const void* data;
        int32_t size;
    } tries[] = {{&v16, 2}, {&v, 4}, {&v8, 1}};
    for (const auto& t : tries) {
        const MdResult r = MdExifSetFieldData(mExifHandle, f.tag, t.data, t.size);
        if (r == MD_OK) return 0;
        // Running out of memory ends the save. Other refusals just move on to the next size, and a
        // tag refused at all three still answers 0.
        if (r == 4) return 4;
    }
    return 0;
}

int32_t CExifData::SetExifData(MStream* stream, __tag_MBITMAP* picture) {
    if (!stream || !mExifHandle) return 2;
    MEXIF_HANDLE* h = mExifHandle;
    // A thumbnail that could not be rebuilt is dropped: it would show another picture.
    // (Clearing one that is not there would give the handle a record of its own.)
    const bool rebuild = mThumbWidth > 0 && mThumbHeight > 0 && !mDropThumb;
    if ((rebuild && MakeThumbnail(stream, picture) != 0) || (mDropThumb && h->thumbnail))
        MExif_SetFieldData(h, MEXIF_ID_THUMB_JPEG, nullptr, 0);
    int32_t r = 0;
    // Without a record there is nothing to delete from.
    for (int32_t i = 0; r == 0 && h->info && i < mDeleteCount; ++i)
        r = MExif_DeleteFieldData(h, mDeleteTags[i]);
    // Setting comes after deleting, so a tag found in both lists ends up with its new value.
    for (int32_t i = 0; r == 0 && i < mFieldCount; ++i) r = SetField(mFields[i]);
    // Locked only after the last edit, so the block that is written includes the changes above.
    if (r == 0) r = MExif_LockExifData(h, &mExifBlock, &mExifBlockSize);
    if (r == 0) {
        // Making the thumbnail may have read from the stream, so it is rewound before the
        // insertion.
        if (MStreamSeek(stream, MSTREAM_SEEK_BEGIN, 0) != 0) r = 4101;
        else r = MExif_AddExifToJpegFile(stream, mExifBlock, mExifBlockSize);
    }
    // Also runs after a failure, so that the handle can be edited again by the next save. The
    // block pointer has no use past the unlock and is cleared.
    MExif_UnLockExifData(h);
    mExifBlock = nullptr;
    mExifBlockSize = 0;
    return r;
}
