/*
 * Gives native code the size, format and pixel address of a Java bitmap object through the
 * AndroidBitmap C functions. Each call looks the object's fields up afresh, and the only state
 * kept between calls is the lock count stored in the Java object itself. Locking raises that count
 * and hands out the address of the direct byte buffer, so every successful lock needs one unlock
 * to bring the count back.
 */
#include "engine/jni/android_bitmap.h"

#include <limits>

// The Java side keeps width, height, row bytes, a format code, the pixel buffer and a
// lock count in private fields; they are read here by name. A failing look-up is our own
// defect, answered as a JNI failure with the exception cleared.
namespace {

bool IntField(JNIEnv* env, jobject obj, jclass cls, const char* name, jint* out) {
    jfieldID id = env->GetFieldID(cls, name, "I");
    if (id == nullptr) {
        // A failed look-up leaves an exception pending, and most JNI calls must not be made until
        // it is cleared.
        env->ExceptionClear();
        return false;
    }
    *out = env->GetIntField(obj, id);
    return true;
}

bool SetIntField(JNIEnv* env, jobject obj, jclass cls, const char* name, jint value) {
    jfieldID id = env->GetFieldID(cls, name, "I");
    if (id == nullptr) {
        env->ExceptionClear();
        return false;
    }
    env->SetIntField(obj, id, value);
    return true;
}

struct Fields {
    jint width = 0, height = 0, rowBytes = 0, format = 0, locks = 0;
};

// On success the caller owns the local class reference in *clsOut and must delete it; on failure
// the reference has already been released and *clsOut is not written.
int ReadFields(JNIEnv* env, jobject bitmap, jclass* clsOut, Fields* f) {
    if (env == nullptr || bitmap == nullptr) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
    jclass cls = env->GetObjectClass(bitmap);
    if (cls == nullptr) {
        env->ExceptionClear();
        return ANDROID_BITMAP_RESULT_JNI_EXCEPTION;
    }
    bool ok = IntField(env, bitmap, cls, "mWidth", &f->width) && IntField(env, bitmap, cls, "mHeight", &f->height) &&
              IntField(env, bitmap, cls, "mRowBytes", &f->rowBytes) &&
              IntField(env, bitmap, cls, "mFormat", &f->format) && IntField(env, bitmap, cls, "mLockCount", &f->locks);
    if (!ok) {
        env->DeleteLocalRef(cls);
        return ANDROID_BITMAP_RESULT_JNI_EXCEPTION;
    }
    *clsOut = cls;
    return ANDROID_BITMAP_RESULT_SUCCESS;
}

}  // namespace

extern "C" int AndroidBitmap_getInfo(JNIEnv* env, jobject bitmap, AndroidBitmapInfo* info) {
    if (info == nullptr) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
    jclass cls = nullptr;
    Fields f;
    int r = ReadFields(env, bitmap, &cls, &f);
    if (r != ANDROID_BITMAP_RESULT_SUCCESS) return r;
    env->DeleteLocalRef(cls);
    // Rejected before the unsigned casts below, where -1 would turn into 4294967295; info is left
    // untouched on failure.
    if (f.width < 0 || f.height < 0 || f.rowBytes < 0) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
    info->width = static_cast<uint32_t>(f.width);
    info->height = static_cast<uint32_t>(f.height);
    info->stride = static_cast<uint32_t>(f.rowBytes);
    info->format = f.format;
    info->flags = 0;
    return ANDROID_BITMAP_RESULT_SUCCESS;
}

extern "C" int AndroidBitmap_lockPixels(JNIEnv* env, jobject bitmap, void** pixels) {
    jclass cls = nullptr;
    Fields f;
    int r = ReadFields(env, bitmap, &cls, &f);
    if (r != ANDROID_BITMAP_RESULT_SUCCESS) return r;
    // Stands for the two failures that do not set r themselves: a missing buffer field and a lock
    // count that cannot be stored.
    r = ANDROID_BITMAP_RESULT_JNI_EXCEPTION;
    jfieldID bufId = env->GetFieldID(cls, "mBuffer", "Ljava/nio/ByteBuffer;");
    if (bufId == nullptr) {
        env->ExceptionClear();
    } else {
        jobject buffer = env->GetObjectField(bitmap, bufId);
        void* address = buffer != nullptr ? env->GetDirectBufferAddress(buffer) : nullptr;
        jlong capacity = buffer != nullptr ? env->GetDirectBufferCapacity(buffer) : -1;
        // The buffer must hold every row the info promises.
        int64_t need = static_cast<int64_t>(f.rowBytes) * f.height;
        // With 2560 bytes a row and 480 rows the buffer must hold 1228800 bytes. The test on locks
        // keeps f.locks + 1 from overflowing.
        if (address == nullptr || capacity < need || f.locks == std::numeric_limits<jint>::max()) {
            r = ANDROID_BITMAP_RESULT_BAD_PARAMETER;
        } else if (SetIntField(env, bitmap, cls, "mLockCount", f.locks + 1)) {
            // The count is already raised here, so a caller that passes null still holds a lock
            // and has to unlock.
            if (pixels != nullptr) *pixels = address;
            r = ANDROID_BITMAP_RESULT_SUCCESS;
        }
        if (buffer != nullptr) env->DeleteLocalRef(buffer);
    }
    env->DeleteLocalRef(cls);
    return r;
}

extern "C" int AndroidBitmap_unlockPixels(JNIEnv* env, jobject bitmap) {
    jclass cls = nullptr;
    Fields f;
    int r = ReadFields(env, bitmap, &cls, &f);
    if (r != ANDROID_BITMAP_RESULT_SUCCESS) return r;
    r = ANDROID_BITMAP_RESULT_BAD_PARAMETER;  // not locked
    // The count is not taken below zero: an unlock without a matching lock fails and writes
    // nothing.
    if (f.locks > 0) {
        r = SetIntField(env, bitmap, cls, "mLockCount", f.locks - 1) ? ANDROID_BITMAP_RESULT_SUCCESS
                                                                      : ANDROID_BITMAP_RESULT_JNI_EXCEPTION;
    }
    env->DeleteLocalRef(cls);
    return r;
}
