/*
 * Turns a synthetic burst into JPEG files whose faces a detector does find, plus a text manifest
 * of the true boxes. WriteBurstFiles drives it: it builds a Burst, encodes each frame, decodes it
 * again in Detect and compares the detections with the known boxes through Covers. Frames that
 * fail get a new random shift and another round. Once all pass, the files and the manifest are
 * written, and ReadManifest can load the manifest back.
 */
#include "support/burst_files.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "codec/codec.h"
#include "exif/exif.h"
#include "facedetect/facedetect.h"
#include "platform/platform.h"
#include "support/support.h"

namespace tz_burst {

namespace {

// A component manager with the JPEG decoder and encoder.
struct Codecs {
    ZOLN_CMgr* m = nullptr;
    Codecs() {
        if (ZOLN_Create(0, &m) != 0) {
            m = nullptr;
            return;
        }
        ZOLN_RegisterEx(m, 0x81001202u, 0x1000000u, 2, 3, MDecoder_OQY2Create);
        ZOLN_RegisterEx(m, 0x81002202u, 0x2000000u, 2, 3, MEncoder_OQY2Create);
    }
    ~Codecs() {
        if (m) ZOLN_Destroy(m);
    }
};

// Planar 4:2:0 planes, chroma the rounded mean of the (up to four) pixels it covers.
struct Planes420 {
    int w = 0, h = 0, cw = 0, ch = 0;
    std::vector<uint8_t> y, u, v;
    // The bitmap borrows the vectors' memory, so this object must outlive it and the planes must
    // have their final size before the call.
    __tag_MBITMAP Bitmap() {
        __tag_MBITMAP b{};
        b.format = 0x50000811u;
        b.width = w;
        b.height = h;
        b.pitch[0] = w;
        b.pitch[1] = b.pitch[2] = cw;
        b.plane[0] = y.data();
        b.plane[1] = u.data();
        b.plane[2] = v.data();
        return b;
    }
};

Planes420 To420(const tz_scene::Picture& p) {
    Planes420 o;
    o.w = p.width;
    o.h = p.height;
    // Rounded up, so an odd last column or row still gets chroma. At 5 x 5 the last sample covers
    // just pixel (4, 4), so n is 1; it is never 0.
    o.cw = (p.width + 1) / 2;
    o.ch = (p.height + 1) / 2;
    o.y = p.y;
    o.u.resize(size_t(o.cw) * size_t(o.ch));
    o.v.resize(o.u.size());
    for (int cy = 0; cy < o.ch; ++cy)
        for (int cx = 0; cx < o.cw; ++cx) {
            int su = 0, sv = 0, n = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const int x = 2 * cx + dx, y = 2 * cy + dy;
                    if (x >= p.width || y >= p.height) continue;
                    su += p.u[p.index(x, y)];
                    sv += p.v[p.index(x, y)];
                    ++n;
                }
            // Adding n / 2 rounds to nearest: a sum of 10 over 4 pixels gives 12 / 4 = 3.
            o.u[size_t(cy) * size_t(o.cw) + size_t(cx)] = uint8_t((su + n / 2) / n);
            o.v[size_t(cy) * size_t(o.cw) + size_t(cx)] = uint8_t((sv + n / 2) / n);
        }
    return o;
}

// Area-averaged reduction of a 4:4:4 picture.
tz_scene::Picture Reduce(const tz_scene::Picture& p, int w, int h) {
    tz_scene::Picture o;
    o.width = w;
    o.height = h;
    for (auto* v : {&o.y, &o.u, &o.v}) v->resize(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Neighbouring cells meet without overlap when reducing: 5 columns into 2 give 0 to 1
            // and 2 to 4. The 64-bit product avoids overflow, and the max keeps one source pixel
            // in a cell when w exceeds the source width.
            const int x0 = int(int64_t(x) * p.width / w), x1 = std::max(x0 + 1, int(int64_t(x + 1) * p.width / w));
            const int y0 = int(int64_t(y) * p.height / h), y1 = std::max(y0 + 1, int(int64_t(y + 1) * p.height / h));
            uint64_t s[3] = {0, 0, 0};
            for (int yy = y0; yy < y1; ++yy)
                for (int xx = x0; xx < x1; ++xx) {
                    s[0] += p.y[p.index(xx, yy)];
                    s[1] += p.u[p.index(xx, yy)];
                    s[2] += p.v[p.index(xx, yy)];
                }
            const uint64_t n = uint64_t(x1 - x0) * uint64_t(y1 - y0);
            o.y[o.index(x, y)] = uint8_t((s[0] + n / 2) / n);
            o.u[o.index(x, y)] = uint8_t((s[1] + n / 2) / n);
            o.v[o.index(x, y)] = uint8_t((s[2] + n / 2) / n);
        }
    return o;
}

// Returns the JPEG bytes, or an empty vector when a step fails. The memory stream has to be
// rewound after saving before its bytes can be read back.
std::vector<uint8_t> Encode(ZOLN_CMgr* m, const tz_scene::Picture& p, int quality) {
    Planes420 planes = To420(p);
    __tag_MBITMAP b = planes.Bitmap();
    std::vector<uint8_t> out;
    MStream* s = MStreamOpenFromMemoryBlock(nullptr, 0);
    if (!s) return out;
    if (MdBitmapSaveEx(m, s, 2, &b, uint32_t(quality), b.format) == 0) {
        const int32_t size = MStreamGetSize(s);
        if (size > 0 && MStreamSeek(s, 0, 0) == 0) {
            out.resize(size_t(size));
            if (MStreamRead(s, out.data(), uint32_t(size)) != uint32_t(size)) out.clear();
        }
    }
    MStreamClose(s);
    return out;
}

}  // namespace

