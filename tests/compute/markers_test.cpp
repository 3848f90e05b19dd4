// The marker tests side by side at their thresholds: which of them take the
// threshold itself, and which a value a hair away.
#include "compute/markers.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Checks the float predicates that tell marker values from coordinates. The first test runs each
// predicate through a table at its threshold and at the neighbouring floats, the second feeds the
// written constants to the predicates, and the third pins the rounding of is_chain_end. The tests
// share no state, so a new predicate or threshold needs only a new table row.
TEST(Markers, EachTestAtItsThreshold) {
    using Test = bool (*)(float);
    struct Case {
        const char* name;
        Test test;
        float threshold;
        bool below, at, above;  // a float just below, the threshold, just above
    };
    const Case cases[] = {
        {"is_separator", [](float v) { return cmp::is_separator(v); }, 90000.0f, false, true, true},
        {"below_separator", [](float v) { return cmp::below_separator(v); }, 90000.0f, true, false, false},
        {"above_separator", [](float v) { return cmp::above_separator(v); }, 90000.0f, false, false, true},
        {"is_z_marker", [](float v) { return cmp::is_z_marker(v); }, 90000.0f, false, true, true},
        {"is_z_marker, negative", [](float v) { return cmp::is_z_marker(-v); }, 90000.0f, false, true, true},
        {"is_pen_up", [](float v) { return cmp::is_pen_up(v); }, 99990.0f, false, true, true},
        {"below_pen_up", [](float v) { return cmp::below_pen_up(v); }, 99990.0f, true, false, false},
        {"above_pen_up", [](float v) { return cmp::above_pen_up(v); }, 99990.0f, false, false, true},
        {"is_piece_end", [](float v) { return cmp::is_piece_end(v); }, 99988.0f, false, true, true},
        {"is_contour_end", [](float v) { return cmp::is_contour_end(v); }, 99998.0f, false, true, true},
        {"is_polyline_end", [](float v) { return cmp::is_polyline_end(v); }, 99998.0f, false, false, true},
    };
    for (const Case& c : cases) {
        // nextafter moves by one representable float; between 65536 and 131072 that step is 1/128,
        // so the neighbours of 90000 are 89999.9921875 and 90000.0078125. A fixed offset such as
        // 0.001 would round back to the threshold itself.
        EXPECT_EQ(c.test(std::nextafter(c.threshold, 0.0f)), c.below) << c.name;
        EXPECT_EQ(c.test(c.threshold), c.at) << c.name;
        EXPECT_EQ(c.test(std::nextafter(c.threshold, 1e30f)), c.above) << c.name;
    }
}

TEST(Markers, WrittenValuesPassTheirReadersTests) {
    // What a writer puts down must be seen by every reader of that file.
    EXPECT_TRUE(cmp::is_separator(cmp::SEPARATOR) && cmp::above_separator(cmp::SEPARATOR));
    // With the thresholds tabled above, these checks hold SEPARATOR above 99998, the highest of
    // them.
    EXPECT_TRUE(cmp::is_pen_up(cmp::SEPARATOR) && cmp::above_pen_up(cmp::SEPARATOR));
    EXPECT_TRUE(cmp::is_polyline_end(cmp::SEPARATOR) && cmp::is_contour_end(cmp::SEPARATOR));
    EXPECT_TRUE(cmp::is_piece_end(cmp::SEPARATOR) && cmp::is_piece_end(cmp::CURVE_END));
    EXPECT_TRUE(cmp::is_z_marker(cmp::CURVE_END) && cmp::is_separator(cmp::CURVE_END));
    EXPECT_TRUE(cmp::is_contour_end(cmp::CHAIN_END));
    // is_contour_end takes 99998 and is_polyline_end starts just above it, so with the check
    // before this one 99998 is the single value left for CHAIN_END.
    EXPECT_FALSE(cmp::is_polyline_end(cmp::CHAIN_END)) << "a chain end is no polyline separator";
}

TEST(Markers, ChainEndIsTheNearestInteger) {
    struct Case {
        float x;
        bool end;
    } cases[] = {{99998.0f, true},  {99997.6f, true},  {99998.4f, true},
                 {99997.4f, false}, {99998.6f, false}, {99999.0f, false},
                 // halves go away from zero: 99998.5 is 99999
                 {99997.5f, true},  {99998.5f, false}};
    // Rounding gives a band, not a lower limit: 99997.5 up to but not including 99998.5 counts as
    // a chain end, so 99999 fails here although it passes is_contour_end.
    for (const Case& c : cases) EXPECT_EQ(cmp::is_chain_end(c.x), c.end) << c.x;
}

}  // namespace
