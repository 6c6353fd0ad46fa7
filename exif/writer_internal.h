// Block sizes of the writer, shared with the insertion and the handle.
#ifndef TAZENDO_EXIF_WRITER_INTERNAL_H
#define TAZENDO_EXIF_WRITER_INTERNAL_H

#include <cstdint>
#include <new>

#include "exif/exif.h"

namespace tz_exif {

constexpr uint32_t kApp1Header = 10;   // FF E1, length, "Exif" 0 0
constexpr uint32_t kFpxrHeader = 17;   // FF E2, length, "FPXR" 0 0, type, index, 4 bytes
constexpr uint32_t kFpxrChunk = 65518; // extern data bytes per APP2 segment

int32_t BuildExifBlock(const ExifInfo* info, const uint8_t* thumbnail, int32_t thumbnailSize,
                       const uint8_t* externData, int32_t externSize, uint8_t** block,
                       int32_t* blockSize);

}  // namespace tz_exif

#endif
