/*
 * Image codec framework: bitmaps and their two pixel-format id sets, result codes, file
 * recognition, codec components and codec objects over them, the post-processor wrapper
 * with its per-thread engine cache, colour converters and line converters, the image
 * utilities that load, save, resample, rotate, crop and convert bitmaps, and the image
 * library's own EXIF handle.
 *
 * Results are MdResult codes (0 success, 1 failure, 2 invalid argument, 3 unsupported,
 * 4 out of memory, 5 wrong state, 4101..4104 stream seek/read/write/open, 0x80000 no codec
 * component). Colour ids: codec objects and components speak OldColorID (1..43), bitmaps
 * and the post-processor NewColorID.
 */
#ifndef TAZENDO_CODEC_CODEC_H
#define TAZENDO_CODEC_CODEC_H

#include <stdint.h>

#include "colorconv/colorconv.h"
#include "exif/exif.h"
#include "platform/platform.h"
#include "platform/types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t MdResult;

#define MD_OK 0u
#define MD_ERR_FAILED 1u
#define MD_ERR_INVALID 2u
#define MD_ERR_UNSUPPORTED 3u
#define MD_ERR_NOMEM 4u
#define MD_ERR_STATE 5u
#define MD_ERR_SEEK 4101u
#define MD_ERR_READ 4102u
#define MD_ERR_WRITE 4103u
#define MD_ERR_OPEN 4104u
#define MD_ERR_NO_COMPONENT 0x80000u
#define MD_ERR_ABSENT 0x80008u

/* ------------------------------------------------------------------------------------
 * Bitmaps, pixel-format ids and results
 * ---------------------------------------------------------------------------------- */

void Label_mdutils_4_0_48_05122011(void);

MdResult MdBitmapAlloc(__tag_MBITMAP* bitmap);
MdResult MdBitmapFree(__tag_MBITMAP* bitmap);
MdResult MdBitmapClearPlanes(uint32_t value, __tag_MBITMAP* bitmap);

uint32_t MdUtilsNewColorID2Old(uint32_t newId);
uint32_t MdUtilPixelFormatNew2Old(uint32_t newId);
uint32_t MdUtilsOldColorID2New(uint32_t oldId);
MdResult MdUtilsFormatColorIDEx(uint32_t newId, uint32_t* hSub, uint32_t* vSub, uint32_t* bits,
                                uint32_t* planes, uint32_t* chromaStep);
MdResult MdUtilsFormatColorID(uint32_t newId, uint32_t* hSub, uint32_t* vSub, uint32_t* bits,
                              uint32_t* planes);
uint32_t MdUtilsFormatOldColorID(uint32_t id, uint32_t* hSub, uint32_t* vSub, uint32_t* bits,
                                 uint32_t* planes);
uint32_t MdUtilsGetColorDepth(uint32_t oldId);
uint32_t MUtilsGetColorSpacePanes(uint32_t oldId);

/* Pixel description: OldColorID, bits per pixel, three channel masks, two zero words. */
typedef struct MPixel {
    uint32_t colorId;
    uint32_t bits;
    uint32_t mask[3];
    uint32_t reserved[2];
} MPixel;
MdResult MUtilsFormat2MPixel(uint32_t id, MPixel* out);

MdResult MdUtilsConvertResult(uint32_t jpegCode, uint32_t decoding);
MdResult MdUtilsDecodeConvertResult(uint32_t jpegCode);
MdResult MdUtilsEncodeConvertResult(uint32_t jpegCode);
/* The narrowing of every public utility: a code not in the list becomes list[0]. */
uint32_t MdUtilConvertErrorCode(uint32_t code, const uint32_t* list, uint32_t count);

/* ------------------------------------------------------------------------------------
 * File types and header information
 * ---------------------------------------------------------------------------------- */

typedef uint32_t MdFileFormat;
#define MD_FILE_BMP 1u
#define MD_FILE_JPEG 2u
#define MD_FILE_GIF 4u
#define MD_FILE_PNG 8u
#define MD_FILE_WBMP 32u
#define MD_FILE_SWF 128u
#define MD_FILE_SVG 256u
#define MD_FILE_TIFF 1024u
#define MD_FILE_ICO 2048u
#define MD_FILE_MBITMAP 4096u

/* File information: file format, kind, width, height, bits per pixel. Kind for JPEG: 4
 * baseline, 5 progressive, 1 other frames; for GIF 2 one frame, 3 several. */
typedef struct MdImgFileInfo {
    uint32_t fileFormat;
    uint32_t kind;
    uint32_t width;
    uint32_t height;
    uint32_t bitsPerPixel;
} MdImgFileInfo;

MdResult MdUtilsParseImgHeader(MStream* stream, uint32_t thumbnail, uint32_t* fileType, uint32_t size[2],
                               uint32_t* kind, uint32_t* bitsPerPixel);
MdResult MdUtilsGetImgInfoEx(MStream* stream, uint32_t* fileType, uint32_t size[2], uint32_t* kind,
                             uint32_t* bitsPerPixel);
MdResult MdUtilsGetThumbImgInfoEx(MStream* stream, uint32_t* fileType, uint32_t size[2], uint32_t* kind,
                                  uint32_t* bitsPerPixel);
MdResult MdUtilsGetImgInfo(MStream* stream, uint32_t* fileType, uint32_t size[2], uint32_t* bitsPerPixel);
MdResult MImgGetFileInfo(ZOLN_CMgr* manager, MStream* stream, uint32_t* fileType, uint32_t size[2],
                         uint32_t* kind, uint32_t* bitsPerPixel);
MdResult MImgGetFileInfoWithFileName(ZOLN_CMgr* manager, MStream* stream, const char* fileName,
                                     uint32_t* fileType, uint32_t size[2], uint32_t* kind,
                                     uint32_t* bitsPerPixel);
MdFileFormat MdUtilsGetFileType(const char* fileName);
uint32_t MdUtilsReadBE16(MStream* stream);
uint32_t MdUtilsReadLE16(MStream* stream, uint32_t* out);
uint32_t MdUtilsReadWbmpInt(MStream* stream, uint16_t* value);
uint32_t MdUtilsGetLE16(const uint8_t* bytes);

/* ------------------------------------------------------------------------------------
 * Codec memory context
 * ---------------------------------------------------------------------------------- */

