// The EXIF record: creation, release and the field operations.

#include <cstring>

#include "exif/exif.h"
#include "exif/field_table.h"
#include "exif/record_internal.h"

using namespace tz_exif;

namespace {

// Largest variable value the record takes: its count is 16 bits, and no APP1 holds more.
constexpr int32_t kMaxVariableBytes = 0xFFFF;

uint16_t TextCount(const char* text) {
    if (!text) return 0;
    size_t n = std::strlen(text);
    return static_cast<uint16_t>(n > 0xFFFF ? 0xFFFF : n);
}

void ReleaseOwned(ExifInfo* info, const FieldSlot& f) {
    void*& block = OwnedBlock(info, f);
    MMemFree(nullptr, block);
    block = nullptr;
}

bool IsGpsField(uint8_t slot) {
    return (slot >= kSlotGpsLatRef && slot <= kSlotGpsAlt) || slot == kSlotGpsArea;
}

// The defaults that some fields bring along, applied once the new value is accepted.
void ApplyCompanionDefault(ExifInfo* info, uint8_t slot) {
    if (IsGpsField(slot) && info->count[kSlotGpsVersion] == 0) {
        static const uint8_t kGpsVersion[4] = {2, 2, 0, 0};
        std::memcpy(info->GPSVersionID, kGpsVersion, 4);
        info->count[kSlotGpsVersion] = 1;
    }
    if (slot == kSlotInteropIndex && info->count[kSlotInteropVersion] == 0) {
        std::memcpy(info->InteroperabilityVersion, "0100", 4);
        info->count[kSlotInteropVersion] = 1;
    }
}

// A new zeroed block of size + extra bytes holding a copy of the data.
void* CopyBlock(const void* data, uint32_t size, uint32_t extra) {
    uint64_t total = uint64_t{size} + extra;
    if (total == 0) total = 1;
    if (total > 0xFFFFFFFFu) return nullptr;
    void* block = MMemAlloc(nullptr, static_cast<uint32_t>(total));
    if (!block) return nullptr;
    std::memset(block, 0, static_cast<size_t>(total));
    if (size) std::memcpy(block, data, size);
    return block;
}

}  // namespace

namespace tz_exif {

ExifInfo* NewZeroedRecord() {
    ExifInfo* info = static_cast<ExifInfo*>(MMemAlloc(nullptr, sizeof(ExifInfo)));
    if (!info) return nullptr;
    std::memset(info, 0, sizeof *info);
    info->kind = 1;
    return info;
}

void SetDefaultComponents(ExifInfo* info) {
    // Y, Cb, Cr, nothing: the component order of every JPEG this library writes into.
    static const uint8_t kComponents[4] = {1, 2, 3, 0};
    std::memcpy(info->ComponentsConfiguration, kComponents, 4);
}

}  // namespace tz_exif

