#include "facedetect/models/models.h"

namespace tzfd {

extern const uint32_t zqFaceModelTable_smallface_words;
extern const uint32_t zqFaceModelTableyaw60_smallface_words;
extern const uint32_t zqFaceModelTableyawn60_smallface_words;
extern const uint32_t zqFaceModelTableRoll30_smallface_words;
extern const uint32_t zqFaceModelTableRolln30_smallface_words;
extern const uint32_t zqSmallFaceSparseModelTable_words;
extern const uint32_t zqSmallFaceSparseModelTableyaw60_words;
extern const uint32_t zqSmallFaceSparseModelTableyawn60_words;
extern const uint32_t zqSmallFaceSparseModelTableRoll30_words;
extern const uint32_t zqSmallFaceSparseModelTableRolln30_words;

#define TZ_TABLE(n) {#n, n, n##_words}
const ModelTableInfo kModelTables[10] = {
    TZ_TABLE(zqFaceModelTable_smallface),       TZ_TABLE(zqFaceModelTableyaw60_smallface),
    TZ_TABLE(zqFaceModelTableyawn60_smallface), TZ_TABLE(zqFaceModelTableRoll30_smallface),
    TZ_TABLE(zqFaceModelTableRolln30_smallface), TZ_TABLE(zqSmallFaceSparseModelTable),
    TZ_TABLE(zqSmallFaceSparseModelTableyaw60), TZ_TABLE(zqSmallFaceSparseModelTableyawn60),
    TZ_TABLE(zqSmallFaceSparseModelTableRoll30), TZ_TABLE(zqSmallFaceSparseModelTableRolln30)};
#undef TZ_TABLE

}  // namespace tzfd
