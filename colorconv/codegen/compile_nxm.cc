// The general loop compiler: one destination pixel (1 x 1) per turn of the inner loop, any
// pair of formats, any scale and orientation, point sampling or bilinear filtering with
// clamped reads at the edges of the source rectangle.
#include <cstring>

#include "colorconv/codegen/compile.h"

namespace {

using C = MDynEmitContext;

int32_t I(uint32_t v) { return static_cast<int32_t>(v); }

// Frame of the generated function (bytes from SP).
constexpr uint32_t kRow = 0, kCol = 4, kXStart = 8, kYPos = 16, kFracA = 20, kSrcBase = 28, kRowA = 40,
                   kSrcPitch = 64, kNextA = 76, kDstRow = 100, kDstPitch = 112, kRect = 136, kFrame = 156;
// The 1 x 1 loop at whole steps keeps the row's pixel count in the word the others leave.
constexpr uint32_t kCount = 12;

enum SrcKind { kSrcYuv, kSrcGrey, kSrcPalette, kSrcRgb };

constexpr uint32_t kMaxLabels = 96;

struct Job {
    // Code positions of the labels, by the order they are made in; a forward branch reads
    // the position the previous pass recorded.
    uint32_t at[kMaxLabels];
    uint32_t labels;
    uint32_t rowLabel, blockLabel, epilogueLabel;
    SrcKind src;
    bool srcSwap, dstSwap, raw, fourth;
    int32_t iStart, iEnd, edgeEnd;
    const uint8_t* table;  // inline table, null when none
    uint32_t tableBytes;
    uint32_t paletteWord;  // where the palette copy starts in the block
    // 2 x 2 blocks: position (dx, dy) of each slot and whether it reads and stores chroma.
    uint32_t dx[4], dy[4];
    bool reads[4], stores[4];
    // Whole source steps: the registers of the 2 x 2 loop that keeps its pointers running.
    struct {
        bool on, halfX, halfY;
        int32_t column;                 // source luma bytes per destination column
        int32_t chromaColumn[2];        // source U, V bytes per hSub destination columns
        int32_t hSub;                   // of the source chroma
        uint32_t count, second, table;  // blocks left in the row, plane 0 one pitch on, level map
        uint32_t luma[2][2];            // rows A and B: the row and the row below it
        uint32_t chroma[2];             // source U, V of row A
        uint32_t t[3];                  // working
        uint32_t xi;                    // 1 x 1 and any step: the source column
        // Any other step (2 x 2): the running x stays in LR, the rows in luma[r][0] (the
        // rows below them in luma[r][1] when they fit), the column's fraction in fx.
        uint32_t fx, p;
        // Whole steps, 2 x 2: a posted pointer's last access in a block moves it on by
        // `advance` (post-indexed); its other accesses are offset by that access's offset,
        // by which the pointer stands ahead of its place.
        bool posted[16], planning;
        int32_t advance[16], bias[16];
        uint32_t last[16], accesses[16];
    } steps;
};

uint32_t NewLabel(Job& job) { return job.labels < kMaxLabels ? job.labels++ : kMaxLabels - 1; }

void Load(uint32_t r, uint32_t slot, C* c) { MDynLSIOEx2(kLDR, r, kSP, I(slot), c); }
void Store(uint32_t r, uint32_t slot, C* c) { MDynLSIOEx2(kSTR, r, kSP, I(slot), c); }
void Mov(uint32_t d, uint32_t m, C* c) { MDynDPISEx2I3(kMOV, d, 0, m, c); }
void LoadByte(uint32_t cond, uint32_t d, uint32_t n, uint32_t m, C* c) {
    MCond(cond, c);
    MFlag(kModeByte, c);
    MDynLSROEx2(kLDR, d, n, I(m), kLSL, 0, c);
}
void StoreByte(uint32_t d, uint32_t n, uint32_t m, C* c) {
    MFlag(kModeByte, c);
    MDynLSROEx2(kSTR, d, n, I(m), kLSL, 0, c);
}
void Branch(uint32_t cond, const Job& job, uint32_t l, C* c) { MDynBranchTo(cond, job.at[l], c); }
void Mark(Job& job, uint32_t l, C* c) { job.at[l] = c->count; }

// a += ((b - a) * f) >> 16 with b and f kept; t working.
void Lerp(uint32_t a, uint32_t b, uint32_t f, uint32_t t, C* c) {
    MDynDPISEx2I3(kSUB, t, b, a, c);
    MDynMulEx2(kMUL, t, f, t, 0, c);
    MDynDPISEx2(kADD, a, a, t, kASR, 16, c);
}

// Row set-up of row r (0: A, 1: B): the running source y, its clamped working copy, the
// fraction and the source row pointers.
uint32_t FracSlot(uint32_t r) { return kFracA + 4 * r; }
uint32_t RowSlot(uint32_t r, uint32_t p) { return kRowA + 12 * r + 4 * p; }
uint32_t NextSlot(uint32_t r) { return kNextA + 12 * r; }

void RowSetup(MPPBuildContext* b, MDynCompileState* st, Job& job, uint32_t r) {
    C* c = st->emit;
    const MPPEngine& e = b->eng;
    Load(2, kYPos, c);
    MAddConst(2, 2, e.stepY, c);
    Store(2, kYPos, c);
    if (b->upY) {
        const uint32_t lo = static_cast<uint32_t>(e.srcRect.y0) << 16, hi = static_cast<uint32_t>(e.srcRect.y1 - 1) << 16;
        const uint32_t above = NewLabel(job), done = NewLabel(job);
        MCmpConst(2, 9, lo, c);
        Branch(kGE, job, above, c);
        MMoveConst(2, lo, c);
        Branch(kAL, job, done, c);
        Mark(job, above, c);
        MCmpConst(2, 9, hi, c);
        Branch(kLE, job, done, c);
        MMoveConst(2, hi, c);
        Mark(job, done, c);
    }
    MDynDPISEx2(kMOV, 10, 0, 2, kASR, 16, c);
    if (b->filter) {
        MDynDPISEx2(kSUB, 9, 2, 10, kLSL, 16, c);
        Store(9, FracSlot(r), c);
    }
    for (uint32_t p = 0; p < st->srcPlanes; ++p) {
        const uint32_t vs = b->srcLayout.vSub[p] ? b->srcLayout.vSub[p] : 1;
        uint32_t q = 10;
        if (vs != 1) {
            // Rows at or above 0 only: the caller keeps every sample inside the source.
            MDivConst(11, 10, 12, vs, c);
            q = 11;
        }
        Load(0, kSrcBase + 4 * p, c);
        Load(9, kSrcPitch + 4 * p, c);
        MDynMulEx2(kMLA, 0, 9, q, 0, c);
        Store(0, RowSlot(r, p), c);
    }
    if (b->filter) {
        // No row below when the fraction is 0: a step of exactly 1.0 stays on the last row.
        Load(9, FracSlot(r), c);
        MDynDPIEx2(kCMP, 0, 9, 0, 0, c);
        MCond(kNE, c);
        Load(9, kSrcPitch, c);
        Store(9, NextSlot(r), c);
    }
}

// Integer column r12, fraction r11 and right neighbour r1 of the 16.16 position in x
// (which may be r1).
void Column(const MPPBuildContext* b, Job& job, bool edge, uint32_t x, C* c) {
    const MPPEngine& e = b->eng;
    MDynDPISEx2(kMOV, 12, 0, x, kASR, 16, c);
    if (!edge) {
        MDynDPISEx2(kSUB, 11, x, 12, kLSL, 16, c);
        MDynDPIEx2(kADD, 1, 12, 1, 0, c);
        return;
    }
    const uint32_t inside = NewLabel(job), left = NewLabel(job), right = NewLabel(job);
    MCmpConst(12, 2, static_cast<uint32_t>(e.srcRect.x0), c);
    Branch(kGE, job, inside, c);
    MMoveConst(12, static_cast<uint32_t>(e.srcRect.x0), c);
    MDynDPIEx2(kMOV, 11, 0, 0, 0, c);
    Branch(kAL, job, left, c);
    Mark(job, inside, c);
    MDynDPISEx2(kSUB, 11, x, 12, kLSL, 16, c);
    Mark(job, left, c);
    const uint32_t last = static_cast<uint32_t>(e.srcRect.x1 - 1);
    MCmpConst(12, 2, last, c);
    MCond(kLT, c);
    MDynDPIEx2(kADD, 1, 12, 1, 0, c);
    Branch(kLT, job, right, c);
    MMoveConst(1, last, c);
    Mark(job, right, c);
}

// d = the bytes at r0 + r9 and r0 + r10 interpolated by the fraction r11; the second is
// read only with a fraction. r2 working.
void LerpAlongRow(uint32_t d, C* c) {
    LoadByte(kAL, d, 0, 9, c);
    MDynDPIEx2(kCMP, 0, 11, 0, 0, c);
    LoadByte(kNE, 2, 0, 10, c);
    MCond(kEQ, c);
    Mov(2, d, c);
    Lerp(d, 2, 11, 2, c);
}

// Luma of a YUV or grey source of row r into r6, and with `chroma` U, V into r7, r8 (else
// r7, r8 keep what they held).
void ReadYuv(const MPPBuildContext* b, Job& job, uint32_t r, bool chroma, C* c) {
    const MPPEngine& e = b->eng;
    const int32_t sb = e.src.sampleBytes[0];
    Load(0, RowSlot(r, 0), c);
    if (job.srcSwap) {
        MDynDPIEx2(kEOR, 9, 12, 1, 0, c);
        MMulConst(9, 9, 2, sb, c);
    } else {
        MMulConst(9, 12, 2, sb, c);
    }
    if (!b->filter) {
        LoadByte(kAL, 6, 0, 9, c);
    } else {
        if (job.srcSwap) {
            MDynDPIEx2(kEOR, 10, 1, 1, 0, c);
            MMulConst(10, 10, 2, sb, c);
        } else {
            MMulConst(10, 1, 2, sb, c);
        }
        // The right neighbour is read only with a fraction, the row below only with one.
        const uint32_t single = NewLabel(job);
        LerpAlongRow(6, c);
        Load(2, NextSlot(r), c);
        MDynDPIEx2(kCMP, 0, 2, 0, 0, c);
        Branch(kEQ, job, single, c);
        MDynDPISEx2I3(kADD, 0, 0, 2, c);
        LerpAlongRow(1, c);
        Load(2, FracSlot(r), c);
        Lerp(6, 1, 2, 1, c);
        Mark(job, single, c);
    }
    if (!chroma) return;
    if (job.src == kSrcGrey) {
        MDynDPIEx2(kMOV, 7, 0, 128, 0, c);
        MDynDPIEx2(kMOV, 8, 0, 128, 0, c);
        return;
    }
    const uint32_t hs = b->srcLayout.hSub[1] ? b->srcLayout.hSub[1] : 1;
    MDivConst(9, 12, 10, hs, c);
    MMulConst(10, 9, 2, e.src.sampleBytes[1], c);
    Load(0, RowSlot(r, 1), c);
    LoadByte(kAL, 7, 0, 10, c);
    if (e.src.sampleBytes[2] != e.src.sampleBytes[1]) MMulConst(10, 9, 2, e.src.sampleBytes[2], c);
    Load(0, RowSlot(r, 2), c);
    LoadByte(kAL, 8, 0, 10, c);
}

int32_t SpareShift(const MPPChannels& ch) { return 48 - I(ch.pos[0] + ch.pos[1] + ch.pos[2]); }

// The source word of column `col` of `row` into d (a palette source: its palette entry);
// t1, t2 working, d may be `row`.
void LoadSourceWord(const MPPBuildContext* b, const Job& job, uint32_t d, uint32_t row, uint32_t col, uint32_t t1,
                    uint32_t t2, C* c) {
    if (job.src == kSrcPalette) {
        // The leftmost pixel of a byte sits in its most significant bits.
        const uint32_t bits = b->paletteBits, k = 8 / bits;
        const uint32_t kShift = static_cast<uint32_t>(__builtin_ctz(k));
        if (kShift)
            MDynDPISEx2(kMOV, t1, 0, col, kLSR, kShift, c);
        else
            Mov(t1, col, c);
        LoadByte(kAL, d, row, t1, c);
        if (bits < 8) {
            MDynDPIEx2(kAND, t1, col, k - 1, 0, c);
            MDynDPIEx2(kRSB, t1, t1, k - 1, 0, c);
            if (bits > 1) MDynDPISEx2(kMOV, t1, 0, t1, kLSL, static_cast<uint32_t>(__builtin_ctz(bits)), c);
            MDynDPRSEx2(kMOV, d, 0, d, kLSR, t1, c);
            MDynDPIEx2(kAND, d, d, (1u << bits) - 1u, 0, c);
        }
        MAddPCWithConst(t1, 4 * job.paletteWord - 4 * (c->count + 2), 16, c);
        MDynLSROEx2(kLDR, d, t1, I(d), kLSL, 2, c);
        return;
    }
    const uint32_t bits = b->eng.src.bits;
    MMulConst(t1, col, t2, I(bits / 8), c);
    switch (bits) {
    case 16:
        MFlag(kModeHalf, c);
        MDynLSROEx2(kLDR, d, row, I(t1), kLSL, 0, c);
        break;
    case 24:
        MDynDPISEx2I3(kADD, t1, row, t1, c);
        MFlag(kModeByte, c);
        MDynLSIOEx2(kLDR, d, t1, 0, c);
        MFlag(kModeByte, c);
        MDynLSIOEx2(kLDR, t2, t1, 1, c);
        MDynDPISEx2(kORR, d, d, t2, kLSL, 8, c);
        MFlag(kModeByte, c);
        MDynLSIOEx2(kLDR, t2, t1, 2, c);
        MDynDPISEx2(kORR, d, d, t2, kLSL, 16, c);
        break;
    default:
        MDynLSROEx2(kLDR, d, row, I(t1), kLSL, 0, c);
        break;
    }
}

// Channel k (0 to 2 red, green, blue; 3 the fourth byte) of the word in `word`, as an
// 8-bit value with its top bit at bit 7.
void Channel(const MPPBuildContext* b, const Job& job, uint32_t k, uint32_t d, uint32_t word, C* c) {
    if (job.src == kSrcPalette) {
        if (k < 2) {
            MDynDPISEx2(kMOV, d, 0, word, kLSR, 16 - 8 * k, c);
            MDynDPIEx2(kAND, d, d, 255, 0, c);
        } else {
            MDynDPIEx2(kAND, d, word, 255, 0, c);
        }
        return;
    }
    const MPPChannels& ch = b->srcChannels;
    if (k == 3) {
        MDySmartShift(d, d, word, -SpareShift(ch), 13, c);
        MDynDPIEx2(kAND, d, d, 255, 0, c);
        return;
    }
    MAndConst(d, word, ch.mask[k], c);
    MDySmartShift(d, d, d, 8 - I(ch.size[k] + ch.pos[k]), 13, c);
}

// Registers of the components: red, green, blue and the fourth byte.
constexpr uint32_t kComponent[4] = {6, 7, 8, 4};

void ReadRgb(const MPPBuildContext* b, Job& job, uint32_t r, C* c) {
    Load(0, RowSlot(r, 0), c);
    LoadSourceWord(b, job, 2, 0, 12, 9, 10, c);
    if (job.raw) {
        Mov(6, 2, c);
        return;
    }
    const uint32_t n = job.fourth ? 4 : 3;
    for (uint32_t k = 0; k < n; ++k) Channel(b, job, k, kComponent[k], 2, c);
    if (!b->filter) return;
    // The right neighbour only with a fraction, the row below only with one.
    const uint32_t noRight = NewLabel(job), single = NewLabel(job), belowLeft = NewLabel(job);
    MDynDPIEx2(kCMP, 0, 11, 0, 0, c);
    Branch(kEQ, job, noRight, c);
    LoadSourceWord(b, job, 2, 0, 1, 9, 10, c);
    for (uint32_t k = 0; k < n; ++k) {
        Channel(b, job, k, 9, 2, c);
        Lerp(kComponent[k], 9, 11, 10, c);
    }
    Mark(job, noRight, c);
    Load(10, NextSlot(r), c);
    MDynDPIEx2(kCMP, 0, 10, 0, 0, c);
    Branch(kEQ, job, single, c);
    MDynDPISEx2I3(kADD, 0, 0, 10, c);
    LoadSourceWord(b, job, 2, 0, 12, 9, 10, c);
    MDynDPIEx2(kCMP, 0, 11, 0, 0, c);
    MCond(kEQ, c);
    Mov(0, 2, c);
    Branch(kEQ, job, belowLeft, c);
    LoadSourceWord(b, job, 0, 0, 1, 9, 10, c);
    Mark(job, belowLeft, c);
    Load(1, FracSlot(r), c);
    for (uint32_t k = 0; k < n; ++k) {
        Channel(b, job, k, 9, 2, c);
        Channel(b, job, k, 10, 0, c);
        Lerp(9, 10, 11, 12, c);
        Lerp(kComponent[k], 9, 1, 12, c);
    }
    Mark(job, single, c);
}

void Read(const MPPBuildContext* b, Job& job, uint32_t r, bool chroma, C* c) {
    if (job.src == kSrcRgb || job.src == kSrcPalette)
        ReadRgb(b, job, r, c);
    else
        ReadYuv(b, job, r, chroma, c);
}

// Converts r6, r7, r8 in place. A YUV-to-RGB slot that reads no chroma keeps the chroma
// terms of the slot before it in r4, r5; a YUV-to-YUV one its U, V in r7, r8.
void Convert(MPPBuildContext* b, MDynCompileState* st, bool reads, bool stores, C* c) {
    switch (b->familyPair) {
    case kYuvToYuv:
        if (b->yuvAdjust) {
            MAddPCWithConst(9, 4 * st->tableWord - 4 * (c->count + 2), 16, c);
            LoadByte(kAL, 6, 9, 6, c);
            if (reads && stores && st->dstPlanes == 3 && st->srcPlanes == 3) {
                MAddConst(9, 9, 256, c);  // the UV map
                LoadByte(kAL, 7, 9, 7, c);
                LoadByte(kAL, 8, 9, 8, c);
            }
        }
        break;
    case kYuvToRgb:
        if (reads) MUV2CrCgCbOffsetEx(7, 8, 5, 4, kDynNoReg, 12, st->tableCbIndex, st->tableCrIndex, st, c);
        MCrCgCbOffset2RGBEx(6, 7, 8, 5, 4, kDynNoReg, 12, nullptr, 0, st, c, b);
        break;
    case kRgbToRgb:
        break;
    default:
        Mov(9, 6, c);
        Mov(10, 7, c);
        Mov(11, 8, c);
        MDyRGBToY(12, 9, 10, 11, 0, 13, c, b);
        if (stores) {
            MDyRGBToUV(9, 10, 6, 7, 8, 11, 0, 13, c, b);
            Mov(7, 9, c);
            Mov(8, 10, c);
        }
        Mov(6, 12, c);
        break;
    }
}

// r10 = nu * (step of plane p along a loop row) + nv * (its step across the rows): a pitch
// from the frame, the other a sample size.
void DestOffset(const MPPBuildContext* b, uint32_t p, uint32_t nu, uint32_t nv, C* c) {
    const bool t = b->eng.transpose != 0;
    const uint32_t pitches = t ? nu : nv;
    const int32_t samples = (t ? I(nv) : I(nu)) * b->eng.dst.sampleBytes[p];
    if (pitches) {
        Load(10, kDstPitch + 4 * p, c);
        MAddConst(10, 10, static_cast<uint32_t>(samples), c);
    } else {
        MMoveConst(10, static_cast<uint32_t>(samples), c);
    }
}

// r10 += the pair swap of the luma of loop column (kCol) + du, row (kRow) + dv: the pair is
// chosen by the destination column, which runs back when mirrored.
void PairSwap(const MPPBuildContext* b, uint32_t du, uint32_t dv, C* c) {
    const MPPEngine& e = b->eng;
    Load(2, e.transpose ? kRow : kCol, c);
    if (e.transpose ? dv : du) MDynDPIEx2(kADD, 2, 2, 1, 0, c);
    if (e.mirrorLR) {
        const int64_t k = 2 * int64_t{e.dstOriginX} + e.dstWidth - 1;
        MMoveConst(11, static_cast<uint32_t>(k), c);
        MDynDPISEx2I3(kSUB, 2, 11, 2, c);
    }
    const uint32_t step = e.dstSampleSize[0];
    MDynDPIEx2(kTST, 0, 2, 1, 0, c);
    MCond(kEQ, c);
    MDynDPIEx2(kADD, 10, 10, step, 0, c);
    MCond(kNE, c);
    MDynDPIEx2(kSUB, 10, 10, step, 0, c);
}

// r9 = the column relative to the rectangle.
void RelativeColumn(C* c) {
    Load(9, kCol, c);
    Load(10, kRect, c);
    MDynDPISEx2I3(kSUB, 9, 9, 10, c);
}

// r10 = r9 times the step of destination plane p along a loop row.
void AlongRow(const MPPBuildContext* b, uint32_t p, int32_t sampleBytes, C* c) {
    if (b->eng.transpose) {
        Load(10, kDstPitch + 4 * p, c);
        MDynMulEx2(kMUL, 10, 9, 10, 0, c);
    } else {
        MMulConst(10, 9, 2, sampleBytes, c);
    }
}

void StorePlanar(const MPPBuildContext* b, const Job& job, C* c) {
    const MPPEngine& e = b->eng;
    RelativeColumn(c);
    AlongRow(b, 0, e.dst.sampleBytes[0], c);
    if (job.dstSwap) PairSwap(b, 0, 0, c);
    StoreByte(6, 3, 10, c);
    const uint32_t hs = b->dstLayout.hSub[1] ? b->dstLayout.hSub[1] : 1;
    MDivConst(9, 9, 2, hs, c);
    AlongRow(b, 1, e.dst.sampleBytes[1], c);
    StoreByte(7, 4, 10, c);
    if (e.transpose) AlongRow(b, 2, e.dst.sampleBytes[1], c);
    StoreByte(8, 5, 10, c);
}

bool Writable(uint32_t bits) { return bits == 8 || bits == 16 || bits == 24 || bits == 32; }

// The destination word of a one-plane destination into r2.
void Pack(const MPPBuildContext* b, const Job& job, C* c) {
    const MPPEngine& e = b->eng;
    if (e.dst.code == kFmtGrey || job.raw) {
        Mov(2, 6, c);
        return;
    }
    const MPPChannels& d = b->dstChannels;
    for (uint32_t k = 0; k < 3; ++k) {
        if (b->rgb8Channels && d.size[k] < 8) MDynDPISEx2(kMOV, 6 + k, 0, 6 + k, kLSR, 8 - d.size[k], c);
        MDySmartShift(2, 2, 6 + k, I(d.pos[k]), k == 0 ? 13 : 12, c);
    }
    if (e.dst.bits != 32) return;
    if (job.fourth) {
        MDySmartShift(2, 2, 4, SpareShift(b->srcChannels), 12, c);
        return;
    }
    const int32_t s = SpareShift(d);
    const uint32_t a = s >= 32 || s <= -32 ? 0 : s >= 0 ? e.alpha << s : e.alpha >> -s;
    if (a) {
        MMoveConst(10, a, c);
        MDynDPISEx2I3(kORR, 2, 2, 10, c);
    }
}

// Writes r2 at r3 + r10 by the destination bits.
void WriteWord(const MPPBuildContext* b, C* c) {
    switch (b->eng.dst.bits) {
    case 8:
        StoreByte(2, 3, 10, c);
        break;
    case 16:
        MFlag(kModeHalf, c);
        MDynLSROEx2(kSTR, 2, 3, 10, kLSL, 0, c);
        break;
    case 24:
        MDynDPISEx2I3(kADD, 10, 3, 10, c);
        for (int32_t k = 0; k < 3; ++k) {
            if (k) MDynDPISEx2(kMOV, 2, 0, 2, kLSR, 8, c);
            MFlag(kModeByte, c);
            MDynLSIOEx2(kSTR, 2, 10, k, c);
        }
        break;
    default:
        MDynLSROEx2(kSTR, 2, 3, 10, kLSL, 0, c);
        break;
    }
}

void StorePacked(const MPPBuildContext* b, const Job& job, C* c) {
    if (!Writable(b->eng.dst.bits)) return;  // 1- and 4-bit destinations are not written
    Pack(b, job, c);
    RelativeColumn(c);
    AlongRow(b, 0, b->eng.dst.sampleBytes[0], c);
    WriteWord(b, c);
}

// After row v: a destination plane moves on after the last line of each of its samples,
// counted on the destination (backwards when mirrored across the rows).
void RowAdvance(const MPPBuildContext* b, MDynCompileState* st, Job& job, C* c) {
    const MPPEngine& e = b->eng;
    const bool t = e.transpose != 0;
    const bool back = t ? e.mirrorLR != 0 : e.mirrorUD != 0;
    const int64_t k = t ? 2 * int64_t{e.dstOriginX} + e.dstWidth - 1 : 2 * int64_t{e.dstOriginY} + e.dstHeight - 1;
    for (uint32_t p = 0; p < st->dstPlanes; ++p) {
        const uint32_t vs = b->dstLayout.vSub[p] ? b->dstLayout.vSub[p] : 1;
        const uint32_t skip = NewLabel(job);
        if (vs != 1) {
            Load(9, kRow, c);
            if (back) {
                MMoveConst(10, static_cast<uint32_t>(k), c);
                MDynDPISEx2I3(kSUB, 9, 10, 9, c);
            } else {
                MDynDPIEx2(kADD, 9, 9, 1, 0, c);
            }
            if ((vs & (vs - 1)) == 0) {
                MAndConst(10, 9, vs - 1, c);
                MDynDPIEx2(kCMP, 0, 10, 0, 0, c);
            } else {
                MDivConst(10, 9, 2, vs, c);
                MMulConst(10, 10, 2, I(vs), c);
                MDynDPISEx2I3(kCMP, 0, 9, 10, c);
            }
            Branch(kNE, job, skip, c);
        }
        if (t) {
            MAddConst(3 + p, 3 + p, static_cast<uint32_t>(e.dst.sampleBytes[p]), c);
        } else {
            Load(10, kDstPitch + 4 * p, c);
            MDynDPISEx2I3(kADD, 3 + p, 3 + p, 10, c);
        }
        Mark(job, skip, c);
    }
}

// Branches to the epilogue unless x1 - x0 and y1 - y0 are positive (and even for blocks).
void CheckExtent(Job& job, uint32_t block, C* c) {
    for (uint32_t a = 0; a < 2; ++a) {
        Load(9, kRect + 8 + 4 * a, c);
        Load(10, kRect + 4 * a, c);
        MDynDPISEx2I3(kSUB, 9, 9, 10, c);
        MDynDPIEx2(kCMP, 0, 9, 0, 0, c);
        Branch(kLE, job, job.epilogueLabel, c);
        if (block > 1) {
            MDynDPIEx2(kTST, 0, 9, block - 1, 0, c);
            Branch(kNE, job, job.epilogueLabel, c);
        }
    }
}

void Finish(MPPBuildContext* b, MDynCompileState* st, Job& job, C* c) {
    // Labels beyond the table would share positions: no function rather than a wrong one.
    if (job.labels >= kMaxLabels) c->failed = 1;
    Mark(job, job.epilogueLabel, c);
    MDynEpilogue(b, c);
    if (job.table) {
        st->tableWord = c->count;
        MDynTableEx2(job.table, job.tableBytes, c);
    }
    if (job.src == kSrcPalette) {
        job.paletteWord = c->count;
        if (!job.table) st->tableWord = c->count;
        MDynTableEx2(b->palette, 4u << b->paletteBits, c);
    }
}

// The loop counter at `slot` steps by `by` and the loop goes back to `label` while below
// the rectangle's edge at `end`.
void LoopEnd(Job& job, uint32_t slot, uint32_t by, uint32_t end, uint32_t label, C* c) {
    Load(9, slot, c);
    MDynDPIEx2(kADD, 9, 9, by, 0, c);
    Store(9, slot, c);
    Load(10, end, c);
    MDynDPISEx2I3(kCMP, 0, 9, 10, c);
    Branch(kLT, job, label, c);
}

// The running x at the row's first pixel, the column counter at x0.
void RowStart(C* c) {
    Load(kLR, kXStart, c);
    Load(9, kRect, c);
    Store(9, kCol, c);
}

// body(false) for a column inside [iStart, end), body(true) (the clamped reads) outside it;
// without edge clamps only the first.
template <typename Body>
void ByColumn(const MPPBuildContext* b, Job& job, int32_t end, Body body, C* c) {
    if (!b->upX) {
        body(false);
        return;
    }
    const uint32_t edge = NewLabel(job), next = NewLabel(job);
    Load(9, kCol, c);
    MCmpConst(9, 10, static_cast<uint32_t>(job.iStart), c);
    Branch(kLT, job, edge, c);
    MCmpConst(9, 10, static_cast<uint32_t>(end), c);
    Branch(kGE, job, edge, c);
    body(false);
    Branch(kAL, job, next, c);
    Mark(job, edge, c);
    body(true);
    Mark(job, next, c);
}

// The prologue, then the row loop's label: only whole blocks, so that a piece of odd or
// empty extent converts nothing.
void Begin(MPPBuildContext* b, MDynCompileState* st, Job& job, uint32_t block) {
    job.labels = 0;
    job.epilogueLabel = NewLabel(job);
    job.rowLabel = NewLabel(job);
    job.blockLabel = NewLabel(job);
    MInitPara(b, st, 0x103, 0x203);
    CheckExtent(job, block, st->emit);
    Mark(job, job.rowLabel, st->emit);
}

// Destination plane p's pointer (r3 + p) moves by n pitches or by n samples.
void Step(const MPPBuildContext* b, uint32_t p, uint32_t n, bool pitches, C* c) {
    if (!n) return;
    if (pitches) {
        Load(10, kDstPitch + 4 * p, c);
        MDynDPISEx2(kADD, 3 + p, 3 + p, 10, kLSL, n - 1, c);
    } else {
        MAddConst(3 + p, 3 + p, static_cast<uint32_t>(I(n) * b->eng.dst.sampleBytes[p]), c);
    }
}

void Emit1x1(MPPBuildContext* b, MDynCompileState* st, void* arg) {
    Job& job = *static_cast<Job*>(arg);
    C* c = st->emit;
    const MPPEngine& e = b->eng;
    Begin(b, st, job, 1);
    RowSetup(b, st, job, 0);
    RowStart(c);
    Mark(job, job.blockLabel, c);
    MAddConst(kLR, kLR, e.stepX, c);
    ByColumn(b, job, job.iEnd, [&](bool edge) { Column(b, job, edge, kLR, c); }, c);
    Read(b, job, 0, true, c);
    Convert(b, st, true, st->dstPlanes == 3, c);
    if (st->dstPlanes == 3)
        StorePlanar(b, job, c);
    else
        StorePacked(b, job, c);
    LoopEnd(job, kCol, 1, kRect + 8, job.blockLabel, c);
    RowAdvance(b, st, job, c);
    LoopEnd(job, kRow, 1, kRect + 12, job.rowLabel, c);
    Finish(b, st, job, c);
}

// One 2 x 2 block at column kCol of the block row: four slots, each a read, the conversion
// and its stores; the destination pointers r3 to r5 at the block.
void Block(MPPBuildContext* b, MDynCompileState* st, Job& job, bool edge, C* c) {
    const MPPEngine& e = b->eng;
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t dx = job.dx[k], dy = job.dy[k];
        MAddConst(1, kLR, e.stepX * (1 + dx), c);
        Column(b, job, edge, 1, c);
        Read(b, job, dy, job.reads[k], c);
        Convert(b, st, job.reads[k], job.stores[k], c);
        if (st->dstPlanes == 3) {
            DestOffset(b, 0, dx, dy, c);
            if (job.dstSwap) PairSwap(b, dx, dy, c);
            StoreByte(6, 3, 10, c);
            if (job.stores[k]) {
                for (uint32_t p = 1; p < 3; ++p) {
                    DestOffset(b, p, dx / b->dstLayout.hSub[p], dy / b->dstLayout.vSub[p], c);
                    StoreByte(p == 1 ? 7 : 8, 3 + p, 10, c);
                }
            }
        } else if (Writable(e.dst.bits)) {
            Pack(b, job, c);
            DestOffset(b, 0, dx, dy, c);
            WriteWord(b, c);
        }
    }
}

