// Component manager: a registry of codec components kept in ascending id order, and
// per-thread global data. Every thread of an instance shares one manager, so both lists
// are guarded by one recursive mutex (create functions and clean-up functions call back
// into the manager while it is held).

#include <pthread.h>

#include <cstring>

#include "platform/platform.h"

namespace {

// Creates, describes and enumerates codec components by id, and stores data blocks by id and
// owning thread. The internal lookup and storage functions expect the manager's lock to be held
// already; the exported functions check their arguments, then take it. An id missing from the
// registry is passed on to a plug-in manager, which is itself a registered component and is opened
// on first need. Both lists hold whole records in arrays, so an index or record pointer must not
// be kept across a change to its list.
struct ComponentRecord {
    uint32_t id;
    ZOLN_CreateFn createFn;
    int32_t regNumber;
    uint32_t componentClass;
    uint32_t attribute1;
    uint32_t attribute2;
};

// The pair of id and owner is the key: two threads can store different data under one id without
// seeing each other's.
struct GlobalDataRecord {
    uint32_t id;
    int32_t size;  // stored size in bytes, at least 1
    void* data;    // the manager's copy, size rounded up to a multiple of 4
    pthread_t owner;
};

static_assert(sizeof(ComponentRecord) % 4 == 0 && sizeof(GlobalDataRecord) % 4 == 0,
              "array elements are whole words");

struct PlugInObject {
    const ZOLN_PlugInMgrOps* ops;  // the first word of a plug-in manager object
};

const ZOLN_PlugInMgrOps* opsOf(void* plugInMgr) {
    return static_cast<PlugInObject*>(plugInMgr)->ops;
}

}  // namespace

// Zeroed on creation, so a null array or plug-in manager means "not made yet", which the destroy
// path relies on. memMgr also supplied the block this struct lives in.
struct ZOLN_CMgr {
    YUX_DArray* components;
    YUX_DArray* globalData;
    MMemMgr memMgr;
    int32_t regCount;
    void* plugInMgr;
    pthread_mutex_t mutex;
};

// Enumeration runs in two phases: index walks the registry, then plugInCursor carries the plug-in
// manager's own position, with 0 for no plug-in phase.
struct ZOLN_EnumCursor {
    int32_t index;
    uintptr_t plugInCursor;
};

