// Face scores: eye and smile values from the classifiers, skin sharpness measured on the
// face's skin pixels, and the face-against-face choice that keeps each person's best face.
#include <stdint.h>

#include <algorithm>

#include "compose/compose.h"
#include "engine/core/core.h"
#include "engine/engine.h"
#include "smileblink/smileblink.h"

namespace {

using tz_core::Clamp32;
using tz_core::Detected;

// Rounds toward minus infinity, where plain division would truncate toward zero. For -5 it gives
// -((5 + 3) / 4) = -2, not -1, so box edges left of or above the picture round the same way as
// those inside it.
int64_t FloorQuarter(int64_t v) { return v >= 0 ? v / 4 : -((-v + 3) / 4); }

// Luma and chroma access of the formats the skin measures read. Chroma positions past the
// subsampled planes (odd widths and heights) take the last column or row.
class SkinPlanes {
public:
    // Any rejected picture leaves ok_ false, and most also leave img_ null. Test ok() before
    // calling any other method, since those read through img_ without a check.
    explicit SkinPlanes(const __tag_KETH_OFFSCREEN* img) {
        if (!img || img->width < 1 || img->height < 1 || !img->plane[0] || img->pitch[0] < img->width) return;
        const int32_t w = img->width, h = img->height;
        switch (img->format) {
            case KETH_FORMAT_NV12:
            case KETH_FORMAT_NV21:
                interleaved_ = true;
                cw_ = w / 2;
                ch_ = h / 2;
                // A chroma row holds cw_ pairs of two bytes. A width of 5 gives cw_ = 2 and needs
                // a pitch of at least 4.
                ok_ = img->plane[1] && img->pitch[1] >= 2 * cw_;
                break;
            case KETH_FORMAT_I420:
            case KETH_FORMAT_I422:
                cw_ = w / 2;
                ch_ = img->format == KETH_FORMAT_I420 ? h / 2 : h;
                ok_ = img->plane[1] && img->plane[2] && img->pitch[1] >= cw_ && img->pitch[2] >= cw_;
                break;
            default:
                return;
        }
        // A picture one pixel wide or high has no whole chroma sample. Refusing it here keeps the
        // clamps to cw_ - 1 and ch_ - 1 in Chroma from going to -1.
        ok_ = ok_ && cw_ > 0 && ch_ > 0;
        img_ = img;
    }
    bool ok() const { return ok_; }
    int32_t width() const { return img_->width; }
    int32_t height() const { return img_->height; }
    int32_t Y(int32_t x, int32_t y) const { return img_->plane[0][int64_t(y) * img_->pitch[0] + x]; }
    // The chroma pair of sample x of a row whose samples start at l.
    void Chroma(int32_t l, int32_t x, int32_t y, int32_t* c1, int32_t* c2) const {
        if (interleaved_) {
            // Pairs are counted from the left edge of the box, not from the picture's even
            // columns. With l = 5, samples 5 and 6 share pair 2 and sample 7 starts pair 3. The
            // planar branch below yields the same column for the same l and x.
            const int64_t pair = std::min<int64_t>(((int64_t(l) & ~int64_t(1)) + (x - l)) / 2, cw_ - 1);
            const uint8_t* row = img_->plane[1] + int64_t(std::min(y >> 1, ch_ - 1)) * img_->pitch[1];
            *c1 = row[2 * pair];
            *c2 = row[2 * pair + 1];
            return;
        }
        const int64_t col = std::min<int64_t>((l >> 1) + (x - l) / 2, cw_ - 1);
        // Only I420 halves the rows; I422 has one chroma row per luma row. For an I420 height of
        // 5, ch_ is 2, so luma row 4 maps to 2 and is clamped to row 1.
        const int32_t row = std::min(img_->format == KETH_FORMAT_I420 ? y >> 1 : y, ch_ - 1);
        *c1 = img_->plane[1][int64_t(row) * img_->pitch[1] + col];
        *c2 = img_->plane[2][int64_t(row) * img_->pitch[2] + col];
    }

private:
    // Borrowed, never freed here: the picture must outlive this object.
    const __tag_KETH_OFFSCREEN* img_ = nullptr;
    bool ok_ = false;
    bool interleaved_ = false;
    int32_t cw_ = 0, ch_ = 0;
};

// The box cut to the picture; false when nothing is left.
bool ClipBox(const SkinPlanes& s, int32_t* l, int32_t* t, int32_t* r, int32_t* b) {
    *l = std::max(*l, 0);
    *t = std::max(*t, 0);
    *r = std::min(*r, s.width());
    *b = std::min(*b, s.height());
    return *r > *l && *b > *t;
}

// Requires exactly one list per frame, so one index serves both arrays. Single image pointers are
// not tested; the loops over frames deal with a NULL entry themselves.
bool ListsOk(const _tag_QTZD_IMAGESET* set, const _tag_QTZD_FACEINFO* lists) {
    if (!set || !set->images || !lists || !lists->lists || lists->count != set->count || set->count < 1) return false;
    for (int32_t f = 0; f < lists->count; ++f) {
        const _tag_QTZD_FACELIST& l = lists->lists[f];
        // The upper limit matters for memory: RunClassifier keeps a stack array of
        // QTZD_MAX_LIST_FACES indices and fills it without a further check.
        if (l.count < 0 || l.count > QTZD_MAX_LIST_FACES || (l.count > 0 && !l.records)) return false;
    }
    return true;
}

bool ClassifierOrient(int32_t o) { return o >= FACE_ORIENT_0 && o <= FACE_ORIENT_PROFILE; }

// Compile-time adapter for RunClassifier. Field and Done return references, so the shared loop can
// both read and write the score and the done flag it is working for. SmilePass must offer the same
// set of names.
struct BlinkPass {
    using Engine = WEKU_ENGINE;
    using Result = WEKU_BLINKRESULT;
    static int32_t Init(MMemMgr m, Engine* h) { return WEKU_InitBlinkEngine(m, h); }
    static int32_t Detect(Engine h, const __tag_KETH_OFFSCREEN* img, const YOVRI_FACEINPUT* in, Result* out) {
        return WEKU_BlinkDetect(h, img, in, out, nullptr, nullptr);
    }
    static void Uninit(Engine h) {
        if (h) WEKU_UninitBlinkEngine(h);
    }
    static int32_t Answered(const Result& r) { return r.nEvaluated; }
    static uint32_t& Field(_tag_QTZD_FACERECORD& f) { return f.eyes; }
    static int32_t& Done(_tag_QTZD_ENGINE* e) { return e->blinkDone; }
};

struct SmilePass {
    using Engine = WEQN_ENGINE;
    using Result = WEQN_SMILERESULT;
    static int32_t Init(MMemMgr m, Engine* h) {
        const WEQN_INITCONFIG config{12, 1, 1};
        return WEQN_InitSmileEngine(m, h, &config);
    }
    static int32_t Detect(Engine h, const __tag_KETH_OFFSCREEN* img, const YOVRI_FACEINPUT* in, Result* out) {
        return WEQN_SmileDetect_STATICIMG(h, img, in, out, nullptr, nullptr);
    }
    static void Uninit(Engine h) {
        if (h) WEQN_UninitSmileEngine(h);
    }
    static int32_t Answered(const Result& r) { return r.nHits; }
    static uint32_t& Field(_tag_QTZD_FACERECORD& f) { return f.smile; }
    static int32_t& Done(_tag_QTZD_ENGINE* e) { return e->smileDone; }
};

// One classifier over every frame with faces. The engine and the face input are released
// on every way out.
template <typename Pass>
int32_t RunClassifier(_tag_QTZD_ENGINE* e, const _tag_QTZD_IMAGESET* set, _tag_QTZD_FACEINFO* lists) {
    // A finished pass is not repeated on this engine, even if other lists are passed in; the
    // stored scores stay as they are.
    if (Pass::Done(e)) return 0;
    typename Pass::Engine handle = nullptr;
    // An engine that does not start leaves every value 0: its detect calls are refused.
    Pass::Init(e->memMgr, &handle);
    int32_t rc = 0;
    for (int32_t f = 0; f < lists->count && rc == 0; ++f) {
        _tag_QTZD_FACELIST& l = lists->lists[f];
        // Frames without faces also skip the progress step at the end of the loop body.
        if (l.count <= 0) continue;
        int32_t* rects = static_cast<int32_t*>(MMemAlloc(e->memMgr, uint32_t(l.count) * 16u));
        int32_t* orients = static_cast<int32_t*>(MMemAlloc(e->memMgr, uint32_t(l.count) * 4u));
        int32_t order[QTZD_MAX_LIST_FACES];
        if (!rects || !orients) {
            rc = 4;
        } else {
            int32_t m = 0;
            for (int32_t j = 0; j < l.count; ++j) {
                // Cleared before anything can fail, so a face that is skipped, or whose frame has
                // no image or no answer, ends with 0 and not an old score.
                Pass::Field(l.records[j]) = 0;
                if (!ClassifierOrient(l.records[j].orient)) continue;
                const __tag_rect& r = l.records[j].rect;
                rects[4 * m] = r.left;
                rects[4 * m + 1] = r.top;
                rects[4 * m + 2] = r.right;
                rects[4 * m + 3] = r.bottom;
                orients[m] = l.records[j].orient;
                // Skipped faces leave no gap in the classifier's input, so order maps each packed
                // position back to its record. If records 0 and 2 of three are accepted, order is
                // {0, 2} and value[1] belongs to record 2.
                order[m++] = j;
            }
            if (m > 0 && set->images[f]) {
                const YOVRI_FACEINPUT input{rects, orients, m};
                typename Pass::Result result{};
                const int32_t r = Pass::Detect(handle, set->images[f], &input, &result);
                // A refused or short answer is not an error: the scores stay 0 and the run goes
                // on. The test count >= m keeps the loop below within the returned values.
                if (r == 0 && Pass::Answered(result) >= 1 && result.value && result.count >= m) {
                    for (int32_t j = 0; j < m; ++j) {
                        const int32_t v = result.value[j];
                        // The record field is unsigned; without this a negative answer would turn
                        // into a huge score and win every comparison.
                        Pass::Field(l.records[order[j]]) = v > 0 ? uint32_t(v) : 0u;
                    }
                }
            }
            if (tz_core::StepProgress(e) == tz_core::kCancel) rc = tz_core::kCancel;
        }
        // Each pointer is tested on its own because one allocation may have succeeded while the
        // other failed.
        if (rects) MMemFree(e->memMgr, rects);
        if (orients) MMemFree(e->memMgr, orients);
    }
    Pass::Uninit(handle);
    // Set only after all frames went through. After a cancel or a failed allocation the next call
    // starts again at frame 0.
    if (rc == 0) Pass::Done(e) = 1;
    return rc;
}

// Upright faces first, quarter turns and upside down next, every other code last.
int32_t OrientClass(int32_t orient) {
    return orient == FACE_ORIENT_0 ? 0 : (orient >= FACE_ORIENT_90 && orient <= FACE_ORIENT_180) ? 1 : 2;
}

// Adds every person's face of frame f (when `usable` allows it) and keeps the best index.
template <typename Usable>
int32_t TakeFaces(_tag_QTZD_ENGINE* e, int32_t f, Usable usable) {
    // Index k means the same person in the reference list, the list of frame f and the person
    // records. Each call appends, with no check for a frame already entered, so a frame is meant
    // to be passed once.
    if (!e || !e->persons || !e->persons->records || !e->faceInfo || !e->faceInfo->lists) return 2;
    const int32_t r = e->refIndex;
    if (f < 0 || f >= e->frameCount || f >= e->faceInfo->count || r < 0 || r >= e->faceInfo->count) return 2;
    _tag_QTZD_REPLACEMULTIFACEINFO& persons = *e->persons;
    e->personCount = persons.count;
    const _tag_QTZD_FACELIST& ref = e->faceInfo->lists[r];
    const _tag_QTZD_FACELIST& cur = e->faceInfo->lists[f];
    // The shortest of the three lists limits the loop, so persons beyond it get no face from this
    // frame.
    const int32_t n = std::min({ref.count, cur.count, persons.count});
    bool any = false;
    for (int32_t k = 0; k < n; ++k) any = any || Detected(cur.records[k]);
    if (ref.count <= 0 || !any) return 0;
    for (int32_t k = 0; k < n; ++k) {
        _tag_QTZD_REPLACEFACEINFO& p = persons.records[k];
        const _tag_QTZD_FACERECORD& face = cur.records[k];
        // Room is one face per frame.
        if (!p.faces || !p.frameIndex || p.faceCount < 0 || p.faceCount >= e->frameCount) continue;
        if (!Detected(face) || !usable(k)) continue;
        const int32_t best = p.bestIndex >= 0 && p.bestIndex < std::max(p.faceCount, 1) ? p.bestIndex : 0;
        // The answer is 1 only for a strictly better face, so on a tie the face entered earlier
        // stays the best.
        const bool better = QTZD_IsBestThanRef(&p.faces[best], &face) == 1;
        p.faces[p.faceCount] = face;
        p.frameIndex[p.faceCount] = f;
        if (better) p.bestIndex = p.faceCount;
        ++p.faceCount;
    }
    return 0;
}

}  // namespace

