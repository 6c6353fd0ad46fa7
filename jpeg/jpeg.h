/*
 * JPEG codec: a baseline, extended-Huffman and progressive decoder (the oqyJpgDecoder
 * family) and a baseline encoder (the oqyJpgEncoder family: bands of samples, prepared
 * coefficients or a decoder's coefficients in; strips joined after the fact) over the
 * platform base's streams and memory. Every handle keeps its own state; independent
 * handles may be used from different threads at once.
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
#define OQY_JPG_ERR_COEF_RANGE 0x8004u    /* decoder: entropy data ran out inside a block;
                                            encoder: a value the Huffman tables cannot code */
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

/* Input layouts of the encoder; the decoder records the planar one of its output. Packed
 * 4:2:2 rows hold whole pixel pairs and packed 4:4:0 pictures whole pairs of rows. */
typedef uint32_t oqyJpgFormatId;
#define OQY_JPG_FORMAT_GREY 0u
#define OQY_JPG_FORMAT_YUV420 1u
#define OQY_JPG_FORMAT_YUV422 2u
#define OQY_JPG_FORMAT_YUV440 3u
#define OQY_JPG_FORMAT_YUV444 4u
#define OQY_JPG_FORMAT_RGB_PLANAR 5u
#define OQY_JPG_FORMAT_COEFFICIENTS 6u  /* quantised blocks, signed 16-bit, in plane 0 */
#define OQY_JPG_FORMAT_YUYV 7u          /* packed 4:2:2: Y0 Cb Y1 Cr */
#define OQY_JPG_FORMAT_UYVY 8u          /* Cb Y0 Cr Y1 */
#define OQY_JPG_FORMAT_YVYU 9u          /* Y0 Cr Y1 Cb */
#define OQY_JPG_FORMAT_VYUY 10u         /* Cr Y0 Cb Y1 */
#define OQY_JPG_FORMAT_YUV440_YC 11u    /* packed 4:4:0: even rows Y Cb, odd rows Y Cr */
#define OQY_JPG_FORMAT_YUV440_YC_VU 12u /* even rows Y Cr, odd rows Y Cb */
#define OQY_JPG_FORMAT_YUV440_CY 13u    /* even rows Cb Y, odd rows Cr Y */
#define OQY_JPG_FORMAT_YUV440_CY_VU 14u /* even rows Cr Y, odd rows Cb Y */
#define OQY_JPG_FORMAT_YUV444_PACKED 15u /* Y Cb Cr */
#define OQY_JPG_FORMAT_RGB24 16u        /* R G B */
#define OQY_JPG_FORMAT_STREAM 17u       /* a decoder's coefficients (transcoding) */
#define OQY_JPG_FORMAT_YUV_OTHER 18u
#define OQY_JPG_FORMAT_RESERVED19 19u
#define OQY_JPG_FORMAT_RESERVED20 20u
#define OQY_JPG_FORMAT_YUV420_B 21u     /* planar 4:2:0, as format 1 */
#define OQY_JPG_FORMAT_NV12 22u         /* Y plane; planes 1 and 2 at the first Cb and Cr byte */
#define OQY_JPG_FORMAT_RGB565 23u       /* little-endian u16, red in the top bits; 4:2:0 only */
#define OQY_JPG_FORMAT_COUNT 24u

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

/* Creation words of an encoder (eleven words). */
typedef struct oqyJpgEncoderCreateInfo {
    void* stream;
    int32_t width;             /* 1..65535 */
    int32_t height;            /* 0..65535; 0: unknown, grown band by band and rewritten
                                  into the frame header at destruction */
    uint32_t outputBufferSize; /* bytes; 0 selects 4096, less than 1024 is raised to 1024 */
    oqyJpgFormatId format;
    oqyJpgSamplingMode sampling; /* used where the format does not fix it */
    uint32_t writeHeaderAtCreate;
    void* memUserData;
    oqyJpgAllocCallback alloc;
    oqyJpgFreeCallback free;
    oqyJpgStreamIoCallback streamIo;
} oqyJpgEncoderCreateInfo;

typedef void* oqyJpgDecoderHandle;
typedef void* oqyJpgEncoderHandle;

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

/* Encoder property ids (set unless marked get). */
typedef uint32_t oqyJpgEncoderPropId;
#define OQY_JPG_ENC_PROP_QUALITY 0x2001u       /* set/get: u32, 1..100 */
#define OQY_JPG_ENC_PROP_APP_SEGMENT 0x2002u   /* set: the bytes of a segment written in
                                                  place of APP0 (kept, not copied); size 0
                                                  brings APP0 back */
#define OQY_JPG_ENC_PROP_PROGRESS 0x2003u      /* set: oqyJpgProgressInfo */
#define OQY_JPG_ENC_PROP_REDUCED_SCALE 0x2004u /* set: denominator 1, 2, 4, 8; 0 off */
#define OQY_JPG_ENC_PROP_REDUCED_SIZE 0x2005u  /* get: {width, height} of the reduced copy */
#define OQY_JPG_ENC_PROP_REDUCED_PLANES 0x2006u /* set: oqyJpgMcuOutput of the reduced copy */
#define OQY_JPG_ENC_PROP_IMAGE_SIZE 0x2007u    /* set: {width, height} */
#define OQY_JPG_ENC_PROP_RESTART 0x2008u       /* set: MCUs between restart markers */
#define OQY_JPG_ENC_PROP_SAMPLING 0x2009u      /* set: oqyJpgSamplingMode */
#define OQY_JPG_ENC_PROP_BUFFER_SIZE 0x200Au   /* set: output buffer bytes */
#define OQY_JPG_ENC_PROP_ROTATION 0x200Bu      /* set: 0, 90, 180, 270 (quarter turns
                                                  transpose the quantisation tables) */
