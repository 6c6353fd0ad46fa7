#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

struct Elem {
    int32_t v;
    int32_t tag;
};

class DArray : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(YUX_DArrayCreate(sizeof(Elem), nullptr, &a), 0); }
    void TearDown() override { EXPECT_EQ(YUX_DArrayDestroy(a), 0); }

    void fill(int n) {
        for (int i = 0; i < n; i++) {
            Elem e{i, 0};
            ASSERT_EQ(YUX_DArrayAdd(a, &e, nullptr), 0);
        }
    }
    std::vector<int32_t> values() {
        std::vector<int32_t> out;
        int32_t n = 0;
        YUX_DArrayGetCount(a, &n);
        for (int32_t i = 0; i < n; i++) {
            void* p = nullptr;
            YUX_DArrayGetAt(a, i, &p);
            out.push_back(static_cast<Elem*>(p)->v);
        }
        return out;
    }

    YUX_DArray* a = nullptr;
};

TEST_F(DArray, GrowthSteps) {
    EXPECT_EQ(a->data, nullptr);
    EXPECT_EQ(a->capacity, 0);
    std::vector<int32_t> capacities;
    for (int i = 0; i < 6200; i++) {
        Elem e{i, 0};
        int32_t index = -2;
        ASSERT_EQ(YUX_DArrayAdd(a, &e, &index), 0);
        ASSERT_EQ(index, i);
        if (capacities.empty() || capacities.back() != a->capacity) capacities.push_back(a->capacity);
    }
    EXPECT_EQ(capacities, (std::vector<int32_t>{32, 64, 96, 416, 736, 1056, 2080, 3104, 4128, 5152, 5664, 6176, 6688}));
    std::vector<int32_t> v = values();
    for (int i = 0; i < 6200; i++) ASSERT_EQ(v[static_cast<size_t>(i)], i);

    EXPECT_EQ(YUX_DArrayGrow(a, 10), 0);  // room already: nothing changes
    EXPECT_EQ(a->capacity, 6688);
    EXPECT_EQ(YUX_DArrayGrow(a, 500), 0);  // c + n, rounded to 8
    EXPECT_EQ(a->capacity, 7192);
    EXPECT_EQ(YUX_DArrayFreeExtra(a), 0);
    EXPECT_EQ(a->capacity, 6200);
}

TEST_F(DArray, CreateAndSizeRefusals) {
    YUX_DArray* b = nullptr;
    EXPECT_EQ(YUX_DArrayCreate(6, nullptr, &b), 2);
    EXPECT_EQ(YUX_DArrayCreate(0, nullptr, &b), 2);
    EXPECT_EQ(YUX_DArrayCreate(8, nullptr, nullptr), 2);
    ASSERT_EQ(YUX_DArrayCreate(8, nullptr, &b), 0);
    YUX_DArrayDestroy(b);

    fill(10);
    EXPECT_EQ(YUX_DArraySetSize(a, 9), 2);  // the elements would not fit
    EXPECT_EQ(YUX_DArraySetSize(a, -1), 2);
    EXPECT_EQ(YUX_DArraySetSize(a, 10), 0);
    EXPECT_EQ(a->capacity, 16);
    EXPECT_EQ(YUX_DArraySetSize(a, 0x7FFFFFFF), 2);
    EXPECT_EQ(YUX_DArraySetSize(a, 0x7FFFFFF0), 4);  // more bytes than a 32-bit size holds
    EXPECT_EQ(a->capacity, 16);
    EXPECT_EQ(values().size(), 10u);
    EXPECT_EQ(YUX_DArrayRemoveAll(a), 0);
    EXPECT_EQ(a->capacity, 16);
    EXPECT_EQ(YUX_DArrayFreeExtra(a), 0);  // empty: the block goes
    EXPECT_EQ(a->data, nullptr);
    EXPECT_EQ(a->capacity, 0);

    EXPECT_EQ(YUX_DArrayAdd(nullptr, nullptr, nullptr), 2);
    EXPECT_EQ(YUX_DArrayGetCount(a, nullptr), 2);
    EXPECT_EQ(YUX_DArrayDestroy(nullptr), 2);
}

