// The encoder's MCU pipeline: band input set-up, the band driver, the MCU routines of each
// layer (samples, RGB converted per MCU, prepared coefficients, a decoder's coefficients),
// edge padding, the reduced-size copy, and the layer drivers of oqyJpgEncoderWriteMCUs.
#include <cstddef>
#include <cstring>

#include "jpeg/encoder.h"
#include "jpeg/tables.h"

namespace tz_jpeg {

namespace {

// Codes MCUs from four kinds of source through one path: each MCU routine handles a due restart,
// gets a block into e->coef and hands it to CodeBlock. JpgEncImage drives whole bands set up by
// JpgEncSetBandInput, while JpgEncDataLayer and JpgEncStreamLayer code a requested count of MCUs.
// Two positions run side by side: mcuCol and mcuRow give the place in the picture and decide about
// edges, whereas col and row address the caller's data. The drivers record the index entry before
// an MCU and advance the position only after it succeeded.
inline bool ChromaRowsHalved(uint32_t format) {
    return format == 1 || format == 3 || (format >= 11 && format <= 14) || format == 21 ||
           format == 22;
}

inline void RestartStep(JpgEncoder* e) {
    JpgEncBitWriter* w = e->bw;
    if (w->rstInterval == 0) return;
    // The decrement below counts the MCU about to be coded, so JpgEncRestart has to leave a
    // non-zero countdown behind.
    if (w->rstCountdown == 0) JpgEncRestart(e);
    --w->rstCountdown;
}

// The block coder writes without bounds checks: room for a worst-case block first.
inline oqyJpgResult CodeBlock(JpgEncoder* e, JpgEncComponent* c, const int16_t* block) {
    JpgEncBitWriter* w = e->bw;
    // freeCount leaves out the headroom at the buffer's end, so it is added before the comparison
    // with the worst case.
    if (w->freeCount + static_cast<int32_t>(kEncHeadroom) < kEncWorstBlock) {
        oqyJpgResult rc = JpgHufFlush(w);
        if (rc != OQY_JPG_OK) return rc;
    }
    oqyJpgResult rc = e->k.encBlock(w, block, c);
    if (rc != OQY_JPG_OK) return rc;
    // Has to follow encBlock: the record takes the writer's bit position as the end of the first
    // MCU so far. Once that MCU's blocks are all stored the call returns without effect.
    if (e->trailer != nullptr && e->attacher != 0) JpgEncMarkFisrtMCU(e, block);
    return OQY_JPG_OK;
}

inline bool Rebuilding(const JpgEncoder* e) { return e->rsScale >= 0 && e->rsPlanesSet; }

// The reduced-size copy of a coded block, at its place in the band's output.
inline void Rebuild(JpgEncoder* e, JpgEncComponent* c, uint32_t step, int32_t x, int32_t y) {
    // Runs right after CodeBlock, while e->coef still holds this block. Positions shrink with the
    // scale: at k = 1 a block at (8, 8) goes to sample 4 of row 4. A rowSkip of 1 doubles the
    // pitch, as each rebuilt row takes two lines.
    const int k = e->rsScale;
    int32_t pitch = c->rsPitch * (1 << c->rowSkip);
    uint8_t* out = c->rsOut + static_cast<ptrdiff_t>(step) * (x >> k) +
                   static_cast<ptrdiff_t>(pitch) * (y >> k);
    e->k.idct[k](out, e->coef, step, pitch, c->dequant, c->rowSkip, c->lastIndex, e->work);
}

// Copies a block that crosses the picture's edge into the 8x8 sample block, repeating the
// last column and row inside; blocks wholly outside are flat mid-grey.
void PadBlock(uint8_t* dst, const uint8_t* src, uint32_t step, int32_t pitch, int32_t cols,
              int32_t rows, uint32_t mode) {
    if (mode == 4) {
        std::memset(dst, 128, 64);
        return;
    }
    // cols and rows count to the picture's edge and may exceed 8 in the direction that is not cut,
    // so only the direction named by the mode uses them. A cut direction needs at least one valid
    // sample.
    int32_t nc = (mode == 1 || mode == 3) ? cols : 8;
    int32_t nr = (mode == 2 || mode == 3) ? rows : 8;
    for (int32_t y = 0; y < nr; ++y) {
        const uint8_t* s = src + static_cast<ptrdiff_t>(y) * pitch;
        uint8_t* d = dst + 8 * y;
        for (int32_t x = 0; x < nc; ++x) d[x] = s[static_cast<ptrdiff_t>(x) * step];
        for (int32_t x = nc; x < 8; ++x) d[x] = d[nc - 1];
    }
    // Copies a row already completed to the right, so the corner is filled as well.
    for (int32_t y = nr; y < 8; ++y) std::memcpy(dst + 8 * y, dst + 8 * (nr - 1), 8);
}

// The edge cases follow the MCU's place in the picture (the encoder's position); the
// samples are addressed from the (col, row) the caller's data starts at.
oqyJpgResult YCbCrLastMCU(JpgEncoder* e, int32_t col, int32_t row, bool rebuild) {
    for (int i = 0; i < e->blocksPerMcu; ++i) {
        const JpgEncBlockRef& b = e->blocks[i];
        JpgEncComponent* c = &e->comp[b.comp];
        // At least one column and one line, so that the first block always has a sample to repeat.
        const int32_t W = c->width > 1 ? c->width : 1;
        const int32_t L = c->lines > 1 ? c->lines : 1;
        const int32_t gx = b.x + e->mcuCol * 8 * static_cast<int32_t>(c->H);
        const int32_t gy = b.y + e->mcuRow * 8 * static_cast<int32_t>(c->V);
        // For each direction 0 is inside, 1 at the edge and 2 outside. With W = 20, blocks at 0
        // and 8 give 0, 16 gives 1 with 4 valid columns, and 24 gives 2. A block ending exactly on
        // the edge also counts as 1 and is copied with all 8 columns.
        int h = gx + 8 < W ? 0 : (gx < W ? 1 : 2);
        int v = gy + 8 < L ? 0 : (gy < L ? 1 : 2);
        uint32_t mode = jpg_mcumode_tbl[h + 3 * v];
        const int32_t x = b.x + col * 8 * static_cast<int32_t>(c->H);
        const int32_t y = b.y + row * 8 * static_cast<int32_t>(c->V);
        const uint32_t step = jpg_yccrun_tbl[e->format][c->index];
        const uint8_t* src = c->samples + static_cast<ptrdiff_t>(step) * x +
                             static_cast<ptrdiff_t>(c->pitch) * y;
        if (mode == 0) {
            e->fdct(e->coef, src, step, c->pitch, c->scales);
        } else {
            // The transform reads 8 x 8 samples, which could lie beyond the caller's data, so it
            // gets the padded copy with step 1 and pitch 8.
            PadBlock(e->edge, src, step, c->pitch, W - gx, L - gy, mode);
            e->fdct(e->coef, e->edge, 1, 8, c->scales);
        }
        oqyJpgResult rc = CodeBlock(e, c, e->coef);
        if (rc != OQY_JPG_OK) return rc;
        // Blocks outside the picture are rebuilt too, so the output planes have to span whole
        // MCUs.
        if (rebuild) Rebuild(e, c, step, x, y);
    }
    return OQY_JPG_OK;
}

oqyJpgResult YCbCrMCU(JpgEncoder* e, int32_t col, int32_t row, bool rebuild) {
    // Done here for both paths, so YCbCrLastMCU must not count the MCU again.
    RestartStep(e);
    if (e->mcuCol >= e->fullCols || e->mcuRow >= e->fullRows) {
        return YCbCrLastMCU(e, col, row, rebuild);
    }
    const uint8_t* steps = jpg_yccrun_tbl[e->format];
    for (int i = 0; i < e->blocksPerMcu; ++i) {
        const JpgEncBlockRef& b = e->blocks[i];
        JpgEncComponent* c = &e->comp[b.comp];
        const int32_t x = b.x + col * 8 * static_cast<int32_t>(c->H);
        const int32_t y = b.y + row * 8 * static_cast<int32_t>(c->V);
        const uint32_t step = steps[c->index];
        const uint8_t* src = c->samples + static_cast<ptrdiff_t>(step) * x +
                             static_cast<ptrdiff_t>(c->pitch) * y;
        e->fdct(e->coef, src, step, c->pitch, c->scales);
        oqyJpgResult rc = CodeBlock(e, c, e->coef);
        if (rc != OQY_JPG_OK) return rc;
        if (rebuild) Rebuild(e, c, step, x, y);
    }
    return OQY_JPG_OK;
}

oqyJpgResult RgbMCU(JpgEncoder* e, int32_t col, int32_t row) {
    JpgEncRGB2YCbCr(e, col, row);
    // The region holds just this MCU, hence (0, 0); the edge tests still use the encoder's
    // position. Nothing is rebuilt for RGB input.
    return YCbCrMCU(e, 0, 0, false);
}

// Prepared quantised blocks: the MCU's blocks one after another, rows of MCUs `pitch`
// coefficients apart.
oqyJpgResult CoefMCU(JpgEncoder* e, int32_t col, int32_t row) {
    RestartStep(e);
    const JpgEncComponent& c0 = e->comp[0];
    // The samples pointer counts bytes and the pitch counts coefficients, hence the factor 2. An
    // MCU of 6 blocks takes 768 bytes.
    const uint8_t* base = c0.samples + 2 * (static_cast<ptrdiff_t>(col) * e->blocksPerMcu * 64 +
                                            static_cast<ptrdiff_t>(c0.pitch) * row);
    for (int i = 0; i < e->blocksPerMcu; ++i) {
        std::memcpy(e->coef, base + 128 * static_cast<ptrdiff_t>(i), 128);
        oqyJpgResult rc = CodeBlock(e, &e->comp[e->blocks[i].comp], e->coef);
        if (rc != OQY_JPG_OK) return rc;
    }
    return OQY_JPG_OK;
}

// Transcoding: the source decoder's blocks, coded again.
oqyJpgResult StreamMCU(JpgEncoder* e) {
    RestartStep(e);
    JpgDecoder* d = e->source;
    JpgReader* r = &d->reader;
    // The source's restart markers are consumed by its own count, independent of the interval the
    // encoder writes with.
    if (r->restartInterval != 0) {
        if (r->mcusToRestart == 0) {
            oqyJpgResult rc = JpgDecRestart(d);
            if (rc != OQY_JPG_OK) return rc;
        }
        --r->mcusToRestart;
    }
    const JpgScanGeometry& g = d->seq;
    for (int i = 0; i < e->blocksPerMcu; ++i) {
        // Cleared for each block so that no coefficient of the previous one carries over.
        std::memset(e->coef, 0, 64 * sizeof(int16_t));
        // Block i of the decoder is block i of the encoder; JpgEncStreamLayer checks the layouts
        // before this relies on it.
        oqyJpgResult rc = d->k.decBlock(r, e->coef, g.comps[g.blocks[i].comp], 0);
        if (rc != OQY_JPG_OK) return rc;
        rc = CodeBlock(e, &e->comp[e->blocks[i].comp], e->coef);
        if (rc != OQY_JPG_OK) return rc;
    }
    return OQY_JPG_OK;
}

inline void AdvanceMcu(JpgEncoder* e) {
    if (++e->mcuCol >= e->mcusPerRow) {
        e->mcuCol = 0;
        ++e->mcuRow;
    }
}

// Geometry of the rows that the height reached so far gives (unknown heights grow).
void SetRows(JpgEncoder* e) {
    // Whole MCU rows round down and all MCU rows round up: height 100 with vmax 2 gives 6 and 7.
    // Component lines round up as well, so height 101 gives 51 chroma lines at V = 1.
    e->fullRows = e->height / (8 * e->vmax);
    e->mcuRows = (e->height + 8 * e->vmax - 1) / (8 * e->vmax);
    for (int i = 0; i < e->nc; ++i) {
        JpgEncComponent& c = e->comp[i];
        c.lines = static_cast<int32_t>((static_cast<int64_t>(e->height) * c.V + e->vmax - 1) / e->vmax);
    }
}

// Points every component of RGB input at its work region.
void UseRegions(JpgEncoder* e) {
    for (int i = 0; i < e->nc; ++i) {
        e->comp[i].samples = e->region[i];
        // Regions are packed without gaps, with the same row length that JpgEncRGB2YCbCr writes.
        e->comp[i].pitch = 8 * static_cast<int32_t>(e->comp[i].H);
    }
}

}  // namespace

oqyJpgResult JpgEncSetBandInput(JpgEncoder* e, uint8_t* const* planes, const int32_t* pitches,
                                int32_t first) {
    const uint32_t f = e->format;
    const ptrdiff_t line = first;
    auto need = [&](int n) {
        for (int i = 0; i < n; ++i) {
            if (planes[i] == nullptr) return false;
        }
        return true;
    };
    // Only the packed formats set rowSkip, so a value left from an earlier band is cleared first.
    for (int i = 0; i < e->nc; ++i) e->comp[i].rowSkip = 0;
    if (e->layer == kLayerYCbCr && f != OQY_JPG_FORMAT_YUV_OTHER && (f <= 4 || f == 21 || f == 22)) {
        if (!need(e->nc)) return OQY_JPG_ERR_INVALID_ARG;
        e->comp[0].samples = planes[0] + pitches[0] * line;
        e->comp[0].pitch = pitches[0];
        for (int i = 1; i < e->nc; ++i) {
            ptrdiff_t at = ChromaRowsHalved(f) ? line / 2 : line;
            e->comp[i].samples = planes[i] + pitches[i] * at;
            e->comp[i].pitch = pitches[i];
        }
        return OQY_JPG_OK;
    }
    if (f >= 7 && f <= 15) {
        if (!need(1)) return OQY_JPG_ERR_INVALID_ARG;
        const uint8_t* base = planes[0] + pitches[0] * line;
        // Chroma is read from every second line, either because the format stores it that way or
        // because 4:2:2 rows are dropped for 4:2:0.
        const bool skipRows = (f >= 11 && f <= 14) || (f <= 10 && e->mode == 0);
        for (int i = 0; i < 3; ++i) {
            const JpgPackedOffset& o = jpg_packed_tbl[f][i];
            JpgEncComponent& c = e->comp[i];
            c.samples = base + o.offset + (o.oddRow != 0 ? pitches[0] : 0);
            c.pitch = i > 0 && skipRows ? 2 * pitches[0] : pitches[0];
            // Packed 4:2:2 encoded as 4:2:0: every rebuilt chroma row goes on two lines.
            c.rowSkip = i > 0 && f <= 10 && e->mode == 0 ? 1 : 0;
        }
        return OQY_JPG_OK;
    }
    switch (f) {
    case OQY_JPG_FORMAT_RGB_PLANAR:
        if (!need(3)) return OQY_JPG_ERR_INVALID_ARG;
        // One pitch serves all three planes.
        for (int i = 0; i < 3; ++i) e->rgb[i] = planes[i] + pitches[0] * line;
        e->rgbPitch = pitches[0];
        return OQY_JPG_OK;
    case OQY_JPG_FORMAT_RGB24:
        if (!need(1)) return OQY_JPG_ERR_INVALID_ARG;
        for (int i = 0; i < 3; ++i) e->rgb[i] = planes[0] + pitches[0] * line + i;
        e->rgbPitch = pitches[0];
        return OQY_JPG_OK;
    case OQY_JPG_FORMAT_RGB565:
        if (!need(1)) return OQY_JPG_ERR_INVALID_ARG;
        e->rgb[0] = planes[0] + pitches[0] * line;
        e->rgbPitch = pitches[0];
        return OQY_JPG_OK;
    case OQY_JPG_FORMAT_COEFFICIENTS:
        if (!need(1)) return OQY_JPG_ERR_INVALID_ARG;
        e->comp[0].samples = planes[0] + pitches[0] * line;
        // CoefMCU counts in coefficients of two bytes, so the byte pitch is halved. It is the
        // distance between rows of MCUs, not between picture lines.
        e->comp[0].pitch = pitches[0] / 2;
        return OQY_JPG_OK;
    default: return OQY_JPG_ERR_UNSUPPORTED;
    }
}

oqyJpgResult JpgEncImage(JpgEncoder* e, int32_t lineCount) {
    // The height must grow before SetRows, which derives the edge of the picture from it.
    if (e->heightUnknown) e->height += lineCount;
    SetRows(e);
    const int32_t mcuHeight = 8 * e->vmax;
    // A partial MCU row takes up a whole one: 20 lines with 16-line MCUs advance mcuRow by 2. All
    // bands but the last therefore need a multiple of the MCU height.
    const int32_t bandRows = (lineCount + mcuHeight - 1) / mcuHeight;
    const bool rebuild = e->layer == kLayerYCbCr && Rebuilding(e);
    if (e->layer == kLayerRgb) UseRegions(e);
    if (rebuild) {
        for (int i = 0; i < e->nc; ++i) {
            JpgEncComponent& c = e->comp[i];
            // Continues below the reduced lines that earlier bands produced.
            c.rsOut = c.rsPlane + static_cast<ptrdiff_t>(c.rsPitch) * c.rsLinesDone;
        }
    }
    for (int32_t row = 0; row < bandRows; ++row) {
        for (int32_t col = 0; col < e->mcusPerRow; ++col) {
            // Comes before the MCU routine, so the entry holds the position and predictors from
            // before a restart that may be due.
            JpgEncIdxUpdate(e);
            oqyJpgResult rc;
            switch (e->layer) {
            case kLayerCoefficients: rc = CoefMCU(e, col, row); break;
            case kLayerYCbCr: rc = YCbCrMCU(e, col, row, rebuild); break;
            default: rc = RgbMCU(e, col, row); break;
            }
            if (rc != OQY_JPG_OK) return rc;
            AdvanceMcu(e);
        }
        // A non-zero return from the callback stops the encoder after a complete row.
        if (e->progress != nullptr && e->progress(100 * e->mcuRow / e->mcuRows, e->progressUser) != 0) {
            return OQY_JPG_ERR_ABORTED;
        }
    }
    if (e->progress != nullptr && e->progress(100, e->progressUser) != 0) return OQY_JPG_ERR_ABORTED;
    if (rebuild) {
        int32_t luma = lineCount >> e->rsScale;
        // A band of 16 lines at scale 1 adds 8 luma lines and 4 chroma lines where the format
        // halves them. In packed formats this agrees with the doubled chroma pitch that
        // JpgSetThumbnailBuffer sets.
        int32_t chroma = ChromaRowsHalved(e->format) ? luma / 2 : luma;
        for (int i = 0; i < e->nc; ++i) e->comp[i].rsLinesDone += i == 0 ? luma : chroma;
    }
    return OQY_JPG_OK;
}

oqyJpgResult JpgEncStreamLayer(JpgEncoder* e, const oqyJpgEncoderWriteRequest* req) {
    auto* d = static_cast<JpgDecoder*>(req->data);
    // The decoder must hold this encoder's picture in one interleaved sequential scan.
    if (d->progressive != 0 || d->nf != e->nc || d->seq.blocksPerMcu != e->blocksPerMcu ||
        d->seq.mcusPerRow != e->mcusPerRow || d->seq.mcuRows != e->mcuRows) {
        return OQY_JPG_ERR_UNSUPPORTED;
    }
    // Equal sampling factors make the block order of both sides the same, which StreamMCU depends
    // on.
    for (int i = 0; i < e->nc; ++i) {
        if (d->comp[i].H != static_cast<int32_t>(e->comp[i].H) ||
            d->comp[i].V != static_cast<int32_t>(e->comp[i].V)) {
            return OQY_JPG_ERR_UNSUPPORTED;
        }
    }
    // Both sides work on all 64 coefficients, whatever scale the decoder was set to.
    e->bw->se = 63;
    // The decoder's scale comes back afterwards: a reduced scale must not meet whole
    // blocks left in its coefficient buffer.
    const int32_t se = d->reader.Se;
    d->reader.Se = 63;
    // StreamMCU reads from d->reader, so a restart must not pick the reader of a separate scan.
    d->curScan = nullptr;
    e->source = d;
    oqyJpgResult rc = OQY_JPG_OK;
    for (int32_t n = 0; n < req->count; ++n) {
        JpgDecIdxUpdate(d);
        JpgEncIdxUpdate(e);
        rc = StreamMCU(e);
        // Leaves the loop instead of returning, so that the decoder's Se is put back on failure
        // too.
        if (rc != OQY_JPG_OK) break;
        AdvanceMcu(e);
        JpgDecAdvance(d);
    }
    d->reader.Se = se;
    return rc;
}

oqyJpgResult JpgEncDataLayer(JpgEncoder* e, const oqyJpgEncoderWriteRequest* req) {
    // Counts from the start of the caller's data, even when the encoder stands in the middle of a
    // row.
    int32_t col = 0, row = 0;
    for (int32_t n = 0; n < req->count; ++n) {
        JpgEncIdxUpdate(e);
        oqyJpgResult rc;
        switch (req->selector) {
        case OQY_JPG_WRITE_COEFFICIENTS: rc = CoefMCU(e, col, row); break;
        case OQY_JPG_WRITE_YCBCR: rc = YCbCrMCU(e, col, row, false); break;
        default: rc = RgbMCU(e, col, row); break;
        }
        if (rc != OQY_JPG_OK) return rc;
        AdvanceMcu(e);
        // Follows the encoder's wrap: starting at column 5 of 8, the data supplies columns 0, 1
        // and 2 and then goes on at column 0 of its next row.
        if (e->mcuCol == 0) {
            col = 0;
            ++row;
        } else {
            ++col;
        }
    }
    return OQY_JPG_OK;
}

oqyJpgResult JpgSetThumbnailBuffer(JpgEncoder* e, const oqyJpgMcuOutput* out) {
    // Without a reduced scale there is nothing to rebuild, and the buffers are not looked at.
    if (e->rsScale < 0) return OQY_JPG_OK;
    if (out->planes == nullptr || out->pitches == nullptr) return OQY_JPG_ERR_INVALID_ARG;
    const uint32_t f = e->format;
    uint8_t* const* p = out->planes;
    const int32_t* pitch = out->pitches;
    uint8_t* planes[3] = {nullptr, nullptr, nullptr};
    int32_t pitches[3] = {0, 0, 0};
    if (f == 0) {
        planes[0] = p[0];
        pitches[0] = pitch[0];
    } else if ((f >= 1 && f <= 4) || f == 21 || f == 22) {
        for (int i = 0; i < 3; ++i) {
            planes[i] = p[i];
            pitches[i] = pitch[i];
        }
    } else if (f >= 7 && f <= 15) {
        for (int i = 0; i < 3; ++i) {
            const JpgPackedOffset& o = jpg_packed_tbl[f][i];
            // A null base stays null here, because adding the offset would hide it from the check
            // below.
            planes[i] = p[0] == nullptr ? nullptr : p[0] + o.offset + (o.oddRow != 0 ? pitch[0] : 0);
        }
        pitches[0] = pitch[0];
        // Formats 11 to 14 step two lines per chroma row. Formats 7 to 10 keep the plain pitch,
        // and Rebuild doubles it when rowSkip is set.
        int32_t chroma = f == 15 ? 0 : (f >= 11 ? 2 * pitch[0] : pitch[0]);
        pitches[1] = f == 15 ? pitch[1] : chroma;
        pitches[2] = f == 15 ? pitch[2] : chroma;
    } else {
        return OQY_JPG_ERR_UNSUPPORTED;
    }
    for (int i = 0; i < e->nc; ++i) {
        if (planes[i] == nullptr) return OQY_JPG_ERR_INVALID_ARG;
    }
    for (int i = 0; i < e->nc; ++i) {
        e->comp[i].rsPlane = planes[i];
        e->comp[i].rsPitch = pitches[i];
        // New buffers are filled from their top again.
        e->comp[i].rsLinesDone = 0;
    }
    // Set last, after all planes passed the check, since Rebuilding takes it as leave to write
    // through them.
    e->rsPlanesSet = true;
    return OQY_JPG_OK;
}

}  // namespace tz_jpeg
