// The instance object after decoding: the engine run, persons, face thumbnails, merges
// shown through the display bitmap, and the save.
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/instance/bestface.h"

namespace {

// Runs the engine once over the decoded frames and then answers requests about the persons it
// found. Process joins the decode threads and fills mPersonTable, which the thumbnail and merge
// calls read to turn a person and face number into a frame. BuildFrameSet prepares the engine's
// input anew for the run and for each merge. A merge leaves its picture in mResultImage, from
// which ShowResult fills the display bitmap and SaveResult encodes the file; with no merge,
// SaveResult copies the first input file. Thumbnails are cut by one short-lived thread per face,
// whose results come back through pthread_join.
struct __tag_thumb_thread_data {
    int32_t person;
    int32_t face;
    int32_t width;
    int32_t height;
    CBestFace* owner;
};

// Callers depend on the zeroing: their cleanup loops walk whole arrays and must find null in slots
// that were never filled.
template <typename T>
T* HeapZero(uint64_t n) {
    if (n < 1 || n * sizeof(T) > 0x7FFFFFFFu) return nullptr;
    void* p = MMemAlloc(0, uint32_t(n * sizeof(T)));
    if (p) std::memset(p, 0, size_t(n * sizeof(T)));
    return static_cast<T*>(p);
}

// Accepts null because thumbnail lists may have gaps.
void FreeThumb(__tag_MBITMAP* b) {
    if (!b) return;
    MyBitmapFree(*b);
    MMemFree(0, b);
}

// A 4:2:0 bitmap over an engine picture. Odd sizes are copied into a block whose chroma
// is rounded up (the last column and row repeated), since the engine's own chroma planes
// hold only the whole pairs that the codec and the converter read past.
struct PictureView {
    __tag_MBITMAP b{};
    // False while b merely borrows the engine picture's planes, which must then stay valid as long
    // as the view is used. True once Lay has made a copy that the destructor has to free.
    bool owned = false;
    ~PictureView() {
        if (owned) MyBitmapFree(b);
    }
    // Returns 0 with b ready to use, 3 when the picture is not in the expected format, or the
    // allocation's error code.
    int32_t Lay(__tag_KETH_OFFSCREEN* d) {
        BuildBmpFromKETHOFFSCREEN(*d, &b);
        if (b.format != 0x50000811u) return 3;
        if ((d->width & 1) == 0 && (d->height & 1) == 0) return 0;
        __tag_MBITMAP c{};
        c.format = 0x50000811u;
        c.width = d->width;
        c.height = d->height;
        const int32_t r = MyBitmapAlloc(c);
        if (r != 0) return r;
        const int32_t w = d->width, h = d->height, cw = (w + 1) / 2, ch = (h + 1) / 2;
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(c.plane[0] + size_t(y) * size_t(c.pitch[0]), d->plane[0] + size_t(y) * size_t(d->pitch[0]), size_t(w));
        for (int k = 1; k < 3; ++k)
            for (int32_t y = 0; y < ch; ++y) {
                // For a 5 x 3 picture the source has 2 x 1 chroma samples and the copy needs 3 x
                // 2. Row 1 is therefore read from row 0 again, and column 2 repeats column 1.
                const int32_t sy = y < h / 2 ? y : (h / 2 > 0 ? h / 2 - 1 : 0);
                uint8_t* dst = c.plane[k] + size_t(y) * size_t(c.pitch[k]);
                const uint8_t* src = d->plane[k] + size_t(sy) * size_t(d->pitch[k]);
                const int32_t whole = w / 2;
                if (whole > 0) {
                    std::memcpy(dst, src, size_t(whole));
                    for (int32_t x = whole; x < cw; ++x) dst[x] = src[whole - 1];
                } else {
                    // A picture one pixel wide has no whole pair to repeat, so its chroma becomes
                    // the neutral 128.
                    for (int32_t x = 0; x < cw; ++x) dst[x] = 128;
                }
            }
        // Hands the planes over without copying them; c has no destructor that frees them.
        b = c;
        owned = true;
        return 0;
    }
};

}  // namespace