void Emit2x2(MPPBuildContext* b, MDynCompileState* st, void* arg) {
    Job& job = *static_cast<Job*>(arg);
    C* c = st->emit;
    const MPPEngine& e = b->eng;
    const bool t = e.transpose != 0;
    Begin(b, st, job, 2);
    RowSetup(b, st, job, 0);
    RowSetup(b, st, job, 1);
    RowStart(c);
    for (uint32_t p = 0; p < st->dstPlanes; ++p) Load(3 + p, kDstRow + 4 * p, c);
    Mark(job, job.blockLabel, c);
    ByColumn(b, job, job.edgeEnd, [&](bool edge) { Block(b, st, job, edge, c); }, c);
    // Next block: two columns on, each plane by its samples of two columns.
    MAddConst(kLR, kLR, 2 * e.stepX, c);
    for (uint32_t p = 0; p < st->dstPlanes; ++p) Step(b, p, 2 / b->dstLayout.hSub[p], t, c);
    LoopEnd(job, kCol, 2, kRect + 8, job.blockLabel, c);
    // Next block row: each plane by its lines of two rows from the row's start.
    for (uint32_t p = 0; p < st->dstPlanes; ++p) {
        const uint32_t n = 2 / b->dstLayout.vSub[p];
        if (!n) continue;
        Load(3 + p, kDstRow + 4 * p, c);
        Step(b, p, n, !t, c);
        Store(3 + p, kDstRow + 4 * p, c);
    }
    LoopEnd(job, kRow, 2, kRect + 12, job.rowLabel, c);
    Finish(b, st, job, c);
}

