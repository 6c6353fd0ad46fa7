// The encoder context and the routines of its parts: set-up (layout, tables, buffers),
// the bit writer with headers and markers, the MCU pipeline, the MCU index and the strip
// joining.
#ifndef TAZENDO_JPEG_ENCODER_H
#define TAZENDO_JPEG_ENCODER_H

#include <cstdint>

#include "jpeg/decoder.h"
#include "jpeg/frame.h"
#include "jpeg/jpeg.h"
#include "jpeg/kernels/kernels.h"

namespace tz_jpeg {

constexpr int kEncMaxBlocks = 12;          // 4:4:4 with doubled factors
constexpr uint32_t kEncHeadroom = 128;     // bytes behind the buffer a block may run into
constexpr int32_t kEncWorstBlock = 418;    // 27 + 63 x 26 bits, every byte stuffed
// The smallest output buffer: a worst-case block always fits in it with the headroom.
constexpr uint32_t kEncMinBuffer = 1024;
constexpr uint32_t kEncDefaultBuffer = 4096;
constexpr uint32_t kEncMaxBuffer = 1u << 28;
constexpr int32_t kEncMaxSide = 65535;

enum JpgEncLayer : uint32_t {
    kLayerStream = 0,
    kLayerCoefficients = 1,
    kLayerYCbCr = 2,
    kLayerRgb = 3,
};

// {code length, code}; length 0: the symbol has no code.
struct JpgEncCodeEntry {
    uint16_t length;
    uint16_t code;
};

struct JpgEncQuantTable {
    uint16_t q[64];    // natural order
    uint32_t pending;  // still to be written to a DQT segment
};
static_assert(sizeof(JpgEncQuantTable) == 132, "quantisation table record");

// 64 reciprocal scales, then 64 rounding terms, natural order (the forward DCT's table).
struct JpgEncQuantScales {
    uint16_t v[128];
};

struct JpgEncDequantTable {
    int32_t v[64];
};

struct JpgEncHuffTable {
    uint8_t bits[17];      // bits[n]: codes of length n (bits[0] unused)
    uint8_t symbols[256];  // in code order
    uint8_t pad[3];
    uint32_t built;        // codes built; cleared once written to a DHT segment
};
static_assert(sizeof(JpgEncHuffTable) == 280, "Huffman table record");

struct JpgEncComponent {
    const uint8_t* samples;  // first sample (or coefficient) of the current band
    int32_t pitch;
    int32_t width, lines;    // samples per row and rows of the picture (as far as known)
    uint32_t id, index;
    uint32_t H, V;
    uint32_t tq, td, ta;
    const uint16_t* scales;  // JpgEncQuantScales of tq
    int32_t dcPred;
    int32_t lastIndex;
    // Reduced-size copy.
    int32_t rsLinesDone;
    int32_t rsPitch;
    uint8_t* rsPlane;        // where the copy of this component starts
    uint8_t* rsOut;          // the current band's first output line
    uint32_t rowSkip;        // 1: every rebuilt row goes on two lines
    const int32_t* dequant;
};

struct JpgEncBlockRef {
    uint8_t comp;
    uint8_t x, y;  // sample offset within the component's part of the MCU
};

struct JpgEncBitWriter {
    void* stream;
    oqyJpgStreamIoCallback io;
    uint8_t* buf;           // size + kEncHeadroom bytes
    uint32_t size;
    uint32_t flushed;       // bytes handed to the stream so far
    uint8_t* wp;            // the pending byte
    uint32_t bitsUsed;      // bits of the pending byte already written, from the top
    int32_t freeCount;      // bytes left before a flush is due (may dip into the headroom)
    const JpgEncCodeEntry* dc[4];
    const JpgEncCodeEntry* ac[4];
    int32_t se;             // last zigzag position coded
    uint32_t rstCounter;    // 0..7
    uint32_t rstInterval;   // MCUs between restart markers, 0 none
    int32_t rstCountdown;
    bool failed;            // the stream took fewer bytes than given at some flush
};

// Bit position of the next bit, counted from the first byte written to the stream.
inline uint32_t WriterBitPosition(const JpgEncBitWriter* w) {
    return w->bitsUsed + 8u * (static_cast<uint32_t>(w->wp - w->buf) + w->flushed);
}

struct JpgEncIndexRecord {
    uint32_t interval;
    uint32_t entriesPerRow;
    uint32_t entries;
    uint32_t missing;
    uint8_t* block;   // the oqyJpgMcuIndex
    uint32_t size;
};

// Strip-attach trailer: file layout, little-endian.
constexpr uint32_t kTrailerHead = 32;
constexpr uint32_t kTrailerBlocks = 4;     // word 1
constexpr uint32_t kTrailerToCarry = 8;    // word 2
constexpr uint32_t kTrailerPreds = 16;     // i16 per component
constexpr uint32_t kTrailerFirstEnd = 24;  // word 6
constexpr uint32_t kTrailerEnd = 28;       // word 7

struct JpgEncoder {
    JpgMemHooks mem;
    JpgKernels k;
    JpgFdctFn fdct;  // the quality mode's forward transform

