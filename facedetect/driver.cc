// The detection driver: the image pyramid, the window scans of the sparse cascades in each
// rotation family, grouping of hits, association into the face list, verification of weak
// faces with the LUT Haar cascades, and the final pass over the hits never grouped.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "facedetect/engine.h"
#include "facedetect/integral.h"

namespace tzfd {

namespace {

constexpr double kInvScaleStep = 0.8333333333333334;  // nearest double to 1/1.2
// The driver's sequences carry no extra header fields, so each is created with the plain Seq
// header size.
constexpr int32_t kSeqHeader = static_cast<int32_t>(sizeof(Seq));
// Every new face is confirmed by the LUT Haar cascade of its pose. Skipping that for faces
// of more than two hits presumes sparse tables far stronger than ours: with them, strongly
// supported false faces get through. (2 here skips it as the original design does.)
constexpr int32_t kUnverifiedHits = INT32_MAX;

// Returns a pointer into the sequence's own storage, not a copy. Callers that clear and refill the
// same sequence therefore copy its candidates to a scratch array first.
inline Candidate* At(const Seq* s, int32_t i) {
    return static_cast<Candidate*>(fpzq_zqGetSeqElem(s, i, nullptr));
}

// A scratch array of candidates on the aligned allocator, freed when it goes out of scope.
template <typename T>
class Scratch {
public:
    // A count of zero or less allocates nothing and leaves get() null, the same as a failed
    // allocation, so callers test the count as well where an empty array is legitimate. No
    // constructors run on the elements: each one has to be written before it is read.
    Scratch(MMemMgr mgr, int32_t n) : mgr_(mgr) {
        if (n > 0) p_ = static_cast<T*>(fpzq_zqAlloc(uint32_t(n) * sizeof(T), mgr));
    }
    ~Scratch() { zqFreeTyped(&p_, mgr_); }
    // Copying is barred because two owners would each free the same block.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    T* get() const { return p_; }
    T& operator[](int32_t i) const { return p_[i]; }

private:
    MMemMgr mgr_;
    T* p_ = nullptr;
};

// Both boxes are taken as squares of their width, and height is not read. That matters because
// FDGroupSeqElement keeps labels in height. The centres may differ by a quarter of the larger
// width on each axis, and the larger width must stay below one and a half times the smaller.
// Widths 40 and 50 can match with centres up to 12 apart; widths 40 and 60 cannot, since 60 < 60
// fails.
int IsSameFaceRect(const void* pa, const void* pb, void*) {
    const Candidate& a = *static_cast<const Candidate*>(pa);
    const Candidate& b = *static_cast<const Candidate*>(pb);
    const int32_t L = a.width > b.width ? a.width : b.width;
    const int32_t m = a.width < b.width ? a.width : b.width;
    const int32_t dx = (a.x + (a.width >> 1)) - (b.x + (b.width >> 1));
    const int32_t dy = (a.y + (a.width >> 1)) - (b.y + (b.width >> 1));
    return std::abs(dx) <= (L >> 2) && std::abs(dy) <= (L >> 2) && L < ((3 * m) >> 1);
}

inline int64_t Area(const Candidate& c) { return int64_t(c.width) * c.height; }

// Boxes that only touch, or do not meet at all, give 0. The product is taken in 64 bits.
int64_t Intersection(const Candidate& a, const Candidate& b) {
    const int32_t x0 = a.x > b.x ? a.x : b.x, y0 = a.y > b.y ? a.y : b.y;
    const int32_t x1 = (a.x + a.width) < (b.x + b.width) ? a.x + a.width : b.x + b.width;
    const int32_t y1 = (a.y + a.height) < (b.y + b.height) ? a.y + a.height : b.y + b.height;
    if (x1 <= x0 || y1 <= y0) return 0;
    return int64_t(x1 - x0) * (y1 - y0);
}

// Works directly on the engine and face list behind the handle and copies neither, so the handle's
// two pointers must be non-null and outlive the object. What the driver itself holds is the window
// limits of the current level and whether a live face has been seen.
class Driver {
public:
    Driver(MMemMgr mgr, EngineHandle* h, ZVK_PROGRESS progress, uintptr_t user)
        : mgr_(mgr), e_(*h->engine), faces_(*h->faces), progress_(progress), user_(user) {}

    int32_t Run();
    // Association and output of the candidates in group (family f).
    void Associate(Seq* group, int32_t family);

private:
    bool Push(Seq* s, const Candidate& c) { return fpzq_zqSeqPush(s, &c, mgr_) != nullptr; }
    int32_t Rounds() const;
    void UpdateMaxFaceFactor();
    void PrepareLevel();
    void BuildWindowList(int32_t list);
    void ComputeInvDev(int32_t list);
    void RebuildFoundFaces();
    bool InsideFoundFace(uint32_t position) const;
    void SmallScan(int32_t model, int32_t family);
    void LargeScan(int32_t model, int32_t family);
    void RecordHit(int32_t model, int32_t family, const zqSparseWindow& w, int32_t conf,
                   const zqSparseWindow* next, bool probe);
    void Group(Seq* hits, int32_t family);
    void Associate(int32_t family) { Associate(e_.groupSeq[family - 1], family); }
    void Verify(int32_t family);
    bool VerifyFace(int32_t index, int32_t family);
    void FinalPass(int32_t family);
    // Copies the candidates of seq into all and marks those whose centre lies inside the
    // expanded rectangle of a live face.
    void CopyAndMarkNearFaces(Seq* seq, int32_t family, Candidate* all, bool* marked);
    void CompactFaces();
    void ExpandFaceRect(int32_t i, int32_t family, int32_t* l, int32_t* t, int32_t* r,
                        int32_t* b) const;
    // Overlap classes, one representative per class, and nested ones dropped (association
    // steps 4 to 6); answers the number of representatives written to reps.
    int32_t Representatives(Candidate* cands, int32_t n, int32_t family, int32_t overlapNum,
                            Candidate* reps);
    void Output(Candidate* reps, int32_t n, bool* eligible, bool setVerified);
    void ReportProgress();
    bool AnyLive() const;
    void ReleaseSequences();
    int32_t SurvivorBase(int32_t family, int32_t model) const;
    zqSparseWindow* List(int32_t i) const { return e_.windowList[i]; }

