// Chord simplification and the linking of simplified curves end to end.
#include <gtest/gtest.h>

#include <vector>

#include "programs/kvxcv2/simplify.hpp"

namespace {

using cv2::LinkedRecord;
using cv2::Point2;
using Curve = std::vector<Point2>;

std::vector<std::size_t> kept(const Curve& c, float chord) { return cv2::chord_points(c, chord); }

TEST(ChordPoints, KeepsTheEndsAndTheAnchorsBeforeEachViolation) {
    struct Case {
        const char* what;
        Curve curve;
        float chord;
        std::vector<std::size_t> expected;
    };
    const std::vector<Case> cases = {
        {"a straight run reduces to its ends", {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}, 0.1f, {0, 5}},
        {"a point within the tolerance is dropped", {{0, 0}, {1, 0.05f}, {2, 0}}, 0.1f, {0, 2}},
        // Point 1 lies 0.32 off the line from point 0 to point 3: point 2
        // (e - 1) becomes the anchor, and from it on the run is straight.
        {"the point before the first violating end anchors",
         {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 2}, {5, 3}},
         0.1f,
         {0, 2, 5}},
        {"one point", {{7, 7}}, 0.1f, {0}},
        {"two points", {{0, 0}, {5, 5}}, 0.1f, {0, 1}},
        {"coinciding anchor and end give no distance, so an anchor", {{0, 0}, {1, 0}, {0, 0}, {0, 0}}, 0.1f, {0, 1, 3}},
    };
    for (const Case& c : cases) EXPECT_EQ(kept(c.curve, c.chord), c.expected) << c.what;
}

TEST(ChordTolerance, CycleOneIsCoarser) {
    EXPECT_FLOAT_EQ(cv2::chord_tolerance(0, 3.0f), 0.1f);
    EXPECT_FLOAT_EQ(cv2::chord_tolerance(1, 3.0f), 0.5f);
    EXPECT_FLOAT_EQ(cv2::chord_tolerance(2, 0.5f), 0.05f);
    EXPECT_FLOAT_EQ(cv2::chord_tolerance(1, 0.5f), 0.25f);
}

// The records as text: "|" for a separator, "x,y:code" for a point.
std::string show(const std::vector<LinkedRecord>& recs) {
    std::string s;
    for (const LinkedRecord& r : recs) {
        if (r.separator) {
            s += "|";
            continue;
        }
        s += std::to_string(static_cast<int>(r.p.x)) + "," + std::to_string(static_cast<int>(r.p.y)) + ":" +
             std::to_string(r.code) + " ";
    }
    return s;
}

struct LinkCase {
    const char* what;
    std::vector<Curve> curves;
    int cycle;
    std::string expected;
    bool ended_early;
};

TEST(LinkCurves, Chaining) {
    const Curve a{{0, 0}, {10, 0}}, b{{10, 0}, {20, 0}}, c{{30, 0}, {40, 0}};
    const Curve square{{0, 0}, {5, 0}, {5, 5}, {0, 0}}, ring{{20, 20}, {25, 20}, {20, 20}};
    const std::vector<LinkCase> cases = {
        {"a single open curve is written unchanged", {a}, 0, "|0,0:1 10,0:1 |", false},
        {"closed curves keep their order and numbers",
         {square, ring},
         0,
         "|0,0:1 5,0:1 5,5:1 0,0:1 |20,20:2 25,20:2 20,20:2 |",
         false},
        // The end of curve 1 meets the start of curve 2: one chain, the shared
        // point written once; curve 3 opens a second chain.
        {"touching curves form one chain", {a, b, c}, 0, "|0,0:1 10,0:1 20,0:1 |30,0:2 40,0:2 |", true},
        {"cycle 1 scans from the last curve", {a, b, c}, 1, "|30,0:1 40,0:1 |10,0:2 20,0:2 |0,0:3 10,0:3 |", true},
        {"cycle 2 opens a chain backward", {a, b, c}, 2, "|10,0:1 0,0:1 |20,0:2 10,0:2 |40,0:3 30,0:3 |", true},
        {"a closed curve counts before the chains", {square, c}, 0, "|0,0:1 5,0:1 5,5:1 0,0:1 |30,0:2 40,0:2 |", true},
    };
    for (const LinkCase& lc : cases) {
        bool early = false;
        EXPECT_EQ(show(cv2::link_curves(lc.curves, lc.cycle, 1.0f, early)), lc.expected) << lc.what;
        EXPECT_EQ(early, lc.ended_early) << lc.what;
    }
}

TEST(LinkCurves, ACurveWithinTheLinkDistanceWritesNothingAndTheScansEnd) {
    // Curve 2 lies wholly within the link distance of curve 1's end: it is
    // taken, writes nothing and is never used, so only the scans end the run.
    const Curve a{{0, 0}, {10, 0}}, tiny{{10.5f, 0.8f}, {10.5f, -0.8f}};
    bool early = true;
    const std::vector<LinkedRecord> out = cv2::link_curves({a, tiny}, 0, 1.0f, early);
    EXPECT_EQ(show(out), "|0,0:1 10,0:1 |");
    EXPECT_FALSE(early);
}

TEST(LinkCurves, NoCurveGivesASeparatorAlone) {
    bool early = true;
    EXPECT_EQ(show(cv2::link_curves({}, 0, 1.0f, early)), "|");
}

}  // namespace
