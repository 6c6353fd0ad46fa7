// Helpers of the JPEG tests: decoding from memory into planes, PNM files, peer commands.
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
// Runs a shell command that must succeed.
void MustRun(const std::string& command);

}  // namespace tz_jpeg_test

#endif
