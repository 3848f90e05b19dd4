// The limit contour: from the limit file or the view window, the inside
// test, and the crossing of a segment with the contour and its z.
#include "programs/kvxcv0/limit.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "compute/fileio.hpp"
#include "platform/record.hpp"
#include "tool_zone.hpp"

namespace {

namespace rec = plat::rec;
using cv0test::Xyz;

// The marker 99999 in all three results means no crossing. In the second case the segment runs
// from x = 10 to 0 and meets x = 8 first, yet the answer is x = 4, because the edges are tried in
// the order of the polyline. In the third, x moves by only 0.005, so z is taken from y: 5 of 10
// along y gives z = 5.
TEST(Limit, CrossingOfASegmentWithThePolyline) {
    // A polyline x = 4 (downwards), y = 5, x = 8 (downwards again).
    const std::vector<float> cx = {4, 4, 8, 8}, cy = {-5, 5, 5, -5};
    struct Case {
        const char* what;
        Xyz p1, p2;
        Xyz crossing;
    } cases[] = {
        {"the first edge crossed, z along x", {0, 0, 0}, {10, 0, 10}, {4, 0, 4}},
        {"the order of the edges, not the nearest", {10, 0, 10}, {0, 0, 0}, {4, 0, 4}},
        {"z along y when x barely moves", {6.005f, 0, 0}, {6, 10, 10}, {6.0025f, 5, 5}},
        {"no crossing", {0, 0, 0}, {3, 0, 0}, {99999, 99999, 99999}},
        {"ends closer than 0.1 in x, y", {3.97f, 0, 0}, {4.03f, 0.05f, 9}, {99999, 99999, 99999}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Started at 0, so that a 99999 afterwards can only have been written by intpoly.
        float px = 0, py = 0, pz = 0;
        cv0::intpoly(4, cx.data(), cy.data(), c.p1[0], c.p1[1], c.p1[2], c.p2[0], c.p2[1], c.p2[2], px, py, pz);
        EXPECT_FLOAT_EQ(px, c.crossing[0]);
        EXPECT_FLOAT_EQ(py, c.crossing[1]);
        EXPECT_FLOAT_EQ(pz, c.crossing[2]);
    }
}

TEST(Limit, InsideTheContour) {
    cv0::Limit square;
    for (auto [x, y] : {std::pair{0.0f, 0.0f}, {10.0f, 0.0f}, {10.0f, 10.0f}, {0.0f, 10.0f}, {0.0f, 0.0f}})
        square.add(x, y);
    square.close();
    EXPECT_TRUE(cv0::inside(square, 5, 5));
    // A point on either side of the square in x, so that a test looking in one direction only
    // would fail on one of them.
    EXPECT_FALSE(cv0::inside(square, 15, 5));
    EXPECT_FALSE(cv0::inside(square, -1, 5));
    cv0::Limit two;
    two.add(0, 0);
    two.add(10, 10);
    two.close();
    // (5, 5) lies on the line between the two points and still does not count as inside.
    EXPECT_FALSE(cv0::inside(two, 5, 5)) << "fewer than three points have no inside";
    EXPECT_FALSE(cv0::inside(cv0::Limit{}, 0, 0));
}

// In the child: the limit's pairs (the marker last) into POINTS, z = 0.
void hand_back(const cv0::Limit& limit) {
    // The pairs leave the child through this file, which the test reads back as points.txt.
    const std::int32_t unit = cmp::freunit();
    std::int32_t ierr = 0;
    cmp::opensq(unit, cv0test::POINTS, 2, ierr);
    // The pairs lie flat as x, y, x, y. The bound k + 1 < size also holds for an empty vector,
    // where size - 1 would wrap around.
    for (std::size_t k = 0; k + 1 < limit.pairs.size(); k += 2)
        rec::write_list(unit, {limit.pairs[k], limit.pairs[k + 1], 0.0f});
    rec::close(unit);
}

TEST(Limit, FromTheLimitFileOrTheViewWindow) {
    struct Case {
        const char* what;
        bool from_file;
        bool file_there;
        std::vector<Xyz> pairs;
    } cases[] = {
        {"the limit file, z not used", true, true, {{0, 0, 0}, {5, 0, 0}, {5, 5, 0}, {0, 0, 0}, {99999, 99999, 0}}},
        {"no limit file: empty", true, false, {{99999, 99999, 0}}},
        {"the view window grown by 0.2",
         false,
         true,
         {{-50.2f, -20.2f, 0},
          {50.2f, -20.2f, 0},
          {50.2f, 30.2f, 0},
          {-50.2f, 30.2f, 0},
          {-50.2f, -20.2f, 0},
          {99999, 99999, 0}}},
    };
    // The third case has a limit file as well, which must be ignored because from_file is false.
    // The window lines -50 50 and -20 30, grown by 0.2, give the corners -50.2, 50.2 and -20.2,
    // 30.2.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cv0test::ToolZone z;
        // Written in every case, so the case without a limit file also shows that the window does
        // not step in for it.
        kvxtest::write_file(z.wz.zone_file("outil1.mul"),
                            "axes\n1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n"
                            "1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n-50 50\n-20 30\n");
        if (c.file_there) {
            kvxtest::write_file(z.wz.zone_file("outil1.bin"),
                                kvxtest::segmented_reals({{0, 0, 7}, {5, 0, 7}, {5, 5, 7}, {0, 0, 7}}));
        }
        const bool from_file = c.from_file;
        const auto r = z.run([from_file] { hand_back(cv0::read_limit(1, from_file)); });
        ASSERT_EQ(r.status, kvxtest::BODY_RETURNED) << r.out << r.err;
        EXPECT_EQ(z.tmp("points.txt"), cv0test::point_lines(c.pairs));
    }
}

}  // namespace
