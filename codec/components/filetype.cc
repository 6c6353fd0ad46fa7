// File recognition from the first bytes, header information of every recognised type
// (and of a JPEG's EXIF thumbnail), and file types by extension. Every path puts the
// stream back where it was found.
#include <cstring>

#include "codec/codec.h"
#include "codec/components/stream_guard.h"

namespace tz_codec {
namespace {

// A short read counts as failure, but the stream has still moved by the bytes it did deliver. The
// callers leave putting it back to a StreamPosition guard.
bool ReadExact(MStream* s, void* buf, uint32_t n) { return MStreamRead(s, buf, n) == n; }

// Positions come in as 64-bit sums such as a TIFF base plus a 32-bit offset from the file. They
// are range-checked before the cast, so a huge offset fails here and does not wrap to a negative
// one.
bool Seek(MStream* s, int64_t pos) {
    return pos >= 0 && pos <= INT32_MAX && MStreamSeek(s, MSTREAM_SEEK_BEGIN, static_cast<int32_t>(pos)) == 0;
}

// Moves forward only. A length that came out negative is refused, so a walk over segments cannot
// run backwards and loop.
bool Skip(MStream* s, int64_t n) {
    return n >= 0 && n <= INT32_MAX && MStreamSeek(s, MSTREAM_SEEK_CUR, static_cast<int32_t>(n)) == 0;
}

// Reads one byte; false at the end.
bool Byte(MStream* s, uint8_t* b) { return MStreamRead(s, b, 1) == 1; }

// For the bytes 12 34, Be16 gives 0x1234 and Le16 gives 0x3412. The bytes are widened to unsigned
// first, so the shift by 16 in the 32-bit forms stays within defined arithmetic.
uint32_t Be16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }
uint32_t Be32(const uint8_t* p) { return Be16(p) << 16 | Be16(p + 2); }
uint32_t Le16(const uint8_t* p) { return static_cast<uint32_t>(p[1]) << 8 | p[0]; }
uint32_t Le32(const uint8_t* p) { return Le16(p + 2) << 16 | Le16(p); }

// Lets the parsers fill outputs the caller may have passed as null.
void Put(uint32_t* p, uint32_t v) {
    if (p) *p = v;
}

// Searches the whole stream in pieces of 256 bytes and leaves it wherever the search ended, so the
// caller has to seek before it reads again. A failed allocation answers the same as a missing tag.
bool HasSvgTag(MStream* s) {
    if (!Seek(s, 0)) return false;
    auto* buf = static_cast<uint8_t*>(MMemAlloc(nullptr, 256));
    if (!buf) return false;
    bool found = false;
    for (;;) {
        // A piece of fewer than 256 bytes marks the end. A stream of exactly 512 bytes therefore
        // takes a third read, which returns 0 and ends the loop.
        const uint32_t n = MStreamRead(s, buf, 256);
        // A tag split between two chunks is not seen.
        for (uint32_t i = 0; i + 3 < n && !found; ++i) {
            found = buf[i] == '<' && buf[i + 1] == 's' && buf[i + 2] == 'v' && buf[i + 3] == 'g';
        }
        if (found || n < 256) break;
    }
    MMemFree(nullptr, buf);
    return found;
}

// Expects ten bytes with zeros after the end of a shorter stream, so the tests may look at every
// position without a length. Only the '<' case touches the stream itself.
MdResult Sniff(MStream* s, const uint8_t h[10], uint32_t* type) {
    switch (h[0]) {
    case 0xFF: if (h[1] == 0xD8) return *type = MD_FILE_JPEG, MD_OK; break;
    case 'G': if (h[1] == 'I' && h[2] == 'F') return *type = MD_FILE_GIF, MD_OK; break;
    case 'B': if (h[1] == 'M') return *type = MD_FILE_BMP, MD_OK; break;
    case 0x89: if (h[1] == 'P' && h[2] == 'N' && h[3] == 'G') return *type = MD_FILE_PNG, MD_OK; break;
    case 'I': if (h[1] == 'I') return *type = MD_FILE_TIFF, MD_OK; break;
    case 'M': if (h[1] == 'M') return *type = MD_FILE_TIFF, MD_OK; break;
    // Recognised by type only: MdUtilsParseImgHeader has no reader for it and answers
    // MD_ERR_UNSUPPORTED once size, kind or bits are wanted.
    case 'F': if (h[1] == 'W' && h[2] == 'S') return *type = MD_FILE_SWF, MD_OK; break;
    // Several formats begin with two zero bytes, so the order matters: the icon's type word 1 or 2
    // is tested first, then the exclusion below, and WBMP takes what remains because it has no
    // signature of its own.
    case 0:
        if (h[1] != 0) break;
        if ((h[2] == 1 || h[2] == 2) && h[3] == 0) return *type = MD_FILE_ICO, MD_OK;
        // A four-byte length followed by "ft" is how the ftyp box of ISO media files begins.
        // Without this line such a file would pass as WBMP.
        if (h[2] == 0 && h[4] == 'f' && h[5] == 't') return MD_ERR_UNSUPPORTED;
        return *type = MD_FILE_WBMP, MD_OK;
    case '<':
        // The XML declaration has to be the very first bytes. It only says XML, so the search for
        // the tag decides; it runs last because it may read the whole stream.
        if (h[1] == '?' && h[2] == 'x' && h[3] == 'm' && h[4] == 'l' && HasSvgTag(s)) return *type = MD_FILE_SVG, MD_OK;
        break;
    // The gzip signature with method 8 (deflate) is taken for a compressed SVG without unpacking
    // anything.
    case 0x1F: if (h[1] == 0x8B && h[2] == 8) return *type = MD_FILE_SVG, MD_OK; break;
    default: break;
    }
    return MD_ERR_UNSUPPORTED;
}

// Keeps the status apart from the value, since a segment length may be any 16-bit number.
MdResult ReadBe16(MStream* s, uint32_t* v) {
    uint8_t b[2];
    if (!ReadExact(s, b, 2)) return MD_ERR_READ;
    *v = Be16(b);
    return MD_OK;
}

// The JPEG walk from the current position up to the first frame header.
MdResult JpegWalk(MStream* s, uint32_t size[2], uint32_t* kind, uint32_t* bits) {
    uint32_t soi = 0;
    // Needed even after Sniff, because for a thumbnail the walk starts in the middle of the file,
    // at an offset read from the EXIF data.
    if (ReadBe16(s, &soi) != MD_OK || soi != 0xFFD8) return MD_ERR_UNSUPPORTED;
    for (;;) {
        uint8_t b = 0;
        // Passes over anything up to the next 0xFF, so stray bytes between segments do no harm.
        do {
            if (!Byte(s, &b)) return MD_ERR_READ;
        } while (b != 0xFF);
        // A marker may be preceded by several 0xFF fill bytes: FF FF C0 is read as marker C0.
        do {
            if (!Byte(s, &b)) return MD_ERR_READ;
        } while (b == 0xFF);
        const uint32_t m = b;
        // The mask has bits 4, 8 and 12 clear, which leaves out C4, C8 and CC: these share the
        // range with the frame headers but are not frames. For C4 the shift by 4 brings down a 0.
        if (m >= 0xC0 && m <= 0xCF && ((0xEEEFu >> (m - 0xC0)) & 1u)) {
            // C0 gives 4, the progressive frames C2, C6 and CA give 5, and other frames such as C1
            // give 1.
            Put(kind, m == 0xC0 ? 4 : (m == 0xC2 || m == 0xC6 || m == 0xCA) ? 5 : 1);
            uint8_t f[8];
            if (!ReadExact(s, f, 8)) return MD_ERR_READ;
            // After two length bytes and the precision come height, then width. The bytes 00 11 08
            // 01 E0 02 80 03 give size 640 by 480 and three components.
            if (size) size[1] = Be16(f + 3), size[0] = Be16(f + 5);
            const uint32_t n = f[7];
            // Four components are reported as 24 bits, not 32; one gives 8 and three give 24.
            Put(bits, n == 4 ? 24 : 8 * n);
            return MD_OK;
        }
        // End of image or start of scan before any frame header: no size can follow.
        if (m == 0xD9 || m == 0xDA) return MD_ERR_UNSUPPORTED;
        uint32_t len = 0;
        if (ReadBe16(s, &len) != MD_OK) return MD_ERR_READ;
        // The length counts its own two bytes, so 16 skips 14. The mask keeps the result between 0
        // and 65535 even for lengths 0 and 1.
        if (!Skip(s, static_cast<int64_t>((len - 2) & 0xFFFFu))) return MD_ERR_SEEK;
    }
}

// Positions the stream on the first byte of the EXIF thumbnail; 2 for any failure.
MdResult LocateThumbnail(MStream* s) {
    uint8_t h[3];
    if (!ReadExact(s, h, 3) || h[0] != 0xFF || h[1] != 0xD8 || h[2] != 0xFF) return MD_ERR_INVALID;
    uint8_t m = 0;
    if (!Byte(s, &m)) return MD_ERR_INVALID;
    // Only application segments E0 to EF may stand before the EXIF one. The first E1 decides: if
    // it lacks the Exif signature, the search fails without trying later segments.
    while (m != 0xE1) {
        if (m < 0xE0 || m > 0xEF) return MD_ERR_INVALID;
        uint32_t len = 0;
        if (ReadBe16(s, &len) != MD_OK || len < 2 || !Skip(s, len - 2)) return MD_ERR_INVALID;
        if (!Byte(s, &m) || m != 0xFF) return MD_ERR_INVALID;
        do {
            if (!Byte(s, &m)) return MD_ERR_INVALID;
        } while (m == 0xFF);
    }
    uint32_t app1 = 0;
    uint8_t exif[6];
    if (ReadBe16(s, &app1) != MD_OK || !ReadExact(s, exif, 6) || std::memcmp(exif, "Exif\0\0", 6) != 0)
        return MD_ERR_INVALID;
    // Offsets inside the EXIF data count from here, not from the start of the file. With APP1
    // directly after the SOI this is position 12.
    const int64_t tiff = MStreamTell(s);
    uint8_t th[8];
    if (tiff < 0 || !ReadExact(s, th, 8)) return MD_ERR_INVALID;
    const bool le = th[0] == 'I' && th[1] == 'I';
    auto u16 = [le](const uint8_t* p) { return le ? Le16(p) : Be16(p); };
    auto u32 = [le](const uint8_t* p) { return le ? Le32(p) : Be32(p); };
    uint8_t w[4];
    if (!Seek(s, tiff + u32(th + 4)) || !ReadExact(s, w, 2)) return MD_ERR_INVALID;
    // Passes the first directory to reach the link to the second, which describes the thumbnail.
    // With base 12, directory offset 8 and 10 entries, the count is at 20, the entries start at 22
    // and the link is at 142.
    if (!Skip(s, 12 * int64_t{u16(w)}) || !ReadExact(s, w, 4)) return MD_ERR_INVALID;
    const uint32_t ifd1 = u32(w);
    // The segment length includes its own two bytes and the six of the signature, hence the 8:
    // with a length of 1000 the last offset accepted is 991. The 64-bit sum keeps an offset near 4
    // GiB from wrapping past the test.
    if (ifd1 == 0 || uint64_t{ifd1} + 8 >= app1) return MD_ERR_INVALID;
    if (!Seek(s, tiff + ifd1) || !ReadExact(s, w, 2)) return MD_ERR_INVALID;
    const uint32_t n = u16(w);
    if (n == 0) return MD_ERR_INVALID;
    bool marked = false;
    int64_t at = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t e[12];
        if (!ReadExact(s, e, 12)) return MD_ERR_INVALID;
        const uint32_t tag = u16(e), type = u16(e + 2);
        // Type 3 is a 16-bit value in the first two bytes of the field. Read as 32 bits in
        // big-endian order, 6 would come out as 0x60000.
        const uint32_t value = type == 3 ? u16(e + 8) : u32(e + 8);
        // Tag 513 holds the thumbnail's offset and 514 its length. A length of 0 withdraws the
        // mark, which works because directory entries are sorted by tag.
        if (tag == 513) marked = true, at = tiff + value;
        if (tag == 514 && value == 0) marked = false;
    }
    if (!marked || !Seek(s, at)) return MD_ERR_INVALID;
    return MD_OK;
}