// On success the caller frees set->images and the list copy, but not what they point to, which
// stays with the instance. On failure the outputs are left untouched and nothing needs freeing.
int32_t CBestFace::BuildFrameSet(_tag_QTZD_IMAGESET* set, _tag_QTZD_FACEINFO* lists, _tag_QTZD_FACELIST** listCopy) {
    auto** images = HeapZero<__tag_KETH_OFFSCREEN*>(uint64_t(mFrameCount));
    auto* copy = HeapZero<_tag_QTZD_FACELIST>(uint64_t(mFrameCount));
    if (!images || !copy) {
        MMemFree(0, images);
        MMemFree(0, copy);
        return 4;
    }
    // A frame not decoded whole is left out: no picture, no faces.
    for (int32_t i = 0; i < mFrameCount; ++i) {
        // Slots keep their position, so an index into the set is still the frame number: if frame
        // 1 of 3 failed, the set holds frame 0, null, frame 2.
        images[i] = mDecoded[i] ? &mOffscreens[i] : nullptr;
        // Copies only the pointer and count; the face records themselves are shared with
        // mFaceLists.
        copy[i] = mDecoded[i] ? mFaceLists[i] : _tag_QTZD_FACELIST{nullptr, 0};
    }
    *set = {images, 0, 8, mFrameCount};
    *lists = {copy, mFrameCount};
    *listCopy = copy;
    return 0;
}

int32_t CBestFace::Process() {
    if (!mEngine || !mPathsSet || mProcessed) return 5;
    // Must precede the first look at mDecoded and mFaceLists, which the workers write without a
    // lock.
    JoinDecodeThreads();
    // Raised before the outcome is known, so the engine run is tried once per Init and a second
    // call gets 5. GetAllPersonsInfo below also requires it.
    mProcessed = true;
    if (!mDecoded[0]) return 2;
    _tag_QTZD_IMAGESET set{};
    _tag_QTZD_FACEINFO lists{};
    _tag_QTZD_FACELIST* copy = nullptr;
    if (BuildFrameSet(&set, &lists, &copy) != 0) return 4;
    int32_t r = QTZD_ProcessFrames(mEngine, &set, 0, &lists, mMaxFaces);
    MMemFree(0, set.images);
    MMemFree(0, copy);
    if (r == 0) {
        _tag_QTZD_REPLACEMULTIFACEINFO table{};
        // The local table is discarded; the call is made because it refreshes mPersonTable.
        r = GetAllPersonsInfo(&table);
    }
    // With no persons in the table, later thumbnail and merge requests are turned down with 2
    // instead of reading partial results.
    if (r != 0) mPersonTable.count = 0;
    return r;
}

int32_t CBestFace::GetAllPersonsInfo(_tag_QTZD_REPLACEMULTIFACEINFO* table) {
    if (!table) return 2;
    if (!mEngine || !mProcessed) return 5;
    const int32_t r = QTZD_GetReplaceFaceInfo(mEngine, &mPersonTable);
    // A shallow copy: its records belong to the instance, must not be freed by the caller and end
    // with Uninit.
    if (r == 0) *table = mPersonTable;
    return r;
}

// Also ends the life of the list last handed out by GetFaceThumbList.
void CBestFace::FreeThumbs() {
    for (int32_t i = 0; mThumbs && i < mThumbCount; ++i) FreeThumb(mThumbs[i]);
    MMemFree(0, mThumbs);
    mThumbs = nullptr;
    mThumbCount = 0;
}

