// The image library's EXIF handle: opened on a JPEG stream with the file's EXIF record,
// thumbnail, trailer record and tagged APP2 records, and written back into that stream
// when destroyed.
#include "codec/components/stream_guard.h"
#include "codec/utils/bitmap_layout.h"
#include "codec/utils/exif_internal.h"

using namespace tz_codec;

namespace {

uint64_t Segments(uint64_t bytes) { return (bytes + kApp2Payload - 1) / kApp2Payload; }

void ReadApp2Records(MDEXIF_HANDLE* h, MStream* stream) {
    uint8_t* segments = nullptr;
    int32_t length = 0;
    if (MeGetExifData(stream, &segments, &length) != 0 || !segments || length <= 0) {
        MeFreeExifData(segments);
        return;
    }
    for (uint32_t id = 1; id <= MDEXIF_APP2_SLOTS && h->slotCount < MDEXIF_APP2_SLOTS; ++id) {
        uint8_t* data = nullptr;
        uint32_t size = 0, capacity = 0;
        if (MeReadExifApp2(segments, static_cast<uint32_t>(length), id, &data, &size, &capacity) != 0 || !data) {
            MMemFree(nullptr, data);
            continue;
        }
        // The space a record claims is kept for it when writing back; the file cannot
        // have held more spare space than all its collected segments.
        const uint32_t limit = static_cast<uint32_t>(length);
        if (capacity > limit) capacity = limit;
        if (capacity < size) capacity = size;
        h->slots[h->slotCount++] = MdExifApp2Slot{data, size, 0, capacity, id};
    }
    MeFreeExifData(segments);
}

void FreeHandle(MDEXIF_HANDLE* h) {
    MeFreeExifInfo(h->info);
    MeFreeExtExifInfo(h->trailer);
    FreeBytes(h->thumbnail);
    FreeBytes(h->externData);
    for (uint32_t i = 0; i < h->slotCount && i < MDEXIF_APP2_SLOTS; ++i) FreeBytes(h->slots[i].data);
    MMemFree(nullptr, h);
}

// The EXIF block of the handle's record, with its thumbnail and extern data.
int32_t BuildBlock(MDEXIF_HANDLE* h, uint8_t** block, int32_t* length) {
    const int32_t thumbSize = h->thumbnail ? static_cast<int32_t>(h->thumbnailSize) : 0;
    if (h->thumbnail) {
        // The thumbnail directory describes the thumbnail the block carries.
        h->info->ThumbnailWidth = h->thumbnailWidth;
        h->info->ThumbnailHeight = h->thumbnailHeight;
    }
    if (h->externData)
        return MeMakeExifDataWithExternStream(h->info, h->thumbnail, thumbSize, h->externData,
                                              static_cast<int32_t>(h->externSize), block, length);
    if (h->thumbnail) return MeMakeExifDataEx(h->info, h->thumbnail, thumbSize, block, length);
    return MeMakeExifData(h->info, 0, block, length);
}

// The block followed by every slot's tagged APP2 records, with the slot's spare space.
// The block alone when there is no room for the records.
void AppendRecords(MDEXIF_HANDLE* h, uint8_t** block, int32_t* length) {
    uint64_t total = static_cast<uint64_t>(*length);
    for (uint32_t i = 0; i < h->slotCount; ++i) {
        MdExifApp2Slot& s = h->slots[i];
        const uint64_t spare = s.capacity > s.size ? s.capacity - s.size : 0;
        const uint64_t bytes = uint64_t{s.size} + spare + kApp2Header * (Segments(s.size) + Segments(spare));
        if (bytes > kMaxBlockBytes) return;
        s.recordBytes = static_cast<uint32_t>(bytes);
        total += bytes;
    }
    if (total > kMaxBlockBytes) return;
    auto* joined = static_cast<uint8_t*>(MMemAlloc(nullptr, static_cast<uint32_t>(total ? total : 1)));
    if (!joined) return;
    std::memset(joined, 0, static_cast<size_t>(total));
    if (*length > 0) std::memcpy(joined, *block, static_cast<size_t>(*length));
    uint64_t at = static_cast<uint64_t>(*length);
    for (uint32_t i = 0; i < h->slotCount; ++i) {
        const MdExifApp2Slot& s = h->slots[i];
        const uint32_t capacity = s.capacity > s.size ? s.capacity : s.size;
        if (MeWriteExifApp2(joined + at, s.recordBytes, s.recordId, s.data, s.size, capacity) != 0) {
            MMemFree(nullptr, joined);
            return;
        }
        at += s.recordBytes;
    }
    MeFreeExifData(*block);
    *block = joined;
    *length = static_cast<int32_t>(total);
}

MdResult WriteBack(MDEXIF_HANDLE* h) {
    if (!h->info) return MD_OK;
    uint8_t* block = nullptr;
    int32_t length = 0;
    int32_t r = BuildBlock(h, &block, &length);
    if (r != 0) {
        MeFreeExifData(block);
        return static_cast<MdResult>(r);
    }
    if (h->slotCount > 0) AppendRecords(h, &block, &length);
    {
        StreamPosition keep(h->stream);
        r = MStreamSeek(h->stream, MSTREAM_SEEK_BEGIN, 0) != 0 ? MD_ERR_SEEK : MeAddExifToJpegFile(h->stream, block, length);
    }
    MeFreeExifData(block);
    return static_cast<MdResult>(r);
}

MdResult WriteTrailer(MDEXIF_HANDLE* h) {
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    int32_t r = MeMakeExtExifData(h->trailer, &bytes, &size);
    if (r == 0) r = MeAddExtExifToJpegFile(h->stream, bytes, size);
    MMemFree(nullptr, bytes);
    return static_cast<MdResult>(r);
}

}  // namespace

