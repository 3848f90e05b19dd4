/*
 * Exercises the geometry routines on small contours whose answers can be worked out by hand: point
 * in polygon, farthest inside point, angle between directions and thinning of point lists.
 * Contours are paired x and y lists, normally closed by repeating the first point, and a pair of
 * 99999 separates pieces. The thinning routines fill arrays and a count owned by the caller, so
 * those arrays are sized before the call and read only up to the count after it. Calls that end
 * the process or run with floating-point traps armed are made in death-test children, which report
 * through their exit status.
 */
#include "compute/polygon.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include <unistd.h>

#include "compute/geom.hpp"
#include "kvxtest.hpp"
#include "point_list.hpp"
#include "platform/process.hpp"

using namespace cmp;

namespace {

using Poly = kvxtest::PointList;

// The fifth point repeats the first, so the closing edge is in the list. The contour ends 5 and 10
// in the Centconts test depend on this count.
Poly square(float x0, float y0, float x1, float y1) {
    Poly p;
    p.add(x0, y0); p.add(x1, y0); p.add(x1, y1); p.add(x0, y1); p.add(x0, y0);
    return p;
}

// Yields n + 1 points. The last is copied from the first rather than computed at i = n, where
// rounding of the sine would leave a tiny gap in the contour.
Poly circle(float cx, float cy, float r, int n) {
    Poly p;
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * 3.141592653589793 * i / n;
        p.add(cx + static_cast<float>(r * std::cos(a)), cy + static_cast<float>(r * std::sin(a)));
    }
    p.add(p.x[0], p.y[0]);
    return p;
}

TEST(Dansc, InsideOutsideAndFlags) {
    const Poly sq = square(0, 0, 10, 10);
    Poly house = square(0, 0, 10, 10);
    // Replaces the square's five points by six: the same box with a roof whose apex is at (5, 15).
    house.x = {0, 10, 10, 5, 0, 0};
    house.y = {0, 0, 10, 15, 10, 0};
    Poly open_tri;
    open_tri.x = {0, 10, 5};
    open_tri.y = {0, 0, 10};
    Poly closed_tri = open_tri;
    closed_tri.add(0, 0);
    Poly two = square(0, 0, 10, 10);  // two squares in one list, split by a marker
    two.add(99999, 99999);
    two.add(20, 0); two.add(30, 0); two.add(30, 10); two.add(20, 10); two.add(20, 0);
    struct Case {
        const Poly* p;
        float px, py;
        std::int32_t flag0, flag1;
    } cases[] = {
        {&sq, 5, 5, 1, 0},         // centre
        {&sq, 5, 0, 0, 1},         // on the box edge: outside with flag 0
        {&sq, 0, 5, 1, 0},         // x of two vertices: shifted by 0.001 to the inside
        {&sq, 15, 5, 0, 1},        // outside the box
        {&sq, 10, 10, 0, 1},       // corner
        {&house, 5, 12, 1, 0},     // x of the apex: tested at x + 0.001
        {&house, 5, 14.99f, 1, 0},
        {&house, 5, 15.5f, 0, 1},
        {&open_tri, 4, 3, 0, 1},   // no closing edge: counted without it
        {&closed_tri, 4, 3, 1, 0},
        {&two, 25, 5, 1, 0},       // edges touching the marker are skipped
        {&two, 15, 5, 0, 1},
    };
    for (const auto& c : cases) {
        // 7 is neither answer, so a call that leaves the result unset fails. The second call
        // starts from the first one's answer, which in these cases is the opposite of the one it
        // must give.
        std::int32_t in = 7;
        dansc(0, c.px, c.py, in, c.p->n(), c.p->x.data(), c.p->y.data());
        EXPECT_EQ(in, c.flag0) << c.px << "," << c.py;
        dansc(1, c.px, c.py, in, c.p->n(), c.p->x.data(), c.p->y.data());
        EXPECT_EQ(in, c.flag1) << c.px << "," << c.py;
    }
}

TEST(Dansc, FewerThanThreePointsGiveZero) {
    // Two points enclose no area. The answer is 0 for both flags, so flag 1 does not turn "not
    // inside" into 1 here as it does for a real contour.
    const float x[] = {0, 10}, y[] = {0, 10};
    for (std::int32_t flag : {0, 1}) {
        std::int32_t in = 7;
        dansc(flag, 5, 5, in, 2, x, y);
        EXPECT_EQ(in, 0);
    }
}