TEST_F(DArray, RemoveMoveSwapInsert) {
    struct Case {
        const char* op;
        int32_t x, y;
        int32_t elements;
        int32_t want;
        std::vector<int32_t> after;
    } cases[] = {
        {"remove", 2, 3, 5, 0, {0, 1}},
        {"remove", 2, 3, 4, 2, {0, 1, 2, 3}},
        {"remove", 1, 1, 4, 0, {0, 2, 3}},
        {"remove", 4, 1, 4, 2, {0, 1, 2, 3}},
        {"remove", 0, 0, 4, 2, {0, 1, 2, 3}},
        {"move", 0, 3, 5, 0, {1, 2, 3, 0, 4}},
        {"move", 3, 0, 5, 0, {3, 0, 1, 2, 4}},
        {"move", 2, 2, 5, 2, {0, 1, 2, 3, 4}},
        {"move", 0, 5, 5, 2, {0, 1, 2, 3, 4}},
        {"swap", 0, 4, 5, 0, {4, 1, 2, 3, 0}},
        {"swap", -1, 2, 5, 2, {0, 1, 2, 3, 4}},
        {"insert", 1, 99, 3, 0, {0, 99, 1, 2}},
        {"insert", 3, 99, 3, 0, {0, 1, 2, 99}},  // at the end: appended
        {"insert", 0, 99, 0, 0, {99}},
        {"insert", 4, 99, 3, 2, {0, 1, 2}},
        {"insert", -1, 99, 3, 2, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.op << " " << c.x << " " << c.y << " on " << c.elements);
        YUX_DArrayRemoveAll(a);
        fill(c.elements);
        int32_t changed = 0, rc = -1;
        std::string op = c.op;
        if (op == "remove") rc = YUX_DArrayRemoveAt(a, c.x, c.y);
        if (op == "move") rc = YUX_DArrayMoveElement(a, c.x, c.y, &changed);
        if (op == "swap") rc = YUX_DArraySwapElement(a, c.x, c.y, &changed);
        if (op == "insert") {
            Elem e{c.y, 0};
            rc = YUX_DArrayInsertAt(a, c.x, &e);
        }
        EXPECT_EQ(rc, c.want);
        EXPECT_EQ(values(), c.after);
        if ((op == "move" || op == "swap") && rc == 0) {
            EXPECT_EQ(changed, 1);
        }
    }
}

TEST_F(DArray, AccessAndFind) {
    fill(5);
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(YUX_DArrayGetAt(a, 5, &p), 0);  // invalid index: NULL, still 0
    EXPECT_EQ(p, nullptr);
    int32_t valid = -1;
    EXPECT_EQ(YUX_DArrayIsValidIndex(a, 4, &valid), 0);
    EXPECT_EQ(valid, 1);
    EXPECT_EQ(YUX_DArrayIsValidIndex(a, -1, &valid), 0);
    EXPECT_EQ(valid, 0);
    Elem e{77, 0};
    EXPECT_EQ(YUX_DArraySetAt(a, 9, &e), 0);  // ignored
    EXPECT_EQ(YUX_DArraySetAt(a, 1, &e), 0);
    EXPECT_EQ(values(), (std::vector<int32_t>{0, 77, 2, 3, 4}));
    EXPECT_EQ(YUX_DArraySetAt(a, 1, nullptr), 2);

    int32_t index = 0;
    EXPECT_EQ(YUX_DArrayFind(a, &e, &index), 0);
    EXPECT_EQ(index, 1);
    YUX_DArraySetAt(a, 3, &e);
    EXPECT_EQ(YUX_DArrayFind(a, &e, &index), 0);
    EXPECT_EQ(index, 3);  // scanned from the end
    Elem missing{5, 0};
    EXPECT_EQ(YUX_DArrayFind(a, &missing, &index), 0);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(YUX_DArrayFind(a, nullptr, &index), 2);
    int32_t upper = 0;
    void* buffer = nullptr;
    EXPECT_EQ(YUX_DArrayGetUpperBound(a, &upper), 0);
    EXPECT_EQ(upper, 4);
    EXPECT_EQ(YUX_DArrayGetBuffer(a, &buffer), 0);
    EXPECT_EQ(buffer, a->data);
}

// An array on a pool grows from nothing and runs out with the pool's answer.
TEST(DArrayOnPool, GrowsAndRunsOut) {
    std::vector<uint8_t> block(16 + 32 * 20);
    MMemMgr pool = MMemMgrCreate(block.data(), static_cast<uint32_t>(block.size()));
    YUX_DArray* a = nullptr;
    ASSERT_EQ(YUX_DArrayCreate(8, pool, &a), 0);
    int32_t added = 0;
    for (int i = 0; i < 200; i++) {
        Elem e{i, i};
        int32_t index = 0;
        int32_t rc = YUX_DArrayAdd(a, &e, &index);
        if (rc != 0) {
            EXPECT_EQ(rc, 4);
            EXPECT_EQ(index, -1);
            break;
        }
        added++;
    }
    EXPECT_EQ(added, 32);  // 64 elements of 8 bytes no longer fit beside the old block
    int32_t count = 0;
    YUX_DArrayGetCount(a, &count);
    EXPECT_EQ(count, 32);
    YUX_DArrayDestroy(a);
    EXPECT_EQ(static_cast<const uint32_t*>(pool)[0], 0u);  // everything back to the pool
}

