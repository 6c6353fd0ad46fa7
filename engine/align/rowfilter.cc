// Row filters that run over an image in horizontal stripes: the separable 3x3 derivative
// (8-bit in, 16-bit out) and the 3x3 box sum over three interleaved 32-bit channels. Each
// keeps its horizontally filtered rows in a ring so that a stripe needs no rows of the one
// before; edges are replicated.
#include <cstring>

#include "engine/align/kit.h"

namespace {

// An init call builds a filter state in one block, and that state then carries the window of
// filtered rows from stripe to stripe. Each filter checks its arguments and hands a horizontal and
// a vertical step to one shared driver, which replicates the top and bottom rows and decides when
// an output row is due. Output therefore lags input, and size->height returns the number of rows
// really written, by which the caller must advance dst. Stripes of one image must arrive in order
// with the same state, from a first stage to a last one.
constexpr uint32_t kSeparable = 0x10000u;
constexpr uint32_t kMask = 0x20000u;
constexpr int32_t kBoxTaps = 3;

// Never fewer than three slots, because the box sum uses a three-row window whatever kernel height
// the state was made with.
int32_t RingSlots(const QTZDicmFilterState* f) { return f->kernelHeight > kBoxTaps ? f->kernelHeight : kBoxTaps; }

// The window of filtered rows, oldest first, lives in ringRows[0 .. rowsHeld - 1]; a row
// replicated at an edge appears there more than once.
struct Window {
    QTZDicmFilterState* f;
    int32_t taps;    // rows one output needs
    int32_t anchor;  // of them, rows above the output row

