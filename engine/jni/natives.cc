// Registration and the ten natives of the Java class.
#include <jni.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <new>
#include <vector>

#include "engine/instance/bestface.h"
#include "engine/instance/handle_table.h"
#include "engine/instance/picture_score.h"
#include "engine/jni/bridge.h"
#include "platform/platform.h"

namespace {

constexpr char kPackage[] = "com/quillon/tazendo/jni/";
constexpr char kNativeClass[] = "com/quillon/tazendo/jni/Tazendo_NativeJni";
constexpr char kHandleMsg[] = "handleMsg";
constexpr char kHandleMsgSig[] = "(IIILjava/lang/Object;)V";
constexpr int32_t kMaxScoredFiles = 20;  // the scorer's per-file tables
constexpr int32_t kSaveQuality = 98;

// Per-instance state of the bridge: what Java has called so far.
struct BridgeInstance {
    CBestFace* face = nullptr;
    int32_t frameCount = 0;
    bool pathsGiven = false;
    bool processCalled = false;
    bool processed = false;  // the engine ran and persons exist
};

BridgeInstance* Find(jint handle) { return static_cast<BridgeInstance*>(InstanceHandleFind(handle)); }

// Length of a Java int array, or -1 for null.
jsize LengthOf(JNIEnv* env, jintArray a) { return a == nullptr ? -1 : env->GetArrayLength(a); }

// count entries of a into out: false when the array is too short or cannot be read.
bool CopyInts(JNIEnv* env, jintArray a, jint count, std::vector<jint>* out) {
    if (count == 0) return true;
    if (a == nullptr || count < 0 || env->GetArrayLength(a) < count) return false;
    try {
        out->resize(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        return false;
    }
    env->GetIntArrayRegion(a, 0, count, out->data());
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        return false;
    }
    return true;
}

// The paths of a Java array in 256-byte buffers: 0, 2 (null or bad element), 4 (memory).
struct PathList {
    std::vector<char*> pointers;
    ~PathList() {
        for (char* p : pointers) MMemFree(nullptr, p);
    }
};

int32_t CopyPaths(JNIEnv* env, jobjectArray paths, PathList* out) {
    const jsize n = env->GetArrayLength(paths);
    try {
        out->pointers.reserve(static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
        return 4;
    }
    for (jsize i = 0; i < n; ++i) {
        char* buffer = static_cast<char*>(MMemAlloc(nullptr, kPathBufferSize));
        if (buffer == nullptr) return 4;
        out->pointers.push_back(buffer);
        jstring s = static_cast<jstring>(env->GetObjectArrayElement(paths, i));
        if (env->ExceptionCheck()) {
            env->ExceptionClear();
            return 2;
        }
        int32_t r = PathFromJString(env, s, *reinterpret_cast<char(*)[kPathBufferSize]>(buffer));
        if (s != nullptr) env->DeleteLocalRef(s);
        if (r != 0) return r;
    }
    return 0;
}

// handleMsg (what, arg1, 0, null) on obj; false when the call left an exception, which
// stays pending for the Java caller.
bool SendProgress(JNIEnv* env, jobject obj, jint percent) {
    jclass cls = env->GetObjectClass(obj);
    jmethodID id = cls ? env->GetMethodID(cls, kHandleMsg, kHandleMsgSig) : nullptr;
    if (cls != nullptr) env->DeleteLocalRef(cls);
    if (id == nullptr) {
        env->ExceptionClear();
        return true;  // nothing to tell
    }
    env->CallVoidMethod(obj, id, static_cast<jint>(0), percent, static_cast<jint>(0), static_cast<jobject>(nullptr));
    return env->ExceptionCheck() == JNI_FALSE;
}

void ReleaseRecord(JNIEnv* env, JNIGlobalData* data) {
    if (data == nullptr) return;
    if (data->callbackObject != nullptr && env != nullptr) env->DeleteWeakGlobalRef(data->callbackObject);
    MMemFree(nullptr, data);
}

// The classes and constructors of the person objects, looked up on each call.
struct ResultClasses {
    JNIEnv* env;
    jclass person = nullptr, group = nullptr, face = nullptr, rect = nullptr;
    jmethodID personInit = nullptr, groupInit = nullptr, faceInit = nullptr, rectInit = nullptr;
    explicit ResultClasses(JNIEnv* e) : env(e) {}
    ~ResultClasses() {
        for (jclass c : {person, group, face, rect})
            if (c != nullptr) env->DeleteLocalRef(c);
    }
    bool Load() {
        char name[128], sig[160];
        snprintf(name, sizeof(name), "%s%s", kPackage, "Tazendo_PersonGroupInfo");
        person = env->FindClass(name);
        snprintf(name, sizeof(name), "%s%s", kPackage, "Tazendo_FaceGroupInfo");
        group = person ? env->FindClass(name) : nullptr;
        snprintf(name, sizeof(name), "%s%s", kPackage, "Tazendo_FaceInfo");
        face = group ? env->FindClass(name) : nullptr;
        rect = face ? env->FindClass("android/graphics/Rect") : nullptr;
        if (rect != nullptr) {
            snprintf(sig, sizeof(sig), "([L%s%s;I)V", kPackage, "Tazendo_FaceGroupInfo");
            personInit = env->GetMethodID(person, "<init>", sig);
            snprintf(sig, sizeof(sig), "([L%sTazendo_FaceInfo;Landroid/graphics/Rect;I)V", kPackage);
            groupInit = personInit ? env->GetMethodID(group, "<init>", sig) : nullptr;
            faceInit = groupInit ? env->GetMethodID(face, "<init>", "(Landroid/graphics/Bitmap;Landroid/graphics/Rect;II)V")
                                 : nullptr;
            rectInit = faceInit ? env->GetMethodID(rect, "<init>", "(IIII)V") : nullptr;
        }
        if (rectInit == nullptr) {
            env->ExceptionClear();
            return false;
        }
        return true;
    }
    // A new object, or null with the exception cleared (the caller then gives up).
    jobject New(jclass cls, jmethodID init, ...) {
        va_list args;
        va_start(args, init);
        jobject o = env->NewObjectV(cls, init, args);
        va_end(args);
        if (env->ExceptionCheck()) {
            env->ExceptionClear();
            if (o != nullptr) env->DeleteLocalRef(o);
            return nullptr;
        }
        return o;
    }
    jobject Rect(const __tag_rect& r) { return New(rect, rectInit, r.left, r.top, r.right, r.bottom); }
    // Stores o at index i of a: false (exception cleared) when refused.
    bool Store(jobjectArray a, jint i, jobject o) {
        env->SetObjectArrayElement(a, i, o);
        if (!env->ExceptionCheck()) return true;
        env->ExceptionClear();
        return false;
    }
    jobjectArray Array(jint n, jclass cls) {
        jobjectArray a = env->NewObjectArray(n, cls, nullptr);
        if (env->ExceptionCheck()) {
            env->ExceptionClear();
            if (a != nullptr) env->DeleteLocalRef(a);
            return nullptr;
        }
        return a;
    }
};

// Builds the persons object: with thumbnails (instance given) or without faces.
jobject BuildPersons(JNIEnv* env, CBestFace* face, const _tag_QTZD_REPLACEMULTIFACEINFO& table, bool withFaces) {
    ResultClasses rc(env);
    if (!rc.Load()) return nullptr;
    const jint count = table.records != nullptr && table.count > 0 ? table.count : 0;
    jobjectArray groups = rc.Array(count, rc.group);
    if (groups == nullptr) return nullptr;
    bool ok = true;
    for (jint p = 0; p < count && ok; ++p) {
        const _tag_QTZD_REPLACEFACEINFO& person = table.records[p];
        jobjectArray faces = nullptr;
        jint bestIndex = 0;
        if (withFaces) {
            __tag_MBITMAP** thumbs = nullptr;
            int32_t thumbCount = 0;
            if (face->GetFaceThumbList(p, 400, 400, &thumbs, &thumbCount) != 0) {
                ok = false;
                break;
            }
            const jint n = person.faces != nullptr && person.frameIndex != nullptr && person.faceCount > 0 ? person.faceCount : 0;
            faces = rc.Array(n, rc.face);
            if (faces == nullptr) {
                ok = false;
                break;
            }
            for (jint f = 0; f < n && ok; ++f) {
                const _tag_QTZD_FACERECORD& rec = person.faces[f];
                jobject rect = rc.Rect(rec.rect);
                jobject bitmap = thumbs != nullptr && f < thumbCount ? _GetBitmapFromMBitmap(env, thumbs[f]) : nullptr;
                jobject info = rect ? rc.New(rc.face, rc.faceInit, bitmap, rect, person.frameIndex[f], rec.orient) : nullptr;
                ok = info != nullptr && rc.Store(faces, f, info);
                for (jobject o : {rect, bitmap, info})
                    if (o != nullptr) env->DeleteLocalRef(o);
            }
            bestIndex = person.bestIndex;
        }
        jobject rect = ok ? rc.Rect(person.curFace.rect) : nullptr;
        jobject group = rect ? rc.New(rc.group, rc.groupInit, faces, rect, bestIndex) : nullptr;
        ok = ok && group != nullptr && rc.Store(groups, p, group);
        for (jobject o : {static_cast<jobject>(faces), rect, group})
            if (o != nullptr) env->DeleteLocalRef(o);
    }
    jobject result = ok ? rc.New(rc.person, rc.personInit, groups, static_cast<jint>(0)) : nullptr;
    env->DeleteLocalRef(groups);
    return result;
}

// Person and face indices against the current person table: 0, 2 or the table's code.
int32_t CheckChoice(CBestFace* face, jint person, jint faceIndex) {
    _tag_QTZD_REPLACEMULTIFACEINFO table{};
    int32_t r = face->GetAllPersonsInfo(&table);
    if (r != 0) return r;
    if (person < 0 || faceIndex < 0 || table.records == nullptr || person >= table.count) return 2;
    return faceIndex < table.records[person].faceCount ? 0 : 2;
}

bool RotationOk(jint r) { return r == 0 || r == 90 || r == 180 || r == 270; }

// ---- the natives ----

jint native_Init(JNIEnv* env, jobject thiz, jint width, jint height, jint maxDisplayWidth, jint thumbSide,
                 jint frameCount, jint rotation, jintArray deleteTags, jint deleteCount, jintArray setTags,
                 jintArray setValues, jint setCount) {
    if (env == nullptr || thiz == nullptr) return 2;
    // Counts within their arrays (null arrays hold 0), sizes the instance can take.
    if (width < 1 || height < 1 || maxDisplayWidth < 16 || thumbSide < 1 || thumbSide > 1024 || frameCount < 1 ||
        frameCount > 20 || !RotationOk(rotation) || deleteCount < 0 || setCount < 0 ||
        deleteCount > (deleteTags ? LengthOf(env, deleteTags) : 0) ||
        setCount > (setTags ? LengthOf(env, setTags) : 0) || setCount > (setValues ? LengthOf(env, setValues) : 0))
        return 2;
    if (CBestFace::CheckSize(width, height, frameCount) != 0) return 2;
    auto* data = static_cast<JNIGlobalData*>(MMemAlloc(nullptr, sizeof(JNIGlobalData)));
    if (data == nullptr) return 2;
    memset(data, 0, sizeof(*data));
    if (env->GetJavaVM(&data->vm) != JNI_OK) data->vm = nullptr;
    data->callbackObject = env->NewWeakGlobalRef(thiz);
    if (data->callbackObject == nullptr) {
        env->ExceptionClear();
        ReleaseRecord(env, data);
        return 4;
    }
    jclass cls = env->GetObjectClass(thiz);
    data->handleMsgId = cls ? env->GetMethodID(cls, kHandleMsg, kHandleMsgSig) : nullptr;
    if (cls != nullptr) env->DeleteLocalRef(cls);
    if (data->handleMsgId == nullptr) {
        env->ExceptionClear();
        ReleaseRecord(env, data);
        return 3;
    }
    std::vector<jint> tags, fieldTags, fieldValues;
    if (!CopyInts(env, deleteTags, deleteCount, &tags) || !CopyInts(env, setTags, setCount, &fieldTags) ||
        !CopyInts(env, setValues, setCount, &fieldValues)) {
        ReleaseRecord(env, data);
        return 2;
    }
    std::vector<uint32_t> deleteList;
    std::vector<FieldValue> fields;
    try {
        for (jint t : tags) deleteList.push_back(static_cast<uint32_t>(t));
        for (jint i = 0; i < setCount; ++i)
            fields.push_back(FieldValue{static_cast<uint32_t>(fieldTags[static_cast<size_t>(i)]),
                                        fieldValues[static_cast<size_t>(i)]});
    } catch (const std::bad_alloc&) {
        ReleaseRecord(env, data);
        return 2;
    }
    auto* bridge = new (std::nothrow) BridgeInstance;
    CBestFace* face = bridge ? new (std::nothrow) CBestFace : nullptr;
    if (face == nullptr) {
        delete bridge;
        ReleaseRecord(env, data);
        return 4;
    }
    int32_t r = face->Init(width, height, maxDisplayWidth, thumbSide, frameCount, rotation,
                           deleteList.empty() ? nullptr : deleteList.data(), deleteCount,
                           fields.empty() ? nullptr : fields.data(), setCount);
    jint handle = 0;
    if (r == 0) {
        bridge->face = face;
        bridge->frameCount = frameCount;
        handle = InstanceHandleAdd(bridge);
        if (handle == 0) r = 4;
    }
    if (r != 0) {
        face->Uninit();
        delete face;
        delete bridge;
        ReleaseRecord(env, data);
        return r;
    }
    face->SetCallbacks(ENGINE_Callbacks{CALLBACK_FIRSTPHOTO, CALLBACK_PROGRESS}, data);
    return handle;
}

jint native_SetImagePaths(JNIEnv* env, jobject, jint handle, jobjectArray paths) {
    BridgeInstance* b = Find(handle);
    if (b == nullptr || paths == nullptr) return 2;
    if (env->GetArrayLength(paths) != b->frameCount) return 2;
    if (b->pathsGiven) return 5;
    PathList list;
    int32_t r = CopyPaths(env, paths, &list);
    if (r != 0) return r;
    b->pathsGiven = true;
    return b->face->SetImagePaths(list.pointers.data(), b->frameCount);
}

jobject native_Process(JNIEnv* env, jobject thiz, jint handle) {
    BridgeInstance* b = Find(handle);
    if (b == nullptr || !b->pathsGiven || b->processCalled) return nullptr;
    b->processCalled = true;
    CBestFace* face = b->face;
    if (!face->HaveFace() || face->GetJNIGlobalData() == nullptr) return nullptr;
    if (!SendProgress(env, thiz, 25)) return nullptr;
    int32_t r = face->Process();
    if (!SendProgress(env, thiz, 50) || r != 0) return nullptr;
    b->processed = true;
    _tag_QTZD_REPLACEMULTIFACEINFO table{};
    if (face->GetAllPersonsInfo(&table) != 0) return nullptr;
    jobject persons = BuildPersons(env, face, table, true);
    if (persons == nullptr) return nullptr;
    if (!SendProgress(env, thiz, 75)) {
        env->DeleteLocalRef(persons);
        return nullptr;
    }
    return persons;
}

jobject native_GetResultFaceInfo(JNIEnv* env, jobject, jint handle) {
    BridgeInstance* b = Find(handle);
    if (b == nullptr || !b->processed) return nullptr;
    _tag_QTZD_REPLACEMULTIFACEINFO table{};
    if (b->face->GetAllPersonsInfo(&table) != 0) return nullptr;
    return BuildPersons(env, nullptr, table, false);
}

jint native_ApplyMerge(JNIEnv* env, jobject, jint handle, jint person, jint faceIndex, jobject out) {
    BridgeInstance* b = Find(handle);
    if (b == nullptr || out == nullptr) return 2;
    if (!b->processed) return 5;
    int32_t r = CheckChoice(b->face, person, faceIndex);
    if (r != 0) return r;
    __tag_MBITMAP* picture = nullptr;
    r = b->face->ApplyMerge(person, faceIndex, &picture);
    return r == 0 ? ReturnBitmap(env, out, picture) : r;
}

jint native_ApplyMultiMerge(JNIEnv* env, jobject, jint handle, jintArray persons, jintArray faces, jobject out) {
    BridgeInstance* b = Find(handle);
    if (b == nullptr || out == nullptr || persons == nullptr || faces == nullptr) return 2;
    const jsize n = env->GetArrayLength(persons);
    if (env->GetArrayLength(faces) < n) return 2;
    if (!b->processed) return 5;
    std::vector<jint> p, f;
    if (!CopyInts(env, persons, n, &p) || !CopyInts(env, faces, n, &f)) return 2;
    for (jsize k = 0; k < n; ++k) {
        int32_t r = CheckChoice(b->face, p[static_cast<size_t>(k)], f[static_cast<size_t>(k)]);
        if (r != 0) return r;
    }
    __tag_MBITMAP* picture = nullptr;
    int32_t r = b->face->ApplyMultiMerge(n ? reinterpret_cast<int32_t*>(p.data()) : nullptr,
                                         n ? reinterpret_cast<int32_t*>(f.data()) : nullptr, n, &picture);
    return r == 0 ? ReturnBitmap(env, out, picture) : r;
}

void native_SetDebugable(JNIEnv*, jobject, jint, jint flag) {
    CBestFace::mDebugable = flag != 0 ? 1 : 0;
}

void native_SaveResultImage(JNIEnv* env, jobject, jint handle, jstring path, jstring) {
    BridgeInstance* b = Find(handle);
    if (b == nullptr || path == nullptr) return;
    char buffer[kPathBufferSize];
    if (PathFromJString(env, path, buffer) != 0) return;
    // The caller learns of success by the file appearing.
    b->face->SaveResult(buffer, kSaveQuality);
}

jint native_ImageScore(JNIEnv* env, jclass, jobjectArray paths, jobject scores) {
    if (paths == nullptr || scores == nullptr) return 2;
    const jsize n = env->GetArrayLength(paths);
    if (n < 1 || n > kMaxScoredFiles) return 2;
    PathList list;
    int32_t r = CopyPaths(env, paths, &list);
    if (r != 0) return r;
    CPictureScore scorer;
    int32_t* values = nullptr;
    r = scorer.Init(list.pointers.data(), n);
    if (r == 0) r = scorer.Score(&values);
    if (r != 0) return r;
    jfieldID field = FieldOf(env, scores, "mScores", "[I");
    if (field == nullptr) return 3;
    jintArray array = env->NewIntArray(n);
    if (array == nullptr) {
        env->ExceptionClear();
        return 4;
    }
    env->SetIntArrayRegion(array, 0, n, reinterpret_cast<const jint*>(values));
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        env->DeleteLocalRef(array);
        return 4;
    }
    env->SetObjectField(scores, field, array);
    env->DeleteLocalRef(array);
    return 0;
}

void native_UnInit(JNIEnv* env, jobject, jint handle) {
    auto* b = static_cast<BridgeInstance*>(InstanceHandleRemove(handle));
    if (b == nullptr) return;
    auto* data = static_cast<JNIGlobalData*>(b->face->GetJNIGlobalData());
    // Uninit waits for the decode threads first, so no first-photo message comes later.
    b->face->Uninit();
    ReleaseRecord(env, data);
    delete b->face;
    delete b;
}

}  // namespace

