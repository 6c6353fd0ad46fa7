// Helpers of the JPEG tests: decoding from memory into planes, encoding into memory,
// source pictures, PNM files, peer commands.
#ifndef TAZENDO_TESTS_JPEG_UTIL_H
#define TAZENDO_TESTS_JPEG_UTIL_H

#include <cstdint>
#include <string>
#include <vector>

#include "jpeg/jpeg.h"
#include "platform/platform.h"

namespace tz_jpeg_test {

// A decoder over a memory copy of a file.
class MemDecoder {
public:
    explicit MemDecoder(std::vector<uint8_t> bytes, int32_t indexInterval = 0,
                        uint32_t readBuffer = 0);
    ~MemDecoder();
    MemDecoder(const MemDecoder&) = delete;
    MemDecoder& operator=(const MemDecoder&) = delete;

    oqyJpgResult result() const { return result_; }
    oqyJpgDecoderHandle handle() const { return handle_; }
    uint32_t Get(uint32_t id) const;
    void Get2(uint32_t id, uint32_t* a, uint32_t* b) const;

private:
    std::vector<uint8_t> bytes_;
    MStream* stream_ = nullptr;
    oqyJpgDecoderHandle handle_ = nullptr;
    oqyJpgResult result_ = 0;
};

// One picture's planes in the file's own sampling.
struct Planes {
    int nplanes = 0;
    int width[3] = {0, 0, 0};   // samples written per line
    int height[3] = {0, 0, 0};
    int pitch[3] = {0, 0, 0};
    std::vector<uint8_t> data[3];
    uint8_t at(int p, int x, int y) const { return data[p][static_cast<size_t>(y) * pitch[p] + x]; }
};

// Allocates planes for a whole picture at the decoder's scale (with MCU padding).
Planes MakePlanes(const MemDecoder& dec);
// Band-decodes the whole picture in bands of `band` lines (0: all at once).
oqyJpgResult DecodeAll(MemDecoder& dec, Planes* out, int32_t band = 0);
// Creates, sets the scale and decodes; fails the test on error.
Planes Decode(const std::vector<uint8_t>& jpeg, uint32_t scale = 1);

struct Pnm {
    int width = 0, height = 0, channels = 0;
    std::vector<uint8_t> pixels;
};
bool ReadPnm(const std::string& path, Pnm* out);

std::vector<uint8_t> Fixture(const std::string& name);

// Every byte of a memory stream.
std::vector<uint8_t> StreamBytes(MStream* stream);

// A picture as planes in a sampling mode (grey: one plane), tightly pitched.
struct Yuv {
    int width = 0, height = 0, nplanes = 0;
    int w[3] = {0, 0, 0}, h[3] = {0, 0, 0};
    std::vector<uint8_t> data[3];
    uint8_t& at(int p, int x, int y) { return data[p][static_cast<size_t>(y) * w[p] + x]; }
    uint8_t at(int p, int x, int y) const { return data[p][static_cast<size_t>(y) * w[p] + x]; }
};
// Empty planes of a sampling mode.
Yuv MakeYuv(int width, int height, uint32_t mode);
// Seeded content: gradients with detail, so that files hold every kind of block.
Yuv SynthYuv(int width, int height, uint32_t mode, uint64_t seed);
// Full-range BT.601 (JFIF) from packed RGB, chroma averaged over each group of the mode.
Yuv YuvFromRgb(const uint8_t* rgb, int width, int height, uint32_t mode);

// An encoder writing into a growable memory stream.
class MemEncoder {
public:
    explicit MemEncoder(const oqyJpgEncoderCreateInfo& info);  // info.stream is ours
    // Takes over a handle made on `stream` (which it closes).
    MemEncoder(oqyJpgEncoderHandle handle, MStream* stream) : stream_(stream), handle_(handle) {}
    ~MemEncoder();
    MemEncoder(const MemEncoder&) = delete;
    MemEncoder& operator=(const MemEncoder&) = delete;

    oqyJpgResult result() const { return result_; }
    oqyJpgEncoderHandle handle() const { return handle_; }
    MStream* stream() const { return stream_; }
    // Sets a four-byte property that must be accepted.
    void Set(uint32_t id, uint32_t value);
    // The planes of `p` (the first nplanes) in bands of `band` lines (0: one band).
    oqyJpgResult Encode(const Yuv& p, int32_t band = 0);
    // Finishes, destroys and returns the file.
    std::vector<uint8_t> Finish();

private:
    MStream* stream_ = nullptr;
    oqyJpgEncoderHandle handle_ = nullptr;
    oqyJpgResult result_ = 0;
};
oqyJpgEncoderCreateInfo EncoderInfo(int width, int height, uint32_t format, uint32_t sampling = 0);
// Encodes planar samples (format 0 to 4 by the mode) at a quality in quality mode 1.
std::vector<uint8_t> EncodeYuv(const Yuv& p, int quality, uint32_t restart = 0);

// The quantised coefficients of a sequential file, MCU by MCU in the decoder's block
// order; blocks per MCU and MCUs per row come back too.
std::vector<int16_t> Coefficients(const std::vector<uint8_t>& jpeg, uint32_t* blocksPerMcu = nullptr,
                                  uint32_t* mcusPerRow = nullptr);
// The bytes of a file from SOI up to and including its SOS segment.
std::vector<uint8_t> HeaderUpToScan(const std::vector<uint8_t>& jpeg);
// Runs a shell command that must succeed.
void MustRun(const std::string& command);

}  // namespace tz_jpeg_test

#endif
