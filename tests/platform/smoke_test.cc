/*
 * Allocates four bytes with a null first argument, expects a pointer and frees it.
 */
#include <gtest/gtest.h>
#include "platform/platform.h"
TEST(Smoke, Alloc) { void* p = MMemAlloc(nullptr, 4); EXPECT_NE(p, nullptr); MMemFree(nullptr, p); }