typedef struct MMgr MMgr;
MdResult MMgrInit(MMemMgr pool, MMgr** out);
MdResult MMgrUninit(MMgr* context);
void* MMgrAlloc(MMgr* context, int32_t size);
void* MMgrAllocFast(MMgr* context, int32_t size);
void MMgrFree(MMgr* context, void* block);
MdResult MMgrGetMemContext(MMgr* context, MMemMgr* out);
MdResult MMgrGetIramMgr(MMgr* context, uint32_t* out);
MdResult MMgrSetIramMgr(MMgr* context);

/* ------------------------------------------------------------------------------------
 * Codec components
 * ---------------------------------------------------------------------------------- */

/* A component handle: the object's first word points at its operations table. */
typedef void* MCodecComponent;
typedef uint32_t MCodecPropID;

typedef struct MCodecComponentOps {
    /* Decoders take the MStream to read; encoders the encoder descriptor. */
    MdResult (*open)(MCodecComponent component, void* source);
    MdResult (*destroy)(MCodecComponent component);
    MdResult (*getId)(MCodecComponent component, uint32_t* id);
    MdResult (*version)(MCodecComponent component, uint32_t* major, uint32_t* minor, uint32_t* build,
                        char* text, int32_t length);
    MdResult (*getProp)(MCodecComponent component, MCodecPropID id, void* buffer, uint32_t size);
    MdResult (*setProp)(MCodecComponent component, MCodecPropID id, void* buffer, uint32_t size);
    /* A band of scanlines. Decoders report the band's first line and its line count;
     * encoders are given NULL for the first line and the lines to take in the count. */
    MdResult (*scanlines)(MCodecComponent component, uint8_t* planes[3], int32_t pitches[3],
                          int32_t* firstLine, int32_t* lineCount);
} MCodecComponentOps;

#define MD_CLASS_DECODER 0x1000000u
#define MD_CLASS_ENCODER 0x2000000u
#define MD_SUBTYPE_ANY 0xFFFFu

MdResult MdUtilsFindCodecComponents(ZOLN_CMgr* manager, uint32_t classAndSubtype, uint32_t* ids,
                                    int32_t capacity);
/* The version operation shared by the components: 2.0.2 of 01252007. */
MdResult MdComponentVersion(MCodecComponent component, uint32_t* major, uint32_t* minor, uint32_t* build,
                            char* text, int32_t length);

/* JPEG decoder component 0x81001202 (class decoder, subtype 2, priority 3). */
int32_t MDecoder_OQY2Create(ZOLN_CMgr* manager, void** out);

/* Encoder descriptor, given to MCodec_EncodeCreate and to an encoder component's open:
 * the stream to write, the picture size and the colour the encoder works in (an
 * OldColorID, or a NewColorID without old id; an encoder may rewrite it). The two last
 * words are set to 1000 by the image utilities. */
typedef struct MCodecEncoderDesc {
    MStream* stream;
    int32_t width;
    int32_t height;
    uint32_t colour;
    uint32_t reserved[2];
} MCodecEncoderDesc;

/* JPEG encoder component 0x81002202 (class encoder, subtype 2, priority 3). It encodes
 * from the colours 15 (planar 4:2:0), 19 (4:4:0), 20 (4:2:2), 21 (4:4:4) and 29 (grey);
 * the stream is complete once the last line has been handed over. */
int32_t MEncoder_OQY2Create(ZOLN_CMgr* manager, void** out);
/* Joins strip B, encoded in strip-attach mode, onto strip A inside A's buffer, which must
 * have room for both; *lengthA receives the joined length. */
MdResult MdUtilsJpgEncoderAttachStream(uint8_t* streamA, uint32_t* lengthA, uint32_t attach, const uint8_t* streamB,
                                       int32_t lengthB);
MdResult MdUtilsJpgAttachStream(uint8_t* streamA, uint32_t* lengthA, uint32_t attach, const uint8_t* streamB,
                                int32_t lengthB);

/* ------------------------------------------------------------------------------------
 * Post-processor wrapper and engine cache
 * ---------------------------------------------------------------------------------- */

typedef struct MdPPWrapper MdPPWrapper;
MdResult MdPPWrapperCreateEx(ZOLN_CMgr* manager, MdPPWrapper** wrapper, MPPImageDesc* destination,
                             MPPImageDesc* source, MPPParams* params, MPPHandle** engine);
MdResult MdPPWrapperCreateEx_Plus(ZOLN_CMgr* manager, MdPPWrapper** wrapper, MPPImageDesc* destination,
                                  MPPImageDesc* source, MPPParams* params, MPPHandle** engine);
MdResult MdPPWrapperCreate(ZOLN_CMgr* manager, MdPPWrapper** wrapper);
MdResult MdPPWrapperGetPPAddress(MdPPWrapper* wrapper, MPPHandle*** address);
MdResult MdPPWrapperDestroy(MdPPWrapper* wrapper);

/* ------------------------------------------------------------------------------------
 * Line converters and the colour converter object
 * ---------------------------------------------------------------------------------- */

typedef struct MdConvertContext MdConvertContext;
/* key: source OldColorID << 16 | target OldColorID. */
MdResult MdInitConvert(uint32_t key, MdConvertContext** out);
void MdUninitConvert(MdConvertContext* context);
void MdConvertLine(const uint8_t* source, uint8_t* destination, uint32_t pixels, MdConvertContext* context);
void MdConvertLine_ICO(const uint8_t* source, const uint8_t* mask, uint8_t* destination, uint32_t pixels,
                       MdConvertContext* context);
MdResult MdConvertRGB(const uint8_t* source, uint8_t* destination, uint32_t sourceId, uint32_t targetId,
                      uint32_t pixels);
MdResult MdSetFillMode(MdConvertContext* context, uint32_t mode);
MdResult MdSetPallette(MdConvertContext* context, const uint8_t* sourcePalette, const uint8_t* targetPalette);
MdResult MdGetPalette(MdConvertContext* context, uint8_t** palette, uint32_t* second);
void MdSetTransColor(MdConvertContext* context, uint32_t colour);
void MdSetBackGroundColor(MdConvertContext* context, uint32_t colour);
void MdSetbTransColorGif(MdConvertContext* context, uint32_t flag);
void MdSetbTransColorPng(MdConvertContext* context, uint32_t flag);
void MdSetbSupportTransparency(MdConvertContext* context, uint32_t flag);
void MdSetdwTransColorGif(MdConvertContext* context, uint32_t index);
void MdSetAlpha(MdConvertContext* context, uint32_t set, uint32_t value);
void MdSetbICOTransColor(MdConvertContext* context, uint32_t flag);