// Slot order and chroma marks of a 2 x 2 block.
void SlotLists(const MPPBuildContext* b, const MDynCompileState* st, Job& job) {
    const MPPEngine& e = b->eng;
    const uint32_t F = b->familyPair;
    const bool specialSrc = job.src == kSrcYuv && b->srcLayout.hSub[1] == 1 && b->srcLayout.vSub[1] == 2;
    const bool columnWise = e.transpose || specialSrc;
    for (uint32_t k = 0; k < 4; ++k) {
        job.dx[k] = columnWise ? k >> 1 : k & 1;
        job.dy[k] = columnWise ? k & 1 : k >> 1;
        job.reads[k] = job.stores[k] = true;
    }
    if (job.src == kSrcGrey) job.reads[1] = job.reads[2] = job.reads[3] = false;
    if (st->dstPlanes == 1)
        for (bool& x : job.stores) x = false;
    const bool rowTests = !columnWise || e.transpose;
    if ((F == kYuvToYuv || F == kYuvToRgb) && b->noReduce && job.src == kSrcYuv) {
        const bool h2 = b->srcLayout.hSub[1] == 2, v2 = b->srcLayout.vSub[1] == 2;
        if (rowTests ? h2 : v2) job.reads[1] = job.reads[3] = false;
        if (rowTests ? v2 : h2) job.reads[2] = job.reads[3] = false;
    }
    if ((F == kYuvToYuv || F == kRgbToYuv) && st->dstPlanes == 3) {
        const bool h2 = b->dstLayout.hSub[1] == 2, v2 = b->dstLayout.vSub[1] == 2;
        if (columnWise ? v2 : h2) job.stores[1] = job.stores[3] = false;
        if (columnWise ? h2 : v2) job.stores[2] = job.stores[3] = false;
    }
    if (F == kYuvToYuv)
        for (uint32_t k = 0; k < 4; ++k)
            if (!job.stores[k]) job.reads[k] = false;
}

