// The chaining of kvxcon63 through an in-memory sink: seeds, the rules of
// both variants, the failure ladder, the relaxed hit and the box cache.
#include "programs/kvxcon63/chaining.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace {

using con63::Points;
using con63::Variant;

constexpr float STRONG = 9000.0f;
constexpr float WEAK = 1000.0f;

struct Rec {
    float x, y, z, w;
    bool operator==(const Rec&) const = default;
};
using Half = std::pair<std::int32_t, std::int32_t>;

void PrintTo(const Rec& r, std::ostream* os) { *os << "(" << r.x << ", " << r.y << ", " << r.z << ", " << r.w << ")"; }

class MemorySink : public con63::ChainSink {
public:
    std::vector<Rec> recs;
    std::vector<Half> halves;
    std::int32_t record(float x, float y, float z, float w) override {
        recs.push_back({x, y, z, w});
        return static_cast<std::int32_t>(recs.size()) + 1;  // record 1 is the header
    }
    void half(std::int32_t first, std::int32_t last) override { halves.emplace_back(first, last); }
    // The records first..last.
    std::vector<Rec> span(std::int32_t first, std::int32_t last) const {
        return {recs.begin() + (first - 2), recs.begin() + (last - 1)};
    }
};

Rec rec_of(const Points& p, std::size_t i) { return {p.x[i], p.y[i], p.z[i], p.w[i]}; }

MemorySink run(Variant v, Points& p, float s = 2.0f, float rdata9 = 0.0f) {
    MemorySink sink;
    con63::chain_points(v, con63::limits_for(s, rdata9), p, sink);
    return sink;
}

std::vector<Rec> recs_of(const Points& p, std::initializer_list<std::size_t> idx) {
    std::vector<Rec> out;
    for (std::size_t i : idx) out.push_back(rec_of(p, i));
    return out;
}

// ------------------------------------------------------------------ seeds

TEST(Chaining, StraightRidgeSeededInTheFirstSweepGrowsBothWays) {
    // 60 points 2 apart along y = 10: the first sweep takes the 20th eligible
    // point from index 20 on, index 39 (x = 76). Its first step goes to the
    // nearer of x = 74 and x = 78, the earlier index on the tie.
    for (Variant v : {Variant::Heading, Variant::Turn}) {
        Points p;
        for (int i = 0; i < 60; ++i) p.add(2.0f * static_cast<float>(i), 10.0f, 5.0f, STRONG);
        const MemorySink out = run(v, p);
        std::vector<Rec> expected{rec_of(p, 38)};
        for (int i = 37; i >= 0; --i) expected.push_back(rec_of(p, static_cast<std::size_t>(i)));
        expected.push_back(rec_of(p, 38));
        for (int i = 39; i < 60; ++i) expected.push_back(rec_of(p, static_cast<std::size_t>(i)));
        if (v == Variant::Heading) {
            // The seed stays free: the second sweep meets it with every
            // neighbour used and gives it up.
            EXPECT_EQ(out.halves, (std::vector<Half>{{2, 40}, {41, 62}, {63, 63}}));
            expected.push_back(rec_of(p, 38));
        } else {
            // Without the same-line rule after the first step, the seed is
            // in the candidate list of the backward half's first step and
            // lies on it: it is used up there.
            EXPECT_EQ(out.halves, (std::vector<Half>{{2, 40}, {41, 62}}));
        }
        EXPECT_EQ(out.recs, expected);
    }
}

