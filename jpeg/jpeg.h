/*
 * JPEG codec: a baseline, extended-Huffman and progressive decoder (the oqyJpgDecoder
 * family) over the platform base's streams and memory. Every handle keeps its own state;
 * independent handles may be used from different threads at once.
 *
 * Words and properties that carry an address are pointer-sized: on 32-bit ARM the
 * records below have the sizes the interface was defined with (36 bytes of creation
 * words, 8-byte pointer properties); elsewhere use sizeof.
 */
#ifndef TAZENDO_JPEG_JPEG_H
#define TAZENDO_JPEG_JPEG_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Result of every codec operation. */
typedef uint32_t oqyJpgResult;

#define OQY_JPG_OK 0x0000u
#define OQY_JPG_ERR_INVALID_ARG 0x8001u   /* null handle or buffer, bad size or value */
#define OQY_JPG_ERR_NO_MEMORY 0x8002u
#define OQY_JPG_ERR_COEF_RANGE 0x8004u    /* entropy data ran out inside a block */
#define OQY_JPG_ERR_UNSUPPORTED 0x8008u
#define OQY_JPG_ERR_CORRUPT 0x8010u       /* corrupt or incomplete data, or out of order */
#define OQY_JPG_ERR_SHORT_WRITE 0x8020u
#define OQY_JPG_ERR_NO_INDEX 0x8040u
#define OQY_JPG_ERR_ABORTED 0x8FFFu       /* the progress callback asked to stop */

/* Memory hooks: the free callback takes back the pointer the allocation callback gave. */
typedef void* (*oqyJpgAllocCallback)(uint32_t size, void* userData);
typedef void (*oqyJpgFreeCallback)(void* block, void* userData);

/* Stream hook. Operations: 0 read {buffer, count}, 1 write {buffer, count}, 2 flush (no
 * arguments), 3 seek {origin, offset} (0 start, 1 end, 2 current), 4 tell (no arguments).
 * Read and write answer byte counts, seek 0 on success, tell the position. */
#define OQY_JPG_IO_READ 0
#define OQY_JPG_IO_WRITE 1
#define OQY_JPG_IO_FLUSH 2
#define OQY_JPG_IO_SEEK 3
#define OQY_JPG_IO_TELL 4
typedef int32_t (*oqyJpgStreamIoCallback)(int32_t operation, void* stream, uintptr_t* args);

/* Called after finished MCU rows with a percentage; non-zero stops the call (0x8FFF). */
typedef int32_t (*oqyJpgProgressCallback)(int32_t percent, void* userData);

/* Sampling modes shared by the decoder and the encoder. */
typedef uint32_t oqyJpgSamplingMode;
#define OQY_JPG_SAMPLING_420 0u
#define OQY_JPG_SAMPLING_422 1u  /* chroma halved horizontally */
#define OQY_JPG_SAMPLING_440 2u  /* chroma halved vertically */
#define OQY_JPG_SAMPLING_444 3u
#define OQY_JPG_SAMPLING_GREY 4u
#define OQY_JPG_SAMPLING_OTHER 5u /* a sampling factor above 2 */

/* Planar layout ids the decoder records for its output. */
typedef uint32_t oqyJpgFormatId;
#define OQY_JPG_FORMAT_GREY 0u
#define OQY_JPG_FORMAT_YUV420 1u
#define OQY_JPG_FORMAT_YUV422 2u
#define OQY_JPG_FORMAT_YUV440 3u
#define OQY_JPG_FORMAT_YUV444 4u
#define OQY_JPG_FORMAT_YUV_OTHER 18u

/* Creation words of a decoder (nine words). */
typedef struct oqyJpgDecoderCreateInfo {
    void* stream;            /* an MStream, or a token the stream hook understands */
    int32_t mcuIndexInterval; /* MCUs along a row per index entry; 0 = no index */
    uint32_t readBufferSize; /* bytes; 0 selects 4096 (at least 1024 is used) */
    uint32_t reserved3;
    uint32_t reserved4;
    void* memUserData;
    oqyJpgAllocCallback alloc; /* 0 = platform heap */
    oqyJpgFreeCallback free;
    oqyJpgStreamIoCallback streamIo; /* 0 = the platform stream functions */
} oqyJpgDecoderCreateInfo;

/* Creation words of an encoder (eleven words); the encoder arrives later. */
typedef struct oqyJpgEncoderCreateInfo {
    void* stream;
    uint32_t width;
    uint32_t height;
    uint32_t outputBufferSize;
    oqyJpgFormatId format;
    oqyJpgSamplingMode sampling;
    uint32_t writeHeaderAtCreate;
    void* memUserData;
    oqyJpgAllocCallback alloc;
    oqyJpgFreeCallback free;
    oqyJpgStreamIoCallback streamIo;
} oqyJpgEncoderCreateInfo;

typedef void* oqyJpgDecoderHandle;