typedef struct MCC MCC;
/* Size records carry width and height in their words 2 and 3; settings word 10 is the
 * alpha handed to an engine. */
MCC* MCC_Init(ZOLN_CMgr* manager, const uint32_t settings[11], const int32_t destinationSize[4],
              const MPixel* target, const int32_t sourceSize[4], const MPixel* source,
              uint32_t colorimetryFlag, uint32_t colorimetry, uint32_t alphaAware);
MdResult MCC_Process(MCC* cc, uint8_t* destination[3], const __tag_rect* rect, int32_t destinationPitch[3],
                     uint32_t reserved, uint8_t* source[3], int32_t sourcePitch[3]);
MdResult MCC_Process_ICO(MCC* cc, uint8_t* destination[3], const __tag_rect* rect,
                         int32_t destinationPitch[3], uint32_t reserved, uint8_t* source[3],
                         int32_t sourcePitch[3], uint8_t* mask[3], int32_t maskPitch[3]);
MdResult MCC_Align(MCC* cc, __tag_rect* first, __tag_rect* second);
void MCC_Release(MCC* cc);
MdResult MCC_SetTransColor(MCC* cc, uint32_t index);
MdResult MCC_SetBackGroundColor(MCC* cc, uint32_t colour);
MdResult MCC_SetbTransColorGif(MCC* cc, uint32_t flag);
MdResult MCC_SetdwTransColorGif(MCC* cc, uint32_t index);
MdResult MCC_SetbTransColorPng(MCC* cc, uint32_t flag);
MdResult MCC_SetbSupportTransparency(MCC* cc, uint32_t flag);
MdResult MCC_SetAlpha(MCC* cc, uint32_t set, uint32_t value);
MdResult MCC_SetbTransColorICO(MCC* cc, uint32_t flag);
MdResult MCC_SetPalette(MCC* cc, uint8_t* sourcePalette, uint8_t* targetPalette);
MdResult MCC_SetFillMode(MCC* cc, uint32_t mode);

#if UINTPTR_MAX == 0xFFFFFFFFu
TAZENDO_STATIC_ASSERT(sizeof(MPixel) == 28, "pixel description is seven words on 32-bit ARM");
TAZENDO_STATIC_ASSERT(sizeof(MdImgFileInfo) == 20, "file information is five words on 32-bit ARM");
TAZENDO_STATIC_ASSERT(sizeof(MCodecComponentOps) == 28, "seven operations on 32-bit ARM");
TAZENDO_STATIC_ASSERT(sizeof(MCodecEncoderDesc) == 24, "encoder descriptor is six words on 32-bit ARM");
#endif

/* ------------------------------------------------------------------------------------
 * Codec objects (decoding)
 * ---------------------------------------------------------------------------------- */

typedef struct MCodec MCodec;

MdResult MCodec_DecodeCreate(ZOLN_CMgr* manager, MStream* stream, uint32_t componentId, MCodec** out);
MdResult MCodec_CreateDecoderEx(ZOLN_CMgr* manager, MStream* stream, MdFileFormat fileFormat, uint32_t value,
                                const uint32_t* skipIds, int32_t skipCount, MCodec** out);
MdResult MCodec_CreateDecoderExWithFileName(ZOLN_CMgr* manager, MStream* stream, const char* fileName,
                                            MdFileFormat fileFormat, uint32_t value, const uint32_t* skipIds,
                                            int32_t skipCount, MCodec** out);
MdResult MCodec_GetProp(MCodec* codec, MCodecPropID id, void* buffer, int32_t size);
MdResult MCodec_SetProp(MCodec* codec, MCodecPropID id, void* buffer, int32_t size);
MdResult MCodec_Destroy(MCodec* codec);
/* Outside post-processor mode one band (lines wanted in, delivered out); in it exactly
 * the crop of the target picture. */
MdResult MCodec_DecodeScanlines(MCodec* codec, uint8_t* planes[3], int32_t pitches[3], int32_t* firstLine,
                                int32_t* lineCount);
MdResult MCodec_DecodeData(MCodec* codec, double zoom, const __tag_rect* region, uint8_t* out, int32_t rowBytes);

/* ------------------------------------------------------------------------------------
 * Codec objects (encoding). Property 0x2002 declares the colour the caller's pixels come
 * in; when it is not the encoder's, bands are converted through a post-processor engine.
 * ---------------------------------------------------------------------------------- */

/* The descriptor's colour is written back as the component's. */
MdResult MCodec_EncodeCreate(ZOLN_CMgr* manager, MCodecEncoderDesc* descriptor, MdFileFormat fileFormat,
                             uint32_t componentId, MCodec** out);
/* The next *lineCount rows of the caller's picture, which start at the planes. */
MdResult MCodec_EncodeScanlines(MCodec* codec, uint8_t* planes[3], int32_t pitches[3], int32_t* lineCount);
/* The whole picture from one plane, without conversion. */
MdResult MCodec_EncodeData(MCodec* codec, uint8_t* pixels, int32_t rowBytes);

/* ------------------------------------------------------------------------------------
 * Image utilities: loading, file information, transforms, sizes, BMP dump
 * ---------------------------------------------------------------------------------- */

uint32_t MdUtils_bSupportedFileFormat(uint32_t format);
MdResult MdBitmapLoad(ZOLN_CMgr* manager, MStream* stream, uint32_t fileFormat, __tag_MBITMAP* bitmap);
MdResult MdBitmapLoadWithAlphaTrans(ZOLN_CMgr* manager, MStream* stream, uint32_t fileFormat,
                                    __tag_MBITMAP* bitmap, uint32_t alpha);
MdResult MdBitmapLoad2(ZOLN_CMgr* manager, const char* path, uint32_t fileFormat, __tag_MBITMAP* bitmap);
MdResult MdBitmapLoad2WithAlphaTrans(ZOLN_CMgr* manager, const char* path, uint32_t fileFormat,
                                     __tag_MBITMAP* bitmap, uint32_t alpha);
