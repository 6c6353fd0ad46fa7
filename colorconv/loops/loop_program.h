// Portable conversion loops. Each loop compiler has a portable form that records what the
// compiled loop would carry in its code block (the build context and the lookup table and
// palette) and installs a converter that computes exactly the pixels the compiled loop is
// defined to compute. Later A32 compilers fill the same slots.
#ifndef TAZENDO_COLORCONV_LOOPS_LOOP_PROGRAM_H
#define TAZENDO_COLORCONV_LOOPS_LOOP_PROGRAM_H

#include <cstdint>
#include <cstring>

#include "colorconv/pp_colour.h"
#include "colorconv/pp_internal.h"

namespace tz_cc {

// What a portable loop keeps; lives at the start of the engine's code block.
struct LoopProgram {
    uint32_t kind;        // MPPConverterKind
    uint32_t rows, cols;  // block of the general loop
    MPPBuildContext ctx;  // ctx.table and ctx.palette point into the block
    ClampExtension clamp; // saturating clamp lookups of a YUV-to-RGB table
};

inline const LoopProgram& ProgramOf(const MPPEngine* e) {
    return *static_cast<const LoopProgram*>(e->codeBlock->address);
}

// Converters of the portable loops.
void RunAnyToAnyNxM(const __tag_rect*, const int32_t*, const int32_t*, uint8_t* const*, uint8_t* const*, MPPEngine*);
void RunAnyToAnyFix(const __tag_rect*, const int32_t*, const int32_t*, uint8_t* const*, uint8_t* const*, MPPEngine*);
void RunAnyToAny2x2(const __tag_rect*, const int32_t*, const int32_t*, uint8_t* const*, uint8_t* const*, MPPEngine*);
void RunAnyToRGB2x2Stretch(const __tag_rect*, const int32_t*, const int32_t*, uint8_t* const*, uint8_t* const*, MPPEngine*);
void RunAnyToYUV4x4Stretch(const __tag_rect*, const int32_t*, const int32_t*, uint8_t* const*, uint8_t* const*, MPPEngine*);
// A faster form of the program's loop for the conversions met most, or null.
MPPConverterFn FastFormOf(const LoopProgram& pg);

// ---- shared pixel helpers ------------------------------------------------------------

inline uint32_t LoadPixel(const uint8_t* p, uint32_t bits) {
    switch (bits) {
    case 16: return uint32_t{p[0]} | uint32_t{p[1]} << 8;
    case 24: return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
    case 32: return LoadWord(p);
    default: return p[0];
    }
}

inline void StorePixel(uint8_t* p, uint32_t bits, uint32_t w) {
    switch (bits) {
    case 8: p[0] = static_cast<uint8_t>(w); break;
    case 16: p[0] = static_cast<uint8_t>(w), p[1] = static_cast<uint8_t>(w >> 8); break;
    case 24:
        p[0] = static_cast<uint8_t>(w), p[1] = static_cast<uint8_t>(w >> 8), p[2] = static_cast<uint8_t>(w >> 16);
        break;
    case 32: std::memcpy(p, &w, 4); break;
    default: break;  // 1- and 4-bit destinations are not written
    }
}

// A channel of an RGB pixel as an 8-bit value with its top bit at bit 7.
inline uint32_t Top8(uint32_t pixel, const MPPChannels& c, int ch) {
    return ShiftBy(pixel & c.mask[ch], 8 - static_cast<int32_t>(c.size[ch] + c.pos[ch]));
}

inline int32_t SpareShift(const MPPChannels& c) {
    return 48 - static_cast<int32_t>(c.pos[0] + c.pos[1] + c.pos[2]);
}

// Packs channel values into a destination pixel; 8-bit values are cut to the field width
// when rgb8 is set.
inline uint32_t PackRgb(uint32_t r, uint32_t g, uint32_t b, const MPPChannels& d, bool rgb8) {
    const uint32_t v[3] = {r, g, b};
    uint32_t w = 0;
    for (int ch = 0; ch < 3; ++ch) {
        uint32_t x = v[ch];
        if (rgb8 && d.size[ch] < 8) x >>= (8 - d.size[ch]);
        w |= ShiftBy(x, static_cast<int32_t>(d.pos[ch]));
    }
    return w;
}

// Per-call view of the two sides of a loop.
struct Sides {
    uint8_t* dst[3];
    int32_t dstPitch[3];
    const uint8_t* src[3];
    int32_t srcPitch[3];
};

// Contract steps of a destination plane: along the loop's u axis and along its v axis.
inline void DestSteps(const MPPBuildContext& c, const int32_t* pitch, int p, int64_t* du, int64_t* dv) {
    const int64_t sb = c.eng.dst.sampleBytes[p];
    if (c.eng.transpose) {
        *du = pitch[p];
        *dv = sb;
    } else {
        *du = sb;
        *dv = pitch[p];
    }
}

// A destination of the second packed 4:2:2 series has the two luma samples of each group
// exchanged: the luma of loop pixel (u, v) lands in the other half of its group, chosen by
// the pixel's column in the destination buffer (so a rectangle starting on an odd column,
// or a mirrored one, stays inside its groups).
inline int64_t PairSwapDelta(const MPPEngine& e, int64_t u, int64_t v) {
    const int64_t loop = e.transpose ? v : u;
    const int64_t column = e.mirrorLR ? (2 * int64_t{e.dstOriginX} + e.dstWidth - 1 - loop) : loop;
    const int64_t step = e.dstSampleSize[0];
    return (column & 1) ? -step : step;
}


// The lookup of a YUV-to-RGB conversion of this program.
inline void InitLookup(const LoopProgram& pg, TableLookup* t) {
    const MPPBuildContext& c = pg.ctx;
    t->Init(c.table, c.tableYIndex, c.tableCbIndex, c.tableCrIndex, c.eng.dst.bits == 16, c.dstChannels, pg.clamp);
}

}  // namespace tz_cc

