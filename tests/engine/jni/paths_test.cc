// Java's UTF-16 paths become the UTF-8 names the file system uses; what cannot name a file
// (U+0000, half a surrogate pair, more than 255 bytes) is refused with 2.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/jni/paths.h"

namespace {

struct Case {
    const char* what;
    std::u16string in;
    int32_t code;
    std::string out;
};

TEST(PathFromUtf16, ConvertsOrRefuses) {
    const std::vector<Case> cases = {
        {"ascii", u"/tmp/a.jpg", 0, "/tmp/a.jpg"},
        {"empty", u"", 0, ""},
        {"two-byte", u"/t\u00e9st", 0, "/t\xc3\xa9st"},
        {"three-byte", u"/\u65e5", 0, "/\xe6\x97\xa5"},
        {"pair joined, not two halves", u"/\U0001F600.jpg", 0, "/\xf0\x9f\x98\x80.jpg"},
        {"pair at the end", u"a\U0010FFFF", 0, "a\xf4\x8f\xbf\xbf"},
        {"U+0000 inside", std::u16string(u"/a\0b", 4), 2, ""},
        {"lone high at end", u"/a\xD83D", 2, ""},
        {"high then letter", u"/\xD83Dx", 2, ""},
        {"lone low", u"/\xDE00x", 2, ""},
        {"low then high", u"\xDE00\xD83D", 2, ""},
        {"255 bytes fit", std::u16string(255, u'a'), 0, std::string(255, 'a')},
        {"256 bytes do not", std::u16string(256, u'a'), 2, ""},
        {"254 + a two-byte character does not", std::u16string(254, u'a') + u"\u00e9", 2, ""},
        {"251 + a four-byte character fits", std::u16string(251, u'a') + u"\U0001F600", 0,
         std::string(251, 'a') + "\xf0\x9f\x98\x80"},
        {"252 + a four-byte character does not", std::u16string(252, u'a') + u"\U0001F600", 2, ""},
    };
    for (const Case& c : cases) {
        char out[kPathBufferSize];
        memset(out, 'x', sizeof(out));
        int32_t r = PathFromUtf16(reinterpret_cast<const uint16_t*>(c.in.data()), c.in.size(), out);
        EXPECT_EQ(r, c.code) << c.what;
        EXPECT_EQ(std::string(out), c.out) << c.what;
        // Always terminated, and nothing beyond the text is left over.
        EXPECT_EQ(out[kPathBufferSize - 1], '\0') << c.what;
    }
    char out[kPathBufferSize];
    EXPECT_EQ(PathFromUtf16(nullptr, 3, out), 2);
}

}  // namespace
