// The instance object: creation and release, and the per-frame decode and detection
// threads that start as soon as the burst's paths arrive.
#include "engine/instance/bestface.h"

#include <cstring>
#include <new>

// Owns everything one burst needs, from setup to release, and runs a worker per picture that loads
// it and searches it for faces. Init must succeed first, then SetCallbacks, then SetImagePaths,
// which starts the workers; Init begins with Uninit and Reset, so callbacks set earlier are lost.
// Each worker writes only its own index in mFrames, mOffscreens, mFaceLists, mDetectors and
// mDecoded, and the one for frame 0 also fills the display bitmaps. No lock guards these arrays:
// JoinDecodeThreads is the point after which other code may read them.
std::atomic<int32_t> CBestFace::mDebugable{0};

namespace {

struct __tag_decode_thread_data {
    int32_t frame;
    char* path;
    int32_t pathLength;
    CBestFace* owner;
};

// The product is formed in 64 bits, so a large count cannot wrap before the size test. A count
// below 1 gives nullptr, which callers treat like a failed allocation. Zeroing matters: Uninit
// relies on null pointers in entries that were never filled.
template <typename T>
T* HeapArray(int32_t n) {
    if (n < 1 || uint64_t(n) * sizeof(T) > 0x7FFFFFFFu) return nullptr;
    void* p = MMemAlloc(0, uint32_t(uint64_t(n) * sizeof(T)));
    if (p) std::memset(p, 0, size_t(n) * sizeof(T));
    return static_cast<T*>(p);
}

// A zeroed display bitmap of 32-bit pixels.
__tag_MBITMAP* NewDisplay(int32_t w, int32_t h) {
    __tag_MBITMAP* b = HeapArray<__tag_MBITMAP>(1);
    if (!b) return nullptr;
    b->format = 0x37001777u;
    b->width = w;
    b->height = h;
    if (MyBitmapAlloc(*b) != 0) {
        MMemFree(0, b);
        return nullptr;
    }
    return b;
}

// Takes the pointer by reference and clears it, so a second call does nothing.
void FreeBitmap(__tag_MBITMAP*& b) {
    if (!b) return;
    MyBitmapFree(*b);
    MMemFree(0, b);
    b = nullptr;
}

}  // namespace

// ---- CFaceDetection ----------------------------------------------------------------------

int32_t CFaceDetection::init() {
    // Makes a repeated init start clean instead of losing the earlier block.
    uninit();
    mBlock = static_cast<uint8_t*>(MMemAlloc(0, CBestFace::kDetectorBlockSize));
    if (!mBlock) return 2;
    std::memset(mBlock, 0, CBestFace::kDetectorBlockSize);
    mMemMgr = MMemMgrCreate(mBlock, CBestFace::kDetectorBlockSize);
    // On failure the block and pool stay held until uninit. CBestFace::Init gets there through
    // Uninit, which runs the destructors.
    return ZVK_InitialFaceEngine(mMemMgr, &mEngine, 8, 30, 10);
}

int32_t CFaceDetection::detect(__tag_KETH_OFFSCREEN* image, ZVK_FACERES* result) {
    int32_t r;
    // The call is repeated with the same arguments for as long as it answers 8, so callers never
    // see that code. Any other value ends the loop.
    do r = ZVK_StillImageFaceDetection(mMemMgr, mEngine, image, result, nullptr, 0, 0, 0);
    while (r == 8);
    return r;
}

int32_t CFaceDetection::detectAndAutoRelease(__tag_KETH_OFFSCREEN* image, ZVK_FACERES* result) {
    const int32_t r = detect(image, result);
    uninit();
    return r;
}

// Releases in reverse order of creation: the engine uses the pool and the pool lies in mBlock.
// Each handle is cleared once released, so the destructor can follow an earlier uninit.
void CFaceDetection::uninit() {
    if (mMemMgr && mEngine) {
        ZVK_UninitialFaceEngine(mMemMgr, mEngine);
        mEngine = ZVK_ENGINE{};
    }
    if (mMemMgr) {
        MMemMgrDestroy(mMemMgr);
        mMemMgr = nullptr;
    }
    if (mBlock) {
        MMemFree(0, mBlock);
        mBlock = nullptr;
    }
}

