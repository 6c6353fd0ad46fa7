// File scoring: each file decoded to 640 x 480, its faces found, and every face measured
// for skin sharpness; one int score per file, higher for a sharper picture whose faces
// agree with those of the other files.
#ifndef TAZENDO_ENGINE_INSTANCE_PICTURE_SCORE_H
#define TAZENDO_ENGINE_INSTANCE_PICTURE_SCORE_H

#include <pthread.h>

#include <cstdint>
#include <cstdio>

#include "engine/engine.h"
#include "facedetect/facedetect.h"
#include "platform/platform.h"

// Files one call scores at most (the size of the scorer's per-file tables).
constexpr int32_t kMaxScoredFiles = 20;
constexpr int32_t kScoreThreads = 7;
constexpr int32_t kScoreWidth = 640;
constexpr int32_t kScoreHeight = 480;

struct HUMO_HANDLE {
    MMemMgr memMgr;
    int32_t fileCount;
    int32_t word2;
    int32_t reserved;
};

// Words 1 and 2 go into the handle.
struct HUMO_CONFIG {
    int32_t word0;
    int32_t fileCount;
    int32_t word2;
    __tag_KETH_OFFSCREEN** pictures;
};

class CPictureScore {
public:
    CPictureScore();
    virtual ~CPictureScore();

    // 0; 2 for null paths or a count outside 1 to 20; 4 when an array is not obtained.
    int32_t Init(char** paths, int32_t n);
    // 0 and the scores (valid until destruction); 2 for a null output or no Init; 4
    // without memory; else the scorer's code.
    int32_t Score(int32_t** scores);
    void Uninit();

    static void* _Score(void* arg);
    void DecodeAndFD(int32_t thread);

    // Debug log: written only while CBestFace::mDebugable is set, at the path set here
    // (by default the device's).
    static void SetLogPath(const char* path);

    // Read-only views for callers that show the work.
    const __tag_KETH_OFFSCREEN& image(int32_t i) const { return mImages[i]; }
    const ZVK_FACERES& faces(int32_t i) const { return mFaces[i]; }
    int32_t threadCount() const { return mThreadCount; }
    const int32_t* filesPerThread() const { return mFilesPerThread; }

private:
    struct ThreadArg {
        CPictureScore* owner;
        int32_t thread;
    };
    void FreeArrays();
    int32_t ScoreFile(ZOLN_CMgr* codecMgr, int32_t k);

    char** mPaths;
    int32_t mCount;
    int32_t* mScores;
    __tag_KETH_OFFSCREEN* mImages;
    ZVK_FACERES* mFaces;
    pthread_t* mThreads;
    int32_t mThreadCount;
    int32_t* mFilesPerThread;
    int32_t mMaxFaces;
};

extern "C" {
int32_t HUMO_init(uint8_t* block, HUMO_HANDLE** handle, const HUMO_CONFIG* config);
int32_t HUMO_uninit(HUMO_HANDLE** handle);
int32_t HUMO_SelectFrame(HUMO_HANDLE* handle, _tag_QTZD_IMAGESET* set, ZVK_FACERES* faces,
                         int32_t* scores);
int32_t HUMO_GetBlurScore(MMemMgr mgr, __tag_KETH_OFFSCREEN* picture, ZVK_FACERES* faces,
                          int32_t* score);
int32_t HUMO_FnumToScore(int32_t* scores, int32_t* histogram, int32_t* faceCounts, int32_t n);
int32_t HUMO_FrectToScore(int32_t* scores, ZVK_FACERES* faces, int32_t n);
int32_t VEP_SkinAverage(__tag_KETH_OFFSCREEN* picture, int32_t x0, int32_t y0, int32_t x1,
                        int32_t y1, int32_t* y, int32_t* c1, int32_t* c2);
int32_t VEP_SkinBlurMerics(__tag_KETH_OFFSCREEN* picture, uint8_t* mask, int32_t x0, int32_t y0,
                           int32_t x1, int32_t y1, int32_t y, int32_t c1, int32_t c2);
void LOGD_BS(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LOGCATV(FILE* file, const char* format, ...) __attribute__((format(printf, 2, 3)));
}

#endif
