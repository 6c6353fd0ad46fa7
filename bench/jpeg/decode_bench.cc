// Decoding speed against libjpeg-turbo: a 12-megapixel 4:2:0 picture at quality 95,
// baseline and progressive, decoded from memory into planes on one thread. The peer
// figure is tjbench's "Decomp to YUV" frame rate, with and without its SIMD paths.
// Prints one line per case: case ours_ms peer_ms ratio.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "jpeg/jpeg.h"
#include "bench/support/tjbench.h"
#include "platform/platform.h"

namespace {

// Makes the test picture with shell tools, then times both decoders on the same files. For each
// case main reads the JPEG into memory, OursMs repeats DecodeOnce until the period is over, PeerMs
// runs tjbench with the same period, and a line with both times is printed. The decodes of one
// case share a plane buffer that the first, untimed one sizes.
std::vector<uint8_t> ReadAll(const std::string& path) {
    std::vector<uint8_t> b;
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) return b;
    fseek(f, 0, SEEK_END);
    long n = ftell(f);
    fseek(f, 0, SEEK_SET);
    b.resize(static_cast<size_t>(n));
    if (fread(b.data(), 1, b.size(), f) != b.size()) b.clear();
    fclose(f);
    return b;
}

// One decode of the whole picture; false on error.
bool DecodeOnce(const std::vector<uint8_t>& file, std::vector<uint8_t>* planes) {
    MStream* s = MStreamOpenFromMemoryBlock(const_cast<uint8_t*>(file.data()),
                                            static_cast<int32_t>(file.size()));
    oqyJpgDecoderCreateInfo info{};
    info.stream = s;
    info.readBufferSize = 65536;
    oqyJpgDecoderHandle h = nullptr;
    bool ok = oqyJpgDecoderCreate(&h, &info) == 0;
    if (ok) {
        uint32_t size[2], mcu[2], cnt[2];
        oqyJpgDecoderGetProp(h, OQY_JPG_DEC_PROP_SIZE, size, 8);
        oqyJpgDecoderGetProp(h, OQY_JPG_DEC_PROP_MCU_SIZE, mcu, 8);
        oqyJpgDecoderGetProp(h, OQY_JPG_DEC_PROP_MCU_COUNT, cnt, 8);
        int32_t pitch0 = static_cast<int32_t>(cnt[0] * mcu[0]);
        int32_t lines = static_cast<int32_t>(cnt[1] * mcu[1]);
        // Two chroma planes of a quarter each: 4000 x 3000 with 16 x 16 MCUs is padded to 4000 x
        // 3008, so y is 12032000, c is 3008000 and the buffer takes 18048000 bytes.
        size_t y = static_cast<size_t>(pitch0) * lines, c = y / 4;
        if (planes->size() < y + 2 * c) planes->resize(y + 2 * c);
        // Taken after the resize, which may move the storage.
        uint8_t* p[3] = {planes->data(), planes->data() + y, planes->data() + y + c};
        int32_t pitches[3] = {pitch0, pitch0 / 2, pitch0 / 2};
        int32_t want = static_cast<int32_t>(size[1]);
        ok = oqyJpgDecoderScanlines(h, p, pitches, 0, &want) == 0;
        oqyJpgDecoderDestroy(h);
    }
    MStreamClose(s);
    return ok;
}

// Mean time per decode over the period, as tjbench reports its frame rate.
double OursMs(const std::vector<uint8_t>& file, double seconds) {
    std::vector<uint8_t> planes;
    // Sizes the buffer and checks the file before the clock starts; -1 tells that it cannot be
    // decoded.
    if (!DecodeOnce(file, &planes)) return -1;
    int runs = 0;
    auto start = std::chrono::steady_clock::now();
    double elapsed;
    do {
        DecodeOnce(file, &planes);
        ++runs;
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } while (elapsed < seconds);
    // The last run may pass the limit, so the real elapsed time is divided: 26 runs in 5.2 s give
    // 200 ms. The loop body runs at least once, so runs is not 0.
    return elapsed * 1000.0 / runs;
}

// The section name picks the YUV figure out of the report. scalar changes the peer alone; our side
// decodes the same way in both cases.
double PeerMs(const std::string& file, bool scalar, int seconds) {
    return tz_bench::TjbenchMs("'" + file + "' -yuv -fastdct -nowrite -benchtime " + std::to_string(seconds), scalar,
                               "Decomp to YUV");
}

}  // namespace

int main(int argc, char** argv) {
    // Usage: jpeg_decode_bench [work folder] [seconds]
    std::string dir = argc > 1 ? argv[1] : "jpeg_bench_data";
    int seconds = argc > 2 ? std::atoi(argv[2]) : 5;
    std::string script = std::string(TAZENDO_SOURCE_DIR) + "/tests/data/jpeg/make_pictures.sh";
    if (std::system(("'" + script + "' '" + dir + "' big > /dev/null").c_str()) != 0) {
        std::fprintf(stderr, "making the picture failed\n");
        return 1;
    }
    std::string base = dir + "/big_q95_420.jpg", prog = dir + "/big_q95_420_prog.jpg";
    // 2x2 sampling yields the 4:2:0 layout that DecodeOnce lays its planes out for.
    std::system(("cjpeg -quality 95 -sample 2x2 '" + dir + "/big.ppm' > '" + base + "'").c_str());
    std::system(("cjpeg -quality 95 -sample 2x2 -progressive '" + dir + "/big.ppm' > '" + prog + "'").c_str());
    std::printf("case ours_ms peer_ms ratio\n");
    struct Case {
        const char* name;
        const std::string& file;
        bool scalar;
    } cases[] = {{"baseline_vs_scalar", base, true},  {"baseline_vs_simd", base, false},
                 {"progressive_vs_scalar", prog, true}, {"progressive_vs_simd", prog, false}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = ReadAll(c.file);
        double ours = OursMs(bytes, seconds);
        double peer = PeerMs(c.file, c.scalar, seconds);
        // A ratio below 1 means our decoder took less time: 60 against 80 ms prints 0.750. Without
        // a peer figure the ratio is printed as 0.
        std::printf("%s %.2f %.2f %.3f\n", c.name, ours, peer, peer > 0 ? ours / peer : 0.0);
        std::fflush(stdout);
    }
    return 0;
}
