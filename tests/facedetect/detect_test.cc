// The detector end to end: portrait fixtures with their true boxes, the same pictures
// turned and mirrored, pictures without faces, and the interface's argument handling.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "picture.h"
#include "support/support.h"

namespace {

using fdtest::Face;
using fdtest::Rgb;
using fdtest::Turn;

// Turns the faces into one line of text for the failure messages. An empty list gives an empty
// string, so a message that ends without brackets means nothing was found.
std::string Dump(const std::vector<Face>& faces) {
    std::string s;
    for (const Face& f : faces)
        s += " [" + std::to_string(f.rect.left) + " " + std::to_string(f.rect.top) + " " + std::to_string(f.rect.right) +
             " " + std::to_string(f.rect.bottom) + " code " + std::to_string(f.orientation) + " hits " +
             std::to_string(f.hits) + "]";
    return s;
}

struct Portrait {
    std::string file;
    __tag_rect box;  // right and bottom inclusive
};

// Reads the list afresh on each call and keeps no state. A file that can't be opened yields an
// empty vector, which shows up later as the failure raised in Find.
std::vector<Portrait> Portraits() {
    std::vector<Portrait> out;
    std::ifstream f(tz_test::DataPath("facedetect/faces.txt"));
    std::string line;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        Portrait p;
        int x, y, w, h;
        in >> p.file >> x >> y >> w >> h;
        // The list stores a size while the box stores inclusive edges, hence the minus one: x 10
        // with w 51 gives left 10 and right 60.
        p.box = {x, y, x + w - 1, y + h - 1};
        out.push_back(p);
    }
    return out;
}

// One way of moving a picture, with the orientation code the detector must report for it.
// Mirroring leaves a face upright, so that case expects the same code as no turn.
struct TurnCase {
    Turn turn;
    int32_t orientation;
    const char* name;
};
const TurnCase kTurns[] = {{Turn::kNone, ZVK_FOC_0, "upright"},
                           {Turn::kCcw90, ZVK_FOC_90, "90 ccw"},
                           {Turn::kCw90, ZVK_FOC_270, "90 cw"},
                           {Turn::k180, ZVK_FOC_180, "180"},
                           {Turn::kMirror, ZVK_FOC_0, "mirrored"}};

// An unknown name records a failure but does not stop the test. The caller carries on with an
// empty name and a zero box.
Portrait Find(const std::string& file) {
    for (const Portrait& p : Portraits())
        if (p.file == file) return p;
    ADD_FAILURE() << file << " is not in faces.txt";
    return {};
}

// The portrait turned as asked: exactly one face, with the turned box and the turn's code.
void CheckPortrait(const std::string& file, const TurnCase& c) {
    SCOPED_TRACE(file + " " + c.name);
    const Portrait p = Find(file);
    Rgb rgb;
    // A fatal assertion here leaves only this helper, so the loop in the calling test still goes
    // on to the remaining turns and files.
    ASSERT_TRUE(fdtest::LoadJpeg(tz_test::DataPath("facedetect/" + p.file), &rgb)) << p.file;
    const Rgb t = fdtest::Transform(rgb, c.turn);
    // The size passed is that of the picture before the turn, because p.box is given in those
    // coordinates.
    const __tag_rect truth = fdtest::TransformBox(p.box, rgb.width, rgb.height, c.turn);
    fdtest::Image img = fdtest::ToFormat(t, KETH_FORMAT_I420);
    std::vector<Face> faces;
    ASSERT_EQ(fdtest::Detect(&img, &faces), 0);
    // Has to be fatal, since the checks below index faces[0].
    ASSERT_EQ(faces.size(), 1u) << Dump(faces);
    EXPECT_EQ(faces[0].orientation, c.orientation) << Dump(faces);
    // An overlap of 0.5 is a loose bound: two equal squares shifted sideways by a third of their
    // side share 2/3 of an area out of a union of 4/3, which is exactly 0.5.
    EXPECT_GE(fdtest::IoU(faces[0].rect, truth), 0.5) << Dump(faces);
    EXPECT_GT(faces[0].hits, 0) << Dump(faces);
}