extern "C" {

MdResult MdExifCreate(ZOLN_CMgr* manager, MStream* stream, MDEXIF_HANDLE** out) {
    if (!stream || !out) return MD_ERR_INVALID;
    *out = nullptr;
    auto* h = static_cast<MDEXIF_HANDLE*>(MMemAlloc(nullptr, sizeof(MDEXIF_HANDLE)));
    if (!h) return MD_ERR_NOMEM;
    std::memset(h, 0, sizeof *h);
    h->manager = manager;
    h->stream = stream;
    StreamPosition keep(stream);
    // A file without EXIF or without a trailer is no error: the words stay null.
    MeGetExifInfo(stream, &h->info, 1);
    MeGetExtExifInfo(stream, &h->trailer);
    uint8_t* bytes = nullptr;
    int32_t size = 0;
    if (MeGetThumbnailData(stream, &bytes, &size) == 0 && bytes && size > 0) {
        h->thumbnail = CopyBytes(bytes, static_cast<uint32_t>(size));
        MeFreeThumbnailData(bytes);
        if (!h->thumbnail) {
            FreeHandle(h);
            return MD_ERR_NOMEM;
        }
        h->thumbnailSize = static_cast<uint32_t>(size);
        MStream* s = MStreamOpenFromMemoryBlock(h->thumbnail, size);
        if (!s) {
            FreeHandle(h);
            return MD_ERR_OPEN;
        }
        MdImgFileInfo info;
        if (MdGetImgFileInfo(manager, s, &info) == MD_OK) {
            h->thumbnailWidth = info.width;
            h->thumbnailHeight = info.height;
        }
        MStreamClose(s);
    } else {
        MeFreeThumbnailData(bytes);
    }
    ReadApp2Records(h, stream);
    *out = h;
    return MD_OK;
}

MdResult MdExifDestroy(MDEXIF_HANDLE* h) {
    if (!h) return MD_ERR_INVALID;
    MdResult r = MD_OK;
    // Nothing is written unless something was changed: a handle only read from leaves the
    // file as it was.
    if (h->exifModified || h->thumbnailModified) r = WriteBack(h);
    if (h->trailerModified && h->trailer) {
        const MdResult t = WriteTrailer(h);
        if (r == MD_OK) r = t;
    }
    FreeHandle(h);
    return r;
}

MdResult MdExifFindApp2Slot(MDEXIF_HANDLE* h, uint32_t* index, uint32_t recordId) {
    if (!h || !index) return MD_ERR_INVALID;
    const int32_t i = FindSlot(h, recordId);
    if (i < 0) return MD_ERR_ABSENT;
    *index = static_cast<uint32_t>(i);
    return MD_OK;
}

MdResult MdGetExifFieldData(ZOLN_CMgr* manager, MStream* stream, const uint32_t* ids, void** buffers, int32_t* sizes,
                            int32_t count) {
    if (!sizes || count <= 0 || !ids) return MD_ERR_INVALID;
    MDEXIF_HANDLE* h = nullptr;
    const MdResult r = MdExifCreate(manager, stream, &h);
    if (r != MD_OK) return r;
    for (int32_t i = 0; i < count; ++i) MdExifGetFieldData(h, ids[i], buffers ? buffers[i] : nullptr, &sizes[i]);
    MdExifDestroy(h);
    return MD_OK;
}

}  // extern "C"
