// The classifier runtime's containers: aligned blocks, image headers, storages, sequences,
// the partition and the three groupings.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "smileblink/smileblink.h"
#include "smileblink/storage_internal.h"

namespace {

// A pool manager over a block of our own, so that sizes asked of it can be watched.
struct Pool {
    // Declared before mgr, because mgr is built over its bytes; the destructor destroys mgr while
    // the block still exists.
    std::vector<uint8_t> block;
    MMemMgr mgr;
    explicit Pool(uint32_t size) : block(size), mgr(MMemMgrCreate(block.data(), size)) {}
    ~Pool() { MMemMgrDestroy(mgr); }
};

TEST(AlignedBlock, AlignsKeepsTheRawAddressAndRefusesHugeSizes) {
    EXPECT_EQ(YOVRI_qzqAlloc(0x40000001u, nullptr), nullptr);
    for (uint32_t size : {1u, 100u, 4095u, 4096u, 100000u}) {
        void* p = YOVRI_qzqAlloc(size, nullptr);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u);
        std::memset(p, 0xAB, size);  // the whole size is ours (ASan checks it)
        YOVRI_qzqFree(&p, nullptr);
        EXPECT_EQ(p, nullptr);
    }
    // A pointer that is not 32-byte aligned is not ours: nothing happens.
    alignas(32) uint8_t local[64];
    // local is aligned to 32 bytes, so local + 4 never is. The unchanged pointer below shows that
    // the call left it alone, as a released one is set to null.
    void* foreign = local + 4;
    YOVRI_qzqFree(&foreign, nullptr);
    EXPECT_EQ(foreign, local + 4);
    YOVRI_qzqFree(nullptr, nullptr);
}

TEST(ImageHeader, PitchIsRoundedToFourBytesAndPixelsFollowTheHeader) {
    struct Case {
        int32_t w;
        uint32_t depth;
        int32_t pitch;
    } cases[] = {{48, YOVRI_DEPTH_8U, 48}, {61, YOVRI_DEPTH_32S, 244}, {64, YOVRI_DEPTH_16S, 128}, {3, YOVRI_DEPTH_8U, 4}};
    // The pitch is the width times the bytes per pixel, rounded up to a multiple of four: 61 * 4 =
    // 244 needs no rounding, 3 * 1 becomes 4.
    for (const Case& c : cases) {
        YOVRI_IMAGE* img = YOVRI_qzqCreateImage(c.w, 5, c.depth, 1, nullptr);
        ASSERT_NE(img, nullptr);
        EXPECT_EQ(img->nSize, sizeof(YOVRI_IMAGE));
        EXPECT_EQ(img->widthStep, c.pitch) << c.w;
        EXPECT_EQ(img->imageData, reinterpret_cast<uint8_t*>(img + 1));
        int32_t size[2];
        YOVRI_qzqGetSize(size, img);
        EXPECT_EQ(size[0], c.w);
        EXPECT_EQ(size[1], 5);
        YOVRI_MAT m;
        ASSERT_EQ(YOVRI_qzqGetMat(img, &m, nullptr), &m);
        EXPECT_EQ(m.rows, 5);
        EXPECT_EQ(m.cols, c.w);
        EXPECT_EQ(m.step, c.pitch);
        YOVRI_qzqReleaseImage(&img, nullptr);
        EXPECT_EQ(img, nullptr);
    }
    EXPECT_EQ(YOVRI_qzqCreateImage(0, 5, YOVRI_DEPTH_8U, 1, nullptr), nullptr);
    // The byte count of this size does not fit in 32 bits; creation has to fail instead of
    // returning a block that is too small.
    EXPECT_EQ(YOVRI_qzqCreateImage(0x7FFFFFFF, 0x7FFFFFFF, YOVRI_DEPTH_32S, 1, nullptr), nullptr);
    int32_t none[2] = {7, 7};
    YOVRI_qzqGetSize(none, nullptr);
    EXPECT_EQ(none[0], 0);
}

