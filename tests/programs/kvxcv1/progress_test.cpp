// The console progress bar: the scale, the stars drawn only when the bar
// grows, the whole bar for any total below 1, and the screen clear.
#include "programs/kvxcv1/progress.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kvxtest.hpp"

namespace {

// A full bar is 30 stars under this scale, so one star stands for a thirtieth of the total.
const std::string SCALE = "\r 10-20-30-40-50-60-70-80-90-100%\n\n";

// The leading return makes each redraw overwrite the row from its left edge, and the trailing one
// leaves the cursor there for the next.
std::string stars(int n) { return "\r " + std::string(static_cast<std::size_t>(n), '*') + "\r"; }

TEST(Cv1Progress, BarBytesForCallSequences) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::int32_t, std::int32_t>> calls;  // total, done
        std::string out;
    };
    // The count of stars is done x 30 / total, rounded down: with a total of 100, 3 gives 0.9 and
    // draws nothing, 4 gives 1.2 and draws one star, 7 gives 2.1 and draws two.
    const Case cases[] = {
        {"a small total drawn in thirds",
         {{3, 0}, {3, 1}, {3, 1}, {3, 2}, {3, 3}, {3, 4}},
         SCALE + stars(10) + stars(20) + stars(30) + "\n\n"},
        {"calls whose bar does not grow print nothing",
         {{100, 0}, {100, 1}, {100, 2}, {100, 3}, {100, 4}, {100, 6}, {100, 7}},
         SCALE + stars(1) + stars(2)},
        {"a total of 0 counts as 1", {{0, 0}, {0, 1}}, SCALE + stars(30) + "\n\n"},
        {"a negative total counts as 1", {{-5, 0}, {-5, 2}}, SCALE + stars(30) + "\n\n"},
        {"done above the total draws the whole bar once", {{2, 0}, {2, 5}, {2, 9}}, SCALE + stars(30) + "\n\n"},
        {"a new bar starts at done 0", {{1, 0}, {1, 1}, {4, 0}, {4, 1}}, SCALE + stars(30) + "\n\n" + SCALE + stars(7)},
        {"no scale without a call at 0", {{10, 5}}, stars(15)},
    };
    for (const Case& c : cases) {
        const kvxtest::RunResult r = kvxtest::run_child([&] {
            // The number of stars shown outlives a call, so it is brought to 0 first; the bar then
            // separates the output of this call from that of the case.
            cv1::gcompt(0, 0);  // a known start: no stars shown
            std::fflush(stdout);
            std::fputs("|", stdout);
            for (const auto& [total, done] : c.calls) cv1::gcompt(total, done);
            std::fflush(stdout);
        });
        EXPECT_EQ(r.out, SCALE + "|" + c.out) << c.what;
    }
}

TEST(Cv1Progress, CarriageReturnAndScreenClear) {
    EXPECT_EQ(kvxtest::run_child([] { cv1::gcompt_cr(); }).out, "\r");
    EXPECT_EQ(kvxtest::run_child([] { cv1::gcompt_cls(); }).out, "\x1b[2J\x1b[H");
}

}  // namespace
