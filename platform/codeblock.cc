// Executable code blocks for run-time generated code. A block is mapped read+write, the
// generator writes it between MCodeLock and MCodeUnlock, and MCodeUnlock turns it into
// read+execute: the mapping is never writable and executable at once.

#include <sys/mman.h>

#include "platform/platform.h"

extern "C" {

MCodeBlock* MCodeAlloc(uint32_t size) {
    if (size == 0) return nullptr;
    MCodeBlock* block = static_cast<MCodeBlock*>(MMemAlloc(nullptr, sizeof(MCodeBlock)));
    if (!block) return nullptr;
    block->size = size;
    void* addr = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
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
