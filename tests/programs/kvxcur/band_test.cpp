// The band's scan-line intervals: the edge list, the sorted searches and
// the window, the merging of one line's chords (against the plain
// comparison of every end with every chord), whole sweeps on small
// polylines with their retries, a property test on random polylines, and
// offzone's records.
#include "programs/kvxcur/band.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "compute/guard.hpp"
#include "kvxtest.hpp"
#include "platform/record.hpp"

namespace {

using cur::Axis;
using cur::Interval;

constexpr float M = 99999.0f;  // a pen-up marker

// ------------------------------------------------------------ edges

TEST(Prepseg, EdgesBetweenPointsWithTheirEndsOrderedAlongTheAxis) {
    const std::vector<float> X{0, 4, 4, M, 7, 7, 2};
    const std::vector<float> Y{0, 1, 1, M, 5, 3, 3};
    cur::Edges e;
    cur::prepseg(X, Y, Axis::X, e);
    // Edges 1-2, 2-3 (no length), 5-6, 6-7; none touches the marker.
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e.xa, (std::vector<float>{0, 4, 7, 2}));
    EXPECT_EQ(e.ya, (std::vector<float>{0, 1, 3, 3}));  // equal x: the later point first
    EXPECT_EQ(e.xb, (std::vector<float>{4, 4, 7, 7}));
    EXPECT_EQ(e.yb, (std::vector<float>{1, 1, 5, 3}));
    cur::prepseg(X, Y, Axis::Y, e);
    EXPECT_EQ(e.ya, (std::vector<float>{0, 1, 3, 3}));
    EXPECT_EQ(e.xa, (std::vector<float>{0, 4, 7, 2}));  // equal y: the later point first
    EXPECT_EQ(e.yb, (std::vector<float>{1, 1, 5, 3}));
    EXPECT_EQ(e.xb, (std::vector<float>{4, 4, 7, 7}));
}

TEST(Prepseg, NoEdgeWithoutTwoConsecutivePoints) {
    cur::Edges e;
    for (const auto& [X, Y] : std::vector<std::pair<std::vector<float>, std::vector<float>>>{
             {{}, {}}, {{1}, {1}}, {{M, 1, M, 2, 100000}, {M, 1, M, 2, 100000}}}) {
        cur::prepseg(X, Y, Axis::X, e);
        EXPECT_EQ(e.size(), 0u);
    }
}

TEST(Shell4, SortsTheKeyAndCarriesTheOtherThree) {
    std::vector<float> k{5, 1, 4, 2, 3}, u1{50, 10, 40, 20, 30}, u2{-5, -1, -4, -2, -3},
        u3{0.5f, 0.1f, 0.4f, 0.2f, 0.3f};
    cur::shell4(k, u1, u2, u3);
    EXPECT_EQ(k, (std::vector<float>{1, 2, 3, 4, 5}));
    EXPECT_EQ(u1, (std::vector<float>{10, 20, 30, 40, 50}));
    EXPECT_EQ(u2, (std::vector<float>{-1, -2, -3, -4, -5}));
    EXPECT_EQ(u3, (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 0.5f}));
    std::vector<float> none;
    cur::shell4(none, none, none, none);
}

// The search as the indices are tested two at a time: the first position
// with K above v, else the last.
std::size_t dernact_pairwise(float v, const std::vector<float>& K) {
    if (K.empty()) return 0;
    for (std::size_t i = 0; i + 1 < K.size(); i += 2) {
        if (K[i] > v) return i;
        if (K[i + 1] > v) return i + 1;
    }
    return K.size() - 1;
}

