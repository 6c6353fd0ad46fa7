/*
 * EXIF metadata: the in-memory EXIF record and its fields, the APP1 reader and the
 * segment extractors, the little-endian APP1 writer, insertion of an EXIF block into a
 * JPEG stream, the EXIF handle, the side records that travel with EXIF data (the trailer
 * after EOI, tagged FPXR APP2 records, the QZTX end-of-file block, the XMP segment) and a
 * buffered stream.
 *
 * Results: 0 success, 2 invalid argument or wrong size, 3 unsupported or missing, 4 out of
 * memory, 5 a handle without an EXIF record, 9 a block that does not fit its segment,
 * 12 a thumbnail that starts beyond its data, 4101 seek, 4102 short read or data that does
 * not end as expected, 4103 write, 0x80008 an absent field, -1 a stream without a usable
 * EXIF APP1 (reader) or without SOI (insertion).
 *
 * Multi-byte values in the record are held in the host's (little-endian) order, the order
 * of every block the writer makes. All memory but the handle and the buffered stream comes
 * from the process heap.
 */
#ifndef TAZENDO_EXIF_EXIF_H
#define TAZENDO_EXIF_EXIF_H

#include <stddef.h>
#include <stdint.h>

#include "platform/platform.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------------------
 * Result codes
 * ---------------------------------------------------------------------------------- */

#define MEXIF_OK 0
#define MEXIF_ERR_FAILED 1
#define MEXIF_ERR_INVALID 2
#define MEXIF_ERR_UNSUPPORTED 3
#define MEXIF_ERR_NO_MEMORY 4
#define MEXIF_ERR_NO_RECORD 5
#define MEXIF_ERR_TOO_LARGE 9
#define MEXIF_ERR_THUMB_BEYOND 12
#define MEXIF_ERR_SEEK 4101
#define MEXIF_ERR_READ 4102
#define MEXIF_ERR_WRITE 4103
#define MEXIF_ERR_ABSENT 0x80008
#define MEXIF_ERR_NOT_EXIF (-1)

/* ------------------------------------------------------------------------------------
 * The EXIF record
 * ---------------------------------------------------------------------------------- */

typedef struct ExifRational {
    uint32_t numerator;
    uint32_t denominator;
} ExifRational;

typedef struct ExifSRational {
    int32_t numerator;
    int32_t denominator;
} ExifSRational;

/* A tag number of the field table, or a pseudo id MEXIF_ID_*. */
typedef uint32_t ExifFieldID;

#define MEXIF_FIELD_COUNT 73

#define MEXIF_ID_THUMB_BITMAP 0xFFFF00F1u   /* the thumbnail as a picture (image library) */
#define MEXIF_ID_HAS_RECORD 0xFFFF00F2u     /* u32: 1 when the handle holds a record */
#define MEXIF_ID_THUMB_SIZE 0xFFFF00F3u     /* two u32: thumbnail width and height */
#define MEXIF_ID_THUMB_JPEG 0xFFFF00F4u     /* thumbnail JPEG bytes */
#define MEXIF_ID_NONE 0xFFFF00F5u           /* no field: the record answers 3 */
#define MEXIF_ID_EXTERN_GET 0xFFFF00F6u     /* extern FPXR data bytes (get only) */
#define MEXIF_ID_EXTERN 0xFFFF00F7u         /* extern FPXR data bytes */
#define MEXIF_ID_INTEROP_INDEX 0xFFFF00F8u  /* InteroperabilityIndex (Interop tag 1) */
#define MEXIF_ID_TRAILER_DATA 0xFFFF00F9u   /* FF EA trailer data */
#define MEXIF_ID_TRAILER_LENGTH 0xFFFF00FAu /* FF EA trailer data length */
#define MEXIF_ID_APP2_RECORD 0xFFFF00FBu    /* tagged APP2 record (image library) */
#define MEXIF_ID_INTEROP_VERSION 0xFFFF00FCu /* InteroperabilityVersion (Interop tag 2) */

/* Full record (kind 1). Owned text is zero-terminated; the record owns every block its
 * pointer fields hold. count[] and deleted[] are indexed by slot (see exif/field_table.cc).
 * Tags are addressed by number: the slots named ExposureMode, WhiteBalance and
 * CustomRendered hold the tags 0xA401, 0xA402 and 0xA403 (which EXIF itself calls
 * CustomRendered, ExposureMode and WhiteBalance). */
