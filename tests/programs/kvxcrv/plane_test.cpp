// Plane geometry of kvxcrv: projections, side tests, angles, offsets,
// subdivision and the nearest point of a polyline.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "programs/kvxcrv/plane.hpp"

namespace {

using crv::Pt;
using crv::Pt3;

TEST(CrvProjs2d, FootOnlyStrictlyInside) {
    struct Case {
        Pt p, a, b;
        bool flag;
        Pt foot;
    };
    const Case cases[] = {
        {{5, 3}, {0, 0}, {10, 0}, true, {5, 0}},
        {{-1, 3}, {0, 0}, {10, 0}, false, {0, 0}},  // before the first end
        {{0, 3}, {0, 0}, {10, 0}, false, {0, 0}},   // t = 0
        {{10, 3}, {0, 0}, {10, 0}, false, {0, 0}},  // t = 1 is not inside
        {{12, 3}, {0, 0}, {10, 0}, false, {0, 0}},
        {{5, 5}, {1, 1}, {1.0001f, 1}, false, {1, 1}},  // squared length below 1e-7
        {{0, 10}, {-10, 0}, {10, 0}, true, {0, 0}},
    };
    for (const Case& c : cases) {
        Pt foot{-1, -1};
        EXPECT_EQ(crv::projs2d(c.p, c.a, c.b, foot), c.flag) << c.p.x << "," << c.p.y;
        EXPECT_FLOAT_EQ(foot.x, c.foot.x);
        EXPECT_FLOAT_EQ(foot.y, c.foot.y);
    }
}

TEST(CrvSideTests, Prvec2dAndSens3pt) {
    EXPECT_GT(crv::prvec2d({5, 1}, {0, 0}, {10, 0}), 0.0f);  // left of a -> b
    EXPECT_LT(crv::prvec2d({5, -1}, {0, 0}, {10, 0}), 0.0f);
    EXPECT_EQ(crv::prvec2d({5, 0}, {0, 0}, {10, 0}), 0.0f);
    EXPECT_EQ(crv::sens3pt({1, 0}, {0, 1}, {0, 0}), 1);
    EXPECT_EQ(crv::sens3pt({0, 1}, {1, 0}, {0, 0}), -1);
    EXPECT_EQ(crv::sens3pt({1, 0}, {2, 0}, {0, 0}), 0);
    EXPECT_EQ(crv::sens3pt({0.0001f, 0}, {0, 0.0001f}, {0, 0}), 0);  // 1e-8 counts as aligned
}

TEST(CrvAngpol, QuadrantsWithPiAsFiveDigits) {
    constexpr float pi = 3.14159f;
    struct Case {
        Pt a;
        float angle;
    };
    const Case cases[] = {
        {{1, 0}, 2.0f * pi},  // the direction of +x is 2 pi, not 0
        {{0, 1}, std::acos(0.0f)},
        {{-1, 0}, pi},
        {{0, -1}, 2.0f * pi - std::acos(0.0f)},
        {{1, 1}, std::acos(1.0f / std::sqrt(2.0f))},
        {{-1, 1}, pi - std::acos(1.0f / std::sqrt(2.0f))},
        {{-1, -1}, pi + std::acos(1.0f / std::sqrt(2.0f))},
        {{0, 0}, 0.0f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(crv::angpol(c.a, {0, 0}), c.angle) << c.a.x << "," << c.a.y;
    EXPECT_FLOAT_EQ(crv::angpol({3, 4}, {2, 3}), std::acos(1.0f / std::sqrt(2.0f)));
}

TEST(CrvAngvec, AcuteAngleOfTwoLines) {
    EXPECT_FLOAT_EQ(crv::angvec({0, 0}, {1, 0}, {0, 0}, {0, 1}), std::acos(0.0f));
    EXPECT_FLOAT_EQ(crv::angvec({0, 0}, {1, 0}, {0, 0}, {-1, 0}), 0.0f);  // opposite directions: one line
    EXPECT_NEAR(crv::angvec({0, 0}, {1, 0}, {0, 0}, {-1, 1}), 3.14159f / 4.0f, 1e-5f);
    EXPECT_FLOAT_EQ(crv::angvec({0, 0}, {0, 0}, {0, 0}, {0, 1}), 99.0f);
    EXPECT_FLOAT_EQ(crv::angvec2({0, 0}, {1, 0}, {0, 0}, {-1, 1}), crv::angvec({0, 0}, {1, 0}, {0, 0}, {-1, 1}));
    EXPECT_FLOAT_EQ(crv::angvec2({0, 0}, {0, 0}, {0, 0}, {0, 1}), 99.0f);
}

TEST(CrvDist2dAndPtratio, Values) {
    EXPECT_DOUBLE_EQ(crv::dist2d({0, 0}, {3, 4}), 5.0);
    const Pt m = crv::ptratio({0, 0}, {10, 20}, 1.0f);
    EXPECT_FLOAT_EQ(m.x, 5.0f);
    EXPECT_FLOAT_EQ(m.y, 10.0f);
    const Pt t = crv::ptratio({2, 2}, {8, 2}, 0.5f);  // a third of the way
    EXPECT_FLOAT_EQ(t.x, 4.0f);
}

TEST(CrvDecalseg, SidesAndDegenerateSegment) {
    struct Case {
        int side;
        Pt a, b;
        float d;
        Pt a2, b2;
    };
    const Case cases[] = {
        {1, {0, 0}, {10, 0}, 2, {0, 2}, {10, 2}},     // +1: left
        {-1, {0, 0}, {10, 0}, 2, {0, -2}, {10, -2}},  // -1: right
        {1, {0, 0}, {0, 10}, 3, {-3, 0}, {-3, 10}},
        {-1, {5, 5}, {5, 0}, 1, {4, 5}, {4, 0}},
        {1, {1, 1}, {1.000001f, 1}, 2, {99999, 99999}, {99999, 99999}},
    };
    for (const Case& c : cases) {
        Pt a2, b2;
        crv::decalseg(c.side, c.a, c.b, c.d, a2, b2);
        EXPECT_FLOAT_EQ(a2.x, c.a2.x);
        EXPECT_FLOAT_EQ(a2.y, c.a2.y);
        EXPECT_FLOAT_EQ(b2.x, c.b2.x);
        EXPECT_FLOAT_EQ(b2.y, c.b2.y);
    }
    EXPECT_FALSE(crv::has_direction({1, 1}, {1.000001f, 1}));
    EXPECT_TRUE(crv::has_direction({1, 1}, {1.0001f, 1}));
}

TEST(CrvSubseg5, CountsAndEnds) {
    struct Case {
        Pt3 a, b;
        float step;
        std::size_t count;
    };
    const Case cases[] = {
        {{0, 0, 0}, {10, 0, 0}, 0.5f, 21},           // 20 steps
        {{0, 0, 0}, {1.4f, 0, 0}, 0.5f, 2},          // 2 steps: just the ends
        {{0, 0, 0}, {1.5f, 0, 0}, 0.5f, 4},          // 3 steps
        {{0, 0, 0}, {0, 0, 3}, 0.5f, 7},             // the length is 3D
        {{0, 0, 0}, {10, 0, 0}, 0.0000001f, 2},      // step too small
        {{1, 1, 1}, {1.00005f, 1, 1}, 0.00001f, 2},  // length below 1e-4
        {{0, 0, 0}, {10000, 0, 0}, 0.5f, 5001},      // 20000 steps capped at 5000, then the end
        {{0, 0, 0}, {1e15f, 0, 0}, 1e-5f, 5001},
    };
    std::vector<Pt3> out;
    for (const Case& c : cases) {
        crv::subseg5(c.a, c.b, c.step, out);
        ASSERT_EQ(out.size(), c.count) << c.b.x << " " << c.step;
        EXPECT_EQ(out.front().x, c.a.x);
        EXPECT_EQ(out.back().x, c.b.x);
        EXPECT_EQ(out.back().z, c.b.z);
    }
    crv::subseg5({0, 0, 0}, {10, 0, 2}, 0.5f, out);
    ASSERT_EQ(out.size(), 21u);
    EXPECT_FLOAT_EQ(out[10].x, 10.0f * 10.0f / 20.0f);
    EXPECT_FLOAT_EQ(out[10].z, 1.0f);
}

TEST(CrvDispoly, NearestPointIndexAndTies) {
    // An L-shaped polyline, a separator, then a short piece.
    const std::vector<float> x{0, 10, 10, 99999, 20, 30};
    const std::vector<float> y{0, 0, 10, 99999, 0, 0};
    float d = 0;
    std::size_t i = 99;
    Pt q;
    crv::dispoly(x.data(), y.data(), 0, 2, {5, -2}, d, i, q);
    EXPECT_FLOAT_EQ(d, 2.0f);
    EXPECT_EQ(i, 0u);
    EXPECT_FLOAT_EQ(q.x, 5.0f);
    EXPECT_FLOAT_EQ(q.y, 0.0f);

    crv::dispoly(x.data(), y.data(), 0, 2, {12, 5}, d, i, q);
    EXPECT_FLOAT_EQ(d, 2.0f);
    EXPECT_EQ(i, 1u);

    // The last point is a vertex candidate.
    crv::dispoly(x.data(), y.data(), 0, 2, {10, 12}, d, i, q);
    EXPECT_FLOAT_EQ(d, 2.0f);
    EXPECT_EQ(i, 2u);

    // Equidistant from the corner's two legs: the later candidate wins.
    crv::dispoly(x.data(), y.data(), 0, 2, {5, 5}, d, i, q);
    EXPECT_EQ(i, 1u);
    EXPECT_FLOAT_EQ(q.x, 10.0f);
    EXPECT_FLOAT_EQ(q.y, 5.0f);

    // Off the foot of a segment its first end is the candidate.
    crv::dispoly(x.data(), y.data(), 0, 2, {11, -1}, d, i, q);
    EXPECT_EQ(i, 1u);
    EXPECT_FLOAT_EQ(q.x, 10.0f);
    EXPECT_FLOAT_EQ(q.y, 0.0f);

    // Segments touching the separator are passed over, and so is the vertex
    // before it: the segment towards (99999, 99999) would pass near.
    crv::dispoly(x.data(), y.data(), 0, 5, {20, 21}, d, i, q);
    EXPECT_EQ(i, 4u);
    EXPECT_FLOAT_EQ(q.x, 20.0f);
    EXPECT_FLOAT_EQ(q.y, 0.0f);
    EXPECT_FLOAT_EQ(d, 21.0f);

    // Far away: the squared distance, and the query point as the answer.
    crv::dispoly(x.data(), y.data(), 0, 2, {5000, 0}, d, i, q);
    EXPECT_FLOAT_EQ(d, 10000000.0f);
    EXPECT_EQ(i, 0u);
    EXPECT_FLOAT_EQ(q.x, 5000.0f);
    crv::dispoly(x.data(), y.data(), 0, 2, {1500, 0}, d, i, q);
    EXPECT_FLOAT_EQ(d, 1490.0f * 1490.0f);
}

}  // namespace