    // Creation words.
    void* stream;
    oqyJpgStreamIoCallback io;
    int32_t width, height;
    uint32_t format;
    uint32_t layer;
    uint32_t mode;
    int32_t nc;
    bool headerAtCreate;
    uint32_t doubledBlocks;  // 8 or 12: the source decoder's doubled sampling factors

    // Geometry.
    int32_t hmax, vmax;
    int32_t blocksPerMcu;
    JpgEncBlockRef blocks[kEncMaxBlocks];
    int32_t mcuCol, mcuRow;  // the next MCU
    int32_t fullCols, fullRows, mcusPerRow, mcuRows;
    int32_t linesDone;       // picture lines of the bands encoded so far
    bool bandsClosed;        // a band that was not whole MCU rows ended the picture

    JpgEncComponent* comp;   // 3 records
    JpgEncBitWriter* bw;
    JpgEncCodeEntry* dcCodes;  // 4 x 12
    JpgEncCodeEntry* acCodes;  // 4 x 256
    int16_t* coef;             // one block
    uint8_t* edge;             // 8 x 8 samples of a padded block
    int32_t* work;             // 64 words for the inverse transforms
    JpgEncQuantScales* scales;     // 4
    JpgEncDequantTable* dequant;   // 4
    uint8_t* rgbWork;              // RGB input: one MCU of each component
    uint8_t* region[3];
    JpgEncQuantTable* quant;       // 4
    JpgEncHuffTable* dcHuff;       // 4
    JpgEncHuffTable* acHuff;       // 4

    int32_t quality;
    uint32_t qualityMode;

    // Reduced-size copy: scale index (-1 off) and the caller's planes.
    int32_t rsScale;
    bool rsPlanesSet;

    JpgEncIndexRecord* index;

    // Strip attaching.
    uint32_t attacher;
    uint8_t* trailer;      // this strip's record
    uint8_t* trailerCopy;  // a strip's record being joined
    uint32_t trailerSize;

    // RGB channel pointers of the current band and their common pitch.
    const uint8_t* rgb[3];
    int32_t rgbPitch;

    oqyJpgProgressCallback progress;
    void* progressUser;
    const uint8_t* appSegment;
    uint32_t appSize;
    JpgDecoder* source;

