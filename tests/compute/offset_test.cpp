#include "compute/offset.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <tuple>
#include <vector>

#include <unistd.h>

#include "compute/geom.hpp"
#include "compute/offset_pairs.hpp"
#include "kvxtest.hpp"
#include "point_list.hpp"
#include "platform/process.hpp"

using namespace cmp;

namespace {

using Pts = kvxtest::PointList;

// Axis-parallel rectangle, counter-clockwise or clockwise, closed, with its marker.
void rect(Pts& p, float x0, float y0, float x1, float y1, bool ccw) {
    if (ccw) {
        p.add(x0, y0); p.add(x1, y0); p.add(x1, y1); p.add(x0, y1); p.add(x0, y0);
    } else {
        p.add(x0, y0); p.add(x0, y1); p.add(x1, y1); p.add(x1, y0); p.add(x0, y0);
    }
    p.marker();
}

struct Result {
    std::vector<float> x, y;
    std::int32_t status = -1;
    // Loops as point lists, marker excluded.
    std::vector<std::vector<std::pair<float, float>>> loops() const {
        std::vector<std::vector<std::pair<float, float>>> out(1);
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (x[i] >= 99990.0f) {
                out.emplace_back();
                continue;
            }
            out.back().emplace_back(x[i], y[i]);
        }
        out.pop_back();
        return out;
    }
};

Result run(float d, const Pts& in) {
    Result r;
    std::vector<float> xo(OFFCONT_MAX), yo(OFFCONT_MAX);
    std::int32_t m = -1;
    offcont(d, in.n(), in.x.data(), in.y.data(), m, xo.data(), yo.data(), r.status);
    // The output is whole loops within the table: nothing, or points ending
    // on a marker; a failure leaves nothing.
    EXPECT_TRUE(m >= 0 && m <= OFFCONT_MAX) << m;
    if (m > 0) {
        EXPECT_GE(xo[static_cast<std::size_t>(m - 1)], 99990.0f) << "the last loop has no marker";
    }
    if (r.status != 0) {
        EXPECT_EQ(m, 0) << "a failed offset left points";
    }
    r.x.assign(xo.begin(), xo.begin() + std::max(m, 0));
    r.y.assign(yo.begin(), yo.begin() + std::max(m, 0));
    return r;
}

// Distance of a point to an axis-parallel rectangle's boundary.
float rect_dist(float px, float py, float x0, float y0, float x1, float y1) {
    const float dx = std::max({x0 - px, 0.0f, px - x1});
    const float dy = std::max({y0 - py, 0.0f, py - y1});
    if (dx > 0 || dy > 0) return std::sqrt(dx * dx + dy * dy);
    return std::min({px - x0, x1 - px, py - y0, y1 - py});
}

bool loop_closed(const std::vector<std::pair<float, float>>& l) {
    return l.size() >= 3 && std::fabs(l.front().first - l.back().first) < 1e-4f &&
           std::fabs(l.front().second - l.back().second) < 1e-4f;
}

TEST(Offcont, InwardSquareGivesTheInnerCorners) {
    Pts in;
    rect(in, 0, 0, 10, 10, true);
    Result r = run(1.0f, in);
    EXPECT_EQ(r.status, 0);
    ASSERT_FALSE(r.x.empty());
    EXPECT_EQ(r.x.back(), 99999.0f);
    EXPECT_EQ(r.y.back(), 99999.0f);
    auto loops = r.loops();
    ASSERT_EQ(loops.size(), 1u);
    const auto& l = loops[0];
    ASSERT_EQ(l.size(), 5u);
    EXPECT_TRUE(loop_closed(l));
    std::vector<std::pair<float, float>> want = {{1, 1}, {9, 1}, {9, 9}, {1, 9}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(l[i].first, want[i].first, 1e-4f) << i;
        EXPECT_NEAR(l[i].second, want[i].second, 1e-4f) << i;
    }
}

TEST(Offcont, OutwardSquareStaysAtTheDistance) {
    Pts in;
    rect(in, 0, 0, 10, 10, false);
    const float d = 1.0f;
    Result r = run(d, in);
    EXPECT_EQ(r.status, 0);
    auto loops = r.loops();
    ASSERT_EQ(loops.size(), 1u);
    const auto& l = loops[0];
    EXPECT_TRUE(loop_closed(l));
    EXPECT_GT(l.size(), 8u);  // the corners are rounded
    float xmin = 1e9f, xmax = -1e9f;
    for (const auto& [px, py] : l) {
        // Every point, on the edges and round the corners, lies d outside.
        EXPECT_NEAR(rect_dist(px, py, 0, 0, 10, 10), d, 0.002f) << px << "," << py;
        xmin = std::min(xmin, px);
        xmax = std::max(xmax, px);
    }
    EXPECT_NEAR(xmax - xmin, 12.0f, 0.002f);
}

