// Union-find partition of a sequence and the groupings that merge cascade hits into one
// answer.
#include <cstring>

#include "smileblink/storage_internal.h"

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

// Hangs every node on the path from n directly under root.
void Compress(Node* n, Node* root) {
    while (n->parent) {
        Node* up = n->parent;
        if (n != root) n->parent = root;
        n = up;
    }
}

// (2s + n) / (2n): the rounded average of n values summing to s.
int32_t RoundedAverage(int64_t s, int64_t n) { return int32_t((2 * s + n) / (2 * n)); }

int32_t WithinFactor(int32_t w) { return int32_t(double(w) * 1.2 + 0.5); }

bool EqualBoxes(int32_t ax, int32_t ay, int32_t aw, int32_t bx, int32_t by, int32_t bw) {
    const int32_t d = int32_t(double(aw) * 0.2 + 0.5);
    const int64_t dx = int64_t(bx) - ax, dy = int64_t(by) - ay;
    return dx <= d && dx >= -int64_t(d) && dy <= d && dy >= -int64_t(d) && bw <= WithinFactor(aw) &&
           aw <= WithinFactor(bw);
}

struct ClassSums {
    int64_t x, y, w, h;
    int32_t n;
};

}  // namespace

extern "C" {

int32_t YOVRI_qzqPartitionSeq(YOVRI_Seq* seq, YOVRI_MemStorage* storage, YOVRI_Seq** labels,
                              YOVRI_PREDICATE predicate, void* userData, int32_t isSet,
                              MMemMgr mgr) {
    if (!labels || !seq || !predicate) return 0;
    if (!storage) storage = seq->storage;
    if (!storage) return 0;
    YOVRI_MemStorage* temp = YOVRI_qzqCreateChildMemStorage(storage, mgr);
    if (!temp) return 0;
    YOVRI_Seq* nodes = YOVRI_qzqCreateSeq(0, tzsb::kSeqHeader, int32_t(sizeof(Node)), temp, mgr);
    int32_t classes = 0;
    YOVRI_Seq* out = nullptr;
    bool ok = nodes != nullptr;
    const int32_t total = seq->total;
    for (int32_t i = 0; ok && i < total; ++i) {
        const void* e = YOVRI_qzqGetSeqElem(seq, i, nullptr);
        if (isSet && *static_cast<const int32_t*>(e) < 0) e = nullptr;
        const Node n{nullptr, e, 0};
        ok = YOVRI_qzqSeqPush(nodes, &n, mgr) != nullptr;
    }
    if (ok) {
        for (int32_t i = 0; i < total; ++i) {
            Node* node = static_cast<Node*>(YOVRI_qzqGetSeqElem(nodes, i, nullptr));
            if (!node->element) continue;
            Node* root = Root(node);
            for (int32_t j = 0; j < total; ++j) {
                Node* node2 = static_cast<Node*>(YOVRI_qzqGetSeqElem(nodes, j, nullptr));
                if (!node2->element || node2 == node || !predicate(node->element, node2->element, userData))
                    continue;
                Node* root2 = Root(node2);
                if (root2 == root) continue;
                if (root->rank > root2->rank) {
                    root2->parent = root;
                } else {
                    root->parent = root2;
                    root2->rank += root->rank == root2->rank;
                    root = root2;
                }
                Compress(node2, root);
                Compress(node, root);
            }
        }
        out = YOVRI_qzqCreateSeq(0, tzsb::kSeqHeader, int32_t(sizeof(int32_t)), storage, mgr);
        ok = out != nullptr;
        // Class numbers in the order of each class's first member; a numbered root keeps
        // the complement of its number as its rank.
        for (int32_t i = 0; ok && i < total; ++i) {
            Node* node = static_cast<Node*>(YOVRI_qzqGetSeqElem(nodes, i, nullptr));
            int32_t idx = -1;
            if (node->element) {
                Node* root = Root(node);
                if (root->rank >= 0) root->rank = ~classes++;
                idx = ~root->rank;
            }
            ok = YOVRI_qzqSeqPush(out, &idx, mgr) != nullptr;
        }
    }
    YOVRI_qzqReleaseMemStorage(&temp, mgr);
    if (!ok) return 0;
    *labels = out;
    return classes;
}

int32_t YOVRI_is_equal(const void* a, const void* b, void*) {
    const int32_t* p = static_cast<const int32_t*>(a);
    const int32_t* q = static_cast<const int32_t*>(b);
    return EqualBoxes(p[1], p[2], p[3], q[1], q[2], q[3]) ? 1 : 0;
}

int32_t YOVRI_is_equal_mini(const void* a, const void* b, void*) {
    const int32_t* p = static_cast<const int32_t*>(a);
    const int32_t* q = static_cast<const int32_t*>(b);
    return EqualBoxes(p[0], p[1], p[2], q[0], q[1], q[2]) ? 1 : 0;
}

int32_t YOVRI_PatternRec_Mini(YOVRI_Seq* hits, YOVRI_Seq* result, int32_t minNeighbors, MMemMgr mgr) {
    if (!hits || !result || hits->total <= 0) return 0;
    YOVRI_Seq* labels = nullptr;
    const int32_t classes = YOVRI_qzqPartitionSeq(hits, nullptr, &labels, YOVRI_is_equal_mini, nullptr, 0, mgr);
    if (classes <= 0) return 0;
    ClassSums* sums = static_cast<ClassSums*>(YOVRI_qzqAlloc(uint32_t(classes + 1) * sizeof(ClassSums), mgr));
    if (!sums) return 0;
    std::memset(sums, 0, size_t(classes + 1) * sizeof(ClassSums));
    for (int32_t i = 0; i < hits->total; ++i) {
        const int32_t* h = static_cast<const int32_t*>(YOVRI_qzqGetSeqElem(hits, i, nullptr));
        const int32_t c = *static_cast<const int32_t*>(YOVRI_qzqGetSeqElem(labels, i, nullptr));
        if (c < 0 || c >= classes) continue;
        sums[c].x += h[0];
        sums[c].y += h[1];
        sums[c].w += h[2];
        sums[c].h += h[3];
        sums[c].n++;
    }
    for (int32_t c = 0; c < classes; ++c) {
        const ClassSums& s = sums[c];
        if (s.n < minNeighbors || s.n == 0) continue;
        const int32_t box[4] = {RoundedAverage(s.x, s.n), RoundedAverage(s.y, s.n), RoundedAverage(s.w, s.n),
                                RoundedAverage(s.h, s.n)};
        YOVRI_qzqSeqPush(result, box, mgr);
        break;
    }
    void* p = sums;
    YOVRI_qzqFree(&p, mgr);
    return 0;
}

int32_t YOVRI_PatternRec(YOVRI_Seq* hits, YOVRI_Seq* classes, YOVRI_Seq* result,
                         int32_t minNeighbors, MMemMgr mgr) {
    if (!hits || !classes || !result) return 0;
    if (hits->total > 0) {
        YOVRI_Seq* labels = nullptr;
        const int32_t n = YOVRI_qzqPartitionSeq(hits, nullptr, &labels, YOVRI_is_equal, nullptr, 0, mgr);
        struct Sums {
            ClassSums s;
            int64_t best;
        };
        Sums* sums = n > 0 ? static_cast<Sums*>(YOVRI_qzqAlloc(uint32_t(n + 1) * sizeof(Sums), mgr)) : nullptr;
        if (sums) {
            for (int32_t c = 0; c <= n; ++c) sums[c] = Sums{{0, 0, 0, 0, 0}, INT64_MIN};
            for (int32_t i = 0; i < hits->total; ++i) {
                const int32_t* h = static_cast<const int32_t*>(YOVRI_qzqGetSeqElem(hits, i, nullptr));
                const int32_t c = *static_cast<const int32_t*>(YOVRI_qzqGetSeqElem(labels, i, nullptr));
                if (c < 0 || c >= n) continue;
                Sums& s = sums[c];
                s.s.x += h[1];
                s.s.y += h[2];
                s.s.w += h[3];
                s.s.h += h[4];
                s.s.n++;
                const int64_t m = int64_t(uint64_t(uint32_t(h[6])) | (uint64_t(uint32_t(h[7])) << 32));
                if (m > s.best) s.best = m;
            }
            for (int32_t c = 0; c < n; ++c) {
                const Sums& s = sums[c];
                if (s.s.n < minNeighbors || s.s.n == 0) continue;
                const uint64_t m = uint64_t(s.best);
                const int32_t rec[8] = {RoundedAverage(s.s.x, s.s.n), RoundedAverage(s.s.y, s.s.n),
                                        RoundedAverage(s.s.w, s.s.n), RoundedAverage(s.s.h, s.s.n),
                                        s.s.n, 0, int32_t(uint32_t(m)), int32_t(uint32_t(m >> 32))};
                YOVRI_qzqSeqPush(classes, rec, mgr);
            }
            void* p = sums;
            YOVRI_qzqFree(&p, mgr);
        }
    }
    // The class with most members, then the largest margin (the first of equals), if above 0.
    int32_t bestCount = 0;
    for (int32_t i = 0; i < classes->total; ++i) {
        const int32_t* r = static_cast<const int32_t*>(YOVRI_qzqGetSeqElem(classes, i, nullptr));
        if (r[4] > bestCount) bestCount = r[4];
    }
    const int32_t* chosen = nullptr;
    int64_t bestMargin = 0;
    for (int32_t i = 0; i < classes->total; ++i) {
        const int32_t* r = static_cast<const int32_t*>(YOVRI_qzqGetSeqElem(classes, i, nullptr));
        if (r[4] != bestCount) continue;
        const int64_t m = int64_t(uint64_t(uint32_t(r[6])) | (uint64_t(uint32_t(r[7])) << 32));
        if (!chosen || m > bestMargin) {
            chosen = r;
            bestMargin = m;
        }
    }
    if (chosen && bestMargin > 0 && bestCount > 0) {
        const int32_t out[5] = {chosen[0], chosen[1], chosen[2], chosen[3], 0};
        YOVRI_qzqSeqPush(result, out, mgr);
    }
    return 0;
}

int32_t YOVRI_PatternRec_Simple(YOVRI_Seq* hits, YOVRI_Seq* result, int32_t, MMemMgr mgr) {
    if (!hits || !result || hits->total <= 0) return 0;
    int64_t s[4] = {0, 0, 0, 0};
    for (int32_t i = 0; i < hits->total; ++i) {
        const int32_t* h = static_cast<const int32_t*>(YOVRI_qzqGetSeqElem(hits, i, nullptr));
        for (int k = 0; k < 4; ++k) s[k] += h[k];
    }
    const int32_t box[4] = {RoundedAverage(s[0], hits->total), RoundedAverage(s[1], hits->total),
                            RoundedAverage(s[2], hits->total), RoundedAverage(s[3], hits->total)};
    YOVRI_qzqSeqPush(result, box, mgr);
    return 0;
}

}  // extern "C"
