/*
 * Carries JPEG data between memory and sample planes for the tests. On the decoding side a memory
 * stream feeds a decoder, whose properties size the planes that are then filled band by band. On
 * the encoding side planes are synthesised or converted from RGB, passed in bands to an encoder on
 * a memory stream, and read back once it is finished and destroyed. Most failures are reported as
 * non-fatal test expectations, so execution goes on after them; codec creation results are stored
 * for the caller to check. The scale has to be set before planes are allocated, because their
 * sizes depend on it.
 */
#include "jpeg/jpeg_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstring>

#include "support/support.h"

namespace tz_jpeg_test {

// The bytes move into a member so that the block lives until the destructor has closed the stream
// over it.
MemDecoder::MemDecoder(std::vector<uint8_t> bytes, int32_t indexInterval, uint32_t readBuffer)
    : bytes_(std::move(bytes)) {
    stream_ = MStreamOpenFromMemoryBlock(bytes_.empty() ? nullptr : bytes_.data(),
                                         static_cast<int32_t>(bytes_.size()));
    // Opening with null and 0 is how MemEncoder gets its empty stream to write into. For empty
    // input that stream is closed again, and the decoder is created with a null stream.
    if (bytes_.empty()) {
        MStreamClose(stream_);
        stream_ = nullptr;
    }
    oqyJpgDecoderCreateInfo info{};
    info.stream = stream_;
    info.mcuIndexInterval = indexInterval;
    info.readBufferSize = readBuffer;
    result_ = oqyJpgDecoderCreate(&handle_, &info);
}

MemDecoder::~MemDecoder() {
    // The decoder goes first, while the stream it was given is still open.
    if (handle_ != nullptr) oqyJpgDecoderDestroy(handle_);
    if (stream_ != nullptr) MStreamClose(stream_);
}

uint32_t MemDecoder::Get(uint32_t id) const {
    // If the call fails without writing, the caller gets this fixed pattern and not an
    // indeterminate value.
    uint32_t v = 0xDEADBEEF;
    EXPECT_EQ(0u, oqyJpgDecoderGetProp(handle_, id, &v, 4)) << std::hex << id;
    return v;
}

void MemDecoder::Get2(uint32_t id, uint32_t* a, uint32_t* b) const {
    uint32_t v[2] = {0, 0};
    EXPECT_EQ(0u, oqyJpgDecoderGetProp(handle_, id, v, 8)) << std::hex << id;
    *a = v[0];
    *b = v[1];
}

// Reads the scale in force at the time of the call, so a later change of scale makes the planes
// the wrong size.
Planes MakePlanes(const MemDecoder& dec) {
    Planes p;
    uint32_t mw, mh, cols, rows, hr = 1, vr = 1;
    dec.Get2(OQY_JPG_DEC_PROP_MCU_SIZE, &mw, &mh);
    dec.Get2(OQY_JPG_DEC_PROP_MCU_COUNT, &cols, &rows);
    uint32_t scale = dec.Get(OQY_JPG_DEC_PROP_SCALE);
    uint32_t mode = dec.Get(OQY_JPG_DEC_PROP_SAMPLING);
    p.nplanes = mode == OQY_JPG_SAMPLING_GREY ? 1 : 3;
    if (p.nplanes == 3) dec.Get2(OQY_JPG_DEC_PROP_CHROMA_RATIO, &hr, &vr);
    uint32_t fw, fh;
    dec.Get2(OQY_JPG_DEC_PROP_SIZE, &fw, &fh);
    for (int i = 0; i < p.nplanes; ++i) {
        uint32_t rh = i == 0 ? 1 : hr, rv = i == 0 ? 1 : vr;
        // Both divisions round up, first for the chroma ratio and then for the scale: a width of
        // 17 at ratio 2 gives 9 samples, and at scale 2 gives 5.
        uint32_t cw = (fw + rh - 1) / rh, ch = (fh + rv - 1) / rv;
        p.width[i] = static_cast<int>((cw + scale - 1) / scale);
        p.height[i] = static_cast<int>((ch + scale - 1) / scale);
        // Based on whole MCUs, not on the visible width, because the last column may be only
        // partly inside the picture. Three MCUs of 16 at chroma ratio 2 and scale 1 give 24 + 16 =
        // 40.
        p.pitch[i] = static_cast<int>(cols * mw / rh / scale + 16);
        size_t lines = rows * mh / rv / scale + 2;
        // The non-zero fill makes samples that were not written stand out from black ones.
        p.data[i].assign(static_cast<size_t>(p.pitch[i]) * lines, 0xA5);
    }
    return p;
}

oqyJpgResult DecodeAll(MemDecoder& dec, Planes* out, int32_t band) {
    *out = MakePlanes(dec);
    uint32_t fw, fh;
    dec.Get2(OQY_JPG_DEC_PROP_SIZE, &fw, &fh);
    uint32_t scale = dec.Get(OQY_JPG_DEC_PROP_SCALE);
    int32_t step = band > 0 ? band : static_cast<int32_t>(fh);
    int32_t done = 0;
    while (done < static_cast<int32_t>(fh)) {
        uint8_t* planes[3];
        int32_t pitches[3];
        for (int i = 0; i < 3; ++i) {
            // A grey picture has one plane, so the other two entries repeat it and no pointer is
            // left unset.
            int pi = i < out->nplanes ? i : 0;
            // Each band starts at the line its first MCU row maps to.
            uint32_t hr = 1, vr = 1;
            if (pi != 0) dec.Get2(OQY_JPG_DEC_PROP_CHROMA_RATIO, &hr, &vr);
            size_t line = static_cast<size_t>(done) / vr / scale;
            planes[i] = out->data[pi].data() + line * out->pitch[pi];
            pitches[i] = out->pitch[pi];
        }
        // Goes in as the lines wanted and comes back as the lines delivered, which is what done
        // advances by.
        int32_t lines = step;
        oqyJpgResult rc = oqyJpgDecoderScanlines(dec.handle(), planes, pitches, 0, &lines);
        if (rc != OQY_JPG_OK) return rc;
        // Success without any line would otherwise repeat forever.
        if (lines <= 0) break;
        done += lines;
    }
    return OQY_JPG_OK;
}

Planes Decode(const std::vector<uint8_t>& jpeg, uint32_t scale) {
    MemDecoder dec(jpeg);
    Planes p;
    EXPECT_EQ(0u, dec.result());
    if (dec.result() != 0) return p;
    // Must come before DecodeAll, which allocates the planes from the scale.
    EXPECT_EQ(0u, oqyJpgDecoderSetProp(dec.handle(), OQY_JPG_DEC_PROP_SCALE, &scale, 4));
    EXPECT_EQ(0u, DecodeAll(dec, &p));
    return p;
}

bool ReadPnm(const std::string& path, Pnm* out) {
    std::vector<uint8_t> b = tz_test::ReadFile(path);
    if (b.size() < 3 || b[0] != 'P' || (b[1] != '5' && b[1] != '6')) return false;
    out->channels = b[1] == '5' ? 1 : 3;
    size_t i = 2;
    int fields[3];
    // Reads width, height and maximum value; the third is parsed only to get past it.
    for (int f = 0; f < 3; ++f) {
        while (i < b.size() && (b[i] == ' ' || b[i] == '\n' || b[i] == '\r' || b[i] == '\t')) ++i;
        int v = 0;
        while (i < b.size() && b[i] >= '0' && b[i] <= '9') v = v * 10 + (b[i++] - '0');
        fields[f] = v;
    }
    // Exactly one separator byte is skipped, since the first pixel may itself have the value of a
    // space or newline.
    ++i;
    out->width = fields[0];
    out->height = fields[1];
    size_t n = static_cast<size_t>(out->width) * out->height * out->channels;
    // A truncated file is refused before any pixel is copied, though the dimensions in out are
    // already set.
    if (b.size() < i + n) return false;
    out->pixels.assign(b.begin() + static_cast<ptrdiff_t>(i), b.begin() + static_cast<ptrdiff_t>(i + n));
    return true;
}

std::vector<uint8_t> Fixture(const std::string& name) {
    std::vector<uint8_t> b = tz_test::ReadFile(tz_test::DataPath("jpeg/" + name));
    EXPECT_FALSE(b.empty()) << name;
    return b;
}

std::vector<uint8_t> StreamBytes(MStream* stream) {
    std::vector<uint8_t> out(static_cast<size_t>(MStreamGetSize(stream)));
    MStreamSeek(stream, 0, 0);
    // The result shrinks to the number of bytes actually read.
    if (!out.empty()) out.resize(MStreamRead(stream, out.data(), static_cast<uint32_t>(out.size())));
    return out;
}

Yuv MakeYuv(int width, int height, uint32_t mode) {
    // Divisors indexed by sampling mode, which must be 0 to 4: mode 0 halves both directions, 1
    // the width, 2 the height, 3 and 4 neither. Chroma sizes round up, so a width of 17 gives 9 in
    // mode 0.
    static const int kDivW[5] = {2, 2, 1, 1, 1}, kDivH[5] = {2, 1, 2, 1, 1};
    Yuv p;
    p.width = width;
    p.height = height;
    p.nplanes = mode == OQY_JPG_SAMPLING_GREY ? 1 : 3;
    for (int i = 0; i < p.nplanes; ++i) {
        p.w[i] = i == 0 ? width : (width + kDivW[mode] - 1) / kDivW[mode];
        p.h[i] = i == 0 ? height : (height + kDivH[mode] - 1) / kDivH[mode];
        p.data[i].assign(static_cast<size_t>(p.w[i]) * p.h[i], 0);
    }
    return p;
}

Yuv SynthYuv(int width, int height, uint32_t mode, uint64_t seed) {
    Yuv p = MakeYuv(width, height, mode);
    tz_test::Rng rng(seed);
    for (int i = 0; i < p.nplanes; ++i) {
        for (int y = 0; y < p.h[i]; ++y) {
            for (int x = 0; x < p.w[i]; ++x) {
                int v = (i == 0 ? 40 : 90) + (x * 3 + y * 2) % 150 + static_cast<int>(rng.Range(-20, 20));
                // Inverts whole cells of 5 by 7 samples along diagonals, one in four.
                if ((x / 5 + y / 7) % 4 == 0) v = 255 - v;  // sharp edges
                // Chroma can leave the byte range: 90 + 149 + 18 = 257 is clamped to 255, and its
                // inverse -2 to 0.
                p.at(i, x, y) = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
            }
        }
    }
    return p;
}

Yuv YuvFromRgb(const uint8_t* rgb, int width, int height, uint32_t mode) {
    static const int kDivW[5] = {2, 2, 1, 1, 1}, kDivH[5] = {2, 1, 2, 1, 1};
    Yuv p = MakeYuv(width, height, mode);
    std::vector<int> sum[2], n;
    if (p.nplanes == 3) {
        sum[0].assign(p.data[1].size(), 0);
        sum[1].assign(p.data[1].size(), 0);
        n.assign(p.data[1].size(), 0);
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t* s = rgb + (static_cast<size_t>(y) * width + x) * 3;
            int r = s[0], g = s[1], b = s[2];
            // The weights are 16-bit fractions adding up to 65536, so white stays 255; 32768
            // rounds to nearest.
            p.at(0, x, y) = static_cast<uint8_t>((19595 * r + 38470 * g + 7471 * b + 32768) >> 16);
            if (p.nplanes == 1) continue;
            // Index of the chroma sample that covers this pixel: in mode 0, x = 5 and y = 3 fall
            // in column 2 of row 1.
            size_t c = static_cast<size_t>(y / kDivH[mode]) * p.w[1] + x / kDivW[mode];
            // The constant is 128 * 65536 + 32767. The weights add up to 0, so greys give 128.
            // With 32768 as the rounding part, pure blue would reach 256; this way it stops at
            // 255.
            sum[0][c] += (-11059 * r - 21709 * g + 32768 * b + 8421375) >> 16;
            sum[1][c] += (32768 * r - 27439 * g - 5329 * b + 8421375) >> 16;
            ++n[c];
        }
    }
    for (size_t c = 0; c < n.size(); ++c) {
        // Groups at the right and bottom edges may hold fewer pixels, so each divides by its own
        // count, which is at least 1. Adding half the count rounds to nearest: a sum of 510 over 4
        // gives 128. For grey, n is empty and the loop does not run.
        p.data[1][c] = static_cast<uint8_t>((sum[0][c] + n[c] / 2) / n[c]);
        p.data[2][c] = static_cast<uint8_t>((sum[1][c] + n[c] / 2) / n[c]);
    }
    return p;
}