TEST(Dernact, FirstKeyAboveTheValueOrTheLast) {
    const std::vector<float> K{1, 2, 2, 2, 5, 7};
    const std::pair<float, std::size_t> cases[] = {{0, 0}, {1, 1}, {1.5f, 1}, {2, 4}, {6, 5}, {7, 5}, {100, 5}};
    for (const auto& [v, want] : cases) EXPECT_EQ(cur::dernact(v, K), want) << v;
    EXPECT_EQ(cur::dernact(3, std::vector<float>{}), 0u);
    EXPECT_EQ(cur::dernact(3, std::vector<float>{4}), 0u);
    EXPECT_EQ(cur::dernact(5, std::vector<float>{4}), 0u);

    std::mt19937 rng(22);
    std::uniform_int_distribution<int> len(0, 40), val(0, 20);
    for (int t = 0; t < 500; ++t) {
        std::vector<float> keys(static_cast<std::size_t>(len(rng)));
        for (float& k : keys) k = static_cast<float>(val(rng));
        std::sort(keys.begin(), keys.end());
        const float v = static_cast<float>(val(rng)) - 0.5f * static_cast<float>(t % 2);
        ASSERT_EQ(cur::dernact(v, keys), dernact_pairwise(v, keys)) << "case " << t;
    }
}

TEST(Fenact, NoLimitUntilTheWindowIsFullThenTheSmallestOfTheLastWidth) {
    cur::Window w;
    std::size_t first = 99;
    const std::vector<std::size_t> edges{4, 2, 6, 7, 8, 9, 9, 3, 10};
    // Width 3: the window's result after each new entry.
    const std::vector<std::size_t> want{0, 0, 0, 2, 6, 7, 8, 3, 3};
    for (std::size_t k = 0; k < edges.size(); ++k) {
        cur::fenact(w, edges[k], 3, first);
        EXPECT_EQ(first, want[k]) << "entry " << k;
        EXPECT_LE(w.entries.size(), 3u);
    }
}

TEST(Fenact, AWindowWiderThanTwoHundredLines) {
    // R / S above 195 makes the window wider than 200 entries.
    cur::Window w;
    std::size_t first = 0;
    const std::size_t width = 1005;
    for (std::size_t k = 0; k < width; ++k) {
        cur::fenact(w, 1000 - k / 2, width, first);
        EXPECT_EQ(first, 0u);
    }
    cur::fenact(w, 2000, width, first);
    EXPECT_EQ(first, 1000 - (width - 1) / 2);
    EXPECT_EQ(w.entries.size(), width);
}

// ------------------------------------------------------------ one line

// The merge as a plain comparison: each end against the long chords two at
// a time (one long chord listed twice), then against every chord but its
// own start's; the ends left sorted, and of values closer than 0.001 only
// the last.
std::vector<float> fusint_plain(const std::vector<float>& T, std::vector<std::size_t> L) {
    std::vector<float> P;
    if (T.size() < 2) return P;
    if (L.size() == 1) L.push_back(L[0]);
    std::vector<float> ends;
    for (std::size_t k = 0; k < T.size(); ++k) {
        const float v = T[k];
        bool inside = false;
        for (std::size_t i = 0; !inside && i + 1 < L.size(); i += 2)
            inside = (T[L[i]] < v && v < T[L[i] + 1]) || (T[L[i + 1]] < v && v < T[L[i + 1] + 1]);
        for (std::size_t j = 0; !inside && j + 1 < T.size(); j += 2)
            if (j != k) inside = T[j] < v && v < T[j + 1];
        if (!inside) ends.push_back(v);
    }
    std::sort(ends.begin(), ends.end());
    for (std::size_t k = 0; k < ends.size(); ++k)
        if (k + 1 == ends.size() || !(ends[k + 1] - ends[k] < 0.001f)) P.push_back(ends[k]);
    return P;
}

struct LineCase {
    const char* what;
    std::vector<float> T;
    std::vector<std::size_t> L;
    std::vector<float> P;
};