// The list stays owned by the instance, until the next successful call or Uninit. Entry f belongs
// to face f and may be null when no thumbnail could be made. If the call fails, the previous list
// is left as it was.
int32_t CBestFace::GetFaceThumbList(int32_t person, int32_t width, int32_t height, __tag_MBITMAP*** thumbs,
                                    int32_t* count) {
    if (width < 1 || height < 1 || person < 0 || !thumbs || !count) return 2;
    if (!mProcessed) return 5;
    if (person >= mPersonTable.count) return 2;
    const int32_t n = mPersonTable.records[person].faceCount;
    if (n < 1) {
        // A person without faces gets an empty list.
        FreeThumbs();
        *thumbs = nullptr;
        *count = 0;
        return 0;
    }
    pthread_t* handles = HeapZero<pthread_t>(uint64_t(n));
    __tag_thumb_result** results = HeapZero<__tag_thumb_result*>(uint64_t(n));
    __tag_MBITMAP** list = HeapZero<__tag_MBITMAP*>(uint64_t(n));
    int32_t r = (handles && results && list) ? 0 : 4;
    int32_t started = 0;
    for (int32_t f = 0; r == 0 && f < n; ++f) {
        auto* a = HeapZero<__tag_thumb_thread_data>(1);
        if (!a) {
            r = 4;
            break;
        }
        *a = {person, f, width, height, this};
        const int e = pthread_create(&handles[f], nullptr, _CutFaceThumbnail, a);
        if (e != 0) {
            // The thread never started, so its argument is still ours to free.
            MMemFree(0, a);
            r = e;
            break;
        }
        ++started;
    }
    // Threads are created in order, so the first started handles are the valid ones. They are
    // joined even after a failure, because they read instance data and their results have to be
    // collected and freed.
    for (int32_t f = 0; f < started; ++f) {
        void* out = nullptr;
        pthread_join(handles[f], &out);
        results[f] = static_cast<__tag_thumb_result*>(out);
    }
    for (int32_t f = 0; r == 0 && f < n; ++f) {
        __tag_thumb_result* t = results[f];
        if (!t || !t->bitmap) continue;
        if (mRotation != 0) {
            auto* turned = HeapZero<__tag_MBITMAP>(1);
            if (!turned) {
                r = 4;
                break;
            }
            turned->format = t->bitmap->format;
            // The thumbnail is square, so the same size serves every rotation.
            turned->width = mThumbSide;
            turned->height = mThumbSide;
            if (MyBitmapAlloc(*turned) != 0) {
                MMemFree(0, turned);
                r = 4;
                break;
            }
            if (MdBitmapRotate(mCodecMgr, t->bitmap, turned, mRotation) != 0) {
                // Not turned: that face gets no thumbnail rather than a blank one.
                FreeThumb(turned);
                turned = nullptr;
            }
            // The unturned bitmap is released whether or not the rotation worked.
            FreeThumb(t->bitmap);
            t->bitmap = turned;
        }
        list[f] = t->bitmap;
        // Ownership has moved to the list; clearing the pointer keeps the cleanup below from
        // freeing it again.
        t->bitmap = nullptr;
    }
    for (int32_t f = 0; results && f < n; ++f) {
        if (results[f]) {
            FreeThumb(results[f]->bitmap);
            MMemFree(0, results[f]);
        }
    }
    MMemFree(0, handles);
    MMemFree(0, results);
    if (r != 0) {
        // Frees the thumbnails already moved into the list, while the loop above freed those still
        // held by their results.
        for (int32_t f = 0; list && f < n; ++f) FreeThumb(list[f]);
        MMemFree(0, list);
        return r;
    }
    // The old list goes only now that the new one is complete.
    FreeThumbs();
    mThumbs = list;
    mThumbCount = n;
    *thumbs = mThumbs;
    *count = mThumbCount;
    return 0;
}

void* CBestFace::_CutFaceThumbnail(void* argument) {
    auto* a = static_cast<__tag_thumb_thread_data*>(argument);
    if (!a) return nullptr;
    // The result is heap memory that travels through the thread's return value to the joining
    // caller, who frees it.
    __tag_thumb_result* r = a->owner ? a->owner->GetFaceThumb(a->person, a->face, a->width, a->height) : nullptr;
    MMemFree(0, a);
    return r;
}

// The last two parameters are ignored: the thumbnail size is mThumbSide from Init.
__tag_thumb_result* CBestFace::GetFaceThumb(int32_t person, int32_t face, int32_t, int32_t) {
    // Thumbnail threads only read the table refreshed before they started.
    if (person < 0 || person >= mPersonTable.count || !mPersonTable.records) return nullptr;
    const _tag_QTZD_REPLACEFACEINFO& p = mPersonTable.records[person];
    if (face < 0 || face >= p.faceCount || face >= mFrameCount) return nullptr;
    __tag_rect widest{0, 0, 0, 0};
    // All faces of a person are cropped with the widest one's width, so the crops cover equal
    // areas wherever the frame edge allows.
    if (GetMaxRectOfFace(person, &widest) != 0) return nullptr;
    const int32_t frame = p.frameIndex[face];
    if (frame < 0 || frame >= mFrameCount || !mDecoded[frame]) return nullptr;
    __tag_thumb_result* r = GetFaceThumb(p.faces[face].rect, frame, widest.right - widest.left);
    if (r) {
        r->person = person;
        r->face = face;
    }
    return r;
}

