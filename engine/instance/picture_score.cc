/*
 * Rates a burst of JPEG files by the blur measure of their faces and by how well those faces agree
 * across the burst. Init shares the files out among threads; Score starts them, and each decodes
 * its files and detects faces. After the joins, HUMO_SelectFrame turns the collected faces into
 * scores on the calling thread. A file keeps one index through paths, images, faces and scores,
 * and threads write to separate indexes, so these arrays need no lock.
 */
#include "engine/instance/picture_score.h"

#include <cinttypes>
#include <cstdarg>
#include <cstring>
#include <mutex>

#include "codec/codec.h"
#include "engine/instance/bestface.h"
#include "engine/instance/zoln.h"

namespace {

constexpr uint32_t kWorkBlockBytes = 0x100000;
constexpr uint32_t kJpegFile = 2;

std::mutex gLogMutex;  // keeps the path and whole lines together
char gLogPath[256] = "/mnt/sdcard/tazendolog.txt";

// The record is reset as well as freed, because Uninit passes over all records again, including
// those that ScoreFile has already emptied after a failure.
void FreeFaceArrays(ZVK_FACERES& f) {
    MMemFree(nullptr, f.rects);
    MMemFree(nullptr, f.orientations);
    MMemFree(nullptr, f.confidences);
    MMemFree(nullptr, f.hits);
    f = ZVK_FACERES{};
}

void* ZeroedArray(int32_t n, size_t each) {
    const size_t bytes = static_cast<size_t>(n) * each;
    void* p = MMemAlloc(nullptr, static_cast<uint32_t>(bytes));
    if (p) std::memset(p, 0, bytes);
    return p;
}

}  // namespace

extern "C" void LOGD_BS(const char* format, ...) {
    // Relaxed order is enough, since the flag only switches logging and publishes no other data.
    if (!CBestFace::mDebugable.load(std::memory_order_relaxed) || !format) return;
    char line[1024] = {};
    va_list ap;
    va_start(ap, format);
    // Text beyond 1023 characters is cut off. Formatting happens before the lock is taken, so
    // threads wait for one another only during the file write.
    std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    std::lock_guard<std::mutex> lock(gLogMutex);
    // Opened and closed for each message, so a path set by SetLogPath applies from the next
    // message on.
    FILE* f = std::fopen(gLogPath, "a");
    if (!f) return;
    std::fputs(line, f);
    std::fflush(f);
    std::fclose(f);
}

extern "C" void LOGCATV(FILE* file, const char* format, ...) {
    if (!file || !format) return;
    char line[1024] = {};
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    std::fputs(line, file);
    std::fflush(file);
}

void CPictureScore::SetLogPath(const char* path) {
    std::lock_guard<std::mutex> lock(gLogMutex);
    std::memset(gLogPath, 0, sizeof gLogPath);
    // At most 255 characters are copied over the zeroed buffer, so the last byte stays 0 and the
    // path is terminated even when it is cut.
    if (path) std::strncpy(gLogPath, path, sizeof gLogPath - 1);
}

extern "C" int32_t VEP_SkinAverage(__tag_KETH_OFFSCREEN* picture, int32_t x0, int32_t y0, int32_t x1,
                                   int32_t y1, int32_t* y, int32_t* c1, int32_t* c2) {
    return QTZD_SkinAverage(picture, x0, y0, x1, y1, y, c1, c2);
}

extern "C" int32_t VEP_SkinBlurMerics(__tag_KETH_OFFSCREEN* picture, uint8_t* mask, int32_t x0,
                                      int32_t y0, int32_t x1, int32_t y1, int32_t y, int32_t c1,
                                      int32_t c2) {
    LOGD_BS("bevrin SkinBlur u32Format =%d, %d, %d, %d\n", picture ? static_cast<int>(picture->format) : 0,
            2050, 1537, 2049);
    return QTZD_SkinBlurMerics(picture, mask, x0, y0, x1, y1, y, c1, c2);
}