MdResult MdGetImgFileFormat(ZOLN_CMgr* manager, MStream* stream, uint32_t* fileFormat);
MdResult MdGetImgFileInfo(ZOLN_CMgr* manager, MStream* stream, MdImgFileInfo* info);
MdResult MdDecodeScanlinesAt(MCodec* codec, int32_t passes, uint32_t rowWise, int32_t width, int32_t height,
                             __tag_MBITMAP* bitmap, int32_t x, int32_t y);

MdResult MdBitmapCropRotFlipResample(ZOLN_CMgr* manager, __tag_MBITMAP* source, __tag_MBITMAP* destination,
                                     const __tag_rect* sourceRect, const __tag_rect* destinationRect,
                                     int32_t degrees, uint32_t flips);
MdResult MdBitmapCropRotFlipResampleEx_Dither(ZOLN_CMgr* manager, __tag_MBITMAP* source,
                                              __tag_MBITMAP* destination, const __tag_rect* sourceRect,
                                              const __tag_rect* destinationRect, int32_t degrees,
                                              uint32_t flips, uint32_t dither);
MdResult MdBitmapCropRotFlipResampleEx(ZOLN_CMgr* manager, __tag_MBITMAP* source, __tag_MBITMAP* destination,
                                       const __tag_rect* sourceRect, const __tag_rect* destinationRect,
                                       int32_t degrees, uint32_t flips, uint32_t dither);
MdResult MdBitmapRotate(ZOLN_CMgr* manager, __tag_MBITMAP* source, __tag_MBITMAP* destination, int32_t degrees);
MdResult MdBitmapFlip(ZOLN_CMgr* manager, __tag_MBITMAP* source, __tag_MBITMAP* destination, uint32_t flips);
MdResult MdBitmapCrop(ZOLN_CMgr* manager, __tag_MBITMAP* source, __tag_MBITMAP* destination,
                      const __tag_rect* rect);
MdResult MdBitmapCropResample(ZOLN_CMgr* manager, __tag_MBITMAP* source, __tag_MBITMAP* destination,
                              const __tag_rect* sourceRect, const __tag_rect* destinationRect);
MdResult MdBitmapResample(ZOLN_CMgr* manager, __tag_MBITMAP* source, __tag_MBITMAP* destination);
MdResult MdBitmapResampleEx(ZOLN_CMgr* manager, __tag_MBITMAP* source, __tag_MBITMAP* destination,
                            uint32_t dither);
MdResult MdBitmapColorConvert(ZOLN_CMgr* manager, __tag_MBITMAP* source, __tag_MBITMAP* destination);
MdResult MdBitmapColorConvertEx(ZOLN_CMgr* manager, __tag_MBITMAP* source, __tag_MBITMAP* destination,
                                uint32_t dither);
MdResult MdUtilInitPPPara(const __tag_MBITMAP* source, const __tag_MBITMAP* destination,
                          const __tag_rect* sourceRect, const __tag_rect* destinationRect, MPPParams* params,
                          MPPImageDesc* sourceDesc, MPPImageDesc* destinationDesc);
uint32_t MdUtilIsRectValid(const __tag_rect* rect, int32_t width, int32_t height);
int32_t MdUtilFlipUpDownRect(int32_t height, __tag_rect* rect);

void Label_rodudezuve_4_0_42_02162011(void);
int32_t MdUtilsCalcZoomSize(int32_t* width, int32_t* height, double zoom);
int32_t MdUtilsCalcZoomRegion(__tag_rect* rect, double zoom);
/* 0, or 2 (nothing written) for a box or picture side below 1. */
MdResult MdUtilsCalcFitSize(int32_t boxWidth, int32_t boxHeight, int32_t* width, int32_t* height, double* scale,
                            int32_t fitIn);
MdResult MdUtilsCalcFitinSize(int32_t boxWidth, int32_t boxHeight, int32_t* width, int32_t* height,
                              double* scale);
MdResult MdUtilsCalcFitoutSize(int32_t boxWidth, int32_t boxHeight, int32_t* width, int32_t* height,
                               double* scale);
/* 1 when written; 0 when the file cannot be opened or the size is not representable. */
int32_t MdUtilsSaveAsBmp(const char* path, const uint8_t* pixels, uint32_t width, uint32_t height,
                         uint32_t bitsPerPixel);

/* ------------------------------------------------------------------------------------
 * Image utilities: saving. Results 0, 2, 3, 4, 4103 (4100 reserved).
 * ---------------------------------------------------------------------------------- */

/* Encodes the whole bitmap into the stream. Quality 1..100 (below 3 raised to 3); the
 * encoder pixel format is a NewColorID (the bitmap's own for the best fidelity). */
MdResult MdBitmapSaveEx(ZOLN_CMgr* manager, MStream* stream, uint32_t fileFormat, __tag_MBITMAP* bitmap,
                        uint32_t quality, uint32_t encoderPixelFormat);
/* Quality 90 in the bitmap's own pixel format. */
MdResult MdBitmapSave(ZOLN_CMgr* manager, MStream* stream, uint32_t fileFormat, __tag_MBITMAP* bitmap);
/* To a file: written beside the path and renamed into place once complete, so that a
 * failed save leaves a file already at the path as it was. 4103 when the file cannot be
 * made or written. */
MdResult MdBitmapSave2(ZOLN_CMgr* manager, const char* path, uint32_t fileFormat, __tag_MBITMAP* bitmap);
MdResult MdBitmapSaveEx2(ZOLN_CMgr* manager, const char* path, uint32_t fileFormat, __tag_MBITMAP* bitmap,
                         uint32_t quality, uint32_t encoderPixelFormat);

/* Band encoder: a JPEG file (quality 85) taken in bands of whole multiples of 16 rows,
 * only the last band shorter. */
typedef struct MdBandEncoder {
    MCodec* codec;
    int32_t width;
    int32_t height;
    uint32_t pixelFormat; /* NewColorID of the bands */
    int32_t rowsDone;
} MdBandEncoder;
MdResult MdEncoder_Create(ZOLN_CMgr* manager, MStream* stream, uint32_t fileFormat, int32_t size[2],
                          uint32_t pixelFormat, MdBandEncoder** out);