TEST(MemStorage, BlockSizesAndChildrenGiveBlocksBack) {
    YOVRI_MemStorage* s = YOVRI_qzqCreateMemStorage(0, nullptr);
    ASSERT_NE(s, nullptr);
    // A size of 0 selects the default of 8,064 bytes; the 100 asked for below is rounded up to a
    // multiple of 8.
    EXPECT_EQ(s->blockSize, 8064);
    YOVRI_MemStorage* small = YOVRI_qzqCreateMemStorage(100, nullptr);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->blockSize, 104);
    // What one block can hold: its size less the block header, rounded down to a multiple of 8. An
    // allocation cannot span blocks, so one byte more fails even in an empty storage.
    const uint32_t room = uint32_t(104 - sizeof(YOVRI_MemBlock)) & ~7u;
    EXPECT_EQ(YOVRI_qzqMemStorageAlloc(small, room + 1, nullptr), nullptr);
    EXPECT_NE(YOVRI_qzqMemStorageAlloc(small, room, nullptr), nullptr);
    YOVRI_qzqReleaseMemStorage(&small, nullptr);
    EXPECT_EQ(small, nullptr);

    // A child takes its blocks from the parent and hands them back when cleared.
    YOVRI_qzqMemStorageAlloc(s, 16, nullptr);
    YOVRI_MemBlock* parentFirst = s->bottom;
    YOVRI_MemStorage* child = YOVRI_qzqCreateChildMemStorage(s, nullptr);
    ASSERT_NE(child, nullptr);
    // Two blocks of 4000 fit in one block of 8064: five take three blocks.
    for (int i = 0; i < 5; ++i) ASSERT_NE(YOVRI_qzqMemStorageAlloc(child, 4000, nullptr), nullptr);
    YOVRI_qzqClearMemStorage(child, nullptr);
    EXPECT_EQ(child->bottom, nullptr);
    int blocks = 0;
    for (YOVRI_MemBlock* b = s->bottom; b; b = b->next) ++blocks;
    // The parent's own block and the child's three, which held two allocations, two and one.
    EXPECT_EQ(blocks, 1 + 3);
    EXPECT_EQ(s->bottom, parentFirst);
    // The second child reuses them: the parent allocates nothing new.
    YOVRI_MemStorage* child2 = YOVRI_qzqCreateChildMemStorage(s, nullptr);
    for (int i = 0; i < 5; ++i) ASSERT_NE(YOVRI_qzqMemStorageAlloc(child2, 4000, nullptr), nullptr);
    // Releasing a child returns its blocks just as clearing does, so the count stays at four; a
    // higher one would mean that the parent had allocated instead of reusing.
    YOVRI_qzqReleaseMemStorage(&child2, nullptr);
    blocks = 0;
    for (YOVRI_MemBlock* b = s->bottom; b; b = b->next) ++blocks;
    EXPECT_EQ(blocks, 1 + 3);
    YOVRI_qzqReleaseMemStorage(&child, nullptr);
    YOVRI_qzqReleaseMemStorage(&s, nullptr);
}

TEST(Sequence, GrowsBlockByBlockAndIndexesBothWays) {
    YOVRI_MemStorage* s = YOVRI_qzqCreateMemStorage(0, nullptr);
    YOVRI_Seq* q = YOVRI_qzqCreateSeq(0, tzsb::kSeqHeader, 16, s, nullptr);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->deltaElems, 64);
    EXPECT_EQ(YOVRI_qzqCreateSeq(0, tzsb::kSeqHeader - 1, 16, s, nullptr), nullptr);
    EXPECT_EQ(YOVRI_qzqCreateSeq(0, tzsb::kSeqHeader, 0, s, nullptr), nullptr);
    // 1,500 elements of 16 bytes are 24,000 bytes, more than two storage blocks of 8,064, so the
    // sequence has to continue across blocks.
    for (int32_t i = 0; i < 1500; ++i) {
        const int32_t e[4] = {i, -i, 2 * i, 7};
        ASSERT_NE(YOVRI_qzqSeqPush(q, e, nullptr), nullptr);
    }
    EXPECT_EQ(q->total, 1500);
    for (int32_t i : {0, 1, 63, 64, 500, 1499}) {
        const int32_t* e = static_cast<const int32_t*>(YOVRI_qzqGetSeqElem(q, i, nullptr));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e[0], i);
        EXPECT_EQ(e[1], -i);
    }
    // An index out of range is shifted by the total once: -1 becomes 1,499 and 1,500 becomes 0.
    // After that 3,000 would still be 1,500 and -1,501 would be -1, so both give null.
    EXPECT_EQ(*static_cast<const int32_t*>(YOVRI_qzqGetSeqElem(q, -1, nullptr)), 1499);
    EXPECT_EQ(*static_cast<const int32_t*>(YOVRI_qzqGetSeqElem(q, 1500, nullptr)), 0);
    EXPECT_EQ(YOVRI_qzqGetSeqElem(q, 3000, nullptr), nullptr);
    EXPECT_EQ(YOVRI_qzqGetSeqElem(q, -1501, nullptr), nullptr);
    // Cleared, its blocks are reused.
    YOVRI_qzqClearSeq(q);
    EXPECT_EQ(q->total, 0);
    for (int32_t i = 0; i < 200; ++i) {
        const int32_t e[4] = {i, 0, 0, 0};
        YOVRI_qzqSeqPush(q, e, nullptr);
    }
    EXPECT_EQ(*static_cast<const int32_t*>(YOVRI_qzqGetSeqElem(q, 199, nullptr)), 199);
    YOVRI_qzqReleaseMemStorage(&s, nullptr);
}

