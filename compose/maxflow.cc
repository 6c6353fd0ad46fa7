// Grid max-flow: two search trees grown from the terminals, augmentation along the path
// where they meet, adoption of the nodes cut off from their tree. Nodes live in 8 x 8
// blocks of a grid padded by one node on each side, so most neighbour steps stay inside
// one 64-node block and every image node has four neighbours in the arrays.

#include <cstdint>

#include "compose/compose.h"

namespace {

constexpr uint8_t kNoParent = 4;
constexpr uint8_t kTerminalParent = 5;
constexpr uint8_t kSet = 0xFF;
// An augmentation raises reverse capacities to this bound at most: a sum of it or more
// becomes it.
constexpr uint32_t kCapLimit = 4096;

// Before the solve the parent word of a tied node is unused, so it remembers what the tie
// did: the flow it added at once (low 16 bits) and whether the node is listed (bit 16).
constexpr uint32_t kListedBit = 1u << 16;

inline uint32_t Neighbor(const GridGraph_2D_4C* g, uint32_t v, uint32_t d) {
    switch (d) {
    case 0: return (v & 7) == 7 ? v + 57 : v + 1;
    case 1: return (v & 0x38) == 0x38 ? v + static_cast<uint32_t>(g->rowJump) : v + 8;
    case 2: return (v & 0x38) == 0 ? v - static_cast<uint32_t>(g->rowJump) : v - 8;
    default: return (v & 7) == 0 ? v - 57 : v - 1;
    }
}

inline uint16_t RaiseCap(uint16_t c, uint32_t add) {
    const uint32_t sum = c + add;
    return static_cast<uint16_t>(sum >= kCapLimit ? kCapLimit : sum);
}

inline uint32_t NodeCount(const GridGraph_2D_4C* g) {
    return static_cast<uint32_t>(g->paddedWidth) * static_cast<uint32_t>(g->paddedHeight);
}

// True for an index of an image node (not padding, not past the grid).
bool IsImageNode(const GridGraph_2D_4C* g, uint32_t v) {
    if (g->block == nullptr || v >= NodeCount(g)) return false;
    const uint32_t blk = v >> 6;
    const uint32_t bpr = static_cast<uint32_t>(g->blocksPerRow);
    const uint32_t px = (blk % bpr) * 8 + (v & 7);
    const uint32_t py = (blk / bpr) * 8 + ((v >> 3) & 7);
    return px >= 1 && py >= 1 && px <= static_cast<uint32_t>(g->width) &&
           py <= static_cast<uint32_t>(g->height);
}

inline void Activate(GridGraph_2D_4C* g, uint32_t v) {
    if (g->active[v] == 0) {
        g->active[v] = kSet;
        QCirlce_PUSH_BACK(&g->queue, v);
    }
}

inline void MakeOrphanOnStack(GridGraph_2D_4C* g, uint32_t v) {
    g->parentDir[v] = kNoParent;
    *g->stackTop++ = v;
}

void ResetLists(GridGraph_2D_4C* g) {
    g->stackTop = g->stackEnd = g->orphanRead = g->orphanWrite = g->list;
}

// The smallest residual on the tree path from c to its root, the root's terminal included.
// Flow runs from parent to child in the source tree and from child to parent in the sink
// tree.
uint32_t MinAlongTree(const GridGraph_2D_4C* g, uint32_t c, uint32_t bottleneck, bool source) {
    while (g->parentDir[c] != kTerminalParent) {
        const uint32_t pd = g->parentDir[c];
        const uint32_t p = g->parent[c];
        const uint32_t r = source ? g->rcBack[pd][p] : g->rc[pd][c];
        if (r < bottleneck) bottleneck = r;
        c = p;
    }
    return g->terminal[c] < bottleneck ? g->terminal[c] : bottleneck;
}

// Pushes the bottleneck along the tree path from c to its root; a node whose edge to its
// parent (or a root whose terminal) runs dry becomes an orphan.
void PushAlongTree(GridGraph_2D_4C* g, uint32_t c, uint32_t bottleneck, bool source) {
    while (g->parentDir[c] != kTerminalParent) {
        const uint32_t pd = g->parentDir[c];
        const uint32_t p = g->parent[c];
        uint16_t& toChild = g->rcBack[pd][p];
        uint16_t& toParent = g->rc[pd][c];
        uint16_t& carrying = source ? toChild : toParent;
        uint16_t& against = source ? toParent : toChild;
        carrying = static_cast<uint16_t>(carrying - bottleneck);
        against = RaiseCap(against, bottleneck);
        if (carrying == 0) MakeOrphanOnStack(g, c);
        c = p;
    }
    g->terminal[c] = static_cast<uint16_t>(g->terminal[c] - bottleneck);
    if (g->terminal[c] == 0) MakeOrphanOnStack(g, c);
}

}  // namespace

