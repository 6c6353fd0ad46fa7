// Face lists and persons: the records that carry faces through the engine, and the
// matching that turns per-frame detector lists into persons followed through the burst.
#include <stdint.h>

#include <algorithm>
#include <limits>

#include "compose/compose.h"
#include "engine/core/core.h"
#include "engine/engine.h"

namespace {

using tz_core::Clamp32;
using tz_core::Detected;
using tz_core::FrameMissing;
using tz_core::FrameOffset;
using tz_core::MarkOf;

// Aligns per-frame face lists so that index k means the same person in each list, then keeps
// per-person records built on them. QTZD_FaceCopy drives the matching: QTZD_MatchFace pairs one
// frame with the persons known so far, QTZD_AddFace brings earlier frames up to a grown person
// list, and rarely seen persons are dropped at the end. Adding a frame's offset takes a rectangle
// from that frame to the reference, and the negated offset takes it back. Where a person was not
// found, a placeholder record with a nonzero mark holds the slot. QTZD_FirstReplaceRef then seeds
// the engine's person table from the reference list, and the later functions export, replace or
// trim that table.
int32_t Neg(int32_t v) { return Clamp32(-int64_t(v)); }

// Scratch freed on every way out.
class Scratch {
public:
    explicit Scratch(MMemMgr mgr) : mgr_(mgr) {}
    ~Scratch() {
        for (void* p : blocks_)
            if (p) MMemFree(mgr_, p);
    }
    // A copy would hold the same blocks and free them a second time.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    template <typename T>
    T* Take(uint64_t n) {
        // At least one element is requested, so a null result means failure and not an empty
        // request.
        const uint64_t bytes = std::max<uint64_t>(n, 1) * sizeof(T);
        if (bytes > UINT32_MAX || used_ == kSlots) return nullptr;
        void* p = MMemAlloc(mgr_, uint32_t(bytes));
        if (p) {
            MMemSet(p, 0, uint32_t(bytes));
            // Only a successful block uses up a slot, so the destructor frees exactly what was
            // handed out.
            blocks_[used_++] = p;
        }
        return static_cast<T*>(p);
    }

private:
    static constexpr int kSlots = 4;
    MMemMgr mgr_;
    void* blocks_[kSlots] = {nullptr, nullptr, nullptr, nullptr};
    int used_ = 0;
};

void CopyRecords(_tag_QTZD_FACERECORD* dst, const _tag_QTZD_FACERECORD* src, int32_t n) {
    // An empty list may carry null records, as ListOk allows, so nothing is copied for a count of
    // zero.
    if (n > 0) MMemCpy(dst, src, uint32_t(n) * uint32_t(sizeof(_tag_QTZD_FACERECORD)));
}

void CopyFlags(int32_t* dst, const int32_t* src, int32_t n) {
    if (n > 0) MMemCpy(dst, src, uint32_t(n) * uint32_t(sizeof(int32_t)));
}

// A placeholder made from `from` for the frame `frame`, moved by (dx, dy).
_tag_QTZD_FACERECORD Placeholder(const _tag_QTZD_FACERECORD& from, int32_t dx, int32_t dy, int32_t frame) {
    _tag_QTZD_FACERECORD p = from;
    QTZD_MoveRect(&p.rect, dx, dy);
    p.sharpness = 0;
    // The mark names the frame being matched when the placeholder was made. That need not be the
    // frame whose list holds it, because QTZD_AddFace writes into earlier lists.
    p.undetected = MarkOf(frame);
    return p;
}

bool ListOk(const _tag_QTZD_FACELIST* l) {
    return l && l->count >= 0 && (l->count == 0 || l->records);
}

}  // namespace

