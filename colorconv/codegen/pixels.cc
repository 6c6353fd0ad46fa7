// Pixel reads, repacks and stores of generated code: source RGB pixels into 8-bit channel
// values or straight into the destination layout, destination pixels out of channel
// values, and the stores of RGB blocks, chroma samples and planar sample blocks.
#include <initializer_list>

#include "colorconv/codegen/codegen.h"

namespace {

using C = MDynEmitContext;

const MPPChannels& Src(const MPPBuildContext* b) { return b->srcChannels; }
const MPPChannels& Dst(const MPPBuildContext* b) { return b->dstChannels; }
int32_t I(uint32_t v) { return static_cast<int32_t>(v); }

// rd = rm moved left by s (right when negative); nothing when s is 0 and rd is rm.
void MoveBy(uint32_t rd, uint32_t rm, int32_t s, C* c) {
    // Op 13 (MOV) passed to MDySmartShift starts a fresh destination, while 12 (ORR) merges into
    // it; the functions below follow the same convention.
    if (s == 0 && rd == rm) return;
    MDySmartShift(rd, 0, rm, s, 13, c);
}

// The spare byte's position of a 32-bit layout, 48 less the three channel positions;
// a layout without one gets none.
uint32_t SpareByte(uint32_t value, const MPPChannels& ch) {
    // Byte positions 0, 8, 16 and 24 add up to 48, so the missing one is the difference: channels
    // at 0, 8 and 16 leave 24. Layouts such as 5-6-5, with a sum of 16, fall below the lower bound
    // and yield 0.
    const uint32_t sum = ch.pos[0] + ch.pos[1] + ch.pos[2];
    return sum > 48 || sum < 24 ? 0 : (value & 0xFFu) << (48 - sum);
}

uint32_t ShiftMask(uint32_t m, int32_t s) {
    // Shifts by 32 or more are undefined in C++, so they are answered with 0 here.
    if (s >= 0) return s >= 32 ? 0 : m << s;
    return s <= -32 ? 0 : m >> -s;
}

// The mode lasts for one word, so Byte and Half have to be called again directly before each
// transfer.
void Byte(C* c) { MFlag(kModeByte, c); }
void Half(C* c) { MFlag(kModeHalf, c); }

// Field c of the source word in `w` (h = 16 for the high pixel of a pair) into the 8-bit
// convention in `d`.
void Top8(uint32_t d, uint32_t w, const MPPChannels& ch, int k, uint32_t h, C* c) {
    MAndConst(d, w, ch.mask[k] << h, c);
    // The field's top bit goes to bit 7, with zeros below a narrow field. A 5-bit field at
    // position 11 moves right by 8; in the high pixel of a pair it moves right by 24; a 5-bit
    // field at position 0 moves left by 3.
    MoveBy(d, d, 8 - I(ch.size[k] + ch.pos[k] + h), c);
}

bool ByteAligned(const MPPChannels& ch) {
    for (int k = 0; k < 3; ++k)
        if (ch.mask[k] != 0xFFu && ch.mask[k] != 0xFF00u && ch.mask[k] != 0xFF0000u) return false;
    return true;
}

// The three post-indexed byte loads of an unaligned 24-bit layout, masked and moved.
void Read24Masked(uint32_t R, uint32_t G, uint32_t B, uint32_t p, const MPPChannels& ch, C* c) {
    for (uint32_t r : {R, G, B}) {
        MFlag(kModeByte | kModePost, c);
        MDynLSIOEx2(kLDR, r, p, 1, c);
    }
    // The three bytes are joined in R, lowest address first. R is then the source for every mask,
    // so it has to be masked last. The pointer ends up 3 bytes further on.
    MDynDPISEx2(kORR, R, R, G, kLSL, 8, c);
    MDynDPISEx2(kORR, R, R, B, kLSL, 16, c);
    MAndConst(B, R, ch.mask[2], c);
    MAndConst(G, R, ch.mask[1], c);
    MAndConst(R, R, ch.mask[0], c);
    const uint32_t regs[3] = {R, G, B};
    for (int k = 0; k < 3; ++k) MoveBy(regs[k], regs[k], 8 - I(ch.size[k] + ch.pos[k]), c);
}

// One source pixel into the destination layout; h picks the high pixel of a 16-bit pair.
void ToRGB(uint32_t d, uint32_t s, uint32_t t, uint32_t h, int32_t shift, uint32_t op, C* c,
           const MPPBuildContext* b) {
    const MPPChannels& sc = Src(b);
    const MPPChannels& dc = Dst(b);
    const bool dst32 = b->eng.dst.bits == 32;
    for (int k = 0; k < 3; ++k) {
        // delta lines up the top bits of the two fields. From 5 bits at 11 to 8 bits at 16 it is
        // 24 - 16 = 8, and for the high pixel of a pair it is -8. s is read again for each channel
        // after d has been written, so d and t must both differ from s.
        const int32_t delta = I(dc.size[k] + dc.pos[k]) - I(sc.size[k] + sc.pos[k]) - I(h);
        MAndConst(t, s, sc.mask[k] << h, c);
        // A narrower destination field keeps the top bits only, whatever the container.
        if (dc.size[k] != sc.size[k]) MAndConst(t, t, ShiftMask(dc.mask[k], -delta), c);
        if (k == 0 && op == 13) {
            if (dst32) {
                if (b->eng.src.bits == 32) {
                    // Between 32-bit formats the source's spare byte is carried over at its own
                    // bit position. That borrows t, so channel 0 has to be taken out of s once
                    // more afterwards.
                    MAndConst(t, s, SpareByte(0xFF, sc), c);
                    MDynDPISEx2I3(kMOV, d, 0, t, c);
                    MAndConst(t, s, sc.mask[k] << h, c);
                } else {
                    // A source without a spare byte gets the constant alpha. It is loaded into d
                    // first, which is why channel 0 is then merged with 12 and not moved with 13.
                    MMoveConst(d, SpareByte(b->eng.alpha, dc), c);
                }
                MDySmartShift(d, d, t, delta + shift, 12, c);
            } else {
                MDySmartShift(d, d, t, delta + shift, 13, c);
            }
        } else {
            MDySmartShift(d, d, t, delta + shift, 12, c);
        }
    }
}

}  // namespace

