// The band's plane geometry: the crossing of an axis-parallel line with a
// segment, the side offset, the distance to a line and the capsule of an
// edge against vertical and horizontal scan lines.
#include "programs/kvxcur/capsule.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr float NONE = 99999.0f;

struct SegCase {
    const char* what;
    float x1, y1, x2, y2, xa, ya, xb, yb;
    std::int32_t flag;
    float xo, yo;
};

TEST(Intlseg, AxisParallelLineAgainstASegment) {
    const SegCase cases[] = {
        {"vertical line through a slanted segment", 2, -5, 2, 5, 0, 0, 4, 8, 1, 2, 4},
        {"vertical line at the segment's end (closed range)", 4, -5, 4, 5, 0, 0, 4, 8, 1, 4, 8},
        {"vertical line beside the segment", 5, -5, 5, 5, 0, 0, 4, 8, 0, 0, 0},
        {"vertical line on a vertical segment takes its first end", 1, -5, 1, 5, 1, 3, 1, 7, 1, 1, 3},
        {"horizontal line through a slanted segment", -5, 4, 5, 4, 0, 0, 4, 8, 1, 2, 4},
        {"horizontal line on a horizontal segment takes its first end", -5, 2, 5, 2, 6, 2, 1, 2, 1, 6, 2},
        {"horizontal line above the segment", -5, 9, 5, 9, 0, 0, 4, 8, 0, 0, 0},
        {"the line's own extent does not count", 2, 100, 2, 101, 0, 0, 4, 8, 1, 2, 4},
    };
    for (const SegCase& c : cases) {
        std::int32_t flag = -1;
        float xo = 0.0f, yo = 0.0f;
        cur::intlseg(flag, c.x1, c.y1, c.x2, c.y2, c.xa, c.ya, c.xb, c.yb, xo, yo);
        EXPECT_EQ(flag, c.flag) << c.what;
        if (c.flag == 1) {
            EXPECT_FLOAT_EQ(xo, c.xo) << c.what;
            EXPECT_FLOAT_EQ(yo, c.yo) << c.what;
        }
    }
}

TEST(Offseg, SenseOneMovesTheSegmentToItsLeft) {
    float xa, ya, xb, yb;
    cur::offseg(1, 0, 0, 10, 0, 2, xa, ya, xb, yb);
    EXPECT_EQ((std::vector<float>{xa, ya, xb, yb}), (std::vector<float>{0, 2, 10, 2}));
    cur::offseg(1, 10, 0, 0, 0, 2, xa, ya, xb, yb);
    EXPECT_EQ((std::vector<float>{xa, ya, xb, yb}), (std::vector<float>{10, -2, 0, -2}));
    cur::offseg(-1, 0, 0, 10, 0, 2, xa, ya, xb, yb);
    EXPECT_EQ((std::vector<float>{xa, ya, xb, yb}), (std::vector<float>{0, -2, 10, -2}));
    cur::offseg(1, 0, 0, 0, 5, 1, xa, ya, xb, yb);
    EXPECT_EQ((std::vector<float>{xa, ya, xb, yb}), (std::vector<float>{-1, 0, -1, 5}));
    // A segment shorter than 0.00001 has no side.
    cur::offseg(1, 3, 3, 3, 3.000001f, 1, xa, ya, xb, yb);
    EXPECT_EQ((std::vector<float>{xa, ya, xb, yb}), (std::vector<float>{NONE, NONE, NONE, NONE}));
}

TEST(Dptlig, DistanceToALineAndTheDegenerateLine) {
    float d = 0.0f;
    cur::dptlig(3, 4, 0, -10, 0, 10, d);
    EXPECT_FLOAT_EQ(d, 3.0f);
    cur::dptlig(3, 4, -10, 1, 10, 1, d);
    EXPECT_FLOAT_EQ(d, 3.0f);
    cur::dptlig(1, 0, 0, 0, 1, 1, d);
    EXPECT_NEAR(d, std::sqrt(0.5f), 1e-6f);
    cur::dptlig(3, 4, 2, 2, 2, 2, d);
    EXPECT_EQ(d, NONE);
    float w = 0.0f;
    cur::prvec(0, 0, 1, 0, 0, 1, w);
    EXPECT_EQ(w, 1.0f);  // left of P1->P2
    cur::dist2(1, 1, 4, 5, d);
    EXPECT_EQ(d, 5.0f);
    float up = 0.0f, lo = 0.0f;
    cur::intcerc(1, 5, 0, 1, 3, up, lo);
    EXPECT_EQ(up, 5.0f);
    EXPECT_EQ(lo, -3.0f);
    cur::intcerc(2, 5, 1, 0, 4, up, lo);
    EXPECT_EQ(up, 4.0f);
    EXPECT_EQ(lo, -2.0f);
}

