// The bitmap records, the post-process wrapper, the EXIF state and the component manager
// that the instance object needs, in the form it calls them. They stand here until their
// own units join the library; each follows its documented behaviour.
#ifndef TAZENDO_ENGINE_INSTANCE_INTERIM_H
#define TAZENDO_ENGINE_INSTANCE_INTERIM_H

#include <cstdint>

#include "codec/codec.h"
#include "exif/exif.h"
#include "platform/platform.h"
#include "platform/types.h"

// One EXIF field to set on saving.
struct FieldValue {
    uint32_t tag;
    int32_t value;
};

ZOLN_CMgr* createZOLN();
int32_t destroyZOLN(ZOLN_CMgr* manager);

void BuildKETHOFFSCREEN(__tag_MBITMAP* bitmap, __tag_KETH_OFFSCREEN& descriptor);
void BuildBmpFromKETHOFFSCREEN(__tag_KETH_OFFSCREEN& descriptor, __tag_MBITMAP* bitmap);
// One zeroed heap block for all planes; odd sizes get their chroma rounded up.
int32_t MyBitmapAlloc(__tag_MBITMAP& bitmap);
int32_t MyBitmapFree(__tag_MBITMAP& bitmap);

class CPostProcess {
public:
    int32_t DoPostProcess(__tag_MBITMAP* source, __tag_MBITMAP* destination);
    int32_t DoPostProcess(__tag_KETH_OFFSCREEN* source, __tag_MBITMAP* destination);
};

class CExifData {
public:
    int32_t init(ZOLN_CMgr* manager);
    void uninit();
    int32_t GetExifData(MStream* stream);
    int32_t DeleteFields(const uint32_t* tags, int32_t count);
    int32_t ModifyFields(const FieldValue* fields, int32_t count);
    int32_t SetExifData(MStream* stream, __tag_MBITMAP* picture);
    int32_t EncodingJpeg(uint8_t** data, uint32_t* size, __tag_MBITMAP* picture);
    int32_t PostProcess(__tag_MBITMAP* source, __tag_MBITMAP* destination);

    ZOLN_CMgr* mCodecMgr = nullptr;
    MEXIF_HANDLE* mExifHandle = nullptr;
    uint8_t* mExifBlock = nullptr;
    int32_t mThumbWidth = 0, mThumbHeight = 0;
    int32_t mExifBlockSize = 0;
    MdImgFileInfo mFileInfo{};
    uint32_t* mDeleteTags = nullptr;
    int32_t mDeleteCount = 0;
    FieldValue* mFields = nullptr;
    int32_t mFieldCount = 0;
};

#endif
