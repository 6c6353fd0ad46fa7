/*
 * Prepares test pictures by flattening a portrait's mouth in place and by turning pictures and
 * face boxes through quarter turns. Turn and TurnBox move pixels and box corners by the same
 * formulas, so a box keeps covering the same face, and UnturnBox takes it back. Boxes hold left,
 * top, right and bottom, with the last column and row included.
 */
#include "portrait.h"

#include <algorithm>

namespace sbtest {

namespace {

uint8_t Clamp(double v) { return uint8_t(std::max(0.0, std::min(255.0, v + 0.5))); }

}  // namespace

void FlattenMouth(Portrait* p) {
    Grey& g = p->picture;
    // The box reaches 0.9 mouth widths to each side and half a width up and down; clipping it to
    // the picture keeps the pixel accesses below in range.
    const double hw = 0.9 * p->mouthWidth, hh = 0.5 * p->mouthWidth;
    const int x0 = std::max(0, int(p->mouth.x - hw)), x1 = std::min(g.width - 1, int(p->mouth.x + hw));
    const int y0 = std::max(0, int(p->mouth.y - hh)), y1 = std::min(g.height - 1, int(p->mouth.y + hh));
    double sum = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) sum += g.at(x, y);
    const uint8_t flat = Clamp(sum / double((x1 - x0 + 1) * (y1 - y0 + 1)));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) g.at(x, y) = flat;
}

Grey Turn(const Grey& g, int32_t orient) {
    Grey o;
    const bool swap = orient == 2 || orient == 3;
    o.width = swap ? g.height : g.width;
    o.height = swap ? g.width : g.height;
    o.pixels.resize(g.pixels.size());
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) {
            int nx = x, ny = y;
            switch (orient) {
                case 2: nx = y, ny = g.width - 1 - x; break;   // turned left: the top goes left
                case 3: nx = g.height - 1 - y, ny = x; break;  // turned right
                case 4: nx = g.width - 1 - x, ny = g.height - 1 - y; break;
                default: break;
            }
            o.at(nx, ny) = g.at(x, y);
        }
    return o;
}

void TurnBox(const int32_t* b, int W, int H, int32_t orient, int32_t* o) {
    const int32_t l = b[0], t = b[1], r = b[2], d = b[3];
    switch (orient) {
        // With W 10, the box 1, 2, 3, 4 becomes 2, 6, 4, 8: the old right edge gives the new top,
        // so the edges stay in order.
        case 2: o[0] = t, o[1] = W - 1 - r, o[2] = d, o[3] = W - 1 - l; break;
        case 3: o[0] = H - 1 - d, o[1] = l, o[2] = H - 1 - t, o[3] = r; break;
        case 4: o[0] = W - 1 - r, o[1] = H - 1 - d, o[2] = W - 1 - l, o[3] = H - 1 - t; break;
        default: o[0] = l, o[1] = t, o[2] = r, o[3] = d; break;
    }
}

void UnturnBox(const int32_t* b, int W, int H, int32_t orient, int32_t* o) {
    const int32_t l = b[0], t = b[1], r = b[2], d = b[3];
    switch (orient) {
        case 2: o[0] = W - 1 - d, o[1] = l, o[2] = W - 1 - t, o[3] = r; break;
        case 3: o[0] = t, o[1] = H - 1 - r, o[2] = d, o[3] = H - 1 - l; break;
        // A half turn undoes itself, so code 4 can go through TurnBox with the same W and H, those
        // of the upright picture.
        default: TurnBox(b, W, H, orient, o); break;
    }
}

}  // namespace sbtest