TEST(Centcont, FarthestInsidePoint) {
    // One tolerance serves the centre and the distance, because the search result is approximate:
    // for the square, 4.7 to 5.3 passes for all three values.
    struct Case {
        Poly p;
        float xc, yc, dist, tol;
    } cases[] = {
        {circle(3, 4, 10, 360), 3, 4, 10, 0.6f},
        {square(0, 0, 10, 10), 5, 5, 5, 0.3f},
        {circle(0, 0, 10, 2000), 0, 0, 10, 0.6f},  // simplified before the search
    };
    for (const auto& c : cases) {
        float xc, yc, dist;
        centcont(c.p.n(), c.p.x.data(), c.p.y.data(), xc, yc, dist);
        EXPECT_NEAR(xc, c.xc, c.tol);
        EXPECT_NEAR(yc, c.yc, c.tol);
        EXPECT_NEAR(dist, c.dist, c.tol);
    }
    // Started at 1 so that the zeros prove the outputs are written even when there are too few
    // points; -10000 is the distance that goes with no answer.
    float xc = 1, yc = 1, dist = 1;
    const float x[] = {0, 1}, y[] = {0, 1};
    centcont(2, x, y, xc, yc, dist);
    EXPECT_EQ(xc, 0.0f);
    EXPECT_EQ(yc, 0.0f);
    EXPECT_EQ(dist, -10000.0f);
}

void centcont_5001() {
    // EXPECT_EXIT matches its pattern against standard error, so standard output is sent there to
    // let the stop message be checked.
    dup2(2, 1);
    // 5000 steps plus the closing copy make 5001 points, one above the limit.
    Poly p = circle(0, 0, 10, 5000);
    float xc, yc, dist;
    centcont(p.n(), p.x.data(), p.y.data(), xc, yc, dist);
    // Reached only if centcont returns; status 3 then fails the expected status 0.
    std::exit(3);
}

TEST(CentcontDeathTest, MoreThan5000PointsStop) {
    EXPECT_EXIT(centcont_5001(), ::testing::ExitedWithCode(0),
                "^nn > 5000\nStop - Program terminated.\n$");
}

TEST(Centconts, HoleCountsAsOutside) {
    Poly p = square(0, 0, 20, 20);
    Poly h = square(5, 5, 15, 15);
    p.x.insert(p.x.end(), h.x.begin(), h.x.end());
    p.y.insert(p.y.end(), h.y.begin(), h.y.end());
    // Running totals of points: the outer contour is points 1 to 5, the hole 6 to 10.
    const std::int32_t ends[] = {5, 10};
    float xc, yc, dist;
    centconts(p.n(), p.x.data(), p.y.data(), 2, ends, xc, yc, dist);
    // Best in a corner of the ring: x = sqrt(2) (5 - x) from both contours.
    EXPECT_NEAR(dist, 2.93f, 0.3f);
    // The four ring corners are equally good, so the position is not fixed. On the diagonal x = 5
    // * 1.414 / 2.414 = 2.93 from the outer sides.
    const bool in_hole = xc > 5 && xc < 15 && yc > 5 && yc < 15;
    EXPECT_FALSE(in_hole) << xc << "," << yc;
    // A bad ends table reads nothing beyond the list.
    const std::int32_t bad_ends[] = {5, 1000};
    centconts(p.n(), p.x.data(), p.y.data(), 2, bad_ends, xc, yc, dist);
    EXPECT_NEAR(dist, 2.93f, 0.3f);
}

TEST(Angdir, AnglesFoldedAndDegenerate) {
    struct Case {
        float bx, by, bz;
        float ang;
    } cases[] = {
        {1, 0, 0, 0},
        {-3, 0, 0, 0},                 // opposite: folded to 0
        {0, 2, 0, 1.5707964f},
        {1, 1, 0, 0.7853982f},
        {-1, 1, 0, 0.7853982f},        // 135 degrees folds to 45
        {0, 0, 5, 1.5707964f},
        {0, 0, 0, NO_ANSWER},
    };
    for (const auto& c : cases) {
        float ang;
        // The first direction is (2, 0, 0) from the origin, the second is b from (1, 1, 1), so the
        // angle must come from directions and not positions. A zero b has no direction and gives
        // NO_ANSWER.
        angdir(0, 0, 0, 2, 0, 0, 1, 1, 1, 1 + c.bx, 1 + c.by, 1 + c.bz, ang);
        EXPECT_NEAR(ang, c.ang, 1e-5f);
    }
    float ang;
    angdir(1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, ang);
    EXPECT_EQ(ang, NO_ANSWER);
}