// The caller must initialise rect, since it is replaced only by a strictly wider one; GetFaceThumb
// starts with an empty rect. Widths are taken in 64 bits so extreme coordinates cannot overflow.
int32_t CBestFace::GetMaxRectOfFace(int32_t person, __tag_rect* rect) {
    if (!rect || person < 0) return 2;
    if (person >= mPersonTable.count || !mPersonTable.records) return 2;
    const _tag_QTZD_REPLACEFACEINFO& p = mPersonTable.records[person];
    for (int32_t i = 0; i < mFrameCount; ++i) {
        const __tag_rect& s = p.faces[i].rect;
        if (int64_t(s.right) - s.left > int64_t(rect->right) - rect->left) *rect = s;
    }
    return 0;
}

__tag_thumb_result* CBestFace::GetFaceThumb(__tag_rect face, int32_t frame, int32_t side) {
    const int64_t fw = int64_t(face.right) - face.left;
    // A face under a pixel wide has no thumbnail (the scale would divide by zero).
    if (fw < 1 || side < 1 || frame < 0 || frame >= mFrameCount) return nullptr;
    const float q = float(side) / float(fw);
    __tag_rect crop{0, 0, 0, 0};
    // ScaleFaceRect multiplies half the face width, so doubling q gives a crop twice as wide as
    // side. A face 100 wide with side 150 has q 1.5 and scale 3, hence a half size of 50 * 3 = 150
    // and a crop 300 wide.
    ScaleFaceRect(&face, &crop, q + q, mWidth, mHeight);
    const int32_t cw = crop.right - crop.left, ch = crop.bottom - crop.top;
    if (cw < 1 || ch < 1) return nullptr;
    __tag_MBITMAP c{};
    c.format = 0x50000811u;
    c.width = cw;
    c.height = ch;
    if (MyBitmapAlloc(c) != 0) return nullptr;
    BitmapCrop(&mFrames[frame], &c, &crop);
    auto* r = HeapZero<__tag_thumb_result>(1);
    auto* t = HeapZero<__tag_MBITMAP>(1);
    bool ok = r && t;
    if (ok) {
        t->format = 0x15000454u;
        // The crop is square as well, so fitting it to this size keeps the proportions.
        t->width = t->height = mThumbSide;
        ok = MyBitmapAlloc(*t) == 0;
    }
    if (ok) {
        CPostProcess pp;
        ok = pp.DoPostProcess(&c, t) == 0;
    }
    // The crop is temporary and goes on success and failure alike.
    MyBitmapFree(c);
    if (!ok) {
        FreeThumb(t);
        MMemFree(0, r);
        return nullptr;
    }
    r->bitmap = t;
    return r;
}

void ScaleFaceRect(__tag_rect* face, __tag_rect* out, float scale, int32_t width, int32_t height) {
    // Written as a negation so that a NaN scale is refused too. The output then keeps the caller's
    // value, and GetFaceThumb rejects its empty rect.
    if (!face || !out || !(scale > 0)) return;
    // Centre and half size are rounded down to even numbers, so an unclipped rect starts on a
    // whole chroma pair, matching the halving of left and top in BitmapCrop.
    const int32_t cx = ((face->left + face->right) >> 1) & ~1;
    const int32_t cy = ((face->top + face->bottom) >> 1) & ~1;
    const float h = float((face->right - face->left) >> 1) * scale;
    // Converting a float outside the int32_t range is undefined, so the value is limited before
    // the cast on the next line.
    const int32_t half = (h >= 2147483520.0f ? 0x7FFFFF00 : h <= -2147483520.0f ? -0x7FFFFF00 : int32_t(h)) & ~1;
    const int64_t x0 = std::max<int64_t>(int64_t(cx) - half, 0), x1 = std::min<int64_t>(int64_t(cx) + half, int64_t(width) - 1);
    const int64_t y0 = std::max<int64_t>(int64_t(cy) - half, 0), y1 = std::min<int64_t>(int64_t(cy) + half, int64_t(height) - 1);
    // The smallest of the four distances keeps the square centred on the face. In a 1000 x 800
    // frame with centre (100, 400) and half 150, the left edge allows only 100, giving 0, 300 to
    // 200, 500.
    int64_t r = std::min(std::min(int64_t(cx) - x0, x1 - cx), std::min(int64_t(cy) - y0, y1 - cy));
    // A centre outside the frame yields an empty rect instead of an inverted one.
    if (r < 0) r = 0;
    *out = {int32_t(cx - r), int32_t(cy - r), int32_t(cx + r), int32_t(cy + r)};
}