typedef struct ExifInfo {
    uint32_t kind;
    uint16_t ImageWidth;
    uint16_t ImageLength;
    char* Make;
    char* Model;
    char DateTimeOriginal[20];
    char DateTimeDigitized[20];
    uint8_t ExifVersion[4];
    ExifRational XResolution;
    ExifRational YResolution;
    uint32_t ResolutionUnit;
    char* UserComment;
    char* RelatedSoundFile;
    char* SpectralSensitivity;
    char* SpatialFrequencyResponse;
    uint8_t FileSource;
    uint8_t SceneType;
    uint16_t Flash;
    uint16_t* ISOSpeedRatings;
    uint16_t SubjectLocation[2];
    uint16_t LightSource;
    uint16_t ExposureProgram;
    uint16_t ColorSpace;
    uint16_t SensingMethod;
    ExifSRational ShutterSpeedValue;
    ExifRational FNumber;
    ExifRational ApertureValue;
    ExifRational CompressedBitsPerPixel;
    ExifRational ExposureTime;
    ExifRational FocalLength;
    ExifSRational BrightnessValue;
    ExifSRational ExposureBiasValue;
    ExifRational MaxApertureValue;
    ExifRational SubjectDistance;
    uint32_t MeteringMode;
    ExifRational FlashEnergy;
    ExifRational ExposureIndex;
    char DateTime[20];
    char* Software;
    uint16_t Orientation;
    char* ImageDescription;
    uint16_t YCbCrPositioning;
    char* Copyright;
    uint8_t ComponentsConfiguration[4];
    uint8_t FlashpixVersion[4];
    uint16_t PixelXDimension;
    uint16_t PixelYDimension;
    uint8_t* MakerNote;
    uint16_t count[MEXIF_FIELD_COUNT];
    uint32_t deleted[MEXIF_FIELD_COUNT];
    uint8_t GPSVersionID[4];
    char GPSLatitudeRef;
    ExifRational GPSLatitude[3];
    char GPSLongitudeRef;
    ExifRational GPSLongitude[3];
    uint8_t GPSAltitudeRef;
    ExifRational GPSAltitude;
    uint16_t CustomRendered;
    ExifRational DigitalZoomRatio;
    uint16_t Contrast;
    uint16_t Saturation;
    uint16_t Sharpness;
    uint16_t SceneCaptureType;
    char* GPSAreaInformation;
    uint16_t WhiteBalance;
    char* InteroperabilityIndex;
    uint32_t ExifIFDPointer;
    uint32_t GPSInfoIFDPointer;
    uint32_t InteroperabilityIFDPointer;
    uint32_t JPEGInterchangeFormat;
    uint32_t JPEGInterchangeFormatLength;
    uint16_t ExposureMode;
    uint16_t FocalLengthIn35mmFilm;
    uint16_t GainControl;
    uint8_t InteroperabilityVersion[4];
    uint32_t ThumbnailWidth;  /* ImageWidth, ImageLength and Orientation of IFD1 */
    uint32_t ThumbnailHeight;
    uint16_t ThumbnailOrientation;
    char ImageUniqueID[33];
} ExifInfo;

/* Kind 0: seven words {0, 0, 0, 0, 300, 300, 2}; only MeFreeExifInfo accepts it. */
typedef struct ExifSmallInfo {
    uint32_t word[7];
} ExifSmallInfo;

int32_t MeCreateExifInfo(ExifInfo** out, uint32_t kind);
void MeFreeExifInfo(ExifInfo* info);
int32_t MeIsTagHas(ExifInfo* info, ExifFieldID id);
int32_t bExistGps(ExifInfo* info);
int32_t bExistInteroperabilty(ExifInfo* info);
int32_t MeGetExifFieldData(ExifInfo* info, ExifFieldID id, void* buffer, int32_t* size);
int32_t MeSetExifFieldData(ExifInfo* info, ExifFieldID id, const void* data, int32_t size);
int32_t MeUpdateTagLength(ExifInfo* info, ExifFieldID id);
int32_t MeUpdateTagLengthAll(ExifInfo* info);
int32_t MeSetDeleteTagFlag(ExifInfo* info, ExifFieldID id, uint32_t flag);

