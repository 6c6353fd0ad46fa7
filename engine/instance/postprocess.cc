/*
 * Scales and converts whole pictures between pixel formats, taking each side either as a bitmap or
 * as an offscreen descriptor. Descriptor arguments are first laid out as temporary bitmaps that
 * borrow the same pixel planes; the bitmap overload then checks both formats and hands the pair to
 * the post-processor. Results land directly in the caller's destination memory, so its planes must
 * exist before a conversion, for instance from the padding allocator at the end. Codes from the
 * calls below are passed up unchanged.
 */
#include <cstring>

#include "colorconv/colorconv.h"
#include "engine/instance/records.h"
#include "platform/platform.h"

// Not the same set as the descriptor pairs: 0x37004777 and 0x37005777 pass here but have no
// descriptor code, while 0x50000200 and 0x50000a11 have a code and are still refused with 3.
const uint32_t g_dwSpaceID[20] = {
    0x15000454u, 0x15001454u, 0x16000777u, 0x16001777u, 0x17000777u, 0x37000777u, 0x17001777u,
    0x37001777u, 0x37004777u, 0x37005777u, 0x50000000u, 0x50000811u, 0x50000801u, 0x50000810u,
    0x50000800u, 0x70000002u, 0x70000003u, 0x50000010u, 0x50000210u, 0x50000410u,
};

int32_t tz_instance::Convert(const __tag_MBITMAP* src, __tag_MBITMAP* dst, const MPPParams& params) {
    const MPPImageDesc srcDesc{SourceColorSpace(src->format), src->width, src->height, nullptr};
    const MPPImageDesc dstDesc{dst->format, dst->width, dst->height, nullptr};
    MPPHandle* handle = nullptr;
    int32_t r = MPPCreate(&dstDesc, &srcDesc, &params, &handle);
    if (r) return r;
    r = MPProcess(handle, dst->plane, nullptr, dst->pitch, src->plane, src->pitch);
    // Runs whether or not processing succeeded, so the handle is released on both paths while r
    // keeps the processing result.
    MPPDestroy(handle);
    return r;
}

CPostProcess::CPostProcess()
    : mResizeMethod(0), mAspectFlags(0), mPerfMode(0), mBlockMode(0), mDither(0), mUnused(0),
      mOrientation(0) {}

CPostProcess::~CPostProcess() = default;

int32_t CPostProcess::checkFormat(uint32_t format) {
    for (uint32_t f : g_dwSpaceID)
        if (f == format) return 0;
    return 3;
}

int32_t CPostProcess::DoPostProcess(__tag_MBITMAP* src, __tag_MBITMAP* dst) {
    if (!src || !dst) return 2;
    if (checkFormat(src->format) || checkFormat(dst->format)) return 3;
    MPPParams params;
    std::memset(&params, 0, sizeof params);
    params.resizeMethod = static_cast<uint32_t>(mResizeMethod);
    params.orientation = static_cast<uint32_t>(mOrientation);
    params.perfMode = static_cast<uint32_t>(mPerfMode);
    params.blockMode = static_cast<uint32_t>(mBlockMode);
    params.aspectFlags = static_cast<uint32_t>(mAspectFlags);
    params.dither = static_cast<uint32_t>(mDither);
    params.alpha = 255;
    return tz_instance::Convert(src, dst, params);
}

int32_t CPostProcess::DoPostProcess(__tag_KETH_OFFSCREEN* src, __tag_KETH_OFFSCREEN* dst) {
    if (!src || !dst) return 2;
    // These records hold copies of the plane pointers, not pixels; writing through d therefore
    // fills dst's own memory, and nothing needs freeing afterwards.
    __tag_MBITMAP s{}, d{};
    int32_t r = BuildMBITMAP(*src, &s);
    if (r) return r;
    if ((r = BuildMBITMAP(*dst, &d))) return r;
    return DoPostProcess(&s, &d);
}

int32_t CPostProcess::DoPostProcess(__tag_MBITMAP* src, __tag_KETH_OFFSCREEN* dst) {
    if (!dst) return 2;
    __tag_MBITMAP d{};
    int32_t r = BuildMBITMAP(*dst, &d);
    return r ? r : DoPostProcess(src, &d);
}

int32_t CPostProcess::DoPostProcess(__tag_KETH_OFFSCREEN* src, __tag_MBITMAP* dst) {
    if (!src) return 2;
    __tag_MBITMAP s{};
    int32_t r = BuildMBITMAP(*src, &s);
    return r ? r : DoPostProcess(&s, dst);
}

