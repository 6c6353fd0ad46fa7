// Hostile and odd inputs: random sizes, formats, pitches, contents and engine settings.
// Every call must answer a defined code and stay inside its buffers (run under ASan).
#include <gtest/gtest.h>

#include <vector>

#include "facedetect/facedetect.h"
#include "support/support.h"

namespace {

// Forty engines with random mode, scale and face limit each take three random images through the
// same handle, so whatever one image leaves in the engine meets the next. The fixed seed repeats
// the same sequence of cases on each run. The second test instead starves the caller's pool
// between building an engine and using it, then gives the memory back and expects the same call to
// succeed.
TEST(Robust, RandomImagesAndSettings) {
    tz_test::Rng rng(2024);
    const uint32_t formats[] = {KETH_FORMAT_I420, KETH_FORMAT_I422, KETH_FORMAT_NV12, 0x802, 0x803,
                                KETH_FORMAT_YUV422_PACKED, KETH_FORMAT_RGB24_A, KETH_FORMAT_GREY, 0};
    for (int round = 0; round < 40; ++round) {
        const int32_t mode = int32_t(rng.Range(0, 11)), scale = int32_t(rng.Range(0, 12));
        const int32_t maxFaces = int32_t(rng.Range(1, 12));
        ZVK_ENGINE h = nullptr;
        ASSERT_EQ(ZVK_InitialFaceEngine(nullptr, &h, mode, scale, maxFaces), 0);
        ZVK_SetFaceOutPriority(h, int32_t(rng.Range(-1, 4)));
        for (int k = 0; k < 3; ++k) {
            const int w = int(rng.Range(0, 420)), hgt = int(rng.Range(0, 420));
            const uint32_t format = formats[rng.Range(0, 8)];
            // The 16 spare bytes on each plane keep the vectors non-empty when w is 0 and the
            // pitch may be 0 as well. At 420 x 420 the pitch is at least 1260 and there are 842
            // rows.
            const int pitch = w * 3 + int(rng.Range(0, 9));
            const int rows = hgt * 2 + 2;
            // Every plane is large enough for the widest layout of its format.
            std::vector<uint8_t> p0(size_t(pitch) * rows + 16), p1(size_t(pitch) * rows + 16), p2(size_t(pitch) * rows + 16);
            // Content 0 is flat 255 and 1 is noise; otherwise the bytes run 10 eight times, then
            // 240 eight times, counted from the start of the buffer, so the stripes shift from row
            // to row unless the pitch is a multiple of 16.
            const int content = int(rng.Range(0, 3));
            for (auto* p : {&p0, &p1, &p2})
                for (auto& b : *p) b = content == 0 ? 255 : (content == 1 ? uint8_t(rng.Next()) : uint8_t((&b - p->data()) & 8 ? 240 : 10));
            __tag_KETH_OFFSCREEN img{};
            img.format = format;
            img.width = w;
            img.height = hgt;
            img.plane[0] = p0.data();
            img.plane[1] = p1.data();
            img.plane[2] = p2.data();
            img.pitch[0] = img.pitch[1] = img.pitch[2] = pitch;
            const size_t m = static_cast<size_t>(maxFaces);
            std::vector<__tag_rect> rects(m);
            std::vector<int32_t> o(m), c(m), n(m);
            // The count starts at -7, so the check for at least 0 after a return of 0 also shows
            // that the call wrote it. The arrays hold exactly maxFaces entries.
            ZVK_FACERES res{rects.data(), -7, o.data(), c.data(), n.data()};
            const int32_t rc = ZVK_StillImageFaceDetection(nullptr, h, &img, &res, nullptr, 0, 0, 0);
            ASSERT_TRUE(rc == 0 || rc == 2) << rc;
            if (rc == 0) {
                ASSERT_GE(res.count, 0);
                ASSERT_LE(res.count, maxFaces);
                for (int32_t i = 0; i < res.count; ++i) {
                    EXPECT_GE(o[size_t(i)], 0);
                    EXPECT_LE(o[size_t(i)], 13);
                }
            }
        }
        EXPECT_EQ(ZVK_UninitialFaceEngine(nullptr, h), 0);
    }
}

// A detection on a pool too small for its call storage fails cleanly and the engine
// still works afterwards.
TEST(Robust, DetectionOnAnExhaustedPool) {
    std::vector<uint8_t> block(14u << 20);
    MMemMgr pool = MMemMgrCreate(block.data(), uint32_t(block.size()));
    ZVK_ENGINE h = nullptr;
    ASSERT_EQ(ZVK_InitialFaceEngine(pool, &h, 8, 30, 10), 0);
    // The engine already has its memory, so only the detection's own allocations can fail. The
    // list of blocks lives on the ordinary heap and takes nothing from the pool it empties.
    std::vector<void*> taken;
    while (void* p = MMemAlloc(pool, 4096)) taken.push_back(p);
    std::vector<uint8_t> y(64 * 48, 128), uv(32 * 24, 128);
    __tag_KETH_OFFSCREEN img{KETH_FORMAT_I420, 64, 48, {y.data(), uv.data(), uv.data(), nullptr}, {64, 32, 32, 0}};
    __tag_rect r[10];
    int32_t o[10], c[10], n[10];
    // Starting at 5 shows that the failing call resets the count to 0.
    ZVK_FACERES res{r, 5, o, c, n};
    EXPECT_EQ(ZVK_StillImageFaceDetection(pool, h, &img, &res, nullptr, 0, 0, 0), 4);
    EXPECT_EQ(res.count, 0);
    for (void* p : taken) MMemFree(pool, p);
    EXPECT_EQ(ZVK_StillImageFaceDetection(pool, h, &img, &res, nullptr, 0, 0, 0), 0);
    // The engine goes back before its pool is destroyed, and the pool before the block it was
    // built on.
    EXPECT_EQ(ZVK_UninitialFaceEngine(pool, h), 0);
    MMemMgrDestroy(pool);
}

}  // namespace