// ---- whole source steps ----------------------------------------------------------------
// With steps of whole source pixels and no edge clamps every fraction is the same over the
// picture (0, or one half when filtering by an even step), so the loops of YUV to YUV keep
// their source and destination pointers running in registers and read at fixed offsets
// from them: no position arithmetic and no multiply per pixel.

int32_t Magnitude(int32_t v) { return v < 0 ? -v : v; }
bool OneOrTwo(uint32_t v) { return v == 1 || v == 2; }

// What every loop of this section needs: YUV or grey to YUV or grey, no pair swaps, no edge
// clamps, a level map when the build adjusts levels. Clears the plan, notes the source
// chroma's hSub.
bool PlainYuvToYuv(const MPPBuildContext* b, const MDynCompileState* st, Job& job) {
    const MPPEngine& e = b->eng;
    job.steps.on = false;
    job.steps.hSub = I(b->srcLayout.hSub[1] ? b->srcLayout.hSub[1] : 1);
    if (b->familyPair != kYuvToYuv || (job.src != kSrcYuv && job.src != kSrcGrey) || job.srcSwap || job.dstSwap)
        return false;
    if (b->upX || b->upY || (st->dstPlanes != 3 && e.dst.code != kFmtGrey)) return false;
    for (uint32_t p = 0; p < st->dstPlanes; ++p)
        if (!OneOrTwo(b->dstLayout.hSub[p]) || Magnitude(e.dst.sampleBytes[p]) > 255) return false;
    return !b->yuvAdjust || (b->table && b->tableSize >= 512);
}

// log2 of 1, 2 or 4; -1 for another value.
int32_t Log2Of(int32_t v) { return v == 1 ? 0 : v == 2 ? 1 : v == 4 ? 2 : -1; }

// One shifted register addresses each source chroma sample (by the source column).
bool ChromaByShift(const MPPBuildContext* b, uint32_t hs) {
    for (uint32_t p = 1; p < 3; ++p) {
        const int32_t csb = b->eng.src.sampleBytes[p];
        if (!(csb == 1 && OneOrTwo(hs)) && !(hs == 1 && Log2Of(csb) >= 0)) return false;
    }
    return true;
}

// What both loops at whole steps need: YUV or grey to YUV or grey, no pair swaps, no edge
// clamps, fractions of 0 or one half; false when the build needs the general loop.
bool WholeSteps(const MPPBuildContext* b, const MDynCompileState* st, Job& job) {
    auto& s = job.steps;
    const MPPEngine& e = b->eng;
    if (!PlainYuvToYuv(b, st, job) || (e.stepX & 0xFFFFu) || (e.stepY & 0xFFFFu) || !e.stepX || !e.stepY)
        return false;
    // The fraction of every position: that of the first one.
    const bool filtered = b->filter || b->filterPlane1 || b->filterPlane2;
    const uint32_t fx = filtered ? (e.stepX - (e.stepX >> 1) - 0x8000u) & 0xFFFFu : 0;
    const uint32_t fy = filtered ? (e.stepY - (e.stepY >> 1) - 0x8000u) & 0xFFFFu : 0;
    if (b->filter && ((fx && fx != 0x8000u) || (fy && fy != 0x8000u))) return false;
    s.halfX = b->filter && fx;
    s.halfY = b->filter && fy;
    const int32_t kx = I(e.stepX >> 16);
    const int32_t sb = e.src.sampleBytes[0];
    if (kx > 4096 || sb <= 0 || int64_t{kx + 1} * sb > 4095) return false;
    s.column = kx * sb;
    return true;
}

// Hands out the loop's registers: kDynNoReg, and room false, once they run out.
struct Pool {
    const uint32_t* regs;
    uint32_t n, next = 0;
    bool room = true;
    uint32_t Take(bool want = true) {
        if (!want) return kDynNoReg;
        if (next == n) {
            room = false;
            return kDynNoReg;
        }
        return regs[next++];
    }
};
constexpr uint32_t kStepRegs[] = {kLR, 0, 1, 2, 6, 7, 8, 9, 10, 11, 12};

// The 2 x 2 loop's registers.
bool PlanSteps2x2(const MPPBuildContext* b, const MDynCompileState* st, Job& job) {
    auto& s = job.steps;
    const MPPEngine& e = b->eng;
    if (!WholeSteps(b, st, job)) return false;
    const int32_t kx = I(e.stepX >> 16), hs = s.hSub;
    bool chroma = false;
    for (uint32_t k = 0; k < 4; ++k) {
        if (!job.stores[k]) continue;
        // A slot storing chroma it did not read would take the slot before it's.
        if (job.src == kSrcYuv && !job.reads[k]) return false;
        if (job.src == kSrcYuv) {
            chroma = true;
            if (job.dy[k] || (I(job.dx[k]) * kx) % hs) return false;
        }
        for (uint32_t p = 1; p < 3; ++p) {
            const uint32_t h = b->dstLayout.hSub[p], v = b->dstLayout.vSub[p];
            if (!OneOrTwo(v)) return false;
            if ((e.transpose ? job.dx[k] / h : job.dy[k] / v) != 0) return false;
        }
    }
    if (chroma) {
        if (!OneOrTwo(static_cast<uint32_t>(hs))) return false;
        for (uint32_t p = 0; p < 2; ++p) {
            const int32_t csb = e.src.sampleBytes[1 + p];
            if (csb <= 0 || int64_t{kx} * csb > 4095) return false;
            s.chromaColumn[p] = kx * csb;
        }
    }
    for (uint32_t p = 0; p < st->dstPlanes; ++p)
        if (!OneOrTwo(b->dstLayout.vSub[p])) return false;
    Pool pool{kStepRegs, sizeof kStepRegs / sizeof kStepRegs[0]};
    s.count = pool.Take();
    s.second = pool.Take();
    const uint32_t work = s.halfX && s.halfY ? 3 : s.halfX || s.halfY ? 2 : 1;
    for (uint32_t k = 0; k < 3; ++k) s.t[k] = pool.Take(k < work);
    for (uint32_t r = 0; r < 2; ++r) {
        s.luma[r][0] = pool.Take();
        s.luma[r][1] = pool.Take(s.halfY);
    }
    s.chroma[0] = pool.Take(chroma);
    s.chroma[1] = pool.Take(chroma);
    s.table = pool.Take(b->yuvAdjust);
    s.on = pool.room;
    return s.on;
}

