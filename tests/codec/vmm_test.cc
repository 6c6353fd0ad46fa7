// The virtual memory manager: a seeded run of thousands of operations against a model of
// the blocks' contents, with the limits, the reported figures and the swap files in the
// folder checked after every step; then the folder's safety (names others hold, links,
// permissions, two managers, a folder or a swap file removed underneath).
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>

#include "codec_test_util.h"

namespace {

using namespace codec_test;

std::string Join(const std::string& dir, const std::string& name) { return dir + "/" + name; }

// A fresh folder below the test's own one (which TempDir empties on every call).
std::string Folder(const std::string& name) {
    // TempDir empties its folder on a call, so it may run just once per test. The two statics
    // remember the root and the test it belongs to. A second Folder call in the same test then
    // lands beside the first, as "swap" and "elsewhere" do, instead of wiping it.
    static std::string root, test;
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    const std::string current = std::string(info->test_suite_name()) + "." + info->name();
    if (test != current) root = tz_test::TempDir(), test = current;
    const std::string dir = Join(root, name);
    // mkdir fails on a name that exists, so one test must not ask for the same folder name twice.
    EXPECT_EQ(mkdir(dir.c_str(), 0700), 0) << dir;
    return dir;
}

// Names in a folder and the bytes of the regular files among them.
std::map<std::string, int64_t> Listing(const std::string& dir) {
    std::map<std::string, int64_t> out;
    DIR* d = opendir(dir.c_str());
    // A folder that cannot be opened gives an empty map, the same answer as an empty folder. A
    // check for an empty listing therefore does not prove that the folder still exists.
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        struct stat st;
        // lstat does not follow links, so a link is listed as itself with -1, like a subfolder,
        // and never with the size of its target.
        out[n] = lstat(Join(dir, n).c_str(), &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : -1;
    }
    closedir(d);
    return out;
}

// Sums the sizes of the names starting with "vmm_", leaving out the ones the test planted itself.
// The result must match the swapped figure the manager reports.
int64_t SwapFileBytes(const std::string& dir, const std::set<std::string>& foreign) {
    int64_t sum = 0;
    for (const auto& e : Listing(dir))
        if (!foreign.count(e.first) && e.first.rfind("vmm_", 0) == 0) sum += e.second;
    return sum;
}

// The five words VMM_GetInfo writes, in its order. The accessors give the positions names: two
// limits first, then three byte counts.
struct Info {
    uint32_t v[5];
    uint32_t max() const { return v[0]; }
    uint32_t space() const { return v[1]; }
    uint32_t resident() const { return v[2]; }
    uint32_t swapped() const { return v[3]; }
    uint32_t locked() const { return v[4]; }
};

Info GetInfo(VMM* m) {
    Info i{};
    EXPECT_EQ(VMM_GetInfo(m, i.v), 0u);
    return i;
}

// The first pair restarts at VMM_ReadWriteReset, while the totals run on. The seeded run relies on
// this to derive one pair from the other.
struct Counters {
    uint32_t read = 0, written = 0, readTotal = 0, writtenTotal = 0;
};

Counters GetCounters(VMM* m) {
    Counters c;
    EXPECT_EQ(VMM_ReadWriteGetBytes(m, &c.read, &c.written), 0u);
    EXPECT_EQ(VMM_ReadWriteGetTotalBytes(m, &c.readTotal, &c.writtenTotal), 0u);
    return c;
}

// What the test believes about one block. `contents` may be compared with the real memory only
// while `defined` is true, because a new block and one taken through VMM_Lock2 hold unspecified
// bytes.
struct ModelBlock {
    VMMBlock* h;
    uint32_t size, priority;
    std::vector<uint8_t> contents;
    bool defined = false;  // contents known (written through a lock and unlocked)
    bool locked = false;
    void* address = nullptr;
};

TEST(Vmm, SeededRunAgainstModel) {
    const std::string dir = Folder("f2");
    // Somebody else's file with the first swap name: never touched.
    ASSERT_TRUE(tz_test::WriteFile(Join(dir, "vmm_0.tmp"), std::string("not ours")));
    const std::set<std::string> foreign = {"vmm_0.tmp"};
    // With sizes from 1 to 1100 and up to 24 blocks, the demand can exceed 4000 + 6000 bytes. This
    // is what brings the run to swapping, refused allocations and refused locks.
    const uint32_t kMax = 4000, kSpace = 6000;
    VMM* m = nullptr;
    ASSERT_EQ(VMM_Create(nullptr, &m), 0u);
    ASSERT_EQ(VMM_SetMaxMem(m, kMax), 0u);
    ASSERT_EQ(VMM_SetStorageSpace(m, kSpace), 0u);
    // The path has to be set before the first VMM_Alloc, since a block made without a folder gets
    // no swap file and could not be moved out.
    ASSERT_EQ(VMM_SetStoragePath(m, dir.c_str()), 0u);
    EXPECT_EQ(VMM_IsSetStorageSpace(m), 1u);
    tz_test::Rng rng(20261231);
    std::vector<ModelBlock> blocks;
    // Baseline for the counters since the last reset; it is taken again after each
    // VMM_ReadWriteReset.
    Counters atReset = GetCounters(m);
    int swappedSeen = 0, readsSeen = 0, refusedLocks = 0;
    const int steps = tz_test::kUnderEmulator ? 800 : 4000;
    for (int step = 0; step < steps; ++step) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        // Both snapshots are taken before the operation: `before` decides whether an allocation
        // must succeed, and `cb` gives the bytes moved by this one step.
        const Info before = GetInfo(m);
        const Counters cb = GetCounters(m);
        // Picks the operation: 0 and 1 allocate, 2 to 5 lock or unlock, 6 frees, 7 changes a
        // priority, 8 now and then resets the counters. With 24 blocks in place, 0 and 1 fall
        // through to the lock branch. A value that matches no branch still runs the checks below.
        const int op = static_cast<int>(rng.Range(0, 9));
        // Set by the lock branch alone, so the checks after the operation treat file traffic from
        // any other operation as an error.
        bool mayRead = false, mayWrite = false;
        uint32_t lockedSize = 0;
        if (op <= 1 && blocks.size() < 24) {
            const uint32_t size = static_cast<uint32_t>(rng.Range(1, 1100));
            const uint32_t prio = static_cast<uint32_t>(rng.Range(0, 4));
            VMMBlock* h = nullptr;
            const MdResult r = VMM_Alloc(m, size, prio, &h);
            // Room is what both limits leave after resident and swapped bytes. For example, 3800
            // resident and 5900 swapped leave 4000 + 6000 - 9700 = 300, so 301 bytes must be
            // refused with 4. Signed 64-bit arithmetic keeps a negative room from wrapping to a
            // huge one.
            const int64_t room = int64_t{before.max()} + before.space() - before.resident() - before.swapped();
            const MdResult want = size > before.max() || int64_t{size} > room ? 4u : 0u;
            ASSERT_EQ(r, want) << "size " << size << " room " << room;
            if (r == 0) blocks.push_back(ModelBlock{h, size, prio, std::vector<uint8_t>(size), false});
        } else if (op <= 5 && !blocks.empty()) {
            ModelBlock& b = blocks[static_cast<size_t>(rng.Range(0, static_cast<int64_t>(blocks.size()) - 1))];
            // A block the model holds locked is unlocked here, so the run never locks a block
            // twice.
            if (b.locked) {
                ASSERT_EQ(VMM_Unlock(m, b.h, 0), 0u);
                b.locked = false;
            } else {
                // About one lock in five goes through VMM_Lock2, which gives the memory without
                // reading the old contents back.
                const bool second = rng.Range(0, 4) == 0;
                void* a = nullptr;
                const MdResult r = second ? VMM_Lock2(m, b.h, &a) : VMM_Lock(m, b.h, &a);
                mayRead = !second;
                // Either kind of lock may push other blocks out, so writing is allowed even where
                // reading is not.
                mayWrite = true;
                lockedSize = b.size;
                // A lock may be refused when no room can be made, for instance because locked
                // blocks must stay. The model keeps its state, so a later lock of the block must
                // still find the old contents.
                if (r != 0) {
                    ASSERT_EQ(r, 4u);
                    ++refusedLocks;
                } else {
                    ASSERT_NE(a, nullptr);
                    // The contents must be the same whether the block stayed in memory or came
                    // back from its file.
                    if (!second && b.defined) {
                        ASSERT_EQ(std::memcmp(a, b.contents.data(), b.size), 0) << "block contents";
                    }
                    if (second) b.defined = false;
                    // After VMM_Lock2 the block is always rewritten, as its old bytes are lost.
                    // The random call is skipped in that case, so reordering this condition would
                    // shift the whole seeded sequence.
                    if (second || rng.Range(0, 1) == 0) {
                        // Changed: new contents, unlocked as modified now or later.
                        rng.Fill(b.contents.data(), b.size);
                        std::memcpy(a, b.contents.data(), b.size);
                        b.defined = true;
                        ASSERT_EQ(VMM_Unlock(m, b.h, 1), 0u);
                    } else if (rng.Range(0, 2) == 0) {
                        // A block left locked cannot be swapped out. Such blocks build up the
                        // locked figure and cause the refusals counted above.
                        b.locked = true;  // stays locked for a while
                        b.address = a;
                    } else {
                        ASSERT_EQ(VMM_Unlock(m, b.h, 0), 0u);
                    }
                }
            }
        } else if (op <= 7 && !blocks.empty()) {
            const size_t i = static_cast<size_t>(rng.Range(0, static_cast<int64_t>(blocks.size()) - 1));
            if (op == 6) {
                // The chosen block may still be locked. Erasing it from the model means the
                // locked, resident and swap file figures must all agree without it right after
                // this step.
                ASSERT_EQ(VMM_Free(m, blocks[i].h), 0u);
                blocks.erase(blocks.begin() + static_cast<ptrdiff_t>(i));
            } else {
                blocks[i].priority = static_cast<uint32_t>(rng.Range(0, 4));
                ASSERT_EQ(VMM_SetPriority(m, blocks[i].h, blocks[i].priority), 0u);
            }
        } else if (op == 8 && step % 97 == 0) {
            // The extra condition on the step keeps resets rare, so the counters can grow between
            // them.
            ASSERT_EQ(VMM_ReadWriteReset(m), 0u);
            atReset = GetCounters(m);
            ASSERT_EQ(atReset.read, 0u);
            ASSERT_EQ(atReset.written, 0u);
        }
        const Info after = GetInfo(m);
        const Counters ca = GetCounters(m);
        uint32_t lockedBytes = 0;
        // Locked bytes are added up afresh from the model at every step, so an error in the
        // manager's own running count cannot hide.
        for (const ModelBlock& b : blocks) lockedBytes += b.locked ? b.size : 0;
        ASSERT_LE(after.resident(), kMax);
        ASSERT_LE(after.swapped(), kSpace);
        ASSERT_EQ(after.locked(), lockedBytes);
        ASSERT_GE(after.resident(), after.locked());
        ASSERT_EQ(after.max(), kMax);
        ASSERT_EQ(after.space(), kSpace);
        // The reported figure must equal the bytes really in the folder: a leftover, truncated or
        // prematurely deleted swap file shows up in the very step that caused it.
        ASSERT_EQ(int64_t{after.swapped()}, SwapFileBytes(dir, foreign));
        // Reading only on a lock that reads back, exactly the block; writing only to make room.
        const uint32_t readDelta = ca.readTotal - cb.readTotal, writeDelta = ca.writtenTotal - cb.writtenTotal;
        ASSERT_TRUE(readDelta == 0 || (mayRead && readDelta == lockedSize)) << readDelta;
        // Allocating, freeing, unlocking, changing a priority or resetting must not write to a
        // swap file.
        if (!mayWrite) {
            ASSERT_EQ(writeDelta, 0u);
        }
        // Holds across a reset as well: the new baseline equals the totals at that moment, so the
        // difference restarts at 0.
        ASSERT_EQ(ca.read, ca.readTotal - atReset.readTotal);
        ASSERT_EQ(ca.written, ca.writtenTotal - atReset.writtenTotal);
        swappedSeen += after.swapped() > 0;
        readsSeen += readDelta > 0;
    }
    // The run did swap, read back and refuse.
    EXPECT_GT(swappedSeen, steps / 4);
    // Without these minimums, a change of seed, sizes or limits could leave the run passing while
    // it no longer exercises swapping.
    EXPECT_GT(readsSeen, 20);
    EXPECT_GT(refusedLocks, 0);
    // Blocks are still allocated here and some may be locked. Destroy has to remove their swap
    // files too, leaving just the planted file.
    VMM_Destroy(m);
    const auto left = Listing(dir);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(tz_test::ReadFile(Join(dir, "vmm_0.tmp")), std::vector<uint8_t>({'n', 'o', 't', ' ', 'o', 'u', 'r', 's'}));
}

