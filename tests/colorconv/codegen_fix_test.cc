// The unit-step loop compiled to A32: its words over a table of builds (every
// configuration) and, on 32-bit ARM, what the twins do not reach: pieces off the block
// grid, packed rows at addresses and pitches 2 modulo 4, and a row across 0x80000000.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "colorconv/codegen/compile.h"
#include "colorconv/pp_report.h"
#include "tests/colorconv/codegen_twins.h"
#include "tests/support/guard.h"
#include "tests/support/support.h"

namespace {

struct FixBuild {
    uint32_t dst, src, orientation, blockMode;
    int32_t brightness;
};

struct Built {
    MPPHandle* h = nullptr;
    MPPBuildReport rep[3];
    int32_t result = 0;
    Built(const FixBuild& f, int32_t w, int32_t h0, const MPPLoopCompilers& comp = MPPA32LoopCompilers()) {
        const bool tr = f.orientation & 1u;
        const MPPImageDesc d{f.dst, w, h0, nullptr}, s{f.src, tr ? h0 : w, tr ? w : h0, nullptr};
        MPPParams p = tz_cg::TwinParams(f.orientation, f.blockMode);
        p.brightness = static_cast<uint32_t>(f.brightness);
        result = MPPCreateWith(&d, &s, &p, comp, &h, rep);
    }
    ~Built() {
        if (h) MPPDestroy(h);
    }
    MPPEngine* engine() const { return h ? h->engine[0] : nullptr; }
    const uint32_t* words() const { return static_cast<const uint32_t*>(engine()->codeBlock->address); }
};

std::string Name(const FixBuild& f) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%08x from %08x o%u block%u brightness %d", f.dst, f.src, f.orientation,
                  f.blockMode, f.brightness);
    return buf;
}

uint32_t Imm(uint32_t word) {
    const uint32_t imm = word & 255u, rot = 2 * ((word >> 8) & 15u);
    return rot ? (imm >> rot) | (imm << (32 - rot)) : imm;
}

// Each family, packed sides of both series, two-plane chroma, grey, the level maps and both
// lookup tables.
const FixBuild kBuilds[] = {
    {0x50000811u, 0x50000811u, 0, 3, 0},  {0x50000811u, 0x50000811u, 5, 2, 40}, {0x50000811u, 0x50000010u, 1, 3, 0},
    {0x50000310u, 0x50000811u, 6, 2, 0},  {0x70000003u, 0x16000777u, 0, 2, 0},  {0x37001777u, 0x50000811u, 3, 2, 0},
    {0x15000454u, 0x50000010u, 0, 3, 0},  {0x15000454u, 0x37001777u, 5, 2, 0},  {0x50000811u, 0x64000000u, 7, 2, 0},
    {0x37000777u, 0x37001777u, 2, 2, 0},  {0x50000000u, 0x70000002u, 4, 2, 0},  {0x15001444u, 0x50000310u, 5, 3, 0},
};

TEST(CodegenFix, LoopWords) {
    for (const FixBuild& f : kBuilds) {
        const std::string what = Name(f);
        Built a(f, 16, 12), b(f, 16, 12);
        ASSERT_EQ(a.result, MPP_OK) << what;
        const MPPBuildReport& r = a.rep[0];
        ASSERT_EQ(r.converter, kConvAnyToAnyFix) << what;
        ASSERT_NE(a.engine()->codeBlock, nullptr) << what;
        ASSERT_EQ(reinterpret_cast<uintptr_t>(a.engine()->convert), reinterpret_cast<uintptr_t>(a.words())) << what;
        ASSERT_EQ(a.engine()->codeBlock->size, 4 * r.codeWords) << what;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(a.words()) & 3u, 0u) << what;
        EXPECT_LT(r.frameSize, 256u) << what;
        const uint32_t* w = a.words();
        EXPECT_EQ(w[0], kMDynPushWord) << what;
        EXPECT_EQ(w[1] & 0xFFFFF000u, 0xE24DD000u) << what;
        EXPECT_EQ(Imm(w[1]), r.frameSize) << what;
        EXPECT_EQ(w[2], kMDynRectWord) << what;
        ASSERT_LE(r.tableWord, r.codeWords) << what;
        EXPECT_EQ(w[r.tableWord - 1], kMDynPopWord) << what;
        EXPECT_EQ(w[r.loopLabels[2]] & 0xFFFFF000u, 0xE28DD000u) << what;
        EXPECT_EQ(r.loopLabels[2] + 2, r.tableWord) << what;
        // The table closes the block: the lookup of YUV to RGB, the level maps of adjusted YUV.
        const bool sixteen = (f.dst >> 24) == 0x15;
        const uint32_t tableWords = r.familyPair == kYuvToRgb ? MDynInlineTableLayout(sixteen).bytes / 4
                                    : f.brightness                ? 512 / 4
                                                                  : 0;
        EXPECT_EQ(r.codeWords - r.tableWord, tableWords) << what;
        ASSERT_EQ(b.rep[0].codeWords, r.codeWords) << what;
        EXPECT_EQ(std::memcmp(w, b.words(), 4 * r.codeWords), 0) << what;
        EXPECT_EQ(tz_test::MappingPermissions(w).substr(0, 3), "r-x") << what;
    }
}

