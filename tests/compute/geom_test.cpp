#include "compute/geom.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "platform/process.hpp"

using namespace cmp;

namespace {

using Sort = void (*)(std::int32_t, float*);
using SortIdx = void (*)(std::int32_t, float*, std::int32_t*);

struct SortCase {
    std::vector<float> in;
};

const SortCase kSortCases[] = {
    {{}},
    {{5.0f}},
    {{2.0f, 1.0f}},
    {{3.0f, 1.0f, 2.0f, 1.0f, 3.0f, 0.5f}},
    {{1.0f, 1.0f, 1.0f, 1.0f}},
    {{-1.5f, 7.0f, -1.5f, 0.0f, 99999.0f, -99999.0f, 0.0f}},
    {{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, -1, -2, -3, -4, -5, -6, -7}},
};

TEST(Sorts, AllSortsGiveTheAscendingOrder) {
    for (Sort sort : {static_cast<Sort>(trir), static_cast<Sort>(shellr)}) {
        for (const auto& c : kSortCases) {
            std::vector<float> a = c.in, want = c.in;
            std::sort(want.begin(), want.end());
            sort(static_cast<std::int32_t>(a.size()), a.data());
            EXPECT_EQ(a, want);
        }
    }
}

TEST(Sorts, IndexedSortsCarryTheIndexAlong) {
    for (SortIdx sort : {static_cast<SortIdx>(triri), static_cast<SortIdx>(shellri)}) {
        for (const auto& c : kSortCases) {
            std::vector<float> a = c.in;
            std::vector<std::int32_t> ia(a.size());
            std::iota(ia.begin(), ia.end(), 1);
            sort(static_cast<std::int32_t>(a.size()), a.data(), ia.data());
            ASSERT_TRUE(std::is_sorted(a.begin(), a.end()));
            for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i], c.in[ia[i] - 1]);
        }
    }
}

TEST(Sorts, InsertionSortKeepsTheOrderOfEqualKeys) {
    std::vector<float> a = {2, 1, 2, 1, 2};
    std::vector<std::int32_t> ia = {1, 2, 3, 4, 5};
    triri(5, a.data(), ia.data());
    EXPECT_EQ(ia, (std::vector<std::int32_t>{2, 4, 1, 3, 5}));
}

TEST(Sorts, NonPositiveCountLeavesTheArray) {
    std::vector<float> a = {3, 2, 1};
    std::vector<std::int32_t> ia = {1, 2, 3};
    trir(0, a.data());
    shellr(-4, a.data());
    triri(-1, a.data(), ia.data());
    shellri(0, a.data(), ia.data());
    EXPECT_EQ(a, (std::vector<float>{3, 2, 1}));
    EXPECT_EQ(ia, (std::vector<std::int32_t>{1, 2, 3}));
}

// Counts whose pass count exceeds the halvings down to gap 1 (a gap of 0
// would never end): the sort must end and sort.
TEST(Sorts, ShellSortEndsWhereThePassCountOvershoots) {
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> dist(-1000.0f, 1000.0f);
    for (std::int32_t n : {32767, 65534, 65535}) {
        std::vector<float> a(n);
        for (auto& v : a) v = dist(gen);
        std::vector<float> want = a;
        std::sort(want.begin(), want.end());
        std::vector<std::int32_t> ia(n);
        std::iota(ia.begin(), ia.end(), 1);
        std::vector<float> b = a;
        shellr(n, a.data());
        EXPECT_EQ(a, want) << n;
        shellri(n, b.data(), ia.data());
        EXPECT_EQ(b, want) << n;
    }
}

TEST(Posseg, PositionAgainstSegment) {
    struct Case {
        float x1, y1, x2, y2, px, py;
        std::int32_t pos;
    } cases[] = {
        {0, 0, 10, 10, 5, 0, 1},     // segment above the point
        {0, 0, 10, 10, 5, 9, -1},    // below
        {0, 0, 10, 10, 5, 5, 0},     // on it
        {0, 0, 10, 0, 0, -1, 1},     // at an end's x: closed interval
        {0, 0, 10, 0, 10, 1, -1},    // at the other end
        {0, 0, 10, 0, 10.5f, -1, 0}, // outside the x range
        {10, 0, 0, 0, 3, -1, 1},     // ends in either order
        {3, 0, 3, 10, 3, 5, 0},      // vertical: always 0
        {3, 0, 3, 10, 3, -5, 0},
    };
    for (const auto& c : cases) {
        std::int32_t pos = 7;
        posseg(c.x1, c.y1, c.x2, c.y2, c.px, c.py, pos);
        EXPECT_EQ(pos, c.pos) << c.px << "," << c.py;
    }
}

