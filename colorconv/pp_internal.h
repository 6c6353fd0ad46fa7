// Records of the post-processor shared by its build, processing, fixed converters and
// conversion loops. Private to colorconv/.
#ifndef TAZENDO_COLORCONV_PP_INTERNAL_H
#define TAZENDO_COLORCONV_PP_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include "colorconv/codegen/emit_context.h"
#include "colorconv/colorconv.h"
#include "platform/platform.h"

// Internal format codes (see MPPDecodeColorSpace).
enum : uint32_t {
    kFmtRgb = 256,
    kFmtPacked422First = 512,  // 512..515, second series 528..531
    kFmtPacked444First = 576,  // 576..579
    kFmtGrey = 640,
    kFmtPlanarSwapGeneral = 768,
    kFmtI420Swap = 769,
    kFmtPlanarGeneral = 1024,
    kFmtI420 = 1025,
    kFmtYV12Alt = 1026,  // planar, chroma full width, half height
    kFmtI422 = 1027,
    kFmtI444 = 1028,
    kFmtNV21 = 0x70000002u,  // two-plane 4:2:0, V first
    kFmtNV12 = 0x70000003u,  // two-plane 4:2:0, U first
    kFmtTwoPlane422A = 0x70000004u,
    kFmtTwoPlane422B = 0x70000005u,
    kFmtYYUV = 0x70000008u,
    kFmtYUVX = 0x70000009u
};

// Colorimetry words {matrix << 16 | range}.
enum : uint32_t {
    kCw601Studio = 0x10001u,
    kCw601Full = 0x10002u,
    kCw709Studio = 0x20001u,
    kCw709Full = 0x20002u
};

struct MPPDecodedFormat {
    uint32_t code;
    int32_t width;
    int32_t height;
    uint32_t word4;       // RGB: bits per pixel; palette: bits per index; YUV: colorimetry
    uint32_t word5to7[3]; // RGB: blue, green, red masks; YUV: 1, hSub, hSub
    uint32_t word8;       // YUV: 1
    uintptr_t word9;      // YUV: vSub; palette: palette pointer
    uint32_t word10;      // YUV: vSub
};

struct MPPFormatInfo {
    uint32_t code;
    int32_t sampleBytes[3];  // signed; destination negated when mirrored left to right
    int32_t pitch[3];        // written at processing time
    uint8_t* plane[3];       // written at processing time
    uint32_t packed;
    uint32_t planar;
    uint32_t planeCount;     // 1 or 3
    uint32_t offsetY, offsetU, offsetV;
    uint32_t bits;
};

struct MPPPlaneLayout {
    uint32_t hSub[3];
    uint32_t vSub[3];
};

struct MPPRect {
    int32_t x0, y0, x1, y1;
};

struct MPPEngine {
    uint32_t fixedConverter;
    MPPConverterFn convert;
    int32_t srcCropX, srcCropY;
    int32_t dstOriginX, dstOriginY;  // as placed, destination orientation
    uint32_t perfMode;
    int32_t srcWidth, srcHeight;
    int32_t dstWidth, dstHeight;
    uint32_t orientation;
    uint32_t resizeMethod;
    MPPFormatInfo src;
    MPPFormatInfo dst;
    uint32_t dstSampleSize[3];  // unsigned sample sizes of the destination planes
    MPPPlaneLayout dstLayout;   // destination orientation
    MCodeBlock* codeBlock;      // the loop of a compiled converter, or null
    uint32_t transpose, mirrorLR, mirrorUD;
    uint32_t stepX, stepY, invStepX, invStepY;
    int32_t originX, originY;   // destination origin in source orientation
    int32_t cropX, cropY;
    MPPRect srcRect;
    MPPRect dstSpan;
    uint32_t dither;
    uint32_t alpha;
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(MPPEngine) == 78 * 4, "the engine is 78 words on 32-bit ARM");
static_assert(sizeof(MPPFormatInfo) == 17 * 4, "format info is 17 words on 32-bit ARM");
#endif

struct MPPHandle {
    uint32_t blockMode;     // as the caller gave it
    MPPEngine* engine[3];   // block modes 1, 2, 3 of a block-mode-256 handle
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(MPPHandle) == 16, "the handle is four words on 32-bit ARM");
#endif

// Family pairs.
enum : uint32_t { kYuvToYuv = 0, kYuvToRgb = 1, kRgbToRgb = 2, kRgbToYuv = 3 };

// Channel sizes and lowest-bit positions of one RGB side, in the order red, green, blue.
struct MPPChannels {
    uint32_t size[3];
    uint32_t pos[3];
    uint32_t mask[3];
};

