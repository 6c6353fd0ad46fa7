// The instance object behind the Java natives: one burst from its file paths to a saved
// picture. One decode and detection thread per frame, the engine over the decoded frames,
// persons with face thumbnails, merges shown through the display bitmap, and the save.
#ifndef TAZENDO_ENGINE_INSTANCE_BESTFACE_H
#define TAZENDO_ENGINE_INSTANCE_BESTFACE_H

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "engine/engine.h"
#include "engine/instance/interim.h"
#include "facedetect/facedetect.h"

struct ENGINE_Callbacks {
    void (*firstPhoto)(__tag_MBITMAP* picture, void* user);
    void (*progress)(long value, void* user);
};

// One face detector on a pool of its own.
class CFaceDetection {
public:
    CFaceDetection() = default;
    ~CFaceDetection() { uninit(); }
    CFaceDetection(const CFaceDetection&) = delete;
    CFaceDetection& operator=(const CFaceDetection&) = delete;

    int32_t init();
    int32_t detect(__tag_KETH_OFFSCREEN* image, ZVK_FACERES* result);
    int32_t detectAndAutoRelease(__tag_KETH_OFFSCREEN* image, ZVK_FACERES* result);
    void uninit();

    uint8_t* mBlock = nullptr;
    MMemMgr mMemMgr = nullptr;
    ZVK_ENGINE mEngine{};
};

struct __tag_thumb_result {
    __tag_MBITMAP* bitmap;
    int32_t person;
    int32_t face;
};

class CBestFace {
public:
    // Frame limits of one instance: a 10 MiB detector block each.
    static constexpr int32_t kMaxFrames = 20;
    static constexpr uint32_t kEngineBlockSize = 0x3C00000u;
    static constexpr uint32_t kDetectorBlockSize = 0xA00000u;

    CBestFace();
    ~CBestFace();
    CBestFace(const CBestFace&) = delete;
    CBestFace& operator=(const CBestFace&) = delete;

    int32_t Init(int32_t width, int32_t height, int32_t maxDisplayWidth, int32_t thumbSide, int32_t frameCount,
                 int32_t rotation, uint32_t* deleteTags, int32_t deleteCount, FieldValue* fields, int32_t fieldCount);
    int32_t Uninit();
    void Reset();
    void SetCallbacks(ENGINE_Callbacks callbacks, void* user);
    void* GetJNIGlobalData() const { return mJNIData; }
    int32_t SetImagePaths(char** paths, int32_t count);
    bool HaveFace();
    int32_t GetExifData(MStream* stream) { return mExif.GetExifData(stream); }

    int32_t Process();
    int32_t GetAllPersonsInfo(_tag_QTZD_REPLACEMULTIFACEINFO* table);
    int32_t GetFaceThumbList(int32_t person, int32_t width, int32_t height, __tag_MBITMAP*** thumbs, int32_t* count);
    static void* _CutFaceThumbnail(void* argument);
    __tag_thumb_result* GetFaceThumb(int32_t person, int32_t face, int32_t width, int32_t height);
    int32_t GetMaxRectOfFace(int32_t person, __tag_rect* rect);
    __tag_thumb_result* GetFaceThumb(__tag_rect face, int32_t frame, int32_t side);
    int32_t ApplyMerge(int32_t person, int32_t face, __tag_MBITMAP** picture);
    int32_t ApplyMultiMerge(int32_t* persons, int32_t* faces, int32_t count, __tag_MBITMAP** picture);
    int32_t SetExifData(MStream* stream, __tag_MBITMAP* picture) { return mExif.SetExifData(stream, picture); }
    int32_t SaveResult(const char* path, int32_t quality);

    static void* _DecodingAndFd(void* argument);
    int32_t Decoding(int32_t frame, const char* path);
    int32_t FD(int32_t frame);

    // The display size Init picks for frames of width x height (a multiple of 4 in height
    // when scaled down to the bound).
    static void DisplaySize(int32_t width, int32_t height, int32_t maxDisplayWidth, int32_t* outWidth,
                            int32_t* outHeight);
    // 0 when the engine's block and the tracker can take frames of this size and count.
    static int32_t CheckSize(int32_t width, int32_t height, int32_t frameCount);

    static std::atomic<int32_t> mDebugable;

    uint8_t* mEngineBlock;
    _tag_QTZD_ENGINE* mEngine;
    ZOLN_CMgr* mCodecMgr;
    void (*mFirstPhotoFn)(__tag_MBITMAP* picture, void* user);
    void (*mProgressFn)(long value, void* user);
    int32_t mWidth, mHeight;
    int32_t mThumbSide;
    int32_t mRotation;
    int32_t mFrameCount;
    __tag_MBITMAP* mFrames;
    __tag_KETH_OFFSCREEN* mOffscreens;
    _tag_QTZD_FACELIST* mFaceLists;
    CFaceDetection* mDetectors;
    int32_t mMaxFaces;
    pthread_t* mThreads;
    int32_t mThreadCount;
    _tag_QTZD_REPLACEMULTIFACEINFO mPersonTable;
    __tag_KETH_OFFSCREEN* mResultImage;
    __tag_MBITMAP* mDisplay;
    __tag_MBITMAP* mRotatedDisplay;
    CExifData mExif;
    __tag_MBITMAP** mThumbs;
    int32_t mThumbCount;
    char mFirstPath[256];
    void* mJNIData;
    // Decode threads already joined (HaveFace joins them; Uninit joins the rest).
    int32_t mThreadsJoined;
    // Per frame: 1 once its file was decoded whole. Frames without stay out of the engine.
    uint8_t* mDecoded;
    bool mPathsSet;
    bool mProcessed;

private:
    void DecodingAndFd(int32_t frame, const char* path);
    void JoinDecodeThreads();
    int32_t BuildFrameSet(_tag_QTZD_IMAGESET* set, _tag_QTZD_FACEINFO* lists, _tag_QTZD_FACELIST** listCopy);
    void FreeThumbs();
    int32_t ShowResult(__tag_MBITMAP** picture);
    int32_t PersonFace(int32_t person, int32_t face, int32_t* frame) const;
};

// The widest face of a person decides the crop side: a square of about twice that width
// centred on the face, never leaving the frame.
void ScaleFaceRect(__tag_rect* face, __tag_rect* out, float scale, int32_t width, int32_t height);
void BitmapCrop(__tag_MBITMAP* source, __tag_MBITMAP* destination, __tag_rect* rect);

#endif
