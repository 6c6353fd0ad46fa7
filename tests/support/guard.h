// Guarded memory for twin tests (two forms of one kernel run on the same input) and for
// loads of hostile data: a buffer whose last byte lies right before an inaccessible page,
// at a chosen start address modulo 16, with canary bytes in the slack around it, and the
// report of the first byte where two results differ.
#ifndef TAZENDO_TESTS_SUPPORT_GUARD_H
#define TAZENDO_TESTS_SUPPORT_GUARD_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace tz_test {

// Bytes [data(), data() + size()) inside a mapping with a PROT_NONE page before and after.
// data() is `align` modulo 16; the end sits as close to the trailing page as that allows
// (0 to 15 bytes of slack, none when size + align is a multiple of 16), so a read or write
// more than the slack past the end faults at once. The slack on both sides holds canary
// bytes that CanariesIntact() checks. The contents start as a seeded pattern.
class GuardedBuffer {
public:
    GuardedBuffer(size_t size, unsigned align = 0, uint64_t seed = 1);
    ~GuardedBuffer();
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    // Bytes between data() + size() and the trailing guard page.
    size_t tailSlack() const { return tail_; }

    // True when no canary before or after the buffer changed; `where` (optional) gets the
    // offset from data() of the first changed one (negative before the buffer).
    bool CanariesIntact(ptrdiff_t* where = nullptr) const;

private:
    uint8_t* map_ = nullptr;
    size_t mapSize_ = 0;
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t head_ = 0;  // canary bytes from the first readable byte up to data_
    size_t tail_ = 0;
};

// A plane of `rows` rows of `rowBytes` bytes, `pitch` bytes apart (at least rowBytes in
// magnitude; odd pitches welcome), in a GuardedBuffer. A negative pitch puts row 0 at the
// end of the buffer, rows running backwards, as bottom-up pictures are stored: the last
// byte of the last row in memory order touches the trailing guard page either way.
class GuardedPlane {
public:
    GuardedPlane(int rowBytes, int rows, ptrdiff_t pitch, unsigned align = 0, uint64_t seed = 1);

    // Start of row 0: what a kernel or a bitmap is given with pitch().
    uint8_t* base() { return base_; }
    const uint8_t* base() const { return base_; }
    uint8_t* row(int y) { return base_ + y * pitch_; }
    const uint8_t* row(int y) const { return base_ + y * pitch_; }
    ptrdiff_t pitch() const { return pitch_; }
    int rowBytes() const { return rowBytes_; }
    int rows() const { return rows_; }
    GuardedBuffer& buffer() { return buf_; }
    const GuardedBuffer& buffer() const { return buf_; }

    // Every byte of the buffer, rows and the bytes between them, set to `value`.
    void Fill(uint8_t value);

private:
    static size_t Span(int rowBytes, int rows, ptrdiff_t pitch);

    GuardedBuffer buf_;
    uint8_t* base_;
    ptrdiff_t pitch_;
    int rowBytes_;
    int rows_;
};

// Compares `rows` rows of `rowBytes` bytes of two results (pitches may differ). Success
// when every byte is equal; otherwise a failure that names the case, the first differing
// byte (row, byte in the row, both values) and how many bytes differ.
::testing::AssertionResult SameBytes(const std::string& caseText, const uint8_t* expected,
                                     ptrdiff_t expectedPitch, const uint8_t* actual,
                                     ptrdiff_t actualPitch, int rowBytes, int rows = 1);

}  // namespace tz_test

#endif
