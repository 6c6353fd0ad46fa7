// File paths from Java strings. Java hands UTF-16; the file system wants UTF-8. The JNI's
// own "modified UTF-8" writes U+0000 as two bytes and a character beyond the BMP as two
// three-byte halves, which names a different file, so the bridge converts itself.
#ifndef TAZENDO_ENGINE_JNI_PATHS_H
#define TAZENDO_ENGINE_JNI_PATHS_H

#include <stddef.h>
#include <stdint.h>

constexpr size_t kPathBufferSize = 256;  // at most 255 bytes and the terminator

// Converts length UTF-16 units into a zero-terminated UTF-8 path in out. 0 on success;
// 2 for U+0000, an unpaired surrogate, a null input or a path over 255 bytes (out then
// holds an empty string).
int32_t PathFromUtf16(const uint16_t* units, size_t length, char (&out)[kPathBufferSize]);

#endif