    MMemMgr mgr_;
    Engine& e_;
    FaceList& faces_;
    ZVK_PROGRESS progress_;
    uintptr_t user_;
    // Last window start on each axis of the current level, inclusive. Run sets them after
    // PrepareLevel, and a negative value means the level is smaller than one 20-pixel window.
    int32_t xEnd_ = 0, yEnd_ = 0;
    bool seenLive_ = false;
};

// Number of rotation families tried per level while no family is locked: modes 8 and 2 go through
// families 1 to 4 and 1 to 3, the others stay with the one family Run picked.
int32_t Driver::Rounds() const {
    switch (e_.orientationMode) {
        case 8: return 4;
        case 2: return 3;
        default: return 1;
    }
}

void Driver::UpdateMaxFaceFactor() {
    for (int32_t i = 0; i < faces_.count; ++i) {
        const int32_t w = faces_.rects[i].right + 1 - faces_.rects[i].left;
        if (w > e_.widestFace) {
            e_.widestFace = w;
            const double m = static_cast<double>(static_cast<float>(w * 0.4 * 0.05));
            if (m > e_.minScale) e_.minScale = m;
        }
    }
}

// Builds everything the scans of one level read. The order is fixed: the zoom fills plane 0, the
// border is added in place, the integral image is taken over the bordered size, and the three
// coarser planes are derived from that integral.
void Driver::PrepareLevel() {
    const double scale = e_.currentScale;
    e_.currentFactor = static_cast<float>(scale);
    const int32_t side = e_.planes[0]->width;
    int32_t sw = static_cast<int32_t>(e_.workWidth / scale);
    int32_t sh = static_cast<int32_t>(e_.workHeight / scale);
    // A level never outgrows the planes (the border included).
    if (sw > side) sw = side;
    if (sh > side) sh = side;
    e_.scaledWidth = sw;
    e_.scaledHeight = sh;
    // The scans map coordinates with this 10-bit fixed-point scale, while the zoom uses the float
    // factor. A scale of 2.0 becomes 2048.
    e_.scaleQ10 = static_cast<int32_t>(scale * 1024);
    ZoomFDAndToGray_YUV422(&e_, &faces_, 0);
    e_.bordered = 0;
    // A small level gets a margin so that windows can also start outside the picture. From here on
    // scaledWidth and scaledHeight include the margin, and whatever maps a window back to the
    // picture has to subtract kBorder when bordered is set.
    if ((sw <= kSmallLevel || sh <= kSmallLevel) && sw + 2 * kBorder <= side &&
        sh + 2 * kBorder <= side) {
        BorderSmallImage(e_.planes[0]->data, e_.planes[0]->step, sw, sh);
        e_.scaledWidth = sw + 2 * kBorder;
        e_.scaledHeight = sh + 2 * kBorder;
        e_.bordered = 1;
    }
    const int32_t w = e_.scaledWidth, h = e_.scaledHeight;
    // The squared sums are left out when altScaleFlag is set, because SmallScan then evaluates
    // windows carried from the level before, which bring their invDev with them.
    izqIntegralImage_8u16u_32s_C1R_Sparse_32shift(
        e_.planes[0]->data, e_.planes[0]->step, reinterpret_cast<uint16_t*>(e_.shortSum->data),
        e_.shortSum->step, e_.altScaleFlag ? nullptr : reinterpret_cast<uint32_t*>(e_.sqSum->data),
        e_.sqSum->step, w, h);
    for (int32_t L = 1; L <= 3; ++L)
        fpzq_ComputeimgpyramidbasedonIntegral(e_.planes[L], e_.shortSum, w, h, L, 0, 0);
}

// Lists the windows whose centre falls on a skin pixel. Row by row, left to right, it yields
// ascending positions, and the scans depend on that order when they compare a window with its
// neighbour.
void Driver::BuildWindowList(int32_t list) {
    // Step in 1/1024 pixel. Above a scale of about 1.8 windows start at every pixel; below it the
    // step is 1.5 pixels, which after rounding gives columns 0, 2, 3, 5, 6 and so on.
    const int32_t step = e_.scaleQ10 > 1843 ? 1024 : 1536;
    const int32_t Q = e_.scaleQ10;
    const ImageHeader* map = e_.skinMap;
    const int32_t mapW = e_.workWidth >> 1, mapH = e_.workHeight >> 1;
    const int32_t off = e_.bordered ? kBorder : 0;
    zqSparseWindow* out = List(list);
    const int32_t cap = e_.windowCapacity[list];
    int32_t n = 0;
    for (int32_t yq = 0; yq <= yEnd_ * 1024; yq += step) {
        const int32_t y = (yq + 512) >> 10;
        // On a bordered level the window's centre must lie on the picture itself, not in the
        // margin. This ends the loop at the far edge; a centre in the near margin gives a negative
        // row or column and is skipped below.
        if (e_.bordered && y + 10 >= e_.scaledHeight - kBorder) break;
        // The skin map has half the working image's resolution, hence a shift of 11 and not 10.
        // With Q = 2048 and no border, the window at y = 30 has its centre at 40, which is row 80
        // of the working image and row 40 of the map.
        const int32_t row = (Q * (y - off + 10)) >> 11;
        for (int32_t xq = 0; xq <= xEnd_ * 1024; xq += step) {
            const int32_t x = (xq + 512) >> 10;
            if (e_.bordered && x + 10 >= e_.scaledWidth - kBorder) break;
            // The two terms are shifted separately, so the column can come out one lower than the
            // row formula would give. With Q = 1843 and x = 1 it is 8 + 0 = 8, whereas y = 1 gives
            // row 9.
            const int32_t col = ((Q * 10) >> 11) + ((Q * (x - off)) >> 11);
            if (row < 0 || row >= mapH || col < 0 || col >= mapW) continue;
            if (map->data[size_t(row) * map->step + col] != 1) continue;
            if (n == cap) goto done;  // the list is full: no more windows at this level
            // Row and column are packed into one number, so the right neighbour is position + 1
            // and the one below is position + kSumRow. invDev stays 0 until ComputeInvDev fills
            // it.
            out[n++] = {uint32_t(y) * kSumRow + uint32_t(x), 0};
        }
    }
done:
    e_.windowCount[list] = n;
}

// Every model's cascade is pointed at the level's images, but the deviations are computed once,
// through model 0: all models scan the same list and share the value stored with each window.
void Driver::ComputeInvDev(int32_t list) {
    for (int32_t m = 0; m < kModels; ++m) zqSetImagesForSparseClassifierCascade(e_.sparse[m], 1.0);
    fpzq_ComputeSparseInvVar_32shift(e_.sparse[0], kScaleCount - 1, List(list), e_.windowCount[list]);
}

// Converts the live faces from working-image to level coordinates so that the scans can leave out
// windows already explained by a face. At factor 2, k is 512, and a face from 100 to 159 becomes x
// = 50 with width 30.
void Driver::RebuildFoundFaces() {
    fpzq_zqClearSeq(e_.foundSeq);
    const int32_t k = static_cast<int32_t>(1024 / e_.currentFactor);
    for (int32_t i = 0; i < faces_.count; ++i) {
        if (!faces_.live[i]) continue;
        const __tag_rect& r = faces_.rects[i];
        Candidate c{0, 0, (r.left * k) >> 10, (r.top * k) >> 10, ((r.right - r.left + 1) * k) >> 10,
                    ((r.bottom - r.top + 1) * k) >> 10, 0};
        Push(e_.foundSeq, c);
    }
}

// Tests the centre of the 20-pixel window, strictly inside the face box on each side. It reads
// foundSeq, so RebuildFoundFaces must have run for the current level.
bool Driver::InsideFoundFace(uint32_t p) const {
    const int32_t cx = int32_t(p & kSumRowMask) + 10, cy = int32_t(p >> kSumRowShift) + 10;
    for (int32_t i = 0; i < e_.foundSeq->total; ++i) {
        const Candidate& f = *At(e_.foundSeq, i);
        if (cx > f.x && cx < f.x + f.width && cy > f.y && cy < f.y + f.height) return true;
    }
    return false;
}

// List 0 holds the level's windows first and then one block of survivors per family and model, in
// that order. The counters are the block lengths, so a block starts at the sum of all before it:
// 500 windows and counters of 7 and 3 put model 2 of family 1 at 510. Blocks must be filled in
// this order, since a counter changed later would move every block behind it.
int32_t Driver::SurvivorBase(int32_t family, int32_t model) const {
    int32_t base = e_.windowCount[0];
    for (int32_t f = 0; f < 4; ++f)
        for (int32_t m = 0; m < kModels; ++m) {
            if (f == family - 1 && m == model) return base;
            base += e_.counters[f][m];
        }
    return base;
}

// Maps a passing window back to the working image and stores it as a one-hit square. At Q = 2048 a
// window at x = 30 becomes x = 60 with size 40. The pose code is 16 * family + model, which Group
// and the later steps take apart again.
void Driver::RecordHit(int32_t model, int32_t family, const zqSparseWindow& w, int32_t conf,
                       const zqSparseWindow* next, bool probe) {
    int32_t x = int32_t(w.position & kSumRowMask), y = int32_t(w.position >> kSumRowShift);
    const int32_t wx = x, wy = y;
    if (e_.bordered) {
        x -= kBorder;
        y -= kBorder;
    }
    const int32_t Q = e_.scaleQ10;
    int32_t size = (Q * 20 + 512) >> 10;
    int32_t x0 = (Q * x + 512) >> 10, y0 = (Q * y + 512) >> 10;
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    int32_t bw = size, bh = size;
    // A box running past the right or bottom edge is cut, and the shorter side is then used for
    // both so that it stays square. With a working width of 90, the box at 60 of size 40 shrinks
    // to 30.
    if (x0 + bw > e_.workWidth) bw = e_.workWidth - x0;
    if (y0 + bh > e_.workHeight) bh = e_.workHeight - y0;
    size = bw < bh ? bw : bh;
    // Boxes cut to less than 20 pixels are not recorded, though their neighbours may still be
    // probed.
    if (size >= 20) Push(e_.hitSeq[model], Candidate{conf, 16 * family + model, x0, y0, size, size, 1});
    // Probed neighbours are recorded with probe false, which limits the recursion to one step.
    if (!probe) return;
    // One neighbour is probed with the full cascade: right, else (or failing that) down.
    const zqSparseCascade* c = e_.sparse[model];
    bool passed = false;
    // The right neighbour is left out when it is the next entry of the caller's list, because the
    // caller's loop evaluates it anyway and it would be recorded twice. The probe reuses this
    // window's invDev instead of computing one for the neighbour.
    if (wx + 1 <= xEnd_ && !(next && next->position == w.position + 1)) {
        zqSparseWindow r{w.position + 1, w.invDev};
        int32_t cf = 0;
        if (runSparseClassifier_32shift(c, &r, family, &cf, 0) > 0) {
            RecordHit(model, family, r, cf, nullptr, false);
            passed = true;
        }
    }
    if (!passed && wy + 1 <= yEnd_) {
        zqSparseWindow d{w.position + kSumRow, w.invDev};
        int32_t cf = 0;
        if (runSparseClassifier_32shift(c, &d, family, &cf, 0) > 0)
            RecordHit(model, family, d, cf, nullptr, false);
    }
}

// Scans a level at or below switchScale in one of two ways. With altScaleFlag 0 it runs the shared
// window list through three stages, finishes the survivors, and carries the promising ones to the
// next level. With altScaleFlag 1 it evaluates only the windows carried over.
void Driver::SmallScan(int32_t model, int32_t family) {
    RebuildFoundFaces();
    zqSparseCascade* c = e_.sparse[model];
    zqSparseWindow* list = List(0);
    const int32_t base = SurvivorBase(family, model);
    const int32_t cap = e_.windowCapacity[0];
    const bool anyFound = e_.foundSeq->total > 0;
    if (e_.altScaleFlag == 0) {
        const int32_t full = c->stageCount;
        // Shortening stageCount makes the classifier stop after three stages. The shared cascade
        // is changed in place, so every path out of this pass has to restore it.
        c->stageCount = full < 3 ? full : 3;
        int32_t n = 0;
        uint32_t lastPos = 0;
        int32_t lastResult = 1;
        bool haveLast = false;
        for (int32_t i = 0; i < e_.windowCount[0]; ++i) {
            const zqSparseWindow& w = list[i];
            if (w.invDev == 0) continue;
            if (anyFound && InsideFoundFace(w.position)) continue;
            // Leaves out the window directly right of one that has just scored between -2 and 0. A
            // skipped window does not update lastPos, so at most one in a row is skipped: after
            // such a result at column 10, column 11 is passed over and column 12 is run.
            if (haveLast && w.position < lastPos + 2 && lastResult >= -2 && lastResult <= 0) continue;
            int32_t conf = 0;
            const int32_t r = runSparseClassifier_32shift(c, &w, family, &conf, 0);
            lastPos = w.position;
            lastResult = r;
            haveLast = true;
            // Survivors go behind the blocks already in the list. When the list is full, further
            // ones are dropped.
            if (r > 0 && base + n < cap) list[base + n++] = w;
        }
        // Restored before the second pass, since both the continuation from stage 3 and the
        // neighbour probes in RecordHit need the whole cascade.
        c->stageCount = full;
        int32_t kept = 0;
        for (int32_t i = 0; i < n; ++i) {
            // The window is copied because the carried entries are written back over the same
            // block. They land at index kept, which never exceeds i, so entry i + 1, handed on as
            // the next window, is still untouched.
            const zqSparseWindow w = list[base + i];
            int32_t conf = 0;
            const int32_t r = runSparseClassifier_32shift(c, &w, family, &conf, 3);
            if (r > 0) RecordHit(model, family, w, conf, i + 1 < n ? &list[base + i + 1] : nullptr, true);
            // Besides the windows that passed, those with a result below -10 are carried, so a
            // near miss gets a second chance at the next finer level.
            if (r > 0 || r < -10) {
                const int32_t x = int32_t(w.position & kSumRowMask), y = int32_t(w.position >> kSumRowShift);
                // Moves the window to the next level, which is 1.2 times larger (78643 / 65536).
                // The added 2 keeps the centre in place: 1.2 * (x + 10) - 10 = 1.2x + 2. A window
                // at x = 40 with centre 50 goes to 48 + 2 = 50 with centre 60.
                const int32_t nx = ((78643 * x + 32768) >> 16) + 2, ny = ((78643 * y + 32768) >> 16) + 2;
                // A column beyond the row mask would spill into the row part of the packed
                // position, so such a window is not carried.
                if (nx <= int32_t(kSumRowMask)) list[base + kept++] = {uint32_t(ny) * kSumRow + uint32_t(nx), w.invDev};
            }
        }
        // Only the carried entries count as the block's length. The next model's base then starts
        // right behind them and reuses the rest of the space.
        e_.counters[family - 1][model] += kept;
        return;
    }
    // The carried windows were already moved to this level's coordinates and passed the first
    // three stages one level up, so they continue from stage 3 with the invDev they bring.
    const int32_t carried = e_.counters[family - 1][model];
    for (int32_t i = 0; i < carried && base + i < cap; ++i) {
        const zqSparseWindow& w = list[base + i];
        const int32_t x = int32_t(w.position & kSumRowMask), y = int32_t(w.position >> kSumRowShift);
        // A survivor moved past this level's last window is not evaluated.
        if (x > xEnd_ || y > yEnd_) continue;
        if (anyFound && InsideFoundFace(w.position)) continue;
        int32_t conf = 0;
        if (runSparseClassifier_32shift(c, &w, family, &conf, 3) > 0)
            RecordHit(model, family, w, conf, i + 1 < carried ? &list[base + i + 1] : nullptr, true);
    }
}

// Scan for levels above switchScale. It splits the cascade after two stages, uses a window list
// per family, and carries nothing to the next level, so each level is searched in full.
void Driver::LargeScan(int32_t model, int32_t family) {
    RebuildFoundFaces();
    zqSparseCascade* c = e_.sparse[model];
    const int32_t li = family - 1;
    zqSparseWindow* list = List(li);
    const int32_t count = e_.windowCount[li], cap = e_.windowCapacity[li];
    const bool anyFound = e_.foundSeq->total > 0;
    const int32_t full = c->stageCount;
    c->stageCount = full < 2 ? full : 2;
    int32_t n = 0;
    uint32_t lastPos = 0;
    int32_t lastResult = 1;
    bool haveLast = false;
    for (int32_t i = 0; i < count; ++i) {
        const zqSparseWindow& w = list[i];
        if (anyFound && InsideFoundFace(w.position)) continue;
        if (haveLast && w.position < lastPos + 2 && lastResult >= -1 && lastResult <= 0) continue;
        int32_t conf = 0;
        const int32_t r = runSparseClassifier_32shift(c, &w, family, &conf, 0);
        lastPos = w.position;
        lastResult = r;
        haveLast = true;
        // Survivors are kept behind the list without being added to windowCount, so the next model
        // overwrites them and sees the same windows.
        if (r > 0 && count + n < cap) list[count + n++] = w;
    }
    // The second pass and the neighbour probes need the full stage count back.
    c->stageCount = full;
    for (int32_t i = 0; i < n; ++i) {
        const zqSparseWindow w = list[count + i];
        int32_t conf = 0;
        if (runSparseClassifier_32shift(c, &w, family, &conf, 2) > 0)
            RecordHit(model, family, w, conf, i + 1 < n ? &list[count + i + 1] : nullptr, true);
    }
}

// Merges hits on the same face. Classes of two or more become one averaged candidate in the
// family's group sequence; single hits stay in hits, where hits from later levels can still join
// them. Hits of other families are set aside and put back at the end.
void Driver::Group(Seq* hits, int32_t family) {
    Seq* aside = e_.tempSeq;
    Seq* group = e_.groupSeq[family - 1];
    fpzq_zqClearSeq(aside);
    const int32_t total = hits->total;
    if (total == 0) return;
    Scratch<Candidate> all(mgr_, total);
    if (!all.get()) return;
    for (int32_t i = 0; i < total; ++i) all[i] = *At(hits, i);
    fpzq_zqClearSeq(hits);
    // A family owns the codes from 16 * family - 1, the mark of a merged frontal group, to 16 *
    // family + 4. Family 1 has 15 to 20 and family 2 has 31 to 36, so the ranges do not meet.
    const int32_t lo = 16 * family - 1, hi = 16 * family + 4;
    for (int32_t i = 0; i < total; ++i) {
        if (all[i].pose < lo || all[i].pose > hi) Push(aside, all[i]);
        else Push(hits, all[i]);
    }
    Seq* labels = nullptr;
    const int32_t n = hits->total;
    const int32_t classes =
        n ? fpzq_zqPartitionSeq(mgr_, hits, e_.storage, &labels, IsSameFaceRect, nullptr, 0) : 0;
    if (n && labels) {
        Scratch<Candidate> members(mgr_, n);
        Scratch<int32_t> label(mgr_, n);
        Scratch<int64_t> sums(mgr_, 3 * classes + 1);
        Scratch<Candidate> agg(mgr_, classes + 1);
        if (members.get() && label.get() && sums.get() && agg.get()) {
            for (int32_t i = 0; i < n; ++i) {
                members[i] = *At(hits, i);
                label[i] = *static_cast<int32_t*>(fpzq_zqGetSeqElem(labels, i, nullptr));
            }
            for (int32_t k = 0; k < classes; ++k) {
                agg[k] = Candidate{0, 0, 0, 0, 0, 0, 0};
                sums[3 * k] = sums[3 * k + 1] = sums[3 * k + 2] = 0;
            }
            Scratch<int32_t> firstOf(mgr_, classes + 1);
            Scratch<bool> frontal(mgr_, classes + 1);
            if (firstOf.get() && frontal.get()) {
                for (int32_t k = 0; k < classes; ++k) frontal[k] = false;
                for (int32_t i = 0; i < n; ++i) {
                    const int32_t k = label[i];
                    if (k < 0 || k >= classes) continue;
                    Candidate& a = agg[k];
                    const Candidate& m = members[i];
                    if (a.hits == 0) {
                        firstOf[k] = i;
                        a.confidence = m.confidence;
                    } else if (m.confidence > a.confidence) {
                        a.confidence = m.confidence;
                    }
                    a.hits++;
                    sums[3 * k] += m.x;
                    sums[3 * k + 1] += m.y;
                    sums[3 * k + 2] += m.width;
                    // One frontal member makes the whole class frontal, whatever pose the last
                    // member leaves in a.pose.
                    if (m.pose == 16 * family - 1 || m.pose == 16 * family) frontal[k] = true;
                    a.pose = m.pose;
                }
                // Cleared only once every scratch array exists, so a failed allocation leaves the
                // hits ungrouped but not lost.
                fpzq_zqClearSeq(hits);
                for (int32_t k = 0; k < classes; ++k) {
                    const Candidate& a = agg[k];
                    if (a.hits == 1) {
                        Push(hits, members[firstOf[k]]);
                        continue;
                    }
                    // Mean rounded to nearest: (hits + 2 * sum) / (2 * hits). Three members at x =
                    // 10, 11 and 11 give (3 + 64) / 6 = 11.
                    const int64_t n2 = 2 * int64_t(a.hits);
                    const int32_t x = int32_t((a.hits + 2 * sums[3 * k]) / n2);
                    const int32_t y = int32_t((a.hits + 2 * sums[3 * k + 1]) / n2);
                    const int32_t w = int32_t((a.hits + 2 * sums[3 * k + 2]) / n2);
                    Push(group, Candidate{a.confidence, frontal[k] ? 16 * family - 1 : a.pose, x, y,
                                          w, w, a.hits});
                }
            }
        }
    }
    for (int32_t i = 0; i < aside->total; ++i) Push(hits, *At(aside, i));
    fpzq_zqClearSeq(aside);
}

// Widens a face by a twentieth of its width on one side, chosen by the rotation family: the bottom
// for family 1, the right for 2, the left for 3, and nothing for 4. A face 100 wide gains 5
// pixels. The stored rectangle is not changed.
void Driver::ExpandFaceRect(int32_t i, int32_t family, int32_t* l, int32_t* t, int32_t* r,
                            int32_t* b) const {
    const __tag_rect& fr = faces_.rects[i];
    *l = fr.left;
    *t = fr.top;
    *r = fr.right;
    *b = fr.bottom;
    const int32_t d = (fr.right + 1 - fr.left) / 20;
    switch (family) {
        case 1: *b += d; break;
        case 2: *r += d; break;
        case 3: *l += d; break;
        default: break;
    }
}

// Reduces candidates to one per overlapping cluster. The caller's reps array must have room for n
// entries, because without any overlap every candidate represents itself. A failed allocation of
// the labels answers 0.
int32_t Driver::Representatives(Candidate* c, int32_t n, int32_t family, int32_t overlapNum,
                                Candidate* reps) {
    Scratch<int32_t> label(mgr_, n);
    if (!label.get()) return 0;
    for (int32_t i = 0; i < n; ++i) label[i] = 0;
    int32_t labels = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (label[i]) continue;
        label[i] = ++labels;
        bool changed = true;
        // Repeats until a pass adds nobody, so membership spreads through chains: a and c share a
        // class when both overlap b, even if they do not overlap each other.
        while (changed) {
            changed = false;
            for (int32_t a = 0; a < n; ++a) {
                if (label[a] != labels) continue;
                for (int32_t b = 0; b < n; ++b) {
                    if (label[b]) continue;
                    const int64_t A = Area(c[a]), B = Area(c[b]);
                    const int64_t big = A > B ? A : B, small = A < B ? A : B;
                    // Whole-number division, so pairs are ruled out only from an area ratio of 5
                    // upwards. Empty boxes are never joined, which also keeps the division from a
                    // zero divisor.
                    if (small <= 0 || big / small > 4) continue;
                    const int64_t I = Intersection(c[a], c[b]);
                    // The common area must exceed 3 / overlapNum of both boxes: 60 % for the 5
                    // that Associate passes, 75 % for the 4 of FinalPass. Two 40 x 40 boxes
                    // shifted by 15 share 1000 of 1600 pixels and join with 5 (5000 > 4800) but
                    // not with 4 (4000).
                    if (overlapNum * I > 3 * A && overlapNum * I > 3 * B) {
                        label[b] = labels;
                        changed = true;
                    }
                }
            }
        }
    }
    int32_t m = 0;
    for (int32_t k = 1; k <= labels; ++k) {
        int32_t best = -1;
        for (int32_t i = 0; i < n; ++i) {
            if (label[i] != k) continue;
            if (best < 0) {
                best = i;
                continue;
            }
            const Candidate& b = c[best];
            const Candidate& x = c[i];
            // More hits win. On a tie, a box at most 24 wide in family 1 goes to the later
            // candidate regardless of confidence; otherwise the higher confidence wins and the
            // earlier one keeps an exact tie.
            if (x.hits > b.hits) best = i;
            else if (x.hits == b.hits) {
                if (x.width <= 24 && family == 1) best = i;
                else if (x.confidence > b.confidence) best = i;
            }
        }
        if (best >= 0) reps[m++] = c[best];
    }
    // Drop a representative that lies inside a much larger one.
    Scratch<bool> drop(mgr_, m);
    // Without memory for the marks the representatives are returned with the nested ones still
    // among them.
    if (!drop.get()) return m;
    for (int32_t a = 0; a < m; ++a) {
        drop[a] = false;
        for (int32_t b = 0; b < m && !drop[a]; ++b) {
            if (a == b) continue;
            const Candidate& A = reps[a];
            const Candidate& B = reps[b];
            // The left, top and right edges must lie strictly inside, while the bottom may reach
            // up to one width of B below it. The inner box must have less than a quarter of the
            // area, so two boxes can never drop each other.
            if (4 * Area(A) < Area(B) && A.x > B.x && A.y > B.y && A.x + A.width < B.x + B.width &&
                A.y + A.height < B.y + B.height + B.width)
                drop[a] = true;
        }
    }
    int32_t k = 0;
    for (int32_t a = 0; a < m; ++a)
        if (!drop[a]) reps[k++] = reps[a];
    return k;
}

// Moves the best eligible representatives into the face list, one per turn, until the list is full
// or none is left. Selection follows the engine's priority: nearness to the picture's centre,
// width, or confidence.
void Driver::Output(Candidate* reps, int32_t n, bool* eligible, bool setVerified) {
    const int32_t W = e_.workWidth, H = e_.workHeight;
    while (faces_.count < e_.maxFaces) {
        int32_t best = -1;
        int64_t bestValue = 0;
        for (int32_t i = 0; i < n; ++i) {
            if (!eligible[i]) continue;
            const Candidate& c = reps[i];
            int64_t value;
            switch (e_.priority) {
                case 1:
                    // The distance is negated so that the largest value wins in all three cases.
                    // Values can thus be negative, which is why the first eligible candidate is
                    // taken by best < 0 and not by comparing with 0.
                    value = -(int64_t(std::abs(c.x + (c.width >> 1) - (W >> 1))) +
                              std::abs(c.y + (c.width >> 1) - (H >> 1)));
                    break;
                case 2: value = c.width; break;
                default: value = c.confidence; break;
            }
            if (best < 0 || value > bestValue) {
                best = i;
                bestValue = value;
            }
        }
        if (best < 0) break;
        const Candidate& c = reps[best];
        const int32_t k = faces_.count++;
        // Face rectangles have inclusive right and bottom edges, so width is right + 1 - left
        // wherever it is read back.
        faces_.rects[k] = {c.x, c.y, c.x + c.width - 1, c.y + c.height - 1};
        faces_.live[k] = 1;
        faces_.pose[k] = c.pose;
        faces_.confidence[k] = c.confidence;
        faces_.hits[k] = c.hits;
        faces_.verified[k] = setVerified && c.hits > kUnverifiedHits ? 1 : 0;
        eligible[best] = false;
        // The mapping -h - 1 turns any count from 0 up negative (3 becomes -4, 0 becomes -1), so
        // Associate can tell by the sign which ones to put back.
        reps[best].hits = -reps[best].hits - 1;  // marks it as output
    }
}

// Turns a family's groups into faces. Groups whose centre lies on a live face are dropped, the
// rest are reduced to representatives, and the best of those are output. What is not output
// returns to the group sequence, one candidate per cluster.
void Driver::Associate(Seq* group, int32_t family) {
    const int32_t n = group->total;
    if (n == 0) return;
    Scratch<Candidate> all(mgr_, n);
    Scratch<bool> marked(mgr_, n);
    if (!all.get() || !marked.get()) return;
    CopyAndMarkNearFaces(group, family, all.get(), marked.get());
    int32_t m = 0;
    for (int32_t i = 0; i < n; ++i)
        if (!marked[i]) all[m++] = all[i];
    fpzq_zqClearSeq(group);
    // With the face list full nothing can be output, but the unexplained groups are kept.
    if (faces_.count >= e_.maxFaces) {
        for (int32_t i = 0; i < m; ++i) Push(group, all[i]);
        return;
    }
    Scratch<Candidate> reps(mgr_, m);
    Scratch<bool> eligible(mgr_, m);
    if (m == 0 || !reps.get() || !eligible.get()) return;
    const int32_t r = Representatives(all.get(), m, family, 5, reps.get());
    // Family 1 accepts any group, the rotated families only those backed by more than one hit.
    for (int32_t i = 0; i < r; ++i) eligible[i] = family == 1 || reps[i].hits > 1;
    const int32_t before = faces_.count;
    Output(reps.get(), r, eligible.get(), true);
    for (int32_t i = 0; i < r; ++i)
        if (reps[i].hits >= 0) Push(group, reps[i]);
    if (faces_.count > before) ReportProgress();
}

// Hands the callback the faces found so far in the caller's coordinates. The result structure
// belongs to the engine and is filled again by the next report.
void Driver::ReportProgress() {
    if (!progress_) return;
    ZVK_FACERES* res = &e_.own;
    fpzq_zqFDExpSmooth(res, &faces_, &e_);
    float fx = e_.inputFactor, fy = e_.inputFactor;
    // For format 0x802 the longer side is stretched by its excess over a 4:3 shape. An input of
    // 1280 x 720 multiplies fx by 3840 / 2880 = 1.33; at 640 x 480 the factor is 1 and nothing
    // changes.
    if (e_.inputFormat == 0x802 && e_.inputWidth > 0 && e_.inputHeight > 0) {
        if (e_.inputWidth > e_.inputHeight) fx *= 3.0f * e_.inputWidth / (4.0f * e_.inputHeight);
        else fy *= 3.0f * e_.inputHeight / (4.0f * e_.inputWidth);
    }
    for (int32_t i = 0; i < res->count; ++i) {
        __tag_rect& r = res->rects[i];
        r.left = static_cast<int32_t>(r.left * fx);
        r.right = static_cast<int32_t>(r.right * fx);
        r.top = static_cast<int32_t>(r.top * fy);
        r.bottom = static_cast<int32_t>(r.bottom * fy);
    }
    progress_(res, user_);
}

// Checks one face by scanning a crop of the grey image around it with the Haar cascade of its
// pose. On success the face's rectangle is replaced by the box derived from the passing windows;
// on failure the entry is left to the caller.
bool Driver::VerifyFace(int32_t index, int32_t family) {
    // The remainder of the pose code picks the cascade. Both 0 and the -1 of a merged frontal
    // group fall to model 0.
    const int32_t j = faces_.pose[index] - 16 * e_.currentFamily;
    int32_t model = 0;
    switch (j) {
        case 1: model = 1; break;
        case 2: model = 2; break;
        case 3: model = 3; break;
        case 4: model = 4; break;
        default: model = 0; break;
    }
    zqLutHaarCascade* c = e_.haar[model];
    const __tag_rect& fr = faces_.rects[index];
    // Scale of the crop: the face is brought to 29 pixels across. A face 58 wide gives a = 2 and A
    // = 2048. Faces narrower than 29 are taken at their own size and not enlarged.
    float a = static_cast<float>(fr.right + 1 - fr.left) / 29.0f;
    int32_t A = static_cast<int32_t>(a * 1024);
    if (a < 1.0f) {
        a = 1.0f;
        A = 1024;
    }
    const int32_t cx = (fr.left + fr.right + 1) >> 1, cy = (fr.top + fr.bottom + 1) >> 1;
    ZoomFDYUV420Y_bilinear_rect(e_.patch->data, e_.patch->step, e_.grey->data, e_.grey->step,
                                e_.workWidth, e_.workHeight, kPatchFull, kPatchFull, a, cx, cy);
    fpzq_zqIntegral_smallrect(e_.patch, e_.patchSum, e_.sqSum);
    e_.pairLabel = 1;
    // The family's group sequence serves as scratch space for the passing windows, so its former
    // contents are lost.
    Seq* scratch = e_.groupSeq[family - 1];
    fpzq_zqClearSeq(scratch);
    // The first pair of passing windows that are the same face confirms it. The scan then
    // goes on and the face's box is a mean of the passing windows of that face
    // (PlaceOnWindows): the pair alone is the first found in a top-to-bottom scan, so its box
    // sat high and to the left, and every family's faces moved towards the picture's top left
    // corner (a rolled face's eyes fell below its box's eye regions).
    bool confirmed = false;
    Candidate pair{};
    // Pushes the passing windows in scan order, up to the storage's end.
    const auto scan = [&]() {
        static const double kScales[5] = {1.44, 1.728, 1.2, 2.0736, 1.0};
        static const int32_t kIndex[5] = {2, 1, 3, 0, 4};
        for (int32_t si = 0; si < 5; ++si) {
            const double scale = kScales[si];
            const int32_t s = static_cast<int32_t>(20 * scale + 0.5);
            // Limits the window starts so that the window's centre stays within about a quarter of
            // its side from the patch centre at 25. For scale 1.2, s is 24 and the starts run from
            // 8 to 18, putting centres between 20 and 30.
            const int32_t first = 26 - (s >> 2) - (s >> 1) > 0 ? 26 - (s >> 2) - (s >> 1) : 0;
            const int32_t lim1 = 25 + (s >> 2) - (s >> 1), lim2 = kPatch - s;
            const int32_t limit = lim1 < lim2 ? lim1 : lim2;
            // The two largest window sizes advance by 1.5 pixels, the others by one.
            const int32_t step = (kIndex[si] == 1 || kIndex[si] == 0) ? 1536 : 1024;
            // The power of 1.2 repeats the entry of kScales: index 2 gives 1.44 and index 0 gives
            // 2.0736. The two tables must be kept in the same order.
            zqSetImagesForHaarClassifierCascade(c, 0, std::pow(1.2, 4 - kIndex[si]));
            for (int32_t yq = first * 1024;; yq += step) {
                const int32_t y = (yq + 512) >> 10;
                if (y >= limit) break;
                for (int32_t xq = first * 1024;; xq += step) {
                    const int32_t x = (xq + 512) >> 10;
                    if (x >= limit) break;
                    int32_t conf = 0;
                    if (zqRunLUTHaarClassifierCascade(c, x + kPatchMargin, y + kPatchMargin, family,
                                                      kIndex[si], &conf) <= 0)
                        continue;
                    // Maps the window back with the patch centre at (cx, cy). With A = 2048, a
                    // window at x = 10 of side 24 lands 30 pixels left of cx with width 48. The
                    // height of 0 means no label yet, as FDGroupSeqElement expects of a new entry.
                    Candidate cand{conf, faces_.pose[index], cx + ((A * (x - 25) + 512) >> 10),
                                   cy + ((A * (y - 25) + 512) >> 10), (s * A + 512) >> 10, 0, 1};
                    if (cand.x < 0) cand.x = 0;
                    if (cand.y < 0) cand.y = 0;
                    if (cand.x + cand.width > e_.workWidth) cand.width = e_.workWidth - cand.x;
                    if (cand.y + cand.width > e_.workHeight) cand.width = e_.workHeight - cand.y;
                    if (cand.width <= 0) continue;
                    if (!Push(scratch, cand)) return;
                    // Once a pair is found, FDGroupSeqElement is not called again, so pair keeps
                    // its value while later windows only add to what PlaceOnWindows averages.
                    if (!confirmed && FDGroupSeqElement(scratch, &e_.pairLabel, &pair)) confirmed = true;
                }
            }
        }
    };
    // Out of storage before the pair: rejected. After it: placed by the windows kept so far.
    scan();
    // The pair's own mean is the fallback when PlaceOnWindows finds nothing to average.
    Candidate box = pair;
    if (confirmed) PlaceOnWindows(scratch, pair, &box);
    fpzq_zqClearSeq(scratch);
    if (!confirmed) return false;
    __tag_rect& r = faces_.rects[index];
    r.left = box.x < 0 ? 0 : box.x;
    r.top = box.y < 0 ? 0 : box.y;
    // The inclusive edges lie an even distance from the left and top, so widths 40 and 41 both
    // give left + 40. They are then held to the last column and row of the working image.
    r.right = box.x + 2 * (box.width >> 1);
    r.bottom = box.y + 2 * (box.width >> 1);
    if (r.right > e_.workWidth - 1) r.right = e_.workWidth - 1;
    if (r.bottom > e_.workHeight - 1) r.bottom = e_.workHeight - 1;
    faces_.verified[index] = 1;
    return true;
}

// Runs every live face not yet verified through VerifyFace, so a confirmed face is checked only
// once. The group sequence is emptied first, which also discards groups Associate has put back.
void Driver::Verify(int32_t family) {
    fpzq_zqClearSeq(e_.groupSeq[family - 1]);
    bool rejected = false;
    for (int32_t i = 0; i < faces_.count; ++i) {
        if (!faces_.live[i] || faces_.verified[i]) continue;
        if (!VerifyFace(i, family)) {
            faces_.live[i] = 0;
            faces_.rects[i] = {0, 0, 0, 0};
            faces_.verified[i] = 1;
            rejected = true;
        }
    }
    // A rejected face is no face: its slot is freed at once, so that rejections do not use
    // up the caller's limit before the real faces are found.
    if (rejected) CompactFaces();
}

bool Driver::AnyLive() const {
    for (int32_t i = 0; i < faces_.count; ++i)
        if (faces_.live[i]) return true;
    return false;
}

// A dead slot takes the last live entry behind it; the count becomes the live faces.
void Driver::CompactFaces() {
    // Everything below k is live, and everything from limit on is dead or already moved. The order
    // of faces is not kept: with slots 0 to 3 live, dead, live, live, entry 3 moves to slot 1 and
    // the count becomes 3.
    int32_t limit = faces_.count < e_.maxFaces ? faces_.count : e_.maxFaces;
    int32_t k = 0;
    for (; k < limit; ++k) {
        if (faces_.live[k]) continue;
        int32_t last = limit - 1;
        while (last > k && !faces_.live[last]) --last;
        // No live entry remains behind k, so k is the number of live faces.
        if (last <= k) break;
        faces_.live[k] = faces_.live[last];
        faces_.verified[k] = faces_.verified[last];
        faces_.rects[k] = faces_.rects[last];
        faces_.pose[k] = faces_.pose[last];
        faces_.confidence[k] = faces_.confidence[last];
        faces_.hits[k] = faces_.hits[last];
        faces_.live[last] = 0;
        limit = last;
    }
    faces_.count = k;
}

// Both arrays must hold seq->total entries. The sequence itself is only read, so the caller
// decides what becomes of the marked candidates.
void Driver::CopyAndMarkNearFaces(Seq* seq, int32_t family, Candidate* all, bool* marked) {
    const int32_t n = seq->total;
    for (int32_t i = 0; i < n; ++i) {
        all[i] = *At(seq, i);
        marked[i] = false;
    }
    for (int32_t f = 0; f < faces_.count; ++f) {
        if (!faces_.live[f]) continue;
        int32_t l, t, r, b;
        ExpandFaceRect(f, family, &l, &t, &r, &b);
        for (int32_t i = 0; i < n; ++i) {
            const int32_t cx = all[i].x + all[i].width / 2, cy = all[i].y + all[i].height / 2;
            if (cx >= l && cx <= r && cy >= t && cy <= b) marked[i] = true;
        }
    }
}

// Gives the hits that never formed a group a last chance to become faces. Run must first have
// collected them in hitSeq[0].
void Driver::FinalPass(int32_t family) {
    Seq* hits = e_.hitSeq[0];
    const int32_t n = hits->total;
    Scratch<Candidate> all(mgr_, n);
    Scratch<bool> marked(mgr_, n);
    if (n && (!all.get() || !marked.get())) return;
    CopyAndMarkNearFaces(hits, family, all.get(), marked.get());
    // Dead slots are removed before the limit is tested, so only live faces count against
    // maxFaces.
    CompactFaces();
    if (faces_.count >= e_.maxFaces || n == 0) return;
    int32_t m = 0;
    for (int32_t i = 0; i < n; ++i)
        if (!marked[i]) all[m++] = all[i];
    if (m == 0) return;
    Scratch<Candidate> reps(mgr_, m);
    Scratch<bool> eligible(mgr_, m);
    if (!reps.get() || !eligible.get()) return;
    const int32_t r = Representatives(all.get(), m, family, 4, reps.get());
    // These candidates may rest on a single hit, so a confidence above 100 is required in place of
    // a number of hits.
    for (int32_t i = 0; i < r; ++i) eligible[i] = reps[i].confidence > 100;
    Output(reps.get(), r, eligible.get(), false);
}

// Runs one complete detection, from the coarsest level down to minScale. Each level is prepared
// once and scanned per family; hits are grouped, associated and verified before the next family or
// level begins, so that found faces already shorten the following scans.
int32_t Driver::Run() {
    MemStorage* st = e_.storage;
    const int32_t mode = e_.orientationMode;
    const bool multi = mode == 2 || mode == 8;
    // Modes 3 to 6 fix the search to families 1 to 4. All others start with family 1, and modes 2
    // and 8 then go on to further families.
    if (mode >= 3 && mode <= 6) e_.currentFamily = mode - 2;
    else e_.currentFamily = 1;
    e_.familyLock = 0;
    e_.pairLabel = 1;
    bool ok = true;
    // After the first failure the && chain creates nothing more, and ReleaseSequences clears
    // whatever exists.
    for (int32_t m = 0; m < kModels; ++m)
        ok = ok && (e_.hitSeq[m] = fpzq_zqCreateSeq(0, kSeqHeader, sizeof(Candidate), st, mgr_));
    for (int32_t f = 0; f < 4; ++f)
        ok = ok && (e_.groupSeq[f] = fpzq_zqCreateSeq(0, kSeqHeader, sizeof(Candidate), st, mgr_));
    ok = ok && (e_.tempSeq = fpzq_zqCreateSeq(0, kSeqHeader, sizeof(Candidate), st, mgr_));
    ok = ok && (e_.foundSeq = fpzq_zqCreateSeq(0, kSeqHeader, sizeof(Candidate), st, mgr_));
    if (!ok) {
        ReleaseSequences();
        return ZVK_ERR_MEMORY;
    }
    for (int32_t i = 0; i < e_.maxFaces; ++i) faces_.live[i] = 0;
    std::memset(e_.counters, 0, sizeof(e_.counters));
    std::memset(e_.windowCount, 0, sizeof(e_.windowCount));
    // Sets the border between the two scan methods. On a first run with switchScale 0 and a
    // starting scale of 8.64 it becomes 6.0, so the levels at 8.64 and 7.2 lie above it and use
    // LargeScan.
    e_.switchScale = (e_.switchScale > 0 ? e_.switchScale / 1.2 : e_.currentScale) / 1.2 / 1.2;

    do {
        UpdateMaxFaceFactor();
        PrepareLevel();
        const int32_t rounds = e_.familyLock ? 1 : Rounds();
        for (int32_t round = 0; round < rounds; ++round) {
            int32_t family = e_.currentFamily;
            if (multi && !e_.familyLock) {
                family = round + 1;
                e_.currentFamily = family;
            }
            xEnd_ = e_.scaledWidth - 20;
            yEnd_ = e_.scaledHeight - 20;
            if (xEnd_ >= 0 && yEnd_ >= 0) {
                if (e_.currentScale > e_.switchScale) {
                    const int32_t li = family - 1;
                    for (int32_t m = 0; m < kModels; ++m) e_.counters[li][m] = 0;
                    e_.windowCount[li] = 0;
                    BuildWindowList(li);
                    ComputeInvDev(li);
                    for (int32_t m = 0; m < kModels; ++m) {
                        LargeScan(m, family);
                        Group(e_.hitSeq[m], family);
                    }
                    if (std::fabs(e_.currentScale - 1.2 * e_.switchScale) < 2.220446049250313e-16) {
                        const bool always = (mode == 8 && family == 4) || (mode == 2 && family == 3);
                        const bool skip = (multi || mode == 9) && e_.groupSeq[li]->total == 0;
                        if (always || !skip) e_.altScaleFlag ^= 1;
                    }
                } else {
                    // With several families the list is built only in the round of family 1, and
                    // the later rounds share it. The counters are cleared with it, because
                    // SurvivorBase derives the block positions from both.
                    if (e_.altScaleFlag == 0 && (family == 1 || e_.familyLock || !multi)) {
                        std::memset(e_.counters, 0, sizeof(e_.counters));
                        e_.windowCount[0] = 0;
                        BuildWindowList(0);
                        ComputeInvDev(0);
                    }
                    for (int32_t m = 0; m < kModels; ++m) {
                        SmallScan(m, family);
                        Group(e_.hitSeq[m], family);
                    }
                }
            }
            // Verification directly follows association, so a rejected face neither hides windows
            // from the next scan nor locks the family.
            Associate(family);
            Verify(family);
            if (AnyLive()) seenLive_ = true;
            // As soon as a face stands, the picture's rotation is taken as known: the remaining
            // rounds are left out and later levels scan this family alone.
            if (multi && !e_.familyLock && faces_.count > 0 && seenLive_) {
                e_.familyLock = 1;
                break;
            }
        }
        // Level step.
        if (!e_.familyLock && multi) e_.currentFamily = 1;
        e_.currentScale *= kInvScaleStep;
        // From switchScale down the flag alternates, so a level searched in full is followed by
        // one that evaluates only its carried survivors.
        if (!(e_.currentScale > e_.switchScale)) e_.altScaleFlag ^= 1;
        if (e_.altScaleFlag == 1) {
            bool none = true;
            if (e_.familyLock) {
                for (int32_t m = 0; m < kModels; ++m) none = none && e_.counters[e_.currentFamily - 1][m] == 0;
            } else {
                for (int32_t f = 0; f < 4; ++f)
                    for (int32_t m = 0; m < kModels; ++m) none = none && e_.counters[f][m] == 0;
            }
            // With no survivors the next level would have nothing to evaluate. It is skipped by a
            // second scale step, and the level after it is searched in full.
            if (none) {
                e_.altScaleFlag = 0;
                e_.currentScale *= kInvScaleStep;
            }
        }
    } while (e_.currentScale >= e_.minScale);

    // Every ungrouped hit goes into the frontal hit sequence.
    Seq* rest = e_.hitSeq[0];
    for (int32_t m = 1; m < kModels; ++m) {
        for (int32_t i = 0; i < e_.hitSeq[m]->total; ++i) Push(rest, *At(e_.hitSeq[m], i));
        fpzq_zqClearSeq(e_.hitSeq[m]);
    }
    // No family was settled during the pyramid, so the leftover hits of family 1 are grouped and
    // associated first. Codes below 31 belong to family 1, as family 2 starts at 16 * 2 - 1.
    if (multi && !e_.familyLock) {
        e_.currentFamily = 1;
        Seq* later = e_.hitSeq[1];  // holds the hits of the other families meanwhile
        Seq* first = e_.tempSeq;
        fpzq_zqClearSeq(later);
        Scratch<Candidate> all(mgr_, rest->total);
        const int32_t n = rest->total;
        if (n && all.get()) {
            for (int32_t i = 0; i < n; ++i) all[i] = *At(rest, i);
            fpzq_zqClearSeq(rest);
            for (int32_t i = 0; i < n; ++i) {
                if (all[i].pose < 31) Push(rest, all[i]);
                else Push(later, all[i]);
            }
            (void)first;
            Group(rest, 1);
            Associate(1);
            if (e_.groupSeq[0]->total > 0) {
                e_.familyLock = 2;
                fpzq_zqClearSeq(later);
            }
            // The other families' hits return to the shared sequence, where FinalPass reads them.
            for (int32_t i = 0; i < later->total; ++i) Push(rest, *At(later, i));
            fpzq_zqClearSeq(later);
        }
    } else {
        const int32_t f = e_.currentFamily;
        const int32_t n = rest->total;
        Scratch<Candidate> all(mgr_, n);
        if (n && all.get()) {
            for (int32_t i = 0; i < n; ++i) all[i] = *At(rest, i);
            fpzq_zqClearSeq(rest);
            // With the family known, leftover hits of other families are dropped, and the rest get
            // one more grouping across all models and levels.
            for (int32_t i = 0; i < n; ++i)
                if (all[i].pose >= 16 * f - 1 && all[i].pose < 16 * (f + 1)) Push(rest, all[i]);
            Group(rest, f);
            Associate(f);
        }
    }
    Verify(e_.currentFamily);
    // Comes after Verify, so hits near a rejected face are no longer covered by it, and before the
    // release, since it still reads hitSeq[0].
    FinalPass(e_.currentFamily);
    ReleaseSequences();
    return ZVK_OK;
}

// The sequences live on the call storage: their pointers go with it.
void Driver::ReleaseSequences() {
    fpzq_zqReleaseMemStorage(&e_.storage, mgr_);
    for (Seq*& s : e_.hitSeq) s = nullptr;
    for (Seq*& s : e_.groupSeq) s = nullptr;
    e_.tempSeq = e_.foundSeq = nullptr;
}

}  // namespace