TEST(Offcont, ContourWithAHole) {
    Pts in;
    rect(in, 0, 0, 20, 20, true);
    rect(in, 8, 8, 12, 12, false);
    Result r = run(1.0f, in);
    EXPECT_EQ(r.status, 0);
    auto loops = r.loops();
    ASSERT_EQ(loops.size(), 2u);
    for (const auto& l : loops) {
        EXPECT_TRUE(loop_closed(l));
        for (const auto& [px, py] : l) {
            const float d = std::min(rect_dist(px, py, 0, 0, 20, 20),
                                     std::fabs(rect_dist(px, py, 8, 8, 12, 12)));
            EXPECT_NEAR(d, 1.0f, 0.002f) << px << "," << py;
        }
    }
}

TEST(Offcont, TwoHolesThatMerge) {
    Pts in;
    rect(in, 0, 0, 30, 20, true);
    rect(in, 6, 8, 11, 12, false);
    rect(in, 12, 8, 17, 12, false);  // 1 apart: their offsets by 1 overlap
    Result r = run(1.0f, in);
    EXPECT_EQ(r.status, 0);
    auto loops = r.loops();
    ASSERT_EQ(loops.size(), 2u);  // the outer loop and one merged loop round both holes
    std::size_t merged = 0;
    for (std::size_t i = 0; i < loops.size(); ++i) {
        EXPECT_TRUE(loop_closed(loops[i]));
        float xmin = 1e9f, xmax = -1e9f;
        for (const auto& [px, py] : loops[i]) {
            xmin = std::min(xmin, px);
            xmax = std::max(xmax, px);
            // No point of the result lies closer than the distance to a hole,
            // but for the crossings of two arcs' chords (chord height 0.01).
            EXPECT_GE(std::fabs(rect_dist(px, py, 6, 8, 11, 12)), 1.0f - 0.012f);
            EXPECT_GE(std::fabs(rect_dist(px, py, 12, 8, 17, 12)), 1.0f - 0.012f);
        }
        if (xmin > 4.0f && xmax < 19.0f) {
            merged = i;
            EXPECT_NEAR(xmin, 5.0f, 0.002f);
            EXPECT_NEAR(xmax, 18.0f, 0.002f);
        }
    }
    EXPECT_EQ(merged, 1u);
}

// Distance of a point to a closed polyline.
float poly_dist(float px, float py, const Pts& p) {
    float best = 1e30f;
    for (std::int32_t i = 0; i + 1 < p.n(); ++i) {
        if (p.x[i] >= 99990.0f || p.x[i + 1] >= 99990.0f) continue;
        const float ux = p.x[i + 1] - p.x[i], uy = p.y[i + 1] - p.y[i];
        float t = ((px - p.x[i]) * ux + (py - p.y[i]) * uy) / (ux * ux + uy * uy);
        t = std::clamp(t, 0.0f, 1.0f);
        best = std::min(best, std::hypot(p.x[i] + t * ux - px, p.y[i] + t * uy - py));
    }
    return best;
}

// Concave and convex stretches alike: every output point keeps the distance
// (up to the chord height of the arcs), none comes closer.
TEST(Offcont, WavyContourBothWays) {
    for (bool ccw : {true, false}) {
        Pts in;
        const int n = 400;
        for (int i = 0; i < n; ++i) {
            const double a = 2.0 * 3.141592653589793 * (ccw ? i : n - i) / n;
            const double r = 50.0 + 10.0 * std::sin(5.0 * a);
            in.add(static_cast<float>(r * std::cos(a)), static_cast<float>(r * std::sin(a)));
        }
        in.add(in.x[0], in.y[0]);
        in.marker();
        Result r = run(2.0f, in);
        EXPECT_EQ(r.status, 0);
        auto loops = r.loops();
        ASSERT_EQ(loops.size(), 1u) << ccw;
        EXPECT_TRUE(loop_closed(loops[0]));
        EXPECT_GT(loops[0].size(), 100u);
        for (const auto& [px, py] : loops[0]) {
            const float d = poly_dist(px, py, in);
            EXPECT_GE(d, 2.0f - 0.012f) << px << "," << py;
            EXPECT_LE(d, 2.0f + 0.05f) << px << "," << py;
        }
    }
}

