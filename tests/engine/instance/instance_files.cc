/*
 * Turns synthetic scenes into bitmaps, streams and JPEG bytes for tests. There are two routes to a
 * JPEG: a scene copied into a Bitmap and passed with a CodecMgr's manager to EncodeJpeg, or
 * FirstFile, which stays with the tz_burst helpers and adds the EXIF record. A failed step on the
 * codec route shows only as a null manager, a null plane[0], a null stream or empty bytes, so
 * callers check for those.
 */
#include "instance_files.h"

#include <cstring>

#include "engine/instance/records.h"
#include "support/burst_files.h"
#include "platform/platform.h"

namespace tz_instance_test {

CodecMgr::CodecMgr() {
    // A failed create leaves m_ null, so get() returns null and the destructor has nothing to
    // destroy.
    if (ZOLN_Create(nullptr, &m_) != 0) m_ = nullptr;
    if (!m_) return;
    ZOLN_RegisterEx(m_, 0x81001202u, 0x1000000u, 2, 3, MDecoder_OQY2Create);
    ZOLN_RegisterEx(m_, 0x81002202u, 0x2000000u, 2, 3, MEncoder_OQY2Create);
}

CodecMgr::~CodecMgr() {
    if (m_) ZOLN_Destroy(m_);
}

Bitmap::Bitmap(uint32_t format, int width, int height) {
    b.format = format;
    b.width = width;
    b.height = height;
    MyBitmapAlloc(b);
}

Bitmap::Bitmap(const tz_scene::Picture& p) : Bitmap(0x50000811u, p.width, p.height) {
    if (!b.plane[0]) return;
    const int cw = (p.width + 1) / 2, ch = (p.height + 1) / 2;
    for (int y = 0; y < p.height; ++y)
        std::memcpy(b.plane[0] + size_t(y) * size_t(b.pitch[0]), &p.y[p.index(0, y)], size_t(p.width));
    // Chroma: the rounded mean of the pixels each sample stands for (edges included).
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) {
            int su = 0, sv = 0, n = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const int xx = 2 * x + dx, yy = 2 * y + dy;
                    // At an odd right or bottom edge the 2 x 2 block is cut short: with width 5, x
                    // = 2 covers only column 4. Pixel (2x, 2y) is always inside, so n is at least
                    // 1.
                    if (xx >= p.width || yy >= p.height) continue;
                    su += p.u[p.index(xx, yy)];
                    sv += p.v[p.index(xx, yy)];
                    ++n;
                }
            b.plane[1][size_t(y) * size_t(b.pitch[1]) + size_t(x)] = uint8_t((su + n / 2) / n);
            b.plane[2][size_t(y) * size_t(b.pitch[2]) + size_t(x)] = uint8_t((sv + n / 2) / n);
        }
}

Bitmap::~Bitmap() { MyBitmapFree(b); }

Bytes StreamBytes(MStream* s) {
    Bytes out;
    const int32_t n = MStreamGetSize(s);
    if (n <= 0 || MStreamSeek(s, MSTREAM_SEEK_BEGIN, 0) != 0) return out;
    out.resize(size_t(n));
    // A short read yields no bytes at all, never a truncated file.
    if (MStreamRead(s, out.data(), uint32_t(n)) != uint32_t(n)) out.clear();
    return out;
}

// The caller closes the returned stream. It is rewound after the write so that a reader starts at
// the first byte.
MStream* StreamOf(const Bytes& bytes) {
    MStream* s = MStreamOpenFromMemoryBlock(nullptr, 0);
    if (!s) return nullptr;
    if (!bytes.empty()) MStreamWrite(s, bytes.data(), uint32_t(bytes.size()));
    MStreamSeek(s, MSTREAM_SEEK_BEGIN, 0);
    return s;
}

Bytes EncodeJpeg(ZOLN_CMgr* mgr, __tag_MBITMAP* picture, uint32_t quality) {
    MStream* s = MStreamOpenFromMemoryBlock(nullptr, 0);
    if (!s) return {};
    Bytes out;
    if (MdBitmapSaveEx(mgr, s, 2, picture, quality, picture->format) == MD_OK) out = StreamBytes(s);
    MStreamClose(s);
    return out;
}

namespace {

tz_scene::Picture PointScaled(const tz_scene::Picture& p, int w, int h) {
    tz_scene::Picture q;
    q.width = w;
    q.height = h;
    q.y.resize(size_t(w) * size_t(h));
    q.u.resize(q.y.size());
    q.v.resize(q.y.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Rounds down, so the column stays below p.width: from 8 columns to 4, x = 3 reads
            // column 6. The product is 64-bit so that it cannot overflow before the division.
            const size_t from = p.index(int(int64_t(x) * p.width / w), int(int64_t(y) * p.height / h));
            q.y[q.index(x, y)] = p.y[from];
            q.u[q.index(x, y)] = p.u[from];
            q.v[q.index(x, y)] = p.v[from];
        }
    return q;
}

}  // namespace

Bytes FirstFile(ZOLN_CMgr*, const tz_scene::Picture& p, int thumbWidth, int thumbHeight) {
    Bytes thumb;
    if (thumbWidth > 0 && thumbHeight > 0) thumb = tz_burst::EncodeJpeg(PointScaled(p, thumbWidth, thumbHeight), 75);
    return tz_burst::WithExif(tz_burst::EncodeJpeg(p, 95), thumb);
}

tz_scene::Scene FacesScene(int width, int height, uint64_t seed) {
    tz_scene::Scene scene(width, height, seed);
    const std::vector<tz_scene::Portrait> portraits = tz_scene::LoadPortraits(true);
    if (portraits.empty()) return scene;
    const tz_scene::Portrait& p = portraits[0];
    // Both face[0] and face[2] count as face columns, hence the + 1. Width 1280 with fw 200 gives
    // x = 640 - 100 = 540.
    const int fw = p.face[2] - p.face[0] + 1;
    scene.PlaceFace(p, width / 2 - fw / 2, height / 4);
    return scene;
}

}  // namespace tz_instance_test
