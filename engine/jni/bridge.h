// The Java bridge: registration, the natives' helpers and the call-backs of an instance.
#ifndef TAZENDO_ENGINE_JNI_BRIDGE_H
#define TAZENDO_ENGINE_JNI_BRIDGE_H

#include <jni.h>
#include <stdint.h>

#include "engine/jni/paths.h"
#include "platform/types.h"

// Call-back record of an instance, from the process heap; lives from native_Init to
// native_UnInit.
struct JNIGlobalData {
    JavaVM* vm;
    jweak callbackObject;  // the Java object native_Init was called on, held weakly
    jmethodID handleMsgId;
};

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void* reserved);
int Register_Utils_Functions(JNIEnv* env);
int Register_BestFace_Functions(JNIEnv* env);

// A new Bitmap (local reference) holding a copy of picture, or null: no record or pixels,
// a format without a Bitmap config, or a Bitmap that could not be made, described or
// locked (a pending exception from making it is cleared).
jobject _GetBitmapFromMBitmap(JNIEnv* env, const __tag_MBITMAP* picture);
// The id of an instance field of obj's class, or null (the exception cleared).
jfieldID FieldOf(JNIEnv* env, jobject obj, const char* name, const char* signature);
// Stores a Bitmap of picture into out's mBitmap: 0; 4 when no Bitmap was made and 3 when
// out has no such field, mBitmap untouched then.
int ReturnBitmap(JNIEnv* env, jobject out, const __tag_MBITMAP* picture);

void CALLBACK_FIRSTPHOTO(__tag_MBITMAP* picture, void* user);
void CALLBACK_PROGRESS(long value, void* user);

// A path from a Java string: 0; 2 for a null or empty string, U+0000, an unpaired
// surrogate or more than 255 bytes of UTF-8.
int32_t PathFromJString(JNIEnv* env, jstring s, char (&out)[kPathBufferSize]);

#endif
