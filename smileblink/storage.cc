// Growable memory storages and the sequences of fixed-size elements allocated in them.
#include <cstring>

#include "smileblink/storage_internal.h"

namespace tzsb {

namespace {

constexpr uint32_t kStorageMagic = 0x42890000u;
// The caller's flags fill only the low 16 bits beside this value: flags 0x12345 are stored as
// 0x42992345.
constexpr uint32_t kSeqMagic = 0x42990000u;
constexpr int32_t kDefaultBlockSize = 8064;

// The free bytes lie at the end of the current block, so the next piece starts freeSpace bytes
// before that end. It needs a current block; a new storage has none.
int8_t* FreePtr(const YOVRI_MemStorage* s) {
    return reinterpret_cast<int8_t*>(s->top) + s->blockSize - s->freeSpace;
}

// Gives every block of the storage back to its parent (a child) or frees them.
void DestroyMemStorage(YOVRI_MemStorage* s, MMemMgr mgr) {
    // When the parent has blocks, the child's are spliced in after its top in their old order,
    // while its top and freeSpace stay unchanged. GoNextMemBlock later finds them as spares. The
    // parent must outlive its children.
    YOVRI_MemStorage* parent = s->parent;
    YOVRI_MemBlock* dstTop = parent ? parent->top : nullptr;
    for (YOVRI_MemBlock* b = s->bottom; b;) {
        // Read first, because the branches below relink or free b.
        YOVRI_MemBlock* next = b->next;
        if (parent) {
            if (dstTop) {
                b->prev = dstTop;
                b->next = dstTop->next;
                if (b->next) b->next->prev = b;
                dstTop->next = b;
                dstTop = b;
            } else {
                parent->bottom = parent->top = dstTop = b;
                b->prev = b->next = nullptr;
                parent->freeSpace = parent->blockSize - int32_t(sizeof(YOVRI_MemBlock));
            }
        } else {
            void* p = b;
            YOVRI_qzqFree(&p, mgr);
        }
        b = next;
    }
    s->top = s->bottom = nullptr;
    s->freeSpace = 0;
}

}  // namespace

int32_t SeqBlockHeader() { return int32_t((sizeof(YOVRI_SeqBlock) + 7) & ~size_t(7)); }

void GoNextMemBlock(YOVRI_MemStorage* s, MMemMgr mgr) {
    if (!s->top || !s->top->next) {
        YOVRI_MemBlock* block = nullptr;
        if (s->parent) {
            YOVRI_MemStorage* parent = s->parent;
            YOVRI_MemStoragePos pos;
            // The parent moves on to find or allocate a block and is then put back, so its own
            // allocation position survives while the block is cut out of its chain. With nested
            // parents the call recurses up to the root, which allocates.
            YOVRI_qzqSaveMemStoragePos(parent, &pos);
            GoNextMemBlock(parent, mgr);
            if (pos.top && parent->top == pos.top) {
                // The parent could not move on (no memory): its current block stays its own.
                YOVRI_qzqRestoreMemStoragePos(parent, &pos);
                return;
            }
            block = parent->top;
            YOVRI_qzqRestoreMemStoragePos(parent, &pos);
            if (block == parent->top) {
                // The parent had only this block: it goes wholly to the child.
                if (!block) return;
                parent->top = parent->bottom = nullptr;
                parent->freeSpace = 0;
            } else {
                parent->top->next = block->next;
                if (block->next) block->next->prev = parent->top;
            }
        } else {
            block = static_cast<YOVRI_MemBlock*>(YOVRI_qzqAlloc(uint32_t(s->blockSize), mgr));
        }
        if (!block) return;
        // The block may still point into the parent's chain.
        block->next = nullptr;
        block->prev = s->top;
        if (s->top) s->top->next = block;
        else s->top = s->bottom = block;
    }
    // A storage's first block is already top and has no next, so nothing moves in that case.
    if (s->top->next) s->top = s->top->next;
    s->freeSpace = s->blockSize - int32_t(sizeof(YOVRI_MemBlock));
}

}  // namespace tzsb

