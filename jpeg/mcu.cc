// Sequential decoding: restarts, the band driver, the MCU routines for pixels,
// coefficients and skipping, and the MCU index with random access.
#include <cstddef>
#include <cstring>

#include "jpeg/decoder.h"
#include "jpeg/tables.h"

namespace tz_jpeg {

namespace {

// 32 MiB. Sizes are compared with it in 64 bits, so a size that passes fits the 32-bit casts in
// JpgDecCreateIndex.
constexpr uint64_t kMaxIndexBytes = 32u << 20;

// The block holds a 16-byte header, then one 32-bit position per entry, then nf 16-bit predictors
// per entry. A position of 0 means the entry is not recorded yet.
inline uint32_t* IndexPositions(JpgIndexRecord* rec) {
    return reinterpret_cast<uint32_t*>(rec->block + 16);
}
// The start depends on the entry count: with 100 entries the predictors begin at byte 16 + 400 =
// 416.
inline int16_t* IndexPredictors(JpgIndexRecord* rec) {
    return reinterpret_cast<int16_t*>(rec->block + 16 + 4 * static_cast<size_t>(rec->entries));
}

// Restart step at the start of an MCU.
inline oqyJpgResult RestartStep(JpgDecoder* d, JpgReader* r) {
    if (r->restartInterval == 0) return OQY_JPG_OK;
    // The counter is tested before it is lowered, so a marker is looked for only when another MCU
    // follows. With an interval of 4, four MCUs take it from 4 to 0 and the fifth triggers the
    // restart.
    if (r->mcusToRestart == 0) {
        oqyJpgResult rc = JpgDecRestart(d);
        if (rc != OQY_JPG_OK) return rc;
    }
    --r->mcusToRestart;
    return OQY_JPG_OK;
}

// col and row count MCUs within the output band, not within the scan. With across 2, col 3, b.x 8
// and s 1, x is (8 + 3 * 16) >> 1 = 28.
inline uint8_t* BlockOutput(const JpgComponent* c, const JpgBlockRef& b, int32_t col, int32_t row,
                            uint32_t s) {
    int64_t x = (static_cast<int64_t>(b.x) + static_cast<int64_t>(col) * 8 * c->across) >> s;
    int64_t y = (static_cast<int64_t>(b.y) + static_cast<int64_t>(row) * 8 * c->down) >> s;
    return c->plane + x + static_cast<ptrdiff_t>(y) * c->pitch;
}

// Visible extent (in output samples) of a block starting at sample p of a size-n edge.
inline int32_t Visible(int32_t n, int32_t p, uint32_t s) {
    // Rounds up, so a partly covered output sample is still written: n 13, p 8, s 1 leaves 5
    // samples, which give (5 + 1) >> 1 = 3.
    int32_t left = n - p;
    int32_t full = 8 >> s;
    if (left >= 8) return full;
    return (left + (1 << s) - 1) >> s;
}

// Handles MCUs at the right and bottom edges by transforming into scratch and copying only what
// lies inside the component. PixelMCU has already done the restart step, so it must not be
// repeated here.
oqyJpgResult EdgeMCU(JpgDecoder* d, int32_t col, int32_t row) {
    JpgScanGeometry& g = d->seq;
    JpgReader* r = &d->reader;
    const uint32_t s = d->scale;
    const int32_t n = 8 >> s;
    uint8_t scratch[64];
    for (int i = 0; i < g.blocksPerMcu; ++i) {
        const JpgBlockRef& b = g.blocks[i];
        JpgComponent* c = g.comps[b.comp];
        // Blocks outside the picture are decoded as well, because the bit position and the DC
        // predictor must move past them.
        oqyJpgResult rc = d->k.decBlock(r, d->coef, c, 0);
        if (rc != OQY_JPG_OK) return rc;
        // Visibility depends on the place in the scan (g.col, g.row), whereas the output address
        // uses the band's col and row.
        int32_t x0 = b.x + g.col * 8 * c->across;
        int32_t y0 = b.y + g.row * 8 * c->down;
        // 0 is fully inside, 1 crosses the edge, 2 is fully outside. The pair picks one of nine
        // modes: hc 1 with vc 2 reads entry 7.
        int hc = x0 + 8 <= c->width ? 0 : (x0 < c->width ? 1 : 2);
        int vc = y0 + 8 <= c->height ? 0 : (y0 < c->height ? 1 : 2);
        uint32_t mode = jpg_mcumode_tbl[3 * vc + hc];
        if (mode == 4) {
            // No transform runs for a skipped block, so the coefficients are cleared by hand; the
            // block decoder expects a zeroed block next time.
            std::memset(d->coef, 0, 64 * sizeof(int16_t));
            continue;
        }
        uint8_t* out = BlockOutput(c, b, col, row, s);
        // A marker was pending or turned up inside the block, so its coefficients may be partial.
        // They are dropped and the block becomes mid-level 128.
        if (r->marker != 0) {
            std::memset(d->coef, 0, 64 * sizeof(int16_t));
            std::memset(scratch, 128, sizeof(scratch));
        } else {
            d->k.idct[s](scratch, d->coef, 1, n, c->dq, 0, c->lastIndex, d->work);
        }
        int32_t vw = (mode == 1 || mode == 3) ? Visible(c->width, x0, s) : n;
        int32_t vh = (mode == 2 || mode == 3) ? Visible(c->height, y0, s) : n;
        for (int y = 0; y < vh; ++y) {
            std::memcpy(out + static_cast<ptrdiff_t>(y) * c->pitch, scratch + y * n,
                        static_cast<size_t>(vw));
        }
    }
    return OQY_JPG_OK;
}

oqyJpgResult PixelMCU(JpgDecoder* d, int32_t col, int32_t row) {
    JpgScanGeometry& g = d->seq;
    JpgReader* r = &d->reader;
    oqyJpgResult rc = RestartStep(d, r);
    if (rc != OQY_JPG_OK) return rc;
    // Only MCUs below both limits write straight into the plane. The test uses the scan position,
    // since a band can start anywhere in the picture.
    if (g.col >= g.fullPerRow || g.row >= g.fullRows) return EdgeMCU(d, col, row);
    const uint32_t s = d->scale;
    const JpgIdctFn idct = d->k.idct[s];
    for (int i = 0; i < g.blocksPerMcu; ++i) {
        const JpgBlockRef& b = g.blocks[i];
        JpgComponent* c = g.comps[b.comp];
        rc = d->k.decBlock(r, d->coef, c, 0);
        if (rc != OQY_JPG_OK) return rc;
        uint8_t* out = BlockOutput(c, b, col, row, s);
        if (r->marker != 0) {
            std::memset(d->coef, 0, 64 * sizeof(int16_t));
            JpgDecStuff(out, 1, c->pitch, s);
        } else {
            idct(out, d->coef, 1, c->pitch, c->dq, 0, c->lastIndex, d->work);
        }
    }
    return OQY_JPG_OK;
}

oqyJpgResult CoefMCU(JpgDecoder* d, int32_t col, int32_t row) {
    JpgScanGeometry& g = d->seq;
    JpgReader* r = &d->reader;
    oqyJpgResult rc = RestartStep(d, r);
    if (rc != OQY_JPG_OK) return rc;
    int32_t se = r->Se;
    // Se is widened to 63 so that a caller gets full coefficient blocks whatever limit the reader
    // had. It must be put back on failure too, which is why the loop breaks instead of returning.
    r->Se = 63;
    JpgComponent* c0 = &d->comp[0];
    // The cast comes first, so pitch counts 16-bit coefficients here, not bytes. With 6 blocks per
    // MCU, column 2 starts 2 * 6 * 64 = 768 coefficients into its row.
    int16_t* base = reinterpret_cast<int16_t*>(c0->plane) +
                    static_cast<ptrdiff_t>(col) * d->blocksPerMcu * 64 +
                    static_cast<ptrdiff_t>(row) * c0->pitch;
    for (int i = 0; i < g.blocksPerMcu; ++i) {
        const JpgBlockRef& b = g.blocks[i];
        int16_t* dst = base + static_cast<ptrdiff_t>(i) * 64;
        // Cleared before decoding, so a block cut off by a pending marker reads as zeros.
        std::memset(dst, 0, 64 * sizeof(int16_t));
        rc = d->k.decBlock(r, dst, g.comps[b.comp], 0);
        if (rc != OQY_JPG_OK) break;
    }
    r->Se = se;
    return rc;
}

// Moves the reader and the DC predictors past one MCU without output; the coefficients are thrown
// away, so a low Se is enough.
oqyJpgResult StreamMCU(JpgDecoder* d) {
    JpgScanGeometry& g = d->seq;
    JpgReader* r = &d->reader;
    oqyJpgResult rc = RestartStep(d, r);
    if (rc != OQY_JPG_OK) return rc;
    int32_t se = r->Se;
    r->Se = 1;
    for (int i = 0; i < g.blocksPerMcu; ++i) {
        rc = d->k.decBlock(r, d->coef, g.comps[g.blocks[i].comp], 0);
        // Comes before the error test, so that even a failed block leaves d->coef zeroed for the
        // next user.
        std::memset(d->coef, 0, 64 * sizeof(int16_t));
        if (rc != OQY_JPG_OK) break;
    }
    r->Se = se;
    return rc;
}

oqyJpgResult RunMCU(JpgDecoder* d, uint32_t kind, int32_t col, int32_t row) {
    switch (kind) {
    case 1: return CoefMCU(d, col, row);
    case 2: return PixelMCU(d, col, row);
    // Kind 0 lands here, which JpgDecBuildIndex uses to walk a scan without producing output.
    default: return StreamMCU(d);
    }
}

// Rebuilds the restart counters from the MCU number after a jump. With R 4 and m 10, nextRestart
// is (9 / 4) & 7 = 2 and two MCUs remain before that marker.
void SetRestartState(JpgDecoder* d) {
    JpgReader* r = &d->reader;
    uint32_t R = r->restartInterval;
    if (R == 0) return;
    uint32_t m = static_cast<uint32_t>(d->seq.row) * static_cast<uint32_t>(d->seq.mcusPerRow) +
                 static_cast<uint32_t>(d->seq.col);
    // The first MCU has no marker before it, and m - 1 would wrap.
    if (m == 0) {
        r->nextRestart = 0;
        r->mcusToRestart = static_cast<int32_t>(R);
        return;
    }
    r->nextRestart = ((m - 1) / R) & 7;
    // At m 8 with R 4 the count is 0 and the marker number 1: positions are recorded before the
    // restart step, so that marker is still ahead.
    r->mcusToRestart = m % R == 0 ? 0 : static_cast<int32_t>(R - m % R);
}

}  // namespace

// Must run before the MCU is decoded, since the entry stores the bit position and predictors at
// its start. While a finer index exists, it is the one being filled.
void JpgDecIdxUpdate(JpgDecoder* d) {
    JpgIndexRecord* rec = d->finer != nullptr ? d->finer : d->index;
    if (rec == nullptr || rec->toFill == 0) return;
    const JpgScanGeometry& g = d->seq;
    // Only the first MCU of a group describes its entry.
    if (static_cast<uint32_t>(g.col) % rec->interval != 0) return;
    uint32_t e = static_cast<uint32_t>(g.col) / rec->interval +
                 static_cast<uint32_t>(g.row) * rec->entriesPerRow;
    if (e >= rec->entries) return;
    uint32_t* pos = IndexPositions(rec);
    // An entry passed a second time must not lower toFill again.
    if (pos[e] != 0) return;
    pos[e] = ReaderBitPosition(&d->reader);
    int16_t* pred = IndexPredictors(rec) + static_cast<size_t>(e) * d->nf;
    for (int i = 0; i < g.ns && i < d->nf; ++i) pred[i] = static_cast<int16_t>(g.comps[i]->dcPred);
    if (--rec->toFill == 0 && rec == d->finer) {
        // The finer index is complete: it replaces the coarser one.
        JpgDecFreeIndex(d, &d->index);
        d->index = d->finer;
        d->finer = nullptr;
    }
}

// The row may end up equal to mcuRows, which is how JpgDecImage recognises a finished scan.
void JpgDecAdvance(JpgDecoder* d) {
    JpgScanGeometry& g = d->seq;
    if (++g.col >= g.mcusPerRow) {
        g.col = 0;
        ++g.row;
    }
}

void JpgDecStuff(uint8_t* out, uint32_t step, int32_t pitch, uint32_t s) {
    int32_t n = 8 >> s;
    for (int32_t y = 0; y < n; ++y) {
        uint8_t* line = out + static_cast<ptrdiff_t>(y) * pitch;
        for (int32_t x = 0; x < n; ++x) line[static_cast<size_t>(x) * step] = 128;
    }
}

// Resynchronises at a restart point. It returns OQY_JPG_OK even when the expected marker is lost,
// so damage costs some blocks rather than the whole picture.
oqyJpgResult JpgDecRestart(JpgDecoder* d) {
    JpgReader* r;
    JpgComponent* const* comps;
    int32_t ns;
    // Sequential entry points set curScan to null first; otherwise the wrong reader and predictors
    // would be reset.
    if (d->curScan != nullptr) {
        r = &d->curScan->reader;
        comps = d->curScan->g.comps;
        ns = d->curScan->g.ns;
    } else {
        r = &d->reader;
        comps = d->seq.comps;
        ns = d->seq.ns;
    }
    ReaderAlign(r);
    uint32_t n = r->nextRestart & 7;
    bool found = r->marker != 0 || JpgDecNextMarker(r) == OQY_JPG_OK;
    if (found) {
        if (r->marker == 0xD0 + n) {
            r->marker = 0;
            n = (n + 1) & 7;
        } else {
            for (;;) {
                bool ok = true;
                while (r->marker < 0xC0) {
                    r->marker = 0;
                    if (JpgDecNextMarker(r) != OQY_JPG_OK) {
                        ok = false;
                        break;
                    }
                }
                if (!ok) break;
                uint32_t m = r->marker;
                // With n 3, markers 0xD4 and 0xD5 count as later ones. Left pending, they make the
                // blocks of this interval come out as 128 until the expected number catches up.
                if (m < 0xD0 || m > 0xD7 || m == 0xD0 + ((n + 1) & 7) ||
                    m == 0xD0 + ((n + 2) & 7)) {
                    // Not ours, or a later one: it stays pending for its own place.
                    n = (n + 1) & 7;
                    break;
                }
                // With n 3 these are 0xD2 and 0xD1.
                if (m == 0xD0 + ((n + 7) & 7) || m == 0xD0 + ((n + 6) & 7)) {
                    // An earlier one: dropped, look further.
                    r->marker = 0;
                    if (JpgDecNextMarker(r) != OQY_JPG_OK) break;
                    continue;
                }
                // What remains is the expected number, or one too far off to place (0xD6, 0xD7 or
                // 0xD0 for n 3); it is taken as the expected one.
                r->marker = 0;
                n = (n + 1) & 7;
                break;
            }
        }
    }
    r->nextRestart = n;
    // Prediction starts afresh after each restart, whichever way the search ended.
    for (int i = 0; i < ns; ++i) comps[i]->dcPred = 0;
    r->eobRun = 0;
    r->mcusToRestart = static_cast<int32_t>(r->restartInterval);
    return OQY_JPG_OK;
}

oqyJpgResult JpgDecImage(JpgDecoder* d, int32_t lines) {
    for (;;) {
        if (d->state == 0) {
            oqyJpgResult rc = JpgDecReadHeader(d);
            if (rc != OQY_JPG_OK) return rc;
            continue;
        }
        if (d->state == 1) d->state = 2;
        if (d->state == 3) return OQY_JPG_OK;
        if (d->state == 4) return JpgDecPImage(d, lines);
        break;
    }
    JpgScanGeometry& g = d->seq;
    // Converts picture lines to lines of this scan, then rounds up to MCU rows: 100 lines with
    // g.vmax 1 and d->vmax 2 are 50 scan lines, or 7 rows of height 8.
    int64_t scanLines = static_cast<int64_t>(lines) * g.vmax / d->vmax;
    int32_t rows = static_cast<int32_t>((scanLines + g.mcuHeight - 1) / g.mcuHeight);
    d->curScan = nullptr;
    for (int32_t row = 0; row < rows; ++row) {
        if (g.row >= g.mcuRows) {
            // The scan is done (its rows were read through MCU requests).
            d->state = 0;
            // State 0 makes the call read the next header; with 0 lines it then decodes no rows.
            return JpgDecImage(d, 0);
        }
        // Starts at g.col, so a row begun by MCU requests is finished from where they stopped.
        while (g.col < g.mcusPerRow) {
            JpgDecIdxUpdate(d);
            oqyJpgResult rc = RunMCU(d, d->outputKind, g.col, row);
            if (rc != OQY_JPG_OK) return rc;
            ++g.col;
        }
        g.col = 0;
        ++g.row;
        if (g.row >= g.mcuRows) {
            d->state = 0;
            return JpgDecImage(d, 0);
        }
        if (d->progress != nullptr && d->progress(100 * (row + 1) / rows, d->progressUser) != 0) {
            // g already points at the next row here, and the scan's last row returns above without
            // a progress call.
            return OQY_JPG_ERR_ABORTED;
        }
    }
    return OQY_JPG_OK;
}

oqyJpgResult JpgDecReadMCUsSequential(JpgDecoder* d, oqyJpgMcuReadRequest* req) {
    JpgScanGeometry& g = d->seq;
    JpgReader* r = &d->reader;
    const int32_t col = static_cast<int32_t>(req->column);
    const int32_t row = static_cast<int32_t>(req->row);
    d->curScan = nullptr;
    if (col != g.col || row != g.row) {
        // The finer index is tried first, as its entries lie closer to the target.
        JpgIndexRecord* recs[2] = {d->finer, d->index};
        bool positioned = false;
        for (JpgIndexRecord* rec : recs) {
            if (rec == nullptr) continue;
            uint32_t e = static_cast<uint32_t>(col) / rec->interval +
                         static_cast<uint32_t>(row) * rec->entriesPerRow;
            if (e >= rec->entries) continue;
            uint32_t p = IndexPositions(rec)[e];
            if (p == 0) continue;
            // bitOffset shifts positions of an index supplied from outside to this stream; see
            // JpgDecSetIndexInfo.
            oqyJpgResult rc = JpgHufReset(r, p + rec->bitOffset);
            if (rc != OQY_JPG_OK) return rc;
            const int16_t* pred = IndexPredictors(rec) + static_cast<size_t>(e) * d->nf;
            for (int i = 0; i < g.ns && i < d->nf; ++i) g.comps[i]->dcPred = pred[i];
            // An entry describes the first MCU of its group: column 10 with interval 4 resumes at
            // column 8, and the loop below streams over the other two.
            g.col = static_cast<int32_t>(rec->interval * (static_cast<uint32_t>(col) / rec->interval));
            g.row = row;
            positioned = true;
            break;
        }
        // Without an entry only a backward move needs a rewind; a forward one streams on from the
        // present position.
        if (!positioned && (row < g.row || (row == g.row && col < g.col))) {
            oqyJpgResult rc = JpgHufReset(r, r->entropyStart);
            if (rc != OQY_JPG_OK) return rc;
            for (int i = 0; i < g.ns; ++i) g.comps[i]->dcPred = 0;
            g.col = g.row = 0;
        }
        SetRestartState(d);
        // MCUs passed on the way also fill in the index.
        while (g.col != col || g.row != row) {
            JpgDecIdxUpdate(d);
            oqyJpgResult rc = StreamMCU(d);
            if (rc != OQY_JPG_OK) return rc;
            JpgDecAdvance(d);
        }
    }
    // Kind 0 only positions the decoder.
    if (req->kind == 0) {
        req->output = d;
        req->count = 0;
        return OQY_JPG_OK;
    }
    int32_t bandCol = 0, bandRow = 0;
    while (req->count-- > 0) {
        JpgDecIdxUpdate(d);
        oqyJpgResult rc = RunMCU(d, req->kind, bandCol, bandRow);
        if (rc != OQY_JPG_OK) return rc;
        JpgDecAdvance(d);
        // The band wraps with the scan row, not at the requested width: 6 MCUs from column 5 of 8
        // fill band columns 0 to 2 of row 0, then 0 to 2 of row 1.
        if (g.col == 0) {
            bandCol = 0;
            ++bandRow;
        } else {
            ++bandCol;
        }
    }
    return OQY_JPG_OK;
}

oqyJpgResult JpgDecBuildIndex(JpgDecoder* d) {
    if (d->index == nullptr || d->progressive != 0) return OQY_JPG_ERR_INVALID_ARG;
    uint32_t kind = d->outputKind;
    // Kind 0 makes JpgDecImage stream over the scan while JpgDecIdxUpdate records it. The caller's
    // kind is restored below on success and failure alike.
    d->outputKind = 0;
    d->state = 2;
    d->curScan = nullptr;
    d->seq.col = d->seq.row = 0;
    oqyJpgResult rc = JpgHufReset(&d->reader, d->reader.entropyStart);
    if (rc == OQY_JPG_OK) {
        for (int i = 0; i < d->seq.ns; ++i) d->seq.comps[i]->dcPred = 0;
        SetRestartState(d);
        rc = JpgDecImage(d, d->height);
    }
    d->outputKind = kind;
    return rc;
}

oqyJpgResult JpgDecCreateIndex(JpgDecoder* d, JpgIndexRecord** out, uint32_t interval) {
    const JpgScanGeometry& g = d->seq;
    // Rounds up so that a short last group has an entry: 41 MCUs at interval 8 give 6. The
    // interval must not be 0.
    uint64_t epr = (static_cast<uint64_t>(g.mcusPerRow) + interval - 1) / interval;
    uint64_t entries = epr * static_cast<uint64_t>(g.mcuRows);
    uint64_t size = 16 + 4 * entries + 2 * entries * static_cast<uint64_t>(d->nf);
    // A header can claim a picture of 65535 x 65535: its index is not worth that memory.
    if (size > kMaxIndexBytes) return OQY_JPG_ERR_NO_MEMORY;
    auto* rec = static_cast<JpgIndexRecord*>(AllocZero(d->mem, sizeof(JpgIndexRecord)));
    if (rec == nullptr) return OQY_JPG_ERR_NO_MEMORY;
    rec->block = static_cast<uint8_t*>(AllocZero(d->mem, static_cast<uint32_t>(size)));
    if (rec->block == nullptr) {
        Free(d->mem, rec);
        return OQY_JPG_ERR_NO_MEMORY;
    }
    rec->interval = interval;
    rec->entriesPerRow = static_cast<uint32_t>(epr);
    rec->entries = static_cast<uint32_t>(entries);
    // Blocks come zeroed from AllocZero, so every position starts as unrecorded.
    rec->toFill = rec->entries;
    rec->size = static_cast<uint32_t>(size);
    uint32_t head[4] = {OQY_JPG_MCU_INDEX_MAGIC, interval, rec->entries,
                        rec->entries * static_cast<uint32_t>(d->nf)};
    std::memcpy(rec->block, head, sizeof(head));
    *out = rec;
    return OQY_JPG_OK;
}

void JpgDecFreeIndex(JpgDecoder* d, JpgIndexRecord** rec) {
    if (*rec == nullptr) return;
    Free(d->mem, (*rec)->block);
    Free(d->mem, *rec);
    *rec = nullptr;
}

oqyJpgResult JpgDecSetIndexByMemorySize(JpgDecoder* d, uint32_t bytes) {
    if (d->progressive != 0) return OQY_JPG_OK;
    const JpgScanGeometry& g = d->seq;
    // An entry takes 4 + 2 * nf bytes. With nf 3, 30 MCU rows and 3000 bytes, per is 10, so 80
    // MCUs per row get interval 8. The header is not counted and divisions round down, so bytes is
    // a target, not a strict limit.
    uint64_t per = bytes / (static_cast<uint64_t>(d->nf + 2) * 2 * static_cast<uint64_t>(g.mcuRows));
    if (per < 1) per = 1;
    uint64_t iv = static_cast<uint64_t>(g.mcusPerRow) / per;
    uint32_t interval = iv < 1 ? 1 : static_cast<uint32_t>(iv);
    JpgIndexRecord* rec = d->index;
    // A complete index that is fine enough stays. Otherwise a finer one is filled beside it, and
    // the old one keeps serving seeks until then.
    if (rec != nullptr && rec->toFill == 0) {
        if (rec->interval <= interval) return OQY_JPG_OK;
        JpgDecFreeIndex(d, &d->finer);
        return JpgDecCreateIndex(d, &d->finer, interval);
    }
    if (rec != nullptr) {
        if (rec->interval == interval) return OQY_JPG_OK;
        JpgDecFreeIndex(d, &d->index);
    }
    return JpgDecCreateIndex(d, &d->index, interval);
}

oqyJpgResult JpgDecSetIndexInfo(JpgDecoder* d, const oqyJpgMcuIndexInfo* info) {
    if (info == nullptr || info->data == nullptr) return OQY_JPG_ERR_INVALID_ARG;
    if (d->progressive != 0) return OQY_JPG_ERR_UNSUPPORTED;
    if (info->size < 16) return OQY_JPG_ERR_UNSUPPORTED;
    uint32_t head[4];
    std::memcpy(head, info->data, sizeof(head));
    uint32_t interval = head[1];
    if (head[0] != OQY_JPG_MCU_INDEX_MAGIC || interval == 0) return OQY_JPG_ERR_UNSUPPORTED;
    const JpgScanGeometry& g = d->seq;
    uint64_t epr = (static_cast<uint64_t>(g.mcusPerRow) + interval - 1) / interval;
    uint64_t entries = epr * static_cast<uint64_t>(g.mcuRows);
    uint64_t size = 16 + 4 * entries + 2 * entries * static_cast<uint64_t>(d->nf);
    // Every count must match this picture's geometry; the size match also makes the copy below fit
    // the new block exactly.
    if (size != info->size || head[2] != entries ||
        head[3] != entries * static_cast<uint64_t>(d->nf)) {
        return OQY_JPG_ERR_UNSUPPORTED;
    }
    JpgIndexRecord* fresh = nullptr;
    // Built apart, so that a failed allocation leaves the current index in place.
    oqyJpgResult rc = JpgDecCreateIndex(d, &fresh, interval);
    if (rc != OQY_JPG_OK) return rc;
    std::memcpy(fresh->block, info->data, info->size);
    fresh->toFill = 0;
    // The first entry stands for the start of the entropy data. If it says 5000 and this stream
    // starts at 7400, 2400 is added to each position; unsigned wrapping covers the opposite case.
    fresh->bitOffset = d->reader.entropyStart - IndexPositions(fresh)[0];
    JpgDecFreeIndex(d, &d->index);
    d->index = fresh;
    return OQY_JPG_OK;
}

}  // namespace tz_jpeg
