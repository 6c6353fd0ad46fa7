// Conversions between bytes and 16-bit units: plain widening and narrowing, UTF-8 in both
// directions (units of up to 16 bits), a counted code-page-style pair, and the UTF-16 to
// UTF-8 conversion of wide paths. No decoder reads past the terminator or the count.

#include "platform/charconv_internal.h"

namespace {

// The element type of a terminated string; `widen` maps it to the other one.
template <typename From, typename To>
uint32_t copyTerminated(const From* src, To* dst, uint32_t n) {
    if (!src || !dst) return 0;
    if (n == 0) return 1;
    for (uint32_t i = 0; i + 1 < n; i++) {
        dst[i] = static_cast<To>(src[i]);
        if (src[i] == 0) return i + 1;
    }
    dst[n - 1] = 0;
    return n;
}

// Length in bytes of the UTF-8 form of one unit in MUnicodeToUTF8.
uint32_t utf8Length(MWChar u) { return u <= 0x7F ? 1 : u <= 0x7FF ? 2 : 3; }

char* putUtf8(char* out, uint32_t v, uint32_t len) {
    switch (len) {
        case 1: *out++ = static_cast<char>(v); break;
        case 2:
            *out++ = static_cast<char>(0xC0 | (v >> 6));
            *out++ = static_cast<char>(0x80 | (v & 0x3F));
            break;
        case 3:
            *out++ = static_cast<char>(0xE0 | (v >> 12));
            *out++ = static_cast<char>(0x80 | ((v >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (v & 0x3F));
            break;
        default:
            *out++ = static_cast<char>(0xF0 | (v >> 18));
            *out++ = static_cast<char>(0x80 | ((v >> 12) & 0x3F));
            *out++ = static_cast<char>(0x80 | ((v >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (v & 0x3F));
            break;
    }
    return out;
}

}  // namespace

namespace tz_platform {

bool WidePathToUtf8(const MWChar* path, char* out, size_t capacity) {
    if (!path || capacity == 0) return false;
    size_t used = 0;
    for (const MWChar* p = path; *p; p++) {
        uint32_t v = *p;
        if (v >= 0xD800 && v <= 0xDBFF) {
            if (p[1] < 0xDC00 || p[1] > 0xDFFF) return false;
            v = 0x10000 + ((v - 0xD800) << 10) + (p[1] - 0xDC00);
            p++;
        } else if (v >= 0xDC00 && v <= 0xDFFF) {
            return false;
        }
        uint32_t len = v <= 0x7F ? 1 : v <= 0x7FF ? 2 : v <= 0xFFFF ? 3 : 4;
        if (used + len + 1 > capacity) return false;
        putUtf8(out + used, v, len);
        used += len;
    }
    out[used] = 0;
    return true;
}

}  // namespace tz_platform

extern "C" {

uint32_t MCharToWChar(const char* src, MWChar* dst, uint32_t n) {
    return copyTerminated(reinterpret_cast<const uint8_t*>(src), dst, n);
}

uint32_t MWCharToChar(const MWChar* src, char* dst, uint32_t n) {
    return copyTerminated(src, reinterpret_cast<uint8_t*>(dst), n);
}

int32_t MUTF8ToUnicode(const char* src, MWChar* dst, int32_t capacity) {
    if (!src) return 0;
    if (!dst) capacity = 0x7FFFFFFF;
    const uint8_t* s = reinterpret_cast<const uint8_t*>(src);
    if (*s == 0) {
        if (dst && capacity >= 1) dst[0] = 0;
        return 0;
    }
    if (capacity < 2) return 0;
    int32_t count = 0;
    while (*s) {
        uint32_t lead = *s, v, len;
        if (lead < 0x80) {
            v = lead & 0x7F;
            len = 1;
        } else if ((lead & 0xE0) == 0xC0) {
            len = 2;
        } else if ((lead & 0xF0) == 0xE0) {
            len = 3;
        } else {
            return -1;
        }
        // Continuation bytes are taken as they come, but a sequence cut by the
        // terminator is invalid: nothing past it is read.
        for (uint32_t i = 1; i < len; i++) {
            if (s[i] == 0) return -1;
        }
        if (len == 2) v = ((lead & 0x1F) << 6) | (s[1] & 0x3F);
        if (len == 3) v = ((lead & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F);
        if (dst) dst[count] = static_cast<MWChar>(v);
        s += len;
        if (++count >= capacity) return 0;  // no room left for the terminator
    }
    if (dst) dst[count] = 0;
    return count;
}

uint32_t MUnicodeToUTF8(const MWChar* src, char* dst, uint32_t capacity) {
    if (!src) return 0;
    if (!dst) capacity = 0x7FFFFFFF;
    if (*src == 0) {
        if (dst && capacity >= 1) dst[0] = 0;
        return 0;
    }
    uint32_t total = 0;
    for (const MWChar* p = src; *p; p++) {
        uint32_t len = utf8Length(*p);
        // Reaching the capacity leaves no room for the terminator; nothing past it is
        // written.
        if (total + len >= capacity) {
            if (dst && total + len == capacity) putUtf8(dst + total, *p, len);
            return 0;
        }
        if (dst) putUtf8(dst + total, *p, len);
        total += len;
    }
    if (dst) dst[total] = 0;
    return total;
}

int32_t MMultiByteToWideChar(uint32_t, const char* src, int32_t srcBytes, MWChar* dst, int32_t capacity) {
    if (srcBytes <= 0 || capacity <= 0 || !src || !dst) return 0;
    const uint8_t* s = reinterpret_cast<const uint8_t*>(src);
    int32_t written = 0;
    while (written < capacity && srcBytes > 0) {
        uint32_t lead = *s;
        int32_t len = lead < 0x80 ? 1 : (lead & 0x20) ? 3 : 2;
        if (len > srcBytes) break;  // a sequence cut by the count ends the text
        uint32_t v = len == 1 ? lead
                     : len == 2 ? ((lead & 0x1F) << 6) | (s[1] & 0x3F)
                                : ((lead & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F);
        dst[written++] = static_cast<MWChar>(v);
        s += len;
        srcBytes -= len;
    }
    return written;
}

int32_t MWideCharToMultiByte(uint32_t, const MWChar* src, int32_t srcUnits, char* dst, int32_t capacity) {
    if (srcUnits <= 0 || capacity <= 0 || !src || !dst) return 0;
    int32_t total = 0;
    for (int32_t i = 0; i < srcUnits; i++) {
        MWChar u = src[i];
        // A zero unit inside the count is written as the two bytes C0 80.
        uint32_t len = (u >= 1 && u <= 0x7F) ? 1 : u <= 0x7FF ? 2 : 3;
        if (static_cast<int64_t>(total) + len + 1 > capacity) break;
        putUtf8(dst + total, u, len);
        total += static_cast<int32_t>(len);
    }
    dst[total] = 0;
    return total;
}

}  // extern "C"
