// Saving bitmaps as JPEG into memory on one thread (MdBitmapSaveEx), against libjpeg-turbo
// compressing the same picture (tjbench, with and without its SIMD paths): a 12-megapixel
// result at quality 98 from planar 4:2:0 (straight to the encoder; the peer compresses from
// YUV) and from BGRA (converted band by band; the peer compresses from BGR), and a 160 x 120
// thumbnail at quality 75 from BGRA. Our encoder uses the accurate DCT, the peer its fast
// one. Prints one line per case: case ours_ms peer_ms ratio.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "bench/support/tjbench.h"

namespace {

// For each case ReadPpm loads the RGB samples, MakeBitmap converts them to the case's format, and
// OursMs saves that one bitmap repeatedly through SaveOnce. PeerMs points tjbench at the same PPM
// file. Reading and converting happen before the clock starts, so our time covers only the save
// and its stream. The bitmap stays allocated until both peer lines are printed, then main frees
// it. Byte counts go to stderr, apart from the table on stdout.
bool ReadPpm(const std::string& path, int* w, int* h, std::vector<uint8_t>* rgb) {
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    int maxval = 0;
    // The extra fgetc takes the single white-space byte after the maximum value, so that fread
    // starts at the first sample.
    bool ok = fscanf(f, "P6 %d %d %d", w, h, &maxval) == 3 && fgetc(f) != EOF;
    // This runs even when the header did not parse, so the caller must have set w and h to 0
    // beforehand, as main does.
    rgb->resize(static_cast<size_t>(*w) * *h * 3);
    ok = ok && fread(rgb->data(), 1, rgb->size(), f) == rgb->size();
    fclose(f);
    return ok;
}

// The picture in a bitmap: BGRA, or full-range 4:2:0 with chroma averaged 2 x 2 (as JFIF).
bool MakeBitmap(const std::vector<uint8_t>& rgb, int w, int h, uint32_t format, __tag_MBITMAP* b) {
    *b = __tag_MBITMAP{};
    // The format and size must be in place before MdBitmapAlloc, which has nothing else to tell it
    // what planes to make.
    b->format = format, b->width = w, b->height = h;
    if (MdBitmapAlloc(b) != 0) return false;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t* s = &rgb[(static_cast<size_t>(y) * w + x) * 3];
            if (format == 0x37000777u) {
                // Rows are found by pitch, not by width, because an allocated row may be longer
                // than its pixels.
                uint8_t* d = b->plane[0] + static_cast<size_t>(y) * b->pitch[0] + 4 * x;
                // The PPM holds R, G, B; the bitmap wants B, G, R and an opaque alpha.
                d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = 255;
            } else {
                // The weights add up to 65536 and 32768 rounds, so white gives 255 and no clamp is
                // needed.
                b->plane[0][static_cast<size_t>(y) * b->pitch[0] + x] =
                    static_cast<uint8_t>((19595 * s[0] + 38470 * s[1] + 7471 * s[2] + 32768) >> 16);
            }
        }
    }
    if (format == 0x37000777u) return true;
    // Chroma is a second pass because each sample needs two rows of the source. Width and height
    // are taken to be even.
    for (int y = 0; y < h / 2; ++y) {
        for (int x = 0; x < w / 2; ++x) {
            int cb = 0, cr = 0;
            for (int k = 0; k < 4; ++k) {
                // k / 2 picks the row and k % 2 the column of the 2 x 2 block, so k = 3 is the
                // pixel at 2x + 1, 2y + 1.
                const uint8_t* s = &rgb[(static_cast<size_t>(2 * y + k / 2) * w + 2 * x + k % 2) * 3];
                // The weights add up to 0, so any grey gives 128. The constant is 128 * 65536 +
                // 32767, not + 32768: pure blue then reaches 16777215 >> 16 = 255, where one more
                // would give 256 and wrap to 0 in a byte.
                cb += (-11059 * s[0] - 21709 * s[1] + 32768 * s[2] + 8421375) >> 16;
                cr += (32768 * s[0] - 27439 * s[1] - 5329 * s[2] + 8421375) >> 16;
            }
            // Adding 2 rounds the mean of the four: four times 255 gives 1022 / 4 = 255, still
            // within a byte.
            b->plane[1][static_cast<size_t>(y) * b->pitch[1] + x] = static_cast<uint8_t>((cb + 2) / 4);
            b->plane[2][static_cast<size_t>(y) * b->pitch[2] + x] = static_cast<uint8_t>((cr + 2) / 4);
        }
    }
    return true;
}