extern "C" {

// Runs the eye pass before the smile pass. If the smile pass is cancelled, blinkDone is already
// set and a repeated call goes straight on to the smiles.
int32_t QTZD_SmileAndBlinkDetect(_tag_QTZD_ENGINE* engine, const _tag_QTZD_IMAGESET* set, _tag_QTZD_FACEINFO* lists) {
    if (!engine || !ListsOk(set, lists)) return 2;
    const int32_t rc = RunClassifier<BlinkPass>(engine, set, lists);
    if (rc) return rc;
    return RunClassifier<SmilePass>(engine, set, lists);
}

// An unreadable picture or a box wholly outside it still returns 0, with all three averages 0;
// only a missing output pointer returns 2.
int32_t QTZD_SkinAverage(const __tag_KETH_OFFSCREEN* image, int32_t left, int32_t top, int32_t right, int32_t bottom,
                         int32_t* avg0, int32_t* avg1, int32_t* avg2) {
    if (!avg0 || !avg1 || !avg2) return 2;
    *avg0 = *avg1 = *avg2 = 0;
    const SkinPlanes s(image);
    if (!s.ok() || !ClipBox(s, &left, &top, &right, &bottom)) return 0;
    // The averages are rounded half up in integers as (2 * sum + n) / (2 * n). A sum of 7 over 2
    // samples gives 16 / 4 = 4.
    uint64_t sum[3] = {0, 0, 0};
    uint64_t n = 0;
    for (int32_t y = top; y < bottom; y += 2) {
        for (int32_t x = left; x < right; x += 2) {
            int32_t c1, c2;
            s.Chroma(left, x, y, &c1, &c2);
            sum[0] += uint64_t(s.Y(x, y));
            sum[1] += uint64_t(c1);
            sum[2] += uint64_t(c2);
            ++n;
        }
    }
    if (n == 0) return 0;
    *avg0 = int32_t((2 * sum[0] + n) / (2 * n));
    *avg1 = int32_t((2 * sum[1] + n) / (2 * n));
    *avg2 = int32_t((2 * sum[2] + n) / (2 * n));
    return 0;
}

// Works in two passes: the first marks skin pixels in mask, the second averages the squared luma
// gradient over pixels surrounded by skin. The caller provides (right - left + 1) * (bottom - top)
// bytes for the box it passes; their old content does not matter.
int32_t QTZD_SkinBlurMerics(const __tag_KETH_OFFSCREEN* image, uint8_t* mask, int32_t left, int32_t top, int32_t right,
                            int32_t bottom, int32_t avg0, int32_t avg1, int32_t avg2) {
    const SkinPlanes s(image);
    if (!mask || !s.ok() || right < left) return 0;
    // Positions in the caller's mask keep the stride of the box as given.
    const int64_t W = int64_t(right) - left + 1;
    // Saved before ClipBox changes left and top, because mask positions are counted from the box
    // as given.
    const int32_t l0 = left, t0 = top;
    if (!ClipBox(s, &left, &top, &right, &bottom)) return 0;
    auto at = [&](int32_t x, int32_t y) -> uint8_t& { return mask[(int64_t(y) - t0) * W + (int64_t(x) - l0)]; };
    auto skinLuma = [&](int32_t v) { return v - avg0 <= 31 && avg0 - v <= 31; };
    for (int32_t y = top; y < bottom; ++y) {
        // Pixels are marked in pairs sharing one chroma sample. In a box of odd width the last
        // pair writes one column past right, which is why W has an extra column: for 10 to 15, x =
        // 14 also writes column 15, at offset 5 of 6.
        for (int32_t x = left; x < right; x += 2) {
            int32_t c1, c2;
            s.Chroma(left, x, y, &c1, &c2);
            const bool skin = c1 - avg1 <= 7 && avg1 - c1 <= 7 && c2 - avg2 <= 7 && avg2 - c2 <= 7;
            at(x, y) = skin && skinLuma(s.Y(x, y)) ? 255 : 0;
            // The second pixel of a last pair past the picture is not skin.
            const bool second = x + 1 < s.width();
            at(x + 1, y) = skin && second && skinLuma(s.Y(x + 1, y)) ? 255 : 0;
        }
    }
    uint64_t sum = 0, n = 0;
    for (int32_t y = top + 1; y < bottom - 1; y += 2) {
        for (int32_t x = left + 1; x < right - 1; x += 2) {
            // The four neighbours supply the gradient, so all must be skin. This keeps borders to
            // hair, eyes or background from counting as sharpness. A box under three pixels wide
            // or high has no such pixel and yields 0.
            if (!at(x - 1, y) || !at(x + 1, y) || !at(x, y - 1) || !at(x, y + 1)) continue;
            const int64_t gx = s.Y(x - 1, y) - s.Y(x + 1, y);
            const int64_t gy = s.Y(x, y - 1) - s.Y(x, y + 1);
            // Skin luma lies within 31 of avg0, so two neighbours differ by at most 62 and one
            // pixel adds at most 2 * 62 * 62 = 7688.
            sum += uint64_t(gx * gx + gy * gy);
            ++n;
        }
    }
    if (n == 0) return 0;
    return int32_t(std::min<uint64_t>(10000, (2 * sum + n) / (2 * n)));
}

int32_t QTZD_GetFaceBlurInfo(_tag_QTZD_ENGINE* engine, const _tag_QTZD_IMAGESET* set, _tag_QTZD_FACEINFO* lists) {
    if (!engine || !set || !set->images || set->count < 1 || !set->images[0]) return 2;
    // Tested before the lists are checked, so once the measure is done a later call returns 0
    // whatever lists it brings.
    if (engine->sharpnessDone) return 0;
    if (!ListsOk(set, lists)) return 2;
    for (int32_t f = 0; f < lists->count; ++f) {
        const __tag_KETH_OFFSCREEN* img = set->images[f];
        _tag_QTZD_FACELIST& l = lists->lists[f];
        const SkinPlanes planes(img);
        // A NULL image leaves the sharpness of its faces unchanged, while an unreadable format or
        // a box outside the picture sets it to 0.
        for (int32_t j = 0; img && j < l.count; ++j) {
            _tag_QTZD_FACERECORD& face = l.records[j];
            int32_t cl = face.rect.left, ct = face.rect.top, cr = face.rect.right, cb = face.rect.bottom;
            if (!planes.ok() || !ClipBox(planes, &cl, &ct, &cr, &cb)) {
                face.sharpness = 0;
                continue;
            }
            // One byte per pixel plus the spare column that QTZD_SkinBlurMerics writes. Both use
            // the clipped box, so size and stride agree.
            const uint64_t bytes = (uint64_t(cr - cl) + 1) * uint64_t(cb - ct);
            uint8_t* mask = bytes <= UINT32_MAX ? static_cast<uint8_t*>(MMemAlloc(engine->memMgr, uint32_t(bytes)))
                                                : nullptr;
            if (!mask) return 4;
            // These are the unclipped edges, in 64 bits so that 3 * l + r cannot overflow; l hides
            // the face list of the same name. The skin colour comes from the middle half of the
            // face: edges 100 and 200 give 125 and 175.
            const int64_t l = face.rect.left, t = face.rect.top, r = face.rect.right, b = face.rect.bottom;
            int32_t a0, a1, a2;
            QTZD_SkinAverage(img, Clamp32(FloorQuarter(3 * l + r)), Clamp32(FloorQuarter(3 * t + b)),
                             Clamp32(FloorQuarter(3 * r + l)), Clamp32(FloorQuarter(3 * b + t)), &a0, &a1, &a2);
            face.sharpness = uint16_t(QTZD_SkinBlurMerics(img, mask, cl, ct, cr, cb, a0, a1, a2));
            MMemFree(engine->memMgr, mask);
        }
        // A cancel leaves sharpnessDone at 0, so the next call measures every frame again.
        if (tz_core::StepProgress(engine) == tz_core::kCancel) return tz_core::kCancel;
    }
    engine->sharpnessDone = 1;
    return 0;
}

// Returns 1 only when cand beats cur. The first criterion that differs decides, from detection
// through eyes, orientation, hits, confidence and sharpness to smile. Because small sharpness
// differences are passed over, the relation is not transitive, and the winner among several faces
// can depend on the order they are offered.
int32_t QTZD_IsBestThanRef(const _tag_QTZD_FACERECORD* cur, const _tag_QTZD_FACERECORD* cand) {
    if (!cur || !cand) return 0;
    const bool dCur = Detected(*cur), dCand = Detected(*cand);
    if (dCand != dCur) return dCand ? 1 : 0;
    if (cand->eyes != cur->eyes) return cand->eyes > cur->eyes ? 1 : 0;
    const int32_t clsCur = OrientClass(cur->orient), clsCand = OrientClass(cand->orient);
    if (clsCand != clsCur) return clsCand < clsCur ? 1 : 0;
    if (cand->hits != cur->hits) return cand->hits > cur->hits ? 1 : 0;
    if (cand->confidence != cur->confidence) return cand->confidence > cur->confidence ? 1 : 0;
    const int32_t a = cur->sharpness, b = cand->sharpness;
    // Sharpness decides only a clear difference: a tenth of the sharper value, at most 4;
    // equal values leave it to the smile.
    if (a != b && 10 * std::abs(a - b) >= std::min(std::max(a, b), 40)) return b > a ? 1 : 0;
    return cand->smile > cur->smile ? 1 : 0;
}

int32_t QTZD_GetRefReplaceFace(_tag_QTZD_ENGINE* engine, int32_t frame) {
    // The flags were made for personCount persons.
    if (!engine || !engine->replaceable || !engine->persons || engine->persons->count != engine->personCount) return 2;
    const int32_t P = engine->personCount;
    // The flag is looked up only after TakeFaces has checked the frame and limited k to the person
    // count, so the index stays inside the table.
    return TakeFaces(engine, frame, [&](int32_t k) { return engine->replaceable[int64_t(frame) * P + k] != 0; });
}

// Takes every detected face without consulting the replaceable flags; the two offsets are ignored.
int32_t QTZD_GetRefBestFaceDetected(_tag_QTZD_ENGINE* engine, int32_t /*dx*/, int32_t /*dy*/, int32_t frame) {
    return TakeFaces(engine, frame, [](int32_t) { return true; });
}

}  // extern "C"
