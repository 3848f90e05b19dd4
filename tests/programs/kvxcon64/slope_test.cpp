// The slope filter's pieces: runs of one slope class, and the pieces of
// both modes with their directions and flags.
#include "programs/kvxcon64/slope.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "con64_support.hpp"
#include "programs/kvxcon64/sections.hpp"

namespace {

using con64::Piece;
using con64::Point3;
using con64::SlopeRun;
using con64test::Zone;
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
    // first and last are point numbers counted from 1, both included, and neighbouring runs share
    // their common point: 1-3, 3-5, 5-6. The length is measured along the slope, not along x.
    std::vector<SlopeRun> runs;  // lengths are checked loosely
};

TEST(Con64Slope, RunsOfOneClassWithShortOnesMadeFlat) {
    const float t = 1.0f;  // 45 degrees
    // Lengths of segments one unit wide that rise 1 and 2.
    const float s2 = std::sqrt(2.0f), s5 = std::sqrt(5.0f);
    // With dist_inf = 4 the steep segment of length sqrt(10) = 3.162 is too short, so it turns
    // flat and joins its neighbours in one run of 1 + 3.162 + 2 = 6.162. With dist_inf equal to
    // sqrt(10) it stays steep, so only strictly shorter runs are changed. The slope limit is
    // strict in the same way: a slope of exactly 1 is flat.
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
    // With no advance in x the slope is taken as 100 times the rise: 0.02 gives 2, above the limit
    // of 1. The level segment after it starts a second run.
    con64::trpente({{0, 0, 0}, {0, 0, 0.02f}, {1, 0, 0.02f}}, 1.0f, 0.0f, runs);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].cls, U);
    // runs still holds the two entries of the call before; the size of 1 below requires trpente to
    // replace them.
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
        // Run n joins points n and n + 1, so the piece cases can be read directly: in a list of
        // four runs the third goes from point 3 to point 4.
        runs.push_back({p, p + 1, len, cls});
        ++p;
    }
    return runs;
}

