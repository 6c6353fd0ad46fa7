// Memory managers: the process heap (manager 0) and fixed-block pools.
//
// A pool lives inside a block its owner provides. After a 16-byte pool header the block is
// cut into 32-byte units; every block handed out starts with a 16-byte block header in its
// first unit. Units never handed out form the "top region" at the end; released blocks go
// back to the top region when they touch it, otherwise into a free list ordered by
// descending address, merged with touching neighbours. The pool header's last two words
// and a free block's last two words are both "next free block" links, so the pool header
// serves as the list's head node.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace {

constexpr uint32_t kHeaderBytes = 16;
constexpr uint32_t kUnitBytes = 32;
// The pool starts at an address rounded up to this. 32-bit ARM needs words aligned; a
// 64-bit host aligns to 16 so that blocks can hold any type (pointers, doubles).
constexpr uintptr_t kPoolAlign = sizeof(void*) == 4 ? 4 : 16;

// Both the pool header and block headers are four words; the last two are a list link.
struct Node {
    uint32_t w0;        // pool: topIndex      block: unitIndex
    uint32_t w1;        // pool: topUnits      block: unitCount
    uint32_t nextIndex; // first/next free block: unit index
    uint32_t nextUnits; // its unit count; 0 ends the list
};
static_assert(sizeof(Node) == kHeaderBytes, "headers are four 32-bit words");

class Pool {
public:
    explicit Pool(MMemMgr handle) : head_(static_cast<Node*>(handle)) {}

    Node* head() const { return head_; }
    uint32_t& topIndex() const { return head_->w0; }
    uint32_t& topUnits() const { return head_->w1; }
    uint32_t totalUnits() const { return head_->w0 + head_->w1; }

    Node* unit(uint32_t index) const {
        return reinterpret_cast<Node*>(reinterpret_cast<uint8_t*>(head_) + kHeaderBytes +
                                       static_cast<uintptr_t>(index) * kUnitBytes);
    }
    static void* payload(Node* block) { return reinterpret_cast<uint8_t*>(block) + kHeaderBytes; }

    // The block header of a pointer handed out by this pool, or nullptr when the pointer
    // cannot be one of ours.
    Node* blockOf(void* p) const {
        uintptr_t first = reinterpret_cast<uintptr_t>(unit(0)) + kHeaderBytes;
        uintptr_t addr = reinterpret_cast<uintptr_t>(p);
        if (addr < first || (addr - first) % kUnitBytes != 0) return nullptr;
        uintptr_t index = (addr - first) / kUnitBytes;
        if (index >= totalUnits()) return nullptr;
        Node* b = reinterpret_cast<Node*>(addr - kHeaderBytes);
        if (b->w0 != index || b->w1 == 0 || b->w0 >= topIndex() || b->w1 > topIndex() - b->w0)
            return nullptr;
        return b;
    }

    void* allocate(uint32_t size);
    void release(Node* block);
    void* resize(void* p, uint32_t size);

private:
    Node* head_;
};

// Units for a request of size bytes: the header plus the bytes, in whole units.
bool unitsFor(uint32_t size, uint32_t* units) {
    if (size == 0 || size > UINT32_MAX - (kHeaderBytes + kUnitBytes - 1)) return false;
    *units = (size + kHeaderBytes + kUnitBytes - 1) >> 5;
    return true;
}

void clear(Node* n) { *n = Node{0, 0, 0, 0}; }

void* Pool::allocate(uint32_t size) {
    uint32_t units;
    if (!unitsFor(size, &units)) return nullptr;

    if (topUnits() >= units) {
        Node* b = unit(topIndex());
        *b = Node{topIndex(), units, 0, 0};
        topIndex() += units;
        topUnits() -= units;
        return payload(b);
    }

    // First fit, from the highest free block down.
    Node* prev = head_;
    while (prev->nextUnits != 0) {
        uint32_t index = prev->nextIndex;
        uint32_t count = prev->nextUnits;
        Node* b = unit(index);
        if (count >= units) {
            if (count == units) {
                prev->nextIndex = b->nextIndex;
                prev->nextUnits = b->nextUnits;
            } else {
                Node* rest = unit(index + units);
                *rest = Node{index + units, count - units, b->nextIndex, b->nextUnits};
                prev->nextIndex = index + units;
                prev->nextUnits = count - units;
            }
            *b = Node{index, units, 0, 0};
            return payload(b);
        }
        prev = b;
    }
    return nullptr;
}

