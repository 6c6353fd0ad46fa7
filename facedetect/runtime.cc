#include "facedetect/runtime.h"

#include <cstring>
#include <initializer_list>

namespace tzfd {

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(ImageHeader) == 28, "image header is seven words on 32-bit ARM");
static_assert(sizeof(MatHeader) == 24, "matrix header is six words on 32-bit ARM");
static_assert(sizeof(Seq) == 56, "sequence header is 56 bytes on 32-bit ARM");
#endif

// ---- aligned blocks -------------------------------------------------------------------

void* fpzq_zqAlloc(uint32_t size, MMemMgr mgr) {
    if (size > 0x40000000u) return nullptr;
    // The word before the returned address holds the raw block; the slack keeps room for
    // it and for the rounding down to 32 bytes.
    const uint32_t slack = (size < 4096 ? 32u : 64u) + static_cast<uint32_t>(sizeof(void*)) * 2;
    uint8_t* raw = static_cast<uint8_t*>(MMemAlloc(mgr, size + slack));
    if (!raw) return nullptr;
    uintptr_t a = (reinterpret_cast<uintptr_t>(raw) + 32 + sizeof(void*) * 2) & ~uintptr_t(31);
    reinterpret_cast<void**>(a)[-1] = raw;
    return reinterpret_cast<void*>(a);
}

void fpzq_zqFree(void** p, MMemMgr mgr) {
    if (!p || !*p) return;
    if (reinterpret_cast<uintptr_t>(*p) & 31) return;
    void* raw = static_cast<void**>(*p)[-1];
    MMemFree(mgr, raw);
    *p = nullptr;
}

// ---- fixed pool -----------------------------------------------------------------------

FixedPool* fpzq_zqCreateMemManager(int32_t capacity, MMemMgr mgr) {
    if (capacity < 1) return nullptr;
    // The header and the first allocation start on pointer-aligned addresses whatever the
    // alignment of the manager's blocks.
    constexpr uint32_t kAlign = sizeof(void*);
    const uint32_t head = (sizeof(FixedPool) + 15) & ~15u;
    if (uint64_t(uint32_t(capacity)) + head + 2 * kAlign > 0xFFFFFFFFu) return nullptr;
    uint8_t* block = static_cast<uint8_t*>(MMemAlloc(mgr, static_cast<uint32_t>(capacity) + head + 2 * kAlign));
    if (!block) return nullptr;
    uint8_t* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(block) + kAlign - 1) & ~uintptr_t(kAlign - 1));
    FixedPool* pool = reinterpret_cast<FixedPool*>(aligned);
    pool->raw = block;
    pool->base = aligned + head;
    pool->mgr = mgr;
    pool->used = 0;
    pool->capacity = static_cast<uint32_t>(capacity);
    pool->overflow = nullptr;
    pool->overflowCount = 0;
    pool->overflowCap = 0;
    return pool;
}

void* fpzq_zqAllocMem(uint32_t size, FixedPool* pool) {
    if (!pool) return nullptr;
    // Rounded to the pointer size (4 bytes on the 32-bit target), so that image headers
    // placed in the pool are aligned for their pointer fields.
    constexpr uint64_t kAlign = sizeof(void*);
    const uint64_t rounded = (uint64_t(size) + kAlign - 1) & ~(kAlign - 1);
    if (uint64_t(pool->used) + rounded <= pool->capacity) {
        void* p = pool->base + pool->used;
        pool->used += static_cast<uint32_t>(rounded);
        return p;
    }
    // Full: an aligned block on the pool's manager, remembered so that the pool frees it.
    if (pool->overflowCount == pool->overflowCap) {
        uint32_t cap = pool->overflowCap ? pool->overflowCap * 2 : 8;
        void** list = static_cast<void**>(MMemAlloc(pool->mgr, cap * sizeof(void*)));
        if (!list) return nullptr;
        if (pool->overflowCount)
            MMemCpy(list, pool->overflow, pool->overflowCount * static_cast<uint32_t>(sizeof(void*)));
        MMemFree(pool->mgr, pool->overflow);
        pool->overflow = list;
        pool->overflowCap = cap;
    }
    void* p = fpzq_zqAlloc(size, pool->mgr);
    if (p) pool->overflow[pool->overflowCount++] = p;
    return p;
}

