/*
 * Allocates and wires together the structures that the composition calls take, and owns them until
 * destruction. The constructor fixes the sizes and makes what depends on the frame count alone;
 * frames, persons and work blocks are then added through the other methods. Person tables are torn
 * down and rebuilt as a whole on each AddPerson, while images, maps and alignment grids stay in
 * place. Several structures share one heap block, with the first pointer as its owner, so the
 * freeing code has to mirror the allocating code.
 */
#include "support/engine_context.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "compose/compose.h"

namespace tz_engine {

namespace {

template <typename T>
T* Zeroed(size_t n) {
    // A request for 0 elements still allocates one, so a null result means failure and not an
    // empty table.
    return static_cast<T*>(std::calloc(n ? n : 1, sizeof(T)));
}

// Takes the pointer by reference and nulls it, so releasing the same field twice does no harm.
template <typename T>
void Release(T*& p) {
    std::free(p);
    p = nullptr;
}

_tag_QTZD_FACERECORD Record(const FaceRecipe& s, int frame) {
    _tag_QTZD_FACERECORD r{};
    r.rect = s.rect;
    r.orient = s.orient;
    r.eyes = 1;
    r.confidence = 100;
    r.hits = 10;
    // A placeholder carries the frame it was made for, never 0.
    r.undetected = s.detected ? 0 : uint16_t(frame == 0 ? 1 : frame);
    return r;
}

}  // namespace

// All three planes lie in one zeroed block, in order, and plane[0] is its start. The library's
// layout call supplies the pitches and row counts that size the block. Returns null when the
// layout is refused or memory runs out.
__tag_KETH_OFFSCREEN* MakeRecord(int width, int height, uint32_t format) {
    __tag_KETH_OFFSCREEN* img = Zeroed<__tag_KETH_OFFSCREEN>(1);
    uint32_t rows[3] = {0, 0, 0};
    if (!img || QTZDGetImageLayout_YIG(img, width, height, format, rows) != 0) {
        std::free(img);
        return nullptr;
    }
    size_t bytes = 0;
    for (int k = 0; k < 3; ++k) bytes += size_t(img->pitch[k]) * rows[k];
    uint8_t* block = Zeroed<uint8_t>(bytes);
    if (!block) {
        std::free(img);
        return nullptr;
    }
    uint8_t* p = block;
    for (int k = 0; k < 3; ++k) {
        // A plane the format does not have keeps the null pointer it got from the zeroed record.
        if (rows[k] == 0 || img->pitch[k] == 0) continue;
        img->plane[k] = p;
        p += size_t(img->pitch[k]) * rows[k];
    }
    return img;
}

// Planes 1 and 2 point into the block that plane[0] owns, so freeing them too would be a double
// free.
void FreeRecord(__tag_KETH_OFFSCREEN* image) {
    if (!image) return;
    std::free(image->plane[0]);
    std::free(image);
}

// Overwrites the label without freeing what it held, so a label already in use has to go through
// ClearLabel first.
void MakeLabel(TRegionLabel* label, int width, int height, int capacity) {
    *label = TRegionLabel{};
    label->regions = Zeroed<TRegion>(size_t(capacity));
    label->labelMap = Zeroed<uint16_t>(size_t(width) * size_t(height));
    label->width = width;
    label->height = height;
    label->pitch = width;
    label->spare = height;
    label->maxCount = capacity;
}

void ClearLabel(TRegionLabel* label) {
    Release(label->labelMap);
    Release(label->regions);
}

EngineContext::EngineContext(int frameCount, int width, int height, int downscale, int regionCapacity)
    : capacity_(regionCapacity), frames_(size_t(frameCount)), framePtrs_(size_t(frameCount), nullptr) {
    const int d = std::max(1, downscale);
    e_.memMgr = nullptr;
    e_.frameFormat = KETH_FORMAT_I420;
    e_.refIndex = 0;
    e_.width = width;
    e_.height = height;
    e_.downscale = d;
    // shift is the base-2 logarithm of d rounded down: 4 gives 2, and 6 gives 2 as well.
    int shift = 0;
    while ((1 << (shift + 1)) <= d) ++shift;
    e_.shift = shift;
    // Both analysis sides come out even: width 1000 with d = 8 is cut to 16 * 62 = 992, which
    // gives 124.
    e_.smallWidth = (2 * d * (width / (2 * d))) / d;
    e_.smallHeight = (2 * d * (height / (2 * d))) / d;
    e_.frameCount = frameCount;
    e_.maxFaces = 10;
    // With the reference at frame 0, split is half the frame count rounded up: 5 frames give 3.
    // The other branch is taken only when the reference lies at or past that half, as with a
    // single frame, where h = 1 gives 1.
    const int h = (frameCount + 1) / 2;
    e_.split = e_.refIndex >= h ? h - 1 : h;
    e_.analysisReady = 1;
    e_.cropRect = {0, 0, width, height};
    e_.maskRect = {0, 0, 0, 0};

    const size_t n = size_t(e_.smallWidth) * size_t(e_.smallHeight);
    e_.smallFrames = Zeroed<__tag_KETH_OFFSCREEN*>(size_t(frameCount));
    for (int f = 0; f < frameCount; ++f) e_.smallFrames[f] = MakeRecord(e_.smallWidth, e_.smallHeight, KETH_FORMAT_I444);
    e_.smallResult = MakeRecord(e_.smallWidth, e_.smallHeight, KETH_FORMAT_I444);
    e_.smallMask = Zeroed<uint8_t>(n);
    e_.diffMaskCache = Zeroed<uint8_t>(n);
    e_.bandMap = Zeroed<uint8_t>(n);
    e_.interiorMap = Zeroed<uint8_t>(n);
    e_.deltaY = Zeroed<int16_t>(n);
    // Only the pointer table is made here. Its entries start null, and the destructor frees
    // whatever they hold by then.
    e_.lumTables = Zeroed<uint8_t*>(size_t(frameCount));
    e_.lumReady = Zeroed<int32_t>(size_t(frameCount));
    e_.lineBuffer = Zeroed<uint16_t>(size_t(3) * size_t(width));
    MakeLabel(&e_.regionLabel, e_.smallWidth, e_.smallHeight, capacity_);

    e_.blockOffsets = Zeroed<_tag_QTZD_BLOCKOFFSET*>(size_t(frameCount));
    // One column per started 256 pixels and two more: a width of 640 gives 3 + 2 = 5.
    const int cols = (width + 255) / 256 + 2, rows = (height + 255) / 256 + 2;
    for (int f = 0; f < frameCount; ++f) {
        _tag_QTZD_BLOCKOFFSET* b = Zeroed<_tag_QTZD_BLOCKOFFSET>(1);
        const size_t cells = size_t(cols) * size_t(rows);
        // The four grids share one allocation, one after the other, and dxGrid owns it. The
        // destructor therefore frees dxGrid alone.
        b->dxGrid = Zeroed<int32_t>(cells * 4);
        b->dyGrid = b->dxGrid + cells;
        b->dxSlopeGrid = b->dyGrid + cells;
        b->dySlopeGrid = b->dxSlopeGrid + cells;
        b->cellShift = 8;
        b->fracBits = 12;
        b->halfCell = 128;
        b->halfCellMask = 127;
        b->gridCols = cols;
        b->gridRows = rows;
        b->validRect = {0, 0, width, height};
        e_.blockOffsets[f] = b;
    }
    // The set points straight at the vector's storage, so a frame given later shows up in it
    // without another call. This holds because framePtrs_ is not resized after construction.
    set_.images = framePtrs_.data();
    set_.count = frameCount;
}

// Work blocks go first, then the person tables, then the per-frame entries before the arrays that
// hold them. The loops rely on frameCount and personCount still being the values used for
// allocation. The full-size frames belong to frames_ and go with it.
EngineContext::~EngineContext() {
    for (_tag_QTZD_MEMBLOCK* b : blocks_) {
        ClearLabel(&b->regionLabel);
        FreeRecord(b->warpImage);
        std::free(b->arenaBase);
        std::free(b);
    }
    FreePersons();
    for (int f = 0; f < e_.frameCount; ++f) {
        if (e_.smallFrames) FreeRecord(e_.smallFrames[f]);
        if (e_.blockOffsets && e_.blockOffsets[f]) {
            std::free(e_.blockOffsets[f]->dxGrid);
            std::free(e_.blockOffsets[f]);
        }
        if (e_.lumTables) std::free(e_.lumTables[f]);
    }
    Release(e_.smallFrames);
    Release(e_.blockOffsets);
    FreeRecord(e_.smallResult);
    Release(e_.smallMask);
    Release(e_.diffMaskCache);
    Release(e_.bandMap);
    Release(e_.interiorMap);
    Release(e_.deltaY);
    Release(e_.lumTables);
    Release(e_.lumReady);
    Release(e_.lineBuffer);
    ClearLabel(&e_.regionLabel);
}

// The image is moved into its slot before the pointer to its descriptor is taken, so the pointer
// refers to the copy kept here. An index outside the frame count throws from at(). The engine's
// format follows the reference frame only.
bool EngineContext::SetFrame(int f, tz_scene::Image image) {
    frames_.at(size_t(f)) = std::move(image);
    framePtrs_[size_t(f)] = &frames_[size_t(f)].desc;
    if (f == e_.refIndex) e_.frameFormat = frames_[size_t(f)].desc.format;
    return ZEH_ScaleCropImage(nullptr, &frames_[size_t(f)].desc, e_.smallFrames[f], nullptr, e_.downscale, 0) == 0;
}

// Copies just the area both images share, so a smaller source leaves the remaining pixels as they
// were. All three planes use the same size, as the analysis images are 4:4:4, and source rows are
// taken to be small.width bytes apart.
void EngineContext::SetSmallFrame(int f, const tz_scene::Picture& small) {
    __tag_KETH_OFFSCREEN* img = e_.smallFrames[f];
    for (int k = 0; k < 3; ++k) {
        const std::vector<uint8_t>& c = k == 0 ? small.y : k == 1 ? small.u : small.v;
        for (int y = 0; y < std::min(img->height, small.height); ++y)
            std::memcpy(img->plane[k] + size_t(y) * size_t(img->pitch[k]), &c[size_t(y) * size_t(small.width)],
                        size_t(std::min(img->width, small.width)));
    }
}

// Whole planes can be copied, padding included, because both images were made with the same size
// and format.
void EngineContext::SetResultFromFrame(int f) {
    const __tag_KETH_OFFSCREEN* s = e_.smallFrames[f];
    for (int k = 0; k < 3; ++k)
        std::memcpy(e_.smallResult->plane[k], s->plane[k], size_t(s->pitch[k]) * size_t(s->height));
}

_tag_QTZD_IMAGESET* EngineContext::imageSet() { return &set_; }

void EngineContext::SetGlobalOffset(int f, int32_t dx, int32_t dy) {
    _tag_QTZD_BLOCKOFFSET* b = e_.blockOffsets[f];
    b->globalDx = dx;
    b->globalDy = dy;
    // Integer division drops the fraction towards zero: an offset of -5 at downscale 4 becomes -1.
    b->smallDx = dx / e_.downscale;
    b->smallDy = dy / e_.downscale;
    const size_t cells = size_t(b->gridCols) * size_t(b->gridRows);
    for (size_t i = 0; i < cells; ++i) {
        // Nodes hold the offset times 256, so 3 pixels are stored as 768; as neighbouring nodes
        // are equal, the slopes are 0.
        b->dxGrid[i] = dx * 256;
        b->dyGrid[i] = dy * 256;
        b->dxSlopeGrid[i] = 0;
        b->dySlopeGrid[i] = 0;
    }
}

// The old tables must go before MakePersons overwrites their pointers. Pointers into the tables
// taken before this call dangle afterwards, and changes made to them are lost, so add all persons
// before using them.
int EngineContext::AddPerson(const std::vector<FaceRecipe>& perFrame) {
    FreePersons();
    persons_.push_back(perFrame);
    MakePersons();
    return int(persons_.size()) - 1;
}

// Walks the counts stored with the old tables, so it has to run before personCount changes. Tables
// that are already null are skipped, which also covers the first AddPerson.
void EngineContext::FreePersons() {
    if (e_.faceInfo) {
        for (int f = 0; f < e_.faceInfo->count; ++f) std::free(e_.faceInfo->lists[f].records);
        std::free(e_.faceInfo->lists);
        Release(e_.faceInfo);
    }
    if (e_.persons) {
        for (int p = 0; p < e_.persons->count; ++p) {
            std::free(e_.persons->records[p].faces);
            std::free(e_.persons->records[p].frameIndex);
        }
        std::free(e_.persons->records);
        Release(e_.persons);
    }
    if (e_.maskCache) {
        for (int p = 0; p < e_.personCount; ++p) std::free(e_.maskCache[p]);
    }
    Release(e_.maskCache);
    Release(e_.replaceRects);
    Release(e_.replaceable);
    Release(e_.choice);
    Release(e_.cachedMaskRects);
}

void EngineContext::MakePersons() {
    const int F = e_.frameCount, P = int(persons_.size()), r = e_.refIndex;
    e_.personCount = P;
    e_.faceInfo = Zeroed<_tag_QTZD_FACEINFO>(1);
    e_.faceInfo->count = F;
    e_.faceInfo->lists = Zeroed<_tag_QTZD_FACELIST>(size_t(F));
    for (int f = 0; f < F; ++f) {
        _tag_QTZD_FACELIST& l = e_.faceInfo->lists[f];
        l.records = Zeroed<_tag_QTZD_FACERECORD>(size_t(P));
        l.count = P;
        for (int p = 0; p < P; ++p) {
            const std::vector<FaceRecipe>& faces = persons_[size_t(p)];
            FaceRecipe s = size_t(f) < faces.size() ? faces[size_t(f)] : FaceRecipe{};
            // Frames past the end of the recipe repeat the reference face, or the last given face
            // if the recipe ends before the reference, marked as undetected. With 5 frames and 2
            // faces, frames 2 to 4 get the box of face 0 and undetected values 2, 3 and 4.
            if (size_t(f) >= faces.size()) {
                s = faces.empty() ? FaceRecipe{} : faces[std::min(size_t(r), faces.size() - 1)];
                s.detected = false;
            }
            l.records[p] = Record(s, f);
        }
    }
    e_.persons = Zeroed<_tag_QTZD_REPLACEMULTIFACEINFO>(1);
    e_.persons->count = P;
    e_.persons->records = Zeroed<_tag_QTZD_REPLACEFACEINFO>(size_t(P));
    for (int p = 0; p < P; ++p) {
        _tag_QTZD_REPLACEFACEINFO& rec = e_.persons->records[p];
        rec.faces = Zeroed<_tag_QTZD_FACERECORD>(size_t(F));
        rec.frameIndex = Zeroed<int32_t>(size_t(F));
        // Room is made for a face in every frame, but only slot 0, the reference, is filled. If
        // that face is a placeholder, faceCount stays 0 although the slot holds its record.
        rec.refFace = rec.curFace = rec.faces[0] = e_.faceInfo->lists[r].records[p];
        rec.frameIndex[0] = r;
        rec.faceCount = rec.refFace.undetected == 0 ? 1 : 0;
        rec.bestIndex = 0;
    }
    const size_t fp = size_t(F) * size_t(P);
    e_.replaceRects = Zeroed<__tag_rect>(fp);
    for (size_t i = 0; i < fp; ++i) e_.replaceRects[i] = {0, 0, e_.width, e_.height};
    e_.replaceable = Zeroed<int32_t>(fp);
    e_.choice = Zeroed<int32_t>(size_t(P));
    // Zeroed memory would read as choice 0, so the -1 has to be written out.
    for (int p = 0; p < P; ++p) e_.choice[p] = -1;
    e_.maskCache = Zeroed<uint8_t*>(size_t(P));
    e_.cachedMaskRects = Zeroed<__tag_rect>(size_t(P));
}

// The block stays owned by the context, which frees it in the destructor, so the caller must not.
// maskBuffer is the start of the arena and not an allocation of its own. An analysis size of 100 x
// 80 gives a default arena of 8000 * 12 + 1024 = 97024 bytes.
_tag_QTZD_MEMBLOCK* EngineContext::AddWorkBlock(uint32_t arenaSize) {
    const uint32_t pixels = uint32_t(e_.smallWidth) * uint32_t(e_.smallHeight);
    _tag_QTZD_MEMBLOCK* b = Zeroed<_tag_QTZD_MEMBLOCK>(1);
    MakeLabel(&b->regionLabel, e_.smallWidth, e_.smallHeight, capacity_);
    b->warpImage = MakeRecord(e_.smallWidth, e_.smallHeight, KETH_FORMAT_I444);
    b->arenaSize = arenaSize ? arenaSize : pixels * 12 + 1024;
    b->arenaBase = Zeroed<uint8_t>(b->arenaSize);
    b->maskBuffer = b->arenaBase;
    b->arenaUsed = std::min(pixels, b->arenaSize);
    blocks_.push_back(b);
    return b;
}

}  // namespace tz_engine
