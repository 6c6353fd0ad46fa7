// The fixed-converter slots: the portable functions on every target.

#include "colorconv/pp_internal.h"

namespace {
// The table is filled by position, so its order must match the slots of MPPFixedConverters; it is
// constant and lent out by reference, with no target check.
constexpr MPPFixedConverters kPortableFixed = {{
    MC_I420_RGB565, MC_I420_RGB565_NoResample, MC_RGB888_RGB565__Dither4X4,
    MC_RGB888_RGB565__Dither4X4_NoResample, MC_YYUV_RGB565_NoResample, MC_I420_NV21_NoResampleRotate,
    MC_I420_NV12_NoResample, MC_I420_NV12_NoResample_90, MC_I420_NV12_Resample, MC_I420_NV12_Resample_90,
    MC_I420_NV12_Resample_270, MC_I420_Bilinear, MC_I420_Bilinear_90, MC_I420_Bilinear_270,
}};
}  // namespace

const MPPFixedConverters& MPPActiveFixedConverters() { return kPortableFixed; }