TEST(Geometry, FitIn) {
    struct Case {
        __tag_rect frame, rect;
        int32_t code, scale;
        __tag_rect want;
    } cases[] = {
        {{0, 0, 200, 200}, {0, 0, 400, 300}, 0, 500, {0, 25, 200, 175}},
        {{0, 0, 200, 200}, {0, 0, 100, 50}, 0, 1000, {50, 75, 150, 125}},
        {{0, 0, 100, 100}, {0, 0, 2000, 1}, 0, 50, {0, 49, 100, 50}},
        {{0, 0, 100, 100}, {0, 0, 20000, 1}, 0, 5, {0, 49, 100, 50}},  // height 0: kept at 1
        {{10, 10, 110, 60}, {0, 0, 300, 300}, 0, 166, {35, 10, 84, 60}},
        {{0, 0, 0, 10}, {0, 0, 5, 5}, 2, -1, {0, 0, 5, 5}},
        {{0, 0, 10, 10}, {3, 3, 3, 9}, 2, -1, {3, 3, 3, 9}},
    };
    for (const Case& c : cases) {
        __tag_rect r = c.rect;
        int32_t scale = -1;
        EXPECT_EQ(YUX_GetFitinSize(&c.frame, &r, &scale), c.code);
        EXPECT_EQ(scale, c.scale);
        EXPECT_EQ(YUX_EqualRect(&r, &c.want), 1)
            << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    }
    __tag_rect r{0, 0, 10, 10};
    EXPECT_EQ(YUX_GetFitinSize(nullptr, &r, nullptr), 2);
}

TEST(Geometry, RectanglesAndPoints) {
    __tag_rect a{0, 0, 10, 10}, b{10, 0, 20, 10}, out{1, 1, 1, 1};
    EXPECT_EQ(YUX_IntersectRect(&out, &a, &b), 0);  // touching edges do not overlap
    EXPECT_EQ(YUX_IsRectNull(&out), 1);
    EXPECT_EQ(YUX_UnionRect(&out, &a, &b), 1);
    __tag_rect u{0, 0, 20, 10};
    EXPECT_EQ(YUX_EqualRect(&out, &u), 1);
    b = {5, 5, 15, 15};
    EXPECT_EQ(YUX_IntersectRect(&out, &a, &b), 1);
    __tag_rect i{5, 5, 10, 10};
    EXPECT_EQ(YUX_EqualRect(&out, &i), 1);
    EXPECT_EQ(YUX_IntersectRect(nullptr, &a, &b), 0);

    EXPECT_EQ(YUX_PtInRect(&a, 0, 0), 1);
    EXPECT_EQ(YUX_PtInRect(&a, 10, 5), 0);
    EXPECT_EQ(YUX_IsRectEmpty(nullptr), 1);
    EXPECT_EQ(YUX_GetRectWidth(&a), 10);
    EXPECT_EQ(YUX_GetRectHeight(nullptr), 0);
    __tag_rect n{9, 8, -3, -4};
    YUX_NormalizeRect(&n);
    __tag_rect nn{-3, -4, 9, 8};
    EXPECT_EQ(YUX_EqualRect(&n, &nn), 1);
    YUX_InflateRect(&n, 1, 2, 3, 4);
    YUX_OffsetRect(&n, 10, 20);
    __tag_rect moved{6, 14, 22, 32};
    EXPECT_EQ(YUX_EqualRect(&n, &moved), 1);
    YUX_Point c = YUX_RectCenterPoint(&nn);
    EXPECT_EQ(c.x, 3);
    EXPECT_EQ(c.y, 2);
    __tag_rect odd{-5, -5, 0, 0};
    c = YUX_RectCenterPoint(&odd);
    EXPECT_EQ(c.x, -3);  // arithmetic shift
    EXPECT_EQ(YUX_RectTopLeft(nullptr).x, -1);
    YUX_Size s = YUX_GetRectSize(&moved);
    EXPECT_EQ(s.width, 16);
    EXPECT_EQ(s.height, 18);
    YUX_Point p;
    YUX_PointSet(&p, 3, 4);
    YUX_PointOffset(&p, -1, 1);
    EXPECT_EQ(YUX_PointIsEqual(&p, 2, 5), 1);
    EXPECT_EQ(YUX_PointIsEqual(nullptr, 0, 0), 0);
}