// The row table of one side: samples per block row and their access, by subsampling,
// block size, direction and transposing.
TEST(CodegenFix, StepSetupTable) {
    struct Row {
        uint32_t planes, cols, rows, direction, transposed, hSub, vSub;
        uint32_t plane, samples[4], mode[4];
    };
    const uint32_t B = kModeByte, H = kModeHalf, W = 0;
    const Row rows[] = {
        {3, 4, 4, 1, 0, 2, 2, 0, {4, 4, 4, 4}, {W, W, W, W}},  // luma of 4:2:0
        {3, 4, 4, 1, 0, 2, 2, 1, {2, 0, 2, 0}, {H, B, H, B}},  // its chroma: even rows only
        {3, 4, 4, 0, 0, 2, 2, 1, {2, 0, 2, 0}, {B, B, B, B}},  // no wide access
        {3, 4, 4, 1, 1, 2, 1, 1, {4, 0, 4, 0}, {B, B, B, B}},  // turned: vSub along, bytes
        {3, 4, 4, 1, 0, 2, 1, 2, {2, 2, 2, 2}, {H, H, H, H}},  // 4:2:2
        {3, 2, 2, 1, 0, 2, 1, 1, {1, 1, 0, 0}, {B, B, B, B}},  // a 2 x 2 block
        {1, 4, 4, 1, 0, 1, 1, 1, {0, 0, 0, 0}, {B, B, B, B}},  // one plane only
    };
    for (const Row& r : rows) {
        const uint32_t h[3] = {1, r.hSub, r.hSub}, v[3] = {1, r.vSub, r.vSub};
        uint32_t samples[3][4], mode[3][4], shift[3][4];
        ASSERT_EQ(MCompileFixStepSetup(r.planes, r.cols, r.rows, r.direction, r.transposed, h, v, samples, mode, shift),
                  0);
        for (uint32_t k = 0; k < 4; ++k) {
            const std::string what = "case " + std::to_string(&r - rows) + " row " + std::to_string(k);
            EXPECT_EQ(samples[r.plane][k], r.samples[k]) << what;
            EXPECT_EQ(mode[r.plane][k], r.mode[k]) << what;
            EXPECT_EQ(shift[r.plane][k], r.mode[k] == W ? 2u : r.mode[k] == H ? 1u : 0u) << what;
        }
    }
}

#if defined(__arm__)

using Fn = void (*)(const __tag_rect*, const int32_t*, const int32_t*, uint8_t* const*, uint8_t* const*);

// A piece of odd or empty extent handed straight to the converter writes nothing.
TEST(CodegenFix, OddPiecesWriteNothing) {
    for (const FixBuild& f : kBuilds) {
        const std::string what = Name(f);
        Built a(f, 8, 8);
        ASSERT_EQ(a.result, MPP_OK) << what;
        tz_cg::GuardedPicture s(f.src, 8, 8, 3, 1), d(f.dst, 8, 8, 4, 1), keep(f.dst, 8, 8, 4, 1);
        const Fn fn = reinterpret_cast<Fn>(reinterpret_cast<uintptr_t>(a.engine()->convert));
        const __tag_rect rects[] = {{0, 0, 3, 2}, {0, 0, 2, 3}, {0, 0, 0, 2}, {2, 2, 2, 4}, {0, 0, 1, 1}, {4, 4, 2, 6}};
        for (const __tag_rect& r : rects) {
            fn(&r, d.pitch, s.pitch, d.ptr, s.ptr);
            for (size_t p = 0; p < d.planes.size(); ++p)
                EXPECT_TRUE(tz_test::SameBytes(what + " odd piece", keep.planes[p]->base(), keep.planes[p]->pitch(),
                                               d.planes[p]->base(), d.planes[p]->pitch(), d.rowBytes[p],
                                               d.planes[p]->rows()));
        }
    }
}

// Planes of one side as the caller passes them: packed rows or three planes.
struct Side {
    std::vector<std::unique_ptr<tz_test::GuardedPlane>> planes;
    uint8_t* ptr[3] = {};
    int32_t pitch[3] = {};
    int32_t bytes[3] = {}, rows[3] = {};
};

