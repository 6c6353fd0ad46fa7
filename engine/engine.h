/*
 * Records of the best-face engine: engine context, work block, face and person records,
 * alignment records. Declarations only; the composition toolkit includes this header for
 * the records alone.
 */
#ifndef TAZENDO_ENGINE_H
#define TAZENDO_ENGINE_H

#include <stdint.h>

#include "compose/compose.h"
#include "platform/types.h"

#endif
