// A small JNI library for the JVM tests: hands a picture made in Java to the bridge's
// Bitmap conversion, which no native reaches with a chosen format and pitch.
#include <jni.h>

#include <vector>

#include "engine/jni/bridge.h"

namespace {

// Fills out with a picture that borrows its pixels: plane[0] points into bytes, so the vector must
// outlive the picture and must not be resized meanwhile. Null or empty pixels give a null plane
// and still succeed. False means that a Java exception is pending.
bool Picture(JNIEnv* env, jint format, jint width, jint height, jint pitch, jbyteArray pixels,
             std::vector<jbyte>* bytes, __tag_MBITMAP* out) {
    *out = __tag_MBITMAP{};
    out->format = static_cast<uint32_t>(format);
    out->width = width;
    out->height = height;
    out->pitch[0] = pitch;
    if (pixels == nullptr) return true;
    bytes->resize(static_cast<size_t>(env->GetArrayLength(pixels)));
    if (!bytes->empty()) env->GetByteArrayRegion(pixels, 0, static_cast<jsize>(bytes->size()), bytes->data());
    // GetByteArrayRegion returns nothing and reports failure only as a pending exception. Few JNI
    // calls are allowed while one is pending, so the callers return at once.
    if (env->ExceptionCheck()) return false;
    out->plane[0] = bytes->empty() ? nullptr : reinterpret_cast<uint8_t*>(bytes->data());
    return true;
}

}  // namespace

// The pixel vector lives in this frame and so lasts through the conversion. When Picture fails,
// Java sees the pending exception, not the null.
extern "C" JNIEXPORT jobject JNICALL Java_com_quillon_tazendo_test_BitmapProbe_make(JNIEnv* env, jclass, jint format,
                                                                                   jint width, jint height, jint pitch,
                                                                                   jbyteArray pixels) {
    std::vector<jbyte> bytes;
    __tag_MBITMAP picture;
    if (!Picture(env, format, width, height, pitch, pixels, &bytes, &picture)) return nullptr;
    return _GetBitmapFromMBitmap(env, &picture);
}

// Passes on the code of ReturnBitmap. The -1 only fills the return slot, as the pending exception
// is what reaches Java.
extern "C" JNIEXPORT jint JNICALL Java_com_quillon_tazendo_test_BitmapProbe_store(JNIEnv* env, jclass, jobject out,
                                                                                 jint format, jint width, jint height,
                                                                                 jint pitch, jbyteArray pixels) {
    std::vector<jbyte> bytes;
    __tag_MBITMAP picture;
    if (!Picture(env, format, width, height, pitch, pixels, &bytes, &picture)) return -1;
    return ReturnBitmap(env, out, &picture);
}