// Returns a new JPEG and leaves the input as it is; empty on failure. Each step runs only while ok
// holds, so the first failure skips the rest but still reaches the clean-up.
std::vector<uint8_t> WithExif(const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& thumb) {
    std::vector<uint8_t> out;
    MEXIF_HANDLE* h = nullptr;
    if (MExif_Create(nullptr, &h) != 0 || !h) return out;
    bool ok = true;
    auto text = [&](uint32_t tag, const char* s) {
        // The length includes the closing NUL, which EXIF counts as part of a text field.
        ok = ok && MExif_SetFieldData(h, tag, s, int32_t(std::char_traits<char>::length(s) + 1)) == 0;
    };
    text(0x010F, "Burst Maker");
    text(0x0110, "Test Frame");
    text(0x9003, "2026:12:31 09:30:00");
    // Orientation sits in a 2-byte slot, MeteringMode in a 4-byte one.
    const uint16_t orientation = 1;
    const uint32_t meteringMode = 5;
    ok = ok && MExif_SetFieldData(h, 0x0112, &orientation, 2) == 0;
    ok = ok && MExif_SetFieldData(h, 0x9207, &meteringMode, 4) == 0;
    if (!thumb.empty())
        ok = ok && MExif_SetFieldData(h, MEXIF_ID_THUMB_JPEG, thumb.data(), int32_t(thumb.size())) == 0;
    uint8_t* block = nullptr;
    int32_t size = 0;
    // The block stays locked until it has been merged into the stream, so the unlock and destroy
    // come last.
    ok = ok && MExif_LockExifData(h, &block, &size) == 0 && block && size > 0;
    MStream* s = nullptr;
    if (ok) {
        s = MStreamOpenFromMemoryBlock(nullptr, 0);
        ok = s && MStreamWrite(s, jpeg.data(), uint32_t(jpeg.size())) == jpeg.size() &&
             MExif_AddExifToJpegFile(s, block, size) == 0;
    }
    if (ok) {
        const int32_t n = MStreamGetSize(s);
        if (n > 0 && MStreamSeek(s, 0, 0) == 0) {
            out.resize(size_t(n));
            if (MStreamRead(s, out.data(), uint32_t(n)) != uint32_t(n)) out.clear();
        }
    }
    if (s) MStreamClose(s);
    MExif_UnLockExifData(h);
    MExif_Destroy(h);
    return out;
}

