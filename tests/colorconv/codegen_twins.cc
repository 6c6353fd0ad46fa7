/*
 * Draws seeded conversion cases and runs each through two engines, one from the A32 compilers and
 * one from the reference compilers. A case builder picks formats, parameters and sizes, and
 * VaryPlacement then adds crops, origins, adjustments and a rectangle that depend on those sizes.
 * RunTwin compares build results and converter kinds and, on ARM, converts one guarded source into
 * two destinations that start equal. CompiledLoopCode feeds the same kind of cases to the A32
 * compilers alone and gathers their instructions. The builders draw from the caller's generator,
 * so adding, removing or moving a draw changes the cases that follow it under the same seed.
 */
#include "tests/colorconv/codegen_twins.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/support/support.h"

namespace tz_cg {

namespace {

// 0x50000a11 stands here but not in kYuvDests, so the narrow cases read that layout without
// writing it.
constexpr uint32_t kYuvSources[] = {0x50000811u, 0x50001811u, 0x50000810u, 0x50000800u,
                                    0x64000000u, 0x70000002u, 0x70000003u, 0x50000a11u};
constexpr uint32_t kRgb[] = {0x37001777u, 0x37000777u, 0x17000777u, 0x15000454u, 0x16000777u};
constexpr uint32_t kYuvDests[] = {0x50000811u, 0x50001811u, 0x50000810u, 0x50000800u, 0x64000000u,
                                  0x70000002u, 0x70000003u};
// The 2 x 2 block loop also writes the two-plane 4:2:2 layouts.
constexpr uint32_t kBlockYuvDests[] = {0x50000811u, 0x50001811u, 0x50000810u, 0x50000800u, 0x64000000u,
                                       0x70000002u, 0x70000003u, 0x70000004u, 0x70000005u};

// The scaling cases also take the other layouts of the robust sweep.
constexpr uint32_t kWideYuv[] = {0x50000811u, 0x50001810u, 0x50000800u, 0x50000801u, 0x50000a11u,
                                 0x50000830u, 0x50000820u, 0x70000002u, 0x70001003u, 0x70000004u,
                                 0x50000010u, 0x50000310u, 0x50000000u, 0x64000000u, 0x50001811u};
constexpr uint32_t kWideRgb[] = {0x37001777u, 0x37000777u, 0x17000777u, 0x17001777u, 0x15000454u,
                                 0x15001444u, 0x16000777u, 0x16001555u};
// Every layout the engine takes, general planar subsampling 3 and 11 among them.
constexpr uint32_t kAnyLayout[] = {0x50000811u, 0x50001810u, 0x50000800u, 0x50000801u, 0x50000a11u, 0x50000830u,
                                   0x50000820u, 0x50000822u, 0x500008aau, 0x70000002u, 0x70001003u, 0x70000004u,
                                   0x50000010u, 0x50000310u, 0x50000000u, 0x70000009u, 0x64000000u, 0x15000454u,
                                   0x15001444u, 0x16000777u, 0x16001555u, 0x37001777u, 0x37000777u, 0x17001777u,
                                   0x41000000u, 0x43000000u, 0x44000000u};

template <size_t N>
uint32_t Pick(tz_test::Rng& rng, const uint32_t (&v)[N]) {
    // Range includes both ends, hence N - 1. A longer table changes what a given seed picks.
    return v[rng.Range(0, N - 1)];
}

// A multiple of `g` in [lo, hi].
int32_t OnGrid(tz_test::Rng& rng, int32_t g, int32_t lo, int32_t hi) {
    // Rounds lo up and hi down to multiples of g: g = 4 in [2, 66] draws 1 to 16 and returns 4 to
    // 64. The bounds must be non-negative and hold at least one multiple.
    return g * static_cast<int32_t>(rng.Range((lo + g - 1) / g, hi / g));
}

// Crops, origins on the grid g (up to originMax), adjustments, dither, alpha and, half of
// the time, a rectangle on the grid reaching up to `slack` past the placement.
void VaryPlacement(tz_test::Rng& rng, int32_t g, int32_t originMax, int32_t slack, TwinCase* t) {
    // The destination size must be set before the call, because the rectangle is drawn from it.
    // The alpha set by TwinParams is replaced here.
    TwinCase& c = *t;
    c.params.srcCropX = static_cast<uint32_t>(rng.Range(0, 5));
    c.params.srcCropY = static_cast<uint32_t>(rng.Range(0, 5));
    c.params.dstOriginX = static_cast<uint32_t>(OnGrid(rng, g, 0, originMax));
    c.params.dstOriginY = static_cast<uint32_t>(OnGrid(rng, g, 0, originMax));
    // One case in three has adjustments. Negative values are stored wrapped in unsigned fields,
    // -128 as 0xFFFFFF80, and Name() casts them back for printing.
    if (rng.Range(0, 2) == 0) {
        c.params.brightness = static_cast<uint32_t>(rng.Range(-128, 128));
        c.params.contrast = static_cast<uint32_t>(rng.Range(-128, 128));
        c.params.saturation = static_cast<uint32_t>(rng.Range(-128, 128));
    }
    c.params.dither = static_cast<uint32_t>(rng.Range(0, 1));
    // The range runs past 255, so values that don't fit a byte are drawn too.
    c.params.alpha = static_cast<uint32_t>(rng.Range(0, 300));
    if (rng.Range(0, 1)) {
        const int32_t ox = static_cast<int32_t>(c.params.dstOriginX), oy = static_cast<int32_t>(c.params.dstOriginY);
        // Each far edge is drawn from its near edge upwards, so a rectangle may be empty but not
        // inverted. With g = 2, origin 4, width 10 and slack 2, x0 lies in 4 to 14 and x1 in x0 to
        // 16.
        const int32_t x0 = OnGrid(rng, g, ox, ox + c.dstW), x1 = OnGrid(rng, g, x0, ox + c.dstW + slack);
        const int32_t y0 = OnGrid(rng, g, oy, oy + c.dstH), y1 = OnGrid(rng, g, y0, oy + c.dstH + slack);
        c.rect = MPPRect{x0, y0, x1, y1};
    }
}

}  // namespace


std::string TwinCase::Name() const {
    char buf[256];
    // Carries the fields that tell one case from another, so a failure message is enough to
    // rebuild it. snprintf cuts a text that would outgrow the buffer.
    std::snprintf(buf, sizeof buf,
                  "%08x %dx%d from %08x %dx%d o%u perf%u block%u resize%u crop %u,%u origin %u,%u adj %d,%d,%d "
                  "dither %u alpha %u rect {%d,%d,%d,%d} seed %llu",
                  dstFormat, dstW, dstH, srcFormat, srcW, srcH, params.orientation, params.perfMode,
                  params.blockMode, params.resizeMethod, params.srcCropX, params.srcCropY, params.dstOriginX,
                  params.dstOriginY, static_cast<int32_t>(params.brightness), static_cast<int32_t>(params.contrast),
                  static_cast<int32_t>(params.saturation), params.dither, params.alpha, rect.x0, rect.y0, rect.x1,
                  rect.y1, static_cast<unsigned long long>(seed));
    return buf;
}

MPPParams TwinParams(uint32_t orientation, uint32_t blockMode) {
    MPPParams p;
    // Clearing the whole struct gives zero crops, origins, adjustments and dither, so a caller
    // sets just the fields its case is about.
    std::memset(&p, 0, sizeof p);
    p.resizeMethod = 1;
    p.orientation = orientation;
    p.blockMode = blockMode;
    p.alpha = 0xA5;
    return p;
}

GuardedPicture::GuardedPicture(uint32_t fmt, int32_t w, int32_t h, uint64_t seed, unsigned align) {
    const MPPImageDesc d{fmt, w, h, nullptr};
    MPPDecodedFormat dec;
    MPPFormatInfo info{};
    MPPPlaneLayout layout{};
    // A format that is refused here or by the layout call leaves no planes and null pointers.
    if (MPPDecodeColorSpace(&dec, &d) != MPP_OK) return;
    MPPNormalizeFormat(&dec, &info);
    if (MPPSetPlaneLayout(&dec, &info, &layout) != MPP_OK) return;
    const bool twoPlane = MPPIsTwoPlane(info.code);
    // A two-plane format can report three planes, yet its chroma shares one buffer, so two are
    // allocated. The third pointer is derived from the second at the end.
    const uint32_t n = info.planeCount == 3 && !twoPlane ? 3 : twoPlane ? 2 : 1;
    int32_t pitches[3] = {};
    for (uint32_t p = 0; p < n; ++p) {
        const int32_t hs = static_cast<int32_t>(layout.hSub[p]), vs = static_cast<int32_t>(layout.vSub[p]);
        int32_t bytes;
        // Widths round up to whole samples. A width of 13 takes 14 samples in a packed row and 7
        // in a plane subsampled by 2, while RGB rows need no rounding.
        if (info.code == kFmtRgb)
            bytes = w * info.sampleBytes[0];
        else if (info.planeCount == 1)
            bytes = (w + 1) / 2 * 2 * info.sampleBytes[0];  // whole pairs of a packed row
        else
            bytes = (w + hs - 1) / hs * info.sampleBytes[p];
        const int32_t rows = (h + vs - 1) / vs;
        // Odd pitches and addresses, a different slack per plane.
        // (equal for the two chroma planes: formats with exchanged chroma planes keep the
        // pitches in place).
        pitches[p] = bytes + 1 + (p ? 2 : 0);
        // With align 3 the three planes get offsets 3, 8 and 13. Each plane has its own seed, and
        // two pictures made with the same arguments start with the same bytes, which RunTwin needs
        // for its comparison.
        planes.emplace_back(new tz_test::GuardedPlane(bytes, rows, pitches[p], (align + 5 * p) % 16, seed + p));
        ptr[p] = planes.back()->base();
        rowBytes.push_back(bytes);
    }
    // Entries without a plane of their own repeat the pitch of plane 0.
    for (uint32_t p = 0; p < 3; ++p) pitch[p] = p < n ? pitches[p] : pitches[0];
    if (twoPlane) {
        // One interleaved chroma plane: the caller passes U and V one byte apart.
        const bool vFirst = info.code == kFmtNV21;
        // Must come before the next line moves ptr[1]. For a chroma base B, NV21 gets B + 1 in
        // ptr[1] and B in ptr[2]; in the other order both would be B + 1.
        ptr[2] = ptr[1] + (vFirst ? 0 : 1);
        ptr[1] = ptr[1] + (vFirst ? 1 : 0);
        pitch[2] = pitch[1];
    }
}

TwinOutcome RunTwin(const TwinCase& c, int32_t align) {
    TwinOutcome out;
    const std::string what = c.Name();
    // Printed before the build, so a case that crashes has already been named.
    if (std::getenv("TWIN_TRACE")) std::fprintf(stderr, "%s\n", what.c_str());
    // A palette source carries a seeded palette of 256 entries.
    uint32_t palette[256];
    // A generator of its own keeps the palette tied to the case seed and leaves the caller's
    // sequence of draws alone.
    tz_test::Rng prng(c.seed ^ 0xABCDu);
    for (uint32_t& w : palette) w = prng.Next();
    const bool paletted = (c.srcFormat >> 28) == 4;
    const MPPImageDesc d{c.dstFormat, c.dstW, c.dstH, nullptr},
        s{c.srcFormat, c.srcW, c.srcH, paletted ? palette : nullptr};
    MPPHandle* a = nullptr;
    MPPHandle* r = nullptr;
    MPPBuildReport ra[3], rr[3];
    const int32_t resA = MPPCreateWith(&d, &s, &c.params, MPPA32LoopCompilers(), &a, ra);
    const int32_t resR = MPPCreateWith(&d, &s, &c.params, MPPReferenceLoopCompilers(), &r, rr);
    EXPECT_EQ(resA, resR) << what;
    // Two builds that fail with the same code agree, and the case ends here with built still
    // false, which callers use to skip it. Whichever handle exists is released first.
    if (resA != MPP_OK || resR != MPP_OK) {
        if (a) MPPDestroy(a);
        if (r) MPPDestroy(r);
        return out;
    }
    EXPECT_EQ(ra[0].converter, rr[0].converter) << what;
    out.built = ra[0].converter == rr[0].converter;
    out.kind = ra[0].converter;
    out.stepX = ra[0].stepX, out.stepY = ra[0].stepY;
    MPPEngine* ea = a->engine[0];
    // Having a code block is not taken as proof: the engine counts as generated when its convert
    // pointer is the start of that block.
    out.generated = ea->codeBlock && reinterpret_cast<uintptr_t>(ea->convert) ==
                                         reinterpret_cast<uintptr_t>(ea->codeBlock->address);
    // For a look at a failing case: TWIN_TRACE names each case, TWIN_DUMP=<file> keeps the
    // instructions of the last generated loop (objdump -D -b binary -marm).
    if (std::getenv("TWIN_DUMP") && out.generated) {
        if (FILE* f = std::fopen(std::getenv("TWIN_DUMP"), "wb")) {
            // tableWord is where the tables begin, so the dump stops after the instructions. Each
            // generated case overwrites the file.
            std::fwrite(ea->codeBlock->address, 4, ra[0].tableWord, f);
            std::fclose(f);
        }
    }
#if defined(__arm__)
    // The placement in the destination buffer reaches origin + size.
    const int32_t bw = c.dstW + static_cast<int32_t>(c.params.dstOriginX);
    const int32_t bh = c.dstH + static_cast<int32_t>(c.params.dstOriginY);
    // The crop comes on top of the source size: a width of 20 with a crop of 5 needs a picture 25
    // wide.
    const int32_t sw = c.srcW + static_cast<int32_t>(c.params.srcCropX);
    const int32_t sh = c.srcH + static_cast<int32_t>(c.params.srcCropY);
    // The seed moves the source base through offsets 1 to 7.
    GuardedPicture src(c.srcFormat, sw, sh, c.seed, 1 + static_cast<unsigned>(c.seed % 7));
    // Both destinations take the same seed and alignment. Pixels outside the rectangle therefore
    // start equal, and a write there by one engine alone shows up as a difference.
    GuardedPicture want(c.dstFormat, bw, bh, c.seed ^ 0x5555, 3);
    GuardedPicture got(c.dstFormat, bw, bh, c.seed ^ 0x5555, 3);
    // An empty rectangle drawn at 0,0 is all zero as well and so converts the whole placement.
    const bool whole = c.rect.x0 == 0 && c.rect.y0 == 0 && c.rect.x1 == 0 && c.rect.y1 == 0;
    const MPPRect* rect = whole ? nullptr : &c.rect;
    EXPECT_EQ(MPProcessEngine(r->engine[0], want.ptr, rect, want.pitch, src.ptr, src.pitch, align), MPP_OK) << what;
    EXPECT_EQ(MPProcessEngine(ea, got.ptr, rect, got.pitch, src.ptr, src.pitch, align), MPP_OK) << what;
    for (size_t p = 0; p < got.planes.size(); ++p) {
        ptrdiff_t where = 0;
        // The byte comparison covers the row bytes of each plane; the canaries catch writes beyond
        // the plane's buffer.
        EXPECT_TRUE(got.planes[p]->buffer().CanariesIntact(&where)) << what << " plane " << p << " at " << where;
        EXPECT_TRUE(tz_test::SameBytes(what + " plane " + std::to_string(p), want.planes[p]->base(),
                                       want.planes[p]->pitch(), got.planes[p]->base(), got.planes[p]->pitch(),
                                       got.rowBytes[p], got.planes[p]->rows()));
    }
    for (size_t p = 0; p < src.planes.size(); ++p)
        EXPECT_TRUE(src.planes[p]->buffer().CanariesIntact()) << what << " source plane " << p;
#else
    (void)align;
#endif
    // ea points into a, so the handles are released after the last use of the engines.
    MPPDestroy(a);
    MPPDestroy(r);
    return out;
}

// The block grid is 2, or 4 for the four-column body of RGB to YUV (perf mode 3, no
// transpose), whose pieces processing keeps on the grid of block mode 3.
TwinCase BlockLoopCase(tz_test::Rng& rng, uint64_t seed, bool toRgb, int32_t* grid) {
    TwinCase c{};
    c.seed = seed;
    c.srcFormat = toRgb ? Pick(rng, kYuvSources) : Pick(rng, kRgb);
    c.dstFormat = toRgb ? Pick(rng, kRgb) : Pick(rng, kBlockYuvDests);
    c.params = TwinParams(static_cast<uint32_t>(rng.Range(0, 7)), 3);
    const uint32_t perf[] = {0, 2, 3, 4};
    c.params.perfMode = Pick(rng, perf);
    // An exact 2x enlargement to 16 bits now and then (4 x 4 destination blocks).
    const bool doubled = toRgb && rng.Range(0, 3) == 0;
    // Replaces the destination format drawn above; the extra draw happens in doubled cases alone.
    if (doubled) c.dstFormat = rng.Range(0, 1) ? 0x15000454u : 0x15001444u;
    const int32_t g = doubled || (!toRgb && c.params.perfMode == 3 && !(c.params.orientation & 1u)) ? 4 : 2;
    *grid = g;
    c.dstW = OnGrid(rng, g, 2, 66);
    c.dstH = OnGrid(rng, g, 2, 66);
    const bool tr = c.params.orientation & 1u;
    const int32_t scale = doubled ? 2 : 1;
    // Sizes the source for an exact step of 1, or one half when doubled. A 12 x 8 destination,
    // doubled and turned, takes a 4 x 6 source. The grid of 4 keeps the halved sides even.
    c.srcW = (tr ? c.dstH : c.dstW) / scale;
    c.srcH = (tr ? c.dstW : c.dstH) / scale;
    VaryPlacement(rng, g, 6, 2, &c);
    return c;
}

// Scaling cases: any source size from 1 to 67, destinations on the block grid (2 to RGB,
// 4 to YUV), point sampling mostly, block modes 3 and 4.
TwinCase StretchLoopCase(tz_test::Rng& rng, uint64_t seed, bool toRgb, int32_t* grid) {
    TwinCase c{};
    c.seed = seed;
    // One case in four reads RGB, and one in four draws both formats from the wide tables.
    const bool rgbSource = rng.Range(0, 3) == 0, wide = rng.Range(0, 3) == 0;
    if (wide) {
        c.srcFormat = rgbSource ? Pick(rng, kWideRgb) : Pick(rng, kWideYuv);
        c.dstFormat = toRgb ? Pick(rng, kWideRgb) : Pick(rng, kWideYuv);
    } else {
        c.srcFormat = rgbSource ? Pick(rng, kRgb) : Pick(rng, kYuvSources);
        c.dstFormat = toRgb ? Pick(rng, kRgb) : Pick(rng, kYuvDests);
    }
    // Block mode 4 without its fixed converters is block mode 3.
    c.params = TwinParams(static_cast<uint32_t>(rng.Range(0, 7)), rng.Range(0, 3) == 0 ? 4 : 3);
    // Resize method 2 comes up in one case of eight.
    c.params.resizeMethod = rng.Range(0, 7) == 0 ? 2 : 1;
    const uint32_t perf[] = {0, 2, 3, 4};
    c.params.perfMode = Pick(rng, perf);
    const int32_t g = toRgb ? 2 : 4;
    *grid = g;
    // The source size is independent of the destination, so odd orientations need no swap here.
    c.srcW = static_cast<int32_t>(rng.Range(1, 67));
    c.srcH = static_cast<int32_t>(rng.Range(1, 67));
    c.dstW = OnGrid(rng, g, g, 67);
    c.dstH = OnGrid(rng, g, g, 67);
    VaryPlacement(rng, g, 8, g, &c);
    return c;
}

TwinCase FixLoopCase(tz_test::Rng& rng, uint64_t seed, int32_t* grid) {
    static constexpr uint32_t kFixSides[] = {
        0x50000811u, 0x50001810u, 0x50000800u, 0x50000801u, 0x50000a11u, 0x50002a10u, 0x70000002u, 0x70001003u,
        0x70000004u, 0x70000005u, 0x50000010u, 0x50000210u, 0x50000310u, 0x50000510u, 0x50000000u, 0x50000600u,
        0x70000009u, 0x64000000u, 0x15000454u, 0x15001444u, 0x16000777u, 0x16001555u, 0x37001777u, 0x37000777u,
        0x17001777u};
    TwinCase c{};
    c.seed = seed;
    c.srcFormat = Pick(rng, kFixSides);
    c.dstFormat = Pick(rng, kFixSides);
    // Block mode 3 keeps this loop for packed sides and YUV to YUV only.
    auto packed = [](uint32_t f) { return ((f >> 28) == 5 && !(f & 0x800u)) || f == 0x70000009u; };
    auto yuv = [](uint32_t f) { return (f >> 28) >= 5; };
    // RGB to an unpacked YUV layout, such as 0x37001777 to 0x50000811, fails all three tests and
    // stays in block mode 2. Eligible pairs take mode 3 half of the time.
    const bool three = packed(c.srcFormat) || packed(c.dstFormat) || (yuv(c.srcFormat) && yuv(c.dstFormat));
    c.params = TwinParams(static_cast<uint32_t>(rng.Range(0, 7)), three && rng.Range(0, 1) ? 3 : 2);
    const uint32_t perf[] = {0, 2, 3, 4};
    c.params.perfMode = Pick(rng, perf);
    const int32_t g = c.params.blockMode == 3 ? 4 : 2;
    *grid = g;
    c.dstW = OnGrid(rng, g, g, 66);
    c.dstH = OnGrid(rng, g, g, 66);
    const bool tr = c.params.orientation & 1u;
    // The source is the destination turned back, which keeps the step at one pixel on both axes.
    c.srcW = tr ? c.dstH : c.dstW;
    c.srcH = tr ? c.dstW : c.dstH;
    VaryPlacement(rng, g, 6, 2, &c);
    return c;
}

namespace {

// The parameters of a general-loop case: orientation, block mode 1 (or 2 for blocks),
// performance mode and resize method.
MPPParams GeneralParams(tz_test::Rng& rng, bool blocks) {
    MPPParams p = TwinParams(static_cast<uint32_t>(rng.Range(0, 7)), blocks ? 2 : 1);
    const uint32_t perf[] = {0, 2, 3, 4};
    p.perfMode = Pick(rng, perf);
    // Both resize methods are equally likely here, unlike in the stretch cases.
    p.resizeMethod = static_cast<uint32_t>(rng.Range(1, 2));
    return p;
}

}  // namespace

TwinCase GeneralLoopCase(tz_test::Rng& rng, uint64_t seed, bool blocks, int32_t* grid) {
    TwinCase c{};
    c.seed = seed;
    c.srcFormat = Pick(rng, kAnyLayout);
    c.dstFormat = Pick(rng, kAnyLayout);
    c.params = GeneralParams(rng, blocks);
    const int32_t g = blocks ? 2 : 1;
    *grid = g;
    c.dstW = OnGrid(rng, g, 1, 67);
    c.dstH = OnGrid(rng, g, 1, 67);
    const bool tr = c.params.orientation & 1u;
    // Mostly scaled; now and then the same size.
    const bool same = rng.Range(0, 5) == 0;
    // With blocks, an equal size is a unit step, the ground of the fixed-step loop, so the test
    // counts generated code by converter kind.
    c.srcW = same ? (tr ? c.dstH : c.dstW) : static_cast<int32_t>(rng.Range(1, 67));
    c.srcH = same ? (tr ? c.dstW : c.dstH) : static_cast<int32_t>(rng.Range(1, 67));
    VaryPlacement(rng, g, 6, 2, &c);
    return c;
}

TwinCase WholeStepCase(tz_test::Rng& rng, uint64_t seed, bool blocks, int32_t* grid) {
    TwinCase c{};
    c.seed = seed;
    c.srcFormat = Pick(rng, kWideYuv);
    c.dstFormat = Pick(rng, kWideYuv);
    c.params = GeneralParams(rng, blocks);
    const int32_t g = blocks ? 2 : 1;
    *grid = g;
    c.dstW = OnGrid(rng, g, g, 40);
    c.dstH = OnGrid(rng, g, g, 40);
    int32_t kx = static_cast<int32_t>(rng.Range(1, 4)), ky = static_cast<int32_t>(rng.Range(1, 4));
    // A factor of 1 on both axes would be a unit step and not a scaling case for 2 x 2 blocks, so
    // one axis is raised to 2.
    if (blocks && kx == 1 && ky == 1) kx = 2;
    const bool tr = c.params.orientation & 1u;
    // The factors belong to the source axes. A turned 10 x 6 destination with kx = 3 and ky = 2
    // takes an 18 x 20 source, and a step of 3 is 0x30000 in 16.16, with no fraction.
    c.srcW = (tr ? c.dstH : c.dstW) * kx;
    c.srcH = (tr ? c.dstW : c.dstH) * ky;
    VaryPlacement(rng, g, 6, 2, &c);
    return c;
}

std::vector<uint32_t> CompiledLoopCode(int builds) {
    std::vector<uint32_t> words;
    tz_test::Rng rng(777);
    // At most 20 tries are made for each loop asked for, so the search ends even if few builds
    // yield code, and the result may then hold fewer loops. The fixed seed repeats the same cases
    // on every call.
    for (int i = 0, made = 0; made < builds && i < 20 * builds; ++i) {
        int32_t grid = 2;
        // The four loop kinds by turns.
        const TwinCase c = i % 4 == 0   ? BlockLoopCase(rng, static_cast<uint64_t>(i), i % 8 == 0, &grid)
                           : i % 4 == 1 ? FixLoopCase(rng, static_cast<uint64_t>(i), &grid)
                           : i % 4 == 2 ? StretchLoopCase(rng, static_cast<uint64_t>(i), i % 8 == 2, &grid)
                                        : GeneralLoopCase(rng, static_cast<uint64_t>(i), i % 8 == 3, &grid);
        // Constant entries, the rest zero, keep palette cases the same from call to call.
        static const uint32_t palette[256] = {0x123456u, 0xFEDCBAu};
        const MPPImageDesc d{c.dstFormat, c.dstW, c.dstH, nullptr},
            s{c.srcFormat, c.srcW, c.srcH, (c.srcFormat >> 28) == 4 ? palette : nullptr};
        MPPHandle* h = nullptr;
        MPPBuildReport rep[3];
        if (MPPCreateWith(&d, &s, &c.params, MPPA32LoopCompilers(), &h, rep) != MPP_OK) continue;
        const MPPEngine* e = h->engine[0];
        // A build without generated code adds no words and doesn't count towards builds.
        if (rep[0].codeWords && e->codeBlock) {
            const uint32_t* w = static_cast<const uint32_t*>(e->codeBlock->address);
            words.insert(words.end(), w, w + rep[0].tableWord);
            ++made;
        }
        MPPDestroy(h);
    }
    return words;
}

}  // namespace tz_cg