int32_t PathFromJString(JNIEnv* env, jstring s, char (&out)[kPathBufferSize]) {
    memset(out, 0, sizeof(out));
    if (env == nullptr || s == nullptr) return 2;
    const jsize length = env->GetStringLength(s);
    // Every unit takes at least one byte.
    if (length < 1 || length > static_cast<jsize>(kPathBufferSize - 1)) return 2;
    jchar units[kPathBufferSize];
    env->GetStringRegion(s, 0, length, units);
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        return 2;
    }
    static_assert(sizeof(jchar) == sizeof(uint16_t), "UTF-16 units");
    return PathFromUtf16(reinterpret_cast<const uint16_t*>(units), static_cast<size_t>(length), out);
}

void CALLBACK_PROGRESS(long, void*) {}

void CALLBACK_FIRSTPHOTO(__tag_MBITMAP* picture, void* user) {
    if (picture == nullptr || user == nullptr) return;
    auto* data = static_cast<JNIGlobalData*>(static_cast<CBestFace*>(user)->GetJNIGlobalData());
    if (data == nullptr || data->vm == nullptr) return;
    JNIEnv* env = nullptr;
    // Decode threads are ours and not attached; a thread that already is stays attached.
    bool attached = false;
    jint state = data->vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_4);
    if (state == JNI_EDETACHED) {
        if (data->vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) return;
        attached = true;
    } else if (state != JNI_OK) {
        return;
    }
    if (env == nullptr) return;
    // The object may have been collected: then nobody is there to tell.
    jobject target = env->NewLocalRef(data->callbackObject);
    if (target != nullptr) {
        jobject bitmap = _GetBitmapFromMBitmap(env, picture);
        if (bitmap != nullptr) {
            env->CallVoidMethod(target, data->handleMsgId, static_cast<jint>(2), picture->width, picture->height, bitmap);
            // An exception thrown by the listener has no Java caller on this thread.
            if (env->ExceptionCheck()) env->ExceptionClear();
            env->DeleteLocalRef(bitmap);
        }
        env->DeleteLocalRef(target);
    }
    if (attached) data->vm->DetachCurrentThread();
}