TEST(Offcont, TooSmallContourGivesNoLoop) {
    Pts in;
    rect(in, 0, 0, 1, 1, true);
    Result r = run(1.0f, in);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.x.empty());
}

TEST(Offcont, ClosingOfContours) {
    struct Case {
        float gap;
        std::int32_t status;
    } cases[] = {{0.5f, 2}, {0.2f, 2}, {0.1f, 0}};
    for (const auto& c : cases) {
        Pts in;
        in.add(0, 0); in.add(10, 0); in.add(10, 10); in.add(0, 10); in.add(0, c.gap);
        in.marker();
        Result r = run(1.0f, in);
        EXPECT_EQ(r.status, c.status) << c.gap;
        if (c.status == 0) {
            EXPECT_EQ(r.loops().size(), 1u);
        }
    }
}

TEST(Offcont, PointsAfterTheLastMarkerAndRepeatsAreIgnored) {
    Pts in;
    in.add(0, 0); in.add(10, 0); in.add(10, 0); in.add(10, 10); in.add(0, 10); in.add(0, 0);
    in.marker();
    in.add(50, 50); in.add(60, 50); in.add(60, 60);  // no marker after them
    Result r = run(1.0f, in);
    EXPECT_EQ(r.status, 0);
    auto loops = r.loops();
    ASSERT_EQ(loops.size(), 1u);
    EXPECT_EQ(loops[0].size(), 5u);
}

TEST(Offcont, ContourOverTheTableSize) {
    Pts in;
    // A closed contour of OFFCONT_MAX distinct points along a circle.
    const std::int32_t n = OFFCONT_MAX;
    for (std::int32_t i = 0; i < n - 1; ++i) {
        const double a = 2.0 * 3.141592653589793 * i / (n - 1);
        in.add(static_cast<float>(100 * std::cos(a)), static_cast<float>(100 * std::sin(a)));
    }
    in.add(in.x[0], in.y[0]);
    in.marker();
    Result r = run(1.0f, in);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.x.empty());
}

TEST(Offcont, NonPositiveDistanceInOffcont1LeavesTheOutput) {
    std::vector<float> x = {0, 10, 10, 0, 0}, y = {0, 0, 10, 10, 0};
    x.resize(OFFCONT_MAX);
    y.resize(OFFCONT_MAX);
    std::vector<float> xo(OFFCONT_MAX), yo(OFFCONT_MAX);
    std::int32_t n = 5, m = 77, status = 55;
    offcont1(1, 0.0f, n, x.data(), y.data(), m, xo.data(), yo.data(), status);
    EXPECT_EQ(m, 77);
}

// The older form stops with a console message where the current one
// returns a status. The child sends its console to the error stream, where
// the death test reads it.
void older_offcont(const Pts& in) {
    dup2(2, 1);
    plat::set_library_form(plat::LibraryForm::Older);
    std::vector<float> xo(OFFCONT_MAX), yo(OFFCONT_MAX);
    std::int32_t m, st;
    offcont(1.0f, in.n(), in.x.data(), in.y.data(), m, xo.data(), yo.data(), st);
    std::exit(3);
}

TEST(OffcontDeathTest, OlderFormStops) {
    Pts open;
    open.add(0, 0); open.add(10, 0); open.add(10, 10); open.add(0, 10); open.add(0, 3);
    open.marker();
    EXPECT_EXIT(older_offcont(open), ::testing::ExitedWithCode(0),
                "^no closing contour\nStop - Program terminated.\n$");
    Pts big;
    for (std::int32_t i = 0; i < OFFCONT_MAX + 5; ++i) big.add(static_cast<float>(i % 2), static_cast<float>(i));
    big.marker();
    EXPECT_EXIT(older_offcont(big), ::testing::ExitedWithCode(0),
                "^nb > 20000 in cur11s\nStop - Program terminated.\n$");
}

TEST(OffcontHelpers, Prochct) {
    const float x[] = {0, 10, 10}, y[] = {0, 0, 10};
    struct Case {
        float px, py, d;
        std::int32_t near;
        float nx, ny;
    } cases[] = {
        {5, 0.5f, 1, 1, 5, 0},            // foot on the first edge
        {5, 0.99f, 1, 0, 1e7f, 1e7f},     // beyond d - 1.2 h
        {5, 0.98f, 1, 1, 5, 0},
        {-0.5f, -0.5f, 1, 1, 0, 0},       // no foot: the edge's first point
        {50, 50, 1, 0, 1e7f, 1e7f},
    };
    for (const auto& c : cases) {
        std::int32_t near;
        float nx, ny;
        prochct(0.01f, 3, x, y, c.px, c.py, c.d, near, nx, ny);
        EXPECT_EQ(near, c.near) << c.px << "," << c.py;
        EXPECT_FLOAT_EQ(nx, c.nx);
        EXPECT_FLOAT_EQ(ny, c.ny);
    }
}