TEST(Detect, PortraitsTurnedAndMirrored) {
    for (const char* file : {"grace_hopper.jpg", "astronaut.jpg"})
        for (const TurnCase& c : kTurns) CheckPortrait(file, c);
}

// The portrait's box does not depend on the turn or the mirror: the box found in the turned or
// mirrored picture is the upright box moved so, to a few pixels (a box placed by the
// verifier's first matching windows moved with the scan's direction, 4 pixels on a face of 51).
TEST(Detect, TurnedPortraitBoxIsTheUprightBoxTurned) {
    for (const char* file : {"grace_hopper.jpg", "astronaut.jpg"}) {
        Rgb rgb;
        ASSERT_TRUE(fdtest::LoadJpeg(tz_test::DataPath(std::string("facedetect/") + file), &rgb)) << file;
        // The detector's own upright result is the reference here, not the box from the list, so
        // an offset between the two does not count against the turned pictures.
        std::vector<Face> up;
        fdtest::Image img = fdtest::ToFormat(rgb, KETH_FORMAT_I420);
        ASSERT_EQ(fdtest::Detect(&img, &up), 0);
        ASSERT_EQ(up.size(), 1u) << file << Dump(up);
        for (const TurnCase& c : kTurns) {
            if (c.turn == Turn::kNone) continue;
            SCOPED_TRACE(std::string(file) + " " + c.name);
            fdtest::Image t = fdtest::ToFormat(fdtest::Transform(rgb, c.turn), KETH_FORMAT_I420);
            std::vector<Face> faces;
            ASSERT_EQ(fdtest::Detect(&t, &faces), 0);
            ASSERT_EQ(faces.size(), 1u) << Dump(faces);
            // The declaration also makes got a reference to the found box, so faces must stay
            // unchanged while it is used.
            const __tag_rect want = fdtest::TransformBox(up[0].rect, rgb.width, rgb.height, c.turn), &got = faces[0].rect;
            const double side = want.right + 1 - want.left;
            // The sum of two opposite edges is twice the centre, and dividing by 2.0 keeps half
            // pixels. For a side of 51 the centre may move by 2.04 pixels and the width may differ
            // by 4.08, so a shift of 4 pixels fails.
            EXPECT_LE(std::abs((got.left + got.right) - (want.left + want.right)) / 2.0, 0.04 * side) << Dump(faces);
            EXPECT_LE(std::abs((got.top + got.bottom) - (want.top + want.bottom)) / 2.0, 0.04 * side) << Dump(faces);
            EXPECT_NEAR(got.right + 1 - got.left, side, 0.08 * side) << Dump(faces);
        }
    }
}

// Every input format finds the same face in the same place.
TEST(Detect, InputFormats) {
    const Portrait p = Find("grace_hopper.jpg");
    Rgb rgb;
    ASSERT_TRUE(fdtest::LoadJpeg(tz_test::DataPath("facedetect/" + p.file), &rgb));
    // The casts give the elements of the braced list one common type, without which the loop would
    // not compile.
    for (uint32_t format : {uint32_t(KETH_FORMAT_I420), uint32_t(KETH_FORMAT_I422), uint32_t(KETH_FORMAT_NV12),
                            0x802u, 0x803u, uint32_t(KETH_FORMAT_YUV422_PACKED), uint32_t(KETH_FORMAT_RGB24_A)}) {
        // The trace prints the format in decimal, so 0x802 appears as 2050.
        SCOPED_TRACE(format);
        fdtest::Image img = fdtest::ToFormat(rgb, format);
        std::vector<Face> faces;
        ASSERT_EQ(fdtest::Detect(&img, &faces), 0);
        ASSERT_EQ(faces.size(), 1u) << Dump(faces);
        EXPECT_GE(fdtest::IoU(faces[0].rect, p.box), 0.5);
    }
}

