// The slope filter's pieces: runs of one slope class, and the pieces of
// both modes with their directions and flags.
#include "programs/kvxcon64/slope.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using con64::Piece;
using con64::Point3;
using con64::SlopeRun;
constexpr std::int32_t U = con64::STEEP_UP, F = con64::FLAT, D = con64::STEEP_DOWN;

// Points along x, one unit apart, at the given heights.
std::vector<Point3> profile(const std::vector<float>& z) {
    std::vector<Point3> pts;
    for (std::size_t i = 0; i < z.size(); ++i) pts.push_back({static_cast<float>(i), 0.0f, z[i]});
    return pts;
}

struct RunCase {
    const char* what;
    std::vector<float> z;
    float dist_inf;
    std::vector<SlopeRun> runs;  // lengths are checked loosely
};

TEST(Con64Slope, RunsOfOneClassWithShortOnesMadeFlat) {
    const float t = 1.0f;  // 45 degrees
    const float s2 = std::sqrt(2.0f), s5 = std::sqrt(5.0f);
    const RunCase cases[] = {
        {"one flat run", {0, 0, 0.5f, 0.5f}, 0.0f, {{1, 4, 3.118f, F}}},
        {"up, flat, down", {0, 2, 4, 4, 4, 2}, 0.0f, {{1, 3, 2 * s5, U}, {3, 5, 2, F}, {5, 6, s5, D}}},
        {"exactly the limit is flat", {0, 1, 2}, 0.0f, {{1, 3, 2 * s2, F}}},
        {"a short steep run merges with the flats around it",
         {0, 0, 3, 3, 3},
         4.0f,
         {{1, 5, 1 + std::sqrt(10.0f) + 2, F}}},
        {"a steep run as long as dist_inf stays steep",
         {0, 0, 3, 3},
         std::sqrt(10.0f),
         {{1, 2, 1, F}, {2, 3, std::sqrt(10.0f), U}, {3, 4, 1, F}}},
    };
    for (const RunCase& c : cases) {
        std::vector<SlopeRun> runs;
        con64::trpente(profile(c.z), t, c.dist_inf, runs);
        ASSERT_EQ(runs.size(), c.runs.size()) << c.what;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].first, c.runs[i].first) << c.what << " " << i;
            EXPECT_EQ(runs[i].last, c.runs[i].last) << c.what << " " << i;
            EXPECT_EQ(runs[i].cls, c.runs[i].cls) << c.what << " " << i;
            EXPECT_NEAR(runs[i].length, c.runs[i].length, 1e-3) << c.what << " " << i;
        }
    }
}

TEST(Con64Slope, AVerticalSegmentIsSteepInTheSenseOfItsRise) {
    std::vector<SlopeRun> runs;
    con64::trpente({{0, 0, 0}, {0, 0, 0.02f}, {1, 0, 0.02f}}, 1.0f, 0.0f, runs);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].cls, U);
    con64::trpente({{0, 0, 0.02f}, {0, 0, 0}}, 1.0f, 0.0f, runs);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].cls, D) << "slope 100 dz";
    EXPECT_EQ(con64::clpente(0.1f, 0.05f), U);
    EXPECT_EQ(con64::clpente(-0.1f, 0.05f), D);
    EXPECT_EQ(con64::clpente(0.05f, 0.05f), F);
}

// Runs given by class and length; the points follow from the lengths'
// order only (each run one segment).
std::vector<SlopeRun> runs_of(const std::vector<std::pair<std::int32_t, float>>& spec) {
    std::vector<SlopeRun> runs;
    std::int32_t p = 1;
    for (const auto& [cls, len] : spec) {
        runs.push_back({p, p + 1, len, cls});
        ++p;
    }
    return runs;
}

struct PieceCase {
    const char* what;
    std::vector<std::pair<std::int32_t, float>> runs;
    std::vector<Piece> pieces;
};

void check(const PieceCase& c, const std::vector<Piece>& got) {
    ASSERT_EQ(got.size(), c.pieces.size()) << c.what;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].start, c.pieces[i].start) << c.what << " piece " << i;
        EXPECT_EQ(got[i].end, c.pieces[i].end) << c.what << " piece " << i;
        EXPECT_EQ(got[i].flag, c.pieces[i].flag) << c.what << " piece " << i;
    }
}

TEST(Con64Slope, ModeOneMachinesSteepDescentsUphill) {
    const PieceCase cases[] = {
        {"one flat run forwards", {{F, 5}}, {{1, 2, 1}}},
        {"only steep descents: one piece backwards", {{D, 5}}, {{2, 1, 1}}},
        {"flat, up, flat: one piece forwards", {{F, 5}, {U, 5}, {F, 5}}, {{1, 4, 1}}},
        {"flat, up, down, flat: the pair forwards, then the rest backwards",
         {{F, 5}, {U, 5}, {D, 5}, {F, 5}},
         {{1, 3, 1}, {5, 3, 1}}},
        {"down, flat: backwards from the end", {{D, 5}, {F, 5}}, {{3, 1, 1}}},
        {"flat, down, up, flat: the pair after the descent forwards, the rest backwards",
         {{F, 5}, {D, 5}, {U, 5}, {F, 5}},
         {{3, 5, 1}, {3, 1, 1}}},
    };
    for (const PieceCase& c : cases) {
        std::vector<Piece> pieces;
        con64::piecmod1(runs_of(c.runs), pieces);
        check(c, pieces);
    }
}

TEST(Con64Slope, ModeTwoMachinesSteepStretchesDownhillFirst) {
    const float sup = 3.0f;
    const PieceCase cases[] = {
        {"one ascent: backwards, flag 2", {{U, 5}}, {{2, 1, 2}}},
        {"one descent: forwards, flag 2", {{D, 5}}, {{1, 2, 2}}},
        {"one flat: forwards, flag 1", {{F, 5}}, {{1, 2, 1}}},
        {"descent, short flat, descent: one piece", {{D, 5}, {F, 1}, {D, 5}}, {{1, 4, 2}}},
        {"descent, long flat, descent: two descents and the flat",
         {{D, 5}, {F, 3}, {D, 5}},
         {{1, 2, 2}, {3, 4, 2}, {2, 3, 1}}},
        {"a short flat at the end goes with the descent", {{F, 5}, {D, 5}, {F, 1}}, {{2, 4, 2}, {1, 2, 1}}},
        {"a short flat before an ascent goes with it when it starts the chain",
         {{F, 1}, {U, 5}, {F, 5}},
         {{3, 1, 2}, {3, 4, 1}}},
        {"ascent, short flat, ascent: one piece backwards", {{U, 5}, {F, 1}, {U, 5}}, {{4, 1, 2}}},
        {"up then down: the descent forwards, the ascent backwards", {{U, 5}, {D, 5}}, {{2, 3, 2}, {2, 1, 2}}},
        {"a short flat between a descent and an ascent ends the descent",
         {{D, 5}, {F, 1}, {U, 5}},
         {{1, 2, 2}, {4, 3, 2}, {2, 3, 1}}},
    };
    for (const PieceCase& c : cases) {
        std::vector<Piece> pieces;
        con64::piecmod2(runs_of(c.runs), sup, pieces);
        check(c, pieces);
    }
}

}  // namespace
