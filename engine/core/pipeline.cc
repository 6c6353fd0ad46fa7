// Engine context and the analysis pipeline: set-up, analysis scale, analysis images and
// per-person tables, persons, and teardown.
#include <cstdint>
#include <cstring>

#include "compose/compose.h"
#include "engine/core/core_internal.h"
#include "engine/engine.h"

namespace tz_core {

// Creates the engine, runs the face analysis over a set of frames and tears everything down again.
// QTZD_ProcessFrames checks its input, sends a single frame down a short path, and otherwise
// builds the analysis images once and keeps them for later calls with the same set-up. The person
// tables are released and rebuilt on each run, and ReleasePersons must see the old personCount to
// free the cached masks. Steps return 0 to go on; 2 stands for bad input, 3 for a frame format
// that is not supported, 4 for lack of memory, 5 for no faces, 6 for a cancel and 17 for crowded
// lists that disagree.
void ReleasePersons(_tag_QTZD_ENGINE* e) {
    const MMemMgr m = e->memMgr;
    FreeAndNull(m, e->replaceRects);
    FreeAndNull(m, e->replaceable);
    if (e->maskCache) {
        for (int32_t p = 0; p < e->personCount; ++p) FreeAndNull(m, e->maskCache[p]);
        FreeAndNull(m, e->maskCache);
    }
    FreeAndNull(m, e->cachedMaskRects);
    FreeAndNull(m, e->dirtyRects);
    FreeAndNull(m, e->choice);
    if (e->persons) {
        // The contents go first, because the struct holds the only pointers to them.
        QTZD_FreeReplaceFaceInfo(e, e->persons);
        FreeAndNull(m, e->persons);
    }
    if (e->faceInfo) {
        QTZD_FreeFaceInfo(e, e->faceInfo);
        FreeAndNull(m, e->faceInfo);
    }
    e->personCount = 0;
    e->resultReady = 0;
}

}  // namespace tz_core

