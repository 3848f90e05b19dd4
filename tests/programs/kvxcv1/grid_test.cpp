// The cell index of the searches near a point: with cells a little wider
// than the window, the points it hands back, tested against the window,
// are exactly those of a scan of the whole list, in list order.
#include "programs/kvxcv1/grid.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

std::vector<std::size_t> in_window(const std::vector<float>& x, const std::vector<float>& y,
                                   const std::vector<std::size_t>& from, float px, float py, float t) {
    std::vector<std::size_t> out;
    for (std::size_t i : from)
        if (std::fabs(x[i] - px) <= t && std::fabs(y[i] - py) <= t) out.push_back(i);
    return out;
}

TEST(Cv1Grid, WindowCandidatesAsAScanOfTheWholeList) {
    std::mt19937 rng(11);
    struct Case {
        const char* what;
        float spread, t;
        std::size_t n;
    } cases[] = {
        {"sparse", 100.0f, 0.2f, 2000},
        {"dense: many points to a cell", 2.0f, 0.3f, 3000},
        {"far from the origin", 1.0e5f, 0.05f, 500},
        {"window as wide as the points", 1.0f, 1.02f, 200},
    };
    for (const Case& c : cases) {
        std::uniform_real_distribution<float> pos(-c.spread, c.spread);
        std::vector<float> x(c.n), y(c.n);
        for (std::size_t i = 0; i < c.n; ++i) {
            x[i] = pos(rng) + (c.spread > 1000.0f ? 3.0e5f : 0.0f);
            y[i] = pos(rng);
            // Points exactly one window apart, on the edges of the test.
            if (i % 7 == 1) {
                x[i] = x[i - 1] + c.t;
                y[i] = y[i - 1] - c.t;
            }
        }
        std::vector<std::size_t> all(c.n);
        for (std::size_t i = 0; i < c.n; ++i) all[i] = i;
        const cv1::PointGrid grid(x, y, static_cast<double>(c.t) * 1.001 + 1.0e-6);
        std::vector<std::size_t> near;
        for (std::size_t i = 0; i < c.n; i += 3) {
            grid.near(x[i], y[i], near);
            ASSERT_EQ(in_window(x, y, near, x[i], y[i], c.t), in_window(x, y, all, x[i], y[i], c.t))
                << c.what << " point " << i;
        }
    }
}

TEST(Cv1Grid, NoPointsAndOnePoint) {
    const std::vector<float> none;
    std::vector<std::size_t> near{7};
    cv1::PointGrid(none, none, 1.0).near(0.0f, 0.0f, near);
    EXPECT_TRUE(near.empty());
    const std::vector<float> one{99999.0f};
    cv1::PointGrid(one, one, 0.5).near(99999.0f, 99999.0f, near);
    EXPECT_EQ(near, std::vector<std::size_t>{0});
}

}  // namespace
