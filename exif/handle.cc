// The EXIF handle: opened on a JPEG stream, it keeps the file's record, thumbnail, extern
// FPXR data and trailer record, serves fields, and builds the block to insert.

#include <cstring>

#include "exif/exif.h"
#include "exif/stream_io.h"
#include "exif/writer_internal.h"

using namespace tz_exif;

namespace {

constexpr int32_t kMaxThumbnail = 65536;  // sizes from here on are refused

// Takes the pointer by reference so that the handle's own field becomes null and a later release
// cannot reach the same block again.
void FreeAndClear(uint8_t*& block) {
    MMemFree(nullptr, block);
    block = nullptr;
}

uint8_t* CopyOf(const void* data, uint32_t size) {
    // An empty copy still asks for one byte, so a null result means only that memory ran out.
    uint8_t* p = static_cast<uint8_t*>(MMemAlloc(nullptr, size ? size : 1));
    if (p && size) std::memcpy(p, data, size);
    return p;
}

// Width and height from the SOF of JPEG bytes held in memory.
int32_t ParseThumbnail(const uint8_t* bytes, uint32_t size, uint32_t* width, uint32_t* height) {
    // The cast is there for the signature of the open call; the stream is used here only to look
    // for the SOF. The bytes must stay in place until the stream is closed.
    MStream* s = MStreamOpenFromMemoryBlock(const_cast<uint8_t*>(bytes), static_cast<int32_t>(size));
    if (!s) return MEXIF_ERR_NO_MEMORY;
    int32_t rc = MExifParseJpegSOF(s, width, height, nullptr, nullptr);
    MStreamClose(s);
    return rc;
}

void ClearThumbnail(MEXIF_HANDLE* h) {
    FreeAndClear(h->thumbnail);
    h->thumbnailSize = h->thumbnailWidth = h->thumbnailHeight = 0;
    h->exifModified = h->thumbnailModified = 0;
}

// Reads the thumbnail and the extern data of an opened stream; 0 or 4.
int32_t LoadExtras(MEXIF_HANDLE* h, MStream* stream) {
    // Only a lack of memory is passed on. Every other failure of the two extractors means the file
    // has no usable thumbnail or extern data, and the handle simply goes without it.
    uint8_t* bytes = nullptr;
    int32_t size = 0;
    int32_t rc = MeGetThumbnailData(stream, &bytes, &size);
    if (rc == MEXIF_ERR_NO_MEMORY) return rc;
    if (rc == MEXIF_OK && size > 0) {
        // The handle keeps its own copy and the extractor's block is released at once, before the
        // copy is checked, so the failure path has nothing left to free.
        h->thumbnail = CopyOf(bytes, static_cast<uint32_t>(size));
        MeFreeThumbnailData(bytes);
        if (!h->thumbnail) return MEXIF_ERR_NO_MEMORY;
        h->thumbnailSize = static_cast<uint32_t>(size);
        uint32_t w = 0, hgt = 0;
        // A thumbnail whose SOF cannot be read is kept all the same, with width and height left at
        // 0.
        if (ParseThumbnail(h->thumbnail, h->thumbnailSize, &w, &hgt) == MEXIF_OK) {
            h->thumbnailWidth = w;
            h->thumbnailHeight = hgt;
        }
    } else {
        MeFreeThumbnailData(bytes);
    }
    bytes = nullptr;
    size = 0;
    rc = MeGetExternStreamData(stream, &bytes, &size);
    if (rc == MEXIF_ERR_NO_MEMORY) return rc;
    if (rc == MEXIF_OK && size > 0) {
        h->externData = CopyOf(bytes, static_cast<uint32_t>(size));
        MeFreeExifData(bytes);
        if (!h->externData) return MEXIF_ERR_NO_MEMORY;
        h->externSize = static_cast<uint32_t>(size);
    } else {
        MeFreeExifData(bytes);
    }
    return MEXIF_OK;
}

// Thumbnail and extern data bytes, by the rules of the handle's get.
int32_t GetBytes(const uint8_t* held, uint32_t heldSize, void* buffer, int32_t* size) {
    // A null buffer asks for the size only, and 0 means nothing is held. With a buffer, *size is
    // its capacity on entry and the bytes written on return: for 5000 held bytes a capacity of
    // 4096 is refused, and 8192 succeeds and comes back as 5000. Asking for bytes that are not
    // held is an error.
    if (!buffer) {
        *size = held ? static_cast<int32_t>(heldSize) : 0;
        return MEXIF_OK;
    }
    if (!held || heldSize < 1 || *size < 0 || static_cast<uint32_t>(*size) < heldSize)
        return MEXIF_ERR_INVALID;
    std::memcpy(buffer, held, heldSize);
    *size = static_cast<int32_t>(heldSize);
    return MEXIF_OK;
}

int32_t SetThumbnail(MEXIF_HANDLE* h, const void* data, int32_t size) {
    // 65535 bytes is the largest size accepted. This test and the next one come before the held
    // thumbnail is touched, so a refused or negative size changes nothing.
    if (data && size >= kMaxThumbnail) return MEXIF_ERR_INVALID;
    if (data && size < 0) return MEXIF_OK;
    // Null data or size 0 is the way to remove the thumbnail.
    if (!data || size == 0) {
        ClearThumbnail(h);
        return MEXIF_OK;
    }
    // The held thumbnail goes first, so if the copy or the parse below fails the handle is left
    // with none. The data must not point into the held block.
    FreeAndClear(h->thumbnail);
    h->thumbnailSize = h->thumbnailWidth = h->thumbnailHeight = 0;
    uint8_t* copy = CopyOf(data, static_cast<uint32_t>(size));
    if (!copy) return MEXIF_ERR_NO_MEMORY;
    uint32_t w = 0, hgt = 0;
    // Unlike loading from a file, setting demands a readable SOF, so the width and height stored
    // below come from the new bytes.
    int32_t rc = ParseThumbnail(copy, static_cast<uint32_t>(size), &w, &hgt);
    if (rc) {
        MMemFree(nullptr, copy);
        return rc;
    }
    h->thumbnail = copy;
    h->thumbnailSize = static_cast<uint32_t>(size);
    h->thumbnailWidth = w;
    h->thumbnailHeight = hgt;
    h->exifModified = h->thumbnailModified = 1;
    return MEXIF_OK;
}

// Takes the same size conventions as SetThumbnail but has no upper limit and does not look at the
// content. A negative size succeeds without any change, and null data or size 0 removes what is
// held.
int32_t SetExtern(MEXIF_HANDLE* h, const void* data, int32_t size) {
    if (data && size < 0) return MEXIF_OK;
    if (!data || size == 0) {
        FreeAndClear(h->externData);
        h->externSize = 0;
        h->exifModified = 0;
        return MEXIF_OK;
    }
    FreeAndClear(h->externData);
    h->externSize = 0;
    h->externData = CopyOf(data, static_cast<uint32_t>(size));
    if (!h->externData) return MEXIF_ERR_NO_MEMORY;
    h->externSize = static_cast<uint32_t>(size);
    h->exifModified = 1;
    return MEXIF_OK;
}

}  // namespace