/* ------------------------------------------------------------------------------------
 * Reader and segment extractors
 * ---------------------------------------------------------------------------------- */

int32_t MeGetExifInfo(MStream* stream, ExifInfo** out, int32_t mode);
int32_t MeGetExifData(MStream* stream, uint8_t** buffer, int32_t* size);
int32_t MeGetThumbnailData(MStream* stream, uint8_t** buffer, int32_t* size);
int32_t MeGetExternStreamData(MStream* stream, uint8_t** buffer, int32_t* size);
void MeFreeExifData(void* block);
void MeFreeThumbnailData(void* block);

/* ------------------------------------------------------------------------------------
 * Writer. The APP1 part of a block never exceeds 65535 bytes after its marker: a
 * thumbnail that does not fit is left out, and a record that does not fit even without
 * it gives 9.
 * ---------------------------------------------------------------------------------- */

int32_t _MakeExif1EX(ExifInfo* info, const uint8_t* thumbnail, int32_t thumbnailSize,
                     const uint8_t* externData, int32_t externSize, uint8_t** block,
                     int32_t* blockSize);
int32_t MeMakeExifDataWithExternStream(ExifInfo* info, const uint8_t* thumbnail,
                                       int32_t thumbnailSize, const uint8_t* externData,
                                       int32_t externSize, uint8_t** block, int32_t* blockSize);
int32_t _MakeExif1(ExifInfo* info, const uint8_t* thumbnail, int32_t thumbnailSize,
                   uint8_t** block, int32_t* blockSize);
int32_t MeMakeExifDataEx(ExifInfo* info, const uint8_t* thumbnail, int32_t thumbnailSize,
                         uint8_t** block, int32_t* blockSize);
int32_t MeMakeExifData(ExifInfo* info, int32_t flag, uint8_t** block, int32_t* blockSize);
int32_t MeSetExifInfo(MStream* destination, MStream* source, ExifInfo* info,
                      const uint8_t* thumbnail, int32_t thumbnailSize);

/* ------------------------------------------------------------------------------------
 * Insertion into a JPEG stream
 * ---------------------------------------------------------------------------------- */

int32_t MeAddExifToJpegFile(MStream* stream, uint8_t* block, int32_t size);
int32_t MeAddExifToReservedSpaceInJpegFile(MStream* stream, uint8_t* block, int32_t size);
void MeReplaceImageSize(uint8_t* block, int32_t size, uint32_t width, uint32_t height);
int32_t MeReplaceThumbnailInExif(uint8_t** block, int32_t* size, const uint8_t* thumbnail,
                                 int32_t thumbnailSize);
int32_t MeStreamHasApp0(MStream* stream);
int32_t MeRemoveApp0FromBuffer(uint8_t* block, int32_t size);
/* Sets the first APP1's length so that it ends at `room` bytes from the block start; 1, or 0
 * when there is no APP1 or the length would not be a valid segment length. */
int32_t MeSetApp1LengthInBuffer(uint8_t* block, int32_t room);
int32_t MeStreamMoveTail(MStream* stream, int32_t from, int32_t count, int32_t to,
                         uint8_t* buffer, int32_t bufferSize);
/* The big-endian 16-bit value at the position (0..65535), or -1 on a short read. */
int32_t MeStreamReadBE16(MStream* stream);
void* MeAllocHalving(int32_t* size);
void MeFreeBuffer(void* buffer);

/* ------------------------------------------------------------------------------------
 * Side records
 * ---------------------------------------------------------------------------------- */

/* The trailer after EOI: data, version, flags, tag "QV", big-endian length, FF EA. */
typedef struct ExtExifInfo {
    uint8_t marker0; /* 0xFF */
    uint8_t marker1; /* 0xEA */
    uint32_t length; /* data bytes + 10 */
    uint8_t tag[2];  /* "QV" */
    uint8_t flagA;   /* 1 */
    uint8_t flagB;   /* 0 */
    uint16_t version; /* 1 */
    uint8_t* data;   /* owned, null when empty */
    uint32_t dataCapacity; /* bytes held at data; length - 10 never exceeds it */
} ExtExifInfo;

