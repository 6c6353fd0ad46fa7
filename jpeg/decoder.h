// The decoder context and the routines of its parts: header parsing, sequential MCU
// output with the MCU index, and progressive / multi-scan decoding.
#ifndef TAZENDO_JPEG_DECODER_H
#define TAZENDO_JPEG_DECODER_H

#include <cstdint>

#include "jpeg/frame.h"
#include "jpeg/jpeg.h"
#include "jpeg/kernels/kernels.h"
#include "jpeg/reader.h"

namespace tz_jpeg {

constexpr int kMaxBlocksPerMcu = 48;
constexpr uint32_t kMaxScans = 256;
constexpr uint32_t kMaxHuffTables = 256;
constexpr uint32_t kHuffSpecBytes = 17 + 256;

struct JpgComponent {
    uint8_t* plane;       // output samples (or coefficients)
    int32_t pitch;
    int32_t width, height;
    uint32_t id;
    uint32_t index;       // position in the frame header
    int32_t H, V;
    uint32_t Tq, Td, Ta;
    int32_t dcPred;
    int32_t across, down; // blocks per MCU of this component in the current scan
    int32_t firstBlock;   // of the component within the frame MCU
    int32_t lastIndex;    // zigzag index of the last coefficient stored in the block
    const int32_t* dq;
};

struct JpgBlockRef {
    uint8_t comp;        // index into the scan's component list
    uint8_t frameBlock;  // block index within the frame MCU
    uint16_t x, y;       // sample offset within the component's part of the MCU
};

struct JpgScanGeometry {
    int32_t ns;
    JpgComponent* comps[4];
    int32_t vmax;
    int32_t blocksPerMcu;
    JpgBlockRef blocks[kMaxBlocksPerMcu];
    int32_t mcuHeight;
    int32_t mcusPerRow, mcuRows;
    int32_t fullPerRow, fullRows;
    int32_t col, row;
};

enum class JpgScanProc : uint8_t { kSequential, kDcFirst, kDcRefine, kAcFirst, kAcRefine };

// One scan of a progressive or multi-scan image, with its own reader.
struct JpgScan {
    JpgScanGeometry g;
    JpgComponent copies[4];
    JpgScanProc proc;
    JpgReader reader;
    uint8_t* buf;
    JpgScan* next;
    uint32_t mcusToDecode;
};

struct JpgIndexRecord {
    uint32_t interval;
    uint32_t entriesPerRow;
    uint32_t entries;
    uint32_t toFill;      // 0: complete
    uint32_t bitOffset;   // added to every stored position
    uint32_t size;
    uint8_t* block;
};

struct JpgDecoder {
    JpgMemHooks mem;
    JpgKernels k;
    JpgReader reader;
    uint8_t* readBuf;

    // Frame.
    uint32_t precision;
    int32_t width, height;
    int32_t nf;
    int32_t hmax, vmax;
    int32_t blocksPerMcu;
    int32_t mcusPerRow, mcuRows;
    uint32_t samplingMode;
    uint32_t rgb;
    uint32_t progressive;  // 0 sequential, 1 progressive, 2 multi-scan sequential
    uint32_t tablesPerClass;
    uint32_t restartInterval;
    bool soiSeen, sofSeen, dqtSeen, dhtSeen, sosSeen;
    JpgComponent comp[4];

    uint16_t* rawQuant;   // 4 x 64, natural order
    int32_t* dequant;     // 4 x 64
    int16_t* coef;        // one block
    int32_t* work;        // 64 words
    uint8_t* huffSpec;    // 8 x kHuffSpecBytes: DC 0..3, AC 0..3
    uint16_t* huffTables[kMaxHuffTables];
    uint32_t huffTableCount;

    uint32_t scale;        // 0..3
    bool scaleSet;
    uint32_t linesOut;
    uint32_t outputKind;   // 0 none, 1 coefficients, 2 pixels
    uint32_t state;
    uint32_t formatId;
    oqyJpgProgressCallback progress;
    void* progressUser;

    JpgScanGeometry seq;   // the current sequential scan
    JpgIndexRecord* index;
    JpgIndexRecord* finer;

    // Progressive and multi-scan.
    JpgScan* scans;
    JpgScan* lastScan;
    uint32_t scanCount;
    int16_t* coefRow;
    JpgBlockRef frameBlocks[kMaxBlocksPerMcu];  // comp = frame component index
    int32_t pRow, pCol;    // the decoder's MCU row and column
    bool scansBehind;      // AC scans were passed over at 1/8: rewind before a larger scale
    JpgScan* curScan;      // the scan whose reader a restart uses
};

// Header parsing and set-up.
oqyJpgResult JpgDecReadHeader(JpgDecoder* d);
void JpgDecSetDeQuantScale(JpgDecoder* d, uint32_t table);
oqyJpgResult JpgDecSetHuffTable(JpgDecoder* d, uint32_t table, uint32_t cls);
void JpgDecSetScanGeometry(JpgScanGeometry* g, JpgComponent* const* comps, int32_t ns);

// Restarts: resynchronises the reader of the current scan at a restart marker.
oqyJpgResult JpgDecRestart(JpgDecoder* d);

// Sequential decoding.
oqyJpgResult JpgDecImage(JpgDecoder* d, int32_t lines);
oqyJpgResult JpgDecReadMCUsSequential(JpgDecoder* d, oqyJpgMcuReadRequest* req);
// Before each MCU: records the reader's position in the index entry of the MCU.
void JpgDecIdxUpdate(JpgDecoder* d);
// The sequential scan's next MCU position.
void JpgDecAdvance(JpgDecoder* d);
oqyJpgResult JpgDecBuildIndex(JpgDecoder* d);
oqyJpgResult JpgDecCreateIndex(JpgDecoder* d, JpgIndexRecord** rec, uint32_t interval);
void JpgDecFreeIndex(JpgDecoder* d, JpgIndexRecord** rec);
oqyJpgResult JpgDecSetIndexByMemorySize(JpgDecoder* d, uint32_t bytes);
oqyJpgResult JpgDecSetIndexInfo(JpgDecoder* d, const oqyJpgMcuIndexInfo* info);

// Progressive and multi-scan decoding.
oqyJpgResult JpgDecAddScan(JpgDecoder* d);
oqyJpgResult JpgDecProgressiveSetup(JpgDecoder* d);
oqyJpgResult JpgDecPImage(JpgDecoder* d, int32_t lines);
oqyJpgResult JpgDecPDataLayer(JpgDecoder* d, oqyJpgMcuReadRequest* req);
void JpgDecFreeScans(JpgDecoder* d);
// A scale change to or from 1/8 in the middle of a progressive image.
void JpgDecPScaleChanged(JpgDecoder* d, uint32_t oldScale);

// Writes (8 >> s) x (8 >> s) samples of 128.
void JpgDecStuff(uint8_t* out, uint32_t step, int32_t pitch, uint32_t s);

}  // namespace tz_jpeg

#endif
