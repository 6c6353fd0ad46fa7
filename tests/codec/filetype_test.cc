// File recognition and header information over a table of small files of every type, the
// file-name extensions, and the stream position, which every call leaves as it found it.
#include "codec_test_util.h"

namespace {

using namespace codec_test;

std::vector<uint8_t> Bytes(std::initializer_list<int> v) {
    std::vector<uint8_t> b;
    for (int x : v) b.push_back(static_cast<uint8_t>(x));
    return b;
}

// Copies by the string's own length, so zero bytes inside survive; the ftyp row needs that and
// passes an explicit length of 12. Its literal is split after \x18 because the f that follows is a
// hex digit and would join the escape.
std::vector<uint8_t> Text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Works on its own copy, so the baseline JPEG that the table also uses whole stays intact. n must
// not exceed the size, or resize would append zeros instead of cutting.
std::vector<uint8_t> Cut(std::vector<uint8_t> b, size_t n) {
    b.resize(n);
    return b;
}

// The type is compared in every row; w, h, bits and kind count just where a call's expected code
// is 0 and are fillers elsewhere.
struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    MdResult sniff;         // MdUtilsGetImgInfoEx
    uint32_t type, w, h, bits, kind;
    // Can differ from sniff: the GIF and SVG rows are recognised with code 0, yet this call
    // answers 3.
    MdResult info;          // MdGetImgFileInfo
};

std::vector<Case> Cases() {
    const auto jpeg = Fixture("jpeg/base420.jpg");
    // Start of image, an empty scan header, end of image: with no frame header there are no
    // dimensions to report, hence type 2 with code 3.
    std::vector<uint8_t> sosFirst = {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xD9};
    std::vector<uint8_t> svgLate(300, ' ');
    const std::string head = "<?xml version='1.0'?>";
    std::copy(head.begin(), head.end(), svgLate.begin());
    const std::string tag = "<svg>";
    // The tag takes offsets 254 to 258, so "<s" lies before offset 256 and "vg>" from there on.
    // The row expects type 0: a tag split there is not found.
    std::copy(tag.begin(), tag.end(), svgLate.begin() + 254);
    // The WBMP row can be checked by hand: 0x81 0x00 is a multi-byte integer, 1 * 128 + 0 = 128,
    // and 0x40 is 64. An empty file and a single zero byte also come back as type 32, but with
    // code 3.
    return {
        {"baseline 4:2:0", jpeg, 0, 2, 100, 100, 24, 4, 0},
        {"progressive", Fixture("jpeg/prog420.jpg"), 0, 2, 100, 100, 24, 5, 0},
        {"grey", Fixture("jpeg/grey.jpg"), 0, 2, 33, 25, 8, 4, 0},
        {"arithmetic", Fixture("jpeg/arith.jpg"), 0, 2, 64, 48, 24, 1, 0},
        {"cmyk", Fixture("jpeg/cmyk.jpg"), 0, 2, 32, 32, 24, 4, 0},
        {"exif", Fixture("codec/exif.jpg"), 0, 2, 32, 24, 24, 4, 0},
        {"SOS before a frame", sosFirst, 3, 2, 0, 0, 0, 0, 3},
        {"truncated JPEG", Cut(jpeg, 40), 4102, 2, 0, 0, 0, 0, 4102},
        {"GIF one frame", Fixture("codec/tiny.gif"), 0, 4, 5, 3, 2, 0, 3},
        {"BMP 24-bit", Fixture("codec/tiny.bmp"), 0, 1, 7, 5, 24, 0, 0},
        {"BMP top-down", Fixture("codec/topdown.bmp"), 0, 1, 6, 4, 32, 0, 0},
        {"BMP truncated", Cut(Fixture("codec/tiny.bmp"), 30), 4102, 1, 0, 0, 0, 0, 4102},
        {"PNG RGBA", Fixture("codec/tiny.png"), 0, 8, 9, 4, 32, 0, 0},
        {"PNG grey", Fixture("codec/grey.png"), 0, 8, 3, 2, 8, 0, 0},
        {"PNG short", Cut(Fixture("codec/tiny.png"), 20), 3, 8, 0, 0, 0, 0, 3},
        {"TIFF II", Fixture("codec/le.tif"), 0, 1024, 6, 4, 8, 0, 0},
        {"TIFF MM", Fixture("codec/be.tif"), 0, 1024, 6, 4, 8, 0, 0},
        {"TIFF bad magic", Bytes({'I', 'I', 43, 0, 8, 0, 0, 0, 0, 0}), 3, 1024, 0, 0, 0, 0, 3},
        {"SWF", Text("FWS\x09xxxxxxxxxx"), 3, 128, 0, 0, 0, 0, 3},
        {"ICO", Fixture("codec/icon.ico"), 0, 2048, 32, 32, 32, 0, 0},
        {"ICO without entries", Bytes({0, 0, 1, 0, 0, 0, 0, 0, 0, 0}), 3, 2048, 0, 0, 0, 0, 3},
        {"WBMP", Bytes({0, 0, 0x81, 0x00, 0x40, 0xFF}), 0, 32, 128, 64, 1, 0, 0},
        {"empty", {}, 3, 32, 0, 0, 0, 0, 3},
        {"one zero byte", Bytes({0}), 3, 32, 0, 0, 0, 0, 3},
        {"ftyp box", Text(std::string("\0\0\0\x18" "ftypheic", 12)), 3, 0, 0, 0, 0, 0, 3},
        // No SVG decoder is registered: the information comes back unsupported.
        {"SVG", Text("<?xml version='1.0'?><svg width='10'/>"), 0, 256, 0, 0, 0, 0, 3},
        {"SVG tag split between chunks", svgLate, 3, 0, 0, 0, 0, 0, 3},
        {"gzip", Bytes({0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3}), 0, 256, 0, 0, 0, 0, 3},
        {"XML that is not SVG", Text("<?xml version='1.0'?><html/>"), 3, 0, 0, 0, 0, 0, 3},
        {"text", Text("hello, world"), 3, 0, 0, 0, 0, 0, 3},
    };
}

