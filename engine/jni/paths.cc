#include "engine/jni/paths.h"

#include <string.h>

int32_t PathFromUtf16(const uint16_t* units, size_t length, char (&out)[kPathBufferSize]) {
    memset(out, 0, sizeof(out));
    if (units == nullptr && length != 0) return 2;
    size_t used = 0;
    auto put = [&](const uint8_t* bytes, size_t n) {
        if (used + n > kPathBufferSize - 1) return false;
        memcpy(out + used, bytes, n);
        used += n;
        return true;
    };
    for (size_t i = 0; i < length; ++i) {
        uint32_t c = units[i];
        if (c == 0) break;  // refused below
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= length || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) break;
            c = 0x10000u + ((c - 0xD800u) << 10) + (units[i + 1] - 0xDC00u);
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            break;
        }
        uint8_t b[4];
        size_t n;
        if (c < 0x80) {
            b[0] = static_cast<uint8_t>(c);
            n = 1;
        } else if (c < 0x800) {
            b[0] = static_cast<uint8_t>(0xC0 | (c >> 6));
            b[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
            n = 2;
        } else if (c < 0x10000) {
            b[0] = static_cast<uint8_t>(0xE0 | (c >> 12));
            b[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
            b[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
            n = 3;
        } else {
            b[0] = static_cast<uint8_t>(0xF0 | (c >> 18));
            b[1] = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
            b[2] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
            b[3] = static_cast<uint8_t>(0x80 | (c & 0x3F));
            n = 4;
        }
        if (!put(b, n)) break;
        if (i + 1 == length) return 0;
    }
    if (length == 0) return 0;
    memset(out, 0, sizeof(out));
    return 2;
}