TEST(Fusint, BoundariesOfTheUnionOfTheChords) {
    const LineCase cases[] = {
        {"no chord", {}, {}, {}},
        {"one chord", {1, 3}, {}, {1, 3}},
        {"two apart", {5, 6, 1, 3}, {}, {1, 3, 5, 6}},
        {"overlapping", {1, 4, 3, 6}, {0, 2}, {1, 6}},
        {"nested in a long chord", {0, 10, 2, 3, 4, 5}, {0}, {0, 10}},
        {"nested in a short one only", {2, 3, 0, 10}, {}, {0, 10}},
        {"the same chord twice", {1, 3, 1, 3}, {}, {1, 3}},
        {"touching chords leave an odd count", {1, 3, 3, 5}, {}, {1, 3, 5}},
        {"ends closer than 0.001: the last stays", {1, 3, 3.0005f, 5}, {}, {1, 3.0005f, 5}},
        {"ends 0.001 apart stay both", {1, 3, 3.002f, 5}, {}, {1, 3, 3.002f, 5}},
    };
    std::vector<float> P;
    for (const LineCase& c : cases) {
        cur::fusint(c.T, c.L, P);
        EXPECT_EQ(P, c.P) << c.what;
        EXPECT_EQ(P, fusint_plain(c.T, c.L)) << c.what;
    }
}

TEST(Fusint, SameAsThePlainComparisonOnRandomLines) {
    std::mt19937 rng(5102);
    std::uniform_int_distribution<int> count(0, 60), grid(0, 400);
    std::uniform_real_distribution<float> fine(0.0f, 0.002f);
    std::vector<float> P;
    for (int t = 0; t < 2000; ++t) {
        std::vector<float> T;
        std::vector<std::size_t> L;
        const int n = count(rng);
        for (int j = 0; j < n; ++j) {
            // Ends on a coarse grid, so that chords touch and repeat, some
            // moved by less than 0.002, so that runs of close values form.
            float a = static_cast<float>(grid(rng)) * 0.25f, b = static_cast<float>(grid(rng)) * 0.25f;
            if (t % 3 == 0) a += fine(rng);
            if (a > b) std::swap(a, b);
            if (b - a <= 0.05f) b = a + 0.06f;
            if (b - a > 10.0f) L.push_back(T.size());
            T.push_back(a);
            T.push_back(b);
        }
        cur::fusint(T, L, P);
        ASSERT_EQ(P, fusint_plain(T, L)) << "case " << t;
    }
}

TEST(Dansint, StrictlyInsideOneOfTheChords) {
    cur::ChordIndex idx;
    const std::vector<float> T{0, 2, 5, 9, 1, 3};
    const std::vector<std::size_t> L{2};
    idx.build(T);
    const std::pair<float, std::int32_t> all[] = {{-1, 0}, {0, 0}, {1, 1},    {2, 1}, {3, 0},
                                                  {4, 0},  {5, 0}, {8.9f, 1}, {9, 0}};
    for (const auto& [v, want] : all) {
        std::int32_t flag = -1;
        cur::dansint(idx, v, flag);
        EXPECT_EQ(flag, want) << v;
    }
    idx.build(T, L);
    const std::pair<float, std::int32_t> longs[] = {{1, 0}, {5, 0}, {6, 1}, {9, 0}};
    for (const auto& [v, want] : longs) {
        std::int32_t flag = -1;
        cur::dansint(idx, v, flag);
        EXPECT_EQ(flag, want) << v;
    }
}

// ------------------------------------------------------------ sweeps

struct Poly {
    std::vector<float> X, Y;
    float xmin = 1e7f, xmax = -1e7f, ymin = 1e7f, ymax = -1e7f;
    Poly& pt(float x, float y) {
        X.push_back(x);
        Y.push_back(y);
        if (x < 90000.0f) {
            xmin = std::min(xmin, x);
            xmax = std::max(xmax, x);
            ymin = std::min(ymin, y);
            ymax = std::max(ymax, y);
        }
        return *this;
    }
    Poly& up() { return pt(M, M); }
};

std::vector<Interval> run_sweep(Axis axis, const Poly& p, float R, float S) {
    std::vector<Interval> out;
    cur::sweep(axis, p.X, p.Y, p.xmin, p.xmax, p.ymin, p.ymax, R, S, [&](const Interval& iv) { out.push_back(iv); });
    return out;
}

