// The measures of the chaining: distance to a segment and cosine of a turn.
#include "programs/kvxcon63/measures.hpp"

#include <gtest/gtest.h>

#include <array>

namespace {

using P = std::array<float, 3>;

// One point p against the segment from a to b. When the foot of the perpendicular falls outside
// the segment, OFF_SEGMENT is expected, not the distance to the nearer end.
struct SegmentCase {
    const char* what;
    P p, a, b;
    float expected;
};

TEST(Distseg, MeasuresToTheFootOfThePerpendicularIn3D) {
    // A foot exactly on an end still counts: (0, 3, 4) over the start gives sqrt(9 + 16) = 5. With
    // no length there is no foot to find, so the distance to the point itself is expected.
    const SegmentCase cases[] = {
        {"beside the middle", {1, 1, 0}, {0, 0, 0}, {2, 0, 0}, 1.0f},
        {"above the middle in z only", {1, 0, 0.5f}, {0, 0, 0}, {2, 0, 0}, 0.5f},
        {"foot on the start", {0, 3, 4}, {0, 0, 0}, {2, 0, 0}, 5.0f},
        {"foot on the end", {2, 0, 3}, {0, 0, 0}, {2, 0, 0}, 3.0f},
        {"foot before the start", {-0.5f, 0.01f, 0}, {0, 0, 0}, {2, 0, 0}, con63::OFF_SEGMENT},
        {"foot beyond the end", {2.5f, 0, 0}, {0, 0, 0}, {2, 0, 0}, con63::OFF_SEGMENT},
        {"segment of no length", {3, 4, 0}, {0, 0, 0}, {0, 0, 0}, 5.0f},
    };
    for (const SegmentCase& c : cases)
        EXPECT_EQ(con63::distseg(c.p.data(), c.a.data(), c.b.data()), c.expected) << c.what;
}

struct TurnCase {
    const char* what;
    P p1, p2, p3;
    float expected;
};

TEST(Cosvir, CosineOfTheTurnAndShortLegs) {
    // On the slope the legs (4, 0, 0) and (4, 0, 3) give 16 / (4 * 5) = 0.8. The short first leg
    // runs straight on, so its 0 comes from the length limit, not from the angle.
    const TurnCase cases[] = {
        {"straight on", {0, 0, 0}, {1, 0, 0}, {3, 0, 0}, 1.0f},
        {"right angle", {0, 0, 0}, {1, 0, 0}, {1, 2, 0}, 0.0f},
        {"straight back", {0, 0, 0}, {1, 0, 0}, {0, 0, 0}, -1.0f},
        {"up a slope of 3-4-5", {0, 0, 0}, {4, 0, 0}, {8, 0, 3}, 0.8f},
        {"first leg shorter than 0.01", {0.995f, 0, 0}, {1, 0, 0}, {3, 0, 0}, 0.0f},
        {"second leg shorter than 0.01", {0, 0, 0}, {1, 0, 0}, {1, 0.005f, 0}, 0.0f},
    };
    for (const TurnCase& c : cases) {
        // Outside the range of a cosine, so a call that leaves cos unset fails in each case.
        float cos = -9.0f;
        con63::cosvir(c.p1.data(), c.p2.data(), c.p3.data(), cos);
        EXPECT_FLOAT_EQ(cos, c.expected) << c.what;
    }
}

}  // namespace