int32_t MeCreateExtExifInfo(ExtExifInfo** out);
void MeFreeExtExifInfo(ExtExifInfo* info);
int32_t MeSetExtExifFieldData(ExtExifInfo* info, uint32_t id, const uint8_t* data, int32_t size);
int32_t MeGetExtExifFieldData(ExtExifInfo* info, uint32_t id, uint8_t* buffer, uint32_t* size);
int32_t MeMakeExtExifData(ExtExifInfo* info, uint8_t** bytes, uint32_t* size);
int32_t MeAddExtExifToJpegFile(MStream* stream, const uint8_t* bytes, uint32_t size);
int32_t MeGetExtExifInfo(MStream* stream, ExtExifInfo** out);

/* Tagged FPXR APP2 records. `length` is the room at `out`: 22 bytes per segment plus the
 * total size; a shorter room gives 9. */
int32_t MeWriteExifApp2(uint8_t* out, uint32_t length, uint32_t recordId, const uint8_t* data,
                        uint32_t dataSize, uint32_t totalSize);
int32_t MeReadExifApp2(const uint8_t* segments, uint32_t length, uint32_t recordId,
                       uint8_t** data, uint32_t* dataSize, uint32_t* totalSize);

/* The QZTX end-of-file block. */
#define MEXIF_QZTX_ENTRY1 4097u
#define MEXIF_QZTX_ENTRY2 4098u

typedef struct QZTXInfo {
    uint8_t* data1;
    uint32_t len1;
    uint8_t* data2;
    uint32_t len2;
} QZTXInfo;

int32_t MeFindQZTXTrailer(MStream* stream, uint32_t* blockStart);
int32_t MeReadQZTXFormStream(MStream* stream, uint8_t** block, uint32_t* size);
int32_t MeCreateQZTXInfo(QZTXInfo** out, const uint8_t* block, uint32_t size);
int32_t MeDestoryQZTXInfo(QZTXInfo* info);
int32_t MeSetQZTXFieldData(QZTXInfo* info, uint32_t id, const uint8_t* data, int32_t size);
/* With a buffer, *size gives its room on entry (a shorter room gives 2) and the entry's
 * length on return. */
int32_t MeGetQZTXFieldData(QZTXInfo* info, uint32_t id, uint8_t* buffer, uint32_t* size);
int32_t MeMakeQZTXData(QZTXInfo* info, uint8_t** block, uint32_t* size);
int32_t MeAddedQZTXTOStream(MStream* stream, const uint8_t* block, uint32_t size);

/* The XMP segment. */
int32_t MeGetDuzerAzeInfoFromExif(MStream* stream, uint8_t** packet, uint32_t* size);
int32_t MeAddDuzerAzeInfoToJpegFile(MStream* stream, const uint8_t* segment, int32_t size);

/* ------------------------------------------------------------------------------------
 * The EXIF handle
 * ---------------------------------------------------------------------------------- */

/* Fifteen words; words 0 to 8 mean the same as in the image library's own EXIF handle. */
typedef struct MEXIF_HANDLE {
    MMemMgr memMgr;            /* 0: manager of the handle block */
    ExifInfo* info;            /* 1: owned, or null */
    ExtExifInfo* trailer;      /* 2: owned, or null */
    uint8_t* thumbnail;        /* 3: owned JPEG bytes, or null */
    uint32_t thumbnailSize;    /* 4 */
    uint32_t thumbnailWidth;   /* 5: from the thumbnail's SOF */
    uint32_t thumbnailHeight;  /* 6 */
    uint32_t exifModified;     /* 7 */
    uint32_t thumbnailModified;/* 8 */
    MStream* stream;           /* 9: the stream opened on, not owned */
    uint8_t* externData;       /* 10: owned, or null */
    uint32_t externSize;       /* 11 */
    uint32_t trailerModified;  /* 12 */
    uint8_t* lockedExif;       /* 13: made by MExif_LockExifData */
    uint8_t* lockedTrailer;    /* 14: made by MExif_LockExtExifData */
} MEXIF_HANDLE;