// When this holds, MDyRGBPackA and MDyRGBPackB pass source words on without masking, so the spare
// bits of a pixel travel along.
uint32_t MSameRGB(const MPPBuildContext* b) {
    const MPPEngine& e = b->eng;
    return e.src.code == kFmtRgb && e.dst.code == kFmtRgb && e.src.bits == e.dst.bits &&
           Src(b).mask[2] == Dst(b).mask[2] && Src(b).mask[1] == Dst(b).mask[1];
}

void MDyReadRGB24Pixel(uint32_t R, uint32_t G, uint32_t B, uint32_t p, C* c, const MPPBuildContext* b) {
    const MPPChannels& ch = Src(b);
    // If each channel is a whole byte, it is loaded straight from its own offset (position 16 is
    // offset 2), and p moves once at the end, since the three loads share it as base.
    if (ByteAligned(ch)) {
        const uint32_t regs[3] = {R, G, B};
        for (int k = 0; k < 3; ++k) {
            Byte(c);
            MDynLSIOEx2(kLDR, regs[k], p, I(ch.pos[k] / 8), c);
        }
        MAddConst(p, p, static_cast<uint32_t>(b->eng.src.sampleBytes[0]), c);
        return;
    }
    Read24Masked(R, G, B, p, ch, c);
}

