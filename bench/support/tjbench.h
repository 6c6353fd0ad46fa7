// Running the JPEG peer's benchmark tool and reading its figures.
#ifndef TAZENDO_BENCH_SUPPORT_TJBENCH_H
#define TAZENDO_BENCH_SUPPORT_TJBENCH_H

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tz_bench {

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
