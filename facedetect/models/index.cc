#include "facedetect/models/models.h"

namespace tzfd {

#define TZ_TABLE(n) {#n, n, n##_words}
const ModelTableInfo kModelTables[10] = {
    TZ_TABLE(zqFaceModelTable_smallface),       TZ_TABLE(zqFaceModelTableyaw60_smallface),
    TZ_TABLE(zqFaceModelTableyawn60_smallface), TZ_TABLE(zqFaceModelTableRoll30_smallface),
    TZ_TABLE(zqFaceModelTableRolln30_smallface), TZ_TABLE(zqSmallFaceSparseModelTable),
    TZ_TABLE(zqSmallFaceSparseModelTableyaw60), TZ_TABLE(zqSmallFaceSparseModelTableyawn60),
    TZ_TABLE(zqSmallFaceSparseModelTableRoll30), TZ_TABLE(zqSmallFaceSparseModelTableRolln30)};
#undef TZ_TABLE

}  // namespace tzfd
