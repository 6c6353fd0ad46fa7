/*
 * Gathers the compiled-in classifier tables into one array, with a macro that builds name, pointer
 * and word count from a single identifier so they cannot disagree.
 */
#include "smileblink/models/models.h"

namespace tzsb {

#define TZ_TABLE(n) {#n, n, n##_words}
const ModelTableInfo kModelTables[kModelTableCount] = {
    TZ_TABLE(casYaw_RotationNeg_Orient9_Weak10_Mouth_Wipe_Save_Mem),
    TZ_TABLE(cascSmile26_Save_Mem),
    TZ_TABLE(cascSmile27_Save_Mem),
    TZ_TABLE(cascSmile28_Save_Mem),
    TZ_TABLE(cascSmile30_Save_Mem),
    TZ_TABLE(cascKidSmile_Save_Mem),
    TZ_TABLE(cascSmile_state_Save_Mem),
    TZ_TABLE(cascBlink_Save_Mem_Eye_Open),
    TZ_TABLE(cascBlink_Save_Mem_Eye_Close)};
#undef TZ_TABLE

}  // namespace tzsb
