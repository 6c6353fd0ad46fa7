// Virtual memory manager: blocks by size and priority, at most a set number of bytes of
// them resident; unlocked blocks are written to swap files in the caller's folder and
// freed when room is needed, and read back when locked again.
//
// Swap files are made only by us and only anew (exclusive create, no links followed,
// owner-only permissions whatever the umask): a name some other file already has, say
// another manager's on the same folder, is passed over for the next number.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "codec/codec.h"

struct VMMBlock {
    uint32_t size;
    void* memory;       // contents while resident
    char* swapName;     // set when a storage path existed at allocation
    uint32_t onDisk;    // the swap file holds the current contents
    uint32_t flags;     // bit 0: locked
    uint32_t priority;  // 0..4
    VMMBlock* prev;
    VMMBlock* next;
};

struct VMM {
    MMemMgr pool;
    VMMBlock* head[5];
    VMMBlock* tail[5];
    uint32_t maxMem;
    char* storagePath;
    uint32_t storageSpace;
    int32_t pathLength;
    int32_t nameLength;
    uint32_t nextFile;
    uint64_t resident;
    uint64_t swapped;
    VMM_NotifyFn notify;
    void* notifyUser;
    uint32_t readSinceReset, writtenSinceReset;
    uint32_t readTotal, writtenTotal;
};

namespace {

constexpr uint32_t kLocked = 1;
constexpr int kNameTries = 1000;

void Unlink(VMM* m, VMMBlock* b) {
    const uint32_t p = b->priority;
    if (b->prev) b->prev->next = b->next;
    else m->head[p] = b->next;
    if (b->next) b->next->prev = b->prev;
    else m->tail[p] = b->prev;
    b->prev = b->next = nullptr;
}

void AppendTail(VMM* m, VMMBlock* b) {
    const uint32_t p = b->priority;
    b->prev = m->tail[p];
    b->next = nullptr;
    if (m->tail[p]) m->tail[p]->next = b;
    else m->head[p] = b;
    m->tail[p] = b;
}

void MoveToTail(VMM* m, VMMBlock* b) {
    Unlink(m, b);
    AppendTail(m, b);
}

// Name of swap file `number` into a buffer of nameLength bytes.
void SwapName(const VMM* m, uint32_t number, char* out) {
    const bool slash = m->pathLength > 0 && m->storagePath[m->pathLength - 1] == '/';
    if (slash) std::snprintf(out, static_cast<size_t>(m->nameLength), "%svmm_%u.tmp", m->storagePath, number);
    else std::snprintf(out, static_cast<size_t>(m->nameLength), "%s%cvmm_%u.tmp", m->storagePath, '/', number);
}

// A new swap file under `name`, or under the next free number (name rewritten): the
// descriptor, or -1 with *failure 4103 (no file can be made).
int CreateSwapFile(VMM* m, char* name, bool advanceCounter, uint32_t* number) {
    for (int i = 0; i < kNameTries; ++i) {
        const int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            // Owner only, whatever the umask made of the mode.
            if (fchmod(fd, 0600) != 0) {
                close(fd);
                unlink(name);
                return -1;
            }
            return fd;
        }
        if (errno != EEXIST) return -1;
        *number = advanceCounter ? m->nextFile++ : *number + 1;
        SwapName(m, *number, name);
    }
    return -1;
}