#endif

namespace tz_cc {

// RGB sides of a loop: same layout (the pixel is copied whole), channel extraction and the
// destination word with its fourth byte.
struct RgbCodec {
    const MPPBuildContext* c;
    bool same;    // same 16- or 32-bit layout on both sides: copy the pixel
    bool fourth;  // 32-bit source into a 32-bit destination: carry the source's fourth byte

    explicit RgbCodec(const MPPBuildContext& ctx) : c(&ctx) {
        const MPPEngine& e = ctx.eng;
        const bool rgb = e.src.code == kFmtRgb && e.dst.code == kFmtRgb && !ctx.palette;
        same = rgb && e.src.bits == e.dst.bits && ctx.srcChannels.mask[1] == ctx.dstChannels.mask[1] &&
               ctx.srcChannels.mask[2] == ctx.dstChannels.mask[2] && (e.src.bits == 16 || e.src.bits == 32);
        fourth = rgb && e.src.bits == 32 && e.dst.bits == 32;
    }
    void Extract(uint32_t P, uint32_t* r, uint32_t* g, uint32_t* b, uint32_t* a) const {
        *r = Top8(P, c->srcChannels, 0);
        *g = Top8(P, c->srcChannels, 1);
        *b = Top8(P, c->srcChannels, 2);
        *a = fourth ? (ShiftBy(P, -SpareShift(c->srcChannels)) & 0xFFu) : 0;
    }
    // Channels at 8 bits (or at destination width when the context says so).
    uint32_t Pack(uint32_t r, uint32_t g, uint32_t b, uint32_t a) const {
        uint32_t w = PackRgb(r, g, b, c->dstChannels, c->rgb8Channels != 0);
        if (c->eng.dst.bits == 32)
            w |= fourth ? ShiftBy(a, SpareShift(c->srcChannels)) : ShiftBy(c->eng.alpha, SpareShift(c->dstChannels));
        return w;
    }
};

// Chroma cell of a destination pixel inside a 2 x 2 block: the block position whose
// source pixel supplies the chroma (the top-left in source orientation of its cell).
inline bool OwnsChroma(const MPPBuildContext& c, int dx, int dy) {
    return (dx == 0 || c.dstLayout.hSub[1] == 1) && (dy == 0 || c.dstLayout.vSub[1] == 1);
}

}  // namespace tz_cc