namespace {

// Our detector on the decoded file; the boxes it reports.
std::vector<__tag_rect> Detect(ZOLN_CMgr* m, const std::vector<uint8_t>& jpeg, int w, int h) {
    std::vector<__tag_rect> found;
    Planes420 planes;
    planes.w = w;
    planes.h = h;
    planes.cw = (w + 1) / 2;
    planes.ch = (h + 1) / 2;
    // The decoder fills these planes in place, so they are sized before Bitmap takes their
    // addresses. w and h must be the size the JPEG was made with.
    planes.y.resize(size_t(w) * size_t(h));
    planes.u.resize(size_t(planes.cw) * size_t(planes.ch));
    planes.v.resize(planes.u.size());
    __tag_MBITMAP b = planes.Bitmap();
    std::vector<uint8_t> copy = jpeg;
    MStream* s = MStreamOpenFromMemoryBlock(copy.data(), int32_t(copy.size()));
    if (!s) return found;
    const MdResult r = MdBitmapLoad(m, s, 2, &b);
    MStreamClose(s);
    if (r != 0) return found;
    // The pool lives inside this block, so the engine goes first, then the pool, and the block
    // last.
    std::vector<uint8_t> block(0xA00000);
    MMemMgr pool = MMemMgrCreate(block.data(), uint32_t(block.size()));
    ZVK_ENGINE engine{};
    if (pool && ZVK_InitialFaceEngine(pool, &engine, 8, 30, 10) == 0) {
        __tag_KETH_OFFSCREEN d{};
        d.format = KETH_FORMAT_I420;
        d.width = w;
        d.height = h;
        for (int k = 0; k < 3; ++k) {
            d.plane[k] = b.plane[k];
            d.pitch[k] = b.pitch[k];
        }
        __tag_rect rects[10];
        int32_t orient[10], conf[10], hits[10];
        ZVK_FACERES res{rects, 0, orient, conf, hits};
        int32_t rr;
        // The call is repeated with the same arguments while it returns 8. After that, 0 means the
        // results are used, and other codes leave found empty.
        do rr = ZVK_StillImageFaceDetection(pool, engine, &d, &res, nullptr, 0, 0, 0);
        while (rr == 8);
        if (rr == 0)
            for (int i = 0; i < std::min(res.count, 10); ++i) found.push_back(rects[i]);
        ZVK_UninitialFaceEngine(pool, engine);
    }
    if (pool) MMemMgrDestroy(pool);
    return found;
}

// Needs half of box overlapped and a width between half and twice its own. For a 100 x 100 box, an
// equal detection moved 20 to the right passes with 8000 of 10000 pixels; one 250 wide fails even
// if it holds the whole box.
bool Covers(const __tag_rect& d, const __tag_rect& box) {
    const int64_t ix = std::max(0, std::min(d.right, box.right) - std::max(d.left, box.left));
    const int64_t iy = std::max(0, std::min(d.bottom, box.bottom) - std::max(d.top, box.top));
    const int64_t area = int64_t(box.right - box.left) * (box.bottom - box.top);
    const int dw = d.right - d.left, bw = box.right - box.left;
    return area > 0 && ix * iy * 2 >= area && dw * 2 >= bw && dw <= bw * 2;
}

// These words are part of the manifest format: ReadManifest compares against the same ones.
const char* StateName(Face f) {
    switch (f) {
        case Face::kOpen: return "open";
        case Face::kClosed: return "closed";
        case Face::kBlurred: return "blurred";
        case Face::kMissing: return "missing";
    }
    return "open";
}

}  // namespace

// From two frames up, nobody is open in frame 0 and each person is open in exactly one later
// frame. With 5 frames, persons 0 to 3 are open in frames 1 to 4; with 3 frames, person 2 wraps
// round to frame 1.
std::vector<std::vector<Face>> DefaultPlan(int frames, int persons) {
    std::vector<std::vector<Face>> plan(size_t(std::max(frames, 0)), std::vector<Face>(size_t(std::max(persons, 0)), Face::kOpen));
    // A single frame keeps everyone open; the modulo by frames - 1 below would divide by zero.
    if (frames < 2) return plan;
    for (int p = 0; p < persons; ++p) {
        plan[0][size_t(p)] = p % 2 == 0 ? Face::kClosed : Face::kBlurred;
        for (int f = 1; f < frames; ++f) plan[size_t(f)][size_t(p)] = f == 1 + p % (frames - 1) ? Face::kOpen : Face::kClosed;
    }
    return plan;
}

