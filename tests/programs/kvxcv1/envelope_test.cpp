// The pieces of the envelope: the zone grid and its codes, the heights of
// envelope points on sloping curves, the end flags of the curves and the
// coverage test of a scan line.
#include "programs/kvxcv1/envelope.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using cv1::CurvePoint;
using cv1::CurveSet;

// The cases fit the number of points divided by 200, rounded to the nearest and held within 1 ..
// 9: 299 gives 1, 300 (1.5) gives 2, 1700 (8.5) gives 9, and 5000 stays at 9. A side of at most 9
// keeps column and row to one digit each in the zone code.
TEST(Cv1Zones, GridSideFollowsThePointsRead) {
    struct Case {
        std::int64_t points;
        std::int32_t g;
    } cases[] = {{0, 1}, {99, 1}, {100, 1}, {299, 1}, {300, 2}, {350, 2}, {1700, 9}, {5000, 9}};
    for (const Case& c : cases) EXPECT_EQ(cv1::define_zones(0, 10, 0, 10, 1, c.points), c.g) << c.points;
}

TEST(Cv1Zones, CodesOfPointsOnAThreeByThreeGrid) {
    // Box 0..30 grown by R = 1: columns of width 32/3 from -1; the first
    // column reaches down to -2, the last up to 32.
    ASSERT_EQ(cv1::define_zones(0, 30, 0, 30, 1, 600), 3);
    struct Case {
        float x, y;
        std::int32_t zone;
    } cases[] = {
        {-5.0f, -5.0f, 11},                      // nothing fits before any point did: column 1, row 1
        {0.0f, 0.0f, 11},   {-1.9f, 31.9f, 13},  // the widened outer edges
        {15.0f, 15.0f, 22}, {29.0f, 1.0f, 31},  {40.0f, 1.0f, 31},  // no column fits: the previous one is kept
        {40.0f, 40.0f, 31},                                         // ... and the previous row
        {15.0f, 40.0f, 21}, {9.66f, -1.0f, 11}, {9.67f, 20.67f, 23},
    };
    for (const Case& c : cases) {
        // The cases must run in this order, because numzone keeps the last column and row that
        // fitted. After (29, 1) in zone 31, (40, 1) keeps column 3; then (15, 40) finds column 2
        // but keeps row 1 and gives 21. The caller's variable is reset to 0 each time, so the
        // memory is not in it.
        std::int32_t zone = 0;
        cv1::numzone(c.x, c.y, zone);
        EXPECT_EQ(zone, c.zone) << c.x << " " << c.y;
    }
    // The lower edge of a band belongs to it, as computed in REAL.
    const float edge = -1.0f + 1.0f * (32.0f / 3.0f);
    std::int32_t zone = 0;
    cv1::numzone(edge, 0.0f, zone);
    EXPECT_EQ(zone, 21);
    // The nearest REAL below the edge already belongs to column 1, so the bands meet without a gap
    // or an overlap.
    cv1::numzone(std::nextafter(edge, -100.0f), 0.0f, zone);
    EXPECT_EQ(zone, 11);
}

// The curves are measured once, after the last one is added; the tests use the set after that
// step.
CurveSet set_of(const std::vector<std::vector<CurvePoint>>& curves) {
    CurveSet set;
    for (const auto& c : curves) cv1::add_curve(set, c);
    cv1::measure_curves(set);
    return set;
}

// k and q count from 1: the curve, and the point within it. Each case puts (px, py) at distance 1
// from that curve point, matching the radius of 1 passed to bordcourb. For the slope from (0, 0,
// 0) to (10, 0, 10), the point (0.6, 0.8) faces x = 0.6 on the segment and takes z = 0.6.
TEST(Cv1Heights, EnvelopePointsTakeTheHeightOfTheSegmentTheyFace) {
    struct Case {
        const char* what;
        std::vector<std::vector<CurvePoint>> curves;
        std::int32_t k, q;
        float px, py, z;
    };
    const Case cases[] = {
        {"towards the next point of a slope", {{{0, 0, 0}, {10, 0, 10}}}, 1, 1, 0.6f, 0.8f, 0.6f},
        {"a vertical segment: interpolated in y", {{{0, 0, 0}, {0, 10, 10}}}, 1, 1, 0.8f, 0.6f, 0.6f},
        {"away from both neighbours: the point's own height",
         {{{0, 0, 0}, {1, 0, 1}, {0, 0.5f, 2}}},
         1,
         2,
         2.0f,
         0.0f,
         1.0f},
        {"the first point of a curve reaches back into the previous one where they meet",
         {{{0, 0, 0}, {5, 0, 5}}, {{5, 0, 5}, {10, 0, 5}}},
         2,
         1,
         4.4f,
         0.8f,
         4.4f},
        {"curves that do not meet give no neighbour: the point's own height",
         {{{0, 0, 0}, {3, 0, 5}}, {{5, 0, 5}}},
         2,
         1,
         4.4f,
         0.8f,
         5.0f},
        {"the last point reaches into the next curve where they meet",
         {{{0, 0, 2}, {5, 0, 2}}, {{5, 0, 2}, {15, 0, 12}}},
         1,
         2,
         5.6f,
         -0.8f,
         2.6f},
        {"past the free end of a curve: the point's own height", {{{0, 0, 0}, {10, 0, 10}}}, 1, 2, 10.6f, 0.8f, 10.0f},
    };
    for (const Case& c : cases) {
        // bordcourb takes no curve set as argument, so use_curves has to install the one of this
        // case first.
        cv1::use_curves(set_of(c.curves));
        // No case expects -1, so a height that was not written would show.
        float z = -1.0f;
        cv1::bordcourb(1.0f, z, c.px, c.py, c.k, c.q);
        EXPECT_NEAR(z, c.z, 1e-5f) << c.what;
    }
}