    bool headerWritten, trailerWritten, heightUnknown;
    uint32_t sofOffset;  // stream offset of the frame header's height field
};

// Set-up.
// A new encoder; one made from a decoder or another encoder takes its tables from it.
oqyJpgResult JpgEncInit(JpgEncoder** out, const oqyJpgEncoderCreateInfo* info,
                        JpgDecoder* fromDecoder, const JpgEncoder* fromEncoder,
                        uint32_t huffmanMode);
void JpgEncUninit(JpgEncoder* e);
oqyJpgResult JpgEncSetCompInfo(JpgEncoder* e, int32_t width, int32_t height);
oqyJpgResult JpgEncSetCompInfoWithoutQH(JpgEncoder* e, int32_t width, int32_t height);
void JpgEncSetImageProp(JpgEncoder* e, int32_t width, int32_t height);
oqyJpgResult JpgSetQuality(JpgEncoder* e, int32_t quality);
void JpgEncCreateQuantScale(JpgEncoder* e);
void JpgEncCreateDeQuantScale(JpgEncoder* e);
oqyJpgResult JpgEncRotateDQT(JpgEncoder* e, uint32_t degrees);
oqyJpgResult JpgEncMakeHuffCodes(JpgEncHuffTable* table, JpgEncCodeEntry* codes,
                                 uint32_t entries);
oqyJpgResult JpgEncCreateHuffTable(JpgEncoder* e);
void JpgSetHuffTableData(JpgEncHuffTable* table, const uint8_t* bits, const uint8_t* symbols);
void JpgEncSetStdHuffTables(JpgEncoder* e);
void JpgEncSetClipHuffTables(JpgEncoder* e);
oqyJpgResult JpgEncResizeHuffBuffer(JpgEncoder* e, uint32_t size);
oqyJpgResult JpgEncSetQualityMode(JpgEncoder* e, uint32_t mode);
oqyJpgResult JpgEncSetSamplingMode(JpgEncoder* e, uint32_t mode);
// Buffer size of the creation word: 0 selects the default, small ones are raised.
uint32_t JpgEncBufferSize(uint32_t requested);

// Bit writer, header and markers.
void JpgEncHufInit(JpgEncBitWriter* w, void* stream, oqyJpgStreamIoCallback io);
oqyJpgResult JpgHufFlush(JpgEncBitWriter* w);
void JpgHufDump(JpgEncBitWriter* w, const uint8_t* bytes, uint32_t count);
void JpgEncWriteMarker(JpgEncBitWriter* w, uint32_t code);
// Appends n <= 24 bits of entropy-coded data (stuffing each completed 0xFF).
oqyJpgResult JpgEncPutBits(JpgEncBitWriter* w, uint32_t bits, int n);
// Fills the pending byte with 1-bits (a 0x00 behind a completed 0xFF).
void JpgEncPadByte(JpgEncBitWriter* w);
oqyJpgResult JpgEncWriteHeader(JpgEncoder* e);
void JpgEncRestart(JpgEncoder* e);
oqyJpgResult JpgEncWriteFileTrailer(JpgEncoder* e);
// Padding, EOI (and the strip trailer in attacher mode) and the flushes, whatever the
// trailer-written flag says.
oqyJpgResult JpgEncEndStream(JpgEncoder* e);

// MCU pipeline.
oqyJpgResult JpgEncImage(JpgEncoder* e, int32_t lineCount);
// Points the components at the band's first line of the caller's planes.
oqyJpgResult JpgEncSetBandInput(JpgEncoder* e, uint8_t* const* planes, const int32_t* pitches,
                                int32_t first);
oqyJpgResult JpgEncStreamLayer(JpgEncoder* e, const oqyJpgEncoderWriteRequest* req);
oqyJpgResult JpgEncDataLayer(JpgEncoder* e, const oqyJpgEncoderWriteRequest* req);
oqyJpgResult JpgSetThumbnailBuffer(JpgEncoder* e, const oqyJpgMcuOutput* planes);
// Converts one MCU of RGB input into the work regions.
void JpgEncRGB2YCbCr(JpgEncoder* e, int32_t col, int32_t row);
void JpgEncCSC_RGB565_YUV420_LastMCU(const uint8_t* src, uint8_t* y, uint8_t* cb, uint8_t* cr,
                                     int32_t pitch, int32_t validCols, int32_t validRows);

// MCU index, size rewrite, strips.
oqyJpgResult JpgEncSetIndexInterval(JpgEncoder* e, uint32_t interval);
oqyJpgResult JpgEncSetIndexByMemorySize(JpgEncoder* e, uint32_t budget);
void JpgEncIdxUpdate(JpgEncoder* e);
void JpgEncFreeIndex(JpgEncoder* e);
oqyJpgResult JpgEncReWriteImageSize(JpgEncoder* e, int32_t width, int32_t height);
oqyJpgResult JpgEncSetAttacher(JpgEncoder* e, uint32_t value);
void JpgEncMarkFisrtMCU(JpgEncoder* e, const int16_t* block);
// Before the padding of the last byte: the end position and the final predictors.
void JpgEncRecordStripEnd(JpgEncoder* e);
oqyJpgResult JpgEncoderAttachStreamInternal(JpgEncoder* e, const uint8_t* b, uint32_t length);

// Little-endian fields of the file records.
inline uint32_t GetLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline void PutLe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
inline int16_t GetLe16(const uint8_t* p) {
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
}
inline void PutLe16(uint8_t* p, int32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> 8);
}

}  // namespace tz_jpeg

#endif
