// EXIF against the reference tool on the same files in the same run. Prints one line per
// case: case ours_ms peer_ms ratio (times per file; the tool's start-up is spread over a
// batch of files given to one call).
//
// Cases: read (record and thumbnail of a camera-like file), insert (a new EXIF block with
// thumbnail into a small picture), insert_large (into a picture of several megabytes,
// where the tail move dominates).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "exif/exif.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

int Run(const std::string& cmd) { return std::system(cmd.c_str()); }

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::vector<uint8_t> out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
        std::fclose(f);
    }
    return out;
}

// Our block: the record read from `source`, with its thumbnail.
std::vector<uint8_t> BlockFrom(const std::string& source) {
    MStream* s = MStreamOpenFromFileS(source.c_str(), 1);
    MEXIF_HANDLE* h = nullptr;
    MExif_Create(nullptr, &h);
    MExif_InitFromStream(h, s);
    uint8_t* block = nullptr;
    int32_t size = 0;
    MExif_LockExifData(h, &block, &size);
    std::vector<uint8_t> out(block, block + size);
    MExif_Destroy(h);
    MStreamClose(s);
    return out;
}

void Report(const char* name, double ours, double peer) {
    std::printf("%s %.4f %.4f %.4g\n", name, ours, peer, peer > 0 ? ours / peer : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string data = argc > 1 ? argv[1] : TAZENDO_BENCH_DATA;
    const std::string dir = "/tmp/tazendo_exif_bench";
    const int batch = 100;
    Run("rm -rf " + dir + " && mkdir -p " + dir + "/batch");
    const std::string camera = dir + "/camera.jpg", thumb = data + "/thumb.jpg";
    Run("cp " + data + "/base.jpg " + camera + " && exiftool -q -overwrite_original -n -Make=Camco -Model=Z10 "
        "-Orientation#=6 -ExposureTime#=0.004 -FNumber#=2.8 -ISO#=100 -UserComment=hello -GPSLatitude#=35.5 "
        "-GPSLatitudeRef=N -ExifImageWidth#=64 -ExifImageHeight#=48 '-ThumbnailImage<=" + thumb + "' " + camera);
    for (int i = 0; i < batch; ++i) Run("cp " + camera + " " + dir + "/batch/" + std::to_string(i) + ".jpg");

    // read: our reader on each file, against one tool call over the batch.
    auto t0 = Clock::now();
    for (int i = 0; i < batch; ++i) {
        const std::string p = dir + "/batch/" + std::to_string(i) + ".jpg";
        MStream* s = MStreamOpenFromFileS(p.c_str(), 1);
        ExifInfo* info = nullptr;
        MeGetExifInfo(s, &info, 1);
        uint8_t* t = nullptr;
        int32_t n = 0;
        MeGetThumbnailData(s, &t, &n);
        MeFreeThumbnailData(t);
        MeFreeExifInfo(info);
        MStreamClose(s);
    }
    auto t1 = Clock::now();
    Run("exiftool -q -j -n " + dir + "/batch > /dev/null");
    auto t2 = Clock::now();
    Report("read", Ms(t0, t1) / batch, Ms(t1, t2) / batch);

    // insert: our block into each picture, against the tool copying the same tags in.
    const std::vector<uint8_t> block = BlockFrom(camera);
    for (int i = 0; i < batch; ++i) Run("cp " + data + "/noapp.jpg " + dir + "/batch/" + std::to_string(i) + ".jpg");
    t0 = Clock::now();
    for (int i = 0; i < batch; ++i) {
        const std::string p = dir + "/batch/" + std::to_string(i) + ".jpg";
        MStream* s = MStreamOpenFromFileS(p.c_str(), 4);
        std::vector<uint8_t> b = block;
        MeAddExifToJpegFile(s, b.data(), static_cast<int32_t>(b.size()));
        MStreamClose(s);
    }
    t1 = Clock::now();
    Run("exiftool -q -overwrite_original -TagsFromFile " + camera + " -all:all '-ThumbnailImage<=" + thumb + "' " +
        dir + "/batch");
    t2 = Clock::now();
    Report("insert", Ms(t0, t1) / batch, Ms(t1, t2) / batch);

    // insert_large: the same into a picture of several megabytes, on disk.
    const std::string large = dir + "/large.jpg", large2 = dir + "/large2.jpg";
    Run("convert -size 3000x2000 plasma:fractal -quality 95 " + large + " 2>/dev/null");
    Run("cp " + large + " " + large2);
    std::printf("# large picture: %zu bytes\n", ReadFile(large).size());
    t0 = Clock::now();
    {
        MStream* s = MStreamOpenFromFileS(large.c_str(), 4);
        std::vector<uint8_t> b = block;
        MeAddExifToJpegFile(s, b.data(), static_cast<int32_t>(b.size()));
        MStreamClose(s);
    }
    t1 = Clock::now();
    Run("exiftool -q -overwrite_original -TagsFromFile " + camera + " -all:all '-ThumbnailImage<=" + thumb + "' " + large2);
    t2 = Clock::now();
    Report("insert_large", Ms(t0, t1), Ms(t1, t2));
    return 0;
}