using namespace tzsb;

extern "C" {

// No block is allocated yet: the zeroed header has no top and no free space, so the first
// allocation fetches one. Sizes are rounded up to 8 (1001 becomes 1008).
YOVRI_MemStorage* YOVRI_qzqCreateMemStorage(int32_t blockSize, MMemMgr mgr) {
    if (blockSize <= 0) blockSize = kDefaultBlockSize;
    blockSize = (blockSize + 7) & ~7;
    if (blockSize < int32_t(sizeof(YOVRI_MemBlock)) + 8 || blockSize > 0x10000000) return nullptr;
    YOVRI_MemStorage* s = static_cast<YOVRI_MemStorage*>(YOVRI_qzqAlloc(sizeof(YOVRI_MemStorage), mgr));
    if (!s) return nullptr;
    std::memset(s, 0, sizeof *s);
    s->signature = kStorageMagic;
    s->blockSize = blockSize;
    return s;
}

YOVRI_MemStorage* YOVRI_qzqCreateChildMemStorage(YOVRI_MemStorage* parent, MMemMgr mgr) {
    if (!parent) return nullptr;
    // Blocks pass between parent and child unchanged, so both need the same block size.
    YOVRI_MemStorage* s = YOVRI_qzqCreateMemStorage(parent->blockSize, mgr);
    if (s) s->parent = parent;
    return s;
}

void YOVRI_qzqClearMemStorage(YOVRI_MemStorage* s, MMemMgr mgr) {
    if (!s) return;
    // A child hands its blocks back; a root keeps its chain and starts again at the first block.
    // Either way the memory is given out again, so sequences living in the storage must no longer
    // be used.
    if (s->parent) {
        DestroyMemStorage(s, mgr);
    } else {
        s->top = s->bottom;
        s->freeSpace = s->bottom ? s->blockSize - int32_t(sizeof(YOVRI_MemBlock)) : 0;
    }
}

void YOVRI_qzqReleaseMemStorage(YOVRI_MemStorage** storage, MMemMgr mgr) {
    if (!storage || !*storage) return;
    YOVRI_MemStorage* s = *storage;
    *storage = nullptr;
    DestroyMemStorage(s, mgr);
    void* p = s;
    YOVRI_qzqFree(&p, mgr);
}

void YOVRI_qzqSaveMemStoragePos(const YOVRI_MemStorage* s, YOVRI_MemStoragePos* pos) {
    if (!s || !pos) return;
    pos->top = s->top;
    pos->freeSpace = s->freeSpace;
}

void YOVRI_qzqRestoreMemStoragePos(YOVRI_MemStorage* s, const YOVRI_MemStoragePos* pos) {
    if (!s || !pos || pos->freeSpace < 0 || pos->freeSpace > s->blockSize) return;
    s->top = pos->top;
    s->freeSpace = pos->freeSpace;
    // The position was saved before the storage had a block, so it means the start of the first
    // block, if there is one by now.
    if (!s->top) {
        s->top = s->bottom;
        s->freeSpace = s->top ? s->blockSize - int32_t(sizeof(YOVRI_MemBlock)) : 0;
    }
}

void* YOVRI_qzqMemStorageAlloc(YOVRI_MemStorage* s, uint32_t size, MMemMgr mgr) {
    if (!s) return nullptr;
    const uint32_t maxSize = uint32_t(s->blockSize - int32_t(sizeof(YOVRI_MemBlock))) & ~7u;
    if (size > maxSize) return nullptr;
    if (uint32_t(s->freeSpace) < size) {
        GoNextMemBlock(s, mgr);
        // GoNextMemBlock returns no status; a failure shows as free space that is still too small.
        if (!s->top || uint32_t(s->freeSpace) < size) return nullptr;
    }
    int8_t* p = FreePtr(s);
    // Rounding the rest down keeps freeSpace a multiple of 8: with 800 free, 13 bytes leave 787,
    // stored as 784, so the next piece starts 16 bytes on.
    s->freeSpace = (s->freeSpace - int32_t(size)) & ~7;
    return p;
}

YOVRI_Seq* YOVRI_qzqCreateSeq(int32_t flags, int32_t headerSize, int32_t elemSize,
                              YOVRI_MemStorage* storage, MMemMgr mgr) {
    if (!storage || headerSize < int32_t(sizeof(YOVRI_Seq)) || elemSize < 1) return nullptr;
    // The header lives in the storage and goes with it. A headerSize above YOVRI_Seq gives the
    // caller zeroed fields of its own behind it.
    YOVRI_Seq* seq = static_cast<YOVRI_Seq*>(YOVRI_qzqMemStorageAlloc(storage, uint32_t(headerSize), mgr));
    if (!seq) return nullptr;
    std::memset(seq, 0, size_t(headerSize));
    seq->flags = kSeqMagic | (uint32_t(flags) & 0xFFFFu);
    seq->headerSize = headerSize;
    seq->elemSize = elemSize;
    seq->storage = storage;
    YOVRI_qzqSetSeqBlockSize(seq, 1024 / elemSize);
    return seq;
}

void YOVRI_qzqSetSeqBlockSize(YOVRI_Seq* seq, int32_t delta) {
    if (!seq || !seq->storage || delta < 0) return;
    if (delta == 0) delta = 1024 / seq->elemSize;
    const int32_t useful =
        (seq->storage->blockSize - int32_t(sizeof(YOVRI_MemBlock)) - SeqBlockHeader()) & ~7;
    // The product is taken in 64 bits so that a large delta cannot wrap. If 8000 bytes are useful,
    // 1000 elements of 12 bytes are cut to 8000 / 12 = 666.
    if (int64_t(delta) * seq->elemSize > useful) {
        const int32_t fit = useful / seq->elemSize;
        if (fit == 0) return;
        delta = fit;
    }
    seq->deltaElems = delta;
}

}  // extern "C"

