// The bitmap records, the post-process wrapper, the EXIF state and the component manager
// that the instance object calls, from their own units.
#ifndef TAZENDO_ENGINE_INSTANCE_INTERIM_H
#define TAZENDO_ENGINE_INSTANCE_INTERIM_H

#include "engine/instance/exif_data.h"
#include "engine/instance/records.h"
#include "engine/instance/zoln.h"

#endif
