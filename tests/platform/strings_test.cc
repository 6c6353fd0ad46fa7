/*
 * Checks the text helpers: conversions between UTF-8, wide units and plain bytes, then
 * wide-string, case and narrow-string functions. The conversions differ in whether the returned
 * count includes the terminator and in what a full buffer does, so the tests pin return value and
 * written content together. Output buffers are mostly filled with a marker first, which shows
 * where writing stopped. Some sources sit in exactly sized heap blocks, so reading too far is
 * detectable under AddressSanitizer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

// Adds the terminator that the functions under test look for. A pointer into a temporary result
// lasts until the end of the full statement.
std::vector<MWChar> W(const std::u16string& s) {
    std::vector<MWChar> w(s.begin(), s.end());
    w.push_back(0);
    return w;
}

// Bytes in a heap block of exactly their own size, so that a read past them is seen by
// AddressSanitizer.
struct Exact {
    // Adds no terminator of its own; a case that needs one carries it inside the string.
    explicit Exact(const std::string& bytes) : p(new char[bytes.size()]) {
        std::memcpy(p, bytes.data(), bytes.size());
    }
    ~Exact() { delete[] p; }
    char* p;
};

// Success returns the units without the terminator, 0 also means too little room, and -1 means a
// malformed or four-byte sequence. Without a destination the text is only measured.
TEST(Utf8ToUnicode, Cases) {
    struct Case {
        std::string src;  // with its terminator
        // Counts the terminator too: "A" and e-acute need 3 units, so 2 gives 0.
        int32_t capacity;
        bool withDest;
        int32_t want;
        std::u16string units;  // written, terminator included when the call succeeds
    } cases[] = {
        {std::string("A\xC3\xA9\0", 4), 8, true, 2, std::u16string(u"A\u00E9") + u'\0'},
        {std::string("A\xC3\xA9\0", 4), 2, true, 0, u""},
        {std::string("A\xC3\xA9\0", 4), 0, false, 2, u""},
        {std::string("\xE2\x82\xAC!\0", 5), 3, true, 2, std::u16string(u"\u20AC!") + u'\0'},
        {std::string("\xE2\x82\xAC!\0", 5), 2, true, 0, u""},  // no room for the terminator
        {std::string("\xF0\x9F\x98\x80\0", 5), 8, true, -1, u""},
        {std::string("\x80\0", 2), 8, true, -1, u""},
        {std::string("\0", 1), 8, true, 0, std::u16string(1, u'\0')},
        {std::string("ab\0", 3), 1, true, 0, u""},
        // A sequence cut short by the terminator is invalid; nothing past it is read.
        {std::string("A\xC3\0", 3), 8, true, -1, u""},
        {std::string("\xE2\x82\0", 3), 8, true, -1, u""},
        {std::string("\xE2\x82\0", 3), 0, false, -1, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case of " << c.src.size() << " bytes, capacity " << c.capacity);
        Exact src(c.src);
        // Sixteen units exceed the largest capacity of 8, so the marker just behind the capacity
        // can be examined.
        std::vector<MWChar> out(16, 0xFFFF);
        EXPECT_EQ(MUTF8ToUnicode(src.p, c.withDest ? out.data() : nullptr, c.capacity), c.want);
        for (size_t i = 0; i < c.units.size(); i++) EXPECT_EQ(out[i], c.units[i]) << i;
        if (c.withDest) {
            EXPECT_EQ(out[static_cast<size_t>(c.capacity)], 0xFFFF);  // never past the capacity
        }
    }
}

// Each unit is converted on its own. D83D becomes ED A0 BD and DE00 becomes ED B8 80, so a
// surrogate pair takes 6 bytes rather than 4.
TEST(UnicodeToUtf8, Cases) {
    struct Case {
        std::u16string src;
        uint32_t capacity;
        bool withDest;
        uint32_t want;
        std::string bytes;
    } cases[] = {
        {u"\u20AC", 8, true, 3, std::string("\xE2\x82\xAC\0", 4)},
        {u"\u20AC", 3, true, 0, "\xE2\x82\xAC"},  // reaching the capacity: 0, bytes stay
        {u"\u20AC", 2, true, 0, ""},
        {u"\u20AC", 0, false, 3, ""},
        {u"A\u00E9", 8, true, 3, std::string("A\xC3\xA9\0", 4)},
        {u"", 4, true, 0, std::string(1, '\0')},
        {u"\xD83D\xDE00", 15, true, 6, "\xED\xA0\xBD\xED\xB8\x80"},  // units, not pairs
    };
    for (const Case& c : cases) {
        std::vector<MWChar> src = W(c.src);
        std::vector<char> out(16, '\x7F');
        EXPECT_EQ(MUnicodeToUTF8(src.data(), c.withDest ? out.data() : nullptr, c.capacity), c.want);
        // Compares as many bytes as the case lists; an empty list makes no claim about the buffer.
        EXPECT_EQ(std::string(out.data(), c.bytes.size()), c.bytes);
        if (c.withDest) {
            // The largest capacity is 15, so this index stays inside the 16 bytes.
            EXPECT_EQ(out[c.capacity], '\x7F');
        }
    }
}

TEST(CountedConversions, MultiByteAndWide) {
    // Wide to multi-byte: a zero unit inside the count becomes C0 80.
    const MWChar units[] = {0x41, 0, 0x42, 0x20AC};
    char out[16];
    std::memset(out, 0x7F, sizeof out);
    // The count is 1 + 2 + 1 = 4 and leaves out the terminator, which is still written as the
    // fifth byte.
    EXPECT_EQ(MWideCharToMultiByte(0, units, 3, out, 16), 4);
    // The literal is split because B is a hex digit and would otherwise be read as part of the
    // escape before it.
    EXPECT_EQ(std::string(out, 5), std::string("A\xC0\x80" "B\0", 5));
    EXPECT_EQ(MWideCharToMultiByte(0, units, 4, out, 6), 4);  // the euro sign and its terminator do not fit
    // Four bytes, three for the euro sign and one for the terminator fill the 8 exactly.
    EXPECT_EQ(MWideCharToMultiByte(0, units, 4, out, 8), 7);
    EXPECT_EQ(MWideCharToMultiByte(0, units, 0, out, 8), 0);
    EXPECT_EQ(MWideCharToMultiByte(0, nullptr, 3, out, 8), 0);
    EXPECT_EQ(MWideCharToMultiByte(0, units, 3, out, 0), 0);

    // Multi-byte to wide: lead bytes choose the length by bit 5; no terminator written.
    MWChar w[8];
    const std::string bytes = "a\xC3\xA9\xE2\x82\xAC\xA1\x81\x81";
    // The nine bytes split into 1 + 2 + 3 + 3. A1 has bit 5 set, so it leads three bytes although
    // it is no valid UTF-8 lead.
    EXPECT_EQ(MMultiByteToWideChar(0, bytes.data(), static_cast<int32_t>(bytes.size()), w, 8), 4);
    EXPECT_EQ(w[0], 'a');
    EXPECT_EQ(w[1], 0xE9);
    EXPECT_EQ(w[2], 0x20AC);
    // Works out as 0x1000 + 0x40 + 1 = 0x1041.
    EXPECT_EQ(w[3], ((0xA1 & 0x0F) << 12) | (1 << 6) | 1);
    EXPECT_EQ(MMultiByteToWideChar(0, bytes.data(), 3, w, 1), 1);  // the capacity stops it
    // A sequence cut by the count ends the text instead of reading past it.
    Exact cut("a\xE2\x82");
    EXPECT_EQ(MMultiByteToWideChar(0, cut.p, 3, w, 8), 1);
    EXPECT_EQ(MMultiByteToWideChar(0, cut.p, 0, w, 8), 0);
    EXPECT_EQ(MMultiByteToWideChar(0, nullptr, 3, w, 8), 0);
}

// These counts include the terminator. A short buffer receives a cut but terminated text: capacity
// 2 keeps "a" and a zero.
TEST(PlainConversions, WidenAndNarrow) {
    MWChar w[10];
    std::memset(w, 0xFF, sizeof w);
    EXPECT_EQ(MCharToWChar("abc", w, 2), 2u);
    EXPECT_EQ(w[0], 'a');
    EXPECT_EQ(w[1], 0);
    EXPECT_EQ(MCharToWChar("abc", w, 10), 4u);
    EXPECT_EQ(w[3], 0);
    std::memset(w, 0xFF, sizeof w);
    // Capacity 0 still answers 1, yet the marker shows that nothing was written.
    EXPECT_EQ(MCharToWChar("abc", w, 0), 1u);
    EXPECT_EQ(w[0], 0xFFFF);
    EXPECT_EQ(MCharToWChar("abc", w, 1), 1u);
    EXPECT_EQ(w[0], 0);
    EXPECT_EQ(MCharToWChar("\xE9", w, 4), 2u);
    EXPECT_EQ(w[0], 0xE9);  // zero-extended

    char n[10];
    std::vector<MWChar> src = W(u"\u20ACx");
    EXPECT_EQ(MWCharToChar(src.data(), n, 10), 3u);
    // The cast is needed where char is signed, since the byte would then compare as negative.
    EXPECT_EQ(static_cast<uint8_t>(n[0]), 0xAC);  // the low byte
    EXPECT_EQ(n[1], 'x');
    EXPECT_EQ(MWCharToChar(src.data(), n, 2), 2u);
    EXPECT_EQ(n[1], 0);
}

TEST(WideStrings, LengthCopyAppendSearch) {
    std::vector<MWChar> abcabc = W(u"abcabc"), ca = W(u"ca"), ab = W(u"ab"), abc = W(u"abc"), empty = W(u"");
    EXPECT_EQ(MWCsLen(abcabc.data()), 6u);
    EXPECT_EQ(MWCsLen(nullptr), 0u);
    EXPECT_EQ(MWCsStr(abcabc.data(), ca.data()), abcabc.data() + 2);
    EXPECT_EQ(MWCsStr(ab.data(), abc.data()), nullptr);
    // An empty search text matches at the very start.
    EXPECT_EQ(MWCsStr(abcabc.data(), empty.data()), abcabc.data());
    EXPECT_EQ(MWCsStr(abcabc.data(), W(u"cb").data()), nullptr);

    MWChar buf[16];
    EXPECT_EQ(MWCsCpy(buf, ab.data()), buf);
    EXPECT_EQ(MWCsCat(buf, ca.data()), buf);
    EXPECT_EQ(std::u16string(buf, buf + MWCsLen(buf)), u"abca");
    EXPECT_EQ(MWCsCpy(buf, buf), buf);
    EXPECT_EQ(MWCsCpy(nullptr, ab.data()), nullptr);
    // A null source gives null, not the destination.
    EXPECT_EQ(MWCsCat(buf, nullptr), nullptr);
}

TEST(CaseConversion, AsciiLettersOnly) {
    char s[] = "aZ09_\xE9\xC9m";
    EXPECT_EQ(MSCsMakeUpper(s), 0);
    EXPECT_STREQ(s, "AZ09_\xE9\xC9M");
    EXPECT_EQ(MSCsMakeLower(s), 0);
    EXPECT_STREQ(s, "az09_\xE9\xC9m");
    // The last four characters border the letter ranges: [ follows Z, ` precedes a, { follows z
    // and @ precedes A. A range test off by one would change them.
    std::vector<MWChar> w = W(u"aZ\u00E9\u00C9[`{@");
    EXPECT_EQ(MWCsMakeUpper(w.data()), 0);
    EXPECT_EQ(std::u16string(w.begin(), w.end() - 1), u"AZ\u00E9\u00C9[`{@");
    EXPECT_EQ(MWCsMakeLower(w.data()), 0);
    EXPECT_EQ(std::u16string(w.begin(), w.end() - 1), u"az\u00E9\u00C9[`{@");
    EXPECT_EQ(MSCsMakeLower(nullptr), 2);
    EXPECT_EQ(MWCsMakeUpper(nullptr), 2);
}

TEST(NarrowStrings, PlatformWrappers) {
    char buf[64];
    EXPECT_EQ(MSSprintf(buf, "%d-%s", 42, "x"), 4);
    EXPECT_STREQ(buf, "42-x");
    EXPECT_EQ(MSCsLen(buf), 4u);
    EXPECT_STREQ(MSCsCat(MSCsCpy(buf, "ab"), "cd"), "abcd");
    EXPECT_EQ(MSCsICmp("AbC", "aBc"), 0);
    // The texts differ at the fourth character, just beyond the count.
    EXPECT_EQ(MSCsNICmp("AbCx", "aBcy", 3), 0);
    EXPECT_LT(MSCsCmp("a", "b"), 0);
    EXPECT_EQ(MSCsNCmp("abx", "aby", 2), 0);
    const char* path = "dir/a.b.jpg";
    EXPECT_EQ(MSCsRChr(path, '.'), path + 7);
    EXPECT_EQ(MSCsChr(path, '.'), path + 5);
    EXPECT_EQ(MSCsStr(path, "b.j"), path + 6);
    char* end = nullptr;
    // Parsing stops at the space, and end is left pointing to it.
    EXPECT_EQ(MSCsToUL("ff zz", &end, 16), 255ul);
    EXPECT_STREQ(end, " zz");
    EXPECT_EQ(MStoi("-12"), -12);
    EXPECT_EQ(MStol("123456"), 123456l);
    // Too large for 32 bits, so a narrower result would show.
    EXPECT_EQ(MStoi64("9000000000"), 9000000000ll);
    // The count of 4 includes the terminator; copying 3 would leave the old d in place and give
    // "xyzd".
    EXPECT_STREQ(MSCsNCpy(buf, "xyz", 4), "xyz");
}

}  // namespace
