// Fields of the image library's EXIF handle: EXIF tags through the record, the thumbnail,
// the trailer data and APP2 records as bytes or as pictures decoded into (or encoded from)
// a bitmap.
#include "codec/utils/exif_internal.h"

using namespace tz_codec;

namespace {

// Reads, writes and removes parts of an EXIF handle chosen by id. The 0xFFFF00Fx ids below name
// the special parts, and other ids are passed to the EXIF record as tags. Picture ids and byte ids
// share the same storage: writing a bitmap encodes it as JPEG and stores the bytes, and reading
// one decodes them again. A read with a null buffer asks for the size, and a write with null data
// or no length removes the field. Successful changes mark the record or the trailer as modified.
constexpr uint32_t kThumbnail = 0xFFFF00F1u;
constexpr uint32_t kHasRecord = 0xFFFF00F2u;
constexpr uint32_t kThumbSize = 0xFFFF00F3u;
constexpr uint32_t kThumbBytes = 0xFFFF00F4u;
constexpr uint32_t kRecord1Picture = 0xFFFF00F5u;
constexpr uint32_t kRecord1Bytes = 0xFFFF00F6u;
constexpr uint32_t kExtern = 0xFFFF00F7u;
constexpr uint32_t kTrailerPicture = 0xFFFF00F9u;
constexpr uint32_t kTrailerField = 0xFFFF00FAu;
constexpr uint32_t kRecord2Bytes = 0xFFFF00FBu;

// Picture fields pass a whole __tag_MBITMAP, so their size argument must equal this exactly.
constexpr int32_t kBitmapRecord = static_cast<int32_t>(sizeof(__tag_MBITMAP));
constexpr int32_t kMaxThumbnail = 65536;  // sizes from here on are refused
constexpr uint32_t kPictureQuality = 90;

uint32_t RecordIdOf(uint32_t id) { return id == kRecord2Bytes ? 2 : 1; }

// Closes its stream at scope end. Copying is barred because two owners would close one stream
// twice. get() is null when the open failed, so it is tested before use.
class MemStream {
public:
    MemStream(void* buffer, int32_t size) : s_(MStreamOpenFromMemoryBlock(buffer, size)) {}
    ~MemStream() { Close(); }
    MemStream(const MemStream&) = delete;
    MemStream& operator=(const MemStream&) = delete;
    MStream* get() const { return s_; }
    void Close() {
        if (s_) MStreamClose(s_);
        s_ = nullptr;
    }

private:
    MStream* s_;
};

// Fields both handles hold, read and written through the shared head.
MdResult GetFixed(void* buffer, int32_t* size, const void* value, int32_t bytes) {
    if (!buffer) {
        *size = bytes;
        return MD_OK;
    }
    // Fixed fields want the exact size, unlike GetBytes, which takes a larger buffer too.
    if (*size != bytes) return MD_ERR_INVALID;
    std::memcpy(buffer, value, static_cast<size_t>(bytes));
    return MD_OK;
}

// With 100 bytes held, a buffer of 200 receives them and size becomes 100, while one of 50 is
// refused and size stays 50. When nothing is held, the size query answers 0 with MD_OK but a read
// fails.
MdResult GetBytes(const uint8_t* held, uint32_t heldSize, void* buffer, int32_t* size) {
    if (!buffer) {
        *size = held ? static_cast<int32_t>(heldSize) : 0;
        return MD_OK;
    }
    // The sign is tested first, since a negative size would turn into a huge unsigned one.
    if (!held || *size < 0 || static_cast<uint32_t>(*size) < heldSize) return MD_ERR_INVALID;
    std::memcpy(buffer, held, heldSize);
    *size = static_cast<int32_t>(heldSize);
    return MD_OK;
}

// The trailer's data: its length (as the trailer record's field 0xFFFF00FA), then the bytes.
MdResult TrailerBytes(ExtExifInfo* trailer, uint8_t** bytes, uint32_t* size) {
    *bytes = nullptr;
    *size = 0;
    if (!trailer) return MD_ERR_ABSENT;
    uint32_t n = 0, four = 4;
    if (MeGetExtExifFieldData(trailer, kTrailerField, reinterpret_cast<uint8_t*>(&n), &four) != 0 || n == 0)
        return MD_ERR_ABSENT;
    // On success this block passes to the caller, who has to free it.
    auto* p = static_cast<uint8_t*>(MMemAlloc(nullptr, n));
    if (!p) return MD_ERR_NOMEM;
    // The second call gets its own counter, so n keeps the length that was allocated.
    uint32_t got = n;
    if (MeGetExtExifFieldData(trailer, kTrailerPicture, p, &got) != 0) {
        MMemFree(nullptr, p);
        return MD_ERR_ABSENT;
    }
    *bytes = p;
    *size = n;
    return MD_OK;
}

// JPEG (or any recognised picture) bytes loaded into the caller's bitmap at its size and
// in its format.
MdResult LoadPicture(ZOLN_CMgr* manager, const uint8_t* bytes, uint32_t size, __tag_MBITMAP* bitmap) {
    MemStream s(const_cast<uint8_t*>(bytes), static_cast<int32_t>(size));
    if (!s.get()) return MD_ERR_NOMEM;
    uint32_t format = 0;
    const MdResult r = MdGetImgFileFormat(manager, s.get(), &format);
    if (r != MD_OK) return r;
    return MdBitmapLoad(manager, s.get(), format, bitmap);
}

MdResult GetPicture(MDEXIF_HANDLE* h, uint32_t id, void* buffer, int32_t* size) {
    if (!buffer) {
        *size = kBitmapRecord;
        return MD_OK;
    }
    if (*size != kBitmapRecord) return MD_ERR_INVALID;
    auto* bitmap = static_cast<__tag_MBITMAP*>(buffer);
    if (id == kTrailerPicture) {
        uint8_t* bytes = nullptr;
        uint32_t n = 0;
        MdResult r = TrailerBytes(h->trailer, &bytes, &n);
        if (r == MD_OK) r = LoadPicture(h->manager, bytes, n, bitmap);
        MMemFree(nullptr, bytes);
        return r;
    }
    // Starts from the thumbnail and switches to APP2 record 1 when that id was asked for; a
    // missing slot is turned into null and 0 for the test below.
    const uint8_t* bytes = h->thumbnail;
    uint32_t n = h->thumbnailSize;
    if (id == kRecord1Picture) {
        const int32_t i = FindSlot(h, 1);
        bytes = i < 0 ? nullptr : h->slots[i].data;
        n = i < 0 ? 0 : h->slots[i].size;
    }
    if (!bytes || n == 0 || bitmap->format == 0) return MD_ERR_ABSENT;
    return LoadPicture(h->manager, bytes, n, bitmap);
}

// The thumbnail bytes; the picture information is read without the component manager, so
// that this serves an MEXIF_HANDLE too (whose word 0 is a memory manager).
MdResult SetThumbnailBytes(MDEXIF_HANDLE* h, const void* data, int32_t size) {
    if (size >= kMaxThumbnail) return MD_ERR_INVALID;
    // The old bytes are released before the new ones are copied, so data must not point into the
    // current thumbnail.
    FreeBytes(h->thumbnail);
    h->thumbnailSize = h->thumbnailWidth = h->thumbnailHeight = 0;
    uint8_t* copy = CopyBytes(data, static_cast<uint32_t>(size));
    if (!copy) return MD_ERR_NOMEM;
    MdImgFileInfo info;
    MdResult r;
    {
        // The inner scope closes the stream while copy still exists, as the bytes may be freed
        // just after.
        MemStream s(copy, size);
        r = s.get() ? MdGetImgFileInfo(nullptr, s.get(), &info) : MD_ERR_NOMEM;
    }
    if (r != MD_OK) {
        // The old thumbnail is gone and no new one is taken.
        MMemFree(nullptr, copy);
        return r;
    }
    h->thumbnail = copy;
    h->thumbnailSize = static_cast<uint32_t>(size);
    h->thumbnailWidth = info.width;
    h->thumbnailHeight = info.height;
    h->exifModified = h->thumbnailModified = 1;
    return MD_OK;
}

MdResult SetSlot(MDEXIF_HANDLE* h, uint32_t recordId, const void* data, uint32_t size) {
    int32_t i = FindSlot(h, recordId);
    // A full table blocks new records alone; one already present can still be replaced.
    if (i < 0 && h->slotCount >= MDEXIF_APP2_SLOTS) return MD_ERR_INVALID;
    // The copy first: without memory the slot keeps what it held.
    uint8_t* copy = CopyBytes(data, size);
    if (!copy) return MD_ERR_NOMEM;
    if (i < 0) {
        i = static_cast<int32_t>(h->slotCount++);
        // An empty slot lets the shared lines below free and fill it like a used one.
        h->slots[i] = MdExifApp2Slot{nullptr, 0, 0, 0, recordId};
    }
    MdExifApp2Slot& s = h->slots[i];
    FreeBytes(s.data);
    s.data = copy;
    s.size = size;
    // capacity does not shrink here: 500 bytes replaced by 300 leave it at 500 with size 300.
    if (s.capacity < size) s.capacity = size;
    h->exifModified = 1;
    return MD_OK;
}

void RemoveSlot(MDEXIF_HANDLE* h, uint32_t recordId) {
    const int32_t i = FindSlot(h, recordId);
    if (i < 0) return;
    FreeBytes(h->slots[i].data);
    // Later slots move down to close the gap, so an index taken from FindSlot earlier is stale
    // afterwards.
    for (uint32_t k = static_cast<uint32_t>(i) + 1; k < h->slotCount; ++k) h->slots[k - 1] = h->slots[k];
    // The last slot must be blanked, because after a shift its data pointer also sits one place
    // lower and would otherwise have two owners.
    h->slots[--h->slotCount] = MdExifApp2Slot{};
    h->exifModified = 1;
}

// Null data removes the field. The old bytes go first, so a failed copy leaves it empty and marked
// as modified.
MdResult SetExtern(MDEXIF_HANDLE* h, const void* data, uint32_t size) {
    FreeBytes(h->externData);
    h->externSize = 0;
    h->exifModified = 1;
    if (!data) return MD_OK;
    h->externData = CopyBytes(data, size);
    if (!h->externData) return MD_ERR_NOMEM;
    h->externSize = size;
    return MD_OK;
}

// A bitmap encoded as JPEG at quality 90 in its own format: the bytes in a heap block.
MdResult EncodePicture(ZOLN_CMgr* manager, __tag_MBITMAP* bitmap, uint8_t** bytes, uint32_t* size) {
    *bytes = nullptr;
    *size = 0;
    MemStream s(nullptr, 4096);
    if (!s.get()) return MD_ERR_NOMEM;
    // Starts from length 0, since the stream's size is taken below as the length of the JPEG.
    MStreamSetSize(s.get(), 0);
    MdResult r = MdBitmapSaveEx(manager, s.get(), MD_FILE_JPEG, bitmap, kPictureQuality, bitmap->format);
    if (r != MD_OK) return r;
    const int32_t n = MStreamGetSize(s.get());
    if (n <= 0) return MD_ERR_NOMEM;
    auto* p = static_cast<uint8_t*>(MMemAlloc(nullptr, static_cast<uint32_t>(n)));
    if (!p) return MD_ERR_NOMEM;
    // Encoding leaves the position behind the data, so it goes back to the start; a short read
    // counts as a failure.
    if (MStreamSeek(s.get(), MSTREAM_SEEK_BEGIN, 0) != 0 || MStreamRead(s.get(), p, static_cast<uint32_t>(n)) != static_cast<uint32_t>(n)) {
        MMemFree(nullptr, p);
        return MD_ERR_READ;
    }
    *bytes = p;
    *size = static_cast<uint32_t>(n);
    return MD_OK;
}

MdResult SetPicture(MDEXIF_HANDLE* h, uint32_t id, const void* data, int32_t size) {
    if (size != kBitmapRecord) return MD_ERR_INVALID;
    __tag_MBITMAP bitmap;
    // Copies the record alone; its plane pointers still refer to the caller's pixels. memcpy also
    // spares data from having to be aligned.
    std::memcpy(&bitmap, data, sizeof bitmap);
    uint8_t* bytes = nullptr;
    uint32_t n = 0;
    MdResult r = EncodePicture(h->manager, &bitmap, &bytes, &n);
    if (r == MD_OK) {
        if (id == kThumbnail) {
            r = n >= static_cast<uint32_t>(kMaxThumbnail) ? MD_ERR_INVALID
                                                          : SetThumbnailBytes(h, bytes, static_cast<int32_t>(n));
        } else if (id == kRecord1Picture) {
            r = SetSlot(h, 1, bytes, n);
        } else {
            // Needs h->trailer, which MdExifSetFieldData creates before it calls this.
            r = static_cast<MdResult>(MeSetExtExifFieldData(h->trailer, kTrailerPicture, bytes, static_cast<int32_t>(n)));
            if (r == MD_OK) h->trailerModified = 1;
        }
    }
    MMemFree(nullptr, bytes);
    return r;
}

// The thumbnail decoded again at a new size, in its native colour, and stored.
MdResult ResizeThumbnail(MDEXIF_HANDLE* h, const void* data, int32_t size) {
    if (size != 8 || !h->thumbnail) return MD_ERR_INVALID;
    int32_t wh[2];
    std::memcpy(wh, data, 8);
    // An unchanged size returns before anything is decoded, so the thumbnail is not compressed
    // again and no flag is set.
    if (static_cast<uint32_t>(wh[0]) == h->thumbnailWidth && static_cast<uint32_t>(wh[1]) == h->thumbnailHeight)
        return MD_OK;
    if (wh[0] < 1 || wh[1] < 1) return MD_ERR_INVALID;
    __tag_MBITMAP bitmap{};
    MdResult r;
    {
        MemStream s(h->thumbnail, static_cast<int32_t>(h->thumbnailSize));
        if (!s.get()) return MD_ERR_NOMEM;
        // This codec is opened just to learn the native colour and is destroyed before the same
        // stream is loaded.
        MCodec* codec = nullptr;
        r = MCodec_DecodeCreate(h->manager, s.get(), 0, &codec);
        uint32_t native = 0;
        if (r == MD_OK) r = MCodec_GetProp(codec, 0x1008, &native, 4);
        if (codec) MCodec_Destroy(codec);
        if (r != MD_OK) return r;
        bitmap.format = MdUtilsOldColorID2New(native);
        bitmap.width = wh[0];
        bitmap.height = wh[1];
        r = MdBitmapAlloc(&bitmap);
        if (r == MD_OK) r = MdBitmapLoad(h->manager, s.get(), MD_FILE_JPEG, &bitmap);
    }
    // The stream over the old thumbnail is closed before the thumbnail is replaced.
    if (r == MD_OK) r = SetPicture(h, kThumbnail, &bitmap, kBitmapRecord);
    MdBitmapFree(&bitmap);
    return r;
}

// Unlike a write, a removal creates neither the record nor the trailer here. The special parts are
// handled in the switch, while tags and the thumbnail bytes go on to MExif_SetFieldData.
MdResult Remove(void* handle, uint32_t id) {
    auto* h = static_cast<MDEXIF_HANDLE*>(handle);
    switch (id) {
    case kHasRecord: return MD_ERR_UNSUPPORTED;
    case kThumbSize: return MD_ERR_INVALID;
    // Picture and bytes are two views of one stored thumbnail, so both ids end in the same
    // removal.
    case kThumbnail: id = kThumbBytes; break;
    case kRecord1Picture:
    case kRecord1Bytes:
    case kRecord2Bytes: RemoveSlot(h, RecordIdOf(id)); return MD_OK;
    case kExtern: return SetExtern(h, nullptr, 0);
    case kTrailerPicture:
    case kTrailerField: {
        if (!h->trailer) return MD_OK;
        const MdResult r = static_cast<MdResult>(MeSetExtExifFieldData(h->trailer, id, nullptr, 0));
        if (r == MD_OK) h->trailerModified = 1;
        return r;
    }
    default: break;
    }
    // Tags and the thumbnail bytes live in the words both handles share. Releasing the
    // thumbnail clears the modified flags there; the removal, and what was changed before
    // it, must still reach the file when the image library's handle writes back.
    const bool wasModified = h->exifModified || h->thumbnail;
    const MdResult r = static_cast<MdResult>(MExif_SetFieldData(static_cast<MEXIF_HANDLE*>(handle), id, nullptr, 0));
    // With no thumbnail and no earlier change this line leaves the flag alone, so removing nothing
    // does not mark the handle here.
    if (id == kThumbBytes && wasModified) h->exifModified = 1;
    return r;
}

}  // namespace

