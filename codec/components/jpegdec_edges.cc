/*
 * Repairs the last column and row of a decoded band by copying their inner neighbours over them,
 * in luma and, for the colours that need it, in both chroma planes. Columns are filled before
 * rows, so a copied chroma row can carry a column repaired just before it. The two chroma lambdas
 * drop a copy whose target lies outside the plane or whose source index is negative, which lets
 * the branches ask for more than a small band has.
 */
#include "codec/components/jpegdec_edges.h"

namespace tz_codec {
namespace {

int64_t CeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

bool ThreePlaneYuv(uint32_t c) { return c == 15 || c == 19 || c == 20 || c == 21; }
bool OddFixed(uint32_t c) { return c == 15 || c == 19 || c == 20; }

uint8_t* Row(uint8_t* plane, int32_t pitch, int64_t y) { return plane + y * pitch; }

void CopyColumn(uint8_t* plane, int32_t pitch, int64_t rows, int64_t to, int64_t from) {
    for (int64_t y = 0; y < rows; ++y) Row(plane, pitch, y)[to] = Row(plane, pitch, y)[from];
}

void CopyRow(uint8_t* plane, int32_t pitch, int64_t to, int64_t from, int64_t n) {
    uint8_t* d = Row(plane, pitch, to);
    const uint8_t* s = Row(plane, pitch, from);
    for (int64_t x = 0; x < n; ++x) d[x] = s[x];
}

}  // namespace

void FillEdges(const EdgeGeometry& g, uint8_t* const planes[3], const int32_t pitches[3]) {
    const int64_t w = g.width, h = g.height;
    if (w < 1 || h < 1 || !planes[0]) return;
    const bool chroma = planes[1] && planes[2] && g.colour != 29;
    // Rounded down, while cy below rounds up: with h = 5 and vDiv = 2 column copies cover chroma
    // rows 0 and 1, and the partly covered row 2 is left to chromaRow.
    const int64_t chromaWidth = CeilDiv(w, g.hDiv), chromaRows = h / g.vDiv;
    auto chromaColumn = [&](int64_t to, int64_t from) {
        // A column outside the chroma samples of the band is not touched.
        if (!chroma || to >= chromaWidth || from < 0) return;
        for (int i = 1; i < 3; ++i) CopyColumn(planes[i], pitches[i], chromaRows, to, from);
    };
    int64_t w2 = w;
    if (g.pastRight && w > 1) {
        CopyColumn(planes[0], pitches[0], h, w - 1, w - 2);
        const int64_t c = (w - 1) / g.hDiv;
        if (ThreePlaneYuv(g.colour) && c != 0) chromaColumn(c, c - 1);
        w2 = w - 1;
    } else if (w % 2 == 1 && w >= 2 && OddFixed(g.colour)) {
        chromaColumn(w / g.hDiv, w / g.hDiv - 1);
    } else if (w % 4 != 0 && w > 4 && g.colour == 42) {
        // For w = 7 and hDiv = 4 this asks for columns 1, 2 and 3 from column 0; chromaWidth is 2,
        // so just column 1 is written.
        for (int64_t k = 0; k < w % 4; ++k) chromaColumn(w / 4 + k, w / 4 - 1);
    }
    const int64_t cy = CeilDiv(h, g.vDiv), rowBytes = CeilDiv(w2, g.hDiv);
    auto chromaRow = [&](int64_t to, int64_t from) {
        if (!chroma || to >= cy || from < 0) return;
        for (int i = 1; i < 3; ++i) CopyRow(planes[i], pitches[i], to, from, rowBytes);
    };
    if (g.pastBottom && h > 1) {
        CopyRow(planes[0], pitches[0], h - 1, h - 2, w);
        if (ThreePlaneYuv(g.colour) && cy >= 2) chromaRow(cy - 1, cy - 2);
    } else if (h % 2 == 1 && OddFixed(g.colour)) {
        if (cy >= 2) chromaRow(cy - 1, cy - 2);
    } else if (h % 4 != 0 && g.colour == 43) {
        // At least 1, so that the source row k - 1 is never negative when h is below 4.
        const int64_t k = h / 4 > 1 ? h / 4 : 1;
        for (int64_t j = 0; j < h % 4; ++j) chromaRow(k + j, k - 1);
    } else if (w2 % 3 != 0 && g.colour == 0x50000820u && w2 / 3 >= 1) {
        chromaColumn(w2 / 3, w2 / 3 - 1);
    }
}

}  // namespace tz_codec