// Places the box at the mean of the windows that match the pair, weighted by confidence.
// IsSameFaceRect ignores height, so windows already marked as used take part too. When it answers
// false, box is unchanged.
bool PlaceOnWindows(const Seq* windows, const Candidate& pair, Candidate* box) {
    constexpr int32_t kBoxReach = 8;  // in the confidence's units
    if (!windows || !box || windows->elemSize != int32_t(sizeof(Candidate))) return false;
    int32_t best = INT32_MIN;
    for (int32_t i = 0; i < windows->total; ++i) {
        const Candidate& w = *At(windows, i);
        if (IsSameFaceRect(&pair, &w, nullptr) && w.confidence > best) best = w.confidence;
    }
    int64_t sx = 0, sy = 0, sw = 0, n = 0;
    for (int32_t i = 0; i < windows->total; ++i) {
        const Candidate& w = *At(windows, i);
        if (!IsSameFaceRect(&pair, &w, nullptr)) continue;
        // The best window weighs 8 and the weight falls by one per unit of confidence down to
        // nothing. Confidences 50, 46 and 40 weigh 8, 4 and 0; with the first two at x = 100 and
        // 103 the box goes to x = 101.
        const int64_t k = int64_t(w.confidence) - (int64_t(best) - kBoxReach);
        if (k <= 0) continue;
        sx += k * w.x;
        sy += k * w.y;
        sw += k * w.width;
        n += k;
    }
    if (n == 0) return false;
    box->x = int32_t((2 * sx + n) / (2 * n));
    box->y = int32_t((2 * sy + n) / (2 * n));
    box->width = box->height = int32_t((2 * sw + n) / (2 * n));
    return true;
}

