// Host stand-in for the system's bitmap access from native code, over the host-side
// android.graphics.Bitmap in java/ (pixels in a direct ByteBuffer, rows `stride` bytes
// apart). On the device the system's own functions are used instead.
#ifndef TAZENDO_ENGINE_JNI_ANDROID_BITMAP_H
#define TAZENDO_ENGINE_JNI_ANDROID_BITMAP_H

#include <jni.h>
#include <stdint.h>

extern "C" {

enum {
    ANDROID_BITMAP_RESULT_SUCCESS = 0,
    ANDROID_BITMAP_RESULT_BAD_PARAMETER = -1,
    ANDROID_BITMAP_RESULT_JNI_EXCEPTION = -2,
    ANDROID_BITMAP_RESULT_ALLOCATION_FAILED = -3,
};

enum AndroidBitmapFormat {
    ANDROID_BITMAP_FORMAT_NONE = 0,
    ANDROID_BITMAP_FORMAT_RGBA_8888 = 1,
    ANDROID_BITMAP_FORMAT_RGB_565 = 4,
    ANDROID_BITMAP_FORMAT_A_8 = 8,
};

typedef struct {
    uint32_t width;
    uint32_t height;
    uint32_t stride;  // bytes from one row to the next
    int32_t format;   // AndroidBitmapFormat
    uint32_t flags;
} AndroidBitmapInfo;

int AndroidBitmap_getInfo(JNIEnv* env, jobject bitmap, AndroidBitmapInfo* info);
// Pins the pixels until AndroidBitmap_unlockPixels; *pixels is the first row.
int AndroidBitmap_lockPixels(JNIEnv* env, jobject bitmap, void** pixels);
int AndroidBitmap_unlockPixels(JNIEnv* env, jobject bitmap);
}

#endif