extern "C" {

uint32_t next_higher_mul8(uint32_t n) {
    if (n == 0) return 8;
    return (n + 7u) & ~7u;
}

void* align(void* p, uintptr_t alignment) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    return reinterpret_cast<void*>((a + alignment - 1) / alignment * alignment);
}

void* pool_malloc(GridGraph_2D_4C* g, uint32_t size) {
    uint8_t* p = g->bump;
    g->bump += size;
    return p;
}

int32_t QCirlce_EMPTY(const QCirlce* q) { return q->front == q->back; }

void QCirlce_CLEAR(QCirlce* q) { q->front = q->back = q->first; }

uint32_t QCirlce_FRONT(const QCirlce* q) { return *q->front; }

uint32_t QCirlce_POP_FRONT(QCirlce* q) {
    const uint32_t v = *q->front;
    if (++q->front == q->first + q->size) q->front = q->first;
    return v;
}

void QCirlce_PUSH_BACK(QCirlce* q, uint32_t v) {
    *q->back = v;
    if (++q->back == q->first + q->size) q->back = q->first;
}

int32_t GridGraph_2D_4C_init(GridGraph_2D_4C* g, int32_t width, int32_t height, MMemMgr mgr) {
    if (g == nullptr) return 2;
    *g = GridGraph_2D_4C{};
    g->opposite[0] = 3;
    g->opposite[1] = 2;
    g->opposite[2] = 1;
    g->opposite[3] = 0;
    g->memMgr = mgr;
    if (width < 0 || height < 0) return 2;
    const uint32_t pw = next_higher_mul8(static_cast<uint32_t>(width) + 2);
    const uint32_t ph = next_higher_mul8(static_cast<uint32_t>(height) + 2);
    const uint64_t n = static_cast<uint64_t>(pw) * ph;
    // 26 bytes a node and the arrays' rounding, plus room to align the block's start.
    const uint64_t bytes = 26 * n + 768 + 64;
    if (bytes > UINT32_MAX) return 4;
    void* block = MMemAlloc(mgr, static_cast<uint32_t>(bytes));
    if (block == nullptr) return 4;
    MMemSet(block, 0, static_cast<uint32_t>(bytes));
    const uint32_t nn = static_cast<uint32_t>(n);

    g->width = width;
    g->height = height;
    g->paddedWidth = static_cast<int32_t>(pw);
    g->paddedHeight = static_cast<int32_t>(ph);
    g->blocksPerRow = static_cast<int32_t>(pw / 8);
    g->rowJump = g->blocksPerRow * 64 - 56;
    g->block = block;
    g->bump = static_cast<uint8_t*>(align(block, 64));
    g->label = static_cast<uint8_t*>(pool_malloc(g, nn + 64));
    g->parentDir = static_cast<uint8_t*>(pool_malloc(g, nn + 64));
    g->mark = static_cast<uint8_t*>(pool_malloc(g, nn + 64));
    g->active = static_cast<uint8_t*>(pool_malloc(g, nn + 64));
    g->parent = static_cast<uint32_t*>(pool_malloc(g, (nn + 16) * 4));
    uint32_t* ring = static_cast<uint32_t*>(pool_malloc(g, (nn + 16) * 4));
    g->list = static_cast<uint32_t*>(pool_malloc(g, (nn + 16) * 4));
    for (int d = 0; d < 4; ++d) g->rc[d] = static_cast<uint16_t*>(pool_malloc(g, (nn + 32) * 2));
    g->terminal = static_cast<uint16_t*>(pool_malloc(g, (nn + 32) * 2));
    for (int d = 0; d < 4; ++d) g->rcBack[d] = g->rc[3 - d];
    MMemSet(g->parentDir, kNoParent, nn);

    g->queue.first = ring;
    g->queue.size = static_cast<uint32_t>(width) * static_cast<uint32_t>(height) + 1;
    QCirlce_CLEAR(&g->queue);
    g->tieEnd = g->list;
    ResetLists(g);
    return 0;
}

void GridGraph_2D_4C_uninit(GridGraph_2D_4C* g) {
    if (g == nullptr || g->block == nullptr) return;
    MMemFree(g->memMgr, g->block);
    const MMemMgr mgr = g->memMgr;
    *g = GridGraph_2D_4C{};
    g->memMgr = mgr;
}