std::vector<float> values(const cur::Crossings& c, bool along_y) {
    std::vector<float> v;
    for (std::int32_t k = 0; k < c.nc; ++k) v.push_back(along_y ? c.y[k] : c.x[k]);
    return v;
}

// The circle points come from a float square root: equal within a few ulps.
::testing::AssertionResult near(const std::vector<float>& got, const std::vector<float>& want) {
    bool same = got.size() == want.size();
    for (std::size_t k = 0; same && k < got.size(); ++k) same = std::fabs(got[k] - want[k]) < 1e-6f;
    if (same) return ::testing::AssertionSuccess();
    ::testing::AssertionResult f = ::testing::AssertionFailure() << "got";
    for (float v : got) f << " " << v;
    f << ", want";
    for (float v : want) f << " " << v;
    return f;
}

TEST(Intcaps, SidesThenEndCirclesInOrder) {
    cur::Crossings c;
    // Edge (0,0)-(10,0), radius 1: a vertical line over the middle crosses
    // the left side (y = 1) and the right side (y = -1) only.
    cur::intcaps(1, 4, -5, 4, 5, 0, 0, 10, 0, c);
    EXPECT_EQ(values(c, true), (std::vector<float>{1, -1}));
    for (std::int32_t k = 0; k < c.nc; ++k) EXPECT_EQ(c.x[k], 4.0f);
    // Near the end A the end circle is crossed too, larger y first.
    cur::intcaps(1, 0.6f, -5, 0.6f, 5, 0, 0, 10, 0, c);
    EXPECT_TRUE(near(values(c, true), {1, -1, 0.8f, -0.8f}));
    // Beyond the end only the circle.
    cur::intcaps(1, -0.6f, -5, -0.6f, 5, 0, 0, 10, 0, c);
    EXPECT_TRUE(near(values(c, true), {0.8f, -0.8f}));
    // On the end piece: the sides' ends and the end piece itself.
    cur::intcaps(1, 0, -5, 0, 5, 0, 0, 10, 0, c);
    std::vector<float> v = values(c, true);
    EXPECT_EQ(*std::max_element(v.begin(), v.end()), 1.0f);
    EXPECT_EQ(*std::min_element(v.begin(), v.end()), -1.0f);
    // A horizontal line: x values, the circle's larger x first.
    cur::intcaps(1, -5, 0.6f, 5, 0.6f, 0, 0, 0, 10, c);
    EXPECT_TRUE(near(values(c, false), {-1, 1, 0.8f, -0.8f}));
    for (std::int32_t k = 0; k < c.nc; ++k) EXPECT_EQ(c.y[k], 0.6f);
}

TEST(Intcaps, NoCrossingsOffTheCapsuleOrOffTheAxes) {
    cur::Crossings c;
    cur::intcaps(1, 11.5f, -5, 11.5f, 5, 0, 0, 10, 0, c);
    EXPECT_EQ(c.nc, 0);
    // A circle the line only grazes (within 0.001 of tangency) gives nothing.
    cur::intcaps(1, -0.9995f, -5, -0.9995f, 5, 0, 0, 10, 0, c);
    EXPECT_EQ(c.nc, 0);
    // A slanted line is no scan line.
    cur::intcaps(1, 0, -5, 1, 5, 0, 0, 10, 0, c);
    EXPECT_EQ(c.nc, 0);
}

TEST(Intcaps, AnEdgeOfNoLengthIsItsCircles) {
    cur::Crossings c;
    cur::intcaps(1, 0.6f, -5, 0.6f, 5, 0, 0, 0, 0, c);
    EXPECT_TRUE(near(values(c, true), {0.8f, -0.8f, 0.8f, -0.8f}));
}

}  // namespace