// Everything one engine build decides; the loop compilers read it.
struct MPPBuildContext {
    uint32_t tableSize;
    uint8_t* table;
    uint32_t tableCbIndex, tableCrIndex, tableYIndex;
    uint32_t yuvAdjust;
    uint32_t rgb8Channels;
    uint32_t familyPair;
    uint32_t halfStep, unitStep;
    uint32_t filter, filterPlane1, filterPlane2;
    uint32_t blockMode;
    uint32_t perfFour;
    uint32_t noReduce;
    uint32_t perfLevel;
    // The compiler words: the emission context every emitter appends through, the
    // generated function's frame size (below 256) and its slot offsets.
    MDynEmitContext emit;
    uint32_t frameSize;
    MPPFrameSlots slots;
    MPPPlaneLayout srcLayout;
    MPPChannels srcChannels;
    MPPPlaneLayout dstLayout;  // loop orientation (exchanged when transposing)
    MPPChannels dstChannels;
    MPPDecodedFormat dstDecoded;
    MPPDecodedFormat srcDecoded;
    MPPParams params;          // adjustments clamped, crop and origin as adjusted
    uint32_t upX, upY;
    uint32_t paletteBits;
    const uint32_t* palette;
    MPPEngine eng;             // the engine fields the build fills
};

// Result of the converter choice, for build reports.
enum MPPConverterKind : uint32_t {
    kConvNone = 0,
    kConvFixedFirst = 1,  // + MPPFixedId
    kConvAnyToAny2x2 = 32,
    kConvAnyToRGB2x2Stretch,
    kConvAnyToYUV4x4Stretch,
    kConvAnyToAnyFix,
    kConvAnyToAny,         // general loop, 1 x 1
    kConvAnyToAnyStretch   // general loop, 2 x 2
};

enum MPPFixedId : uint32_t {
    kMC_I420_RGB565 = 0,
    kMC_I420_RGB565_NoResample,
    kMC_RGB888_RGB565__Dither4X4,
    kMC_RGB888_RGB565__Dither4X4_NoResample,
    kMC_YYUV_RGB565_NoResample,
    kMC_I420_NV21_NoResampleRotate,
    kMC_I420_NV12_NoResample,
    kMC_I420_NV12_NoResample_90,
    kMC_I420_NV12_Resample,
    kMC_I420_NV12_Resample_90,
    kMC_I420_NV12_Resample_270,
    kMC_I420_Bilinear,
    kMC_I420_Bilinear_90,
    kMC_I420_Bilinear_270,
    kFixedCount
};

// The fixed converters by id; the portable functions first, faster forms may replace them.
struct MPPFixedConverters {
    MPPConverterFn fn[kFixedCount];
};
const MPPFixedConverters& MPPActiveFixedConverters();

// Loop compilers: each fills eng.convert and eng.codeBlock of the context, or answers a
// non-zero result (-1 code memory not mapped, -2 not locked, 1 no body for the pair).
struct MPPLoopCompilers {
    int32_t (*anyToAny2x2)(MPPBuildContext*);
    int32_t (*anyToRGB2x2Stretch)(MPPBuildContext*);
    int32_t (*anyToYUV4x4Stretch)(MPPBuildContext*);
    int32_t (*anyToAnyFix)(MPPBuildContext*);
    int32_t (*anyToAnyNxM)(MPPBuildContext*, uint32_t rowsPerBlock, uint32_t columnsPerBlock);
};
// The portable compilers, whose loops run as ordinary functions on every target.
const MPPLoopCompilers& MPPPortableLoopCompilers();
// The same without the faster forms: every loop in its general form (the twin of the
// faster forms in the tests).
const MPPLoopCompilers& MPPReferenceLoopCompilers();
// The compilers the engine build uses on this target.
const MPPLoopCompilers& MPPActiveLoopCompilers();

// Pixel formats, plane layouts and masks.
int32_t MPPDecodeColorSpace(MPPDecodedFormat* out, const MPPImageDesc* desc);
void MPPNormalizeFormat(const MPPDecodedFormat* decoded, MPPFormatInfo* info);
int32_t MPPSetPlaneLayout(const MPPDecodedFormat* decoded, MPPFormatInfo* info, MPPPlaneLayout* layout);
uint32_t MGetMaskSize(uint32_t mask);
uint32_t MGetMaskPos(uint32_t mask);
// True for formats with the second packed 4:2:2 series layout (luma pairs exchanged).
inline bool MPPIsSecondSeries(uint32_t code) { return code >= 528 && code <= 531; }
inline bool MPPIsPacked422(uint32_t code) {
    return (code >= 512 && code <= 515) || MPPIsSecondSeries(code);
}
inline bool MPPIsTwoPlane(uint32_t code) { return code >= kFmtNV21 && code <= kFmtTwoPlane422B; }

// Rectangle operations (exclusive x1, y1).
void MSwapRect(MPPRect* r);
void FlipUpDownRect(const MPPRect* frame, MPPRect* r);
void MFlipLeftRightRect(const MPPRect* frame, MPPRect* r);
void MPPClipRect(MPPRect* r, const MPPRect* bounds);

// Build and processing (internal entry points).
struct MPPBuildReport;
int32_t MPPBuildEngine(const MPPImageDesc* dst, const MPPImageDesc* src, const MPPParams* params,
                       const MPPLoopCompilers& compilers, MPPEngine** engine, MPPBuildReport* report);
void MPPFreeEngine(MPPEngine* engine);
// One rectangle with one engine; align > 1 refuses pieces whose edges are not multiples.
int32_t MPProcessEngine(MPPEngine* engine, uint8_t* const dstPlane[3], const MPPRect* rect,
                        const int32_t dstPitch[3], uint8_t* const srcPlane[3],
                        const int32_t srcPitch[3], int32_t align);

#endif
