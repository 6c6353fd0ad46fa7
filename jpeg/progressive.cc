// Progressive and multi-scan sequential images: every scan has its own reader and all
// scans advance together, one MCU row of coefficients at a time.
#include <cstddef>
#include <cstring>

#include "jpeg/decoder.h"
#include "jpeg/tables.h"

namespace tz_jpeg {

namespace {

// Each scan owns an input buffer of this many bytes plus slack and guard bytes, so memory use
// grows with every scan that JpgDecAddScan accepts.
constexpr uint32_t kScanChunk = kMinChunk;

// A block procedure ran into a marker: the scan's data is damaged or has ended.
inline uint32_t Done(BitWindow& w) { return w.Finish() ? OQY_JPG_ERR_CORRUPT : OQY_JPG_OK; }

// Reads a DC difference, adds it to the running prediction and stores the sum shifted up by Al.
// With dcPred 10, a difference of -3 and Al 1, dcPred becomes 7 and the block gets 14. Once the
// reader has a marker pending, the block is left as it is and OK is returned, so it keeps what
// other scans gave it.
uint32_t DcFirst(JpgReader* r, int16_t* blk, JpgComponent* c) {
    if (r->marker != 0) return OQY_JPG_OK;
    // Input for the block is requested before the window opens. A refill through JpgHufRead moves
    // the buffered bytes and changes pos, so it must not fall between reads of an open window.
    ReaderEnsure(r, kBlockAhead);
    BitWindow w(r);
    uint32_t s = w.Decode(r->dcTables[c->Td & 3]);
    if (s > 15) {
        w.Finish();
        return OQY_JPG_ERR_CORRUPT;
    }
    uint32_t v = s != 0 ? static_cast<uint32_t>(w.Value(static_cast<int>(s))) : 0;
    // The sum is unsigned so that damaged data wraps around instead of causing signed overflow.
    uint32_t pred = static_cast<uint32_t>(c->dcPred) + v;
    c->dcPred = static_cast<int32_t>(pred);
    blk[0] = static_cast<int16_t>(pred << r->Al);
    return Done(w);
}

// Adds one lower bit of precision to a DC value. It needs no Huffman table or prediction, but the
// scan that stored the higher bits must already have run on this block.
uint32_t DcRefine(JpgReader* r, int16_t* blk, JpgComponent*) {
    if (r->marker != 0) return OQY_JPG_OK;
    ReaderEnsure(r, kBlockAhead);
    BitWindow w(r);
    if (w.Bit() != 0) blk[0] = static_cast<int16_t>(blk[0] | (1 << r->Al));
    return Done(w);
}

// First pass over the AC band Ss..Se. Each symbol holds a zero run in its high four bits and a
// value size in its low four; size 0 means either a run of 16 zeros or the end of the band.
uint32_t AcFirst(JpgReader* r, int16_t* blk, JpgComponent* c) {
    if (r->marker != 0) return OQY_JPG_OK;
    // This block lies inside an end-of-band run read earlier: it has no bits of its own and its
    // band stays zero.
    if (r->eobRun > 0) {
        --r->eobRun;
        return OQY_JPG_OK;
    }
    ReaderEnsure(r, kBlockAhead);
    const uint16_t* ac = r->acTables[c->Ta & 3];
    BitWindow w(r);
    for (int32_t k = r->Ss; k <= r->Se; ++k) {
        // One top-up covers a Huffman code of up to 16 bits plus at most 15 value or run-length
        // bits.
        w.Need(32);
        uint32_t sym = w.Decode(ac);
        uint32_t run = sym >> 4, s = sym & 15;
        if (s != 0) {
            k += static_cast<int32_t>(run);
            uint32_t v = static_cast<uint32_t>(w.Value(static_cast<int>(s)));
            blk[jpg_natural_order[k]] = static_cast<int16_t>(v << r->Al);
        } else if (run == 15) {
            // The loop's own ++k passes the sixteenth zero.
            k += 15;
        } else {
            // Counts the blocks after this one. With run 3 and extra bits 5, eob is 7 + 5 = 12, so
            // 12 later blocks are skipped and this one ends here.
            int32_t eob = (1 << run) - 1;
            if (run != 0) eob += static_cast<int32_t>(w.Bits(static_cast<int>(run)));
            r->eobRun = eob;
            break;
        }
    }
    return Done(w);
}

// Later pass over an AC band. It reads one correction bit for each coefficient that is already
// non-zero and places new coefficients of plus or minus 1 << Al among the zeros. It tells the two
// apart by the block's present contents, so earlier scans must have been applied first and the row
// must have started out cleared.
uint32_t AcRefine(JpgReader* r, int16_t* blk, JpgComponent* c) {
    if (r->marker != 0) return OQY_JPG_OK;
    ReaderEnsure(r, kBlockAhead);
    const uint16_t* ac = r->acTables[c->Ta & 3];
    const int32_t p1 = 1 << r->Al;
    const int32_t m1 = -p1;
    const int32_t se = r->Se;
    int32_t k = r->Ss;
    BitWindow w(r);
    auto refine = [&](int16_t* coef) {
        // Dozens of correction bits can follow a single symbol, more than the 32 bits topped up
        // for it, so each one asks for its own bit.
        w.Need(1);
        // The bit is consumed even if the coefficient already has this precision. Corrections move
        // away from zero: with p1 = 2, 4 becomes 6 and -4 becomes -6.
        if (w.Bit() != 0 && (*coef & p1) == 0) {
            *coef = static_cast<int16_t>(*coef >= 0 ? *coef + p1 : *coef + m1);
        }
    };
    if (r->eobRun == 0) {
        for (; k <= se; ++k) {
            w.Need(32);
            uint32_t sym = w.Decode(ac);
            int32_t run = static_cast<int32_t>(sym >> 4);
            uint32_t s = sym & 15;
            int32_t value = 0;
            if (s != 0) {
                // A coefficient that first appears in a refinement scan can only have magnitude
                // one at this bit position, so any other size is damage.
                if (s != 1) {
                    w.Finish();
                    return OQY_JPG_ERR_CORRUPT;
                }
                // The sign bit comes before the correction bits of the coefficients passed over,
                // so it is read now and the value is stored after the inner loop.
                value = w.Bit() != 0 ? p1 : m1;
            } else if (run != 15) {
                // Unlike in AcFirst, the count includes this block, because the code after the
                // loop decrements it. With run 3 and extra bits 5 it is 8 + 5 = 13: this block and
                // 12 more.
                int32_t eob = 1 << run;
                if (run != 0) eob += static_cast<int32_t>(w.Bits(run));
                r->eobRun = eob;
                break;
            }
            // Pass over the already non-zero coefficients (refining them) and `run` zeros.
            while (k <= se) {
                int16_t* coef = blk + jpg_natural_order[k];
                if (*coef != 0) {
                    // Coefficients that are already non-zero do not count towards the run. With
                    // run 2, the loop passes two zeros and stops at the third, where the new value
                    // goes. For run 15 with size 0 it stops at the sixteenth zero, which the outer
                    // ++k then passes.
                    refine(coef);
                } else if (--run < 0) {
                    break;
                }
                ++k;
            }
            if (value != 0) blk[jpg_natural_order[k]] = static_cast<int16_t>(value);
        }
    }
    // Blocks inside an end-of-band run still carry correction bits for their non-zero
    // coefficients. This also finishes the block in which the run was just read, from the k where
    // its symbol loop stopped.
    if (r->eobRun > 0) {
        for (; k <= se; ++k) {
            int16_t* coef = blk + jpg_natural_order[k];
            if (*coef != 0) refine(coef);
        }
        --r->eobRun;
    }
    return Done(w);
}

uint32_t RunProc(JpgDecoder* d, JpgScan* scan, int16_t* blk, JpgComponent* c) {
    JpgReader* r = &scan->reader;
    switch (scan->proc) {
    case JpgScanProc::kSequential:
        // A sequential scan supplies the whole block, so old contents are dropped. The progressive
        // procedures build on what earlier scans left and must not clear it.
        std::memset(blk, 0, 64 * sizeof(int16_t));
        return d->k.decBlock(r, blk, c, 0);
    case JpgScanProc::kDcFirst: return DcFirst(r, blk, c);
    case JpgScanProc::kDcRefine: return DcRefine(r, blk, c);
    case JpgScanProc::kAcFirst: return AcFirst(r, blk, c);
    case JpgScanProc::kAcRefine: return AcRefine(r, blk, c);
    }
    return OQY_JPG_ERR_CORRUPT;
}

// One MCU of a scan into the coefficient row: `index` is the MCU (or, in a one-component
// scan, the block column) within the row, `subRow` the block row within the frame MCU row.
void PCoefMCU(JpgDecoder* d, JpgScan* scan, int32_t index, int32_t subRow) {
    JpgScanGeometry& g = scan->g;
    uint32_t lin = static_cast<uint32_t>(g.row) * static_cast<uint32_t>(g.mcusPerRow) +
                   static_cast<uint32_t>(g.col);
    // PCoefMCU lowers mcusToDecode to the failing MCU when a block fails, so this test skips the
    // rest of that scan while DecodeRow keeps advancing its position. It also skips block rows
    // beyond the scan's own mcuRows.
    if (lin >= scan->mcusToDecode) return;
    // Returning here consumes no input, so the AC scans fall behind the row counter. CatchUp
    // repairs that when a larger scale follows.
    if (d->scale == 3 && (scan->proc == JpgScanProc::kAcFirst ||
                          scan->proc == JpgScanProc::kAcRefine)) {
        return;  // the 1x1 output needs only the DC coefficients
    }
    // JpgDecRestart gets only the decoder, so the current scan is set before it can be called.
    d->curScan = scan;
    JpgReader* r = &scan->reader;
    if (r->restartInterval != 0) {
        // The restart is handled before the first MCU of the next interval, not after the last one
        // of the old. With an interval of 4 it comes before MCUs 4, 8 and so on.
        if (r->mcusToRestart == 0) JpgDecRestart(d);
        --r->mcusToRestart;
    }
    const int32_t bpm = d->blocksPerMcu;
    for (int i = 0; i < g.blocksPerMcu; ++i) {
        JpgComponent* c = g.comps[g.blocks[i].comp];
        int32_t mcu, fb;
        // A one-component scan runs through its blocks line by line, while the row buffer groups
        // them by frame MCU. With H = 2, index 5 on subRow 1 belongs to MCU 2, at block firstBlock
        // + 1 * 2 + 1.
        if (g.ns == 1) {
            mcu = index / c->H;
            fb = c->firstBlock + subRow * c->H + index % c->H;
        } else {
            mcu = index;
            fb = g.blocks[i].frameBlock;
        }
        // With 6 blocks per MCU, block 1 of MCU 2 is block 13 of the row and starts at coefficient
        // 832.
        int16_t* blk = d->coefRow + (static_cast<ptrdiff_t>(mcu) * bpm + fb) * 64;
        if (RunProc(d, scan, blk, c) != OQY_JPG_OK) {
            // A damaged or truncated scan stops contributing from here on.
            scan->mcusToDecode = lin;
            return;
        }
    }
}

inline void AdvanceScan(JpgScanGeometry& g) {
    if (++g.col >= g.mcusPerRow) {
        g.col = 0;
        ++g.row;
    }
}

// Decodes MCU row d->pRow through every scan into the coefficient row.
void DecodeRow(JpgDecoder* d) {
    // List order is the order in which scans were added, and it matters: refinement scans change
    // coefficients that earlier scans stored in the same row.
    for (JpgScan* scan = d->scans; scan != nullptr; scan = scan->next) {
        JpgScanGeometry& g = scan->g;
        int32_t subRows = g.ns == 1 ? g.comps[0]->V : 1;
        for (int32_t sub = 0; sub < subRows; ++sub) {
            // The scan's own position must be at this row's blocks.
            int32_t wantRow = d->pRow * subRows + sub;
            if (g.row != wantRow || g.col != 0) continue;
            for (int32_t i = 0; i < g.mcusPerRow; ++i) {
                PCoefMCU(d, scan, i, sub);
                AdvanceScan(g);
            }
        }
    }
    d->curScan = nullptr;
}

inline int16_t* McuCoefs(JpgDecoder* d, int32_t col) {
    return d->coefRow + static_cast<ptrdiff_t>(col) * d->blocksPerMcu * 64;
}

// Pixel output of frame MCU `col` of the current row at band position (bandCol, bandRow).
void POutYCbCr(JpgDecoder* d, int32_t col, int32_t bandCol, int32_t bandRow) {
    const uint32_t s = d->scale;
    const int32_t n = 8 >> s;
    uint8_t scratch[64];
    int16_t* coefs = McuCoefs(d, col);
    for (int b = 0; b < d->blocksPerMcu; ++b) {
        const JpgBlockRef& fb = d->frameBlocks[b];
        JpgComponent* c = &d->comp[fb.comp];
        int16_t* blk = coefs + b * 64;
        int32_t x0 = fb.x + col * 8 * c->H;
        int32_t y0 = fb.y + d->pRow * 8 * c->V;
        // Both classes read 0 for wholly inside the component, 1 for cut by its edge and 2 for
        // wholly outside. Together they pick the output mode, where 4 writes nothing.
        int hc = x0 + 8 <= c->width ? 0 : (x0 < c->width ? 1 : 2);
        int vc = y0 + 8 <= c->height ? 0 : (y0 < c->height ? 1 : 2);
        uint32_t mode = jpg_mcumode_tbl[3 * vc + hc];
        if (mode != 4) {
            int64_t ox = (static_cast<int64_t>(fb.x) + static_cast<int64_t>(bandCol) * 8 * c->H) >> s;
            int64_t oy = (static_cast<int64_t>(fb.y) + static_cast<int64_t>(bandRow) * 8 * c->V) >> s;
            uint8_t* out = c->plane + ox + static_cast<ptrdiff_t>(oy) * c->pitch;
            if (mode == 0) {
                d->k.idct[s](out, blk, 1, c->pitch, c->dq, 0, 63, d->work);
            } else {
                // A block cut by the edge goes through scratch, so that only its visible part
                // reaches the plane.
                d->k.idct[s](scratch, blk, 1, n, c->dq, 0, 63, d->work);
                int32_t vw = n, vh = n;
                // The visible size is rounded up after scaling: 5 columns left at s = 1 give (5 +
                // 1) >> 1 = 3 output columns.
                if (mode == 1 || mode == 3) vw = (c->width - x0 + (1 << s) - 1) >> s;
                if (mode == 2 || mode == 3) vh = (c->height - y0 + (1 << s) - 1) >> s;
                for (int y = 0; y < vh; ++y) {
                    std::memcpy(out + static_cast<ptrdiff_t>(y) * c->pitch, scratch + y * n,
                                static_cast<size_t>(vw));
                }
            }
        }
        // Reduced transforms read only a corner: the whole block is cleared for the next row.
        std::memset(blk, 0, 64 * sizeof(int16_t));
    }
}

// Hands out raw coefficients instead of pixels. All components go interleaved into the first
// component's plane, and the pitch is counted in int16_t units here because it is added to an
// int16_t pointer.
void POutCoef(JpgDecoder* d, int32_t col, int32_t bandCol, int32_t bandRow) {
    JpgComponent* c0 = &d->comp[0];
    int16_t* dst = reinterpret_cast<int16_t*>(c0->plane) +
                   static_cast<ptrdiff_t>(bandCol) * d->blocksPerMcu * 64 +
                   static_cast<ptrdiff_t>(bandRow) * c0->pitch;
    int16_t* src = McuCoefs(d, col);
    size_t bytes = static_cast<size_t>(d->blocksPerMcu) * 64 * sizeof(int16_t);
    std::memcpy(dst, src, bytes);
    std::memset(src, 0, bytes);
}

// The row must be zero before DecodeRow: DcRefine ORs into it, and AcRefine treats any non-zero
// value as an earlier coefficient.
void ClearRow(JpgDecoder* d) {
    std::memset(d->coefRow, 0,
                static_cast<size_t>(d->mcusPerRow) * d->blocksPerMcu * 64 * sizeof(int16_t));
}

// Takes every scan back to its first MCU and the decoder to row 0. mcusToDecode is restored too,
// so a scan that stopped at damage is tried again.
oqyJpgResult ResetScans(JpgDecoder* d) {
    for (JpgScan* scan = d->scans; scan != nullptr; scan = scan->next) {
        scan->g.col = scan->g.row = 0;
        scan->mcusToDecode = static_cast<uint32_t>(scan->g.mcusPerRow) *
                             static_cast<uint32_t>(scan->g.mcuRows);
        for (int i = 0; i < scan->g.ns; ++i) scan->copies[i].dcPred = 0;
        JpgScanHufReset(&scan->reader, scan->reader.entropyStart);
    }
    d->pRow = d->pCol = 0;
    ClearRow(d);
    return OQY_JPG_OK;
}

}  // namespace

// Captures the scan whose header was just parsed, from d->seq and d->reader, and appends it to the
// list. It must run while both still describe that scan. On failure nothing is linked and the
// memory taken here is released.
oqyJpgResult JpgDecAddScan(JpgDecoder* d) {
    if (d->scanCount >= kMaxScans) return OQY_JPG_ERR_UNSUPPORTED;
    const JpgScanGeometry& g = d->seq;
    // Interleaved scans place their blocks by frame MCU: they must cover the frame's grid.
    if (g.ns > 1 && (g.mcusPerRow != d->mcusPerRow || g.mcuRows != d->mcuRows)) {
        return OQY_JPG_ERR_UNSUPPORTED;
    }
    auto* scan = static_cast<JpgScan*>(AllocZero(d->mem, sizeof(JpgScan)));
    if (scan == nullptr) return OQY_JPG_ERR_NO_MEMORY;
    scan->buf = static_cast<uint8_t*>(Alloc(d->mem, kScanChunk + kReaderSlack + kGuardBytes));
    if (scan->buf == nullptr) {
        Free(d->mem, scan);
        return OQY_JPG_ERR_NO_MEMORY;
    }
    scan->g = g;
    for (int i = 0; i < g.ns; ++i) {
        // Each scan gets private component copies, because dcPred differs between scans that
        // advance in turn, and Td and Ta must stay as this scan had them.
        scan->copies[i] = *g.comps[i];
        scan->copies[i].dcPred = 0;
        scan->g.comps[i] = &scan->copies[i];
    }
    const JpgReader& r = d->reader;
    if (d->progressive == 2) {
        scan->proc = JpgScanProc::kSequential;
    } else if (r.Ah == 0) {
        scan->proc = r.Ss == 0 ? JpgScanProc::kDcFirst : JpgScanProc::kAcFirst;
    } else {
        scan->proc = r.Ss == 0 ? JpgScanProc::kDcRefine : JpgScanProc::kAcRefine;
    }
    JpgScanHufInit(&scan->reader, r, scan->buf, kScanChunk);
    scan->mcusToDecode = static_cast<uint32_t>(g.mcusPerRow) * static_cast<uint32_t>(g.mcuRows);
    if (d->lastScan == nullptr) {
        d->scans = scan;
    } else {
        d->lastScan->next = scan;
    }
    d->lastScan = scan;
    ++d->scanCount;
    return OQY_JPG_OK;
}

oqyJpgResult JpgDecProgressiveSetup(JpgDecoder* d) {
    // Computed in 64 bits so that the size test sees the true product. 1000 MCUs of 6 blocks need
    // 1000 * 6 * 128 = 768000 bytes.
    uint64_t bytes = static_cast<uint64_t>(d->mcusPerRow) * d->blocksPerMcu * 64 * sizeof(int16_t);
    if (bytes > 0x7FFFFFFFu) return OQY_JPG_ERR_NO_MEMORY;
    d->coefRow = static_cast<int16_t*>(AllocZero(d->mem, static_cast<uint32_t>(bytes)));
    if (d->coefRow == nullptr) return OQY_JPG_ERR_NO_MEMORY;
    d->pRow = d->pCol = 0;
    d->state = 4;
    return OQY_JPG_OK;
}

void JpgDecFreeScans(JpgDecoder* d) {
    JpgScan* scan = d->scans;
    while (scan != nullptr) {
        JpgScan* next = scan->next;
        Free(d->mem, scan->buf);
        Free(d->mem, scan);
        scan = next;
    }
    d->scans = d->lastScan = nullptr;
    d->scanCount = 0;
    Free(d->mem, d->coefRow);
    d->coefRow = nullptr;
}

// The 1/8 scale passes over the AC scans; when a larger scale follows, every scan is
// brought back to the current row by decoding the rows before it again.
static void CatchUp(JpgDecoder* d) {
    if (!d->scansBehind || d->scale == 3) return;
    d->scansBehind = false;
    int32_t row = d->pRow;
    ResetScans(d);
    while (d->pRow < row) {
        DecodeRow(d);
        ClearRow(d);
        ++d->pRow;
    }
}

// Call it after d->scale holds the new value. It only sets the flag; the replay waits for the next
// read. At row 0 no AC data has been passed over, and sequential scans are never skipped, so
// neither case needs it.
void JpgDecPScaleChanged(JpgDecoder* d, uint32_t oldScale) {
    if (d->progressive == 1 && d->pRow > 0 && oldScale == 3 && d->scale != 3) d->scansBehind = true;
}

// Decodes and outputs enough MCU rows to cover `lines`, continuing from pRow. With vmax 2, 20
// lines need (20 + 15) / 16 = 2 rows. No ClearRow is needed, as the output functions clear every
// MCU they handle.
oqyJpgResult JpgDecPImage(JpgDecoder* d, int32_t lines) {
    CatchUp(d);
    int32_t mcuH = 8 * d->vmax;
    int32_t rows = (lines + mcuH - 1) / mcuH;
    for (int32_t i = 0; i < rows && d->pRow < d->mcuRows; ++i) {
        DecodeRow(d);
        for (int32_t c = 0; c < d->mcusPerRow; ++c) {
            d->pCol = c;
            if (d->outputKind == 1) {
                POutCoef(d, c, c, i);
            } else {
                POutYCbCr(d, c, c, i);
            }
        }
        d->pCol = 0;
        ++d->pRow;
        // pRow has already moved on, so after an abort the decoder stands at the next row.
        if (d->progress != nullptr && d->progress(100 * i / rows, d->progressUser) != 0) {
            return OQY_JPG_ERR_ABORTED;
        }
    }
    return OQY_JPG_OK;
}

// Reads `count` MCUs starting at a given row and column, running on into following rows. With 10
// MCUs per row, column 7 and count 5, it delivers 3 MCUs in band row 0 and 2 in band row 1.
oqyJpgResult JpgDecPDataLayer(JpgDecoder* d, oqyJpgMcuReadRequest* req) {
    if (req->kind != 1 && req->kind != 2) return OQY_JPG_ERR_UNSUPPORTED;
    const int32_t row = static_cast<int32_t>(req->row);
    int32_t col = static_cast<int32_t>(req->column);
    // Scans only move forward, so an earlier row means starting again from the top. This includes
    // the rest of a partly read row, since pRow has already passed it.
    if (row < d->pRow) {
        ResetScans(d);
        d->scansBehind = false;
    }
    CatchUp(d);
    // Rows before the target must still be decoded, because each scan's position and DC prediction
    // depend on them.
    while (d->pRow < row) {
        DecodeRow(d);
        ClearRow(d);
        ++d->pRow;
    }
    int32_t bandRow = 0;
    while (req->count > 0 && d->pRow < d->mcuRows) {
        DecodeRow(d);
        int32_t bandCol = 0;
        for (int32_t c = col; c < d->mcusPerRow && req->count > 0; ++c, --req->count) {
            d->pCol = c;
            if (req->kind == 1) {
                POutCoef(d, c, bandCol, bandRow);
            } else {
                POutYCbCr(d, c, bandCol, bandRow);
            }
            ++bandCol;
        }
        // MCUs left of the start column or beyond the count were decoded but not output, so their
        // coefficients are still in the row.
        ClearRow(d);
        ++d->pRow;
        ++bandRow;
        col = 0;
    }
    d->pCol = 0;
    req->count = -1;
    return OQY_JPG_OK;
}

}  // namespace tz_jpeg
