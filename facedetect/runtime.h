// The detector's own small runtime: aligned blocks, a fixed bump pool, image and matrix
// headers, memory storages, sequences of fixed-size elements and a union-find partition.
#ifndef TAZENDO_FACEDETECT_RUNTIME_H
#define TAZENDO_FACEDETECT_RUNTIME_H

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace tzfd {

// ---- aligned blocks -------------------------------------------------------------------
void* fpzq_zqAlloc(uint32_t size, MMemMgr mgr);
void fpzq_zqFree(void** p, MMemMgr mgr);
template <typename T>
inline void zqFreeTyped(T** p, MMemMgr mgr) {
    void* v = *p;
    fpzq_zqFree(&v, mgr);
    *p = static_cast<T*>(v);
}

// ---- fixed pool -----------------------------------------------------------------------
struct FixedPool {
    void* raw;  // the manager's block
    uint8_t* base;
    MMemMgr mgr;
    uint32_t used;
    uint32_t capacity;
    // Blocks handed out by the fallback when the pool is full; released with the pool.
    void** overflow;
    uint32_t overflowCount;
    uint32_t overflowCap;
};
FixedPool* fpzq_zqCreateMemManager(int32_t capacity, MMemMgr mgr);
void* fpzq_zqAllocMem(uint32_t size, FixedPool* pool);
void fpzq_zqRewindMemManager(FixedPool* pool);
void fpzq_zqDestroyMemManager(FixedPool** pool);

// ---- image and matrix headers ----------------------------------------------------------
constexpr uint32_t kDepth8U = 8;
constexpr uint32_t kDepthSigned = 0x80000000u;
constexpr uint32_t kDepth16S = 0x80000010u;
constexpr uint32_t kDepth32S = 0x80000020u;
constexpr uint32_t kDepth16U = 16;

struct ImageHeader {
    int32_t headerSize;  // 28 on 32-bit targets; sizeof elsewhere
    int32_t width;
    int32_t height;
    uint32_t depth;
    int32_t channels;
    int32_t step;  // bytes per row
    uint8_t* data;
};

constexpr uint32_t kMatMagic = 0x42420000u;
constexpr uint32_t kMatContinuous = 512;
struct MatHeader {
    uint32_t type;
    int32_t step;
    int32_t reserved;
    uint8_t* data;
    int32_t rows;
    int32_t cols;
};
int32_t MatElemType(const MatHeader& m);  // type & 63
int32_t fpzq_cvPixSize(int32_t elemType);
int32_t fpzq_cvDepthToType(uint32_t depth);  // -1 when invalid

ImageHeader* fpzq_zqCreateImageHeader(int32_t width, int32_t height, uint32_t depth,
                                      int32_t channels, uint8_t* data, FixedPool* pool);
ImageHeader* fpzq_zqCreateImage(int32_t width, int32_t height, uint32_t depth, int32_t channels,
                                FixedPool* pool);
// Takes an image header or a matrix header; answers the filled matrix header or null.
MatHeader* fpzq_zqGetMat(const void* arr, MatHeader* out, int32_t* outWord);

// ---- memory storages --------------------------------------------------------------------
constexpr uint32_t kStorageMagic = 0x42890000u;
struct StorageBlock {
    StorageBlock* prev;
    StorageBlock* next;
};
struct MemStorage {
    uint32_t signature;
    StorageBlock* bottom;
    StorageBlock* top;
    MemStorage* parent;
    int32_t blockSize;
    int32_t freeSpace;
};
MemStorage* fpzq_zqCreateMemStorage(int32_t blockSize, MMemMgr mgr);
MemStorage* fpzq_zqCreateChildMemStorage(MemStorage* parent, MMemMgr mgr);
void* fpzq_zqMemStorageAlloc(MemStorage* storage, uint32_t size, MMemMgr mgr);
void fpzq_zqClearMemStorage(MemStorage* storage, MMemMgr mgr);
void fpzq_zqReleaseMemStorage(MemStorage** storage, MMemMgr mgr);

// ---- sequences ----------------------------------------------------------------------------
struct SeqBlock {
    SeqBlock* prev;
    SeqBlock* next;
    int32_t startIndex;
    int32_t count;
    uint8_t* data;
};
constexpr uint32_t kSeqMagic = 0x42990000u;
struct Seq {
    uint32_t flags;
    int32_t headerSize;
    void* links[4];
    int32_t total;
    int32_t elemSize;
    uint8_t* blockMax;  // end of the current block's room
    uint8_t* ptr;       // next write position
    int32_t deltaElems;
    MemStorage* storage;
    SeqBlock* freeBlocks;
    SeqBlock* first;
};
Seq* fpzq_zqCreateSeq(uint32_t flags, int32_t headerSize, int32_t elemSize, MemStorage* storage,
                      MMemMgr mgr);
void* fpzq_zqSeqPush(Seq* seq, const void* element, MMemMgr mgr);
void* fpzq_zqGetSeqElem(const Seq* seq, int32_t index, SeqBlock** outBlock);
void fpzq_zqClearSeq(Seq* seq);

typedef int (*SeqPredicate)(const void* a, const void* b, void* userdata);
int32_t fpzq_zqPartitionSeq(MMemMgr mgr, Seq* seq, MemStorage* storage, Seq** labels,
                            SeqPredicate predicate, void* userdata, int32_t isSet);

}  // namespace tzfd

#endif
