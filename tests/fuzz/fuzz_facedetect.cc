// Detector input from arbitrary bytes: size, format, engine settings and pixels.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "facedetect/facedetect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first eight bytes are settings and the rest are pixels. Exactly eight bytes is valid and
    // leaves no pixels.
    if (size < 8) return 0;
    static const uint32_t kFormats[] = {KETH_FORMAT_I420, KETH_FORMAT_I422, KETH_FORMAT_NV12, 0x802, 0x803,
                                        KETH_FORMAT_YUV422_PACKED, KETH_FORMAT_RGB24_A, 0x777};
    // Both dimensions run from 0 to 159, so empty pictures are tried too.
    const int w = data[0] % 160, h = data[1] % 160;
    const uint32_t format = kFormats[data[2] % 8];
    const int32_t mode = data[3] % 11, scale = data[4] % 8, maxFaces = 1 + data[5] % 12;
    const int32_t priority = data[6] % 4;
    const int pad = data[7] % 8;
    data += 8;
    size -= 8;
    const int pitch = w * 3 + pad;
    // Every plane gets room for three bytes a pixel plus a spare line and 8 bytes. With w 10, pad
    // 2 and h 4 the pitch is 32 and the size 32 * 5 + 8 = 168.
    const size_t bytes = size_t(pitch) * size_t(h + 1) + 8;
    std::vector<uint8_t> p0(bytes), p1(bytes), p2(bytes);
    for (size_t i = 0; i < bytes; ++i) {
        // The input is repeated to fill the planes, with other strides for p1 and p2 so that they
        // differ from p0.
        p0[i] = size ? data[i % size] : 0;
        p1[i] = size ? data[(i * 7 + 3) % size] : 128;
        p2[i] = size ? data[(i * 13 + 5) % size] : 128;
    }
    ZVK_ENGINE e = nullptr;
    if (ZVK_InitialFaceEngine(nullptr, &e, mode, scale, maxFaces) != 0) return 0;
    ZVK_SetFaceOutPriority(e, priority);
    __tag_KETH_OFFSCREEN img{format, w, h, {p0.data(), p1.data(), p2.data(), nullptr}, {pitch, pitch, pitch, 0}};
    std::vector<__tag_rect> r(static_cast<size_t>(maxFaces));
    std::vector<int32_t> o(static_cast<size_t>(maxFaces)), c(static_cast<size_t>(maxFaces)),
        n(static_cast<size_t>(maxFaces));
    ZVK_FACERES res{r.data(), 0, o.data(), c.data(), n.data()};
    ZVK_StillImageFaceDetection(nullptr, e, &img, &res, nullptr, 0, 0, 0);
    // The result arrays hold maxFaces entries each, so a larger count would point past their ends.
    if (res.count < 0 || res.count > maxFaces) __builtin_trap();
    ZVK_UninitialFaceEngine(nullptr, e);
    return 0;
}
