// The blink engine's eye value against dlib's eye aspect ratio (EAR) on the portraits and on
// copies made here (enlarged, mirrored, darker, paler, blurred, noisy, turned): where dlib
// measures both eyes open the engine says open, and where lids drawn over the eyes shut
// them for dlib too, the engine mostly does not say open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "dlib_teacher.h"
#include "portrait.h"
#include "smileblink/smileblink.h"
#include "support/support.h"

namespace {

using sbtest::Grey;
using sbtest::Portrait;

const char kLandmarks[] = "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";

struct Copy {
    const char* name;
    double scale;
    bool mirror;
    double gamma, contrast, blurSigma, noiseSigma;
    int32_t orient;
};

// Each copy of each portrait, open and with lids.
const Copy kCopies[] = {
    {"plain", 1.0, false, 1.0, 1.0, 0.0, 0.0, 1},
    {"enlarged 2x", 2.0, false, 1.0, 1.0, 0.0, 0.0, 1},
    {"enlarged 3x, turned left", 3.0, false, 1.0, 1.0, 0.0, 0.0, 2},
    {"mirrored, turned right", 1.5, true, 1.0, 1.0, 0.0, 0.0, 3},
    {"darker, upside down", 2.0, false, 1.5, 1.0, 0.0, 0.0, 4},
    {"paler", 2.0, true, 0.7, 0.7, 0.0, 0.0, 1},
    {"blurred", 2.0, false, 1.0, 1.0, 1.2, 0.0, 1},
    {"noisy, turned left", 2.0, true, 1.0, 1.0, 0.0, 6.0, 2},
};

Grey Scale(const Grey& g, double s) {
    Grey o;
    o.width = int(std::lround(g.width * s));
    o.height = int(std::lround(g.height * s));
    o.pixels.resize(size_t(o.width) * size_t(o.height));
    for (int y = 0; y < o.height; ++y)
        for (int x = 0; x < o.width; ++x) {
            const double u = std::clamp((x + 0.5) / s - 0.5, 0.0, g.width - 1.0);
            const double v = std::clamp((y + 0.5) / s - 0.5, 0.0, g.height - 1.0);
            const int x0 = int(u), y0 = int(v), x1 = std::min(x0 + 1, g.width - 1), y1 = std::min(y0 + 1, g.height - 1);
            const double fx = u - x0, fy = v - y0;
            o.at(x, y) = uint8_t(std::lround((1 - fy) * ((1 - fx) * g.at(x0, y0) + fx * g.at(x1, y0)) +
                                             fy * ((1 - fx) * g.at(x0, y1) + fx * g.at(x1, y1))));
        }
    return o;
}

void Blur(Grey* g, double sigma) {
    const int r = int(std::ceil(3 * sigma));
    std::vector<double> k(size_t(2 * r + 1));
    double sum = 0;
    for (int i = -r; i <= r; ++i) sum += (k[size_t(i + r)] = std::exp(-i * i / (2 * sigma * sigma)));
    for (int pass = 0; pass < 2; ++pass) {
        const Grey src = *g;
        for (int y = 0; y < g->height; ++y)
            for (int x = 0; x < g->width; ++x) {
                double a = 0;
                for (int i = -r; i <= r; ++i) {
                    const int xx = pass ? x : std::clamp(x + i, 0, g->width - 1), yy = pass ? std::clamp(y + i, 0, g->height - 1) : y;
                    a += k[size_t(i + r)] * src.at(xx, yy);
                }
                g->at(x, y) = uint8_t(std::lround(a / sum));
            }
    }
}

// The portrait (open or with lids) made into the copy, upright, with its face box.
Grey MakeCopy(Portrait p, const Copy& c, bool lids, uint64_t seed, int32_t* box) {
    if (lids) sbtest::CloseEyes(&p);
    Grey g = Scale(p.picture, c.scale);
    box[0] = int32_t(std::lround(p.face[0] * c.scale));
    box[1] = int32_t(std::lround(p.face[1] * c.scale));
    box[2] = int32_t(std::lround((p.face[2] + 1) * c.scale)) - 1;
    box[3] = int32_t(std::lround((p.face[3] + 1) * c.scale)) - 1;
    if (c.mirror) {
        for (int y = 0; y < g.height; ++y) std::reverse(&g.at(0, y), &g.at(0, y) + g.width);
        const int32_t l = box[0];
        box[0] = g.width - 1 - box[2];
        box[2] = g.width - 1 - l;
    }
    tz_test::Rng rng(seed);
    for (uint8_t& v : g.pixels) {
        double x = 255.0 * std::pow(v / 255.0, c.gamma);
        x = 128 + (x - 128) * c.contrast;
        if (c.noiseSigma > 0) {
            // Sum of uniforms: near-Gaussian noise of the given deviation.
            double n = 0;
            for (int i = 0; i < 4; ++i) n += double(rng.Range(0, 1000)) / 1000.0 - 0.5;
            x += n * c.noiseSigma * std::sqrt(3.0);
        }
        v = uint8_t(std::clamp(std::lround(x), 0L, 255L));
    }
    if (c.blurSigma > 0) Blur(&g, c.blurSigma);
    return g;
}

// dlib's smaller EAR of the two eyes of the face in the box (-1 when dlib finds no face there).
double DlibEar(const Grey& g, const int32_t* box) {
    for (const auto& d : dlib_teacher::DetectFaces(g.pixels.data(), g.width, g.height, g.width, 1)) {
        const double cx = (d.left + d.right) / 2, cy = (d.top + d.bottom) / 2;
        if (cx < box[0] || cx > box[2] || cy < box[1] || cy > box[3]) continue;
        const auto pts = dlib_teacher::FindLandmarks(g.pixels.data(), g.width, g.height, g.width, d);
        if (pts.size() != 68) return -1;
        return std::min(dlib_teacher::EyeAspectRatio(pts, 0), dlib_teacher::EyeAspectRatio(pts, 1));
    }
    return -1;
}

TEST(EyeValue, AgainstDlibEyeAspectRatio) {
    TZ_REQUIRE_PEERS("djpeg", kLandmarks);
    const std::vector<Portrait> portraits = sbtest::LoadPortraits();
    ASSERT_EQ(portraits.size(), 2u);
    WEKU_ENGINE blink = nullptr;
    ASSERT_EQ(WEKU_InitBlinkEngine(nullptr, &blink), YOVRI_OK);
    int open = 0, openSaysOpen = 0, openUnanswered = 0, shut = 0, shutSaysOpen = 0, copies = 0;
    uint64_t seed = 1;
    for (const Portrait& p : portraits)
        for (const Copy& c : kCopies)
            for (bool lids : {false, true}) {
                SCOPED_TRACE(p.name + ", " + c.name + (lids ? ", lids" : ""));
                int32_t box[4];
                const Grey up = MakeCopy(p, c, lids, seed++, box);
                const double ear = DlibEar(up, box);
                ++copies;
                const Grey pic = sbtest::Turn(up, c.orient);
                int32_t turned[4];
                sbtest::TurnBox(box, up.width, up.height, c.orient, turned);
                __tag_KETH_OFFSCREEN d = const_cast<Grey&>(pic).Descriptor();
                const YOVRI_FACEINPUT in{turned, &c.orient, 1};
                WEKU_BLINKRESULT r{};
                ASSERT_EQ(WEKU_BlinkDetect(blink, &d, &in, &r, nullptr, nullptr), YOVRI_OK);
                const int32_t value = r.value[0];
                if (!lids && ear >= 0.25) {
                    ++open;
                    openSaysOpen += value == 1;
                    openUnanswered += value == -1;
                    EXPECT_NE(value, 0) << "closed, where dlib measures EAR " << ear;
                }
                // The drawn lids shut the eyes for the peer too (counted below).
                if (lids) {
                    if (ear >= 0 && ear < 0.25) {
                        ++shut;
                        shutSaysOpen += value == 1;
                    }
                }
            }
    EXPECT_EQ(WEKU_UninitBlinkEngine(blink), YOVRI_OK);
    // dlib sees both portraits' eyes open in nearly every copy, so the shares mean something.
    EXPECT_GE(open, copies / 2 - 2);
    EXPECT_GE(shut, copies / 2 - 2);
    EXPECT_GE(openSaysOpen * 10, open * 9) << openSaysOpen << " of " << open << " open copies get 1";
    EXPECT_LE(openUnanswered * 10, open) << openUnanswered << " of " << open << " open copies get -1";
    EXPECT_LE(shutSaysOpen * 3, shut) << shutSaysOpen << " of " << shut << " copies with lids get 1";
    std::printf("open: %d of %d get 1, %d get -1; with lids: %d of %d get 1\n", openSaysOpen, open, openUnanswered,
                shutSaysOpen, shut);
}

}  // namespace