void MDyReadRGB24Stretch(uint32_t R, uint32_t G, uint32_t B, uint32_t row, uint32_t pos, uint32_t t, C* c,
                         const MPPBuildContext* b) {
    const MPPChannels& ch = Src(b);
    // pos is a 16.16 fixed-point column, and the whole part is multiplied by 3 for the byte
    // offset: 0x00058000 gives column 5 and offset 15. pos itself is left for the caller to
    // advance.
    MDynDPISEx2(kMOV, t, 0, pos, kLSR, 16, c);
    MDynDPISEx2(kADD, t, t, t, kLSL, 1, c);
    if (ByteAligned(ch)) {
        const uint32_t regs[3] = {R, G, B};
        uint32_t at = 0;
        for (int k = 0; k < 3; ++k) {
            // t steps from one channel's byte to the next because a register-offset load cannot
            // add a constant as well. For positions 16, 8, 0 the steps are 2, -1, -1; the negative
            // ones wrap as unsigned constants, which 32-bit addition brings out right.
            MAddConst(t, t, ch.pos[k] / 8 - at, c);
            at = ch.pos[k] / 8;
            Byte(c);
            MDynLSROEx2(kLDR, regs[k], row, I(t), 0, 0, c);
        }
        return;
    }
    // Read24Masked advances its pointer, so it gets the full address in t, and row stays intact
    // for the next pixel.
    MDynDPISEx2I3(kADD, t, t, row, c);
    Read24Masked(R, G, B, t, ch, c);
}

void MDyReadRGB_16_32Pixel2x2(uint32_t d0, uint32_t d1, uint32_t d2, uint32_t d3, uint32_t second, uint32_t first,
                              uint32_t pair, C* c, const MPPBuildContext* b) {
    const uint32_t bits = b->eng.src.bits;
    auto load = [c](uint32_t mode, uint32_t d, uint32_t p, int32_t step) {
        MFlag(mode | kModePost, c);
        MDynLSIOEx2(kLDR, d, p, step, c);
    };
    if (bits == 32) {
        load(0, d0, first, 4), load(0, d1, first, 4), load(0, d2, second, 4), load(0, d3, second, 4);
    } else if (bits == 16 && pair) {
        // With pair set, one word load fetches two neighbouring 16-bit pixels, the left one in the
        // low half. d2 and d3 are then not written. Either way each row pointer advances by two
        // pixels.
        load(0, d0, first, 4), load(0, d1, second, 4);
    } else if (bits == 16) {
        load(kModeHalf, d0, first, 2), load(kModeHalf, d1, first, 2);
        load(kModeHalf, d2, second, 2), load(kModeHalf, d3, second, 2);
    }
}

void MDyReadRGB_16_32Stretch(uint32_t d0, uint32_t d1, uint32_t d2, uint32_t d3, uint32_t second, uint32_t first,
                             uint32_t pos, uint32_t step, uint32_t t, C* c, const MPPBuildContext* b) {
    const uint32_t bits = b->eng.src.bits;
    const uint32_t regs[4] = {d0, d1, d2, d3};
    for (int k = 0; k < 4; ++k) {
        const uint32_t row = k < 2 ? first : second;
        MDynDPISEx2(kMOV, t, 0, pos, kLSR, 16, c);
        if (bits == 16) {
            // The halfword load has no shifted index, and LSRO refuses one, so the column is
            // doubled in a separate instruction. The word load can scale by 4 itself.
            MDynDPISEx2(kMOV, t, 0, t, kLSL, 1, c);
            Half(c);
            MDynLSROEx2(kLDR, regs[k], row, I(t), 0, 0, c);
        } else {
            MDynLSROEx2(kLDR, regs[k], row, I(t), kLSL, 2, c);
        }
        // +step, -step, +step, +step: d0/d2 at x, d1/d3 at x + step, two steps on at the end.
        MDynDPISEx2I3(k == 1 ? kSUB : kADD, pos, pos, step, c);
    }
}

// Fixed register assignment: first row in r0, second row in r1, position in r4, step in r5, and LR
// as scratch. The four destinations must avoid these.
void MDyReadRGBStepped(uint32_t d0, uint32_t d1, uint32_t d2, uint32_t d3, C* c, const MPPBuildContext* b) {
    MDyReadRGB_16_32Stretch(d0, d1, d2, d3, 1, 0, 4, 5, kLR, c, b);
}

