// A reference model of the fixed-block pool and a checker that compares a real pool's
// headers with it. The model keeps free space as canonical intervals: allocated ranges,
// free ranges (never touching each other or the top region) and the top region.
#ifndef TAZENDO_TESTS_PLATFORM_POOL_MODEL_H
#define TAZENDO_TESTS_PLATFORM_POOL_MODEL_H

#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <string>

#include "platform/platform.h"

namespace pool_model {

constexpr uint32_t kUnit = 32;
constexpr uint32_t kHeader = 16;

inline bool unitsFor(uint64_t size, uint32_t* units) {
    if (size == 0 || size + 47 > UINT32_MAX) return false;
    *units = static_cast<uint32_t>((size + 47) >> 5);
    return true;
}

class Model {
public:
    explicit Model(uint32_t totalUnits) : total_(totalUnits) {}

    // Unit index the pool must hand out for a request, or -1 when it must fail.
    int64_t allocate(uint32_t units) {
        if (total_ - top_ >= units) {
            uint32_t at = top_;
            top_ += units;
            used_[at] = units;
            return at;
        }
        for (auto it = free_.rbegin(); it != free_.rend(); ++it) {  // highest first
            if (it->second >= units) {
                uint32_t at = it->first, len = it->second;
                free_.erase(at);
                if (len > units) free_[at + units] = len - units;
                used_[at] = units;
                return at;
            }
        }
        return -1;
    }

    void release(uint32_t at) {
        uint32_t len = used_.at(at);
        used_.erase(at);
        addFree(at, len);
    }

    // Shrinks a block in place; the tail is released.
    void shrink(uint32_t at, uint32_t units) {
        uint32_t len = used_.at(at);
        used_[at] = units;
        addFree(at + units, len - units);
    }

    uint32_t top() const { return top_; }
    uint32_t total() const { return total_; }
    const std::map<uint32_t, uint32_t>& freeBlocks() const { return free_; }
    const std::map<uint32_t, uint32_t>& usedBlocks() const { return used_; }

private:
    void addFree(uint32_t at, uint32_t len) {
        auto next = free_.lower_bound(at);
        if (next != free_.end() && next->first == at + len) {  // merge the block above
            len += next->second;
            next = free_.erase(next);
        }
        if (next != free_.begin()) {  // merge the block below
            auto prev = std::prev(next);
            if (prev->first + prev->second == at) {
                at = prev->first;
                len += prev->second;
                free_.erase(prev);
            }
        }
        if (at + len == top_) {
            top_ = at;
        } else {
            free_[at] = len;
        }
    }

    uint32_t total_;
    uint32_t top_ = 0;
    std::map<uint32_t, uint32_t> free_;  // start -> units
    std::map<uint32_t, uint32_t> used_;  // start -> units
};

inline const uint32_t* words(MMemMgr pool) { return static_cast<const uint32_t*>(pool); }
inline const uint32_t* unitWords(MMemMgr pool, uint32_t index) {
    return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(pool) + kHeader +
                                             static_cast<size_t>(index) * kUnit);
}
inline void* payload(MMemMgr pool, uint32_t index) {
    return const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(unitWords(pool, index)) + kHeader);
}

// Empty string when the pool's headers agree with the model, else what differs.
inline std::string check(MMemMgr pool, const Model& m) {
    const uint32_t* head = words(pool);
    if (head[0] != m.top() || head[1] != m.total() - m.top()) {
        return "top region " + std::to_string(head[0]) + "+" + std::to_string(head[1]) +
               ", model " + std::to_string(m.top());
    }
    // The free list runs from the highest free block down.
    auto expect = m.freeBlocks().rbegin();
    uint32_t index = head[2], units = head[3];
    while (units != 0) {
        if (expect == m.freeBlocks().rend()) return "free list longer than the model's";
        if (index != expect->first || units != expect->second) {
            return "free block " + std::to_string(index) + "+" + std::to_string(units) +
                   ", model " + std::to_string(expect->first) + "+" + std::to_string(expect->second);
        }
        const uint32_t* b = unitWords(pool, index);
        if (b[0] != index || b[1] != units) return "free block header of " + std::to_string(index);
        index = b[2];
        units = b[3];
        ++expect;
    }
    if (expect != m.freeBlocks().rend()) return "free list shorter than the model's";
    for (const auto& [at, len] : m.usedBlocks()) {
        const uint32_t* b = unitWords(pool, at);
        if (b[0] != at || b[1] != len || b[2] != 0 || b[3] != 0) {
            return "used block header of " + std::to_string(at);
        }
    }
    return "";
}

}  // namespace pool_model

#endif