// The handle's engine and face list must be set up beforehand: the driver uses both without a
// test, and the faces are left in the handle's list.
int32_t fpzq_zqHaarDetectObjects(MMemMgr mgr, EngineHandle* handle, MemStorage* storage,
                                 ZVK_PROGRESS progress, uintptr_t userWord) {
    (void)storage;
    Driver d(mgr, handle, progress, userWord);
    return d.Run();
}

int32_t TransformImageCoordinatestoDetectionCoordinatesFD(int32_t x, int32_t y, int32_t size,
                                                          const Engine* e, int32_t* outX,
                                                          int32_t* outY, int32_t* outSize) {
    // Written as a negated comparison so that a NaN factor is refused along with zero and negative
    // ones.
    if (!e || !outX || !outY || !outSize || !(e->currentFactor > 0.0f)) return ZVK_ERR_INVALID;
    // The reciprocal in 1/1024 units, rounded. A factor of 2 gives 512, and a coordinate of 101
    // maps to (101 * 512 + 512) >> 10 = 51.
    const double inv = 1024.0 / e->currentFactor + 0.5;
    if (!(inv < 2147483647.0)) return ZVK_ERR_INVALID;
    const int64_t k = static_cast<int64_t>(inv);
    // 64-bit products, and results held to 32 bits, for any coordinates a caller passes.
    auto map = [k](int32_t v) {
        const int64_t r = (int64_t(v) * k + 512) >> 10;
        return int32_t(r > INT32_MAX ? INT32_MAX : (r < INT32_MIN ? INT32_MIN : r));
    };
    *outX = map(x);
    *outY = map(y);
    *outSize = map(size);
    return ZVK_OK;
}

