// Portable sequential block decoder: two-level Huffman lookups in a 64-bit bit window.
#include "jpeg/decoder.h"
#include "jpeg/kernels/kernels.h"
#include "jpeg/tables.h"

namespace tz_jpeg {

// Reads one block from the bit stream into natural order: the DC difference, added to the
// component's running prediction, then run and size symbols up to r->Se, then the remainder only
// to move the bit position on. Zero coefficients are not written, so the block has to arrive
// zeroed. With a marker pending it returns OK at once and leaves block, prediction and lastIndex
// as they were.
uint32_t JpgDecBlock(JpgReader* r, int16_t* block, JpgComponent* comp, uint32_t) {
    if (r->marker != 0) return OQY_JPG_OK;
    ReaderEnsure(r, kBlockAhead);
    const uint16_t* dc = r->dcTables[comp->Td & 3];
    const uint16_t* ac = r->acTables[comp->Ta & 3];
    const int16_t* fast = r->acFast[comp->Ta & 3];
    const int32_t se = r->Se;
    BitWindow w(r);

    // DC difference.
    uint32_t s = w.Decode(dc);
    if (s > 15) {
        w.Finish();
        return OQY_JPG_ERR_CORRUPT;
    }
    int32_t diff = 0;
    if (s != 0) {
        diff = w.Value(static_cast<int>(s));
    }
    int32_t dcv = static_cast<int32_t>(static_cast<uint32_t>(comp->dcPred) +
                                       static_cast<uint32_t>(diff));
    comp->dcPred = dcv;
    block[0] = static_cast<int16_t>(dcv);

    // AC coefficients up to the last position kept.
    int32_t k = 1;
    int32_t last = 0;
    bool eob = false;
    while (k <= se) {
        w.Need(32);
        // A non-zero entry packs bit count, run and signed value: 0x0324 skips 4 bits, moves k
        // from 1 to 3 and stores 3 there. Zero sends the code to the full decode below.
        int32_t f = fast[w.Peek(8)];
        if (f != 0) {
            // A short code with its magnitude: one lookup.
            w.Skip(f & 15);
            k += (f >> 4) & 15;
            block[jpg_natural_order[k]] = static_cast<int16_t>(f >> 8);
            last = k;
            ++k;
            continue;
        }
        uint32_t sym = w.Decode(ac);
        uint32_t run = sym >> 4;
        s = sym & 15;
        if (s == 0) {
            if (run != 15) {
                eob = true;
                break;
            }
            k += 16;
            continue;
        }
        k += static_cast<int32_t>(run);
        block[jpg_natural_order[k]] = static_cast<int16_t>(w.Value(static_cast<int>(s)));
        last = k;
        ++k;
    }
    // Reduced scales: the rest of the block is parsed, not stored.
    if (!eob && se < 63) {
        while (k <= 63) {
            w.Need(32);
            uint32_t sym = w.Decode(ac);
            uint32_t run = sym >> 4;
            s = sym & 15;
            if (s == 0) {
                if (run != 15) break;
                k += 16;
                continue;
            }
            k += static_cast<int32_t>(run) + 1;
            // The magnitude bits have no use here but must be consumed, or the next symbol would
            // be read from the middle of them.
            w.Skip(static_cast<int>(s));
        }
    }
    comp->lastIndex = last > 63 ? 63 : last;
    w.Finish();
    return OQY_JPG_OK;
}

}  // namespace tz_jpeg
