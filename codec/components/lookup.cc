// Finding the registered components of a class and subtype, highest priority first.
#include "codec/codec.h"

namespace {

struct Record {
    uint32_t id, cls, subtype, priority;
};

void Exchange(Record* r, int32_t i, int32_t j) {
    const Record t = r[i];
    r[i] = r[j];
    r[j] = t;
}

// In-place quicksort by ascending priority; equal priorities keep the order this
// partitioning leaves them in.
void SortByPriority(Record* r, int32_t lo, int32_t hi) {
    // The left part is sorted by recursion and the right part by the next round of this loop. A
    // range of one or no records ends it.
    while (hi > lo) {
        // The first record is the pivot and moves with each exchange until i and j meet on it.
        // Priorities 5, 3, 8 become 3, 5, 8 after one exchange, with the pivot at index 1.
        const uint32_t p = r[lo].priority;
        int32_t i = lo, j = hi;
        for (;;) {
            while (j > i && r[j].priority >= p) --j;
            if (j == i) break;
            Exchange(r, i, j);
            ++i;
            while (i < j && r[i].priority <= p) ++i;
            if (i == j) break;
            Exchange(r, i, j);
        }
        SortByPriority(r, lo, i - 1);
        lo = i + 1;
    }
}

}  // namespace

extern "C" {

MdResult MdUtilsFindCodecComponents(ZOLN_CMgr* manager, uint32_t classAndSubtype, uint32_t* ids, int32_t capacity) {
    if (!manager) return MD_ERR_INVALID;
    // The top byte selects the class and the low 16 bits the subtype; bits 16 to 23 are ignored.
    const uint32_t wantClass = classAndSubtype & 0xFF000000u, wantSubtype = classAndSubtype & 0xFFFFu;
    Record kept[10];
    int32_t n = 0;
    ZOLN_EnumCursor* cursor = nullptr;
    if (ZOLN_EnumComponentStart(manager, &cursor) == 0) {
        uint32_t info[4];
        // The count is tested first, so nothing is fetched once kept is full; the first ten
        // matches in enumeration order take part.
        while (n < 10 && ZOLN_EnumComponentNext(manager, cursor, info) == 0) {
            if (info[1] != wantClass) continue;
            if (info[2] != MD_SUBTYPE_ANY && info[2] != wantSubtype) continue;
            kept[n++] = Record{info[0], info[1], info[2], info[3]};
        }
        ZOLN_EnumComponentEnd(manager, cursor);
    }
    if (n == 0) return MD_ERR_NO_COMPONENT;
    SortByPriority(kept, 0, n - 1);
    // Read from the end because the sort is ascending. With null ids or a capacity of zero the
    // call still tells whether a match exists.
    for (int32_t k = 0; k < n && k < capacity && ids; ++k) ids[k] = kept[n - 1 - k].id;
    return MD_OK;
}

MdResult MdComponentVersion(MCodecComponent, uint32_t* major, uint32_t* minor, uint32_t* build, char* text,
                            int32_t length) {
    if (major) *major = 2;
    if (minor) *minor = 0;
    if (build) *build = 2;
    if (text) YUX_FormatVersionInfo(2, 0, 2, "01252007", text, length);
    return MD_OK;
}

}  // extern "C"
