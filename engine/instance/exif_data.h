// EXIF state of an instance: the EXIF of the burst's first file, the tags Java asked to
// delete and the fields it asked to set, written with a new EXIF thumbnail into a save.
#ifndef TAZENDO_ENGINE_INSTANCE_EXIF_DATA_H
#define TAZENDO_ENGINE_INSTANCE_EXIF_DATA_H

#include <cstdint>

#include "codec/codec.h"
#include "exif/exif.h"
#include "platform/platform.h"

// One EXIF field to set on saving.
struct FieldValue {
    uint32_t tag;
    int32_t value;
};

// Thumbnail sides of the first file above this are not rebuilt.
constexpr int32_t kMaxExifThumbSide = 512;

class CExifData {
public:
    CExifData();
    ~CExifData();

    // The result of MExif_Create; the lists are cleared (not freed) and the manager kept.
    int32_t init(ZOLN_CMgr* codecMgr);
    void uninit();

    // Reads the first file's EXIF, thumbnail size and picture information. 0, 2 for a null
    // stream, else the first failing call's code (the thumbnail size then stays 0).
    int32_t GetExifData(MStream* stream);

    // Replace the lists with heap copies. 0, 2 for a null list or count below 1 (the old
    // list kept), 4 without memory (no list).
    int32_t DeleteFields(const uint32_t* tags, int32_t count);
    int32_t ModifyFields(const FieldValue* fields, int32_t count);

    // Writes the edited EXIF into the JPEG held by the stream, with a new thumbnail made
    // from the picture (decoded from the stream when null). 0, 2 for a null stream or a
    // missing handle, else the code of the step that failed. A failure leaves the stream
    // as the encoder wrote it, without EXIF, and keeps the handle for later saves. A
    // thumbnail that cannot be made or is refused is left out, the old one removed; a
    // field the record cannot hold is skipped.
    int32_t SetExifData(MStream* stream, __tag_MBITMAP* picture);

    // The picture as a JPEG of quality 75 in a heap block. 0, 1 when no memory stream
    // opens, 4 without memory, else the encoder's code.
    int32_t EncodingJpeg(uint8_t** data, uint32_t* size, __tag_MBITMAP* picture);
    // Scales the whole source onto the destination (point sampling, letterboxed).
    int32_t PostProcess(__tag_MBITMAP* source, __tag_MBITMAP* destination);

    MEXIF_HANDLE* exifHandle() const { return mExifHandle; }
    int32_t thumbWidth() const { return mThumbWidth; }
    int32_t thumbHeight() const { return mThumbHeight; }
    const MdImgFileInfo& fileInfo() const { return mFileInfo; }

    // The state, open to the instance and its tests.
    ZOLN_CMgr* mCodecMgr;
    MEXIF_HANDLE* mExifHandle;
    uint8_t* mExifBlock;
    int32_t mThumbWidth;
    int32_t mThumbHeight;
    int32_t mExifBlockSize;
    MdImgFileInfo mFileInfo;
    uint32_t* mDeleteTags;
    int32_t mDeleteCount;
    FieldValue* mFields;
    int32_t mFieldCount;
    // The first file's thumbnail is too large to rebuild: the save drops it.
    bool mDropThumb;

private:
    int32_t MakeThumbnail(MStream* stream, __tag_MBITMAP* picture);
    int32_t SetField(const FieldValue& field);
};

#endif