// The 1 x 1 loop's registers: the column (count, from 0), the source luma rows (luma[0])
// post-indexed along the row, the source column for the chroma, the chroma rows, three
// working registers, and the destination pitch of plane 0 when turned and room is left.
bool PlanSteps1x1(const MPPBuildContext* b, const MDynCompileState* st, Job& job) {
    auto& s = job.steps;
    const MPPEngine& e = b->eng;
    if (!WholeSteps(b, st, job)) return false;
    const bool chroma = job.src == kSrcYuv && st->dstPlanes == 3;
    if (int64_t{s.column} > 4095) return false;
    if (chroma && !ChromaByShift(b, static_cast<uint32_t>(s.hSub))) return false;
    if (st->dstPlanes == 3 && !e.transpose && Log2Of(Magnitude(e.dst.sampleBytes[1])) < 0) return false;
    Pool pool{kStepRegs, sizeof kStepRegs / sizeof kStepRegs[0]};
    s.count = pool.Take();
    // Pointers first: r0 never serves as a subtracted index.
    s.luma[0][0] = pool.Take();
    s.luma[0][1] = pool.Take(s.halfY);
    s.chroma[0] = pool.Take(chroma);
    s.chroma[1] = pool.Take(chroma);
    s.xi = pool.Take(chroma);
    for (uint32_t& r : s.t) r = pool.Take();
    s.table = pool.Take(b->yuvAdjust);
    s.on = pool.room;
    s.second = e.transpose && pool.next < pool.n ? pool.Take() : kDynNoReg;
    return s.on;
}

void LoadByteAt(uint32_t d, uint32_t n, int32_t offset, C* c) {
    MFlag(kModeByte, c);
    MDynLSIOEx2(kLDR, d, n, offset, c);
}
void StoreByteAt(uint32_t d, uint32_t n, int32_t offset, C* c) {
    MFlag(kModeByte, c);
    MDynLSIOEx2(kSTR, d, n, offset, c);
}

// A byte access of the 2 x 2 loop at whole steps at `offset` from pointer `base`: while
// planning it is only noted, else a posted pointer's last one moves the pointer on.
void StepsAccess(uint32_t op, uint32_t d, uint32_t base, int32_t offset, Job& job, C* c) {
    auto& s = job.steps;
    const uint32_t n = ++s.accesses[base];
    if (s.planning) {
        s.bias[base] = offset;
        s.last[base] = n;
    }
    const bool post = s.posted[base] && n == s.last[base];
    MFlag(kModeByte | (post ? kModePost : 0u), c);
    MDynLSIOEx2(op, d, base, post ? s.advance[base] : offset - s.bias[base], c);
}

// Row r's source pointers (luma, and for row A the chroma) at the start of the source row;
// the count, second and first working registers serve as temporaries.
void StepsRowSetup(const MPPBuildContext* b, const Job& job, uint32_t r, C* c) {
    const auto& s = job.steps;
    const uint32_t y = s.count, pitch = s.second, q = s.t[0];
    Load(y, kYPos, c);
    MAddConst(y, y, b->eng.stepY, c);
    Store(y, kYPos, c);
    MDynDPISEx2(kMOV, y, 0, y, kASR, 16, c);
    for (uint32_t p = 0; p < 3; ++p) {
        const uint32_t ptr = p == 0 ? s.luma[r][0] : r == 0 ? s.chroma[p - 1] : kDynNoReg;
        if (ptr == kDynNoReg) continue;
        const uint32_t vs = b->srcLayout.vSub[p] ? b->srcLayout.vSub[p] : 1;
        uint32_t row = y;
        if (vs != 1) {
            MDivConst(q, y, pitch, vs, c);
            row = q;
        }
        Load(ptr, kSrcBase + 4 * p, c);
        Load(pitch, kSrcPitch + 4 * p, c);
        MDynMulEx2(kMLA, ptr, pitch, row, ptr, c);
        if (p == 0 && s.halfY) MDynDPISEx2I3(kADD, s.luma[r][1], ptr, pitch, c);
    }
}

// Moves the source pointers of both rows to the row's first column.
void StepsColumnSetup(const MPPBuildContext* b, const Job& job, C* c) {
    const auto& s = job.steps;
    const MPPEngine& e = b->eng;
    const uint32_t x = s.count, t = s.second, u = s.t[0];
    Load(x, kXStart, c);
    MAddConst(x, x, e.stepX, c);
    MDynDPISEx2(kMOV, x, 0, x, kASR, 16, c);
    MMulConst(t, x, u, e.src.sampleBytes[0], c);
    for (const auto& row : s.luma)
        for (const uint32_t ptr : row)
            if (ptr != kDynNoReg) MDynDPISEx2I3(kADD, ptr, ptr, t, c);
    if (s.chroma[0] == kDynNoReg) return;
    MDivConst(x, x, u, b->srcLayout.hSub[1], c);
    for (uint32_t p = 0; p < 2; ++p) {
        if (p == 0 || e.src.sampleBytes[2] != e.src.sampleBytes[1]) MMulConst(t, x, u, e.src.sampleBytes[1 + p], c);
        MDynDPISEx2I3(kADD, s.chroma[p], s.chroma[p], t, c);
    }
}

// One slot of a block: its luma (filtered by halves), and its chroma when it stores some.
void StepsSlot(const MPPBuildContext* b, MDynCompileState* st, Job& job, uint32_t k, C* c) {
    const auto& s = job.steps;
    const MPPEngine& e = b->eng;
    const bool t = e.transpose != 0;
    const uint32_t dx = job.dx[k], dy = job.dy[k];
    const int32_t o = I(dx) * s.column, sb = e.src.sampleBytes[0];
    const uint32_t a = s.t[0], top = s.luma[dy][0], below = s.luma[dy][1];
    StepsAccess(kLDR, a, top, o, job, c);
    if (s.halfX) {
        StepsAccess(kLDR, s.t[1], top, o + sb, job, c);
        MDynDPISEx2I3(kADD, a, a, s.t[1], c);
    }
    if (s.halfY) {
        StepsAccess(kLDR, s.t[1], below, o, job, c);
        if (s.halfX) {
            StepsAccess(kLDR, s.t[2], below, o + sb, job, c);
            MDynDPISEx2I3(kADD, s.t[1], s.t[1], s.t[2], c);
            MDynDPISEx2(kMOV, s.t[1], 0, s.t[1], kLSR, 1, c);
            MDynDPISEx2(kADD, a, s.t[1], a, kLSR, 1, c);
        } else {
            MDynDPISEx2I3(kADD, a, a, s.t[1], c);
        }
    }
    if (s.halfX || s.halfY) MDynDPISEx2(kMOV, a, 0, a, kLSR, 1, c);
    if (s.table != kDynNoReg) LoadByte(kAL, a, s.table, a, c);
    const int32_t d0 = e.dst.sampleBytes[0];
    StepsAccess(kSTR, a, (t ? dx : dy) ? s.second : 3, I(t ? dy : dx) * d0, job, c);
    if (!job.stores[k]) return;
    const bool map = s.table != kDynNoReg && job.reads[k] && st->srcPlanes == 3;
    for (uint32_t p = 1; p < 3; ++p) {
        if (job.src == kSrcGrey) {
            if (p == 1) MDynDPIEx2(kMOV, a, 0, 128, 0, c);
        } else {
            StepsAccess(kLDR, a, s.chroma[p - 1], I(dx) * s.chromaColumn[p - 1] / s.hSub, job, c);
            if (map) {
                MAddConst(a, a, 256, c);  // the UV map
                LoadByte(kAL, a, s.table, a, c);
            }
        }
        const uint32_t h = b->dstLayout.hSub[p], v = b->dstLayout.vSub[p];
        StepsAccess(kSTR, a, 3 + p, I(t ? dy / v : dx / h) * e.dst.sampleBytes[p], job, c);
    }
}

// Which pointers of the 2 x 2 loop at whole steps move on by their last access of a block:
// the slots are run once without code to find each pointer's accesses.
void PlanPosts(const MPPBuildContext* b, MDynCompileState* st, Job& job) {
    auto& s = job.steps;
    const MPPEngine& e = b->eng;
    std::memset(s.posted, 0, sizeof s.posted);
    std::memset(s.bias, 0, sizeof s.bias);
    std::memset(s.last, 0, sizeof s.last);
    std::memset(s.accesses, 0, sizeof s.accesses);
    MDynEmitContext scratch{};
    MDynEmitBegin(&scratch, nullptr, 0);
    s.planning = true;
    for (uint32_t k = 0; k < 4; ++k) StepsSlot(b, st, job, k, &scratch);
    s.planning = false;
    int32_t advance[16] = {};
    for (const auto& row : s.luma)
        for (const uint32_t ptr : row)
            if (ptr != kDynNoReg) advance[ptr] = 2 * s.column;
    for (uint32_t p = 0; p < 2; ++p)
        if (s.chroma[p] != kDynNoReg) advance[s.chroma[p]] = 2 * s.chromaColumn[p] / s.hSub;
    if (!e.transpose) {
        for (uint32_t p = 0; p < st->dstPlanes; ++p)
            advance[3 + p] = I(2 / b->dstLayout.hSub[p]) * e.dst.sampleBytes[p];
        advance[s.second] = advance[3];
    }
    for (uint32_t r = 0; r < 16; ++r) {
        s.posted[r] = s.last[r] && advance[r] && Magnitude(advance[r]) < 4096;
        s.advance[r] = advance[r];
        if (!s.posted[r]) s.bias[r] = 0;
    }
    std::memset(s.accesses, 0, sizeof s.accesses);
}

// The destination pointers of a row of blocks, plane 0 one pitch on, the level map.
void StepsRowDestinations(const MDynCompileState* st, const Job& job, C* c) {
    const auto& s = job.steps;
    for (uint32_t p = 0; p < st->dstPlanes; ++p) Load(3 + p, kDstRow + 4 * p, c);
    Load(s.second, kDstPitch, c);
    MDynDPISEx2I3(kADD, s.second, s.second, 3, c);
    if (s.table != kDynNoReg) MAddPCWithConst(s.table, 4 * st->tableWord - 4 * (c->count + 2), 16, c);
}