void fpzq_zqRewindMemManager(FixedPool* pool) {
    if (pool) pool->used = 0;
}

void fpzq_zqDestroyMemManager(FixedPool** pool) {
    if (!pool || !*pool) return;
    FixedPool* p = *pool;
    for (uint32_t i = 0; i < p->overflowCount; ++i) fpzq_zqFree(&p->overflow[i], p->mgr);
    MMemFree(p->mgr, p->overflow);
    MMemFree(p->mgr, p->raw);
    *pool = nullptr;
}

// ---- image and matrix headers ----------------------------------------------------------


int32_t fpzq_cvDepthToType(uint32_t depth) {
    switch (depth) {
        case 8: return 0;
        case kDepthSigned | 8: return 1;
        case kDepthSigned | 16: return 2;
        case kDepthSigned | 32: return 3;
        case 32: return 4;  // 32-bit float
        case 64: return 5;  // 64-bit float
        case kDepthSigned | 64: return 6;
        default: return -1;
    }
}

int32_t fpzq_cvPixSize(int32_t elemType) {
    static const int32_t kSizes[7] = {1, 1, 2, 4, 4, 8, 8};
    const int32_t depth = elemType & 7, channels = (elemType >> 3) + 1;
    if (depth > 6) return 0;
    return kSizes[depth] * channels;
}

int32_t MatElemType(const MatHeader& m) { return static_cast<int32_t>(m.type & 63); }

static int32_t ImageStep(int32_t width, uint32_t depth, int32_t channels) {
    const uint64_t bits = uint64_t(uint32_t(width)) * uint32_t(channels) * (depth & 0x7fffffffu);
    return static_cast<int32_t>(((bits + 31) >> 5) * 4);
}

ImageHeader* fpzq_zqCreateImageHeader(int32_t width, int32_t height, uint32_t depth,
                                      int32_t channels, uint8_t* data, FixedPool* pool) {
    if (width < 0 || height < 0 || channels < 1) return nullptr;
    ImageHeader* h = static_cast<ImageHeader*>(fpzq_zqAllocMem(sizeof(ImageHeader), pool));
    if (!h) return nullptr;
    h->headerSize = static_cast<int32_t>(sizeof(ImageHeader));
    h->width = width;
    h->height = height;
    h->depth = depth;
    h->channels = channels;
    h->step = ImageStep(width, depth, channels);
    h->data = data;
    return h;
}

ImageHeader* fpzq_zqCreateImage(int32_t width, int32_t height, uint32_t depth, int32_t channels,
                                FixedPool* pool) {
    if (width < 0 || height < 0 || channels < 1) return nullptr;
    const int32_t step = ImageStep(width, depth, channels);
    const uint64_t bytes = sizeof(ImageHeader) + uint64_t(uint32_t(step)) * uint32_t(height);
    if (bytes > 0x40000000u) return nullptr;
    uint8_t* block = static_cast<uint8_t*>(fpzq_zqAllocMem(static_cast<uint32_t>(bytes), pool));
    if (!block) return nullptr;
    ImageHeader* h = reinterpret_cast<ImageHeader*>(block);
    h->headerSize = static_cast<int32_t>(sizeof(ImageHeader));
    h->width = width;
    h->height = height;
    h->depth = depth;
    h->channels = channels;
    h->step = step;
    h->data = block + sizeof(ImageHeader);
    return h;
}

