// Encoder set-up: component layout and geometry, quantisation tables from a quality with
// their reciprocal scales, the Huffman codes, the buffers of a new encoder, and the copies
// of another encoder's or a decoder's tables.
#include <cstring>

#include "jpeg/encoder.h"
#include "jpeg/tables.h"

namespace tz_jpeg {

namespace {

constexpr oqyJpgResult kInvalid = OQY_JPG_ERR_INVALID_ARG;
constexpr oqyJpgResult kUnsupported = OQY_JPG_ERR_UNSUPPORTED;

// Horizontal and vertical sampling factors of luma, then those shared by both chroma components.
// The grey row has chroma 0, which is not read because nc is 1 there.
struct Layout {
    uint8_t yh, yv, ch, cv;
};
// Y and chroma factors per sampling mode 0..4.
constexpr Layout kLayouts[5] = {{2, 2, 1, 1}, {2, 1, 1, 1}, {1, 2, 1, 1}, {1, 1, 1, 1},
                                {1, 1, 0, 0}};

// Rounds up for a >= 0 and b > 0: CeilDiv(17, 16) is 32 / 16 = 2, and 0 stays 0. The 64-bit
// operands keep a large side times its factor from overflowing.
inline int32_t CeilDiv(int64_t a, int64_t b) { return static_cast<int32_t>((a + b - 1) / b); }

// Fills the component records from the mode and doubledBlocks. With tables false the slots tq, td
// and ta are left alone, so a choice copied from another source survives a new layout.
oqyJpgResult LayOut(JpgEncoder* e, bool tables) {
    if (e->mode > 4) return kInvalid;
    Layout l = kLayouts[e->mode];
    // The doubled layouts keep the chroma ratio of their mode but cover more pixels per MCU. Mode
    // 1 normally has 2+1+1 = 4 blocks; {2, 2, 1, 2} gives 4+2+2 = 8, still with chroma halved
    // across only. Mode 3 goes from 3 blocks to 12 in the same way.
    if (e->doubledBlocks == 8 && e->mode == 1) l = {2, 2, 1, 2};
    if (e->doubledBlocks == 8 && e->mode == 2) l = {2, 2, 2, 1};
    if (e->doubledBlocks == 12 && e->mode == 3) l = {2, 2, 2, 2};
    for (int i = 0; i < e->nc; ++i) {
        JpgEncComponent& c = e->comp[i];
        c.id = static_cast<uint32_t>(i + 1);
        c.index = static_cast<uint32_t>(i);
        c.H = i == 0 ? l.yh : l.ch;
        c.V = i == 0 ? l.yv : l.cv;
        if (tables) c.tq = c.td = c.ta = i == 0 ? 0 : 1;
    }
    // Luma's factors serve as the maximum because no layout here gives chroma a larger one.
    e->hmax = l.yh;
    e->vmax = l.yv;
    // One MCU of each component for RGB input, pitch 8 H.
    if (e->rgbWork != nullptr) {
        // Regions are packed one after another. For 4:2:0 they start at 0, 256 and 320 and end at
        // 384. The offsets depend on the factors, so they are recomputed with each layout.
        uint32_t at = 0;
        for (int i = 0; i < e->nc; ++i) {
            e->region[i] = e->rgbWork + at;
            at += 64 * e->comp[i].H * e->comp[i].V;
        }
    }
    return OQY_JPG_OK;
}

// Swaps the table's rows and columns in place. The inner loop starts right of the diagonal, since
// visiting both halves would swap each pair back again.
void Transpose(uint16_t* q) {
    for (int r = 0; r < 8; ++r) {
        for (int c = r + 1; c < 8; ++c) {
            uint16_t t = q[r * 8 + c];
            q[r * 8 + c] = q[c * 8 + r];
            q[c * 8 + r] = t;
        }
    }
}

// A record is 17 count bytes followed by 256 symbols. The memset also zeroes built, which makes
// JpgEncMakeHuffCodes derive the codes for the new contents.
void CopyHuffRecord(JpgEncHuffTable* dst, const uint8_t* record) {
    std::memset(dst, 0, sizeof(*dst));
    std::memcpy(dst->bits, record, 17);
    dst->bits[0] = 0;
    std::memcpy(dst->symbols, record + 17, 256);
}

// Adds the counts of lengths 1 to 16; bits[0] is not a length. The sum may exceed 256 for a
// malformed table, so callers must bound it before indexing symbols.
uint32_t SymbolCount(const JpgEncHuffTable& t) {
    uint32_t n = 0;
    for (int i = 1; i <= 16; ++i) n += t.bits[i];
    return n;
}

// Tables taken from a decoder must describe a baseline file: 8-bit quantisers, DC
// categories 0..11 and Huffman tables 0 and 1 (a file of the extended process may use
// others, which SOF0 cannot carry).
oqyJpgResult CopyDecoderTables(JpgEncoder* e, const JpgDecoder* d, uint32_t huffmanMode) {
    for (int i = 0; i < e->nc; ++i) {
        const JpgComponent& dc = d->comp[i];
        JpgEncComponent& c = e->comp[i];
        // The copied tables only suit an identical layout. Doubled files pass because JpgEncInit
        // takes doubledBlocks from the decoder before LayOut runs.
        if (static_cast<int32_t>(c.H) != dc.H || static_cast<int32_t>(c.V) != dc.V) {
            return kUnsupported;
        }
        c.tq = dc.Tq & 3;
        const uint16_t* q = d->rawQuant + 64 * c.tq;
        for (int k = 0; k < 64; ++k) {
            if (q[k] > 255) return kUnsupported;
        }
    }
    // Each table is 64 entries of two bytes, hence 128. All four slots are copied, replacing the
    // default tables made earlier, while only those in use were checked above.
    for (int t = 0; t < 4; ++t) std::memcpy(e->quant[t].q, d->rawQuant + 64 * t, 128);
    // For these modes JpgEncInit fills Huffman slots 0 and 1 afterwards, so td and ta must keep
    // the 0 and 1 that LayOut gave them.
    if (huffmanMode == OQY_JPG_HUFF_STANDARD || huffmanMode == OQY_JPG_HUFF_CLIP) return OQY_JPG_OK;
    for (int t = 0; t < 4; ++t) {
        // The decoder keeps its four DC records first and the four AC records after them.
        CopyHuffRecord(&e->dcHuff[t], d->huffSpec + t * kHuffSpecBytes);
        CopyHuffRecord(&e->acHuff[t], d->huffSpec + (4 + t) * kHuffSpecBytes);
    }
    for (int i = 0; i < e->nc; ++i) {
        JpgEncComponent& c = e->comp[i];
        c.td = d->comp[i].Td;
        c.ta = d->comp[i].Ta;
        // Must precede the lookup below, which uses td as an index.
        if (c.td > 1 || c.ta > 1) return kUnsupported;
        const JpgEncHuffTable& h = e->dcHuff[c.td];
        uint32_t n = SymbolCount(h);
        // The k < 256 bound keeps the scan inside symbols when the counts add up to more;
        // JpgEncMakeHuffCodes later refuses such a table.
        for (uint32_t k = 0; k < n && k < 256; ++k) {
            if (h.symbols[k] > 11) return kUnsupported;
        }
    }
    return OQY_JPG_OK;
}

// Takes quantisers, quality and slot choices from s, and the Huffman tables too unless the mode
// replaces them.
void CopyEncoderTables(JpgEncoder* e, const JpgEncoder* s, uint32_t huffmanMode) {
    std::memcpy(e->quant, s->quant, 4 * sizeof(JpgEncQuantTable));
    e->quality = s->quality;
    for (int i = 0; i < e->nc; ++i) e->comp[i].tq = s->comp[i].tq;
    if (huffmanMode == OQY_JPG_HUFF_STANDARD || huffmanMode == OQY_JPG_HUFF_CLIP) return;
    std::memcpy(e->dcHuff, s->dcHuff, 4 * sizeof(JpgEncHuffTable));
    std::memcpy(e->acHuff, s->acHuff, 4 * sizeof(JpgEncHuffTable));
    // The code entries live in each encoder's own dcCodes and acCodes, which are still empty here.
    // A built flag carried over from s would make JpgEncMakeHuffCodes skip filling them.
    for (int t = 0; t < 4; ++t) e->dcHuff[t].built = e->acHuff[t].built = 0;
    for (int i = 0; i < e->nc; ++i) {
        e->comp[i].td = s->comp[i].td;
        e->comp[i].ta = s->comp[i].ta;
    }
}

// Returns at the first failure without freeing anything; JpgEncInit then calls JpgEncUninit, which
// releases whatever was obtained.
oqyJpgResult AllocBuffers(JpgEncoder* e, uint32_t bufferSize) {
    const JpgMemHooks& m = e->mem;
    e->comp = static_cast<JpgEncComponent*>(AllocZero(m, 3 * sizeof(JpgEncComponent)));
    if (e->comp == nullptr) return OQY_JPG_ERR_NO_MEMORY;
    if (e->layer == kLayerRgb) {
        // Must come before JpgEncSetCompInfo, because LayOut sets the region pointers only when
        // rgbWork exists.
        e->rgbWork = static_cast<uint8_t*>(AllocZero(m, kEncMaxBlocks * 64));
        if (e->rgbWork == nullptr) return OQY_JPG_ERR_NO_MEMORY;
    }
    oqyJpgResult rc = JpgEncSetCompInfo(e, e->width, e->height);
    if (rc != OQY_JPG_OK) return rc;
    e->bw = static_cast<JpgEncBitWriter*>(AllocZero(m, sizeof(JpgEncBitWriter)));
    if (e->bw == nullptr) return OQY_JPG_ERR_NO_MEMORY;
    e->bw->size = bufferSize;
    // The headroom takes what lands beyond size: JpgEncPutBits may store a byte and its stuffed
    // zero before it checks for space, and a partial byte sits at the write position.
    // JpgEncHufInit clears the memory, so a plain Alloc is enough.
    e->bw->buf = static_cast<uint8_t*>(Alloc(m, bufferSize + kEncHeadroom));
    // A DC table has 12 entries, one for each category 0..11, and an AC table has 256, one for
    // each symbol byte. The same strides appear in the loop below and in JpgEncCreateHuffTable.
    e->dcCodes = static_cast<JpgEncCodeEntry*>(AllocZero(m, 4 * 12 * sizeof(JpgEncCodeEntry)));
    e->acCodes = static_cast<JpgEncCodeEntry*>(AllocZero(m, 4 * 256 * sizeof(JpgEncCodeEntry)));
    e->coef = static_cast<int16_t*>(AllocZero(m, 64 * sizeof(int16_t)));
    e->edge = static_cast<uint8_t*>(AllocZero(m, 64));
    e->work = static_cast<int32_t*>(AllocZero(m, 64 * sizeof(int32_t)));
    e->scales = static_cast<JpgEncQuantScales*>(AllocZero(m, 4 * sizeof(JpgEncQuantScales)));
    e->dequant = static_cast<JpgEncDequantTable*>(AllocZero(m, 4 * sizeof(JpgEncDequantTable)));
    e->quant = static_cast<JpgEncQuantTable*>(AllocZero(m, 4 * sizeof(JpgEncQuantTable)));
    e->dcHuff = static_cast<JpgEncHuffTable*>(AllocZero(m, 4 * sizeof(JpgEncHuffTable)));
    e->acHuff = static_cast<JpgEncHuffTable*>(AllocZero(m, 4 * sizeof(JpgEncHuffTable)));
    // Checked before JpgEncHufInit, which writes through bw->buf.
    if (e->bw->buf == nullptr || e->dcCodes == nullptr || e->acCodes == nullptr ||
        e->coef == nullptr || e->edge == nullptr || e->work == nullptr || e->scales == nullptr ||
        e->dequant == nullptr || e->quant == nullptr || e->dcHuff == nullptr ||
        e->acHuff == nullptr) {
        return OQY_JPG_ERR_NO_MEMORY;
    }
    JpgEncHufInit(e->bw, e->stream, e->io);
    for (int t = 0; t < 4; ++t) {
        e->bw->dc[t] = e->dcCodes + 12 * t;
        e->bw->ac[t] = e->acCodes + 256 * t;
    }
    e->bw->se = 63;
    return OQY_JPG_OK;
}

}  // namespace

// Zero asks for the default size; any other request below the minimum is raised to it.
uint32_t JpgEncBufferSize(uint32_t requested) {
    if (requested == 0) return kEncDefaultBuffer;
    return requested < kEncMinBuffer ? kEncMinBuffer : requested;
}

// Resets the table slots to 0 for luma and 1 for chroma, so it has to run before tables are copied
// from a decoder or encoder.
oqyJpgResult JpgEncSetCompInfo(JpgEncoder* e, int32_t width, int32_t height) {
    oqyJpgResult rc = LayOut(e, true);
    if (rc != OQY_JPG_OK) return rc;
    JpgEncSetImageProp(e, width, height);
    return OQY_JPG_OK;
}

// For a layout change on a finished encoder: geometry and sampling are redone while the components
// keep their table slots.
oqyJpgResult JpgEncSetCompInfoWithoutQH(JpgEncoder* e, int32_t width, int32_t height) {
    oqyJpgResult rc = LayOut(e, false);
    if (rc != OQY_JPG_OK) return rc;
    JpgEncSetImageProp(e, width, height);
    return OQY_JPG_OK;
}

// Derives all geometry from the factors LayOut has set, and restarts the encoder at the first MCU.
// Calling it in the middle of an image loses the position.
void JpgEncSetImageProp(JpgEncoder* e, int32_t width, int32_t height) {
    e->width = width;
    e->height = height;
    int b = 0;
    for (int i = 0; i < e->nc; ++i) {
        JpgEncComponent& c = e->comp[i];
        // A component's size is the image size scaled by its factor and rounded up: width 17 with
        // H 1 and hmax 2 gives 9 samples.
        c.width = CeilDiv(static_cast<int64_t>(width) * c.H, e->hmax);
        c.lines = CeilDiv(static_cast<int64_t>(height) * c.V, e->vmax);
        for (uint32_t y = 0; y < c.V; ++y) {
            for (uint32_t x = 0; x < c.H; ++x) {
                // Lists the blocks in scan order with their sample offset inside the component's
                // part of the MCU. For 4:2:0, luma gives (0,0), (8,0), (0,8), (8,8), then each
                // chroma one (0,0), so b ends at 6.
                e->blocks[b++] = {static_cast<uint8_t>(i), static_cast<uint8_t>(8 * x),
                                  static_cast<uint8_t>(8 * y)};
            }
        }
    }
    e->blocksPerMcu = b;
    // Full counts round down and MCU counts round up, so they differ when the edge is partial:
    // width 100 with hmax 2 has 100 / 16 = 6 full columns and 7 MCUs per row.
    e->fullCols = width / (8 * e->hmax);
    e->fullRows = height / (8 * e->vmax);
    e->mcusPerRow = CeilDiv(width, 8 * e->hmax);
    e->mcuRows = CeilDiv(height, 8 * e->vmax);
    e->mcuCol = e->mcuRow = 0;
    e->linesDone = 0;
    e->bandsClosed = false;
}

// Rebuilds quantiser slots 0 and 1 from the standard tables. Values of q outside 1..100 act like
// the nearest end of the scale.
oqyJpgResult JpgSetQuality(JpgEncoder* e, int32_t q) {
    if (e == nullptr) return kInvalid;
    e->quality = q;
    // The percentage applied to the standard tables: quality 85 gives 30, 50 gives 100, 25 gives
    // 200. At 100 it is 0, and the clamp below then makes all entries 1.
    int32_t s = q >= 100 ? 0 : (q >= 50 ? 200 - 2 * q : (q >= 1 ? 5000 / q : 5000));
    // Chroma scaling stops at 240, which takes effect from quality 20 down: 5000 / 20 = 250
    // becomes 240, while 5000 / 21 = 238 passes.
    int32_t sc = s < 240 ? s : 240;
    for (int k = 0; k < 64; ++k) {
        int32_t y = (jpg_std_luminance_qt[k] * s + 50) / 100;
        int32_t c = (jpg_std_chrominance_qt[k] * sc + 50) / 100;
        // With scale 30 an entry of 16 becomes (480 + 50) / 100 = 5. The lower bound avoids a zero
        // divisor and the upper one keeps the value within the single byte that WriteDQT writes.
        e->quant[0].q[k] = static_cast<uint16_t>(y < 1 ? 1 : (y > 255 ? 255 : y));
        e->quant[1].q[k] = static_cast<uint16_t>(c < 1 ? 1 : (c > 255 ? 255 : c));
    }
    JpgEncCreateQuantScale(e);
    return OQY_JPG_OK;
}

// Must run after any change to quant or to a component's tq, since scales are derived from both.
// Components sharing a slot compute the same values again.
void JpgEncCreateQuantScale(JpgEncoder* e) {
    for (int i = 0; i < e->nc; ++i) {
        JpgEncComponent& c = e->comp[i];
        JpgEncQuantTable& t = e->quant[c.tq];
        uint16_t* s = e->scales[c.tq].v;
        for (int k = 0; k < 64; ++k) {
            // Limits the index to the 256 divisors that an 8-bit table can hold.
            uint32_t q = t.q[k] > 255 ? 255 : t.q[k];
            s[k] = static_cast<uint16_t>((jpg_aanscale_tbl[k] * uint32_t{jpg_invquant_tbl.v[q]}) >> 15);
            // The second 64 entries hold 16384, half of the 1 << 15 divided out above; for
            // divisors up to 1 they hold half the scale factor instead.
            s[64 + k] = static_cast<uint16_t>(q > 1 ? 16384 : jpg_aanscale_tbl[k] >> 1);
        }
        // Marks the slot so that the next full header writes it as a DQT segment.
        t.pending = 1;
        c.scales = s;
    }
}

// Multiplies each quantiser by the inverse transform's scale factors. A negative rsScale, as
// JpgEncInit sets it, means no such table has been chosen and nothing is built.
void JpgEncCreateDeQuantScale(JpgEncoder* e) {
    if (e->rsScale < 0) return;
    const int16_t* f = jpg_idct_scale_tbl[e->rsScale];
    for (int i = 0; i < e->nc; ++i) {
        JpgEncComponent& c = e->comp[i];
        const uint16_t* q = e->quant[c.tq].q;
        int32_t* d = e->dequant[c.tq].v;
        for (int k = 0; k < 64; ++k) d[k] = static_cast<int32_t>(q[k]) * f[k];
        c.dequant = d;
    }
}

// A quarter turn exchanges horizontal and vertical frequencies, so the tables are transposed to
// match. At 0 or 180 degrees each frequency keeps its direction. Transposing is its own inverse,
// so a second quarter-turn call restores the old tables.
oqyJpgResult JpgEncRotateDQT(JpgEncoder* e, uint32_t degrees) {
    if (degrees == 0 || degrees == 180) return OQY_JPG_OK;
    if (degrees != 90 && degrees != 270) return kInvalid;
    for (int t = 0; t < 4; ++t) Transpose(e->quant[t].q);
    JpgEncCreateQuantScale(e);
    JpgEncCreateDeQuantScale(e);
    return OQY_JPG_OK;
}

// Replaces a table and clears built, so codes must be made again afterwards. If the counts add up
// to 0 or to more than 256, the symbols stay zero; JpgEncMakeHuffCodes refuses the second case.
void JpgSetHuffTableData(JpgEncHuffTable* t, const uint8_t* bits, const uint8_t* symbols) {
    std::memset(t, 0, sizeof(*t));
    std::memcpy(t->bits, bits, 17);
    uint32_t n = SymbolCount(*t);
    if (n >= 1 && n <= 256) std::memcpy(t->symbols, symbols, n);
}

// Turns the counts into canonical codes indexed by symbol. A table already built is skipped, so
// chroma components sharing a slot cost nothing extra; built stays 0 on failure.
oqyJpgResult JpgEncMakeHuffCodes(JpgEncHuffTable* t, JpgEncCodeEntry* codes, uint32_t entries) {
    if (t->built != 0) return OQY_JPG_OK;
    uint8_t lengths[256];
    uint32_t n = 0;
    for (uint32_t len = 1; len <= 16; ++len) {
        for (uint32_t i = 0; i < t->bits[len]; ++i) {
            if (n >= 256) return kInvalid;
            lengths[n++] = static_cast<uint8_t>(len);
        }
    }
    // Length 0 marks a symbol without a code, and the duplicate test below relies on it.
    std::memset(codes, 0, entries * sizeof(JpgEncCodeEntry));
    uint32_t code = 0;
    uint32_t len = n > 0 ? lengths[0] : 0;
    uint16_t assigned[256];
    // Codes of one length are consecutive, and each step to the next length appends a zero bit.
    // Two codes of length 2 and one of length 3 come out as 00, 01, then 2 << 1 = 100.
    for (uint32_t k = 0; k < n;) {
        while (k < n && lengths[k] == len) assigned[k++] = static_cast<uint16_t>(code++);
        // More codes were handed out than len bits can express: three codes of length 1 leave code
        // at 3, above 2.
        if (code > (1u << len)) return kInvalid;
        code <<= 1;
        ++len;
    }
    for (uint32_t k = 0; k < n; ++k) {
        uint32_t sym = t->symbols[k];
        // A DC table holds categories 0..11 only.
        if (sym >= entries || codes[sym].length != 0) return kInvalid;
        codes[sym] = {lengths[k], assigned[k]};
    }
    t->built = 1;
    return OQY_JPG_OK;
}

// Builds only the tables some component refers to. The others keep built at 0, and the header
// therefore leaves them out.
oqyJpgResult JpgEncCreateHuffTable(JpgEncoder* e) {
    for (int i = 0; i < e->nc; ++i) {
        const JpgEncComponent& c = e->comp[i];
        oqyJpgResult rc = JpgEncMakeHuffCodes(&e->dcHuff[c.td & 3], e->dcCodes + 12 * (c.td & 3), 12);
        if (rc != OQY_JPG_OK) return rc;
        rc = JpgEncMakeHuffCodes(&e->acHuff[c.ta & 3], e->acCodes + 256 * (c.ta & 3), 256);
        if (rc != OQY_JPG_OK) return rc;
    }
    return OQY_JPG_OK;
}

// Fills slots 0 and 1 only and clears their built flags, so JpgEncCreateHuffTable has to follow.
void JpgEncSetStdHuffTables(JpgEncoder* e) {
    JpgSetHuffTableData(&e->dcHuff[0], jpg_std_dc_luminance.bits, jpg_std_dc_luminance.symbols);
    JpgSetHuffTableData(&e->acHuff[0], jpg_std_ac_luminance.bits, jpg_std_ac_luminance.symbols);
    JpgSetHuffTableData(&e->dcHuff[1], jpg_std_dc_chrominance.bits, jpg_std_dc_chrominance.symbols);
    JpgSetHuffTableData(&e->acHuff[1], jpg_std_ac_chrominance.bits, jpg_std_ac_chrominance.symbols);
}

// Only the AC tables differ from the standard set; the DC tables are the same.
void JpgEncSetClipHuffTables(JpgEncoder* e) {
    JpgSetHuffTableData(&e->dcHuff[0], jpg_std_dc_luminance.bits, jpg_std_dc_luminance.symbols);
    JpgSetHuffTableData(&e->acHuff[0], jpg_clip_ac_luminance.bits, jpg_clip_ac_luminance.symbols);
    JpgSetHuffTableData(&e->dcHuff[1], jpg_std_dc_chrominance.bits, jpg_std_dc_chrominance.symbols);
    JpgSetHuffTableData(&e->acHuff[1], jpg_clip_ac_chrominance.bits, jpg_clip_ac_chrominance.symbols);
}

oqyJpgResult JpgEncResizeHuffBuffer(JpgEncoder* e, uint32_t size) {
    // Once the header is written, resetting the writer would drop buffered bytes and restart the
    // flushed count that sofOffset relies on.
    if (size < 1 || size > kEncMaxBuffer || e->headerWritten) return kInvalid;
    size = JpgEncBufferSize(size);
    if (size == e->bw->size) return OQY_JPG_OK;
    // The new buffer is obtained before the old one is released, so a failed allocation leaves the
    // encoder usable.
    uint8_t* buf = static_cast<uint8_t*>(Alloc(e->mem, size + kEncHeadroom));
    if (buf == nullptr) return OQY_JPG_ERR_NO_MEMORY;
    Free(e->mem, e->bw->buf);
    e->bw->buf = buf;
    e->bw->size = size;
    JpgEncHufInit(e->bw, e->bw->stream, e->bw->io);
    return OQY_JPG_OK;
}

oqyJpgResult JpgEncSetQualityMode(JpgEncoder* e, uint32_t mode) {
    if (mode > 1) return kInvalid;
    e->qualityMode = mode;
    e->fdct = e->k.fdct[mode];
    return OQY_JPG_OK;
}

oqyJpgResult JpgEncSetSamplingMode(JpgEncoder* e, uint32_t mode) {
    if (mode > 4) return kInvalid;
    // The component records are fixed at creation; the input layout of a planar or packed
    // format fixes its sampling (the packed 4:2:2 ones allow 4:2:0 or 4:2:2).
    if ((mode == OQY_JPG_SAMPLING_GREY) != (e->nc == 1)) return kUnsupported;
    if (e->format >= 7 && e->format <= 10) {
        // The same limit JpgEncInit applies: a request above 1 silently becomes 1.
        mode = mode > 1 ? 1 : mode;
    } else if (e->layer == kLayerYCbCr && mode != e->mode) {
        return kUnsupported;
    }
    if (e->format == OQY_JPG_FORMAT_RGB565 && mode != 0) return kUnsupported;
    uint32_t oldMode = e->mode, oldDoubled = e->doubledBlocks;
    int32_t oldBlocks = e->blocksPerMcu;
    // A doubled layout belongs to the old mode, so a real change goes back to the plain factors;
    // asking for the current mode keeps it.
    if (mode != e->mode) e->doubledBlocks = 0;
    e->mode = mode;
    oqyJpgResult rc = JpgEncSetCompInfoWithoutQH(e, e->width, e->height);
    // A strip record holds the blocks of one MCU: its size must stay.
    if (rc == OQY_JPG_OK && e->trailer != nullptr && e->blocksPerMcu != oldBlocks) {
        rc = kUnsupported;
    }
    if (rc != OQY_JPG_OK) {
        // The old mode was accepted before, so laying it out again restores the factors, block
        // list and MCU counts.
        e->mode = oldMode;
        e->doubledBlocks = oldDoubled;
        JpgEncSetCompInfoWithoutQH(e, e->width, e->height);
    }
    return rc;
}

// Checks the request, allocates, sets default tables, overlays those of a decoder or encoder, then
// derives scales and codes. A decoder takes precedence if both sources are given. *out is set only
// on full success.
oqyJpgResult JpgEncInit(JpgEncoder** out, const oqyJpgEncoderCreateInfo* info,
                        JpgDecoder* fromDecoder, const JpgEncoder* fromEncoder,
                        uint32_t huffmanMode) {
    *out = nullptr;
    JpgMemHooks hooks;
    if (!JpgMemHooksInit(&hooks, info->alloc, info->free, info->memUserData)) {
        return OQY_JPG_ERR_NO_MEMORY;
    }
    auto* e = static_cast<JpgEncoder*>(AllocZero(hooks, sizeof(JpgEncoder)));
    if (e == nullptr) {
        JpgMemHooksRelease(&hooks);
        return OQY_JPG_ERR_NO_MEMORY;
    }
    // From here the encoder owns the hooks, and JpgEncUninit releases them on every later failure.
    e->mem = hooks;
    oqyJpgResult rc = OQY_JPG_OK;
    const uint32_t format = info->format;
    // Height 0 is accepted, unlike width 0; JpgEncWriteHeader then records the height as unknown.
    if (format >= OQY_JPG_FORMAT_COUNT || info->width < 1 || info->width > kEncMaxSide ||
        info->height < 0 || info->height > kEncMaxSide ||
        info->outputBufferSize > kEncMaxBuffer) {
        rc = kInvalid;
    }
    if (rc == OQY_JPG_OK) {
        e->stream = info->stream;
        e->io = info->streamIo;
        e->width = info->width;
        e->height = info->height;
        e->format = format;
        e->layer = jpg_layer_tbl[format];
        uint32_t mode = jpg_yuv_tbl[format];
        // Here the caller picks the sampling. A value above 4 is not caught at once but by LayOut,
        // during AllocBuffers.
        if (mode == kModeFromWord) mode = info->sampling;
        if (format >= 7 && format <= 10 && mode > 1) mode = 1;
        e->mode = mode;
        e->nc = mode == OQY_JPG_SAMPLING_GREY ? 1 : 3;
        e->headerAtCreate = info->writeHeaderAtCreate != 0;
        e->rsScale = -1;
        // Must be known before AllocBuffers lays out the components, since CopyDecoderTables
        // compares their factors with the decoder's.
        if (fromDecoder != nullptr && (fromDecoder->blocksPerMcu == 8 || fromDecoder->blocksPerMcu == 12)) {
            e->doubledBlocks = static_cast<uint32_t>(fromDecoder->blocksPerMcu);
        }
        if (fromEncoder != nullptr) e->doubledBlocks = fromEncoder->doubledBlocks;
        JpgKernelsInit(&e->k);
        e->fdct = e->k.fdct[0];
        // RGB565 is converted for 4:2:0 only.
        if (format == OQY_JPG_FORMAT_RGB565 && mode != 0) rc = kUnsupported;
    }
    if (rc == OQY_JPG_OK) rc = AllocBuffers(e, JpgEncBufferSize(info->outputBufferSize));
    if (rc == OQY_JPG_OK) {
        e->quality = 85;
        // Gives a valid base for an encoder made from scratch; a source's tables then overwrite
        // it.
        JpgSetQuality(e, 85);
        if (fromDecoder != nullptr) {
            rc = CopyDecoderTables(e, fromDecoder, huffmanMode);
            e->bw->rstInterval = fromDecoder->restartInterval;
        } else if (fromEncoder != nullptr) {
            CopyEncoderTables(e, fromEncoder, huffmanMode);
            JpgEncSetQualityMode(e, fromEncoder->qualityMode);
            e->bw->rstInterval = fromEncoder->bw->rstInterval;
            e->source = fromEncoder->source;
        }
    }
    if (rc == OQY_JPG_OK) {
        // Repeated after the copy because both the quantisers and the tq slots may have changed
        // since JpgSetQuality.
        JpgEncCreateQuantScale(e);
        bool derived = fromDecoder != nullptr || fromEncoder != nullptr;
        // A derived encoder with any other mode matches neither branch and keeps the Huffman
        // tables it copied.
        if (derived && huffmanMode == OQY_JPG_HUFF_CLIP) {
            JpgEncSetClipHuffTables(e);
        } else if (!derived || huffmanMode == OQY_JPG_HUFF_STANDARD) {
            JpgEncSetStdHuffTables(e);
        }
        rc = JpgEncCreateHuffTable(e);
        e->bw->rstCountdown = static_cast<int32_t>(e->bw->rstInterval);
    }
    if (rc == OQY_JPG_OK && e->headerAtCreate) {
        // Sends the header to the stream at once. A short write here stays recorded in bw->failed,
        // which JpgEncEndStream reports.
        JpgEncWriteHeader(e);
        JpgHufFlush(e->bw);
    }
    if (rc != OQY_JPG_OK) {
        JpgEncUninit(e);
        return rc;
    }
    *out = e;
    return OQY_JPG_OK;
}

// Also handles a partly built encoder, because the structure starts zeroed. The hooks are copied
// out first, as the structure holding them is itself freed through them.
void JpgEncUninit(JpgEncoder* e) {
    JpgMemHooks hooks = e->mem;
    Free(hooks, e->rgbWork);
    Free(hooks, e->comp);
    // bw may be missing after an early allocation failure, and its buffer has to go before bw
    // itself.
    if (e->bw != nullptr) Free(hooks, e->bw->buf);
    Free(hooks, e->dcCodes);
    Free(hooks, e->acCodes);
    Free(hooks, e->bw);
    JpgEncFreeIndex(e);
    Free(hooks, e->coef);
    Free(hooks, e->edge);
    Free(hooks, e->work);
    Free(hooks, e->scales);
    Free(hooks, e->dequant);
    Free(hooks, e->quant);
    Free(hooks, e->dcHuff);
    Free(hooks, e->acHuff);
    Free(hooks, e->trailer);
    Free(hooks, e->trailerCopy);
    Free(hooks, e);
    JpgMemHooksRelease(&hooks);
}

}  // namespace tz_jpeg
