/*
 * Checks a growable byte pool that hands out offsets instead of pointers, so that what callers
 * hold stays valid when the data block moves. Requests are rounded up to multiples of four, and
 * capacity rises in steps until the request fits. The memory limit is shared by the whole process,
 * so tests that lower it put the saved value back before they end. Tests that expect an error
 * message read it from a hook capture set up before the pool is created.
 */
#include "services/pool.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hook_capture.hpp"
#include "services/memory.hpp"

namespace {

using kvxtest::HookCapture;

TEST(Pool, OffsetsAreMultiplesOfFourAndGrowthIsByStep) {
    // Baseline for the leak check at the end; only the difference counts, since other code may
    // already hold memory.
    std::int64_t in_use = svc::memory_in_use();
    svc::dyn_pool* p = svc::dyn_create(16);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->capacity, 16);
    EXPECT_EQ(p->step, 16);
    EXPECT_EQ(p->used, 0);
    EXPECT_EQ(svc::block_header(p->data)->mark, svc::MARK_PERMANENT);

    struct Case {
        int n, offset, used, capacity;
    } cases[] = {
        {1, 0, 4, 16},    // 1 byte reserves 4
        {4, 4, 8, 16},
        {5, 8, 16, 16},   // fills the capacity exactly
        {0, 16, 16, 16},  // nothing reserved, offset at the end
        {1, 16, 20, 32},  // one step
        {40, 20, 60, 64}, // several steps at once
    };
    // The cases build on one another, so their order matters: 40 bytes at offset 20 need 60, which
    // takes capacity from 32 through 48 to 64.
    for (const Case& c : cases) {
        EXPECT_EQ(svc::dyn_alloc(p, c.n), c.offset) << c.n;
        EXPECT_EQ(p->used, c.used) << c.n;
        EXPECT_EQ(p->capacity, c.capacity) << c.n;
    }

    // Offsets survive the data moving.
    std::int32_t a = svc::dyn_strdup(p, "alpha");
    // "alpha" and its zero byte take 6 bytes, rounded to 8, hence b = a + 8.
    std::int32_t b = svc::dyn_strdup(p, "a longer text that makes the pool grow again");
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_EQ(a % 4, 0);
    EXPECT_EQ(b, a + 8);
    EXPECT_STREQ(static_cast<char*>(svc::dyn_ptr(p, a)), "alpha");
    EXPECT_STREQ(static_cast<char*>(svc::dyn_ptr(p, b)), "a longer text that makes the pool grow again");
    EXPECT_EQ(p->capacity % 16, 0);

    // Shrinking trims to the used size, here 116, so capacity is no longer a multiple of the step.
    EXPECT_EQ(svc::dyn_shrink(p), 0);
    EXPECT_EQ(p->capacity, p->used);
    EXPECT_STREQ(static_cast<char*>(svc::dyn_ptr(p, a)), "alpha");
    EXPECT_EQ(svc::block_header(p->data)->size, static_cast<std::uint32_t>(p->used));

    svc::dyn_free(p);
    EXPECT_EQ(svc::memory_in_use(), in_use);
}

TEST(Pool, AccessOutsideTheUsedPart) {
    HookCapture hooks;
    svc::dyn_pool* p = svc::dyn_create(128);
    EXPECT_EQ(svc::dyn_ptr(p, 0), nullptr);  // nothing reserved yet
    ASSERT_EQ(hooks.m.errors.size(), 1u);
    EXPECT_EQ(hooks.m.errors[0], "Dynamic storage: trying to access unallocated memory\n");
    svc::dyn_alloc(p, 8);
    EXPECT_NE(svc::dyn_ptr(p, 7), nullptr);
    EXPECT_EQ(svc::dyn_ptr(p, 8), nullptr);
    EXPECT_EQ(svc::dyn_ptr(p, -1), nullptr);  // silently
    // Offsets 0 and 8 each reported an error; -1 added none.
    EXPECT_EQ(hooks.m.errors.size(), 2u);
    svc::dyn_free(p);
}

TEST(Pool, GrowthRefusedByTheLimit) {
    HookCapture hooks;
    std::int64_t limit = svc::memory_get_limit();
    svc::dyn_pool* p = svc::dyn_create(2048);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(svc::dyn_alloc(p, 2048), 0);
    // Room for 100 bytes is less than one step, so even a 4-byte request is refused.
    svc::memory_set_limit(svc::memory_in_use() + 100);
    EXPECT_EQ(svc::dyn_alloc(p, 4), -1);
    EXPECT_EQ(p->used, 2048);
    EXPECT_EQ(p->capacity, 2048);
    ASSERT_EQ(hooks.m.errors.size(), 1u);
    EXPECT_EQ(hooks.m.errors[0], "Dynamic storage: no more memory, could not expand from 2048 to 4096 bytes\n");
    svc::memory_set_limit(limit);
    // Getting offset 2048 shows that the refused call reserved nothing.
    EXPECT_EQ(svc::dyn_alloc(p, 4), 2048);
    svc::dyn_free(p);
}

TEST(Pool, GrowthOfSeveralStepsStopsAtTheStepTheLimitRefuses) {
    // The limit lets two more steps through but not a third: the pool keeps
    // the two steps and the message names the third.
    HookCapture hooks;
    std::int64_t limit = svc::memory_get_limit();
    svc::dyn_pool* p = svc::dyn_create(2048);
    ASSERT_NE(p, nullptr);
    svc::memory_set_limit(svc::memory_in_use() + 2 * 2048 + 1);
    EXPECT_EQ(svc::dyn_alloc(p, 4 * 2048), -1);
    EXPECT_EQ(p->used, 0);
    EXPECT_EQ(p->capacity, 3 * 2048);
    EXPECT_EQ(svc::block_header(p->data)->size, 3u * 2048u);
    ASSERT_EQ(hooks.m.errors.size(), 1u);
    EXPECT_EQ(hooks.m.errors[0], "Dynamic storage: no more memory, could not expand from 6144 to 8192 bytes\n");
    // What the pool now holds is usable.
    EXPECT_EQ(svc::dyn_alloc(p, 3 * 2048), 0);
    svc::memory_set_limit(limit);
    svc::dyn_free(p);
}

TEST(Pool, ZeroStepStillGrows) {
    svc::dyn_pool* p = svc::dyn_create(0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(svc::dyn_alloc(p, 10), 0);
    // With no step to add, capacity becomes the rounded request: 10 gives 12.
    EXPECT_EQ(p->capacity, 12);
    EXPECT_EQ(svc::dyn_strdup(p, ""), 12);
    svc::dyn_free(p);
}

} // namespace