TEST(Distances, PointsLinesAndDegenerateAnswers) {
    float d;
    dist3d(1, 2, 3, 4, 6, 3, d);
    EXPECT_FLOAT_EQ(d, 5.0f);
    dist3d(1, 1, 0, 1, 1, 0, d);
    EXPECT_EQ(d, 0.0f);
    // The plane distance is dist3d's with z = 0, to the bit.
    EXPECT_EQ(dist2d(1, 2, 4, 6), 5.0f);
    dist3d(0.1f, -7.3f, 0, 12.7f, 3.3f, 0, d);
    EXPECT_EQ(dist2d(0.1f, -7.3f, 12.7f, 3.3f), d);

    dptdr(5, 3, 0, 0, 0, 0, 10, 0, 0, d);
    EXPECT_FLOAT_EQ(d, 3.0f);
    dptdr(50, -4, 0, 0, 0, 0, 10, 0, 0, d);  // the line, not the segment
    EXPECT_FLOAT_EQ(d, 4.0f);
    dptdr(5, 3, 1, 2, 2, 2, 2, 2, 2, d);
    EXPECT_EQ(d, NO_ANSWER);

    ddrdr(0, 0, 0, 1, 0, 0, 0, 0, 5, 0, 1, 5, d);  // skew lines 5 apart
    EXPECT_FLOAT_EQ(d, 5.0f);
    ddrdr(0, 0, 0, 1, 0, 0, 0, 3, 0, 2, 3, 0, d);  // parallel
    EXPECT_EQ(d, NO_ANSWER);
    ddrdr(0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 3, 0, d);  // zero-length line
    EXPECT_EQ(d, NO_ANSWER);
}

TEST(SideTests, Cote2dAndCote2dt) {
    struct Case {
        float x1, y1, x2, y2, px, py;
        std::int32_t side;
    } c2[] = {
        {0, 0, 10, 0, 5, 1, 1},
        {0, 0, 10, 0, 5, -1, -1},
        {0, 0, 10, 0, 20, 0, 0},
        {10, 0, 0, 0, 5, 1, -1},
    };
    for (const auto& c : c2) {
        std::int32_t side = 9;
        cote2d(c.x1, c.y1, c.x2, c.y2, c.px, c.py, side);
        EXPECT_EQ(side, c.side);
    }
    struct CaseT {
        float x3, y3, x4, y4;
        std::int32_t side;
    } ct[] = {
        {0, 0, 1, 1, 1},            // turns left of +x
        {0, 0, 1, -1, -1},          // turns right
        {5, 5, 6, 5, 0},            // parallel
        {0, 0, 1, 0.00009f, 0},     // |w| below 0.0001
        {0, 0, 1, 0.00011f, 1},     // just above it
    };
    for (const auto& c : ct) {
        std::int32_t side = 9;
        cote2dt(0, 0, 1, 0, c.x3, c.y3, c.x4, c.y4, side);
        EXPECT_EQ(side, c.side) << c.y4;
    }
}

TEST(Matvec3AndPascret, Formulas) {
    const float r1[3] = {1, 2, 3}, r2[3] = {0, 1, 0}, r3[3] = {-1, 0, 2};
    float xo, yo, zo;
    matvec3(1, 2, 3, xo, yo, zo, 3, r1, r2, r3);
    EXPECT_EQ(xo, 14.0f);
    EXPECT_EQ(yo, 2.0f);
    EXPECT_EQ(zo, 5.0f);

    struct Case {
        float r, h, step;
    } cases[] = {{0, 1, 0}, {-2, 1, 0}, {5, 5, 10}, {5, 1, 2 * 5 * std::sqrt(1 - 0.64f)}, {5, 11, 0},
                 {5, 10, 0},        // h = 2r: the full width closes to 0
                 {1e-30f, 1, 0},    // h far above 2r: no overflowing h / r
                 {1, -1e30f, 0}};   // negative height
    for (const auto& c : cases) {
        float step = -1;
        pascret(c.r, c.h, step);
        EXPECT_NEAR(step, c.step, 1e-5f) << c.r << " " << c.h;
    }
}