#define OQY_JPG_ENC_PROP_QUALITY_MODE 0x200Cu  /* set/get: 0 truncating, 1 rounding */
#define OQY_JPG_ENC_PROP_INDEX_INTERVAL 0x200Du /* set: MCUs along a row per index entry */
#define OQY_JPG_ENC_PROP_INDEX 0x200Eu         /* get: oqyJpgMcuIndexInfo */
#define OQY_JPG_ENC_PROP_INDEX_BUDGET 0x200Fu  /* set: index memory budget in bytes */
#define OQY_JPG_ENC_PROP_ATTACHER 0x2010u      /* set: non-zero writes a strip-attach trailer */
#define OQY_JPG_ENC_PROP_FRAME_SIZE 0x2011u    /* set: {width, height} rewritten into SOF0 */
#define OQY_JPG_ENC_PROP_FINISH 0x2012u        /* get: writes the end of the file, answers
                                                  the bytes written */

/* Huffman tables of an encoder made from another encoder or from a decoder. */
#define OQY_JPG_HUFF_STANDARD 0u
#define OQY_JPG_HUFF_COPY 1u
#define OQY_JPG_HUFF_CLIP 2u

/* Request of oqyJpgEncoderWriteMCUs: MCUs from the current position. */
#define OQY_JPG_WRITE_STREAM 0u       /* data: the source oqyJpgDecoderHandle */
#define OQY_JPG_WRITE_COEFFICIENTS 1u /* data: oqyJpgMcuOutput, plane 0 and pitch 0 */
#define OQY_JPG_WRITE_YCBCR 2u        /* data: oqyJpgMcuOutput */
#define OQY_JPG_WRITE_RGB 3u          /* data: oqyJpgMcuOutput (RGB565) */
typedef struct oqyJpgEncoderWriteRequest {
    uint32_t selector;
    int32_t count;
    uint32_t column;
    uint32_t row;
    void* data;
} oqyJpgEncoderWriteRequest;

oqyJpgResult oqyJpgEncoderCreate(oqyJpgEncoderHandle* out, const oqyJpgEncoderCreateInfo* info);
/* A new encoder on `stream` with the source's size, layout, quality and (Huffman mode 1)
 * tables. */
oqyJpgResult oqyJpgEncoderCreateFromEncoder(oqyJpgEncoderHandle* out, oqyJpgEncoderHandle source,
                                            void* stream, uint32_t huffmanMode);
/* A new encoder with the decoder's size, layout, quantisation tables, restart interval and
 * (Huffman mode 1) Huffman tables. */
oqyJpgResult oqyJpgEncoderCreateFromDecoder(oqyJpgEncoderHandle* out,
                                            oqyJpgDecoderHandle decoder, void* stream,
                                            uint32_t huffmanMode);
oqyJpgResult oqyJpgEncoderSetProp(oqyJpgEncoderHandle handle, uint32_t id, const void* value,
                                  uint32_t size);
oqyJpgResult oqyJpgEncoderGetProp(oqyJpgEncoderHandle handle, uint32_t id, void* buffer,
                                  uint32_t size);
/* One band, top to bottom: *lineCount lines starting at line *firstLine of the planes.
 * Every band but the last is a whole number of MCU rows. */
oqyJpgResult oqyJpgEncoderScanlines(oqyJpgEncoderHandle handle, uint8_t* planes[3],
                                    int32_t pitches[3], int32_t* firstLine, int32_t* lineCount);
/* The same band, written to `stream` as a stream of its own that ends with EOI. */
oqyJpgResult oqyJpgEncoderDefaultScanlines(oqyJpgEncoderHandle handle, uint8_t* planes[3],
                                           int32_t pitches[3], int32_t* firstLine,
                                           int32_t* lineCount, void* stream);
oqyJpgResult oqyJpgEncoderWriteMCUs(oqyJpgEncoderHandle handle,
                                    oqyJpgEncoderWriteRequest* request);
oqyJpgResult oqyJpgEncoderDestroy(oqyJpgEncoderHandle handle);
/* Joins strip B (a file written in attacher mode) onto strip A in A's buffer, which must
 * have room for *lengthA + lengthB bytes; *lengthA receives the joined length. */
oqyJpgResult oqyJpgEncoderAttachStream(uint8_t* bufferA, uint32_t* lengthA, uint32_t attacher,
                                       const uint8_t* bufferB, uint32_t lengthB);

oqyJpgResult oqyJpgGetVersionInfo(uint32_t* major, uint32_t* minor, uint32_t* build,
                                  char* date, uint32_t dateSize);

#ifdef __cplusplus
}
#endif

#endif
