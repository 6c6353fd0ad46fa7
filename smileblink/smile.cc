// The smile engine: initialisation, still-picture detection and release; the mouth crop
// of a face and the way back from a mouth hit to picture coordinates.
#include <cstring>
#include <initializer_list>

#include "smileblink/engine_common.h"
#include "smileblink/models/models.h"
#include "smileblink/smile_internal.h"

namespace tzsb {

namespace {

// Per-model settings: kidMin and yawMin become the minimum neighbour counts of the kid and yaw
// scans, and yawAll false drops the last yaw stage.
struct ModelRow {
    const uint32_t* table;
    bool adultAll;  // word 2: all stages (else one fewer, or 7 for model 4)
    int32_t kidMin, yawMin;
    bool yawAll;
};

// The index is not checked here; WEQN_InitSmileEngine refuses models above 4 first. Models 0 and 1
// share a table and differ in stage counts and neighbour limits.
const ModelRow& Model(uint32_t m) {
    static const ModelRow kRows[5] = {{cascSmile26_Save_Mem, false, 3, 4, false},
                                      {cascSmile26_Save_Mem, true, 4, 3, true},
                                      {cascSmile27_Save_Mem, true, 4, 5, true},
                                      {cascSmile28_Save_Mem, true, 4, 7, true},
                                      {cascSmile30_Save_Mem, true, 4, 9, true}};
    return kRows[m];
}

// Also has to cope with a partly built engine, whose missing parts are still null from the zeroed
// record. Blocks freed through the local p leave their old addresses in the record, so it must not
// be used or released again.
void Release(WEQN_ENGINE_REC* e) {
    const MMemMgr mgr = e->mgr;
    if (e->config) {
        // The four lists are slices of one block, so only the first is freed, and this must happen
        // before config itself goes.
        void* lists = e->config->lists[0];
        YOVRI_qzqFree(&lists, mgr);
    }
    ReleaseCascade(&e->adult, mgr);
    ReleaseCascade(&e->kid, mgr);
    ReleaseCascade(&e->state, mgr);
    ReleaseCascade(&e->yaw, mgr);
    void* p = e->config;
    YOVRI_qzqFree(&p, mgr);
    p = e->mouthRect;
    YOVRI_qzqFree(&p, mgr);
    p = e->values;
    YOVRI_qzqFree(&p, mgr);
    YOVRI_qzqReleaseImage(&e->crop, mgr);
    YOVRI_qzqReleaseImage(&e->zoom, mgr);
    YOVRI_qzqReleaseImage(&e->sum, mgr);
    YOVRI_qzqReleaseImage(&e->sqSum, mgr);
    p = e->tracking;
    YOVRI_qzqFree(&p, mgr);
    YOVRI_qzqReleaseMemStorage(&e->storage, mgr);
}

// Places the header and all per-slot tables in one zeroed block, so freeing the header frees
// everything.
TrackHeader* CreateTracking(MMemMgr mgr) {
    const uint32_t bytes = uint32_t(sizeof(TrackHeader)) + kTrackTableBytes;
    uint8_t* block = static_cast<uint8_t*>(YOVRI_qzqAlloc(bytes, mgr));
    if (!block) return nullptr;
    std::memset(block, 0, bytes);
    TrackHeader* t = reinterpret_cast<TrackHeader*>(block);
    int32_t* words = reinterpret_cast<int32_t*>(block + sizeof(TrackHeader));
    // Four ints per slot for the boxes, then five tables of one int per slot, then the states as
    // bytes. Adding or widening a table means enlarging kTrackTableBytes to match.
    t->boxes = words;
    t->matched = words + 4 * kTrackSlots;
    t->listPos = t->matched + kTrackSlots;
    t->passKind = t->listPos + kTrackSlots;
    t->listsDone = t->passKind + kTrackSlots;
    t->found = t->listsDone + kTrackSlots;
    t->states = reinterpret_cast<uint8_t*>(t->found + kTrackSlots);
    t->slotCount = 0;
    t->flagBytes = 4 * kTrackSlots;
    return t;
}

}  // namespace

// Turns a face box given by its corners into a mouth crop of x, y, width and height. A face from
// 100 to 227 on both axes in a 640 x 480 picture, orientation 1 and pass 0, has centre 163 and f
// 64; h is 58, P 92 and R 23, so the crop is 106, 140, 116, 92. An unknown orientation or pass
// leaves it all zero.
void GetMouthRect(int32_t l, int32_t t, int32_t r, int32_t b, int32_t* rect, int32_t orientation,
                  int32_t pass, int32_t picW, int32_t picH) {
    rect[0] = rect[1] = rect[2] = rect[3] = 0;
    if (orientation < 1 || orientation > 4 || pass < 0 || pass > 2) return;
    const int64_t cx = (int64_t(l) + r) >> 1, cy = (int64_t(t) + b) >> 1, f = (int64_t(r) + 1 - l) >> 1;
    const int64_t F = pass == 0 ? 117 : 148;
    int64_t h = (f * F) >> 7;
    // h is half the crop's long side and is cut to the distance from the centre to the nearest
    // picture edge, so the long side stays inside.
    for (int64_t limit : {cy, cx, picW - cx, picH - cy})
        if (limit < h) h = limit;
    // A centre outside the picture makes a limit negative; 0 then yields an empty crop, which
    // CropMouth refuses.
    if (h < 0) h = 0;
    const int64_t P = (51 * h) >> 5;
    const int64_t Q = pass == 2 ? (37 * h) >> 5 : (38 * h) >> 5;
    const int64_t R = pass == 2 ? (14 * h) >> 5 : (13 * h) >> 5;
    int64_t out[4];
    // The crop reaches about Q from the centre on the mouth side and R on the other: down for
    // orientation 1, right for 2, left for 3 and up for 4. Where Q would cross the picture edge
    // the crop is moved back to the edge, not shrunk.
    switch (orientation) {
        case 1: out[0] = cx + 1 - h; out[1] = picH > cy + Q ? cy - R : picH - P; out[2] = 2 * h; out[3] = P; break;
        case 2: out[0] = picW > cx + Q ? cx - R : picW - P; out[1] = cy + 1 - h; out[2] = P; out[3] = 2 * h; break;
        case 3: out[0] = cx - Q > 0 ? cx - Q : 0; out[1] = cy + 1 - h; out[2] = P; out[3] = 2 * h; break;
        default: out[0] = cx + 1 - h; out[1] = cy - Q > 0 ? cy - Q : 0; out[2] = 2 * h; out[3] = P; break;
    }
    for (int k = 0; k < 4; ++k) rect[k] = int32_t(out[k]);
}

// Same layout as orientation 1 of GetMouthRect, with smaller factors: for f = 64 pass 1 gives h =
// 70 instead of 74. The face centre is also returned, since the rotating crop needs it, and it is
// written even for a refused pass.
void GetMouthRectRotated(int32_t l, int32_t t, int32_t r, int32_t b, int32_t* centre, int32_t* rect,
                         int32_t, int32_t pass, int32_t picW, int32_t picH) {
    rect[0] = rect[1] = rect[2] = rect[3] = 0;
    const int64_t cx = (int64_t(l) + r) >> 1, cy = (int64_t(t) + b) >> 1, f = (int64_t(r) + 1 - l) >> 1;
    centre[0] = int32_t(cx);
    centre[1] = int32_t(cy);
    if (pass < 0 || pass > 2) return;
    int64_t h = (f * (pass == 0 ? 110 : 140)) >> 7;
    for (int64_t limit : {cy, cx, picW - cx, picH - cy})
        if (limit < h) h = limit;
    if (h < 0) h = 0;
    const int64_t P = (51 * h) >> 5;
    const int64_t Q = pass == 2 ? (37 * h) >> 5 : (38 * h) >> 5;
    const int64_t R = pass == 2 ? (14 * h) >> 5 : (13 * h) >> 5;
    rect[0] = int32_t(cx + 1 - h);
    rect[1] = int32_t(picH > cy + Q ? cy - R : picH - P);
    rect[2] = int32_t(2 * h);
    rect[3] = int32_t(P);
}

// Fills e->crop with the upright mouth region, mirrored on pass 2. Orientations up to 4 leave rot
// alone; higher ones fill it for the way back. When the result is false the crop must not be
// scanned, as it may still hold an earlier picture.
bool CropMouth(WEQN_ENGINE_REC* e, const __tag_KETH_OFFSCREEN* pic, const int32_t* box, int32_t orient,
               int32_t pass, int32_t* rect, int32_t* rot) {
    const int32_t mirror = pass == 2 ? 1 : 0;
    if (orient <= 4) {
        GetMouthRect(box[0], box[1], box[2], box[3], rect, orient, pass, pic->width, pic->height);
        if (rect[2] < 1 || rect[3] < 1) return false;
        YOVRI_zqCvtSizeColor(e->crop, rect[0], rect[1], rect[2], rect[3], pic, mirror, orient);
        return true;
    }
    int32_t centre[2];
    GetMouthRectRotated(box[0], box[1], box[2], box[3], centre, rect, orient, pass, pic->width, pic->height);
    if (rect[2] < 1 || rect[3] < 1) return false;
    const int32_t rc = YOVRI_zqCvtClr_rotate_resize_crop(e->mgr, e->crop, rect[0], rect[1], rect[2], rect[3], pic,
                                                         mirror, orient, centre[0], centre[1], &rot[0], &rot[1],
                                                         &rot[2], &rot[3]);
    // Without memory for its row tables the crop is not made: nothing is searched.
    return rc == 0 || rc == 3;
}

// Inverse of CropMouth: maps a hit in the kMouthW x kMouthH crop to left, top, right and bottom in
// the picture. rect, rot, orient and pass must be those of the crop the hit was found in.
void MouthBoxToPicture(const int32_t* hit, const int32_t* rect, const int32_t* rot, int32_t orient,
                       int32_t pass, int32_t* out) {
    int64_t x = hit[0], y = hit[1], w = hit[2], h = hit[3];
    // Yaw hits lose an eighth at the left and top while the right and bottom edges stay: x 10 and
    // width 24 become x 13 and width 21.
    if (pass >= 1) {
        x += w >> 3;
        y += h >> 3;
        w -= w >> 3;
        h -= h >> 3;
    }
    // Makes the box a square of the hit's height, centred across its width: x 10, width 28 and
    // height 20 give sx 14 and s 20.
    const int64_t s = h, sx = x + (w >> 1) - (h >> 1);
    const int64_t X0 = rect[0], Y0 = rect[1], CW = rect[2], CH = rect[3];
    const bool mirrored = pass == 2;
    int64_t L, T, R, B;
    switch (orient) {
        case 1:
        case 4:
            // Mirroring reverses the crop's x axis, so the hit's right end gives the picture's
            // left edge.
            if (mirrored) {
                L = X0 + CW - (sx + s) * CW / kMouthW;
                R = X0 + CW - sx * CW / kMouthW;
            } else {
                L = X0 + sx * CW / kMouthW;
                R = X0 + (sx + s) * CW / kMouthW;
            }
            if (orient == 1) {
                T = Y0 + y * CH / kMouthH;
                B = Y0 + (y + s) * CH / kMouthH;
            } else {
                // Orientation 4 reads the crop's rows upwards, so the hit's bottom gives the top
                // edge.
                T = Y0 + CH - (y + s) * CH / kMouthH;
                B = Y0 + CH - y * CH / kMouthH;
            }
            break;
        // Here the crop's y runs along the picture's x, so widths are divided by kMouthH and
        // heights by kMouthW. Without mirroring the crop's x runs up the picture.
        case 2:
            L = X0 + y * CW / kMouthH;
            R = X0 + (y + s) * CW / kMouthH;
            if (mirrored) {
                T = Y0 + sx * CH / kMouthW;
                B = Y0 + (sx + s) * CH / kMouthW;
            } else {
                T = Y0 + (kMouthW - sx - s) * CH / kMouthW;
                B = Y0 + (kMouthW - sx) * CH / kMouthW;
            }
            break;
        // The reverse of orientation 2 on both axes: the crop's y runs leftwards and its x runs
        // downwards unless mirrored.
        case 3:
            L = X0 + (kMouthH - y - s) * CW / kMouthH;
            R = X0 + (kMouthH - y) * CW / kMouthH;
            if (mirrored) {
                T = Y0 + CH - (sx + s) * CH / kMouthW;
                B = Y0 + CH - sx * CH / kMouthW;
            } else {
                T = Y0 + sx * CH / kMouthW;
                B = Y0 + (sx + s) * CH / kMouthW;
            }
            break;
        // For free rotation only the hit's centre is mapped, and an upright square is drawn around
        // it.
        default: {
            const int64_t u = mirrored ? kMouthW - 1 - sx - (s >> 1) : sx + (s >> 1);
            const int64_t v = y + (s >> 1);
            // rot[0] and rot[1] are the rotation terms and rot[2] and rot[3] the origin, all with
            // 15 fraction bits, hence the final shift.
            const int64_t Xc = (int64_t(rot[2]) + u * rot[0] + v * rot[1]) >> 15;
            const int64_t Yc = (int64_t(rot[3]) - u * rot[1] + v * rot[0]) >> 15;
            // With CW twice kMouthW and s = 20, half is 20, so the box runs from Xc - 19 to Xc +
            // 20, both ends included.
            const int64_t half = ((CW * s) / kMouthW) >> 1;
            L = Xc + 1 - half;
            T = Yc + 1 - half;
            R = Xc + half;
            B = Yc + half;
            break;
        }
    }
    out[0] = int32_t(L);
    out[1] = int32_t(T);
    out[2] = int32_t(R);
    out[3] = int32_t(B);
}

// Shared opening of a detection call. The arguments are checked before the result is touched. The
// result then points at the engine's own arrays, so a later call overwrites them and they end with
// the engine.
int32_t BeginSmileDetect(WEQN_ENGINE_REC* e, const __tag_KETH_OFFSCREEN* pic, const YOVRI_FACEINPUT* faces,
                         WEQN_SMILERESULT* result, int32_t mode) {
    if (!e || !pic || !faces || !result) return YOVRI_ERR_INVALID;
    const int32_t rc = CheckDetectArguments(pic, faces);
    if (rc != YOVRI_OK) return rc;
    result->mouthRect = e->mouthRect;
    result->value = e->values;
    result->count = faces->count;
    result->nHits = 0;
    // Entry i belongs to face i, and faces that are skipped or have no hit keep the cleared entry.
    ClearResults(e->mouthRect, e->values, faces->count);
    e->config->w[kMode] = mode;
    return YOVRI_OK;
}

}  // namespace tzsb