void MDyRGB16decomposToRGB(uint32_t s, uint32_t R, uint32_t G, uint32_t B, uint32_t half, C* c,
                           const MPPBuildContext* b) {
    const uint32_t h = (half & 1) ? 16 : 0;
    const uint32_t regs[3] = {R, G, B};
    for (int k = 0; k < 3; ++k) Top8(regs[k], s, Src(b), k, h, c);
}

void MDyRGB_16_32ToRGB(uint32_t d, uint32_t s, uint32_t t, uint32_t index, int32_t shift, uint32_t op, C* c,
                       const MPPBuildContext* b) {
    // Only a 16-bit source packs two pixels in a word, so the index matters for that depth alone
    // and an odd one selects the high half.
    ToRGB(d, s, t, b->eng.src.bits == 16 && (index & 1) ? 16 : 0, shift, op, c, b);
}

void MDyRGBPackHelper(uint32_t d, uint32_t s, uint32_t t, int32_t shift, uint32_t op, C* c, const MPPBuildContext* b) {
    ToRGB(d, s, t, 0, shift, op, c, b);
}

// Leaves the packed pixels in r6, r7, r8 and LR, or for a 16-bit destination as two pairs in r6
// and r7. For pairs the caller has to pass shift 16 and op 12, because op 13 would discard the
// first pixel of each pair.
void MDyRGBPackA(uint32_t op, int32_t shift, uint32_t s0, uint32_t s1, uint32_t s2, uint32_t s3,
                 const MPPBuildContext* b, MDynCompileState* st) {
    C* c = st->emit;
    if (MSameRGB(b)) {
        // The moves run in order, so a later source must not be a register already written: s1 not
        // r6, s2 not r6 or r7, s3 not r6, r7 or r8.
        MDynDPISEx2I3(kMOV, 6, 0, s0, c);
        MDynDPISEx2I3(kMOV, 7, 0, s1, c);
        MDynDPISEx2I3(kMOV, 8, 0, s2, c);
        MDynDPISEx2I3(kMOV, kLR, 0, s3, c);
        return;
    }
    const bool d16 = b->eng.dst.bits == 16;
    MDyRGBPackHelper(6, s0, kLR, 0, 13, c, b);
    MDyRGBPackHelper(d16 ? 6 : 7, s1, kLR, shift, op, c, b);
    MDyRGBPackHelper(d16 ? 7 : 8, s2, kLR, 0, 13, c, b);
    // LR may be the destination here and can no longer serve as scratch. s0 has been used up by
    // the first call, so it takes that role and its pixel is lost.
    MDyRGBPackHelper(d16 ? 7u : uint32_t{kLR}, s3, s0, shift, op, c, b);
}

void MDyRGBPackB(uint32_t op, int32_t shift, uint32_t s0, uint32_t s1, uint32_t s2, uint32_t s3,
                 const MPPBuildContext* b, MDynCompileState* st) {
    C* c = st->emit;
    if (MSameRGB(b)) {
        // Joins two halfword pixels per word. The upper halves of s0 and s2 must be zero, as a
        // halfword load leaves them, or they would mix with the second pixel.
        MDynDPISEx2(kORR, 6, s0, s1, kLSL, 16, c);
        MDynDPISEx2(kORR, 7, s2, s3, kLSL, 16, c);
        return;
    }
    MDyRGBPackA(op, shift, s0, s1, s2, s3, b, st);
}