int32_t MExif_Create(MMemMgr manager, MEXIF_HANDLE** out);
int32_t MExif_Destroy(MEXIF_HANDLE* handle);
int32_t MExif_UnInit(MEXIF_HANDLE* handle);
int32_t MExif_InitFromStream(MEXIF_HANDLE* handle, MStream* stream);
int32_t MExif_InitExtExifFromStream(MEXIF_HANDLE* handle, MStream* stream);
int32_t MExif_InitBlank(MEXIF_HANDLE* handle);
int32_t MExif_GetFieldData(MEXIF_HANDLE* handle, ExifFieldID id, void* buffer, int32_t* size);
int32_t MExif_SetFieldData(MEXIF_HANDLE* handle, ExifFieldID id, const void* data, int32_t size);
int32_t MExif_DeleteFieldData(MEXIF_HANDLE* handle, ExifFieldID id);
int32_t MExif_LockExifData(MEXIF_HANDLE* handle, uint8_t** block, int32_t* size);
int32_t MExif_UnLockExifData(MEXIF_HANDLE* handle);
int32_t MExif_LockExtExifData(MEXIF_HANDLE* handle, uint8_t** block, int32_t* size);
int32_t MExif_UnLockExtExifData(MEXIF_HANDLE* handle);
int32_t MExif_AddExifToJpegFile(MStream* stream, uint8_t* block, int32_t size);
int32_t MExif_AddExifToReservedSpaceInJpegFile(MStream* stream, uint8_t* block, int32_t size);
int32_t MExif_AddExtExifToJpegFile(MStream* stream, uint8_t* block, int32_t size);
int32_t MExifParseJpegSOF(MStream* stream, uint32_t* width, uint32_t* height, uint32_t* bits,
                          uint32_t* coding);
/* The big-endian 16-bit value at the position (0..65535), or -1 on a short read. */
int32_t MExifReadBE16(MStream* stream);
void Label_exif_4_0_42_02162011(void);

/* ------------------------------------------------------------------------------------
 * Buffered stream
 * ---------------------------------------------------------------------------------- */

typedef struct MdBSHandle {
    MStream* stream;
    MMemMgr memMgr;
    uint32_t buffered; /* 1 buffered, 0 direct (the buffer could not be had) */
    uint32_t mode;     /* 1 read, 2 write */
    uint8_t* buffer;   /* in the same block, after these fields */
    uint32_t capacity;
    uint32_t valid;
    int32_t windowStart;
    uint32_t cursor;
} MdBSHandle;

int32_t MdBSInit(MStream* stream, uint32_t mode, MMemMgr manager, int32_t bufferSize,
                 MdBSHandle** out);
int32_t MdBSUninit(MdBSHandle* handle);
int32_t MdBSRead(MdBSHandle* handle, void* buffer, int32_t count);
int32_t MdBSReadBuf(MdBSHandle* handle, void* buffer, int32_t count);
int32_t MdBSPreRead(MdBSHandle* handle, int32_t want);
int32_t MdBSWrite(MdBSHandle* handle, const void* data, int32_t count);
int32_t MdBSWriteBuf(MdBSHandle* handle, const void* data, int32_t count);
int32_t MdBSSeek(MdBSHandle* handle, uint16_t origin, int32_t offset);
int32_t MdBSTell(MdBSHandle* handle);
int32_t MdBSFlush(MdBSHandle* handle);
int32_t MdBSGetSize(MdBSHandle* handle);
int32_t MdBuffToStream(MdBSHandle* handle);
int32_t MdNeedWriteToStream(MdBSHandle* handle);

#ifdef __cplusplus
#define TAZENDO_EXIF_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define TAZENDO_EXIF_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

#if UINTPTR_MAX == 0xFFFFFFFFu
TAZENDO_EXIF_STATIC_ASSERT(sizeof(MEXIF_HANDLE) == 60, "the EXIF handle is fifteen words on 32-bit ARM");
TAZENDO_EXIF_STATIC_ASSERT(sizeof(ExifSmallInfo) == 28, "the small record is seven words");
TAZENDO_EXIF_STATIC_ASSERT(sizeof(QZTXInfo) == 16, "the QZTX record is four words on 32-bit ARM");
TAZENDO_EXIF_STATIC_ASSERT(sizeof(MdBSHandle) == 36, "the buffered stream's fields are nine words on 32-bit ARM");
#endif

#ifdef __cplusplus
}
#endif

#endif