struct Flags {
    bool start, end;
    bool operator==(const Flags&) const = default;
};

// One pair of flags per curve, in the order the curves were added, so two sets can be compared
// whole.
std::vector<Flags> flags_of(const CurveSet& set) {
    std::vector<Flags> f;
    for (const auto& c : set.curves) f.push_back({c.start_connected, c.end_connected});
    return f;
}

TEST(Cv1EndFlags, EndsMeetWithinTheEndDistance) {
    struct Case {
        const char* what;
        std::vector<std::vector<CurvePoint>> curves;
        std::vector<Flags> flags;
    };
    const Case cases[] = {
        {"consecutive groups share their joint",
         {{{0, 0, 0}, {5, 0, 0}}, {{5, 0, 0}, {10, 0, 0}}},
         {{false, true}, {true, false}}},
        {"ends closer than e", {{{0, 0, 0}, {5, 0, 0}}, {{5.5f, 0, 0}, {10, 0, 0}}}, {{false, true}, {true, false}}},
        {"ends farther than e", {{{0, 0, 0}, {5, 0, 0}}, {{6.5f, 0, 0}, {10, 0, 0}}}, {{false, false}, {false, false}}},
        {"an end is not connected to the far end of its own curve's partner",
         {{{0, 0, 0}, {0.5f, 0, 0}}, {{5, 0, 0}, {0.5f, 0, 0}}},
         {{false, true}, {false, true}}},
        {"a curve whose ends are both connected is passed over",
         {{{0, 0, 0}, {10, 0, 0}},
          {{10.9f, 0, 0}, {20, 0, 0}},
          {{-10, 0, 0}, {0, 0, 0}},
          {{9.2f, 0.4f, 0}, {9, 10, 0}}},
         {{true, true}, {true, false}, {false, true}, {false, false}}},
    };
    for (const Case& c : cases) {
        CurveSet set = set_of(c.curves);
        // With e = 1, a gap of 0.5 connects and one of 1.5 does not. In the last case curve 4
        // starts about 0.89 from the end of curve 1, close enough, but curve 1 already has both
        // ends connected through curves 2 and 3 and is passed over, so curve 4 stays free.
        cv1::connect_ends(set, 1.0f);
        EXPECT_EQ(flags_of(set), c.flags) << c.what;
    }
}

// The plain loop over every pair of curves, as the flags are defined.
void connect_ends_directly(CurveSet& set, float e) {
    // The test is strict: ends exactly e apart are not connected. Only x and y count, not z.
    auto close = [&](const CurvePoint& a, const CurvePoint& b) {
        const float dx = b.x - a.x, dy = b.y - a.y;
        return std::sqrt(dx * dx + dy * dy) < e;
    };
    // Exact equality, meant for ends that share the very same coordinates.
    auto same = [](const CurvePoint& a, const CurvePoint& b) { return a.x == b.x && a.y == b.y; };
    for (std::size_t p = 0; p < set.curves.size(); ++p) {
        auto& cp = set.curves[p];
        // Flags set in earlier turns decide which curves are still looked at, so the result
        // depends on the order of the curves and the loops cannot be reordered.
        if (cp.start_connected && cp.end_connected) continue;
        for (std::size_t r = 0; r < set.curves.size(); ++r) {
            // Checked between partners, not between pairs of ends: the four pairs with one partner
            // are tested to the end even when both flags of p are set on the way.
            if (cp.start_connected && cp.end_connected) break;
            auto& cr = set.curves[r];
            if (r == p || (cr.start_connected && cr.end_connected)) continue;
            const CurvePoint ends_p[2] = {set.first_point(p), set.last_point(p)};
            const CurvePoint ends_r[2] = {set.first_point(r), set.last_point(r)};
            // Pointers let the end index i or j select the flag that belongs to that end.
            bool* flag_p[2] = {&cp.start_connected, &cp.end_connected};
            bool* flag_r[2] = {&cr.start_connected, &cr.end_connected};
            for (int i = 0; i < 2; ++i)
                for (int j = 0; j < 2; ++j) {
                    if (!close(ends_p[i], ends_r[j])) continue;
                    // An end is not flagged when the partner's end coincides with the other end of
                    // its own curve. With curves 0 .. 0.5 and 5 .. 0.5 and e = 1, the start at 0
                    // is within 0.5 of the partner's end, but that end lies on the first curve's
                    // own end, so the start stays free.
                    if (!same(ends_p[1 - i], ends_r[j])) *flag_p[i] = true;
                    if (!same(ends_r[1 - j], ends_p[i])) *flag_r[j] = true;
                }
        }
    }
}