// ---- lifecycle -------------------------------------------------------------------------

CBestFace::CBestFace() {
    mDetectors = nullptr;
    // The raw members have no initialisers, so this gives them their first values. Without it the
    // Uninit at the head of Init would work on indeterminate pointers.
    Reset();
}

CBestFace::~CBestFace() { Uninit(); }

// Only assigns, releasing nothing: whatever the pointers own must be freed before, which is why
// Uninit calls it last.
void CBestFace::Reset() {
    mEngineBlock = nullptr;
    mEngine = nullptr;
    mCodecMgr = nullptr;
    mFirstPhotoFn = nullptr;
    mProgressFn = nullptr;
    mWidth = mHeight = mThumbSide = mRotation = mFrameCount = 0;
    mFrames = nullptr;
    mOffscreens = nullptr;
    mFaceLists = nullptr;
    mDetectors = nullptr;
    mMaxFaces = 10;
    mThreads = nullptr;
    mThreadCount = 0;
    mPersonTable = {nullptr, 0};
    mResultImage = nullptr;
    mDisplay = nullptr;
    mRotatedDisplay = nullptr;
    mThumbs = nullptr;
    mThumbCount = 0;
    std::memset(mFirstPath, 0, sizeof mFirstPath);
    mJNIData = nullptr;
    mThreadsJoined = 0;
    mDecoded = nullptr;
    mPathsSet = false;
    mProcessed = false;
}

// The user pointer is kept in mJNIData and is not what the first-photo callback receives: that
// gets the CBestFace and can reach this value through GetJNIGlobalData.
void CBestFace::SetCallbacks(ENGINE_Callbacks callbacks, void* user) {
    mFirstPhotoFn = callbacks.firstPhoto;
    mProgressFn = callbacks.progress;
    mJNIData = user;
}

void CBestFace::DisplaySize(int32_t width, int32_t height, int32_t maxDisplayWidth, int32_t* ow, int32_t* oh) {
    const int32_t bound = maxDisplayWidth > 1280 ? 1280 : maxDisplayWidth;
    // Only the width is bounded, so a tall narrow picture keeps its height. For 1920 x 1080 and a
    // bound of 1000, the height is 562.5, cut to 562 and then to 560. A very flat picture can end
    // at height 0, which Init rejects.
    if (width > bound) {
        *ow = bound;
        *oh = int32_t(float(bound) * float(height) / float(width)) & ~3;
    } else {
        *ow = width;
        *oh = height;
    }
}

int32_t CBestFace::CheckSize(int32_t width, int32_t height, int32_t frameCount) {
    if (width < 1 || height < 1 || frameCount < 1 || frameCount > kMaxFrames) return 2;
    // The engine's analysis scale: a power of two bringing the larger side near 450 or
    // below, at most 8.
    int32_t s = QTZD_ShiftSize(width, height, 450) - 1;
    // Limits the shift to 0..3, that is a scale of 1 to 8.
    s = s < 0 ? 0 : s > 3 ? 3 : s;
    const int64_t aw = (2 * (int64_t(width) >> (s + 1))), ah = (2 * (int64_t(height) >> (s + 1)));
    // The tracker's least picture.
    if (aw < 25 || ah < 24) return 2;
    // The engine's own copy of the reference frame, then per analysis pixel its maps and
    // per-frame images, within its block.
    const int64_t need = int64_t(width) * height * 3 / 2 + (3 * int64_t(frameCount) + 44) * aw * ah;
    // Leaves 2 MiB spare in the block. For 20 frames of 4000 x 3000 with s at 3, aw is 500 and ah
    // 374, so need is 18,000,000 + 104 * 187,000 = 37,448,000, which fits the 62,914,560 bytes.
    if (need + (int64_t(2) << 20) > int64_t(kEngineBlockSize)) return 2;
    return 0;
}