MdResult BmpInfo(MStream* s, uint32_t size[2], uint32_t* bits) {
    uint8_t w[4];
    if (!Seek(s, 14)) return MD_ERR_SEEK;
    if (!ReadExact(s, w, 4)) return MD_ERR_INVALID;
    const uint32_t hs = Le32(w);
    // The size field just read is the header's first member, and the offsets below count from the
    // header's start.
    if (!Seek(s, 14)) return MD_ERR_SEEK;
    if (hs == 40 || hs == 56 || hs == 108 || hs == 124) {
        uint8_t h[40];
        if (!ReadExact(s, h, 40)) return MD_ERR_READ;
        // Read as signed so that a top-down picture shows: 20 FE FF FF is -480 and becomes 480
        // below.
        const int32_t width = static_cast<int32_t>(Le32(h + 4)), height = static_cast<int32_t>(Le32(h + 8));
        if (size) {
            size[0] = static_cast<uint32_t>(width);
            // Top-down pictures store a negative height; its magnitude in unsigned terms.
            size[1] = height < 0 ? 0u - static_cast<uint32_t>(height) : static_cast<uint32_t>(height);
        }
        Put(bits, Le16(h + 14));
        return MD_OK;
    }
    // Any other header size is read in the short layout with 16-bit width, height and bit count.
    uint8_t h[12];
    if (!ReadExact(s, h, 12)) return MD_ERR_READ;
    if (size) size[0] = Le16(h + 4), size[1] = Le16(h + 6);
    Put(bits, Le16(h + 10));
    return MD_OK;
}

