// The rest of the utility kit: pixel-format tables of the codec layer, paths, decimal
// text and version text.

#include <cstring>

#include "platform/platform.h"

namespace {

constexpr uint32_t kPathBuffer = 256;

bool isSeparator(char c) { return c == '/' || c == '\\'; }

void copyText(char* dst, const char* src, size_t n) {
    std::memcpy(dst, src, n);
    dst[n] = 0;
}

}  // namespace

extern "C" {

// Ids 5 and 6 are the 16-bit RGB layouts; everything else counts as 24-bit.
int32_t YUX_GetColorDepth(uint32_t id) { return id == 5 || id == 6 ? 16 : 24; }
int32_t YUX_GetPixelBytes(uint32_t id) { return id == 5 || id == 6 ? 2 : 3; }

const char* YUX_GetFileExt(const char* path) {
    if (!path) return nullptr;
    for (size_t i = std::strlen(path); i-- > 0;) {
        if (path[i] == '.') return path + i;
        if (isSeparator(path[i])) return nullptr;
    }
    return nullptr;
}

int32_t YUX_SplitFullPath(MMemMgr mgr, const char* path, char* dir, char* name, char* ext) {
    if (!path || !*path) return 2;
    if (dir) *dir = 0;
    if (name) *name = 0;
    if (ext) *ext = 0;
    const size_t len = std::strlen(path);
    if (len >= kPathBuffer) return 2;  // the callers' buffers hold 256 bytes
    char* work = static_cast<char*>(MMemAlloc(mgr, kPathBuffer));
    if (!work) return 4;
    copyText(work, path, len);

    bool haveExt = false;
    size_t i = len;
    for (; i-- > 0;) {
        if (!haveExt && work[i] == '.') {
            if (ext) std::strcpy(ext, work + i);
            work[i] = 0;
            haveExt = true;
        } else if (isSeparator(work[i])) {
            break;
        }
    }
    if (i != static_cast<size_t>(-1)) {  // stopped at a separator
        if (name && work[i + 1]) std::strcpy(name, work + i + 1);
        if (dir) copyText(dir, work, i + 1);
    } else if (name && work[0]) {
        std::strcpy(name, work);
    }
    MMemFree(mgr, work);
    return 0;
}

uint32_t YUX_U2Str(uint32_t value, char* buffer, uint32_t length) {
    if (!buffer || length == 0) return 0;
    char digits[10];
    uint32_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    const uint32_t keep = n < length ? n : length - 1;  // the leading digits remain
    for (uint32_t i = 0; i < keep; i++) buffer[i] = digits[n - 1 - i];
    buffer[keep] = 0;
    return keep;
}

int32_t YUX_FormatVersionInfo(uint32_t major, uint32_t minor, uint32_t build, const char* date,
                              char* buffer, int32_t length) {
    if (!date || !buffer || length <= 0) return 2;
    const uint32_t numbers[3] = {major, minor, build};
    uint32_t pos = 0, rem = static_cast<uint32_t>(length);
    for (int k = 0; k < 3; k++) {
        uint32_t written = YUX_U2Str(numbers[k], buffer + pos, rem);
        if (rem <= written + 1) return 9;
        pos += written;
        rem -= written;
        if (k < 2) {
            buffer[pos++] = '.';
            buffer[pos] = 0;
            rem--;
        }
    }
    if (!*date) return 0;
    buffer[pos++] = '.';
    rem--;
    size_t n = std::strlen(date);
    if (n > rem - 1) n = rem - 1;
    copyText(buffer + pos, date, n);
    return 0;
}

int32_t YUXUTILS_GetVersionInfo(uint32_t* major, uint32_t* minor, uint32_t* build, char* buffer,
                                int32_t length) {
    if (major) *major = 1;
    if (minor) *minor = 2;
    if (build) *build = 0;
    if (buffer) YUX_FormatVersionInfo(1, 2, 0, "01302007", buffer, length);
    return 0;
}

}  // extern "C"