extern "C" {

// The manager serves only the handle's own memory; the blocks this code allocates for the handle
// later come from the null manager and are released there.
int32_t MExif_Create(MMemMgr manager, MEXIF_HANDLE** out) {
    if (!out) return MEXIF_ERR_INVALID;
    *out = nullptr;
    MEXIF_HANDLE* h = static_cast<MEXIF_HANDLE*>(MMemAlloc(manager, sizeof(MEXIF_HANDLE)));
    if (!h) return MEXIF_ERR_NO_MEMORY;
    // Zeroing makes every owned pointer null, which lets MExif_UnInit run on a handle that was
    // never initialised from a stream.
    std::memset(h, 0, sizeof *h);
    h->memMgr = manager;
    *out = h;
    return MEXIF_OK;
}

int32_t MExif_Destroy(MEXIF_HANDLE* handle) {
    if (!handle) return MEXIF_OK;
    MExif_UnInit(handle);
    // MExif_UnInit keeps memMgr across its wipe, and this line depends on that.
    MMemFree(handle->memMgr, handle);
    return MEXIF_OK;
}

// Releases everything the handle owns and returns it to its state after MExif_Create, so it can be
// initialised again. The stream is not closed and stays with the caller.
int32_t MExif_UnInit(MEXIF_HANDLE* handle) {
    if (!handle) return MEXIF_ERR_INVALID;
    MeFreeExifInfo(handle->info);
    MeFreeExtExifInfo(handle->trailer);
    MMemFree(nullptr, handle->thumbnail);
    MMemFree(nullptr, handle->externData);
    // Blocks still locked are released too: nothing may outlive the handle's state.
    MeFreeExifData(handle->lockedExif);
    MMemFree(nullptr, handle->lockedTrailer);
    // The manager is saved around the memset because MExif_Destroy needs it to free the handle
    // itself.
    MMemMgr manager = handle->memMgr;
    std::memset(handle, 0, sizeof *handle);
    handle->memMgr = manager;
    return MEXIF_OK;
}

// Starts from an empty handle, so earlier records, edits and locked blocks are gone even if the
// load then fails. The handle must come from MExif_Create, as the cleanup frees whatever its
// fields point to.
int32_t MExif_InitFromStream(MEXIF_HANDLE* handle, MStream* stream) {
    if (!handle || !stream) return MEXIF_ERR_INVALID;
    MExif_UnInit(handle);
    handle->stream = stream;
    // A file without EXIF is no error: the handle then has no record.
    int32_t rc = MeGetExifInfo(stream, &handle->info, 1);
    if (rc == MEXIF_ERR_NO_MEMORY) {
        MExif_UnInit(handle);
        return rc;
    }
    rc = LoadExtras(handle, stream);
    if (rc) {
        MExif_UnInit(handle);
        return rc;
    }
    return MEXIF_OK;
}

// Also empties the handle first, so calling this after MExif_InitFromStream drops the record, the
// thumbnail and the extern data. A failure to read the trailer is returned to the caller.
int32_t MExif_InitExtExifFromStream(MEXIF_HANDLE* handle, MStream* stream) {
    if (!handle || !stream) return MEXIF_ERR_INVALID;
    MExif_UnInit(handle);
    handle->stream = stream;
    return MeGetExtExifInfo(stream, &handle->trailer);
}

int32_t MExif_InitBlank(MEXIF_HANDLE* handle) {
    if (!handle) return MEXIF_ERR_INVALID;
    // An existing record is kept as it is, so the call is harmless on a handle already loaded or
    // edited.
    if (handle->info) return MEXIF_OK;
    return MeCreateExifInfo(&handle->info, 1);
}

// Ids that describe the handle itself are answered here, and all others go to the EXIF record.
// Only that last group needs a record, so asking for MEXIF_ID_HAS_RECORD works on an empty handle.
int32_t MExif_GetFieldData(MEXIF_HANDLE* handle, ExifFieldID id, void* buffer, int32_t* size) {
    if (!handle || !size) return MEXIF_ERR_INVALID;
    switch (id) {
        case MEXIF_ID_HAS_RECORD: {
            if (!buffer) {
                *size = 4;
                return MEXIF_OK;
            }
            // The size must match exactly; a larger buffer is refused too.
            if (*size != 4) return MEXIF_ERR_INVALID;
            const uint32_t has = handle->info ? 1 : 0;
            std::memcpy(buffer, &has, 4);
            return MEXIF_OK;
        }
        case MEXIF_ID_THUMB_SIZE: {
            if (!buffer) {
                *size = 8;
                return MEXIF_OK;
            }
            if (*size != 8) return MEXIF_ERR_INVALID;
            // Width comes first, then height. Both are 0 when there is no thumbnail or its SOF
            // could not be read.
            const uint32_t wh[2] = {handle->thumbnailWidth, handle->thumbnailHeight};
            std::memcpy(buffer, wh, 8);
            return MEXIF_OK;
        }
        case MEXIF_ID_THUMB_JPEG:
            return GetBytes(handle->thumbnail, handle->thumbnailSize, buffer, size);
        case MEXIF_ID_EXTERN_GET:
        case MEXIF_ID_EXTERN:
            return GetBytes(handle->externData, handle->externSize, buffer, size);
        case MEXIF_ID_TRAILER_DATA:
        case MEXIF_ID_TRAILER_LENGTH: {
            if (!handle->trailer) return MEXIF_ERR_INVALID;
            if (buffer && *size < 0) return MEXIF_ERR_INVALID;
            // The trailer call takes an unsigned size, so negative values are turned away before
            // the cast. The caller's *size is updated only on success.
            uint32_t n = buffer ? static_cast<uint32_t>(*size) : 0;
            int32_t rc = MeGetExtExifFieldData(handle->trailer, id, static_cast<uint8_t*>(buffer), &n);
            if (rc == MEXIF_OK) *size = static_cast<int32_t>(n);
            return rc;
        }
        default:
            if (!handle->info) return MEXIF_ERR_NO_RECORD;
            return MeGetExifFieldData(handle->info, id, buffer, size);
    }
}

int32_t MExif_SetFieldData(MEXIF_HANDLE* handle, ExifFieldID id, const void* data, int32_t size) {
    if (!handle) return MEXIF_ERR_INVALID;
    int32_t rc;
    // Both records are created on demand before the id is looked at. Even a call that ends in an
    // error can thus leave a record behind, and MEXIF_ID_HAS_RECORD then reports 1.
    if (!handle->info && (rc = MeCreateExifInfo(&handle->info, 1)) != MEXIF_OK) return rc;
    if (!handle->trailer && (rc = MeCreateExtExifInfo(&handle->trailer)) != MEXIF_OK) return rc;
    switch (id) {
        case MEXIF_ID_HAS_RECORD:
        case MEXIF_ID_THUMB_SIZE:
        case MEXIF_ID_EXTERN_GET:
            return MEXIF_ERR_UNSUPPORTED;
        case MEXIF_ID_THUMB_JPEG:
            rc = SetThumbnail(handle, data, size);
            break;
        case MEXIF_ID_EXTERN:
            rc = SetExtern(handle, data, size);
            break;
        case MEXIF_ID_TRAILER_DATA:
        case MEXIF_ID_TRAILER_LENGTH:
            rc = MeSetExtExifFieldData(handle->trailer, id, static_cast<const uint8_t*>(data), size);
            if (rc == MEXIF_OK) handle->trailerModified = 1;
            break;
        default:
            rc = MeSetExifFieldData(handle->info, id, data, size);
            if (rc == MEXIF_OK) handle->exifModified = 1;
            break;
    }
    if (rc) return rc;
    // A successful set clears the mark that MExif_DeleteFieldData puts on the same id, so a field
    // deleted and then set again counts as present.
    return MeSetDeleteTagFlag(handle->info, id, 0);
}

int32_t MExif_DeleteFieldData(MEXIF_HANDLE* handle, ExifFieldID id) {
    if (!handle) return MEXIF_ERR_INVALID;
    return MeSetDeleteTagFlag(handle->info, id, 1);
}

// Builds the insertable block from the record, thumbnail and extern data. The handle keeps
// ownership: the block is valid until it is unlocked, locked again, or the handle is emptied or
// destroyed. With a null block pointer the block is still built and held, and only its size is
// returned. Without a record the result is success with size 0.
int32_t MExif_LockExifData(MEXIF_HANDLE* handle, uint8_t** block, int32_t* size) {
    if (!handle || !size) return MEXIF_ERR_INVALID;
    // A block locked before and never unlocked is released, not leaked.
    MExif_UnLockExifData(handle);
    if (block) *block = nullptr;
    *size = 0;
    if (!handle->info) return MEXIF_OK;
    const uint8_t* thumb = handle->thumbnail;
    const int32_t thumbSize = thumb ? static_cast<int32_t>(handle->thumbnailSize) : 0;
    if (thumb) {
        // IFD1 describes the thumbnail the block carries, not the one the file had.
        handle->info->ThumbnailWidth = handle->thumbnailWidth;
        handle->info->ThumbnailHeight = handle->thumbnailHeight;
    }
    uint8_t* out = nullptr;
    int32_t outSize = 0;
    int32_t rc = BuildExifBlock(handle->info, thumb, thumbSize, handle->externData,
                                static_cast<int32_t>(handle->externSize), &out, &outSize);
    if (rc) return rc;
    handle->lockedExif = out;
    if (block) *block = out;
    *size = outSize;
    return MEXIF_OK;
}

int32_t MExif_UnLockExifData(MEXIF_HANDLE* handle) {
    if (!handle) return MEXIF_OK;
    MeFreeExifData(handle->lockedExif);
    // Clearing the pointer makes a second unlock, or the release in MExif_UnInit, find nothing to
    // free twice.
    handle->lockedExif = nullptr;
    return MEXIF_OK;
}

// Follows the same ownership rule as MExif_LockExifData, for the trailer record, but here the
// block pointer is required.
int32_t MExif_LockExtExifData(MEXIF_HANDLE* handle, uint8_t** block, int32_t* size) {
    if (!handle || !block || !size) return MEXIF_ERR_INVALID;
    MExif_UnLockExtExifData(handle);
    *block = nullptr;
    *size = 0;
    if (!handle->trailer) return MEXIF_OK;
    uint8_t* bytes = nullptr;
    uint32_t n = 0;
    int32_t rc = MeMakeExtExifData(handle->trailer, &bytes, &n);
    if (rc) return rc;
    handle->lockedTrailer = bytes;
    *block = bytes;
    *size = static_cast<int32_t>(n);
    return MEXIF_OK;
}

int32_t MExif_UnLockExtExifData(MEXIF_HANDLE* handle) {
    if (!handle) return MEXIF_OK;
    MMemFree(nullptr, handle->lockedTrailer);
    handle->lockedTrailer = nullptr;
    return MEXIF_OK;
}

int32_t MExif_AddExifToJpegFile(MStream* stream, uint8_t* block, int32_t size) {
    // Only size 0 is refused here; negative sizes are caught by the size < 1 test in
    // MeAddExifToJpegFile.
    if (!stream || !block || size == 0) return MEXIF_ERR_INVALID;
    return MeAddExifToJpegFile(stream, block, size);
}

int32_t MExif_AddExifToReservedSpaceInJpegFile(MStream* stream, uint8_t* block, int32_t size) {
    if (!stream || !block || size == 0) return MEXIF_ERR_INVALID;
    return MeAddExifToReservedSpaceInJpegFile(stream, block, size);
}

int32_t MExif_AddExtExifToJpegFile(MStream* stream, uint8_t* block, int32_t size) {
    if (!stream || !block || size <= 0) return MEXIF_ERR_INVALID;
    return MeAddExtExifToJpegFile(stream, block, static_cast<uint32_t>(size));
}

// Each output is optional, and ParseThumbnail uses that to ask for the dimensions alone. The
// outputs are written only after the SOF was found, so on failure they keep their old values.
int32_t MExifParseJpegSOF(MStream* stream, uint32_t* width, uint32_t* height, uint32_t* bits,
                          uint32_t* coding) {
    if (!stream) return MEXIF_ERR_INVALID;
    int32_t rc = ExpectSOI(stream, MEXIF_ERR_UNSUPPORTED);
    if (rc) return rc;
    SofInfo sof;
    rc = FindSOF(stream, &sof, MEXIF_ERR_SEEK);
    if (rc) return rc;
    if (width) *width = sof.width;
    if (height) *height = sof.height;
    // One component gives 8 and three give 24. Four components also give 24, not 32.
    if (bits) *bits = sof.components == 4 ? 24 : sof.components * 8;
    if (coding) {
        switch (sof.marker) {
            case 0xC0: *coding = 4; break;
            // These three markers are the progressive frame types, and 0xC0 is baseline. All
            // remaining frame types share the default code.
            case 0xC2: case 0xC6: case 0xCA: *coding = 5; break;
            default: *coding = 1; break;
        }
    }
    return MEXIF_OK;
}

int32_t MExifReadBE16(MStream* stream) { return MeStreamReadBE16(stream); }

void Label_exif_4_0_42_02162011(void) {}

}  // extern "C"