MatHeader* fpzq_zqGetMat(const void* arr, MatHeader* out, int32_t* outWord) {
    if (outWord) *outWord = 0;
    if (!arr || !out) return nullptr;
    const uint32_t first = *static_cast<const uint32_t*>(arr);
    if ((first & 0xFFFF0000u) == kMatMagic) {
        const MatHeader* m = static_cast<const MatHeader*>(arr);
        return m->data ? const_cast<MatHeader*>(m) : nullptr;
    }
    if (first != sizeof(ImageHeader)) return nullptr;
    const ImageHeader* img = static_cast<const ImageHeader*>(arr);
    if (!img->data) return nullptr;
    const int32_t depthType = fpzq_cvDepthToType(img->depth);
    if (depthType < 0 || img->channels < 1 || img->channels > 4 || img->width <= 0 ||
        img->height <= 0)
        return out;
    const int32_t elemType = depthType + 8 * (img->channels - 1);
    const int32_t minStep = img->height == 1 ? 0 : fpzq_cvPixSize(elemType) * img->width;
    int32_t step = img->step;
    bool fill = true;
    if (step == 0 || step == 0x7fffffff) step = minStep;
    else if (step < minStep) fill = false;
    if (img->height == 1) step = 0;
    out->type = kMatMagic | static_cast<uint32_t>(elemType) | (step == minStep ? kMatContinuous : 0);
    if (fill) out->step = step;
    out->reserved = 0;
    out->data = img->data;
    out->rows = img->height;
    out->cols = img->width;
    return out;
}

// ---- memory storages --------------------------------------------------------------------

static constexpr int32_t kDefaultBlock = 8064;
static constexpr uint32_t kLinkBytes = (sizeof(StorageBlock) + 7) & ~7u;

MemStorage* fpzq_zqCreateMemStorage(int32_t blockSize, MMemMgr mgr) {
    MemStorage* s = static_cast<MemStorage*>(fpzq_zqAlloc(sizeof(MemStorage), mgr));
    if (!s) return nullptr;
    std::memset(s, 0, sizeof(*s));
    s->signature = kStorageMagic;
    s->blockSize = blockSize <= 0 ? kDefaultBlock : ((blockSize + 7) & ~7);
    return s;
}

MemStorage* fpzq_zqCreateChildMemStorage(MemStorage* parent, MMemMgr mgr) {
    if (!parent) return nullptr;
    MemStorage* s = fpzq_zqCreateMemStorage(parent->blockSize, mgr);
    if (s) s->parent = parent;
    return s;
}

static uint8_t* BlockEnd(const MemStorage* s) {
    return reinterpret_cast<uint8_t*>(s->top) + s->blockSize;
}

// Makes the next block current: the next one already in the list, else a new one. A
// child storage takes its own blocks and gives them back to the manager when released,
// which leaves the parent's blocks where they are.
static bool NextBlock(MemStorage* s, MMemMgr mgr) {
    StorageBlock* b = s->top ? s->top->next : s->bottom;
    if (!b) {
        b = static_cast<StorageBlock*>(fpzq_zqAlloc(static_cast<uint32_t>(s->blockSize), mgr));
        if (!b) return false;
        b->next = nullptr;
        b->prev = s->top;
        if (s->top) s->top->next = b;
        else s->bottom = b;
    }
    s->top = b;
    s->freeSpace = (s->blockSize - static_cast<int32_t>(kLinkBytes)) & ~7;
    return true;
}

void* fpzq_zqMemStorageAlloc(MemStorage* s, uint32_t size, MMemMgr mgr) {
    if (!s) return nullptr;
    if (!s->top || static_cast<uint32_t>(s->freeSpace) < size) {
        const uint32_t room = static_cast<uint32_t>(s->blockSize - static_cast<int32_t>(kLinkBytes)) & ~7u;
        if (size > room) return nullptr;
        if (!NextBlock(s, mgr)) return nullptr;
    }
    uint8_t* p = BlockEnd(s) - s->freeSpace;
    s->freeSpace = (s->freeSpace - static_cast<int32_t>(size)) & ~7;
    return p;
}

