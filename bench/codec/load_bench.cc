// Loading a 12-megapixel 4:2:0 JPEG (quality 95) into the bitmaps the system asks for, from
// memory on one thread, against libjpeg-turbo's decompression at the same reduction
// (tjbench, with and without its SIMD paths). Our figure includes the crop, scale and
// conversion that tjbench does not do. Prints one line per case: case ours_ms peer_ms ratio.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "bench/support/tjbench.h"

namespace {

// The work folder ends up holding one JPEG, which main reads into a byte vector once and passes to
// every case. OursMs loads that vector again and again through LoadOnce, while PeerMs gives
// tjbench the path of the same file. Our side is timed once per case, and the scalar and SIMD peer
// lines both reuse that figure. The decoder is registered with the manager before the first load,
// and the manager is destroyed after the last case.
std::vector<uint8_t> ReadAll(const std::string& path) {
    std::vector<uint8_t> b;
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) return b;
    fseek(f, 0, SEEK_END);
    long n = ftell(f);
    fseek(f, 0, SEEK_SET);
    b.resize(static_cast<size_t>(n));
    // A short read empties the vector, so the caller gets the whole file or nothing, just as when
    // the file cannot be opened.
    if (fread(b.data(), 1, b.size(), f) != b.size()) b.clear();
    fclose(f);
    return b;
}

// Covers a whole load, from opening the stream to freeing the bitmap, so the timed loop counts
// set-up and release as well as decoding.
bool LoadOnce(ZOLN_CMgr* m, std::vector<uint8_t>& file, uint32_t format, int32_t w, int32_t h) {
    MStream* s = MStreamOpenFromMemoryBlock(file.data(), static_cast<int32_t>(file.size()));
    // Zeroed first, so that a load which stops before filling the bitmap leaves no indeterminate
    // plane pointers for MdBitmapFree.
    __tag_MBITMAP b{};
    b.format = format, b.width = w, b.height = h;
    const bool ok = MdBitmapLoad(m, s, 2, &b) == 0;
    MdBitmapFree(&b);
    MStreamClose(s);
    return ok;
}

double OursMs(ZOLN_CMgr* m, std::vector<uint8_t>& file, uint32_t format, int32_t w, int32_t h, double seconds) {
    // This untimed load proves that the case works and takes the first-use costs; -1 tells main
    // that there is no figure.
    if (!LoadOnce(m, file, format, w, h)) return -1;
    int runs = 0;
    const auto start = std::chrono::steady_clock::now();
    double elapsed;
    // The body runs at least once, so runs is never 0 in the division. With a limit of 3 seconds
    // and loads of 40 ms, it stops after about 75 runs and returns 3000 / 75 = 40.
    do {
        LoadOnce(m, file, format, w, h);
        ++runs;
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } while (elapsed < seconds);
    return elapsed * 1000.0 / runs;
}

// The -yuv option and the label change together, since the label names the tjbench figure wanted
// for that kind of run.
double PeerMs(const std::string& file, const char* scale, bool yuv, bool scalar, int seconds) {
    return tz_bench::TjbenchMs("'" + file + "' " + (yuv ? "-yuv " : "") + "-scale " + scale +
                                   " -nowrite -benchtime " + std::to_string(seconds),
                               scalar, yuv ? "Decomp to YUV" : "Decompress");
}

}  // namespace

int main(int argc, char** argv) {
    // Usage: codec_load_bench [work folder] [seconds]
    const std::string dir = argc > 1 ? argv[1] : "codec_bench_data";
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::string script = std::string(TAZENDO_SOURCE_DIR) + "/tests/data/jpeg/make_pictures.sh";
    if (std::system(("'" + script + "' '" + dir + "' big > /dev/null").c_str()) != 0) {
        std::fprintf(stderr, "making the picture failed\n");
        return 1;
    }
    const std::string file = dir + "/big_q95_420.jpg";
    std::system(("cjpeg -quality 95 -sample 2x2 '" + dir + "/big.ppm' > '" + file + "'").c_str());
    std::vector<uint8_t> bytes = ReadAll(file);
    ZOLN_CMgr* m = nullptr;
    ZOLN_Create(nullptr, &m);
    ZOLN_RegisterEx(m, 0x81001202u, 0x1000000u, 2, 3, MDecoder_OQY2Create);
    struct Case {
        const char* name;
        uint32_t format;
        int32_t w, h;
        // Each reduction is the smallest power-of-two step that still covers the output: 4000 / 2
        // = 2000 covers 1920, and 4000 / 4 = 1000 covers 640 where 1/8 would give only 500.
        const char* scale;
        bool yuv;
    } cases[] = {
        {"frame_4000x3000_direct", 0x50000811u, 4000, 3000, "1/1", true},
        {"frame_1920x1440_i420", 0x50000811u, 1920, 1440, "1/2", true},
        {"score_640x480_nv21", 0x70000002u, 640, 480, "1/4", true},
        {"thumb_1000x750_bgra", 0x37000777u, 1000, 750, "1/4", false},
    };
    std::printf("case ours_ms peer_ms ratio\n");
    for (const Case& c : cases) {
        const double ours = OursMs(m, bytes, c.format, c.w, c.h, seconds);
        for (bool scalar : {true, false}) {
            const double peer = PeerMs(file, c.scale, c.yuv, scalar, seconds);
            // Below 1 means ours is faster: 30 ms against 40 ms prints 0.750. A peer without a
            // positive time prints 0.000 instead of dividing by it.
            std::printf("%s_vs_%s %.2f %.2f %.3f\n", c.name, scalar ? "scalar" : "simd", ours, peer, peer > 0 ? ours / peer : 0.0);
            std::fflush(stdout);
        }
    }
    ZOLN_Destroy(m);
    return 0;
}
