// The parity test of a point against a contour and the angular search for
// an entry point inside a pass.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "compute/markers.hpp"
#include "programs/kvxcv2/contours.hpp"

namespace {

// Makes one segment of each pair of neighbouring points, so a closed outline must repeat its first
// point at the end. The list must not be empty, since the box starts from its first point.
cv2::Contour contour_of(const std::vector<cv2::Point2>& pts) {
    cv2::Contour c;
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) c.segments.push_back({pts[i], pts[i + 1]});
    c.box = {pts[0].x, pts[0].y, pts[0].x, pts[0].y};
    for (const cv2::Point2& p : pts) {
        c.box.xmin = std::min(c.box.xmin, p.x);
        c.box.ymin = std::min(c.box.ymin, p.y);
        c.box.xmax = std::max(c.box.xmax, p.x);
        c.box.ymax = std::max(c.box.ymax, p.y);
    }
    return c;
}

TEST(ContourHolds, OddCrossingsAboveAndBelow) {
    // A U: the notch between x = 4 and 6 reaches down to y = 3.
    const cv2::Contour u = contour_of({{0, 0}, {10, 0}, {10, 10}, {6, 10}, {6, 3}, {4, 3}, {4, 10}, {0, 10}, {0, 0}});
    struct Case {
        float x, y;
        bool inside;
        const char* what;
    };
    // A point is inside when the segments that strictly span its x are odd in number both above
    // and below it. At (5, 6) the bottom edge and the notch floor both lie below, two and none, so
    // it is out; at (5, 2) there is one on each side. At (4, 1) only the bottom edge counts, which
    // leaves none above.
    const std::vector<Case> cases = {
        {2, 5, true, "in a branch of the U"},
        {5, 2, true, "below the notch"},
        {5, 6, false, "in the notch"},
        {0, 5, false, "on the box's edge: no segment holds x strictly"},
        {4, 1, false, "x at the ends of segments: they do not count"},
        {11, 5, false, "outside the box"},
        {2, 10, false, "on the top edge"},
    };
    for (const Case& c : cases) EXPECT_EQ(cv2::contour_holds(u, c.x, c.y), c.inside) << c.what;
}

TEST(Boxes, InsideIsStrictHoldingIsNot) {
    const cv2::Box outer{0, 0, 10, 10};
    EXPECT_TRUE(cv2::box_inside({1, 1, 9, 9}, outer));
    EXPECT_FALSE(cv2::box_inside({0, 1, 9, 9}, outer));
    EXPECT_TRUE(cv2::box_holds(outer, 10, 0));
    EXPECT_FALSE(cv2::box_holds(outer, 10.01f, 0));
}

// A square pass of side `side` sampled every unit.
void square_pass(float side, std::vector<float>& x, std::vector<float>& y) {
    // The side must be a whole number, as the cast drops a fraction. The four runs go round once
    // and close on (0, 0): 4 x 40 + 1 = 161 points for a side of 40.
    const int n = static_cast<int>(side);
    for (int i = 0; i < n; ++i) x.push_back(static_cast<float>(i)), y.push_back(0);
    for (int i = 0; i < n; ++i) x.push_back(side), y.push_back(static_cast<float>(i));
    for (int i = n; i > 0; --i) x.push_back(static_cast<float>(i)), y.push_back(side);
    for (int i = n; i >= 0; --i) x.push_back(0), y.push_back(static_cast<float>(i));
}

TEST(Balayang, APointInsideThePassClearOfIt) {
    for (float r : {1.0f, 3.0f, 6.0f}) {
        std::vector<float> x, y;
        square_pass(40, x, y);
        float ex = 0, ey = 0;
        cv2::balayang(static_cast<std::int32_t>(x.size()), x.data(), y.data(), 40, 0, 40, 0, r, ex, ey);
        ASSERT_NE(ex, cmp::SEPARATOR) << r;
        EXPECT_GE(ex, r);
        EXPECT_LE(ex, 40 - r);
        EXPECT_GE(ey, r);
        EXPECT_LE(ey, 40 - r);
        // The clearance is measured to the samples, one unit apart, and not to the edges between
        // them; for r = 6 it is 9.
        for (std::size_t i = 0; i < x.size(); ++i) EXPECT_GE(std::hypot(x[i] - ex, y[i] - ey), 1.5f * r) << r;
    }
}

// Even the centre of the square is only 3 from the nearest samples, so the search reports the
// separator in both coordinates.
TEST(Balayang, NoRoomGivesNoPoint) {
    std::vector<float> x, y;
    square_pass(6, x, y);  // a clearance of 1.5 r = 4.5 fits nowhere inside
    float ex = 0, ey = 0;
    cv2::balayang(static_cast<std::int32_t>(x.size()), x.data(), y.data(), 6, 0, 6, 0, 3.0f, ex, ey);
    EXPECT_EQ(ex, cmp::SEPARATOR);
    EXPECT_EQ(ey, cmp::SEPARATOR);
    cv2::balayang(0, x.data(), y.data(), 6, 0, 6, 0, 3.0f, ex, ey);
    EXPECT_EQ(ex, cmp::SEPARATOR);
}

}  // namespace