// The block must hold at least kWorkBlockBytes, as its length is not passed in. The handle itself
// is allocated from the pool laid over that block.
extern "C" int32_t HUMO_init(uint8_t* block, HUMO_HANDLE** handle, const HUMO_CONFIG* config) {
    if (!block || !handle || !config) return 4;
    // The pool covers exactly the block it is given.
    MMemMgr pool = MMemMgrCreate(block, kWorkBlockBytes);
    if (!pool) return 4;
    auto* h = static_cast<HUMO_HANDLE*>(MMemCalloc(pool, sizeof(HUMO_HANDLE)));
    if (!h) {
        MMemMgrDestroy(pool);
        return 4;
    }
    *h = HUMO_HANDLE{pool, config->fileCount, config->word2, 0};
    *handle = h;
    return 0;
}

extern "C" int32_t HUMO_uninit(HUMO_HANDLE** handle) {
    if (handle && *handle) {
        // The pool is read out first because the handle lives inside it and is freed before the
        // pool is destroyed. The block below stays with the caller.
        MMemMgr pool = (*handle)->memMgr;
        MMemFree(pool, *handle);
        MMemMgrDestroy(pool);
        *handle = nullptr;
    }
    return 0;
}

// Adds the blur measure of each usable face to the score without clearing it, so the caller sets
// it to 0 first. If a mask cannot be allocated, the sums of the earlier faces remain in it.
extern "C" int32_t HUMO_GetBlurScore(MMemMgr mgr, __tag_KETH_OFFSCREEN* picture, ZVK_FACERES* faces,
                                     int32_t* score) {
    if (!picture || !faces || !score) return 2;
    for (int32_t j = 0; j < faces->count; ++j) {
        const __tag_rect b = faces->rects[j];
        // The mask is one larger than the rectangle on each side: left 10, top 20, right 110,
        // bottom 140 gives 122 * 102 = 12444 bytes. The 64-bit arithmetic lets an oversized
        // rectangle be recognised and skipped.
        const int64_t maskBytes = (int64_t{b.bottom} + 2 - b.top) * (int64_t{b.right} + 2 - b.left);
        if (b.right <= b.left || b.bottom <= b.top || maskBytes > INT32_MAX) continue;
        auto* mask = static_cast<uint8_t*>(MMemCalloc(mgr, static_cast<uint32_t>(maskBytes)));
        if (!mask) return 4;
        // Narrows the rectangle to its middle half: left 100 and right 200 become 125 and 175. The
        // average is taken there, away from the rectangle's edges, and then serves as reference
        // for measuring the whole face.
        const int32_t l = (3 * b.left + b.right) >> 2, r = (3 * b.right + b.left) >> 2;
        const int32_t t = (3 * b.top + b.bottom) >> 2, bt = (3 * b.bottom + b.top) >> 2;
        LOGD_BS("bevrin faceIndex = %d left=%d right=%d top=%d bottom=%d\n", j, l, r, t, bt);
        int32_t y = 0, c1 = 0, c2 = 0;
        VEP_SkinAverage(picture, l, t, r, bt, &y, &c1, &c2);
        const int32_t m = VEP_SkinBlurMerics(picture, mask, b.left, b.top, b.right, b.bottom, y, c1, c2);
        LOGD_BS("bevrin faceIndex = %d lBlurMetrics=%d\n", j, m);
        *score += m;
        // Given back before the next face, because all masks share one pool of fixed size.
        MMemFree(mgr, mask);
    }
    return 0;
}

// Divides each score by its distance from a target face count, plus one. The target is the highest
// count found, but if fewer than three files reach it, the next lower count that occurs is used.
// Counts 3, 2, 2, 1 give target 2 and divisors 2, 1, 1, 2.
extern "C" int32_t HUMO_FnumToScore(int32_t* scores, int32_t* histogram, int32_t* faceCounts, int32_t n) {
    if (n < 1 || !scores || !histogram || !faceCounts) return 0;
    n = n > kMaxScoredFiles ? kMaxScoredFiles : n;
    int32_t best = 0;
    for (int32_t k = n - 1; k >= 0; --k)
        if (histogram[k] > 0) {
            best = k;
            break;
        }
    int32_t same = 0;
    for (int32_t i = 0; i < n; ++i) same += faceCounts[i] == best;
    int32_t target = best;
    if (same < 3 && best >= 2)
        for (int32_t k = best - 1; k >= 1; --k)
            if (histogram[k] > 0) {
                target = k;
                break;
            }
    for (int32_t i = 0; i < n; ++i) {
        const int32_t d = faceCounts[i] > target ? faceCounts[i] - target : target - faceCounts[i];
        // The added 1 leaves a file that meets the target unchanged and rules out division by
        // zero.
        scores[i] /= d + 1;
    }
    return 0;
}

