// The tool height over the curve base from its pieces: the height at a path
// position from crossing pairs and contact circles, the crossings of a curve
// with the path plane, the sampling of a curve into contact circles and the
// check of a link profile.
#include "programs/kvxcon64/profile.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "kvxtest.hpp"

namespace {

using con64::BaseCurve;
using con64::ContactCircle;
using con64::Contacts;
using con64::CrossingPair;
using con64::Point3;
using con64::Window;

// Flattens the points into the x, y, z triples a BaseCurve holds; m counts points, so xyz has 3 *
// m floats. A separator is passed in as an ordinary point of 99999s and counts in m as well.
BaseCurve curve(const std::vector<Point3>& pts) {
    BaseCurve c;
    c.m = static_cast<std::int32_t>(pts.size());
    for (const Point3& p : pts) c.xyz.insert(c.xyz.end(), {p.x, p.y, p.z});
    return c;
}

TEST(Con64Height, PairsAndCirclesGiveTheHighestContact) {
    struct Case {
        const char* what;
        std::vector<CrossingPair> pairs;
        std::vector<ContactCircle> circles;
        float offset, y, expected;
    };
    // A ball circle {y, z, r, w} = {0, 1, 2, 0} is expected to give z + sqrt(r^2 - dy^2 + 4.0e-6).
    // The small term has to be repeated here to match the result. It does not extend the reach: at
    // dy = 2, exactly the radius, the case below expects NOTHING.
    const float ball_top = 1.0f + std::sqrt(4.0f - 0.0f + 4.0e-6f);
    const float ball_side = 1.0f + std::sqrt(4.0f - 1.0f + 4.0e-6f);
    // For a torus the distance in plan includes w: at y = 2 with w = 0.25 it is sqrt(4.25) =
    // 2.062. Taking off the offset of 1 leaves 1.062 for the circle of radius 2, so the height is
    // about 1.695. No small term is added here, unlike for the ball.
    const float torus_side = std::sqrt(4.0f - (std::sqrt(4.25f) - 1.0f) * (std::sqrt(4.25f) - 1.0f));
    // A pair is {ya, za, yb, zb}: at y = 4 the first one gives 5 + 0.4 * 10 = 9. When ya and yb
    // nearly coincide the higher end is taken instead: 1 to 1.0005 gives 3 at 1.0002, where
    // interpolation would give 2.4. The flat part of the torus is where the plan distance stays
    // within the offset: sqrt(0.25) = 0.5 is below 1, so the height is z + r = 2.
    const Case cases[] = {
        {"nothing", {}, {}, 0.0f, 3.0f, con64::NOTHING},
        {"pair interpolated", {{0, 5, 10, 15}}, {}, 0.0f, 4.0f, 9.0f},
        {"pair at its end", {{0, 5, 10, 15}}, {}, 0.0f, 10.0f, 15.0f},
        {"pair not covering", {{0, 5, 10, 15}}, {}, 0.0f, 10.5f, con64::NOTHING},
        {"flat pair takes its higher end", {{1, 2, 1.0005f, 3}}, {}, 0.0f, 1.0002f, 3.0f},
        {"highest of two pairs", {{0, 5, 10, 5}, {2, 7, 4, 7}}, {}, 0.0f, 3.0f, 7.0f},
        {"ball over the centre", {}, {{0, 1, 2, 0}}, 0.0f, 0.0f, ball_top},
        {"ball to the side", {}, {{0, 1, 2, 0}}, 0.0f, 1.0f, ball_side},
        {"ball out of reach", {}, {{0, 1, 2, 0}}, 0.0f, 2.0f, con64::NOTHING},
        {"ball above a pair", {{-5, 0, 5, 0}}, {{0, 1, 2, 0}}, 0.0f, 1.0f, ball_side},
        {"pair above a ball", {{-5, 9, 5, 9}}, {{0, 1, 2, 0}}, 0.0f, 1.0f, 9.0f},
        {"torus flat part", {}, {{0, 0, 2, 0.25f}}, 1.0f, 0.0f, 2.0f},
        {"torus corner", {}, {{0, 0, 2, 0.25f}}, 1.0f, 2.0f, torus_side},
        {"torus out of reach", {}, {{0, 0, 2, 0.25f}}, 1.0f, 3.0f, con64::NOTHING},
    };
    for (const Case& c : cases) {
        Contacts k;
        k.pairs = c.pairs;
        k.circles = c.circles;
        EXPECT_FLOAT_EQ(con64::height_at(k, k.circles.size(), c.y, c.offset), c.expected) << c.what;
    }
}

// The second argument limits how many circles are read from the front, so the vector may hold more
// than are in use. With 1 the higher circle at z = 5 is ignored; with 2 it wins.
TEST(Con64Height, OnlyTheCirclesInUseCount) {
    Contacts k;
    k.circles = {{0, 0, 1, 0}, {0, 5, 1, 0}};
    EXPECT_FLOAT_EQ(con64::height_at(k, 1, 0.0f, 0.0f), std::sqrt(1.0f + 4.0e-6f));
    EXPECT_FLOAT_EQ(con64::height_at(k, 2, 0.0f, 0.0f), 5.0f + std::sqrt(1.0f + 4.0e-6f));
}

TEST(Con64Crossings, PairsOfACurveWithThePlane) {
    struct Case {
        const char* what;
        std::vector<Point3> pts;
        std::vector<CrossingPair> expected;
    };
    // The plane is x = 5. The square meets it at y = 0 and y = 10, which become one pair with the
    // lower y first. In the separator case the two crossings lie on different pieces and are still
    // paired, while the segments to and from the separator add no crossing. In the sloped loop x =
    // 5 is halfway along each crossing segment, so z is halfway between 0 and 10.
    const Case cases[] = {
        {"a closed square gives one pair",
         {{0, 0, 5}, {10, 0, 5}, {10, 10, 5}, {0, 10, 5}, {0, 0, 5}},
         {{0, 5, 10, 5}}},
        {"an odd count gives none", {{0, 0, 5}, {10, 2, 5}}, {}},
        {"a vertex on the plane gives two near crossings, both dropped", {{4, 0, 0}, {5, 1, 0}, {4, 2, 0}}, {}},
        {"a segment along the plane gives none", {{5, 0, 0}, {5, 9, 0}, {6, 10, 0}, {4, 12, 0}}, {}},
        {"a separator ends a piece",
         {{0, 0, 5}, {10, 0, 5}, {99999, 99999, 99999}, {10, 10, 5}, {0, 10, 5}},
         {{0, 5, 10, 5}}},
        {"a sloped loop interpolates z",
         {{0, 0, 0}, {10, 0, 10}, {10, 10, 10}, {0, 10, 0}, {0, 0, 0}},
         {{0, 5, 10, 5}}},
    };
    for (const Case& c : cases) {
        std::vector<CrossingPair> pairs;
        con64::crossings(curve(c.pts), 5.0f, pairs);
        ASSERT_EQ(pairs.size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            EXPECT_FLOAT_EQ(pairs[i].ya, c.expected[i].ya) << c.what;
            EXPECT_FLOAT_EQ(pairs[i].za, c.expected[i].za) << c.what;
            EXPECT_FLOAT_EQ(pairs[i].yb, c.expected[i].yb) << c.what;
            EXPECT_FLOAT_EQ(pairs[i].zb, c.expected[i].zb) << c.what;
        }
    }
}

TEST(Con64Cerbase, SegmentsReachingTheWindowAreSampledIntoCircles) {
    // rc = 0.06 + 0 + 1 = 1.06, step = 2 sqrt(1.06^2 - 1) = 0.7033; a segment
    // of 2 gives ns = 3 and four samples, ends included.
    Contacts k;
    std::int32_t found = 0, flag = 0;
    // The window is given as lowest x, highest x, lowest y, highest y.
    const Window w{4.0f, 6.0f, -10.0f, 10.0f};
    con64::cerbase(curve({{5.5f, 0, 1}, {5.5f, 2, 1}}), 1.0f, 0.0f, 5.0f, k, found, 0.0f, w, flag);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(flag, 0);
    ASSERT_EQ(k.circles.size(), 4u);
    const float rc = 1.06f;
    for (std::size_t i = 0; i < 4; ++i) {
        // Four samples make three equal intervals of 2/3, just under the step, so the last sample
        // falls exactly on the end of the segment.
        EXPECT_FLOAT_EQ(k.circles[i].y, 2.0f * static_cast<float>(i) / 3.0f);
        EXPECT_FLOAT_EQ(k.circles[i].z, 1.0f);
        // The curve runs at x = 5.5, half a unit from the plane x = 5. The ball's circle in the
        // plane therefore shrinks to sqrt(1.06^2 - 0.5^2), about 0.935.
        EXPECT_FLOAT_EQ(k.circles[i].r, std::sqrt(rc * rc - 0.25f));
    }

    // Torus: r = rc, w = the squared distance from the plane; samples
    // outside the window in y are left out.
    Contacts t;
    found = 0;
    con64::cerbase(curve({{5.5f, 0, 1}, {5.5f, 2, 1}}), 1.0f, 0.5f, 5.0f, t, found, 0.0f, {4.0f, 6.0f, -1.0f, 1.0f},
                   flag);
    // The y range is now -1 to 1 while the segment runs from 0 to 2, which leaves two circles.
    ASSERT_EQ(t.circles.size(), 2u);
    EXPECT_FLOAT_EQ(t.circles[1].r, rc);
    // For a torus the plane distance is not taken out of r. It travels in w, 0.5^2 = 0.25, because
    // height_at has to add it to the squared y distance before the offset comes off.
    EXPECT_FLOAT_EQ(t.circles[1].w, 0.25f);
}

TEST(Con64Cerbase, SeparatorsAndFarSegmentsAddNothing) {
    const Window w{4.0f, 6.0f, -10.0f, 10.0f};
    struct Case {
        const char* what;
        std::vector<Point3> pts;
        std::int32_t found;
    };
    // found reports that a segment reaches the window, even when neither end is inside it, as with
    // x from 0 to 10 across 4 to 6. In the separator case both real points are inside, and a
    // segment from x = 5 to 99999 would overlap the window too, so separators must be recognised
    // before the window test.
    const Case cases[] = {
        {"outside the window in x", {{7, 0, 1}, {9, 2, 1}}, 0},
        {"across the window with no end in it", {{0, 0, 1}, {10, 0, 1}}, 1},
        {"a separator point", {{5, 0, 1}, {99999, 99999, 99999}, {5, 2, 1}}, 0},
        {"one end inside", {{5, 0, 1}, {9, 0, 1}}, 1},
    };
    for (const Case& c : cases) {
        Contacts k;
        std::int32_t found = 0, flag = 0;
        con64::cerbase(curve(c.pts), 1.0f, 0.0f, 5.0f, k, found, 0.0f, w, flag);
        EXPECT_EQ(found, c.found) << c.what;
        // Circles are checked only where nothing may be found; how many the other cases give is
        // left open here.
        if (c.found == 0) {
            EXPECT_TRUE(k.circles.empty()) << c.what;
        }
    }
}

TEST(Con64Cerbase, AnEntryLongerThanTheToolTakesAwayStillSamplesFinitely) {
    // length + Rt = -0.3 with a torus offset of 1: rc = 0.2 and no real
    // chord; the step keeps a floor and every circle is finite.
    Contacts k;
    std::int32_t found = 0, flag = 0;
    con64::cerbase(curve({{5.2f, 0, 1}, {5.2f, 1, 1}}), 0.2f, 1.0f, 5.0f, k, found, -0.5f, {4.5f, 5.5f, -2.0f, 2.0f},
                   flag);
    EXPECT_EQ(found, 1);
    // 102 circles are 101 intervals on a segment of length 1, so the floor of the step is close to
    // 0.01.
    EXPECT_EQ(k.circles.size(), 102u);
    // A root of a negative number would give NaN, which isfinite rejects.
    for (const ContactCircle& c : k.circles) EXPECT_TRUE(std::isfinite(c.r) && std::isfinite(c.w));
}

// The message goes to standard output, so the call runs in a child whose output is captured. The
// expected text shows that the call returns after the overflow, with flag set to 1 and the circles
// held at 150000.
TEST(Con64Cerbase, TooManyContactsAreAnOverflow) {
    const kvxtest::RunResult r = kvxtest::run_child([] {
        Contacts k;
        std::int32_t found = 0, flag = 0;
        // step 0.7033 along 110000: more than 150000 samples inside.
        con64::cerbase(curve({{5, 0, 1}, {5, 110000, 1}}), 1.0f, 0.0f, 5.0f, k, found, 0.0f,
                       {4.0f, 6.0f, -1.0f, 200000.0f}, flag);
        std::printf("%d %zu\n", flag, k.circles.size());
        std::fflush(stdout);
    });
    EXPECT_EQ(r.out, " ncermax\n1 150000\n");
}

// A link profile's heights along x = 0, 1, ..., and what a check makes of
// it: refused (ok 0) or kept with the lifted heights.
struct LinkCase {
    const char* what;
    std::vector<float> z;
    std::int32_t ok;
    // Compared only when ok is 1; the refused cases leave it empty.
    std::vector<float> lifted;
};
using LinkCheck = void (*)(float, std::vector<Point3>&, std::int32_t&, std::int32_t);
// A point over nothing is given this height, and a point that reaches it refuses the link.
constexpr float LINK_SAFE = 50.0f;

void check_links(LinkCheck check, const std::vector<LinkCase>& cases) {
    for (const LinkCase& c : cases) {
        std::vector<Point3> pts;
        for (std::size_t i = 0; i < c.z.size(); ++i) pts.push_back({static_cast<float>(i), 10.0f, c.z[i]});
        // Neither verdict is -1, so a check that never sets ok fails the comparison.
        std::int32_t ok = -1;
        check(LINK_SAFE, pts, ok, 0);
        EXPECT_EQ(ok, c.ok) << c.what;
        if (ok != 1) continue;
        ASSERT_EQ(pts.size(), c.lifted.size()) << c.what;
        for (std::size_t i = 0; i < pts.size(); ++i) EXPECT_FLOAT_EQ(pts[i].z, c.lifted[i]) << c.what << " " << i;
    }
}

// The order of the steps shows in the cases. In {3, 1, 4, 2} the 1 is raised to 2 before
// neighbours are compared; otherwise the rise of 3 to 4 would refuse it. In {3, 5, 3} the rise is
// measured before the lift, which makes it 2.1. The long profile never rises more than 2 at a
// step, so its refusal comes from 6.5 - 1 = 5.5 alone.
TEST(Con64Verliais, LinkProfilesRefusedOrLifted) {
    check_links(con64::verliais,
                {
                    {"kept: raised to the last height, ends lifted 0.1, inner points 0.2",
                     {3, 1, 4, 2},
                     1,
                     {3.1f, 2.2f, 4.2f, 2.1f}},
                    {"a point over nothing takes the safe height: refused", {3, -99999, 2}, 0, {}},
                    {"a point at the safe height: refused", {3, 50, 2}, 0, {}},
                    {"a rise of more than 2 between neighbours: refused", {3, 5.5f, 3}, 0, {}},
                    {"a rise of exactly 2: kept", {3, 5, 3}, 1, {3.1f, 5.2f, 3.1f}},
                    {"more than 5 above the higher end: refused", {1, 2.5f, 4.5f, 6.5f, 4.5f, 2.5f, 1}, 0, {}},
                    {"one point: refused", {1}, 0, {}},
                });
}

// The lower end keeps its height and every other point gains 0.1. In {1, 0, 2, 4} the 0 is raised
// to 1 and ends at 1.1, with the first point still at 1.
TEST(Con64Verliais, TheOlderCheckRaisesToTheLowerEnd) {
    check_links(
        con64::verliais_old,
        {
            {"lower end last: raised to it, every other point lifted 0.1", {3, 1, 4, 2}, 1, {3.1f, 2.1f, 4.1f, 2}},
            {"lower end first", {1, 0, 2, 4}, 1, {1, 1.1f, 2.1f, 4.1f}},
            {"level ends: the first stays", {2, 1, 2}, 1, {2, 2.1f, 2.1f}},
            {"a point over nothing takes the safe height: refused", {3, -99999, 2}, 0, {}},
            {"a point at the safe height: refused", {3, 50, 2}, 0, {}},
            {"a rise of more than 2 between neighbours: refused", {1, 3.5f, 4}, 0, {}},
            {"more than 5 above the higher end: refused", {1, 2.5f, 4.5f, 6.5f, 4.5f, 2.5f, 1}, 0, {}},
            {"one point: refused", {1}, 0, {}},
        });
}

TEST(Con64Verliais, SwapExchangesXAndY) {
    for (const LinkCheck check : {LinkCheck{con64::verliais}, LinkCheck{con64::verliais_old}}) {
        // Two level points pass both checks, since a single point would be refused, so only the
        // exchange is under test.
        std::vector<Point3> pts{{1, 2, 3}, {4, 5, 3}};
        std::int32_t ok = 0;
        check(LINK_SAFE, pts, ok, 1);
        ASSERT_EQ(ok, 1);
        EXPECT_FLOAT_EQ(pts[0].x, 2.0f);
        EXPECT_FLOAT_EQ(pts[0].y, 1.0f);
        EXPECT_FLOAT_EQ(pts[1].x, 5.0f);
        EXPECT_FLOAT_EQ(pts[1].y, 4.0f);
    }
}

}  // namespace