// The destination pointers two columns on.
void StepsNextBlock(const MPPBuildContext* b, const MDynCompileState* st, const Job& job, C* c) {
    const auto& s = job.steps;
    const MPPEngine& e = b->eng;
    for (uint32_t p = 0; p < st->dstPlanes; ++p) {
        const uint32_t n = 2 / b->dstLayout.hSub[p];
        if (e.transpose) {
            Load(s.t[0], kDstPitch + 4 * p, c);
            MDynDPISEx2(kADD, 3 + p, 3 + p, s.t[0], kLSL, n - 1, c);
            if (p == 0) MDynDPISEx2(kADD, s.second, s.second, s.t[0], kLSL, n - 1, c);
        } else {
            const uint32_t by = static_cast<uint32_t>(I(n) * e.dst.sampleBytes[p]);
            if (!s.posted[3 + p]) MAddConst(3 + p, 3 + p, by, c);
            if (p == 0 && !s.posted[s.second]) MAddConst(s.second, s.second, by, c);
        }
    }
}

// Next block row: each plane by its lines of two rows from the row's start; then the row
// loop's end and the function's.
void StepsNextRow(MPPBuildContext* b, MDynCompileState* st, Job& job, C* c) {
    for (uint32_t p = 0; p < st->dstPlanes; ++p) {
        const uint32_t n = 2 / b->dstLayout.vSub[p];
        Load(3 + p, kDstRow + 4 * p, c);
        Step(b, p, n, b->eng.transpose == 0, c);
        Store(3 + p, kDstRow + 4 * p, c);
    }
    LoopEnd(job, kRow, 2, kRect + 12, job.rowLabel, c);
    Finish(b, st, job, c);
}

void EmitSteps2x2(MPPBuildContext* b, MDynCompileState* st, void* arg) {
    Job& job = *static_cast<Job*>(arg);
    C* c = st->emit;
    const auto& s = job.steps;
    Begin(b, st, job, 2);
    StepsRowSetup(b, job, 0, c);
    StepsRowSetup(b, job, 1, c);
    StepsColumnSetup(b, job, c);
    StepsRowDestinations(st, job, c);
    for (uint32_t r = 0; r < 16; ++r)
        if (s.posted[r] && s.bias[r]) MAddConst(r, r, static_cast<uint32_t>(s.bias[r]), c);
    Load(s.count, kRect + 8, c);
    Load(s.t[0], kRect, c);
    MDynDPISEx2I3(kSUB, s.count, s.count, s.t[0], c);
    MDynDPISEx2(kMOV, s.count, 0, s.count, kLSR, 1, c);
    Mark(job, job.blockLabel, c);
    std::memset(job.steps.accesses, 0, sizeof job.steps.accesses);
    for (uint32_t k = 0; k < 4; ++k) StepsSlot(b, st, job, k, c);
    // Next block: two columns on (the posted pointers are already).
    for (const auto& row : s.luma)
        for (const uint32_t ptr : row)
            if (ptr != kDynNoReg && !s.posted[ptr]) MAddConst(ptr, ptr, static_cast<uint32_t>(2 * s.column), c);
    for (uint32_t p = 0; p < 2; ++p)
        if (s.chroma[p] != kDynNoReg && !s.posted[s.chroma[p]])
            MAddConst(s.chroma[p], s.chroma[p], static_cast<uint32_t>(2 * s.chromaColumn[p] / s.hSub), c);
    StepsNextBlock(b, st, job, c);
    MFlag(1, c);  // SUBS
    MDynDPIEx2(kSUB, s.count, s.count, 1, 0, c);
    Branch(kNE, job, job.blockLabel, c);
    StepsNextRow(b, st, job, c);
}

// The 1 x 1 loop's source rows at the row's start: luma at its first column, chroma at
// column 0 with the chroma column in xi; the count and working registers as temporaries.
void StepsRowSetup1x1(const MPPBuildContext* b, const Job& job, C* c) {
    const auto& s = job.steps;
    const MPPEngine& e = b->eng;
    const uint32_t y = s.count, q = s.t[0], pitch = s.t[1];
    Load(y, kYPos, c);
    MAddConst(y, y, e.stepY, c);
    Store(y, kYPos, c);
    MDynDPISEx2(kMOV, y, 0, y, kASR, 16, c);
    for (uint32_t p = 0; p < 3; ++p) {
        const uint32_t ptr = p == 0 ? s.luma[0][0] : s.chroma[p - 1];
        if (ptr == kDynNoReg) continue;
        const uint32_t vs = b->srcLayout.vSub[p] ? b->srcLayout.vSub[p] : 1;
        uint32_t row = y;
        if (vs != 1) {
            MDivConst(q, y, pitch, vs, c);
            row = q;
        }
        Load(ptr, kSrcBase + 4 * p, c);
        Load(pitch, kSrcPitch + 4 * p, c);
        MDynMulEx2(kMLA, ptr, pitch, row, ptr, c);
        if (p == 0 && s.halfY) MDynDPISEx2I3(kADD, s.luma[0][1], ptr, pitch, c);
    }
    const uint32_t x = s.t[0], t = s.t[1], u = s.t[2];
    Load(x, kXStart, c);
    MAddConst(x, x, e.stepX, c);
    MDynDPISEx2(kMOV, x, 0, x, kASR, 16, c);
    MMulConst(t, x, u, e.src.sampleBytes[0], c);
    for (const uint32_t ptr : s.luma[0])
        if (ptr != kDynNoReg) MDynDPISEx2I3(kADD, ptr, ptr, t, c);
    if (s.xi != kDynNoReg) Mov(s.xi, x, c);
}

// Loads or stores a byte at n + (m shifted), the index subtracted when `minus`.
void ByteAtIndex(uint32_t op, uint32_t d, uint32_t n, uint32_t m, bool minus, uint32_t type, uint32_t amount, C* c) {
    if (type == kLSR && amount == 0) type = kLSL;  // LSR #0 would mean LSR #32
    MFlag(kModeByte, c);
    MDynLSROEx2(op, d, n, minus ? -I(m) : I(m), type, amount, c);
}

// The stores of a pixel of the 1 x 1 loops from s.t[0] (luma, then the working value):
// luma post-indexed along the row, chroma at the sample holding column d (s.count) read at
// the source column xi; s.t[1], s.t[2] working.
void Stores1x1(const MPPBuildContext* b, const MDynCompileState* st, const Job& job, C* c) {
    const auto& s = job.steps;
    const MPPEngine& e = b->eng;
    const bool t = e.transpose != 0;
    const uint32_t a = s.t[0], w = s.t[1], o = s.t[2];
    if (t) {
        const uint32_t pitch = s.second != kDynNoReg ? s.second : w;
        if (pitch == w) Load(w, kDstPitch, c);
        MFlag(kModeByte | kModePost, c);
        MDynLSROEx2(kSTR, a, 3, I(pitch), kLSL, 0, c);
    } else {
        MFlag(kModeByte | kModePost, c);
        MDynLSIOEx2(kSTR, a, 3, e.dst.sampleBytes[0], c);
    }
    if (st->dstPlanes == 3) {
        // Chroma: every pixel writes the sample holding it, d / hSub along the row.
        const uint32_t hd = b->dstLayout.hSub[1] == 2 ? 1 : 0;
        const int32_t db = e.dst.sampleBytes[1];
        const int32_t l = Log2Of(Magnitude(db));
        uint32_t index = s.count;
        if (t ? hd != 0 : (hd && l > 0)) {
            MDynDPISEx2(kMOV, o, 0, s.count, kLSR, hd, c);
            index = o;
        }
        const bool map = s.table != kDynNoReg && st->srcPlanes == 3;
        for (uint32_t p = 1; p < 3; ++p) {
            if (job.src == kSrcGrey) {
                if (p == 1) MDynDPIEx2(kMOV, a, 0, 128, 0, c);
            } else {
                const int32_t csb = e.src.sampleBytes[p];
                uint32_t row = s.chroma[p - 1];
                if (row == kDynNoReg) {
                    Load(w, RowSlot(0, p), c);
                    row = w;
                }
                if (csb == 1 && s.hSub == 2)
                    ByteAtIndex(kLDR, a, row, s.xi, false, kLSR, 1, c);
                else
                    ByteAtIndex(kLDR, a, row, s.xi, false, kLSL, static_cast<uint32_t>(Log2Of(csb)), c);
                if (map) {
                    MAddConst(a, a, 256, c);  // the UV map
                    LoadByte(kAL, a, s.table, a, c);
                }
            }
            if (t) {
                Load(w, kDstPitch + 4 * p, c);
                MDynMulEx2(kMUL, w, index, w, 0, c);
                ByteAtIndex(kSTR, a, 3 + p, w, false, kLSL, 0, c);
            } else if (index == o) {
                ByteAtIndex(kSTR, a, 3 + p, o, db < 0, kLSL, static_cast<uint32_t>(l), c);
            } else {
                ByteAtIndex(kSTR, a, 3 + p, s.count, db < 0, hd ? kLSR : kLSL, hd ? hd : static_cast<uint32_t>(l), c);
            }
        }
    }
}

// Column d on; at the row's end the destination rows move on by their lines.
void RowEnd1x1(MPPBuildContext* b, MDynCompileState* st, Job& job, C* c) {
    const auto& s = job.steps;
    MDynDPIEx2(kADD, s.count, s.count, 1, 0, c);
    Load(s.t[0], kCount, c);
    MDynDPISEx2I3(kCMP, 0, s.count, s.t[0], c);
    Branch(kLT, job, job.blockLabel, c);
    for (uint32_t p = 0; p < st->dstPlanes; ++p) Load(3 + p, kDstRow + 4 * p, c);
    RowAdvance(b, st, job, c);
    for (uint32_t p = 0; p < st->dstPlanes; ++p) Store(3 + p, kDstRow + 4 * p, c);
    LoopEnd(job, kRow, 1, kRect + 12, job.rowLabel, c);
    Finish(b, st, job, c);
}