// A packed 4:2:2 picture, w x h, its rows starting 2 modulo 4 and `pitch` apart.
void Packed(Side* s, int32_t w, int32_t h, int32_t pitch, uint64_t seed) {
    s->planes.emplace_back(new tz_test::GuardedPlane(2 * w, h, pitch, 2, seed));
    s->ptr[0] = s->planes[0]->base();
    s->pitch[0] = s->pitch[1] = s->pitch[2] = pitch;
    s->bytes[0] = 2 * w, s->rows[0] = h;
}

void Rgb32(Side* s, int32_t w, int32_t h, uint64_t seed) {
    s->planes.emplace_back(new tz_test::GuardedPlane(4 * w, h, 4 * w + 2, 2, seed));
    s->ptr[0] = s->planes[0]->base();
    s->pitch[0] = 4 * w + 2;
    s->bytes[0] = 4 * w, s->rows[0] = h;
}

void I420(Side* s, int32_t w, int32_t h, uint64_t seed) {
    for (int p = 0; p < 3; ++p) {
        const int32_t bytes = p ? w / 2 : w, rows = p ? h / 2 : h;
        s->planes.emplace_back(new tz_test::GuardedPlane(bytes, rows, bytes + 2, 2 + p, seed + p));
        s->ptr[p] = s->planes[p]->base();
        s->pitch[p] = bytes + 2;
        s->bytes[p] = bytes, s->rows[p] = rows;
    }
}

// Packed 4:2:2 rows whose words are not aligned, both ways (no alignment fault), equal to
// the reference.
TEST(CodegenFix, PackedRowsTwoModuloFour) {
    const int32_t w = 24, h = 8;  // packed pitches 2 * w + 6, 2 modulo 4
    for (uint32_t o : {0u, 1u, 6u}) {
        for (bool toPacked : {false, true}) {
            const FixBuild f{toPacked ? 0x50000010u : 0x50000811u, toPacked ? 0x50000811u : 0x50000010u, o, 3, 0};
            const std::string what = Name(f);
            const bool tr = o & 1u;
            const int32_t sw = tr ? h : w, sh = tr ? w : h;
            Side src, want, got;
            if (toPacked) {
                I420(&src, sw, sh, 5);
                Packed(&want, w, h, 2 * w + 6, 9);
                Packed(&got, w, h, 2 * w + 6, 9);
            } else {
                Packed(&src, sw, sh, 2 * sw + 6, 5);
                I420(&want, w, h, 9);
                I420(&got, w, h, 9);
            }
            Built ref(f, w, h, MPPReferenceLoopCompilers()), a32(f, w, h);
            ASSERT_EQ(ref.result, MPP_OK) << what;
            ASSERT_EQ(a32.result, MPP_OK) << what;
            ASSERT_EQ(a32.rep[0].converter, kConvAnyToAnyFix) << what;
            ASSERT_EQ(MPProcessEngine(ref.engine(), want.ptr, nullptr, want.pitch, src.ptr, src.pitch, 4), MPP_OK);
            ASSERT_EQ(MPProcessEngine(a32.engine(), got.ptr, nullptr, got.pitch, src.ptr, src.pitch, 4), MPP_OK);
            for (size_t p = 0; p < got.planes.size(); ++p)
                EXPECT_TRUE(tz_test::SameBytes(what + " plane " + std::to_string(p), want.ptr[p], want.pitch[p],
                                               got.ptr[p], got.pitch[p], got.bytes[p], got.rows[p]));
        }
    }
}

// Plane copies between every kind of three-plane side (and from packed rows), in each
// orientation: turned blocks, whole-row moves, repeated and dropped chroma, all equal to the
// reference at odd addresses and pitches.
TEST(CodegenFix, PlaneCopiesInEveryOrientation) {
    const uint32_t pairs[][2] = {{0x50000811u, 0x50000811u}, {0x50000800u, 0x50000800u},
                                 {0x50000801u, 0x50001810u}, {0x50000800u, 0x50000811u},
                                 {0x50000811u, 0x50000800u}, {0x50000811u, 0x50000210u},
                                 {0x50000811u, 0x50000a11u}};
    for (const auto& pair : pairs) {
        for (uint32_t o = 0; o < 8; ++o) {
            tz_cg::TwinCase c{};
            c.dstFormat = pair[0];
            c.srcFormat = pair[1];
            c.params = tz_cg::TwinParams(o, 3);
            const bool tr = o & 1u;
            c.dstW = 12, c.dstH = 8;
            c.srcW = tr ? 8 : 12, c.srcH = tr ? 12 : 8;
            c.seed = 70 + o;
            const tz_cg::TwinOutcome out = tz_cg::RunTwin(c, 4);
            EXPECT_TRUE(out.built && out.kind == kConvAnyToAnyFix && out.generated) << c.Name();
        }
    }
}