MdResult MdEncoder_Scanlines(MdBandEncoder* encoder, __tag_MBITMAP* band);
MdResult MdEncoder_Destroy(MdBandEncoder* encoder);

/* Strip encoder: rows of one picture encoded separately (each to a stream of its own, in
 * strip-attach mode), the first strip from row 0, then joined into one JPEG file. */
typedef struct MdStripEncoder {
    int32_t width;
    int32_t height;
    uint32_t quality; /* 3..100 */
} MdStripEncoder;
MdResult MdMultiThread_CreateEncoder(int32_t width, int32_t height, uint32_t fileFormat, uint32_t quality,
                                     MdStripEncoder** out);
MdResult MdMultiThread_Encode(ZOLN_CMgr* manager, MdStripEncoder* encoder, MStream* stream, __tag_MBITMAP* picture,
                              uint32_t* firstRow, uint32_t* rowCount);
MdResult MdMultiThread_AttachStream(MdStripEncoder* encoder, MStream* output, MStream* firstStrip,
                                    MStream* secondStrip);
MdResult MdMultiThread_DestoryEncoder(MdStripEncoder* encoder);

#if UINTPTR_MAX == 0xFFFFFFFFu
TAZENDO_STATIC_ASSERT(sizeof(MdBandEncoder) == 20, "band encoder record is five words on 32-bit ARM");
TAZENDO_STATIC_ASSERT(sizeof(MdStripEncoder) == 12, "strip encoder record is three words");
#endif

/* ------------------------------------------------------------------------------------
 * EXIF utilities: the image library's EXIF handle, opened on a JPEG stream and written
 * back into it when destroyed. Its words 0 to 8 mean what they mean in MEXIF_HANDLE, so
 * that MdExifSetFieldData serves both handles for EXIF tag numbers, 0xFFFF00F8,
 * 0xFFFF00FC and 0xFFFF00F4; every other pseudo id needs an MDEXIF_HANDLE.
 *
 * Pseudo ids on an MDEXIF_HANDLE (a picture travels as a __tag_MBITMAP record):
 * 0xFFFF00F1 the thumbnail as a picture (set: encoded as JPEG at quality 90), 0xFFFF00F2
 * u32 1 when an EXIF record exists, 0xFFFF00F3 {width, height} of the thumbnail (set: the
 * thumbnail is scaled to it), 0xFFFF00F4 thumbnail JPEG bytes (below 65536), 0xFFFF00F5
 * APP2 record 1 as a picture, 0xFFFF00F6 APP2 record 1 bytes, 0xFFFF00F7 extern FPXR data,
 * 0xFFFF00F9 the FF EA trailer data as a picture, 0xFFFF00FA the trailer record's field,
 * 0xFFFF00FB APP2 record 2 bytes. Null data or a size of 0 removes a field.
 * ---------------------------------------------------------------------------------- */

#define MDEXIF_APP2_SLOTS 10

typedef struct MdExifApp2Slot {
    uint8_t* data;        /* owned */
    uint32_t size;
    uint32_t recordBytes; /* computed when writing */
    uint32_t capacity;    /* the largest size held: space kept for the record in the file */
    uint32_t recordId;
} MdExifApp2Slot;

typedef struct MDEXIF_HANDLE {
    ZOLN_CMgr* manager;         /* 0: for the codec calls */
    ExifInfo* info;             /* 1: owned, or null */
    ExtExifInfo* trailer;       /* 2: owned, or null */
    uint8_t* thumbnail;         /* 3: owned JPEG bytes, or null */
    uint32_t thumbnailSize;     /* 4 */
    uint32_t thumbnailWidth;    /* 5 */
    uint32_t thumbnailHeight;   /* 6 */
    uint32_t exifModified;      /* 7 */
    uint32_t thumbnailModified; /* 8 */
    uint32_t trailerModified;   /* 9 */
    MStream* stream;            /* 10: the stream opened on, not owned */
    uint8_t* externData;        /* 11: owned, or null */
    uint32_t externSize;        /* 12 */
    MdExifApp2Slot slots[MDEXIF_APP2_SLOTS]; /* 13..62 */
    uint32_t slotCount;         /* 63 */
} MDEXIF_HANDLE;

#if UINTPTR_MAX == 0xFFFFFFFFu
TAZENDO_STATIC_ASSERT(sizeof(MDEXIF_HANDLE) == 256, "the image library's EXIF handle is 64 words on 32-bit ARM");
#endif

MdResult MdExifCreate(ZOLN_CMgr* manager, MStream* stream, MDEXIF_HANDLE** out);
/* Writes back what was modified (EXIF block, APP2 records, trailer), then frees the
 * handle; the first failing write's code, or 0. */
MdResult MdExifDestroy(MDEXIF_HANDLE* handle);
MdResult MdExifGetFieldData(MDEXIF_HANDLE* handle, uint32_t id, void* buffer, int32_t* size);
/* handle: an MDEXIF_HANDLE or, for the ids both handles share, an MEXIF_HANDLE. */
MdResult MdExifSetFieldData(void* handle, uint32_t id, const void* data, int32_t size);
MdResult MdGetExifFieldData(ZOLN_CMgr* manager, MStream* stream, const uint32_t* ids, void** buffers,
                            int32_t* sizes, int32_t count);
MdResult MdExifFindApp2Slot(MDEXIF_HANDLE* handle, uint32_t* index, uint32_t recordId);

/* ------------------------------------------------------------------------------------
 * Image utilities: stepwise loading. Start prepares a JPEG decode into the bitmap and
 * tells the number of bands; each step decodes the next band of 16 output rows; End
 * completes the bitmap and frees the context. A failing step ends the load itself,
 * except a step after the last band, which answers 5 and leaves the context for End.
 * ---------------------------------------------------------------------------------- */

typedef struct MdBitmapLoadContext MdBitmapLoadContext;

/* Divisor 1, 2, 4 or 8: the largest reduction tried for the two-stage working bitmap;
 * resize mode 0..2. U and V tables: 256 signed offsets each, added to the chroma by the
 * co-sited luma value on the dither path. *out is null on every failure. */