// Every save gets its own stream, so the size returned is that of this save alone. It is read
// before the stream is closed, and -1 stands for a failed save.
int32_t SaveOnce(ZOLN_CMgr* m, __tag_MBITMAP* b, uint32_t quality) {
    MStream* s = MStreamOpenFromMemoryBlock(nullptr, 1 << 20);
    const bool ok = MdBitmapSaveEx(m, s, 2, b, quality, b->format) == 0;
    const int32_t bytes = ok ? MStreamGetSize(s) : -1;
    MStreamClose(s);
    return bytes;
}

double OursMs(ZOLN_CMgr* m, __tag_MBITMAP* b, uint32_t quality, double seconds, int32_t* bytes) {
    *bytes = SaveOnce(m, b, quality);
    // The untimed save supplies the byte count for the report; a failed or empty result ends the
    // case here.
    if (*bytes <= 0) return -1;
    int runs = 0;
    const auto start = std::chrono::steady_clock::now();
    double elapsed;
    do {
        SaveOnce(m, b, quality);
        ++runs;
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } while (elapsed < seconds);
    return elapsed * 1000.0 / runs;
}

// With -yuv, tjbench's figure leaves out the conversion from RGB, which matches the planar case,
// where our encoder is handed ready planes.
double PeerMs(const std::string& ppm, uint32_t quality, bool yuv, bool scalar, int seconds, long* bytes) {
    return tz_bench::TjbenchMs("'" + ppm + "' " + std::to_string(quality) + (yuv ? " -yuv" : "") +
                                   " -fastdct -subsamp 420 -nowrite -benchtime " + std::to_string(seconds),
                               scalar, yuv ? "Comp from YUV" : "Compress", bytes);
}

}  // namespace

int main(int argc, char** argv) {
    // Usage: codec_save_bench [work folder] [seconds]
    const std::string dir = argc > 1 ? argv[1] : "codec_bench_data";
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::string script = std::string(TAZENDO_SOURCE_DIR) + "/tests/data/jpeg/make_pictures.sh";
    if (std::system(("'" + script + "' '" + dir + "' big > /dev/null").c_str()) != 0) {
        std::fprintf(stderr, "making the picture failed\n");
        return 1;
    }
    const std::string big = dir + "/big.ppm", small = dir + "/thumb_160x120.ppm";
    // The "!" forces exactly 160 x 120, and -depth 8 keeps one byte per sample, which is what
    // ReadPpm reads.
    std::system(("convert '" + big + "' -resize 160x120! -depth 8 '" + small + "'").c_str());
    ZOLN_CMgr* m = nullptr;
    ZOLN_Create(nullptr, &m);
    ZOLN_RegisterEx(m, 0x81002202u, 0x2000000u, 2, 3, MEncoder_OQY2Create);
    struct Case {
        const char* name;
        const std::string* ppm;
        uint32_t format, quality;
        bool yuv;
    } cases[] = {
        {"result_4000x3000_i420_q98", &big, 0x50000811u, 98, true},
        {"result_4000x3000_bgra_q98", &big, 0x37000777u, 98, false},
        {"thumb_160x120_bgra_q75", &small, 0x37000777u, 75, false},
    };
    std::printf("case ours_ms peer_ms ratio\n");
    for (const Case& c : cases) {
        int w = 0, h = 0;
        std::vector<uint8_t> rgb;
        __tag_MBITMAP b;
        // The order matters: MakeBitmap indexes rgb by w and h, so it runs only once ReadPpm has
        // filled all three.
        if (!ReadPpm(*c.ppm, &w, &h, &rgb) || !MakeBitmap(rgb, w, h, c.format, &b)) {
            std::fprintf(stderr, "%s: no picture\n", c.name);
            continue;
        }
        int32_t ours = 0;
        const double ms = OursMs(m, &b, c.quality, seconds, &ours);
        for (bool scalar : {true, false}) {
            long theirs = 0;
            const double peer = PeerMs(*c.ppm, c.quality, c.yuv, scalar, seconds, &theirs);
            std::printf("%s_vs_%s %.3f %.3f %.3f\n", c.name, scalar ? "scalar" : "simd", ms, peer, peer > 0 ? ms / peer : 0.0);
            std::fflush(stdout);
            std::fprintf(stderr, "  bytes: ours %d, peer %ld\n", ours, theirs);
        }
        MdBitmapFree(&b);
    }
    ZOLN_Destroy(m);
    return 0;
}