TEST(OffcontHelpers, Segval) {
    const float x[] = {0, 10, 10, 0, 0}, y[] = {0, 0, 10, 10, 0};
    struct Case {
        float ax, ay, bx, by;
        std::int32_t bad;
    } cases[] = {
        {1, 1, 9, 1, 0},      // band of half-width 0.98 stays inside
        {1, 0.9f, 9, 0.9f, 0},  // the band covers the edge y = 0 but meets no long side, holds no vertex
        {5, 9.5f, 15, 9.5f, 1}, // a vertex inside the band
        {5, 5, 5.05f, 5, 0},  // shorter than min(0.1 d, 1): never bad
        {-2, 5, -1, 5, 0},    // far outside
        {-0.5f, 5, 0.5f, 5, 1}, // crosses an edge
    };
    for (const auto& c : cases) {
        std::int32_t bad;
        float ang;
        segval(bad, 1.0f, 5, x, y, c.ax, c.ay, c.bx, c.by, ang);
        EXPECT_EQ(bad, c.bad) << c.ax << "," << c.ay;
    }
    std::int32_t bad;
    float ang;
    segval(bad, 1.0f, 5, x, y, 1, 1, 9, 2, ang);
    EXPECT_NEAR(ang, std::atan(1.0f / 8.0f), 1e-4f);
    segval(bad, 1.0f, 5, x, y, 5, 5, 5.01f, 5, ang);
    EXPECT_EQ(ang, 100.0f);
}

TEST(OffcontHelpers, BoucleTrdistMilieuCopcont) {
    // A list that comes back onto its third segment.
    const float x[] = {0, 1, 2, 3, 3, 2.5f, 2.5f, 0}, y[] = {0, 0, 0, 0, 1, 1, 0.02f, 0};
    std::int32_t loop;
    boucle(8, 5, x, y, 6, loop);
    EXPECT_EQ(loop, 1);
    boucle(8, 5, x, y, 3, loop);
    EXPECT_EQ(loop, 0);

    float cx[] = {5, 1, 3, -2}, cy[] = {0, 0, 0, 0};
    trdist(0, 0, 4, cx, cy);
    EXPECT_EQ(std::vector<float>(cx, cx + 4), (std::vector<float>{1, -2, 3, 5}));

    const float mx[] = {0, 1, 4, 4.5f, 7.48f}, my[] = {0, 0, 0, 0, 0};
    float xm, ym;
    milieu(4, 0, mx, my, xm, ym);  // steps 1, 3, 0.5, 2.98: the 3 step wins
    EXPECT_FLOAT_EQ(xm, 2.5f);
    const float m2[] = {0, 3, 3.5f, 6.495f};
    milieu(3, 0, m2, my, xm, ym);  // steps 3, 0.5, 2.995: the later one is within 0.01
    EXPECT_FLOAT_EQ(xm, (3.5f + 6.495f) / 2.0f);

    float ox[3], oy[3];
    std::int32_t m = 0;
    copcont(3, x, y, m, ox, oy);
    EXPECT_EQ(m, 3);
    EXPECT_EQ(ox[2], 2.0f);
}