static void FreeBlocks(MemStorage* s, MMemMgr mgr) {
    StorageBlock* b = s->bottom;
    while (b) {
        StorageBlock* next = b->next;
        fpzq_zqFree(reinterpret_cast<void**>(&b), mgr);
        b = next;
    }
    s->bottom = s->top = nullptr;
    s->freeSpace = 0;
}

void fpzq_zqClearMemStorage(MemStorage* s, MMemMgr mgr) {
    if (!s) return;
    if (s->parent) {
        FreeBlocks(s, mgr);
        return;
    }
    // Rewind: the blocks stay and are reused from the first.
    s->top = nullptr;
    s->freeSpace = 0;
}

void fpzq_zqReleaseMemStorage(MemStorage** ps, MMemMgr mgr) {
    if (!ps || !*ps) return;
    FreeBlocks(*ps, mgr);
    fpzq_zqFree(reinterpret_cast<void**>(ps), mgr);
}

// ---- sequences ----------------------------------------------------------------------------

static constexpr uint32_t kSeqBlockHead = (sizeof(SeqBlock) + 7) & ~7u;

Seq* fpzq_zqCreateSeq(uint32_t flags, int32_t headerSize, int32_t elemSize, MemStorage* storage,
                      MMemMgr mgr) {
    if (!storage || headerSize < static_cast<int32_t>(sizeof(Seq)) || elemSize <= 0) return nullptr;
    Seq* s = static_cast<Seq*>(fpzq_zqMemStorageAlloc(storage, static_cast<uint32_t>(headerSize), mgr));
    if (!s) return nullptr;
    std::memset(s, 0, static_cast<size_t>(headerSize));
    s->flags = kSeqMagic | (flags & 0xFFFFu);
    s->headerSize = headerSize;
    s->elemSize = elemSize;
    s->storage = storage;
    int32_t per = 1024 / elemSize;
    const int32_t room = (storage->blockSize - static_cast<int32_t>(kLinkBytes) -
                          static_cast<int32_t>(kSeqBlockHead)) & ~7;
    if (per * elemSize > room) per = room / elemSize;
    if (per < 1) per = 1;
    s->deltaElems = per;
    return s;
}

static bool GrowSeq(Seq* s, MMemMgr mgr) {
    SeqBlock* b = s->freeBlocks;
    if (b) {
        s->freeBlocks = b->next;
    } else {
        const uint32_t bytes = kSeqBlockHead + static_cast<uint32_t>(s->deltaElems * s->elemSize);
        uint8_t* raw = static_cast<uint8_t*>(fpzq_zqMemStorageAlloc(s->storage, bytes, mgr));
        if (!raw) return false;
        b = reinterpret_cast<SeqBlock*>(raw);
        b->data = raw + kSeqBlockHead;
    }
    b->count = 0;
    if (!s->first) {
        b->prev = b->next = b;
        b->startIndex = 0;
        s->first = b;
    } else {
        SeqBlock* last = s->first->prev;
        b->prev = last;
        b->next = s->first;
        last->next = b;
        s->first->prev = b;
        b->startIndex = last->startIndex + last->count;
    }
    s->ptr = b->data;
    s->blockMax = b->data + s->deltaElems * s->elemSize;
    return true;
}

void* fpzq_zqSeqPush(Seq* s, const void* element, MMemMgr mgr) {
    if (!s) return nullptr;
    if (!s->ptr || s->ptr + s->elemSize > s->blockMax) {
        if (!GrowSeq(s, mgr)) return nullptr;
    }
    uint8_t* p = s->ptr;
    if (element) std::memcpy(p, element, static_cast<size_t>(s->elemSize));
    s->ptr += s->elemSize;
    s->first->prev->count++;
    s->total++;
    return p;
}

