// C++ sides of the A32 block kernels, and the check that the offsets the assembly uses
// are those of the records on this target.
#include <cstddef>

#include "jpeg/decoder.h"
#include "jpeg/encoder.h"
#include "jpeg/kernels/kernel_offsets.h"
#include "jpeg/kernels/kernels.h"
#include "jpeg/reader.h"

namespace tz_jpeg {

namespace {

// Where the decoder core's bits ended (see ReaderFinishBlock).
struct JpgDecBlockEnd {
    uint32_t pos;
    // Signed, and handed unchanged with pos and marker to ReaderFinishBlock once the core returns.
    int32_t unused;
    uint32_t marker;
};

}  // namespace

extern "C" {
// C linkage keeps these names unmangled, so they match the assembly labels.
uint32_t JpgEncBlockCore_ARMV5(JpgEncBitWriter* w, const int16_t* block, JpgEncComponent* comp);
uint32_t JpgDecBlockCore_ARMV5(JpgReader* r, int16_t* block, JpgComponent* comp,
                               JpgDecBlockEnd* end);
}

#if UINTPTR_MAX == 0xFFFFFFFFu
// The assembly reaches fields through the plain numbers in kernel_offsets.h, so a field that moves
// would make it read or write the wrong word. These checks turn that into a build error; change
// the define together with the record.
static_assert(offsetof(JpgReader, buf) == TZ_RD_BUF, "JpgReader layout");
static_assert(offsetof(JpgReader, pos) == TZ_RD_POS, "JpgReader layout");
static_assert(offsetof(JpgReader, bitsLeft) == TZ_RD_BITSLEFT, "JpgReader layout");
static_assert(offsetof(JpgReader, dcTables) == TZ_RD_DCTABLES, "JpgReader layout");
static_assert(offsetof(JpgReader, acTables) == TZ_RD_ACTABLES, "JpgReader layout");
static_assert(offsetof(JpgReader, acFast) == TZ_RD_ACFAST, "JpgReader layout");
static_assert(offsetof(JpgReader, Se) == TZ_RD_SE, "JpgReader layout");
static_assert(offsetof(JpgComponent, Td) == TZ_DC_TD, "JpgComponent layout");
static_assert(offsetof(JpgComponent, Ta) == TZ_DC_TA, "JpgComponent layout");
static_assert(offsetof(JpgComponent, dcPred) == TZ_DC_DCPRED, "JpgComponent layout");
static_assert(offsetof(JpgComponent, lastIndex) == TZ_DC_LASTINDEX, "JpgComponent layout");
static_assert(offsetof(JpgDecBlockEnd, pos) == TZ_END_POS, "JpgDecBlockEnd layout");
static_assert(offsetof(JpgDecBlockEnd, unused) == TZ_END_UNUSED, "JpgDecBlockEnd layout");
static_assert(offsetof(JpgDecBlockEnd, marker) == TZ_END_MARKER, "JpgDecBlockEnd layout");
static_assert(offsetof(JpgEncBitWriter, wp) == TZ_BW_WP, "JpgEncBitWriter layout");
static_assert(offsetof(JpgEncBitWriter, bitsUsed) == TZ_BW_BITSUSED, "JpgEncBitWriter layout");
static_assert(offsetof(JpgEncBitWriter, freeCount) == TZ_BW_FREECOUNT, "JpgEncBitWriter layout");
static_assert(offsetof(JpgEncBitWriter, dc) == TZ_BW_DC, "JpgEncBitWriter layout");
static_assert(offsetof(JpgEncBitWriter, ac) == TZ_BW_AC, "JpgEncBitWriter layout");
static_assert(offsetof(JpgEncBitWriter, se) == TZ_BW_SE, "JpgEncBitWriter layout");
static_assert(offsetof(JpgEncComponent, td) == TZ_EC_TD, "JpgEncComponent layout");
static_assert(offsetof(JpgEncComponent, ta) == TZ_EC_TA, "JpgEncComponent layout");
static_assert(offsetof(JpgEncComponent, dcPred) == TZ_EC_DCPRED, "JpgEncComponent layout");
static_assert(offsetof(JpgEncComponent, lastIndex) == TZ_EC_LASTINDEX, "JpgEncComponent layout");
// The size matters as much as the offset, since it is the distance between neighbouring table
// entries.
static_assert(sizeof(JpgEncCodeEntry) == 4 && offsetof(JpgEncCodeEntry, code) == 2,
              "code entries are {u16 length, u16 code}");
#else
#error "the A32 kernels are built for 32-bit ARM only"
#endif

// The core codes the whole block first; room in the buffer is looked at once per block, here. A
// core error returns before that test, so nothing is flushed for it, and otherwise the flush
// result becomes the block's result.
uint32_t JpgEncBlock_ARMV5(JpgEncBitWriter* w, const int16_t* block, JpgEncComponent* comp) {
    uint32_t rc = JpgEncBlockCore_ARMV5(w, block, comp);
    if (rc != OQY_JPG_OK) return rc;
    if (w->freeCount <= 0) return JpgHufFlush(w);
    return OQY_JPG_OK;
}

uint32_t JpgDecBlock_ARMV5(JpgReader* r, int16_t* block, JpgComponent* comp, uint32_t) {
    // With a marker pending the block, dcPred and lastIndex are left as they were and the call
    // still succeeds. Callers therefore test r->marker themselves before they use the
    // coefficients.
    if (r->marker != 0) return OQY_JPG_OK;
    ReaderEnsure(r, kBlockAhead);
    // Taken after ReaderEnsure, so that any change that call makes to pos is already included.
    const uint32_t start = r->pos;
    JpgDecBlockEnd end;
    uint32_t rc = JpgDecBlockCore_ARMV5(r, block, comp, &end);
    // Runs for a failed block too, so the core has to fill end on its error paths as well.
    ReaderFinishBlock(r, start, end.pos, end.unused, end.marker);
    return rc;
}

}  // namespace tz_jpeg
