// Executable code blocks for run-time generated code. A block is mapped read+write, the
// generator writes it between MCodeLock and MCodeUnlock, and MCodeUnlock turns it into
// read+execute: the mapping is never writable and executable at once.

#include <sys/mman.h>

#include <cstdint>

#include "platform/platform.h"

namespace {

#if defined(__arm__)
// A 32-bit ARM process treats a jump at or above the vector page as a call of a kernel
// helper (the emulators of such processes trap every one of them), so code is kept below
// it, though an address space of 4 GiB hands out mappings up there.
constexpr uintptr_t kCodeTop = 0xFFFF0000u;
constexpr int kMapTries = 64;
#else
constexpr uintptr_t kCodeTop = UINTPTR_MAX;
constexpr int kMapTries = 1;
#endif

bool BelowTop(const void* addr, uint32_t size) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(addr);
    return a <= kCodeTop && size <= kCodeTop - a;
}

// A read+write mapping wholly below kCodeTop, or MAP_FAILED. A mapping reaching above
// stays held until the search ends, so that the next try is given another place.
void* MapBelowTop(uint32_t size) {
    void* refused[kMapTries];
    int held = 0;
    void* found = MAP_FAILED;
    for (int t = 0; t < kMapTries; ++t) {
        void* addr = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (addr == MAP_FAILED) break;
        if (BelowTop(addr, size)) {
            found = addr;
            break;
        }
        refused[held++] = addr;
    }
    while (held > 0) munmap(refused[--held], size);
    return found;
}

}  // namespace

extern "C" {

MCodeBlock* MCodeAlloc(uint32_t size) {
    if (size == 0) return nullptr;
    MCodeBlock* block = static_cast<MCodeBlock*>(MMemAlloc(nullptr, sizeof(MCodeBlock)));
    if (!block) return nullptr;
    block->size = size;
    void* addr = MapBelowTop(size);
    if (addr == MAP_FAILED) {
        MMemFree(nullptr, block);
        return nullptr;
    }
    block->address = addr;
    return block;
}

void* MCodeLock(MCodeBlock* block, uint32_t length) {
    if (!block || !block->address) return nullptr;
    return mlock(block->address, length) == 0 ? block->address : nullptr;
}

int32_t MCodeUnlock(MCodeBlock* block, uint32_t /*length: the whole block is treated*/) {
    if (!block || !block->address) return -1;
    char* begin = static_cast<char*>(block->address);
    // Order matters: msync of a range that is still locked fails with EBUSY.
    munlock(begin, block->size);
    __builtin___clear_cache(begin, begin + block->size);
    if (mprotect(begin, block->size, PROT_READ | PROT_EXEC) != 0) return -1;
    return msync(begin, block->size, MS_INVALIDATE | MS_SYNC);
}

void MCodeFree(MCodeBlock* block) {
    if (!block) return;
    if (block->address) munmap(block->address, block->size);
    MMemFree(nullptr, block);
}

}  // extern "C"
