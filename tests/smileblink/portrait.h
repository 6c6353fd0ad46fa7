// The committed portraits (from the scene helper) turned by quarter turns, and edited for
// the classifiers: eyelids drawn over the eyes, the mouth flattened.
#ifndef TAZENDO_TESTS_SMILEBLINK_PORTRAIT_H
#define TAZENDO_TESTS_SMILEBLINK_PORTRAIT_H

#include <cstdint>
#include <vector>

#include "platform/types.h"
#include "support/scene.h"

namespace sbtest {

// The portraits and their eyelids come from the shared scene helper.
using tz_scene::CloseEyes;
using tz_scene::Grey;
using tz_scene::LoadPortraits;
using tz_scene::Point;
using tz_scene::Portrait;

// The mouth and the skin around it made one flat grey.
void FlattenMouth(Portrait* p);

// The picture turned so that the face has the given orientation code (1 upright, 2 top of
// the head to the left, 3 to the right, 4 upside down), with its face box.
Grey Turn(const Grey& g, int32_t orient);
void TurnBox(const int32_t* box, int width, int height, int32_t orient, int32_t* out);
// A box of the turned picture mapped back to the upright one.
void UnturnBox(const int32_t* box, int width, int height, int32_t orient, int32_t* out);

}  // namespace sbtest

#endif