TEST(Subseg, PointCountsAndSpacing) {
    struct Case {
        float len, step;
        std::int32_t n;
    } cases[] = {
        {10, 4, 2},          // k = 2: just the ends
        {10, 20, 2},         // step longer than the segment
        {10, 3, 4},          // k = 3: intervals of 3.333, longer than the step
        {10, 1, 11},
        {10, 1.1f, 10},      // k = 9: the points show the rounding order
        {10, 0.001f, 1001},  // capped at 1000 intervals
        {10, 0.0000005f, 2}, // step below 1e-6
        {0.00005f, 0.00001f, 2},  // length below 1e-4
        {1e6f, 1e-5f, 1001},      // ratio far beyond the int range
    };
    std::vector<float> xs(SUBSEG_MAX), ys(SUBSEG_MAX), zs(SUBSEG_MAX);
    for (const auto& c : cases) {
        std::int32_t n = 0;
        subseg(1, 2, 3, 1 + c.len, 2, 3, c.step, n, xs.data(), ys.data(), zs.data());
        ASSERT_EQ(n, c.n) << c.len << " " << c.step;
        EXPECT_EQ(xs[0], 1.0f);
        EXPECT_EQ(xs[n - 1], 1 + c.len);
        const float gap = c.len / static_cast<float>(n - 1);
        const float dx = (1 + c.len) - 1.0f;
        for (std::int32_t i = 1; i < n; ++i) {
            EXPECT_NEAR(xs[i] - xs[i - 1], gap, 1e-3f);
            EXPECT_EQ(ys[i], 2.0f);
            EXPECT_EQ(zs[i], 3.0f);
            // A + (i - 1)(B - A) / k, multiplied before the division.
            if (i < n - 1) {
                EXPECT_EQ(xs[i], 1.0f + static_cast<float>(i) * dx / static_cast<float>(n - 1))
                    << c.step << " point " << i;
            }
        }
    }
}

TEST(Intcax, CrossingsOfAxisParallelLines) {
    float up, lo;
    intcax(1, 5, 10, 20, 13, up, lo);  // x = 13: y = 20 +- 4
    EXPECT_FLOAT_EQ(up, 24.0f);
    EXPECT_FLOAT_EQ(lo, 16.0f);
    intcax(2, 5, 10, 20, 17, up, lo);  // y = 17: x = 10 +- 4
    EXPECT_FLOAT_EQ(up, 14.0f);
    EXPECT_FLOAT_EQ(lo, 6.0f);
    intcax(1, 5, 10, 20, 15, up, lo);  // tangent
    EXPECT_FLOAT_EQ(up, 20.0f);
    EXPECT_FLOAT_EQ(lo, 20.0f);
    intcax(1, 5, 10, 20, 30, up, lo);  // misses: no NaN, the tangent answer
    EXPECT_FLOAT_EQ(up, 20.0f);
    EXPECT_FLOAT_EQ(lo, 20.0f);
}

TEST(Intseg, CrossingsAndRefusals) {
    struct Case {
        float x1, y1, x2, y2, x3, y3, x4, y4;
        std::int32_t flag;
        float xi, yi;
    } cases[] = {
        {0, 0, 10, 10, 0, 10, 10, 0, 1, 5, 5},          // plain crossing
        {0, 0, 10, 0, 10, 0, 10, 7, 1, 10, 0},          // shared end
        {3, 3, 0, 0, 3, 3, 9, -4, 1, 3, 3},             // shared end, other order
        {0, 0, 10, 0, 5, 0, 15, 0, 0, 0, 0},            // collinear overlap, no shared end
        {0, 0, 10, 0, 0, 1, 10, 1, 0, 0, 0},            // parallel
        {0, 0, 10, 0, 10.001f, -1, 10.001f, 1, 0, 0, 0},// box test: x gap beyond 1e-7
        {0, 0, 10, 0, 10.001f, -1, 9.999f, 1, 1, 10, 0},// crossing at the end
        {0, 0, 10, 10, 10.0f, 9.0f, 20.0f, -1.0f, 0, 0, 0},  // lines cross outside
        {50000, 50000, 50010, 50010, 50000, 50010, 50010, 50000, 1, 50005, 50005},
        {-50010, -50010, -50000, -50000, -50010, -50000, -50000, -50010, 1, -50005, -50005},
    };
    for (const auto& c : cases) {
        std::int32_t flag = 9;
        float xi = 1, yi = 1;
        intseg(flag, c.x1, c.y1, c.x2, c.y2, c.x3, c.y3, c.x4, c.y4, xi, yi);
        EXPECT_EQ(flag, c.flag) << c.x1 << "," << c.y1 << " " << c.x3 << "," << c.y3;
        if (c.flag == 1) {
            EXPECT_NEAR(xi, c.xi, 1e-3f);
            EXPECT_NEAR(yi, c.yi, 1e-3f);
        }
    }
}

