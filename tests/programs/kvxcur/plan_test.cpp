// The plan view of the guide curve: the folded angle, the box, the copy
// without the interior points of straight runs, and the parallel edges
// one band radius apart.
#include "programs/kvxcur/plan.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {

constexpr float M = 99999.0f;
constexpr float PI = std::numbers::pi_v<float>;

struct AngleCase {
    const char* what;
    float x1, y1, x2, y2, x3, y3, x4, y4;
    float ang;
};

TEST(Angcol, AngleBetweenDirectionsFoldedIntoAQuarterTurn) {
    const AngleCase cases[] = {
        {"same direction", 0, 0, 1, 0, 5, 5, 7, 5, 0},
        {"opposite directions fold to 0", 0, 0, 1, 0, 0, 0, -3, 0, 0},
        {"a right angle", 0, 0, 2, 0, 2, 0, 2, 5, PI / 2},
        {"45 degrees", 0, 0, 1, 0, 1, 0, 2, 1, PI / 4},
        {"135 degrees fold to 45", 0, 0, 1, 0, 1, 0, 0, 1, PI / 4},
        {"a direction of no length", 0, 0, 1, 0, 3, 3, 3, 3, 999},
        {"lengths whose squares multiply below 1e-7", 0, 0, 0.01f, 0, 0, 0, 0, 0.01f, 999},
    };
    for (const AngleCase& c : cases) {
        float a = -1.0f;
        cur::angcol(c.x1, c.y1, c.x2, c.y2, c.x3, c.y3, c.x4, c.y4, a);
        EXPECT_NEAR(a, c.ang, 1e-6f) << c.what;
    }
}

TEST(Box, PointsBelowTheMarkersOnly) {
    cur::Box b;
    EXPECT_EQ(b.xmin, 10000000.0f);
    EXPECT_EQ(b.xmax, -10000000.0f);
    b.add(3, -1);
    b.add(M, M);
    b.add(100000, 100000);
    b.add(-2, 4);
    EXPECT_EQ((std::vector<float>{b.xmin, b.xmax, b.ymin, b.ymax}), (std::vector<float>{-2, 3, -1, 4}));
}

struct Plan {
    std::vector<float> X, Y;
};

Plan plan_of(const std::vector<float>& X, const std::vector<float>& Y) {
    cur::PlanCopy p;
    for (std::size_t k = 0; k < X.size(); ++k) p.add(X[k], Y[k]);
    return {p.X(), p.Y()};
}

TEST(PlanCopy, AStraightSlantedRunKeepsItsEnds) {
    std::vector<float> X, Y;
    for (int k = 0; k <= 10; ++k) {
        X.push_back(static_cast<float>(k));
        Y.push_back(static_cast<float>(2 * k));
    }
    const Plan p = plan_of(X, Y);
    EXPECT_EQ(p.X, (std::vector<float>{0, 10}));
    EXPECT_EQ(p.Y, (std::vector<float>{0, 20}));
}

TEST(PlanCopy, AxisParallelRunsKeepEveryPoint) {
    // The neighbours' box has no width across the run.
    const std::vector<float> X{0, 1, 2, 3, 3, 3, 3}, Y{0, 0, 0, 0, 1, 2, 3};
    const Plan p = plan_of(X, Y);
    EXPECT_EQ(p.X, X);
    EXPECT_EQ(p.Y, Y);
}

TEST(PlanCopy, PointsNearTheirNeighboursAndCornersStay) {
    // (0.05, 0.05) lies within 0.1 of its neighbour's box side; (2, 2) goes;
    // the corner (5, 5) turns.
    const std::vector<float> X{0, 0.05f, 2, 5, 8}, Y{0, 0.05f, 2, 5, 2};
    const Plan p = plan_of(X, Y);
    EXPECT_EQ(p.X, (std::vector<float>{0, 0.05f, 5, 8}));
    EXPECT_EQ(p.Y, (std::vector<float>{0, 0.05f, 5, 2}));
}

TEST(PlanCopy, MarkersPassAndSeparateTheRuns) {
    // No test across a marker: the runs on either side keep their ends.
    const std::vector<float> X{0, 1, 2, M, 3, 4, 5, 100000}, Y{0, 1, 2, M, 3, 4, 5, 100000};
    const Plan p = plan_of(X, Y);
    EXPECT_EQ(p.X, (std::vector<float>{0, 2, M, 3, 5, 100000}));
}

TEST(PlanCopy, TheTurnsRemovedFromOneRunAreBounded) {
    // A slanted run whose points alternate 0.0008 off the line: every turn
    // is below 0.001, but once half the turns removed add up to 0.001 a
    // point stays and a new run starts.
    std::vector<float> X, Y;
    for (int k = 0; k <= 100; ++k) {
        X.push_back(static_cast<float>(k));
        Y.push_back(static_cast<float>(k) + (k % 2 == 1 ? 0.0008f : 0.0f));
    }
    const Plan noisy = plan_of(X, Y);
    EXPECT_GT(noisy.X.size(), 10u);
    EXPECT_LT(noisy.X.size(), 60u);
    // Turns of 0.002 are real: every point stays.
    for (int k = 0; k <= 100; ++k)
        Y[static_cast<std::size_t>(k)] = static_cast<float>(k) + (k % 2 == 1 ? 0.002f : 0.0f);
    EXPECT_EQ(plan_of(X, Y).X.size(), X.size());
}

std::int32_t parall_of(const std::vector<float>& X, const std::vector<float>& Y, float r) {
    std::int32_t flag = -1;
    cur::parall(X, Y, r, flag);
    return flag;
}

TEST(Parall, AxisParallelEdgesExactlyTheRadiusApart) {
    // The rectangle 20 x 10: its long edges are 10 apart, its short ones 20.
    const std::vector<float> X{0, 20, 20, 0, 0}, Y{0, 0, 10, 10, 0};
    const std::pair<float, std::int32_t> cases[] = {{10.0f, 1},   {20.0f, 1}, {10.0005f, 1},
                                                    {10.002f, 0}, {5.0f, 0},  {0.0f, 0}};
    for (const auto& [r, flag] : cases) EXPECT_EQ(parall_of(X, Y, r), flag) << r;
    // Edges of 3 or less, and slanted ones, do not count.
    EXPECT_EQ(parall_of({0, 3, 3, 0, 0}, {0, 0, 3, 3, 0}, 3.0f), 0);
    EXPECT_EQ(parall_of({0, 20, 20.001f, 0}, {0, 0.001f, 10, 10}, 10.0f), 0);
}

TEST(Parall, MoreThanNineHundredPositionsGiveNothing) {
    // A comb of vertical teeth 2 apart joined by short steps: n positions.
    auto comb = [](int n) {
        std::vector<float> X, Y;
        for (int k = 0; k < n; ++k) {
            const float x = 2.0f * static_cast<float>(k);
            const bool up = k % 2 == 0;
            X.insert(X.end(), {x, x});
            Y.insert(Y.end(), {up ? 0.0f : 4.0f, up ? 4.0f : 0.0f});
        }
        return std::pair{X, Y};
    };
    const auto [X900, Y900] = comb(900);
    EXPECT_EQ(parall_of(X900, Y900, 2.0f), 1);
    const auto [X901, Y901] = comb(901);
    EXPECT_EQ(parall_of(X901, Y901, 2.0f), 0);
}

}  // namespace
