#include "jpeg/jpeg_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "support/support.h"

namespace tz_jpeg_test {

MemDecoder::MemDecoder(std::vector<uint8_t> bytes, int32_t indexInterval, uint32_t readBuffer)
    : bytes_(std::move(bytes)) {
    stream_ = MStreamOpenFromMemoryBlock(bytes_.empty() ? nullptr : bytes_.data(),
                                         static_cast<int32_t>(bytes_.size()));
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
    if (handle_ != nullptr) oqyJpgDecoderDestroy(handle_);
    if (stream_ != nullptr) MStreamClose(stream_);
}

uint32_t MemDecoder::Get(uint32_t id) const {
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
        uint32_t cw = (fw + rh - 1) / rh, ch = (fh + rv - 1) / rv;
        p.width[i] = static_cast<int>((cw + scale - 1) / scale);
        p.height[i] = static_cast<int>((ch + scale - 1) / scale);
        p.pitch[i] = static_cast<int>(cols * mw / rh / scale + 16);
        size_t lines = rows * mh / rv / scale + 2;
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
            int pi = i < out->nplanes ? i : 0;
            // Each band starts at the line its first MCU row maps to.
            uint32_t hr = 1, vr = 1;
            if (pi != 0) dec.Get2(OQY_JPG_DEC_PROP_CHROMA_RATIO, &hr, &vr);
            size_t line = static_cast<size_t>(done) / vr / scale;
            planes[i] = out->data[pi].data() + line * out->pitch[pi];
            pitches[i] = out->pitch[pi];
        }
        int32_t lines = step;
        oqyJpgResult rc = oqyJpgDecoderScanlines(dec.handle(), planes, pitches, 0, &lines);
        if (rc != OQY_JPG_OK) return rc;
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
    for (int f = 0; f < 3; ++f) {
        while (i < b.size() && (b[i] == ' ' || b[i] == '\n' || b[i] == '\r' || b[i] == '\t')) ++i;
        int v = 0;
        while (i < b.size() && b[i] >= '0' && b[i] <= '9') v = v * 10 + (b[i++] - '0');
        fields[f] = v;
    }
    ++i;
    out->width = fields[0];
    out->height = fields[1];
    size_t n = static_cast<size_t>(out->width) * out->height * out->channels;
    if (b.size() < i + n) return false;
    out->pixels.assign(b.begin() + static_cast<ptrdiff_t>(i), b.begin() + static_cast<ptrdiff_t>(i + n));
    return true;
}

std::vector<uint8_t> Fixture(const std::string& name) {
    std::vector<uint8_t> b = tz_test::ReadFile(tz_test::DataPath("jpeg/" + name));
    EXPECT_FALSE(b.empty()) << name;
    return b;
}

void MustRun(const std::string& command) {
    std::string out;
    int rc = tz_test::RunCommand(command, &out, true);
    ASSERT_EQ(0, rc) << command << "\n" << out;
}

}  // namespace tz_jpeg_test