TEST(Intseg, SharedEndIsReturnedExactly) {
    std::int32_t flag;
    float xi, yi;
    intseg(flag, 0.1f, 0.3f, 7.7f, 1.9f, 7.7f, 1.9f, 3.3f, -8.1f, xi, yi);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(xi, 7.7f);
    EXPECT_EQ(yi, 1.9f);
}

TEST(Intseg, MarginBeyondAnEnd) {
    // The second segment meets the first one's line 0.001 beyond its end:
    // still a crossing; 0.003 beyond it is not.
    struct Case {
        float at;
        std::int32_t flag;
    } cases[] = {{10.001f, 1}, {10.003f, 0}, {-0.001f, 1}, {-0.003f, 0}};
    for (const auto& c : cases) {
        std::int32_t flag;
        float xi, yi;
        intseg(flag, 0, 0, 10, 0, c.at - 0.01f, 1, c.at + 0.01f, -1, xi, yi);
        EXPECT_EQ(flag, c.flag) << c.at;
        if (flag == 1) {
            EXPECT_NEAR(xi, c.at, 1e-4f);
        }
    }
}

TEST(Projseg, FootOnTheSegmentOrNot) {
    struct Case {
        float px, py, pz;
        std::int32_t flag;
        float xf, yf, zf;
    } cases[] = {
        {5, 3, 0, 1, 5, 0, 0},
        {0, 3, 0, 1, 0, 0, 0},    // t = 0
        {10, -2, 0, 1, 10, 0, 0}, // t = 1
        {11, 0, 0, 0, 10, 0, 0},  // beyond B: outputs hold B - A
        {-1, 0, 0, 0, 10, 0, 0},
    };
    for (const auto& c : cases) {
        std::int32_t flag = 9;
        float xf, yf, zf;
        projseg(flag, c.px, c.py, c.pz, 0, 0, 0, 10, 0, 0, xf, yf, zf);
        EXPECT_EQ(flag, c.flag);
        EXPECT_FLOAT_EQ(xf, c.xf);
        EXPECT_FLOAT_EQ(yf, c.yf);
        EXPECT_FLOAT_EQ(zf, c.zf);
    }
    std::int32_t flag = 9;
    float xf, yf, zf;
    projseg(flag, 1, 1, 1, 2, 2, 2, 2, 2, 2.0002f, xf, yf, zf);  // |B-A|^2 <= 1e-7
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(xf, 0.0f);
    EXPECT_EQ(yf, 0.0f);
    EXPECT_NEAR(zf, 0.0002f, 1e-6f);
}

// The programs run with floating-point traps armed: degenerate input must
// give the neutral answers without a trap (a trap ends the child with 1).
void degenerate_calls_under_traps() {
    plat::arm_fp_traps();
    float d = 0, u = 0, l = 0, xi = 0, yi = 0, zf = 0;
    std::int32_t flag = 0, n = 0;
    float xs[SUBSEG_MAX], ys[SUBSEG_MAX], zs[SUBSEG_MAX];
    bool ok = true;
    pascret(1e-30f, 1, d);  // h / r would overflow
    ok = ok && d == 0.0f;
    pascret(1, -1e30f, d);
    ok = ok && d == 0.0f;
    dptdr(1, 2, 3, 4, 4, 4, 4, 4, 4, d);
    ok = ok && d == NO_ANSWER;
    ddrdr(0, 0, 0, 1, 1, 1, 5, 5, 5, 6, 6, 6, d);
    ok = ok && d == NO_ANSWER;
    subseg(1, 1, 1, 1, 1, 1, 0.1f, n, xs, ys, zs);
    ok = ok && n == 2;
    subseg(0, 0, 0, 1e6f, 0, 0, 1e-30f, n, xs, ys, zs);  // L / step overflows
    ok = ok && n == 2;
    subseg(0, 0, 0, 1e6f, 0, 0, 1e-6f, n, xs, ys, zs);
    ok = ok && n == 1001;
    intcax(1, 1, 0, 0, 1e10f, u, l);
    intseg(flag, 1, 1, 1, 1, 1, 1, 1, 1, xi, yi);
    ok = ok && flag == 1 && xi == 1.0f;
    intseg(flag, 0, 0, 0, 0, 5, 5, 5, 5, xi, yi);
    ok = ok && flag == 0;
    projseg(flag, 1, 1, 1, 2, 2, 2, 2, 2, 2, xi, yi, zf);
    ok = ok && flag == 0;
    std::exit(ok ? 0 : 2);
}

TEST(DegenerateDeathTest, NoTrapOnDegenerateInput) {
    EXPECT_EXIT(degenerate_calls_under_traps(), ::testing::ExitedWithCode(0), "");
}

} // namespace
