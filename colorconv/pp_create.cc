// Handle life cycle: MPPCreate builds one engine, or three for block mode 256.

#include <cstring>

#include "colorconv/pp_internal.h"
#include "colorconv/pp_report.h"

namespace {

// 32-bit RGB with alpha is built as the 32-bit RGB layout whose spare byte the converters
// fill with alpha.
uint32_t BuildColorSpace(uint32_t id) {
    // The decoder packs 0x17 channels from bit 0 but lifts 0x37 channels above the spare bits.
    // With 24 bits used of 32, the mask 0xFF would become 0xFF00 under the 0x37 id.
    if (id == 0x37001777u) return 0x17001777u;
    if (id == 0x37000777u) return 0x17000777u;
    return id;
}

}  // namespace

int32_t MPPCreateWith(const MPPImageDesc* destination, const MPPImageDesc* source, const MPPParams* params,
                      const MPPLoopCompilers& compilers, MPPHandle** handle, MPPBuildReport reports[3]) {
    // Cleared before the checks, so a failed call leaves null in the caller's handle.
    if (handle) *handle = nullptr;
    if (!destination || !source || !params || !handle) return MPP_ERR_INVALID;
    MPPHandle* h = static_cast<MPPHandle*>(MMemAlloc(nullptr, sizeof(MPPHandle)));
    if (!h) return MPP_ERR_NOMEM;
    // The zeroed engine slots let MPPDestroy run on a handle whose build stopped halfway.
    std::memset(h, 0, sizeof *h);
    h->blockMode = params->blockMode;

    MPPImageDesc dst = *destination, src = *source;
    dst.colorSpace = BuildColorSpace(dst.colorSpace);
    src.colorSpace = BuildColorSpace(src.colorSpace);
    MPPParams p = *params;
    // Dithering stays on only for destination ids with top byte 0x15; 0x35 ids lose it as well.
    if ((destination->colorSpace >> 24) != 0x15u) p.dither = 0;

    int32_t r = MPP_OK;
    if (params->blockMode == 256) {
        // Slot i holds block mode i + 1, the order MPProcess relies on. The first failure ends the
        // loop, and MPPDestroy then releases the engines already built.
        for (uint32_t i = 0; i < 3 && r == MPP_OK; ++i) {
            p.blockMode = i + 1;
            r = MPPBuildEngine(&dst, &src, &p, compilers, &h->engine[i], reports ? &reports[i] : nullptr);
        }
    } else {
        r = MPPBuildEngine(&dst, &src, &p, compilers, &h->engine[0], reports);
    }
    if (r != MPP_OK) {
        MPPDestroy(h);
        return r;
    }
    *handle = h;
    return MPP_OK;
}

extern "C" {

int32_t MPPCreate(const MPPImageDesc* destination, const MPPImageDesc* source, const MPPParams* params,
                  MPPHandle** handle) {
    return MPPCreateWith(destination, source, params, MPPActiveLoopCompilers(), handle, nullptr);
}

void MPPDestroy(MPPHandle* handle) {
    if (!handle) return;
    for (MPPEngine*& e : handle->engine) {
        MPPFreeEngine(e);
        e = nullptr;
    }
    MMemFree(nullptr, handle);
}

int32_t PostProcessGetVersionInfo(uint32_t* major, uint32_t* minor, uint32_t* build, char* text, int32_t length) {
    if (major) *major = 1;
    if (minor) *minor = 0;
    if (build) *build = 8;
    // Eight digits and a terminator need nine bytes; a shorter buffer stays untouched and the call
    // still succeeds.
    if (text && length >= 9) {
        std::memset(text, 0, 9);
        std::memcpy(text, "11022012", 8);
    }
    return MPP_OK;
}

}  // extern "C"