// The grid search must hand intseg the same crossings, in the same order, as
// intersecting every usable segment with every later one from the last back.
TEST(OffcontHelpers, PairSearchMatchesThePlainLoop) {
    using Hit = std::tuple<std::int32_t, std::int32_t, float, float>;
    std::mt19937 rng(12345);
    for (int round = 0; round < 40; ++round) {
        std::uniform_real_distribution<float> step(-3.0f, 3.0f), coin(0.0f, 1.0f);
        const std::int32_t n = 20 + round * 25;
        std::vector<float> x(n), y(n);
        x[0] = y[0] = 0.0f;
        for (std::int32_t i = 1; i < n; ++i) {
            const float r = coin(rng);
            if (r < 0.05f && i > 3) {  // back onto an earlier vertex: shared points
                const std::int32_t j = static_cast<std::int32_t>(coin(rng) * static_cast<float>(i - 1));
                x[i] = x[j];
                y[i] = y[j];
            } else if (r < 0.1f) {     // long jumps across the set
                x[i] = x[i - 1] + 10.0f * step(rng);
                y[i] = y[i - 1] + 10.0f * step(rng);
            } else if (r < 0.15f) {    // axis-parallel pieces
                x[i] = x[i - 1];
                y[i] = y[i - 1] + step(rng);
            } else {
                x[i] = x[i - 1] + step(rng);
                y[i] = y[i - 1] + step(rng);
            }
        }
        if (round % 2 == 1) { x[n - 1] = x[0]; y[n - 1] = y[0]; }  // closed
        if (round == 39) x[n / 2] = std::nanf("");               // garbage point
        bool use[2000];
        for (std::int32_t k = 0; k < n; ++k) use[k] = coin(rng) < 0.85f;

        std::vector<Hit> plain, grid;
        for (std::int32_t k = 0; k + 1 < n; ++k) {
            if (!use[k]) continue;
            for (std::int32_t l = n - 2; l > k; --l) {
                if (!use[l]) continue;
                std::int32_t flag;
                float xi, yi;
                intseg(flag, x[k], y[k], x[k + 1], y[k + 1], x[l], y[l], x[l + 1], y[l + 1], xi, yi);
                if (flag == 1) plain.emplace_back(k, l, xi, yi);
            }
        }
        SegmentPairs sp;
        sp.build(n, x.data(), y.data(), use);
        std::vector<std::int32_t> cand;
        for (std::int32_t k = 0; k + 1 < n; ++k) {
            sp.candidates(k, cand);
            for (std::int32_t l : cand) {
                std::int32_t flag;
                float xi, yi;
                intseg(flag, x[k], y[k], x[k + 1], y[k + 1], x[l], y[l], x[l + 1], y[l + 1], xi, yi);
                if (flag == 1) grid.emplace_back(k, l, xi, yi);
            }
        }
        ASSERT_GT(plain.size(), 0u) << round;
        ASSERT_EQ(grid.size(), plain.size()) << round;
        for (std::size_t i = 0; i < plain.size(); ++i) {
            EXPECT_EQ(std::get<0>(grid[i]), std::get<0>(plain[i])) << round << " " << i;
            EXPECT_EQ(std::get<1>(grid[i]), std::get<1>(plain[i])) << round << " " << i;
            // Bitwise alike, NaN included.
            EXPECT_EQ(std::memcmp(&std::get<2>(grid[i]), &std::get<2>(plain[i]), sizeof(float)), 0);
            EXPECT_EQ(std::memcmp(&std::get<3>(grid[i]), &std::get<3>(plain[i]), sizeof(float)), 0);
        }
    }
}

// Every hole gives one piece; the piece list stops when it reaches its size.
TEST(Offcont, PieceTableReachingItsSize) {
    struct Case {
        std::int32_t holes;
        std::int32_t status;
    } cases[] = {{OFFCONT_PIECES - 2, 0}, {OFFCONT_PIECES - 1, 1}};
    for (const auto& c : cases) {
        Pts in;
        rect(in, 0, 0, 100, 100, true);
        for (std::int32_t h = 0; h < c.holes; ++h) {
            const float hx = 2.0f + 4.0f * static_cast<float>(h % 24);
            const float hy = 2.0f + 4.0f * static_cast<float>(h / 24);
            rect(in, hx, hy, hx + 1, hy + 1, false);
        }
        Result r = run(0.2f, in);
        EXPECT_EQ(r.status, c.status) << c.holes;
        if (c.status == 0) {
            EXPECT_EQ(r.loops().size(), static_cast<std::size_t>(c.holes + 1));
        } else {
            EXPECT_TRUE(r.x.empty());
        }
    }
}

// A contour handed over with its ends 0.005 apart (not closed exactly): the
// chained loop still ends on its own first point.
TEST(Offcont, Offcont1ClosesTheLoopOfANearlyClosedContour) {
    std::vector<float> x = {0, 10, 10, 0, 0}, y = {0, 0, 10, 10, 0.005f};
    x.resize(OFFCONT_MAX);
    y.resize(OFFCONT_MAX);
    std::vector<float> xo(OFFCONT_MAX), yo(OFFCONT_MAX);
    std::int32_t n = 5, m = 0, status = -1;
    offcont1(1, 1.0f, n, x.data(), y.data(), m, xo.data(), yo.data(), status);
    EXPECT_EQ(status, 0);
    ASSERT_GE(m, 4);
    EXPECT_EQ(xo[m - 1], 99999.0f);
    for (std::int32_t i = 0; i + 1 < m; ++i) EXPECT_LT(xo[i], 99990.0f) << i;  // one loop
    EXPECT_EQ(xo[m - 2], xo[0]);
    EXPECT_EQ(yo[m - 2], yo[0]);
}

} // namespace