int32_t CBestFace::Init(int32_t width, int32_t height, int32_t maxDisplayWidth, int32_t thumbSide,
                        int32_t frameCount, int32_t rotation, uint32_t* deleteTags, int32_t deleteCount,
                        FieldValue* fields, int32_t fieldCount) {
    // Runs before the arguments are checked, so even a rejected call leaves the instance empty.
    Uninit();
    if (rotation != 0 && rotation != 90 && rotation != 180 && rotation != 270) return 2;
    if (thumbSide < 1 || thumbSide > 1024 || maxDisplayWidth < 16) return 2;
    if (CheckSize(width, height, frameCount) != 0) return 2;
    mWidth = width;
    mHeight = height;
    mThumbSide = thumbSide;
    // Must be set before anything can fail, since Uninit walks the per-frame arrays by this count.
    mFrameCount = frameCount;
    mRotation = rotation;
    auto fail = [&](int32_t code) {
        Uninit();
        return code;
    };
    mFrames = HeapArray<__tag_MBITMAP>(frameCount);
    mOffscreens = HeapArray<__tag_KETH_OFFSCREEN>(frameCount);
    mFaceLists = HeapArray<_tag_QTZD_FACELIST>(frameCount);
    mThreads = HeapArray<pthread_t>(frameCount);
    mDecoded = HeapArray<uint8_t>(frameCount);
    void* detectors = HeapArray<CFaceDetection>(frameCount);
    // The detectors are built in place on pool memory, so Uninit has to run each destructor by
    // hand before freeing the block.
    if (detectors) mDetectors = new (detectors) CFaceDetection[size_t(frameCount)];
    if (!mFrames || !mOffscreens || !mFaceLists || !mThreads || !mDecoded || !mDetectors) return fail(4);
    for (int32_t i = 0; i < frameCount; ++i) {
        const int32_t r = mDetectors[i].init();
        if (r != 0) return fail(r);
    }
    int32_t dw = 0, dh = 0;
    DisplaySize(width, height, maxDisplayWidth, &dw, &dh);
    if (dw < 1 || dh < 1) return fail(2);
    mDisplay = NewDisplay(dw, dh);
    if (!mDisplay) return fail(4);
    if (rotation != 0) {
        // A quarter turn swaps the sides: a 1280 x 960 display needs 960 x 1280 here, while 180
        // degrees keeps the shape.
        mRotatedDisplay = rotation == 180 ? NewDisplay(dw, dh) : NewDisplay(dh, dw);
        if (!mRotatedDisplay) return fail(4);
    }
    mCodecMgr = createZOLN();
    mEngineBlock = static_cast<uint8_t*>(MMemAlloc(0, kEngineBlockSize));
    if (!mCodecMgr || !mEngineBlock) return fail(4);
    std::memset(mEngineBlock, 0, kEngineBlockSize);
    const _tag_QTZD_INITCONFIG config{mEngineBlock, kEngineBlockSize, nullptr, nullptr};
    const int32_t r = QTZD_Init(&mEngine, &config);
    if (r != 0) return fail(r);
    mPersonTable.records = HeapArray<_tag_QTZD_REPLACEFACEINFO>(mMaxFaces);
    if (!mPersonTable.records) return fail(4);
    for (int32_t p = 0; p < mMaxFaces; ++p) {
        // Each person has room for one face per frame, so readers must keep a face index below
        // mFrameCount as well as below faceCount.
        mPersonTable.records[p].faces = HeapArray<_tag_QTZD_FACERECORD>(frameCount);
        mPersonTable.records[p].frameIndex = HeapArray<int32_t>(frameCount);
        if (!mPersonTable.records[p].faces || !mPersonTable.records[p].frameIndex) return fail(4);
    }
    mExif.init(mCodecMgr);
    mExif.DeleteFields(deleteTags, deleteCount);
    mExif.ModifyFields(fields, fieldCount);
    return 0;
}

// mThreadsJoined persists between calls, so no handle is joined twice, which pthreads leaves
// undefined. The first-photo callback runs on one of these threads and must therefore not call
// HaveFace, Process or Uninit, which would make the thread join itself.
void CBestFace::JoinDecodeThreads() {
    for (; mThreadsJoined < mThreadCount; ++mThreadsJoined) pthread_join(mThreads[mThreadsJoined], nullptr);
}