void MDyRGBComponentToRGB(uint32_t d, uint32_t R, uint32_t G, uint32_t B, uint32_t, int32_t shift, uint32_t op, C* c,
                          const MPPBuildContext* b) {
    const MPPChannels& dc = Dst(b);
    const bool d16 = b->eng.dst.bits == 16, d32 = b->eng.dst.bits == 32;
    const uint32_t regs[3] = {R, G, B};
    for (int k = 0; k < 3; ++k) {
        const uint32_t n = dc.size[k], p = dc.pos[k], r = regs[k];
        // Keeps the top n of the 8 value bits, changing R, G and B in place: n = 5 gives 0x1F << 3
        // = 0xF8. Full 8-bit fields of the wider formats skip this and rely on the values already
        // being within 0 to 255.
        if (d16 || n != 8) MAndConst(r, r, ((dc.mask[k] >> p) << (8 - n)) & 0xFFu, c);
        const int32_t by = I(n + p) + shift - 8;
        if (k == 0 && op == 13) {
            if (d32) {
                // d is filled before R is read, so in the 32-bit case it must be none of the three
                // channel registers. In the other depths d may be R, which is consumed by the very
                // instruction that first writes d.
                MMoveConst(d, SpareByte(b->eng.alpha, dc), c);
                MDySmartShift(d, d, r, by, 12, c);
            } else {
                MDySmartShift(d, d, r, by, 13, c);
            }
        } else {
            MDySmartShift(d, d, r, by, 12, c);
        }
    }
}

void MDyRGBComponentToRGB16(uint32_t d, uint32_t R, uint32_t G, uint32_t B, uint32_t, int32_t shift, uint32_t op,
                            C* c, const MPPBuildContext* b) {
    const MPPChannels& dc = Dst(b);
    const uint32_t regs[3] = {R, G, B};
    // Short form with two instructions: the channel at bit 0 is the unshifted operand and the
    // other two are ORed in. With positions 11, 5, 0 this is B | R << 11, then | G << 5. It relies
    // on one channel being at bit 0 and on values already reduced to their field widths, as
    // nothing is masked here.
    if (shift == 0 && op == 13) {
        int first = 0;
        for (int k = 0; k < 3; ++k)
            if (dc.pos[k] == 0) first = k;
        bool started = false;
        for (int k = 0; k < 3; ++k) {
            if (k == first) continue;
            MDynDPISEx2(kORR, d, started ? d : regs[first], regs[k], kLSL, dc.pos[k], c);
            started = true;
        }
        return;
    }
    for (int k = 0; k < 3; ++k)
        MDySmartShift(d, d, regs[k], shift + I(dc.pos[k]), k == 0 ? op : 12, c);
}

void MDyStrRGB32(uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t pitch, uint32_t dest, C* c) {
    MDynLSIOEx2(kSTR, p0, dest, 0, c);
    // p0 has been stored, so its register is reused for pitch + 4, the offset of the lower right
    // pixel. dest and pitch are not changed.
    MDynDPIEx2(kADD, p0, pitch, 4, 0, c);
    MDynLSIOEx2(kSTR, p1, dest, 4, c);
    MDynLSROEx2(kSTR, p2, dest, I(pitch), 0, 0, c);
    MDynLSROEx2(kSTR, p3, dest, I(p0), 0, 0, c);
}

