// A group of the portraits composed here, turned by quarter turns: in mode 8 (all four
// families, as the product runs it) the detector finds every face that the turned family's
// own mode finds; dlib's detector, on the picture turned back, confirms the faces are there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dlib_teacher.h"
#include "facedetect/facedetect.h"
#include "platform/platform.h"
#include "smileblink/portrait.h"
#include "support/burst.h"
#include "support/support.h"

namespace {

struct Found {
    int32_t box[4];  // inclusive
    int32_t orient;
};

// One engine as the best-face engine makes it (10 MiB pool, scale 30, 10 faces).
std::vector<Found> Detect(const tz_scene::Picture& p, int32_t mode) {
    tz_scene::Image img = tz_scene::ToFormat(p, KETH_FORMAT_I420);
    std::vector<uint8_t> block(10u << 20);
    MMemMgr pool = MMemMgrCreate(block.data(), uint32_t(block.size()));
    std::vector<Found> out;
    ZVK_ENGINE h = nullptr;
    EXPECT_EQ(ZVK_InitialFaceEngine(pool, &h, mode, 30, 10), ZVK_OK);
    __tag_rect r[10];
    int32_t o[10], c[10], hits[10];
    ZVK_FACERES res{r, 0, o, c, hits};
    EXPECT_EQ(ZVK_StillImageFaceDetection(pool, h, &img.desc, &res, nullptr, 0, 0, 0), ZVK_OK);
    for (int32_t i = 0; i < res.count; ++i) out.push_back({{r[i].left, r[i].top, r[i].right, r[i].bottom}, o[i]});
    ZVK_UninitialFaceEngine(pool, h);
    MMemMgrDestroy(pool);
    return out;
}

tz_scene::Picture TurnPicture(const tz_scene::Picture& p, int32_t orient) {
    tz_scene::Picture o;
    std::vector<uint8_t>* dst[3] = {&o.y, &o.u, &o.v};
    const std::vector<uint8_t>* src[3] = {&p.y, &p.u, &p.v};
    for (int k = 0; k < 3; ++k) {
        const tz_scene::Grey t = sbtest::Turn(tz_scene::Grey{p.width, p.height, *src[k]}, orient);
        *dst[k] = t.pixels;
        o.width = t.width;
        o.height = t.height;
    }
    return o;
}

// A reported box on the true face: centre within a third of its side, side within 0.6-1.6.
bool OnFace(const int32_t* b, const int32_t* face) {
    const double s = face[2] - face[0] + 1, ds = b[2] - b[0] + 1;
    const double dx = (b[0] + b[2]) / 2.0 - (face[0] + face[2]) / 2.0, dy = (b[1] + b[3]) / 2.0 - (face[1] + face[3]) / 2.0;
    return std::abs(dx) < s / 3 && std::abs(dy) < s / 3 && ds > 0.6 * s && ds < 1.6 * s;
}

TEST(TurnedGroup, ModeEightFindsWhatTheFamilyModeFinds) {
    TZ_REQUIRE_PEERS("djpeg");
    tz_burst::Recipe recipe;
    recipe.width = 1600;
    recipe.height = 1200;
    recipe.frames = 1;
    tz_burst::Burst burst(recipe);
    ASSERT_TRUE(burst.ok());
    const tz_scene::Picture& up = burst.Picture(0);
    std::vector<std::vector<int32_t>> faces;
    for (int k = 0; k < burst.persons(); ++k) {
        const __tag_rect b = burst.Box(0, k);
        faces.push_back({b.left, b.top, b.right - 1, b.bottom - 1});
    }
    ASSERT_EQ(faces.size(), 4u);

    // The peer sees the four faces of the composition.
    const std::vector<dlib_teacher::Rect> seen = dlib_teacher::DetectFaces(up.y.data(), up.width, up.height, up.width);
    for (const auto& f : faces) {
        bool found = false;
        for (const auto& d : seen) {
            // dlib's boxes are smaller than ours: its centre on the face is enough.
            const double cx = (d.left + d.right) / 2, cy = (d.top + d.bottom) / 2;
            found = found || (cx > f[0] && cx < f[2] && cy > f[1] && cy < f[3]);
        }
        EXPECT_TRUE(found) << "dlib misses the face at " << f[0] << "," << f[1];
    }

    // Orientation code of the upright faces after the turn, and the mode of that family.
    const struct {
        int32_t orient, mode;
    } kTurns[] = {{2, 4}, {3, 5}, {4, 6}};
    for (const auto& t : kTurns) {
        SCOPED_TRACE("orientation " + std::to_string(t.orient));
        const tz_scene::Picture pic = TurnPicture(up, t.orient);
        const std::vector<Found> all = Detect(pic, 8), own = Detect(pic, t.mode);
        int ownFound = 0;
        for (const auto& f : faces) {
            int32_t box[4];
            sbtest::TurnBox(f.data(), up.width, up.height, t.orient, box);
            auto foundBy = [&](const std::vector<Found>& list) {
                for (const Found& d : list)
                    if (OnFace(d.box, box)) return true;
                return false;
            };
            if (!foundBy(own)) continue;
            ++ownFound;
            EXPECT_TRUE(foundBy(all)) << "mode " << t.mode << " finds the face at " << box[0] << "," << box[1]
                                      << ", mode 8 does not";
        }
        // The family's own mode is the reference: it must see most of the group.
        EXPECT_GE(ownFound, 3);
    }
}

}  // namespace
