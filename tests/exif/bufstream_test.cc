// The buffered stream over MStream: capacity, read-ahead, large reads, write-back, seeks
// inside and outside the window, and the direct handle when the buffer cannot be had.
#include <gtest/gtest.h>

#include "exif/exif.h"
#include "exif/exif_fixture.h"
#include "support/support.h"

using namespace tz_exif_test;

namespace {

Bytes Counting(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i % 251);
    return b;
}

TEST(ExifBufferedStream, Capacity) {
    MStream* s = OpenMemory(Counting(10));
    const struct { int32_t asked; uint32_t capacity; } cases[] = {{100, 512}, {600, 640}, {1000, 1024}, {512, 512}};
    for (const auto& c : cases) {
        MdBSHandle* h = nullptr;
        ASSERT_EQ(0, MdBSInit(s, 1, nullptr, c.asked, &h));
        EXPECT_EQ(1u, h->buffered);
        EXPECT_EQ(c.capacity, h->capacity);
        EXPECT_EQ(0, MdBSUninit(h));
    }
    MdBSHandle* h = nullptr;
    EXPECT_EQ(MEXIF_ERR_INVALID, MdBSInit(s, 3, nullptr, 100, &h));
    EXPECT_EQ(MEXIF_ERR_INVALID, MdBSInit(s, 1, nullptr, 0, &h));
    EXPECT_EQ(MEXIF_ERR_INVALID, MdBSInit(nullptr, 1, nullptr, 10, &h));
    EXPECT_EQ(0, MdBSUninit(nullptr));
    EXPECT_EQ(-1, MdBSTell(nullptr));
    EXPECT_EQ(-1, MdBSGetSize(nullptr));
    MStreamClose(s);
}

TEST(ExifBufferedStream, Reads) {
    const Bytes data = Counting(3000);
    MStream* s = OpenMemory(data);
    MdBSHandle* h = nullptr;
    ASSERT_EQ(0, MdBSInit(s, 1, nullptr, 100, &h));
    uint8_t buf[2100];
    ASSERT_EQ(10, MdBSRead(h, buf, 10));
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 10), Bytes(buf, buf + 10));
    EXPECT_EQ(128, MStreamTell(s));  // read ahead by 128
    EXPECT_EQ(10, MdBSTell(h));
    ASSERT_EQ(10, MdBSRead(h, buf, 10));
    EXPECT_EQ(256, MStreamTell(s));
    EXPECT_EQ(20, MdBSTell(h));
    // Back 5 inside the window: the stream does not move.
    ASSERT_EQ(0, MdBSSeek(h, MSTREAM_SEEK_CUR, -5));
    EXPECT_EQ(256, MStreamTell(s));
    ASSERT_EQ(1, MdBSRead(h, buf, 1));
    EXPECT_EQ(data[15], buf[0]);
    // Larger than the buffer: straight from the logical position.
    ASSERT_EQ(0, MdBSSeek(h, MSTREAM_SEEK_BEGIN, 10));
    ASSERT_EQ(2000, MdBSRead(h, buf, 2000));
    EXPECT_EQ(Bytes(data.begin() + 10, data.begin() + 2010), Bytes(buf, buf + 2000));
    EXPECT_EQ(2010, MdBSTell(h));
    // Beyond the window: the stream moves and the window empties.
    ASSERT_EQ(0, MdBSSeek(h, MSTREAM_SEEK_END, -4));
    EXPECT_EQ(2996, MStreamTell(s));
    EXPECT_EQ(0u, h->valid);
    // More than is left: the rest, and the position at the end.
    EXPECT_EQ(4, MdBSRead(h, buf, 100));
    EXPECT_EQ(Bytes(data.end() - 4, data.end()), Bytes(buf, buf + 4));
    EXPECT_EQ(3000, MdBSTell(h));
    EXPECT_EQ(0, MdBSRead(h, buf, 10));
    EXPECT_EQ(0, MdBSWrite(h, buf, 1));  // a read handle does not write
    EXPECT_EQ(0, MdBSFlush(h));
    EXPECT_EQ(3000, MdBSGetSize(h));
    EXPECT_EQ(0, MdBSUninit(h));
    MStreamClose(s);
}

