// The point grid of the window searches and the box cache of the turn
// variant.
#include "programs/kvxcon63/window.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using con63::PointGrid;

// The points a scan of every point takes: |x - xj| <= reach and
// |y - yj| <= reach as REALs.
std::vector<std::size_t> in_window(const std::vector<float>& x, const std::vector<float>& y, float px, float py,
                                   float reach) {
    std::vector<std::size_t> out;
    for (std::size_t j = 0; j < x.size(); ++j)
        if (std::fabs(px - x[j]) <= reach && std::fabs(py - y[j]) <= reach) out.push_back(j);
    return out;
}

void expect_superset(const PointGrid& grid, const std::vector<float>& x, const std::vector<float>& y, float px,
                     float py, float reach) {
    std::vector<std::size_t> got;
    grid.gather(px, py, reach, got);
    std::sort(got.begin(), got.end());
    EXPECT_TRUE(std::adjacent_find(got.begin(), got.end()) == got.end()) << "a point handed out twice";
    for (std::size_t j : in_window(x, y, px, py, reach))
        EXPECT_TRUE(std::binary_search(got.begin(), got.end(), j))
            << "point " << j << " (" << x[j] << ", " << y[j] << ") missing around (" << px << ", " << py << ")";
}

TEST(PointGrid, HandsOutEveryPointOfTheWindow) {
    std::mt19937 gen(12345);
    std::uniform_real_distribution<float> u(-60.0f, 60.0f);
    std::vector<float> x, y;
    for (int i = 0; i < 3000; ++i) {
        x.push_back(u(gen));
        y.push_back(u(gen));
    }
    PointGrid grid;
    grid.build(x, y, 4.8f);
    for (std::size_t i = 0; i < 300; ++i) {
        expect_superset(grid, x, y, x[i], y[i], 2.4f);
        expect_superset(grid, x, y, x[i], y[i], 4.2f);
    }
}

TEST(PointGrid, PointsExactlyAtTheReachAndOnCellBordersAreHandedOut) {
    // A lattice of the reach itself: every point of the window lies on its
    // border or on a cell border.
    const float reach = 2.4f;
    std::vector<float> x, y;
    for (int i = -6; i <= 6; ++i)
        for (int j = -6; j <= 6; ++j) {
            x.push_back(reach * static_cast<float>(i));
            y.push_back(reach * static_cast<float>(j));
            x.push_back(std::nextafter(reach * static_cast<float>(i), 1e9f));
            y.push_back(std::nextafter(reach * static_cast<float>(j), -1e9f));
        }
    PointGrid grid;
    grid.build(x, y, 2.0f * reach);
    for (std::size_t i = 0; i < x.size(); ++i) expect_superset(grid, x, y, x[i], y[i], reach);
}

TEST(PointGrid, FarCoordinatesStillFindTheirNeighbours) {
    // Coordinates a million times the cell: the cells widen, the answers stay.
    std::vector<float> x = {1.0e12f, 1.0e12f + 131072.0f, -1.0e12f, 5.0f, 5.5f, -4.0e11f};
    std::vector<float> y = {3.0f, 3.0f, -2.0e12f, 1.0e12f, 1.0e12f, 0.0f};
    PointGrid grid;
    grid.build(x, y, 2.4f);
    for (std::size_t i = 0; i < x.size(); ++i) {
        expect_superset(grid, x, y, x[i], y[i], 2.4f);
        expect_superset(grid, x, y, x[i], y[i], 200000.0f);
    }
}

TEST(PointGrid, AnEmptyStoreHandsOutNothing) {
    PointGrid grid;
    grid.build({}, {}, 2.4f);
    std::vector<std::size_t> got;
    grid.gather(0.0f, 0.0f, 2.4f, got);
    EXPECT_TRUE(got.empty());
}

TEST(BoxCache, KeepsTheBoxWhileThePointStaysStrictlyInsideTheInnerBox) {
    con63::BoxCache cache;
    const con63::Box first = cache.boite(0.0f, 0.0f);
    EXPECT_EQ(first.xlo, -20.0f);
    EXPECT_EQ(first.xhi, 20.0f);
    EXPECT_EQ(first.ylo, -20.0f);
    EXPECT_EQ(first.yhi, 20.0f);
    // Strictly inside the box only.
    EXPECT_TRUE(first.contains(19.99f, -19.99f));
    EXPECT_FALSE(first.contains(20.0f, 0.0f));
    EXPECT_FALSE(first.contains(0.0f, -20.0f));

    struct Step {
        float x, y;
        float centre_x, centre_y;  // of the box after the call
    };
    const Step steps[] = {
        {14.9f, -14.9f, 0.0f, 0.0f},  // still inside: kept
        {15.0f, 0.0f, 15.0f, 0.0f},   // on the inner border: centred anew
        {29.0f, 14.0f, 15.0f, 0.0f},  // inside the new inner box
        {29.0f, -15.0f, 29.0f, -15.0f}, {0.0f, 0.0f, 0.0f, 0.0f},
    };
    for (const Step& s : steps) {
        const con63::Box& b = cache.boite(s.x, s.y);
        EXPECT_EQ(b.xlo, s.centre_x - 20.0f) << s.x << ", " << s.y;
        EXPECT_EQ(b.ylo, s.centre_y - 20.0f) << s.x << ", " << s.y;
    }
    cache.clear();
    EXPECT_EQ(cache.boite(3.0f, 4.0f).xlo, -17.0f);
}

}  // namespace
