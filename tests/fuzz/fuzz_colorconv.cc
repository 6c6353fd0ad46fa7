// Builds and runs post-processor engines from arbitrary descriptors and parameters over
// planes sized exactly for the pictures they describe.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "colorconv/colorconv.h"

namespace {

// An input is read as a stream of small numbers that choose two formats, the parameters, the sizes
// and a palette; if an engine can be built from them, it runs over freshly sized planes. The
// position in this table is what the input encodes, so adding or reordering entries changes what
// existing inputs mean.
const uint32_t kFormats[] = {0x50000811u, 0x50001810u, 0x50000800u, 0x50000a11u, 0x50000830u, 0x70000002u,
                             0x70000003u, 0x50000010u, 0x50000310u, 0x50000000u, 0x64000000u, 0x15000454u,
                             0x16000777u, 0x37001777u, 0x37000777u, 0x44000000u, 0x70000008u, 0x12345678u};

struct Reader {
    const uint8_t* p;
    size_t n;
    // Takes two bytes, high byte first, and reduces them to 0..range-1; range 0 keeps all 16 bits.
    // Bytes 01 2C are 300, which Next(72) turns into 12. A single last byte is used alone, and an
    // exhausted input yields 0, so every input decodes to a full set of values.
    uint32_t Next(uint32_t range) {
        uint32_t v = 0;
        for (int i = 0; i < 2 && n; ++i, --n) v = v << 8 | *p++;
        return range ? v % range : v;
    }
};

// Bytes a picture of this format needs, per plane (generous for unknown formats).
void Sizes(uint32_t id, int32_t w, int32_t h, size_t rows[3], int32_t pitch[3]) {
    const int32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    pitch[0] = 4 * w, pitch[1] = pitch[2] = w;
    rows[0] = rows[1] = rows[2] = static_cast<size_t>(h);
    // Clearing bits 12 and 13 lets variants share a case: 0x50001810 is sized as 0x50000810, and
    // 0x37001777 falls to the default of 4 * w like 0x37000777.
    switch (id & ~0x3000u) {
    // Halves round up so that odd sizes keep their last chroma sample: 5 x 5 needs 3 x 3 chroma.
    case 0x50000811u: case 0x50000a11u: pitch[0] = w, pitch[1] = pitch[2] = cw, rows[1] = rows[2] = ch; break;
    case 0x50000810u: pitch[0] = w, pitch[1] = pitch[2] = cw; break;
    case 0x50000800u: case 0x64000000u: case 0x44000000u: pitch[0] = w; break;
    case 0x50000830u: pitch[0] = w, pitch[1] = pitch[2] = (w + 3) / 4; break;
    case 0x70000002u: case 0x70000003u: pitch[0] = w, pitch[1] = pitch[2] = 2 * cw, rows[1] = rows[2] = ch; break;
    case 0x50000010u: case 0x50000310u: case 0x70000008u: pitch[0] = 4 * cw; break;
    case 0x50000000u: case 0x16000777u: pitch[0] = 3 * w; break;
    case 0x15000454u: pitch[0] = 2 * w; break;
    default: break;
    }
}

// The plane pointers lead into this object's own vectors, so a copy would still point at the
// buffers of the source object.
struct Planes {
    std::vector<uint8_t> buf[3];
    uint8_t* plane[3];
    int32_t pitch[3];
    Planes(uint32_t id, int32_t w, int32_t h) {
        size_t rows[3];
        Sizes(id, w, h, rows, pitch);
        for (int p = 0; p < 3; ++p) {
            buf[p].assign(static_cast<size_t>(pitch[p]) * rows[p], 0x55);
            plane[p] = buf[p].data();
        }
        // Two planes: the chroma pointers one byte apart, V first or U first.
        if ((id & ~0x3000u) == 0x70000003u) plane[2] = plane[1] + 1;
        // plane[2] has to be set first because plane[1] is derived from it. Both then share
        // buf[1], whose pitch of 2 * cw holds the interleaved pairs.
        if ((id & ~0x3000u) == 0x70000002u) plane[2] = buf[1].data(), plane[1] = plane[2] + 1;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    const uint32_t sf = kFormats[in.Next(sizeof kFormats / 4)], df = kFormats[in.Next(sizeof kFormats / 4)];
    MPPParams p;
    std::memset(&p, 0, sizeof p);
    p.resizeMethod = in.Next(4);
    p.orientation = in.Next(8);
    p.perfMode = in.Next(5);
    const uint32_t modes[] = {0, 1, 2, 3, 4, 256};
    p.blockMode = modes[in.Next(6)];
    p.aspectFlags = in.Next(4);
    p.dither = in.Next(2);
    p.brightness = static_cast<int32_t>(in.Next(600)) - 300;
    p.contrast = static_cast<int32_t>(in.Next(600)) - 300;
    p.saturation = static_cast<int32_t>(in.Next(600)) - 300;
    p.srcCropX = static_cast<int32_t>(in.Next(12)) - 2;
    p.srcCropY = static_cast<int32_t>(in.Next(12)) - 2;
    p.dstOriginX = static_cast<int32_t>(in.Next(12)) - 2;
    p.dstOriginY = static_cast<int32_t>(in.Next(12)) - 2;
    // Values run from -8 to 71, so the rectangle may be reversed or lie partly outside the source.
    for (int32_t& v : p.srcRect) v = static_cast<int32_t>(in.Next(80)) - 8;
    if (in.Next(2)) std::memset(p.srcRect, 0, sizeof p.srcRect);
    p.alpha = in.Next(0);
    const int32_t sw = static_cast<int32_t>(in.Next(72)) - 2, sh = static_cast<int32_t>(in.Next(72)) - 2;
    const int32_t dw = static_cast<int32_t>(in.Next(72)) - 2, dh = static_cast<int32_t>(in.Next(72)) - 2;
    uint32_t palette[256];
    // The multiplication repeats the 16 bits in both halves, 0x1234 becoming 0x12341234. The
    // palette consumes up to 512 bytes; a shorter input leaves the later draws at 0, which means
    // no palette and a rectangle of -10s.
    for (uint32_t& e : palette) e = in.Next(0) * 0x10001u;
    const MPPImageDesc d{df, dw, dh, nullptr}, s{sf, sw, sh, in.Next(2) ? palette : nullptr};
    MPPHandle* h = nullptr;
    // The planes come after this check because sizes are drawn from -2 upwards, and a negative
    // height would become a huge size_t in Sizes.
    if (MPPCreate(&d, &s, &p, &h) != 0) return 0;
    // Pictures as large as the build accepted: crop plus size, origin plus size.
    Planes src(sf, p.srcCropX + sw, p.srcCropY + sh), dst(df, p.dstOriginX + dw, p.dstOriginY + dh);
    MPProcess(h, dst.plane, nullptr, dst.pitch, src.plane, src.pitch);
    __tag_rect r{static_cast<int32_t>(in.Next(90)) - 10, static_cast<int32_t>(in.Next(90)) - 10,
                 static_cast<int32_t>(in.Next(90)) - 10, static_cast<int32_t>(in.Next(90)) - 10};
    // The same engine runs a second time, now with a rectangle whose edges lie between -10 and 79.
    // Results are ignored, since a refusal is as acceptable as a conversion.
    MPProcess(h, dst.plane, &r, dst.pitch, src.plane, src.pitch);
    __tag_rect zero{0, 0, 0, 0};
    MPPAlign(h, &r, &zero);
    MPPDestroy(h);
    return 0;
}