// The row's pixel count, column d at 0, the destination rows, the map and the pitch.
void RowStart1x1(const MDynCompileState* st, const Job& job, C* c) {
    const auto& s = job.steps;
    for (uint32_t p = 0; p < st->dstPlanes; ++p) Load(3 + p, kDstRow + 4 * p, c);
    Load(s.t[0], kRect + 8, c);
    Load(s.t[1], kRect, c);
    MDynDPISEx2I3(kSUB, s.t[0], s.t[0], s.t[1], c);
    Store(s.t[0], kCount, c);
    MDynDPIEx2(kMOV, s.count, 0, 0, 0, c);
    if (s.table != kDynNoReg) MAddPCWithConst(s.table, 4 * st->tableWord - 4 * (c->count + 2), 16, c);
    if (s.second != kDynNoReg) Load(s.second, kDstPitch, c);
}

void EmitSteps1x1(MPPBuildContext* b, MDynCompileState* st, void* arg) {
    Job& job = *static_cast<Job*>(arg);
    C* c = st->emit;
    const MPPEngine& e = b->eng;
    const auto& s = job.steps;
    const uint32_t a = s.t[0], w = s.t[1], o = s.t[2];
    Begin(b, st, job, 1);
    StepsRowSetup1x1(b, job, c);
    RowStart1x1(st, job, c);
    Mark(job, job.blockLabel, c);
    // Luma, filtered by halves; the rows move on by the step as they are read.
    const int32_t sb = e.src.sampleBytes[0];
    const uint32_t top = s.luma[0][0], below = s.luma[0][1];
    if (s.halfX) LoadByteAt(w, top, sb, c);
    MFlag(kModeByte | kModePost, c);
    MDynLSIOEx2(kLDR, a, top, s.column, c);
    if (s.halfX) MDynDPISEx2I3(kADD, a, a, w, c);
    if (s.halfY) {
        if (s.halfX) LoadByteAt(o, below, sb, c);
        MFlag(kModeByte | kModePost, c);
        MDynLSIOEx2(kLDR, w, below, s.column, c);
        if (s.halfX) {
            MDynDPISEx2I3(kADD, w, w, o, c);
            MDynDPISEx2(kMOV, w, 0, w, kLSR, 1, c);
            MDynDPISEx2(kADD, a, w, a, kLSR, 1, c);
        } else {
            MDynDPISEx2I3(kADD, a, a, w, c);
        }
    }
    if (s.halfX || s.halfY) MDynDPISEx2(kMOV, a, 0, a, kLSR, 1, c);
    if (s.table != kDynNoReg) LoadByte(kAL, a, s.table, a, c);
    Stores1x1(b, st, job, c);
    if (s.xi != kDynNoReg) MAddConst(s.xi, s.xi, e.stepX >> 16, c);
    RowEnd1x1(b, st, job, c);
}

// ---- any other step, 2 x 2 --------------------------------------------------------------
// Without edge clamps the 2 x 2 loop of YUV to YUV keeps the running x, the source rows and
// the destination pointers in registers and reloads only the fractions of its rows. A
// fraction of 0 reads no right neighbour (the flags of the fraction's subtraction guard the
// load) and a row of fraction 0 stands for the row below it (its next-row offset is 0),
// which the interpolation then leaves as it is.

bool PlanGeneral2x2(const MPPBuildContext* b, const MDynCompileState* st, Job& job) {
    auto& s = job.steps;
    const MPPEngine& e = b->eng;
    if (!PlainYuvToYuv(b, st, job) || Log2Of(e.src.sampleBytes[0]) < 0) return false;
    const uint32_t hs = static_cast<uint32_t>(s.hSub);
    for (uint32_t k = 0; k < 4; ++k) {
        if (!job.stores[k]) continue;
        // A slot storing chroma it did not read would take the slot before it's.
        if (job.src == kSrcYuv && (!job.reads[k] || !ChromaByShift(b, hs))) return false;
        for (uint32_t p = 1; p < 3; ++p) {
            const uint32_t h = b->dstLayout.hSub[p], v = b->dstLayout.vSub[p];
            if (!OneOrTwo(h) || !OneOrTwo(v)) return false;
            if ((e.transpose ? job.dx[k] / h : job.dy[k] / v) != 0) return false;
        }
    }
    for (uint32_t p = 0; p < st->dstPlanes; ++p)
        if (!OneOrTwo(b->dstLayout.vSub[p])) return false;
    static constexpr uint32_t kRegs[] = {0, 1, 2, 6, 7, 8, 9, 10, 11, 12};
    Pool pool{kRegs, sizeof kRegs / sizeof kRegs[0]};
    s.luma[0][0] = pool.Take();
    s.luma[1][0] = pool.Take();
    s.second = pool.Take();
    s.xi = pool.Take();
    s.fx = pool.Take(b->filter);
    s.p = pool.Take(b->filter);
    s.t[0] = pool.Take();
    s.t[1] = pool.Take(b->filter || job.src == kSrcYuv);
    s.t[2] = kDynNoReg;
    s.table = pool.Take(b->yuvAdjust);
    s.luma[0][1] = s.luma[1][1] = kDynNoReg;
    if (b->filter && pool.n - pool.next >= 2) {
        s.luma[0][1] = pool.Take();
        s.luma[1][1] = pool.Take();
    }
    s.on = pool.room;
    return s.on;
}

// d = the byte at row r + xi and its right neighbour interpolated by the fraction (the
// neighbour read only when the flags say the fraction is not 0); r and w working, r may be
// the row register itself only when it is working.
void GeneralAlongRow(uint32_t d, uint32_t r, uint32_t w, const Job& job, int32_t sb, C* c) {
    const auto& s = job.steps;
    LoadByteAt(d, r, 0, c);
    MCond(kNE, c);
    LoadByteAt(w, r, sb, c);
    MCond(kEQ, c);
    Mov(w, d, c);
    Lerp(d, w, s.fx, w, c);
}

// The next column of the block: x one step on, its column xi and fraction fx (with the
// flags of the fraction, which hold through both rows of the column).
void GeneralColumn(const MPPBuildContext* b, const Job& job, C* c) {
    const auto& s = job.steps;
    MAddConst(kLR, kLR, b->eng.stepX, c);
    MDynDPISEx2(kMOV, s.xi, 0, kLR, kASR, 16, c);
    if (!b->filter) return;
    MFlag(1, c);  // SUBS: Z when the fraction is 0
    MDynDPISEx2(kSUB, s.fx, kLR, s.xi, kLSL, 16, c);
}

// One slot of the column: the luma interpolated along both rows, the stores. The fraction
// register takes the row's fraction once the column's is spent.
void GeneralSlot(const MPPBuildContext* b, MDynCompileState* st, const Job& job, uint32_t k, C* c) {
    const auto& s = job.steps;
    const MPPEngine& e = b->eng;
    const bool t = e.transpose != 0;
    const uint32_t dx = job.dx[k], dy = job.dy[k];
    const int32_t sb = e.src.sampleBytes[0];
    const uint32_t ls = static_cast<uint32_t>(Log2Of(sb));
    const uint32_t a = s.t[0], v = s.t[1], row = s.luma[dy][0];
    if (b->filter) {
        MDynDPISEx2(kADD, s.p, row, s.xi, kLSL, ls, c);
        GeneralAlongRow(a, s.p, v, job, sb, c);
        if (s.luma[dy][1] != kDynNoReg) {
            MDynDPISEx2(kADD, s.p, s.luma[dy][1], s.xi, kLSL, ls, c);
        } else {
            Load(s.p, NextSlot(dy), c);
            MDynDPISEx2I3(kADD, s.p, s.p, row, c);
            MDynDPISEx2(kADD, s.p, s.p, s.xi, kLSL, ls, c);
        }
        GeneralAlongRow(v, s.p, s.p, job, sb, c);
        Load(s.p, FracSlot(dy), c);
        Lerp(a, v, s.p, v, c);
    } else {
        MFlag(kModeByte, c);
        MDynLSROEx2(kLDR, a, row, I(s.xi), kLSL, ls, c);
    }
    if (s.table != kDynNoReg) LoadByte(kAL, a, s.table, a, c);
    StoreByteAt(a, (t ? dx : dy) ? s.second : 3, I(t ? dy : dx) * e.dst.sampleBytes[0], c);
    if (!job.stores[k]) return;
    const bool map = s.table != kDynNoReg && job.reads[k] && st->srcPlanes == 3;
    for (uint32_t p = 1; p < 3; ++p) {
        if (job.src == kSrcGrey) {
            if (p == 1) MDynDPIEx2(kMOV, a, 0, 128, 0, c);
        } else {
            const int32_t csb = e.src.sampleBytes[p];
            Load(v, RowSlot(dy, p), c);
            if (csb == 1 && s.hSub == 2)
                ByteAtIndex(kLDR, a, v, s.xi, false, kLSR, 1, c);
            else
                ByteAtIndex(kLDR, a, v, s.xi, false, kLSL, static_cast<uint32_t>(Log2Of(csb)), c);
            if (map) {
                MAddConst(a, a, 256, c);  // the UV map
                LoadByte(kAL, a, s.table, a, c);
            }
        }
        const uint32_t h = b->dstLayout.hSub[p], vs = b->dstLayout.vSub[p];
        StoreByteAt(a, 3 + p, I(t ? dy / vs : dx / h) * e.dst.sampleBytes[p], c);
    }
}

void EmitGeneral2x2(MPPBuildContext* b, MDynCompileState* st, void* arg) {
    Job& job = *static_cast<Job*>(arg);
    C* c = st->emit;
    const auto& s = job.steps;
    Begin(b, st, job, 2);
    RowSetup(b, st, job, 0);
    RowSetup(b, st, job, 1);
    for (uint32_t r = 0; r < 2; ++r) {
        Load(s.luma[r][0], RowSlot(r, 0), c);
        if (s.luma[r][1] == kDynNoReg) continue;
        Load(s.luma[r][1], NextSlot(r), c);
        MDynDPISEx2I3(kADD, s.luma[r][1], s.luma[r][1], s.luma[r][0], c);
    }
    Load(kLR, kXStart, c);
    StepsRowDestinations(st, job, c);
    Load(s.t[0], kRect + 8, c);
    Load(s.xi, kRect, c);
    MDynDPISEx2I3(kSUB, s.t[0], s.t[0], s.xi, c);
    MDynDPISEx2(kMOV, s.t[0], 0, s.t[0], kLSR, 1, c);
    Store(s.t[0], kCount, c);
    Mark(job, job.blockLabel, c);
    // Column by column, so that both rows share the column's position. Each slot stores
    // its own samples and reads all it stores, so the order changes no byte.
    for (uint32_t dx = 0; dx < 2; ++dx) {
        GeneralColumn(b, job, c);
        for (uint32_t dy = 0; dy < 2; ++dy)
            for (uint32_t k = 0; k < 4; ++k)
                if (job.dx[k] == dx && job.dy[k] == dy) GeneralSlot(b, st, job, k, c);
    }
    StepsNextBlock(b, st, job, c);
    Load(s.t[0], kCount, c);
    MFlag(1, c);  // SUBS
    MDynDPIEx2(kSUB, s.t[0], s.t[0], 1, 0, c);
    Store(s.t[0], kCount, c);
    Branch(kNE, job, job.blockLabel, c);
    StepsNextRow(b, st, job, c);
}