MdResult GifInfo(MStream* s, uint32_t size[2], uint32_t* bits) {
    if (MStreamGetSize(s) <= 12) return MD_ERR_UNSUPPORTED;
    if (!Seek(s, 0)) return MD_ERR_SEEK;
    uint8_t h[13];
    if (!ReadExact(s, h, 13)) return MD_ERR_UNSUPPORTED;
    if (size) size[0] = MdUtilsGetLE16(h + 6), size[1] = MdUtilsGetLE16(h + 8);
    // The low three bits hold the colour table's depth less one, so flags 0xF7 give 8 bits.
    Put(bits, (h[10] & 7u) + 1);
    return MD_OK;
}

MdResult PngInfo(MStream* s, uint32_t size[2], uint32_t* bits) {
    // The ten bytes wanted start at 16, after the signature and the first chunk's length and name,
    // so 26 bytes is the least that can hold them.
    if (MStreamGetSize(s) < 26) return MD_ERR_UNSUPPORTED;
    uint8_t h[4];
    if (!ReadExact(s, h, 4)) return MD_ERR_READ;
    if (h[0] != 0x89 || h[1] != 'P' || h[2] != 'N' || h[3] != 'G') return MD_ERR_UNSUPPORTED;
    if (!Seek(s, 16)) return MD_ERR_SEEK;
    uint8_t d[10];
    if (!ReadExact(s, d, 10)) return MD_ERR_READ;
    if (size) size[0] = Be32(d), size[1] = Be32(d + 4);
    const uint32_t depth = d[8], t = d[9];
    // Depth times channels: type 6 at depth 8 gives 32, type 3 at depth 4 gives 4, type 2 at depth
    // 16 gives 48.
    Put(bits, depth * (t == 0 || t == 3 ? 1 : t == 4 ? 2 : t == 6 ? 4 : 3));
    return MD_OK;
}