extern "C" {

MdResult MdExifGetFieldData(MDEXIF_HANDLE* h, uint32_t id, void* buffer, int32_t* size) {
    if (!h || !size) return MD_ERR_INVALID;
    switch (id) {
    case kThumbnail:
    case kRecord1Picture:
    case kTrailerPicture: return GetPicture(h, id, buffer, size);
    case kThumbBytes: return GetBytes(h->thumbnail, h->thumbnailSize, buffer, size);
    case kRecord1Bytes:
    case kRecord2Bytes: {
        const int32_t i = FindSlot(h, RecordIdOf(id));
        // A missing record answers a size query with MD_ERR_ABSENT and a read with MD_ERR_INVALID.
        if (i < 0) return buffer ? MD_ERR_INVALID : MD_ERR_ABSENT;
        return GetBytes(h->slots[i].data, h->slots[i].size, buffer, size);
    }
    case kExtern: return GetBytes(h->externData, h->externSize, buffer, size);
    case kHasRecord: {
        const uint32_t has = h->info ? 1 : 0;
        return GetFixed(buffer, size, &has, 4);
    }
    case kThumbSize: {
        const uint32_t wh[2] = {h->thumbnailWidth, h->thumbnailHeight};
        return GetFixed(buffer, size, wh, 8);
    }
    case kTrailerField: {
        if (!h->trailer) return MD_ERR_ABSENT;
        if (buffer && *size < 0) return MD_ERR_INVALID;
        // A size query passes 0 as the length; the caller's size is updated on success alone.
        uint32_t n = buffer ? static_cast<uint32_t>(*size) : 0;
        const int32_t r = MeGetExtExifFieldData(h->trailer, id, static_cast<uint8_t*>(buffer), &n);
        if (r == 0) *size = static_cast<int32_t>(n);
        return static_cast<MdResult>(r);
    }
    default:
        if (!h->info) return MD_ERR_STATE;
        return static_cast<MdResult>(MeGetExifFieldData(h->info, id, buffer, size));
    }
}

// handle is untyped because an MEXIF_HANDLE may come in as well as an MDEXIF_HANDLE; the two share
// their leading words.
MdResult MdExifSetFieldData(void* handle, uint32_t id, const void* data, int32_t size) {
    if (!handle) return MD_ERR_INVALID;
    if (!data || size <= 0) return Remove(handle, id);
    // Words 0 to 8 only, unless the id belongs to the image library's handle alone.
    auto* h = static_cast<MDEXIF_HANDLE*>(handle);
    int32_t r;
    // Record and trailer are created whatever the id, so the branches below can rely on both. They
    // remain even when the write then fails, and kHasRecord reads as 1 from then on.
    if (!h->info && (r = MeCreateExifInfo(&h->info, 1)) != 0) return static_cast<MdResult>(r);
    if (!h->trailer && (r = MeCreateExtExifInfo(&h->trailer)) != 0) return static_cast<MdResult>(r);
    const uint32_t n = static_cast<uint32_t>(size);
    switch (id) {
    case kThumbnail:
    case kRecord1Picture:
    case kTrailerPicture: return SetPicture(h, id, data, size);
    case kHasRecord: return MD_ERR_UNSUPPORTED;
    case kThumbSize: return ResizeThumbnail(h, data, size);
    case kThumbBytes: return SetThumbnailBytes(h, data, size);
    case kRecord1Bytes:
    case kRecord2Bytes: return SetSlot(h, RecordIdOf(id), data, n);
    case kExtern: return SetExtern(h, data, n);
    case kTrailerField:
        r = MeSetExtExifFieldData(h->trailer, id, static_cast<const uint8_t*>(data), size);
        if (r == 0) h->trailerModified = 1;
        return static_cast<MdResult>(r);
    default:
        r = MeSetExifFieldData(h->info, id, data, size);
        // A refused tag leaves the flag as it was.
        if (r == 0) h->exifModified = 1;
        return static_cast<MdResult>(r);
    }
}

}  // extern "C"