namespace {

using namespace tz_core;

bool SupportedFrameFormat(uint32_t f) {
    return f == KETH_FORMAT_I420 || f == KETH_FORMAT_I422 || f == KETH_FORMAT_NV12 || f == KETH_FORMAT_NV21;
}

// Alignment kit codes are negative: out of memory is 4, anything else a bad input.
int32_t AlignCode(uint32_t rc) {
    const int32_t s = int32_t(rc);
    if (s < 0) return s == -3 ? 4 : 2;
    return s;
}

// The analysis downscale and its base-2 logarithm.
int32_t Ratio(const _tag_QTZD_IMAGESET* set, int32_t* shiftOut) {
    if (set->useGivenScale) {
        // The blend needs a power of two and the resampler goes up to 8.
        const int32_t g = set->givenScale < 1 ? 1 : set->givenScale;
        int32_t s;
        switch (g) {
            case 1: s = 0; break;
            case 2: s = 1; break;
            case 4: s = 2; break;
            case 8: s = 3; break;
            // A given scale that is not 1, 2, 4 or 8, such as 3 or 16, falls back to 2.
            default: s = 1; break;
        }
        *shiftOut = s;
        return 1 << s;
    }
    // Halving once less than needed to reach 450 keeps the long side above 450. For 4000 pixels
    // the sizes run 2000, 1000, 500, 250, so k = 4, s = 3 and the scale is 8, giving 500.
    const int32_t k = QTZD_ShiftSize(set->images[0]->width, set->images[0]->height, 450);
    int32_t s = k - 1;
    if (s < 0) s = 0;
    if (s > 3) s = 3;  // the resampler writes nothing past 8
    *shiftOut = s;
    return 1 << s;
}

constexpr int32_t kMaxListFaces = 50;

// The checks made before anything is touched: 0 when the call may go on.
int32_t CheckArguments(const _tag_QTZD_ENGINE* e, const _tag_QTZD_IMAGESET* set, int32_t ref,
                       const _tag_QTZD_FACEINFO* lists, int32_t maxFaces) {
    const int32_t n = set->count;
    // The first image must exist even if it is not the reference, because the analysis scale and
    // size are taken from it.
    if (!set->images || !set->images[0]) return 2;
    if (ref < 0 || ref >= n || !set->images[ref]) return 2;
    if (!lists || lists->count != n || !lists->lists) return 2;
    for (int32_t f = 0; f < n; ++f) {
        const _tag_QTZD_FACELIST& l = lists->lists[f];
        if (l.count < 0 || l.count > kMaxListFaces || (l.count > 0 && !l.records)) return 2;
    }
    if (maxFaces < 1 || maxFaces > kMaxListFaces) return 2;
    const __tag_KETH_OFFSCREEN* r = set->images[ref];
    if (r->width < 1 || r->height < 1) return 2;
    if (!SupportedFrameFormat(r->format)) return 3;
    for (int32_t f = 0; f < n; ++f) {
        const __tag_KETH_OFFSCREEN* im = set->images[f];
        // A null image is allowed and stands for a missing frame; those present must agree with
        // the reference.
        if (im && (im->width != r->width || im->height != r->height || im->format != r->format)) return 2;
    }
    int32_t shift = 0;
    const int32_t d = Ratio(set, &shift);
    const int32_t w0 = set->images[0]->width, h0 = set->images[0]->height;
    // This is the rounding of QTZD_CreateKesmaraForImage, tested in advance. With d = 8 a width of
    // 20 gives 16 / 8 = 2 and passes, while 15 gives 0 and is refused.
    if ((2 * d * (w0 / (2 * d))) / d < 2 || (2 * d * (h0 / (2 * d))) / d < 2) return 2;
    // Analysis images kept from an earlier call fit only the same frame count, reference, size and
    // format.
    if (e->analysisReady &&
        (e->frameCount != n || e->refIndex != ref || e->width != r->width || e->height != r->height ||
         e->frameFormat != r->format))
        return 2;
    return 0;
}

// Makes the person table straight from the caller's list, without matching or analysis images.
// Each person has one candidate, its face in that frame, so one entry per array is enough.
int32_t SingleFramePath(_tag_QTZD_ENGINE* e, _tag_QTZD_IMAGESET* set, int32_t ref, _tag_QTZD_FACEINFO* lists) {
    const _tag_QTZD_FACELIST& l = lists->lists[ref];
    if (l.count < 1) return 5;
    // The old persons are released only after the check above, so a call without faces leaves them
    // in place.
    ReleasePersons(e);
    const MMemMgr m = e->memMgr;
    e->persons = static_cast<_tag_QTZD_REPLACEMULTIFACEINFO*>(AllocZeroArray(m, 1, sizeof(*e->persons)));
    if (!e->persons) return 4;
    e->choice = static_cast<int32_t*>(AllocArray(m, uint64_t(l.count), sizeof(int32_t)));
    if (!e->choice) {
        FreeAndNull(m, e->persons);
        return 4;
    }
    if (QTZD_CreateReplaceFaceInfo(e, e->persons, 1, l.count) != 0) {
        FreeAndNull(m, e->persons);
        FreeAndNull(m, e->choice);
        return 4;
    }
    e->personCount = l.count;
    e->persons->count = l.count;
    for (int32_t i = 0; i < l.count; ++i) {
        // -1 means that no other frame is chosen for this person.
        e->choice[i] = -1;
        _tag_QTZD_REPLACEFACEINFO& p = e->persons->records[i];
        p.refFace = p.curFace = p.faces[0] = l.records[i];
        p.frameIndex[0] = ref;
        p.faceCount = 1;
        p.bestIndex = 0;
    }
    // Kept so that the result operations recognise a one-frame engine and its picture.
    e->frameCount = 1;
    e->refIndex = ref;
    e->width = set->images[ref]->width;
    e->height = set->images[ref]->height;
    e->frameFormat = set->images[ref]->format;
    e->resultReady = 0;
    return 0;
}

// Relays the call-back and remembers a cancel, so that steps which do not stop on it
// themselves still end the pipeline with 6.
class ProgressGuard {
public:
    explicit ProgressGuard(_tag_QTZD_ENGINE* e) : e_(e), fn_(e->progressFn), user_(e->progressUser) {
        if (fn_) {
            e->progressFn = Relay;
            // The engine now points at this object, so the guard has to stay in place until its
            // destructor puts the caller's function back.
            e->progressUser = this;
        }
    }
    ~ProgressGuard() {
        e_->progressFn = fn_;
        e_->progressUser = user_;
    }
    ProgressGuard(const ProgressGuard&) = delete;
    ProgressGuard& operator=(const ProgressGuard&) = delete;
    bool cancelled() const { return cancelled_; }

private:
    static int32_t Relay(int32_t value, void* user) {
        auto* g = static_cast<ProgressGuard*>(user);
        const int32_t answer = g->fn_(value, g->user_);
        // The answer is passed on unchanged as well, so steps that do stop on 6 still see it.
        if (answer == 6) g->cancelled_ = true;
        return answer;
    }
    _tag_QTZD_ENGINE* e_;
    QTZD_ProgressFn fn_;
    void* user_;
    bool cancelled_ = false;
};

int32_t SetUpAnalysis(_tag_QTZD_ENGINE* e, _tag_QTZD_IMAGESET* set, int32_t ref, int32_t maxFaces) {
    // A one-frame run before leaves persons sized for that frame.
    ReleasePersons(e);
    ReleaseAnalysis(e);
    int32_t rc = ReportValue(e, 0);
    if (rc) return rc;
    e->resultReady = 0;
    e->maxFaces = maxFaces;
    e->frameCount = set->count;
    e->refIndex = ref;
    // This must come before the buffers are made, since their size depends on the downscale. It
    // also sets engine->shift.
    e->downscale = QTZD_GetWholeSmallRatio(e, set);
    const __tag_KETH_OFFSCREEN* r = set->images[ref];
    e->width = r->width;
    e->height = r->height;
    e->frameFormat = r->format;
    rc = QTZD_CreateKesmaraForImage(e, set);
    if (rc == 0) rc = AlignCode(QTZD_InitKESMARAFromImage(e, r, nullptr));
    // A frame the caller could not give keeps no alignment record: offset (0, 0), no faces.
    for (int32_t f = 0; rc == 0 && f < set->count; ++f)
        if (!set->images[f] && e->blockOffsets[f]) QTZD_FreeBlockOffset(&e->blockOffsets[f], e->memMgr);
    if (rc == 0) rc = Report(e, 1);
    if (rc != 0) {
        // Buffers from a failed set-up are all released, so the next call starts afresh.
        ReleaseAnalysis(e);
        return rc;
    }
    e->analysisReady = 1;
    return 0;
}

}  // namespace