extern "C" {

int32_t MeCreateExifInfo(ExifInfo** out, uint32_t kind) {
    if (!out) return MEXIF_ERR_INVALID;
    *out = nullptr;
    if (kind == 0) {
        ExifSmallInfo* small = static_cast<ExifSmallInfo*>(MMemAlloc(nullptr, sizeof(ExifSmallInfo)));
        if (!small) return MEXIF_ERR_NO_MEMORY;
        const ExifSmallInfo kSmall = {{0, 0, 0, 0, 300, 300, 2}};
        *small = kSmall;
        *out = reinterpret_cast<ExifInfo*>(small);
        return MEXIF_OK;
    }
    if (kind != 1) return MEXIF_ERR_NO_MEMORY;
    ExifInfo* info = NewZeroedRecord();
    if (!info) return MEXIF_ERR_NO_MEMORY;
    std::memcpy(info->ExifVersion, "0210", 4);
    info->ColorSpace = 1;
    SetDefaultComponents(info);
    std::memcpy(info->FlashpixVersion, "0100", 4);
    info->PixelXDimension = 1;
    info->PixelYDimension = 1;
    *out = info;
    return MEXIF_OK;
}

void MeFreeExifInfo(ExifInfo* info) {
    if (!info) return;
    if (info->kind == 1) {
        for (const FieldSlot& f : kFieldSlots)
            if (f.held == Held::Text || f.held == Held::Iso || f.held == Held::MakerNote)
                ReleaseOwned(info, f);
    }
    MMemFree(nullptr, info);
}

int32_t MeIsTagHas(ExifInfo* info, ExifFieldID id) {
    if (!info) return 0;
    const FieldSlot* f = FindSlot(id);
    if (!f) return 1;
    return info->count[f->slot] != 0 ? 1 : 0;
}

int32_t bExistGps(ExifInfo* info) {
    if (!info) return 0;
    for (uint8_t s = kSlotGpsVersion; s <= kSlotGpsAlt; ++s)
        if (info->count[s]) return 1;
    return 0;
}

int32_t bExistInteroperabilty(ExifInfo* info) {
    if (!info) return 0;
    return info->count[kSlotInteropIndex] || info->count[kSlotInteropPointer] ? 1 : 0;
}

int32_t MeGetExifFieldData(ExifInfo* info, ExifFieldID id, void* buffer, int32_t* size) {
    if (!info || !size) return MEXIF_ERR_INVALID;
    if (!MeIsTagHas(info, id)) return MEXIF_ERR_ABSENT;
    const FieldSlot* f = FindSlot(id);
    if (!f) return MEXIF_ERR_UNSUPPORTED;
    switch (f->held) {
        case Held::Fixed:
        case Held::Offset: {
            if (!buffer) {
                *size = f->size;
                return MEXIF_OK;
            }
            if (*size != f->size) return MEXIF_ERR_INVALID;
            std::memcpy(buffer, FieldBytes(info, *f), f->size);
            return MEXIF_OK;
        }
        case Held::Text: {
            const char* text = static_cast<const char*>(OwnedBlock(info, *f));
            if (!text || text[0] == 0) {
                *size = 0;
                return MEXIF_OK;
            }
            size_t need = std::strlen(text) + 1;
            if (!buffer) {
                *size = static_cast<int32_t>(need);
                return MEXIF_OK;
            }
            if (*size < 0 || static_cast<size_t>(*size) < need) return MEXIF_ERR_INVALID;
            std::memcpy(buffer, text, need);
            return MEXIF_OK;
        }
        case Held::Iso: {
            uint32_t values = info->count[f->slot];
            if (values > 2) return MEXIF_ERR_INVALID;
            if (!info->ISOSpeedRatings) {
                *size = 0;
                return MEXIF_OK;
            }
            int32_t need = static_cast<int32_t>(2 * values);
            if (!buffer) {
                *size = need;
                return MEXIF_OK;
            }
            if (*size < need) return MEXIF_ERR_INVALID;
            std::memcpy(buffer, info->ISOSpeedRatings, static_cast<size_t>(need));
            return MEXIF_OK;
        }
        case Held::MakerNote: {
            if (!info->MakerNote) {
                *size = 0;
                return MEXIF_OK;
            }
            int32_t need = info->count[f->slot];
            if (!buffer) {
                *size = need;
                return MEXIF_OK;
            }
            if (*size != need) return MEXIF_ERR_INVALID;
            std::memcpy(buffer, info->MakerNote, static_cast<size_t>(need));
            return MEXIF_OK;
        }
        case Held::NoAccess:
            break;
    }
    return MEXIF_ERR_UNSUPPORTED;
}

int32_t MeSetExifFieldData(ExifInfo* info, ExifFieldID id, const void* data, int32_t size) {
    if (!info) return MEXIF_ERR_INVALID;
    const FieldSlot* f = FindSlot(id);
    if (!f) return MEXIF_ERR_UNSUPPORTED;
    switch (f->held) {
        case Held::Fixed:
            if (!data || size != f->size) return MEXIF_ERR_INVALID;
            ApplyCompanionDefault(info, f->slot);
            std::memcpy(FieldBytes(info, *f), data, f->size);
            break;
        case Held::Text: {
            if (!data || size < 1) {
                ReleaseOwned(info, *f);
                break;
            }
            if (size > kMaxVariableBytes) return MEXIF_ERR_INVALID;
            // One byte more than given: a text passed without its terminator gets one.
            void* block = CopyBlock(data, static_cast<uint32_t>(size), 1);
            if (!block) return MEXIF_ERR_NO_MEMORY;
            ApplyCompanionDefault(info, f->slot);
            ReleaseOwned(info, *f);
            OwnedBlock(info, *f) = block;
            break;
        }
        case Held::Iso: {
            if (!data || size < 1) {
                ReleaseOwned(info, *f);
                info->count[f->slot] = 0;
                break;
            }
            if (size > kMaxVariableBytes) return MEXIF_ERR_INVALID;
            void* block = CopyBlock(data, static_cast<uint32_t>(size), 0);
            if (!block) return MEXIF_ERR_NO_MEMORY;
            ReleaseOwned(info, *f);
            OwnedBlock(info, *f) = block;
            info->count[f->slot] = static_cast<uint16_t>(size / 2);
            break;
        }
        case Held::MakerNote: {
            if (!data || size < 0 || size > kMaxVariableBytes) return MEXIF_ERR_INVALID;
            void* block = CopyBlock(data, static_cast<uint32_t>(size), 0);
            if (!block) return MEXIF_ERR_NO_MEMORY;
            ReleaseOwned(info, *f);
            OwnedBlock(info, *f) = block;
            info->count[f->slot] = static_cast<uint16_t>(size);
            break;
        }
        case Held::Offset:
        case Held::NoAccess:
            return MEXIF_ERR_UNSUPPORTED;
    }
    return MeUpdateTagLength(info, id);
}

int32_t MeUpdateTagLength(ExifInfo* info, ExifFieldID id) {
    if (!info) return MEXIF_ERR_INVALID;
    const FieldSlot* f = FindSlot(id);
    if (!f) return MEXIF_ERR_UNSUPPORTED;
    switch (f->held) {
        case Held::Text:
            info->count[f->slot] = TextCount(static_cast<const char*>(OwnedBlock(info, *f)));
            return MEXIF_OK;
        case Held::Fixed:
            info->count[f->slot] = 1;
            return MEXIF_OK;
        case Held::Iso:
        case Held::MakerNote:
            return MEXIF_OK;
        case Held::Offset:
        case Held::NoAccess:
            break;
    }
    return MEXIF_ERR_UNSUPPORTED;
}

int32_t MeUpdateTagLengthAll(ExifInfo* info) {
    if (!info) return MEXIF_ERR_INVALID;
    for (const FieldSlot& f : kFieldSlots) {
        if (f.slot == kSlotGainControl || f.slot == kSlotInteropVersion) continue;
        if (f.held == Held::Offset || f.held == Held::NoAccess) continue;
        MeUpdateTagLength(info, f.id);
    }
    return MEXIF_OK;
}

int32_t MeSetDeleteTagFlag(ExifInfo* info, ExifFieldID id, uint32_t flag) {
    if (!info) return MEXIF_ERR_INVALID;
    if (const FieldSlot* f = FindSlot(id)) info->deleted[f->slot] = flag;
    return MEXIF_OK;
}

}  // extern "C"