    // A ring slot that the window does not use.
    uint8_t* FreeSlot() const {
        // Slots are compared by address, so a replicated row counts as one used slot. Between
        // pushes at most taps - 1 rows are held, which leaves at least one of the slots free.
        const int32_t slots = RingSlots(f);
        for (int32_t s = 0; s < slots; ++s) {
            uint8_t* p = f->ring + int64_t(s) * f->ringStride;
            bool used = false;
            for (int32_t i = 0; i < f->rowsHeld && !used; ++i) used = f->ringRows[i] == p;
            if (!used) return p;
        }
        return nullptr;  // cannot happen: the window holds fewer rows than there are slots
    }
    // Adds a filtered row (copies times); calls out(window) whenever a full window forms.
    template <class Out>
    void Push(uint8_t* row, int32_t copies, Out& out) {
        for (int32_t c = 0; c < copies; ++c) {
            f->ringRows[f->rowsHeld++] = row;
            if (f->rowsHeld == taps) {
                // The window is handed out while still full; only then does the oldest pointer
                // drop off. The rows themselves never move, just the pointers.
                out(const_cast<const uint8_t* const*>(f->ringRows));
                std::memmove(f->ringRows, f->ringRows + 1, sizeof(uint8_t*) * size_t(taps - 1));
                --f->rowsHeld;
            }
        }
    }
};

// The stripe protocol shared by both filters. horizontal(srcRowIndex, ringRow) fills a ring
// row; vertical(window, outRowIndex) writes one output row. Returns the rows written.
template <class Horizontal, class Vertical>
int32_t RunStripe(QTZDicmFilterState* f, int32_t taps, int32_t anchor, int32_t rows, int32_t stage,
                  Horizontal horizontal, Vertical vertical) {
    // A state left by the other filter's window is not continued.
    if (stage == QTZDICM_STRIPE_SINGLE || stage == QTZDICM_STRIPE_FIRST || stage == QTZDICM_STRIPE_WHOLE ||
        f->rowsHeld >= taps)
        f->rowsHeld = 0;
    // For 3 taps and anchor 1, a first stripe of 4 rows writes 3, a middle stripe of 4 writes 4,
    // and a last stripe of 4 writes 5: 12 rows in, 12 out.
    int32_t written = 0;
    auto out = [&](const uint8_t* const* window) { vertical(window, written++); };
    Window w{f, taps, anchor};
    // Taken from the earlier stripe so that a last stage with no new rows can still flush the rows
    // that are due.
    uint8_t* last = f->rowsHeld > 0 ? f->ringRows[f->rowsHeld - 1] : nullptr;
    for (int32_t r = 0; r < rows; ++r) {
        // True only for the first row of an image. Testing last as well matters for one-tap
        // windows, where rowsHeld returns to 0 after each row.
        const bool fresh = f->rowsHeld == 0 && last == nullptr;
        uint8_t* slot = w.FreeSlot();
        horizontal(r, slot);
        // The first row stands in for the anchor rows above it too. With 3 taps and anchor 1 it is
        // pushed twice, so the next row completes the first window.
        w.Push(slot, fresh ? anchor + 1 : 1, out);
        last = slot;
    }
    const bool closes = stage == QTZDICM_STRIPE_SINGLE || stage == QTZDICM_STRIPE_LAST || stage == QTZDICM_STRIPE_WHOLE;
    if (closes) {
        // The last row stands in for the rows below the image, which brings out the outputs still
        // owed.
        if (last != nullptr) w.Push(last, taps - 1 - anchor, out);
        f->rowsHeld = 0;
    }
    return written;
}

// The 3-tap kernels the derivative filters are made of, as plain loops the compiler can
// vectorise: 0 other, 1 derivative (-1, 0, 1), 2 smoothing (1, 2, 1).
int32_t TapKind(const int32_t* k) {
    if (k[0] == -1 && k[1] == 0 && k[2] == 1) return 1;
    if (k[0] == 1 && k[1] == 2 && k[2] == 1) return 2;
    return 0;
}

void RowDerivative(const uint8_t* __restrict s, int32_t* __restrict h, int32_t w) {
    // With the edge replicated, the left neighbour of the first sample is itself: -s[0] + s[1].
    // The right end mirrors this, so w must be at least 2.
    h[0] = s[1] - s[0];
    for (int32_t x = 1; x < w - 1; ++x) h[x] = s[x + 1] - s[x - 1];
    h[w - 1] = s[w - 1] - s[w - 2];
}

void RowSmooth(const uint8_t* __restrict s, int32_t* __restrict h, int32_t w) {
    // Replication folds the missing neighbour into the edge sample: s[0] + 2 * s[0] + s[1].
    h[0] = 3 * s[0] + s[1];
    for (int32_t x = 1; x < w - 1; ++x) h[x] = s[x - 1] + 2 * s[x] + s[x + 1];
    h[w - 1] = s[w - 2] + 3 * s[w - 1];
}

void ColumnDerivative(const int32_t* __restrict a, const int32_t* __restrict c, int16_t* __restrict d, int32_t w) {
    // After the 1, 2, 1 row pass the sums lie in 0..1020, so their difference fits 16 bits without
    // clamping.
    for (int32_t x = 0; x < w; ++x) d[x] = int16_t(c[x] - a[x]);
}

void ColumnSmooth(const int32_t* __restrict a, const int32_t* __restrict b, const int32_t* __restrict c,
                  int16_t* __restrict d, int32_t w) {
    for (int32_t x = 0; x < w; ++x) d[x] = int16_t(a[x] + 2 * b[x] + c[x]);
}

// n counts values, not pixels, and neighbours are 3 apart so channels do not mix. It needs at
// least two pixels, since both edge formulas read the neighbouring one; with exactly two, the
// middle loop is empty.
void BoxRow(const uint32_t* __restrict s, uint32_t* __restrict h, int32_t n) {
    for (int c = 0; c < 3; ++c) {
        h[c] = 2u * s[c] + s[3 + c];
        h[n - 3 + c] = s[n - 6 + c] + 2u * s[n - 3 + c];
    }
    for (int32_t i = 3; i < n - 3; ++i) h[i] = s[i - 3] + s[i] + s[i + 3];
}

void BoxColumn(const uint32_t* __restrict a, const uint32_t* __restrict b, const uint32_t* __restrict c,
               uint32_t* __restrict d, int32_t n) {
    for (int32_t i = 0; i < n; ++i) d[i] = a[i] + b[i] + c[i];
}

bool StageKnown(int32_t stage) { return stage >= 0 && stage <= 4; }

}  // namespace