std::vector<Interval> on_line(const std::vector<Interval>& all, float line) {
    std::vector<Interval> out;
    for (const Interval& iv : all)
        if (std::fabs(iv.line - line) < 1e-4f) out.push_back(iv);
    return out;
}

TEST(Sweep, AHorizontalSegment) {
    Poly p;
    p.pt(0, 0).pt(10, 0);
    const std::vector<Interval> xs = run_sweep(Axis::X, p, 1, 0.5f);
    ASSERT_FALSE(xs.empty());
    // The first line, x = -0.98, meets the end circle only.
    EXPECT_FLOAT_EQ(xs.front().line, -0.98f);
    EXPECT_NEAR(xs.front().lo, -0.199f, 0.0005f);
    EXPECT_NEAR(xs.front().hi, 0.199f, 0.0005f);
    // int((10.98 - (-0.98) + 0.5) / 0.5) = 24 lines, one interval each.
    EXPECT_EQ(xs.size(), 24u);
    for (const Interval& iv : xs) {
        EXPECT_EQ(iv.found, iv.line);
        EXPECT_EQ(iv.radius, 1.0f);
        if (iv.line > 0.0f && iv.line < 10.0f) {
            EXPECT_FLOAT_EQ(iv.lo, -1.0f);
            EXPECT_FLOAT_EQ(iv.hi, 1.0f);
        }
    }
    // Lines y = constant from -0.98 to 0.98: the segment and both circles.
    const std::vector<Interval> ys = run_sweep(Axis::Y, p, 1, 0.5f);
    ASSERT_EQ(ys.size(), 4u);
    EXPECT_NEAR(ys[2].line, 0.02f, 1e-6f);
    EXPECT_NEAR(ys[2].lo, -std::sqrt(1.0f - 0.02f * 0.02f), 1e-5f);
    EXPECT_NEAR(ys[2].hi, 10.0f + std::sqrt(1.0f - 0.02f * 0.02f), 1e-5f);
}

TEST(Sweep, NothingWithoutEdgesOrWithAnEmptyBox) {
    Poly markers;
    markers.pt(1, 1).up().pt(5, 5).up();
    EXPECT_TRUE(run_sweep(Axis::X, markers, 1, 0.5f).empty());
    EXPECT_TRUE(run_sweep(Axis::Y, markers, 1, 0.5f).empty());
    Poly empty;
    EXPECT_TRUE(run_sweep(Axis::X, empty, 1, 0.5f).empty());
    Poly seg;
    seg.pt(0, 0).pt(10, 0);
    std::vector<Interval> out;
    cur::sweep(Axis::X, seg.X, seg.Y, 5, -5, 0, 0, 1, 0.5f, [&](const Interval& iv) { out.push_back(iv); });
    EXPECT_TRUE(out.empty());
}

TEST(Sweep, ChordsOfAtMostFiveHundredthsAreNoise) {
    Poly p;
    p.pt(0, 0).pt(10, 0);
    const std::pair<float, bool> cases[] = {{0.02f, false}, {0.03f, true}};
    for (const auto& [R, any] : cases) {
        const std::vector<Interval> xs = run_sweep(Axis::X, p, R, 0.25f);
        EXPECT_EQ(!xs.empty(), any) << R;
    }
}

struct Touching {
    float x0, S;
    int middle;
};

