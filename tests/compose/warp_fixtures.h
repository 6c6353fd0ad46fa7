// Alignment records for the warp and blend tests: node displacements in whole pixels laid
// out as the alignment leaves them (grids in 1/256 pixel, slopes as whole-pixel node
// differences), with the exact field they stand for.
#ifndef TAZENDO_TESTS_COMPOSE_WARP_FIXTURES_H
#define TAZENDO_TESTS_COMPOSE_WARP_FIXTURES_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/engine.h"

namespace tz_warp {

class Record {
public:
    // Nodes for a W x H frame; at(x, y) gives the displacement in pixels at a node's
    // position, rounded to whole pixels here.
    Record(int W, int H, const std::function<void(double x, double y, double* dx, double* dy)>& at) {
        cols_ = (W + 255) / 256 + 2;
        rows_ = (H + 255) / 256 + 2;
        const size_t n = size_t(cols_) * rows_;
        nx_.assign(n, 0);
        ny_.assign(n, 0);
        for (int r = 0; r < rows_; ++r)
            for (int c = 0; c < cols_; ++c) {
                double dx, dy;
                at(c * 256.0 - 128, r * 256.0 - 128, &dx, &dy);
                nx_[Index(c, r)] = static_cast<int32_t>(std::lround(dx));
                ny_[Index(c, r)] = static_cast<int32_t>(std::lround(dy));
            }
        grids_.assign(4 * n, 0);
        int32_t* g[4] = {&grids_[0], &grids_[n], &grids_[2 * n], &grids_[3 * n]};
        int maxX = INT32_MIN, maxY = INT32_MIN, minX = INT32_MAX, minY = INT32_MAX;
        for (int r = 0; r < rows_; ++r)
            for (int c = 0; c < cols_; ++c) {
                const size_t i = Index(c, r);
                g[0][i] = nx_[i] * 256;
                g[1][i] = ny_[i] * 256;
                if (c + 1 < cols_) {
                    g[2][i] = nx_[i + 1] - nx_[i];
                    g[3][i] = ny_[i + 1] - ny_[i];
                }
                maxX = std::max(maxX, nx_[i]);
                maxY = std::max(maxY, ny_[i]);
                minX = std::min(minX, nx_[i]);
                minY = std::min(minY, ny_[i]);
            }
        rec_.dxGrid = g[0];
        rec_.dyGrid = g[1];
        rec_.dxSlopeGrid = g[2];
        rec_.dySlopeGrid = g[3];
        rec_.cellShift = 8;
        rec_.fracBits = 12;
        rec_.halfCell = 128;
        rec_.halfCellMask = 127;
        rec_.gridCols = cols_;
        rec_.gridRows = rows_;
        auto up4 = [](int v) { return (v + 3) & ~3; };
        auto down4 = [](int v) { return v & ~3; };
        rec_.validRect = {up4(std::max(0, maxX)), up4(std::max(0, maxY)), down4(W + std::min(0, minX)),
                          down4(H + std::min(0, minY))};
    }
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;

    _tag_QTZD_BLOCKOFFSET* get() { return &rec_; }

    // The field in pixels at full-size (x, y): bilinear between the nodes around it.
    void Field(double x, double y, double* dx, double* dy) const {
        const int gx = std::clamp(static_cast<int>(std::floor((x + 128) / 256)), 0, cols_ - 2);
        const int gy = std::clamp(static_cast<int>(std::floor((y + 128) / 256)), 0, rows_ - 2);
        const double fx = (x + 128 - gx * 256.0) / 256, fy = (y + 128 - gy * 256.0) / 256;
        auto lerp = [&](const std::vector<int32_t>& v) {
            const double a = v[Index(gx, gy)] + fx * (v[Index(gx + 1, gy)] - v[Index(gx, gy)]);
            const double b = v[Index(gx, gy + 1)] + fx * (v[Index(gx + 1, gy + 1)] - v[Index(gx, gy + 1)]);
            return a + fy * (b - a);
        };
        *dx = lerp(nx_);
        *dy = lerp(ny_);
    }

private:
    size_t Index(int c, int r) const { return size_t(r) * cols_ + c; }
    int cols_, rows_;
    std::vector<int32_t> nx_, ny_, grids_;
    _tag_QTZD_BLOCKOFFSET rec_{};
};

// Displacement fields: none, a ramp with an offset, and a turn about the frame's centre.
inline auto ZeroField() {
    return [](double, double, double* dx, double* dy) { *dx = *dy = 0; };
}
inline auto RampField(double ox, double oy, double ax, double bx, double ay, double by) {
    return [=](double x, double y, double* dx, double* dy) {
        *dx = ox + ax * x + bx * y;
        *dy = oy + ay * x + by * y;
    };
}
// The frame's pixel for (x, y) lies at the turned position, so D = p - turned(p).
inline auto TurnField(int W, int H, double degrees, double ox = 0, double oy = 0) {
    const double a = degrees * 3.14159265358979323846 / 180, cx = W / 2.0, cy = H / 2.0;
    return [=](double x, double y, double* dx, double* dy) {
        const double u = x - cx, v = y - cy;
        *dx = x - (cx + std::cos(a) * u - std::sin(a) * v) + ox;
        *dy = y - (cy + std::sin(a) * u + std::cos(a) * v) + oy;
    };
}

}  // namespace tz_warp

#endif