int32_t CPostProcess::BuildKETHOFFSCREEN(__tag_MBITMAP* b, __tag_KETH_OFFSCREEN& d) {
    if (!b) return 2;
    d.width = b->width;
    d.height = b->height;
    for (int i = 0; i < 3; ++i) d.pitch[i] = b->pitch[i];
    const uint32_t code = tz_instance::DescriptorCode(b->format);
    if (!code) return 3;
    d.format = code;
    d.plane[0] = b->plane[0];
    if (code == 0x802) {
        // Chroma is interleaved with the plane 2 sample first, so the descriptor's single chroma
        // pointer takes plane 2's address; plane 1 sits one byte higher.
        d.plane[1] = b->plane[2];
        d.plane[2] = nullptr;
    } else if (code == 0x801) {
        d.plane[1] = b->plane[1];
        d.plane[2] = b->plane[1] ? b->plane[1] + 1 : nullptr;
    } else {
        d.plane[1] = b->plane[1];
        d.plane[2] = b->plane[2];
    }
    return 0;
}

int32_t CPostProcess::BuildMBITMAP(__tag_KETH_OFFSCREEN& d, __tag_MBITMAP* b) {
    if (!b) return 2;
    b->width = d.width;
    b->height = d.height;
    for (int i = 0; i < 3; ++i) b->pitch[i] = d.pitch[i];
    const uint32_t format = tz_instance::NewColorOf(d.format);
    if (!format) return 3;
    b->format = format;
    b->plane[0] = d.plane[0];
    if (d.format == 0x802) {
        b->plane[2] = d.plane[1];
        // Rebuilds the second chroma pointer from the first; the null test keeps a missing chroma
        // plane from turning into address 1.
        b->plane[1] = d.plane[1] ? d.plane[1] + 1 : nullptr;
    } else if (d.format == 0x801) {
        b->plane[1] = d.plane[1];
        b->plane[2] = d.plane[1] ? d.plane[1] + 1 : nullptr;
    } else {
        b->plane[1] = d.plane[1];
        b->plane[2] = d.plane[2];
    }
    return 0;
}

int32_t CPostProcess::MBitmapAlloc(__tag_MBITMAP& b) {
    // Bits per pixel of plane 0, and of the chroma planes (0: none, -1: half of plane 0's).
    int32_t bits = 0, chroma = 0, d = 1;
    bool rgb = false;
    switch (b.format) {
    case 0x15000454u: case 0x15001454u: bits = 16; rgb = true; break;
    case 0x16000777u: case 0x16001777u: bits = 24; rgb = true; break;
    case 0x17000777u: case 0x17001777u: case 0x37000777u: case 0x37001777u:
    case 0x37004777u: case 0x37005777u: bits = 32; rgb = true; break;
    case 0x50000310u:
    case 0x50000000u: case 0x50000200u: case 0x50000400u: case 0x50000600u:
    case 0x50001000u: case 0x50001200u: case 0x50001400u: case 0x50001600u: bits = 24; break;
    case 0x50000010u: case 0x50000210u: case 0x50000410u: case 0x50000610u:
    case 0x50001010u: case 0x50001210u: case 0x50001410u: case 0x50001610u: bits = 16; break;
    case 0x50000800u: case 0x50001800u: bits = 8; chroma = 8; break;
    case 0x50000801u: case 0x50001801u: bits = 8; chroma = 8; d = 2; break;
    case 0x50000810u: case 0x50001810u: bits = 8; chroma = -1; break;
    case 0x50000811u: case 0x50000a11u: case 0x50001811u: case 0x50001a11u:
        bits = 8; chroma = -1; d = 2; break;
    case 0x70000002u: case 0x70000003u: case 0x70001002u: case 0x70001003u:
        bits = 8; chroma = 8; d = 2; break;
    default: return 3;
    }
    if (!tz_instance::UsableSize(b)) return 2;
    // Rounds a row up to whole 32-bit words: width 5 at 24 bits gives (120 + 31) / 32 = 4 words,
    // 16 bytes. The product is taken in 64 bits, and the size limit checked above keeps the result
    // within 32.
    auto wordPitch = [&](int32_t bpp) {
        return static_cast<int32_t>((int64_t{b.width} * bpp + 31) / 32 * 4);
    };
    tz_instance::Layout l{};
    l.pitch[0] = wordPitch(bits);
    // Half-width chroma takes half the padded luma pitch: width 10 gives 12 for luma and 6 for
    // chroma, enough for its 5 samples.
    l.pitch[1] = l.pitch[2] = chroma == 0 ? 0 : chroma < 0 ? wordPitch(8) >> 1 : wordPitch(8);
    // Rounding YUV rows to a multiple of 4 keeps the division by d exact: height 6 becomes 8 luma
    // rows and, with d = 2, 4 chroma rows.
    l.rows = rgb ? b.height : (int64_t{b.height} + 3) & ~int64_t{3};
    l.chromaRows = chroma ? l.rows / d : 0;
    return tz_instance::AllocPlanes(b, l);
}

int32_t CPostProcess::MBitmapFree(__tag_MBITMAP& b) { return MyBitmapFree(b); }