void* fpzq_zqGetSeqElem(const Seq* s, int32_t index, SeqBlock** outBlock) {
    if (!s) return nullptr;
    if (index < 0) index += s->total;
    if (index < 0 || index >= s->total) return nullptr;
    SeqBlock* b = s->first;
    while (index >= b->startIndex + b->count) b = b->next;
    if (outBlock) *outBlock = b;
    return b->data + static_cast<size_t>(index - b->startIndex) * static_cast<size_t>(s->elemSize);
}

void fpzq_zqClearSeq(Seq* s) {
    if (!s || !s->first) {
        if (s) s->total = 0;
        return;
    }
    // Every block goes to the free list, in ring order, for reuse.
    SeqBlock* b = s->first;
    SeqBlock* last = b->prev;
    last->next = s->freeBlocks;
    s->freeBlocks = b;
    s->first = nullptr;
    s->total = 0;
    s->ptr = s->blockMax = nullptr;
}

// ---- partition ------------------------------------------------------------------------------

namespace {
struct Node {
    Node* parent;
    const void* element;
    int32_t rank;
};
Node* Root(Node* n) {
    while (n->parent) n = n->parent;
    return n;
}
}  // namespace

int32_t fpzq_zqPartitionSeq(MMemMgr mgr, Seq* seq, MemStorage* storage, Seq** labels,
                            SeqPredicate predicate, void* userdata, int32_t isSet) {
    if (!seq || !predicate || !labels) return 0;
    if (!storage) storage = seq->storage;
    *labels = nullptr;
    MemStorage* temp = fpzq_zqCreateChildMemStorage(storage, mgr);
    if (!temp) return 0;
    const int32_t n = seq->total;
    Seq* nodes = fpzq_zqCreateSeq(0, sizeof(Seq), sizeof(Node), temp, mgr);
    int32_t classes = 0;
    bool ok = nodes != nullptr;
    for (int32_t i = 0; ok && i < n; ++i) {
        const void* e = fpzq_zqGetSeqElem(seq, i, nullptr);
        Node node{nullptr, e, 0};
        if (isSet && *static_cast<const int32_t*>(e) < 0) node.element = nullptr;
        ok = fpzq_zqSeqPush(nodes, &node, mgr) != nullptr;
    }
    for (int32_t i = 0; ok && i < n; ++i) {
        Node* a = static_cast<Node*>(fpzq_zqGetSeqElem(nodes, i, nullptr));
        if (!a->element) continue;
        for (int32_t j = 0; j < n; ++j) {
            Node* b = static_cast<Node*>(fpzq_zqGetSeqElem(nodes, j, nullptr));
            if (j == i || !b->element) continue;
            Node* ra = Root(a);
            Node* rb = Root(b);
            if (ra == rb || !predicate(a->element, b->element, userdata)) continue;
            Node* root;
            if (ra->rank > rb->rank) {
                rb->parent = ra;
                root = ra;
            } else {
                ra->parent = rb;
                rb->rank += ra->rank == rb->rank;
                root = rb;
            }
            for (Node* x : {a, b}) {
                while (x->parent) {
                    Node* up = x->parent;
                    if (x != root) x->parent = root;
                    x = up;
                }
            }
            // Keep the root itself a root.
            root->parent = nullptr;
        }
    }
    Seq* out = ok ? fpzq_zqCreateSeq(0, sizeof(Seq), sizeof(int32_t), storage, mgr) : nullptr;
    if (out) {
        for (int32_t i = 0; i < n; ++i) {
            Node* a = static_cast<Node*>(fpzq_zqGetSeqElem(nodes, i, nullptr));
            int32_t label = -1;
            if (a->element) {
                Node* r = Root(a);
                if (r->rank >= 0) {
                    // First time this root is met: it gets the next class number.
                    r->rank = ~classes++;
                }
                label = ~r->rank;
            }
            if (!fpzq_zqSeqPush(out, &label, mgr)) {
                classes = 0;
                out = nullptr;
                break;
            }
        }
    }
    *labels = out;
    fpzq_zqReleaseMemStorage(&temp, mgr);
    return out ? classes : 0;
}

}  // namespace tzfd