extern "C" {

// Writes the taps to kernel and returns a non-negative code for them, which the derivative init
// packs into the filter kind. The caller must provide room for size entries, or three when size is
// -1.
int32_t QTZDicmDerivKernelInit(int32_t* kernel, int32_t order, int32_t size, int32_t dataType) {
    if (kernel == nullptr) return QTZDCM_ERR_NULL;
    int32_t code;
    int32_t n;
    if (size == -1) {
        n = 3;
        static const int32_t d[3] = {-1, 0, 1}, s[3] = {3, 10, 3};
        std::memcpy(kernel, order == 1 ? d : s, sizeof(d));
        code = order == 1 ? 10 : 17;
    } else if (size == 3) {
        n = 3;
        static const int32_t k[3][3] = {{1, 2, 1}, {-1, 0, 1}, {1, -2, 1}};
        static const int32_t codes[3] = {5, 10, 13};
        if (order < 0 || order > 2) return QTZDCM_ERR_UNSUPPORTED;
        std::memcpy(kernel, k[order], sizeof(k[0]));
        code = codes[order];
    } else {
        // Binomial coefficients stay within 32 bits up to 31 taps.
        if (size < 1 || size > 31 || order < 0 || order >= size) return QTZDCM_ERR_UNSUPPORTED;
        n = size;
        kernel[0] = 1;
        for (int32_t i = 1; i < n; ++i) kernel[i] = 0;
        // Each pass convolves with 1, 1 and the order passes after it with -1, 1. Size 5 with
        // order 1 goes from 1 3 3 1 0 to -1 -2 0 2 1. The inner loops run downwards so that
        // kernel[i - 1] still holds the value from the previous pass.
        for (int32_t s = 0; s < size - order - 1; ++s)
            for (int32_t i = n - 1; i >= 1; --i) kernel[i] += kernel[i - 1];
        for (int32_t s = 0; s < order; ++s) {
            for (int32_t i = n - 1; i >= 1; --i) kernel[i] = kernel[i - 1] - kernel[i];
            kernel[0] = -kernel[0];
        }
        code = (order & 1) ? 2 : 1;
    }
    if (dataType == QTZDICM_32F) {
        for (int32_t i = 0; i < n; ++i) {
            // The integers are replaced in place by float bit patterns of the same size, so from
            // here on the array must be read as float.
            const float v = float(kernel[i]);
            std::memcpy(&kernel[i], &v, sizeof(v));
        }
    }
    return code;
}

// Lays everything out in a single block, so one free releases it all. The kernel is copied and the
// caller's array may go away afterwards; a null kernel leaves the state's kernel pointers null.
// width is the widest row the state can later serve.
int32_t QTZDicmFilterInitAlloc(MMemMgr mgr, int32_t width, int32_t dataType, int32_t channels, int32_t kernelWidth,
                               int32_t kernelHeight, int32_t anchorX, int32_t anchorY, const void* kernel,
                               uint32_t kernelKind, QTZDicmFilterState** filter) {
    if (filter == nullptr) return QTZDCM_ERR_NULL;
    *filter = nullptr;
    if (width <= 0 || kernelWidth <= 0 || kernelHeight <= 0) return QTZDCM_ERR_SIZE;
    if (dataType != QTZDICM_8U && dataType != QTZDICM_16S && dataType != QTZDICM_32S && dataType != QTZDICM_32F)
        return QTZDCM_ERR_DEPTH;
    if (channels < 1 || channels > 4) return QTZDCM_ERR_BADCHANNELS;
    if (anchorX < 0 || anchorX >= kernelWidth || anchorY < 0 || anchorY >= kernelHeight) return QTZDCM_ERR_RANGE;

    // Ring rows hold 32-bit sums whatever the data type, with room for the anchor's columns.
    const int64_t stride = ((int64_t(channels) * 4 * (int64_t(width) + kernelWidth + 17)) + 3) & ~int64_t(3);
    // The same rule as RingSlots; the two must agree, or FreeSlot would search past the ring.
    const int64_t slots = kernelHeight > kBoxTaps ? kernelHeight : kBoxTaps;
    const int64_t extraRows = dataType == QTZDICM_8U ? 1 : 2;
    const int64_t taps = int64_t(kernelWidth) * kernelHeight;
    int64_t kernelBytes = 0;
    if (kernel != nullptr) {
        if ((kernelKind & 0xFFFF0000u) == kSeparable)
            kernelBytes = 4 * (int64_t(kernelWidth) + kernelHeight);
        else if ((kernelKind & 0xFFFF0000u) == kMask)
            kernelBytes = taps;
        else
            kernelBytes = 4 * taps;
    }
    const int64_t recordBytes = (int64_t(sizeof(QTZDicmFilterState)) + 31) & ~int64_t(31);
    const int64_t pointerBytes = (int64_t(sizeof(uint8_t*)) * slots + 31) & ~int64_t(31);
    const int64_t total = recordBytes + (slots + extraRows) * stride + pointerBytes + kernelBytes;
    // The size is checked in 64 bits before it is narrowed for the allocator and for ringStride.
    if (total > int64_t(tz_kit::kMaxBlock) || stride > INT32_MAX) return QTZDCM_ERR_MEMORY;
    uint8_t* block = static_cast<uint8_t*>(QTZDcmAlloc(mgr, uint32_t(total)));
    if (block == nullptr) return QTZDCM_ERR_MEMORY;
    // Only the record and the row pointers are cleared. Ring rows need no clearing, because a row
    // is filled before it enters the window.
    std::memset(block, 0, size_t(recordBytes));

    QTZDicmFilterState* f = reinterpret_cast<QTZDicmFilterState*>(block);
    f->kernelWidth = kernelWidth;
    f->kernelHeight = kernelHeight;
    f->anchorX = anchorX;
    f->anchorY = anchorY;
    f->kind = kernelKind;
    f->scale = 1.0f;
    f->width = width;
    f->dataType = uint8_t(dataType);
    f->channels = channels;
    // Record, ring row pointers, ring rows, extra rows, kernel: each part keeps its alignment.
    f->ringRows = reinterpret_cast<uint8_t**>(block + recordBytes);
    std::memset(f->ringRows, 0, size_t(pointerBytes));
    f->ring = block + recordBytes + pointerBytes;
    f->ringStride = int32_t(stride);
    f->rowsHeld = 0;
    f->extraRow = f->ring + slots * stride;
    uint8_t* store = f->extraRow + extraRows * stride;
    if (kernel != nullptr) {
        if ((kernelKind & 0xFFFF0000u) == kMask) {
            const int32_t* k = static_cast<const int32_t*>(kernel);
            // A mask arrives as one int32_t per tap and is stored as one byte per tap, 0 or 255.
            for (int64_t i = 0; i < taps; ++i) store[i] = k[i] != 0 ? 255 : 0;
        } else {
            std::memcpy(store, kernel, size_t(kernelBytes));
        }
        f->kernel = store;
        // Separable taps lie back to back, horizontal then vertical, 4 bytes each, so the vertical
        // ones start after kernelWidth entries.
        if ((kernelKind & 0xFFFF0000u) == kSeparable) f->kernelY = store + 4 * int64_t(kernelWidth);
    }
    *filter = f;
    return 0;
}

int32_t QTZDicmSobelInitAlloc(MMemMgr mgr, int32_t width, int32_t dataType, int32_t aperture, int32_t dx,
                              int32_t dy, QTZDicmFilterState** filter) {
    if (filter == nullptr) return QTZDCM_ERR_NULL;
    *filter = nullptr;
    int32_t sizeX, sizeY;
    if (aperture == -1) {
        // Aperture -1 supports just a first derivative along one axis: dx, dy must be 1, 0 or 0,
        // 1.
        if (dx < 0 || dy < 0 || dx + dy != 1) return QTZDCM_ERR_RANGE;
        sizeX = sizeY = -1;
    } else {
        if ((aperture & 1) == 0 || aperture < 1 || aperture > 7 || dx < 0 || dy < 0 || dx > 2 || dy > 2)
            return QTZDCM_ERR_RANGE;
        if (aperture == 1) {
            // Aperture 1 differentiates along one axis with 3 taps and leaves the other at a
            // single tap, so it cannot serve both at once.
            if (dx != 0 && dy != 0) return QTZDCM_ERR_UNSUPPORTED;
            sizeX = dx != 0 ? 3 : 1;
            sizeY = dy != 0 ? 3 : 1;
        } else {
            sizeX = sizeY = aperture;
        }
    }
    int32_t kernel[2 * 8 + 2];
    const int32_t codeX = QTZDicmDerivKernelInit(kernel, dx, sizeX, dataType);
    if (codeX < 0) return codeX;
    const int32_t kw = sizeX == -1 ? 3 : sizeX;
    // Placed directly after the horizontal taps, the layout that the separable kind expects. The
    // largest aperture, 7, uses 14 of the 18 entries.
    const int32_t codeY = QTZDicmDerivKernelInit(kernel + kw, dy, sizeY, dataType);
    if (codeY < 0) return codeY;
    const int32_t kh = sizeY == -1 ? 3 : sizeY;
    return QTZDicmFilterInitAlloc(mgr, width, dataType, 1, kw, kh, kw / 2, kh / 2, kernel,
                                  kSeparable | uint32_t(codeX) | (uint32_t(codeY) << 8), filter);
}

int32_t QTZDicmBlurInitAlloc(MMemMgr mgr, int32_t width, int32_t dataType, int32_t channels, int32_t size,
                             QTZDicmFilterState** filter) {
    if (filter == nullptr) return QTZDCM_ERR_NULL;
    *filter = nullptr;
    if (size <= 0) return QTZDCM_ERR_SIZE;
    // No taps are stored because the box sum needs none. The null kernel also makes the derivative
    // filter refuse such a state.
    return QTZDicmFilterInitAlloc(mgr, width, dataType, channels, size, size, size / 2, size / 2, nullptr,
                                  kSeparable, filter);
}

int32_t QTZDicmFilterFree(MMemMgr mgr, QTZDicmFilterState** filter) {
    if (filter == nullptr) return QTZDCM_ERR_NULL;
    // The state is the start of its block, so this frees ring and kernel too. A null state is
    // accepted and returns 0.
    void* block = *filter;
    *filter = nullptr;
    QTZDcmFree(mgr, &block);
    return 0;
}

// On entry size->height is the number of source rows in this stripe; on return it is the number of
// rows written to dst, which may be fewer or more.
int32_t QTZDicmSobel_8u16s_C1R(const uint8_t* src, int32_t srcStep, int16_t* dst, int32_t dstStep,
                               QTZDcmSize* size, QTZDicmFilterState* filter, int32_t stage) {
    if (src == nullptr || dst == nullptr || size == nullptr || filter == nullptr) return QTZDCM_ERR_NULL;
    if ((filter->kind & 0xFFFF0000u) != kSeparable || filter->kernel == nullptr) return QTZDCM_ERR_UNSUPPORTED;
    // A 32F state holds its taps as float bits, which the integer loops below would misread.
    if (filter->dataType == QTZDICM_32F) return QTZDCM_ERR_DEPTH;
    if (filter->channels != 1) return QTZDCM_ERR_BADCHANNELS;
    const int32_t w = size->width, rows = size->height;
    if (w < 1 || w > filter->width || rows < 0 || srcStep < w || (dstStep & 1) != 0 || dstStep / 2 < w)
        return QTZDCM_ERR_SIZE;
    if (!StageKnown(stage)) return QTZDCM_ERR_RANGE;

    const int32_t kw = filter->kernelWidth, ax = filter->anchorX;
    const int32_t kh = filter->kernelHeight;
    const int32_t* kx = static_cast<const int32_t*>(filter->kernel);
    const int32_t* ky = static_cast<const int32_t*>(filter->kernelY);
    // Taps are bounded so that the 32-bit sums cannot overflow; the derivative kernels of
    // up to 7 taps are far inside.
    if (kw > 31 || kh > 31) return QTZDCM_ERR_UNSUPPORTED;
    // With three taps of magnitude up to 256, a row sum stays within 195840 and the column sum
    // within 150405120, so 32 bits are enough. Other kernels accumulate columns in 64 bits.
    bool small = kw == 3 && kh == 3;
    for (int32_t i = 0; i < kw; ++i) {
        if (kx[i] < -32768 || kx[i] > 32768) return QTZDCM_ERR_UNSUPPORTED;
        small = small && kx[i] >= -256 && kx[i] <= 256;
    }
    for (int32_t j = 0; j < kh; ++j) {
        if (ky[j] < -32768 || ky[j] > 32768) return QTZDCM_ERR_UNSUPPORTED;
        small = small && ky[j] >= -256 && ky[j] <= 256;
    }
    // TapKind is called only when small holds, which guarantees the three taps it reads.
    const int32_t xKind = small ? TapKind(kx) : 0, yKind = small ? TapKind(ky) : 0;
    auto horizontal = [&](int32_t r, uint8_t* ringRow) {
        const uint8_t* s = src + int64_t(r) * srcStep;
        int32_t* h = reinterpret_cast<int32_t*>(ringRow);
        // Rows narrower than three pixels skip the fast loops and use the clamped loop at the end.
        if (w >= 3 && xKind == 1) return RowDerivative(s, h, w);
        if (w >= 3 && xKind == 2) return RowSmooth(s, h, w);
        if (small && w >= 3) {
            const int32_t k0 = kx[0], k1 = kx[1], k2 = kx[2];
            h[0] = k0 * s[0] + k1 * s[0] + k2 * s[1];
            for (int32_t x = 1; x < w - 1; ++x) h[x] = k0 * s[x - 1] + k1 * s[x] + k2 * s[x + 1];
            h[w - 1] = k0 * s[w - 2] + k1 * s[w - 1] + k2 * s[w - 1];
            return;
        }
        for (int32_t x = 0; x < w; ++x) {
            int32_t v = 0;
            // Clamping the column repeats the edge pixel, for any kernel width and even for a
            // one-pixel row.
            for (int32_t i = 0; i < kw; ++i) v += kx[i] * s[tz_kit::Clamp(x + i - ax, 0, w - 1)];
            h[x] = v;
        }
    };
    auto vertical = [&](const uint8_t* const* win, int32_t outRow) {
        int16_t* d = reinterpret_cast<int16_t*>(reinterpret_cast<uint8_t*>(dst) + int64_t(outRow) * dstStep);
        const int32_t* top = reinterpret_cast<const int32_t*>(win[0]);
        if (yKind == 1) return ColumnDerivative(top, reinterpret_cast<const int32_t*>(win[2]), d, w);
        if (yKind == 2)
            return ColumnSmooth(top, reinterpret_cast<const int32_t*>(win[1]), reinterpret_cast<const int32_t*>(win[2]), d, w);
        if (small) {
            const int32_t* a = reinterpret_cast<const int32_t*>(win[0]);
            const int32_t* b = reinterpret_cast<const int32_t*>(win[1]);
            const int32_t* c = reinterpret_cast<const int32_t*>(win[2]);
            const int32_t k0 = ky[0], k1 = ky[1], k2 = ky[2];
            for (int32_t x = 0; x < w; ++x) {
                const int32_t v = k0 * a[x] + k1 * b[x] + k2 * c[x];
                // Saturates instead of wrapping: a sum of 40000 is stored as 32767.
                d[x] = int16_t(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
            }
            return;
        }
        for (int32_t x = 0; x < w; ++x) {
            int64_t v = 0;
            for (int32_t j = 0; j < kh; ++j) v += int64_t(ky[j]) * reinterpret_cast<const int32_t*>(win[j])[x];
            d[x] = int16_t(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
        }
    };
    size->height = RunStripe(filter, kh, filter->anchorY, rows, stage, horizontal, vertical);
    return 0;
}

// Stage 3 is taken as a single stripe, as the derivative takes it.
int32_t QTZDicmBlur_32s_CnR(const int32_t* src, int32_t srcStep, int32_t* dst, int32_t dstStep, QTZDcmSize* size,
                            QTZDicmFilterState* filter, int32_t stage) {
    if (src == nullptr || dst == nullptr || size == nullptr || filter == nullptr) return QTZDCM_ERR_NULL;
    // Results are plain sums with no division, so a state with any other scale is refused; the
    // init sets 1.0.
    if (filter->scale != 1.0f) return QTZDCM_ERR_SCALE;
    if ((filter->kind & 0xFFFF0000u) != kSeparable) return QTZDCM_ERR_UNSUPPORTED;
    if (filter->dataType != QTZDICM_32S) return QTZDCM_ERR_DEPTH;
    if (filter->channels != 3) return QTZDCM_ERR_BADCHANNELS;
    const int32_t w = size->width, rows = size->height;
    // A pixel is three 4-byte channels, so each step must cover 12 bytes per pixel and be a
    // multiple of 4.
    if (w < 1 || w > filter->width || rows < 0 || (srcStep & 3) != 0 || (dstStep & 3) != 0 ||
        srcStep / 12 < w || dstStep / 12 < w)
        return QTZDCM_ERR_SIZE;
    // An unknown stage would otherwise run as a middle stripe, since the driver singles out just
    // the opening and closing ones.
    if (!StageKnown(stage)) return QTZDCM_ERR_RANGE;

    const int32_t n = 3 * w;
    // Unsigned sums: hostile 32-bit input wraps instead of overflowing.
    auto horizontal = [&](int32_t r, uint8_t* ringRow) {
        const uint32_t* s =
            reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(src) + int64_t(r) * srcStep);
        uint32_t* h = reinterpret_cast<uint32_t*>(ringRow);
        if (w == 1) {
            // All three taps fall on the only pixel. BoxRow would read a second one.
            for (int c = 0; c < 3; ++c) h[c] = 3u * s[c];
            return;
        }
        BoxRow(s, h, n);
    };
    auto vertical = [&](const uint8_t* const* win, int32_t outRow) {
        const uint32_t* a = reinterpret_cast<const uint32_t*>(win[0]);
        const uint32_t* b = reinterpret_cast<const uint32_t*>(win[1]);
        const uint32_t* c = reinterpret_cast<const uint32_t*>(win[2]);
        uint32_t* d = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(dst) + int64_t(outRow) * dstStep);
        BoxColumn(a, b, c, d, n);
    };
    // Window height and anchor are fixed here at 3 and 1 rather than read from the state.
    size->height = RunStripe(filter, kBoxTaps, 1, rows, stage, horizontal, vertical);
    return 0;
}

}  // extern "C"
