// Synthetic scenes for the tests: the committed portraits placed at known boxes on a
// seeded textured background that holds no skin colour, per-frame edits whose effect is
// known (brightness shift, moved patch, replaced or blurred face, closed eyes), and the
// pictures in the engine's image formats.
#ifndef TAZENDO_TESTS_SUPPORT_SCENE_H
#define TAZENDO_TESTS_SUPPORT_SCENE_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

namespace tz_scene {

struct Grey {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    uint8_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    uint8_t& at(int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    // A grey (0x701) descriptor over the pixels.
    __tag_KETH_OFFSCREEN Descriptor();
};

struct Point {
    double x, y;
};

// A committed portrait: luma as the decoder's grey output, and (when loaded with colour)
// full-resolution chroma planes beside it.
struct Portrait {
    std::string name;
    Grey picture;
    Grey u, v;        // empty unless loaded with colour
    int32_t face[4];  // left, top, right, bottom (inclusive)
    Point eyes[2];
    double eyeWidth;
    Point mouth;
    double mouthWidth;
};

// The portraits of tests/data/smileblink/portraits.txt, decoded by djpeg; empty on failure.
std::vector<Portrait> LoadPortraits(bool colour = false);

// Both eyes covered by an eyelid made from the skin around each, with a lash line (the
// chroma, when present, takes the skin's colour under the lid).
void CloseEyes(Portrait* p);

// Planar 4:4:4 picture at full resolution.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> y, u, v;
    size_t index(int x, int yy) const { return size_t(yy) * size_t(width) + size_t(x); }
};

// A portrait on a scene: its face box (inclusive, scene pixels) and where it was pasted.
struct Placed {
    std::string name;
    int x, y;         // top-left of the pasted portrait
    __tag_rect face;  // inclusive
};

class Scene {
public:
    // A seeded background: smooth blue-green shades with fine texture, chroma well away from
    // skin tones, luma within 30..225.
    Scene(int width, int height, uint64_t seed);

    // Pastes the portrait (with colour) with its top-left at (x, y), clipped to the scene;
    // returns the face box.
    __tag_rect Place(const Portrait& p, int x, int y);
    // The same with the portrait's face box starting at (faceLeft, faceTop).
    __tag_rect PlaceFace(const Portrait& p, int faceLeft, int faceTop);
    // The scene covered by copies of the portraits in rows, cycling through them.
    static Scene Tiled(int width, int height, const std::vector<Portrait>& portraits, uint64_t seed = 1);

    // Luma + delta, clipped to 0..255; chroma unchanged.
    void Brighten(int delta);
    // Luma clipped into [lo, hi] (so that a later shift does not clip).
    void ClampLuma(int lo, int hi);
    // The pixels of the exclusive rectangle `from` copied to it moved by (dx, dy); the copy
    // is clipped to the scene. Returns the changed (destination) rectangle, exclusive.
    __tag_rect MovePatch(const __tag_rect& from, int dx, int dy);
    // The face box of face `index` filled with the face box of another portrait, scaled.
    void ReplaceFace(int index, const Portrait& other);
    // Box blur of the given radius over the face box of face `index`.
    void BlurFace(int index, int radius);
    // Eyelids drawn over the eyes of face `index` (placed from portrait p).
    void CloseEyes(int index, const Portrait& p);

    Picture picture;
    std::vector<Placed> faces;
};

// Buffers in one of the engine's formats with a descriptor over them.
struct Image {
    std::vector<uint8_t> planes[3];
    __tag_KETH_OFFSCREEN desc{};
};

// The picture in format 0x601, 0x603, 0x604, 0x801 or 0x802 (also 0x701: luma only).
// Subsampled chroma is the rounded mean of the pixels it stands for; plane sizes follow the
// engine record layout (chroma w / 2 and h / 2, truncated). Every row is followed by
// extraPitch padding bytes (filled with 0xA5).
Image ToFormat(const Picture& p, uint32_t format, int extraPitch = 0);
// A 0x604 descriptor read back into a picture.
Picture FromPlanar444(const __tag_KETH_OFFSCREEN& d);

}  // namespace tz_scene

#endif
