// JPEG files for the instance-layer tests: scene pictures as 4:2:0 bitmaps, encoded by our
// codec, and first files with an EXIF record and thumbnail written by our EXIF library.
#ifndef TAZENDO_TESTS_ENGINE_INSTANCE_FILES_H
#define TAZENDO_TESTS_ENGINE_INSTANCE_FILES_H

#include <cstdint>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "exif/exif.h"
#include "support/scene.h"

namespace tz_instance_test {

using Bytes = std::vector<uint8_t>;

// A component manager with the JPEG decoder and encoder.
class CodecMgr {
public:
    CodecMgr();
    ~CodecMgr();
    CodecMgr(const CodecMgr&) = delete;
    CodecMgr& operator=(const CodecMgr&) = delete;
    ZOLN_CMgr* get() const { return m_; }

private:
    ZOLN_CMgr* m_ = nullptr;
};

// A picture as a planar 4:2:0 bitmap (0x50000811, chroma rounded up) that owns its block.
struct Bitmap {
    explicit Bitmap(const tz_scene::Picture& p);
    Bitmap(uint32_t format, int width, int height);  // zeroed, laid by MyBitmapAlloc
    ~Bitmap();
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;
    __tag_MBITMAP b{};
};

// Every byte of a memory stream, and a memory stream over bytes (growable).
Bytes StreamBytes(MStream* s);
MStream* StreamOf(const Bytes& bytes);

Bytes EncodeJpeg(ZOLN_CMgr* mgr, __tag_MBITMAP* picture, uint32_t quality);
// The picture as a camera's first file (Make, Model, Orientation, MeteringMode, ...) with
// an EXIF thumbnail of the given size made from it by point sampling (none at 0 x 0).
Bytes FirstFile(ZOLN_CMgr* mgr, const tz_scene::Picture& p, int thumbWidth, int thumbHeight);

// A scene of the given size with portraits on it (empty when none are found).
tz_scene::Scene FacesScene(int width, int height, uint64_t seed);

}  // namespace tz_instance_test

#endif
