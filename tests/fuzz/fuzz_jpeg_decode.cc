// The JPEG decoder over arbitrary files from memory: create, read the properties, decode
// every band at a scale, then read a few MCUs at random places. The file's length picks
// the scale and the MCU index interval, so mutations cover them all.
#include <cstdint>
#include <cstring>
#include <vector>

#include "jpeg/jpeg.h"
#include "platform/platform.h"

namespace {

// Starting from 0 gives a defined value even when the decoder leaves the property unanswered.
uint32_t Get(oqyJpgDecoderHandle h, uint32_t id) {
    uint32_t v = 0;
    oqyJpgDecoderGetProp(h, id, &v, 4);
    return v;
}

void Get2(oqyJpgDecoderHandle h, uint32_t id, uint32_t* a, uint32_t* b) {
    uint32_t v[2] = {0, 0};
    oqyJpgDecoderGetProp(h, id, v, 8);
    *a = v[0];
    *b = v[1];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    // The stream is opened over this vector, which therefore has to stay alive until s is closed.
    std::vector<uint8_t> bytes(data, data + size);
    MStream* s = MStreamOpenFromMemoryBlock(bytes.empty() ? nullptr : bytes.data(),
                                            static_cast<int32_t>(bytes.size()));
    oqyJpgDecoderCreateInfo info{};
    info.stream = bytes.empty() ? nullptr : s;
    // Bits 2 and 3 of the length give the interval, bit 4 the read buffer and bits 0 and 1 the
    // scale. A length of 29 gives interval 3, a 1024-byte buffer and scale 2.
    info.mcuIndexInterval = static_cast<int32_t>((size >> 2) & 3);
    info.readBufferSize = (size & 16) != 0 ? 1024 : 0;
    oqyJpgDecoderHandle h = nullptr;
    if (oqyJpgDecoderCreate(&h, &info) == 0) {
        uint32_t scale = 1u << (size & 3);
        oqyJpgDecoderSetProp(h, OQY_JPG_DEC_PROP_SCALE, &scale, 4);
        uint32_t w, ht, mw, mh, cols, rows;
        Get2(h, OQY_JPG_DEC_PROP_SIZE, &w, &ht);
        Get2(h, OQY_JPG_DEC_PROP_MCU_SIZE, &mw, &mh);
        Get2(h, OQY_JPG_DEC_PROP_MCU_COUNT, &cols, &rows);
        uint32_t mode = Get(h, OQY_JPG_DEC_PROP_SAMPLING);
        // The pitch covers whole MCUs, in 64 bits so that large headers cannot overflow it. Seven
        // MCUs of 16 give 7 * 16 + 8 = 120 at scale 1 and 22 at scale 8.
        uint64_t pitch = static_cast<uint64_t>(cols) * mw / scale + 8;
        uint64_t lines = static_cast<uint64_t>(rows) * mh / scale + 8;
        // A header claiming more than 4 MiB per plane gets no decoding, only the property queries
        // and the destruction.
        if (pitch * lines <= (1u << 22)) {
            std::vector<uint8_t> plane[3];
            uint8_t* planes[3];
            int32_t pitches[3];
            for (int i = 0; i < 3; ++i) {
                // Chroma planes get the full luma size, which is enough for any subsampling.
                plane[i].assign(pitch * lines, 0);
                planes[i] = plane[i].data();
                pitches[i] = static_cast<int32_t>(pitch);
            }
            int32_t band = static_cast<int32_t>(mh) * 2;
            for (uint32_t done = 0; done < ht;) {
                int32_t n = band;
                // n carries the wanted lines in and the granted lines out. A grant of 0 must end
                // the loop, since done would no longer grow.
                if (oqyJpgDecoderScanlines(h, planes, pitches, 0, &n) != 0 || n <= 0) break;
                done += static_cast<uint32_t>(n);
            }
            // One MCU of coefficients: blocks per MCU x 64 values.
            uint32_t blocks = Get(h, OQY_JPG_DEC_PROP_MCU_BLOCKS);
            std::vector<int16_t> coefs(static_cast<size_t>(blocks) * 64);
            uint8_t* coefPlanes[3] = {reinterpret_cast<uint8_t*>(coefs.data()), nullptr, nullptr};
            int32_t coefPitches[3] = {static_cast<int32_t>(blocks * 64), 0, 0};
            oqyJpgMcuOutput pixels = {planes, pitches};
            oqyJpgMcuOutput coefficients = {coefPlanes, coefPitches};
            // The test on cols and rows guards the two remainders below against division by zero.
            for (uint32_t i = 0; i < 3 && cols > 0 && rows > 0; ++i) {
                // With length 100 and 7 x 7 MCUs, the first pass reads column 700 % 7 = 0, row 300
                // % 7 = 6.
                uint32_t col = (static_cast<uint32_t>(size) * (i + 7)) % cols;
                uint32_t row = (static_cast<uint32_t>(size) * (i + 3)) % rows;
                // The first two passes read pixels; the last reads coefficients into its own
                // buffer.
                oqyJpgMcuReadRequest req = {i == 2 ? 1u : 2u, 1, col, row,
                                            i == 2 ? &coefficients : &pixels};
                oqyJpgDecoderReadMCUs(h, &req);
            }
            uint32_t dummy;
            if (oqyJpgDecoderGetProp(h, OQY_JPG_DEC_PROP_BUILD_INDEX, &dummy, 4) == 0) {
                oqyJpgMcuIndexInfo idx;
                // A successfully built index is handed back to the same decoder, which exercises
                // adoption as well.
                if (oqyJpgDecoderGetProp(h, OQY_JPG_DEC_PROP_INDEX, &idx, sizeof(idx)) == 0) {
                    oqyJpgDecoderSetProp(h, OQY_JPG_DEC_PROP_INDEX, &idx, sizeof(idx));
                }
            }
            (void)mode;
        }
        oqyJpgDecoderDestroy(h);
    }
    MStreamClose(s);
    return 0;
}
