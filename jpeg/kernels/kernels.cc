#include "jpeg/kernels/kernels.h"

namespace tz_jpeg {

void JpgKernelsInit(JpgKernels* k) {
    k->idct[0] = JpgDQIDCT8;
    k->idct[1] = JpgDQIDCT4;
    k->idct[2] = JpgDQIDCT2;
    k->idct[3] = JpgDQIDCT1;
    k->decBlock = JpgDecBlock;
    k->fdct[0] = JpgFDCTQ;
    k->fdct[1] = JpgFDCTQ_HQ;
    k->encBlock = JpgEncBlock;
    k->rgb565 = JpgEncCSC_RGB565_YUV420;
    JpgKernelsInitArch(k);
}

// Fixed at build time: the 32-bit ARM build always has NEON. The 1x1 transform stays
// portable (its ARM form is no faster).
#if TAZENDO_JPEG_ARM_KERNELS
void JpgKernelsInitArch(JpgKernels* k) {
    k->idct[0] = JpgDQIDCT8_ARMV7A;
    k->idct[1] = JpgDQIDCT4_ARMV7A;
    k->idct[2] = JpgDQIDCT2_ARMV7A;
    k->fdct[0] = JpgFDCTQ_ARMV7A;
    k->fdct[1] = JpgFDCTQ_HQ_ARMV7A;
    k->encBlock = JpgEncBlock_ARMV5;
    k->decBlock = JpgDecBlock_ARMV5;
    k->rgb565 = JpgEncCSC_RGB565_YUV420_ARMV6;
}
#else
void JpgKernelsInitArch(JpgKernels*) {}
#endif

}  // namespace tz_jpeg
