// Pieces of the band linking that need no files: the simplification of a
// link path and the nearest-section search.
#include "programs/kvxcon64/linking.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "programs/kvxcon64/nearest.hpp"

namespace {

using con64::Point3;

TEST(Con64Simpli3, PointsNearTheLineGoAndTheSpanIsBounded) {
    struct Case {
        const char* what;
        std::vector<Point3> pts;
        std::vector<std::size_t> kept;  // indexes of the input
    };
    std::vector<Point3> straight;
    for (int i = 0; i < 30; ++i) straight.push_back({static_cast<float>(i), 0.0f, 1.0f});
    std::vector<Point3> kept_straight;
    const Case cases[] = {
        {"two points", {{0, 0, 0}, {1, 0, 0}}, {0, 1}},
        {"within the tolerance", {{0, 0, 0}, {1, 0, 0.04f}, {2, 0, 0}}, {0, 2}},
        {"beyond it in z", {{0, 0, 0}, {1, 0, 0.06f}, {2, 0, 0}}, {0, 1, 2}},
        {"a corner", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {2, 2, 0}}, {0, 2, 4}},
        {"a straight run keeps every 20th point", straight, {0, 20, 29}},
    };
    for (const Case& c : cases) {
        std::vector<Point3> pts = c.pts;
        con64::simpli3(pts, 0.05f);
        ASSERT_EQ(pts.size(), c.kept.size()) << c.what;
        for (std::size_t i = 0; i < pts.size(); ++i) {
            EXPECT_EQ(pts[i].x, c.pts[c.kept[i]].x) << c.what << " " << i;
            EXPECT_EQ(pts[i].y, c.pts[c.kept[i]].y) << c.what << " " << i;
            EXPECT_EQ(pts[i].z, c.pts[c.kept[i]].z) << c.what << " " << i;
        }
    }
}

TEST(Con64Simpli3, LongPathsAreLeftAsTheyAre) {
    std::vector<Point3> pts;
    for (int i = 0; i <= 4000; ++i) pts.push_back({static_cast<float>(i), 0.0f, 0.0f});
    con64::simpli3(pts, 0.05f);
    EXPECT_EQ(pts.size(), 4001u);
}

// The search gives what a scan of every remaining point in order gives:
// the smallest distance, the lowest position on a tie.
TEST(Con64Nearest, AgreesWithTheScanOfEveryPoint) {
    std::mt19937 gen(26);
    for (int round = 0; round < 20; ++round) {
        std::uniform_real_distribution<float> xy(0.0f, round % 2 ? 10.0f : 500.0f);
        std::uniform_int_distribution<int> grid(0, 8);  // many ties on a coarse grid
        std::vector<Point3> pts;
        const int n = 50 + 37 * round;
        for (int i = 0; i < n; ++i) {
            if (round % 3 == 0)
                pts.push_back({static_cast<float>(grid(gen)), static_cast<float>(grid(gen)), 1.0f});
            else
                pts.push_back({xy(gen), xy(gen), xy(gen) / 10.0f});
        }
        con64::NearestPoints near;
        near.build(pts);
        std::vector<bool> gone(pts.size(), false);
        Point3 p{99999.0f, 99999.0f, 99999.0f};
        for (int step = 0; step < n; ++step) {
            std::size_t want = 0;
            float best = 0.0f;
            ASSERT_TRUE(con64::nearest_scan(pts, gone, p, want, best));
            std::size_t got = 0;
            float dist = 0.0f;
            ASSERT_TRUE(near.nearest(p, got, dist));
            ASSERT_EQ(got, want) << "round " << round << " step " << step;
            ASSERT_EQ(dist, best);
            near.remove(got);
            gone[got] = true;
            // The next query starts from somewhere near the one taken.
            p = {pts[got].x + 0.5f, pts[got].y - 0.25f, pts[got].z};
        }
        std::size_t got = 0;
        float dist = 0.0f;
        EXPECT_FALSE(near.nearest(p, got, dist));
    }
}

}  // namespace