oqyJpgEncoderCreateInfo EncoderInfo(int width, int height, uint32_t format, uint32_t sampling) {
    oqyJpgEncoderCreateInfo info{};
    info.width = width;
    info.height = height;
    info.format = format;
    info.sampling = sampling;
    return info;
}

MemEncoder::MemEncoder(const oqyJpgEncoderCreateInfo& info) {
    stream_ = MStreamOpenFromMemoryBlock(nullptr, 0);
    oqyJpgEncoderCreateInfo mine = info;
    // Replaces whatever stream the caller put in info; the copy leaves the caller's structure
    // unchanged.
    mine.stream = stream_;
    result_ = oqyJpgEncoderCreate(&handle_, &mine);
}

MemEncoder::~MemEncoder() {
    // Finish clears the handle, so an encoder it destroyed is not destroyed again here.
    if (handle_ != nullptr) oqyJpgEncoderDestroy(handle_);
    if (stream_ != nullptr) MStreamClose(stream_);
}

void MemEncoder::Set(uint32_t id, uint32_t value) {
    EXPECT_EQ(0u, oqyJpgEncoderSetProp(handle_, id, &value, 4)) << std::hex << id;
}

oqyJpgResult MemEncoder::Encode(const Yuv& p, int32_t band) {
    int32_t step = band > 0 ? band : p.height;
    for (int32_t first = 0; first < p.height; first += step) {
        uint8_t* planes[3];
        int32_t pitches[3];
        for (int i = 0; i < 3; ++i) {
            int pi = i < p.nplanes ? i : 0;
            planes[i] = const_cast<uint8_t*>(p.data[pi].data());
            pitches[i] = p.w[pi];
        }
        int32_t f = first, lines = std::min(step, p.height - first);
        oqyJpgResult rc = oqyJpgEncoderScanlines(handle_, planes, pitches, &f, &lines);
        if (rc != 0) return rc;
    }
    return 0;
}