// A large frame is worked on at the working size and reported in its own pixels.
TEST(Detect, LargeFrameScaledBack) {
    const Portrait p = Find("grace_hopper.jpg");
    Rgb rgb;
    ASSERT_TRUE(fdtest::LoadJpeg(tz_test::DataPath("facedetect/" + p.file), &rgb));
    // Bilinear enlargement by 5: 1000 x 1170, beyond the 600-pixel working size.
    Rgb big;
    big.width = rgb.width * 5;
    big.height = rgb.height * 5;
    big.pixels.resize(size_t(big.width) * big.height * 3);
    for (int y = 0; y < big.height; ++y)
        for (int x = 0; x < big.width; ++x) {
            // Maps the centre of an output pixel back to the source. Column 7 gives 7.5 / 5 - 0.5
            // = 1, while column 0 gives -0.4 and is held at 0.
            const double sx = std::max(0.0, (x + 0.5) / 5 - 0.5), sy = std::max(0.0, (y + 0.5) / 5 - 0.5);
            // Stopping at the last column but one keeps x0 + 1 inside the picture. With a width of
            // 200, output column 999 maps to 199.4, so x0 becomes 198 and fx is capped at 1, which
            // picks column 199 alone. Rows work the same way.
            const int x0 = std::min(int(sx), rgb.width - 2), y0 = std::min(int(sy), rgb.height - 2);
            const double fx = std::min(1.0, sx - x0), fy = std::min(1.0, sy - y0);
            for (int c = 0; c < 3; ++c) {
                auto at = [&](int xx, int yy) { return double(rgb.pixels[(size_t(yy) * rgb.width + xx) * 3 + c]); };
                const double v = (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x0 + 1, y0)) +
                                 fy * ((1 - fx) * at(x0, y0 + 1) + fx * at(x0 + 1, y0 + 1));
                // The weights add up to 1, so v stays within 0 to 255 and adding a half rounds to
                // nearest without overflowing the byte.
                big.pixels[(size_t(y) * big.width + x) * 3 + c] = uint8_t(v + 0.5);
            }
        }
    fdtest::Image img = fdtest::ToFormat(big, KETH_FORMAT_I420);
    std::vector<Face> faces;
    ASSERT_EQ(fdtest::Detect(&img, &faces), 0);
    ASSERT_EQ(faces.size(), 1u) << Dump(faces);
    // Source pixel r covers output pixels 5r to 5r + 4, so inclusive right and bottom edges need
    // the extra 4. Edges 10 and 60 become 50 and 304, a width of 255, five times 51.
    const __tag_rect truth = {p.box.left * 5, p.box.top * 5, p.box.right * 5 + 4, p.box.bottom * 5 + 4};
    EXPECT_GE(fdtest::IoU(faces[0].rect, truth), 0.5);
}

// Builds a grey picture by writing one value to all three channels. Only the noise kind draws from
// the generator, so the seed has no effect on the others, and equal seeds repeat the same noise.
Rgb Synthetic(int w, int h, int kind, uint64_t seed) {
    Rgb p;
    p.width = w;
    p.height = h;
    p.pixels.resize(size_t(w) * h * 3);
    tz_test::Rng rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t v = 0;
            switch (kind) {
                case 0: v = 0; break;                                         // blank
                case 1: v = 128; break;                                       // grey
                case 2: v = uint8_t(((x / 8 + y / 8) & 1) ? 220 : 30); break;  // checkerboard
                case 3: v = uint8_t((x * 255) / w); break;                    // ramp
                default: v = uint8_t(rng.Next() & 255); break;                // noise
            }
            for (int c = 0; c < 3; ++c) p.pixels[(size_t(y) * w + x) * 3 + c] = v;
        }
    return p;
}

TEST(Detect, PicturesWithoutFaces) {
    for (int kind = 0; kind < 5; ++kind) {
        SCOPED_TRACE(kind);
        fdtest::Image img = fdtest::ToFormat(Synthetic(320, 240, kind, 7 + kind), KETH_FORMAT_I420);
        std::vector<Face> faces;
        ASSERT_EQ(fdtest::Detect(&img, &faces), 0);
        EXPECT_EQ(faces.size(), 0u) << Dump(faces);
    }
}