// Packed 4:2:2 into 16-bit RGB in block mode 3 reads one packed word per block row; blocks
// that start on an odd source column (odd crops) take the general body. Both series, every
// 16-bit layout, the eight orientations, crops, origins and rectangles on the grid.
TEST(CodegenFix, PackedToRgb16Words) {
    const uint32_t sources[] = {0x50000210u, 0x50000010u, 0x50000410u, 0x50000610u,
                                0x50000310u, 0x50000110u, 0x50000510u, 0x50000710u};
    const uint32_t dests[] = {0x15000454u, 0x15000444u, 0x15001444u};
    tz_test::Rng rng(20261231);
    uint64_t seed = 700;
    for (const uint32_t src : sources) {
        for (const uint32_t dst : dests) {
            for (uint32_t o = 0; o < 8; ++o) {
                tz_cg::TwinCase c{};
                c.dstFormat = dst, c.srcFormat = src;
                c.params = tz_cg::TwinParams(o, 3);
                c.params.perfMode = static_cast<uint32_t>(rng.Range(0, 1)) * 3;
                c.dstW = 4 * static_cast<int32_t>(rng.Range(1, 5));
                c.dstH = 4 * static_cast<int32_t>(rng.Range(1, 4));
                const bool tr = o & 1u;
                c.srcW = tr ? c.dstH : c.dstW, c.srcH = tr ? c.dstW : c.dstH;
                c.params.srcCropX = static_cast<uint32_t>(rng.Range(0, 3));
                c.params.srcCropY = static_cast<uint32_t>(rng.Range(0, 3));
                c.params.dstOriginX = 4 * static_cast<uint32_t>(rng.Range(0, 1));
                c.params.dstOriginY = 4 * static_cast<uint32_t>(rng.Range(0, 1));
                c.params.brightness = static_cast<uint32_t>(rng.Range(-128, 128));
                c.params.dither = static_cast<uint32_t>(rng.Range(0, 1));
                if (rng.Range(0, 1)) {
                    const int32_t ox = static_cast<int32_t>(c.params.dstOriginX);
                    const int32_t oy = static_cast<int32_t>(c.params.dstOriginY);
                    c.rect = MPPRect{ox + 4, oy, ox + c.dstW, oy + 4};
                    if (c.dstW == 4) c.rect.x0 = ox;
                }
                c.seed = seed++;
                const tz_cg::TwinOutcome out = tz_cg::RunTwin(c, 4);
                EXPECT_TRUE(out.built && out.kind == kConvAnyToAnyFix) << c.Name();
                EXPECT_TRUE(out.generated) << c.Name();
                if (HasFailure()) return;
            }
        }
    }
}

// A source row that crosses 0x80000000 runs to its end (the row end compares unsigned).
TEST(CodegenFix, SourceRowAcrossTheSignBit) {
    const size_t span = 0x20000;
    void* at = mmap(reinterpret_cast<void*>(0x7FFF0000u), span, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    ASSERT_EQ(at, reinterpret_cast<void*>(0x7FFF0000u)) << "errno " << errno;
    const int32_t w = 64, h = 4;
    uint8_t* y = reinterpret_cast<uint8_t*>(0x80000000u) - 40;  // every row crosses
    tz_test::Rng rng(7);
    rng.Fill(y, w * h);
    std::vector<uint8_t> u(w / 2 * h / 2), v(w / 2 * h / 2);
    rng.Fill(u.data(), u.size());
    rng.Fill(v.data(), v.size());
    uint8_t* src[3] = {y, u.data(), v.data()};
    const int32_t sp[3] = {w, w / 2, w / 2};
    for (uint32_t dst : {0x50000811u, 0x37001777u}) {
        const FixBuild f{dst, 0x50000811u, 0, 2, 0};
        Side want, got;
        for (Side* s : {&want, &got}) {
            if (dst == 0x37001777u)
                Rgb32(s, w, h, 1);
            else
                I420(s, w, h, 1);
        }
        Built ref(f, w, h, MPPReferenceLoopCompilers()), a32(f, w, h);
        ASSERT_EQ(a32.result, MPP_OK);
        ASSERT_EQ(a32.rep[0].converter, kConvAnyToAnyFix);
        ASSERT_EQ(MPProcessEngine(ref.engine(), want.ptr, nullptr, want.pitch, src, sp, 2), MPP_OK);
        ASSERT_EQ(MPProcessEngine(a32.engine(), got.ptr, nullptr, got.pitch, src, sp, 2), MPP_OK);
        for (size_t p = 0; p < got.planes.size(); ++p)
            EXPECT_TRUE(tz_test::SameBytes(Name(f) + " plane " + std::to_string(p), want.ptr[p], want.pitch[p],
                                           got.ptr[p], got.pitch[p], got.bytes[p], got.rows[p]));
    }
    munmap(at, span);
}

#endif

}  // namespace
