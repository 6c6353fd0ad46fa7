// Encoding speed against libjpeg-turbo: a 12-megapixel picture encoded at quality 98 from
// 4:2:0 planes into memory on one thread, in the rounding quality mode the image framework
// uses. The peer figure is tjbench's "Comp from YUV" frame rate (fast DCT), with and
// without its SIMD paths. Prints one line per case: case ours_ms peer_ms ratio.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "jpeg/jpeg.h"
#include "bench/support/tjbench.h"
#include "platform/platform.h"

namespace {

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> y, cb, cr;
};

// The PPM's planes, converted as JFIF does (the peer's conversion), chroma averaged 2 x 2.
bool LoadPlanes(const std::string& path, Picture* p) {
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    int maxval = 0;
    bool ok = fscanf(f, "P6 %d %d %d", &p->width, &p->height, &maxval) == 3 && fgetc(f) != EOF;
    std::vector<uint8_t> rgb(static_cast<size_t>(p->width) * p->height * 3);
    ok = ok && fread(rgb.data(), 1, rgb.size(), f) == rgb.size();
    fclose(f);
    if (!ok) return false;
    const int w = p->width, h = p->height, cw = (w + 1) / 2, ch = (h + 1) / 2;
    p->y.resize(static_cast<size_t>(w) * h);
    p->cb.assign(static_cast<size_t>(cw) * ch, 0);
    p->cr.assign(static_cast<size_t>(cw) * ch, 0);
    std::vector<int> sb(p->cb.size(), 0), sr(p->cr.size(), 0), n(p->cb.size(), 0);
    for (int yy = 0; yy < h; ++yy) {
        for (int x = 0; x < w; ++x) {
            const uint8_t* s = &rgb[(static_cast<size_t>(yy) * w + x) * 3];
            int r = s[0], g = s[1], b = s[2];
            p->y[static_cast<size_t>(yy) * w + x] =
                static_cast<uint8_t>((19595 * r + 38470 * g + 7471 * b + 32768) >> 16);
            size_t c = static_cast<size_t>(yy / 2) * cw + x / 2;
            sb[c] += (-11059 * r - 21709 * g + 32768 * b + 8421375) >> 16;
            sr[c] += (32768 * r - 27439 * g - 5329 * b + 8421375) >> 16;
            ++n[c];
        }
    }
    for (size_t c = 0; c < sb.size(); ++c) {
        p->cb[c] = static_cast<uint8_t>((sb[c] + n[c] / 2) / n[c]);
        p->cr[c] = static_cast<uint8_t>((sr[c] + n[c] / 2) / n[c]);
    }
    return true;
}

// One encode into a growable memory stream; the byte count, or 0 on error.
uint32_t EncodeOnce(Picture& p) {
    MStream* s = MStreamOpenFromMemoryBlock(nullptr, 1 << 22);
    oqyJpgEncoderCreateInfo info{};
    info.stream = s;
    info.width = p.width;
    info.height = p.height;
    info.outputBufferSize = 65536;
    info.format = OQY_JPG_FORMAT_YUV420;
    oqyJpgEncoderHandle h = nullptr;
    uint32_t bytes = 0;
    if (oqyJpgEncoderCreate(&h, &info) == 0) {
        uint32_t mode = 1, quality = 98;
        oqyJpgEncoderSetProp(h, OQY_JPG_ENC_PROP_QUALITY_MODE, &mode, 4);
        oqyJpgEncoderSetProp(h, OQY_JPG_ENC_PROP_QUALITY, &quality, 4);
        uint8_t* planes[3] = {p.y.data(), p.cb.data(), p.cr.data()};
        int32_t pitches[3] = {p.width, (p.width + 1) / 2, (p.width + 1) / 2};
        int32_t first = 0, lines = p.height;
        if (oqyJpgEncoderScanlines(h, planes, pitches, &first, &lines) != 0 ||
            oqyJpgEncoderGetProp(h, OQY_JPG_ENC_PROP_FINISH, &bytes, 4) != 0) {
            bytes = 0;
        }
        oqyJpgEncoderDestroy(h);
    }
    MStreamClose(s);
    return bytes;
}

// Mean time per encode over the period, as tjbench reports its frame rate.
double OursMs(Picture& p, double seconds, uint32_t* bytes) {
    *bytes = EncodeOnce(p);
    if (*bytes == 0) return -1;
    int runs = 0;
    auto start = std::chrono::steady_clock::now();
    double elapsed;
    do {
        EncodeOnce(p);
        ++runs;
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } while (elapsed < seconds);
    return elapsed * 1000.0 / runs;
}

double PeerMs(const std::string& ppm, bool scalar, int seconds, long* bytes) {
    return tz_bench::TjbenchMs("'" + ppm + "' 98 -yuv -fastdct -subsamp 420 -nowrite -benchtime " +
                                   std::to_string(seconds),
                               scalar, "Comp from YUV", bytes);
}

}  // namespace

int main(int argc, char** argv) {
    // Usage: jpeg_encode_bench [work folder] [seconds]
    std::string dir = argc > 1 ? argv[1] : "jpeg_bench_data";
    int seconds = argc > 2 ? std::atoi(argv[2]) : 5;
    std::string script = std::string(TAZENDO_SOURCE_DIR) + "/tests/data/jpeg/make_pictures.sh";
    if (std::system(("'" + script + "' '" + dir + "' big > /dev/null").c_str()) != 0) {
        std::fprintf(stderr, "making the picture failed\n");
        return 1;
    }
    std::string ppm = dir + "/big.ppm";
    Picture pic;
    if (!LoadPlanes(ppm, &pic)) {
        std::fprintf(stderr, "reading %s failed\n", ppm.c_str());
        return 1;
    }
    std::printf("case ours_ms peer_ms ratio\n");
    for (bool scalar : {true, false}) {
        uint32_t ours = 0;
        long theirs = 0;
        double ms = OursMs(pic, seconds, &ours);
        double peer = PeerMs(ppm, scalar, seconds, &theirs);
        std::printf("%s %.2f %.2f %.3f\n", scalar ? "q98_420_vs_scalar" : "q98_420_vs_simd", ms,
                    peer, peer > 0 ? ms / peer : 0.0);
        std::fflush(stdout);
        std::fprintf(stderr, "  bytes: ours %u, peer %ld\n", ours, theirs);
    }
    return 0;
}