TEST(Sweep, TouchingBandsAreRetriedWithAWiderRadius) {
    // Two segments exactly 2R apart: over their middle the bands touch at
    // y = 1, the boundaries come out odd, and the line is written with the
    // radius R + 0.01 as one interval over both. Near x = 50000 a REAL
    // moves by 0.0039: lines 0.003 apart still advance, half a step does
    // not, and the wider radius is taken at once.
    const Touching cases[] = {{0.0f, 0.5f, 16}, {50000.0f, 0.003f, 2049}};
    for (const Touching& c : cases) {
        Poly p;
        p.pt(c.x0, 0).pt(c.x0 + 10, 0).up().pt(c.x0, 2).pt(c.x0 + 10, 2);
        const std::vector<Interval> xs = run_sweep(Axis::X, p, 1, c.S);
        int middle = 0;
        for (const Interval& iv : xs) {
            if (iv.line < c.x0 + 1.0f || iv.line > c.x0 + 9.0f) continue;
            ++middle;
            EXPECT_FLOAT_EQ(iv.radius, 1.01f) << c.x0;
            EXPECT_EQ(iv.found, iv.line) << c.x0;
            EXPECT_NEAR(iv.lo, -1.01f, 1e-5f) << c.x0;
            EXPECT_NEAR(iv.hi, 3.01f, 1e-5f) << c.x0;
            EXPECT_EQ(on_line(xs, iv.line).size(), 1u) << c.x0;
        }
        EXPECT_EQ(middle, c.middle) << c.x0;
    }
}