namespace tzsb {

// Makes room for at least one more element at the end of the sequence.
bool GrowSeq(YOVRI_Seq* seq, MMemMgr mgr) {
    // Room is sought in order: a block kept by YOVRI_qzqClearSeq, the space right behind the last
    // block, the rest of the current storage block, then the next storage block.
    YOVRI_SeqBlock* block = seq->freeBlocks;
    if (block) {
        seq->freeBlocks = block->next;
    } else {
        YOVRI_MemStorage* st = seq->storage;
        const int32_t elemSize = seq->elemSize;
        const int32_t hdr = SeqBlockHeader();
        // Rounding to 8 can leave up to 7 bytes between blockMax and the free space. The unsigned
        // cast turns a negative distance into a huge one, which fails the test.
        if (st->top && seq->blockMax && uint64_t(FreePtr(st) - seq->blockMax) < 8 &&
            st->freeSpace >= elemSize) {
            // The storage's free space follows the current block: extend it in place.
            int32_t n = st->freeSpace / elemSize;
            if (n > seq->deltaElems) n = seq->deltaElems;
            const int32_t bytes = n * elemSize;
            seq->blockMax += bytes;
            st->freeSpace = (st->freeSpace - bytes) & ~7;
            return true;
        }
        int32_t bytes = seq->deltaElems * elemSize + hdr;
        if (!st->top || st->freeSpace < bytes) {
            // A shorter block is accepted if it holds about a third of the usual elements. For 128
            // elements of 8 bytes and a 32-byte header, k is 42 and more than 375 free bytes are
            // needed; 400 free bytes then give 46 elements.
            const int32_t k = seq->deltaElems > 5 ? seq->deltaElems / 3 : 1;
            if (st->top && st->freeSpace > k * elemSize + hdr + 7) {
                bytes = (st->freeSpace - hdr) / elemSize * elemSize + hdr;
            } else {
                GoNextMemBlock(st, mgr);
                if (!st->top || st->freeSpace < bytes) return false;
            }
        }
        int8_t* raw = static_cast<int8_t*>(YOVRI_qzqMemStorageAlloc(st, uint32_t(bytes), mgr));
        if (!raw) return false;
        block = reinterpret_cast<YOVRI_SeqBlock*>(raw);
        block->data = raw + hdr;
        block->count = bytes - hdr;  // bytes until it is linked
        block->prev = block->next = nullptr;
    }
    if (!seq->first) {
        seq->first = block;
        // The blocks form a ring, so first->prev is the last block, the one being filled.
        block->prev = block->next = block;
        block->startIndex = 0;
    } else {
        YOVRI_SeqBlock* last = seq->first->prev;
        block->prev = last;
        block->next = seq->first;
        last->next = block;
        seq->first->prev = block;
        block->startIndex = last->startIndex + last->count;
    }
    seq->ptr = block->data;
    seq->blockMax = block->data + block->count;
    // Until here count was the capacity in bytes, needed for blockMax; from now on it counts
    // elements.
    block->count = 0;
    return true;
}

}  // namespace tzsb