bool WriteAll(int fd, const void* data, uint32_t size, uint32_t* done) {
    const auto* p = static_cast<const uint8_t*>(data);
    *done = 0;
    while (*done < size) {
        const ssize_t n = write(fd, p + *done, size - *done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        *done += static_cast<uint32_t>(n);
    }
    return true;
}

bool ReadAll(int fd, void* data, uint32_t size, uint32_t* done) {
    auto* p = static_cast<uint8_t*>(data);
    *done = 0;
    while (*done < size) {
        const ssize_t n = read(fd, p + *done, size - *done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        *done += static_cast<uint32_t>(n);
    }
    return true;
}

void CountWritten(VMM* m, uint32_t n) {
    m->writtenSinceReset += n;
    m->writtenTotal += n;
}

void CountRead(VMM* m, uint32_t n) {
    m->readSinceReset += n;
    m->readTotal += n;
}

// Writes a block to its swap file: 0, or 4103 (nothing left on disk).
MdResult WriteOut(VMM* m, VMMBlock* b) {
    uint32_t number = 0;
    const int fd = CreateSwapFile(m, b->swapName, true, &number);
    if (fd < 0) return MD_ERR_WRITE;
    uint32_t done = 0;
    const bool ok = WriteAll(fd, b->memory, b->size, &done);
    CountWritten(m, done);
    if (close(fd) != 0 || !ok) {
        unlink(b->swapName);
        return MD_ERR_WRITE;
    }
    return MD_OK;
}

void DropSwapCopy(VMM* m, VMMBlock* b) {
    if (!b->onDisk) return;
    unlink(b->swapName);
    b->onDisk = 0;
    m->swapped -= b->size;
}

MdResult SwapOut(VMM* m, uint64_t target) {
    if (m->resident <= target) return MD_OK;
    if (!m->storagePath) return MD_ERR_NOMEM;
    bool lastWriteFailed = false;
    for (int list = 0; list < 5; ++list) {
        const bool forward = list < 3;
        VMMBlock* b = forward ? m->head[list] : m->tail[list];
        while (b) {
            VMMBlock* following = forward ? b->next : b->prev;
            const bool candidate = !(b->flags & kLocked) && b->memory && b->swapName;
            // The swap files together stay within the storage space.
            if (candidate && !b->onDisk && m->swapped + b->size <= m->storageSpace) {
                const MdResult w = WriteOut(m, b);
                lastWriteFailed = w != MD_OK;
                if (w == MD_OK) {
                    b->onDisk = 1;
                    m->swapped += b->size;
                }
            }
            if (candidate && b->onDisk) {
                MMemFree(m->pool, b->memory);
                b->memory = nullptr;
                m->resident -= b->size;
                if (m->resident <= target) return MD_OK;
            }
            b = following;
        }
    }
    return lastWriteFailed ? MD_ERR_WRITE : MD_ERR_NOMEM;
}

MdResult MakeRoom(VMM* m, int64_t target) {
    if (target < 0) return MD_ERR_NOMEM;
    MdResult r = SwapOut(m, static_cast<uint64_t>(target));
    if (r != MD_ERR_NOMEM || !m->notify) return r;
    const uint64_t wanted = m->resident - static_cast<uint64_t>(target);
    const uint32_t answer = m->notify(0, wanted > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(wanted), m->notifyUser);
    if (answer != 0) return answer;
    return SwapOut(m, static_cast<uint64_t>(target));
}

MdResult LockInternal(VMM* m, VMMBlock* b, void** address, bool readBack) {
    if (!m || !b || !address || b->priority > 4) return MD_ERR_INVALID;
    if (b->memory) {
        b->flags |= kLocked;
        *address = b->memory;
        return MD_OK;
    }
    if (int64_t{m->maxMem} - static_cast<int64_t>(m->resident) < int64_t{b->size}) {
        const MdResult r = MakeRoom(m, int64_t{m->maxMem} - int64_t{b->size});
        if (r != MD_OK) return r;
        if (int64_t{m->maxMem} - static_cast<int64_t>(m->resident) < int64_t{b->size}) {
            MoveToTail(m, b);
            return MD_ERR_NOMEM;
        }
    }
    void* memory = MMemAlloc(m->pool, b->size);
    if (!memory) return MD_ERR_NOMEM;
    if (readBack && b->onDisk) {
        const int fd = open(b->swapName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        uint32_t done = 0;
        const bool ok = fd >= 0 && ReadAll(fd, memory, b->size, &done);
        if (fd >= 0) close(fd);
        CountRead(m, done);
        if (!ok) {
            MMemFree(m->pool, memory);
            return MD_ERR_READ;
        }
    }
    b->memory = memory;
    b->flags |= kLocked;
    *address = memory;
    m->resident += b->size;
    MoveToTail(m, b);
    return MD_OK;
}

void FreeBlock(VMM* m, VMMBlock* b) {
    if (b->memory) {
        MMemFree(m->pool, b->memory);
        m->resident -= b->size;
    }
    DropSwapCopy(m, b);
    if (b->swapName) MMemFree(m->pool, b->swapName);
    MMemFree(m->pool, b);
}

// Writes four bytes to a new probe file, reads them back and removes it.
MdResult Probe(VMM* m) {
    auto* name = static_cast<char*>(MMemAlloc(m->pool, static_cast<uint32_t>(m->nameLength)));
    if (!name) return MD_ERR_NOMEM;
    uint32_t number = 0;
    SwapName(m, number, name);
    static const uint8_t kTest[4] = {0x74, 0x65, 0x73, 0x74};
    MdResult r = MD_OK;
    const int fd = CreateSwapFile(m, name, false, &number);
    if (fd < 0) {
        r = errno == EEXIST ? MD_ERR_WRITE : MD_ERR_OPEN;
    } else {
        uint32_t done = 0;
        const bool wrote = WriteAll(fd, kTest, 4, &done);
        if (close(fd) != 0 || !wrote) r = MD_ERR_WRITE;
        if (r == MD_OK) {
            const int in = open(name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            uint8_t back[4] = {0, 0, 0, 0};
            if (in < 0) {
                r = MD_ERR_OPEN;
            } else {
                if (!ReadAll(in, back, 4, &done) || std::memcmp(back, kTest, 4) != 0) r = MD_ERR_READ;
                close(in);
            }
        }
        unlink(name);
    }
    MMemFree(m->pool, name);
    return r;
}

}  // namespace

extern "C" {

MdResult VMM_Create(MMemMgr pool, VMM** out) {
    if (!out) return MD_ERR_INVALID;
    auto* m = static_cast<VMM*>(MMemAlloc(pool, sizeof(VMM)));
    if (!m) return MD_ERR_NOMEM;
    std::memset(static_cast<void*>(m), 0, sizeof *m);
    m->pool = pool;
    m->maxMem = 0x7FFFFFFFu;
    m->storageSpace = 0x7FFFFFFFu;
    *out = m;
    return MD_OK;
}

void VMM_Destroy(VMM* m) {
    if (!m) return;
    for (int p = 0; p < 5; ++p) {
        while (m->head[p]) {
            VMMBlock* b = m->head[p];
            Unlink(m, b);
            FreeBlock(m, b);
        }
    }
    if (m->storagePath) MMemFree(m->pool, m->storagePath);
    MMemFree(m->pool, m);
}

MdResult VMM_SetMaxMem(VMM* m, uint32_t bytes) {
    if (!m) return MD_ERR_INVALID;
    if (m->maxMem == 0 || bytes >= m->resident) {
        m->maxMem = bytes;
        return MD_OK;
    }
    const MdResult r = MakeRoom(m, bytes);
    if (r == MD_OK) m->maxMem = bytes;
    return r;
}

MdResult VMM_SetStoragePath(VMM* m, const char* path) {
    if (!m || !path || !path[0]) return MD_ERR_INVALID;
    if (m->storagePath) return MD_ERR_STATE;
    size_t length = std::strlen(path);
    if (length > 0xFFFFu) return MD_ERR_INVALID;
    auto* copy = static_cast<char*>(MMemAlloc(m->pool, static_cast<uint32_t>(length + 1)));
    if (!copy) return MD_ERR_NOMEM;
    std::memcpy(copy, path, length + 1);
    if (length > 1 && copy[length - 1] == '\\') copy[--length] = '\0';
    m->storagePath = copy;
    m->pathLength = static_cast<int32_t>(length);
    m->nameLength = m->pathLength + 20;
    const MdResult r = Probe(m);
    if (r != MD_OK) {
        MMemFree(m->pool, copy);
        m->storagePath = nullptr;
        m->pathLength = m->nameLength = 0;
    }
    return r;
}

MdResult VMM_SetStorageSpace(VMM* m, uint32_t bytes) {
    if (!m) return MD_ERR_INVALID;
    m->storageSpace = bytes;
    return MD_OK;
}

uint32_t VMM_IsSetStorageSpace(VMM* m) { return m && m->storagePath ? 1u : 0u; }

MdResult VMM_SetNotify(VMM* m, VMM_NotifyFn notify, void* user) {
    if (!m) return MD_ERR_INVALID;
    m->notify = notify;
    m->notifyUser = user;
    return MD_OK;
}

MdResult VMM_Alloc(VMM* m, uint32_t size, uint32_t priority, VMMBlock** out) {
    if (!m || !out || size == 0 || priority > 4) return MD_ERR_INVALID;
    const int64_t room = int64_t{m->maxMem} + int64_t{m->storageSpace} - static_cast<int64_t>(m->resident) -
                         static_cast<int64_t>(m->swapped);
    if (size > m->maxMem || room < 0 || int64_t{size} > room) return MD_ERR_NOMEM;
    auto* b = static_cast<VMMBlock*>(MMemAlloc(m->pool, sizeof(VMMBlock)));
    if (!b) return MD_ERR_NOMEM;
    std::memset(static_cast<void*>(b), 0, sizeof *b);
    b->size = size;
    b->priority = priority;
    if (m->storagePath) {
        b->swapName = static_cast<char*>(MMemAlloc(m->pool, static_cast<uint32_t>(m->nameLength)));
        if (!b->swapName) {
            MMemFree(m->pool, b);
            return MD_ERR_NOMEM;
        }
        SwapName(m, m->nextFile++, b->swapName);
    }
    AppendTail(m, b);
    *out = b;
    return MD_OK;
}

MdResult VMM_Lock(VMM* m, VMMBlock* b, void** address) { return LockInternal(m, b, address, true); }

MdResult VMM_Lock2(VMM* m, VMMBlock* b, void** address) { return LockInternal(m, b, address, false); }

MdResult VMM_Unlock(VMM* m, VMMBlock* b, uint32_t modified) {
    if (!m || !b) return MD_ERR_INVALID;
    b->flags &= ~kLocked;
    if (modified && b->memory) DropSwapCopy(m, b);
    return MD_OK;
}

MdResult VMM_Free(VMM* m, VMMBlock* b) {
    if (!m || !b || b->priority > 4) return MD_ERR_INVALID;
    Unlink(m, b);
    FreeBlock(m, b);
    return MD_OK;
}

MdResult VMM_SetPriority(VMM* m, VMMBlock* b, uint32_t priority) {
    if (!m || !b || priority > 4 || b->priority > 4) return MD_ERR_INVALID;
    Unlink(m, b);
    b->priority = priority;
    AppendTail(m, b);
    return MD_OK;
}

MdResult VMM_GetInfo(VMM* m, uint32_t info[5]) {
    if (!m || !info) return MD_ERR_INVALID;
    uint64_t locked = 0;
    for (int p = 0; p < 5; ++p)
        for (const VMMBlock* b = m->head[p]; b; b = b->next)
            if ((b->flags & kLocked) && b->memory) locked += b->size;
    auto word = [](uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v); };
    info[0] = m->maxMem;
    info[1] = m->storageSpace;
    info[2] = word(m->resident);
    info[3] = word(m->swapped);
    info[4] = word(locked);
    return MD_OK;
}

MdResult VMM_ReadWriteReset(VMM* m) {
    if (!m) return MD_ERR_INVALID;
    m->readSinceReset = m->writtenSinceReset = 0;
    return MD_OK;
}

MdResult VMM_ReadWriteGetBytes(VMM* m, uint32_t* read, uint32_t* written) {
    if (!m) return MD_ERR_INVALID;
    if (read) *read = m->readSinceReset;
    if (written) *written = m->writtenSinceReset;
    return MD_OK;
}

MdResult VMM_ReadWriteGetTotalBytes(VMM* m, uint32_t* read, uint32_t* written) {
    if (!m) return MD_ERR_INVALID;
    if (read) *read = m->readTotal;
    if (written) *written = m->writtenTotal;
    return MD_OK;
}

}  // extern "C"