TEST(FileType, SniffAndHeaderInformation) {
    Manager m;
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        MemStream s(c.bytes);
        // Starts away from the beginning where the file is long enough, so a call must both find
        // the header at offset 0 and put the position back to 3.
        const int32_t at = c.bytes.size() > 3 ? 3 : 0;
        MStreamSeek(s, MSTREAM_SEEK_BEGIN, at);
        // The table expects no 99, so a type left unwritten shows up. It is checked after failures
        // too: unknown data must set it to 0.
        uint32_t type = 99, size[2] = {0, 0}, kind = 99, bits = 0;
        EXPECT_EQ(MdUtilsGetImgInfoEx(s, &type, size, &kind, &bits), c.sniff);
        EXPECT_EQ(MStreamTell(s), at);
        EXPECT_EQ(type, c.type);
        if (c.sniff == 0) {
            EXPECT_EQ(size[0], c.w);
            EXPECT_EQ(size[1], c.h);
            EXPECT_EQ(bits, c.bits);
            EXPECT_EQ(kind, c.kind);
        }
        MdImgFileInfo info{};
        EXPECT_EQ(MdGetImgFileInfo(m, s, &info), c.info);
        EXPECT_EQ(MStreamTell(s), at);
        if (c.info == 0) {
            EXPECT_EQ(info.fileFormat, c.type);
            EXPECT_EQ(info.width, c.w);
            EXPECT_EQ(info.kind, c.kind);
        }
        uint32_t format = 0;
        const MdResult fr = MdGetImgFileFormat(m, s, &format);
        // Without a size asked only the signature counts; an unknown one is narrowed to 2.
        EXPECT_EQ(fr, c.type != 0 ? 0u : 2u);
        EXPECT_EQ(format, c.type);
        EXPECT_EQ(MStreamTell(s), at);
    }
}