MdResult WbmpInfo(MStream* s, uint32_t size[2], uint32_t* bits) {
    uint8_t h[2] = {0, 0};
    MStreamRead(s, h, 2);
    if (h[0] != 0 || h[1] != 0) return MD_ERR_UNSUPPORTED;
    // Both must start at 0, because MdUtilsReadWbmpInt shifts new bits into the value it finds. A
    // side still 0 afterwards, as on a truncated stream, is refused.
    uint16_t w = 0, ht = 0;
    MdUtilsReadWbmpInt(s, &w);
    MdUtilsReadWbmpInt(s, &ht);
    if (w == 0 || ht == 0) return MD_ERR_UNSUPPORTED;
    if (size) size[0] = w, size[1] = ht;
    Put(bits, 1);
    return MD_OK;
}

MdResult IcoInfo(MStream* s, uint32_t size[2], uint32_t* bits) {
    uint8_t d[6] = {0};
    MStreamRead(s, d, 6);
    if (Le16(d + 4) == 0) return MD_ERR_UNSUPPORTED;
    uint8_t e[16] = {0};
    if (!ReadExact(s, e, 16)) return MD_ERR_READ;
    // Only the first directory entry is used; its last four bytes are the offset of the picture's
    // bitmap header.
    if (!Seek(s, Le32(e + 12))) return MD_ERR_SEEK;
    uint8_t b[40] = {0};
    MStreamRead(s, b, 40);
    const int32_t h = static_cast<int32_t>(Le32(b + 8));
    // The bitmap height in an icon counts the colour rows and the mask rows together, so a stored
    // 64 means a picture 32 high.
    if (size) size[0] = Le32(b + 4), size[1] = static_cast<uint32_t>(h / 2);
    Put(bits, Le16(b + 14));
    return MD_OK;
}

