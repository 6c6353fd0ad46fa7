// The JPEG encoder over arbitrary input: the input as a file is transcoded through a
// decoder; its first bytes choose a layout, size and properties for encoding the rest as
// samples; two strips of that picture are joined after bytes of them chosen by the input
// have been damaged.
#include <cstdint>
#include <cstring>
#include <vector>

#include "jpeg/jpeg.h"
#include "platform/platform.h"

namespace {

// Owns an output stream for the length of a scope. Bytes() rewinds before reading and shrinks the
// result to what was actually read. An encoder writing to s must be destroyed before this object
// is.
struct Out {
    MStream* s = MStreamOpenFromMemoryBlock(nullptr, 0);
    ~Out() { MStreamClose(s); }
    std::vector<uint8_t> Bytes() {
        std::vector<uint8_t> b(static_cast<size_t>(MStreamGetSize(s)));
        MStreamSeek(s, 0, 0);
        if (!b.empty()) b.resize(MStreamRead(s, b.data(), static_cast<uint32_t>(b.size())));
        return b;
    }
};

// Copies a decoded file's MCUs to an encoder created from the decoder, in small pieces, then
// finishes and tears down in reverse order of creation.
void Transcode(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    MStream* in = MStreamOpenFromMemoryBlock(bytes.data(), static_cast<int32_t>(bytes.size()));
    oqyJpgDecoderCreateInfo info{};
    info.stream = in;
    oqyJpgDecoderHandle d = nullptr;
    if (oqyJpgDecoderCreate(&d, &info) == 0) {
        uint32_t wh[2] = {0, 0}, mcus[2] = {0, 0};
        oqyJpgDecoderGetProp(d, OQY_JPG_DEC_PROP_SIZE, wh, 8);
        oqyJpgDecoderGetProp(d, OQY_JPG_DEC_PROP_MCU_COUNT, mcus, 8);
        Out out;
        oqyJpgEncoderHandle e = nullptr;
        // Pictures above 4M pixels stop at this test, before an encoder is created, so there is
        // none to destroy. The product is 64-bit because both sides come from the file.
        if (static_cast<uint64_t>(wh[0]) * wh[1] <= (1u << 22) &&
            oqyJpgEncoderCreateFromDecoder(&e, d, out.s, static_cast<uint32_t>(size % 3)) == 0) {
            int32_t total = static_cast<int32_t>(mcus[0] * mcus[1]);
            // Pieces are 1 to 7 MCUs long, so many of them cross the end of an MCU row.
            int32_t piece = 1 + static_cast<int32_t>(size % 7);
            for (int32_t at = 0; at < total;) {
                int32_t n = piece < total - at ? piece : total - at;
                // The running index is split into column and row: with 7 columns, at = 9 is column
                // 2, row 1. The loop only runs when total is positive, so mcus[0] is not zero
                // here.
                oqyJpgEncoderWriteRequest req = {OQY_JPG_WRITE_STREAM, n, static_cast<uint32_t>(at) % mcus[0],
                                                 static_cast<uint32_t>(at) / mcus[0], d};
                if (oqyJpgEncoderWriteMCUs(e, &req) != 0) break;
                at += n;
            }
            uint32_t bytesOut;
            // Finishing is requested even after a write failed, so that path is covered too.
            oqyJpgEncoderGetProp(e, OQY_JPG_ENC_PROP_FINISH, &bytesOut, 4);
            oqyJpgEncoderDestroy(e);
        }
        oqyJpgDecoderDestroy(d);
    }
    MStreamClose(in);
}

// Settings of one encoding. A height of 0 means it is not declared to the encoder, and a scale of
// 0 means no reduced copy.
struct Params {
    uint32_t format, mode, quality, qualityMode, restart, scale, attacher;
    int32_t width, height, band;
};

// Encodes `lines` lines of samples taken from the input; the file, or empty on refusal.
std::vector<uint8_t> EncodeSamples(const Params& p, int32_t lines, const uint8_t* data, size_t size,
                                   size_t offset) {
    oqyJpgEncoderCreateInfo info{};
    Out out;
    info.stream = out.s;
    info.width = p.width;
    // An unknown height stays 0 in the creation words, while the band loop below still delivers
    // `lines` lines.
    info.height = p.height == 0 ? 0 : lines;
    info.format = p.format;
    info.sampling = p.mode;
    info.outputBufferSize = p.band & 1 ? 1024 : 0;
    oqyJpgEncoderHandle e = nullptr;
    if (oqyJpgEncoderCreate(&e, &info) != 0) return {};
    // The results of the property calls are ignored: the input may pick values that are refused,
    // and encoding goes on without them.
    oqyJpgEncoderSetProp(e, OQY_JPG_ENC_PROP_QUALITY, &p.quality, 4);
    oqyJpgEncoderSetProp(e, OQY_JPG_ENC_PROP_QUALITY_MODE, &p.qualityMode, 4);
    oqyJpgEncoderSetProp(e, OQY_JPG_ENC_PROP_RESTART, &p.restart, 4);
    oqyJpgEncoderSetProp(e, OQY_JPG_ENC_PROP_ATTACHER, &p.attacher, 4);
    uint32_t interval = 2;
    oqyJpgEncoderSetProp(e, OQY_JPG_ENC_PROP_INDEX_INTERVAL, &interval, 4);
    // Input planes roomy enough for every layout: four bytes a pixel, coefficient blocks.
    const size_t pitch = 4 * static_cast<size_t>(p.width) + 8;
    // Two bytes for each of 12 blocks of 64 values, per 8 pixels of width and one group more.
    // Width 48 gives 1536 * 7 = 10752.
    const size_t coefPitch = 2 * 12 * 64 * (static_cast<size_t>(p.width) / 8 + 1);
    const size_t rows = static_cast<size_t>(lines) + 2;
    std::vector<uint8_t> plane[3];
    for (auto& pl : plane) {
        pl.resize(p.format == OQY_JPG_FORMAT_COEFFICIENTS ? coefPitch * (rows / 8 + 1) : pitch * rows);
        // The input is repeated as often as needed. Adding the plane size to offset lets the next
        // plane go on where this one stopped.
        for (size_t i = 0; i < pl.size(); ++i) pl[i] = size > 0 ? data[(offset + i) % size] : 0;
        offset += pl.size();
    }
    // The reduced copy into planes of the MCU-aligned picture the bands make (with an unknown
    // height the encoder cannot answer that size before the bands).
    std::vector<uint8_t> reduced[3];
    if (p.scale != 0 && oqyJpgEncoderSetProp(e, OQY_JPG_ENC_PROP_REDUCED_SCALE, &p.scale, 4) == 0) {
        uint8_t* rp[3];
        int32_t rpitch[3];
        for (int i = 0; i < 3; ++i) {
            // Sized for the unreduced picture with up to 16 pixels of alignment, so one formula
            // serves every scale. Width 48 gives 4 * 64 + 8 = 264.
            rpitch[i] = static_cast<int32_t>(4 * (p.width + 16) + 8);
            reduced[i].assign(static_cast<size_t>(rpitch[i]) * (static_cast<size_t>(lines) + 18), 0);
            rp[i] = reduced[i].data();
        }
        oqyJpgMcuOutput o = {rp, rpitch};
        oqyJpgEncoderSetProp(e, OQY_JPG_ENC_PROP_REDUCED_PLANES, &o, sizeof(o));
    }
    uint8_t* planes[3] = {plane[0].data(), plane[1].data(), plane[2].data()};
    int32_t pitches[3];
    for (int32_t& v : pitches) {
        v = static_cast<int32_t>(p.format == OQY_JPG_FORMAT_COEFFICIENTS ? coefPitch : pitch);
    }
    for (int32_t first = 0; first < lines;) {
        // The last band is cut to what is left: 20 lines in bands of 8 go in as 8, 8 and 4. f is a
        // copy, so the call cannot alter first.
        int32_t n = p.band < lines - first ? p.band : lines - first, f = first;
        if (oqyJpgEncoderScanlines(e, planes, pitches, &f, &n) != 0) break;
        first += n;
    }
    uint32_t bytes = 0;
    // Even after a refused band the file is finished, and this result alone decides whether bytes
    // are returned. The encoder is gone before the stream is read.
    oqyJpgResult rc = oqyJpgEncoderGetProp(e, OQY_JPG_ENC_PROP_FINISH, &bytes, 4);
    oqyJpgEncoderDestroy(e);
    return rc == 0 ? out.Bytes() : std::vector<uint8_t>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    Transcode(data, size);
    // Bytes 0 to 11 hold settings and damage choices, so shorter inputs are only transcoded.
    if (size < 12) return 0;
    Params p;
    p.format = data[0] % OQY_JPG_FORMAT_COUNT;
    p.mode = data[1] % 5;
    p.width = 1 + data[2] % 48;
    p.height = data[3] % 40;
    p.quality = data[4];
    // data[5] is split by bits: 0 quality mode, 1 to 3 restart, 4 to 6 scale, 7 attacher. The
    // value 0xD6 gives mode 0, restart 3, scale 4 and attacher 1.
    p.qualityMode = data[5] & 1;
    p.restart = (data[5] >> 1) & 7;
    p.scale = (data[5] >> 4) & 1 ? 1u << ((data[5] >> 5) & 3) : 0;
    p.attacher = data[5] >> 7;
    p.band = 8 * (1 + data[6] % 4);
    int32_t lines = p.height != 0 ? p.height : 1 + data[7] % 40;
    std::vector<uint8_t> a = EncodeSamples(p, lines, data, size, 12);
    // Only output encoded with the attacher setting goes on to joining.
    if (p.attacher == 0 || a.empty()) return 0;
    // Strips: the top one declares the sum of both heights when the height was known.
    std::vector<uint8_t> b = EncodeSamples(p, lines, data, size, 99);
    if (b.empty()) return 0;
    // Two byte pairs, 8-9 and 10-11, each may damage one byte: bit 1 of the first enables it and
    // bit 0 picks the strip.
    for (size_t i = 8; i + 1 < 12; i += 2) {
        if ((data[i] & 2) == 0) continue;
        std::vector<uint8_t>& victim = (data[i] & 1) != 0 ? a : b;
        // Counted back from the end, and in range because neither strip is empty. For 1000 bytes
        // and the pair 2, 10 it is 999 - 72 = 927.
        size_t at = victim.size() - 1 - (data[i + 1] * 7u + data[i]) % victim.size();
        // Setting the lowest bit keeps the mask from being zero, so the byte really changes.
        victim[at] ^= static_cast<uint8_t>(data[i] | 1);
    }
    uint32_t len = static_cast<uint32_t>(a.size());
    std::vector<uint8_t> joined = a;
    // The buffer has room for both strips, while len starts as the length of the first alone.
    joined.resize(a.size() + b.size());
    oqyJpgEncoderAttachStream(joined.data(), &len, data[11] & 1, b.data(), static_cast<uint32_t>(b.size()));
    return 0;
}