struct PieceCase {
    const char* what;
    std::vector<std::pair<std::int32_t, float>> runs;
    // In the order they are to be machined, which is compared too. A start above the end means the
    // piece is followed backwards.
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
    // In flat, up, down, flat the top is point 3. The first piece climbs to it from 1 and the
    // second comes back from 5, so the descent 3-4 is travelled uphill. In flat, down, up, flat
    // point 3 is the bottom, and both pieces start there and climb away from it. The flag is 1
    // throughout this mode.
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
    // A flat shorter than this can be absorbed by the steep stretch beside it; one of exactly 3
    // stays a piece of its own.
    const float sup = 3.0f;
    // Descents come out first, then ascents turned round, both with flag 2, and the flats last
    // with flag 1. For descent, long flat, descent this gives 1-2, 3-4, then 2-3. A short flat
    // joins two stretches of the same sense, but between a descent and an ascent it stays
    // separate, since the two are followed in opposite directions.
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

// The stage on the section table: the settings of the parameter file, the
// pieces written and read back as the new table.
// (pi is taken as 3.1416 in the tangent of the angle.)
struct StageCase {
    const char* what;
    float angle, mode;
    const char* console;  // the lines printed, "" for none
    // Each entry is first point-last point/band/flag, as say_table prints the sections.
    const char* table;
};

TEST(Con64Filpente, TheStageReplacesTheTableByThePieces) {
    // At 30 degrees the limit is 0.577, so the rise of 1 per unit in points 2 to 4 is steep: it
    // becomes 4-2 with flag 2, and the flat rest 4-6 with flag 1. At 80 degrees the same rise
    // counts as flat, and each section stays whole and forwards. The limit is printed negative in
    // mode 2 and positive in mode 1. Section 7-7 has a single point, hence no segment, and
    // disappears from the table in both modes.
    const StageCase cases[] = {
        {"angle 0 leaves the table as it is", 0, 2, "", "2-6/1/0 7-7/2/0 8-11/0/0 12-16/2/0\n"},
        {"mode 2: the ascent backwards first, then the flat", 30, 2,
         " dist_sup:   0.00000000\n dist_inf:   0.00000000\n pente_max:  -0.577351868\n",
         "4-2/1/2 4-6/1/1 8-11/0/1 16-12/2/2\n"},
        {"mode 1, the angle above 80 taken as 80", 85, 1,
         " dist_sup:   0.00000000\n dist_inf:   0.00000000\n pente_max:  5.67138720\n", "2-6/1/1 8-11/0/1 12-16/2/1\n"},
    };
    for (const StageCase& c : cases) {
        Zone z;
        kvxtest::ParameterFile par;
        par.values = {{1, 1.0f}, {70, c.angle}, {73, c.mode}};
        // The parameter file has to exist before the stage runs, because the stage takes its angle
        // and mode from it.
        kvxtest::write_file(z.wz.tmp_file("outil.par"), par.bytes());
        const kvxtest::RunResult r = z.run([] {
            // 2-6 up 45 degrees then flat; 8-11 flat (band 0 pieces too);
            // 12-16 up 45 degrees all along.
            const float zs[] = {0, 1, 2, 2, 2};
            for (std::int32_t i = 0; i < 5; ++i) {
                con64::ecpoint(2 + i, static_cast<float>(i), 0, zs[i]);
                con64::ecpoint(12 + i, static_cast<float>(i), 5, static_cast<float>(i));
            }
            for (std::int32_t i = 0; i < 4; ++i) con64::ecpoint(8 + i, static_cast<float>(i), 9, 0);
            con64::append_section({2, 6, 1, 0});
            con64::append_section({7, 7, 2, 0});
            con64::append_section({8, 11, 0, 0});
            con64::append_section({12, 16, 2, 0});
            con64::filpente();
            con64test::say_table();
        });
        EXPECT_EQ(r.out, std::string(c.console) + c.table) << c.what;
        // Holds for angle 0 too, where the table is left alone.
        EXPECT_FALSE(kvxtest::fs::exists(z.wz.tmp_file("intermed.tmp"))) << c.what;
    }
}

TEST(Con64Filpente, TheLimitTangentIsTheTangentOfAngleTimesPiOver180) {
    // At 80 degrees tan(80 * 3.1416 / 180) is 5.6713872 as a REAL, while
    // tan(80 * (3.1416 / 180)) would be 5.6713910: a segment rising
    // 5.671389 over 1 lies between the two and is steep.
    Zone z;
    kvxtest::ParameterFile par;
    par.values = {{1, 1.0f}, {70, 80.0f}, {73, 2.0f}};
    kvxtest::write_file(z.wz.tmp_file("outil.par"), par.bytes());
    const kvxtest::RunResult r = z.run([] {
        con64::ecpoint(2, 0, 0, 0);
        // With the larger tangent as the limit this segment would be flat and the table would read
        // 2-3/1/1. As a steep ascent in mode 2 it is turned round and flagged 2.
        con64::ecpoint(3, 1, 0, 5.671389f);
        con64::append_section({2, 3, 1, 0});
        con64::filpente();
        con64test::say_table();
    });
    EXPECT_EQ(r.out, " dist_sup:   0.00000000\n dist_inf:   0.00000000\n pente_max:  -5.67138720\n3-2/1/2\n");
}

TEST(Con64Filpente, ASectionOf50000PointsStops) {
    Zone z;
    kvxtest::ParameterFile par;
    par.values = {{1, 1.0f}, {70, 30.0f}};
    kvxtest::write_file(z.wz.tmp_file("outil.par"), par.bytes());
    const kvxtest::RunResult r = z.run([] {
        con64::append_section({2, 49999, 1, 0});
        // Both ends count, so 2 to 50001 is 50000 points, while 2 to 49999 above is 49998.
        con64::append_section({2, 50001, 1, 0});
        con64::filpente();
        con64test::say_table();
    });
    // The stop still ends with exit status 0, so the message is what tells it from a normal run.
    EXPECT_TRUE(kvxtest::exited(r, 0));
    EXPECT_NE(r.out.find(" Error number  100 : procedure calcul_pente2 tab sec\n"), std::string::npos) << r.out;
    // Every section here starts at point 2, so a printed table would contain "2-". Its absence
    // shows that the program ended inside filpente, before say_table.
    EXPECT_EQ(r.out.find("2-"), std::string::npos) << r.out;
}

}  // namespace
