/*
 * Places test data directly before an inaccessible page and compares results byte by byte.
 * GuardedBuffer maps whole pages with a protected one at each end, fills the slack with canaries
 * and the data with a seeded pattern. GuardedPlane lays rows over such a buffer, in either
 * direction. Accesses that reach a guard page fault at once, while stray writes into the slack
 * show up only when CanariesIntact is called.
 */
#include "support/guard.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "support/support.h"

namespace tz_test {

namespace {

// A stray write of this same value leaves the canary unchanged and so goes unnoticed.
constexpr uint8_t kCanary = 0xA5;

size_t PageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

}  // namespace

GuardedBuffer::GuardedBuffer(size_t size, unsigned align, uint64_t seed) : size_(size) {
    const size_t page = PageSize();
    align &= 15u;
    // The end lies `tail_` bytes before the trailing guard page, chosen so that the start
    // falls on `align` modulo 16 (the guard page itself is 16-byte aligned).
    tail_ = (16 - (size + align) % 16) % 16;
    // Rounds up to whole pages. An empty buffer without slack would get none, so it is given one,
    // all of it canaries.
    const size_t pages = (size + tail_ + page - 1) / page + (size + tail_ == 0 ? 1 : 0);
    mapSize_ = (pages + 2) * page;
    void* m = mmap(nullptr, mapSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) {
        ADD_FAILURE() << "mmap of " << mapSize_ << " bytes failed";
        std::abort();
    }
    map_ = static_cast<uint8_t*>(m);
    if (mprotect(map_, page, PROT_NONE) != 0 ||
        mprotect(map_ + (pages + 1) * page, page, PROT_NONE) != 0) {
        ADD_FAILURE() << "mprotect of the guard pages failed";
        std::abort();
    }
    uint8_t* usable = map_ + page;
    // With 4096-byte pages, size 40 and align 3, tail_ is 5 and head_ is 4051, which is 3 modulo
    // 16 as requested.
    head_ = pages * page - size - tail_;
    data_ = usable + head_;
    std::memset(usable, kCanary, head_);
    std::memset(data_ + size, kCanary, tail_);
    Rng rng(seed);
    rng.Fill(data_, size);
}

GuardedBuffer::~GuardedBuffer() {
    if (map_ != nullptr) munmap(map_, mapSize_);
}

// Scans from the lowest address upwards, so damage before the buffer is reported ahead of damage
// after it. `where` is left untouched when nothing changed.
bool GuardedBuffer::CanariesIntact(ptrdiff_t* where) const {
    for (size_t i = 0; i < head_; ++i) {
        if (data_[-static_cast<ptrdiff_t>(head_ - i)] != kCanary) {
            if (where) *where = -static_cast<ptrdiff_t>(head_ - i);
            return false;
        }
    }
    for (size_t i = 0; i < tail_; ++i) {
        if (data_[size_ + i] != kCanary) {
            if (where) *where = static_cast<ptrdiff_t>(size_ + i);
            return false;
        }
    }
    return true;
}

// The last row counts without its padding, so that its final byte is the buffer's last: 5 rows of
// 7 bytes at pitch 9 take 4 * 9 + 7 = 43 bytes.
size_t GuardedPlane::Span(int rowBytes, int rows, ptrdiff_t pitch) {
    if (rows <= 0 || rowBytes <= 0) return 0;
    const size_t step = static_cast<size_t>(pitch < 0 ? -pitch : pitch);
    return step * static_cast<size_t>(rows - 1) + static_cast<size_t>(rowBytes);
}

// base_ is initialised from buf_, which works because buf_ is declared first in the class.
GuardedPlane::GuardedPlane(int rowBytes, int rows, ptrdiff_t pitch, unsigned align, uint64_t seed)
    : buf_(Span(rowBytes, rows, pitch), align, seed),
      base_(buf_.data()),
      pitch_(pitch),
      rowBytes_(rowBytes),
      rows_(rows) {
    const ptrdiff_t step = pitch < 0 ? -pitch : pitch;
    EXPECT_GE(step, rowBytes) << "a plane's rows may not overlap";
    // Bottom-up: row 0 is the last in memory, its last byte the buffer's last.
    if (pitch < 0 && rows > 0) base_ = buf_.data() + step * (rows - 1);
}

// Stays within the buffer, so the canaries around it survive.
void GuardedPlane::Fill(uint8_t value) { std::memset(buf_.data(), value, buf_.size()); }

::testing::AssertionResult SameBytes(const std::string& caseText, const uint8_t* expected,
                                     ptrdiff_t expectedPitch, const uint8_t* actual,
                                     ptrdiff_t actualPitch, int rowBytes, int rows) {
    long differing = 0;
    int firstRow = -1, firstByte = -1;
    unsigned want = 0, got = 0;
    for (int y = 0; y < rows; ++y) {
        const uint8_t* e = expected + y * expectedPitch;
        const uint8_t* a = actual + y * actualPitch;
        // Equal rows are skipped in one step; bytes between rowBytes and the pitch are not
        // compared.
        if (std::memcmp(e, a, static_cast<size_t>(rowBytes)) == 0) continue;
        for (int x = 0; x < rowBytes; ++x) {
            if (e[x] == a[x]) continue;
            if (differing++ == 0) {
                firstRow = y;
                firstByte = x;
                want = e[x];
                got = a[x];
            }
        }
    }
    if (differing == 0) return ::testing::AssertionSuccess();
    std::ostringstream out;
    out << caseText << ": " << differing << " of " << static_cast<long>(rowBytes) * rows
        << " bytes differ; first at row " << firstRow << ", byte " << firstByte
        << ": expected " << want << ", got " << got;
    return ::testing::AssertionFailure() << out.str();
}

}  // namespace tz_test
