// Small fixtures of the mask and face-region tests: maps drawn as text, a work block over
// an owned arena and an engine context with hand-made face lists.
#ifndef TAZENDO_TESTS_COMPOSE_MASK_FIXTURES_H
#define TAZENDO_TESTS_COMPOSE_MASK_FIXTURES_H

#include <cstdint>
#include <string>
#include <vector>

#include "compose/compose.h"
#include "engine/engine.h"

namespace tz_test {

// A map drawn row by row: '.' 0, '#' 255, '+' 128, digits their value, 'x' 1.
struct TextMap {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    uint8_t at(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

inline TextMap ParseMap(const std::vector<std::string>& rows) {
    TextMap m;
    m.height = static_cast<int32_t>(rows.size());
    m.width = m.height ? static_cast<int32_t>(rows[0].size()) : 0;
    for (const std::string& r : rows)
        for (char c : r) {
            uint8_t v = 0;
            if (c == '#') v = 255;
            else if (c == '+') v = 128;
            else if (c == 'x') v = 1;
            else if (c >= '0' && c <= '9') v = static_cast<uint8_t>(c - '0');
            m.pixels.push_back(v);
        }
    return m;
}

// A work block whose arena is owned here; the base is 8-byte aligned.
struct Arena {
    std::vector<uint64_t> storage;
    _tag_QTZD_MEMBLOCK block{};
    Arena(uint32_t used, uint32_t size) : storage(size / 8 + 2) {
        block.arenaBase = reinterpret_cast<uint8_t*>(storage.data());
        block.maskBuffer = block.arenaBase;
        block.arenaSize = size;
        block.arenaUsed = used;
    }
};

// An engine context over hand-made, person-aligned face lists.
struct EngineFixture {
    _tag_QTZD_ENGINE engine{};
    std::vector<std::vector<_tag_QTZD_FACERECORD>> faces; // [frame][person]
    std::vector<_tag_QTZD_FACELIST> lists;
    _tag_QTZD_FACEINFO info{};
    std::vector<_tag_QTZD_BLOCKOFFSET> offsets;
    std::vector<_tag_QTZD_BLOCKOFFSET*> offsetPointers;
    std::vector<__tag_rect> replaceRects;
    std::vector<int32_t> replaceable, choice;

    // Full size width x height, analysis size width / downscale x height / downscale.
    EngineFixture(int32_t frames, int32_t persons, int32_t width, int32_t height,
                  int32_t downscale)
        : faces(frames, std::vector<_tag_QTZD_FACERECORD>(persons)), lists(frames),
          offsets(frames), offsetPointers(frames),
          replaceRects(static_cast<size_t>(frames) * persons, __tag_rect{0, 0, width, height}),
          replaceable(static_cast<size_t>(frames) * persons, -7), choice(persons, -1) {
        for (auto& frame : faces)
            for (auto& f : frame) f.orient = FACE_ORIENT_0;
        engine.refIndex = 0;
        engine.width = width;
        engine.height = height;
        engine.downscale = downscale;
        engine.smallWidth = width / downscale;
        engine.smallHeight = height / downscale;
        engine.frameCount = frames;
        engine.personCount = persons;
        Relink();
    }

    // Points the engine at the tables (after any of them was resized).
    void Relink() {
        for (size_t f = 0; f < faces.size(); ++f) {
            lists[f].records = faces[f].data();
            lists[f].count = static_cast<int32_t>(faces[f].size());
            offsetPointers[f] = &offsets[f];
        }
        info.lists = lists.data();
        info.count = static_cast<int32_t>(lists.size());
        engine.faceInfo = &info;
        engine.blockOffsets = offsetPointers.data();
        engine.replaceRects = replaceRects.data();
        engine.replaceable = replaceable.data();
        engine.choice = choice.data();
    }

    // The person's face in every frame (full size), upright.
    void SetFace(int32_t person, __tag_rect r, int32_t orient = FACE_ORIENT_0) {
        for (auto& frame : faces) {
            frame[person].rect = r;
            frame[person].orient = orient;
        }
    }
    int32_t flag(int32_t frame, int32_t person) const {
        return replaceable[static_cast<size_t>(frame) * engine.personCount + person];
    }
};

}  // namespace tz_test

#endif