extern "C" {

// Shifts the rectangle of a face tilted by 30 or 330 degrees half its width sideways and a quarter
// of its width up; other orientations pass unchanged. A face at left 100, right 180, top 50,
// bottom 130 with FACE_ORIENT_30 has w = 80 and becomes 140, 220, 30, 110.
void QTZD_GetZeroAngleRect(__tag_rect* out, const _tag_QTZD_FACERECORD* face) {
    if (!out) return;
    if (!face) {
        *out = __tag_rect{0, 0, 0, 0};
        return;
    }
    *out = face->rect;
    const int64_t w = int64_t(face->rect.right) - face->rect.left;
    int64_t dx = 0;
    if (face->orient == FACE_ORIENT_30) dx = w / 2;
    else if (face->orient == FACE_ORIENT_330) dx = -(w / 2);
    else return;
    const int64_t dy = -(w / 4);
    // The sums are made in 64 bits and clamped, so a rectangle near the integer limits does not
    // wrap.
    out->left = Clamp32(out->left + dx);
    out->right = Clamp32(out->right + dx);
    out->top = Clamp32(out->top + dy);
    out->bottom = Clamp32(out->bottom + dy);
}

int32_t QTZD_FaceArea(const _tag_QTZD_FACERECORD* a, const _tag_QTZD_FACERECORD* b, int32_t dx, int32_t dy) {
    if (!a || !b) return 0;
    __tag_rect ua, ub;
    QTZD_GetZeroAngleRect(&ua, a);
    QTZD_GetZeroAngleRect(&ub, b);
    return QTZD_Area(ua, ub, dx, dy);
}

// Picks the free list entry that crosses the face and shares the largest area with it, and flags
// it in `taken`. The caller's flags are both input and output: entries set to 1 on entry are
// skipped, and at most one further flag is set on return. `best` stays -1 when nothing crosses.
int32_t QTZD_FindBestMatchFace(const _tag_QTZD_FACERECORD* face, const _tag_QTZD_FACELIST* list, int32_t* taken,
                               int32_t* best, int32_t dx, int32_t dy) {
    if (!best) return 2;
    *best = -1;
    if (!face || !ListOk(list) || (list->count > 0 && !taken)) return 2;
    const int32_t margin = Clamp32((int64_t(face->rect.right) - face->rect.left) / 2);
    int32_t bestArea = 0;
    for (int32_t c = 0; c < list->count; ++c) {
        if (taken[c] == 1) continue;
        __tag_rect out;
        int32_t crossed = 0;
        QTZD_IsCrossed(&out, face->rect, list->records[c].rect, margin, &crossed);
        if (!crossed) continue;
        const int32_t a = QTZD_FaceArea(face, &list->records[c], dx, dy);
        // The first crossing candidate is accepted even with an area of 0. A later one must be
        // strictly larger, so on a tie the lower index stays.
        if (*best < 0) {
            *best = c;
            bestArea = a;
            taken[c] = 1;
        } else if (a > bestArea) {
            // The former pick is released, or it would stay flagged without being the answer.
            taken[*best] = 0;
            taken[c] = 1;
            *best = c;
            bestArea = a;
        }
    }
    return 0;
}

// Allocates one list per frame, each with space for `room` records and a count of 0. On failure it
// returns with what it has made so far, and QTZD_FreeFaceInfo is the way to clean up.
int32_t QTZD_CreateFaceInfo(_tag_QTZD_ENGINE* engine, _tag_QTZD_FACEINFO* info, int32_t frames, int32_t room) {
    if (!engine || !info || frames < 0 || room < 0) return 2;
    info->lists = nullptr;
    // The count is set before any allocation because QTZD_FreeFaceInfo walks by it.
    info->count = frames;
    const uint64_t listBytes = uint64_t(std::max(frames, 1)) * sizeof(_tag_QTZD_FACELIST);
    const uint64_t recBytes = uint64_t(std::max(room, 1)) * sizeof(_tag_QTZD_FACERECORD);
    if (listBytes > UINT32_MAX || recBytes > UINT32_MAX) return 4;
    info->lists = static_cast<_tag_QTZD_FACELIST*>(MMemAlloc(engine->memMgr, uint32_t(listBytes)));
    if (!info->lists) return 4;
    // Zeroed lists have null records, which lets a partly filled table be freed.
    MMemSet(info->lists, 0, uint32_t(listBytes));
    for (int32_t f = 0; f < frames; ++f) {
        info->lists[f].records = static_cast<_tag_QTZD_FACERECORD*>(MMemAlloc(engine->memMgr, uint32_t(recBytes)));
        if (!info->lists[f].records) return 4;
        MMemSet(info->lists[f].records, 0, uint32_t(recBytes));
    }
    return 0;
}

// Frees the lists and their records but not `info` itself, which stays with its owner. The pointer
// is nulled, so a second call does nothing.
int32_t QTZD_FreeFaceInfo(_tag_QTZD_ENGINE* engine, _tag_QTZD_FACEINFO* info) {
    if (!engine || !info) return 0;
    if (info->lists) {
        for (int32_t f = 0; f < info->count; ++f)
            if (info->lists[f].records) MMemFree(engine->memMgr, info->lists[f].records);
        MMemFree(engine->memMgr, info->lists);
    }
    info->lists = nullptr;
    return 0;
}

// Builds the person table: `persons` records, each with parallel `faces` and `frameIndex` arrays
// of `room` entries. Old pointers in `table` are overwritten and not freed, so the table must be
// empty on entry. After a failure the caller has to free what was made.
int32_t QTZD_CreateReplaceFaceInfo(_tag_QTZD_ENGINE* engine, _tag_QTZD_REPLACEMULTIFACEINFO* table, int32_t room,
                                   int32_t persons) {
    if (!engine || !table || room < 0 || persons < 0) return 2;
    table->records = nullptr;
    table->count = 0;
    const uint64_t recBytes = uint64_t(std::max(persons, 1)) * sizeof(_tag_QTZD_REPLACEFACEINFO);
    const uint64_t faceBytes = uint64_t(std::max(room, 1)) * sizeof(_tag_QTZD_FACERECORD);
    const uint64_t indexBytes = uint64_t(std::max(room, 1)) * sizeof(int32_t);
    // The index array needs no check of its own: a face record contains a rectangle and is larger
    // than an int32_t, so faceBytes is the larger size.
    if (recBytes > UINT32_MAX || faceBytes > UINT32_MAX) return 4;
    table->records = static_cast<_tag_QTZD_REPLACEFACEINFO*>(MMemAlloc(engine->memMgr, uint32_t(recBytes)));
    if (!table->records) return 4;
    MMemSet(table->records, 0, uint32_t(recBytes));
    // From here the count matches the zeroed records, so freeing can walk them even if a later
    // allocation fails.
    table->count = persons;
    for (int32_t p = 0; p < persons; ++p) {
        _tag_QTZD_REPLACEFACEINFO& r = table->records[p];
        r.faces = static_cast<_tag_QTZD_FACERECORD*>(MMemAlloc(engine->memMgr, uint32_t(faceBytes)));
        r.frameIndex = static_cast<int32_t*>(MMemAlloc(engine->memMgr, uint32_t(indexBytes)));
        if (!r.faces || !r.frameIndex) return 4;
        MMemSet(r.faces, 0, uint32_t(faceBytes));
        MMemSet(r.frameIndex, 0, uint32_t(indexBytes));
    }
    return 0;
}

int32_t QTZD_FreeReplaceFaceInfo(_tag_QTZD_ENGINE* engine, _tag_QTZD_REPLACEMULTIFACEINFO* table) {
    if (!engine || !table) return 0;
    if (table->records) {
        for (int32_t p = 0; p < table->count; ++p) {
            if (table->records[p].faces) MMemFree(engine->memMgr, table->records[p].faces);
            if (table->records[p].frameIndex) MMemFree(engine->memMgr, table->records[p].frameIndex);
        }
        MMemFree(engine->memMgr, table->records);
    }
    table->records = nullptr;
    return 0;
}

// Pairs the detected faces of one frame with the known persons and writes two lists of equal
// length, in reference and in frame coordinates. Persons keep their indices because each k writes
// exactly one entry; unmatched faces are appended as new persons. Three persons and four faces
// with two matches give 3 + 2 = 5 entries. The search uses the rectangles of `unionList`, while
// the records written come from `refPersons`, so both must be in the same order.
int32_t QTZD_MatchFace(_tag_QTZD_ENGINE* engine, const _tag_QTZD_FACELIST* unionList,
                       const _tag_QTZD_FACELIST* refPersons, const _tag_QTZD_FACELIST* detected,
                       _tag_QTZD_FACELIST* refList, _tag_QTZD_FACELIST* frameList, _tag_QTZD_FACERECORD* newFaces,
                       int32_t* personCount, int32_t* usedRef, int32_t* usedCur, int32_t* work, int32_t room,
                       int32_t frame) {
    if (!engine || !ListOk(unionList) || !ListOk(refPersons) || !ListOk(detected) || !refList || !frameList ||
        !refList->records || !frameList->records || !newFaces || !personCount || !usedRef || !usedCur || !work)
        return 2;
    // In the worst case nothing matches and each person and each face takes its own entry, so
    // `room` must hold the sum. The frame limit keeps the index within the 16-bit mark.
    if (frame < 0 || frame >= 0xFFFF || unionList->count != refPersons->count || room < 0 ||
        int64_t(refPersons->count) + detected->count > room)
        return 2;
    int32_t dx, dy;
    FrameOffset(engine, frame, &dx, &dy);
    const int32_t persons = refPersons->count, faces = detected->count;
    const int32_t backDx = Neg(dx), backDy = Neg(dy);
    MMemSet(usedRef, 0, uint32_t(persons) * 4u);
    MMemSet(usedCur, 0, uint32_t(faces) * 4u);
    int32_t n = 0;
    for (int32_t k = 0; k < persons; ++k) {
        // The search changes the flags it is given, so it works on a copy. Only confirmed pairs
        // reach usedCur and usedRef.
        CopyFlags(work, usedCur, faces);
        int32_t b = -1;
        QTZD_FindBestMatchFace(&unionList->records[k], detected, work, &b, dx, dy);
        if (b >= 0 && usedCur[b] == 0) {
            CopyFlags(work, usedRef, persons);
            int32_t back = -1;
            // The search is repeated from the face back to the persons, with the offset negated
            // because the roles are swapped. A pair counts only if it leads back to k, so a face
            // lying closer to another person is not taken here.
            QTZD_FindBestMatchFace(&detected->records[b], unionList, work, &back, backDx, backDy);
            if (back == k) {
                usedRef[k] = 1;
                usedCur[b] = 1;
                refList->records[n] = refPersons->records[k];
                frameList->records[n] = detected->records[b];
                ++n;
            }
        }
        if (usedRef[k] == 0) {
            refList->records[n] = refPersons->records[k];
            // The person keeps its slot in this frame with the reference rectangle moved into
            // frame coordinates.
            frameList->records[n] = Placeholder(refPersons->records[k], backDx, backDy, frame);
            ++n;
        }
    }
    int32_t added = 0;
    for (int32_t b = 0; b < faces; ++b) {
        if (usedCur[b]) continue;
        // A face that only this frame shows becomes a person whose reference entry is a
        // placeholder, moved into reference coordinates.
        refList->records[n] = Placeholder(detected->records[b], dx, dy, frame);
        newFaces[added++] = refList->records[n];
        frameList->records[n] = detected->records[b];
        ++n;
    }
    refList->count = frameList->count = n;
    *personCount = n;
    return 0;
}

// Rebuilds the list of an earlier frame so that it has one entry per person, in the order of
// `refPersons`. All persons are matched again, not just the new ones, with the same two-way test
// as in QTZD_MatchFace. Entries that match no person are dropped. Here (dx, dy) is the offset of
// the earlier frame, while `frame` is the one whose faces caused the update and goes into the
// marks.
int32_t QTZD_AddFace(_tag_QTZD_ENGINE* engine, const _tag_QTZD_FACELIST* refPersons, _tag_QTZD_FACELIST* earlierList,
                     _tag_QTZD_FACERECORD* buffer, int32_t /*newCount*/, int32_t* usedRef, int32_t* usedCur,
                     int32_t* work, int32_t room, int32_t frame, int32_t dx, int32_t dy) {
    if (!engine || !ListOk(refPersons) || !ListOk(earlierList) || !earlierList->records || !buffer || !usedRef ||
        !usedCur || !work)
        return 2;
    if (frame < 0 || frame >= 0xFFFF || room < 0 || refPersons->count > room || earlierList->count > room) return 2;
    const int32_t persons = refPersons->count, faces = earlierList->count;
    MMemSet(usedRef, 0, uint32_t(persons) * 4u);
    MMemSet(usedCur, 0, uint32_t(faces) * 4u);
    for (int32_t k = 0; k < persons; ++k) {
        CopyFlags(work, usedCur, faces);
        int32_t b = -1;
        QTZD_FindBestMatchFace(&refPersons->records[k], earlierList, work, &b, dx, dy);
        bool mutual = false;
        if (b >= 0 && usedCur[b] == 0) {
            CopyFlags(work, usedRef, persons);
            int32_t back = -1;
            QTZD_FindBestMatchFace(&earlierList->records[b], refPersons, work, &back, Neg(dx), Neg(dy));
            mutual = back == k;
        }
        if (mutual) {
            usedRef[k] = 1;
            usedCur[b] = 1;
            // The result is gathered in `buffer` because the entries still to be matched are read
            // from the list. It must therefore be separate storage with space for all persons.
            buffer[k] = earlierList->records[b];
        } else {
            buffer[k] = Placeholder(refPersons->records[k], Neg(dx), Neg(dy), frame);
        }
    }
    CopyRecords(earlierList->records, buffer, persons);
    earlierList->count = persons;
    return 0;
}

// Turns the caller's detector lists into engine->faceInfo, with one list per frame and the same
// person at the same index in each. It starts from the faces of the reference, takes in the other
// frames in order, and then thins out the persons to at most engine->maxFaces.
int32_t QTZD_FaceCopy(_tag_QTZD_ENGINE* engine, const _tag_QTZD_FACEINFO* in) {
    if (!engine || !in || !in->lists || in->count < 1 || in->count >= 0xFFFF) return 2;
    const int32_t F = in->count, r = engine->refIndex;
    if (r < 0 || r >= F || engine->maxFaces < 1 || engine->maxFaces > QTZD_MAX_LIST_FACES) return 2;
    if (engine->blockOffsets && F > engine->frameCount) return 2;
    int32_t largest = 0;
    for (int32_t f = 0; f < F; ++f) {
        const _tag_QTZD_FACELIST& l = in->lists[f];
        if (l.count < 0 || l.count > QTZD_MAX_LIST_FACES || (l.count > 0 && !l.records)) return 2;
        largest = std::max(largest, l.count);
    }
    // A frame the caller could not give has no faces, whatever its list says.
    auto detectedList = [&](int32_t f) {
        // The list header is a copy, so clearing the count leaves the caller's list as it was.
        _tag_QTZD_FACELIST l = in->lists[f];
        if (FrameMissing(engine, f)) l.count = 0;
        return l;
    };

    if (!engine->faceInfo) {
        engine->faceInfo = static_cast<_tag_QTZD_FACEINFO*>(MMemAlloc(engine->memMgr, sizeof(_tag_QTZD_FACEINFO)));
        if (!engine->faceInfo) return 4;
        MMemSet(engine->faceInfo, 0, sizeof(_tag_QTZD_FACEINFO));
    } else {
        // An earlier run's lists are freed but the struct is reused, so `in` must not be the
        // engine's own table.
        QTZD_FreeFaceInfo(engine, engine->faceInfo);
    }
    engine->faceInfo->count = F;

    // No more persons can arise than there are detected faces, at most F * largest. With 5 frames,
    // up to 8 faces each and maxFaces 10, there are 50 places for at most 40 persons.
    const int32_t room = F * std::max(largest, engine->maxFaces);
    Scratch scratch(engine->memMgr);
    int32_t* flags = scratch.Take<int32_t>(uint64_t(room) * 3);
    _tag_QTZD_FACERECORD* recs = scratch.Take<_tag_QTZD_FACERECORD>(uint64_t(room) * 3);
    if (!flags || !recs) return 4;
    // One block is cut into three flag arrays and another into three record arrays, each `room`
    // long.
    int32_t *usedRef = flags, *usedCur = flags + room, *work = flags + 2 * room;
    _tag_QTZD_FACERECORD* newFaces = recs;
    // L1 holds the persons as the reference list has them. L2 holds the same persons with
    // rectangles grown over the frames handled so far, and is what new faces are searched against.
    _tag_QTZD_FACELIST L1{recs + room, 0}, L2{recs + 2 * room, 0};

    const _tag_QTZD_FACELIST refDetected = detectedList(r);
    CopyRecords(L1.records, refDetected.records, refDetected.count);
    CopyRecords(L2.records, refDetected.records, refDetected.count);
    L1.count = L2.count = refDetected.count;
    int32_t n = refDetected.count;
    int32_t rc = QTZD_CreateFaceInfo(engine, engine->faceInfo, F, room);
    if (rc) return rc;
    _tag_QTZD_FACELIST* lists = engine->faceInfo->lists;
    // With the reference alone its engine list is its own faces.
    CopyRecords(lists[r].records, refDetected.records, refDetected.count);
    lists[r].count = n;

    for (int32_t i = 0; i < F; ++i) {
        if (i == r) continue;
        const _tag_QTZD_FACELIST det = detectedList(i);
        int32_t count = 0;
        rc = QTZD_MatchFace(engine, &L2, &L1, &det, &lists[r], &lists[i], newFaces, &count, usedRef, usedCur, work,
                            room, i);
        if (rc) return rc;
        // The number of persons this frame added. If it is positive, the earlier lists are too
        // short and must be extended before the next frame.
        const int32_t d = count - n;
        n = count;
        CopyRecords(L1.records, lists[r].records, n);
        L1.count = n;
        if (d > 0 && i > 0) {
            for (int32_t j = 0; j < i; ++j) {
                if (j == r) continue;
                int32_t jdx, jdy;
                FrameOffset(engine, j, &jdx, &jdy);
                // `newFaces` serves as the output buffer here; the new persons are already in L1.
                // The mark is i, but the offset is that of frame j.
                rc = QTZD_AddFace(engine, &L1, &lists[j], newFaces, d, usedRef, usedCur, work, room, i, jdx, jdy);
                if (rc) return rc;
            }
        }
        // The grown rectangles are rebuilt from L1 each round, since QTZD_AddFace may have changed
        // entries in the earlier lists.
        CopyRecords(L2.records, L1.records, n);
        L2.count = n;
        for (int32_t k = 0; k <= i; ++k) {
            // The reference is already in L2 as its starting value, and a missing frame holds only
            // placeholders.
            if (k == r || FrameMissing(engine, k)) continue;
            const _tag_QTZD_FACELIST& lk = lists[k];
            for (int32_t p = 0; p < n && p < lk.count; ++p) QTZD_Union(&L2.records[p].rect, &lk.records[p].rect);
        }
    }

    // Persons seen in one frame only go first; then, while too many are left, those seen
    // least, from the last person towards the second.
    int32_t* seen = usedRef;
    // The flag arrays are no longer needed for matching and are used again as a counter and a keep
    // flag per person.
    int32_t* keep = usedCur;
    int32_t kept = 0;
    for (int32_t p = 0; p < n; ++p) {
        seen[p] = 0;
        for (int32_t f = 0; f < F; ++f)
            if (p < lists[f].count && Detected(lists[f].records[p])) ++seen[p];
        keep[p] = seen[p] >= 2;
        kept += keep[p];
    }
    for (int32_t t = 1; kept > engine->maxFaces;) {
        bool anyLater = false;
        for (int32_t p = 1; p < n; ++p) anyLater = anyLater || keep[p];
        if (!anyLater) break;
        // The limit starts at 2, because persons seen once are already out. With seen = {5, 2, 3,
        // 2} and maxFaces 2, the pass at t = 2 drops persons 3 and 1 and leaves 0 and 2. Person 0
        // is not dropped by this loop.
        ++t;
        for (int32_t p = n - 1; p >= 1 && kept > engine->maxFaces; --p) {
            if (keep[p] && seen[p] <= t) {
                keep[p] = 0;
                --kept;
            }
        }
    }
    // If nobody was seen twice, removing all unkept persons would empty the lists, so they stay
    // and only the cut to maxFaces below applies.
    if (kept > 0 && n > 1) {
        // Going from the end keeps the lower indices valid, and taking the same index out of each
        // list keeps the persons aligned.
        for (int32_t p = n - 1; p >= 0; --p) {
            if (keep[p]) continue;
            for (int32_t f = 0; f < F; ++f) {
                _tag_QTZD_FACELIST& l = lists[f];
                if (p >= l.count) continue;
                for (int32_t q = p; q + 1 < l.count; ++q) l.records[q] = l.records[q + 1];
                --l.count;
            }
            --n;
        }
    }
    if (n > engine->maxFaces)
        for (int32_t f = 0; f < F; ++f) lists[f].count = std::min(lists[f].count, engine->maxFaces);
    return 0;
}

// Starts each person from its face in the reference list, which becomes the reference face, the
// current face and entry 0 of the candidates. All arrays are checked before the first write, so a
// refused call changes nothing.
int32_t QTZD_FirstReplaceRef(_tag_QTZD_ENGINE* engine, const _tag_QTZD_IMAGESET* /*set*/, int32_t ref,
                             const _tag_QTZD_FACEINFO* lists) {
    if (!engine || !engine->persons || !engine->persons->records || !lists || !lists->lists) return 2;
    if (ref < 0 || ref >= lists->count) return 2;
    const _tag_QTZD_FACELIST& l = lists->lists[ref];
    const int32_t P = engine->personCount;
    if (P < 0 || P > engine->persons->count || P > l.count || (P > 0 && !l.records)) return 2;
    for (int32_t k = 0; k < P; ++k)
        if (!engine->persons->records[k].faces || !engine->persons->records[k].frameIndex) return 2;
    engine->persons->count = P;
    for (int32_t k = 0; k < P; ++k) {
        _tag_QTZD_REPLACEFACEINFO& p = engine->persons->records[k];
        p.refFace = p.curFace = p.faces[0] = l.records[k];
        p.frameIndex[0] = ref;
        // A placeholder is stored too but not counted, so a person not detected in the reference
        // starts with no candidates.
        p.faceCount = Detected(l.records[k]) ? 1 : 0;
        p.bestIndex = 0;
    }
    return 0;
}

// Gives each person new zeroed arrays with one entry per engine frame, then seeds them through
// QTZD_FirstReplaceRef.
int32_t QTZD_FirstReplaceRefDetected(_tag_QTZD_ENGINE* engine, const _tag_QTZD_IMAGESET* set, int32_t ref,
                                     const _tag_QTZD_FACEINFO* lists) {
    if (!engine || !engine->persons || !engine->persons->records || engine->frameCount < 1) return 2;
    const int32_t P = std::min(engine->personCount, engine->persons->count);
    const uint32_t room = uint32_t(engine->frameCount);
    const uint64_t faceBytes = uint64_t(room) * sizeof(_tag_QTZD_FACERECORD);
    if (faceBytes > UINT32_MAX) return 4;
    for (int32_t k = 0; k < P; ++k) {
        _tag_QTZD_REPLACEFACEINFO& p = engine->persons->records[k];
        auto* faces = static_cast<_tag_QTZD_FACERECORD*>(MMemAlloc(engine->memMgr, uint32_t(faceBytes)));
        auto* index = static_cast<int32_t*>(MMemAlloc(engine->memMgr, room * 4u));
        // Both arrays must exist before the old pair is released, so this person keeps its old
        // arrays when memory runs out.
        if (!faces || !index) {
            if (faces) MMemFree(engine->memMgr, faces);
            if (index) MMemFree(engine->memMgr, index);
            return 4;
        }
        MMemSet(faces, 0, uint32_t(faceBytes));
        MMemSet(index, 0, room * 4u);
        if (p.faces) MMemFree(engine->memMgr, p.faces);
        if (p.frameIndex) MMemFree(engine->memMgr, p.frameIndex);
        p.faces = faces;
        p.frameIndex = index;
    }
    return QTZD_FirstReplaceRef(engine, set, ref, lists);
}

// Copies the persons out after refreshing curFace from the chosen frame, a change that also stays
// in the engine's own table. `out` must have records for all persons, and its arrays, where given,
// must hold faceCount entries.
int32_t QTZD_GetReplaceFaceInfo(_tag_QTZD_ENGINE* engine, _tag_QTZD_REPLACEMULTIFACEINFO* out) {
    if (!engine || !out || !out->records || !engine->persons || !engine->persons->records) return 0;
    const _tag_QTZD_REPLACEMULTIFACEINFO& in = *engine->persons;
    out->count = in.count;
    const _tag_QTZD_FACEINFO* fi = engine->faceInfo;
    for (int32_t k = 0; k < in.count; ++k) {
        _tag_QTZD_REPLACEFACEINFO& p = in.records[k];
        // -1 means that no frame was chosen, and curFace then stays as it was.
        const int32_t c = engine->choice && k < engine->personCount ? engine->choice[k] : -1;
        if (c >= 0 && c < engine->frameCount && fi && fi->lists && c < fi->count && k < fi->lists[c].count) {
            p.curFace = fi->lists[c].records[k];
            // A face from another frame is moved into reference coordinates. With a single person
            // its rectangle keeps the coordinates of its own frame.
            if (c != engine->refIndex && engine->personCount > 1) {
                int32_t dx, dy;
                FrameOffset(engine, c, &dx, &dy);
                QTZD_MoveRect(&p.curFace.rect, dx, dy);
            }
            __tag_rect& rc = p.curFace.rect;
            rc.left = std::max(rc.left, 0);
            rc.top = std::max(rc.top, 0);
            rc.right = std::min(rc.right, engine->width);
            rc.bottom = std::min(rc.bottom, engine->height);
        }
        _tag_QTZD_REPLACEFACEINFO& o = out->records[k];
        o.refFace = p.refFace;
        o.curFace = p.curFace;
        o.faceCount = p.faceCount;
        o.bestIndex = p.bestIndex;
        if (p.faceCount > 0 && o.faces && o.frameIndex && p.faces && p.frameIndex) {
            CopyRecords(o.faces, p.faces, p.faceCount);
            CopyFlags(o.frameIndex, p.frameIndex, p.faceCount);
        }
    }
    return 0;
}

int32_t QTZD_SetReplaceFaceInfo(_tag_QTZD_ENGINE* engine, const _tag_QTZD_REPLACEMULTIFACEINFO* in) {
    if (!engine || !in || !engine->persons) return 0;
    if (in->count < 0 || (in->count > 0 && !in->records)) return 2;
    const int32_t room = engine->frameCount;
    // Everything is checked before any allocation; faceCount may not exceed the space the new
    // arrays will have.
    for (int32_t k = 0; k < in->count; ++k) {
        const _tag_QTZD_REPLACEFACEINFO& p = in->records[k];
        if (p.faceCount < 0 || p.faceCount > room || (p.faceCount > 0 && (!p.faces || !p.frameIndex))) return 2;
    }
    // The new table is made beside the old one, so a failure leaves the persons as they were.
    _tag_QTZD_REPLACEMULTIFACEINFO fresh{nullptr, 0};
    const int32_t rc = QTZD_CreateReplaceFaceInfo(engine, &fresh, room, in->count);
    if (rc) {
        QTZD_FreeReplaceFaceInfo(engine, &fresh);
        return rc;
    }
    for (int32_t k = 0; k < in->count; ++k) {
        const _tag_QTZD_REPLACEFACEINFO& s = in->records[k];
        _tag_QTZD_REPLACEFACEINFO& d = fresh.records[k];
        d.refFace = s.refFace;
        d.curFace = s.curFace;
        d.faceCount = s.faceCount;
        d.bestIndex = s.bestIndex;
        CopyRecords(d.faces, s.faces, s.faceCount);
        CopyFlags(d.frameIndex, s.frameIndex, s.faceCount);
    }
    // The old table goes only after the copies are done, so `in` may even be the engine's own
    // table.
    QTZD_FreeReplaceFaceInfo(engine, engine->persons);
    *engine->persons = fresh;
    return 0;
}

// Stores the replacement rectangles with the persons, drops candidates whose rectangle lies too
// near the picture edge, and returns the number of persons. Without a size or rectangles it only
// returns that number.
int32_t ResetReplaceFaceInfo(_tag_QTZD_ENGINE* engine, const __tag_KETH_OFFSCREEN* size) {
    if (!engine || !engine->persons || !engine->persons->records) return 0;
    const int32_t count = engine->persons->count;
    if (!size || !engine->replaceRects) return count;
    // With a downscale of 4 the margin is 120 pixels on each side.
    const int64_t margin = int64_t(30) * engine->downscale;
    const int32_t P = engine->personCount, F = engine->frameCount;
    for (int32_t k = 0; k < count && k < P; ++k) {
        _tag_QTZD_REPLACEFACEINFO& p = engine->persons->records[k];
        if (!p.faces || !p.frameIndex) continue;
        for (int32_t f = 0; f < F; ++f) {
            if (f == engine->refIndex) continue;
            // The table is laid out frame by frame, with P persons in each row.
            const __tag_rect& rr = engine->replaceRects[int64_t(f) * P + k];
            p.faces[f].rect = rr;
            const bool inside = rr.left >= margin && rr.top >= margin && rr.right <= size->width - margin &&
                                rr.bottom <= size->height - margin;
            if (inside) continue;
            // A rectangle near the edge drops the face this person took from that frame.
            for (int32_t e = 0; e < p.faceCount; ++e) {
                if (p.frameIndex[e] != f) continue;
                for (int32_t q = e; q + 1 < p.faceCount; ++q) {
                    p.faces[q] = p.faces[q + 1];
                    p.frameIndex[q] = p.frameIndex[q + 1];
                }
                --p.faceCount;
                // The best index follows its entry: if it is 3 and entry 1 goes, it becomes 2. If
                // the best entry itself goes, entry 0 takes over.
                if (p.bestIndex > e) --p.bestIndex;
                else if (p.bestIndex == e || p.bestIndex >= p.faceCount) p.bestIndex = 0;
                break;
            }
        }
    }
    return count;
}

// Applies an offset to placeholder rectangles in two parallel lists, `a` in reference and `b` in
// frame coordinates. Detected faces stay where they are, since their rectangles were measured and
// not derived.
int32_t QTZD_MoveFaceRectByAlignment(_tag_QTZD_ENGINE* engine, _tag_QTZD_FACELIST* a, _tag_QTZD_FACELIST* b,
                                     int32_t dx, int32_t dy, int32_t frame) {
    if (!engine || !ListOk(a) || !ListOk(b)) return 2;
    if (frame < 0 || frame >= engine->frameCount) return 2;
    const uint16_t mark = MarkOf(frame);
    const int32_t negDx = Neg(dx), negDy = Neg(dy);
    for (int32_t k = 0; k < b->count; ++k) {
        _tag_QTZD_FACERECORD& rb = b->records[k];
        if (rb.undetected == mark) {
            QTZD_MoveRect(&rb.rect, negDx, negDy);
        } else if (rb.undetected != 0) {
            const int32_t m = tz_core::FrameOfMark(rb.undetected);
            if (m < frame && m != engine->refIndex) {
                int32_t mdx, mdy;
                FrameOffset(engine, m, &mdx, &mdy);
                // A rectangle that came from frame m goes to the reference by adding m's offset
                // and on to this frame by subtracting this one's. With mdx = 12 and dx = 5, x =
                // 100 becomes 112 and then 107, a move of 7.
                QTZD_MoveRect(&rb.rect, Clamp32(int64_t(mdx) - dx), Clamp32(int64_t(mdy) - dy));
            }
        }
        if (k < a->count && a->records[k].undetected == mark) QTZD_MoveRect(&a->records[k].rect, dx, dy);
    }
    return 0;
}

}  // extern "C"
