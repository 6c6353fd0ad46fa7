// Against the reference tool: every field it can write, written by it (both byte orders)
// and read by us; set and written by us and read by it; read, written and read again by
// us unchanged. Our output must validate cleanly and decode without complaint.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "exif/exif.h"
#include "exif/exif_fixture.h"
#include "exif/mini_json.h"
#include "support/support.h"

using namespace tz_exif_test;

namespace {

// Shutter and Aperture are APEX values that the tool reports converted (seconds and an
// F-number) even with -n; the rows give the converted form.
enum class K { Text, U16, U32, Rat, SRat, Shutter, Aperture, Ver, List4, Byte, Fixed, Iso, Comment, Ref, Gps3, Short2 };

struct Row {
    const char* tag;    // group and name as the tool reports them
    uint32_t id;        // our field id
    K kind;
    const char* value;  // the tool's numeric (-n) form
};

// The fields the tool can write, by the record's slots.
const Row kRows[] = {
    {"IFD0:ImageWidth", 0x0100, K::U16, "640"},
    {"IFD0:ImageHeight", 0x0101, K::U16, "480"},
    {"IFD0:ImageDescription", 0x010E, K::Text, "A group of five"},
    {"IFD0:Make", 0x010F, K::Text, "Camco"},
    {"IFD0:Model", 0x0110, K::Text, "Model Z10"},
    {"IFD0:Orientation", 0x0112, K::U16, "6"},
    {"IFD0:XResolution", 0x011A, K::Rat, "300"},
    {"IFD0:YResolution", 0x011B, K::Rat, "150.5"},
    {"IFD0:ResolutionUnit", 0x0128, K::U32, "3"},
    {"IFD0:Software", 0x0131, K::Text, "Tazendo 1.0"},
    {"IFD0:ModifyDate", 0x0132, K::Fixed, "2024:05:06 07:08:09"},
    {"IFD0:YCbCrPositioning", 0x0213, K::U16, "2"},
    {"IFD0:Copyright", 0x8298, K::Text, "(c) Nobody"},
    {"ExifIFD:ExposureTime", 0x829A, K::Rat, "0.004"},
    {"ExifIFD:FNumber", 0x829D, K::Rat, "2.8"},
    {"ExifIFD:ExposureProgram", 0x8822, K::U16, "2"},
    {"ExifIFD:ISO", 0x8827, K::Iso, "100 200"},
    {"ExifIFD:ExifVersion", 0x9000, K::Ver, "0220"},
    {"ExifIFD:DateTimeOriginal", 0x9003, K::Fixed, "2024:05:06 07:08:01"},
    {"ExifIFD:CreateDate", 0x9004, K::Fixed, "2024:05:06 07:08:02"},
    {"ExifIFD:ComponentsConfiguration", 0x9101, K::List4, "1 2 3 0"},
    {"ExifIFD:CompressedBitsPerPixel", 0x9102, K::Rat, "4"},
    {"ExifIFD:ShutterSpeedValue", 0x9201, K::Shutter, "0.004"},
    {"ExifIFD:ApertureValue", 0x9202, K::Aperture, "2.8"},
    {"ExifIFD:BrightnessValue", 0x9203, K::SRat, "-1.25"},
    {"ExifIFD:ExposureCompensation", 0x9204, K::SRat, "-0.5"},
    {"ExifIFD:MaxApertureValue", 0x9205, K::Aperture, "2.5"},
    {"ExifIFD:SubjectDistance", 0x9206, K::Rat, "3.25"},
    {"ExifIFD:MeteringMode", 0x9207, K::U32, "5"},
    {"ExifIFD:LightSource", 0x9208, K::U16, "1"},
    {"ExifIFD:Flash", 0x9209, K::U16, "16"},
    {"ExifIFD:FocalLength", 0x920A, K::Rat, "4.5"},
    {"ExifIFD:UserComment", 0x9286, K::Comment, "hello world"},
    {"ExifIFD:FlashpixVersion", 0xA000, K::Ver, "0100"},
    {"ExifIFD:ColorSpace", 0xA001, K::U16, "1"},
    {"ExifIFD:ExifImageWidth", 0xA002, K::U16, "64"},
    {"ExifIFD:ExifImageHeight", 0xA003, K::U16, "48"},
    {"ExifIFD:FlashEnergy", 0xA20B, K::Rat, "1.5"},
    {"ExifIFD:SubjectLocation", 0xA214, K::Short2, "10 20"},
    {"ExifIFD:ExposureIndex", 0xA215, K::Rat, "100"},
    {"ExifIFD:SensingMethod", 0xA217, K::U16, "2"},
    {"ExifIFD:FileSource", 0xA300, K::Byte, "3"},
    {"ExifIFD:SceneType", 0xA301, K::Byte, "1"},
    {"ExifIFD:ExposureMode", 0xA402, K::U16, "1"},
    {"ExifIFD:WhiteBalance", 0xA403, K::U16, "1"},
    {"ExifIFD:CustomRendered", 0xA401, K::U16, "1"},
    {"ExifIFD:DigitalZoomRatio", 0xA404, K::Rat, "1.5"},
    {"ExifIFD:FocalLengthIn35mmFormat", 0xA405, K::U16, "28"},
    {"ExifIFD:SceneCaptureType", 0xA406, K::U16, "2"},
    {"ExifIFD:GainControl", 0xA407, K::U16, "1"},
    {"ExifIFD:Contrast", 0xA408, K::U16, "1"},
    {"ExifIFD:Saturation", 0xA409, K::U16, "2"},
    {"ExifIFD:Sharpness", 0xA40A, K::U16, "1"},
    {"ExifIFD:ImageUniqueID", 0xA420, K::Fixed, "0123456789abcdef0123456789abcdef"},
    {"GPS:GPSVersionID", 0x0000, K::List4, "2 2 0 0"},
    {"GPS:GPSLatitudeRef", 0x0001, K::Ref, "N"},
    {"GPS:GPSLatitude", 0x0002, K::Gps3, "35.5"},
    {"GPS:GPSLongitudeRef", 0x0003, K::Ref, "E"},
    {"GPS:GPSLongitude", 0x0004, K::Gps3, "139.75"},
    {"GPS:GPSAltitudeRef", 0x0005, K::Byte, "1"},
    {"GPS:GPSAltitude", 0x0006, K::Rat, "12.5"},
    {"GPS:GPSAreaInformation", 0x001C, K::Comment, "Tokyo"},
    {"InteropIFD:InteropIndex", MEXIF_ID_INTEROP_INDEX, K::Text, "R98"},
    {"InteropIFD:InteropVersion", MEXIF_ID_INTEROP_VERSION, K::Ver, "0100"},
};

std::string Num(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.6g", v);
    return b;
}

std::string Nums(const std::string& list) {
    std::istringstream in(list);
    std::string out, w;
    while (in >> w) out += (out.empty() ? "" : " ") + Num(std::strtod(w.c_str(), nullptr));
    return out;
}

// Equal texts, or equal lists of numbers within a relative 1e-5 (the tool rounds).
bool Same(const std::string& a, const std::string& b) {
    if (a == b) return true;
    std::istringstream x(a), y(b);
    std::string u, v;
    bool any = false;
    while (x >> u) {
        if (!(y >> v)) return false;
        char* e1 = nullptr;
        char* e2 = nullptr;
        const double p = std::strtod(u.c_str(), &e1), q = std::strtod(v.c_str(), &e2);
        if (*e1 || *e2 || std::fabs(p - q) > 1e-5 * std::max(1.0, std::fabs(q))) return false;
        any = true;
    }
    return any && !(y >> v);
}

#define EXPECT_SAME(a, b) EXPECT_PRED2(Same, a, b)

bool Numeric(K k) { return k != K::Text && k != K::Comment && k != K::Fixed && k != K::Ver && k != K::Ref; }

// Our reading of a field, normalised like the tool's; "<absent>" when absent.
std::string Ours(ExifInfo* info, const Row& r) {
    int32_t size = 0;
    if (MeGetExifFieldData(info, r.id, nullptr, &size) != 0) return "<absent>";
    std::vector<uint8_t> b(size > 0 ? size : 1, 0);
    if (size > 0 && MeGetExifFieldData(info, r.id, b.data(), &size) != 0) return "<error>";
    auto u16 = [&](size_t i) { uint16_t v; std::memcpy(&v, &b[2 * i], 2); return v; };
    auto u32 = [&](size_t i) { uint32_t v; std::memcpy(&v, &b[4 * i], 4); return v; };
    auto s32 = [&](size_t i) { int32_t v; std::memcpy(&v, &b[4 * i], 4); return v; };
    switch (r.kind) {
        case K::Text: case K::Comment: case K::Fixed: return std::string(reinterpret_cast<char*>(b.data()));
        case K::U16: return Num(u16(0));
        case K::U32: return Num(u32(0));
        case K::Rat: return Num(static_cast<double>(u32(0)) / u32(1));
        case K::SRat: return Num(static_cast<double>(s32(0)) / s32(1));
        case K::Shutter: return Num(std::pow(2.0, -static_cast<double>(s32(0)) / s32(1)));
        case K::Aperture: return Num(std::pow(2.0, static_cast<double>(u32(0)) / u32(1) / 2));
        case K::Ver: return std::string(b.begin(), b.begin() + 4);
        case K::List4: return Num(b[0]) + " " + Num(b[1]) + " " + Num(b[2]) + " " + Num(b[3]);
        case K::Byte: return Num(b[0]);
        case K::Ref: return std::string(1, static_cast<char>(b[0]));
        case K::Iso: {
            std::string out;
            for (int i = 0; i < size / 2; ++i) out += (i ? " " : "") + Num(u16(i));
            return out;
        }
        case K::Short2: return Num(u16(0)) + " " + Num(u16(1));
        case K::Gps3:
            return Num(static_cast<double>(u32(0)) / u32(1) + static_cast<double>(u32(2)) / u32(3) / 60 +
                       static_cast<double>(u32(4)) / u32(5) / 3600);
    }
    return "<kind>";
}

std::string Tool(const Json& doc, const Row& r) {
    const Json* t = doc.Get(r.tag);
    if (!t) return "<absent>";
    const Json* v = t->Get("val");
    if (!v) return "<no val>";
    if (v->kind == Json::Number) return Numeric(r.kind) ? Num(v->number) : v->text;
    return Numeric(r.kind) ? Nums(v->text) : v->text;
}

void SetOurs(ExifInfo* info, const Row& r) {
    const std::string v = r.value;
    std::vector<uint8_t> b;
    auto put16 = [&](uint32_t x) { b.push_back(x & 0xFF); b.push_back((x >> 8) & 0xFF); };
    auto put32 = [&](uint32_t x) { put16(x & 0xFFFF); put16(x >> 16); };
    std::istringstream in(v);
    double d = std::strtod(v.c_str(), nullptr);
    switch (r.kind) {
        case K::Text: case K::Comment: b.assign(v.begin(), v.end()); b.push_back(0); break;
        case K::Fixed: b.assign(v.begin(), v.end()); b.resize(v.size() == 32 ? 33 : 20, 0); break;
        case K::U16: put16(static_cast<uint32_t>(d)); break;
        case K::U32: put32(static_cast<uint32_t>(d)); break;
        case K::Shutter: d = -std::log2(d); goto rational;
        case K::Aperture: d = 2 * std::log2(d); goto rational;
        case K::Rat: case K::SRat:
        rational:
            put32(static_cast<uint32_t>(static_cast<int32_t>(std::lround(d * 100000)))); put32(100000);
            break;
        case K::Ver: b.assign(v.begin(), v.end()); break;
        case K::List4: case K::Iso: case K::Short2: {
            int x;
            while (in >> x) {
                if (r.kind == K::List4) b.push_back(static_cast<uint8_t>(x));
                else put16(static_cast<uint32_t>(x));
            }
            break;
        }
        case K::Byte: b.push_back(static_cast<uint8_t>(d)); break;
        case K::Ref: b.push_back(static_cast<uint8_t>(v[0])); break;
        case K::Gps3: {
            const uint32_t deg = static_cast<uint32_t>(d), min = static_cast<uint32_t>((d - deg) * 60);
            const double sec = ((d - deg) * 60 - min) * 60;
            put32(deg); put32(1); put32(min); put32(1); put32(static_cast<uint32_t>(std::lround(sec * 100))); put32(100);
            break;
        }
    }
    ASSERT_EQ(0, MeSetExifFieldData(info, r.id, b.data(), static_cast<int32_t>(b.size()))) << r.tag;
}

class ExifPeer : public ::testing::Test {
protected:
    void SetUp() override {
        TZ_REQUIRE_PEERS("exiftool", "djpeg");
        dir_ = tz_test::TempDir();
    }
    Json ToolRead(const std::string& path) {
        std::string out;
        EXPECT_EQ(0, tz_test::RunCommand("exiftool -j -n -G1 -D " + tz_test::ShellQuote(path), &out));
        Json doc;
        EXPECT_TRUE(Json::Parse(out, &doc)) << out;
        return doc.kind == Json::Array && !doc.items.empty() ? doc.items[0] : Json();
    }
    // The tool writes every row, the two fields we never read, and a thumbnail.
    std::string ToolWrite(const char* order, const std::string& extra = "", uint32_t skip = 0xFFFFFFFFu) {
        const std::string path = dir_ + "/tool_" + order + ".jpg", args = dir_ + "/args.txt";
        EXPECT_TRUE(tz_test::WriteFile(path, NoAppJpeg()));
        std::string a = std::string("-ExifByteOrder=") + order + "\n";
        for (const Row& r : kRows)
            if (r.id != skip) a += std::string("-") + r.tag + (Numeric(r.kind) ? "#=" : "=") + r.value + "\n";
        a += "-ExifIFD:RelatedSoundFile=SND00001.WAV\n-ExifIFD:SpectralSensitivity=visible\n";
        a += "-ThumbnailImage<=" + tz_test::DataPath("exif/thumb.jpg") + "\n" + extra;
        EXPECT_TRUE(tz_test::WriteFile(args, a));
        std::string out;
        EXPECT_EQ(0, tz_test::RunCommand("exiftool -q -overwrite_original -@ " + tz_test::ShellQuote(args) + " " +
                                             tz_test::ShellQuote(path), &out, true)) << out;
        return path;
    }
    std::string dir_;
};

TEST_F(ExifPeer, ToolWritesWeRead) {
    for (const char* order : {"II", "MM"}) {
        SCOPED_TRACE(order);
        const std::string path = ToolWrite(order);
        const Json doc = ToolRead(path);
        ASSERT_EQ(order, Tool(doc, {"File:ExifByteOrder", 0, K::Text, ""}));
        MStream* s = MStreamOpenFromFileS(path.c_str(), 1);
        ASSERT_NE(nullptr, s);
        ExifInfo* info = nullptr;
        ASSERT_EQ(0, MeGetExifInfo(s, &info, 1));
        for (const Row& r : kRows) EXPECT_SAME(Tool(doc, r), Ours(info, r)) << r.tag;
        // Never read: present in the file, absent for us.
        EXPECT_EQ("SND00001.WAV", Tool(doc, {"ExifIFD:RelatedSoundFile", 0, K::Text, ""}));
        EXPECT_EQ("visible", Tool(doc, {"ExifIFD:SpectralSensitivity", 0, K::Text, ""}));
        EXPECT_EQ("<absent>", Ours(info, {"", 0xA004, K::Text, ""}));
        EXPECT_EQ("<absent>", Ours(info, {"", 0x8824, K::Text, ""}));
        // The pointer slots, checked by structure: the thumbnail they give is the file's.
        EXPECT_NE(0u, info->ExifIFDPointer);
        EXPECT_NE(0u, info->GPSInfoIFDPointer);
        EXPECT_NE(0u, info->InteroperabilityIFDPointer);
        // The tool counts from the file's start: SOI and the APP1 header come before.
        EXPECT_EQ(Tool(doc, {"IFD1:ThumbnailOffset", 0, K::U32, ""}), Num(info->JPEGInterchangeFormat + 12.0));
        EXPECT_EQ(ThumbJpeg().size(), info->JPEGInterchangeFormatLength);
        uint8_t* thumb = nullptr;
        int32_t size = 0;
        ASSERT_EQ(0, MeGetThumbnailData(s, &thumb, &size));
        EXPECT_EQ(ThumbJpeg(), Bytes(thumb, thumb + size));
        MeFreeThumbnailData(thumb);

        // Read, written and read again by us: unchanged.
        uint8_t* block = nullptr;
        ASSERT_EQ(0, MeMakeExifData(info, 0, &block, &size));
        MStream* m = OpenMemory(JpegWith(Bytes(block, block + size)));
        ExifInfo* again = nullptr;
        ASSERT_EQ(0, MeGetExifInfo(m, &again, 1));
        for (const Row& r : kRows) EXPECT_EQ(Ours(info, r), Ours(again, r)) << r.tag;
        MeFreeExifInfo(again);
        MStreamClose(m);
        MeFreeExifData(block);
        MeFreeExifInfo(info);
        MStreamClose(s);
    }
}

TEST_F(ExifPeer, InteroperabilityIndexLongerThanFourBytesIsLost) {
    const Row index = {"InteropIFD:InteropIndex", MEXIF_ID_INTEROP_INDEX, K::Text, ""};
    const std::string path = ToolWrite("II", "-InteropIFD:InteropIndex#=THM-LONG\n", index.id);
    EXPECT_EQ("THM-LONG", Tool(ToolRead(path), index));
    MStream* s = MStreamOpenFromFileS(path.c_str(), 1);
    ExifInfo* info = nullptr;
    ASSERT_EQ(0, MeGetExifInfo(s, &info, 1));
    // Nine bytes with the zero are read as a comment of code "THM-LONG": nothing is left.
    EXPECT_EQ("", Ours(info, index));
    MeFreeExifInfo(info);
    MStreamClose(s);
}

// What the tool reports on our output besides nothing, with the reason for each.
const std::vector<std::string> kAllowedWarnings = {
    // IFD0 ImageWidth/ImageHeight: the row sets them to cover the fields; the writer
    // writes them only when the record holds them.
    "IFD0 tag 0x0100 ImageWidth is not allowed in JPEG",
    "IFD0 tag 0x0101 ImageHeight is not allowed in JPEG",
    // IFD1 ImageWidth/ImageLength of the thumbnail, which this format writes.
    "IFD1 tag 0x0100 ImageWidth is not allowed in JPEG",
    "IFD1 tag 0x0101 ImageHeight is not allowed in JPEG",
    // A fresh record's ExifVersion is 0210, and the fields of EXIF 2.2 (0xA401 to 0xA420)
    // are written under it when the caller sets them without setting the version.
    "requires ExifVersion 0220 or higher",
    // A record made from nothing holds only what its caller set: the writer invents no
    // resolution or chroma positioning (a camera file's record brings them along).
    "Missing required JPEG IFD0 tag 0x011a XResolution",
    "Missing required JPEG IFD0 tag 0x011b YResolution",
    "Missing required JPEG IFD0 tag 0x0128 ResolutionUnit",
    "Missing required JPEG IFD0 tag 0x0213 YCbCrPositioning",
};

// Builds our block from the handle and inserts it into the base picture, in a file.
std::string SaveThroughHandle(MEXIF_HANDLE* h, const std::string& path) {
    uint8_t* block = nullptr;
    int32_t size = 0;
    EXPECT_EQ(0, MExif_LockExifData(h, &block, &size));
    MStream* s = OpenMemory(BaseJpeg());
    EXPECT_EQ(0, MExif_AddExifToJpegFile(s, block, size));
    EXPECT_TRUE(tz_test::WriteFile(path, StreamBytes(s)));
    MStreamClose(s);
    MExif_UnLockExifData(h);
    return path;
}

bool DecodesCleanly(const std::string& path) {
    std::string err;
    const int rc = tz_test::RunCommand("djpeg " + tz_test::ShellQuote(path) + " 2>&1 >/dev/null", &err);
    return rc == 0 && err.empty();
}

TEST_F(ExifPeer, WeWriteToolReads) {
    MEXIF_HANDLE* h = nullptr;
    ASSERT_EQ(0, MExif_Create(nullptr, &h));
    ASSERT_EQ(0, MExif_InitBlank(h));
    for (const Row& r : kRows) SetOurs(h->info, r);
    // Never written.
    ASSERT_EQ(0, MExif_SetFieldData(h, 0xA004, "SND00001.WAV", 13));
    ASSERT_EQ(0, MExif_SetFieldData(h, 0x8824, "visible", 8));
    ASSERT_EQ(0, MExif_SetFieldData(h, 0xA20C, "sfr", 4));
    const Bytes thumb = ThumbJpeg();
    ASSERT_EQ(0, MExif_SetFieldData(h, MEXIF_ID_THUMB_JPEG, thumb.data(), static_cast<int32_t>(thumb.size())));
    const std::string path = SaveThroughHandle(h, dir_ + "/ours.jpg");
    MExif_Destroy(h);

    const Json doc = ToolRead(path);
    for (const Row& r : kRows) {
        std::string want = r.value;
        if (Numeric(r.kind)) want = Nums(want);
        if (r.id == 0xA002) want = "64";  // the size of the picture it went into
        if (r.id == 0xA003) want = "48";
        EXPECT_SAME(want, Tool(doc, r)) << r.tag;
    }
    for (const char* tag : {"ExifIFD:RelatedSoundFile", "ExifIFD:SpectralSensitivity", "ExifIFD:SpatialFrequencyResponse"})
        EXPECT_EQ(nullptr, doc.Get(tag)) << tag;
    EXPECT_EQ(Num(static_cast<double>(thumb.size())), Tool(doc, {"IFD1:ThumbnailLength", 0, K::U32, ""}));
    EXPECT_EQ("32", Tool(doc, {"IFD1:ImageWidth", 0, K::U32, ""}));
    EXPECT_EQ(std::vector<std::string>(), tz_test::UnexpectedExiftoolWarnings(path, kAllowedWarnings));
    EXPECT_TRUE(DecodesCleanly(path));
    const std::string tpath = dir_ + "/thumb_out.jpg";
    EXPECT_EQ(0, tz_test::RunCommand("exiftool -b -ThumbnailImage " + tz_test::ShellQuote(path) + " > " + tz_test::ShellQuote(tpath)));
    EXPECT_EQ(thumb, tz_test::ReadFile(tpath));
}

// Camera files as phones write them, made by the tool, opened through the handle and saved:
// the tool reads back the camera's fields, a short unique id whole, and the components of
// a fresh record where the camera wrote none.
TEST_F(ExifPeer, CameraFilesKeepTheirFieldsThroughASave) {
    struct Case {
        const char* name;
        const char* order;
        std::string id;          // as the camera wrote it, without the zero
        const char* components;  // the tool's arguments for the field
        const char* before;      // what the tool reads in the camera's file
        const char* after;       // and in ours
    };
    const std::string id23 = "A1B2C3D4E5F6A7B8C9D0E1F";  // 24 bytes with the zero
    const Case cases[] = {
        {"no components, 24-byte id", "II", id23, "-ExifIFD:ComponentsConfiguration=", "<absent>", "1 2 3 0"},
        {"no components, 24-byte id, big-endian", "MM", id23, "-ExifIFD:ComponentsConfiguration=", "<absent>",
         "1 2 3 0"},
        {"2-byte id", "II", "x", "", "1 2 3 0", "1 2 3 0"},
        {"33-byte id, the camera's components", "MM", "0123456789abcdef0123456789abcdef",
         "-ExifIFD:ComponentsConfiguration#=4 5 6 0", "4 5 6 0", "4 5 6 0"},
    };
    const Row idRow = {"ExifIFD:ImageUniqueID", 0xA420, K::Text, ""};
    const Row componentsRow = {"ExifIFD:ComponentsConfiguration", 0x9101, K::List4, ""};
    const Row kept[] = {{"IFD0:Make", 0x010F, K::Text, "Camco"},
                        {"IFD0:Model", 0x0110, K::Text, "Z 10"},
                        {"ExifIFD:DateTimeOriginal", 0x9003, K::Fixed, "2024:05:06 07:08:09"},
                        {"ExifIFD:ExposureTime", 0x829A, K::Rat, "0.004"},
                        {"ExifIFD:ISO", 0x8827, K::Iso, "200"},
                        {"ExifIFD:ExifImageWidth", 0xA002, K::U16, "64"},
                        {"ExifIFD:ExifImageHeight", 0xA003, K::U16, "48"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string camera = dir_ + "/camera.jpg", args = dir_ + "/camera.args";
        ASSERT_TRUE(tz_test::WriteFile(camera, NoAppJpeg()));
        std::string a = std::string("-ExifByteOrder=") + c.order + "\n-ExifIFD:ImageUniqueID=" + c.id + "\n";
        for (const Row& r : kept) a += std::string("-") + r.tag + (Numeric(r.kind) ? "#=" : "=") + r.value + "\n";
        if (*c.components) a += std::string(c.components) + "\n";
        ASSERT_TRUE(tz_test::WriteFile(args, a));
        std::string out;
        ASSERT_EQ(0, tz_test::RunCommand("exiftool -q -overwrite_original -@ " + tz_test::ShellQuote(args) + " " +
                                             tz_test::ShellQuote(camera), &out, true)) << out;
        const Json before = ToolRead(camera);
        ASSERT_EQ(c.id, Tool(before, idRow));
        ASSERT_EQ(c.before, Tool(before, componentsRow));

        MEXIF_HANDLE* h = nullptr;
        ASSERT_EQ(0, MExif_Create(nullptr, &h));
        MStream* s = MStreamOpenFromFileS(camera.c_str(), 1);
        ASSERT_NE(nullptr, s);
        ASSERT_EQ(0, MExif_InitFromStream(h, s));
        const std::string path = SaveThroughHandle(h, dir_ + "/saved.jpg");
        MExif_Destroy(h);
        MStreamClose(s);

        const Json after = ToolRead(path);
        EXPECT_EQ(c.id, Tool(after, idRow));
        EXPECT_EQ(c.after, Tool(after, componentsRow));
        for (const Row& r : kept) EXPECT_SAME(Tool(before, r), Tool(after, r)) << r.tag;
        EXPECT_EQ(std::vector<std::string>(), tz_test::UnexpectedExiftoolWarnings(path, kAllowedWarnings));
        EXPECT_TRUE(DecodesCleanly(path));
    }
}

// The engine's case: a fresh record with a few edits of EXIF 2.2 and a new thumbnail.
TEST_F(ExifPeer, FreshRecordValidates) {
    MEXIF_HANDLE* h = nullptr;
    ASSERT_EQ(0, MExif_Create(nullptr, &h));
    for (uint32_t id : {0xA401u, 0xA402u, 0xA403u, 0xA406u, 0xA408u}) {
        const uint16_t one = 1;
        ASSERT_EQ(0, MExif_SetFieldData(h, id, &one, 2));
    }
    ASSERT_EQ(0, MExif_SetFieldData(h, 0x0112, "\1\0", 2));
    const Bytes thumb = ThumbJpeg();
    ASSERT_EQ(0, MExif_SetFieldData(h, MEXIF_ID_THUMB_JPEG, thumb.data(), static_cast<int32_t>(thumb.size())));
    const std::string path = SaveThroughHandle(h, dir_ + "/fresh.jpg");
    MExif_Destroy(h);
    EXPECT_EQ(std::vector<std::string>(), tz_test::UnexpectedExiftoolWarnings(path, kAllowedWarnings));
    EXPECT_TRUE(DecodesCleanly(path));
    const Json doc = ToolRead(path);
    EXPECT_EQ("64", Tool(doc, {"ExifIFD:ExifImageWidth", 0, K::U16, ""}));
    EXPECT_EQ("1 2 3 0", Tool(doc, {"ExifIFD:ComponentsConfiguration", 0, K::List4, ""}));
    EXPECT_EQ(Num(static_cast<double>(thumb.size())), Tool(doc, {"IFD1:ThumbnailLength", 0, K::U32, ""}));
}

}  // namespace
