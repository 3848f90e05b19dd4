// Lead arcs of kvxcrv: sampling, the collision test against the guide curve
// and the shrinking tries.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "programs/kvxcrv/arcs.hpp"
#include "programs/kvxcrv/guide.hpp"
#include "programs/kvxcrv/plane.hpp"
#include "tests/programs/kvxcrv/guide_tables.hpp"

namespace {

using crvtest::guide_of;

using crv::ArcMode;
using crv::Guide;
using crv::Pt;

constexpr float SEP = 99999.0f;

double dist(Pt a, Pt b) { return std::hypot(double(a.x) - b.x, double(a.y) - b.y); }

// Distance from p to segment ab.
double to_segment(Pt p, Pt a, Pt b) {
    const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
    const double l2 = dx * dx + dy * dy;
    double t = l2 > 0 ? ((double(p.x) - a.x) * dx + (double(p.y) - a.y) * dy) / l2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(double(p.x) - (a.x + t * dx), double(p.y) - (a.y + t * dy));
}

double to_guide(Pt p, const Guide& g) {
    double best = 1e30;
    for (std::size_t k = 0; k + 1 < g.size(); ++k) {
        if (g.x[k] >= 90000.0f || g.x[k + 1] >= 90000.0f) continue;
        best = std::min(best, to_segment(p, {g.x[k], g.y[k]}, {g.x[k + 1], g.y[k + 1]}));
    }
    return best;
}

TEST(CrvDiscarc, QuarterCirclesBothWays) {
    const Pt o{10, -3};
    std::vector<Pt> pts;
    // Anticlockwise from the direction of +x, whose angle is 2 pi: one
    // sample at 2 pi, then the run from 0.
    crv::discarc(0.02f, o, 3.0f, {13, -3}, {10, 0}, pts);
    ASSERT_EQ(pts.size(), 9u);
    EXPECT_NEAR(pts[0].x, 13.0f, 1e-4f);
    EXPECT_NEAR(pts[0].y, -3.0f, 1e-4f);
    EXPECT_FLOAT_EQ(pts[1].x, 13.0f);
    EXPECT_FLOAT_EQ(pts[1].y, -3.0f);
    EXPECT_EQ(pts.back().x, 10.0f);
    EXPECT_EQ(pts.back().y, 0.0f);
    for (const Pt& p : pts) EXPECT_NEAR(dist(p, o), 3.0, 1e-4);
    for (std::size_t k = 2; k < pts.size(); ++k) EXPECT_LT(pts[k].x, pts[k - 1].x);

    // Clockwise back: a run from pi/2 down to 0, one sample at 2 pi, the end.
    crv::discarc(0.02f, o, 3.0f, {10, 0}, {13, -3}, pts);
    ASSERT_EQ(pts.size(), 9u);
    EXPECT_FLOAT_EQ(pts[0].x, 10.0f);
    EXPECT_FLOAT_EQ(pts[0].y, 0.0f);
    EXPECT_EQ(pts.back().x, 13.0f);
    for (const Pt& p : pts) EXPECT_NEAR(dist(p, o), 3.0, 1e-4);

    // A finer chord needs more samples on a larger circle.
    crv::discarc(0.02f, {0, 0}, 50.0f, {50, 0}, {0, 50}, pts);
    EXPECT_GT(pts.size(), 20u);
}

TEST(CrvDiscarc, NoPoints) {
    std::vector<Pt> pts{{1, 1}};
    crv::discarc(0.02f, {0, 0}, 0.19f, {0.19f, 0}, {0, 0.19f}, pts);  // radius below 0.2
    EXPECT_TRUE(pts.empty());
    crv::discarc(0.5f, {0, 0}, 0.3f, {0.3f, 0}, {0, 0.3f}, pts);  // radius below h
    EXPECT_TRUE(pts.empty());
    crv::discarc(0.02f, {0, 0}, 1.0f, {1, 0}, {2, 0}, pts);  // aligned with the centre
    EXPECT_TRUE(pts.empty());
}

TEST(CrvArccoll, DistanceToEveryEdgeIncludingTheLastVertex) {
    const Guide open = guide_of({{SEP, SEP}, {0, 0}, {10, 0}, {100000, 100000}});
    crv::CollisionMemory m;
    // Beyond the end of the open guide curve, 1.1 from its last vertex.
    EXPECT_TRUE(crv::arccoll(open, 3.0f, {{11, 0.5f}}, m));
    EXPECT_FLOAT_EQ(m.at.x, 10.0f);
    EXPECT_FLOAT_EQ(m.at.y, 0.0f);
    crv::CollisionMemory fresh;
    EXPECT_FALSE(crv::arccoll(open, 3.0f, {{14, 0}, {5, 3.5f}}, fresh));
    EXPECT_TRUE(crv::arccoll(open, 3.0f, {{14, 0}, {5, 2.9f}}, fresh));
    EXPECT_FLOAT_EQ(fresh.at.x, 5.0f);
    EXPECT_FLOAT_EQ(fresh.at.y, 0.0f);

    // Edges that touch a separator are not guide edges.
    const Guide pieces = guide_of({{0, 0}, {SEP, SEP}, {20, 0}});
    crv::CollisionMemory none;
    EXPECT_FALSE(crv::arccoll(pieces, 3.0f, {{10, 0.5f}}, none));

    // The point of the last collision is tried first, even without edges.
    const Guide empty = guide_of({});
    crv::CollisionMemory remembered;
    remembered.at = {5, 5};
    EXPECT_TRUE(crv::arccoll(empty, 3.0f, {{5, 7.9f}}, remembered));
    EXPECT_FALSE(crv::arccoll(empty, 3.0f, {{5, 7.99f}}, remembered));
}

TEST(CrvArcent, FullRadiusWhenClear) {
    const Guide far = guide_of({{SEP, SEP}, {100, 100}, {110, 100}});
    std::vector<Pt> arc;
    crv::arcent(ArcMode::LeadIn, far, 3.0f, 0.02f, {10, -3}, 3.0f, {13, -3}, {10, 0}, arc);
    ASSERT_GT(arc.size(), 2u);
    EXPECT_EQ(arc.back().x, 10.0f);
    EXPECT_EQ(arc.back().y, 0.0f);
    for (const Pt& p : arc) EXPECT_NEAR(dist(p, {10, -3}), 3.0, 1e-4);

    crv::arcent(ArcMode::LeadOut, far, 3.0f, 0.02f, {10, -3}, 3.0f, {10, 0}, {7, -3}, arc);
    ASSERT_GT(arc.size(), 2u);
    EXPECT_NEAR(arc.front().x, 10.0f, 1e-5f);
    EXPECT_NEAR(arc.front().y, 0.0f, 1e-5f);
    EXPECT_EQ(arc.back().x, 7.0f);
}

TEST(CrvArcent, ShrinksTowardsTheEndOnThePass) {
    // The guide passes 0.7 from the free end of the full arc.
    const Guide g = guide_of({{SEP, SEP}, {5.5f, -5.5f}, {6.5f, -5.5f}});
    std::vector<Pt> arc;
    crv::arcent(ArcMode::LeadIn, g, 1.0f, 0.02f, {0, -5}, 5.0f, {5, -5}, {0, 0}, arc);
    ASSERT_GT(arc.size(), 2u);
    const float r = 5.0f * 0.9f;
    for (const Pt& p : arc) EXPECT_NEAR(dist(p, {0, -r}), r, 1e-4);
    EXPECT_NEAR(arc.front().x, r, 1e-4);
    EXPECT_NEAR(arc.front().y, -r, 1e-4);
    EXPECT_EQ(arc.back().x, 0.0f);
    EXPECT_EQ(arc.back().y, 0.0f);
    for (const Pt& p : arc) EXPECT_GE(to_guide(p, g), 0.98);
}

TEST(CrvArcent, SinglePointCases) {
    const Guide far = guide_of({{SEP, SEP}, {100, 100}, {110, 100}});
    std::vector<Pt> arc;
    crv::arcent(ArcMode::LeadIn, far, 3.0f, 0.02f, {0, -0.19f}, 0.19f, {0.19f, -0.19f}, {0, 0}, arc);
    ASSERT_EQ(arc.size(), 1u);  // radius below 0.2
    EXPECT_EQ(arc[0].x, 0.0f);
    crv::arcent(ArcMode::LeadIn, far, 3.0f, 0.02f, {0, -0.4f}, 0.4f, {0.4f, -0.4f}, {0, 0}, arc);
    ASSERT_EQ(arc.size(), 1u);  // radius below 0.5
    // The pass end itself is too near the guide curve: no radius helps.
    const Guide near = guide_of({{SEP, SEP}, {-5, 1}, {5, 1}});
    crv::arcent(ArcMode::LeadOut, near, 3.0f, 0.02f, {0, -3}, 3.0f, {0, 0}, {-3, -3}, arc);
    ASSERT_EQ(arc.size(), 1u);
    EXPECT_EQ(arc[0].x, 0.0f);
    EXPECT_EQ(arc[0].y, 0.0f);
}

TEST(CrvArcent, FactorsAreLoweredInReal) {
    // The free ends (r, -r) of the arcs of radius 0.6 and more lie on the
    // guide; the arc of radius 0.5 keeps 0.07 from it. With RENT = 1 the
    // sixth factor is 0.49999991 in REAL, below 0.5, so no arc is left.
    const Guide g = guide_of({{SEP, SEP}, {0.55f, -0.55f}, {1.1f, -1.1f}});
    std::vector<Pt> arc;
    crv::arcent(ArcMode::LeadIn, g, 0.07f, 0.02f, {0, -1}, 1.0f, {1, -1}, {0, 0}, arc);
    EXPECT_EQ(arc.size(), 1u);
    const float rent = 1.0001f;
    crv::arcent(ArcMode::LeadIn, g, 0.07f, 0.02f, {0, -rent}, rent, {rent, -rent}, {0, 0}, arc);
    ASSERT_GT(arc.size(), 2u);
    EXPECT_NEAR(arc.front().x, rent * 0.49999991f, 1e-5f);
}

// Centre of the circle through three points.
Pt circumcentre(Pt a, Pt b, Pt c) {
    const double ax = a.x, ay = a.y, bx = b.x, by = b.y, cx = c.x, cy = c.y;
    const double d = 2 * (ax * (by - cy) + bx * (cy - ay) + cx * (ay - by));
    const double a2 = ax * ax + ay * ay, b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
    return {float((a2 * (by - cy) + b2 * (cy - ay) + c2 * (ay - by)) / d),
            float((a2 * (cx - bx) + b2 * (ax - cx) + c2 * (bx - ax)) / d)};
}

TEST(CrvArcent, PropertyClearOrSinglePointAndAtMostAQuarter) {
    std::mt19937 rng(2511);
    std::uniform_real_distribution<float> coord(-20.0f, 20.0f), radius(0.3f, 8.0f), clear(0.5f, 4.0f);
    int arcs = 0, points = 0;
    for (int round = 0; round < 400; ++round) {
        std::vector<Pt> pts{{SEP, SEP}};
        const int pieces = 1 + round % 3;
        for (int p = 0; p < pieces; ++p) {
            for (int k = 0; k < 2 + round % 4; ++k) pts.push_back({coord(rng), coord(rng)});
            pts.push_back({100000, 100000});
        }
        const Guide g = guide_of(pts);
        const float rlim = clear(rng), rent = radius(rng);
        const Pt f{coord(rng), coord(rng)};
        const float ang = coord(rng);
        const Pt n{std::cos(ang), std::sin(ang)}, t{-n.y, n.x};
        const Pt q{f.x + rent * n.x, f.y + rent * n.y};
        const Pt e{q.x - rent * t.x, q.y - rent * t.y};
        const bool lead_in = round % 2 == 0;
        std::vector<Pt> arc;
        if (lead_in)
            crv::arcent(ArcMode::LeadIn, g, rlim, 0.02f, q, rent, e, f, arc);
        else
            crv::arcent(ArcMode::LeadOut, g, rlim, 0.02f, q, rent, f, e, arc);
        // The lead-in ends on F itself; the lead-out starts with the sample
        // at F's angle.
        const Pt end = lead_in ? arc.back() : arc.front();
        ASSERT_NEAR(end.x, f.x, 1e-4) << round;
        ASSERT_NEAR(end.y, f.y, 1e-4) << round;
        if (lead_in) {
            ASSERT_EQ(end.x, f.x);
        }
        if (arc.size() == 1) {
            ++points;
            continue;
        }
        ++arcs;
        for (const Pt& p : arc) ASSERT_GE(to_guide(p, g), rlim - 0.02 - 1e-4) << round;
        const Pt o = circumcentre(arc.front(), arc[arc.size() / 2], arc.back());
        const double r = dist(arc.front(), o);
        // The angle at o between two points, each direction of unit length.
        auto angle = [o](Pt a, Pt b) {
            const double ax = a.x - o.x, ay = a.y - o.y, bx = b.x - o.x, by = b.y - o.y;
            return std::atan2(std::fabs(ax * by - ay * bx), ax * bx + ay * by);
        };
        const double span = angle(arc.front(), arc.back());
        ASSERT_LE(span, 3.14159 / 2 + 1e-3) << round;
        for (const Pt& p : arc) {
            ASSERT_NEAR(dist(p, o), r, 1e-3) << round;
            // Every point lies between the two ends.
            ASSERT_NEAR(angle(arc.front(), p) + angle(p, arc.back()), span, 2e-3) << round;
        }
    }
    // Both outcomes were met often enough to mean something.
    EXPECT_GT(arcs, 50);
    EXPECT_GT(points, 20);
}

}  // namespace
