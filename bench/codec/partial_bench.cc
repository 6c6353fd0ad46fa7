// Resizing the 12-megapixel picture to a size within a byte budget against ImageMagick's
// resize with a JPEG extent, and cutting a 1024 x 768 JPEG out of it against djpeg's crop
// re-encoded by cjpeg at the same quality. Both peers run as processes, so their figures
// include a process start. Prints one line per case: case ours_ms peer_ms ratio, then
// the sizes and the qualities (as ImageMagick estimates them from the tables).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/bench_util.h"
#include "codec/codec.h"

namespace {

// In-process calls are timed by MeanMs and command lines by CommandMs, both as mean milliseconds
// per run. The resize cases leave an output file from each side in the work folder, and FileBytes
// and Quality read these back after the timing. Those findings are collected in notes and printed
// after the last case, so they do not break up the table. CommandMs gives up with -1 at the first
// run that exits with a non-zero status, and the ratio is then printed as 0.000.
double CommandMs(const std::string& cmd, int runs) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) {
        if (std::system(cmd.c_str()) != 0) return -1;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 1000.0 / runs;
}

// Reads the whole file just to count its bytes, so keep it out of timed code.
long FileBytes(const std::string& path) { return static_cast<long>(tz_bench::ReadAll(path).size()); }

// Error output is dropped, so an identify that is missing or fails yields an empty answer, shown
// as "?".
std::string Quality(const std::string& path) {
    std::string q = tz_bench::Shell("identify -format %Q '" + path + "' 2>/dev/null");
    return q.empty() ? "?" : q;
}

}  // namespace

int main(int argc, char** argv) {
    // Usage: codec_partial_bench [work folder] [seconds]
    const std::string dir = argc > 1 ? argv[1] : "codec_bench_data";
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 3;
    if (!tz_bench::MakePictures(dir)) return 1;
    const std::string file = dir + "/big_q95_420.jpg";
    if (std::system(("cjpeg -quality 95 -sample 2x2 '" + dir + "/big.ppm' > '" + file + "'").c_str()) != 0) return 1;
    std::vector<uint8_t> bytes = tz_bench::ReadAll(file);
    ZOLN_CMgr* m = nullptr;
    ZOLN_Create(nullptr, &m);
    ZOLN_RegisterEx(m, 0x81001202u, 0x1000000u, 2, 3, MDecoder_OQY2Create);
    // Both registrations are needed, since the cases below read a JPEG and also write one.
    ZOLN_RegisterEx(m, 0x81002202u, 0x2000000u, 2, 3, MEncoder_OQY2Create);
    std::printf("case ours_ms peer_ms ratio\n");
    struct Resize {
        const char* name;
        // The budget is in bytes: 300 * 1024 = 307200 goes to MdFileResize and, as the same
        // number, to jpeg:extent.
        int32_t w, h, budget;
    } resizes[] = {{"resize_1600x1200_300KiB", 1600, 1200, 300 * 1024}, {"resize_640x480_60KiB", 640, 480, 60 * 1024}};
    std::vector<std::string> notes;
    for (const Resize& c : resizes) {
        const std::string ours = dir + "/ours_" + c.name + ".jpg", peer = dir + "/peer_" + c.name + ".jpg";
        // An untimed first call decides whether the case can run; a failure skips the peer and the
        // note as well.
        if (MdFileResize(m, file.c_str(), c.w, c.h, c.budget, ours.c_str()) != 0) {
            std::printf("%s failed\n", c.name);
            continue;
        }
        const double oursMs = tz_bench::MeanMs(seconds, [&] { MdFileResize(m, file.c_str(), c.w, c.h, c.budget, ours.c_str()); });
        // The "!" makes convert use exactly this size instead of fitting the picture inside it
        // with its proportions kept.
        const std::string cmd = "convert '" + file + "' -resize " + std::to_string(c.w) + "x" + std::to_string(c.h) +
                                "! -define jpeg:extent=" + std::to_string(c.budget) + " '" + peer + "'";
        const double peerMs = CommandMs(cmd, 2);
        std::printf("%s %.1f %.1f %.3f\n", c.name, oursMs, peerMs, peerMs > 0 ? oursMs / peerMs : 0.0);
        notes.push_back(std::string(c.name) + ": ours " + std::to_string(FileBytes(ours)) + " bytes quality " +
                        Quality(ours) + ", peer " + std::to_string(FileBytes(peer)) + " bytes quality " + Quality(peer));
        std::fflush(stdout);
    }
    {
        // The edges are left, top, right and bottom: 2048 - 1024 = 1024 wide and 1536 - 768 = 768
        // high, the region djpeg is given as 1024x768+1024+768.
        const __tag_rect rect{1024, 768, 2048, 1536};
        auto cropOnce = [&]() {
            MStream* s = MStreamOpenFromMemoryBlock(bytes.data(), static_cast<int32_t>(bytes.size()));
            MStream* out = MStreamOpenFromMemoryBlock(nullptr, 0);
            // The crop takes a pointer to a mutable rectangle, so each run hands it a fresh copy
            // and starts from the same values.
            __tag_rect r = rect;
            const MdResult res = MdBitmapJpgFileCrop(m, s, 4000, 3000, &r, 2, out);
            // The size has to be read while the output stream is still open.
            const long n = MStreamGetSize(out);
            MStreamClose(out);
            MStreamClose(s);
            return res == 0 ? n : -1;
        };
        const long oursBytes = cropOnce();
        const double oursMs = tz_bench::MeanMs(seconds, cropOnce);
        const std::string peer = dir + "/peer_crop.jpg";
        // djpeg moves the left edge of a crop to a block boundary, 16 pixels apart in 4:2:0. As
        // 1024 = 64 * 16, the region comes out exactly as asked.
        const double peerMs = CommandMs("djpeg -crop 1024x768+1024+768 '" + file + "' | cjpeg -quality 90 > '" + peer + "'", 3);
        std::printf("crop_1024x768 %.1f %.1f %.3f\n", oursMs, peerMs, peerMs > 0 ? oursMs / peerMs : 0.0);
        notes.push_back("crop_1024x768: ours " + std::to_string(oursBytes) + " bytes, peer " + std::to_string(FileBytes(peer)) +
                        " bytes");
    }
    for (const std::string& n : notes) std::printf("# %s\n", n.c_str());
    ZOLN_Destroy(m);
    return 0;
}
