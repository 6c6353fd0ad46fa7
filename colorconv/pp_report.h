// What an engine build decided, for tests and tools: the converter, the block mode, the
// geometry and the lookup table. Private to colorconv/ and its tests.
#ifndef TAZENDO_COLORCONV_PP_REPORT_H
#define TAZENDO_COLORCONV_PP_REPORT_H

#include <cstdint>

#include "colorconv/pp_internal.h"

struct MPPBuildReport {
    int32_t result;
    uint32_t converter;  // MPPConverterKind (kConvFixedFirst + MPPFixedId for fixed ones)
    uint32_t blockMode;
    uint32_t familyPair;
    uint32_t fixedConverter;
    uint32_t filter, unitStep, halfStep, noReduce, yuvAdjust, upX, upY, perfLevel, rgb8Channels;
    uint32_t stepX, stepY, invStepX, invStepY;
    int32_t srcCropX, srcCropY, dstOriginX, dstOriginY;
    int32_t srcWidth, srcHeight, dstWidth, dstHeight;
    MPPRect srcRect, dstSpan;
    uint32_t srcColorimetry, dstColorimetry;
    uint32_t tableSize, tableYIndex, tableCbIndex, tableCrIndex;
    uint32_t frameSize, codeWords, tableWord, loopLabels[3];  // of a generated loop, else 0
    uint8_t table[4352];
};

// MPPCreate with the given loop compilers, filling one report per engine slot built.
int32_t MPPCreateWith(const MPPImageDesc* destination, const MPPImageDesc* source,
                      const MPPParams* params, const MPPLoopCompilers& compilers, MPPHandle** handle,
                      MPPBuildReport reports[3]);

#endif