// Removes candidates used up by FDGroupSeqElement and gives the others a real height again. The
// scratch sequence must be a different one; it is emptied at the start and at the end.
int32_t FDPurifyFaceSeqEle(MMemMgr mgr, Seq* seq, Seq* scratch) {
    if (!seq || !scratch || seq == scratch || seq->elemSize != int32_t(sizeof(Candidate)) ||
        scratch->elemSize != int32_t(sizeof(Candidate)))
        return ZVK_ERR_INVALID;
    fpzq_zqClearSeq(scratch);
    for (int32_t i = 0; i < seq->total; ++i) {
        Candidate c = *At(seq, i);
        if (c.height == -1) continue;
        // Until now height held the pairing label, so it is set back to the width of the square
        // box.
        c.height = c.width;
        if (!fpzq_zqSeqPush(scratch, &c, mgr)) {
            // The sequence is left as it was.
            fpzq_zqClearSeq(scratch);
            return ZVK_ERR_MEMORY;
        }
    }
    // The kept candidates are no more than there were, so the sequence's own blocks,
    // reused after the clear, hold them.
    fpzq_zqClearSeq(seq);
    for (int32_t i = 0; i < scratch->total; ++i)
        if (!fpzq_zqSeqPush(seq, At(scratch, i), mgr)) return ZVK_ERR_MEMORY;
    fpzq_zqClearSeq(scratch);
    return ZVK_OK;
}