MdResult MdBitmapLoadStartInternal(ZOLN_CMgr* manager, MStream* stream, uint32_t fileFormat, __tag_MBITMAP* bitmap,
                                   int32_t divisor, uint32_t resizeMode, MdBitmapLoadContext** out, int32_t* bands,
                                   uint32_t dither, uint32_t twoStage, uint32_t privateCopy, const int32_t* uTable,
                                   const int32_t* vTable, uint32_t colorimetryFlag);
/* Two-stage and private copy, no dither. */
MdResult MdBitmapLoadStart(ZOLN_CMgr* manager, MStream* stream, uint32_t fileFormat, __tag_MBITMAP* bitmap,
                           int32_t divisor, uint32_t resizeMode, MdBitmapLoadContext** out, int32_t* bands);
/* Straight into the bitmap, with dither for an RGB565 bitmap when asked. */
MdResult MdBitmapLoadStartEx(ZOLN_CMgr* manager, MStream* stream, uint32_t fileFormat, __tag_MBITMAP* bitmap,
                             int32_t divisor, uint32_t resizeMode, MdBitmapLoadContext** out, int32_t* bands,
                             uint32_t dither);
MdResult MdBitmapLoadStartExWithUVOffsetTable(ZOLN_CMgr* manager, MStream* stream, uint32_t fileFormat,
                                              __tag_MBITMAP* bitmap, int32_t divisor, uint32_t resizeMode,
                                              MdBitmapLoadContext** out, int32_t* bands, uint32_t dither,
                                              const int32_t* uTable, const int32_t* vTable);
MdResult MdBitmapLoadDoStep(MdBitmapLoadContext* context);
MdResult MdBitmapLoadEnd(MdBitmapLoadContext* context);
/* A JPEG into an RGB565 bitmap with dither, stepwise in one call; anything else as
 * MdBitmapLoad. Not narrowed. */
MdResult MdBitmapLoadEx(ZOLN_CMgr* manager, MStream* stream, uint32_t fileFormat, __tag_MBITMAP* bitmap,
                        uint32_t dither);
MdResult MdBitmapLoadEx2(ZOLN_CMgr* manager, const char* path, uint32_t fileFormat, __tag_MBITMAP* bitmap,
                         uint32_t dither);
/* destination[i * dstep] = clamp(destination[i * dstep] + table[source[i * sstep]]). */
MdResult MdApplyOffsetTableRow(uint8_t* destination, const uint8_t* source, const int32_t table[256], int32_t count,
                               int32_t width, int32_t destinationStep, int32_t sourceStep);

/* ------------------------------------------------------------------------------------
 * Image utilities: a JPEG file resized to a size within a byte budget, the quality found
 * by trial (never below 40). Results narrowed to 2, 4, 3, 4097, 4104, 4101, 4102, 4103.
 * ---------------------------------------------------------------------------------- */

uint32_t MdUtilIsQualityAbove39(uint32_t quality);
/* Budget below 1: one encode at quality 90. The destination file is replaced only by a
 * result that fits; the source may be the destination. */
MdResult MdFileResize(ZOLN_CMgr* manager, const char* sourcePath, int32_t width, int32_t height, int32_t budget,
                      const char* destinationPath);
MdResult MdFileResizeStream(ZOLN_CMgr* manager, MStream* source, int32_t width, int32_t height, int32_t budget,
                            MStream* destination);
MdResult MdFileResizeInternal(ZOLN_CMgr* manager, MStream* source, MStream* destination, int32_t width,
                              int32_t height, int32_t budget);
MdResult MdFileScaleToSize(ZOLN_CMgr* manager, MStream* source, MStream* destination, int32_t width, int32_t height,
                           uint32_t quality);
/* Decodes at (width / x divisor) x (height / y divisor) once and encodes at qualities
 * falling by 10 from the start until size x divisors fits the budget; the destination
 * (may be null) gets the fitting result; *finalQuality the last quality tried. */
MdResult MdFileReencodeToSize(ZOLN_CMgr* manager, MStream* source, MStream* destination, int32_t width,
                              int32_t height, int32_t budget, int32_t xDivisor, int32_t yDivisor,
                              uint32_t startQuality, uint32_t* finalQuality);
/* The whole source from its start to the destination's position: 0, 4, 4102 for a read
 * that moves nothing, 4103 for such a write. */
MdResult MdUtilCopyStream(MStream* source, MStream* destination);

/* ------------------------------------------------------------------------------------
 * Image utilities: pictures with transparency blended over a bitmap. RGBA sources are
 * 0x37000777 (bytes B, G, R, A); targets 0x16000777, 0x16001777, 0x15000454, 0x15001454.
 * ---------------------------------------------------------------------------------- */

MdResult MdBitmapLoadWithTransColor(ZOLN_CMgr* manager, MStream* stream, uint32_t fileFormat, __tag_MBITMAP* bitmap);
MdResult MdBitmapLoadWithTransColor2(ZOLN_CMgr* manager, const char* path, uint32_t fileFormat,
                                     __tag_MBITMAP* bitmap);
MdResult MdDecodeScanlinesTrans(MCodec* codec, int32_t passes, uint32_t rowWise, int32_t width, int32_t height,
                                __tag_MBITMAP* bitmap, int32_t x, int32_t y, uint32_t blend, uint32_t decodeColour);
MdResult MdBlendRGBA8888Line(int32_t pixels, uint8_t* destination, uint32_t destinationFormat, const uint8_t* source,
                             uint32_t sourceFormat);
/* Order 0: bytes B, G, R (or red in the high bits); order 1: R, G, B (blue high). */
MdResult MdBlendRGBA8888LineToRGB888(int32_t pixels, const uint8_t* source, uint8_t* destination, uint32_t order);
MdResult MdBlendRGBA8888LineTo565(int32_t pixels, const uint8_t* source, uint8_t* destination, uint32_t order);
MdResult MdBlendRGBA8888Rows(int32_t pixels, int32_t rows, uint8_t* destination, uint32_t destinationFormat,
                             int32_t destinationPitch, const uint8_t* source, uint32_t sourceFormat,
                             int32_t sourcePitch);
MdResult MdUtilsImgIsTransparent(ZOLN_CMgr* manager, MStream* stream, uint32_t* result);
MdResult MdUtilsImgGetFileInfo(ZOLN_CMgr* manager, MStream* stream, uint32_t* fileType, uint32_t size[2],
                               uint32_t* kind, uint32_t* bitsPerPixel);

