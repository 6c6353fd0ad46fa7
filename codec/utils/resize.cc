// A JPEG file resized to a size within a byte budget: decoded scaled to the size through
// the codec object's post-processor mode, encoded again at falling qualities into memory
// until the result fits, and only a fitting result goes to the destination.
#include <cstring>
#include <utility>

#include "codec/utils/file_replace.h"
#include "codec/utils/owned_codec.h"

using namespace tz_codec;

namespace {

const uint32_t kResizeList[] = {2, 4, 3, 4097, 4104, 4101, 4102, 4103};
// Pictures whose raw size is at most this are encoded at full size straight away; larger ones get
// a quality estimate first.
constexpr uint64_t kDirectRawBytes = 204800;
constexpr uint32_t kLowestQuality = 40;
// In a 4:2:0 JPEG a coding block spans 16 rows, so each full band holds whole blocks.
constexpr int32_t kBandRows = 16;
// JPEG stores each side in 16 bits.
constexpr int32_t kLargestSide = 65535;
constexpr uint32_t kGrey = 29, kPlanar420 = 15;

// The 8 is the length of kResizeList and must change along with it.
MdResult Narrow(MdResult r) { return MdUtilConvertErrorCode(r, kResizeList, 8); }

bool SizeOk(int64_t w, int64_t h) { return w >= 1 && h >= 1 && w <= kLargestSide && h <= kLargestSide; }

// Row pitch of the band buffers: the width rounded up to 16.
uint64_t PitchOf(int64_t w) { return ((static_cast<uint64_t>(w) * 8 + 127) >> 7) * 16; }

// Owns a zeroed buffer. A size of 0 or above 0x7FFFFFFF gives a null pointer just as a failed
// allocation does, so one test of get() covers all three.
class Block {
public:
    explicit Block(uint64_t bytes)
        : p_(bytes > 0 && bytes <= 0x7FFFFFFFu ? static_cast<uint8_t*>(MMemAlloc(nullptr, static_cast<uint32_t>(bytes)))
                                                : nullptr) {
        if (p_) std::memset(p_, 0, static_cast<size_t>(bytes));
    }
    ~Block() { MMemFree(nullptr, p_); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    uint8_t* get() const { return p_; }

private:
    uint8_t* p_;
};

// Owns a growing in-memory stream that receives a trial encoding. get() is null when the stream
// could not be opened, which users test before encoding.
class MemoryStream {
public:
    MemoryStream() : s_(MStreamOpenFromMemoryBlock(nullptr, 0)) {}
    ~MemoryStream() { Close(); }
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;
    MStream* get() const { return s_; }
    // Lets a fitting trial outlive the loop pass that made it: the streams change owners, and the
    // one swapped out is closed with the trial.
    void Swap(MemoryStream& other) { std::swap(s_, other.s_); }
    void Close() {
        if (s_) MStreamClose(s_);
        s_ = nullptr;
    }

private:
    MStream* s_;
};

// The decoder's colour as the encoder takes it: grey stays, anything else is 4:2:0.
MdResult OpenScaledDecoder(ZOLN_CMgr* manager, MStream* source, int32_t w, int32_t h, OwnedCodec* codec,
                           uint32_t* colour) {
    MdResult r = MCodec_DecodeCreate(manager, source, 0, codec->out());
    if (r != MD_OK) return r;
    MCodec* c = codec->get();
    uint32_t native = 0;
    // The native colour is read before property 3 is overwritten below with the colour the encoder
    // will take.
    if ((r = MCodec_GetProp(c, 3, &native, 4)) != MD_OK) return r;
    *colour = native == kGrey ? kGrey : kPlanar420;
    __tag_rect all{0, 0, w, h};
    int32_t wh[2] = {w, h};
    if ((r = MCodec_SetProp(c, 0x100A, &all, 16)) != MD_OK) return r;
    if ((r = SetWord(c, 3, *colour)) != MD_OK) return r;
    return MCodec_SetProp(c, 0x1007, wh, 8);
}

MdResult OpenEncoder(ZOLN_CMgr* manager, MStream* stream, int32_t w, int32_t h, uint32_t colour, uint32_t quality,
                     OwnedCodec* codec) {
    MCodecEncoderDesc desc{stream, w, h, colour, {1000, 1000}};
    const MdResult r = MCodec_EncodeCreate(manager, &desc, MD_FILE_JPEG, 0, codec->out());
    if (r != MD_OK) return r;
    // If this fails, the encoder already belongs to the caller's OwnedCodec, which destroys it.
    return SetWord(codec->get(), 0x2101, quality);
}

// Planes of a buffer of `rows` rows at pitch P: plane 1 after `planeRows` rows of plane
// 0, plane 2 after twice that.
void LayPlanes(uint8_t* block, uint32_t colour, uint64_t pitch, uint64_t planeRows, uint8_t* planes[3],
               int32_t pitches[3]) {
    planes[0] = block;
    pitches[0] = static_cast<int32_t>(pitch);
    if (colour == kGrey) {
        planes[1] = planes[2] = nullptr;
        pitches[1] = pitches[2] = 0;
    } else {
        // The chroma planes use the luma pitch, although their rows are shorter, which keeps the
        // layout to three equal parts. With a pitch of 112 and 16 rows, plane 1 starts at 1792 and
        // plane 2 at 3584 of 5376 bytes.
        planes[1] = block + planeRows * pitch;
        planes[2] = block + 2 * planeRows * pitch;
        pitches[1] = pitches[2] = static_cast<int32_t>(pitch);
    }
}

}  // namespace

extern "C" {

uint32_t MdUtilIsQualityAbove39(uint32_t quality) { return quality > 39 ? 1 : 0; }

// Buffers the whole source from its beginning and writes it at the destination's current position.
// A null destination or an empty source counts as success with nothing written.
MdResult MdUtilCopyStream(MStream* source, MStream* destination) {
    if (!source) return MD_ERR_INVALID;
    if (!destination) return MD_OK;
    const int32_t size = MStreamGetSize(source);
    if (size <= 0) return MD_OK;
    if (MStreamSeek(source, MSTREAM_SEEK_BEGIN, 0) != 0) return MD_ERR_SEEK;
    Block buffer(static_cast<uint64_t>(size));
    if (!buffer.get()) return MD_ERR_NOMEM;
    const uint32_t total = static_cast<uint32_t>(size);
    // A transfer that moves nothing ends the copy: the data ended early or the disk is full.
    for (uint32_t done = 0; done < total;) {
        const uint32_t n = MStreamRead(source, buffer.get() + done, total - done);
        // The second test also catches a negative result: -1 turned unsigned is far larger than
        // what is left.
        if (n == 0 || n > total - done) return MD_ERR_READ;
        done += n;
    }
    for (uint32_t done = 0; done < total;) {
        const uint32_t n = MStreamWrite(destination, buffer.get() + done, total - done);
        if (n == 0 || n > total - done) return MD_ERR_WRITE;
        done += n;
    }
    return MD_OK;
}

// Decodes and encodes in step, one band at a time, so memory grows with the width and not with the
// height. There is a single encoding at the given quality and no size limit; MdFileResizeInternal
// does the comparing.
MdResult MdFileScaleToSize(ZOLN_CMgr* manager, MStream* source, MStream* destination, int32_t width, int32_t height,
                           uint32_t quality) {
    if (!manager || !source || !destination) return MD_ERR_INVALID;
    if (!SizeOk(width, height)) return MD_ERR_INVALID;
    if (MStreamSeek(source, MSTREAM_SEEK_BEGIN, 0) != 0 || MStreamSeek(destination, MSTREAM_SEEK_BEGIN, 0) != 0)
        return MD_ERR_SEEK;
    uint32_t type = 0, size[2] = {0, 0}, bits = 0;
    MdResult r = MdUtilsGetImgInfo(source, &type, size, &bits);
    if (r != MD_OK) return r;
    MStreamSeek(source, MSTREAM_SEEK_BEGIN, 0);
    {
        // The inner scope destroys both codecs before the source is rewound after it.
        OwnedCodec decoder, encoder;
        uint32_t colour = 0;
        if ((r = OpenScaledDecoder(manager, source, width, height, &decoder, &colour)) != MD_OK) return r;
        if ((r = OpenEncoder(manager, destination, width, height, colour, quality, &encoder)) != MD_OK) return r;
        const uint64_t pitch = PitchOf(width);
        Block band(pitch * kBandRows * (colour == kGrey ? 1 : 3));
        if (!band.get()) return MD_ERR_NOMEM;
        uint8_t* planes[3];
        int32_t pitches[3];
        LayPlanes(band.get(), colour, pitch, kBandRows, planes, pitches);
        // A height of 40 gives bands starting at 0, 16 and 32 with 16, 16 and 8 rows.
        for (int32_t top = 0; top < height && r == MD_OK; top += kBandRows) {
            // The last band holds only the rows left: the decoder refuses rows past the picture.
            const int32_t n = height - top < kBandRows ? height - top : kBandRows;
            __tag_rect rows{0, top, width, top + n};
            // The rectangle moves down with each band while first starts at 0 again, so the same
            // buffer is refilled from its top.
            if ((r = MCodec_SetProp(decoder.get(), 0x100A, &rows, 16)) != MD_OK) break;
            int32_t first = 0, count = n;
            if ((r = MCodec_DecodeScanlines(decoder.get(), planes, pitches, &first, &count)) != MD_OK) break;
            // Decoding was given the address of count, so it is set again before the encoder reads
            // it.
            count = n;
            r = MCodec_EncodeScanlines(encoder.get(), planes, pitches, &count);
        }
    }
    MStreamSeek(source, MSTREAM_SEEK_BEGIN, 0);
    return r;
}

// Decodes the picture once and encodes it repeatedly from that buffer. The divisors shrink the
// trial, and its byte count is scaled back up, which makes a cheap estimate of the full size. A
// null destination asks for the quality alone.
MdResult MdFileReencodeToSize(ZOLN_CMgr* manager, MStream* source, MStream* destination, int32_t width,
                              int32_t height, int32_t budget, int32_t xDivisor, int32_t yDivisor,
                              uint32_t startQuality, uint32_t* finalQuality) {
    if (!manager || !source) return MD_ERR_INVALID;
    // This value is what finalQuality receives when no quality was tried, for instance after a
    // decoder error.
    uint32_t last = 0xFFFFFFFFu;
    auto done = [&](MdResult r) {
        if (finalQuality) *finalQuality = last;
        return r;
    };
    if (xDivisor < 1 || yDivisor < 1) return done(MD_ERR_INVALID);
    const int32_t w = width / xDivisor, h = height / yDivisor;
    if (!SizeOk(w, h) || !SizeOk(width, height)) return done(MD_ERR_INVALID);
    if (MStreamSeek(source, MSTREAM_SEEK_BEGIN, 0) != 0) return done(MD_ERR_SEEK);
    MemoryStream result;
    MdResult r = MD_OK;
    bool fits = false;
    {
        OwnedCodec decoder;
        uint32_t colour = 0;
        if ((r = OpenScaledDecoder(manager, source, w, h, &decoder, &colour)) != MD_OK) {
            MStreamSeek(source, MSTREAM_SEEK_BEGIN, 0);
            return done(r);
        }
        const uint64_t pitch = PitchOf(w);
        const uint64_t rows16 = (static_cast<uint64_t>(h) + 15) & ~uint64_t{15};
        // The rows are rounded up to 16 while the planes are laid out by h, so the spare space
        // lies behind plane 2: for h = 50 the planes start at rows 0, 50 and 100 of 192.
        Block picture(pitch * rows16 * (colour == kGrey ? 1 : 3));
        uint8_t* planes[3];
        int32_t pitches[3];
        if (!picture.get()) r = MD_ERR_NOMEM;
        if (r == MD_OK) {
            LayPlanes(picture.get(), colour, pitch, static_cast<uint64_t>(h), planes, pitches);
            int32_t first = 0, count = h;
            r = MCodec_DecodeScanlines(decoder.get(), planes, pitches, &first, &count);
        }
        if (r == MD_OK && startQuality == 0) r = MD_ERR_INVALID;
        // From 90 this tries 90, 80 and so on down to 40. The unsigned q cannot wrap, since it is
        // at least 40 whenever 10 is taken off. A start below 40 tries nothing and ends as a
        // result that does not fit.
        for (uint32_t q = startQuality; r == MD_OK && q >= kLowestQuality; q -= 10) {
            last = q;
            MemoryStream trial;
            if (!trial.get()) {
                r = MD_ERR_NOMEM;
                break;
            }
            {
                // The encoder is destroyed before the stream is measured, so anything it writes on
                // destruction is counted.
                OwnedCodec encoder;
                if ((r = OpenEncoder(manager, trial.get(), w, h, colour, q, &encoder)) != MD_OK) break;
                int32_t count = h;
                if ((r = MCodec_EncodeScanlines(encoder.get(), planes, pitches, &count)) != MD_OK) break;
            }
            const int64_t bytes = MStreamGetSize(trial.get());
            // With divisors 2 and 2, a trial of 20000 bytes stands for 80000 and fails a budget of
            // 75000. A negative budget counts as 0, which nothing fits.
            if (bytes > 0 && static_cast<uint64_t>(bytes) * static_cast<uint64_t>(xDivisor) *
                                     static_cast<uint64_t>(yDivisor) <= static_cast<uint64_t>(budget < 0 ? 0 : budget)) {
                result.Swap(trial);
                fits = true;
                break;
            }
        }
        if (r == MD_OK && !fits) r = MD_ERR_INVALID;
    }
    MStreamSeek(source, MSTREAM_SEEK_BEGIN, 0);
    if (r == MD_OK && destination) r = MdUtilCopyStream(result.get(), destination);
    return done(r);
}

// Chooses the strategy: no budget means one encoding at quality 90, a small picture goes straight
// through the falling qualities, and a large one has its quality estimated at half size and then
// refined at full size.
MdResult MdFileResizeInternal(ZOLN_CMgr* manager, MStream* source, MStream* destination, int32_t width,
                              int32_t height, int32_t budget) {
    if (!source || !destination || !SizeOk(width, height)) return MD_ERR_INVALID;
    uint32_t type = 0, size[2] = {0, 0}, bits = 0;
    MdResult r = MdUtilsGetImgInfo(source, &type, size, &bits);
    if (r != MD_OK) return r;
    MStreamSeek(source, MSTREAM_SEEK_BEGIN, 0);
    if (type != MD_FILE_JPEG) return MD_ERR_INVALID;
    if (budget < 1) return MdFileScaleToSize(manager, source, destination, width, height, 90);
    // The 64-bit first factor keeps the product from wrapping. At 24 bits, 256 by 256 is 196608
    // bytes and goes direct, while 320 by 240 is 230400 and does not.
    const uint64_t raw = uint64_t{bits / 8} * size[0] * size[1];
    if (raw < kDirectRawBytes + 1)
        return MdFileReencodeToSize(manager, source, destination, width, height, budget, 1, 1, 90, nullptr);
    if (!manager) return MD_ERR_INVALID;
    uint32_t q = 0;
    r = MdFileReencodeToSize(manager, source, nullptr, width, height, budget, 2, 2, 90, &q);
    // When the half-size estimate finds no quality, full size at 40 is the last attempt; starting
    // there, the loop runs once.
    if (r != MD_OK) r = MdFileReencodeToSize(manager, source, nullptr, width, height, budget, 1, 1, 40, &q);
    if (r != MD_OK) return r;
    // The estimate may be too low, so the search starts one step above it, capped at 90: an
    // estimate of 70 tries 80, 75, 70 and on down to 40.
    if (q < 90) q = q + 10 > 90 ? 90 : q + 10;
    for (; q > 39; q -= 5) {
        MemoryStream trial;
        if (!trial.get()) return MD_ERR_NOMEM;
        if ((r = MdFileScaleToSize(manager, source, trial.get(), width, height, q)) != MD_OK) return r;
        const int32_t bytes = MStreamGetSize(trial.get());
        // Only here does the destination receive data on this path; trials that are too large are
        // dropped with their streams.
        if (bytes <= budget) return MdUtilCopyStream(trial.get(), destination);
    }
    return MD_ERR_INVALID;
}

MdResult MdFileResizeStream(ZOLN_CMgr* manager, MStream* source, int32_t width, int32_t height, int32_t budget,
                            MStream* destination) {
    if (!manager || !source || !destination || width < 1 || height < 1) return MD_ERR_INVALID;
    return Narrow(MdFileResizeInternal(manager, source, destination, width, height, budget));
}

MdResult MdFileResize(ZOLN_CMgr* manager, const char* sourcePath, int32_t width, int32_t height, int32_t budget,
                      const char* destinationPath) {
    if (!manager || !sourcePath || !destinationPath || width < 1 || height < 1) return MD_ERR_INVALID;
    if (!SizeOk(width, height)) return MD_ERR_INVALID;
    MStream* source = MStreamOpenFromFileS(sourcePath, 1);
    if (!source) return MD_ERR_OPEN;
    // The result goes beside the destination and replaces it only when complete, so that
    // a failed resize leaves an existing file as it was, and the source may be the
    // destination.
    ReplacingFile out;
    MdResult r = out.Open(destinationPath);
    if (r == MD_OK) r = MdFileResizeInternal(manager, source, out.stream(), width, height, budget);
    // The source is closed before the commit because both paths may name the same file, which is
    // then no longer held open by this stream.
    MStreamClose(source);
    // A failed resize skips the commit, and a failed commit becomes the result.
    if (r == MD_OK) r = out.Commit();
    return Narrow(r);
}

}  // extern "C"
