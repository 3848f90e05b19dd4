#include "compute/geom2.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <unistd.h>

#include "compute/geom.hpp"
#include "platform/process.hpp"

using namespace cmp;

namespace {

TEST(Formulas, Det3Aire2dProdvecDivseg) {
    const float a[3] = {1, 2, 3}, b[3] = {0, 1, 4}, c[3] = {5, 6, 0};
    float v;
    det3(3, a, b, c, v);
    EXPECT_FLOAT_EQ(v, 1.0f);  // determinant 1
    det3(3, b, a, c, v);
    EXPECT_FLOAT_EQ(v, 1.0f);  // -1, absolute value

    float s;
    aire2d(0, 0, 4, 0, 0, 3, s);
    EXPECT_FLOAT_EQ(s, 6.0f);
    aire2d(0, 0, 0, 3, 4, 0, s);
    EXPECT_FLOAT_EQ(s, -6.0f);

    float wx, wy, wz;
    prodvec(1, 1, 1, 2, 1, 1, 5, 5, 5, 5, 6, 5, wx, wy, wz);  // x cross y
    EXPECT_EQ(wx, 0.0f);
    EXPECT_EQ(wy, 0.0f);
    EXPECT_EQ(wz, 1.0f);

    struct Case {
        float k, xo, yo;
    } cases[] = {{1, 5, 10}, {0, 0, 0}, {3, 7.5f, 15}, {-1, NO_ANSWER, NO_ANSWER},
                 {-1.000005f, NO_ANSWER, NO_ANSWER}};
    for (const auto& c : cases) {
        float xo, yo;
        divseg(0, 0, 10, 20, c.k, xo, yo);
        EXPECT_FLOAT_EQ(xo, c.xo) << c.k;
        EXPECT_FLOAT_EQ(yo, c.yo) << c.k;
    }
}

TEST(Prolseg, BeyondEitherEnd) {
    struct Case {
        float x2, y2, d;
        std::int32_t mode;
        float xo, yo;
    } cases[] = {
        {10, 0, 2, 1, -2, 0},
        {10, 0, 2, 2, 12, 0},
        {10, 0, 0.000001f, 1, 0, 0},   // tiny d: the end itself
        {10, 0, 0.000001f, 2, 10, 0},
        {0, 0, 2, 1, NO_ANSWER, NO_ANSWER},  // P1 = P2
    };
    for (const auto& c : cases) {
        float xo, yo;
        prolseg(0, 0, c.x2, c.y2, c.d, c.mode, xo, yo);
        EXPECT_FLOAT_EQ(xo, c.xo);
        EXPECT_FLOAT_EQ(yo, c.yo);
    }
}

TEST(Centarc, SideFollowsTheSignOfR) {
    struct Case {
        float r, xo, yo;
    } cases[] = {
        {5, 0, 3},      // left of (-4,0)->(4,0)
        {-5, 0, -3},    // right
        {2, 0, 0},      // farther apart than 2|r|: the midpoint
        {4, 0, 0},      // exactly 2|r|
    };
    for (const auto& c : cases) {
        float xo, yo;
        centarc(-4, 0, 4, 0, c.r, xo, yo);
        EXPECT_NEAR(xo, c.xo, 1e-5f) << c.r;
        EXPECT_NEAR(yo, c.yo, 1e-5f) << c.r;
    }
    float xo, yo;
    centarc(2, 3, 2, 3, 5, xo, yo);  // coincident points
    EXPECT_EQ(xo, 2.0f);
    EXPECT_EQ(yo, 3.0f);
}

TEST(Int2cerc, IntersectionsAndNoAnswer) {
    struct Case {
        float x2, r1, r2;
        bool meet;
        float xa, ya, xb, yb;
    } cases[] = {
        {8, 5, 5, true, 4, -3, 4, 3},     // A right of P1->P2, B left
        {8, -5, 5, true, 4, 3, 4, -3},    // negative r1 swaps the sides
        {10, 5, 5, true, 5, 0, 5, 0},     // tangent
        {11, 5, 5, false, 0, 0, 0, 0},    // apart
        {1, 5, 2, false, 0, 0, 0, 0},     // one inside the other
        {0, 5, 5, false, 0, 0, 0, 0},     // same centre and radius
        {0, 0, 0, false, 0, 0, 0, 0},     // two points at the same place
    };
    for (const auto& c : cases) {
        float xa, ya, xb, yb;
        int2cerc(0, 0, c.r1, c.x2, 0, c.r2, xa, ya, xb, yb);
        if (!c.meet) {
            EXPECT_EQ(xa, NO_ANSWER) << c.x2;
            EXPECT_EQ(ya, NO_ANSWER);
            EXPECT_EQ(xb, NO_ANSWER);
            EXPECT_EQ(yb, NO_ANSWER);
            continue;
        }
        EXPECT_NEAR(xa, c.xa, 1e-3f);
        EXPECT_NEAR(ya, c.ya, 1e-3f);
        EXPECT_NEAR(xb, c.xb, 1e-3f);
        EXPECT_NEAR(yb, c.yb, 1e-3f);
    }
    float xa, ya, xb, yb;
    int2cerc(0, 0, 0, 3, 0, 3, xa, ya, xb, yb);  // radius 0 on the other circle
    EXPECT_EQ(xa, 0.0f);
    EXPECT_EQ(xb, 0.0f);
}

TEST(Decalage, SidesAndDegenerate) {
    struct Case {
        std::int32_t sense;
        float d, xa, ya, xb, yb;
    } cases[] = {
        {1, 1, 0, 1, 10, 1},
        {-1, 1, 0, -1, 10, -1},
        {0, 1, 0, -1, 10, -1},   // right for positive d
        {0, -1, 0, 1, 10, 1},    // left for negative d
        {1, -1, 0, 1, 10, 1},    // sense wins over the sign of d
    };
    for (const auto& c : cases) {
        float xa, ya, xb, yb;
        decalage(c.sense, 0, 0, 10, 0, c.d, xa, ya, xb, yb);
        EXPECT_FLOAT_EQ(xa, c.xa);
        EXPECT_FLOAT_EQ(ya, c.ya) << c.sense << " " << c.d;
        EXPECT_FLOAT_EQ(xb, c.xb);
        EXPECT_FLOAT_EQ(yb, c.yb);
    }
    float xa, ya, xb, yb;
    decalage(1, 3, 3, 3.000001f, 3, 1, xa, ya, xb, yb);
    EXPECT_EQ(xa, NO_ANSWER);
    EXPECT_EQ(yb, NO_ANSWER);
}

TEST(Arcpoly, QuarterCircleAndDegenerateCases) {
    std::vector<float> x(ARCPOLY_MAX), y(ARCPOLY_MAX);
    std::int32_t m = 0;
    float h = 0.01f;
    // Centre (0,0) left of (10,0)->(0,10): counter-clockwise.
    arcpoly(h, 0, 0, 10, 10, 0, 0, 10, m, x.data(), y.data());
    ASSERT_GT(m, 10);
    EXPECT_EQ(x[0], 10.0f);
    EXPECT_EQ(y[0], 0.0f);
    EXPECT_EQ(x[m - 1], 0.0f);
    EXPECT_EQ(y[m - 1], 10.0f);
    const float step = 2 * std::acos(0.999f);
    float prev = 0.0f;
    for (std::int32_t i = 1; i < m; ++i) {
        EXPECT_NEAR(std::hypot(x[i], y[i]), 10.0f, 1e-3f);
        const float a = std::atan2(y[i], x[i]);
        EXPECT_GT(a, prev - 1e-6f);        // counter-clockwise
        EXPECT_LE(a - prev, step + 1e-4f); // never farther apart than the step
        prev = a;
    }
    // Clockwise when the centre lies right of the chord.
    arcpoly(h, 0, 0, 10, 0, 10, 10, 0, m, x.data(), y.data());
    prev = 1.5707964f;
    for (std::int32_t i = 1; i < m; ++i) {
        const float a = std::atan2(y[i], x[i]);
        EXPECT_LT(a, prev + 1e-6f);
        prev = a;
    }
    // Centre on the chord line: only the ends.
    arcpoly(h, 0, 0, 10, -10, 0, 10, 0, m, x.data(), y.data());
    EXPECT_EQ(m, 2);
    // A chord height above the radius is lowered to it, in the caller's variable.
    h = 20.0f;
    arcpoly(h, 0, 0, 10, 10, 0, 0, 10, m, x.data(), y.data());
    EXPECT_EQ(h, 10.0f);
    EXPECT_GE(m, 2);
    // Radius 0: no division, only the ends.
    h = 0.01f;
    arcpoly(h, 0, 0, 0, 1, 0, 0, 1, m, x.data(), y.data());
    EXPECT_EQ(m, 2);
}

TEST(Chemin, ShortestPathOverThePoints) {
    // 1 -> 2 -> 4 is shorter than 1 -> 3 -> 4; edges longer than the
    // threshold do not exist.
    const float x[] = {0, 1, 1, 2}, y[] = {0, 0.1f, -1, 0}, z[] = {0, 0, 0, 0};
    std::int32_t path[4];
    float len;
    chemin(1.5f, 1.5f, 4, x, y, z, path, len);
    EXPECT_EQ(std::vector<std::int32_t>(path, path + 4), (std::vector<std::int32_t>{0, 1, 2, 4}));
    EXPECT_NEAR(len, 2 * std::hypot(1.0f, 0.1f), 1e-5f);

    // Too far apart for every threshold up to b.
    const float fx[] = {0, 10}, fy[] = {0, 0}, fz[] = {0, 0};
    std::int32_t fp[2] = {9, 9};
    chemin(1, 2, 2, fx, fy, fz, fp, len);
    EXPECT_EQ(len, 0.0f);
    EXPECT_EQ(fp[0], 0);
    EXPECT_EQ(fp[1], 0);
}

void chemin_301() {
    dup2(2, 1);
    std::vector<float> x(301, 0.0f);
    std::vector<std::int32_t> path(301);
    float len;
    chemin(0, 1, 301, x.data(), x.data(), x.data(), path.data(), len);
    std::exit(3);
}

TEST(CheminDeathTest, MoreThan300PointsStop) {
    EXPECT_EXIT(chemin_301(), ::testing::ExitedWithCode(0),
                "^ n > 300\nStop - Program terminated.\n$");
}

TEST(Senscont, Orientation) {
    const float x[] = {0, 10, 10, 0, 0}, y[] = {0, 0, 10, 10, 0};
    const float rx[] = {0, 0, 10, 10, 0}, ry[] = {0, 10, 10, 0, 0};
    struct Case {
        const float *x, *y;
        float d;
        std::int32_t sense;
        float d_after;
    } cases[] = {
        {x, y, 1, 1, 1},
        {rx, ry, 1, -1, 1},
        {x, y, 0, 1, 0.2f},   // a distance of 0 comes back as 0.2
        {rx, ry, -3, -1, 0.2f},
    };
    for (const auto& c : cases) {
        float d = c.d;
        std::int32_t sense = 0;
        senscont(5, c.x, c.y, d, sense);
        EXPECT_EQ(sense, c.sense);
        EXPECT_FLOAT_EQ(d, c.d_after);
    }
    float d = 1;
    std::int32_t sense = 0;
    senscont(0, x, y, d, sense);
    EXPECT_EQ(sense, 1);
}

TEST(Remonte, CursorUpTwoLines) {
    testing::internal::CaptureStdout();
    remonte();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\x1b[2A\n");
}

TEST(Arctan3d, TangentArcAndErrors) {
    std::vector<float> x(ARCTAN3D_POINTS), y(ARCTAN3D_POINTS), z(ARCTAN3D_POINTS);
    std::int32_t m = 0, err = 9;
    float r = 0;
    // Tangent to +x at the origin, through (3, 9): radius 5 about (0, 5).
    arctan3d(0, 0, 0, 1, 0, 0, 3, 9, 0, m, x.data(), y.data(), z.data(), r, err);
    EXPECT_EQ(err, 0);
    ASSERT_EQ(m, 11);
    EXPECT_FLOAT_EQ(r, 5.0f);
    EXPECT_NEAR(x[0], 3.0f, 1e-5f);
    EXPECT_NEAR(x[10], 0.0f, 1e-5f);
    EXPECT_NEAR(y[10], 0.0f, 1e-5f);
    for (std::int32_t i = 0; i < m; ++i) {
        EXPECT_NEAR(std::hypot(x[i], y[i] - 5.0f), 5.0f, 1e-4f);
        EXPECT_EQ(z[i], 0.0f);
    }
    // Radius raised to a + 0.5.
    arctan3d(0, 0, 0, 1, 0, 0, 5, 5, 0, m, x.data(), y.data(), z.data(), r, err);
    EXPECT_FLOAT_EQ(r, 5.5f);

    struct Case {
        float x2, y2, x3, y3;
    } errs[] = {
        {0, 0, 3, 9},   // P1 = P2
        {1, 0, 5, 0},   // collinear
    };
    for (const auto& c : errs) {
        m = 5;
        err = 0;
        x[0] = 7;
        arctan3d(0, 0, 0, c.x2, c.y2, 0, c.x3, c.y3, 0, m, x.data(), y.data(), z.data(), r, err);
        EXPECT_EQ(err, 1);
        EXPECT_EQ(m, 1);
        EXPECT_EQ(x[0], 0.0f);
    }
}

TEST(Intbande, CrossingsOfTheBand) {
    std::vector<float> x(INTBANDE_MAX), y(INTBANDE_MAX);
    std::int32_t m = 9;
    // Slanted line: nothing.
    intbande(1, 0, -5, 1, 5, 0, 0, 10, 0, m, x.data(), y.data());
    EXPECT_EQ(m, 0);
    // Vertical line across the middle: the two sides, left first.
    intbande(1, 5, -5, 5, 5, 0, 0, 10, 0, m, x.data(), y.data());
    ASSERT_EQ(m, 2);
    EXPECT_FLOAT_EQ(y[0], 1.0f);
    EXPECT_FLOAT_EQ(y[1], -1.0f);
    // Near the end Q1: the sides, then the circle about Q1 on the whole line.
    intbande(1, 0.5f, -0.5f, 0.5f, 0.5f, 0, 0, 10, 0, m, x.data(), y.data());
    ASSERT_EQ(m, 2);
    EXPECT_FLOAT_EQ(x[0], 0.5f);
    EXPECT_NEAR(y[0], std::sqrt(0.75f), 1e-5f);
    EXPECT_NEAR(y[1], -std::sqrt(0.75f), 1e-5f);
    // Horizontal line through a vertical band's end: larger x first.
    intbande(1, -5, 0.5f, 5, 0.5f, 0, 0, 0, 10, m, x.data(), y.data());
    ASSERT_GE(m, 4);
    EXPECT_NEAR(x[m - 2], std::sqrt(0.75f), 1e-5f);
    EXPECT_NEAR(x[m - 1], -std::sqrt(0.75f), 1e-5f);
    // A band of a zero-length segment: only its circle.
    intbande(1, 0, -5, 0, 5, 3, 3, 3, 3, m, x.data(), y.data());
    EXPECT_EQ(m, 0);
    intbande(1, 3, -5, 3, 5, 3, 3, 3, 3, m, x.data(), y.data());
    EXPECT_EQ(m, 4);
}

TEST(Prochseg, Proximity) {
    struct Case {
        float x3, y3, x4, y4, d;
        std::int32_t near;
    } cases[] = {
        {0, 0.5f, 10, 0.5f, 1, 1},      // parallel 0.5 apart
        {0, 0.5f, 10, 0.5f, 0.4f, 0},
        {5, -3, 5, 3, 0.1f, 1},         // crossing
        {10.3f, 0, 20, 0, 0.5f, 1},     // collinear, ends 0.3 apart
        {10.3f, 0, 20, 0, 0.2f, 0},
        {50, 50, 60, 60, 1, 0},         // far apart
        // P1 projects on P3P4 (far off), yet P2 and P3 stand 0.42 apart.
        {10.3f, 0.3f, 5, 10, 1, 1},
        {10.3f, 0.3f, 5, 10, 0.4f, 0},
    };
    for (const auto& c : cases) {
        std::int32_t near = 9;
        prochseg(0, 0, 10, 0, c.x3, c.y3, c.x4, c.y4, c.d, near);
        EXPECT_EQ(near, c.near) << c.x3 << "," << c.y3 << " d " << c.d;
    }
}

// The programs run with floating-point traps armed: degenerate input must
// give the neutral answers without a trap (a trap ends the child with 1).
void degenerate_calls_under_traps() {
    plat::arm_fp_traps();
    bool ok = true;
    float xa, ya, xb, yb, xo, yo, r = 0;
    std::int32_t m = 0, err = 0, near = 0, sense = 0;
    std::vector<float> x(ARCPOLY_MAX), y(ARCPOLY_MAX), z(ARCPOLY_MAX);
    // Circles that meet only within the tolerance, with a tiny first radius:
    // the cosine's square would overflow.
    int2cerc(0, 0, 1e-30f, 1e-5f, 0, 1e-7f, xa, ya, xb, yb);
    ok = ok && std::isfinite(xa) && std::isfinite(ya) && std::isfinite(xb) && std::isfinite(yb);
    int2cerc(1, 1, 2, 1, 1, 2, xa, ya, xb, yb);  // same circle
    ok = ok && xa == NO_ANSWER;
    centarc(1, 1, 1, 1, 3, xo, yo);
    ok = ok && xo == 1.0f && yo == 1.0f;
    prolseg(1, 1, 1, 1, 2, 1, xo, yo);
    ok = ok && xo == NO_ANSWER;
    decalage(1, 1, 1, 1, 1, 2, xa, ya, xb, yb);
    ok = ok && xa == NO_ANSWER;
    float h = 1e-9f;  // 1 - h / r rounds to 1: no angular step
    arcpoly(h, 0, 0, 10, 10, 0, 0, 10, m, x.data(), y.data());
    ok = ok && m == 2;
    arctan3d(1, 1, 1, 1, 1, 1, 2, 2, 2, m, x.data(), y.data(), z.data(), r, err);
    ok = ok && err == 1;
    arctan3d(0, 0, 0, 1, 0, 0, 0, 1e-9f, 0, m, x.data(), y.data(), z.data(), r, err);
    ok = ok && err == 1;
    intbande(1, 2, 2, 2, 2, 2, 2, 2, 2, m, x.data(), y.data());
    prochseg(1, 1, 1, 1, 1, 1, 1, 1, 0, near);
    const float px[] = {1, 1, 1}, py[] = {1, 1, 1};
    float d = 0;
    senscont(3, px, py, d, sense);
    ok = ok && sense == 1;
    std::int32_t path[3];
    chemin(0, 0, 3, px, py, px, path, r);
    std::exit(ok ? 0 : 2);
}

TEST(DegenerateDeathTest, NoTrapOnDegenerateInput) {
    EXPECT_EXIT(degenerate_calls_under_traps(), ::testing::ExitedWithCode(0), "");
}

} // namespace