TEST(Cv1EndFlags, SameFlagsAsThePlainLoopOnRandomCurves) {
    // The fixed seeds of the random tests repeat the same curves on each run with the same
    // library, so a failing round can be found again.
    std::mt19937 rng(23);
    for (int round = 0; round < 30; ++round) {
        // Odd rounds crowd the curves into a square of side 5, where many ends meet; even rounds
        // spread them over 40, where few do.
        std::uniform_real_distribution<float> pos(0.0f, round % 2 ? 5.0f : 40.0f);
        std::uniform_int_distribution<int> count(2, 300);
        std::vector<std::vector<CurvePoint>> curves(static_cast<std::size_t>(count(rng)));
        // Starts at the origin, which is where the first curve begins if it is drawn as joined.
        CurvePoint last{};
        for (auto& c : curves) {
            // Some curves go on from where the previous one ended.
            const bool joined = rng() % 3 == 0;
            c.push_back(joined ? last : CurvePoint{pos(rng), pos(rng), 0});
            c.push_back({pos(rng), pos(rng), 0});
            last = c.back();
        }
        // b is copied before connect_ends touches a, so both methods start from the same measured
        // set with the same flags.
        CurveSet a = set_of(curves), b = a;
        cv1::connect_ends(a, 0.7f);
        connect_ends_directly(b, 0.7f);
        ASSERT_EQ(flags_of(a), flags_of(b)) << "round " << round;
    }
}

// An interval covers v when lo < v < hi, and a curve is not covered by its own interval. Curve 0
// at 5 is free because 5 is just the lower end of curve 1, while curve 2 at 9 lies inside 0 .. 10.
TEST(Cv1Coverage, StrictlyInsideTheIntervalOfAnotherCurve) {
    cv1::Coverage cov;
    cov.clear();
    cov.add(0, 0.0f, 10.0f);
    cov.add(1, 5.0f, 8.0f);
    cov.add(2, 9.0f, 20.0f);
    // prepare comes after the last add and before the first question to covered.
    cov.prepare();
    struct Case {
        std::size_t curve;
        float v;
        bool covered;
    } cases[] = {
        {1, 5.0f, true},    // inside curve 0's interval
        {0, 5.0f, false},   // only its own interval and an end of curve 1
        {0, 10.0f, true},   // inside curve 2's
        {2, 10.0f, false},  // the upper end of curve 0 is not inside it
        {2, 9.0f, true},   {0, 0.0f, false}, {1, 20.0f, false}, {0, 19.9f, true}, {2, 20.0f, false},
    };
    for (const Case& c : cases) EXPECT_EQ(cov.covered(c.curve, c.v), c.covered) << c.curve << " " << c.v;
}

TEST(Cv1Coverage, SameAnswersAsTheTestAgainstEveryOtherCurve) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> pos(-20.0f, 20.0f);
    for (int round = 0; round < 50; ++round) {
        const std::size_t n = 1 + rng() % 40;
        std::vector<float> lo(n), hi(n);
        cv1::Coverage cov;
        cov.clear();
        for (std::size_t i = 0; i < n; ++i) {
            lo[i] = std::round(pos(rng));  // whole values: many ties
            // The length runs from 0 to 10 in whole steps; an interval of length 0 has no inside
            // and covers nothing.
            hi[i] = lo[i] + std::round(std::fabs(pos(rng)) / 2.0f);
            cov.add(i, lo[i], hi[i]);
        }
        cov.prepare();
        for (std::size_t p = 0; p < n; ++p)
            for (float v : {lo[p], hi[p], lo[p] + 0.5f, std::round(pos(rng))}) {
                bool direct = false;
                // The definition itself, tried against each other interval: the reference for the
                // faster answer of Coverage.
                for (std::size_t i = 0; i < n; ++i)
                    if (i != p && hi[i] > v && v > lo[i]) direct = true;
                ASSERT_EQ(cov.covered(p, v), direct) << "round " << round << " curve " << p << " v " << v;
            }
    }
}

}  // namespace
