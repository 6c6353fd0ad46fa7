// What the codec benchmarks share: the test pictures, our timing loop, and running the
// JPEG peer's benchmark tool and reading its figures.
#ifndef TAZENDO_BENCH_SUPPORT_BENCH_UTIL_H
#define TAZENDO_BENCH_SUPPORT_BENCH_UTIL_H

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace tz_bench {

inline std::vector<uint8_t> ReadAll(const std::string& path) {
    std::vector<uint8_t> b;
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) return b;
    fseek(f, 0, SEEK_END);
    const long n = ftell(f);
    fseek(f, 0, SEEK_SET);
    b.resize(n > 0 ? static_cast<size_t>(n) : 0);
    if (fread(b.data(), 1, b.size(), f) != b.size()) b.clear();
    fclose(f);
    return b;
}

// Makes the large test picture (big.ppm and its JPEG forms) in dir; false on failure.
inline bool MakePictures(const std::string& dir) {
    const std::string script = std::string(TAZENDO_SOURCE_DIR) + "/tests/data/jpeg/make_pictures.sh";
    if (std::system(("'" + script + "' '" + dir + "' big > /dev/null").c_str()) == 0) return true;
    std::fprintf(stderr, "making the picture failed\n");
    return false;
}

// Mean milliseconds per call of run over at least the given seconds, as tjbench reports
// its frame rate; run was called once before, to warm up and to check it works.
template <class Run>
double MeanMs(double seconds, Run run) {
    int runs = 0;
    const auto start = std::chrono::steady_clock::now();
    double elapsed;
    do {
        run();
        ++runs;
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } while (elapsed < seconds);
    return elapsed * 1000.0 / runs;
}

inline std::string Shell(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// Milliseconds per picture of the section of tjbench's report that starts with section
// ("Compress", "Comp from YUV", "Decompress", "Decomp to YUV"), from its frame rate; -1
// when the report has no such figure. scalar turns the peer's SIMD paths off. bytes, when
// given, receives the section's output size.
inline double TjbenchMs(const std::string& args, bool scalar, const char* section, long* bytes = nullptr) {
    const std::string out =
        Shell(std::string(scalar ? "JSIMD_FORCENONE=1 " : "") + "tjbench " + args + " 2>&1");
    size_t at = out.find(section);
    if (at == std::string::npos) return -1;
    const size_t size = out.find("Output image size:", at);
    if (bytes && size != std::string::npos) *bytes = std::atol(out.c_str() + size + 18);
    at = out.find("Frame rate:", at);
    if (at == std::string::npos) return -1;
    const double fps = std::atof(out.c_str() + at + 11);
    return fps > 0 ? 1000.0 / fps : -1;
}

}  // namespace tz_bench

#endif
