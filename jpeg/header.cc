// Marker reading: frame, quantisation and Huffman tables, restart interval and scan
// headers, and the frame and scan geometry derived from them.
#include <cstring>

#include "jpeg/decoder.h"
#include "jpeg/tables.h"

namespace tz_jpeg {

namespace {

constexpr oqyJpgResult kCorrupt = OQY_JPG_ERR_CORRUPT;
constexpr oqyJpgResult kUnsupported = OQY_JPG_ERR_UNSUPPORTED;

oqyJpgResult SetFrameInfo(JpgDecoder* d) {
    // A lone component makes one-block MCUs whatever its factors say, so they are reset before
    // anything is derived from them.
    if (d->nf == 1) d->comp[0].H = d->comp[0].V = 1;
    int32_t hmax = 0, vmax = 0, blocks = 0;
    for (int i = 0; i < d->nf; ++i) {
        JpgComponent& c = d->comp[i];
        // The factors are divisors further down, so zero has to be refused here.
        if (c.H < 1 || c.V < 1) return kUnsupported;
        hmax = c.H > hmax ? c.H : hmax;
        vmax = c.V > vmax ? c.V : vmax;
        c.firstBlock = blocks;
        blocks += c.H * c.V;
        // Points into the table instead of copying it, so a DQT segment read after the frame
        // header still takes effect.
        c.dq = d->dequant + 64 * c.Tq;
    }
    if (blocks > kMaxBlocksPerMcu) return kUnsupported;
    if (d->comp[0].H != hmax || d->comp[0].V != vmax) return kUnsupported;
    if (d->nf == 3) {
        const JpgComponent& c1 = d->comp[1];
        const JpgComponent& c2 = d->comp[2];
        if (c1.H != c2.H || c1.V != c2.V || hmax % c1.H != 0 || vmax % c1.V != 0) {
            return kUnsupported;
        }
    }
    d->hmax = hmax;
    d->vmax = vmax;
    d->blocksPerMcu = blocks;
    for (int i = 0; i < d->nf; ++i) {
        JpgComponent& c = d->comp[i];
        // Rounds up: a width of 101 with H 1 and hmax 2 gives 102 / 2 = 51 samples.
        c.width = static_cast<int32_t>((static_cast<int64_t>(d->width) * c.H + hmax - 1) / hmax);
        c.height = static_cast<int32_t>((static_cast<int64_t>(d->height) * c.V + vmax - 1) / vmax);
    }
    uint32_t mode;
    if (hmax <= 2 && vmax <= 2) {
        mode = jpg_yuvsample_tbl[hmax + 3 * vmax];
        if (d->nf == 1 && mode == 3) mode = 4;
        if (d->nf == 3 && mode == 0) {
            // The largest factors alone do not settle the mode when luma is 2x2. Chroma of 1x2
            // gives 4 + 2 + 2 = 8 blocks and mode 1, chroma of 2x1 also 8 blocks but mode 2,
            // chroma of 2x2 gives 12 and mode 3. With 6 blocks mode 0 stands.
            if (blocks == 8) {
                if (hmax / d->comp[1].H == 2) {
                    mode = 1;
                } else if (vmax / d->comp[1].V == 2) {
                    mode = 2;
                }
            } else if (blocks == 12) {
                mode = 3;
            }
        }
    } else {
        mode = 5;
    }
    d->samplingMode = mode;
    d->mcusPerRow = (d->width + 8 * hmax - 1) / (8 * hmax);
    d->mcuRows = (d->height + 8 * vmax - 1) / (8 * vmax);
    d->outputKind = 2;
    // Frame block layout: every block of the frame MCU with its component and offset.
    int b = 0;
    for (int i = 0; i < d->nf; ++i) {
        const JpgComponent& c = d->comp[i];
        for (int y = 0; y < c.V; ++y) {
            for (int x = 0; x < c.H; ++x, ++b) {
                d->frameBlocks[b] = {static_cast<uint8_t>(i), static_cast<uint8_t>(b),
                                     static_cast<uint16_t>(8 * x), static_cast<uint16_t>(8 * y)};
            }
        }
    }
    return OQY_JPG_OK;
}

// The frame fields are stored and sofSeen is set only after the whole segment has been read and
// checked. SetFrameInfo runs last because it needs the picture size and the factors of all
// components.
oqyJpgResult ReadSOF(JpgDecoder* d, uint32_t progressive, uint32_t tablesPerClass) {
    JpgReader* r = &d->reader;
    if (d->sofSeen) return kCorrupt;
    uint32_t lf = ReadWord(r);
    uint32_t p = ReadByte(r);
    int32_t h = static_cast<int32_t>(ReadWord(r));
    int32_t w = static_cast<int32_t>(ReadWord(r));
    uint32_t nf = ReadByte(r);
    if (r->pastEnd) return kCorrupt;
    if (p != 8) return kCorrupt;
    // The length must match the component count exactly, 8 + 3 * 3 = 17 for three components. A
    // height of 0 is refused as well.
    if (lf < 8 || lf - 8 != 3 * nf || w < 1 || h < 1 || nf < 1 || nf > 4) return kCorrupt;
    // Four components (CMYK) and two are layouts this decoder does not write.
    if (nf == 4 || nf == 2) return kUnsupported;
    for (uint32_t i = 0; i < nf; ++i) {
        JpgComponent& c = d->comp[i];
        c.id = ReadByte(r);
        uint32_t f = ReadByte(r);
        c.H = static_cast<int32_t>(f >> 4);
        c.V = static_cast<int32_t>(f & 15);
        c.Tq = ReadByte(r);
        c.index = i;
        if (c.Tq > 3) return kCorrupt;
        for (uint32_t j = 0; j < i; ++j) {
            if (d->comp[j].id == c.id) return kCorrupt;
        }
    }
    if (r->pastEnd) return kCorrupt;
    d->precision = p;
    d->width = w;
    d->height = h;
    d->nf = static_cast<int32_t>(nf);
    d->progressive = progressive;
    d->tablesPerClass = tablesPerClass;
    d->sofSeen = true;
    auto is = [](uint32_t v, char up) { return v == static_cast<uint32_t>(up) ||
                                               v == static_cast<uint32_t>(up + 32); };
    d->rgb = (nf == 3 && is(d->comp[0].id, 'R') && is(d->comp[1].id, 'G') &&
              is(d->comp[2].id, 'B')) ? 1 : 0;
    return SetFrameInfo(d);
}

oqyJpgResult ReadDQT(JpgDecoder* d) {
    JpgReader* r = &d->reader;
    uint32_t len = ReadWord(r);
    if (len < 2) return kCorrupt;
    uint32_t left = len - 2;
    while (left > 0) {
        uint32_t pt = ReadByte(r);
        uint32_t tq = pt & 15;
        uint32_t pq = pt >> 4;
        if (tq > 3) return kCorrupt;
        // One selector byte plus 64 values of one or two bytes. A segment length of 132 leaves
        // 130, which is two 8-bit tables.
        uint32_t cost = pq != 0 ? 129 : 65;
        if (left < cost) return kCorrupt;
        uint16_t* q = d->rawQuant + 64 * tq;
        for (int k = 0; k < 64; ++k) {
            q[jpg_natural_order[k]] = static_cast<uint16_t>(pq != 0 ? ReadWord(r) : ReadByte(r));
        }
        if (r->pastEnd) return kCorrupt;
        left -= cost;
        JpgDecSetDeQuantScale(d, tq);
    }
    d->dqtSeen = true;
    return OQY_JPG_OK;
}

// Keeps each table as a record in huffSpec, with the 16 length counts at bytes 1 to 16 and the
// symbols from byte 17 on, and builds the decoding table from it at once.
oqyJpgResult ReadDHT(JpgDecoder* d) {
    JpgReader* r = &d->reader;
    uint32_t len = ReadWord(r);
    if (len < 2) return kCorrupt;
    uint32_t left = len - 2;
    while (left >= 17) {
        uint32_t tc = ReadByte(r);
        // 0x11 gives class 1, table 1. Stray high bits stay in th, so 0x21 is class 0 with th 0x21
        // and fails the range check below.
        uint32_t cls = (tc & 0x10) != 0 ? 1 : 0;
        uint32_t th = cls != 0 ? tc - 0x10 : tc;
        if (th > 3) return kCorrupt;
        uint8_t* record = d->huffSpec + (cls * 4 + th) * kHuffSpecBytes;
        uint32_t total = 0;
        record[0] = 0;
        for (int i = 1; i <= 16; ++i) {
            record[i] = static_cast<uint8_t>(ReadByte(r));
            total += record[i];
        }
        left -= 17;
        if (total > 256 || total > left) return kCorrupt;
        for (uint32_t i = 0; i < total; ++i) record[17 + i] = static_cast<uint8_t>(ReadByte(r));
        if (r->pastEnd) return kCorrupt;
        left -= total;
        oqyJpgResult rc = JpgDecSetHuffTable(d, th, cls);
        if (rc != OQY_JPG_OK) return rc;
    }
    if (left != 0) return kCorrupt;
    d->dhtSeen = true;
    return OQY_JPG_OK;
}

oqyJpgResult ReadSOS(JpgDecoder* d) {
    JpgReader* r = &d->reader;
    if (!d->sofSeen) return kCorrupt;
    uint32_t ls = ReadWord(r);
    uint32_t ns = ReadByte(r);
    if (ns == 0 || ns > 4 || ls != 2 * ns + 6) return kCorrupt;
    JpgComponent* comps[4];
    int32_t lastIndex = -1;
    for (uint32_t i = 0; i < ns; ++i) {
        uint32_t cs = ReadByte(r);
        uint32_t t = ReadByte(r);
        JpgComponent* c = nullptr;
        for (int j = 0; j < d->nf; ++j) {
            if (d->comp[j].id == cs) c = &d->comp[j];
        }
        // Unknown, repeated or out-of-order components.
        if (c == nullptr || static_cast<int32_t>(c->index) <= lastIndex) return kCorrupt;
        lastIndex = static_cast<int32_t>(c->index);
        c->Td = t >> 4;
        c->Ta = t & 15;
        if (c->Td >= d->tablesPerClass || c->Ta >= d->tablesPerClass) return kCorrupt;
        comps[i] = c;
    }
    int32_t ss = static_cast<int32_t>(ReadByte(r));
    int32_t se = static_cast<int32_t>(ReadByte(r));
    uint32_t a = ReadByte(r);
    if (r->pastEnd) return kCorrupt;
    int32_t ah = static_cast<int32_t>(a >> 4), al = static_cast<int32_t>(a & 15);
    bool needDc, needAc;
    if (d->progressive == 1) {
        // A progressive scan is either DC alone, with ss and se both 0, or an AC band of a single
        // component: 1 to 5 with one component passes, 0 to 5 fails.
        if (ss > se || se > 63 || (ss == 0) != (se == 0) || (ss > 0 && ns != 1) || ah > 13 ||
            al > 13) {
            return kCorrupt;
        }
        // A DC refinement scan (ah above 0) carries plain bits and needs no Huffman table; AC
        // scans need one in first and refinement passes alike.
        needDc = ss == 0 && ah == 0;
        needAc = ss > 0;
    } else {
        // Sequential scans carry the whole block whatever their header says.
        ss = 0;
        se = 63;
        ah = al = 0;
        needDc = needAc = true;
    }
    for (uint32_t i = 0; i < ns; ++i) {
        if (needDc && r->dcTables[comps[i]->Td] == nullptr) return kCorrupt;
        if (needAc && r->acTables[comps[i]->Ta] == nullptr) return kCorrupt;
    }
    r->Ss = ss;
    r->Se = d->scaleSet ? jpg_scalese_tbl[d->scale] : se;
    r->Ah = ah;
    r->Al = al;
    r->eobRun = 0;
    r->nextRestart = 0;
    r->restartInterval = d->restartInterval;
    r->mcusToRestart = static_cast<int32_t>(d->restartInterval);
    r->marker = 0;
    d->state = 1;
    r->entropyStart = ReaderBitPosition(r);
    // Fewer components than the frame has means that the others come in later scans. The value 2
    // stays on the decoder, so JpgDecReadHeader reads on instead of returning after the first
    // scan.
    if (d->progressive == 0 && static_cast<int32_t>(ns) < d->nf) d->progressive = 2;
    d->sosSeen = true;
    if (d->progressive == 0) {
        JpgDecSetScanGeometry(&d->seq, comps, static_cast<int32_t>(ns));
        return OQY_JPG_OK;
    }
    if (d->progressive == 2) r->Se = 63;
    JpgDecSetScanGeometry(&d->seq, comps, static_cast<int32_t>(ns));
    return JpgDecAddScan(d);
}

}  // namespace

// Lays out the MCUs of one scan, which can differ from those of the frame. When a scan has a
// single component, its MCU is one block: a component 100 samples wide with H 2 then has 13 MCUs
// of 8 samples per row, but 7 MCUs of 16 when it is interleaved with others.
void JpgDecSetScanGeometry(JpgScanGeometry* g, JpgComponent* const* comps, int32_t ns) {
    g->ns = ns;
    int32_t vmax = 1, maxAcross = 1, maxDown = 1, maxW = 0, maxH = 0, b = 0;
    for (int i = 0; i < ns; ++i) {
        JpgComponent* c = comps[i];
        g->comps[i] = c;
        c->across = ns == 1 ? 1 : c->H;
        c->down = ns == 1 ? 1 : c->V;
        vmax = c->V > vmax ? c->V : vmax;
        maxAcross = c->across > maxAcross ? c->across : maxAcross;
        maxDown = c->down > maxDown ? c->down : maxDown;
        maxW = c->width > maxW ? c->width : maxW;
        maxH = c->height > maxH ? c->height : maxH;
        for (int y = 0; y < c->down; ++y) {
            for (int x = 0; x < c->across; ++x, ++b) {
                // The second field is the block's number in the frame MCU, not in this scan, so it
                // agrees with frameBlocks: after 2x2 luma the first chroma block is number 4 even
                // when chroma is scanned alone.
                g->blocks[b] = {static_cast<uint8_t>(i),
                                static_cast<uint8_t>(c->firstBlock + y * c->H + x),
                                static_cast<uint16_t>(8 * x), static_cast<uint16_t>(8 * y)};
            }
        }
    }
    g->vmax = vmax;
    g->blocksPerMcu = b;
    g->mcuHeight = 8 * maxDown;
    int32_t mcuW = 8 * maxAcross;
    g->mcusPerRow = (maxW + mcuW - 1) / mcuW;
    g->mcuRows = (maxH + g->mcuHeight - 1) / g->mcuHeight;
    // Counts only the MCUs that lie wholly inside the picture: a width of 100 with 16-sample MCUs
    // gives 6, against 7 in mcusPerRow, the last one being cut by the edge.
    g->fullPerRow = maxW / mcuW;
    g->fullRows = maxH / g->mcuHeight;
    g->col = g->row = 0;
}

// Rebuilds dequant from the untouched rawQuant at the current scale, for one table or, with
// 0xFFFFFFFF, for all four. As the raw values are kept, the scale can change repeatedly without
// loss.
void JpgDecSetDeQuantScale(JpgDecoder* d, uint32_t table) {
    uint32_t from = table == 0xFFFFFFFFu ? 0 : table;
    uint32_t to = table == 0xFFFFFFFFu ? 3 : table;
    const int16_t* f = jpg_idct_scale_tbl[d->scale];
    for (uint32_t t = from; t <= to; ++t) {
        const uint16_t* q = d->rawQuant + 64 * t;
        int32_t* dq = d->dequant + 64 * t;
        for (int k = 0; k < 64; ++k) {
            dq[k] = static_cast<int32_t>(static_cast<uint32_t>(q[k]) *
                                         static_cast<uint32_t>(static_cast<int32_t>(f[k])));
        }
    }
}

// Builds a two-level lookup table from the huffSpec record. The first 256 entries are indexed by 8
// bits of input; longer codes go on to a second-level block. The low 6 bits of an entry hold a bit
// count, the bits above them a symbol or, for long codes, the start of that block. Each call
// allocates a new table, so an earlier one is replaced in the reader but not overwritten, and the
// limit counts calls.
oqyJpgResult JpgDecSetHuffTable(JpgDecoder* d, uint32_t table, uint32_t cls) {
    if (d->huffTableCount >= kMaxHuffTables) return kUnsupported;
    auto* t = static_cast<uint16_t*>(AllocZero(
        d->mem, kHuffTableEntries * sizeof(uint16_t) + kHuffFastEntries * sizeof(int16_t)));
    if (t == nullptr) return OQY_JPG_ERR_NO_MEMORY;
    // Recorded before the checks below, so the block is not lost when one of them fails.
    d->huffTables[d->huffTableCount++] = t;
    auto* fast = reinterpret_cast<int16_t*>(t + kHuffTableEntries);
    if (cls == 0) {
        d->reader.dcTables[table] = t;
    } else {
        d->reader.acTables[table] = t;
        d->reader.acFast[table] = fast;
    }
    const uint8_t* record = d->huffSpec + (cls * 4 + table) * kHuffSpecBytes;
    uint8_t sizes[257];
    uint32_t codes[256];
    uint32_t n = 0;
    for (uint32_t len = 1; len <= 16; ++len) {
        for (uint32_t i = 0; i < record[len]; ++i) {
            if (n >= 256) return OQY_JPG_ERR_INVALID_ARG;
            sizes[n++] = static_cast<uint8_t>(len);
        }
    }
    // Codes of one length are consecutive, and each step to the next length doubles the counter:
    // three codes of length 2 are 00, 01 and 10, and the first of length 3 is then 110.
    uint32_t code = 0;
    uint32_t si = n > 0 ? sizes[0] : 0;
    for (uint32_t k = 0; k < n;) {
        while (k < n && sizes[k] == si) {
            codes[k++] = code++;
        }
        // Every code of length si must fit in si bits.
        if (code > (1u << si)) return OQY_JPG_ERR_INVALID_ARG;
        code <<= 1;
        ++si;
    }
    const uint8_t* symbols = record + 17;
    for (uint32_t k = 0; k < n; ++k) {
        uint32_t len = sizes[k];
        uint32_t sym = symbols[k];
        if (len <= 8) {
            // Each index that begins with the code gets the entry: 101 of length 3 fills 160 to
            // 191.
            uint32_t first = codes[k] << (8 - len);
            for (uint32_t i = 0; i < (1u << (8 - len)); ++i) {
                t[first + i] = static_cast<uint16_t>(len | sym << 6);
            }
        } else {
            uint32_t p = codes[k] >> (len - 8);
            // The prefix entry first collects the longest remainder among its codes, since that
            // fixes the size of its second-level block. Lengths 10 and 12 under one prefix leave
            // 4, that is 16 entries.
            if (t[p] == 0 || (t[p] & 0x3F) < len - 8) t[p] = static_cast<uint16_t>(len - 8);
        }
    }
    uint32_t next = 256;
    for (uint32_t k = 0; k < n; ++k) {
        uint32_t len = sizes[k];
        if (len <= 8) continue;
        uint32_t extra = len - 8;
        uint32_t p = codes[k] >> extra;
        uint32_t x = t[p] & 0x3F;
        // Block starts are 256 or more, so zero upper bits mean that this prefix has no block yet.
        if ((t[p] >> 6) == 0) {
            if (next + (1u << x) > kHuffTableEntries) return OQY_JPG_ERR_INVALID_ARG;
            t[p] = static_cast<uint16_t>(next << 6 | x);
            next += 1u << x;
        }
        uint32_t sub = t[p] >> 6;
        uint32_t span = 1u << (x - extra);
        // Drops the 8 prefix bits and left-aligns the rest within the block: with x = 4, a 10-bit
        // code ending in 10 starts at sub + 8 and fills 4 entries.
        uint32_t from = sub + ((codes[k] << (x - extra)) & ((1u << x) - 1));
        if (from + span > kHuffTableEntries) return OQY_JPG_ERR_INVALID_ARG;
        for (uint32_t i = 0; i < span; ++i) t[from + i] = static_cast<uint16_t>(extra | static_cast<uint32_t>(symbols[k]) << 6);
    }
    if (cls != 0) {
        for (uint32_t i = 0; i < kHuffFastEntries; ++i) {
            uint32_t e = t[i];
            // Direct entries are at most 255 << 6 | 8, below 0x4000, while links to second-level
            // blocks start at 256 << 6 = 0x4000. The test thus passes over unused entries and long
            // codes.
            if (e == 0 || e >= 0x4000) continue;
            uint32_t len = e & 0x3F, sym = e >> 6, run = sym >> 4, size = sym & 15;
            if (size == 0 || len + size > 8) continue;
            uint32_t bits = (i >> (8 - len - size)) & ((1u << size) - 1);
            int32_t v = static_cast<int32_t>(bits);
            if ((bits >> (size - 1)) == 0) v += jpg_extend_tbl[size];
            if (v < -128 || v > 127) continue;
            // Packs value, zero run and total bit count. With code 101 for symbol 0x12 followed by
            // the bits 11, v is 3 and the entry 3 * 256 + 16 + 5 = 789. The bit count is at least
            // 2, so a zero entry can only mean that there is no shortcut.
            fast[i] = static_cast<int16_t>(v * 256 + static_cast<int32_t>(run * 16 + len + size));
        }
    }
    return OQY_JPG_OK;
}

// Walks the markers up to something decodable. A sequential image returns at its first scan
// header, with the scan geometry set; progressive and multi-scan images go on through their scans
// until EOI, which sets state 3.
oqyJpgResult JpgDecReadHeader(JpgDecoder* d) {
    JpgReader* r = &d->reader;
    ReaderAlign(r);
    while (!d->soiSeen) {
        if (r->marker == 0) {
            oqyJpgResult rc = JpgDecNextMarker(r);
            if (rc != OQY_JPG_OK) return rc;
        }
        if (r->marker == 0xD8) {
            d->soiSeen = true;
            d->restartInterval = 0;
        }
        r->marker = 0;
    }
    for (;;) {
        if (r->marker == 0) {
            oqyJpgResult rc = JpgDecNextMarker(r);
            if (rc != OQY_JPG_OK) return rc;
        }
        uint32_t m = r->marker;
        r->marker = 0;
        // Cleared for each marker, so the check after the switch speaks for this segment alone.
        r->pastEnd = 0;
        oqyJpgResult rc = OQY_JPG_OK;
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) continue;
        if (m >= 0x02 && m <= 0xBF) return kUnsupported;
        switch (m) {
        case 0xC0: rc = ReadSOF(d, 0, 2); break;
        case 0xC1: rc = ReadSOF(d, 0, 4); break;
        case 0xC2: rc = ReadSOF(d, 1, 4); break;
        case 0xC4: rc = ReadDHT(d); break;
        case 0xD8: return kCorrupt;
        case 0xD9:
            // An EOI met before tables, frame and scan have all been seen does not end the header;
            // the search goes on.
            if (d->sofSeen && d->dqtSeen && d->dhtSeen && d->sosSeen) {
                d->state = 3;
                return OQY_JPG_OK;
            }
            continue;
        case 0xDA:
            if (d->sosSeen && d->progressive == 0) {
                // A sequential image has one scan: what follows it is not decoded.
                d->state = 3;
                return OQY_JPG_OK;
            }
            rc = ReadSOS(d);
            if (rc != OQY_JPG_OK) return rc;
            if (d->progressive == 0) return OQY_JPG_OK;
            // Progressive and multi-scan: pass over the entropy data to the next marker.
            continue;
        case 0xDB: rc = ReadDQT(d); break;
        case 0xDC: {
            // The line count is ignored: the frame header's height stands.
            uint32_t len = ReadWord(r);
            ReaderSkip(r, 2);
            if (len != 4) rc = kCorrupt;
            break;
        }
        case 0xDD: {
            uint32_t len = ReadWord(r);
            uint32_t ri = ReadWord(r);
            if (len != 4) {
                rc = kCorrupt;
            } else {
                // Takes effect when the next scan header copies it into the reader.
                d->restartInterval = ri;
            }
            break;
        }
        case 0xDE:
        case 0xDF: return kUnsupported;
        default:
            if (m >= 0xC3 && m <= 0xCF) return kUnsupported;  // lossless, hierarchical, arithmetic
            if (m >= 0xF0 && m <= 0xFD) return kUnsupported;
            if ((m >= 0xE0 && m <= 0xEF) || m == 0xFE) {
                uint32_t len = ReadWord(r);
                if (len >= 2) ReaderSkip(r, len - 2);
            }
            // Anything else (0xFF fill seen as a code) is passed over.
            break;
        }
        if (rc != OQY_JPG_OK) return rc;
        if (r->pastEnd) return kCorrupt;
    }
}

}  // namespace tz_jpeg