MdResult TiffInfo(MStream* s, uint32_t size[2], uint32_t* bits) {
    uint8_t h[8];
    if (!ReadExact(s, h, 8)) return MD_ERR_READ;
    const bool le = h[0] == 'I' && h[1] == 'I', be = h[0] == 'M' && h[1] == 'M';
    if (!le && !be) return MD_ERR_UNSUPPORTED;
    auto u16 = [le](const uint8_t* p) { return le ? Le16(p) : Be16(p); };
    auto u32 = [le](const uint8_t* p) { return le ? Le32(p) : Be32(p); };
    if (u16(h + 2) != 42) return MD_ERR_UNSUPPORTED;
    if (!Seek(s, u32(h + 4))) return MD_ERR_SEEK;
    uint8_t c[2];
    if (!ReadExact(s, c, 2)) return MD_ERR_READ;
    const uint32_t n = u16(c);
    // An empty directory is a success that leaves size and bits as the caller had them.
    if (n == 0) return MD_OK;
    auto* e = static_cast<uint8_t*>(MMemAlloc(nullptr, 12u * n));
    if (!e) return MD_ERR_NOMEM;
    MdResult r = ReadExact(s, e, 12u * n) ? MD_OK : MD_ERR_READ;
    auto value = [&](const uint8_t* entry) { return u16(entry + 2) == 3 ? u16(entry + 8) : u32(entry + 8); };
    // Tag 277 sorts after 258 but is needed to judge it, so a first pass collects the sample count
    // and a second handles the bits. Without the tag one sample is assumed.
    uint32_t samples = 1;
    for (uint32_t i = 0; i < n && r == MD_OK; ++i) {
        const uint8_t* entry = e + 12 * i;
        switch (u16(entry)) {
        case 277: samples = value(entry); break;
        case 256: if (size) size[0] = value(entry); break;
        case 257: if (size) size[1] = value(entry); break;
        default: break;
        }
    }
    for (uint32_t i = 0; i < n && r == MD_OK && bits; ++i) {
        const uint8_t* entry = e + 12 * i;
        if (u16(entry) != 258) continue;
        const uint32_t count = u32(entry + 4);
        if (static_cast<int32_t>(count) < static_cast<int32_t>(samples)) {
            r = MD_ERR_UNSUPPORTED;
        } else if (count == 1) {
            *bits = value(entry);
        } else if (u16(entry + 2) == 3) {
            // Three 16-bit values do not fit in the four-byte field, so it holds their offset. For
            // 8, 8, 8 the answer is 8: bits per sample, not per pixel.
            uint8_t v[2];
            if (!Seek(s, u32(entry + 8))) r = MD_ERR_SEEK;
            else if (!ReadExact(s, v, 2)) r = MD_ERR_READ;
            else *bits = u16(v);
        } else {
            // Wider arrays: their first value, in the file's order.
            uint8_t v[4];
            if (!Seek(s, u32(entry + 8))) r = MD_ERR_SEEK;
            else if (!ReadExact(s, v, 4)) r = MD_ERR_READ;
            else *bits = u32(v);
        }
        break;
    }
    // Errors in the loops only set r, so that every path after the allocation comes through here.
    MMemFree(nullptr, e);
    return r;
}

