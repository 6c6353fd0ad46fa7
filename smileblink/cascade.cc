// Cascade tables: the loader that lays a cascade block over a compiled-in table, the two
// set-up steps that bind it to the integral images, and the scale and squares tables.
#include <cstring>

#include "smileblink/cascade_internal.h"

extern "C" {

const double scale115[12] = {1.0,      1.15,     1.3225,   1.520875, 1.749006, 2.011357,
                             2.313061, 2.660020, 3.059023, 3.517876, 4.045558, 4.652391};
const int32_t factorTable115[16] = {16777216, 19293798, 22187868, 25516048, 29343455, 33744973,
                                    38806720, 44627728, 51321887, 59020170, 67873195, 78054175,
                                    89762301, 103226646, 118710643, 136517240};
const int32_t negfactorTable115[13] = {16777216, 14588883, 12685986, 11031292, 9592428,
                                       8341241,  7253253,  6307177,  5484502,  4769132,
                                       4147071,  3606149,  3135782};

#define TZ_SQ4(i) (i) * (i), ((i) + 1) * ((i) + 1), ((i) + 2) * ((i) + 2), ((i) + 3) * ((i) + 3)
#define TZ_SQ16(i) TZ_SQ4(i), TZ_SQ4((i) + 4), TZ_SQ4((i) + 8), TZ_SQ4((i) + 12)
const uint32_t jzq8x32fSqrTab[256] = {TZ_SQ16(0u),   TZ_SQ16(16u),  TZ_SQ16(32u),  TZ_SQ16(48u),
                                      TZ_SQ16(64u),  TZ_SQ16(80u),  TZ_SQ16(96u),  TZ_SQ16(112u),
                                      TZ_SQ16(128u), TZ_SQ16(144u), TZ_SQ16(160u), TZ_SQ16(176u),
                                      TZ_SQ16(192u), TZ_SQ16(208u), TZ_SQ16(224u), TZ_SQ16(240u)};
#undef TZ_SQ16
#undef TZ_SQ4

YOVRI_HAARCASCADE* YOVRI_zqLoadHidScaledHaarCascade_SAVEMEM(const uint32_t* table,
                                                           int32_t scaleCount, MMemMgr mgr) {
    if (!table) return nullptr;
    const int32_t S = int32_t(table[1]), N = int32_t(table[2]);
    if (S < 0 || N < 0 || S > 4096 || N > 65536) return nullptr;
    const uint32_t bytes = uint32_t(sizeof(YOVRI_HAARCASCADE) + size_t(S) * sizeof(YOVRI_HAARSTAGE) +
                                    size_t(N) * sizeof(uint32_t));
    YOVRI_HAARCASCADE* c = static_cast<YOVRI_HAARCASCADE*>(YOVRI_qzqAlloc(bytes, mgr));
    if (!c) return nullptr;
    std::memset(c, 0, bytes);
    c->stagesEvaluated = S;
    c->count = N;
    c->scaleCount = scaleCount;
    c->width = int32_t(table[3]);
    c->height = int32_t(table[4]);
    c->stages = reinterpret_cast<YOVRI_HAARSTAGE*>(c + 1);
    uint32_t* packed = reinterpret_cast<uint32_t*>(c->stages + S);
    const uint32_t* p = table + 5;
    int32_t before = 0;
    for (int32_t i = 0; i < S; ++i) {
        YOVRI_HAARSTAGE& st = c->stages[i];
        const int32_t n = int32_t(p[0]);
        st.count = n;
        for (int k = 0; k < 13; ++k) st.typeCount[k] = int32_t(p[1 + k]);
        st.threshold = int32_t(p[14]);
        st.packed = packed + before;
        st.params = reinterpret_cast<const int32_t*>(p + 15);
        st.luts = st.params + 2 * n;
        st.geometry = reinterpret_cast<const uint8_t*>(st.luts + 48 * n);
        p = reinterpret_cast<const uint32_t*>(st.geometry + 8 * n);
        before += n;
    }
    return c;
}

void YOVRI_zqOneTimeForSetImages_SaveMem_ResizeImage(YOVRI_HAARCASCADE* c) {
    if (!c) return;
    const int32_t W = c->width, H = c->height;
    c->innerArea = (W - 2) * (H - 2);
    uint8_t* p32 = c->sqSum.imageData;
    uint8_t* p16 = c->sum.imageData;
    const size_t q32 = size_t(c->sqSum.widthStep), q16 = size_t(c->sum.widthStep);
    const size_t rows[4] = {1, 1, size_t(H - 1), size_t(H - 1)};
    const size_t cols[4] = {1, size_t(W - 1), 1, size_t(W - 1)};
    for (int k = 0; k < 4; ++k) {
        c->sqCorner[k] = reinterpret_cast<const uint32_t*>(p32 + q32 * rows[k] + 4 * cols[k]);
        c->sumCorner[k] = reinterpret_cast<const uint16_t*>(p16 + q16 * rows[k] + 2 * cols[k]);
    }
}

void YOVRI_zqSetImagesForHaarClassifierCascade_SaveMem_ResizeImage(YOVRI_HAARCASCADE* c) {
    if (!c) return;
    for (int32_t i = 0; i < c->stagesEvaluated; ++i) {
        YOVRI_HAARSTAGE& st = c->stages[i];
        int32_t index = 0;
        for (int type = 0; type < 13; ++type)
            for (int32_t k = 0; k < st.typeCount[type] && index < st.count; ++k, ++index)
                st.packed[index] = tzsb::PackGeometry(type, st.geometry + 8 * index);
    }
}

}  // extern "C"
