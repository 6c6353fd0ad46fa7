// Pictures for the detector tests: fixtures decoded by djpeg, turned and mirrored copies,
// and the detector's input descriptors laid over them.
#ifndef TAZENDO_TESTS_FACEDETECT_PICTURE_H
#define TAZENDO_TESTS_FACEDETECT_PICTURE_H

#include <cstdint>
#include <string>
#include <vector>

#include "facedetect/facedetect.h"

namespace fdtest {

struct Rgb {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;  // R, G, B
};

// Decodes a JPEG fixture with djpeg (libjpeg-turbo-progs); false when that fails.
bool LoadJpeg(const std::string& path, Rgb* out);

enum class Turn { kNone, kCcw90, kCw90, k180, kMirror };
Rgb Transform(const Rgb& p, Turn t);
__tag_rect TransformBox(const __tag_rect& b, int width, int height, Turn t);

// Planar or two-plane YUV (or packed BGR) buffers with a descriptor over them.
struct Image {
    std::vector<uint8_t> y, u, v, packed;
    __tag_KETH_OFFSCREEN desc{};
};
Image ToFormat(const Rgb& p, uint32_t format);

struct Face {
    __tag_rect rect;
    int32_t orientation, confidence, hits;
};
// One engine (mode 8, scale 30, 10 faces, as the product makes it) and one detection.
int32_t Detect(Image* img, std::vector<Face>* faces, int32_t mode = 8, int32_t scale = 30,
               int32_t maxFaces = 10);

double IoU(const __tag_rect& a, const __tag_rect& b);  // right and bottom inclusive

}  // namespace fdtest

#endif