uint32_t node_id(const GridGraph_2D_4C* g, int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= g->width || y >= g->height) return 0;
    const uint32_t px = static_cast<uint32_t>(x) + 1;
    const uint32_t py = static_cast<uint32_t>(y) + 1;
    return (px & 7) + 8 * (py & 7) +
           64 * (static_cast<uint32_t>(g->blocksPerRow) * (py >> 3) + (px >> 3));
}

void set_neighbor_cap(GridGraph_2D_4C* g, uint32_t v, int32_t dx, int32_t dy, uint16_t cap,
                      uint16_t reverseCap) {
    uint32_t d;
    if (dx == 1 && dy == 0) d = 0;
    else if (dx == 0 && dy == 1) d = 1;
    else if (dx == 0 && dy == -1) d = 2;
    else if (dx == -1 && dy == 0) d = 3;
    else return;
    if (!IsImageNode(g, v)) return;
    const uint32_t u = Neighbor(g, v, d);
    if (!IsImageNode(g, u)) return;
    g->rc[d][v] = cap;
    g->rc[3 - d][u] = reverseCap;
}

void set_terminal_cap(GridGraph_2D_4C* g, uint32_t v, uint16_t sourceCap, uint16_t sinkCap) {
    if (g->tieEnd == nullptr || !IsImageNode(g, v)) return;
    // A later tie replaces the earlier one: take back the flow it added at once and start
    // from an untied node.
    const uint32_t before = g->parent[v];
    g->flow -= before & 0xFFFFu;
    g->label[v] = 0;
    g->terminal[v] = 0;
    g->parentDir[v] = kNoParent;
    uint32_t listed = before & kListedBit;
    uint32_t atOnce = 0;
    if (sourceCap == 0 && sinkCap == 0) {
        g->parent[v] = listed;
        return;
    }
    if (sourceCap == sinkCap) {
        // Both sides cancel: the node stays free.
        atOnce = sourceCap;
    } else {
        atOnce = sourceCap < sinkCap ? sourceCap : sinkCap;
        g->label[v] = sourceCap > sinkCap ? 1 : 2;
        g->terminal[v] = static_cast<uint16_t>(sourceCap > sinkCap ? sourceCap - sinkCap
                                                                   : sinkCap - sourceCap);
        g->parentDir[v] = kTerminalParent;
        if (listed == 0) {
            *g->tieEnd++ = v;
            listed = kListedBit;
        }
    }
    g->flow += atOnce;
    g->parent[v] = listed | atOnce;
}

int32_t get_segment(const GridGraph_2D_4C* g, uint32_t v) {
    if (g->block == nullptr || v >= NodeCount(g)) return 0;
    return g->label[v] == 2 ? 1 : 0;
}

uint32_t get_flow(const GridGraph_2D_4C* g) { return g->flow; }

void clear_map(GridGraph_2D_4C* g) { MMemSet(g->mark, 0, NodeCount(g)); }

int32_t grow(GridGraph_2D_4C* g, uint32_t* s, uint32_t* t, uint32_t* d) {
    while (!QCirlce_EMPTY(&g->queue)) {
        const uint32_t v = QCirlce_FRONT(&g->queue);
        const uint8_t lv = g->label[v];
        if (lv != 0) {
            // The source tree grows along v's residuals, the sink tree along its
            // neighbours' residuals toward v.
            const bool source = lv == 1;
            for (uint32_t dir = 0; dir < 4; ++dir) {
                const uint32_t u = Neighbor(g, v, dir);
                if ((source ? g->rc[dir][v] : g->rcBack[dir][u]) == 0) continue;
                const uint8_t lu = g->label[u];
                if (lu == 3 - lv) {
                    *s = source ? v : u;
                    *t = source ? u : v;
                    *d = source ? 3 - dir : dir;
                    return 1;
                }
                if (lu == 0) {
                    g->label[u] = lv;
                    g->parent[u] = v;
                    g->parentDir[u] = static_cast<uint8_t>(3 - dir);
                    Activate(g, u);
                }
            }
        }
        QCirlce_POP_FRONT(&g->queue);
        g->active[v] = 0;
    }
    QCirlce_CLEAR(&g->queue);
    return 0;
}

uint32_t find_minrf_s(const GridGraph_2D_4C* g, uint32_t s, uint32_t bottleneck) {
    return MinAlongTree(g, s, bottleneck, true);
}

uint32_t find_minrf_t(const GridGraph_2D_4C* g, uint32_t t, uint32_t bottleneck) {
    return MinAlongTree(g, t, bottleneck, false);
}