void MDyStrRGB24(uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t t0, uint32_t t1, uint32_t t2,
                 uint32_t dest, uint32_t pitch, MDynCompileState* st, C* c) {
    // Branch targets: recorded as emitted, used by the next pass.
    auto branch = [&](uint32_t cond, uint32_t target) {
        MCond(cond, c);
        // count is the index of the branch itself, and PC reads two words further on: a branch at
        // word 10 to word 22 gets (22 - 10 - 2) * 4 = 40 bytes. The sizing pass encodes nothing,
        // so labels not yet set do no harm there.
        MDynBIOEx2(kB, static_cast<int32_t>((target - c->count - 2) * 4), c);
    };
    // Each row is 6 bytes, stored as a word and a halfword. A word-aligned dest takes the word
    // first; otherwise the halfword goes first and the word to dest + 2. Only dest is tested, so
    // the second row follows the same split.
    MDynDPIEx2(kAND, t0, dest, 3, 0, c);
    MDynDPIEx2(kCMP, 0, t0, 0, 0, c);
    branch(kNE, st->label[0]);
    // The first byte of p1 fills the top byte of the word, and its other two form the halfword in
    // t2: p1 = 0x00CCBBAA gives AA and 0xCCBB. The top byte of p0 and p2 must be clear.
    MDynDPISEx2(kORR, p0, p0, p1, kLSL, 24, c);
    MDynDPISEx2(kMOV, t2, 0, p1, kLSR, 8, c);
    MDynDPISEx2(kORR, p2, p2, p3, kLSL, 24, c);
    MDynDPISEx2(kMOV, p3, 0, p3, kLSR, 8, c);
    MDynDPIEx2(kADD, t1, pitch, 4, 0, c);
    MDynLSIOEx2(kSTR, p0, dest, 0, c);
    MDynLSROEx2(kSTR, p2, dest, I(pitch), 0, 0, c);
    Half(c);
    MDynLSIOEx2(kSTR, t2, dest, 4, c);
    Half(c);
    MDynLSROEx2(kSTR, p3, dest, I(t1), 0, 0, c);
    branch(kAL, st->label[1]);
    st->label[0] = c->count;
    // The low half of p0 is stored by itself, and its third byte joins the three bytes of p1 in
    // one word: p1 << 8 | p0 >> 16.
    MDynDPISEx2(kMOV, t0, 0, p0, kLSR, 16, c);
    MDynDPISEx2(kMOV, p1, 0, p1, kLSL, 8, c);
    MDynDPISEx2I3(kORR, p1, p1, t0, c);
    MDynDPISEx2(kMOV, t0, 0, p2, kLSR, 16, c);
    MDynDPISEx2(kMOV, p3, 0, p3, kLSL, 8, c);
    MDynDPISEx2I3(kORR, p3, p3, t0, c);
    MDynDPIEx2(kADD, t1, pitch, 2, 0, c);
    Half(c);
    MDynLSIOEx2(kSTR, p0, dest, 0, c);
    Half(c);
    MDynLSROEx2(kSTR, p2, dest, I(pitch), 0, 0, c);
    MDynLSIOEx2(kSTR, p1, dest, 2, c);
    MDynLSROEx2(kSTR, p3, dest, I(t1), 0, 0, c);
    st->label[1] = c->count;
}

void StrRGBStretch(uint32_t dest, uint32_t R, uint32_t G, uint32_t B, uint32_t e, uint32_t t5, uint32_t t6,
                   uint32_t index, uint32_t op, C* c, const MPPBuildContext* b) {
    const uint32_t bits = b->eng.dst.bits;
    const bool tr = b->eng.transpose != 0;
    if (bits == 24) {
        // A 24-bit pixel is only packed here, not stored. Transposing swaps the registers of
        // pixels 1 and 2 in the sense of index 2 and 3: they go to R and e instead of e and R.
        const uint32_t targets[4] = {t5, t6, tr ? R : e, tr ? e : R};
        MDyRGBComponentToRGB(targets[index & 3], R, G, B, 0, 0, 13, c, b);
    } else if (bits == 32) {
        MDyRGBComponentToRGB(t5, R, G, B, 0, 0, 13, c, b);
        MDyStrRGB32At(t5, index, dest, e, t6, c);
    } else if (bits == 16) {
        // Bit 1 of index picks the word and bit 0 the half within it. Pixels 1 and 3 are shifted
        // by 16 and need op 12 to keep the pixel already in the low half.
        const uint32_t d = (index & 2) ? t6 : t5;
        if (op == 13 && (index & 1) == 0) {
            MDyRGBComponentToRGB16(d, R, G, B, 0, 0, 13, c, b);
        } else {
            MDyRGBComponentToRGB16(d, R, G, B, 0, I(16 * (index & 1)), op, c, b);
        }
    }
}