// The astronaut's suit, helmet and flag without the face: no face at all.
TEST(Detect, SuitWithoutFace) {
    Rgb rgb;
    ASSERT_TRUE(fdtest::LoadJpeg(tz_test::DataPath("facedetect/astronaut.jpg"), &rgb));
    Rgb lower;
    lower.width = rgb.width;
    lower.height = 120;
    // Drops the first 120 rows and keeps everything after them. The height of 120 set above
    // matches the copied pixels only while the fixture is 240 rows high.
    lower.pixels.assign(rgb.pixels.begin() + long(size_t(120) * rgb.width * 3), rgb.pixels.end());
    fdtest::Image img = fdtest::ToFormat(lower, KETH_FORMAT_I420);
    std::vector<Face> faces;
    ASSERT_EQ(fdtest::Detect(&img, &faces), 0);
    EXPECT_EQ(faces.size(), 0u) << Dump(faces);
}

// Gives each test its own engine. If SetUp fails, the test body is skipped but TearDown still runs
// with h_ null, which the release call accepts with 0.
class Engine : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(ZVK_InitialFaceEngine(nullptr, &h_, 8, 30, 10), 0); }
    void TearDown() override { EXPECT_EQ(ZVK_UninitialFaceEngine(nullptr, h_), 0); }
    ZVK_ENGINE h_ = nullptr;
    __tag_rect rects_[10];
    int32_t o_[10], c_[10], hits_[10];
    // Points into the arrays above, whose 10 entries match the last argument in SetUp; change them
    // together. The count starts at 77, more than the arrays hold, so a call that leaves it unset
    // is noticed.
    ZVK_FACERES res_{rects_, 77, o_, c_, hits_};
};

TEST_F(Engine, ArgumentsAndEarlyReturns) {
    fdtest::Image img = fdtest::ToFormat(Synthetic(64, 48, 1, 1), KETH_FORMAT_I420);
    // Each of these three calls nulls one required argument: the engine, the picture, then the
    // result. The null memory manager in front is accepted, as the successful calls below show.
    EXPECT_EQ(ZVK_StillImageFaceDetection(nullptr, nullptr, &img.desc, &res_, nullptr, 0, 0, 0), 2);
    EXPECT_EQ(ZVK_StillImageFaceDetection(nullptr, h_, nullptr, &res_, nullptr, 0, 0, 0), 2);
    EXPECT_EQ(ZVK_StillImageFaceDetection(nullptr, h_, &img.desc, nullptr, nullptr, 0, 0, 0), 2);
    // A strip more than 7 times longer than wide: success, no face, count defined.
    fdtest::Image strip = fdtest::ToFormat(Synthetic(750, 100, 1, 1), KETH_FORMAT_I420);
    // Put back to 77 so that the zero checked below must have been written by this call. The
    // strip's ratio is 750 / 100 = 7.5, just past the limit.
    res_.count = 77;
    EXPECT_EQ(ZVK_StillImageFaceDetection(nullptr, h_, &strip.desc, &res_, nullptr, 0, 0, 0), 0);
    EXPECT_EQ(res_.count, 0);
    // Odd sizes are rounded down to even in the caller's record.
    fdtest::Image odd = fdtest::ToFormat(Synthetic(66, 50, 1, 1), KETH_FORMAT_I420);
    // Only the record shrinks; the planes were made for 66 by 50 and still cover 65 by 49.
    odd.desc.width = 65;
    odd.desc.height = 49;
    EXPECT_EQ(ZVK_StillImageFaceDetection(nullptr, h_, &odd.desc, &res_, nullptr, 0, 0, 0), 0);
    EXPECT_EQ(odd.desc.width, 64);
    EXPECT_EQ(odd.desc.height, 48);
    // Unknown formats, missing planes and short pitches are refused.
    fdtest::Image bad = fdtest::ToFormat(Synthetic(64, 48, 1, 1), KETH_FORMAT_I420);
    bad.desc.format = 0x999;
    EXPECT_EQ(ZVK_StillImageFaceDetection(nullptr, h_, &bad.desc, &res_, nullptr, 0, 0, 0), 2);
    // Each defect is undone before the next is made, so every refusal has a single cause.
    bad.desc.format = KETH_FORMAT_I420;
    bad.desc.plane[2] = nullptr;
    EXPECT_EQ(ZVK_StillImageFaceDetection(nullptr, h_, &bad.desc, &res_, nullptr, 0, 0, 0), 2);
    bad.desc.plane[2] = bad.v.data();
    bad.desc.pitch[0] = 10;
    EXPECT_EQ(ZVK_StillImageFaceDetection(nullptr, h_, &bad.desc, &res_, nullptr, 0, 0, 0), 2);
    EXPECT_EQ(res_.count, 0);
}