// Two blocks of 60 under a maximum of 100.
struct Pair {
    // Together the blocks need 120 of the 100 bytes allowed, so locking one forces the other out.
    // That makes the swap traffic in the tests below predictable to the byte.
    VMM* m = nullptr;
    VMMBlock* a = nullptr;
    VMMBlock* b = nullptr;
    std::string dir;
    // Limits and path come before the allocations, which need the path to get swap files. A
    // constructor cannot use the ASSERT macros, hence EXPECT.
    explicit Pair(const std::string& folder, uint32_t space = 0x7FFFFFFFu) : dir(folder) {
        EXPECT_EQ(VMM_Create(nullptr, &m), 0u);
        EXPECT_EQ(VMM_SetMaxMem(m, 100), 0u);
        EXPECT_EQ(VMM_SetStorageSpace(m, space), 0u);
        EXPECT_EQ(VMM_SetStoragePath(m, folder.c_str()), 0u);
        EXPECT_EQ(VMM_Alloc(m, 60, 0, &a), 0u);
        EXPECT_EQ(VMM_Alloc(m, 60, 0, &b), 0u);
    }
    ~Pair() { VMM_Destroy(m); }
    // Locks a block, writes `fill` into it and unlocks it as modified.
    MdResult Put(VMMBlock* blk, uint8_t fill) {
        // The fill length is fixed at 60, so Put is meant for `a` and `b` alone. A refused lock is
        // returned as it is, with nothing written and nothing left to unlock.
        void* p = nullptr;
        const MdResult r = VMM_Lock(m, blk, &p);
        if (r != 0) return r;
        std::memset(p, fill, 60);
        return VMM_Unlock(m, blk, 1);
    }
};