int32_t CBestFace::Uninit() {
    // Has to come first: running workers still write into the arrays and use the codec manager
    // released below.
    JoinDecodeThreads();
    mExif.uninit();
    for (int32_t i = 0; mFrames && i < mFrameCount; ++i) MyBitmapFree(mFrames[i]);
    for (int32_t i = 0; mFaceLists && i < mFrameCount; ++i) MMemFree(0, mFaceLists[i].records);
    if (mDetectors) {
        for (int32_t i = 0; i < mFrameCount; ++i) mDetectors[i].~CFaceDetection();
        MMemFree(0, mDetectors);
    }
    MMemFree(0, mFrames);
    MMemFree(0, mFaceLists);
    FreeBitmap(mDisplay);
    FreeBitmap(mRotatedDisplay);
    // The engine works inside mEngineBlock, so it is shut down before the block is freed.
    if (mEngine) QTZD_UnInit(&mEngine);
    MMemFree(0, mEngineBlock);
    if (mPersonTable.records) {
        for (int32_t p = 0; p < mMaxFaces; ++p) {
            MMemFree(0, mPersonTable.records[p].faces);
            MMemFree(0, mPersonTable.records[p].frameIndex);
        }
        MMemFree(0, mPersonTable.records);
    }
    if (mCodecMgr) destroyZOLN(mCodecMgr);
    MMemFree(0, mOffscreens);
    MMemFree(0, mThreads);
    MMemFree(0, mDecoded);
    FreeThumbs();
    // Clears the pointers and counts, which makes a second Uninit, such as the destructor's,
    // harmless.
    Reset();
    return 0;
}

// ---- frame threads ---------------------------------------------------------------------

int32_t CBestFace::SetImagePaths(char** paths, int32_t count) {
    if (!mEngine) return 5;
    if (!paths || count != mFrameCount) return 2;
    // All paths are checked before mPathsSet is raised, so a call rejected here can be repeated.
    // The limit of 255 leaves room for the terminator in mFirstPath.
    for (int32_t i = 0; i < count; ++i)
        if (!paths[i] || !paths[i][0] || std::strlen(paths[i]) > 255) return 2;
    if (mPathsSet) return 5;
    // From here on the paths count as given even if a later step fails; another attempt needs a
    // new Init.
    mPathsSet = true;
    // Copies no terminator: Reset zeroed the whole buffer, and that supplies it.
    std::memcpy(mFirstPath, paths[0], std::strlen(paths[0]));
    if (MStream* s = MStreamOpenFromFileS(paths[0], 1)) {
        mExif.GetExifData(s);
        MStreamClose(s);
    }
    for (int32_t i = 0; i < count; ++i) {
        const size_t n = std::strlen(paths[i]);
        auto* a = HeapArray<__tag_decode_thread_data>(1);
        // The worker gets its own copy, so the caller's strings need not outlive this call. The
        // extra byte is the zeroed terminator.
        char* copy = a ? HeapArray<char>(int32_t(n + 1)) : nullptr;
        if (!copy) {
            MMemFree(0, a);
            return 2;
        }
        std::memcpy(copy, paths[i], n);
        *a = {i, copy, int32_t(n), this};
        // The count rises only after a successful start, so the join covers exactly the threads
        // that exist. After a failure the earlier ones keep running until they are joined.
        if (pthread_create(&mThreads[mThreadCount], nullptr, _DecodingAndFd, a) != 0) {
            MMemFree(0, copy);
            MMemFree(0, a);
            return 5;
        }
        ++mThreadCount;
    }
    return 0;
}

void* CBestFace::_DecodingAndFd(void* argument) {
    auto* a = static_cast<__tag_decode_thread_data*>(argument);
    if (!a) return nullptr;
    if (a->owner) a->owner->DecodingAndFd(a->frame, a->path);
    // The argument and its path belong to the worker once it has started; SetImagePaths frees them
    // only when creation fails.
    MMemFree(0, a->path);
    MMemFree(0, a);
    return nullptr;
}

