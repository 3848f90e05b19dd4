// Curve and surface evaluation and its point helpers.
#include "partmodel/evaluation.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Distpt, DistanceOfTwoPointsInRealArithmetic) {
    const float p[3] = {1.0f, 2.0f, 3.0f}, q[3] = {4.0f, 6.0f, 15.0f};
    float d = -1.0f;
    pm::distpt(p, q, d);
    EXPECT_EQ(d, 13.0f);
}

}  // namespace