struct Hits {
    // The storage has to exist before the constructor body creates seq in it. Releasing it frees
    // the sequences made here, so none of them may be used after the Hits object is gone.
    YOVRI_MemStorage* storage = YOVRI_qzqCreateMemStorage(0, nullptr);
    YOVRI_Seq* seq;
    explicit Hits(int elemSize = 16) { seq = YOVRI_qzqCreateSeq(0, tzsb::kSeqHeader, elemSize, storage, nullptr); }
    ~Hits() { YOVRI_qzqReleaseMemStorage(&storage, nullptr); }
    void Add(int32_t x, int32_t y, int32_t w, int32_t h) {
        const int32_t e[4] = {x, y, w, h};
        YOVRI_qzqSeqPush(seq, e, nullptr);
    }
    // A scored hit takes 32 bytes, so the sequence must be made with that element size. The
    // rectangle sits in words 1 to 4 and the margin in words 6 and 7, low half first: 2^40 is
    // stored as 0 and 256.
    void AddScored(int32_t x, int32_t y, int32_t w, int32_t h, int64_t margin) {
        const uint64_t m = uint64_t(margin);
        const int32_t e[8] = {0, x, y, w, h, 0, int32_t(uint32_t(m)), int32_t(uint32_t(m >> 32))};
        YOVRI_qzqSeqPush(seq, e, nullptr);
    }
    YOVRI_Seq* NewSeq(int elemSize) { return YOVRI_qzqCreateSeq(0, tzsb::kSeqHeader, elemSize, storage, nullptr); }
};

TEST(Partition, ClassesInOrderOfTheirFirstMember) {
    Hits h;
    h.Add(10, 10, 20, 20);
    h.Add(40, 40, 20, 20);
    h.Add(13, 12, 22, 22);
    h.Add(44, 43, 20, 20);
    h.Add(100, 0, 20, 20);
    YOVRI_Seq* labels = nullptr;
    // Width 20 allows offsets up to 4: hit 2 is 3 and 2 away from hit 0 and 22 wide, within 24, so
    // they share class 0. Hits 1 and 3 are 4 and 3 apart and make class 1.
    ASSERT_EQ(YOVRI_qzqPartitionSeq(h.seq, nullptr, &labels, YOVRI_is_equal_mini, nullptr, 0, nullptr), 3);
    const int32_t want[5] = {0, 1, 0, 1, 2};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(*static_cast<int32_t*>(YOVRI_qzqGetSeqElem(labels, i, nullptr)), want[i]);
    EXPECT_EQ(YOVRI_qzqPartitionSeq(h.seq, nullptr, nullptr, YOVRI_is_equal_mini, nullptr, 0, nullptr), 0);
}

TEST(Partition, EqualityComparesPositionsWithinAFifthAndWidthsWithinAFifth) {
    struct Case {
        int32_t a[4], b[4];
        int32_t equal;
    } cases[] = {
        {{10, 10, 20, 20}, {14, 14, 20, 99}, 1},  // d = 4 for width 20; heights not compared
        {{10, 10, 20, 20}, {15, 10, 20, 20}, 0},
        {{10, 10, 20, 20}, {10, 10, 25, 20}, 0},  // 25 > (int)(20 * 1.2 + 0.5) = 24
        {{10, 10, 20, 20}, {10, 10, 24, 20}, 1},
        {{10, 10, 25, 20}, {10, 10, 20, 20}, 0},  // 25 > 24 the other way round
    };
    for (const Case& c : cases) {
        EXPECT_EQ(YOVRI_is_equal_mini(c.a, c.b, nullptr), c.equal);
        const int32_t sa[8] = {0, c.a[0], c.a[1], c.a[2], c.a[3], 0, 0, 0};
        const int32_t sb[8] = {0, c.b[0], c.b[1], c.b[2], c.b[3], 0, 0, 0};
        EXPECT_EQ(YOVRI_is_equal(sa, sb, nullptr), c.equal);
    }
}