// Halves the score of a file that has a face in a place where few other files show one. A face is
// rare when its centre lies inside a face of at most four files, its own normally being one of
// them.
extern "C" int32_t HUMO_FrectToScore(int32_t* scores, ZVK_FACERES* faces, int32_t n) {
    if (!scores || !faces) return 0;
    for (int32_t i = 0; i < n; ++i) {
        bool rare = false;
        for (int32_t j = 0; j < faces[i].count && !rare; ++j) {
            const __tag_rect& f = faces[i].rects[j];
            const int32_t cx = (f.left + f.right) >> 1, cy = (f.top + f.bottom) >> 1;
            int32_t count = 0;
            // Counting stops at five, which already settles that the face is not rare. The break
            // below makes a file count once, however many of its faces cover the centre.
            for (int32_t k = 0; k < n && count <= 4; ++k)
                for (int32_t q = 0; q < faces[k].count; ++q) {
                    const __tag_rect& o = faces[k].rects[q];
                    if (o.left < cx && cx < o.right && o.top < cy && cy < o.bottom) {
                        ++count;
                        break;
                    }
                }
            rare = count <= 4;
        }
        // One rare face is enough and ends the loop above, so a file is halved once even if
        // several of its faces are rare.
        if (rare) scores[i] /= 2;
    }
    return 0;
}

extern "C" int32_t HUMO_SelectFrame(HUMO_HANDLE* handle, _tag_QTZD_IMAGESET* set, ZVK_FACERES* faces,
                                    int32_t* scores) {
    if (!handle || !set || !set->images || !faces || !scores) return 2;
    const int32_t n = handle->fileCount;
    if (n < 0 || n > kMaxScoredFiles) return 2;
    int32_t histogram[kMaxScoredFiles] = {};
    int32_t faceCount[kMaxScoredFiles] = {};
    for (int32_t i = 0; i < n; ++i) {
        scores[i] = 0;
        const int32_t f = faces[i].count;
        // The bounds check protects the histogram alone; the count itself is still kept for the
        // file in faceCount.
        if (f >= 0 && f < kMaxScoredFiles) histogram[f] += 1;
        faceCount[i] = f;
        __tag_KETH_OFFSCREEN* img = set->images[i];
        LOGD_BS("bevrin facenum i =%d, facenum=%d\n", i, f);
        LOGD_BS("bevrin Img pImage=ox%" PRIxPTR ",format=%d, plane=ox%" PRIxPTR "\n",
                reinterpret_cast<uintptr_t>(img), img ? static_cast<int>(img->format) : 0,
                reinterpret_cast<uintptr_t>(img ? img->plane[0] : nullptr));
        if (img) HUMO_GetBlurScore(handle->memMgr, img, &faces[i], &scores[i]);
        LOGD_BS("bevrin facenum SCORE=%d\n", scores[i]);
        // Averages over the faces so that a crowded picture does not win by its number of faces.
        // Multiplying by ten first keeps one decimal: a sum of 45 over two faces gives 225 instead
        // of 22. A file without faces scores 0.
        scores[i] = f > 0 ? scores[i] * 10 / f : 0;
    }
    // Both passes compare files with one another, so they have to wait until the counts and scores
    // of the whole burst are in.
    HUMO_FnumToScore(scores, histogram, faceCount, n);
    HUMO_FrectToScore(scores, faces, n);
    for (int32_t i = 0; i < n; ++i) LOGD_BS("bevrin facenum SCORE=%d\n", scores[i]);
    return 0;
}

CPictureScore::CPictureScore()
    : mPaths(nullptr), mCount(0), mScores(nullptr), mImages(nullptr), mFaces(nullptr),
      mThreads(nullptr), mThreadCount(0), mFilesPerThread(nullptr), mMaxFaces(0) {}