// Tries to pair the newest candidate with an earlier one, searching from the latest backwards and
// taking the first match. It answers 1 and the merged candidate, or 0 after labelling the
// newcomer. It is meant to be called after each push, as only the last element is compared.
int32_t FDGroupSeqElement(Seq* seq, int32_t* pairLabel, Candidate* merged) {
    if (!seq || !pairLabel || seq->total < 1 || seq->elemSize != int32_t(sizeof(Candidate)))
        return 0;
    Candidate* cand = At(seq, seq->total - 1);
    for (int32_t k = seq->total - 2; k >= 0; --k) {
        Candidate* prev = At(seq, k);
        // A height of 0 marks an entry never labelled and -1 one already used in a pair; only
        // positive labels are still waiting for a partner.
        if (prev->height <= 0 || !IsSameFaceRect(prev, cand, nullptr)) continue;
        // Halves of the pair's sums, rounded: 64-bit so that no coordinate can overflow.
        auto mean = [](int32_t a, int32_t b) { return int32_t(((int64_t(a) + b) * 2 + 2) >> 2); };
        const int32_t w = mean(prev->width, cand->width);
        const Candidate m{prev->confidence > cand->confidence ? prev->confidence : cand->confidence,
                          prev->pose, mean(prev->x, cand->x), mean(prev->y, cand->y), w, w, 2};
        // Both partners are marked as used but stay in the sequence, so they cannot pair again and
        // can still be averaged or purged later.
        prev->height = -1;
        cand->height = -1;
        if (merged) *merged = m;
        return 1;
    }
    // Labels are positive: 0 means none yet and -1 used up.
    if (*pairLabel < 1 || *pairLabel == INT32_MAX) *pairLabel = 1;
    cand->height = (*pairLabel)++;
    return 0;
}

// Handles hits one at a time: pairs the newest element of seq and, only if a pair results, adds it
// to group and associates the whole group at once. Without a pair it answers ZVK_OK and changes no
// face.
int32_t FDGroupSeqEleandDataAssociation(MMemMgr mgr, EngineHandle* handle, Seq* seq, Seq* group,
                                        int32_t family, ZVK_PROGRESS progress, uintptr_t userWord) {
    if (!handle || !handle->engine || !handle->faces || !seq || !group || seq == group ||
        family < 1 || family > 4 || group->elemSize != int32_t(sizeof(Candidate)))
        return ZVK_ERR_INVALID;
    Engine& e = *handle->engine;
    Candidate m;
    if (!FDGroupSeqElement(seq, &e.pairLabel, &m)) return ZVK_OK;
    // Gives a merged frontal pair the same code as in Group; for family 2, pose 32 becomes 31.
    if (m.pose == 16 * family) m.pose = 16 * family - 1;
    if (!fpzq_zqSeqPush(group, &m, mgr)) return ZVK_ERR_MEMORY;
    Driver d(mgr, handle, progress, userWord);
    d.Associate(group, family);
    return ZVK_OK;
}

}  // namespace tzfd