extern "C" {

// Creates the engine inside the memory block of the configuration, with its own struct as the
// first allocation made here. `*engine` is null after any failure.
int32_t QTZD_Init(_tag_QTZD_ENGINE** engine, const _tag_QTZD_INITCONFIG* config) {
    if (!engine) return 2;
    *engine = nullptr;
    if (!config) return 2;
    const MMemMgr m = MMemMgrCreate(config->memBlock, config->memSize);
    auto* e = static_cast<_tag_QTZD_ENGINE*>(MMemAlloc(m, sizeof(_tag_QTZD_ENGINE)));
    if (!e) return 4;
    std::memset(e, 0, sizeof(*e));
    e->memMgr = m;
    // From 20480000 bytes up the engine creates and frees the result image itself.
    e->ownsResult = config->memSize > 20479999u ? 1 : 0;
    e->maxFaces = 30;
    e->progressFn = config->progressFn;
    e->progressUser = config->progressUser;
    *engine = e;
    return 0;
}

int32_t QTZD_UnInit(_tag_QTZD_ENGINE** engine) {
    if (!engine || !*engine) return 0;
    _tag_QTZD_ENGINE* e = *engine;
    // The manager handle is copied out because the engine struct that holds it is freed before the
    // end.
    const MMemMgr m = e->memMgr;
    // A result image the engine does not own is only forgotten, not freed.
    if (e->ownsResult && e->resultImage) QTZDFreeImage_YIG(&e->resultImage, m);
    e->resultImage = nullptr;
    if (e->stripImage) QTZDFreeImage_YIG(&e->stripImage, m);
    ReleasePersons(e);
    ReleaseAnalysis(e);
    MMemFree(m, e);
    *engine = nullptr;
    return 0;
}

int32_t QTZD_FaceDetect(void) { return 0; }

// Counts how often the longer side must be halved to be no larger than `limit`. 1920 with a limit
// of 450 goes 960, 480, 240 and gives 3. A negative limit counts as 0, and the loop still ends
// because the shifted value reaches 0.
int32_t QTZD_ShiftSize(int32_t width, int32_t height, int32_t limit) {
    uint32_t m = uint32_t(width > height ? width : height);
    // Only when both sides are negative is the larger one negative, which would turn into a huge
    // unsigned number.
    if (width < 0 && height < 0) return 0;
    if (limit < 0) limit = 0;
    int32_t k = 0;
    while (m > uint32_t(limit)) {
        m >>= 1;
        ++k;
    }
    return k;
}

int32_t QTZD_GetWholeSmallRatio(_tag_QTZD_ENGINE* engine, const _tag_QTZD_IMAGESET* set) {
    if (!engine || !set || !set->images || !set->images[0]) return 1;
    int32_t shift = 0;
    const int32_t d = Ratio(set, &shift);
    engine->shift = shift;
    return d;
}

// Returns 17 when many lists are nearly full and their faces do not agree between frames, and 0
// otherwise. A list is crowded from maxFaces - 1 faces on, and all but two of the lists at most
// may fall short of that. With 5 frames and 3 crowded lists, 12 missing counterparts are enough.
int32_t QTZD_CheckFace(_tag_QTZD_ENGINE*, const _tag_QTZD_IMAGESET*, int32_t, const _tag_QTZD_FACEINFO* lists,
                       int32_t maxFaces) {
    if (!lists || !lists->lists || lists->count < 1) return 0;
    const int32_t n = lists->count;
    int32_t crowded = 0;
    for (int32_t f = 0; f < n; ++f)
        if (int64_t(lists->lists[f].count) >= int64_t(maxFaces) - 1) ++crowded;
    if (crowded == 0 || int64_t(n) - 2 > crowded) return 0;
    auto near = [](int32_t a, int32_t b) {
        const int64_t d = int64_t(a) - int64_t(b);
        // Edges may differ by up to 127 pixels, and all four must fit for two faces to count as
        // the same.
        return d <= 127 && d >= -127;
    };
    int64_t unmatched = 0;
    for (int32_t i = 0; i < n; ++i) {
        const _tag_QTZD_FACELIST& li = lists->lists[i];
        if (!li.records) continue;
        for (int32_t j = 0; j < li.count; ++j) {
            const __tag_rect& a = li.records[j].rect;
            for (int32_t k = 0; k < n; ++k) {
                if (k == i) continue;
                const _tag_QTZD_FACELIST& lk = lists->lists[k];
                bool found = false;
                for (int32_t q = 0; lk.records && q < lk.count && !found; ++q) {
                    const __tag_rect& b = lk.records[q].rect;
                    found = near(a.left, b.left) && near(a.top, b.top) && near(a.right, b.right) &&
                            near(a.bottom, b.bottom);
                }
                // Each other frame counts separately, so a face absent from three frames adds 3.
                if (!found) ++unmatched;
            }
        }
    }
    return unmatched >= 4 * int64_t(crowded) ? 17 : 0;
}

// Makes the buffers that depend on picture size and frame count. Each one is created only if it is
// absent, and a failure leaves the earlier ones for the caller to release.
int32_t QTZD_CreateKesmaraForImage(_tag_QTZD_ENGINE* engine, const _tag_QTZD_IMAGESET* set) {
    if (!engine || !set || !set->images || !set->images[0] || engine->downscale < 1 || engine->frameCount < 1)
        return 2;
    _tag_QTZD_ENGINE* e = engine;
    const MMemMgr m = e->memMgr;
    const int32_t d = e->downscale;
    const int32_t w0 = set->images[0]->width, h0 = set->images[0]->height;
    // Rounding to a multiple of 2 * d makes the analysis size even: a width of 1923 with d = 4
    // becomes 1920 and then 480.
    e->smallWidth = (2 * d * (w0 / (2 * d))) / d;
    e->smallHeight = (2 * d * (h0 / (2 * d))) / d;
    if (e->smallWidth < 2 || e->smallHeight < 2) return 2;
    const uint64_t pixels = uint64_t(e->smallWidth) * uint64_t(e->smallHeight);
    const uint64_t F = uint64_t(e->frameCount);
    if (!e->blockOffsets) {
        e->blockOffsets = static_cast<_tag_QTZD_BLOCKOFFSET**>(AllocZeroArray(m, F, sizeof(void*)));
        if (!e->blockOffsets) return 4;
    }
    if (!e->smallResult) {
        const int32_t rc = QTZDCreateImage_YIG(&e->smallResult, e->smallWidth, e->smallHeight, KETH_FORMAT_I444, m);
        if (rc != 0) return rc;
    }
    if (!e->smallFrames) {
        e->smallFrames = static_cast<__tag_KETH_OFFSCREEN**>(AllocZeroArray(m, F, sizeof(void*)));
        if (!e->smallFrames) return 4;
    }
    for (int32_t f = 0; f < e->frameCount; ++f) {
        if (e->smallFrames[f]) continue;
        const int32_t rc = QTZDCreateImage_YIG(&e->smallFrames[f], e->smallWidth, e->smallHeight, KETH_FORMAT_I444, m);
        if (rc != 0) return rc;
    }
    if (!e->smallMask && !(e->smallMask = static_cast<uint8_t*>(AllocZeroArray(m, pixels, 1)))) return 4;
    if (!e->lumTables) {
        e->lumTables = static_cast<uint8_t**>(AllocZeroArray(m, F, sizeof(void*)));
        if (!e->lumTables) return 4;
    }
    if (!e->lumReady) {
        e->lumReady = static_cast<int32_t*>(AllocZeroArray(m, F, sizeof(int32_t)));
        if (!e->lumReady) return 4;
    }
    if (!e->deltaY && !(e->deltaY = static_cast<int16_t*>(AllocZeroArray(m, pixels, sizeof(int16_t))))) return 4;
    if (!e->bandMap && !(e->bandMap = static_cast<uint8_t*>(AllocZeroArray(m, pixels, 1)))) return 4;
    if (!e->interiorMap && !(e->interiorMap = static_cast<uint8_t*>(AllocZeroArray(m, pixels, 1)))) return 4;
    if (!e->diffMaskCache && !(e->diffMaskCache = static_cast<uint8_t*>(AllocZeroArray(m, pixels, 1)))) return 4;
    if (!e->regionLabel.labelMap) {
        if (!QTZDTRegionLabel_Init(m, &e->regionLabel, 0, 0, e->smallWidth, e->smallHeight, e->smallWidth,
                                   e->smallHeight, 500))
            return 4;
    }
    if (!e->lineBuffer) {
        // The line buffer is sized by the full picture width, not the analysis width.
        e->lineBuffer = static_cast<uint16_t*>(AllocZeroArray(m, uint64_t(w0) * 3, sizeof(uint16_t)));
        if (!e->lineBuffer) return 4;
    }
    return 0;
}

// Makes the tables that depend on the number of persons. The pointers are overwritten without
// being freed, so ReleasePersons must have run and personCount must be set.
int32_t QTZD_CreateKesmaraForFace(_tag_QTZD_ENGINE* engine) {
    if (!engine || engine->frameCount < 1 || engine->personCount < 1) return 2;
    _tag_QTZD_ENGINE* e = engine;
    const MMemMgr m = e->memMgr;
    const uint64_t P = uint64_t(e->personCount), F = uint64_t(e->frameCount);
    auto fail = [&]() {
        FreeAndNull(m, e->replaceRects);
        FreeAndNull(m, e->replaceable);
        FreeAndNull(m, e->maskCache);
        FreeAndNull(m, e->cachedMaskRects);
        FreeAndNull(m, e->dirtyRects);
        FreeAndNull(m, e->choice);
        return 4;
    };
    if (!(e->replaceRects = static_cast<__tag_rect*>(AllocZeroArray(m, F * P, sizeof(__tag_rect))))) return fail();
    if (!(e->replaceable = static_cast<int32_t*>(AllocZeroArray(m, F * P, sizeof(int32_t))))) return fail();
    if (!(e->maskCache = static_cast<uint8_t**>(AllocZeroArray(m, P, sizeof(void*))))) return fail();
    if (!(e->cachedMaskRects = static_cast<__tag_rect*>(AllocZeroArray(m, P, sizeof(__tag_rect))))) return fail();
    if (!(e->dirtyRects = static_cast<__tag_rect*>(AllocZeroArray(m, P, sizeof(__tag_rect))))) return fail();
    if (!(e->choice = static_cast<int32_t*>(AllocArray(m, P, sizeof(int32_t))))) return fail();
    // 0 is a valid frame index, so "nothing chosen" needs -1 and a cleared array would not do.
    for (uint64_t p = 0; p < P; ++p) e->choice[p] = -1;
    // The result and strip images do not depend on the persons, so they are kept from run to run
    // and freed in QTZD_UnInit.
    if (e->ownsResult && !e->resultImage) {
        const int32_t rc = QTZDCreateImage_YIG(&e->resultImage, e->width, e->height, e->frameFormat, m);
        if (rc != 0) {
            fail();
            return rc;
        }
    }
    if (!e->stripImage) {
        const int32_t rc = QTZDCreateImage_YIG(&e->stripImage, e->width, 32, e->frameFormat, m);
        if (rc != 0) {
            fail();
            return rc;
        }
    }
    return Report(e, 1);
}

int32_t QTZD_ProcessFaceInfo(_tag_QTZD_ENGINE* engine, _tag_QTZD_IMAGESET* set, int32_t ref,
                             _tag_QTZD_FACEINFO* lists) {
    if (!engine || !set || ref < 0 || ref >= set->count) return 2;
    _tag_QTZD_ENGINE* e = engine;
    // Without lists nothing is filled in here, and the run goes on only if the engine already has
    // face lists.
    int32_t rc = lists ? QTZD_FaceCopy(e, lists) : QTZD_FaceDetect();
    if (rc != 0) return rc;
    if (!e->faceInfo || !e->faceInfo->lists || e->faceInfo->count <= ref) return 5;
    // All lists have the same persons in the same order after QTZD_FaceCopy, so the reference list
    // gives the number.
    e->personCount = e->faceInfo->lists[ref].count;
    if (e->personCount <= 0) {
        e->personCount = 0;
        return 5;
    }
    if (!e->persons) {
        e->persons = static_cast<_tag_QTZD_REPLACEMULTIFACEINFO*>(AllocZeroArray(e->memMgr, 1, sizeof(*e->persons)));
        if (!e->persons) return 4;
    }
    // A person can take one face from each frame, so set->count entries are enough.
    if (QTZD_CreateReplaceFaceInfo(e, e->persons, set->count, e->personCount) != 0) return 4;
    rc = QTZD_FirstReplaceRef(e, set, ref, e->faceInfo);
    if (rc != 0) return rc;
    return Report(e, 1);
}

int32_t QTZD_ProcessFrames(_tag_QTZD_ENGINE* engine, _tag_QTZD_IMAGESET* set, int32_t ref,
                           _tag_QTZD_FACEINFO* lists, int32_t maxFaces) {
    if (!engine || !set) return 2;
    if (set->count < 1) return 0;
    _tag_QTZD_ENGINE* e = engine;
    int32_t rc = CheckArguments(e, set, ref, lists, maxFaces);
    if (rc != 0) return rc;
    if (QTZD_CheckFace(e, set, ref, lists, maxFaces) == 17) return 17;
    if (set->count == 1) return SingleFramePath(e, set, ref, lists);

    ProgressGuard guard(e);
    // Turns a success into 6 once a cancel was seen; a real error keeps its own code.
    auto step = [&](int32_t code) { return code == 0 && guard.cancelled() ? 6 : code; };
    if (!e->analysisReady) {
        rc = step(SetUpAnalysis(e, set, ref, maxFaces));
        if (rc != 0) {
            // A cancel can arrive although the set-up itself succeeded, and the finished analysis
            // is then released as well.
            if (e->analysisReady) ReleaseAnalysis(e);
            return rc;
        }
    } else {
        // A later call starts its persons afresh over the same analysis images.
        ReleasePersons(e);
        e->maxFaces = maxFaces;
        rc = step(ReportValue(e, 0));
        if (rc != 0) return rc;
    }
    const int32_t h = (set->count + 1) / 2;
    // With 5 frames h is 3: reference 1 gives a split of 3, reference 4 gives 2. Either way two of
    // the other frames lie below the split and two from it on.
    e->split = ref >= h ? h - 1 : h;

    rc = step(QTZD_SmileAndBlinkDetect(e, set, lists));
    if (rc == 0) rc = step(QTZD_GetFaceBlurInfo(e, set, lists));
    // The alignment comes before the faces are matched, because QTZD_FaceCopy reads the frame
    // offsets. The person tables follow the matching, which sets personCount.
    if (rc == 0) rc = step(AlignCode(QTZD_CalAlignmentInfoFromImage(e, set, ref, lists, maxFaces)));
    if (rc == 0) rc = step(QTZD_ProcessFaceInfo(e, set, ref, lists));
    if (rc == 0) rc = step(QTZD_CreateKesmaraForFace(e));
    if (rc == 0) rc = step(QTZD_CalFaceReplacedInfoFromImage(e, set, ref, lists, maxFaces));
    for (int32_t f = 0; rc == 0 && f < set->count; ++f)
        if (f != ref) rc = step(QTZD_GetRefReplaceFace(e, f));
    // 100 is reported only after all steps have succeeded, and a cancel given in answer to it
    // still makes the call return 6.
    if (rc == 0) rc = step(ReportValue(e, 100));
    return rc;
}

}  // extern "C"
