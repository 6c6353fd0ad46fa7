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

// ARM and NEON forms arrive into these slots; until then every target runs the portable
// forms.
void JpgKernelsInitArch(JpgKernels*) {}

}  // namespace tz_jpeg
