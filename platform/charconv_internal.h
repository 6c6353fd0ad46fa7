#ifndef TAZENDO_PLATFORM_CHARCONV_INTERNAL_H
#define TAZENDO_PLATFORM_CHARCONV_INTERNAL_H

#include <cstddef>

#include "platform/platform.h"

namespace tz_platform {

// Room for a narrowed path, terminator included.
constexpr size_t kMaxPathBytes = 4096;

// Converts a UTF-16 path to UTF-8 (surrogate pairs become 4-byte sequences). False for a
// NULL path, an unpaired surrogate, or a result that does not fit with its terminator.
bool WidePathToUtf8(const MWChar* path, char* out, size_t capacity);

}  // namespace tz_platform

#endif