using namespace tzsb;

extern "C" {

const WEQN_Version* Quillon_Smile_Detection_GetVersion(void) {
    static const WEQN_Version kVersion = {2, 4, 0, 12, "Quillon_SmileDetection_2.4.0.12", "05/14/2013",
                                          "tazendo smile classification"};
    return &kVersion;
}

int32_t WEQN_InitSmileEngine(MMemMgr mgr, WEQN_ENGINE* handle, const WEQN_INITCONFIG* cfg) {
    if (!handle) return YOVRI_ERR_INVALID;
    // The handle is read as well as written, so callers must set it to null before the first call.
    if (*handle) return YOVRI_ERR_INITIALISED;
    if (!cfg) return YOVRI_ERR_INVALID;
    if (cfg->size != 12) return YOVRI_ERR_PARAM_SIZE;
    if (cfg->model > 4 || cfg->kid > 1) return YOVRI_ERR_INVALID;
    // Allocates and frees a trial block, so that a manager short of room fails before anything is
    // built.
    void* probe = MMemAlloc(mgr, kProbeBytes);
    if (!probe) return YOVRI_ERR_MEMORY;
    MMemFree(mgr, probe);

    // Zeroed so that Release can tell parts never created from real ones.
    WEQN_ENGINE_REC e{};
    e.mgr = mgr;
    e.config = static_cast<SmileConfig*>(YOVRI_qzqAlloc(sizeof(SmileConfig), mgr));
    // Release reads lists[0], which has to be null if the list block below cannot be had.
    if (e.config) std::memset(e.config, 0, sizeof(SmileConfig));
    // Four lists of three 32-bit values, 48 bytes.
    int32_t* lists = e.config ? static_cast<int32_t*>(YOVRI_qzqAlloc(48, mgr)) : nullptr;
    bool ok = lists != nullptr;
    if (ok) {
        SmileConfig& c = *e.config;
        for (int k = 0; k < 4; ++k) {
            c.lists[k] = lists + 3 * k;
            c.lists[k][0] = 28;
            c.lists[k][1] = 2;
            c.lists[k][2] = 1;
            c.w[kListLen0 + k] = 3;
        }
        c.w[kAdultMinNeighbors] = 3;
        // Model 4 turns the kid scan off whatever the configuration asks for.
        c.w[kKidSwitch] = cfg->model == 4 ? 0 : int32_t(cfg->kid);
        c.w[kFirstScale] = 0;
        c.w[kPreviewWord] = 1;
        c.w[kYawSwitch] = 1;
        c.w[kYawFirstScale] = 0;
        const ModelRow& row = Model(cfg->model);
        e.yaw = YOVRI_zqLoadHidScaledHaarCascade_SAVEMEM(casYaw_RotationNeg_Orient9_Weak10_Mouth_Wipe_Save_Mem, 5, mgr);
        // Each load is tried only if the one before it succeeded, so a non-null state cascade
        // proves that all four exist.
        e.kid = e.yaw ? YOVRI_zqLoadHidScaledHaarCascade_SAVEMEM(cascKidSmile_Save_Mem, 5, mgr) : nullptr;
        e.adult = e.kid ? YOVRI_zqLoadHidScaledHaarCascade_SAVEMEM(row.table, 5, mgr) : nullptr;
        e.state = e.adult ? YOVRI_zqLoadHidScaledHaarCascade_SAVEMEM(cascSmile_state_Save_Mem, 5, mgr) : nullptr;
        ok = e.state != nullptr;
        if (ok) {
            const int32_t S = e.adult->stagesEvaluated;
            // Read from the loaded cascade, so this has to follow the loads. Model 0 stops one
            // stage before the end, model 4 uses 7, and the others run all stages.
            c.w[kAdultStages] = cfg->model == 4 ? 7 : (row.adultAll ? S : S - 1);
            c.w[kKidStages] = e.kid->stagesEvaluated;
            c.w[kKidMinNeighbors] = row.kidMin;
            c.w[kYawMinNeighbors] = row.yawMin;
            c.w[kYawStages] = row.yawAll ? e.yaw->stagesEvaluated : e.yaw->stagesEvaluated - 1;
        }
    }
    if (ok) {
        e.crop = CreateZeroedImage(kMouthW, kMouthH, YOVRI_DEPTH_8U, mgr);
        e.zoom = CreateZeroedImage(kMouthW, kMouthH, YOVRI_DEPTH_8U, mgr);
        // 64 entries per row because the runners step by kSumRow. The depth says signed, but the
        // runners read the entries as unsigned 16-bit.
        e.sum = CreateZeroedImage(64, 41, YOVRI_DEPTH_16S, mgr);
        e.sqSum = CreateZeroedImage(49, 39, YOVRI_DEPTH_32S, mgr);
        ok = e.crop && e.zoom && e.sum && e.sqSum;
    }
    if (ok) {
        // All four cascades share one pair of integral images, so the images hold one scaled crop
        // at a time and must exist before this binding.
        for (YOVRI_HAARCASCADE* c : {e.adult, e.kid, e.yaw, e.state}) BindCascade(c, e.sum, e.sqSum);
        e.tracking = CreateTracking(mgr);
        // Room per face: four 32-bit coordinates here and one 32-bit value below.
        e.mouthRect = static_cast<int32_t*>(YOVRI_qzqAlloc(16 * kResultRoom, mgr));
        e.values = static_cast<int32_t*>(YOVRI_qzqAlloc(4 * kResultRoom, mgr));
        e.storage = YOVRI_qzqCreateMemStorage(0, mgr);
        ok = e.tracking && e.mouthRect && e.values && e.storage;
    }
    // Called on failure too, with Release at hand for whatever was built.
    return PublishEngine(e, ok, mgr, e.mouthRect, e.values, handle, Release);
}

int32_t WEQN_UninitSmileEngine(WEQN_ENGINE e) { return DestroyEngine(e, Release); }

// Tries up to three crops per face: the plain one, then the turned-face cascade on a plain and on
// a mirrored crop, stopping at the first with a hit. The status returned is that of the last scan
// made. After a cancel, faces already finished keep their results.
int32_t WEQN_SmileDetect_STATICIMG(WEQN_ENGINE e, const __tag_KETH_OFFSCREEN* pic, const YOVRI_FACEINPUT* faces,
                                   WEQN_SMILERESULT* result, YOVRI_CALLBACK cb, void* user) {
    const int32_t rc = BeginSmileDetect(e, pic, faces, result, 0);
    if (rc != YOVRI_OK) return rc;
    int32_t* w = e->config->w;
    int32_t lastScan = YOVRI_OK;
    for (int32_t i = 0; i < faces->count; ++i) {
        const int32_t orient = faces->orient[i];
        const int32_t* box = faces->rect + 4 * i;
        if (orient == FACE_ORIENT_PROFILE || !FaceInside(pic, box)) continue;
        // Sequences live in this storage, so a face's hit has to be converted before the next face
        // clears it.
        YOVRI_qzqClearMemStorage(e->storage, e->mgr);
        YOVRI_Seq* found = nullptr;
        int32_t value = 0, lastPass = 0;
        int32_t rect[4] = {0, 0, 0, 0}, rot[4] = {0, 0, 0, 0};
        for (int32_t pass = 0; pass < 3; ++pass) {
            // The turned-face passes run only with the switch on and while nothing has been found.
            if (pass > 0 && (w[kYawSwitch] != 1 || (found && found->total > 0))) break;
            w[kPassKind] = pass == 0 ? 0 : pass + 1;
            // Five neighbouring scale bits from the first scale: 0 gives 0x1F, 2 would give 0x7C.
            w[kScaleMask] = 0x1F << (pass == 0 ? w[kFirstScale] : w[kYawFirstScale]);
            const bool cropped = CropMouth(e, pic, box, orient, pass, rect, rot);
            if (Cancelled(cb, user)) return YOVRI_ERR_CANCELLED;
            // rect may have been overwritten by now, but found is null or empty at this point, so
            // no older hit can be paired with the wrong crop.
            if (!cropped) continue;
            found = nullptr;
            value = 0;
            lastScan = MouthScan(e, pass == 0 ? ScanKind::kAdult : ScanKind::kYaw, pass == 0 && w[kKidSwitch] != 0,
                                 &found, &value, nullptr, cb, user);
            // Kept for the mapping back, which depends on the pass for trimming and mirroring.
            lastPass = pass;
        }
        if (Cancelled(cb, user)) return YOVRI_ERR_CANCELLED;
        if (found && found->total > 0) {
            // Only the first hit of the sequence is reported, so nHits counts faces, not hits.
            const int32_t* hit = static_cast<const int32_t*>(YOVRI_qzqGetSeqElem(found, 0, nullptr));
            MouthBoxToPicture(hit, rect, rot, orient, lastPass, e->mouthRect + 4 * i);
            e->values[i] = value;
            result->nHits++;
        }
    }
    if (Cancelled(cb, user)) return YOVRI_ERR_CANCELLED;
    return lastScan;
}

}  // extern "C"
