// Plane layouts of the image formats, shared by the record operations.
#ifndef TAZENDO_COMPOSE_IMAGE_LAYOUT_H
#define TAZENDO_COMPOSE_IMAGE_LAYOUT_H

#include <cstdint>

#include "platform/types.h"

namespace tazendo::compose {

struct PlaneRows {
    int planes;
    uint32_t rows[3];
};

// Plane count and rows of every format code that has a layout; false for other codes.
bool knownPlaneRows(uint32_t format, uint32_t height, PlaneRows* out);

struct RecordLayout {
    int planes;
    uint64_t pitch[3];
    uint32_t rows[3];
    uint64_t blockBytes;
};

// The layout of an engine image record (formats 0x301 and up); false for other codes.
bool recordLayout(uint32_t format, uint32_t width, uint32_t height, RecordLayout* out);

// Argument checks of the rectangle copies: 0 with the two rectangles resolved, 2 or 3.
int32_t checkCopyArgs(__tag_KETH_OFFSCREEN* dst, const __tag_rect* dstRect,
                      const __tag_KETH_OFFSCREEN* src, const __tag_rect* srcRect,
                      __tag_rect* d, __tag_rect* s);
// Plain rectangle copy on checked arguments.
int32_t copyRect(__tag_KETH_OFFSCREEN* dst, const __tag_rect& d, const __tag_KETH_OFFSCREEN* src,
                 const __tag_rect& s);

}  // namespace tazendo::compose

#endif
