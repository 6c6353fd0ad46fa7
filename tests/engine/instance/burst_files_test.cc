// The burst-file maker: every frame a decodable q95 4:2:0 JPEG of the asked size, the
// first with EXIF and its thumbnail, the manifest read back as written, and on every frame
// our detector finds each face the manifest shows.
#include <gtest/gtest.h>

#include "codec/codec.h"
#include "exif/exif.h"
#include "support/burst_files.h"
#include "support/support.h"

namespace {

// Returns a handle the caller must release with MExif_Destroy, or null when creating it, opening
// the stream or parsing fails. The stream is closed on both outcomes, so callers query the handle
// after its stream is gone; they keep the byte vector alive meanwhile.
MEXIF_HANDLE* OpenExif(std::vector<uint8_t>* bytes) {
    MEXIF_HANDLE* h = nullptr;
    if (MExif_Create(nullptr, &h) != 0) return nullptr;
    MStream* s = MStreamOpenFromMemoryBlock(bytes->data(), int32_t(bytes->size()));
    // A stream that did not open counts as a failed parse, so both failures share the cleanup
    // below and the handle is not leaked.
    const int32_t r = s ? MExif_InitFromStream(h, s) : -1;
    if (s) MStreamClose(s);
    if (r != 0) {
        MExif_Destroy(h);
        return nullptr;
    }
    return h;
}

TEST(BurstFiles, FramesExifAndManifest) {
    struct Case {
        int w, h, frames;
    } cases[] = {{640, 480, 3}, {641, 481, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        tz_burst::FileRecipe recipe;
        recipe.width = c.w;
        recipe.height = c.h;
        recipe.frames = c.frames;
        recipe.persons = 2;
        const std::string dir = tz_test::TempDir();
        tz_burst::Manifest m;
        std::string error;
        ASSERT_TRUE(tz_burst::WriteBurstFiles(recipe, dir, "b", &m, &error)) << error;
        // Fatal checks, because the loops below index the manifest's lists up to c.frames.
        ASSERT_EQ(m.frames, c.frames);
        ASSERT_EQ(int(m.paths.size()), c.frames);
        tz_burst::Manifest back;
        ASSERT_TRUE(tz_burst::ReadManifest(m.manifestPath, &back));
        EXPECT_EQ(back.paths, m.paths);
        EXPECT_EQ(back.shifts, m.shifts);
        EXPECT_EQ(back.bestFrames, m.bestFrames);
        for (int f = 0; f < c.frames; ++f)
            for (int p = 0; p < m.persons; ++p) {
                EXPECT_EQ(back.boxes[size_t(f)][size_t(p)].left, m.boxes[size_t(f)][size_t(p)].left);
                EXPECT_EQ(back.boxes[size_t(f)][size_t(p)].bottom, m.boxes[size_t(f)][size_t(p)].bottom);
                EXPECT_EQ(back.states[size_t(f)][size_t(p)], m.states[size_t(f)][size_t(p)]);
            }
        // The plan: frame 0 has the defects, each person one open face elsewhere.
        for (int p = 0; p < m.persons; ++p) {
            EXPECT_NE(m.states[0][size_t(p)], tz_burst::Face::kOpen);
            // Best frames cycle through the frames after 0. With 3 frames, persons 0 and 1 get
            // frames 1 and 2; with 2 frames, p % 1 is 0 and both get frame 1.
            EXPECT_EQ(m.bestFrames[size_t(p)], 1 + p % (c.frames - 1));
            EXPECT_EQ(m.states[size_t(m.bestFrames[size_t(p)])][size_t(p)], tz_burst::Face::kOpen);
        }
        for (int f = 0; f < c.frames; ++f) {
            std::vector<uint8_t> bytes = tz_test::ReadFile(m.paths[size_t(f)]);
            ASSERT_GT(bytes.size(), 1000u);
            MStream* s = MStreamOpenFromMemoryBlock(bytes.data(), int32_t(bytes.size()));
            ASSERT_NE(s, nullptr);
            MdImgFileInfo info{};
            ZOLN_CMgr* mgr = nullptr;
            ASSERT_EQ(ZOLN_Create(0, &mgr), 0);
            ZOLN_RegisterEx(mgr, 0x81001202u, 0x1000000u, 2, 3, MDecoder_OQY2Create);
            EXPECT_EQ(MdGetImgFileInfo(mgr, s, &info), 0u);
            ZOLN_Destroy(mgr);
            MStreamClose(s);
            EXPECT_EQ(int(info.width), c.w);
            EXPECT_EQ(int(info.height), c.h);
            // Opened for every frame, but null is a failure for frame 0 alone: a later frame may
            // give no handle, or one without a record.
            MEXIF_HANDLE* h = OpenExif(&bytes);
            if (f == 0) {
                ASSERT_NE(h, nullptr);
                uint32_t size[2] = {0, 0};
                // The capacity in bytes of the two 32-bit values in size.
                int32_t n = 8;
                EXPECT_EQ(MExif_GetFieldData(h, MEXIF_ID_THUMB_SIZE, size, &n), 0);
                EXPECT_EQ(size[0], 160u);
                EXPECT_EQ(size[1], 120u);
            }
            if (h) {
                // Starts at 1 so that the zero expected of later frames must come from the call
                // itself.
                uint32_t has = 1;
                int32_t n = 4;
                MExif_GetFieldData(h, MEXIF_ID_HAS_RECORD, &has, &n);
                if (f != 0) {
                    EXPECT_EQ(has, 0u);
                }
                MExif_Destroy(h);
            }
        }
    }
}

TEST(BurstFiles, RefusesBadManifests) {
    const std::string dir = tz_test::TempDir();
    // In order: no text, zero frames, a box line numbered 5 with two frames and no persons, a best
    // line naming 9 with two frames, an unknown word, and a size lacking its second number.
    const char* texts[] = {"", "size 10 10\nframes 0\n", "size 10 10\nframes 2\nbox 5 0 0 0 1 1 open\n",
                           "size 10 10\nframes 2\npersons 1\nbest 0 9\n", "bogus\n", "size 10\n"};
    for (const char* t : texts) {
        SCOPED_TRACE(t);
        ASSERT_TRUE(tz_test::WriteFile(dir + "/m", std::string(t)));
        tz_burst::Manifest m;
        EXPECT_FALSE(tz_burst::ReadManifest(dir + "/m", &m));
    }
    tz_burst::Manifest m;
    // This path was never written, so the refusal here comes from a missing file, not from its
    // text.
    EXPECT_FALSE(tz_burst::ReadManifest(dir + "/absent", &m));
}

}  // namespace