// Usable once: the handle is gone afterwards. The stream is read only after the encoder is
// destroyed, and its size must equal the count the encoder reported.
std::vector<uint8_t> MemEncoder::Finish() {
    uint32_t bytes = 0;
    EXPECT_EQ(0u, oqyJpgEncoderGetProp(handle_, OQY_JPG_ENC_PROP_FINISH, &bytes, 4));
    EXPECT_EQ(0u, oqyJpgEncoderDestroy(handle_));
    handle_ = nullptr;
    std::vector<uint8_t> out = StreamBytes(stream_);
    EXPECT_EQ(bytes, out.size());
    return out;
}

std::vector<uint8_t> EncodeYuv(const Yuv& p, int quality, uint32_t restart) {
    static const uint32_t kFormat[5] = {OQY_JPG_FORMAT_YUV420, OQY_JPG_FORMAT_YUV422,
                                        OQY_JPG_FORMAT_YUV440, OQY_JPG_FORMAT_YUV444,
                                        OQY_JPG_FORMAT_GREY};
    // Recovers the mode from the plane sizes: a 17 x 16 picture with 9 x 16 chroma is mode 1. At a
    // width or height of 1, halved and full chroma have the same size, and the full one is chosen.
    uint32_t mode = p.nplanes == 1 ? 4 : (p.w[1] == p.width ? (p.h[1] == p.height ? 3 : 2)
                                                            : (p.h[1] == p.height ? 1 : 0));
    MemEncoder enc(EncoderInfo(p.width, p.height, kFormat[mode]));
    EXPECT_EQ(0u, enc.result());
    enc.Set(OQY_JPG_ENC_PROP_QUALITY_MODE, 1);
    enc.Set(OQY_JPG_ENC_PROP_QUALITY, static_cast<uint32_t>(quality));
    if (restart != 0) enc.Set(OQY_JPG_ENC_PROP_RESTART, restart);
    EXPECT_EQ(0u, enc.Encode(p));
    return enc.Finish();
}