// Counts the image descriptors of a GIF: 2 for one (or none), 3 for several.
MdResult GifFrameKind(MStream* s, uint32_t* kind) {
    // The header parse has already put the stream back by now, so this second walk needs its own
    // guard.
    StreamPosition keep(s);
    if (!Seek(s, 0)) return MD_ERR_SEEK;
    uint8_t h[6];
    if (!ReadExact(s, h, 6)) return MD_ERR_READ;
    if (h[0] != 'G' || h[1] != 'I' || h[2] != 'F') return MD_ERR_STATE;
    uint32_t w = 0;
    if (!MdUtilsReadLE16(s, &w) || !MdUtilsReadLE16(s, &w)) return MD_ERR_INVALID;
    uint8_t f[3];
    if (!ReadExact(s, f, 3)) return MD_ERR_READ;
    // Flag 0x80 says a colour table follows. The low bits give its size: 0x87 means 3 << 8, that
    // is 768 bytes for 256 colours.
    auto skipTable = [&](uint8_t flags) { return !(flags & 0x80) || Skip(s, 3 << ((flags & 7) + 1)); };
    // Data comes as blocks of a length byte and that many bytes, up to a block of length 0.
    auto skipBlocks = [&]() {
        for (;;) {
            uint8_t n = 0;
            if (!Byte(s, &n)) return false;
            if (n == 0) return true;
            if (!Skip(s, n)) return false;
        }
    };
    if (!skipTable(f[0])) return MD_ERR_STATE;
    uint32_t images = 0;
    for (;;) {
        uint8_t b = 0;
        // The trailer, an unknown byte or the end of the stream all stop the count without an
        // error, so the images counted so far decide the answer.
        if (!Byte(s, &b) || b == 0x3B || (b != 0x2C && b != 0x21)) break;
        uint8_t x = 0;
        if (b == 0x2C) {
            uint8_t flags = 0;
            if (!Skip(s, 8) || !Byte(s, &flags)) return MD_ERR_READ;
            if (!skipTable(flags)) return MD_ERR_STATE;
            if (!Byte(s, &x)) return MD_ERR_READ;
            if (!skipBlocks()) return MD_ERR_STATE;
            // The second image settles the answer, so the rest of a long animation is not read.
            if (++images >= 2) break;
        } else {
            if (!Byte(s, &x)) return MD_ERR_READ;
            if (!skipBlocks()) return MD_ERR_STATE;
        }
    }
    *kind = images >= 2 ? 3 : 2;
    return MD_OK;
}

// A name without an extension does not contradict WBMP and is let through.
bool IsWbmpName(const char* name) {
    const char* dot = MSCsRChr(name, '.');
    return !dot || MSCsICmp(dot, ".WBMP") == 0;
}

}  // namespace

MdResult DecoderFallback(ZOLN_CMgr* manager, MStream* s, const char* fileName, uint32_t* type, uint32_t size[2],
                         uint32_t* kind, uint32_t* bits);

}  // namespace tz_codec

using namespace tz_codec;