TEST(Paths, ExtensionAndSplit) {
    struct Case {
        const char* path;
        int32_t code;
        const char *dir, *name, *ext;
        const char* fileExt;  // what YUX_GetFileExt points at, or NULL
    } cases[] = {
        {"dir/sub/a.b.jpg", 0, "dir/sub/", "a.b", ".jpg", ".jpg"},
        {"a.dir/file", 0, "a.dir/", "file", "", nullptr},
        {"x.tar.gz", 0, "", "x.tar", ".gz", ".gz"},
        {"plain", 0, "", "plain", "", nullptr},
        {".jpg", 0, "", "", ".jpg", ".jpg"},
        {"c:\\pics\\b.png", 0, "c:\\pics\\", "b", ".png", ".png"},
        {"dir/", 0, "dir/", "", "", nullptr},
        {"", 2, "", "", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        char dir[256] = "?", name[256] = "?", ext[256] = "?";
        EXPECT_EQ(YUX_SplitFullPath(nullptr, c.path, dir, name, ext), c.code);
        if (c.code == 0) {
            EXPECT_STREQ(dir, c.dir);
            EXPECT_STREQ(name, c.name);
            EXPECT_STREQ(ext, c.ext);
        }
        const char* e = YUX_GetFileExt(c.path);
        if (c.fileExt) {
            EXPECT_STREQ(e, c.fileExt);
        } else {
            EXPECT_EQ(e, nullptr);
        }
    }
    char name[256];
    EXPECT_EQ(YUX_SplitFullPath(nullptr, "a/b.c", nullptr, name, nullptr), 0);
    EXPECT_STREQ(name, "b");
    EXPECT_EQ(YUX_SplitFullPath(nullptr, std::string(256, 'x').c_str(), nullptr, name, nullptr), 2);
    EXPECT_EQ(YUX_SplitFullPath(nullptr, nullptr, nullptr, name, nullptr), 2);
}

TEST(Text, NumbersAndVersions) {
    char buf[64];
    EXPECT_EQ(YUX_U2Str(12345, buf, 4), 3u);
    EXPECT_STREQ(buf, "123");
    EXPECT_EQ(YUX_U2Str(0, buf, 1), 0u);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(YUX_U2Str(0, buf, 8), 1u);
    EXPECT_STREQ(buf, "0");
    EXPECT_EQ(YUX_U2Str(4294967295u, buf, 64), 10u);
    EXPECT_STREQ(buf, "4294967295");
    EXPECT_EQ(YUX_U2Str(7, buf, 0), 0u);

    struct Case {
        int32_t length;
        const char* date;
        int32_t code;
        const char* text;
    } cases[] = {
        {64, "01302007", 0, "1.2.0.01302007"},
        {15, "01302007", 0, "1.2.0.01302007"},
        {14, "01302007", 0, "1.2.0.0130200"},
        {7, "01302007", 0, "1.2.0."},
        {6, "01302007", 9, "1.2.0"},
        {3, "", 9, "1."},
        {64, "", 0, "1.2.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::memset(buf, 'Z', sizeof buf);
        EXPECT_EQ(YUX_FormatVersionInfo(1, 2, 0, c.date, buf, c.length), c.code);
        EXPECT_STREQ(buf, c.text);
    }
    EXPECT_EQ(YUX_FormatVersionInfo(1, 2, 0, nullptr, buf, 10), 2);
    EXPECT_EQ(YUX_FormatVersionInfo(1, 2, 0, "x", buf, 0), 2);

    uint32_t major = 0, minor = 0, build = 9;
    EXPECT_EQ(YUXUTILS_GetVersionInfo(&major, &minor, &build, buf, 64), 0);
    EXPECT_EQ(major * 100 + minor * 10 + build, 120u);
    EXPECT_STREQ(buf, "1.2.0.01302007");
    EXPECT_EQ(ZOLN_GetVersionInfo(nullptr, &minor, nullptr, buf, 6), 0);  // the text's 9 is not passed on
    EXPECT_STREQ(buf, "1.2.0");

    EXPECT_EQ(YUX_GetColorDepth(5), 16);
    EXPECT_EQ(YUX_GetColorDepth(6), 16);
    EXPECT_EQ(YUX_GetColorDepth(1), 24);
    EXPECT_EQ(YUX_GetColorDepth(99), 24);
    EXPECT_EQ(YUX_GetPixelBytes(6), 2);
    EXPECT_EQ(YUX_GetPixelBytes(0), 3);
}

}  // namespace