namespace {

// Holds the mutex for the enclosing scope, so each early return unlocks. The same thread may nest
// these, one unlock per lock.
class Lock {
public:
    explicit Lock(ZOLN_CMgr* m) : m_(m) { pthread_mutex_lock(&m_->mutex); }
    ~Lock() { pthread_mutex_unlock(&m_->mutex); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    ZOLN_CMgr* m_;
};

int32_t countOf(YUX_DArray* a) {
    int32_t n = 0;
    YUX_DArrayGetCount(a, &n);
    return n;
}

template <typename T>
T* recordAt(YUX_DArray* a, int32_t i) {
    // Code that calls out to create or clean-up functions copies the record first, because such a
    // call can re-enter the manager and change the array.
    void* p = nullptr;
    YUX_DArrayGetAt(a, i, &p);
    return static_cast<T*>(p);
}

ComponentRecord* component(ZOLN_CMgr* m, int32_t i) { return recordAt<ComponentRecord>(m->components, i); }
GlobalDataRecord* globalData(ZOLN_CMgr* m, int32_t i) { return recordAt<GlobalDataRecord>(m->globalData, i); }

// Position of the first record whose id is at least `id` (the count when none is).
int32_t ZOLN_CMgrLocateComponentIDPos(ZOLN_CMgr* m, uint32_t id, bool* found) {
    const int32_t n = countOf(m->components);
    int32_t i = 0;
    while (i < n && component(m, i)->id < id) i++;
    *found = i < n && component(m, i)->id == id;
    return i;
}

int32_t ZOLN_CMgrLocateComponent(ZOLN_CMgr* m, uint32_t id) {
    bool found;
    int32_t pos = ZOLN_CMgrLocateComponentIDPos(m, id, &found);
    return found ? pos : -1;
}

// At most one record matches, since the setter looks here before it adds. The owner is a parameter
// so that destruction can search on behalf of other threads.
int32_t ZOLN_CMgrLocateGlobalData(ZOLN_CMgr* m, uint32_t id, pthread_t owner) {
    for (int32_t i = countOf(m->globalData) - 1; i >= 0; i--) {
        GlobalDataRecord* r = globalData(m, i);
        if (r->id == id && pthread_equal(r->owner, owner)) return i;
    }
    return -1;
}

// Does not check the owner, unlike the function below; destruction needs this to free the records
// of all threads. Later records move down by one index.
void freeGlobalRecord(ZOLN_CMgr* m, int32_t index) {
    GlobalDataRecord* r = globalData(m, index);
    if (r->size > 0 && r->data) MMemFree(m->memMgr, r->data);
    YUX_DArrayRemoveAt(m->globalData, index, 1);
}

// Frees one record of the calling thread; other threads' records are left alone.
void ZOLN_CMgrFreeOneGlobalData(ZOLN_CMgr* m, int32_t index) {
    if (index < 0 || index >= countOf(m->globalData)) return;
    if (!pthread_equal(globalData(m, index)->owner, pthread_self())) return;
    freeGlobalRecord(m, index);
}

int32_t ZOLN_CMgrRegisterEx(ZOLN_CMgr* m, uint32_t id, uint32_t cls, uint32_t a1, uint32_t a2,
                            ZOLN_CreateFn create) {
    bool found;
    const int32_t pos = ZOLN_CMgrLocateComponentIDPos(m, id, &found);
    // A registered id is never overwritten. To replace a component, unregister it first.
    if (found) return 5;
    const ComponentRecord rec{id, create, m->regCount, cls, a1, a2};
    int32_t rc;
    // With ids 10, 20, 30, registering 25 gives position 2 and inserts before 30; registering 40
    // gives position 3, the count, and appends.
    if (pos < countOf(m->components)) {
        rc = YUX_DArrayInsertAt(m->components, pos, &rec);
        // A record that could not be moved into place would sit out of id order, where no
        // lookup finds it: take it out again.
        if (rc == 1) YUX_DArrayRemoveAt(m->components, countOf(m->components) - 1, 1);
    } else {
        rc = YUX_DArrayAdd(m->components, &rec, nullptr);
    }
    m->regCount++;
    return rc;
}

// A record without a create function answers 3 and clears the output; otherwise the create
// function's own result is passed through.
int32_t callCreate(ZOLN_CMgr* m, const ComponentRecord* rec, void** out) {
    ZOLN_CreateFn fn = rec->createFn;
    if (!fn) {
        *out = nullptr;
        return 3;
    }
    return fn(m, out);
}

// The plug-in manager, created on first need. Never exists with the built-in creator.
bool ZOLN_CMgrGetPlugInMgr(ZOLN_CMgr* m) {
    // Once opened, the manager is kept until destruction, so a registration path set later is not
    // looked at here.
    if (m->plugInMgr) return true;
    const int32_t i = ZOLN_CMgrLocateComponent(m, ZOLN_ID_PLUGIN_MGR);
    if (i < 0) return false;
    const ComponentRecord rec = *component(m, i);
    void* pim = nullptr;
    if (callCreate(m, &rec, &pim) != 0 || !pim) return false;
    void* path = nullptr;
    const int32_t p = ZOLN_CMgrLocateGlobalData(m, ZOLN_GD_PLUGIN_REG_PATH, pthread_self());
    // The path comes from the calling thread's own data. The limit includes the terminator, so a
    // path of up to 255 characters is used; with a longer one or none, open receives null.
    if (p >= 0 && globalData(m, p)->size <= 256) path = globalData(m, p)->data;
    if (opsOf(pim)->open(pim, static_cast<const char*>(path)) != 0) {
        // A plug-in manager that fails to open is released and not remembered, so the next need
        // tries again.
        opsOf(pim)->release(pim);
        return false;
    }
    m->plugInMgr = pim;
    return true;
}

int32_t ZOLN_CMgrCreateComponent(ZOLN_CMgr* m, uint32_t id, void** out) {
    int32_t i = ZOLN_CMgrLocateComponent(m, id);
    // The plug-in manager's own id is excluded, since it can be found only in the registry. For
    // other ids, makeAvailable reporting success is not enough: the second lookup must find the
    // component registered.
    if (i < 0 && id != ZOLN_ID_PLUGIN_MGR && ZOLN_CMgrGetPlugInMgr(m) &&
        opsOf(m->plugInMgr)->makeAvailable(m->plugInMgr, id) == 0) {
        i = ZOLN_CMgrLocateComponent(m, id);
    }
    if (i < 0) return 1;
    const ComponentRecord rec = *component(m, i);  // the call may change the registry
    return callCreate(m, &rec, out);
}

int32_t ZOLN_CMgrSetGlobalData(ZOLN_CMgr* m, uint32_t id, const void* data, uint32_t size) {
    const pthread_t self = pthread_self();
    int32_t i = ZOLN_CMgrLocateGlobalData(m, id, self);
    if (i >= 0) {
        GlobalDataRecord* r = globalData(m, i);
        // Data that fits reuses the block. After storing 12 bytes and then 4, the size is still
        // 12, so readers must still offer 12 bytes, and the last 8 keep their old content.
        if (static_cast<uint32_t>(r->size) >= size) {
            MMemCpy(r->data, data, size);  // the stored size stays
            return 0;
        }
        // The old record goes before the new block is allocated, so if a later step fails the id
        // has no data left for this thread.
        ZOLN_CMgrFreeOneGlobalData(m, i);
    }
    // Rounds up to whole words: size 5 gives 8, size 8 stays 8. The exported caller's upper limit
    // keeps the addition from wrapping and the size positive as a signed word.
    void* block = MMemAlloc(m->memMgr, (size + 3) & ~3u);
    if (!block) return 4;
    const GlobalDataRecord rec{id, static_cast<int32_t>(size), block, self};
    const int32_t rc = YUX_DArrayAdd(m->globalData, &rec, nullptr);
    if (rc != 0) {
        // No record refers to the block yet, so it must be freed here or it would leak.
        MMemFree(m->memMgr, block);
        return rc;
    }
    MMemCpy(block, data, size);
    return 0;
}

// Runs each thread's post-processor cache clean-up on that thread's cache data.
void runCacheCleanups(ZOLN_CMgr* m) {
    for (int32_t i = 0; i < countOf(m->globalData); i++) {
        // Works on a copy, because the clean-up function may call back and change the list; the
        // count is read again on each pass for the same reason.
        GlobalDataRecord cache = *globalData(m, i);
        if (cache.id != ZOLN_GD_PP_CACHE || !cache.data) continue;
        // Searches with the cache's owner, not the calling thread, as one thread destroys the
        // manager for all of them.
        const int32_t f = ZOLN_CMgrLocateGlobalData(m, ZOLN_GD_PP_CACHE_CLEANUP, cache.owner);
        if (f < 0 || globalData(m, f)->size < static_cast<int32_t>(sizeof(ZOLN_CleanupFn))) continue;
        ZOLN_CleanupFn fn;
        // The function pointer was stored as plain bytes. The size check above ensures that a
        // whole pointer is there to copy.
        std::memcpy(&fn, globalData(m, f)->data, sizeof fn);
        if (fn) fn(cache.data);
    }
}

// Also cleans up a half-built manager, hence the null checks. The mutex must already be
// initialised, because it is locked first.
void ZOLN_CMgrDestroy(ZOLN_CMgr* m) {
    {
        Lock lock(m);
        if (m->globalData) {
            // Clean-ups run before any record is freed, since they need both the cache data and
            // the stored function pointer.
            runCacheCleanups(m);
            for (int32_t i = countOf(m->globalData) - 1; i >= 0; i--) freeGlobalRecord(m, i);
        }
        if (m->components) YUX_DArrayDestroy(m->components);
        if (m->globalData) YUX_DArrayDestroy(m->globalData);
        if (m->plugInMgr) opsOf(m->plugInMgr)->release(m->plugInMgr);
    }
    // The inner scope has ended, so the mutex is unlocked by now; destroying a locked mutex is
    // undefined.
    pthread_mutex_destroy(&m->mutex);
    MMemFree(m->memMgr, m);
}

int32_t ZOLN_CMgrCreate(MMemMgr mem, ZOLN_CMgr** out) {
    ZOLN_CMgr* m = static_cast<ZOLN_CMgr*>(MMemAlloc(mem, sizeof(ZOLN_CMgr)));
    if (!m) return 4;
    std::memset(m, 0, sizeof *m);
    m->memMgr = mem;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    const int rc = pthread_mutex_init(&m->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    if (rc != 0) {
        // Freed directly, not through the destroy function, which would lock a mutex that was
        // never initialised.
        MMemFree(mem, m);
        return 4;
    }
    // If the first array fails, the second is not attempted and its pointer stays null, which
    // destruction accepts.
    if (YUX_DArrayCreate(sizeof(ComponentRecord), mem, &m->components) != 0 ||
        YUX_DArrayCreate(sizeof(GlobalDataRecord), mem, &m->globalData) != 0) {
        ZOLN_CMgrDestroy(m);
        return 4;
    }
    // Registers the built-in creator, which makes no plug-in manager. Plug-ins become reachable
    // when this id is unregistered and registered again with a working creator.
    ZOLN_CMgrRegisterEx(m, ZOLN_ID_PLUGIN_MGR, 0x120, 0x110, 3, MPlugInMgr_Create);
    *out = m;
    return 0;
}

void infoOf(const ComponentRecord* r, uint32_t info[4]) {
    info[0] = r->id;
    info[1] = r->componentClass;
    info[2] = r->attribute1;
    info[3] = r->attribute2;
}

}  // namespace

extern "C" {

int32_t ZOLN_Create(MMemMgr mgr, ZOLN_CMgr** manager) {
    if (!manager) return 2;
    return ZOLN_CMgrCreate(mgr, manager);
}

// No other thread may be using the manager or be waiting for its lock, as both the mutex and the
// memory are gone on return.
int32_t ZOLN_Destroy(ZOLN_CMgr* m) {
    if (!m) return 2;
    ZOLN_CMgrDestroy(m);
    return 0;
}

int32_t ZOLN_RegisterEx(ZOLN_CMgr* m, uint32_t id, uint32_t cls, uint32_t a1, uint32_t a2,
                        ZOLN_CreateFn create) {
    if (!m) return 2;
    Lock lock(m);
    return ZOLN_CMgrRegisterEx(m, id, cls, a1, a2, create);
}

int32_t ZOLN_CMgrUnregister(ZOLN_CMgr* m, uint32_t id) {
    if (!m) return 2;
    Lock lock(m);
    const int32_t i = ZOLN_CMgrLocateComponent(m, id);
    if (i < 0) return 5;
    return YUX_DArrayRemoveAt(m->components, i, 1);
}

int32_t ZOLN_CreateComponent(ZOLN_CMgr* m, uint32_t id, void** component) {
    if (!m || !component) return 2;
    Lock lock(m);
    return ZOLN_CMgrCreateComponent(m, id, component);
}

// Describes a component without creating it. The registry answers first; the plug-in manager is
// asked only for ids not found there.
int32_t ZOLN_GetComponentInfo(ZOLN_CMgr* m, uint32_t id, uint32_t info[4]) {
    if (!m || !info) return 2;
    Lock lock(m);
    const int32_t i = ZOLN_CMgrLocateComponent(m, id);
    if (i >= 0) {
        infoOf(component(m, i), info);
        return 0;
    }
    if (ZOLN_CMgrGetPlugInMgr(m)) return opsOf(m->plugInMgr)->componentInfo(m->plugInMgr, id, info);
    return 1;
}

// The caller owns the cursor and must hand it to the end function, which frees it. The lock is not
// held between calls, so the registry should stay unchanged while enumerating.
int32_t ZOLN_EnumComponentStart(ZOLN_CMgr* m, ZOLN_EnumCursor** cursor) {
    if (!m || !cursor) return 2;
    Lock lock(m);
    ZOLN_EnumCursor* c = static_cast<ZOLN_EnumCursor*>(MMemAlloc(m->memMgr, sizeof(ZOLN_EnumCursor)));
    if (!c) return 4;
    *c = ZOLN_EnumCursor{0, 0};
    if (ZOLN_CMgrGetPlugInMgr(m)) opsOf(m->plugInMgr)->enumStart(m->plugInMgr, &c->plugInCursor);
    *cursor = c;
    return 0;
}

int32_t ZOLN_EnumComponentNext(ZOLN_CMgr* m, ZOLN_EnumCursor* c, uint32_t info[4]) {
    if (!m) return 2;
    if (!c || !info) return 2;
    Lock lock(m);
    if (c->index < countOf(m->components)) {
        infoOf(component(m, c->index), info);
        c->index++;
        return 0;
    }
    // The registry is used up. Without a plug-in phase, 5 marks the end.
    if (c->plugInCursor == 0 || !m->plugInMgr) return 5;
    for (;;) {
        const int32_t rc = opsOf(m->plugInMgr)->enumNext(m->plugInMgr, c->plugInCursor, info);
        if (rc != 0) return rc;
        // Plug-in components that are also registered were already reported in the first phase, so
        // they are skipped.
        if (ZOLN_CMgrLocateComponent(m, info[0]) < 0) return 0;
    }
}

int32_t ZOLN_EnumComponentEnd(ZOLN_CMgr* m, ZOLN_EnumCursor* c) {
    if (!m) return 2;
    if (!c) return 2;
    Lock lock(m);
    if (c->plugInCursor && m->plugInMgr) opsOf(m->plugInMgr)->enumEnd(m->plugInMgr, c->plugInCursor);
    MMemFree(m->memMgr, c);
    return 0;
}

int32_t ZOLN_SetGlobalData(ZOLN_CMgr* m, uint32_t id, const void* data, uint32_t size) {
    if (!m) return 2;
    // The stored size is a signed word, rounded up to whole words.
    if (!data || size < 1 || size > 0x7FFFFFF0u) return 2;
    Lock lock(m);
    return ZOLN_CMgrSetGlobalData(m, id, data, size);
}

int32_t ZOLN_GetGlobalData(ZOLN_CMgr* m, uint32_t id, void* buffer, uint32_t size) {
    if (!m || !buffer) return 2;
    Lock lock(m);
    const int32_t i = ZOLN_CMgrLocateGlobalData(m, id, pthread_self());
    if (i < 0) return 1;
    const GlobalDataRecord* r = globalData(m, i);
    // The buffer must hold the whole stored size; nothing is copied in part.
    if (static_cast<uint32_t>(r->size) > size) return 9;
    MMemCpy(buffer, r->data, static_cast<uint32_t>(r->size));
    return 0;
}

// Gives access to the stored block without copying. Here size is the largest stored size the
// caller accepts. The pointer stays valid until the owning thread removes the data or replaces it
// with a larger block, or the manager is destroyed.
int32_t ZOLN_GetGlobalDataPtr(ZOLN_CMgr* m, uint32_t id, void** pointer, uint32_t size) {
    if (!m || !pointer || size < 1) return 2;
    Lock lock(m);
    const int32_t i = ZOLN_CMgrLocateGlobalData(m, id, pthread_self());
    if (i < 0) return 1;
    const GlobalDataRecord* r = globalData(m, i);
    if (static_cast<uint32_t>(r->size) > size) return 9;
    *pointer = r->data;
    return 0;
}

int32_t ZOLN_RemoveGlobalData(ZOLN_CMgr* m, uint32_t id) {
    if (!m) return 2;
    Lock lock(m);
    const int32_t i = ZOLN_CMgrLocateGlobalData(m, id, pthread_self());
    if (i < 0) return 1;
    ZOLN_CMgrFreeOneGlobalData(m, i);
    return 0;
}

int32_t ZOLN_SetDynComponentRegPath(ZOLN_CMgr* m, const char* path) {
    if (!m) return 2;
    if (!path) return 2;
    // The terminator is stored too. The path belongs to the calling thread, so it takes effect
    // only if that same thread triggers the opening of the plug-in manager.
    return ZOLN_SetGlobalData(m, ZOLN_GD_PLUGIN_REG_PATH, path, MSCsLen(path) + 1);
}

int32_t ZOLN_GetVersionInfo(uint32_t* major, uint32_t* minor, uint32_t* build, char* buffer,
                            int32_t length) {
    return YUXUTILS_GetVersionInfo(major, minor, build, buffer, length);
}

int32_t MPlugInMgr_Create(ZOLN_CMgr* m, void** component) {
    if (!m || !component) return 2;
    *component = nullptr;
    return 3;
}

}  // extern "C"
