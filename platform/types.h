/*
 * Types that several subsystems hand to each other. Declarations only: the operations on
 * them live with the subsystem that owns each.
 */
#ifndef TAZENDO_PLATFORM_TYPES_H
#define TAZENDO_PLATFORM_TYPES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Rectangle; whether right and bottom are exclusive is said by each operation. */
typedef struct __tag_rect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} __tag_rect;

/* Bitmap: one block holds every plane and is owned through plane[0]. */
typedef struct __tag_MBITMAP {
    uint32_t format; /* a NewColorID */
    int32_t width;
    int32_t height;
    int32_t pitch[3];
    uint8_t* plane[3];
} __tag_MBITMAP;

/* Image descriptor of the engine, the detector and the classifiers. */
typedef struct __tag_KETH_OFFSCREEN {
    uint32_t format; /* a KETH_FORMAT_* code */
    int32_t width;
    int32_t height;
    uint8_t* plane[4];
    int32_t pitch[4];
} __tag_KETH_OFFSCREEN;

#ifdef __cplusplus
#define TAZENDO_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define TAZENDO_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

#if UINTPTR_MAX == 0xFFFFFFFFu
TAZENDO_STATIC_ASSERT(sizeof(__tag_MBITMAP) == 36, "bitmap record is nine words on 32-bit ARM");
TAZENDO_STATIC_ASSERT(sizeof(__tag_KETH_OFFSCREEN) == 44, "image descriptor is 44 bytes on 32-bit ARM");
#endif

/* Format codes of __tag_KETH_OFFSCREEN. */
enum {
    KETH_FORMAT_RGB16_A = 0x101,
    KETH_FORMAT_RGB565 = 0x105,
    KETH_FORMAT_RGB24_A = 0x201,
    KETH_FORMAT_RGB24_B = 0x204,
    KETH_FORMAT_RGB_301 = 0x301,
    KETH_FORMAT_RGBA_302 = 0x302,
    KETH_FORMAT_RGB_303 = 0x303,
    KETH_FORMAT_RGBA_304 = 0x304,
    KETH_FORMAT_YUV444_PACKED_FIRST = 0x401,
    KETH_FORMAT_YUV444_PACKED_LAST = 0x404,
    KETH_FORMAT_YUV422_PACKED = 0x501,
    KETH_FORMAT_YUV422_PACKED_LAST = 0x508,
    KETH_FORMAT_I420 = 0x601,
    KETH_FORMAT_I420_VHALF = 0x602, /* chroma full width, half height */
    KETH_FORMAT_I422 = 0x603,
    KETH_FORMAT_I444 = 0x604,
    KETH_FORMAT_I420_ALT = 0x605, /* the layouts of 0x601..0x604, second colorimetry */
    KETH_FORMAT_I420_VHALF_ALT = 0x606,
    KETH_FORMAT_I422_ALT = 0x607,
    KETH_FORMAT_I444_ALT = 0x608,
    KETH_FORMAT_GREY = 0x701,
    KETH_FORMAT_NV12 = 0x801, /* Y, then interleaved U,V at half height */
    KETH_FORMAT_NV21 = 0x802, /* Y, then interleaved V,U at half height */
    KETH_FORMAT_NV16 = 0x803  /* Y, then interleaved chroma at full height */
};

/* NewColorID values that cross subsystem boundaries. */
enum {
    NEWCOLOR_YUV420_PLANAR = 0x50000811u,
    NEWCOLOR_RGBA8888 = 0x37001777u,  /* bytes R, G, B, A */
    NEWCOLOR_BGRA8888 = 0x37000777u,  /* bytes B, G, R, A */
    NEWCOLOR_RGB565 = 0x15000454u,
    NEWCOLOR_YUV420_TWOPLANE = 0x70000002u /* Y, then interleaved V,U */
};

/* Face orientation codes: in-plane turn of a face, counter-clockwise as seen on the image. */
enum {
    FACE_ORIENT_NONE = 0,
    FACE_ORIENT_0 = 1,   /* upright */
    FACE_ORIENT_90 = 2,  /* top of the head to the image's left */
    FACE_ORIENT_270 = 3, /* top of the head to the image's right */
    FACE_ORIENT_180 = 4, /* upside down */
    FACE_ORIENT_30 = 5,
    FACE_ORIENT_60 = 6,
    FACE_ORIENT_120 = 7,
    FACE_ORIENT_150 = 8,
    FACE_ORIENT_210 = 9,
    FACE_ORIENT_240 = 10,
    FACE_ORIENT_300 = 11,
    FACE_ORIENT_330 = 12,
    FACE_ORIENT_PROFILE = 13 /* a turned face; the classifiers skip it */
};

#ifdef __cplusplus
}
#endif

#endif