/* Decoder property ids. */
typedef uint32_t oqyJpgDecoderPropId;
#define OQY_JPG_DEC_PROP_SIZE 0x1001u         /* get: {width, height} */
#define OQY_JPG_DEC_PROP_PRECISION 0x1002u    /* get: bits per sample */
#define OQY_JPG_DEC_PROP_SCALE 0x1003u        /* get/set: denominator 1, 2, 4, 8 */
#define OQY_JPG_DEC_PROP_COMPONENTS 0x1004u   /* get */
#define OQY_JPG_DEC_PROP_PROGRESS 0x1005u     /* set: oqyJpgProgressInfo */
#define OQY_JPG_DEC_PROP_SCALED_SIZE 0x1006u  /* get: {width, height} at the scale */
#define OQY_JPG_DEC_PROP_MCU_COUNT 0x1007u    /* get: {MCUs per row, MCU rows} */
#define OQY_JPG_DEC_PROP_MCU_SIZE 0x1008u     /* get: {8 Hmax, 8 Vmax} */
#define OQY_JPG_DEC_PROP_MCU_BLOCKS 0x1009u   /* get: blocks per MCU */
#define OQY_JPG_DEC_PROP_SAMPLING 0x100Au     /* get: oqyJpgSamplingMode */
#define OQY_JPG_DEC_PROP_CHROMA_RATIO 0x100Bu /* get: {Hmax / H1, Vmax / V1} */
#define OQY_JPG_DEC_PROP_BUILD_INDEX 0x100Du  /* get: action, builds the MCU index */
#define OQY_JPG_DEC_PROP_PROGRESSIVE 0x100Eu  /* get: 0, 1 progressive, 2 multi-scan */
#define OQY_JPG_DEC_PROP_RGB 0x100Fu          /* get: components named R, G, B */
#define OQY_JPG_DEC_PROP_INDEX 0x1010u        /* get/set: oqyJpgMcuIndexInfo */
#define OQY_JPG_DEC_PROP_STREAM 0x1011u       /* set: a new stream (pointer-sized) */
#define OQY_JPG_DEC_PROP_INDEX_BUDGET 0x1012u /* set: index memory budget in bytes */

typedef struct oqyJpgProgressInfo {
    oqyJpgProgressCallback callback;
    void* userData;
} oqyJpgProgressInfo;

/* The MCU index block: magic, interval, entries E, E x components, E u32 bit positions,
 * E x components i16 DC predictors (little-endian). */
#define OQY_JPG_MCU_INDEX_MAGIC 0x18100C0Du
typedef struct oqyJpgMcuIndexInfo {
    uint32_t size;
    void* data;
} oqyJpgMcuIndexInfo;

/* Output of an MCU read: three plane pointers and three pitches. */
typedef struct oqyJpgMcuOutput {
    uint8_t** planes;
    int32_t* pitches;
} oqyJpgMcuOutput;

#define OQY_JPG_MCU_READ_POSITION 0u
#define OQY_JPG_MCU_READ_COEFFICIENTS 1u
#define OQY_JPG_MCU_READ_PIXELS 2u

typedef struct oqyJpgMcuReadRequest {
    uint32_t kind;     /* 0 position only, 1 quantised coefficients, 2 pixels */
    int32_t count;     /* MCUs to produce, wrapping to the next MCU row; used up */
    uint32_t column;   /* first MCU */
    uint32_t row;
    void* output;      /* oqyJpgMcuOutput*; kind 0 receives the decoder handle */
} oqyJpgMcuReadRequest;

oqyJpgResult oqyJpgDecoderCreate(oqyJpgDecoderHandle* out, const oqyJpgDecoderCreateInfo* info);
oqyJpgResult oqyJpgDecoderGetProp(oqyJpgDecoderHandle handle, uint32_t id, void* buffer,
                                  uint32_t size);
oqyJpgResult oqyJpgDecoderSetProp(oqyJpgDecoderHandle handle, uint32_t id, const void* value,
                                  uint32_t size);
/* *lines: full-resolution lines wanted in, lines granted out. A band must be whole MCU
 * rows unless it reaches the end of the picture. */
oqyJpgResult oqyJpgDecoderScanlines(oqyJpgDecoderHandle handle, uint8_t* planes[3],
                                    int32_t pitches[3], uint32_t reserved, int32_t* lines);
oqyJpgResult oqyJpgDecoderReadMCUs(oqyJpgDecoderHandle handle, oqyJpgMcuReadRequest* request);
oqyJpgResult oqyJpgDecoderDefaultScanlines(oqyJpgDecoderHandle handle, uint8_t* planes[3],
                                           int32_t pitches[3], uint32_t reserved,
                                           int32_t* lines, void* stream);
oqyJpgResult oqyJpgDecoderDestroy(oqyJpgDecoderHandle handle);

#ifdef __cplusplus
}
#endif

#endif