void MDynStorUV(uint32_t p, uint32_t value, uint32_t t, uint32_t pitchSlot, C* c, const MPPBuildContext* b) {
    switch (b->eng.dst.code) {
    case 1025: case 769: case kFmtNV21: case kFmtNV12:
        Byte(c);
        MDynLSIOEx2(kSTR, value, p, 0, c);
        break;
    case 1026: case 770:
        Half(c);
        MDynLSIOEx2(kSTR, value, p, 0, c);
        break;
    // Two-plane 4:2:2 keeps a chroma row per row, like planar 4:2:2: the plane pointer is
    // the sample's byte in the interleaved row.
    case 1027: case 771: case 1028: case 772: case kFmtTwoPlane422A: case kFmtTwoPlane422B: {
        const uint32_t mode = (b->eng.dst.code == 1028 || b->eng.dst.code == 772) ? kModeHalf : kModeByte;
        // value carries the samples of two rows, the current one in its low half and the next one
        // in its high half. The pitch comes from the stack frame into t, and value is shifted down
        // only after the first store, which destroys it.
        MDynLSIOEx2(kLDR, t, kSP, I(pitchSlot), c);
        MFlag(mode, c);
        MDynLSIOEx2(kSTR, value, p, 0, c);
        MDynDPISEx2(kMOV, value, 0, value, kLSR, 16, c);
        MFlag(mode, c);
        MDynLSROEx2(kSTR, value, p, I(t), 0, 0, c);
        break;
    }
    default: break;  // grey: no chroma
    }
}

// Stores twice the width MDynStorUV uses per row, halfword for byte and word for halfword, and
// touches one row only. The two-plane formats emit nothing here.
void MDynStorUVEX(uint32_t p, uint32_t value, uint32_t, uint32_t, C* c, const MPPBuildContext* b) {
    switch (b->eng.dst.code) {
    case 1025: case 769: case 1027: case 771:
        Half(c);
        MDynLSIOEx2(kSTR, value, p, 0, c);
        break;
    case 1026: case 770: case 1028: case 772: MDynLSIOEx2(kSTR, value, p, 0, c); break;
    default: break;
    }
}

// The destination is in r3 and its pitch in r4, neither of which is changed. h equal to 1 means
// four bytes per row and otherwise two; v equal to 1 means four rows and otherwise two, in which
// case s2 and s3 are not used. Four-row blocks overwrite LR.
void MDyStrPlanarBlock(uint32_t s0, uint32_t s1, uint32_t s2, uint32_t s3, uint32_t h, uint32_t v, C* c) {
    if (h == 1 && v == 1) {
        MDynDPISEx2(kADD, kLR, 4, 4, kLSL, 1, c);
        MDynLSIOEx2(kSTR, s0, 3, 0, c);
        MDynLSROEx2(kSTR, s1, 3, 4, 0, 0, c);
        MDynLSROEx2(kSTR, s2, 3, 4, kLSL, 1, c);
        MDynLSROEx2(kSTR, s3, 3, I(kLR), 0, 0, c);
    } else if (h == 1) {
        MDynLSIOEx2(kSTR, s0, 3, 0, c);
        MDynLSROEx2(kSTR, s1, 3, 4, 0, 0, c);
    } else if (v == 1) {
        // Halfword stores take no shifted index, so LR is built up to two and then three times the
        // pitch, where the word form above uses LSL 1 for the third row.
        MDynDPISEx2I3(kADD, kLR, 4, 4, c);
        Half(c);
        MDynLSIOEx2(kSTR, s0, 3, 0, c);
        Half(c);
        MDynLSROEx2(kSTR, s1, 3, 4, 0, 0, c);
        Half(c);
        MDynLSROEx2(kSTR, s2, 3, I(kLR), 0, 0, c);
        MDynDPISEx2I3(kADD, kLR, kLR, 4, c);
        Half(c);
        MDynLSROEx2(kSTR, s3, 3, I(kLR), 0, 0, c);
    } else {
        Half(c);
        MDynLSIOEx2(kSTR, s0, 3, 0, c);
        Half(c);
        MDynLSROEx2(kSTR, s1, 3, 4, 0, 0, c);
    }
}
