// The component manager that an instance and every scoring thread decode and encode
// JPEG files through.
#ifndef TAZENDO_ENGINE_INSTANCE_ZOLN_H
#define TAZENDO_ENGINE_INSTANCE_ZOLN_H

#include <stdint.h>

#include "platform/platform.h"

// A manager on the process heap with the JPEG decoder and encoder registered; null when
// the manager cannot be made.
ZOLN_CMgr* createZOLN();
// ZOLN_Destroy's result.
int32_t destroyZOLN(ZOLN_CMgr* manager);

#endif