TEST(Chaining, WeakPointsNeverSeedButCarryAChainOnTheLadder) {
    Points p;
    for (int i = 0; i < 10; ++i) p.add(2.0f * static_cast<float>(i), 0.5f, 1.0f, i == 4 ? WEAK : STRONG);
    p.add(50.0f, 50.0f, 0.0f, WEAK);    // alone and weak: nothing
    p.add(80.0f, 80.0f, 0.0f, STRONG);  // alone and strong: a rejected seed
    const MemorySink out = run(Variant::Heading, p);
    EXPECT_EQ(out.halves, (std::vector<Half>{{2, 11}, {12, 12}, {13, 13}}));
    EXPECT_EQ(out.span(2, 11), recs_of(p, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(out.span(12, 13), recs_of(p, {0, 11}));
}

TEST(Chaining, OnlyWeakPointsGiveNoRecord) {
    Points p;
    for (int i = 0; i < 30; ++i) p.add(2.0f * static_cast<float>(i), 0.5f, 1.0f, 1999.0f);
    const MemorySink out = run(Variant::Heading, p);
    EXPECT_TRUE(out.recs.empty());
    EXPECT_TRUE(out.halves.empty());
}

TEST(Chaining, FiveFirstStepCandidatesRejectTheSeed) {
    // The seed (index 0) with four or five neighbours in its window, none
    // nearer than s/4; the fifth is the farthest.
    const float around[][2] = {{1.0f, 0.5f}, {-1.1f, 0.7f}, {0.6f, -1.1f}, {-1.1f, -0.8f}, {1.5f, 1.5f}};
    for (Variant v : {Variant::Heading, Variant::Turn}) {
        for (int count : {4, 5}) {
            Points p;
            p.add(10.0f, 10.0f, 0.0f, STRONG);
            for (int k = 0; k < count; ++k) p.add(10.0f + around[k][0], 10.0f + around[k][1], 0.0f, STRONG);
            const MemorySink out = run(v, p);
            ASSERT_FALSE(out.halves.empty());
            if (count == 5) {
                EXPECT_EQ(out.halves[0], Half(2, 2));
                EXPECT_EQ(out.recs[0], rec_of(p, 0));
            } else {
                // The nearest neighbour is the first step.
                EXPECT_EQ(out.halves[0], Half(2, 3));
                EXPECT_EQ(out.span(2, 3), recs_of(p, {0, 1}));
            }
        }
    }
}

// ----------------------------------------------------------- window rules

TEST(Chaining, SameScanLineCandidateOnlyOneStepAway) {
    // dx exactly 0: only dy within s +- 0.01; the same for dy exactly 0.
    struct Case {
        float dx, dy;
        bool taken;
    };
    const Case cases[] = {
        {0.0f, 2.0f, true},   {0.0f, 2.009f, true}, {0.0f, 1.991f, true}, {0.0f, 2.02f, false},
        {0.0f, 1.98f, false}, {2.005f, 0.0f, true}, {1.5f, 0.0f, false},  {1.5f, 0.001f, true},
    };
    for (const Case& c : cases) {
        Points p;
        p.add(0.0f, 0.0f, 0.0f, STRONG);
        p.add(c.dx, c.dy, 0.0f, STRONG);
        const MemorySink out = run(Variant::Heading, p);
        ASSERT_FALSE(out.halves.empty());
        EXPECT_EQ(out.halves[0], c.taken ? Half(2, 3) : Half(2, 2)) << c.dx << ", " << c.dy;
    }
}

TEST(Chaining, NearPointIsUsedUpByTheHeadingRuleAndLeftFreeByTheTurnRule) {
    // A strong point 0.36 from x = 4 of a ridge: within s/4.
    for (Variant v : {Variant::Heading, Variant::Turn}) {
        Points p;
        for (int i = 0; i < 6; ++i) p.add(2.0f * static_cast<float>(i), 10.0f, 0.0f, STRONG);
        p.add(4.3f, 10.2f, 0.0f, STRONG);
        const MemorySink out = run(v, p);
        if (v == Variant::Heading) {
            EXPECT_EQ(out.halves, (std::vector<Half>{{2, 7}, {8, 8}}));
        } else {
            // Still free after the ridge: seeded in its turn, with no free
            // neighbour left.
            EXPECT_EQ(out.halves, (std::vector<Half>{{2, 7}, {8, 8}, {9, 9}}));
            EXPECT_EQ(out.recs.back(), rec_of(p, 6));
        }
        EXPECT_EQ(out.span(2, 7), recs_of(p, {0, 1, 2, 3, 4, 5}));
    }
}

TEST(Chaining, FirstStepOfTheTurnRuleReachesOnly3Point6StepsIn3D) {
    // s = 2: d0 = 7.2; the neighbour is (2, 0.5) away in XY and dz above:
    // 7.15 and 7.20 away in 3D. The heading rule has no such reach.
    struct Case {
        Variant v;
        float dz;
        bool taken;
    };
    const Case cases[] = {{Variant::Turn, 6.85f, true}, {Variant::Turn, 6.9f, false}, {Variant::Heading, 6.9f, true}};
    for (const Case& c : cases) {
        Points p;
        p.add(0.0f, 0.0f, 0.0f, STRONG);
        p.add(2.0f, 0.5f, c.dz, STRONG);
        const MemorySink out = run(c.v, p);
        ASSERT_FALSE(out.halves.empty());
        EXPECT_EQ(out.halves[0], c.taken ? Half(2, 3) : Half(2, 2)) << c.dz;
    }
}

// ------------------------------------------------------------ choice rules

// A ridge going east from x = 0 with one more point after x = 6 at a bend of
// `angle` radians (in XY for the heading rule, up in z for the slope).
Points bent_ridge(float angle, float weight, bool in_z) {
    Points p;
    for (int i = 0; i < 4; ++i) p.add(2.0f * static_cast<float>(i), 0.25f, 0.0f, STRONG);
    const float c = 2.0f * std::cos(angle), s = 2.0f * std::sin(angle);
    // Off the ridge's scan line by a little, which only the same-line rule
    // would look at.
    if (in_z)
        p.add(6.0f + c, 0.26f, s, weight);
    else
        p.add(6.0f + c, 0.25f + s, 0.0f, weight);
    return p;
}

TEST(Chaining, HeadingAndSlopeLimitsDependOnTheWeight) {
    struct Case {
        float angle, weight;
        bool in_z, taken;
    };
    const Case cases[] = {
        {0.40f, STRONG, false, true},   {0.50f, STRONG, false, false}, {0.25f, 1000.0f, false, true},
        {0.35f, 1000.0f, false, false}, {0.25f, STRONG, true, true},   {0.35f, STRONG, true, false},
    };
    for (const Case& c : cases) {
        Points p = bent_ridge(c.angle, c.weight, c.in_z);
        const MemorySink out = run(Variant::Heading, p);
        ASSERT_FALSE(out.halves.empty());
        EXPECT_EQ(out.halves[0], c.taken ? Half(2, 6) : Half(2, 5)) << c.angle << " " << c.weight << " " << c.in_z;
    }
}

TEST(Chaining, CosineLimitsDependOnTheWeightAndOnRdata9) {
    struct Case {
        float angle, weight, rdata9;
        bool taken;
    };
    // cos 0.33 = 0.946, cos 0.36 = 0.936, cos 0.27 = 0.964, cos 0.30 = 0.955,
    // cos 0.42 = 0.913, cos 0.38 = 0.929.
    const Case cases[] = {
        {0.33f, STRONG, 0.0f, true},   {0.36f, STRONG, 0.0f, false},  {0.27f, 1000.0f, 0.0f, true},
        {0.30f, 1000.0f, 0.0f, false}, {0.42f, STRONG, 0.1f, true},   {0.38f, 1000.0f, 0.1f, true},
        {0.42f, 1000.0f, 0.1f, false}, {0.42f, STRONG, 0.05f, false},
    };
    for (const Case& c : cases) {
        Points p = bent_ridge(c.angle, c.weight, false);
        const MemorySink out = run(Variant::Turn, p, 2.0f, c.rdata9);
        ASSERT_FALSE(out.halves.empty());
        EXPECT_EQ(out.halves[0], c.taken ? Half(2, 6) : Half(2, 5)) << c.angle << " " << c.weight << " " << c.rdata9;
    }
}

TEST(Chaining, EqualCandidatesAfterTheFirstStepGoToTheLaterIndex) {
    // Two points at one place, 9000 then 8000: the nearest rule of the first
    // step keeps the earlier, the heading and turn rules take the later; the
    // other one lies on the step and is used up.
    for (Variant v : {Variant::Heading, Variant::Turn}) {
        for (bool first_step : {true, false}) {
            Points p;
            p.add(0.0f, 0.25f, 0.0f, STRONG);
            if (!first_step) p.add(2.0f, 0.25f, 0.0f, STRONG);
            p.add(first_step ? 2.0f : 4.0f, 0.25f, 0.0f, STRONG);
            p.add(first_step ? 2.0f : 4.0f, 0.25f, 0.0f, 8000.0f);
            const MemorySink out = run(v, p);
            ASSERT_GE(out.recs.size(), 2u);
            const std::size_t at = first_step ? 1 : 2;
            EXPECT_EQ(out.recs[at].w, first_step ? STRONG : 8000.0f) << (v == Variant::Heading) << first_step;
            EXPECT_EQ(out.halves.size(), 2u) << "the twin was not used up";
        }
    }
}

// --------------------------------------------------- ladder and relaxed hit

TEST(Chaining, RelaxedHitWritesTheSeedAndTheBackwardHalfFollows) {
    // A north-south ridge first (it uses u = (4.3, 0.3)), then a short
    // chain seed -> p heading for u. From p nothing free is left; with used
    // points allowed u is the hit, but the seed is nearer to p than u and
    // within 2.1 s, so the seed closes the half. The walk stays at p, 2 away
    // from the seed: the backward half follows, and finds no step.
    Points p;
    for (int k = -5; k <= 5; ++k) p.add(4.3f, 0.3f + 2.0f * static_cast<float>(k), 0.0f, STRONG);
    const std::size_t seed = p.size();
    p.add(0.0f, 0.1f, 0.0f, STRONG);
    p.add(2.0f, 0.2f, 0.0f, STRONG);
    const MemorySink out = run(Variant::Heading, p);
    ASSERT_EQ(out.halves, (std::vector<Half>{{2, 12}, {13, 13}, {14, 16}, {17, 17}}));
    EXPECT_EQ(out.span(14, 17), recs_of(p, {seed, seed + 1, seed, seed}));
}

TEST(Chaining, ChainAroundACircleClosesOnItsSeedWithoutBackwardHalf) {
    // 32 points on a circle of radius 10: the walk steps onto the free seed,
    // then with used points allowed the first step point is the hit and the
    // seed, nearer, is written once more; the walk is at the seed, so there
    // is no backward half. The heading crosses from 2 pi back to 0 on the
    // way, and the turn variant's box is centred anew as the walk goes round.
    for (Variant v : {Variant::Heading, Variant::Turn}) {
        Points p;
        for (int k = 0; k < 32; ++k) {
            // The last point a little short of its place, so that the first
            // step goes to point 1 without a tie.
            const double a = 2.0 * 3.141592653589793 * k / 32.0 - (k == 31 ? 0.02 : 0.0);
            p.add(static_cast<float>(20.0 + 10.0 * std::cos(a)), static_cast<float>(20.0 + 10.0 * std::sin(a)), 3.0f,
                  STRONG);
        }
        const MemorySink out = run(v, p);
        ASSERT_EQ(out.halves, (std::vector<Half>{{2, 35}})) << (v == Variant::Heading);
        std::vector<Rec> expected;
        for (std::size_t k = 0; k < 32; ++k) expected.push_back(rec_of(p, k));
        expected.push_back(rec_of(p, 0));
        expected.push_back(rec_of(p, 0));
        EXPECT_EQ(out.recs, expected);
    }
}

TEST(Chaining, TheKeptBoxHidesACandidateBeyondIt) {
    // s = 5 (window 6): a straight walk from x = 0 keeps the box centred on
    // the seed while it stays strictly inside x +- 15; from x = 14.5 the
    // point at 20.5 is in the window but not in the box, and the chain ends.
    // From x = 15 the box is centred anew and the point is found.
    for (float third : {14.5f, 15.0f}) {
        Points p;
        p.add(0.0f, 0.0f, 0.0f, STRONG);
        p.add(5.0f, 0.1f, 0.0f, STRONG);
        p.add(9.5f, 0.2f, 0.0f, STRONG);
        p.add(third, 0.3f, 0.0f, STRONG);
        p.add(20.5f, 0.4f, 0.0f, STRONG);
        const MemorySink out = run(Variant::Turn, p, 5.0f);
        if (third < 15.0f) {
            EXPECT_EQ(out.halves, (std::vector<Half>{{2, 5}, {6, 6}, {7, 7}}));
            EXPECT_EQ(out.recs, recs_of(p, {0, 1, 2, 3, 0, 4}));
        } else {
            EXPECT_EQ(out.halves, (std::vector<Half>{{2, 6}, {7, 7}}));
            EXPECT_EQ(out.recs, recs_of(p, {0, 1, 2, 3, 4, 0}));
        }
    }
}

TEST(Chaining, WideWindowBridgesAGapOnlyForTheTurnRule) {
    // A ridge along x = 20 with the point y = 26 missing: the gap of 4 is
    // within the wide window (4.2), but on the same scan line it is not one
    // step away, which the heading rule requires at every step.
    for (Variant v : {Variant::Heading, Variant::Turn}) {
        Points p;
        for (int k = 0; k < 10; ++k)
            if (k != 3) p.add(20.0f, 20.0f + 2.0f * static_cast<float>(k), 0.0f, STRONG);
        const MemorySink out = run(v, p);
        if (v == Variant::Turn) {
            EXPECT_EQ(out.halves, (std::vector<Half>{{2, 10}, {11, 11}}));
        } else {
            EXPECT_EQ(out.halves, (std::vector<Half>{{2, 4}, {5, 5}, {6, 11}, {12, 12}}));
        }
    }
}

}  // namespace

namespace {

// Noisy ridges that cross and wind, with weak and near-double points: many
// chains meet, turn, stall and go through the ladder.
Points tangle(std::uint32_t seed, int count, float step) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    Points p;
    for (int k = 0; k < count; ++k) {
        const int ridge = k % 7;
        const float t = static_cast<float>(k / 7) * step * 0.9f;
        float x = 0, y = 0;
        switch (ridge) {
        case 0:
            x = t;
            y = 20.0f + 4.0f * std::sin(t / 6.0f);
            break;
        case 1:
            x = 30.0f + 3.0f * std::cos(t / 5.0f);
            y = t;
            break;
        case 2:
            x = t;
            y = t * 0.7f + 5.0f;
            break;
        case 3:
            x = 60.0f - t;
            y = t * 0.4f;
            break;
        case 4:
            x = 20.0f + 12.0f * std::cos(t / 12.0f);
            y = 40.0f + 12.0f * std::sin(t / 12.0f);
            break;
        case 5:
            x = std::round(t / step) * step;
            y = 10.0f;
            break;  // a scan line: exact zeros in dy
        default:
            x = 50.0f + u(gen) * 30.0f;
            y = 30.0f + u(gen) * 30.0f;
            break;  // scattered
        }
        x += 0.1f * step * u(gen);
        if (ridge != 5) y += 0.1f * step * u(gen);
        const float z = 5.0f + 0.2f * x + 0.5f * u(gen);
        const float r = u(gen);
        const float w = r > 0.3f ? 9000.0f : (r > -0.5f ? 8000.0f : (r > -0.8f ? 1000.0f : 600.0f));
        p.add(x, y, z, w);
        if (k % 13 == 0) p.add(x + 0.2f * step * u(gen), y + 0.2f * step * u(gen), z, w);  // a near double
    }
    return p;
}

TEST(Chaining, GridSearchGivesTheChainsOfTheSearchOverEveryPoint) {
    for (Variant v : {Variant::Heading, Variant::Turn}) {
        for (float step : {2.0f, 0.7f, 5.0f}) {
            for (std::uint32_t seed : {1u, 2u, 3u}) {
                Points a = tangle(seed, 900, step), b = a;
                const con63::Limits lim = con63::limits_for(step, seed == 3u ? 0.1f : 0.0f);
                MemorySink grid, every;
                con63::chain_points(v, lim, a, grid, con63::Search::Grid);
                con63::chain_points(v, lim, b, every, con63::Search::EveryPoint);
                ASSERT_GT(every.halves.size(), 20u);
                EXPECT_EQ(grid.halves, every.halves) << (v == Variant::Heading) << " " << step << " " << seed;
                EXPECT_EQ(grid.recs, every.recs);
                EXPECT_EQ(a.active, b.active);
            }
        }
    }
}

}  // namespace
