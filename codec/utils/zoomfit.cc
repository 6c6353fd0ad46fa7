// Zoom and fit size arithmetic, and raw pixel rows written as a Windows bitmap file.
#include <cstring>

#include "codec/codec.h"

namespace {

int32_t ZoomSide(int32_t v, double zoom) {
    // Adding one half before the truncating cast rounds non-negative sides to nearest: 5 at zoom
    // 0.5 gives 3.0, so 3. A NaN product fails the first comparison and comes out as INT32_MIN.
    const double z = static_cast<double>(v) * zoom + 0.5;
    // Truncation toward zero, kept inside the word.
    if (!(z > -2147483648.0)) return INT32_MIN;
    if (!(z < 2147483647.0)) return INT32_MAX;
    return static_cast<int32_t>(z);
}

// Stores the low byte first whatever the host byte order; bytes must not exceed 4, the width of v.
void PutLe(uint8_t* p, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

extern "C" {

void Label_rodudezuve_4_0_42_02162011(void) {}

int32_t MdUtilsCalcZoomSize(int32_t* width, int32_t* height, double zoom) {
    if (!width || !height) return 0;
    *width = ZoomSide(*width, zoom);
    *height = ZoomSide(*height, zoom);
    // A side that rounds to nothing is raised to 1, so a return of 0 can only mean a null pointer.
    if (*width < 1) *width = 1;
    if (*height < 1) *height = 1;
    return *height;
}

// Edges are scaled one by one, so rectangles sharing an edge still share it, but a width can
// differ from the zoomed width: 1..4 at 0.5 becomes 1..2.
int32_t MdUtilsCalcZoomRegion(__tag_rect* r, double zoom) {
    if (!r) return 0;
    r->left = ZoomSide(r->left, zoom);
    r->top = ZoomSide(r->top, zoom);
    r->right = ZoomSide(r->right, zoom);
    r->bottom = ZoomSide(r->bottom, zoom);
    return r->bottom;
}

MdResult MdUtilsCalcFitSize(int32_t bw, int32_t bh, int32_t* width, int32_t* height, double* scale, int32_t fitIn) {
    if (!width || !height) return MD_ERR_INVALID;
    const int64_t W = *width, H = *height;
    // A zero or negative side has no ratio to fit by.
    if (bw < 1 || bh < 1 || W < 1 || H < 1) return MD_ERR_INVALID;
    // A picture already inside the box keeps its size in both modes.
    if (bw >= W && bh >= H) {
        if (scale) *scale = 1.0;
        return MD_OK;
    }
    // Picture-to-box ratios with 10 fraction bits; 64-bit operands keep the shift from
    // overflowing.
    const int64_t rx = (W << 10) / bw, ry = (H << 10) / bh;
    // The larger ratio fits inside, the smaller covers the box. For 400x200 in 100x100, rx is 4096
    // and ry 2048: fitting in gives 100x50, fitting out 200x100.
    const bool byWidth = fitIn ? rx > ry : rx < ry;
    const int64_t ratio = byWidth ? rx : ry;
    // A picture side below 1/1024 of the box side truncates to a zero ratio: it is refused.
    if (ratio == 0) return MD_ERR_INVALID;
    int64_t w, h;
    double s;
    if (byWidth) {
        w = bw, h = (H << 10) / rx;
        if (h == 0) h = 1;
        s = static_cast<double>(h) / static_cast<double>(H);
    } else {
        h = bh, w = (W << 10) / ry;
        if (w == 0) w = 1;
        s = static_cast<double>(w) / static_cast<double>(W);
    }
    // Covering a tall box can enlarge the other side past 32 bits; the outputs are still untouched
    // here.
    if (w > INT32_MAX || h > INT32_MAX) return MD_ERR_INVALID;
    *width = static_cast<int32_t>(w);
    *height = static_cast<int32_t>(h);
    if (scale) *scale = s;
    return MD_OK;
}

MdResult MdUtilsCalcFitinSize(int32_t bw, int32_t bh, int32_t* width, int32_t* height, double* scale) {
    return MdUtilsCalcFitSize(bw, bh, width, height, scale, 1);
}

MdResult MdUtilsCalcFitoutSize(int32_t bw, int32_t bh, int32_t* width, int32_t* height, double* scale) {
    return MdUtilsCalcFitSize(bw, bh, width, height, scale, 0);
}

int32_t MdUtilsSaveAsBmp(const char* path, const uint8_t* pixels, uint32_t w, uint32_t h, uint32_t b) {
    if (!path || !pixels) return 0;
    // Rows are padded to whole 32-bit words: 3 pixels of 24 bits take 12 bytes. The caller's
    // pixels must already have this padding.
    const uint64_t data = ((uint64_t{w} * b + 31) >> 5) * 4 * uint64_t{h};
    uint32_t offset = 54;
    if (b == 16) offset = 70;
    else if (b == 8) offset = 1078;
    else if (b == 1) offset = 62;
    // The header's size field has 32 bits, so larger images are refused before the file is opened.
    if (data + offset > 0xFFFFFFFFu) return 0;
    MStream* s = MStreamOpenFromFileS(path, 2);
    if (!s) return 0;
    uint8_t head[54] = {'B', 'M'};
    PutLe(head + 2, static_cast<uint32_t>(data) + offset, 4);
    PutLe(head + 10, offset, 4);
    PutLe(head + 14, 40, 4);
    PutLe(head + 18, w, 4);
    // A positive height means bottom-up rows, so pixels must start with the lowest row.
    PutLe(head + 22, h, 4);
    PutLe(head + 26, 1, 2);
    PutLe(head + 28, b, 2);
    // Value 3 announces the channel masks written next, here 5-6-5.
    PutLe(head + 30, b == 16 ? 3 : 0, 4);
    MStreamWrite(s, head, sizeof head);
    if (b == 16) {
        uint8_t masks[16];
        PutLe(masks, 0xF800, 4), PutLe(masks + 4, 0x07E0, 4), PutLe(masks + 8, 0x001F, 4), PutLe(masks + 12, 0, 4);
        MStreamWrite(s, masks, sizeof masks);
    } else if (b == 8) {
        uint8_t grey[1024];
        for (uint32_t i = 0; i < 256; ++i) grey[4 * i] = grey[4 * i + 1] = grey[4 * i + 2] = static_cast<uint8_t>(i), grey[4 * i + 3] = 0;
        MStreamWrite(s, grey, sizeof grey);
    } else if (b == 1) {
        // The two colours the header leaves room for: black for 0, white for 1.
        const uint8_t two[8] = {0, 0, 0, 0, 255, 255, 255, 0};
        MStreamWrite(s, two, sizeof two);
    }
    MStreamWrite(s, pixels, static_cast<uint32_t>(data));
    MStreamClose(s);
    return 1;
}

}  // extern "C"
