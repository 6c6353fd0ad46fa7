// YUX_DArray: a growable array of fixed-size elements on a memory manager.

#include <algorithm>
#include <climits>

#include "platform/platform.h"

namespace {

// Does no bounds check, so callers pass only indices that lie within the block.
uint8_t* at(YUX_DArray* a, int32_t i) {
    return static_cast<uint8_t*>(a->data) + static_cast<size_t>(i) * a->elementSize;
}

// Tests against the last element, not the capacity; the -1 of an empty array makes it refuse every
// index.
bool valid(const YUX_DArray* a, int32_t i) { return i >= 0 && i <= a->upperBound; }

// Capacity added by one growth step, by the capacity before it.
int32_t growthStep(int32_t c) {
    // Every step is a multiple of 8, so the rounding in YUX_DArraySetSize leaves the result alone.
    // Adding one by one to an empty array takes the capacity through 32, 64, 96, 416, 736, 1056
    // and 2080.
    if (c <= 64) return 32;
    if (c <= 1024) return 320;
    if (c <= 5120) return 1024;
    if (c <= 20480) return 512;
    if (c <= 204800) return 128;
    return 32;
}

// Checks two indices for swap and move and lends a one-element temporary.
int32_t prepareExchange(YUX_DArray* a, int32_t i, int32_t j, void** tmp) {
    if (!a) return 2;
    // Equal indices are refused as well, so YUX_DArrayInsertAt has to return before it would move
    // an element onto itself.
    if (i == j || !valid(a, i) || !valid(a, j)) return 2;
    *tmp = MMemAlloc(a->memMgr, a->elementSize);
    return *tmp ? 0 : 4;
}

}  // namespace