// ---- any other step, 1 x 1 --------------------------------------------------------------
// The 1 x 1 loop of YUV to YUV without edge clamps, as the 2 x 2 one: the running x in LR,
// the source row (and the row below) in registers, the chroma rows too when they fit.

bool PlanGeneral1x1(const MPPBuildContext* b, const MDynCompileState* st, Job& job) {
    auto& s = job.steps;
    const MPPEngine& e = b->eng;
    if (!PlainYuvToYuv(b, st, job) || Log2Of(e.src.sampleBytes[0]) < 0) return false;
    const uint32_t hs = static_cast<uint32_t>(s.hSub);
    const bool chroma = job.src == kSrcYuv && st->dstPlanes == 3;
    if (chroma && !ChromaByShift(b, hs)) return false;
    if (st->dstPlanes == 3 && !e.transpose && Log2Of(Magnitude(e.dst.sampleBytes[1])) < 0) return false;
    static constexpr uint32_t kRegs[] = {0, 1, 2, 6, 7, 8, 9, 10, 11, 12};
    Pool pool{kRegs, sizeof kRegs / sizeof kRegs[0]};
    // Pointers first: r0 never serves as a subtracted index.
    s.luma[0][0] = pool.Take();
    s.luma[0][1] = pool.Take(b->filter);
    s.count = pool.Take();
    s.xi = pool.Take();
    s.fx = pool.Take(b->filter);
    for (uint32_t& r : s.t) r = pool.Take();
    s.p = s.t[2];
    s.table = pool.Take(b->yuvAdjust);
    const bool rows = chroma && pool.n - pool.next >= 2;
    s.chroma[0] = pool.Take(rows);
    s.chroma[1] = pool.Take(rows);
    s.on = pool.room;
    s.second = e.transpose && pool.next < pool.n ? pool.Take() : kDynNoReg;
    return s.on;
}

void EmitGeneral1x1(MPPBuildContext* b, MDynCompileState* st, void* arg) {
    Job& job = *static_cast<Job*>(arg);
    C* c = st->emit;
    const auto& s = job.steps;
    const uint32_t a = s.t[0], w = s.t[1], row = s.luma[0][0];
    const uint32_t ls = static_cast<uint32_t>(Log2Of(b->eng.src.sampleBytes[0]));
    Begin(b, st, job, 1);
    RowSetup(b, st, job, 0);
    Load(row, RowSlot(0, 0), c);
    if (s.luma[0][1] != kDynNoReg) {
        Load(s.luma[0][1], NextSlot(0), c);
        MDynDPISEx2I3(kADD, s.luma[0][1], s.luma[0][1], row, c);
    }
    for (uint32_t p = 0; p < 2; ++p)
        if (s.chroma[p] != kDynNoReg) Load(s.chroma[p], RowSlot(0, 1 + p), c);
    Load(kLR, kXStart, c);
    RowStart1x1(st, job, c);
    Mark(job, job.blockLabel, c);
    GeneralColumn(b, job, c);
    if (b->filter) {
        MDynDPISEx2(kADD, s.p, row, s.xi, kLSL, ls, c);
        GeneralAlongRow(a, s.p, w, job, b->eng.src.sampleBytes[0], c);
        MDynDPISEx2(kADD, s.p, s.luma[0][1], s.xi, kLSL, ls, c);
        GeneralAlongRow(w, s.p, s.p, job, b->eng.src.sampleBytes[0], c);
        Load(s.p, FracSlot(0), c);
        Lerp(a, w, s.p, w, c);
    } else {
        MFlag(kModeByte, c);
        MDynLSROEx2(kLDR, a, row, I(s.xi), kLSL, ls, c);
    }
    if (s.table != kDynNoReg) LoadByte(kAL, a, s.table, a, c);
    Stores1x1(b, st, job, c);
    RowEnd1x1(b, st, job, c);
}

void LayOut(MPPBuildContext* b) {
    MPPFrameSlots& s = b->slots;
    std::memset(&s, 0, sizeof s);
    s.rowSlot = kRow;
    s.xStartSlot = kXStart;
    s.yStartSlot = kYPos;
    s.yPosSlot = kYPos;
    s.rectSlots = kRect;
    for (uint32_t p = 0; p < 3; ++p) {
        s.srcPlaneSlots[p] = kSrcBase + 4 * p;
        s.srcPitchSlots[p] = kSrcPitch + 4 * p;
        s.dstPlaneSlots[p] = kDstRow + 4 * p;
        s.dstPitchSlots[p] = kDstPitch + 4 * p;
        s.rowPointerSlots[p] = kRowA + 4 * p;
    }
    b->frameSize = kFrame;
}

SrcKind KindOf(const MPPBuildContext* b) {
    const uint32_t s = b->eng.src.code;
    return b->palette ? kSrcPalette : s == kFmtRgb ? kSrcRgb : s == kFmtGrey ? kSrcGrey : kSrcYuv;
}

bool RawCopy(const MPPBuildContext* b) {
    const MPPEngine& e = b->eng;
    return e.src.code == kFmtRgb && e.dst.code == kFmtRgb && !b->palette && e.src.bits == e.dst.bits &&
           b->srcChannels.mask[2] == b->dstChannels.mask[2] && b->srcChannels.mask[1] == b->dstChannels.mask[1] &&
           !b->filter && (e.src.bits == 16 || e.src.bits == 32);
}

}  // namespace

bool MDynCompilesNxM(const MPPBuildContext* b, uint32_t rows, uint32_t cols) {
    if (!((rows == 1 && cols == 1) || (rows == 2 && cols == 2))) return false;
    const MPPEngine& e = b->eng;
    const SrcKind k = KindOf(b);
    if (k == kSrcPalette) {
        if (b->paletteBits != 1 && b->paletteBits != 4 && b->paletteBits != 8) return false;
    } else if (k == kSrcRgb) {
        if (e.src.bits != 16 && e.src.bits != 24 && e.src.bits != 32) return false;
    }
    if (b->familyPair == kYuvToRgb && (!b->table || !b->tableSize)) return false;
    if (b->familyPair == kYuvToYuv && b->yuvAdjust && (!b->table || b->tableSize < 512)) return false;
    return true;
}

int32_t Compile_AnyToAny_nXm(MPPBuildContext* b, uint32_t rowsPerBlock, uint32_t columnsPerBlock) {
    if (!((rowsPerBlock == 1 && columnsPerBlock == 1) || (rowsPerBlock == 2 && columnsPerBlock == 2))) {
        b->eng.convert = nullptr;
        b->eng.codeBlock = nullptr;
        return MPP_ERR_CODE_MAP;
    }
    if (!MDynCompilesNxM(b, rowsPerBlock, columnsPerBlock)) return MPP_ERR_UNSUPPORTED;
    const MPPEngine& e = b->eng;
    MDynCompileState st;
    MDynInitState(b, &st);
    st.blockRows = rowsPerBlock;
    st.blockCols = columnsPerBlock;
    Job job{};
    job.src = KindOf(b);
    st.srcPlanes = job.src == kSrcRgb || job.src == kSrcGrey || job.src == kSrcPalette ? 1 : 3;
    st.dstPlanes = e.dst.code == kFmtRgb || e.dst.code == kFmtGrey ? 1 : 3;
    job.srcSwap = MPPIsSecondSeries(e.src.code);
    job.dstSwap = MPPIsSecondSeries(e.dst.code);
    job.raw = RawCopy(b);
    job.fourth = e.src.code == kFmtRgb && !b->palette && e.src.bits == 32 && e.dst.code == kFmtRgb && e.dst.bits == 32;
    if (rowsPerBlock == 1) {
        job.iStart = e.dstSpan.x0;
        job.iEnd = job.edgeEnd = e.dstSpan.x1 - 1;
    } else {
        // Blocks start on even columns; a block whose second column leaves the interior
        // takes the edge reads too.
        job.iStart = e.dstSpan.x0 + (e.dstSpan.x0 & 1);
        const int32_t last = e.dstSpan.x1 - 1, down = last - (last & 1);
        job.iEnd = down > job.iStart ? down : job.iStart;
        job.edgeEnd = job.iEnd < e.dstSpan.x1 - 2 ? job.iEnd : e.dstSpan.x1 - 2;
        SlotLists(b, &st, job);
    }
    uint8_t* table = nullptr;
    if (b->familyPair == kYuvToRgb) {
        table = MDynNewInlineTable(b, &st, &job.tableBytes);
        if (!table) return MPP_ERR_NOMEM;
        job.table = table;
    } else if (b->familyPair == kYuvToYuv && b->yuvAdjust) {
        job.table = b->table;
        job.tableBytes = 512;
    }
    LayOut(b);
    MDynFunctionEmitter emit = rowsPerBlock == 1 ? Emit1x1 : Emit2x2;
    if (rowsPerBlock == 1 ? PlanSteps1x1(b, &st, job) : PlanSteps2x2(b, &st, job)) {
        emit = rowsPerBlock == 1 ? EmitSteps1x1 : EmitSteps2x2;
        if (rowsPerBlock == 2) PlanPosts(b, &st, job);
    }
    else if (rowsPerBlock == 1 ? PlanGeneral1x1(b, &st, job) : PlanGeneral2x2(b, &st, job))
        emit = rowsPerBlock == 1 ? EmitGeneral1x1 : EmitGeneral2x2;
    const int32_t r = MDynCompileTwoPass(b, &st, emit, &job);
    MMemFree(nullptr, table);
    if (r == MPP_OK) {
        b->loopLabels[0] = job.at[job.rowLabel];
        b->loopLabels[1] = job.at[job.blockLabel];
        b->loopLabels[2] = job.at[job.epilogueLabel];
    }
    return r;
}

int32_t Compile_AnyToAny(MPPBuildContext* b) { return Compile_AnyToAny_nXm(b, 1, 1); }
int32_t Compile_AnyToAnyStretch(MPPBuildContext* b) { return Compile_AnyToAny_nXm(b, 2, 2); }
