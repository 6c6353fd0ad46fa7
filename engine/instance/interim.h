// What the instance object calls besides itself: the bitmap records, the post-process
// wrapper and the EXIF state, and the component manager, which stands here until the
// bridge's own unit joins the library.
#ifndef TAZENDO_ENGINE_INSTANCE_INTERIM_H
#define TAZENDO_ENGINE_INSTANCE_INTERIM_H

#include <cstdint>

#include "engine/instance/exif_data.h"
#include "engine/instance/records.h"
#include "platform/platform.h"

ZOLN_CMgr* createZOLN();
int32_t destroyZOLN(ZOLN_CMgr* manager);

#endif
