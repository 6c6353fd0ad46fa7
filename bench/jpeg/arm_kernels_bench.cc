// The 32-bit ARM program of the kernel benchmark: runs one case `count` times, so that
// arm_bench.sh can count the instructions qemu executes for count and 3 x count runs and
// take the difference (which cancels start-up and set-up). Cases:
//   kernel cases  <slot>_arm / <slot>_twin: one call per run, on prepared blocks
//   decode[_<variant>] FILE     the whole picture into planes
//   encode[_<variant>] FILE     the decoded planes into a file, quality 98, rounding mode
//   peer_decode / peer_encode FILE LIB   the same through libturbojpeg (fast DCT)
// Variants put portable forms back into some slots: portable (all), twin_decblock,
// twin_idct, twin_encblock, twin_fdct.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_util.h"
#include "jpeg/decoder.h"
#include "jpeg/encoder.h"
#include "jpeg/jpeg.h"
#include "jpeg/kernels/kernels.h"
#include "jpeg/tables.h"
#include "platform/platform.h"

namespace {

using namespace tz_jpeg;

// Runs one named case a given number of times and answers through the exit status, while the
// counting happens outside. main sends names that begin with decode, encode or peer to
// whole-picture loops and the rest to RunKernel. The picture loops share a Picture: Decode fills
// it, and Encode and the peer's encoder read it. Decode and Encode build a codec per call, and
// ApplyVariant swaps kernels between creation and the scanlines call. Kernel inputs come from a
// generator with a fixed seed, so runs of different counts work on the same data.
uint32_t g_seed = 12345;
// Steps the shared state, with unsigned arithmetic wrapping modulo 2^32, and drops the low 8 bits,
// which repeat with short periods in a generator of this kind. The result has at most 24 bits.
uint32_t Next() {
    g_seed = g_seed * 1664525u + 1013904223u;
    return g_seed >> 8;
}
// Both ends are included: Range(0, 2) gives 0, 1 or 2, so a test for 0 holds about one time in
// three. hi must not be below lo, since hi - lo + 1 is the divisor.
int Range(int lo, int hi) { return lo + static_cast<int>(Next() % static_cast<uint32_t>(hi - lo + 1)); }

// Portable forms back into the slots a variant names.
void ApplyVariant(JpgKernels* k, const std::string& v) {
    const bool all = v == "portable";
    if (all || v == "twin_idct") {
        k->idct[0] = JpgDQIDCT8;
        k->idct[1] = JpgDQIDCT4;
        k->idct[2] = JpgDQIDCT2;
    }
    if (all || v == "twin_decblock") k->decBlock = JpgDecBlock;
    if (all || v == "twin_fdct") {
        k->fdct[0] = JpgFDCTQ;
        k->fdct[1] = JpgFDCTQ_HQ;
    }
    if (all || v == "twin_encblock") k->encBlock = JpgEncBlock;
    if (all) k->rgb565 = JpgEncCSC_RGB565_YUV420;
}

// Three planes, chroma halved both ways. width and height are the picture's own, while the planes
// hold whole MCUs: 100 x 50 with 16 x 16 MCUs gives 7 x 4 of them, so pitch 112 with 64 lines, and
// chroma pitch 56 with 32.
struct Picture {
    uint32_t width = 0, height = 0;
    int32_t pitch[3] = {0, 0, 0};
    std::vector<uint8_t> plane[3];
};

// Returns false when creation or the scanlines call fails; the stream is closed either way.
// Passing the same Picture again keeps its plane storage, as a resize to an unchanged size
// allocates nothing.
bool Decode(const std::vector<uint8_t>& file, const std::string& variant, Picture* pic) {
    MStream* s = MStreamOpenFromMemoryBlock(const_cast<uint8_t*>(file.data()), static_cast<int32_t>(file.size()));
    oqyJpgDecoderCreateInfo info{};
    info.stream = s;
    info.readBufferSize = 65536;
    oqyJpgDecoderHandle h = nullptr;
    bool ok = oqyJpgDecoderCreate(&h, &info) == 0;
    if (ok) {
        // The handle is cast to the decoder's own type to reach its kernel table. This has to
        // precede the scanlines call, or the variant would not count there.
        ApplyVariant(&static_cast<JpgDecoder*>(h)->k, variant);
        uint32_t size[2], mcu[2], cnt[2];
        oqyJpgDecoderGetProp(h, OQY_JPG_DEC_PROP_SIZE, size, 8);
        oqyJpgDecoderGetProp(h, OQY_JPG_DEC_PROP_MCU_SIZE, mcu, 8);
        oqyJpgDecoderGetProp(h, OQY_JPG_DEC_PROP_MCU_COUNT, cnt, 8);
        pic->width = size[0];
        pic->height = size[1];
        const int32_t pitch0 = static_cast<int32_t>(cnt[0] * mcu[0]);
        const size_t lines = cnt[1] * mcu[1];
        uint8_t* p[3];
        for (int i = 0; i < 3; ++i) {
            pic->pitch[i] = i == 0 ? pitch0 : pitch0 / 2;
            pic->plane[i].resize(static_cast<size_t>(pic->pitch[i]) * (i == 0 ? lines : lines / 2));
            p[i] = pic->plane[i].data();
        }
        int32_t want = static_cast<int32_t>(size[1]);
        ok = oqyJpgDecoderScanlines(h, p, pic->pitch, 0, &want) == 0;
        oqyJpgDecoderDestroy(h);
    }
    MStreamClose(s);
    return ok;
}

bool Encode(const Picture& pic, const std::string& variant) {
    MStream* s = MStreamOpenFromMemoryBlock(nullptr, 0);
    oqyJpgEncoderCreateInfo info{};
    info.stream = s;
    info.width = static_cast<int32_t>(pic.width);
    info.height = static_cast<int32_t>(pic.height);
    info.format = OQY_JPG_FORMAT_YUV420;
    info.outputBufferSize = 65536;
    oqyJpgEncoderHandle h = nullptr;
    bool ok = oqyJpgEncoderCreate(&h, &info) == 0;
    if (ok) {
        uint32_t q = 98, mode = 1;
        oqyJpgEncoderSetProp(h, OQY_JPG_ENC_PROP_QUALITY, &q, 4);
        oqyJpgEncoderSetProp(h, OQY_JPG_ENC_PROP_QUALITY_MODE, &mode, 4);
        JpgEncoder* e = static_cast<JpgEncoder*>(h);
        ApplyVariant(&e->k, variant);
        // The encoder keeps its transform in a pointer apart from the table, so a swapped slot has
        // no effect until it is copied here. mode is 1, hence fdct[1].
        e->fdct = e->k.fdct[mode];
        uint8_t* planes[3] = {const_cast<uint8_t*>(pic.plane[0].data()), const_cast<uint8_t*>(pic.plane[1].data()),
                              const_cast<uint8_t*>(pic.plane[2].data())};
        int32_t pitches[3] = {pic.pitch[0], pic.pitch[1], pic.pitch[2]};
        int32_t first = 0, lines = static_cast<int32_t>(pic.height);
        ok = oqyJpgEncoderScanlines(h, planes, pitches, &first, &lines) == 0;
        uint32_t bytes = 0;
        ok = ok && oqyJpgEncoderGetProp(h, OQY_JPG_ENC_PROP_FINISH, &bytes, 4) == 0;
        oqyJpgEncoderDestroy(h);
    }
    MStreamClose(s);
    return ok;
}

// The peer's C interface, reached by dlopen so that no header is needed to build.
struct Peer {
    void* (*initDecompress)();
    void* (*initCompress)();
    int (*decompressToYUV2)(void*, const unsigned char*, unsigned long, unsigned char*, int, int, int, int);
    int (*compressFromYUVPlanes)(void*, const unsigned char**, int, const int*, int, int, unsigned char**,
                                 unsigned long*, int, int);
    int (*destroy)(void*);
    void (*freeBuf)(unsigned char*);
    bool Load(const char* path) {
        // RTLD_NOW binds the library's symbols before dlopen returns, which keeps lazy binding out
        // of the counted loop. The library stays open because the pointers lead into it.
        void* lib = dlopen(path, RTLD_NOW);
        if (lib == nullptr) return false;
        initDecompress = reinterpret_cast<void* (*)()>(dlsym(lib, "tjInitDecompress"));
        initCompress = reinterpret_cast<void* (*)()>(dlsym(lib, "tjInitCompress"));
        decompressToYUV2 = reinterpret_cast<decltype(decompressToYUV2)>(dlsym(lib, "tjDecompressToYUV2"));
        compressFromYUVPlanes = reinterpret_cast<decltype(compressFromYUVPlanes)>(dlsym(lib, "tjCompressFromYUVPlanes"));
        destroy = reinterpret_cast<int (*)(void*)>(dlsym(lib, "tjDestroy"));
        freeBuf = reinterpret_cast<void (*)(unsigned char*)>(dlsym(lib, "tjFree"));
        // One missing symbol fails the load, so main calls the pointers without testing them.
        return initDecompress && initCompress && decompressToYUV2 && compressFromYUVPlanes && destroy && freeBuf;
    }
};
constexpr int kFastDct = 2048;  // TJFLAG_FASTDCT
constexpr int kSamp420 = 2;     // TJSAMP_420

// Kernel inputs: a fixed pool of blocks, so that set-up does not grow with the count;
// each run copies one in (the "copy" case measures that alone) and calls the form.
constexpr int kPool = 64;
struct KernelCase {
    std::vector<int16_t> coef;
    std::vector<int32_t> dq;
    // Highest scan position that may hold a coefficient; it is an upper bound, as the value there
    // can be 0.
    int32_t last;
};

KernelCase MakeIdctBlocks(int n, int scale, int32_t last) {
    KernelCase c;
    c.last = last;
    c.coef.assign(static_cast<size_t>(n) * 64, 0);
    c.dq.resize(64);
    for (int k = 0; k < 64; ++k) c.dq[k] = static_cast<int32_t>(Range(2, 12) * jpg_idct_scale_tbl[scale][k]);
    for (int b = 0; b < n; ++b) {
        for (int z = 0; z <= last; ++z) {
            if (z > 0 && Range(0, 2) == 0) continue;
            c.coef[static_cast<size_t>(b) * 64 + jpg_natural_order[z]] = static_cast<int16_t>(Range(-60, 60));
        }
    }
    return c;
}

// Splits the name at its last underscore: idct8full_arm gives slot idct8full and the ARM form, and
// an ending other than _arm picks the portable one. Returns 2 for an unknown slot, otherwise a 0
// or 1 that main takes as success.
int RunKernel(const std::string& name, int n) {
    const bool arm = name.size() > 4 && name.compare(name.size() - 4, 4, "_arm") == 0;
    const std::string slot = name.substr(0, name.rfind('_'));
    JpgKernels k;
    JpgKernelsInit(&k);
    static uint8_t out[16 * 64];
    int32_t work[64];
    int16_t blk[64];
    if (slot == "copy") {
        KernelCase c = MakeIdctBlocks(kPool, 0, 63);
        for (int i = 0; i < n; ++i) std::memcpy(blk, &c.coef[static_cast<size_t>(i % kPool) * 64], sizeof(blk));
        // Testing an output value makes the results count, so the optimizer cannot drop the loop.
        return blk[0] == 12345;
    }
    // slot indexes both the kernel table and the scale tables. The three idct8 rows differ in last
    // alone, so the same slot is measured with coefficients up to positions 63, 8 and 2.
    struct Idct {
        const char* name;
        int slot;
        int32_t last;
        JpgIdctFn twin;
    } idcts[] = {{"idct8full", 0, 63, JpgDQIDCT8},  {"idct8corner", 0, 8, JpgDQIDCT8},
                 {"idct8two", 0, 2, JpgDQIDCT8},    {"idct4", 1, 20, JpgDQIDCT4},
                 {"idct2", 2, 4, JpgDQIDCT2},       {"idct1", 3, 0, JpgDQIDCT1}};
    for (const Idct& d : idcts) {
        if (slot != d.name) continue;
        KernelCase c = MakeIdctBlocks(kPool, d.slot, d.last);
        // For slot 3 the ARM function is named directly, so the case runs it whatever the table
        // holds there.
        JpgIdctFn f = arm ? (d.slot == 3 ? JpgDQIDCT1_ARMV7A : k.idct[d.slot]) : d.twin;
        for (int i = 0; i < n; ++i) {
            std::memcpy(blk, &c.coef[static_cast<size_t>(i % kPool) * 64], sizeof(blk));
            f(out, blk, 1, 16, c.dq.data(), 0, c.last, work);
        }
        return out[5] == 1 && out[7] == 2;
    }
    if (slot == "fdct0" || slot == "fdct1") {
        const int mode = slot == "fdct1";
        std::vector<uint8_t> src(static_cast<size_t>(kPool) * 64);
        for (uint8_t& v : src) v = static_cast<uint8_t>(Range(60, 200));
        uint16_t table[128];
        for (int i = 0; i < 64; ++i) {
            table[i] = static_cast<uint16_t>((jpg_aanscale_tbl[i] * uint32_t{jpg_invquant_tbl.v[2]}) >> 15);
            table[64 + i] = 16384;
        }
        JpgFdctFn f = arm ? k.fdct[mode] : (mode ? JpgFDCTQ_HQ : JpgFDCTQ);
        for (int i = 0; i < n; ++i) f(blk, &src[static_cast<size_t>(i % kPool) * 64], 1, 8, table);
        return blk[3] == 12345;
    }
    if (slot == "rgb565") {
        // One input is 16 x 16 pixels of 2 bytes, 512 in all, with a row pitch of 32. It becomes
        // 256 luma bytes and 64 for each chroma plane.
        std::vector<uint8_t> src(static_cast<size_t>(kPool) * 512);
        for (uint8_t& v : src) v = static_cast<uint8_t>(Next());
        uint8_t y[256], cb[64], cr[64];
        JpgCscRgb565Fn f = arm ? k.rgb565 : JpgEncCSC_RGB565_YUV420;
        for (int i = 0; i < n; ++i) f(&src[static_cast<size_t>(i % kPool) * 512], y, cb, cr, 32);
        return y[9] == 1 && cb[3] == 2;
    }
    if (slot == "encblock") {
        // Blocks as quality 98 leaves them: dense and small.
        std::vector<int16_t> blocks(static_cast<size_t>(kPool) * 64);
        // Zeros make up about 36 %: a third by the first draw, and one in 25 of the rest by the
        // second.
        for (int16_t& v : blocks) v = static_cast<int16_t>(Range(0, 2) == 0 ? 0 : Range(-12, 12));
        JpgEncHuffTable t{};
        JpgEncCodeEntry dc[12] = {}, ac[256] = {};
        JpgSetHuffTableData(&t, jpg_std_dc_luminance.bits, jpg_std_dc_luminance.symbols);
        JpgEncMakeHuffCodes(&t, dc, 12);
        t = JpgEncHuffTable{};
        JpgSetHuffTableData(&t, jpg_std_ac_luminance.bits, jpg_std_ac_luminance.symbols);
        JpgEncMakeHuffCodes(&t, ac, 256);
        std::vector<uint8_t> buf(65536 + kEncHeadroom);
        JpgEncBitWriter w{};
        w.buf = w.wp = buf.data();
        w.size = 65536;
        w.freeCount = static_cast<int32_t>(w.size);
        for (int i = 0; i < 4; ++i) {
            w.dc[i] = dc;
            w.ac[i] = ac;
        }
        w.se = 63;
        JpgEncComponent comp{};
        JpgEncBlockFn f = arm ? k.encBlock : JpgEncBlock;
        for (int i = 0; i < n; ++i) {
            f(&w, &blocks[static_cast<size_t>(i % kPool) * 64], &comp);
            // One block cannot use up 1024 bytes: 64 coefficients of at most 20 bits (16-bit code,
            // 4 value bits) are 160 bytes, or 320 if byte stuffing doubled them.
            if (w.freeCount < 1024) {  // the same cheap rewind for both forms
                w.wp = w.buf;
                w.freeCount = static_cast<int32_t>(w.size);
            }
        }
        return buf[3] == 1 && buf[9] == 2;
    }
    std::fprintf(stderr, "unknown case %s\n", name.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: jpeg_arm_bench CASE COUNT [FILE [PEER_LIBRARY]]\n");
        return 2;
    }
    const std::string name = argv[1];
    const int n = std::atoi(argv[2]);
    if (name.compare(0, 6, "decode") != 0 && name.compare(0, 6, "encode") != 0 && name.compare(0, 4, "peer") != 0) {
        return RunKernel(name, n) == 2 ? 2 : 0;
    }
    if (argc < 4) return 2;
    const std::vector<uint8_t> file = tz_bench::ReadAll(argv[3]);
    if (file.empty()) return 2;
    Picture pic;
    if (name.compare(0, 4, "peer") == 0) {
        Peer peer;
        if (argc < 5 || !peer.Load(argv[4])) {
            std::fprintf(stderr, "cannot load the peer library\n");
            return 2;
        }
        // Needed for peer_decode too, which takes the size from it. It runs once, outside the
        // loop, so its cost does not grow with the count.
        if (!Decode(file, "", &pic)) return 1;
        const int w = static_cast<int>(pic.width), h = static_cast<int>(pic.height);
        // 4:2:0 needs about 1.5 bytes a pixel plus rows padded to 4: 100 x 50 takes 5000 + 2 x
        // 1300 = 7600, and this gives 116 x 66 x 2 = 15312.
        std::vector<unsigned char> yuv(static_cast<size_t>(w + 16) * (h + 16) * 2);
        for (int i = 0; i < n; ++i) {
            if (name == "peer_decode") {
                void* d = peer.initDecompress();
                if (peer.decompressToYUV2(d, file.data(), file.size(), yuv.data(), w, 4, h, kFastDct) != 0) return 1;
                peer.destroy(d);
            } else {
                void* c = peer.initCompress();
                const unsigned char* planes[3] = {pic.plane[0].data(), pic.plane[1].data(), pic.plane[2].data()};
                // With a null buffer the library allocates the output itself, so each run has to
                // give it back through freeBuf.
                unsigned char* jpeg = nullptr;
                unsigned long size = 0;
                if (peer.compressFromYUVPlanes(c, planes, w, pic.pitch, h, kSamp420, &jpeg, &size, 98, kFastDct) != 0) return 1;
                peer.freeBuf(jpeg);
                peer.destroy(c);
            }
        }
        return 0;
    }
    // Splits at the first underscore, unlike RunKernel, because variants can contain one
    // themselves: decode_twin_idct gives twin_idct.
    const size_t us = name.find('_');
    const std::string variant = us == std::string::npos ? "" : name.substr(us + 1);
    if (name.compare(0, 6, "encode") == 0) {
        // Decoded once with the default kernels, so the variant affects the encoder alone.
        if (!Decode(file, "", &pic)) return 1;
        for (int i = 0; i < n; ++i) {
            if (!Encode(pic, variant)) return 1;
        }
        return 0;
    }
    for (int i = 0; i < n; ++i) {
        if (!Decode(file, variant, &pic)) return 1;
    }
    return 0;
}