struct Out {
    std::vector<float> x, y, z;
    std::int32_t m = 0;
    // The arrays get their full size here because the routines are passed no capacity; cap must be
    // the table size of the routine called.
    explicit Out(std::size_t cap) : x(cap), y(cap), z(cap) {}
};

TEST(Filtang, DropsSmallTurnsKeepsMarkers) {
    struct Case {
        std::vector<float> x, y;
        float tol;
        std::vector<float> want_x;
    } cases[] = {
        {{0, 1, 2}, {0, 0, 0}, 0.01f, {0, 2}},                  // collinear: the ends
        {{0, 1, 2, 3, 4}, {0, 0, 0, 0, 0}, 0.01f, {0, 4}},
        {{0, 1, 2}, {0, 0, 1}, 0.01f, {0, 1, 2}},              // a real turn stays
        {{0, 1, 99999, 3, 4}, {0, 0, 99999, 0, 0}, 0.01f, {0, 1, 99999, 3, 4}},
        {{0, 1, 1, 2}, {0, 0, 0, 0}, 0.01f, {0, 1, 2}},        // a repeated point is dropped
    };
    for (const auto& c : cases) {
        const std::int32_t n = static_cast<std::int32_t>(c.x.size());
        std::vector<float> z(n, 0.0f);
        Out o(FILTANG_MAX);
        filtang(c.tol, n, c.x.data(), c.y.data(), z.data(), o.m, o.x.data(), o.y.data(), o.z.data());
        // Only the first m entries are results; the rest of the table is not compared.
        EXPECT_EQ(std::vector<float>(o.x.begin(), o.x.begin() + o.m), c.want_x);
    }
}

// A zig-zag of right angles that no tolerance brings under the table size.
Poly zigzag(int n) {
    Poly p;
    for (int i = 0; i < n; ++i) p.add(static_cast<float>(i), static_cast<float>(i % 2));
    return p;
}

TEST(Filtang, LongZigZagEndsAtTheTableSize) {
    Poly p = zigzag(30000);
    std::vector<float> z(p.x.size(), 0.0f);
    Out o(FILTANG_MAX);
    // A tolerance of 0 removes none of the right-angle turns, so the table size is what ends the
    // list.
    filtang(0.0f, p.n(), p.x.data(), p.y.data(), z.data(), o.m, o.x.data(), o.y.data(), o.z.data());
    EXPECT_EQ(o.m, FILTANG_MAX);
    EXPECT_EQ(o.x[0], 0.0f);
}

