// The committed portraits as grey pictures, with their faces read off by eye, turned by
// quarter turns, and edited: eyelids drawn over the eyes, the mouth flattened.
#ifndef TAZENDO_TESTS_SMILEBLINK_PORTRAIT_H
#define TAZENDO_TESTS_SMILEBLINK_PORTRAIT_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

namespace sbtest {

struct Grey {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    uint8_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    uint8_t& at(int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    // A grey (0x701) descriptor over the pixels.
    __tag_KETH_OFFSCREEN Descriptor();
};

struct Point {
    double x, y;
};

struct Portrait {
    std::string name;
    Grey picture;
    int32_t face[4];  // left, top, right, bottom (inclusive)
    Point eyes[2];
    double eyeWidth;
    Point mouth;
    double mouthWidth;
};

// The portraits of tests/data/smileblink/portraits.txt, decoded by djpeg; empty on failure.
std::vector<Portrait> LoadPortraits();

// Both eyes covered by an eyelid made from the skin around each, with a lash line.
void CloseEyes(Portrait* p);
// The mouth and the skin around it made one flat grey.
void FlattenMouth(Portrait* p);

// The picture turned so that the face has the given orientation code (1 upright, 2 top of
// the head to the left, 3 to the right, 4 upside down), with its face box.
Grey Turn(const Grey& g, int32_t orient);
void TurnBox(const int32_t* box, int width, int height, int32_t orient, int32_t* out);
// A box of the turned picture mapped back to the upright one.
void UnturnBox(const int32_t* box, int width, int height, int32_t orient, int32_t* out);

}  // namespace sbtest

#endif