TEST(FileType, GifFramesAndNames) {
    Manager m;
    // This call gives kind 2 for tiny.gif, whereas the sniffing call in the table reports 0 for
    // the same file.
    for (auto [file, kind] : {std::pair<const char*, uint32_t>{"codec/tiny.gif", 2}, {"codec/anim.gif", 3}}) {
        MemStream s(Fixture(file));
        uint32_t type = 0, size[2], k = 0, bits = 0;
        EXPECT_EQ(MImgGetFileInfo(m, s, &type, size, &k, &bits), 0u) << file;
        EXPECT_EQ(type, 4u);
        EXPECT_EQ(k, kind) << file;
        EXPECT_EQ(MStreamTell(s), 0);
    }
    // A WBMP stream under a name that is not .wbmp is not taken for one.
    const auto wbmp = Bytes({0, 0, 0x81, 0x00, 0x40, 0xFF});
    // The extension is matched without regard to case, and a name with no extension does not rule
    // a WBMP out.
    for (auto [name, type, rcNoManager] : {std::tuple<const char*, uint32_t, MdResult>{"x.bin", 0, 3},
                                           {"X.WBMP", 32, 0}, {"noext", 32, 0}}) {
        MemStream s(wbmp);
        uint32_t t = 9, size[2] = {0, 0}, k, bits = 0;
        EXPECT_EQ(MImgGetFileInfoWithFileName(nullptr, s, name, &t, size, &k, &bits), rcNoManager) << name;
        EXPECT_EQ(t, type) << name;
        // Holds for x.bin as well: the size is filled in even where the name makes the call
        // refuse.
        EXPECT_EQ(size[0], 128u) << name;
        // With a manager the decoder fallback answers: no decoder takes it.
        EXPECT_EQ(MImgGetFileInfoWithFileName(m, s, name, &t, size, &k, &bits) == 0, rcNoManager == 0) << name;
        EXPECT_EQ(MStreamTell(s), 0);
    }
    struct Name {
        const char* name;
        uint32_t type;
    };
    // The extension has to match as a whole: "jpeg2" is not "jpeg". A name that is nothing but an
    // extension gives 0, as does a trailing dot.
    const Name names[] = {{"a.JPEG", 2}, {"b.tiff", 1024}, {".jpg", 0},     {"x.", 0},  {"y.jpeg2", 0},
                          {"c.Svgz", 256}, {"d.icon", 2048}, {"dir.x/file", 0}, {"q", 0}, {"e.wbmp", 32}};
    for (const Name& n : names) EXPECT_EQ(MdUtilsGetFileType(n.name), n.type) << n.name;
    EXPECT_EQ(MdUtilsGetFileType(nullptr), 0u);
}

TEST(FileType, ExifThumbnail) {
    MemStream s(Fixture("codec/exif.jpg"));
    uint32_t type = 0, size[2] = {0, 0}, kind = 0, bits = 0;
    ASSERT_EQ(MdUtilsGetThumbImgInfoEx(s, &type, size, &kind, &bits), 0u);
    EXPECT_EQ(type, 2u);
    EXPECT_EQ(size[0], 16u);
    EXPECT_EQ(size[1], 12u);
    EXPECT_EQ(kind, 4u);
    MemStream png(Fixture("codec/tiny.png"));
    // The type is written although the call refuses: it changes from 2 to 8.
    EXPECT_EQ(MdUtilsGetThumbImgInfoEx(png, &type, size, &kind, &bits), 2u);
    EXPECT_EQ(type, 8u);
    // No thumbnail in a plain JPEG.
    MemStream plain(Fixture("jpeg/base420.jpg"));
    EXPECT_EQ(MdUtilsGetThumbImgInfoEx(plain, &type, size, &kind, &bits), 2u);
    // The byte readers.
    MemStream b(Bytes({0x12, 0x34, 0x56}));
    // The first read takes 0x12 and 0x34, high byte first; the second finds one byte left and
    // returns 4102, the code the truncated files give.
    EXPECT_EQ(MdUtilsReadBE16(b), 0x1234u);
    EXPECT_EQ(MdUtilsReadBE16(b), 4102u);
    const uint8_t le[2] = {0x34, 0x12};
    EXPECT_EQ(MdUtilsGetLE16(le), 0x1234u);
}

}  // namespace
