// Scratch for the composition operations: from a work block's bump arena when one is
// given, else from the memory manager. Loans nest last in, first out.
#ifndef TAZENDO_COMPOSE_SCRATCH_LOAN_H
#define TAZENDO_COMPOSE_SCRATCH_LOAN_H

#include <cstdint>

#include "engine/engine.h"
#include "platform/platform.h"

namespace tazendo_compose {

class ScratchLoan {
public:
    // A loan of `bytes`; ok() is false when the arena would pass arenaSize (it is then left
    // as it was) or the heap has no block. Arena loans start on an 8-byte boundary; the
    // padding is part of the loan and given back with it.
    ScratchLoan(MMemMgr mgr, _tag_QTZD_MEMBLOCK* pool, uint64_t bytes) : mgr_(mgr), pool_(pool) {
        if (bytes == 0) bytes = 1;
        if (pool_) {
            if (!pool_->arenaBase || pool_->arenaUsed > pool_->arenaSize) return;
            uint8_t* at = pool_->arenaBase + pool_->arenaUsed;
            const uint64_t pad = (0u - reinterpret_cast<uintptr_t>(at)) & 7u;
            const uint64_t taken = pad + bytes;
            if (taken > uint64_t(pool_->arenaSize) - pool_->arenaUsed) return;
            taken_ = static_cast<uint32_t>(taken);
            pool_->arenaUsed += taken_;
            p_ = at + pad;
        } else {
            if (bytes > UINT32_MAX) return;
            p_ = MMemAlloc(mgr_, static_cast<uint32_t>(bytes));
        }
    }
    ~ScratchLoan() {
        if (!p_) return;
        if (pool_)
            pool_->arenaUsed -= taken_;
        else
            MMemFree(mgr_, p_);
    }
    ScratchLoan(const ScratchLoan&) = delete;
    ScratchLoan& operator=(const ScratchLoan&) = delete;

    bool ok() const { return p_ != nullptr; }
    template <typename T>
    T* as() const {
        return static_cast<T*>(p_);
    }

private:
    MMemMgr mgr_;
    _tag_QTZD_MEMBLOCK* pool_;
    void* p_ = nullptr;
    uint32_t taken_ = 0;
};

}  // namespace tazendo_compose

#endif