TEST(ExifBufferedStream, Writes) {
    MStream* s = OpenMemory({});
    MdBSHandle* h = nullptr;
    ASSERT_EQ(0, MdBSInit(s, 2, nullptr, 512, &h));
    const Bytes a = Counting(300);
    ASSERT_EQ(1, MdBSWrite(h, a.data(), 300));
    EXPECT_EQ(0, MStreamGetSize(s));
    EXPECT_EQ(1, MdNeedWriteToStream(h));
    ASSERT_EQ(1, MdBSWrite(h, a.data(), 300));  // does not fit: the first 300 go out
    EXPECT_EQ(300, MStreamGetSize(s));
    EXPECT_EQ(600, MdBSTell(h));
    const Bytes big = Counting(1000);
    ASSERT_EQ(1, MdBSWrite(h, big.data(), 1000));  // larger than the buffer: straight through
    EXPECT_EQ(1600, MStreamGetSize(s));
    ASSERT_EQ(1, MdBSWrite(h, a.data(), 10));
    ASSERT_EQ(0, MdBSSeek(h, MSTREAM_SEEK_BEGIN, 0));  // writes out the 10 first
    EXPECT_EQ(1610, MStreamGetSize(s));
    ASSERT_EQ(1, MdBSWrite(h, "AB", 2));
    EXPECT_EQ(1610, MdBSGetSize(h));
    ASSERT_EQ(1, MdBSWrite(h, "CD", 2));
    EXPECT_EQ(0, MdBSUninit(h));
    const Bytes out = StreamBytes(s);
    EXPECT_EQ(Concat({Text("ABCD"), Bytes(a.begin() + 4, a.end()), a, big, Bytes(a.begin(), a.begin() + 10)}), out);
    MStreamClose(s);
}

// With the buffer not to be had, every call is the same MStream call.
TEST(ExifBufferedStream, DirectHandleWhenTheBufferCannotBeHad) {
    alignas(8) static uint8_t pool[600];
    MMemMgr mgr = MMemMgrCreate(pool, sizeof pool);
    ASSERT_NE(nullptr, mgr);
    const Bytes data = Counting(2000);
    MStream* s = OpenMemory(data);
    MStream* twin = OpenMemory(data);
    MdBSHandle* h = nullptr;
    ASSERT_EQ(0, MdBSInit(s, 1, mgr, 4096, &h));
    ASSERT_EQ(0u, h->buffered);
    tz_test::Rng rng(3);
    uint8_t a[300], b[300];
    for (int i = 0; i < 200; ++i) {
        const int op = static_cast<int>(rng.Range(0, 3));
        const int32_t n = static_cast<int32_t>(rng.Range(0, 299));
        if (op == 0) {
            ASSERT_EQ(static_cast<int32_t>(MStreamRead(twin, b, n)), MdBSRead(h, a, n));
        } else if (op == 1) {
            const uint16_t origin = static_cast<uint16_t>(rng.Range(0, 2));
            const int32_t off = static_cast<int32_t>(rng.Range(-500, 500));
            ASSERT_EQ(MStreamSeek(twin, origin, off), MdBSSeek(h, origin, off));
        } else if (op == 2) {
            ASSERT_EQ(static_cast<int32_t>(MStreamWrite(twin, a, 7)), MdBSWrite(h, a, 7));
        } else {
            ASSERT_EQ(MStreamGetSize(twin), MdBSGetSize(h));
        }
        ASSERT_EQ(MStreamTell(twin), MdBSTell(h));
    }
    EXPECT_EQ(StreamBytes(twin), StreamBytes(s));
    EXPECT_EQ(MStreamFlush(twin), MdBSFlush(h));
    EXPECT_EQ(0, MdBSUninit(h));
    MStreamClose(s);
    MStreamClose(twin);
}

}  // namespace