TEST(Simpol, ChordStageAndSmallTolerance) {
    // Half circle of radius 10: with tol below 0.01 only the pre-filter acts.
    Poly arc;
    for (int i = 0; i <= 180; ++i) {
        const double a = 3.141592653589793 * i / 180;
        arc.add(static_cast<float>(10 * std::cos(a)), static_cast<float>(10 * std::sin(a)));
    }
    std::vector<float> z(arc.x.size(), 0.0f);
    Out pre(FILTANG_MAX), s0(SIMPOL_MAX), s1(SIMPOL_MAX);
    // The pre-filter is run alone first, to give the list that simpol must reproduce at this
    // tolerance.
    filtang(0.005f, arc.n(), arc.x.data(), arc.y.data(), z.data(), pre.m, pre.x.data(), pre.y.data(),
            pre.z.data());
    simpol(0.005f, arc.n(), arc.x.data(), arc.y.data(), z.data(), s0.m, s0.x.data(), s0.y.data(),
           s0.z.data());
    // An assertion that stops the test, since the loop below indexes both lists by this one count.
    ASSERT_EQ(s0.m, pre.m);
    for (std::int32_t i = 0; i < s0.m; ++i) EXPECT_EQ(s0.x[i], pre.x[i]);

    simpol(0.1f, arc.n(), arc.x.data(), arc.y.data(), z.data(), s1.m, s1.x.data(), s1.y.data(),
           s1.z.data());
    // On radius 10 a chord over 16 degrees strays 10 * (1 - cos 8) = 0.097 from the arc, so a
    // tolerance of 0.1 can skip many of the one-degree points.
    EXPECT_LT(s1.m, pre.m);
    EXPECT_GT(s1.m, 2);
    EXPECT_EQ(s1.x[0], arc.x[0]);
    EXPECT_EQ(s1.x[s1.m - 1], arc.x.back());
    EXPECT_EQ(s1.y[s1.m - 1], arc.y.back());
    // Every input point stays within tol of the simplified polyline.
    for (std::size_t i = 0; i < arc.x.size(); ++i) {
        // A segment's distance counts only if projseg reports f = 1. A point accepted by no
        // segment keeps 1e9 and fails the check.
        float best = 1e9f;
        for (std::int32_t j = 0; j + 1 < s1.m; ++j) {
            float d;
            dptdr(arc.x[i], arc.y[i], 0, s1.x[j], s1.y[j], 0, s1.x[j + 1], s1.y[j + 1], 0, d);
            std::int32_t f;
            float xf, yf, zf;
            projseg(f, arc.x[i], arc.y[i], 0, s1.x[j], s1.y[j], 0, s1.x[j + 1], s1.y[j + 1], 0, xf, yf, zf);
            if (f == 1 && d < best) best = d;
        }
        EXPECT_LE(best, 0.1f + 1e-4f) << i;
    }
    // An empty input must reset the count, hence the start value of 5.
    std::int32_t m = 5;
    simpol(0.1f, 0, arc.x.data(), arc.y.data(), z.data(), m, s1.x.data(), s1.y.data(), s1.z.data());
    EXPECT_EQ(m, 0);
}

TEST(Simpol, LongZigZagEndsWithinTheTable) {
    Poly p = zigzag(12000);
    std::vector<float> z(p.x.size(), 0.0f);
    Out o(SIMPOL_MAX);
    simpol(0.001f, p.n(), p.x.data(), p.y.data(), z.data(), o.m, o.x.data(), o.y.data(), o.z.data());
    EXPECT_LE(o.m, SIMPOL_MAX);
    EXPECT_GT(o.m, 2);
    EXPECT_EQ(o.x[0], 0.0f);
}

// The programs run with floating-point traps armed: repeated points, markers
// only and a contour collapsed to one point give the neutral answers.
void degenerate_calls_under_traps() {
    // Armed before the first call, so a division by zero in any of the calls below would end the
    // child with something other than status 0.
    plat::arm_fp_traps();
    bool ok = true;
    const float same_x[] = {3, 3, 3, 3}, same_y[] = {4, 4, 4, 4}, zero[] = {0, 0, 0, 0};
    const float mark_x[] = {99999, 99999, 99999, 99999}, mark_y[] = {99999, 0, 99999, 0};
    std::int32_t in = 7, m = 0;
    dansc(0, 3, 4, in, 4, same_x, same_y);
    ok = ok && in == 0;
    dansc(1, 3, 4, in, 4, mark_x, mark_y);
    ok = ok && in == 1;
    float xc, yc, dist;
    // This result is overwritten by the next call, and that of centconts is not examined: for them
    // the point is to return without a trap.
    centcont(4, same_x, same_y, xc, yc, dist);
    centcont(4, mark_x, mark_y, xc, yc, dist);
    ok = ok && dist == -10000.0f;
    const std::int32_t ends[] = {2, 4};
    centconts(4, same_x, same_y, 2, ends, xc, yc, dist);
    Out o(FILTANG_MAX);
    filtang(0.01f, 4, same_x, same_y, zero, m, o.x.data(), o.y.data(), o.z.data());
    ok = ok && m >= 2;
    simpol(0.5f, 4, same_x, same_y, zero, m, o.x.data(), o.y.data(), o.z.data());
    // The count is tested first, so that m - 1 is a valid index.
    ok = ok && m >= 1 && o.x[m - 1] == 3.0f;
    std::exit(ok ? 0 : 2);
}

TEST(DegenerateDeathTest, NoTrapOnDegenerateInput) {
    EXPECT_EXIT(degenerate_calls_under_traps(), ::testing::ExitedWithCode(0), "");
}

} // namespace