std::vector<uint8_t> EncodeJpeg(const tz_scene::Picture& p, int quality) {
    Codecs c;
    return c.m ? Encode(c.m, p, quality) : std::vector<uint8_t>();
}

// On failure it returns false and puts a reason in error. Both out and error may be null, and out
// is set only on success.
bool WriteBurstFiles(const FileRecipe& recipe, const std::string& dir, const std::string& prefix, Manifest* out,
                     std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (recipe.frames < 1 || recipe.width < 16 || recipe.height < 16) return fail("bad burst size");
    Codecs codecs;
    if (!codecs.m) return fail("no component manager");
    Recipe bs;
    bs.width = recipe.width;
    bs.height = recipe.height;
    bs.frames = recipe.frames;
    bs.persons = recipe.persons;
    bs.seed = recipe.seed;
    bs.faces = recipe.faces.empty() ? DefaultPlan(recipe.frames, recipe.persons) : recipe.faces;
    bs.shifts.assign(size_t(recipe.frames), {0, 0});
    // At most 24, the margin Burst keeps around its window; a larger shift would read outside the
    // scene.
    const int reach = std::clamp(recipe.maxShift, 0, 24);
    // Seeded from the recipe, so a repeated run draws from the same sequence.
    tz_test::Rng rng(recipe.seed * 7919 + 3);
    std::vector<bool> settled(size_t(recipe.frames), false);
    std::vector<std::vector<uint8_t>> files(size_t(recipe.frames));
    // The first round tries every frame unshifted, so candidates = 1 means no shift at all. Each
    // round rebuilds the whole burst, but settled frames keep their shift, so their boxes still
    // match the bytes stored earlier.
    for (int round = 0; round < std::max(recipe.candidates, 1); ++round) {
        Burst burst(bs);
        if (!burst.ok()) return fail("portraits not loaded");
        bool all = true;
        for (int f = 0; f < recipe.frames; ++f) {
            if (settled[size_t(f)]) continue;
            std::vector<uint8_t> jpeg = Encode(codecs.m, burst.Picture(f), recipe.quality);
            if (jpeg.empty()) return fail("frame not encoded");
            const std::vector<__tag_rect> found = Detect(codecs.m, jpeg, recipe.width, recipe.height);
            bool every = true;
            for (int p = 0; p < burst.persons(); ++p) {
                if (burst.State(f, p) == Face::kMissing) continue;
                const __tag_rect box = burst.Box(f, p);
                every = every && std::any_of(found.begin(), found.end(), [&](const __tag_rect& d) { return Covers(d, box); });
            }
            if (every) {
                settled[size_t(f)] = true;
                files[size_t(f)] = std::move(jpeg);
                // EXIF goes into the first file only, after its detection test. A thumbnail width
                // or height of 0 leaves the thumbnail out.
                if (f == 0 && recipe.exif) {
                    std::vector<uint8_t> thumb;
                    if (recipe.thumbWidth > 0 && recipe.thumbHeight > 0)
                        thumb = Encode(codecs.m, Reduce(burst.Picture(0), recipe.thumbWidth, recipe.thumbHeight), 75);
                    files[0] = WithExif(files[0], thumb);
                    if (files[0].empty()) return fail("EXIF not written");
                }
            } else {
                all = false;
                bs.shifts[size_t(f)] = {int(rng.Range(-reach, reach)), int(rng.Range(-reach, reach))};
            }
        }
        // Nothing reaches the disk before every frame has passed, so a failed search writes no
        // files.
        if (all) {
            Manifest m;
            m.width = recipe.width;
            m.height = recipe.height;
            m.frames = recipe.frames;
            m.persons = burst.persons();
            m.shifts = bs.shifts;
            m.manifestPath = dir + "/" + prefix + ".manifest";
            std::ostringstream text;
            // Size and counts come first because ReadManifest sizes its tables from them. It
            // splits at whitespace, so dir and prefix must contain none.
            text << "size " << m.width << ' ' << m.height << "\nframes " << m.frames << "\npersons " << m.persons << '\n';
            for (int f = 0; f < recipe.frames; ++f) {
                m.paths.push_back(dir + "/" + prefix + std::to_string(f) + ".jpg");
                if (!tz_test::WriteFile(m.paths.back(), files[size_t(f)])) return fail("cannot write " + m.paths.back());
                text << "frame " << f << ' ' << m.paths.back() << ' ' << m.shifts[size_t(f)].first << ' '
                     << m.shifts[size_t(f)].second << '\n';
                m.boxes.emplace_back();
                m.states.emplace_back();
                for (int p = 0; p < m.persons; ++p) {
                    const __tag_rect b = burst.Box(f, p);
                    m.boxes.back().push_back(b);
                    m.states.back().push_back(burst.State(f, p));
                    text << "box " << f << ' ' << p << ' ' << b.left << ' ' << b.top << ' ' << b.right << ' ' << b.bottom
                         << ' ' << StateName(burst.State(f, p)) << '\n';
                }
            }
            for (int p = 0; p < m.persons; ++p) {
                // Picks the person's first open frame, or frame 0 when there is none. In the
                // default plan with 5 frames, person 2 gets 3.
                int best = 0;
                for (int f = 1; f < recipe.frames; ++f)
                    if (m.states[size_t(f)][size_t(p)] == Face::kOpen && m.states[size_t(best)][size_t(p)] != Face::kOpen) best = f;
                m.bestFrames.push_back(best);
                text << "best " << p << ' ' << best << '\n';
            }
            if (!tz_test::WriteFile(m.manifestPath, text.str())) return fail("cannot write the manifest");
            if (out) *out = std::move(m);
            return true;
        }
    }
    return fail("no drawn shift let the detector find every face");
}