CPictureScore::~CPictureScore() { Uninit(); }

// Leaves images and faces for Uninit. With mScores null, Score answers 2 until Init has run again.
void CPictureScore::FreeArrays() {
    MMemFree(nullptr, mScores);
    MMemFree(nullptr, mFilesPerThread);
    MMemFree(nullptr, mThreads);
    mScores = nullptr;
    mFilesPerThread = nullptr;
    mThreads = nullptr;
}

int32_t CPictureScore::Init(char** paths, int32_t n) {
    if (!paths || n < 1 || n > kMaxScoredFiles) return 2;
    // Runs after the argument check, so a refused call leaves the previous burst in place.
    Uninit();
    mMaxFaces = 10;
    // The array is not copied: the caller keeps it and its strings alive until scoring is done.
    mPaths = paths;
    mCount = n;
    mScores = static_cast<int32_t*>(ZeroedArray(n, sizeof(int32_t)));
    // Zeroed records matter here, since Uninit walks all of them, even those that no thread has
    // filled.
    mImages = static_cast<__tag_KETH_OFFSCREEN*>(ZeroedArray(n, sizeof(__tag_KETH_OFFSCREEN)));
    mFaces = static_cast<ZVK_FACERES*>(ZeroedArray(n, sizeof(ZVK_FACERES)));
    mThreadCount = n > 4 ? kScoreThreads : n;
    mFilesPerThread = static_cast<int32_t*>(ZeroedArray(mThreadCount, sizeof(int32_t)));
    mThreads = static_cast<pthread_t*>(ZeroedArray(mThreadCount, sizeof(pthread_t)));
    if (!mScores || !mImages || !mFaces || !mFilesPerThread || !mThreads) {
        Uninit();
        return 4;
    }
    // The first m threads take one file more. Ten files over four threads would give shares of 3,
    // 3, 2 and 2.
    const int32_t q = n / mThreadCount, m = n % mThreadCount;
    for (int32_t t = 0; t < mThreadCount; ++t) mFilesPerThread[t] = q + (t < m ? 1 : 0);
    return 0;
}

void CPictureScore::Uninit() {
    FreeArrays();
    // Both loops depend on mCount, so it is reset only after them. plane[0] is the pixel block
    // that the image took over from its bitmap.
    if (mImages)
        for (int32_t i = 0; i < mCount; ++i) MMemFree(nullptr, mImages[i].plane[0]);
    if (mFaces)
        for (int32_t i = 0; i < mCount; ++i) FreeFaceArrays(mFaces[i]);
    MMemFree(nullptr, mImages);
    MMemFree(nullptr, mFaces);
    mImages = nullptr;
    mFaces = nullptr;
    mPaths = nullptr;
    mCount = 0;
    mThreadCount = 0;
}

// pthread_create takes a plain function with one pointer, so this static member unpacks the object
// and the thread number.
void* CPictureScore::_Score(void* arg) {
    auto* a = static_cast<ThreadArg*>(arg);
    a->owner->DecodeAndFD(a->thread);
    return arg;
}

