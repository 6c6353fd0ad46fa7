// Helpers of the codec framework tests: a component manager with the JPEG decoder and
// encoder, memory streams over byte vectors or growing ones, and bitmaps that free
// themselves.
#ifndef TAZENDO_TESTS_CODEC_UTIL_H
#define TAZENDO_TESTS_CODEC_UTIL_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "support/support.h"

namespace codec_test {

// Ties the lifetime of library objects to test scopes: each wrapper here acquires or describes one
// object, and its destructor hands it back. The manager and both stream wrappers convert to the
// raw pointer, and a bitmap yields its record through the address operator, so tests pass them
// straight to library calls. Copying is deleted because two copies would release the same object
// twice. Tests declare the manager before the handles that use it, so it is destroyed after them.
class Manager {
public:
    explicit Manager(bool jpeg = true) {
        EXPECT_EQ(ZOLN_Create(nullptr, &m_), 0);
        if (jpeg) {
            EXPECT_EQ(ZOLN_RegisterEx(m_, 0x81001202u, 0x1000000u, 2, 3, MDecoder_OQY2Create), 0);
            EXPECT_EQ(ZOLN_RegisterEx(m_, 0x81002202u, 0x2000000u, 2, 3, MEncoder_OQY2Create), 0);
        }
    }
    ~Manager() { ZOLN_Destroy(m_); }
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;
    ZOLN_CMgr* get() const { return m_; }
    operator ZOLN_CMgr*() const { return m_; }

private:
    ZOLN_CMgr* m_ = nullptr;
};

// A read stream over its own copy of the bytes.
class MemStream {
public:
    explicit MemStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {
        if (bytes_.empty()) bytes_.reserve(1);
        // An empty vector may give a null pointer, and null with size 0 is how GrowStream asks for
        // a growable stream, so the address of dummy_ is passed instead.
        s_ = MStreamOpenFromMemoryBlock(bytes_.empty() ? static_cast<void*>(&dummy_) : bytes_.data(),
                                        static_cast<int32_t>(bytes_.size()));
    }
    ~MemStream() { MStreamClose(s_); }
    MemStream(const MemStream&) = delete;
    MemStream& operator=(const MemStream&) = delete;
    MStream* get() const { return s_; }
    operator MStream*() const { return s_; }

private:
    // Must not be resized while the stream is open, since the stream works on this storage.
    std::vector<uint8_t> bytes_;
    uint8_t dummy_ = 0;
    MStream* s_ = nullptr;
};

// A growable memory stream that starts empty.
class GrowStream {
public:
    GrowStream() : s_(MStreamOpenFromMemoryBlock(nullptr, 0)) {}
    ~GrowStream() { MStreamClose(s_); }
    GrowStream(const GrowStream&) = delete;
    GrowStream& operator=(const GrowStream&) = delete;
    MStream* get() const { return s_; }
    operator MStream*() const { return s_; }
    std::vector<uint8_t> Bytes() const {
        // The position is saved and put back, so the contents can be taken in the middle of
        // writing.
        const int32_t at = MStreamTell(s_);
        std::vector<uint8_t> out(static_cast<size_t>(MStreamGetSize(s_)));
        MStreamSeek(s_, MSTREAM_SEEK_BEGIN, 0);
        if (!out.empty()) MStreamRead(s_, out.data(), static_cast<uint32_t>(out.size()));
        MStreamSeek(s_, MSTREAM_SEEK_BEGIN, at);
        return out;
    }

private:
    MStream* s_;
};

struct Bitmap {
    __tag_MBITMAP b{};
    Bitmap(uint32_t format, int32_t w, int32_t h) {
        b.format = format;
        b.width = w;
        b.height = h;
    }
    ~Bitmap() { MdBitmapFree(&b); }
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;
    // Taking the address of the wrapper gives the library's record, so &bmp and &bmp.b are the
    // same pointer.
    __tag_MBITMAP* operator&() { return &b; }
    // x counts bytes, not pixels: in a three-byte format pixel 2 starts at x = 6.
    uint8_t at(int p, int32_t x, int32_t y) const { return b.plane[p][int64_t{y} * b.pitch[p] + x]; }
};

inline std::vector<uint8_t> Fixture(const std::string& rel) { return tz_test::ReadFile(tz_test::DataPath(rel)); }

}  // namespace codec_test

#endif
