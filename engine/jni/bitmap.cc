// Pictures of the library into Java Bitmaps.
#include <string.h>

#include "engine/jni/bridge.h"

#ifdef __ANDROID__
#include <android/bitmap.h>
#else
#include "engine/jni/android_bitmap.h"
#endif

namespace {

struct BitmapKind {
    uint32_t format;
    const char* config;
    int32_t androidFormat;
    int32_t bytesPerPixel;
    bool swapRedBlue;
};

constexpr BitmapKind kKinds[] = {
    {0x37000777u, "ARGB_8888", ANDROID_BITMAP_FORMAT_RGBA_8888, 4, true},
    {0x37001777u, "ARGB_8888", ANDROID_BITMAP_FORMAT_RGBA_8888, 4, false},
    {0x15000454u, "RGB_565", ANDROID_BITMAP_FORMAT_RGB_565, 2, false},
    {0x64000000u, "ALPHA_8", ANDROID_BITMAP_FORMAT_A_8, 1, false},
};

const BitmapKind* KindOf(uint32_t format) {
    for (const BitmapKind& k : kKinds)
        if (k.format == format) return &k;
    return nullptr;
}

jobject MakeBitmap(JNIEnv* env, const BitmapKind& kind, jint width, jint height) {
    jobject bitmap = nullptr;
    jclass bitmapClass = env->FindClass("android/graphics/Bitmap");
    jclass configClass = bitmapClass ? env->FindClass("android/graphics/Bitmap$Config") : nullptr;
    if (configClass != nullptr) {
        jfieldID configId = env->GetStaticFieldID(configClass, kind.config, "Landroid/graphics/Bitmap$Config;");
        jobject config = configId ? env->GetStaticObjectField(configClass, configId) : nullptr;
        jmethodID create = config ? env->GetStaticMethodID(bitmapClass, "createBitmap",
                                                           "(IILandroid/graphics/Bitmap$Config;)Landroid/graphics/Bitmap;")
                                  : nullptr;
        if (create != nullptr) bitmap = env->CallStaticObjectMethod(bitmapClass, create, width, height, config);
        if (config != nullptr) env->DeleteLocalRef(config);
    }
    // A missing class or member, or a Bitmap that could not be allocated: no Bitmap.
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        if (bitmap != nullptr) env->DeleteLocalRef(bitmap);
        bitmap = nullptr;
    }
    if (configClass != nullptr) env->DeleteLocalRef(configClass);
    if (bitmapClass != nullptr) env->DeleteLocalRef(bitmapClass);
    return bitmap;
}

}  // namespace

jobject _GetBitmapFromMBitmap(JNIEnv* env, const __tag_MBITMAP* picture) {
    if (env == nullptr || picture == nullptr || picture->plane[0] == nullptr) return nullptr;
    const BitmapKind* kind = KindOf(picture->format);
    if (kind == nullptr || picture->width <= 0 || picture->height <= 0) return nullptr;
    const int64_t rowBytes = static_cast<int64_t>(picture->width) * kind->bytesPerPixel;
    if (picture->pitch[0] < rowBytes) return nullptr;  // the record's rows cannot hold its width

    jobject bitmap = MakeBitmap(env, *kind, picture->width, picture->height);
    if (bitmap == nullptr) return nullptr;

    AndroidBitmapInfo info;
    void* pixels = nullptr;
    bool copied = false;
    if (AndroidBitmap_getInfo(env, bitmap, &info) == ANDROID_BITMAP_RESULT_SUCCESS &&
        info.width == static_cast<uint32_t>(picture->width) && info.height == static_cast<uint32_t>(picture->height) &&
        info.format == kind->androidFormat && info.stride >= rowBytes &&
        AndroidBitmap_lockPixels(env, bitmap, &pixels) == ANDROID_BITMAP_RESULT_SUCCESS) {
        if (pixels != nullptr) {
            // Each side keeps its own row stride.
            const size_t n = static_cast<size_t>(rowBytes);
            for (int32_t y = 0; y < picture->height; ++y) {
                const uint8_t* src = picture->plane[0] + static_cast<size_t>(y) * static_cast<size_t>(picture->pitch[0]);
                uint8_t* dst = static_cast<uint8_t*>(pixels) + static_cast<size_t>(y) * info.stride;
                if (kind->swapRedBlue) {
                    for (size_t i = 0; i < n; i += 4) {
                        dst[i] = src[i + 2];
                        dst[i + 1] = src[i + 1];
                        dst[i + 2] = src[i];
                        dst[i + 3] = src[i + 3];
                    }
                } else {
                    memcpy(dst, src, n);
                }
            }
            copied = true;
        }
        if (AndroidBitmap_unlockPixels(env, bitmap) != ANDROID_BITMAP_RESULT_SUCCESS) copied = false;
    }
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        copied = false;
    }
    if (!copied) {
        env->DeleteLocalRef(bitmap);
        return nullptr;
    }
    return bitmap;
}

jfieldID FieldOf(JNIEnv* env, jobject obj, const char* name, const char* signature) {
    jclass cls = env->GetObjectClass(obj);
    jfieldID field = cls ? env->GetFieldID(cls, name, signature) : nullptr;
    if (cls != nullptr) env->DeleteLocalRef(cls);
    if (field == nullptr) env->ExceptionClear();
    return field;
}

int ReturnBitmap(JNIEnv* env, jobject out, const __tag_MBITMAP* picture) {
    if (env == nullptr || out == nullptr) return 2;
    jfieldID field = FieldOf(env, out, "mBitmap", "Landroid/graphics/Bitmap;");
    if (field == nullptr) return 3;
    jobject bitmap = _GetBitmapFromMBitmap(env, picture);
    if (bitmap == nullptr) return 4;
    env->SetObjectField(out, field, bitmap);
    env->DeleteLocalRef(bitmap);
    return 0;
}