TEST(Grouping, MiniPushesTheRoundedAverageOfTheFirstClassThatIsLargeEnough) {
    // The first class has two members and the second three: with a minimum of 3 the first is
    // passed over, with 4 nothing is pushed, and the call returns 0 both times.
    for (int minimum : {3, 4}) {
        Hits h;
        h.Add(50, 50, 20, 20);
        h.Add(51, 50, 20, 20);
        h.Add(10, 10, 20, 20);
        h.Add(13, 11, 21, 20);
        h.Add(12, 10, 20, 20);
        YOVRI_Seq* out = h.NewSeq(16);
        EXPECT_EQ(YOVRI_PatternRec_Mini(h.seq, out, minimum, nullptr), 0);
        if (minimum == 4) {
            EXPECT_EQ(out->total, 0);
            continue;
        }
        ASSERT_EQ(out->total, 1);
        const int32_t* r = static_cast<const int32_t*>(YOVRI_qzqGetSeqElem(out, 0, nullptr));
        // (2 * 35 + 3) / 6 = 12, (2 * 31 + 3) / 6 = 10, (2 * 61 + 3) / 6 = 20
        EXPECT_EQ(r[0], 12);
        EXPECT_EQ(r[1], 10);
        EXPECT_EQ(r[2], 20);
    }
    // x values 10 and 13: (46 + 2) / 4 = 12.
    Hits two;
    two.Add(10, 0, 20, 20);
    two.Add(13, 0, 20, 20);
    YOVRI_Seq* out = two.NewSeq(16);
    // The average is 11.5, and the added half rounds it up; plain division would give 11.
    YOVRI_PatternRec_Simple(two.seq, out, 0, nullptr);
    ASSERT_EQ(out->total, 1);
    EXPECT_EQ(static_cast<const int32_t*>(YOVRI_qzqGetSeqElem(out, 0, nullptr))[0], 12);
}

TEST(Grouping, ScoredPicksMostMembersThenLargestPositiveMargin) {
    Hits h(32);
    // Two classes of three: the one with the larger margin wins; a class of two is too small.
    h.AddScored(10, 10, 20, 20, 5);
    h.AddScored(11, 10, 20, 20, 9);
    h.AddScored(10, 11, 20, 20, 7);
    // 2^40 has a low word of 0, so comparing low words only would see 3 as this class's best and
    // pick the first class with its 9.
    h.AddScored(60, 60, 20, 20, int64_t(1) << 40);
    h.AddScored(61, 60, 20, 20, 3);
    h.AddScored(60, 61, 20, 20, 1);
    // The largest margin of all, but a class of two misses the minimum of 3, so it neither wins
    // nor appears among the classes.
    h.AddScored(100, 100, 20, 20, int64_t(1) << 50);
    h.AddScored(101, 100, 20, 20, 1);
    YOVRI_Seq* classes = h.NewSeq(32);
    YOVRI_Seq* out = h.NewSeq(20);
    YOVRI_PatternRec(h.seq, classes, out, 3, nullptr);
    EXPECT_EQ(classes->total, 2);
    ASSERT_EQ(out->total, 1);
    const int32_t* r = static_cast<const int32_t*>(YOVRI_qzqGetSeqElem(out, 0, nullptr));
    EXPECT_EQ(r[0], 60);
    EXPECT_EQ(r[4], 0);
    // Margins of 0 or below never make an answer.
    Hits flat(32);
    // The margins are 0, -1 and -2: the class is large enough, yet it gives no answer because none
    // of them is above 0.
    for (int i = 0; i < 3; ++i) flat.AddScored(10 + i, 10, 20, 20, -i);
    YOVRI_Seq* c2 = flat.NewSeq(32);
    YOVRI_Seq* o2 = flat.NewSeq(20);
    YOVRI_PatternRec(flat.seq, c2, o2, 3, nullptr);
    EXPECT_EQ(o2->total, 0);
}

TEST(Allocation, PoolFailuresAreReportedAsNone) {
    Pool pool(4096);
    EXPECT_EQ(YOVRI_qzqCreateImage(200, 200, YOVRI_DEPTH_8U, 1, pool.mgr), nullptr);
    // Creating a storage succeeds in this small pool because the 8,064-byte block is requested on
    // first use, so the failure shows at the allocation.
    YOVRI_MemStorage* s = YOVRI_qzqCreateMemStorage(0, pool.mgr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(YOVRI_qzqMemStorageAlloc(s, 16, pool.mgr), nullptr);  // no room for an 8,064-byte block
    // A sequence's header is itself taken from the storage, so this fails for the same reason.
    YOVRI_Seq* q = YOVRI_qzqCreateSeq(0, tzsb::kSeqHeader, 16, s, pool.mgr);
    EXPECT_EQ(q, nullptr);
    YOVRI_qzqReleaseMemStorage(&s, pool.mgr);
}

}  // namespace