std::vector<int16_t> Coefficients(const std::vector<uint8_t>& jpeg, uint32_t* blocksPerMcu,
                                  uint32_t* mcusPerRow) {
    MemDecoder d(jpeg);
    std::vector<int16_t> out;
    EXPECT_EQ(0u, d.result());
    if (d.result() != 0) return out;
    uint32_t cols, rows;
    d.Get2(OQY_JPG_DEC_PROP_MCU_COUNT, &cols, &rows);
    uint32_t bpm = d.Get(OQY_JPG_DEC_PROP_MCU_BLOCKS);
    out.assign(static_cast<size_t>(cols) * rows * bpm * 64, 0);
    uint8_t* planes[3] = {reinterpret_cast<uint8_t*>(out.data()), nullptr, nullptr};
    // Counts 16-bit coefficients per MCU row, not bytes: 4 MCUs of 6 blocks give 4 * 6 * 64 =
    // 1536.
    int32_t pitches[3] = {static_cast<int32_t>(cols * bpm * 64), 0, 0};
    oqyJpgMcuOutput o = {planes, pitches};
    oqyJpgMcuReadRequest req = {OQY_JPG_MCU_READ_COEFFICIENTS, static_cast<int32_t>(cols * rows), 0, 0, &o};
    EXPECT_EQ(0u, oqyJpgDecoderReadMCUs(d.handle(), &req));
    if (blocksPerMcu != nullptr) *blocksPerMcu = bpm;
    if (mcusPerRow != nullptr) *mcusPerRow = cols;
    return out;
}

std::vector<uint8_t> HeaderUpToScan(const std::vector<uint8_t>& jpeg) {
    // Starts behind the two SOI bytes and hops from marker to marker. Anything but 0xFF where a
    // marker should be, or the end of the data before an SOS, gives an empty result.
    for (size_t i = 2; i + 3 < jpeg.size();) {
        if (jpeg[i] != 0xFF) break;
        size_t len = static_cast<size_t>(jpeg[i + 2]) << 8 | jpeg[i + 3];
        if (jpeg[i + 1] == 0xDA) return std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + static_cast<ptrdiff_t>(std::min(jpeg.size(), i + 2 + len)));
        // The length counts its own two bytes but not the marker's: a segment at 2 with length 16
        // is followed by one at 20.
        i += 2 + len;
    }
    return {};
}

void MustRun(const std::string& command) {
    std::string out;
    int rc = tz_test::RunCommand(command, &out, true);
    // A failed ASSERT returns from this function only; the calling test goes on unless it checks
    // for the failure itself.
    ASSERT_EQ(0, rc) << command << "\n" << out;
}

}  // namespace tz_jpeg_test