TEST(Sweep, AnOddLineIsShiftedByHalfAStepAndWrittenAtItsOwnPosition) {
    // Two circles (edges of no length) of radius 1 about (0, 0) and (0, 2):
    // on a line within 0.03 of x = 0 their chords' ends come closer than
    // 0.001 and the count is odd.
    Poly p;
    p.pt(0, 0).pt(0, 0).up().pt(0, 2).pt(0, 2);
    // S = 0.14: the line near 0 is tried again at +0.07, where the chords
    // are apart; the intervals keep the line's position.
    const std::vector<Interval> xs = run_sweep(Axis::X, p, 1, 0.14f);
    std::vector<Interval> shifted;
    for (const Interval& iv : xs)
        if (iv.found != iv.line) shifted.push_back(iv);
    ASSERT_EQ(shifted.size(), 2u);
    EXPECT_NEAR(shifted[0].line, 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(shifted[0].found, shifted[0].line + 0.07f);
    EXPECT_EQ(shifted[0].radius, 1.0f);
    const float h = std::sqrt(1.0f - shifted[0].found * shifted[0].found);
    EXPECT_NEAR(shifted[0].lo, -h, 1e-5f);
    EXPECT_NEAR(shifted[0].hi, h, 1e-5f);
    EXPECT_NEAR(shifted[1].lo, 2 - h, 1e-5f);
    EXPECT_NEAR(shifted[1].hi, 2 + h, 1e-5f);
    // S = 1: half a step is beyond 0.1, so the line at 0.02 goes straight
    // to the wider radius, at its own position.
    const std::vector<Interval> coarse = run_sweep(Axis::X, p, 1, 1.0f);
    const std::vector<Interval> near0 = on_line(coarse, 0.02f);
    ASSERT_EQ(near0.size(), 1u);
    EXPECT_EQ(near0[0].found, near0[0].line);
    EXPECT_FLOAT_EQ(near0[0].radius, 1.01f);
}

TEST(Sweep, AGivenUpLineLeavesTheWiderRadiusToTheLinesAfterIt) {
    // Segments at y = -0.0005 (x = 0..10), 2 and 4.0205 (x = 0..30), R = 1:
    // the first two bands come within 0.001 of each other at the radius R,
    // the last two at R + 0.01, so the lines where all three meet stay odd
    // and are given up. Where only the last two remain, the radius R would
    // give two intervals, but the lines start with R + 0.01 and are given
    // up as well, up to the end circles.
    Poly three;
    three.pt(0, -0.0005f).pt(10, -0.0005f).up().pt(0, 2).pt(30, 2).up().pt(0, 4.0205f).pt(30, 4.0205f);
    const std::vector<Interval> xs = run_sweep(Axis::X, three, 1, 0.5f);
    for (const Interval& iv : xs) EXPECT_TRUE(iv.line < 1.0f || iv.line > 29.0f) << iv.line;
    // The last two alone: two intervals on every line over the middle.
    Poly two;
    two.pt(0, 2).pt(30, 2).up().pt(0, 4.0205f).pt(30, 4.0205f);
    const std::vector<Interval> alone = run_sweep(Axis::X, two, 1, 0.5f);
    EXPECT_EQ(on_line(alone, 15.02f).size(), 2u);
}

// Distance of P to the polyline's edges (between points below 90000).
double distance_to(const std::vector<float>& X, const std::vector<float>& Y, double px, double py) {
    double best = 1e30;
    for (std::size_t i = 0; i + 1 < X.size(); ++i) {
        if (X[i] >= 90000.0f || X[i + 1] >= 90000.0f) continue;
        const double ax = X[i], ay = Y[i], bx = X[i + 1], by = Y[i + 1];
        const double dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
        double t = l2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / l2 : 0.0;
        t = std::clamp(t, 0.0, 1.0);
        best = std::min(best, std::hypot(px - ax - t * dx, py - ay - t * dy));
    }
    return best;
}

TEST(Sweep, RandomPolylinesBandIsTheUnionOfTheCapsules) {
    std::mt19937 rng(2022);
    std::uniform_real_distribution<float> coord(0.0f, 40.0f), radius(0.3f, 10.0f), tol(0.001f, 0.05f);
    std::uniform_int_distribution<int> points(2, 25), marker(0, 9);
    int intervals = 0;
    for (int t = 0; t < 150; ++t) {
        Poly p;
        const int n = points(rng);
        for (int k = 0; k < n; ++k) {
            if (k > 0 && marker(rng) == 0) p.up();
            p.pt(coord(rng), coord(rng));
        }
        const float R = radius(rng), d = tol(rng);
        const float rest = R - d;
        const float S = std::min(2.0f * std::sqrt(R * R - rest * rest), 1.0f);
        for (Axis axis : {Axis::X, Axis::Y}) {
            const std::vector<Interval> all = run_sweep(axis, p, R, S);
            for (std::size_t k = 0; k < all.size(); ++k) {
                const Interval& iv = all[k];
                ++intervals;
                ASSERT_LT(iv.lo, iv.hi);
                for (float end : {iv.lo, iv.hi}) {
                    const double px = axis == Axis::X ? iv.found : end, py = axis == Axis::X ? end : iv.found;
                    ASSERT_NEAR(distance_to(p.X, p.Y, px, py), iv.radius, 1e-3)
                        << "case " << t << " axis " << static_cast<int>(axis) << " line " << iv.line;
                }
                const double mid = 0.5 * (static_cast<double>(iv.lo) + iv.hi);
                const double mx = axis == Axis::X ? iv.found : mid, my = axis == Axis::X ? mid : iv.found;
                ASSERT_LE(distance_to(p.X, p.Y, mx, my), iv.radius + 1e-3) << "case " << t;
                if (k > 0 && all[k - 1].line == iv.line) {
                    ASSERT_LT(all[k - 1].hi, iv.lo) << "case " << t;
                }
                if (k > 0) {
                    ASSERT_LE(all[k - 1].line, iv.line) << "case " << t;
                }
            }
            // Every line, with or without intervals: a point clearly within
            // the radius lies in an interval of its line, a point clearly
            // beyond it in none (lines found at their own position with R).
            const float from = axis == Axis::X ? p.xmin : p.ymin, to = axis == Axis::X ? p.xmax : p.ymax;
            const float across1 = (axis == Axis::X ? p.ymin : p.xmin) - R;
            const float across2 = (axis == Axis::X ? p.ymax : p.xmax) + R;
            const float v0 = from - R + 0.02f, v1 = to + R - 0.02f;
            const auto lines = static_cast<std::size_t>((v1 - v0 + S) / S);
            float pos = v0;
            std::size_t next = 0;
            for (std::size_t l = 0; l < lines; ++l, pos = pos + S) {
                std::vector<Interval> mine;
                while (next < all.size() && all[next].line == pos) mine.push_back(all[next++]);
                bool plain = true;
                for (const Interval& iv : mine) plain = plain && iv.found == pos && iv.radius == R;
                if (!plain) continue;
                for (int q = 0; q <= 200; ++q) {
                    const float c = across1 + (across2 - across1) * static_cast<float>(q) / 200.0f;
                    const double px = axis == Axis::X ? pos : c, py = axis == Axis::X ? c : pos;
                    const double d = distance_to(p.X, p.Y, px, py);
                    bool in = false;
                    for (const Interval& iv : mine) in = in || (iv.lo <= c && c <= iv.hi);
                    if (d < R - 1e-3) {
                        ASSERT_TRUE(in) << "case " << t << " line " << pos << " at " << c;
                    }
                    if (d > R + 1e-3) {
                        ASSERT_FALSE(in) << "case " << t << " line " << pos << " at " << c;
                    }
                }
            }
            ASSERT_EQ(next, all.size()) << "case " << t << ": intervals off the lines";
        }
    }
    EXPECT_GT(intervals, 1000);
}

// ------------------------------------------------------------ offzone

TEST(Offzone, FourRecordsPerIntervalOrTheEndsInThePairsList) {
    kvxtest::TempDir dir;
    const std::string path = kvxtest::lib_path(dir.path() / "diff1.res");
    Poly p;
    p.pt(0, 0).pt(10, 0);
    namespace rec = plat::rec;
    rec::OpenSpec spec;
    spec.status = rec::OpenStatus::Replace;
    spec.form = rec::Form::Unformatted;
    ASSERT_EQ(rec::open(21, path, spec), rec::Result::Ok);
    std::vector<cur::EndPoint> pairs1, pairs2;
    cur::offzone(p.X, p.Y, p.xmin, p.xmax, p.ymin, p.ymax, 1, 0.5f, 21, 0, pairs1, pairs2);
    rec::close(21);
    EXPECT_TRUE(pairs1.empty());
    EXPECT_EQ(cmp::kvxsccs().view(), cur::BAND_IDENT);

    // The same x sweep into the pairs list, and the records it stands for.
    std::vector<cur::EndPoint> again1, again2;
    cur::offzone(p.X, p.Y, p.xmin, p.xmax, p.ymin, p.ymax, 1, 0.5f, 0, 0, again1, again2);
    ASSERT_EQ(again1.size(), 48u);
    ASSERT_EQ(again2.size(), 8u);
    std::vector<std::string> recs;
    for (std::size_t k = 0; k < again1.size(); k += 2) {
        EXPECT_EQ(again1[k].x, again1[k + 1].x);
        EXPECT_LT(again1[k].y, again1[k + 1].y);
        recs.push_back(kvxtest::reals({M, M, M}));
        recs.push_back(kvxtest::reals({again1[k].x, again1[k].y, 0.0f}));
        recs.push_back(kvxtest::reals({again1[k + 1].x, again1[k + 1].y, 0.0f}));
        recs.push_back(kvxtest::reals({M, M, M}));
    }
    EXPECT_EQ(kvxtest::read_file(dir.path() / "diff1.res"), kvxtest::segmented(recs));
    // The y sweep's ends carry the line's y.
    for (std::size_t k = 0; k < again2.size(); k += 2) {
        EXPECT_EQ(again2[k].y, again2[k + 1].y);
        EXPECT_LT(again2[k].x, again2[k + 1].x);
    }
    EXPECT_FLOAT_EQ(again2[0].y, -0.98f);
}

TEST(Offzone, ProgressEveryTenThousandAndOneLines) {
    // 100 / 0.004 + ... = 25490 lines x = constant: two messages; the lines
    // y = constant start their own count.
    const kvxtest::RunResult r = kvxtest::run_child([] {
        Poly p;
        p.pt(0, 0).pt(100, 0);
        std::vector<cur::EndPoint> a, b;
        cur::offzone(p.X, p.Y, p.xmin, p.xmax, p.ymin, p.ymax, 1, 0.004f, 0, 0, a, b);
        std::exit(a.size() > 40000 && !b.empty() ? 0 : 1);
    });
    EXPECT_TRUE(kvxtest::exited(r, 0));
    EXPECT_EQ(r.out, " Calculation in progress ...\n Calculation in progress ...\n");
}

}  // namespace