TEST(EngineCreate, Arguments) {
    // Starts as a non-null value that is never used as an engine, so the null check after the
    // refused call proves the handle was cleared.
    ZVK_ENGINE h = reinterpret_cast<ZVK_ENGINE>(1);
    EXPECT_EQ(ZVK_InitialFaceEngine(nullptr, &h, 8, 30, 0), 2);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(ZVK_InitialFaceEngine(nullptr, &h, 8, 51, 10), 2);
    EXPECT_EQ(ZVK_InitialFaceEngine(nullptr, nullptr, 8, 30, 10), 2);
    EXPECT_EQ(ZVK_UninitialFaceEngine(nullptr, nullptr), 0);
    EXPECT_EQ(ZVK_SetFaceOutPriority(nullptr, 1), 2);
    // Out-of-range modes and scales are taken as the nearest valid ones.
    for (int32_t mode : {1, 10}) {
        // Fatal because the next two calls need a live engine. The scale of 0 and the last
        // argument of 1 are both accepted, whereas 0 for the last argument was refused above.
        ASSERT_EQ(ZVK_InitialFaceEngine(nullptr, &h, mode, 0, 1), 0);
        EXPECT_EQ(ZVK_SetFaceOutPriority(h, 3), 0);
        EXPECT_EQ(ZVK_UninitialFaceEngine(nullptr, h), 0);
    }
    const pfzqFD_Version* v = Quillon_Face_Detection_GetVersion();
    EXPECT_EQ(v->major, 3);
    EXPECT_STREQ(v->version, "Quillon_FaceDetection_3.0.12021.60");
}

// Creation on a pool that runs out at every point releases what it took.
TEST(EngineCreate, OutOfMemoryOnAPool) {
    std::vector<uint8_t> block(16u << 20);
    MMemMgr pool = MMemMgrCreate(block.data(), uint32_t(block.size()));
    ASSERT_NE(pool, nullptr);
    ZVK_ENGINE h = nullptr;
    // Succeeding with 16 MiB shows that the failure further down comes from the smaller pool and
    // not from using a pool at all.
    ASSERT_EQ(ZVK_InitialFaceEngine(pool, &h, 8, 30, 10), 0);
    ASSERT_EQ(ZVK_UninitialFaceEngine(pool, h), 0);
    // The pool lives inside the vector's memory, so it is destroyed while the vector still exists.
    MMemMgrDestroy(pool);
    std::vector<uint8_t> small(1u << 20);
    pool = MMemMgrCreate(small.data(), uint32_t(small.size()));
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(ZVK_InitialFaceEngine(pool, &h, 8, 30, 10), 4);
    // The release above took h by value and left the old pointer in it, so null here means the
    // failed creation cleared it.
    EXPECT_EQ(h, nullptr);
    // Everything went back: the whole pool can be taken again.
    void* all = MMemAlloc(pool, uint32_t(small.size()) - 4096);
    EXPECT_NE(all, nullptr);
    MMemFree(pool, all);
    MMemMgrDestroy(pool);
}

}  // namespace