/* ------------------------------------------------------------------------------------
 * Image utilities: cropped loads, JPEG cropping and the band decoder.
 * ---------------------------------------------------------------------------------- */

/* A rectangle of the picture (whose size the caller gives) into an RGB bitmap. For a
 * JPEG with all four coordinates odd, left and right move one column left. */
MdResult MdBitmapLoadFilewithCrop(ZOLN_CMgr* manager, MStream* stream, int32_t pictureWidth, int32_t pictureHeight,
                                  __tag_rect* rectangle, __tag_MBITMAP* bitmap);
MdResult MdBitmapLoadFilewithCrop2(ZOLN_CMgr* manager, const char* path, int32_t pictureWidth,
                                   int32_t pictureHeight, __tag_rect* rectangle, __tag_MBITMAP* bitmap);
MdResult MdBitmapLoadWithCropInternal(ZOLN_CMgr* manager, MStream* stream, int32_t pictureWidth,
                                      int32_t pictureHeight, __tag_rect* rectangle, __tag_MBITMAP* bitmap);
/* A rectangle of a JPEG into a new file (output format 2 JPEG at quality 90, 1 BMP, 8
 * PNG). With all four coordinates odd, right and bottom move one in. */
MdResult MdBitmapJpgFileCrop(ZOLN_CMgr* manager, MStream* source, int32_t pictureWidth, int32_t pictureHeight,
                             __tag_rect* rectangle, uint32_t outputFormat, MStream* destination);
/* The destination file is replaced only by a complete result. */
MdResult MdBitmapJpgFileCrop2(ZOLN_CMgr* manager, const char* sourcePath, int32_t pictureWidth,
                              int32_t pictureHeight, __tag_rect* rectangle, uint32_t outputFormat,
                              const char* destinationPath);

/* Band decoder: a JPEG handed out band by band at an output size. */
typedef struct MdBandDecoder {
    MCodec* codec;
    MStream* stream;
    int32_t width, height;               /* output size */
    int32_t pictureWidth, pictureHeight;
    uint32_t pixelFormat;                /* NewColorID of the bands */
    int32_t rowsDone;
    int32_t position;                    /* of the stream at creation */
} MdBandDecoder;
MdResult MdDecoder_Create(ZOLN_CMgr* manager, MStream* stream, uint32_t fileFormat, int32_t size[2],
                          uint32_t pixelFormat, MdBandDecoder** out);
/* The next band.height rows (cut to what is left) into the band. */
MdResult MdDecoder_Scanlines(MdBandDecoder* decoder, __tag_MBITMAP* band);
MdResult MdDecoder_Destroy(MdBandDecoder* decoder);
/* A whole picture (file format 0: found from the stream) through the image decoder
 * object, in the bitmap's colour and size; a bitmap without size takes the picture's, one
 * without planes is allocated (and freed again on failure). */
MdResult MdUtilsLoad(ZOLN_CMgr* manager, MStream* stream, uint32_t fileFormat, __tag_MBITMAP* bitmap);
MdResult MdUtilsLoad2(ZOLN_CMgr* manager, const char* path, uint32_t fileFormat, __tag_MBITMAP* bitmap);

#if UINTPTR_MAX == 0xFFFFFFFFu
TAZENDO_STATIC_ASSERT(sizeof(MdBandDecoder) == 36, "band decoder record is nine words on 32-bit ARM");
#endif

/* ------------------------------------------------------------------------------------
 * Drawing utilities: colour fills, colour-keyed masks, one colour to Y, U, V, the logo.
 * A colour word holds red in bits 0-7, green in 8-15, blue in 16-23. Masks are 0x64000000
 * bitmaps in the filled bitmap's coordinates: 0 paints fully, 255 leaves the pixel.
 * Opacity is a percentage, 0..100.
 * ---------------------------------------------------------------------------------- */

MdResult MdBitmapFillColor(ZOLN_CMgr* manager, __tag_MBITMAP* bitmap, uint32_t colour, __tag_rect* rect,
                           __tag_MBITMAP* mask, uint32_t opacity);
/* Opaque fill: the three values in the pixel's memory order (16-bit pixels: high, middle
 * and low field), 255 in the fourth byte of 32-bit pixels. */
MdResult MdBitmapFillRect(__tag_MBITMAP* bitmap, uint8_t first, uint8_t second, uint8_t third, __tag_rect* rect);
/* Mask from a 0x16000777 picture: colour B gives 255, colour A 0, others by the first
 * channel in which the two differ. */
MdResult MdGetMaskBuffer(__tag_MBITMAP* picture, uint32_t colourA, uint32_t colourB, __tag_MBITMAP* mask);
/* Studio-swing (as 0x50000811) and full-swing (as 0x50001811) BT.601. */
MdResult MdUtilRGB2YUV(ZOLN_CMgr* manager, uint32_t red, uint32_t green, uint32_t blue, uint32_t* y, uint32_t* u,
                       uint32_t* v);
MdResult MdUtilRGB2YUV_YCbCr(ZOLN_CMgr* manager, uint32_t red, uint32_t green, uint32_t blue, uint32_t* y,
                             uint32_t* u, uint32_t* v);
MdResult MdUtilRGB2YUVInternal(ZOLN_CMgr* manager, uint32_t red, uint32_t green, uint32_t blue, uint32_t* y,
                               uint32_t* u, uint32_t* v, uint32_t fullSwing);
/* Draws the 60 x 18 logo with its box's corner at (x, y), moved inside the bitmap. */
MdResult MdUtilsAddLogo(__tag_MBITMAP* bitmap, int32_t x, int32_t y);
MdResult MdUtilsGetLogoSize(uint32_t* width, uint32_t* height);
MdResult MdUtilAddLogoEx(__tag_MBITMAP* bitmap);

/* ------------------------------------------------------------------------------------
 * Bitmap source: decoder component 0x81001008 (class decoder, subtype 10, priority 3) whose
 * "file" is a __tag_MBITMAP given to open instead of a stream. Property 0x1006 sets the crop
 * it copies, 0x1901 an array of sizeof(__tag_MBITMAP)-byte records holding the picture as
 * equal horizontal strips (same format and width, planes given, a count dividing the
 * height). Its only output size is the bitmap's own.
 * ---------------------------------------------------------------------------------- */

