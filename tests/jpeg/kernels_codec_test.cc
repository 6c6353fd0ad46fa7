// The whole codec through the installed kernel slots against the same codec whose slots
// hold the portable forms: the same planes, bytes and codes from every decoder fixture and
// encoder input; and hostile files decoded from guarded memory with guarded allocations.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "jpeg/decoder.h"
#include "jpeg/encoder.h"
#include "jpeg/jpeg_test_util.h"
#include "jpeg/kernels/kernels.h"
#include "support/guard.h"
#include "support/support.h"

namespace {

using namespace tz_jpeg;
using namespace tz_jpeg_test;

// Names the portable forms outright, so it does not depend on what JpgKernelsInit installs.
// DecodeWith and EncodeWith write the whole struct over the slots of a codec that already exists,
// so a slot added to JpgKernels has to be set here too.
JpgKernels PortableKernels() {
    JpgKernels k;
    k.idct[0] = JpgDQIDCT8;
    k.idct[1] = JpgDQIDCT4;
    k.idct[2] = JpgDQIDCT2;
    k.idct[3] = JpgDQIDCT1;
    k.decBlock = JpgDecBlock;
    k.fdct[0] = JpgFDCTQ;
    k.fdct[1] = JpgFDCTQ_HQ;
    k.encBlock = JpgEncBlock;
    k.rgb565 = JpgEncCSC_RGB565_YUV420;
    return k;
}

// Compares eight slots and leaves out idct[3], which holds the portable form on the ARM build as
// well and so tells nothing. A single replaced slot makes the result false; the slot test checks
// them one by one.
bool SlotsArePortable() {
    JpgKernels k, p = PortableKernels();
    JpgKernelsInit(&k);
    return k.idct[0] == p.idct[0] && k.idct[1] == p.idct[1] && k.idct[2] == p.idct[2] &&
           k.decBlock == p.decBlock && k.fdct[0] == p.fdct[0] && k.fdct[1] == p.fdct[1] &&
           k.encBlock == p.encBlock && k.rgb565 == p.rgb565;
}

#if TAZENDO_JPEG_ARM_KERNELS
TEST(JpegKernelSlots, EverySlotHoldsTheArmForm) {
    JpgKernels k;
    JpgKernelsInit(&k);
    EXPECT_EQ(&JpgDQIDCT8_ARMV7A, k.idct[0]);
    EXPECT_EQ(&JpgDQIDCT4_ARMV7A, k.idct[1]);
    EXPECT_EQ(&JpgDQIDCT2_ARMV7A, k.idct[2]);
    EXPECT_EQ(&JpgDQIDCT1, k.idct[3]);  // the 1x1 form stays portable
    EXPECT_EQ(&JpgDecBlock_ARMV5, k.decBlock);
    EXPECT_EQ(&JpgFDCTQ_ARMV7A, k.fdct[0]);
    EXPECT_EQ(&JpgFDCTQ_HQ_ARMV7A, k.fdct[1]);
    EXPECT_EQ(&JpgEncBlock_ARMV5, k.encBlock);
    EXPECT_EQ(&JpgEncCSC_RGB565_YUV420_ARMV6, k.rgb565);
}
#else
TEST(JpegKernelSlots, EverySlotHoldsThePortableForm) { EXPECT_TRUE(SlotsArePortable()); }
#endif

#if TAZENDO_JPEG_ARM_KERNELS
// The whole codec through the ARM slots against a codec whose slots hold the portable
// forms (elsewhere the two are the same codec).

// Decodes `file` at `scale` (and, when `mcuRead`, through MCU reads) with the slots as
// installed or as portable forms.
struct DecodeResult {
    // A path that is not taken leaves its code at 0 and its buffer empty, so two results of the
    // same mode can be compared field by field without asking which path ran.
    oqyJpgResult create = 0, decode = 0, read = 0;
    Planes planes;
    std::vector<uint8_t> mcus;
};
DecodeResult DecodeWith(const std::vector<uint8_t>& file, uint32_t scale, bool portable, bool mcuRead) {
    DecodeResult r;
    MemDecoder d(file);
    r.create = d.result();
    if (r.create != 0) return r;
    // The decoder was created with the installed slots. They are replaced before the scale is set
    // and before any line is decoded; the cast relies on the handle being a pointer to JpgDecoder.
    if (portable) static_cast<JpgDecoder*>(d.handle())->k = PortableKernels();
    EXPECT_EQ(0u, oqyJpgDecoderSetProp(d.handle(), OQY_JPG_DEC_PROP_SCALE, &scale, 4));
    if (!mcuRead) {
        r.decode = DecodeAll(d, &r.planes, 16);
        return r;
    }
    uint32_t mw, mh, cols, rows;
    d.Get2(OQY_JPG_DEC_PROP_MCU_SIZE, &mw, &mh);
    d.Get2(OQY_JPG_DEC_PROP_MCU_COUNT, &cols, &rows);
    // Room for the whole picture in scaled MCUs: 4 by 3 MCUs of 16x16 at scale 2 give a pitch of 4
    // * 16 / 2 = 32 and planes of 32 * 3 * 8 = 768 bytes. The three planes get the same size
    // whatever the chroma sampling.
    const int32_t pitch = static_cast<int32_t>(cols * mw / scale);
    const size_t plane = static_cast<size_t>(pitch) * rows * (mh / scale);
    // Both runs start from the same fill, so bytes that neither of them writes compare equal.
    r.mcus.assign(3 * plane, 0x5A);
    uint8_t* planes[3] = {r.mcus.data(), r.mcus.data() + plane, r.mcus.data() + 2 * plane};
    int32_t pitches[3] = {pitch, pitch, pitch};
    oqyJpgMcuOutput out = {planes, pitches};
    // From the second MCU row on, the rest of the picture.
    oqyJpgMcuReadRequest req = {OQY_JPG_MCU_READ_PIXELS, static_cast<int32_t>(cols * (rows - 1)), 0,
                                rows > 1 ? 1u : 0u, &out};
    // With 4 columns and 3 rows the request is for 4 * (3 - 1) = 8 MCUs from row 1; a picture of
    // one MCU row asks for 0 MCUs from row 0.
    r.read = oqyJpgDecoderReadMCUs(d.handle(), &req);
    return r;
}

TEST(JpegKernelCodec, DecoderFixturesGiveThePortablePlanes) {
    // Without a replaced slot the loops below would compare the portable codec with itself.
    ASSERT_FALSE(SlotsArePortable()) << "every slot holds the portable form";
    const char* fixtures[] = {"base420.jpg", "base420_rst.jpg", "base444_rst.jpg", "grey.jpg",
                              "multiscan.jpg", "prog420.jpg", "prog_sa.jpg"};
    for (const char* name : fixtures) {
        std::vector<uint8_t> file = Fixture(name);
        for (uint32_t scale : {1u, 2u, 4u, 8u}) {
            for (bool mcuRead : {false, true}) {
                const std::string what = std::string(name) + " at 1/" + std::to_string(scale) +
                                         (mcuRead ? " by MCU reads" : "");
                DecodeResult a = DecodeWith(file, scale, false, mcuRead);
                DecodeResult b = DecodeWith(file, scale, true, mcuRead);
                ASSERT_EQ(b.create, a.create) << what;
                ASSERT_EQ(b.decode, a.decode) << what;
                ASSERT_EQ(b.read, a.read) << what;
                ASSERT_EQ(0u, a.decode) << what;
                for (int p = 0; p < 3; ++p) ASSERT_EQ(b.planes.data[p], a.planes.data[p]) << what << " plane " << p;
                ASSERT_EQ(b.mcus, a.mcus) << what;
            }
        }
    }
}

// One encoder input: a format, its planes (each ending at a guard page) and pitches.
struct Input {
    uint32_t format;
    int nplanes;
    std::vector<std::unique_ptr<tz_test::GuardedBuffer>> planes;
    int32_t pitch[3] = {0, 0, 0};
};

// Rows are packed without padding, and halved chroma sides round up: 50x37 in YUV420 gets chroma
// planes of 25x19. YUYV takes 4 bytes for two pixels, 4 * 25 = 100 a row.
Input MakeInput(uint32_t format, int w, int h, uint64_t seed) {
    Input in;
    in.format = format;
    auto add = [&](int32_t pitch, int rows) {
        // The number of planes so far is the index of the new one, so the pitch has to be stored
        // before push_back.
        in.pitch[in.planes.size()] = pitch;
        in.planes.push_back(std::make_unique<tz_test::GuardedBuffer>(
            static_cast<size_t>(pitch) * rows, static_cast<unsigned>(seed) & 15u, seed + in.planes.size()));
    };
    switch (format) {
        case OQY_JPG_FORMAT_GREY: add(w, h); break;
        case OQY_JPG_FORMAT_YUV420: add(w, h); add((w + 1) / 2, (h + 1) / 2); add((w + 1) / 2, (h + 1) / 2); break;
        case OQY_JPG_FORMAT_YUV444: add(w, h); add(w, h); add(w, h); break;
        case OQY_JPG_FORMAT_YUYV: add(4 * ((w + 1) / 2), h); break;
        case OQY_JPG_FORMAT_YUV444_PACKED: case OQY_JPG_FORMAT_RGB24: add(3 * w, h); break;
        case OQY_JPG_FORMAT_RGB565: add(2 * w, h); break;
    }
    in.nplanes = static_cast<int>(in.planes.size());
    // Smooth content with some detail, so that every kind of block occurs.
    tz_test::Rng rng(seed);
    for (int p = 0; p < in.nplanes; ++p) {
        uint8_t* d = in.planes[p]->data();
        for (size_t i = 0; i < in.planes[p]->size(); ++i) {
            // A ramp of 7/5 per byte and 3 per row plus noise of 0 to 23, cut to 8 bits. At pitch
            // 50, byte 120 is 168 + 6 = 174 before the noise; byte 200 is 280 + 12 = 292, which
            // wraps to 36 and puts a hard edge into the ramp.
            d[i] = static_cast<uint8_t>((i * 7 / 5 + (i / static_cast<size_t>(in.pitch[p])) * 3) +
                                        (rng.Next() % 24));
        }
    }
    return in;
}

struct EncodeResult {
    oqyJpgResult rc = 0;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> reduced;
};

// Encodes `in` in bands of 16 lines, with a reduced copy at 1/den (0: none) in guarded
// planes, by the installed or the portable slots.
EncodeResult EncodeWith(const Input& in, int w, int h, int quality, uint32_t mode, uint32_t restart,
                        uint32_t den, bool portable) {
    EncodeResult r;
    MemEncoder e(EncoderInfo(w, h, in.format, 0));
    r.rc = e.result();
    if (r.rc != 0) return r;
    e.Set(OQY_JPG_ENC_PROP_QUALITY, static_cast<uint32_t>(quality));
    e.Set(OQY_JPG_ENC_PROP_QUALITY_MODE, mode);
    if (restart != 0) e.Set(OQY_JPG_ENC_PROP_RESTART, restart);
    if (portable) {
        JpgEncoder* enc = static_cast<JpgEncoder*>(e.handle());
        enc->k = PortableKernels();
        // The encoder keeps its forward transform in a field of its own, so replacing k alone
        // would leave the installed form in use. Both are set after the quality mode, so that a
        // pointer picked by that property is overwritten. mode is the index here and has to be 0
        // or 1.
        enc->fdct = enc->k.fdct[mode];
    }
    std::vector<std::unique_ptr<tz_test::GuardedBuffer>> copy;
    if (den != 0) {
        e.Set(OQY_JPG_ENC_PROP_REDUCED_SCALE, den);
        uint32_t size[2] = {0, 0};
        // The size is asked for after the scale is set, and the planes are laid out from the
        // answer: 32x32 in YUV420 gives 32 by 32 and twice 16 by 16 bytes, while YUYV with 2 bytes
        // per pixel gives a pitch of 64.
        EXPECT_EQ(0u, oqyJpgEncoderGetProp(e.handle(), OQY_JPG_ENC_PROP_REDUCED_SIZE, size, 8));
        const bool packed = in.format == OQY_JPG_FORMAT_YUYV;
        const bool full = in.format == OQY_JPG_FORMAT_YUV444 || in.format == OQY_JPG_FORMAT_GREY ||
                          in.format == OQY_JPG_FORMAT_YUV444_PACKED;
        const int32_t pitch0 = static_cast<int32_t>(size[0]) * (packed ? 2 : (in.format == OQY_JPG_FORMAT_YUV444_PACKED ? 3 : 1));
        int32_t pitches[3] = {pitch0, full || packed ? pitch0 : pitch0 / 2, 0};
        pitches[2] = pitches[1];
        const int rows[3] = {static_cast<int>(size[1]),
                             full || packed ? static_cast<int>(size[1]) : static_cast<int>(size[1]) / 2,
                             full || packed ? static_cast<int>(size[1]) : static_cast<int>(size[1]) / 2};
        uint8_t* planes[3];
        for (int p = 0; p < 3; ++p) {
            // The arguments depend on den and p alone, so both runs get buffers made alike, which
            // the comparison of whole planes needs.
            copy.push_back(std::make_unique<tz_test::GuardedBuffer>(
                static_cast<size_t>(pitches[p]) * rows[p], (den * 3 + p) & 15u, 40 + p));
            planes[p] = copy.back()->data();
        }
        oqyJpgMcuOutput o = {planes, pitches};
        EXPECT_EQ(0u, oqyJpgEncoderSetProp(e.handle(), OQY_JPG_ENC_PROP_REDUCED_PLANES, &o, sizeof(o)));
    }
    // A height of 37 goes in as 16, 16 and 5 lines, and an error ends the loop. The plane pointers
    // stay at the top of the picture; f says where the band starts. f and lines are new copies for
    // each band, so the loop does not depend on what the call stores through their addresses.
    for (int32_t first = 0; first < h && r.rc == 0; first += 16) {
        uint8_t* planes[3];
        int32_t pitches[3];
        for (int i = 0; i < 3; ++i) {
            int p = i < in.nplanes ? i : 0;
            planes[i] = in.planes[p]->data();
            pitches[i] = in.pitch[p];
        }
        int32_t f = first, lines = std::min(16, h - first);
        r.rc = oqyJpgEncoderScanlines(e.handle(), planes, pitches, &f, &lines);
    }
    // Finishing comes before the canary checks, so writes to the reduced planes made at that point
    // are covered too. After an error bytes stays empty.
    if (r.rc == 0) r.bytes = e.Finish();
    for (auto& c : copy) {
        EXPECT_TRUE(c->CanariesIntact());
        r.reduced.insert(r.reduced.end(), c->data(), c->data() + c->size());
    }
    return r;
}

TEST(JpegKernelCodec, EncoderGivesThePortableBytes) {
    ASSERT_FALSE(SlotsArePortable()) << "every slot holds the portable form";
    const uint32_t formats[] = {OQY_JPG_FORMAT_YUV420, OQY_JPG_FORMAT_GREY, OQY_JPG_FORMAT_YUV444,
                                OQY_JPG_FORMAT_YUYV, OQY_JPG_FORMAT_YUV444_PACKED, OQY_JPG_FORMAT_RGB24,
                                OQY_JPG_FORMAT_RGB565};
    const int qualities[] = {21, 75, 98, 100};
    int round = 0;
    for (uint32_t format : formats) {
        // Sizes that leave partial MCUs at the right and the bottom, and one that does not.
        for (auto [w, h] : {std::pair<int, int>{50, 37}, {32, 32}}) {
            Input in = MakeInput(format, w, h, static_cast<uint64_t>(round) + 3);
            for (int quality : qualities) {
                for (uint32_t mode : {0u, 1u}) {
                    // The restart interval and the copy scale follow from the round number instead
                    // of adding loops to the 112 rounds. Round 6 is quality 100 in mode 0, with
                    // restart 2 and den 1 << 2 = 4. As the mode follows the parity of round, mode
                    // 0 meets den 1 and 4, mode 1 den 2 and 8.
                    const uint32_t restart = round % 3 == 0 ? 2 : 0;
                    const bool copyable = format != OQY_JPG_FORMAT_RGB24 && format != OQY_JPG_FORMAT_RGB565;
                    const uint32_t den = copyable ? (1u << (round % 4)) : 0;
                    ++round;
                    const std::string what = "format " + std::to_string(format) + " " + std::to_string(w) +
                                             "x" + std::to_string(h) + " q" + std::to_string(quality) +
                                             " mode " + std::to_string(mode) + " copy 1/" + std::to_string(den);
                    EncodeResult a = EncodeWith(in, w, h, quality, mode, restart, den, false);
                    EncodeResult b = EncodeWith(in, w, h, quality, mode, restart, den, true);
                    ASSERT_EQ(b.rc, a.rc) << what;
                    ASSERT_EQ(0u, a.rc) << what;
                    ASSERT_FALSE(a.bytes.empty()) << what;
                    ASSERT_EQ(b.bytes, a.bytes) << what;
                    ASSERT_EQ(b.reduced, a.reduced) << what;
                }
            }
        }
    }
}

#endif  // TAZENDO_JPEG_ARM_KERNELS

// Allocation callbacks that give every block a mapping of its own, ending at a guard page.
struct GuardedHeap {
    // Owns the live blocks by address. An entry that remains once the decoder is gone is a block
    // that was not freed.
    std::map<void*, std::unique_ptr<tz_test::GuardedBuffer>> blocks;
    static void* Alloc(uint32_t size, void* user) {
        auto* heap = static_cast<GuardedHeap*>(user);
        // The size is rounded up to a multiple of 16, so that a block ending at a page boundary
        // also starts on a multiple of 16. A request for 20 bytes gets 32, and the last 12 can be
        // touched without a fault.
        auto b = std::make_unique<tz_test::GuardedBuffer>((size + 15u) & ~15u, 0, size);
        void* p = b->data();
        heap->blocks[p] = std::move(b);
        return p;
    }
    static void Free(void* block, void* user) {
        if (block != nullptr) static_cast<GuardedHeap*>(user)->blocks.erase(block);
    }
};

// Flipped bytes and cut files, read from memory that ends at a guard page, at every scale:
// each gets a code (success or an error) and nothing faults.
TEST(JpegKernelCodec, HostileFilesFromGuardedMemoryGetACode) {
    const char* fixtures[] = {"base420.jpg", "base444_rst.jpg", "grey.jpg", "prog420.jpg"};
    tz_test::Rng rng(2323);
    int decoded = 0, refused = 0;
    const int perFixture = tz_test::kUnderEmulator ? 60 : 150;
    for (const char* name : fixtures) {
        const std::vector<uint8_t> original = Fixture(name);
        for (int round = 0; round < perFixture; ++round) {
            std::vector<uint8_t> file = original;
            // Remainder 0 overwrites 1 to 12 bytes with random values, 1 does so with 0xFF, the
            // byte that introduces markers, and 2 cuts the file, possibly to nothing. The scale
            // follows round % 4, so 12 rounds go through the 12 pairs of damage and scale.
            if (round % 3 == 2) {
                file.resize(static_cast<size_t>(rng.Range(0, static_cast<int64_t>(file.size()) - 1)));
            } else {
                const int flips = static_cast<int>(rng.Range(1, 12));
                for (int i = 0; i < flips && !file.empty(); ++i) {
                    size_t at = static_cast<size_t>(rng.Range(0, static_cast<int64_t>(file.size()) - 1));
                    file[at] = round % 3 == 0 ? static_cast<uint8_t>(rng.Next()) : 0xFF;
                }
            }
            tz_test::GuardedBuffer mem(file.size(), 0, 1);
            if (!file.empty()) std::memcpy(mem.data(), file.data(), file.size());
            MStream* s = MStreamOpenFromMemoryBlock(file.empty() ? nullptr : mem.data(),
                                                    static_cast<int32_t>(file.size()));
            ASSERT_NE(nullptr, s);
            GuardedHeap heap;
            oqyJpgDecoderCreateInfo info{};
            info.stream = s;
            info.memUserData = &heap;
            info.alloc = &GuardedHeap::Alloc;
            info.free = &GuardedHeap::Free;
            oqyJpgDecoderHandle h = nullptr;
            oqyJpgResult rc = oqyJpgDecoderCreate(&h, &info);
            // A failed create leaves no handle to destroy, so the check for left blocks below also
            // demands that create gave back what it had allocated.
            if (rc == 0) {
                uint32_t scale = 1u << (round % 4);
                oqyJpgDecoderSetProp(h, OQY_JPG_DEC_PROP_SCALE, &scale, 4);
                uint32_t size[2] = {0, 0};
                oqyJpgDecoderGetProp(h, OQY_JPG_DEC_PROP_SCALED_SIZE, size, 8);
                // Above 4194304 samples the size is set to 0, which leaves a 32 by 32 buffer and
                // asks for 0 lines, so the call is still made but without a large allocation.
                if (uint64_t{size[0]} * size[1] > (1u << 22)) size[0] = size[1] = 0;  // header flipped large
                const int32_t pitch = static_cast<int32_t>(size[0]) + 32;
                std::vector<uint8_t> plane(static_cast<size_t>(pitch) * (size[1] + 32));
                // The pixels are not looked at, so the three planes share one buffer.
                uint8_t* planes[3] = {plane.data(), plane.data(), plane.data()};
                int32_t pitches[3] = {pitch, pitch, pitch};
                int32_t lines = static_cast<int32_t>(size[1]);
                rc = oqyJpgDecoderScanlines(h, planes, pitches, 0, &lines);
                oqyJpgDecoderDestroy(h);
            }
            // The stream is closed after the decoder that reads from it is destroyed, and while
            // mem, the memory behind it, is still mapped.
            MStreamClose(s);
            EXPECT_TRUE(heap.blocks.empty()) << name << " round " << round << ": blocks left";
            // Error codes have bit 15 set; a non-zero code without it fails the test.
            EXPECT_TRUE(rc == 0 || (rc & 0x8000u) != 0) << name << " round " << round << " code " << rc;
            (rc == 0 ? decoded : refused)++;
        }
    }
    // Both outcomes have to occur, or the damage was too heavy or too light to exercise both.
    EXPECT_GT(decoded, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace
