/*
 * Exercises the allocator in svc through its public calls, with permanent blocks from Wmallocp and
 * temporary ones from Wmalloc. The tests read the 16 bytes in front of a block as its header and
 * compare the global counters before and after each step, so they work with differences from a
 * starting value, not absolute counts. Wrong use normally ends the process, which is why the
 * misuse functions run in child processes through a parameterized death test. One later test uses
 * HookCapture to let fatal errors return, and so sees the failure results.
 */
#include "services/memory.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "hook_capture.hpp"

namespace {

using kvxtest::HookCapture;

// Restores the data-base limit after a test that changes it.
struct KeepLimit {
    // Read when the object is made, so it must be declared before the limit is changed. The
    // destructor then also restores the limit when an ASSERT leaves the test early.
    std::int64_t saved = svc::memory_get_limit();
    ~KeepLimit() { svc::memory_set_limit(saved); }
};

TEST(Memory, LimitAllowsUpToTheLimitAndRefusesSilentlyAfter) {
    HookCapture hooks;
    KeepLimit keep;
    svc::memory_set_limit(1048576);
    ASSERT_EQ(svc::memory_get_limit(), 1048576);
    // Other code in the process may already hold permanent blocks, so the sizes below are worked
    // out from this base.
    std::int64_t base = svc::memory_in_use();
    // Guarantees that the fill size is positive and above 1024: with base below 1044480 it is more
    // than 3070 bytes.
    ASSERT_LT(base, 1048576 - 4096);

    // Fill to one byte short of leaving room for 1025 more.
    std::size_t fill = static_cast<std::size_t>(1048576 - 1026 - base);
    // Brings the use to 1047550, which leaves 1026. Another 1025 would end one below the limit and
    // passes, while 1026 would reach the limit exactly and is refused.
    void* big = svc::Wmallocp(fill);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(svc::memory_in_use(), 1048576 - 1026);
    EXPECT_EQ(svc::memory_left(), 1026);
    EXPECT_TRUE(svc::memory_within_limit(1025));
    EXPECT_FALSE(svc::memory_within_limit(1026));

    // In use + 1025 = limit - 1: still strictly below.
    void* a = svc::Wmallocp(1025);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(svc::memory_in_use(), 1048576 - 1);
    // The first refusal: silent, counters unchanged.
    std::int64_t total = svc::memory_total();
    // Both sizes are above 1024, so the limit applies to them. With one byte left, the moderate
    // request and the huge one must fail alike.
    EXPECT_EQ(svc::Wmallocp(1025), nullptr);
    EXPECT_EQ(svc::Wmallocp(2000000), nullptr);
    EXPECT_EQ(svc::memory_in_use(), 1048576 - 1);
    EXPECT_EQ(svc::memory_total(), total);
    // 1024 bytes and less are never limited, even past the limit.
    void* b = svc::Wmallocp(1024);
    void* c = svc::Wmallocp(1024);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(svc::memory_in_use(), 1048576 - 1 + 2048);
    // Growing a permanent block past the limit is refused and keeps it.
    std::memset(b, 'x', 1024);
    // The new size of 1500 is above the 1024 bytes that escape the limit, and the use is already
    // past it. On refusal the caller still owns b, so it is freed below like the others.
    EXPECT_EQ(svc::Wreallocp(b, 1500), nullptr);
    EXPECT_EQ(static_cast<char*>(b)[1023], 'x');
    EXPECT_EQ(svc::block_header(b)->mark, svc::MARK_PERMANENT);
    // Temporary blocks are not limited.
    void* t = svc::Wmalloc(2000000);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(svc::memory_in_use(), 1048576 - 1 + 2048);
    EXPECT_TRUE(hooks.m.errors.empty());

    // Wfree takes both kinds of block. Only the four permanent ones change the counter in use,
    // which must come back to the base.
    for (void* p : {big, a, b, c, t}) EXPECT_EQ(svc::Wfree(p), 0);
    EXPECT_EQ(svc::memory_in_use(), base);
}

TEST(Memory, HeaderMarksSerialsAndCounters) {
    std::int64_t in_use = svc::memory_in_use();
    std::int64_t total = svc::memory_total();
    // The two allocations below must directly follow this read, as they are expected to take this
    // serial and the next one.
    std::uint32_t serial = svc::memory_next_serial();

    auto* p = static_cast<char*>(svc::Wmallocp(100));
    auto* t = static_cast<char*>(svc::Wmalloc(40));
    ASSERT_NE(p, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(svc::block_header(p)->size, 100u);
    EXPECT_EQ(svc::block_header(p)->mark, svc::MARK_PERMANENT);
    EXPECT_EQ(svc::block_header(p)->serial, serial);
    EXPECT_EQ(svc::block_header(t)->size, 40u);
    EXPECT_EQ(svc::block_header(t)->mark, svc::MARK_TEMPORARY);
    EXPECT_EQ(svc::block_header(t)->serial, serial + 1);
    EXPECT_EQ(svc::memory_in_use(), in_use + 100);
    // The total counts both kinds, 100 + 40, while the counter in use takes just the 100 permanent
    // bytes.
    EXPECT_EQ(svc::memory_total(), total + 140);

    // Blocks are aligned for double (and 16 bytes) after the header.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(t) % 16, 0u);

    // Resizes keep contents and serial and adjust the counters.
    std::memcpy(p, "permanent", 10);
    // Ten bytes are nine letters and the terminator, so the text still fits whole when p shrinks
    // to 10 bytes further down.
    std::memcpy(t, "temporary", 10);
    // The result replaces the old pointer, since a resize may move the block. The total then grows
    // by 5000 + 8000 = 13000 over its start.
    p = static_cast<char*>(svc::Wreallocp(p, 5000));
    t = static_cast<char*>(svc::Wrealloc(t, 8000));
    ASSERT_NE(p, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(p, "permanent");
    EXPECT_STREQ(t, "temporary");
    EXPECT_EQ(svc::block_header(p)->serial, serial);
    EXPECT_EQ(svc::block_header(t)->serial, serial + 1);
    EXPECT_EQ(svc::block_header(p)->size, 5000u);
    EXPECT_EQ(svc::block_header(t)->mark, svc::MARK_TEMPORARY);
    EXPECT_EQ(svc::memory_in_use(), in_use + 5000);
    EXPECT_EQ(svc::memory_total(), total + 13000);
    p = static_cast<char*>(svc::Wreallocp(p, 10));
    EXPECT_STREQ(p, "permanent");
    EXPECT_EQ(svc::memory_in_use(), in_use + 10);

    EXPECT_EQ(svc::Wfree(p), 0);
    EXPECT_EQ(svc::Wfree(t), 0);
    EXPECT_EQ(svc::memory_in_use(), in_use);
    EXPECT_EQ(svc::memory_total(), total);

    // A null block makes a new one.
    void* n = svc::Wrealloc(nullptr, 8);
    void* m = svc::Wreallocp(nullptr, 8);
    EXPECT_EQ(svc::block_header(n)->mark, svc::MARK_TEMPORARY);
    EXPECT_EQ(svc::block_header(m)->mark, svc::MARK_PERMANENT);
    svc::Wfree(n);
    svc::Wfree(m);
}

TEST(Memory, ManyBlocksFreedInAnyOrder) {
    // Exercises the live-block registry through growth and removals.
    std::vector<void*> blocks;
    // Odd indexes give temporary blocks and even ones permanent, so both kinds are mixed in the
    // registry.
    for (int i = 0; i < 5000; ++i) blocks.push_back(i % 2 ? svc::Wmalloc(16) : svc::Wmallocp(16));
    for (std::size_t i = 0; i < blocks.size(); i += 3) EXPECT_EQ(svc::Wfree(blocks[i]), 0);
    // Frees what the first pass left, as that pass took the multiples of three. Each block is thus
    // freed exactly once, and a second free would be fatal.
    for (std::size_t i = 0; i < blocks.size(); ++i)
        if (i % 3) {
            EXPECT_EQ(svc::Wfree(blocks[i]), 0);
        }
}

// The functions from here to reallocp_foreign are meant for a death test child: their last call
// ends the process, so nothing is cleaned up.
void free_twice() {
    void* p = svc::Wmalloc(64);
    svc::Wfree(p);
    svc::Wfree(p);
}

void free_twice_after_reuse_of_others() {
    // The freed block's memory is reused by the C library before the second
    // free: the mark there is gone, the misuse must still be seen.
    void* p = svc::Wmallocp(64);
    svc::Wfree(p);
    std::vector<char*> fill;
    for (int i = 0; i < 100; ++i) {
        // The size equals the block plus its 16-byte header, which makes it likely that the C
        // library hands out the same memory again and the fill pattern overwrites the old mark.
        fill.push_back(static_cast<char*>(std::malloc(64 + 16)));
        std::memset(fill.back(), 0xA5, 64 + 16);
    }
    svc::Wfree(p);
}

void free_foreign() {
    static double not_ours[8];
    // Element 4 lies 32 bytes into the array, so a look at the 16 bytes before it stays inside the
    // array and finds zeros.
    svc::Wfree(&not_ours[4]);
}

void free_corrupted() {
    void* p = svc::Wmalloc(64);
    // Wipes the header of a block that is still live, so the mark no longer matches although the
    // address is a real one.
    std::memset(static_cast<char*>(p) - 16, 0, 16);
    svc::Wfree(p);
}

// Each resize call accepts one kind of block only: Wrealloc temporary ones and Wreallocp permanent
// ones. These two cross them over.
void realloc_permanent() { svc::Wrealloc(svc::Wmallocp(10), 20); }
void reallocp_temporary() { svc::Wreallocp(svc::Wmalloc(10), 20); }
void realloc_freed() {
    void* p = svc::Wmalloc(10);
    svc::Wfree(p);
    svc::Wrealloc(p, 20);
}
void reallocp_freed() {
    void* p = svc::Wmallocp(10);
    svc::Wfree(p);
    svc::Wreallocp(p, 20);
}
void realloc_foreign() {
    static double not_ours[8];
    svc::Wrealloc(&not_ours[4], 20);
}
void reallocp_foreign() {
    static double not_ours[8];
    svc::Wreallocp(&not_ours[4], 20);
}

struct MisuseCase {
    // Becomes part of the test name, so it may hold only letters, digits and underscores.
    const char* name;
    void (*run)();
    // A part of the expected error output. The reallocp texts stop at '#' because the serial
    // number printed after it is not fixed.
    const char* message;
};

class MemoryMisuse : public ::testing::TestWithParam<MisuseCase> {};

TEST_P(MemoryMisuse, EndsTheProcessWithTheMessage) {
    const MisuseCase& c = GetParam();
    // The call runs in a child process, so the damage it does to blocks and counters does not
    // reach the tests that follow.
    EXPECT_EXIT(c.run(), ::testing::ExitedWithCode(255), ::testing::HasSubstr(c.message));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MemoryMisuse,
    ::testing::Values(
        MisuseCase{"FreeTwice", free_twice, "Trying to free previously freed memory\n"},
        MisuseCase{"FreeTwiceAfterReuse", free_twice_after_reuse_of_others, "Trying to free previously freed memory\n"},
        MisuseCase{"FreeForeign", free_foreign, "Trying to free not allocated or corrupted memory\n"},
        MisuseCase{"FreeCorrupted", free_corrupted, "Trying to free not allocated or corrupted memory\n"},
        MisuseCase{"ReallocPermanent", realloc_permanent, "Trying to realloc (tmp) permanently allocated memory\n"},
        MisuseCase{"ReallocFreed", realloc_freed, "Trying to realloc previously freed memory\n"},
        MisuseCase{"ReallocForeign", realloc_foreign, "Trying to realloc (tmp) not allocated or corrupted memory\n"},
        MisuseCase{"ReallocpTemporary", reallocp_temporary, "Trying to reallocp temporary allocated memory#"},
        MisuseCase{"ReallocpFreed", reallocp_freed, "Trying to reallocp previously freed memory #"},
        MisuseCase{"ReallocpForeign", reallocp_foreign, "Trying to reallocp not allocated or corrupted memory #"}),
    [](const ::testing::TestParamInfo<MisuseCase>& i) { return std::string(i.param.name); });

// Global because an exit handler takes no arguments.
void* g_held = nullptr;
void release_held() {
    // The word is printed only if the free succeeds, and the test looks for it in the child's
    // error output.
    if (svc::Wfree(g_held) == 0) std::fputs("released\n", stderr);
}

TEST(Memory, BlocksCanBeFreedByExitHandlers) {
    // The exit routine runs after the static destructors of what was made
    // after it was registered: the registry must still be there. A fresh
    // child process, so that the registry is made after the registration.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            plat::at_exit(plat::ExitStage::RecordStores, release_held);
            g_held = svc::Wmallocp(100);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "released");
}

TEST(Memory, MisuseWithAReturningFatalHookGivesTheFailureResult) {
    HookCapture hooks(HookCapture::Fatals);
    void* p = svc::Wmallocp(10);
    // Saved while the block is live, since its header may not be read after the free.
    std::uint32_t serial = svc::block_header(p)->serial;
    svc::Wfree(p);
    EXPECT_EQ(svc::Wfree(p), -1);
    EXPECT_EQ(svc::Wreallocp(p, 20), nullptr);
    void* t = svc::Wmalloc(10);
    std::uint32_t tserial = svc::block_header(t)->serial;
    // A refused resize leaves the temporary block as it was, so t keeps its mark and still has to
    // be freed.
    EXPECT_EQ(svc::Wreallocp(t, 20), nullptr);
    EXPECT_EQ(svc::block_header(t)->mark, svc::MARK_TEMPORARY);
    svc::Wfree(t);
    const std::vector<std::string>& fatals = hooks.m.fatals;
    ASSERT_EQ(fatals.size(), 3u);
    // The hook gets the text without the line end that the default error output carries.
    EXPECT_EQ(fatals[0], "Trying to free previously freed memory");
    EXPECT_EQ(fatals[1], "Trying to reallocp previously freed memory #" + std::to_string(serial));
    EXPECT_EQ(fatals[2], "Trying to reallocp temporary allocated memory#" + std::to_string(tserial));
}

TEST(Memory, ProbeIsBoundedAndTheZeroLimitTakesSeventyPercent) {
    KeepLimit keep;
    std::int64_t probe = svc::memory_probe();
    EXPECT_GT(probe, 0);
    EXPECT_LE(probe, 0x7FFFFFFF);
    // Zero is not stored as the limit but makes the allocator choose one. The upper bound checked
    // below is 2147483647 * 0.7, cut to 1503238552.
    svc::memory_set_limit(0);
    std::int64_t limit = svc::memory_get_limit();
    EXPECT_GT(limit, 0);
    EXPECT_LE(limit, static_cast<std::int64_t>(0x7FFFFFFF * 0.7));
    EXPECT_EQ(svc::memory_left(), limit - svc::memory_in_use());
}

TEST(Memory, ReportText) {
    std::int64_t in_use = svc::memory_in_use();
    std::int64_t total = svc::memory_total();
    char buf[128];
    EXPECT_EQ(svc::memory_report(buf, sizeof buf), buf);
    std::string prefix = "data base memory : " + std::to_string(in_use) + "/" + std::to_string(total) + ", rest : ";
    EXPECT_THAT(std::string(buf), ::testing::StartsWith(prefix));
    EXPECT_THAT(std::string(buf).substr(prefix.size()), ::testing::MatchesRegex("[0-9]+"));
    // A short buffer is cut, not overrun.
    char small[8];
    // Eight bytes hold seven characters and the terminator.
    svc::memory_report(small, sizeof small);
    EXPECT_STREQ(small, "data ba");
}

} // namespace