void BitmapCrop(__tag_MBITMAP* s, __tag_MBITMAP* d, __tag_rect* rect) {
    if (!s || !d || !rect) return;
    const int32_t w = rect->right - rect->left, h = rect->bottom - rect->top;
    // Right and bottom are exclusive. A rect that does not fit either bitmap leaves the
    // destination untouched, without an error to the caller.
    if (w < 1 || h < 1 || rect->left < 0 || rect->top < 0 || rect->right > s->width || rect->bottom > s->height ||
        w > d->width || h > d->height)
        return;
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(d->plane[0] + size_t(y) * size_t(d->pitch[0]),
                    s->plane[0] + size_t(rect->top + y) * size_t(s->pitch[0]) + size_t(rect->left), size_t(w));
    // Chroma rounded up, as both sides hold it.
    const int32_t cw = (w + 1) / 2, ch = (h + 1) / 2, sx = rect->left / 2, sy = rect->top / 2;
    // The source's chroma extent; the row test and std::min below keep reads within it.
    const int32_t scw = (s->width + 1) / 2, sch = (s->height + 1) / 2;
    for (int k = 1; k < 3; ++k)
        for (int32_t y = 0; y < ch && sy + y < sch; ++y)
            std::memcpy(d->plane[k] + size_t(y) * size_t(d->pitch[k]),
                        s->plane[k] + size_t(sy + y) * size_t(s->pitch[k]) + size_t(sx),
                        size_t(std::min(cw, scw - sx)));
}

// Translates a person's face number into the frame it came from, which is what the engine's merge
// calls take. On error frame is left unchanged.
int32_t CBestFace::PersonFace(int32_t person, int32_t face, int32_t* frame) const {
    if (person < 0 || face < 0) return 2;
    if (!mProcessed || !mEngine) return 5;
    if (person >= mPersonTable.count || !mPersonTable.records) return 2;
    const _tag_QTZD_REPLACEFACEINFO& p = mPersonTable.records[person];
    if (face >= p.faceCount || face >= mFrameCount) return 2;
    *frame = p.frameIndex[face];
    return 0;
}

// The picture returned is the instance's own display bitmap: the caller must not free it, and the
// next merge overwrites it.
int32_t CBestFace::ShowResult(__tag_MBITMAP** picture) {
    PictureView v;
    int32_t r = v.Lay(mResultImage);
    if (r != 0) return r;
    CPostProcess pp;
    r = pp.DoPostProcess(&v.b, mDisplay);
    if (r != 0) return r;
    if (mRotation != 0) {
        r = int32_t(MdBitmapRotate(mCodecMgr, mDisplay, mRotatedDisplay, mRotation));
        if (r != 0) return r;
        *picture = mRotatedDisplay;
    } else {
        *picture = mDisplay;
    }
    return 0;
}

int32_t CBestFace::ApplyMerge(int32_t person, int32_t face, __tag_MBITMAP** picture) {
    if (person < 0 || face < 0 || !picture) return 2;
    int32_t frame = 0;
    int32_t r = PersonFace(person, face, &frame);
    if (r != 0) return r;
    _tag_QTZD_IMAGESET set{};
    _tag_QTZD_FACEINFO lists{};
    _tag_QTZD_FACELIST* copy = nullptr;
    if (BuildFrameSet(&set, &lists, &copy) != 0) return 4;
    // The engine sets mResultImage, which is kept after this call so that SaveResult can encode
    // the full-size picture.
    r = QTZD_GetResultImg(mEngine, &set, &lists, person, frame, &mResultImage);
    if (r == 0) r = ShowResult(picture);
    MMemFree(0, set.images);
    MMemFree(0, copy);
    return r;
}

int32_t CBestFace::ApplyMultiMerge(int32_t* persons, int32_t* faces, int32_t count, __tag_MBITMAP** picture) {
    if (!picture || count < 0 || (count > 0 && (!persons || !faces))) return 2;
    if (!mProcessed || !mEngine) return 5;
    // HeapZero returns nullptr for a count of 0, so one entry is requested to keep an empty merge
    // from looking like exhausted memory.
    int32_t* frames = HeapZero<int32_t>(uint64_t(count > 0 ? count : 1));
    if (!frames) return 4;
    int32_t r = 0;
    // Stops at the first invalid pair, before the engine is called, so a bad entry means that
    // nothing is merged.
    for (int32_t k = 0; r == 0 && k < count; ++k) r = PersonFace(persons[k], faces[k], &frames[k]);
    _tag_QTZD_IMAGESET set{};
    _tag_QTZD_FACEINFO lists{};
    _tag_QTZD_FACELIST* copy = nullptr;
    if (r == 0 && BuildFrameSet(&set, &lists, &copy) != 0) r = 4;
    if (r == 0) r = QTZD_GetResultImages(mEngine, &set, &lists, persons, frames, count, &mResultImage);
    if (r == 0) r = ShowResult(picture);
    MMemFree(0, frames);
    MMemFree(0, set.images);
    MMemFree(0, copy);
    return r;
}