extern "C" {

// Writes *array only on success. No element block is allocated here; the first growth does that.
int32_t YUX_DArrayCreate(uint32_t elementSize, MMemMgr mgr, YUX_DArray** array) {
    if (!array || elementSize == 0 || elementSize % 4 != 0) return 2;
    YUX_DArray* a = static_cast<YUX_DArray*>(MMemAlloc(mgr, sizeof(YUX_DArray)));
    if (!a) return 4;
    *a = YUX_DArray{nullptr, 0, -1, elementSize, mgr};
    *array = a;
    return 0;
}

// The block goes before the record, because its pointer is read from the record.
int32_t YUX_DArrayDestroy(YUX_DArray* a) {
    if (!a) return 2;
    a->upperBound = -1;
    if (a->data) MMemFree(a->memMgr, a->data);
    MMemFree(a->memMgr, a);
    return 0;
}

// Keeps the block and its capacity for reuse; YUX_DArrayFreeExtra on the emptied array gives the
// memory back.
int32_t YUX_DArrayRemoveAll(YUX_DArray* a) {
    if (!a) return 2;
    a->upperBound = -1;
    return 0;
}

int32_t YUX_DArrayIsValidIndex(YUX_DArray* a, int32_t index, int32_t* isValid) {
    if (!a || !isValid) return 2;
    *isValid = valid(a, index) ? 1 : 0;
    return 0;
}

// The pointer goes stale when YUX_DArraySetSize moves or frees the block, so fetch it again after
// adding.
int32_t YUX_DArrayGetBuffer(YUX_DArray* a, void** data) {
    if (!a || !data) return 2;
    *data = a->data;
    return 0;
}

int32_t YUX_DArrayGetUpperBound(YUX_DArray* a, int32_t* upper) {
    if (!a || !upper) return 2;
    *upper = a->upperBound;
    return 0;
}

int32_t YUX_DArrayGetCount(YUX_DArray* a, int32_t* count) {
    if (!a || !count) return 2;
    *count = a->upperBound + 1;
    return 0;
}

// An index outside the elements still answers 0, with a null element, so callers must test the
// pointer as well.
int32_t YUX_DArrayGetAt(YUX_DArray* a, int32_t index, void** element) {
    if (!a || !element) return 2;
    *element = valid(a, index) ? at(a, index) : nullptr;
    return 0;
}

int32_t YUX_DArraySetAt(YUX_DArray* a, int32_t index, const void* source) {
    if (!a || !source) return 2;
    if (valid(a, index)) MMemCpy(at(a, index), source, a->elementSize);
    return 0;
}

// Compares whole elements bytewise from the end, so among duplicates the highest index wins. A
// miss answers 0 with index -1.
int32_t YUX_DArrayFind(YUX_DArray* a, const void* probe, int32_t* index) {
    if (!a || !probe) return 2;
    int32_t found = -1;
    for (int32_t i = a->upperBound; i >= 0; i--) {
        if (MMemCmp(at(a, i), probe, a->elementSize) == 0) {
            found = i;
            break;
        }
    }
    if (index) *index = found;
    return 0;
}

int32_t YUX_DArraySwapElement(YUX_DArray* a, int32_t i, int32_t j, int32_t* changed) {
    void* tmp = nullptr;
    int32_t rc = prepareExchange(a, i, j, &tmp);
    if (rc != 0) return rc;
    MMemCpy(tmp, at(a, i), a->elementSize);
    MMemCpy(at(a, i), at(a, j), a->elementSize);
    MMemCpy(at(a, j), tmp, a->elementSize);
    MMemFree(a->memMgr, tmp);
    if (changed) *changed = 1;
    return 0;
}

int32_t YUX_DArrayMoveElement(YUX_DArray* a, int32_t from, int32_t to, int32_t* changed) {
    void* tmp = nullptr;
    int32_t rc = prepareExchange(a, from, to, &tmp);
    if (rc != 0) return rc;
    const uint32_t size = a->elementSize;
    MMemCpy(tmp, at(a, from), size);
    // The elements between the two places shift by one towards the gap. Moving 0 to 2 in A B C D
    // first gives B C C D, then the saved A lands at 2: B C A D.
    if (from < to) {
        MMemMove(at(a, from), at(a, from + 1), static_cast<uint32_t>(to - from) * size);
    } else {
        MMemMove(at(a, to + 1), at(a, to), static_cast<uint32_t>(from - to) * size);
    }
    MMemCpy(at(a, to), tmp, size);
    MMemFree(a->memMgr, tmp);
    if (changed) *changed = 1;
    return 0;
}

int32_t YUX_DArrayRemoveAt(YUX_DArray* a, int32_t index, int32_t count) {
    if (!a) return 2;
    const int64_t elements = static_cast<int64_t>(a->upperBound) + 1;
    // The sum is taken in 64 bits, so a huge count cannot wrap around and pass the check.
    if (index < 0 || index > a->upperBound || count < 1 ||
        static_cast<int64_t>(index) + count > elements) {
        return 2;
    }
    const int64_t after = elements - index - count;
    if (after > 0) {
        MMemMove(at(a, index), at(a, index + count), static_cast<uint32_t>(after * a->elementSize));
    }
    a->upperBound -= count;
    return 0;
}

// Sets the capacity, never the element count, and refuses a size that would cut off elements. Size
// 0 is accepted only for an empty array and frees its block.
int32_t YUX_DArraySetSize(YUX_DArray* a, int32_t n) {
    if (!a) return 2;
    if (n == 0 && a->upperBound < 0) {
        if (a->data) MMemFree(a->memMgr, a->data);
        a->data = nullptr;
        a->capacity = 0;
        return 0;
    }
    // The upper limit keeps n + 7 below from overflowing.
    if (n < 1 || n <= a->upperBound || n > INT32_MAX - 7) return 2;
    // Rounds up to a multiple of 8: 33 becomes 40.
    const int32_t r = (n + 7) & ~7;
    if (r == a->capacity) return 0;
    const uint64_t bytes = static_cast<uint64_t>(r) * a->elementSize;
    if (bytes > UINT32_MAX) return 4;
    // A pool cannot resize a block it never handed out, so the first block is allocated.
    void* block = a->data ? MMemRealloc(a->memMgr, a->data, static_cast<uint32_t>(bytes))
                          : MMemAlloc(a->memMgr, static_cast<uint32_t>(bytes));
    // On failure the old block is still held and the record unchanged, so the array stays usable.
    if (!block) return 4;
    a->data = block;
    a->capacity = r;
    return 0;
}

int32_t YUX_DArrayFreeExtra(YUX_DArray* a) {
    if (!a) return 2;
    return YUX_DArraySetSize(a, a->upperBound + 1);
}

// A positive n adds n to the capacity when n more elements do not fit: capacity 32, upper bound 30
// and n 5 ask for 37 and get 40. Zero always adds one growthStep; a negative n does so only when
// |n| more do not fit.
int32_t YUX_DArrayGrow(YUX_DArray* a, int32_t n) {
    if (!a) return 2;
    const int64_t c = a->capacity, u = a->upperBound;
    if (n > 0) {
        if (u + n < c) return 0;
        return c + n > INT32_MAX ? 4 : YUX_DArraySetSize(a, static_cast<int32_t>(c + n));
    }
    if (n < 0 && u - static_cast<int64_t>(n) < c) return 0;  // room for |n| more
    const int64_t grown = c + growthStep(a->capacity);
    return grown > INT32_MAX ? 4 : YUX_DArraySetSize(a, static_cast<int32_t>(grown));
}

int32_t YUX_DArrayAdd(YUX_DArray* a, const void* source, int32_t* index) {
    if (!a || !source) return 2;
    int32_t rc = YUX_DArrayGrow(a, -1);
    if (rc != 0) {
        if (index) *index = -1;
        return rc;
    }
    // The bound moves only after the growth succeeded, so a failed add leaves the array as it was.
    a->upperBound++;
    MMemCpy(at(a, a->upperBound), source, a->elementSize);
    if (index) *index = a->upperBound;
    return 0;
}

// Appends first and then moves the new element down; an index one past the last is a plain append.
int32_t YUX_DArrayInsertAt(YUX_DArray* a, int32_t index, const void* source) {
    if (!a || !source || index < 0 || index > a->upperBound + 1) return 2;
    int32_t last = -1;
    int32_t rc = YUX_DArrayAdd(a, source, &last);
    if (rc != 0) return rc;
    if (last == index) return 0;  // appended: already in place
    // Answer 1 means the move failed after the append: the element is in the array, but at its
    // end.
    return YUX_DArrayMoveElement(a, last, index, nullptr) == 0 ? 0 : 1;
}

}  // extern "C"
