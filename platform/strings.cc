// Byte strings under the platform's names, 16-bit wide strings, and ASCII case changes.

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace {

// Gives C string functions platform names and adds matching routines for zero-terminated MWChar
// strings. The byte versions mostly pass straight through to the C library, while the wide ones
// use their own loops and check for null pointers. Case changes for both widths share one template
// that edits the string in place and touches ASCII letters only.
template <typename C>
int32_t changeCase(C* s, C from, C to) {
    if (!s) return 2;
    for (; *s; s++) {
        // Bit 0x20 is all that separates the two ASCII cases: 'A' 0x41 becomes 'a' 0x61. XOR flips
        // either way, so the range test is what keeps letters already in the wanted case, and
        // other characters, unchanged.
        if (*s >= from && *s <= to) *s = static_cast<C>(*s ^ 0x20);
    }
    return 0;
}

}  // namespace

extern "C" {

int32_t MSSprintf(char* buffer, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = std::vsprintf(buffer, format, args);
    va_end(args);
    return n;
}

uint32_t MSCsLen(const char* s) { return static_cast<uint32_t>(std::strlen(s)); }
char* MSCsCpy(char* dst, const char* src) { return std::strcpy(dst, src); }
char* MSCsNCpy(char* dst, const char* src, uint32_t n) { return std::strncpy(dst, src, n); }
char* MSCsCat(char* dst, const char* src) { return std::strcat(dst, src); }
int32_t MSCsCmp(const char* a, const char* b) { return std::strcmp(a, b); }
int32_t MSCsNCmp(const char* a, const char* b, uint32_t n) { return std::strncmp(a, b, n); }
int32_t MSCsICmp(const char* a, const char* b) { return strcasecmp(a, b); }
int32_t MSCsNICmp(const char* a, const char* b, uint32_t n) { return strncasecmp(a, b, n); }
// The result points into the caller's string; the cast only drops the const that the C++ overload
// adds.
char* MSCsChr(const char* s, int32_t c) { return const_cast<char*>(std::strchr(s, c)); }
char* MSCsRChr(const char* s, int32_t c) { return const_cast<char*>(std::strrchr(s, c)); }
char* MSCsStr(const char* h, const char* n) { return const_cast<char*>(std::strstr(h, n)); }
unsigned long MSCsToUL(const char* s, char** end, int32_t base) { return std::strtoul(s, end, base); }
int32_t MStoi(const char* s) { return std::atoi(s); }
long MStol(const char* s) { return std::atol(s); }
int64_t MStoi64(const char* s) { return std::atoll(s); }

// Counts MWChar units, not bytes. Null counts as length 0.
uint32_t MWCsLen(const MWChar* s) {
    if (!s) return 0;
    uint32_t n = 0;
    while (s[n]) n++;
    return n;
}

MWChar* MWCsCpy(MWChar* dst, const MWChar* src) {
    if (!dst || !src) return nullptr;
    // Copying a string onto itself changes nothing, so the loop is skipped.
    if (dst == src) return dst;
    MWChar* d = dst;
    while ((*d++ = *src++) != 0) {
    }
    return dst;
}

MWChar* MWCsCat(MWChar* dst, const MWChar* src) {
    if (!dst || !src) return nullptr;
    // Copying starts on dst's terminator, which the first unit of src replaces; dst needs room for
    // both strings and one terminator.
    MWCsCpy(dst + MWCsLen(dst), src);
    return dst;
}

MWChar* MWCsStr(const MWChar* haystack, const MWChar* needle) {
    if (!haystack || !needle) return nullptr;
    uint32_t hn = MWCsLen(haystack), nn = MWCsLen(needle);
    if (nn > hn) return nullptr;
    // The bound keeps each comparison inside the haystack: lengths 5 and 2 try positions 0 to 3.
    // An empty needle matches at position 0.
    for (uint32_t i = 0; i + nn <= hn; i++) {
        if (std::memcmp(haystack + i, needle, nn * sizeof(MWChar)) == 0) {
            return const_cast<MWChar*>(haystack + i);
        }
    }
    return nullptr;
}

int32_t MSCsMakeLower(char* s) { return changeCase(s, 'A', 'Z'); }
int32_t MSCsMakeUpper(char* s) { return changeCase(s, 'a', 'z'); }
// The template argument is spelled out because the char literals would otherwise deduce a
// different type from the MWChar pointer.
int32_t MWCsMakeLower(MWChar* s) { return changeCase<MWChar>(s, 'A', 'Z'); }
int32_t MWCsMakeUpper(MWChar* s) { return changeCase<MWChar>(s, 'a', 'z'); }

}  // extern "C"
