// The nearest base curve to a point and its frame helpers: the distance of
// two points, the frame of a direction vector, the transpose, the flattening
// of a curve into a frame.
#include "programs/kvxcon64/basesearch.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "con64_support.hpp"

namespace {

using con64::BaseCurve;
using con64test::say;
using con64test::Zone;

TEST(Con64BaseSearch, DistanceOfTwoPoints) {
    EXPECT_FLOAT_EQ(con64::distance3(1, 2, 3, 4, 6, 15), 13.0f);
    EXPECT_FLOAT_EQ(con64::distance3(-1, -1, -1, -1, -1, -1), 0.0f);
}

TEST(Con64BaseSearch, FrameOfADirectionVector) {
    struct Case {
        const char* what;
        std::vector<float> v;
        std::vector<float> rows;
    };
    const std::vector<float> identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
    const Case cases[] = {
        {"vertical", {0, 0, 1}, identity},
        {"vertical downwards", {0, 0, -2}, identity},
        {"an XY part below 0.0001", {0.00006f, 0.00007f, 1}, identity},
        {"zero", {0, 0, 0}, identity},
        {"horizontal", {3, 4, 0}, {0.8f, -0.6f, 0, 0, 0, -1, 0.6f, 0.8f, 0}},
        {"an XY part of exactly 0.0001 turns", {0.0001f, 0, 0}, {0, -1, 0, 0, 0, -1, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        float m[9];
        con64::vector_frame(c.v.data(), m);
        for (std::size_t i = 0; i < 9; ++i) EXPECT_NEAR(m[i], c.rows[i], 1e-6f) << c.what << " " << i;
    }
    // A slanted vector becomes the third axis, and the rows stay orthonormal.
    const float v[3] = {1, 2, 2};
    float m[9];
    con64::vector_frame(v, m);
    for (int r = 0; r < 3; ++r) {
        EXPECT_NEAR(m[3 * r] * v[0] + m[3 * r + 1] * v[1] + m[3 * r + 2] * v[2], r == 2 ? 3.0f : 0.0f, 1e-6f) << r;
        for (int q = 0; q < 3; ++q)
            EXPECT_NEAR(m[3 * r] * m[3 * q] + m[3 * r + 1] * m[3 * q + 1] + m[3 * r + 2] * m[3 * q + 2],
                        r == q ? 1.0f : 0.0f, 1e-6f)
                << r << q;
    }
    EXPECT_FLOAT_EQ(m[2], 0.0f);  // the first axis is horizontal
}

TEST(Con64BaseSearch, TransposeInPlaceOrNot) {
    const float m[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    float t[9];
    con64::transpose3(m, t);
    const float expected[9] = {1, 4, 7, 2, 5, 8, 3, 6, 9};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(t[i], expected[i]) << i;
    con64::transpose3(t, t);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(t[i], m[i]) << i;
}

TEST(Con64BaseSearch, FlattenedCurvesLieAtOneHeight) {
    BaseCurve c;
    c.m = 4;
    c.xyz = {1, 2, 3, 99999, 99999, 99999, 95000, 1, 1, 4, 5, 6};
    BaseCurve turned = c;
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    con64::flatten_curve(c, identity);
    EXPECT_EQ(c.xyz, (std::vector<float>{1, 2, 100, 99999, 99999, 99999, 99999, 99999, 99999, 4, 5, 100}));
    const float v[3] = {3, 4, 0};
    float m[9];
    con64::vector_frame(v, m);
    con64::flatten_curve(turned, m);
    EXPECT_NEAR(turned.xyz[0], -0.4f, 1e-6f);
    EXPECT_NEAR(turned.xyz[1], -3.0f, 1e-6f);
    EXPECT_EQ(turned.xyz[2], 100.0f);
    EXPECT_EQ(turned.xyz[6], 99999.0f);
}

// Entries: 10 a square at z = 5 over [0, 10]^2; 11 a square at z = 0 over
// [20, 30] x [0, 10]; 13 (off) a square at z = 6 over [0, 10]^2, nearer to
// some points than the first but never used; 12 a long line at y = 45 and,
// after a separator, a short one at y = 48.
kvxtest::CurveBase search_base() {
    kvxtest::CurveBase b;
    b.entries.push_back({{con64test::square(0, 10, 0, 10, 5)}, 0.0f, 10.0f, {}});
    b.entries.push_back({{con64test::square(20, 30, 0, 10, 0)}, 0.0f, 11.0f, {}});
    b.entries.push_back({{con64test::square(0, 10, 0, 10, 6)}, 0.0f, 13.0f, {}});
    b.entries.push_back({{{{0, 0, 1}, {{0, 45, 0}, {100, 45, 0}, {99999, 99999, 99999}, {52, 48, 0}, {58, 48, 0}}}},
                         0.0f,
                         12.0f,
                         {0, 100, 40, 50, 0, 0}});
    return b;
}

TEST(Con64BaseSearch, TheNearestCurveOfTheEntriesAroundThePoint) {
    Zone z;
    z.base(search_base());
    const kvxtest::RunResult r = z.run([] {
        std::int32_t st = -1;
        con64::inibase(51, 52, st);
        struct Query {
            float x, y, z, radius;
        };
        for (const Query& q : std::vector<Query>{{5, 5, 8, 0},
                                                 {25, 5, 1, 0},
                                                 {15, 5, 5, 6},
                                                 {15, 5, 0, 6},
                                                 {15, 5, 0, 4},
                                                 {50, 45, 1, 0},
                                                 {70, 70, 0, 5}}) {
            con64::NearestCurve n;
            con64::procbase(q.x, q.y, q.z, q.radius, n);
            say("%d (%g %g %g) %.4f %g\n", n.surface, n.point.x, n.point.y, n.point.z, n.distance, n.section);
        }
    });
    EXPECT_EQ(r.out,
              // Over the first square: the first of its equally near edges,
              // and the point lies within it.
              "10 (5 0 5) 5.8310 100\n"
              "11 (25 0 0) 5.0990 100\n"
              // Between the squares, within the radius of both boxes: the
              // nearer one, the point outside it.
              "10 (10 5 5) 5.0000 -99990\n"
              "11 (20 5 0) 5.0000 -99990\n"
              // A radius that reaches neither box.
              "0 (99999 99999 99999) 999999.0000 -99990\n"
              // The long line has no end near the point: the short one,
              // and a single crossing is no section.
              "12 (52 48 0) 3.7417 -99990\n"
              "0 (99999 99999 99999) 999999.0000 -99990\n");
}

}  // namespace