namespace {

// Writes the bytes beside the path and renames them into place once whole and flushed,
// so a failure leaves a file already there as it was. 4104 when that cannot be done.
int32_t WriteBeside(const char* path, const uint8_t* data, size_t size) {
    // Sharing the target's directory keeps the rename within one file system. The process id
    // separates processes saving to the same path, but not two threads of one process.
    const std::string temp = std::string(path) + ".tzsave-" + std::to_string(long(getpid()));
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return 4104;
    bool ok = (size == 0 || std::fwrite(data, 1, size, f) == size);
    // Having ok on the right makes every step run even after a failure, so the file is always
    // closed.
    ok = (std::fflush(f) == 0) && ok;
    // Flushes the data to the device before the rename, so the final name does not appear ahead of
    // its contents after a crash.
    ok = (fsync(fileno(f)) == 0) && ok;
    ok = (std::fclose(f) == 0) && ok;
    if (ok && std::rename(temp.c_str(), path) == 0) return 0;
    std::remove(temp.c_str());
    return 4104;
}

// The whole stream from its start, into a heap buffer.
int32_t ReadAll(MStream* s, uint8_t** out, int32_t* size) {
    const int32_t n = MStreamGetSize(s);
    // The stream may stand at its end after writing, hence the seek back to the start.
    if (n < 0 || MStreamSeek(s, 0, 0) != 0) return 4102;
    // Asks for at least one byte, so an empty stream still yields a buffer and is not taken for a
    // failed allocation.
    uint8_t* buf = static_cast<uint8_t*>(MMemAlloc(0, uint32_t(n > 0 ? n : 1)));
    if (!buf) return 4;
    if (n > 0 && MStreamRead(s, buf, uint32_t(n)) != uint32_t(n)) {
        MMemFree(0, buf);
        return 4102;
    }
    *out = buf;
    *size = n;
    return 0;
}

}  // namespace

int32_t CBestFace::SaveResult(const char* path, int32_t quality) {
    if (!path || !path[0]) return 2;
    if (std::strlen(path) > 255) return 2;
    uint8_t* bytes = nullptr;
    int32_t size = 0;
    int32_t r = 0;
    if (mResultImage) {
        MStream* s = MStreamOpenFromMemoryBlock(nullptr, 0);
        if (!s) return 1;
        PictureView v;
        r = v.Lay(mResultImage);
        if (r == 0) r = int32_t(MdBitmapSaveEx(mCodecMgr, s, 2, &v.b, uint32_t(quality), v.b.format));
        if (r != 0) {
            // Nothing is written after a failed encoding.
            MStreamClose(s);
            return r;
        }
        // The plain JPEG is kept aside: when the EXIF step fails, it is what gets saved.
        uint8_t* plain = nullptr;
        int32_t plainSize = 0;
        r = ReadAll(s, &plain, &plainSize);
        if (r != 0) {
            MStreamClose(s);
            return r;
        }
        // Works on the stream that already holds the JPEG, which is why the bytes are read a
        // second time afterwards.
        const int32_t exif = SetExifData(s, &v.b);
        if (exif == 0 && ReadAll(s, &bytes, &size) == 0) {
            MMemFree(0, plain);
        } else {
            MMemFree(0, bytes);
            bytes = plain;
            size = plainSize;
        }
        MStreamClose(s);
        const int32_t w = WriteBeside(path, bytes, size_t(size));
        MMemFree(0, bytes);
        // A write failure takes precedence. Otherwise the EXIF code is returned, so a nonzero
        // result can also mean that the picture was saved without its EXIF data.
        return w != 0 ? w : exif;
    }
    if (!mFirstPath[0]) return 1;
    // Without a merge the first input file is copied byte for byte, so quality has no effect on
    // this path.
    MStream* s = MStreamOpenFromFileS(mFirstPath, 1);
    if (!s) return 1;
    r = ReadAll(s, &bytes, &size);
    MStreamClose(s);
    if (r != 0) return r;
    r = WriteBeside(path, bytes, size_t(size));
    MMemFree(0, bytes);
    return r;
}