TEST(Vmm, SecondBlockSwapsTheFirstOut) {
    const std::string dir = Folder("f3");
    Pair p(dir);
    ASSERT_EQ(p.Put(p.a, 0xA1), 0u);
    EXPECT_TRUE(Listing(dir).empty());  // the probe file is gone, nothing swapped yet
    // `a` holds 60 bytes and `b` needs 60 more, so `a` must go to disk before the lock can
    // succeed.
    ASSERT_EQ(p.Put(p.b, 0xB2), 0u);
    const auto files = Listing(dir);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files.begin()->first, "vmm_0.tmp");
    // The file holds the block's 60 bytes and nothing else, with no header or padding. That is why
    // file sizes can be compared with the swapped figure.
    EXPECT_EQ(tz_test::ReadFile(Join(dir, "vmm_0.tmp")), std::vector<uint8_t>(60, 0xA1));
    Info i = GetInfo(p.m);
    EXPECT_EQ(i.resident(), 60u);
    EXPECT_EQ(i.swapped(), 60u);
    Counters c = GetCounters(p.m);
    EXPECT_EQ(c.written, 60u);
    EXPECT_EQ(c.read, 0u);
    // Back again: the second block goes out, the first is read back.
    void* q = nullptr;
    // One lock moves 60 bytes each way: `b` is written, taking the written count from 60 to 120,
    // and `a` is read, taking the read count from 0 to 60.
    ASSERT_EQ(VMM_Lock(p.m, p.a, &q), 0u);
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(q), static_cast<uint8_t*>(q) + 60), std::vector<uint8_t>(60, 0xA1));
    c = GetCounters(p.m);
    EXPECT_EQ(c.read, 60u);
    EXPECT_EQ(c.written, 120u);
    i = GetInfo(p.m);
    EXPECT_EQ(i.locked(), 60u);
    EXPECT_EQ(i.swapped(), 120u);  // the first keeps its copy until unlocked as modified
    ASSERT_EQ(VMM_Unlock(p.m, p.a, 0), 0u);
    // A locked-again block without read back: the file is not read.
    ASSERT_EQ(VMM_Lock2(p.m, p.b, &q), 0u);
    // The count stays at 60 although `b` was on disk, which shows that VMM_Lock2 skipped the read.
    EXPECT_EQ(GetCounters(p.m).read, 60u);
    ASSERT_EQ(VMM_Unlock(p.m, p.b, 1), 0u);
    // Unlocking `b` as modified drops its outdated copy, so the 60 bytes left belong to `a`, whose
    // last unlock was unmodified.
    EXPECT_EQ(GetInfo(p.m).swapped(), 60u);
}

