// The codec object's band buffer and the decoding of one band in the output colour.
#include <cstring>

#include "codec/objects/codec_internal.h"

namespace tz_codec {

// Sizes and fills the intermediate band that holds component pixels until they are converted for
// the caller. Without a converter, DecodeBand lets the component write straight into the caller's
// planes. With one, it sends the palette once, has PrepareBandBuffer set up the buffer, decodes
// into it and passes the result to the converter. Components that crop deliver a band in one call,
// others one line per call. The bandReady flag short-circuits the sizing, so code that changes the
// band size must clear it. BandLayoutOf is a separate calculation that touches no codec state.
MdResult BandLayoutOf(uint32_t colour, int64_t width, int64_t rows, BandLayout* out) {
    if (width < 1 || rows < 1) return MD_ERR_INVALID;
    // Rounds up to a multiple of 16: a width of 100 gives 112.
    const int64_t w16 = (width + 15) & ~int64_t{15};
    BandLayout l{};
    l.planes = 3;
    l.bytesPerPixel = 1;
    int64_t p0 = w16, p12 = 0, rows12 = 0;
    // Chroma rows round up: an odd number of rows still has its last chroma row.
    const int64_t half = (rows + 1) / 2, quarter = (rows + 3) / 4;
    l.hSub = 1, l.vSub = 1;
    switch (colour) {
    case 1: case 2:
        // 24-bit rows are padded to four bytes: 5 pixels need 15 bytes and get 16.
        p0 = ((width * 24 + 31) >> 5) * 4, l.planes = 1, l.bytesPerPixel = 3;
        break;
    case 29: p12 = w16 / 2, rows12 = half, l.planes = 1; break;  // chroma room kept, unused
    // For 100 by 5 pixels this gives a luma pitch of 112, a chroma pitch of 56 and 3 chroma rows.
    case 15: p12 = w16 / 2, rows12 = half, l.hSub = 2, l.vSub = 2; break;
    case 19: p12 = w16, rows12 = half, l.vSub = 2; break;
    case 20: p12 = w16 / 2, rows12 = rows, l.hSub = 2; break;
    case 21: p12 = w16, rows12 = rows; break;
    case 42: p12 = w16 / 4, rows12 = rows, l.hSub = 4; break;
    case 43: case 0x50000803u: p12 = w16, rows12 = quarter, l.vSub = 4; break;
    case 0x50000813u: p12 = w16 / 2, rows12 = quarter, l.hSub = 2, l.vSub = 4; break;
    // A third of the luma pitch, rounded up and then padded to 16 again: 112 gives 38, then 48.
    case 0x50000820u: p12 = ((w16 + 2) / 3 + 15) & ~int64_t{15}, rows12 = rows, l.hSub = 3; break;
    default: return MD_ERR_UNSUPPORTED;
    }
    const uint64_t b0 = static_cast<uint64_t>(p0) * static_cast<uint64_t>(rows);
    const uint64_t b12 = static_cast<uint64_t>(p12) * static_cast<uint64_t>(rows12);
    if (p0 > INT32_MAX || b0 + 2 * b12 > 0x7FFFFFFFu) return MD_ERR_NOMEM;
    l.pitch[0] = static_cast<int32_t>(p0);
    l.pitch[1] = l.pitch[2] = static_cast<int32_t>(p12);
    l.offset[0] = 0;
    l.offset[1] = b0;
    l.offset[2] = b0 + b12;
    // The planes lie back to back. Colour 15 at 100 by 5 has 560 luma bytes and 168 per chroma
    // plane, so the offsets are 0, 560 and 728 and the total is 896.
    l.bytes = b0 + 2 * b12;
    *out = l;
    return MD_OK;
}

MdResult PrepareBandBuffer(MCodec* c, int32_t lines) {
    // While the flag is set, a different `lines` value has no effect.
    if (c->bandReady) return MD_OK;
    c->outputPlanes = MUtilsGetColorSpacePanes(c->outputColour);
    c->componentPlanes = MUtilsGetColorSpacePanes(c->componentColour);
    std::memset(c->bandPitch, 0, sizeof c->bandPitch);
    uint32_t sizes[3] = {0, 0, 0};
    uint64_t needed = 0;
    uint32_t capability = 0;
    // The component counts as cropping only if it answers property 1 with exactly 4. A failed
    // query selects the line-by-line layout.
    const bool crops = OpsOf(c->component)->getProp(c->component, 1, &capability, 4) == MD_OK && capability == 4;
    if (c->isDecoder && crops) {
        __tag_rect r;
        MdResult e = ComponentGetRect(c, &r);
        if (e != MD_OK) return e;
        c->bandSize[0] = r.right - r.left;
        c->bandSize[1] = r.bottom - r.top;
        c->componentCrops = 1;
        // A cropping component dictates its own plane sizes and pitches, so nothing is computed
        // from the colour depth here.
        if ((e = ComponentGet(c, 0x1504, sizes, 12)) != MD_OK) return e;
        if ((e = ComponentGet(c, 0x1505, c->bandPitch, 12)) != MD_OK) return e;
        if (c->componentPlanes == 1) c->componentPlanes = 3;
        needed = uint64_t{sizes[0]} + sizes[1] + sizes[2];
    } else {
        // A size already stored, for example by reading property 0x1305, is kept. The component is
        // asked only when both values are zero.
        if (c->bandSize[0] == 0 && c->bandSize[1] == 0) {
            const MdResult e = ComponentGet(c, 0x1007, c->bandSize, 8);
            if (e != MD_OK) return e;
        }
        c->componentCrops = 0;
        if (c->bandSize[0] < 1 || lines < 1) return MD_ERR_INVALID;
        // Rows are padded to four bytes: 101 pixels of 8 bits take 104 bytes.
        const uint64_t pitch = ((uint64_t(c->bandSize[0]) * MdUtilsGetColorDepth(c->componentColour) + 31) >> 5) * 4;
        if (pitch > INT32_MAX) return MD_ERR_NOMEM;
        c->bandPitch[0] = static_cast<int32_t>(pitch);
        sizes[0] = 0;
        needed = pitch * static_cast<uint64_t>(lines);
    }
    if (needed > 0x7FFFFFFFu) return MD_ERR_NOMEM;
    // The buffer only grows here. A smaller band reuses the present block, with its old contents.
    if (needed > c->bandCapacity) {
        MMgrFree(c->memory, c->bandBuffer);
        c->bandBuffer = static_cast<uint8_t*>(MMgrAlloc(c->memory, static_cast<int32_t>(needed)));
        // Zeroed before the null check, so that a failed allocation does not leave a capacity that
        // describes the freed block.
        c->bandCapacity = 0;
        if (!c->bandBuffer) return MD_ERR_NOMEM;
        std::memset(c->bandBuffer, 0, static_cast<size_t>(needed));
        c->bandCapacity = static_cast<uint32_t>(needed);
        if (c->fileFormat == MD_FILE_ICO) {
            MMgrFree(c->memory, c->maskRow);
            // The mask has one bit per pixel in rows padded to four bytes: 48 pixels take 8 bytes.
            c->maskRowBytes = ((c->bandSize[0] + 31) >> 5) * 4;
            c->maskRow = static_cast<uint8_t*>(MMgrAlloc(c->memory, c->maskRowBytes));
            if (!c->maskRow) return MD_ERR_NOMEM;
        }
    }
    // For line-by-line components the sizes are zero, so both extra plane pointers equal
    // bandBuffer.
    c->bandPlane1 = c->bandBuffer + sizes[0];
    c->bandPlane2 = c->bandPlane1 + sizes[1];
    c->bandReady = 1;
    return MD_OK;
}

namespace {

int32_t Clamp255(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Chroma offsets indexed by the luma at the top-left of each chroma sample's block.
void ApplyOffsets(const MCodec* c, uint8_t* const planes[3], const int32_t pitches[3], int64_t width, int64_t lines) {
    // h and v are the luma columns and rows per chroma sample. Colours outside the four cases are
    // left unmodified.
    uint32_t h = 1, v = 1;
    switch (c->componentColour) {
    case 15: h = v = 2; break;
    case 19: v = 2; break;
    case 20: h = 2; break;
    case 21: break;
    default: return;
    }
    for (int64_t cy = 0; cy * v < lines; ++cy) {
        const uint8_t* luma = planes[0] + cy * v * pitches[0];
        uint8_t* u = planes[1] + cy * pitches[1];
        uint8_t* w = planes[2] + cy * pitches[2];
        // With h = 2 and v = 2, chroma sample (3, 2) is indexed by luma pixel (6, 4). An odd width
        // of 5 still handles three samples, the last one reading column 4.
        for (int64_t cx = 0; cx * h < width; ++cx) {
            const uint8_t y = luma[cx * h];
            // Each table has 256 entries, so any luma byte is a valid index. The sum is clamped:
            // 250 with an offset of 10 is stored as 255.
            if (c->uOffsetTable) u[cx] = static_cast<uint8_t>(Clamp255(u[cx] + c->uOffsetTable[y]));
            if (c->vOffsetTable) w[cx] = static_cast<uint8_t>(Clamp255(w[cx] + c->vOffsetTable[y]));
        }
    }
}

bool HasOffsets(const MCodec* c) { return c->uOffsetTable || c->vOffsetTable; }

}  // namespace

MdResult DecodeBand(MCodec* c, uint8_t* planes[3], int32_t pitches[3], int32_t* firstLine, int32_t* lineCount) {
    if (!c || !c->component) return MD_ERR_STATE;
    const MCodecComponentOps* ops = OpsOf(c->component);
    if (!c->converter) {
        const MdResult r = ops->scanlines(c->component, planes, pitches, firstLine, lineCount);
        if (r != MD_OK) return r;
        if (HasOffsets(c)) {
            // Starts empty, so if the query fails without writing to it, the width is 0 and no
            // offsets are applied.
            __tag_rect d{0, 0, 0, 0};
            ComponentGetRect(c, &d);
            ApplyOffsets(c, planes, pitches, d.right - d.left, *lineCount);
        }
        return MD_OK;
    }
    // Cleared when SetOutputColour drops the converter and when property 0x1305 is read, so a new
    // converter or frame gets its palette again. The frame's palette takes precedence over the
    // picture's.
    if (!c->paletteSent) {
        c->paletteSent = 1;
        if (c->framePalette) {
            MCC_SetbTransColorGif(c->converter, c->frameTransparent);
            if (c->frameTransparent) MCC_SetdwTransColorGif(c->converter, c->frameTransparentIndex);
            MCC_SetPalette(c->converter, c->framePalette, nullptr);
        } else if (c->picturePalette) {
            if (c->fileFormat == MD_FILE_GIF) {
                MCC_SetbTransColorGif(c->converter, c->frameTransparent);
                if (c->frameTransparent) MCC_SetdwTransColorGif(c->converter, c->frameTransparentIndex);
            }
            MCC_SetPalette(c->converter, c->picturePalette, nullptr);
        }
    }
    MdResult r = PrepareBandBuffer(c, 1);
    if (r != MD_OK) return r;
    uint8_t* band[3] = {c->bandBuffer, c->bandPlane1, c->bandPlane2};
    if (c->componentCrops) {
        r = ops->scanlines(c->component, band, c->bandPitch, firstLine, lineCount);
        if (r != MD_OK) return r;
        if (HasOffsets(c)) ApplyOffsets(c, band, c->bandPitch, c->bandSize[0], *lineCount);
        const __tag_rect all{0, 0, c->bandSize[0], c->bandSize[1]};
        r = MCC_Process(c->converter, planes, &all, pitches, 0, band, c->bandPitch);
        // Blocks above 32768 bytes are given back after the band and smaller ones are kept.
        // bandReady is cleared either way, so the next band asks the component for its rectangle
        // and sizes again.
        if (c->bandCapacity > 32768) {
            MMgrFree(c->memory, c->bandBuffer);
            c->bandBuffer = nullptr;
            c->bandCapacity = 0;
        }
        c->bandReady = 0;
        return r;
    }
    // Components that deliver one line at a time.
    const int32_t wanted = *lineCount;
    uint8_t* dst[3] = {planes[0], planes[1], planes[2]};
    int32_t done = 0;
    for (; done < wanted; ++done) {
        // Whatever the component leaves unwritten must read as zero, not as the previous line.
        std::memset(c->bandBuffer, 0, static_cast<size_t>(c->bandPitch[0]));
        int32_t first = 0, one = 1;
        r = ops->scanlines(c->component, band, c->bandPitch, &first, &one);
        if (r != MD_OK) break;
        if (c->transparencyInfo && first == 0 && ++c->passCount == 2) MCC_SetFillMode(c->converter, 1);
        // The band holds a single row, so the rectangle stays at row 0 and dst moves down by one
        // pitch instead.
        const __tag_rect line{0, 0, c->bandSize[0], 1};
        if (c->fileFormat == MD_FILE_ICO && c->outputColour == 37 && c->maskRow) {
            ComponentGet(c, 0x1602, c->maskRow, 4);
            uint8_t* mask[3] = {c->maskRow, nullptr, nullptr};
            int32_t maskPitch[3] = {c->maskRowBytes, 0, 0};
            r = MCC_Process_ICO(c->converter, dst, &line, pitches, 0, band, c->bandPitch, mask, maskPitch);
        } else {
            r = MCC_Process(c->converter, dst, &line, pitches, 0, band, c->bandPitch);
        }
        if (r != MD_OK) break;
        dst[0] += pitches[0];
        // After the loop this holds the number of the last line converted, not of the first.
        if (firstLine) *firstLine = first;
    }
    *lineCount = done;
    // After a failure *lineCount tells how many lines were completed before it.
    return r;
}

}  // namespace tz_codec