int Register_Utils_Functions(JNIEnv*) { return 0; }

int Register_BestFace_Functions(JNIEnv* env) {
    // The signatures naming the package's classes, composed as the class path reads.
    char sigProcess[160], sigMerge[160], sigMultiMerge[160], sigScore[160];
    snprintf(sigProcess, sizeof(sigProcess), "(I)L%s%s;", kPackage, "Tazendo_PersonGroupInfo");
    snprintf(sigMerge, sizeof(sigMerge), "(IIIL%s$OutBitmap;)I", kNativeClass);
    snprintf(sigMultiMerge, sizeof(sigMultiMerge), "(I[I[IL%s$OutBitmap;)I", kNativeClass);
    snprintf(sigScore, sizeof(sigScore), "([Ljava/lang/String;L%s$ImagesScore;)I", kNativeClass);
    const JNINativeMethod methods[] = {
        {const_cast<char*>("native_Init"), const_cast<char*>("(IIIIII[II[I[II)I"), reinterpret_cast<void*>(native_Init)},
        {const_cast<char*>("native_SetImagePaths"), const_cast<char*>("(I[Ljava/lang/String;)I"),
         reinterpret_cast<void*>(native_SetImagePaths)},
        {const_cast<char*>("native_Process"), sigProcess, reinterpret_cast<void*>(native_Process)},
        {const_cast<char*>("native_ApplyMerge"), sigMerge, reinterpret_cast<void*>(native_ApplyMerge)},
        {const_cast<char*>("native_ApplyMultiMerge"), sigMultiMerge, reinterpret_cast<void*>(native_ApplyMultiMerge)},
        {const_cast<char*>("native_GetResultFaceInfo"), sigProcess, reinterpret_cast<void*>(native_GetResultFaceInfo)},
        {const_cast<char*>("native_SetDebugable"), const_cast<char*>("(II)V"), reinterpret_cast<void*>(native_SetDebugable)},
        {const_cast<char*>("native_SaveResultImage"), const_cast<char*>("(ILjava/lang/String;Ljava/lang/String;)V"),
         reinterpret_cast<void*>(native_SaveResultImage)},
        {const_cast<char*>("native_ImageScore"), sigScore, reinterpret_cast<void*>(native_ImageScore)},
        {const_cast<char*>("native_UnInit"), const_cast<char*>("(I)V"), reinterpret_cast<void*>(native_UnInit)},
    };
    jclass cls = env->FindClass(kNativeClass);
    if (cls == nullptr) {
        // Cleared so that the loader reports the failed load, not the missing class.
        env->ExceptionClear();
        return -1;
    }
    jint r = env->RegisterNatives(cls, methods, static_cast<jint>(sizeof(methods) / sizeof(methods[0])));
    if (r < 0) env->ExceptionClear();
    env->DeleteLocalRef(cls);
    return r < 0 ? -1 : 0;
}

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
    JNIEnv* env = nullptr;
    if (vm == nullptr || vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_4) != JNI_OK || env == nullptr)
        return -1;
    if (Register_Utils_Functions(env) != 0 || Register_BestFace_Functions(env) != 0) return -1;
    return JNI_VERSION_1_4;
}
