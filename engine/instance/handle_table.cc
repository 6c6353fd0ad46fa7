/*
 * Maps numbers to object pointers for the whole process, with one mutex over both the map and the
 * next number. The table does not own the objects: whoever removes a handle gets the pointer back
 * and disposes of it. The lock covers the lookup, not the later use of a found object.
 */
#include "engine/instance/handle_table.h"

#include <limits>
#include <mutex>
#include <new>
#include <unordered_map>

namespace {

struct Table {
    std::mutex lock;
    std::unordered_map<int32_t, void*> entries;
    int32_t next = kFirstInstanceHandle;
};

Table& TheTable() {
    // Built on first use, which C++ makes safe even when several threads arrive together.
    static Table table;
    return table;
}

}  // namespace

int32_t InstanceHandleAdd(void* object) {
    if (object == nullptr) return 0;
    Table& t = TheTable();
    std::lock_guard<std::mutex> guard(t.lock);
    // Numbers run upwards and wrap only after two thousand million instances; a number
    // still in use is passed over.
    for (;;) {
        int32_t h = t.next;
        // Going back to 0x10000 after 0x7FFFFFFF avoids signed overflow and keeps handles
        // positive.
        t.next = (h == std::numeric_limits<int32_t>::max()) ? kFirstInstanceHandle : h + 1;
        if (t.entries.count(h) != 0) continue;
        try {
            t.entries.emplace(h, object);
        } catch (const std::bad_alloc&) {
            return 0;
        }
        return h;
    }
}

void* InstanceHandleFind(int32_t handle) {
    if (handle < kFirstInstanceHandle) return nullptr;
    Table& t = TheTable();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.entries.find(handle);
    return it == t.entries.end() ? nullptr : it->second;
}

void* InstanceHandleRemove(int32_t handle) {
    if (handle < kFirstInstanceHandle) return nullptr;
    Table& t = TheTable();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.entries.find(handle);
    if (it == t.entries.end()) return nullptr;
    void* object = it->second;
    t.entries.erase(it);
    return object;
}