void CBestFace::DecodingAndFd(int32_t frame, const char* path) {
    if (Decoding(frame, path) != 0) {
        // Whatever the load left is not used: the frame stays out, without faces.
        mDetectors[frame].uninit();
        return;
    }
    // Set only after a complete load and read by other code after the join.
    mDecoded[frame] = 1;
    // The preview is delivered on this worker thread, before the face search, so it need not wait
    // for detection. Merges reuse mDisplay, but they require Process, which joins this thread
    // first.
    if (frame == 0 && mFirstPhotoFn) {
        CPostProcess pp;
        pp.DoPostProcess(&mFrames[0], mDisplay);
        if (mRotation != 0) {
            if (MdBitmapRotate(mCodecMgr, mDisplay, mRotatedDisplay, mRotation) == 0) mFirstPhotoFn(mRotatedDisplay, this);
        } else {
            mFirstPhotoFn(mDisplay, this);
        }
    }
    // The result is not used: a failed search leaves the frame decoded but with an empty face
    // list.
    FD(frame);
}

int32_t CBestFace::Decoding(int32_t frame, const char* path) {
    if (!path || !path[0] || frame < 0 || frame >= mFrameCount) return 2;
    __tag_MBITMAP& b = mFrames[frame];
    // A buffer from an earlier call for this frame is reused.
    if (!b.plane[0]) {
        b.format = 0x50000811u;
        b.width = mWidth;
        b.height = mHeight;
        // Odd sizes: chroma rounded up, as the decoder fills it.
        const int32_t r = MyBitmapAlloc(b);
        if (r != 0) return r;
    }
    MStream* s = MStreamOpenFromFileS(path, 1);
    if (!s) return 4102;
    const int32_t r = int32_t(MdBitmapLoad(mCodecMgr, s, 2, &b));
    MStreamClose(s);
    return r;
}

int32_t CBestFace::FD(int32_t frame) {
    const int32_t n = mMaxFaces;
    __tag_rect* rects = HeapArray<__tag_rect>(n);
    int32_t* orient = HeapArray<int32_t>(n);
    int32_t* conf = HeapArray<int32_t>(n);
    int32_t* hits = HeapArray<int32_t>(n);
    __tag_KETH_OFFSCREEN& d = mOffscreens[frame];
    d = {};
    BuildKETHOFFSCREEN(&mFrames[frame], d);
    int32_t r = 4;
    if (rects && orient && conf && hits) {
        ZVK_FACERES res{rects, 0, orient, conf, hits};
        // The detector writes even sizes back into what it is given.
        __tag_KETH_OFFSCREEN copy = d;
        r = mDetectors[frame].detect(&copy, &res);
        // Keeps the count within the n entries the arrays hold: 14 reported faces become 10, a
        // negative count or an error becomes 0.
        const int32_t found = r == 0 ? (res.count < 0 ? 0 : res.count > n ? n : res.count) : 0;
        mFaceLists[frame].count = 0;
        if (found > 0) {
            _tag_QTZD_FACERECORD* recs = HeapArray<_tag_QTZD_FACERECORD>(found);
            if (!recs) {
                r = 4;
            } else {
                for (int32_t i = 0; i < found; ++i) {
                    recs[i].rect = rects[i];
                    recs[i].orient = orient[i];
                    recs[i].confidence = conf[i];
                    recs[i].hits = hits[i];
                }
                mFaceLists[frame].records = recs;
                // The count is set only once the records exist, so a failed allocation leaves an
                // empty list rather than a count without data.
                mFaceLists[frame].count = found;
            }
        }
    }
    MMemFree(0, rects);
    MMemFree(0, orient);
    MMemFree(0, conf);
    MMemFree(0, hits);
    // Gives back the 10 MiB detector block as soon as this frame is done instead of holding it
    // until Uninit; with 20 frames that is 200 MiB in total.
    mDetectors[frame].uninit();
    return r;
}

bool CBestFace::HaveFace() {
    // Waits for all started workers, so this can block for as long as the slowest frame takes.
    JoinDecodeThreads();
    for (int32_t i = 0; mFaceLists && i < mFrameCount; ++i)
        if (mFaceLists[i].count != 0) return true;
    return false;
}