extern "C" {

void* YOVRI_qzqSeqPush(YOVRI_Seq* seq, const void* element, MMemMgr mgr) {
    if (!seq) return nullptr;
    if (!seq->ptr || seq->ptr + seq->elemSize > seq->blockMax) {
        if (!GrowSeq(seq, mgr)) return nullptr;
    }
    int8_t* p = seq->ptr;
    // Without an element the slot keeps its old bytes, for the caller to fill through the returned
    // pointer. Elements are not moved by later pushes.
    if (element) std::memcpy(p, element, size_t(seq->elemSize));
    seq->first->prev->count++;
    seq->total++;
    seq->ptr = p + seq->elemSize;
    return p;
}

void* YOVRI_qzqGetSeqElem(const YOVRI_Seq* seq, int32_t index, YOVRI_SeqBlock** blockOut) {
    if (!seq || seq->total <= 0) return nullptr;
    const int32_t total = seq->total;
    // Negative indices count from the end and one turn past the end wraps: with 10 elements, -1
    // gives 9 and 12 gives 2, while -11 and 20 are refused.
    if (index < 0) index += total;
    else if (index >= total && index - total < total) index -= total;
    if (index < 0 || index >= total) return nullptr;
    YOVRI_SeqBlock* b = seq->first;
    if (index >= b->count) {
        // The walk starts from the nearer end; stepping back from first reaches the last block at
        // once through the ring.
        if (index + index <= total) {
            do {
                b = b->next;
            } while (index >= b->startIndex + b->count);
        } else {
            do {
                b = b->prev;
            } while (index < b->startIndex);
        }
    }
    if (blockOut) *blockOut = b;
    return b->data + size_t(index - b->startIndex) * size_t(seq->elemSize);
}

void YOVRI_qzqClearSeq(YOVRI_Seq* seq) {
    if (!seq || !seq->first) return;
    // Every block goes to the free list with its capacity in bytes (as a new block has it
    // before it is linked); the storage keeps their memory. Blocks before the last were
    // left only when full; the last one ends at blockMax.
    YOVRI_SeqBlock* first = seq->first;
    YOVRI_SeqBlock* last = first->prev;
    // Opens the ring so that the loop ends.
    last->next = nullptr;
    for (YOVRI_SeqBlock* x = first; x;) {
        YOVRI_SeqBlock* next = x->next;
        x->count = x == last ? int32_t(seq->blockMax - x->data) : x->count * seq->elemSize;
        x->prev = nullptr;
        x->next = seq->freeBlocks;
        seq->freeBlocks = x;
        x = next;
    }
    seq->first = nullptr;
    seq->total = 0;
    // A null ptr sends the next push to GrowSeq, and a null blockMax keeps it from extending a
    // block that is now on the free list.
    seq->ptr = seq->blockMax = nullptr;
}

}  // extern "C"
