// Decoding speed against libjpeg-turbo: a 12-megapixel 4:2:0 picture at quality 95,
// baseline and progressive, decoded from memory into planes on one thread. The peer
// figure is tjbench's "Decomp to YUV" frame rate, with and without its SIMD paths.
// Prints one line per case: case ours_ms peer_ms ratio.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "jpeg/jpeg.h"
#include "bench/support/bench_util.h"
#include "platform/platform.h"

namespace {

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
        size_t y = static_cast<size_t>(pitch0) * lines, c = y / 4;
        if (planes->size() < y + 2 * c) planes->resize(y + 2 * c);
        uint8_t* p[3] = {planes->data(), planes->data() + y, planes->data() + y + c};
        int32_t pitches[3] = {pitch0, pitch0 / 2, pitch0 / 2};
        int32_t want = static_cast<int32_t>(size[1]);
        ok = oqyJpgDecoderScanlines(h, p, pitches, 0, &want) == 0;
        oqyJpgDecoderDestroy(h);
    }
    MStreamClose(s);
    return ok;
}

double OursMs(const std::vector<uint8_t>& file, double seconds) {
    std::vector<uint8_t> planes;
    if (!DecodeOnce(file, &planes)) return -1;
    return tz_bench::MeanMs(seconds, [&] { DecodeOnce(file, &planes); });
}

double PeerMs(const std::string& file, bool scalar, int seconds) {
    return tz_bench::TjbenchMs("'" + file + "' -yuv -fastdct -nowrite -benchtime " + std::to_string(seconds), scalar,
                               "Decomp to YUV");
}

}  // namespace

int main(int argc, char** argv) {
    // Usage: jpeg_decode_bench [work folder] [seconds]
    std::string dir = argc > 1 ? argv[1] : "jpeg_bench_data";
    int seconds = argc > 2 ? std::atoi(argv[2]) : 5;
    if (!tz_bench::MakePictures(dir)) return 1;
    std::string base = dir + "/big_q95_420.jpg", prog = dir + "/big_q95_420_prog.jpg";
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
        std::vector<uint8_t> bytes = tz_bench::ReadAll(c.file);
        double ours = OursMs(bytes, seconds);
        double peer = PeerMs(c.file, c.scalar, seconds);
        std::printf("%s %.2f %.2f %.3f\n", c.name, ours, peer, peer > 0 ? ours / peer : 0.0);
        std::fflush(stdout);
    }
    return 0;
}
