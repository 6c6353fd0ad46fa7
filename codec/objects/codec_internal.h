// The codec object and what its parts share.
#ifndef TAZENDO_CODEC_OBJECTS_CODEC_INTERNAL_H
#define TAZENDO_CODEC_OBJECTS_CODEC_INTERNAL_H

#include <cstdint>

#include "codec/codec.h"

struct MCodec {
    ZOLN_CMgr* manager;
    MCodecComponent component;
    uint32_t componentId;
    uint32_t isDecoder;
    uint32_t outputColour;
    uint32_t componentColour;
    uint32_t converterSettings[11];
    MPixel outputPixel, componentPixel;
    MCC* converter;
    MMgr* memory;
    uint8_t* bandBuffer;
    uint8_t* bandPlane1;
    uint8_t* bandPlane2;
    int32_t bandPitch[3];
    uint8_t* maskRow;
    int32_t maskRowBytes;
    uint32_t bandCapacity;
    uint32_t componentPlanes, outputPlanes;
    int32_t pictureSize[2];
    int32_t bandSize[2];
    uint32_t componentCrops;
    uint8_t* picturePalette;
    uint8_t* framePalette;
    uint32_t transparentIndex;
    uint32_t frameTransparentIndex, alphaValue, frameTransparent, paletteSent, passCount;
    uint32_t transparencyInfo;
    uint32_t bandReady;
    uint32_t pngTransparent;
    uint32_t alphaSet;
    uint32_t ppDestFormat, ppSourceFormat;
    __tag_rect ppCrop, ppLastCrop, ppSourceCrop, ppDecodeRect;
    uint32_t jpegScale;
    int32_t targetHeight, targetWidth;
    int32_t pictureHeight, pictureWidth;
    uint32_t ppMode;
    uint32_t sourceHSub, sourceVSub, destHSub, destVSub;
    uint32_t sourcePlanes, destPlanes, sourceBits, destBits;
    uint32_t resizeMode;
    uint32_t colorimetry;
    uint32_t colorimetrySet;
    // Source rows kept from one post-processor call for the next.
    uint32_t savedValid;
    __tag_rect savedRect;
    uint32_t savedColour;
    int32_t savedWidth, savedRows;
    int32_t savedPitch[3];
    uint8_t* savedPlanes[3];
    uint32_t fileFormat;
    uint32_t supportTransparency;
    int32_t* uOffsetTable;
    int32_t* vOffsetTable;
    uint32_t fastPreview;
};

namespace tz_codec {

inline const MCodecComponentOps* OpsOf(MCodecComponent c) { return *static_cast<const MCodecComponentOps* const*>(c); }

inline MdResult ComponentGet(MCodec* c, uint32_t id, void* buf, uint32_t size) {
    if (!c->component) return MD_ERR_INVALID;
    return OpsOf(c->component)->getProp(c->component, id, buf, size);
}

inline MdResult ComponentSet(MCodec* c, uint32_t id, void* buf, uint32_t size) {
    if (!c->component) return MD_ERR_STATE;
    return OpsOf(c->component)->setProp(c->component, id, buf, size);
}

inline MdResult ComponentSetRect(MCodec* c, const __tag_rect& r) {
    __tag_rect copy = r;
    return ComponentSet(c, 0x1006, &copy, 16);
}

inline MdResult ComponentGetRect(MCodec* c, __tag_rect* r) { return ComponentGet(c, 0x1006, r, 16); }

inline MdResult ComponentSetSize(MCodec* c, int32_t w, int32_t h) {
    int32_t v[2] = {w, h};
    return ComponentSet(c, 0x1007, v, 8);
}

// Codec index of a file format (0: none).
uint32_t SubtypeOf(uint32_t fileFormat);
// A cleared object from the calling thread's pool with its memory context.
MCodec* NewCodec(ZOLN_CMgr* manager, uint32_t decoder);

inline bool IsYuv(uint32_t id) { return (id >> 28) == 5; }
inline uint32_t WithColorimetry(uint32_t id, uint32_t bits) { return IsYuv(id) ? (id & ~0x3000u) | bits : id; }

// Encoders: the colour the caller's pixels come in (property 0x2002).
MdResult SetEncoderSourceColour(MCodec* c, uint32_t colour);

// Decodes one band in the output colour (through the converter when there is one).
MdResult DecodeBand(MCodec* c, uint8_t* planes[3], int32_t pitches[3], int32_t* firstLine, int32_t* lineCount);
// Lays out the band buffer for a band of `lines` lines when it is not ready.
MdResult PrepareBandBuffer(MCodec* c, int32_t lines);
// Post-processor-mode decoding (the crop of the target picture into the planes).
MdResult DecodePostProcessed(MCodec* c, uint8_t* planes[3], int32_t pitches[3], int32_t* firstLine,
                             int32_t* lineCount);
void ReleaseSavedRows(MCodec* c);

// Plane layout of a band buffer in a component colour: pitches and plane offsets for
// `rows` rows of `width` pixels; 3 for a colour it cannot hold.
struct BandLayout {
    int32_t pitch[3];
    uint64_t offset[3];
    uint64_t bytes;
    uint32_t vSub;  // rows of plane 0 per chroma row
    uint32_t hSub;
    uint32_t bytesPerPixel;
    uint32_t planes;
};
MdResult BandLayoutOf(uint32_t colour, int64_t width, int64_t rows, BandLayout* out);

}  // namespace tz_codec

#endif
