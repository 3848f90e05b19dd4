// The pass a lead-in point takes and the start of its approach.
#include "programs/kvxcrv/choice.hpp"
#include "tests/programs/kvxcrv/guide_tables.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using crvtest::guide_of;

using crv::Choice;
using crv::Guide;
using crv::PassTable;
using crv::Pt;

constexpr float SEP = 99999.0f;

void add_pass(PassTable& t, const std::vector<Pt>& pts) {
    for (const Pt& p : pts) {
        t.x.push_back(p.x);
        t.y.push_back(p.y);
        t.z.push_back(0.0f);
    }
    t.last.push_back(t.x.size() - 1);
}

// The choice as the passes are read in file order with a running least.
Choice in_file_order(const PassTable& t, const std::vector<bool>& taken, const Guide& g, Pt l) {
    Choice c;
    float least = 10000000.0f;
    for (std::size_t p = 0; p < t.count(); ++p) {
        if (taken[p]) continue;
        float d = 0;
        std::size_t i = 0;
        Pt q;
        crv::dispoly(t.x.data(), t.y.data(), t.first(p), t.last[p], l, d, i, q);
        if (crv::coupcrb(g, l, q)) d = 10000000.0f;
        least = std::min(least, d);
        if (std::fabs(d - least) < 0.0001f && least < 100000.0f) c = {true, p, i, d};
    }
    return c;
}

TEST(CrvChoice, NearestFreePassWithAClearApproach) {
    PassTable t;
    add_pass(t, {{0, 0}, {4, 0}});
    add_pass(t, {{10, 0}, {14, 0}});
    add_pass(t, {{0, 0}, {4, 0}});  // the first one again: a tie, the later wins
    const Guide g = guide_of({{SEP, SEP}, {-5, -1}, {5, -1}});
    std::vector<bool> taken(3, false);
    Choice c = crv::choose_pass(t, taken, g, {2, 1});
    ASSERT_TRUE(c.found);
    EXPECT_EQ(c.pass, 2u);
    EXPECT_FLOAT_EQ(c.d, 1.0f);
    EXPECT_EQ(c.nearest, 4u);
    taken[2] = true;
    EXPECT_EQ(crv::choose_pass(t, taken, g, {2, 1}).pass, 0u);
    // From below, the approach to the near passes crosses the guide curve.
    c = crv::choose_pass(t, taken, g, {2, -2});
    ASSERT_TRUE(c.found);
    EXPECT_EQ(c.pass, 1u);
    taken[1] = true;
    EXPECT_FALSE(crv::choose_pass(t, taken, g, {2, -2}).found);
    // Too far away to be chosen.
    taken.assign(3, false);
    EXPECT_FALSE(crv::choose_pass(t, taken, g, {2, 200000}).found);
}

TEST(CrvChoice, SameChoiceAsTheFileOrderWithARunningLeast) {
    std::mt19937 rng(25);
    std::uniform_real_distribution<float> coord(-30.0f, 30.0f);
    std::uniform_int_distribution<int> small(0, 3);
    for (int round = 0; round < 300; ++round) {
        PassTable t;
        const int npass = 1 + round % 12;
        for (int p = 0; p < npass; ++p) {
            if (p > 0 && small(rng) == 0) {
                // A copy of an earlier pass: equal distances.
                const std::size_t from = t.first(static_cast<std::size_t>(p - 1)),
                                  to = t.last[static_cast<std::size_t>(p - 1)];
                std::vector<Pt> copy;
                for (std::size_t k = from; k <= to; ++k) copy.push_back({t.x[k], t.y[k]});
                add_pass(t, copy);
                continue;
            }
            std::vector<Pt> pts;
            for (int k = 0; k < 2 + small(rng); ++k) pts.push_back({coord(rng), coord(rng)});
            add_pass(t, pts);
        }
        std::vector<Pt> gp{{SEP, SEP}};
        for (int k = 0; k < small(rng) * 2; ++k) gp.push_back({coord(rng), coord(rng)});
        const Guide g = guide_of(gp);
        std::vector<bool> taken(t.count());
        for (std::size_t p = 0; p < taken.size(); ++p) taken[p] = small(rng) == 0;
        for (int k = 0; k < 5; ++k) {
            const Pt l{coord(rng), coord(rng)};
            const Choice a = crv::choose_pass(t, taken, g, l), b = in_file_order(t, taken, g, l);
            ASSERT_EQ(a.found, b.found) << round;
            if (!a.found) continue;
            ASSERT_EQ(a.pass, b.pass) << round;
            ASSERT_EQ(a.nearest, b.nearest) << round;
            ASSERT_EQ(a.d, b.d) << round;
        }
    }
}

TEST(CrvChoice, StartPoint) {
    const Guide g = guide_of({{SEP, SEP}, {0, 0}, {10, 0}});
    struct Case {
        Pt l;
        float d;
        Pt s;
    };
    const Case cases[] = {
        {{5, 1}, 2.0f, {5, 4}},    // 1 from the guide curve: moved to 3 + 1 from it
        {{5, -2}, 2.0f, {5, -5}},  // on the other side, the other way
        {{5, 1}, 3.0f, {5, 1}},    // the pass is not nearer than RLIM
        {{5, 3}, 2.0f, {5, 3}},    // the guide curve is not nearer than RLIM
        {{5, 0}, 2.0f, {5, 0}},    // on the guide curve: no direction
    };
    for (const Case& c : cases) {
        const Pt s = crv::start_point(g, 3.0f, c.l, c.d);
        EXPECT_FLOAT_EQ(s.x, c.s.x) << c.l.x << "," << c.l.y;
        EXPECT_FLOAT_EQ(s.y, c.s.y) << c.l.x << "," << c.l.y;
    }
}

}  // namespace
