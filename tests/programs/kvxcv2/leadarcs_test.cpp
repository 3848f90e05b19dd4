// Construction of the lead arcs: radius, span, ends, step, and the helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "programs/kvxcv2/leadarcs.hpp"

namespace {

using cv2::Point2;

float dist(Point2 a, Point2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Signed angle of a about o, degrees.
double angle(Point2 o, Point2 a) { return std::atan2(a.y - o.y, a.x - o.x) * 180.0 / M_PI; }

double turn(Point2 o, Point2 a, Point2 b) {
    double t = angle(o, b) - angle(o, a);
    while (t > 180.0) t -= 360.0;
    while (t < -180.0) t += 360.0;
    return t;
}

struct ArcCase {
    Point2 p, o;
    int s;
    float r;
};

const std::vector<ArcCase> ARC_CASES = {
    {{-2, 10}, {-5, 10}, 1, 3.0f},    {{-2, 10}, {-5, 10}, -1, 3.0f}, {{10, 0}, {10, 0.8f}, 1, 0.8f},
    {{3, 4}, {3.5f, 4.5f}, -1, 0.7f}, {{0, 0}, {40, 0}, 1, 40.0f},    {{1, 1}, {1, 1.3f}, 1, 0.3f},
};

TEST(LeadArcs, EveryPointAtOneRadiusWithinAQuarterEndingOnThePass) {
    for (const ArcCase& c : ARC_CASES) {
        const float step = cv2::arc_step(c.r, cv2::arc_chord(c.r));
        const std::vector<Point2> in = cv2::lead_in_arc(c.p, c.o, c.s, step);
        const std::vector<Point2> out = cv2::lead_out_arc(c.p, c.o, c.s, step);
        const float radius = dist(c.p, c.o);
        for (const std::vector<Point2>* arc : {&in, &out}) {
            ASSERT_GE(arc->size(), 7u) << "a step never exceeds 15 degrees";
            for (Point2 a : *arc) EXPECT_NEAR(dist(a, c.o), radius, 1e-4f * (1.0f + radius));
            for (std::size_t i = 1; i < arc->size(); ++i)
                EXPECT_LE(std::fabs(turn(c.o, (*arc)[i - 1], (*arc)[i])), 15.0 + 1e-3);
            EXPECT_LE(std::fabs(turn(c.o, arc->front(), arc->back())), 90.0 + 1e-3);
        }
        // The lead-in starts a quarter turn before P, against the sense, and
        // ends on P when the step divides 90 (else the move to P closes it).
        EXPECT_NEAR(turn(c.o, in.front(), c.p), 90.0 * c.s, 0.01);
        EXPECT_NEAR(dist(in.back(), c.p), 0.0f, 2.0f * std::sin(step * M_PI / 360.0) * radius + 1e-4f);
        // The lead-out starts on L itself and turns with the sense.
        EXPECT_EQ(out.front().x, c.p.x);
        EXPECT_EQ(out.front().y, c.p.y);
        EXPECT_GT(turn(c.o, out.front(), out.back()) * c.s, 0.0);
    }
}

TEST(LeadArcs, StepFromTheChordTolerance) {
    EXPECT_FLOAT_EQ(cv2::arc_chord(1.0f), 0.01f);
    EXPECT_FLOAT_EQ(cv2::arc_chord(1.01f), 0.05f);
    EXPECT_FLOAT_EQ(cv2::arc_step(3.0f, 0.05f), 15.0f);
    // A finer tolerance or a larger radius gives a finer step.
    EXPECT_LT(cv2::arc_step(50.0f, 0.05f), 15.0f);
    EXPECT_LT(cv2::arc_step(10.0f, 0.01f), cv2::arc_step(10.0f, 0.05f));
    EXPECT_FLOAT_EQ(cv2::arc_step(50.0f, 0.05f), std::acos(1.0f - 0.05f / 50.001f) * 360.0f / 3.1416f);
}

TEST(LeadArcs, DegenerateRadiiGiveAFiniteArcOnTheirEnd) {
    // Radius 0 and below, or so large that the chord gives no angle: the
    // step stays positive and the arc ends, every point on P.
    for (float rc : {0.0f, -0.001f, -2.0f, 1.0e9f}) {
        const float step = cv2::arc_step(rc, 0.01f);
        EXPECT_GT(step, 0.0f) << rc;
        EXPECT_LE(step, 15.0f) << rc;
        const std::vector<Point2> arc = cv2::lead_in_arc({2, 3}, {2, 3}, 1, step);
        EXPECT_LE(arc.size(), 1001u) << rc;
        for (Point2 a : arc) {
            EXPECT_EQ(a.x, 2.0f);
            EXPECT_EQ(a.y, 3.0f);
        }
    }
}

TEST(Projdr, FootOfThePerpendicularOnTheParallelLine) {
    struct Case {
        float px, py, lx, ly, m, fx, fy;
    };
    const std::vector<Case> cases = {
        {-2, 10, -5, 10, 1000, -5.0f, 10.0f + 3.0f / 1000.0f},  // nearly vertical pass
        {0, 0, 0, 5, 0, 0, 5},                                  // horizontal pass: straight up
        {0, 0, 0, 2, 1, -1, 1},                                 // 45 degrees
    };
    for (const Case& c : cases) {
        float fx = 0, fy = 0;
        cv2::projdr(c.px, c.py, c.lx, c.ly, c.m, fx, fy);
        EXPECT_NEAR(fx, c.fx, 1e-3f);
        EXPECT_NEAR(fy, c.fy, 1e-3f);
        // (F - P) is perpendicular to the slope.
        EXPECT_NEAR((fx - c.px) + c.m * (fy - c.py), 0.0f, 1e-3f * (1.0f + c.m * c.m));
    }
}

TEST(SegmentDistance, PerpendicularOnTheSegmentElseTheNearerEnd) {
    EXPECT_FLOAT_EQ(cv2::segment_distance({5, 3}, {0, 0}, {10, 0}), 3.0f);
    EXPECT_FLOAT_EQ(cv2::segment_distance({13, 4}, {0, 0}, {10, 0}), 5.0f);
    EXPECT_FLOAT_EQ(cv2::segment_distance({-3, -4}, {0, 0}, {10, 0}), 5.0f);
    EXPECT_FLOAT_EQ(cv2::segment_distance({3, 4}, {0, 0}, {0, 0}), 5.0f);  // zero length
}

}  // namespace

TEST(ShrunkCentre, MovesTowardTheFixedEndMultipliedThenDivided) {
    // Halving a radius of 3: (O - P) x 1.5 / 3 rounds twice and lands one
    // unit in the last place away from (O - P) x 0.5 for these offsets; the
    // centre is the rounded product divided.
    struct Case {
        Point2 fixed, o;
        float rc, previous;
        Point2 expected;
    };
    const std::vector<Case> cases = {
        {{0, 0}, {-2.99994516f, 0}, 1.5f, 3.0f, {-1.4999727f, 0}},
        {{0, 0}, {0, -2.99979448f}, 1.5f, 3.0f, {0, -1.49989736f}},
        {{1, 1}, {1, 4}, 1.5f, 3.0f, {1, 2.5f}},
    };
    for (const Case& c : cases) {
        const Point2 got = cv2::shrunk_centre(c.fixed, c.o, c.rc, c.previous);
        EXPECT_EQ(got.x, c.expected.x);
        EXPECT_EQ(got.y, c.expected.y);
    }
}