// Parses into a local Manifest and moves it to out at the end, so a failed read leaves out
// untouched. An unknown keyword fails the read.
bool ReadManifest(const std::string& path, Manifest* out) {
    std::ifstream in(path);
    if (!in) return false;
    Manifest m;
    m.manifestPath = path;
    std::string word;
    while (in >> word) {
        if (word == "size") {
            in >> m.width >> m.height;
        } else if (word == "frames") {
            in >> m.frames;
            // Checked before the count sizes any table.
            if (m.frames < 1 || m.frames > 64) return false;
            m.paths.resize(size_t(m.frames));
            m.shifts.resize(size_t(m.frames));
            m.boxes.resize(size_t(m.frames));
            m.states.resize(size_t(m.frames));
        } else if (word == "persons") {
            in >> m.persons;
            if (m.persons < 0 || m.persons > 16) return false;
            // Fills one row per frame, so the frames line has to come before persons.
            for (int f = 0; f < m.frames; ++f) {
                m.boxes[size_t(f)].resize(size_t(m.persons));
                m.states[size_t(f)].resize(size_t(m.persons));
            }
            m.bestFrames.resize(size_t(m.persons));
        } else if (word == "frame") {
            int f = -1;
            in >> f;
            if (f < 0 || f >= m.frames) return false;
            in >> m.paths[size_t(f)] >> m.shifts[size_t(f)].first >> m.shifts[size_t(f)].second;
        } else if (word == "box") {
            int f = -1, p = -1;
            __tag_rect b{};
            std::string st;
            in >> f >> p >> b.left >> b.top >> b.right >> b.bottom >> st;
            if (f < 0 || f >= m.frames || p < 0 || p >= m.persons) return false;
            m.boxes[size_t(f)][size_t(p)] = b;
            // A word other than these three reads as open.
            m.states[size_t(f)][size_t(p)] = st == "closed" ? Face::kClosed : st == "blurred" ? Face::kBlurred
                                           : st == "missing" ? Face::kMissing : Face::kOpen;
        } else if (word == "best") {
            int p = -1, f = -1;
            in >> p >> f;
            if (p < 0 || p >= m.persons || f < 0 || f >= m.frames) return false;
            m.bestFrames[size_t(p)] = f;
        } else {
            return false;
        }
        // Catches values that are missing or not numbers, after each record.
        if (!in) return false;
    }
    // A file without a size or frames line is refused; one without a persons line is accepted with
    // none.
    if (m.frames < 1 || m.width < 1 || m.height < 1) return false;
    *out = std::move(m);
    return true;
}

}  // namespace tz_burst