extern "C" {

MdResult MdUtilsParseImgHeader(MStream* s, uint32_t thumbnail, uint32_t* type, uint32_t size[2], uint32_t* kind,
                               uint32_t* bits) {
    if (!s) return MD_ERR_INVALID;
    Put(type, 0);
    Put(kind, 0);
    // Has to be set up before the first seek, since it is the caller's position that must come
    // back on each return below.
    StreamPosition keep(s);
    if (!Seek(s, 0)) return MD_ERR_SEEK;
    const int32_t total = MStreamGetSize(s);
    const uint32_t want = total < 0 ? 0 : total < 10 ? static_cast<uint32_t>(total) : 10;
    uint8_t h[10] = {0};
    if (MStreamRead(s, h, want) != want) return MD_ERR_READ;
    uint32_t t = 0;
    const MdResult sr = Sniff(s, h, &t);
    if (sr != MD_OK) return sr;
    // Stored before the details are read, so a recognised but damaged file still reports its type.
    // MImgGetFileInfoWithFileName tells the two failures apart by this.
    Put(type, t);
    if (!size && !kind && !bits) return MD_OK;
    // Sniff may have left the stream anywhere, and several readers below start at the current
    // position.
    if (!Seek(s, 0)) return MD_ERR_SEEK;
    if (thumbnail) {
        // The thumbnail of a JPEG's EXIF block; other types have none.
        if (t != MD_FILE_JPEG || LocateThumbnail(s) != MD_OK) return MD_ERR_INVALID;
    }
    switch (t) {
    case MD_FILE_BMP: return BmpInfo(s, size, bits);
    case MD_FILE_JPEG: return JpegWalk(s, size, kind, bits);
    case MD_FILE_GIF: return GifInfo(s, size, bits);
    case MD_FILE_PNG: return PngInfo(s, size, bits);
    case MD_FILE_WBMP: return WbmpInfo(s, size, bits);
    case MD_FILE_SVG: return MD_OK;
    case MD_FILE_TIFF: return TiffInfo(s, size, bits);
    case MD_FILE_ICO: return IcoInfo(s, size, bits);
    default: return MD_ERR_UNSUPPORTED;
    }
}

MdResult MdUtilsGetImgInfoEx(MStream* s, uint32_t* type, uint32_t size[2], uint32_t* kind, uint32_t* bits) {
    return MdUtilsParseImgHeader(s, 0, type, size, kind, bits);
}

// The type reported is still that of the file, JPEG; size, kind and bits are the thumbnail's.
MdResult MdUtilsGetThumbImgInfoEx(MStream* s, uint32_t* type, uint32_t size[2], uint32_t* kind, uint32_t* bits) {
    return MdUtilsParseImgHeader(s, 1, type, size, kind, bits);
}

MdResult MdUtilsGetImgInfo(MStream* s, uint32_t* type, uint32_t size[2], uint32_t* bits) {
    return MdUtilsGetImgInfoEx(s, type, size, nullptr, bits);
}

MdResult MImgGetFileInfoWithFileName(ZOLN_CMgr* manager, MStream* s, const char* fileName, uint32_t* typeOut,
                                     uint32_t size[2], uint32_t* kind, uint32_t* bits) {
    uint32_t type = 0;
    MdResult r = MdUtilsGetImgInfoEx(s, &type, size, kind, bits);
    // Two zero bytes are weak evidence for WBMP, so a file name with another extension overrules
    // it.
    if (fileName && type == MD_FILE_WBMP && !IsWbmpName(fileName)) {
        type = 0;
        r = MD_ERR_UNSUPPORTED;
    }
    // The decoders are asked in two cases: nothing was recognised, or it is an SVG, for which the
    // header parse gives no size. A known type with a damaged header keeps its own error.
    if ((type == 0 && manager && r != MD_OK) || (type == MD_FILE_SVG && manager && r == MD_OK)) {
        r = DecoderFallback(manager, s, fileName, &type, size, kind, bits);
    } else if (type == MD_FILE_GIF && r == MD_OK && kind) {
        r = GifFrameKind(s, kind);
    }
    Put(typeOut, type);
    return r;
}

MdResult MImgGetFileInfo(ZOLN_CMgr* manager, MStream* s, uint32_t* type, uint32_t size[2], uint32_t* kind,
                         uint32_t* bits) {
    return MImgGetFileInfoWithFileName(manager, s, nullptr, type, size, kind, bits);
}

MdFileFormat MdUtilsGetFileType(const char* name) {
    if (!name || MSCsLen(name) < 2) return 0;
    const char* dot = MSCsRChr(name, '.');
    // Needs something on both sides of the last dot: ".bmp" and "a." give 0, while "a.tar.png" is
    // judged by "png".
    if (!dot || dot == name || dot[1] == 0) return 0;
    struct Ext {
        const char* ext;
        MdFileFormat type;
    };
    static const Ext kExts[] = {{"bmp", MD_FILE_BMP},  {"gif", MD_FILE_GIF},   {"ico", MD_FILE_ICO},
                                {"icon", MD_FILE_ICO}, {"jpg", MD_FILE_JPEG},  {"jpeg", MD_FILE_JPEG},
                                {"png", MD_FILE_PNG},  {"swf", MD_FILE_SWF},   {"svg", MD_FILE_SVG},
                                {"svgz", MD_FILE_SVG}, {"tif", MD_FILE_TIFF},  {"tiff", MD_FILE_TIFF},
                                {"wbmp", MD_FILE_WBMP}};
    for (const Ext& e : kExts) {
        if (MSCsICmp(dot + 1, e.ext) == 0) return e.type;
    }
    return 0;
}

uint32_t MdUtilsReadBE16(MStream* s) {
    uint8_t b[2];
    if (!s || !ReadExact(s, b, 2)) return MD_ERR_READ;
    return Be16(b);
}

uint32_t MdUtilsReadLE16(MStream* s, uint32_t* out) {
    uint8_t b[2];
    if (!s || !out || !ReadExact(s, b, 2)) return 0;
    *out = Le16(b);
    return 1;
}

// Reads a number stored seven bits per byte, the top bit meaning that more follow: 81 00 gives
// 128. Returns how many bytes were used, 0 at the end of the stream. At most three are taken, and
// only the low 16 bits are kept.
uint32_t MdUtilsReadWbmpInt(MStream* s, uint16_t* value) {
    if (!s || !value) return 0;
    uint32_t used = 0;
    for (;;) {
        uint8_t b = 0;
        if (!Byte(s, &b)) break;
        ++used;
        *value = static_cast<uint16_t>((*value << 7) | (b & 0x7Fu));
        if (!(b & 0x80u) || used >= 3) break;
    }
    return used;
}

uint32_t MdUtilsGetLE16(const uint8_t* p) { return p ? Le16(p) : 0; }

}  // extern "C"
