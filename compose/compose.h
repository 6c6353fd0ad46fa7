/*
 * Face composition toolkit: image records, analysis-scale resampling, frame difference
 * maps, region labelling, masks, replaceability, seam, luminance maps and blending.
 * Operations take the engine context (engine/engine.h) as their first argument.
 */
#ifndef TAZENDO_COMPOSE_H
#define TAZENDO_COMPOSE_H

#include <stdint.h>

#include "platform/types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct _tag_QTZD_ENGINE;
struct _tag_QTZD_MEMBLOCK;

/* ---- Image records and rectangles; crop-and-downscale resampler ---- */

/* ---- Region labelling and merging; region measures and relabelling ---- */

/* ---- Mask primitives and box filters ---- */

/* ---- Frame difference maps ---- */

/* ---- Face regions and replaceability ---- */

#ifdef __cplusplus
}
#endif

#endif