TEST(Vmm, NamesWithSlashOrBackslash) {
    const std::string dir = Folder("f4");
    // On POSIX a backslash is an ordinary character in a name, so a manager that kept it would
    // look for a different folder. All three spellings must lead to the same vmm_0.tmp.
    for (const std::string& path : {dir, dir + "/", dir + "\\"}) {
        SCOPED_TRACE(path);
        {
            Pair p(path);
            ASSERT_EQ(p.Put(p.a, 1), 0u);
            ASSERT_EQ(p.Put(p.b, 2), 0u);
            EXPECT_EQ(Listing(dir).count("vmm_0.tmp"), 1u);
        }
        EXPECT_TRUE(Listing(dir).empty());  // Destroy leaves the folder as it was
    }
}

TEST(Vmm, ForeignFileAndLinkUntouchedSharedFolder) {
    const std::string dir = Folder("swap"), elsewhere = Folder("elsewhere");
    ASSERT_TRUE(tz_test::WriteFile(Join(elsewhere, "target"), std::string("keep me")));
    // A manager that opened this name for writing without care would follow the link and overwrite
    // the target in the other folder.
    ASSERT_EQ(symlink(Join(elsewhere, "target").c_str(), Join(dir, "vmm_0.tmp").c_str()), 0);
    ASSERT_TRUE(tz_test::WriteFile(Join(dir, "vmm_2.tmp"), std::string("other")));
    const auto found = Listing(dir);
    {
        // Two managers on one folder, both counting from 0.
        Pair one(dir), two(dir);
        // Each manager must get back its own bytes. In round 1, `one` writes 11 and 31 and `two`
        // writes 21 and 41, so a shared or mixed-up swap file would show as a wrong value.
        for (int round = 0; round < 3; ++round) {
            ASSERT_EQ(one.Put(one.a, static_cast<uint8_t>(10 + round)), 0u);
            ASSERT_EQ(two.Put(two.a, static_cast<uint8_t>(20 + round)), 0u);
            ASSERT_EQ(one.Put(one.b, static_cast<uint8_t>(30 + round)), 0u);
            ASSERT_EQ(two.Put(two.b, static_cast<uint8_t>(40 + round)), 0u);
            for (Pair* p : {&one, &two}) {
                const uint8_t base = p == &one ? 10 : 20;
                void* q = nullptr;
                ASSERT_EQ(VMM_Lock(p->m, p->a, &q), 0u);
                EXPECT_EQ(static_cast<uint8_t*>(q)[59], base + round);
                ASSERT_EQ(VMM_Unlock(p->m, p->a, 0), 0u);
                ASSERT_EQ(VMM_Lock(p->m, p->b, &q), 0u);
                EXPECT_EQ(static_cast<uint8_t*>(q)[0], base + 20 + round);
                ASSERT_EQ(VMM_Unlock(p->m, p->b, 0), 0u);
            }
        }
        // Proves that swap files were present beside the planted names; otherwise the comparison
        // after the scope would say nothing.
        EXPECT_GT(Listing(dir).size(), found.size());
    }
    // Compares names and sizes with the snapshot, so both managers must have removed exactly what
    // they created.
    EXPECT_EQ(Listing(dir), found);
    EXPECT_EQ(tz_test::ReadFile(Join(elsewhere, "target")), std::vector<uint8_t>({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
    EXPECT_EQ(tz_test::ReadFile(Join(dir, "vmm_2.tmp")), std::vector<uint8_t>({'o', 't', 'h', 'e', 'r'}));
    struct stat st;
    // lstat looks at the name itself; stat would follow the link and could not tell it from a
    // regular file put in its place.
    ASSERT_EQ(lstat(Join(dir, "vmm_0.tmp").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(Vmm, SwapFilesOwnerOnlyWhateverTheUmask) {
    // A mask of 0 takes nothing away, so 0600 must come from the manager's own request. A mask of
    // 077 shows that the owner still keeps read and write.
    for (mode_t mask : {mode_t{0}, mode_t{077}}) {
        const mode_t old = umask(mask);
        const std::string dir = Folder(mask ? "umask077" : "umask0");
        {
            Pair p(dir);
            EXPECT_EQ(p.Put(p.a, 1), 0u);
            EXPECT_EQ(p.Put(p.b, 2), 0u);
            struct stat st;
            ASSERT_EQ(stat(Join(dir, "vmm_0.tmp").c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u) << "umask " << mask;
        }
        // The umask belongs to the whole process, so the old value is put back before the next
        // pass.
        umask(old);
    }
}

TEST(Vmm, FolderOrSwapFileRemovedUnderneath) {
    {
        const std::string dir = Folder("f6");
        Pair p(dir);
        ASSERT_EQ(p.Put(p.a, 7), 0u);
        // rmdir succeeds only on an empty folder, so this also confirms that `a` has not been
        // swapped yet.
        ASSERT_EQ(rmdir(dir.c_str()), 0);
        void* q = nullptr;
        // Locking `b` needs `a` written out, which cannot work without the folder. The failure
        // must leave `a` resident and nothing counted as swapped, or its contents would be lost.
        EXPECT_EQ(VMM_Lock(p.m, p.b, &q), 4103u);
        EXPECT_EQ(GetInfo(p.m).resident(), 60u);
        EXPECT_EQ(GetInfo(p.m).swapped(), 0u);
        ASSERT_EQ(VMM_Lock(p.m, p.a, &q), 0u);  // still in memory
        EXPECT_EQ(static_cast<uint8_t*>(q)[5], 7);
        ASSERT_EQ(VMM_Unlock(p.m, p.a, 0), 0u);
    }
    {
        const std::string dir = Folder("f7");
        Pair p(dir);
        ASSERT_EQ(p.Put(p.a, 7), 0u);
        ASSERT_EQ(p.Put(p.b, 8), 0u);  // a is swapped
        ASSERT_EQ(unlink(Join(dir, "vmm_0.tmp").c_str()), 0);
        void* q = nullptr;
        // The second pass starts with `b` already out and must end the same way: a failed read may
        // not change the figures or mark `a` as resident.
        for (int i = 0; i < 2; ++i) {
            // b makes room for it, then the read fails: a stays swapped, b too.
            EXPECT_EQ(VMM_Lock(p.m, p.a, &q), 4102u);
            const Info info = GetInfo(p.m);
            EXPECT_EQ(info.swapped(), 120u);
            EXPECT_EQ(info.resident(), 0u);
        }
        // The lost file concerns `a` alone; `b` still comes back from its own file with its
        // contents.
        ASSERT_EQ(VMM_Lock(p.m, p.b, &q), 0u);
        EXPECT_EQ(static_cast<uint8_t*>(q)[59], 8);
    }
}

// Notify callback that records its two arguments and refuses with 77, a value the test can
// recognise when VMM_Lock hands it on.
uint32_t Refuse(uint32_t code, uint32_t wanted, void* user) {
    auto* seen = static_cast<std::vector<uint32_t>*>(user);
    seen->push_back(code);
    seen->push_back(wanted);
    return 77;
}

TEST(Vmm, AllowancesAndNotify) {
    const std::string dir = Folder("f8");
    {
        // Storage space 50: the first block's file would not fit, so it is not swapped.
        Pair p(dir, 50);
        ASSERT_EQ(p.Put(p.a, 1), 0u);
        void* q = nullptr;
        // Making room would put 60 bytes into a storage space of 50, so the lock fails with 4
        // before anything is written.
        EXPECT_EQ(VMM_Lock(p.m, p.b, &q), 4u);
        EXPECT_EQ(GetInfo(p.m).swapped(), 0u);
        std::vector<uint32_t> seen;
        ASSERT_EQ(VMM_SetNotify(p.m, Refuse, &seen), 0u);
        EXPECT_EQ(VMM_Lock(p.m, p.b, &q), 77u);
        EXPECT_EQ(seen, (std::vector<uint32_t>{0, 20}));  // resident 60 down to 100 - 60
        EXPECT_TRUE(Listing(dir).empty());
    }
    {
        Pair p(dir, 200);
        ASSERT_EQ(p.Put(p.a, 1), 0u);
        ASSERT_EQ(p.Put(p.b, 2), 0u);  // resident 60, swapped 60
        VMMBlock* c = nullptr;
        // The room would be 100 + 200 - 60 - 60 = 180, but a single block may never exceed the
        // maximum of 100.
        EXPECT_EQ(VMM_Alloc(p.m, 101, 0, &c), 4u);  // above the maximum
        // The limit may be set below the 60 bytes already swapped; this blocks new allocations
        // without touching the existing file.
        ASSERT_EQ(VMM_SetStorageSpace(p.m, 0), 0u);
        // 100 + 0 - 60 - 60 is below zero: nothing more fits.
        EXPECT_EQ(VMM_Alloc(p.m, 1, 0, &c), 4u);
        ASSERT_EQ(VMM_SetStorageSpace(p.m, 22), 0u);
        // Now 100 + 22 - 120 leaves 2 bytes: 3 are refused and 2 fit exactly.
        EXPECT_EQ(VMM_Alloc(p.m, 3, 0, &c), 4u);
        EXPECT_EQ(VMM_Alloc(p.m, 2, 0, &c), 0u);
        // A size of 0 and a priority above 4 are bad arguments and give 2, unlike the 4 for lack
        // of room.
        EXPECT_EQ(VMM_Alloc(p.m, 0, 0, &c), 2u);
        EXPECT_EQ(VMM_Alloc(p.m, 1, 5, &c), 2u);
        // A lower maximum is met by swapping out first, within the storage space.
        EXPECT_EQ(VMM_SetMaxMem(p.m, 10), 4u);
        // A refused change leaves the old maximum in force.
        EXPECT_EQ(GetInfo(p.m).max(), 100u);
        ASSERT_EQ(VMM_SetStorageSpace(p.m, 1000), 0u);
        EXPECT_EQ(VMM_SetMaxMem(p.m, 10), 0u);
        // Blocks go out whole: meeting a maximum of 10 means swapping the entire resident 60
        // bytes.
        EXPECT_EQ(GetInfo(p.m).resident(), 0u);
    }
}

TEST(Vmm, ListsStayIntactAndRefusals) {
    VMM* m = nullptr;
    ASSERT_EQ(VMM_Create(nullptr, &m), 0u);
    VMMBlock* b[3] = {nullptr, nullptr, nullptr};
    for (auto& x : b) ASSERT_EQ(VMM_Alloc(m, 16, 2, &x), 0u);
    // Takes the middle one of three blocks with equal priority to another priority, then sets the
    // same value again. Freeing it and using its neighbours afterwards shows that neither step
    // broke the remaining blocks.
    ASSERT_EQ(VMM_SetPriority(m, b[1], 4), 0u);
    ASSERT_EQ(VMM_SetPriority(m, b[1], 4), 0u);
    EXPECT_EQ(VMM_SetPriority(m, b[1], 5), 2u);
    ASSERT_EQ(VMM_Free(m, b[1]), 0u);
    void* q = nullptr;
    for (VMMBlock* x : {b[0], b[2]}) {
        ASSERT_EQ(VMM_Lock(m, x, &q), 0u);
        ASSERT_EQ(VMM_Unlock(m, x, 1), 0u);
    }
    ASSERT_EQ(VMM_Free(m, b[2]), 0u);
    // Without a storage path nothing can be swapped: a lock beyond the maximum fails.
    ASSERT_EQ(VMM_SetMaxMem(m, 20), 0u);
    VMMBlock* big = nullptr;
    ASSERT_EQ(VMM_Alloc(m, 16, 0, &big), 0u);
    // `b[0]` is resident with 16 bytes, and 16 more would make 32 of the 20 allowed.
    EXPECT_EQ(VMM_Lock(m, big, &q), 4u);
    EXPECT_EQ(VMM_IsSetStorageSpace(m), 0u);
    EXPECT_EQ(VMM_SetStoragePath(m, ""), 2u);
    EXPECT_EQ(VMM_SetStoragePath(m, (Folder("x") + "/missing").c_str()), 4104u);
    // The refused paths must not count as a storage setting.
    EXPECT_EQ(VMM_IsSetStorageSpace(m), 0u);
    const std::string dir = Folder("f9");
    EXPECT_EQ(VMM_SetStoragePath(m, dir.c_str()), 0u);
    // The path can be set once; a second call gives 5 even for the same folder.
    EXPECT_EQ(VMM_SetStoragePath(m, dir.c_str()), 5u);
    // Blocks made before the folder was set have no swap file: they stay in memory.
    EXPECT_EQ(VMM_Lock(m, big, &q), 4u);
    ASSERT_EQ(VMM_Free(m, b[0]), 0u);
    // With `b[0]` gone, the 16 bytes fit under 20 without any swapping.
    EXPECT_EQ(VMM_Lock(m, big, &q), 0u);
    VMM_Destroy(m);
    EXPECT_TRUE(Listing(dir).empty());
    VMM_Destroy(nullptr);
    uint32_t info[5];
    EXPECT_EQ(VMM_GetInfo(nullptr, info), 2u);
    EXPECT_EQ(VMM_Create(nullptr, nullptr), 2u);
    // `big` belonged to the manager destroyed above, so the null manager has to be refused before
    // the block is looked at.
    EXPECT_EQ(VMM_Lock(nullptr, big, &q), 2u);
    EXPECT_EQ(VMM_Unlock(nullptr, big, 0), 2u);
    EXPECT_EQ(VMM_ReadWriteGetBytes(nullptr, nullptr, nullptr), 2u);
}

}  // namespace