void aug_s(GridGraph_2D_4C* g, uint32_t s, uint32_t bottleneck) {
    PushAlongTree(g, s, bottleneck, true);
}

void aug_t(GridGraph_2D_4C* g, uint32_t t, uint32_t bottleneck) {
    PushAlongTree(g, t, bottleneck, false);
}

void augment(GridGraph_2D_4C* g, uint32_t s, uint32_t t, uint32_t d) {
    uint16_t& across = g->rcBack[d][s];  // s toward t
    uint32_t b = across;
    b = find_minrf_s(g, s, b);
    b = find_minrf_t(g, t, b);
    across = static_cast<uint16_t>(across - b);
    g->rc[d][t] = RaiseCap(g->rc[d][t], b);
    aug_s(g, s, b);
    aug_t(g, t, b);
    g->flow += b;
}

int32_t find_origin(GridGraph_2D_4C* g, uint32_t u) {
    uint32_t c = u;
    for (;;) {
        if (g->mark[c] != 0 || g->parentDir[c] == kTerminalParent) break;
        if (g->parentDir[c] == kNoParent) return 0;
        c = g->parent[c];
    }
    const uint32_t end = c;
    for (c = u; c != end; c = g->parent[c]) g->mark[c] = kSet;
    g->mark[end] = kSet;
    return 1;
}

void adopt(GridGraph_2D_4C* g) {
    clear_map(g);
    static const uint32_t kAdoptOrder[4] = {3, 0, 2, 1};  // left, right, up, down
    g->orphanRead = g->orphanWrite = g->stackEnd = g->stackTop;
    for (;;) {
        uint32_t v;
        if (g->orphanRead != g->orphanWrite) {
            v = *g->orphanRead++;
        } else if (g->stackTop != g->list) {
            v = *--g->stackTop;
        } else {
            break;
        }
        const uint8_t tree = g->label[v];
        bool adopted = false;
        for (uint32_t dir : kAdoptOrder) {
            const uint32_t u = Neighbor(g, v, dir);
            if (g->label[u] != tree) continue;
            // Source tree: u must reach v; sink tree: v must reach u.
            const uint16_t r = tree == 1 ? g->rcBack[dir][u] : g->rc[dir][v];
            if (r == 0 || !find_origin(g, u)) continue;
            g->mark[v] = kSet;
            g->parent[v] = u;
            g->parentDir[v] = static_cast<uint8_t>(dir);
            adopted = true;
            break;
        }
        if (adopted) continue;
        g->label[v] = 0;
        for (uint32_t dir = 0; dir < 4; ++dir) {
            const uint32_t n = Neighbor(g, v, dir);
            if (g->label[n] == tree && g->parentDir[n] == 3 - dir) {
                g->parentDir[n] = kNoParent;
                *g->orphanWrite++ = n;
            }
        }
    }
    // The orphans stay in the list in the order they came (the augmentation's first, then
    // the adoption's); those left free let their neighbours grow into them again.
    for (const uint32_t* p = g->list; p != g->orphanWrite; ++p) {
        const uint32_t v = *p;
        if (g->label[v] != 0) continue;
        for (uint32_t dir = 0; dir < 4; ++dir) {
            const uint32_t n = Neighbor(g, v, dir);
            if ((g->label[n] == 1 && g->rcBack[dir][n] != 0) ||
                (g->label[n] == 2 && g->rc[dir][v] != 0)) {
                Activate(g, n);
            }
        }
    }
    ResetLists(g);
}

void compute_maxflow(GridGraph_2D_4C* g) {
    if (g == nullptr || g->block == nullptr) return;
    if (g->tieEnd != nullptr) {
        for (const uint32_t* p = g->list; p != g->tieEnd; ++p) {
            const uint32_t v = *p;
            if (g->active[v] != 0) continue;
            bool wayOut = false;
            for (uint32_t dir = 0; dir < 4 && !wayOut; ++dir) {
                const uint32_t u = Neighbor(g, v, dir);
                if (g->label[v] == 1) wayOut = g->rc[dir][v] != 0 && g->label[u] != 1;
                else if (g->label[v] == 2) wayOut = g->label[u] == 0 && g->rcBack[dir][u] != 0;
            }
            if (wayOut) Activate(g, v);
        }
        g->tieEnd = nullptr;
        ResetLists(g);
    }
    uint32_t s, t, d;
    while (grow(g, &s, &t, &d)) {
        ++g->augmentations;
        augment(g, s, t, d);
        adopt(g);
    }
}

}  // extern "C"