int32_t MDecoder_MBitmapCreate(ZOLN_CMgr* manager, void** out);
MdResult MBitmapDec_Open(MCodecComponent component, __tag_MBITMAP* bitmap);
/* Copies the crop into the planes; the first-line and line-count arguments are not written. */
MdResult MBitmapDec_Scanlines(MCodecComponent component, uint8_t* planes[3], int32_t pitches[3], int32_t* firstLine,
                              int32_t* lineCount);

/* ------------------------------------------------------------------------------------
 * Virtual memory manager: blocks by size and priority (0..4), at most a maximum of bytes
 * resident; unlocked blocks go to swap files vmm_<n>.tmp in the storage folder when room
 * is needed (created anew, owner-only; a name already taken is passed over) and come back
 * when locked. Unlocking with `modified` drops the swap copy.
 * ---------------------------------------------------------------------------------- */

typedef struct VMM VMM;
typedef struct VMMBlock VMMBlock;
/* Asked for room when a lock finds too little: (0, bytes wanted, user data); an answer
 * other than 0 becomes the lock's result, 0 lets it try once more. */
typedef uint32_t (*VMM_NotifyFn)(uint32_t code, uint32_t bytesWanted, void* user);

MdResult VMM_Create(MMemMgr pool, VMM** out);
/* Frees every block and removes its swap file. */
void VMM_Destroy(VMM* vmm);
MdResult VMM_SetMaxMem(VMM* vmm, uint32_t bytes);
MdResult VMM_SetStoragePath(VMM* vmm, const char* path);
MdResult VMM_SetStorageSpace(VMM* vmm, uint32_t bytes);
uint32_t VMM_IsSetStorageSpace(VMM* vmm);
MdResult VMM_SetNotify(VMM* vmm, VMM_NotifyFn notify, void* user);
MdResult VMM_Alloc(VMM* vmm, uint32_t size, uint32_t priority, VMMBlock** out);
MdResult VMM_Lock(VMM* vmm, VMMBlock* block, void** address);
/* As VMM_Lock without reading a swapped block back: its contents are undefined. */
MdResult VMM_Lock2(VMM* vmm, VMMBlock* block, void** address);
MdResult VMM_Unlock(VMM* vmm, VMMBlock* block, uint32_t modified);
MdResult VMM_Free(VMM* vmm, VMMBlock* block);
MdResult VMM_SetPriority(VMM* vmm, VMMBlock* block, uint32_t priority);
/* {maximum, storage space, resident bytes, swapped bytes, bytes locked and resident}. */
MdResult VMM_GetInfo(VMM* vmm, uint32_t info[5]);
MdResult VMM_ReadWriteReset(VMM* vmm);
MdResult VMM_ReadWriteGetBytes(VMM* vmm, uint32_t* read, uint32_t* written);
MdResult VMM_ReadWriteGetTotalBytes(VMM* vmm, uint32_t* read, uint32_t* written);

/* ------------------------------------------------------------------------------------
 * Image decoder and encoder objects, speaking NewColorID. JPEG files (format 2) and
 * bitmaps in memory (format 4096: the "stream" is the __tag_MBITMAP) are decoded with
 * crop (0x100A, in output pixels), output size (0x1007), output colour (3), rotation
 * (0x100C: 0, 90, 180, 270 clockwise) and mirror (0x100D: 1 left to right, 2 top to
 * bottom); other file types through a codec object, colour ids translated.
 *
 * MIDec_Scanlines: the planes receive output rows from the crop's top + *firstLine (the
 * crop's top when *lineCount is the crop's height), *lineCount of them at most, starting
 * at the crop's left column; *lineCount returns the rows delivered. For other file types
 * it is one band of the codec object, and property 0x1306 (a __tag_MBITMAP record) turns
 * on the expansion of each row's palette indices into that bitmap.
 * ---------------------------------------------------------------------------------- */

typedef struct MIDec MIDec;
typedef struct MIEnc MIEnc;

MdResult MIDec_Create(ZOLN_CMgr* manager, MStream* stream, uint32_t fileFormat, MIDec** out);
MdResult MIDec_CreateEx(ZOLN_CMgr* manager, MStream* stream, uint32_t fileFormat, uint32_t value,
                        const uint32_t* skipIds, int32_t skipCount, MIDec** out);
MdResult MIDec_CreateWithFileName(ZOLN_CMgr* manager, MStream* stream, const char* fileName, uint32_t fileFormat,
                                  MIDec** out);
MdResult MIDec_CreateExWithFileName(ZOLN_CMgr* manager, MStream* stream, const char* fileName, uint32_t fileFormat,
                                    uint32_t value, const uint32_t* skipIds, int32_t skipCount, MIDec** out);
/* Over an opened component the caller made and keeps. */
MdResult MIDec_CreateWithCodec(ZOLN_CMgr* manager, uint32_t fileFormat, MCodecComponent component, MIDec** out);
MdResult MIDec_GetProp(MIDec* decoder, uint32_t id, void* buffer, int32_t size);
MdResult MIDec_SetProp(MIDec* decoder, uint32_t id, void* buffer, int32_t size);
MdResult MIDec_Scanlines(MIDec* decoder, uint8_t* planes[3], int32_t pitches[3], int32_t* firstLine,
                         int32_t* lineCount);
MdResult MIDec_Destroy(MIDec* decoder);

/* Encodes pictures of the given colour (converted into the encoder's); quality 80. */
MdResult MIEnc_Create(ZOLN_CMgr* manager, MStream* stream, uint32_t fileFormat, int32_t width, int32_t height,
                      uint32_t colour, MIEnc** out);
/* Always 3. */
MdResult MIEnc_CreateEx(ZOLN_CMgr* manager, MStream* stream, uint32_t fileFormat, int32_t width, int32_t height,
                        uint32_t colour, uint32_t value, MIEnc** out);
MdResult MIEnc_GetProp(MIEnc* encoder, uint32_t id, void* buffer, int32_t size);
MdResult MIEnc_SetProp(MIEnc* encoder, uint32_t id, void* buffer, int32_t size);
MdResult MIEnc_Scanlines(MIEnc* encoder, uint8_t* planes[3], int32_t pitches[3], int32_t* lineCount);
MdResult MIEnc_Destroy(MIEnc* encoder);

#ifdef __cplusplus
}
#endif

#endif
