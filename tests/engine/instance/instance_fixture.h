// Shared by the instance tests: bursts written once per size, paths as the bridge hands
// them, and an instance through Init and SetImagePaths.
#ifndef TAZENDO_TESTS_ENGINE_INSTANCE_FIXTURE_H
#define TAZENDO_TESTS_ENGINE_INSTANCE_FIXTURE_H

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "codec/codec.h"
#include "engine/instance/bestface.h"
#include "support/burst_files.h"
#include "support/support.h"

namespace tz_instance {

// A burst of files, made once per size for the test program.
inline const tz_burst::Manifest& BurstOf(int w, int h, int frames, int persons) {
    static std::map<std::tuple<int, int, int, int>, tz_burst::Manifest> made;
    const auto key = std::make_tuple(w, h, frames, persons);
    auto it = made.find(key);
    if (it != made.end()) return it->second;
    tz_burst::FileRecipe recipe;
    recipe.width = w;
    recipe.height = h;
    recipe.frames = frames;
    recipe.persons = persons;
    tz_burst::Manifest m;
    std::string error;
    // Not a test's own scratch folder: those are emptied when a test asks for its own.
    const std::string dir = std::string(TAZENDO_TEST_TMP_DIR) + "/bursts." + std::to_string(long(getpid())) + "." +
                            std::to_string(w) + "x" + std::to_string(h) + "x" + std::to_string(frames) + "x" +
                            std::to_string(persons);
    mkdir(TAZENDO_TEST_TMP_DIR, 0777);
    mkdir(dir.c_str(), 0777);
    EXPECT_TRUE(tz_burst::WriteBurstFiles(recipe, dir, "f", &m, &error)) << error;
    return made.emplace(key, m).first->second;
}

struct Paths {
    std::vector<std::string> text;
    std::vector<char*> ptrs;
    explicit Paths(std::vector<std::string> p) : text(std::move(p)) {
        for (auto& s : text) ptrs.push_back(&s[0]);
    }
    char** data() { return ptrs.data(); }
    int32_t count() const { return int32_t(ptrs.size()); }
};

// Records the first-photo call-back.
struct FirstPhoto {
    int calls = 0;
    int width = 0, height = 0;
    uint32_t format = 0;
    std::vector<uint8_t> pixels;
    static void Fn(__tag_MBITMAP* b, void* user) {
        auto* self = static_cast<FirstPhoto*>(static_cast<CBestFace*>(user)->GetJNIGlobalData());
        ++self->calls;
        self->width = b->width;
        self->height = b->height;
        self->format = b->format;
        self->pixels.assign(b->plane[0], b->plane[0] + size_t(b->pitch[0]) * size_t(b->height));
    }
};

// What the codec reads of a file's bytes (all zero when it cannot).
inline MdImgFileInfo FileInfo(ZOLN_CMgr* mgr, std::vector<uint8_t> bytes) {
    MdImgFileInfo info{};
    if (MStream* s = MStreamOpenFromMemoryBlock(bytes.data(), int32_t(bytes.size()))) {
        if (MdGetImgFileInfo(mgr, s, &info) != 0) info = {};
        MStreamClose(s);
    }
    return info;
}

inline int32_t InitFor(CBestFace* bf, const tz_burst::Manifest& m, int32_t rotation = 0, int32_t thumbSide = 96,
                       int32_t maxDisplay = 1280) {
    return bf->Init(m.width, m.height, maxDisplay, thumbSide, m.frames, rotation, nullptr, 0, nullptr, 0);
}

// An instance through Process on the shared small burst.
struct Processed {
    CBestFace bf;
    _tag_QTZD_REPLACEMULTIFACEINFO table{};
    explicit Processed(const tz_burst::Manifest& m, int rotation = 0, uint32_t* del = nullptr, int32_t delCount = 0,
                       FieldValue* fields = nullptr, int32_t fieldCount = 0, std::vector<std::string> files = {}) {
        EXPECT_EQ(bf.Init(m.width, m.height, 1280, 96, m.frames, rotation, del, delCount, fields, fieldCount), 0);
        Paths paths(files.empty() ? m.paths : files);
        EXPECT_EQ(bf.SetImagePaths(paths.data(), paths.count()), 0);
        EXPECT_TRUE(bf.HaveFace());
        EXPECT_EQ(bf.Process(), 0);
        EXPECT_EQ(bf.GetAllPersonsInfo(&table), 0);
    }
};

}  // namespace tz_instance

#endif