// 0, or the code that leaves file k without faces (its descriptor stays zero).
int32_t CPictureScore::ScoreFile(ZOLN_CMgr* codecMgr, int32_t k) {
    __tag_MBITMAP bitmap{};
    bitmap.format = 0x70000002u;
    // All files are decoded into bitmaps of one size, so face rectangles from different files can
    // be compared directly.
    bitmap.width = kScoreWidth;
    bitmap.height = kScoreHeight;
    if (!mPaths[k] || MdBitmapAlloc(&bitmap) != MD_OK) return 4;
    MStream* s = MStreamOpenFromFileS(mPaths[k], 1);
    if (!s) {
        MdBitmapFree(&bitmap);
        return 3;
    }
    // A file that does not decode whole is measured on what was decoded.
    MdBitmapLoad(codecMgr, s, kJpegFile, &bitmap);
    MStreamClose(s);
    CFaceDetection detector;
    int32_t r = detector.init();
    ZVK_FACERES& faces = mFaces[k];
    faces = ZVK_FACERES{};
    if (r == 0) {
        faces.rects = static_cast<__tag_rect*>(ZeroedArray(mMaxFaces, sizeof(__tag_rect)));
        faces.orientations = static_cast<int32_t*>(ZeroedArray(mMaxFaces, sizeof(int32_t)));
        faces.confidences = static_cast<int32_t*>(ZeroedArray(mMaxFaces, sizeof(int32_t)));
        faces.hits = static_cast<int32_t*>(ZeroedArray(mMaxFaces, sizeof(int32_t)));
        if (!faces.rects || !faces.orientations || !faces.confidences || !faces.hits) r = 4;
    }
    // The image has not taken over the pixels yet, so they are freed here along with whichever
    // face arrays were allocated.
    if (r) {
        FreeFaceArrays(faces);
        MdBitmapFree(&bitmap);
        return r;
    }
    mImages[k] = __tag_KETH_OFFSCREEN{};
    BuildKETHOFFSCREEN(&bitmap, mImages[k]);  // the descriptor now owns the block
    // The scoring loops use the count to index arrays of mMaxFaces entries, so a failed detection
    // or a count outside that range becomes 0.
    if (detector.detect(&mImages[k], &faces) != 0 || faces.count < 0 || faces.count > mMaxFaces)
        faces.count = 0;
    return 0;
}

void CPictureScore::DecodeAndFD(int32_t thread) {
    if (thread < 0 || thread >= mThreadCount) return;
    // The files of a thread start where the shares before it end. With shares 3, 3, 2, 2 thread 2
    // starts at file 6 and handles 6 and 7.
    int32_t first = 0;
    for (int32_t u = 0; u < thread; ++u) first += mFilesPerThread[u];
    // Each call works with a codec manager of its own. If none can be made, its files keep their
    // zeroed records and end with score 0.
    ZOLN_CMgr* codecMgr = createZOLN();
    if (!codecMgr) return;
    // A file that fails leaves only itself without faces.
    for (int32_t k = first; k < first + mFilesPerThread[thread] && k < mCount; ++k)
        ScoreFile(codecMgr, k);
    destroyZOLN(codecMgr);
}

int32_t CPictureScore::Score(int32_t** scores) {
    if (!scores || !mScores || mCount < 1) return 2;
    // The threads read these entries from this stack frame, which is valid because the started
    // ones are joined before the function returns.
    ThreadArg args[kScoreThreads];
    bool started[kScoreThreads] = {};
    for (int32_t t = 0; t < mThreadCount; ++t) {
        args[t] = ThreadArg{this, t};
        started[t] = pthread_create(&mThreads[t], nullptr, _Score, &args[t]) == 0;
        // A thread that cannot start has its files done here instead.
        if (!started[t]) DecodeAndFD(t);
    }
    // Past this loop no worker is running, so images and faces can be read without a lock.
    for (int32_t t = 0; t < mThreadCount; ++t)
        if (started[t]) pthread_join(mThreads[t], nullptr);
    auto** pictures = static_cast<__tag_KETH_OFFSCREEN**>(ZeroedArray(mCount, sizeof(void*)));
    auto* block = static_cast<uint8_t*>(MMemCalloc(nullptr, kWorkBlockBytes));
    int32_t r = pictures && block ? 0 : 4;
    if (r == 0) {
        for (int32_t i = 0; i < mCount; ++i) pictures[i] = &mImages[i];
        HUMO_HANDLE* handle = nullptr;
        const HUMO_CONFIG config{0, mCount, mCount, pictures};
        r = HUMO_init(block, &handle, &config);
        if (r == 0) {
            _tag_QTZD_IMAGESET set{};
            set.images = pictures;
            set.givenScale = 8;
            set.count = mCount;
            r = HUMO_SelectFrame(handle, &set, mFaces, mScores);
            HUMO_uninit(&handle);
        }
    }
    MMemFree(nullptr, block);
    MMemFree(nullptr, pictures);
    // The caller gets the object's own array, which must not be freed and lasts until Uninit or
    // the next successful Init.
    if (r == 0) *scores = mScores;
    else FreeArrays();
    return r;
}