void Pool::release(Node* block) {
    const uint32_t x = block->w0;
    const uint32_t n = block->w1;

    // Back into the top region, taking the highest free block along when it touches.
    if (x + n == topIndex()) {
        topIndex() = x;
        topUnits() += n;
        if (x != 0 && head_->nextUnits != 0 && head_->nextIndex + head_->nextUnits == x) {
            Node* first = unit(head_->nextIndex);
            topIndex() -= head_->nextUnits;
            topUnits() += head_->nextUnits;
            head_->nextIndex = first->nextIndex;
            head_->nextUnits = first->nextUnits;
            clear(first);
        }
        clear(block);
        return;
    }

    if (head_->nextUnits == 0) {
        *block = Node{x, n, 0, 0};
        head_->nextIndex = x;
        head_->nextUnits = n;
        return;
    }

    // Above the first (highest) entry.
    if (x > head_->nextIndex) {
        Node* first = unit(head_->nextIndex);
        if (head_->nextIndex + head_->nextUnits == x) {
            first->w1 += n;
            head_->nextUnits += n;
            clear(block);
        } else {
            *block = Node{x, n, head_->nextIndex, head_->nextUnits};
            head_->nextIndex = x;
            head_->nextUnits = n;
        }
        return;
    }
    if (x == head_->nextIndex) return;  // already free

    // Find P above x and Q (or the end) below it; pp links to P.
    Node* pp = head_;
    Node* p = unit(head_->nextIndex);
    while (p->nextUnits != 0 && p->nextIndex > x) {
        pp = p;
        p = unit(p->nextIndex);
    }
    if (p->nextUnits != 0 && p->nextIndex == x) return;  // already free

    const bool hasQ = p->nextUnits != 0;
    const uint32_t qIndex = p->nextIndex;
    const bool qTouches = hasQ && qIndex + p->nextUnits == x;
    const bool pTouches = x + n == p->w0;

    if (qTouches && pTouches) {
        Node* q = unit(qIndex);
        q->w1 += n + p->w1;
        pp->nextIndex = qIndex;
        pp->nextUnits = q->w1;
        clear(p);
        clear(block);
    } else if (qTouches) {
        Node* q = unit(qIndex);
        q->w1 += n;
        p->nextUnits = q->w1;
        clear(block);
    } else if (pTouches) {
        *block = Node{x, n + p->w1, p->nextIndex, p->nextUnits};
        pp->nextIndex = x;
        pp->nextUnits = block->w1;
        clear(p);
    } else {
        *block = Node{x, n, p->nextIndex, p->nextUnits};
        p->nextIndex = x;
        p->nextUnits = n;
    }
}

void* Pool::resize(void* ptr, uint32_t size) {
    uint32_t units;
    if (!unitsFor(size, &units)) return nullptr;
    Node* b = blockOf(ptr);
    if (!b) return nullptr;
    const uint32_t count = b->w1;
    if (units == count) return ptr;
    if (units < count) {
        Node* tail = unit(b->w0 + units);
        *tail = Node{b->w0 + units, count - units, 0, 0};
        b->w1 = units;
        release(tail);
        return ptr;
    }
    void* fresh = allocate(size);
    if (!fresh) return nullptr;
    std::memcpy(fresh, ptr, static_cast<size_t>(count) * kUnitBytes - kHeaderBytes);
    release(b);
    return fresh;
}

}  // namespace

extern "C" {

MMemMgr MMemMgrCreate(void* block, uint32_t size) {
    if (!block) return nullptr;
    uintptr_t start = reinterpret_cast<uintptr_t>(block);
    uintptr_t aligned = (start + kPoolAlign - 1) & ~(kPoolAlign - 1);
    uintptr_t lost = aligned - start;
    if (size < lost) return nullptr;
    uint32_t usable = static_cast<uint32_t>(size - lost) & ~3u;
    if (usable <= kHeaderBytes) return nullptr;
    Node* head = reinterpret_cast<Node*>(aligned);
    *head = Node{0, (usable - kHeaderBytes) / kUnitBytes, 0, 0};
    return head;
}

void MMemMgrDestroy(MMemMgr) {}

void* MMemAllocStatic(MMemMgr pool, uint32_t size) {
    if (!pool) return nullptr;
    return Pool(pool).allocate(size);
}

void MMemFreeStatic(MMemMgr pool, void* p) {
    if (!pool || !p) return;
    Pool pl(pool);
    if (Node* b = pl.blockOf(p)) pl.release(b);
}

void* MMemReallocStatic(MMemMgr pool, void* p, uint32_t size) {
    if (!pool || !p) return nullptr;
    return Pool(pool).resize(p, size);
}

void* MMemAlloc(MMemMgr mgr, uint32_t size) {
    return mgr ? MMemAllocStatic(mgr, size) : std::malloc(size);
}

// The heap form leaves the pages to the system's zero fill, so a large block that is
// only partly used never costs its whole size in resident memory.
void* MMemCalloc(MMemMgr mgr, uint32_t size) {
    if (!mgr) return size ? std::calloc(1, size) : nullptr;
    void* p = MMemAllocStatic(mgr, size);
    if (p) std::memset(p, 0, size);
    return p;
}

void MMemFree(MMemMgr mgr, void* p) {
    if (mgr) MMemFreeStatic(mgr, p);
    else std::free(p);
}

void* MMemRealloc(MMemMgr mgr, void* p, uint32_t size) {
    return mgr ? MMemReallocStatic(mgr, p, size) : std::realloc(p, size);
}

// A count of 0 touches nothing, so callers may pass NULL with it.
void* MMemSet(void* dst, int32_t byte, uint32_t count) {
    return count ? std::memset(dst, byte, count) : dst;
}
void* MMemCpy(void* dst, const void* src, uint32_t count) {
    return count ? std::memcpy(dst, src, count) : dst;
}
void* MMemMove(void* dst, const void* src, uint32_t count) {
    return count ? std::memmove(dst, src, count) : dst;
}
int32_t MMemCmp(const void* a, const void* b, uint32_t count) {
    return count ? std::memcmp(a, b, count) : 0;
}

void* MHugeMemAlloc(MMemMgr, uint32_t size) { return std::malloc(size); }
void MHugeMemFree(MMemMgr, void* p) { std::free(p); }
void* MHugeMemReAlloc(MMemMgr, void* p, uint32_t size) { return std::realloc(p, size); }
void* MHugeMemLock(MMemMgr, void* p) { return p; }
void MHugeMemUnlock(MMemMgr, void*) {}

}  // extern "C"
