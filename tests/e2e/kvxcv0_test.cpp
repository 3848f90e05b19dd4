// End-to-end tests of kvxcv0: a tool's guide curves (curve file, part
// database or projected points), its limit and parameter file in, the
// toolpath and listing (codes below 720) or the chained and densified curves
// (720 and up) out, with the console, the guard and the error report.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../programs/kvxcv0/tool_zone.hpp"
#include "kvxtest.hpp"

namespace {

namespace fs = std::filesystem;
using kvxtest::read_file;
using kvxtest::write_file;

using Xyz = std::array<float, 3>;

// A curve file of polylines (entity type 22).
std::string curve_file(const std::vector<std::vector<Xyz>>& lines) {
    std::string s;
    for (const auto& l : lines) {
        s += std::to_string(l.size()) + " 1 22 0.0\n";
        for (const Xyz& p : l)
            s += std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) + "\n";
    }
    return s;
}

const std::vector<Xyz> SQUARE = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}};
// Rising in z from x = 0 to 20 (no three points in line, which the curve
// reader would reduce), and a limit that ends at x = 12.
const std::vector<Xyz> RISING = {{0, 0, 0}, {5, 0, 1}, {10, 0, 1}, {15, 0, 1.5f}, {20, 0, 2}};
const std::vector<Xyz> TO_12 = {{-1, -1, 0}, {12, -1, 0}, {12, 1, 0}, {-1, 1, 0}, {-1, -1, 0}};
// The square as the linking writes it: one path from its smallest x, backwards.
const char* const SQUARE_PATH =
    "  99999.00  99999.00  99999.00     0\n"
    "     0.000     0.000     0.000     0\n"
    "     0.000    10.000     0.000     0\n"
    "    10.000    10.000     0.000     0\n"
    "    10.000     0.000     0.000     0\n"
    "     0.000     0.000     0.000     0\n"
    "  99999.00  99999.00  99999.00     0\n";
const std::string STOP = "Stop - Program terminated.\n";
const std::string TITLE = " \n CURVE MACHINING ...\n";

// The zone of tool 1, run as the front end runs the program.
struct Tool : cv0test::ToolZone {
    bool parameters_given = true;

    void guide(const std::vector<std::vector<Xyz>>& lines) {
        write_file(wz.zone_file("outil1.cur"), curve_file(lines));
    }
    void limit(const std::vector<Xyz>& pts) {
        write_file(wz.zone_file("outil1.bin"), kvxtest::segmented_reals(pts));
        par.values[40] = 1.0f;
    }
    kvxtest::RunResult run() const {
        if (parameters_given) write_parameters();
        return kvxtest::run_program(kvxtest::program_path("kvxcv0"), wz.env, wz.root.path());
    }
    std::string zone(std::string_view name) const { return read_file(wz.zone_file(name)); }
    // Line i (1-based) of the parameter file as written back.
    std::string parameter_line(int i) const {
        const std::string all = tmp("outil.par");
        std::size_t at = 0;
        for (int k = 1; k < i; ++k) at = all.find("\r\n", at) + 2;
        return all.substr(at, all.find("\r\n", at) - at);
    }
};

class Cv0 : public ::testing::Test, public Tool {};

TEST_F(Cv0, SquareBelow720IsTheToolpathWithItsListing) {
    guide({SQUARE});
    // Entry points in the CAD system, which is the calculation system here.
    write_file(wz.zone_file("outil1.per"), "1 2 3\n4.5 5 6\n");
    par.values[36] = 3.0f;
    const auto r = run();
    ASSERT_TRUE(kvxtest::exited(r, 0));
    EXPECT_EQ(r.out, TITLE + " \n WRITING THE TOOLPATH\n \n \n");
    // The closed square starts where its smallest x is last met and runs
    // backwards (its first x is not below its last).
    EXPECT_EQ(zone("outil1.res"), kvxtest::crlf("      5.00         0         0     0\n"
                                                "     0.000     0.000    10.000 -1001\n"
                                                "     0.000     0.000     2.000 -1001\n"
                                                "     0.000     0.000     0.000 -1002\n"
                                                "     0.000     0.000     0.000 -1003\n"
                                                "     0.000    10.000     0.000 -1003\n"
                                                "    10.000    10.000     0.000 -1003\n"
                                                "    10.000     0.000     0.000 -1003\n"
                                                "     0.000     0.000     0.000 -1003\n"
                                                "     0.000     0.000    10.000 -1001\n"));
    EXPECT_EQ(tmp("journal"), kvxtest::crlf("START POINTS OF THE PATHS\n      0.00      0.00\n"));
    EXPECT_EQ(tmp("cur.lim"), kvxtest::crlf(" 0.00000000 10.0000000 0.00000000 10.0000000\n"));
    // Z max: rdata(3) above the highest point, in record 41 and in the older file.
    EXPECT_EQ(zone("outil1.zma"), kvxtest::crlf(" 5.00000000\n"));
    EXPECT_NE(zone("outil1.inf").find("41( 5.00000000    outil.zma"), std::string::npos);
    EXPECT_EQ(tmp("outil.poi"), kvxtest::crlf(" 1000 1 0\n"
                                              " 1.00000000 2.00000000 3.00000000\n"
                                              " 4.50000000 5.00000000 3.00000000\n"));
    EXPECT_EQ(parameter_line(23), "   -1003.00000   :  23");
    EXPECT_EQ(parameter_line(24), "   -1002.00000   :  24");
    EXPECT_EQ(parameter_line(25), "   -1001.00000   :  25");
    EXPECT_EQ(parameter_line(44), "       3.00000   :  44");
    // The last iso2.dat of the passes stays; iso1.dat and the scratch go.
    EXPECT_EQ(kvxtest::WorkZone::list(wz.tmp),
              (std::vector<std::string>{"cur.lim", "iso2.dat", "journal", "outil.par", "outil.poi"}));
    EXPECT_EQ(tmp("iso2.dat"), kvxtest::crlf(SQUARE_PATH));
}

TEST_F(Cv0, GuideAndEntryPointsGoIntoTheCalculationSystem) {
    // The calculation system's origin at x = 100 of the CAD system; the view
    // window is taken as it stands, in the calculation system.
    write_file(wz.zone_file("outil1.mul"),
               "axes of tool 1\n1 0 0 100\n0 1 0 0\n0 0 1 0\n0 0 0 1\n"
               "1 0 0 -100\n0 1 0 0\n0 0 1 0\n0 0 0 1\n-95 50\n-50 50\n");
    guide({SQUARE});
    write_file(wz.zone_file("outil1.per"), "1 2 3\n");
    const auto r = run();
    ASSERT_TRUE(kvxtest::exited(r, 0));
    EXPECT_EQ(tmp("outil.poi"), kvxtest::crlf(" 1000 1 0\n -99.0000000 2.00000000 0.00000000\n"));
    // Clipped at x = -95.2 by the grown window.
    EXPECT_EQ(tmp("cur.lim"), kvxtest::crlf(" -95.1999969 -90.0000000 0.00000000 10.0000000\n"));
    EXPECT_EQ(tmp("journal"), kvxtest::crlf("START POINTS OF THE PATHS\n    -95.20     10.00\n"));
}

TEST_F(Cv0, SquareFrom720LeavesTheGroupsOfTheDensifiedPath) {
    guide({SQUARE});
    par.values[3] = 2.0f;
    par.values[28] = 720.0f;
    const auto r = run();
    ASSERT_TRUE(kvxtest::exited(r, 0));
    EXPECT_EQ(r.out, TITLE + " \n \n");
    EXPECT_FALSE(fs::exists(wz.zone_file("outil1.res")));
    EXPECT_EQ(kvxtest::WorkZone::list(wz.tmp),
              (std::vector<std::string>{"cur.lim", "essai.dat", "iso1.dat", "iso2.dat", "outil.par"}));
    EXPECT_EQ(tmp("iso1.dat"), kvxtest::crlf(SQUARE_PATH));
    // R = 2, h = 0.01: the step is 0.3995 and every side of 10 gets 25
    // intervals; nbpts = 9, and 101 points go in groups of 6 (the largest
    // remainder of 101 among 9 .. 5, the smaller on a tie).
    std::vector<Xyz> path;
    const std::array<Xyz, 5> corners = {Xyz{0, 0, 0}, Xyz{0, 10, 0}, Xyz{10, 10, 0}, Xyz{10, 0, 0}, Xyz{0, 0, 0}};
    for (std::size_t s = 0; s + 1 < corners.size(); ++s) {
        const Xyz a = corners[s], b = corners[s + 1];
        for (int i = 0; i < 25; ++i) {
            const float fi = static_cast<float>(i);
            path.push_back({a[0] + fi * (b[0] - a[0]) / 25.0f, a[1] + fi * (b[1] - a[1]) / 25.0f, 0.0f});
        }
    }
    path.push_back(corners.back());
    ASSERT_EQ(path.size(), 101u);
    const std::string sep = kvxtest::reals({99999.0f, 99999.0f, 99999.0f});
    std::vector<std::string> recs{sep};
    for (std::size_t k = 0; k < path.size(); ++k) {
        recs.push_back(kvxtest::reals({path[k][0], path[k][1], path[k][2]}));
        if ((k + 1) % 6 == 0) {
            recs.push_back(sep);
            recs.push_back(recs[recs.size() - 2]);
        }
    }
    recs.push_back(sep);
    EXPECT_EQ(tmp("essai.dat"), kvxtest::segmented(recs));
}

TEST_F(Cv0, ThreeDimensionalGuideEndsAtTheCrossingWithTheLimit) {
    guide({RISING});
    limit(TO_12);
    const auto r = run();
    ASSERT_TRUE(kvxtest::exited(r, 0));
    EXPECT_EQ(zone("outil1.res"), kvxtest::crlf("      5.00         0         0     0\n"
                                                "     0.000     0.000    10.000 -1001\n"
                                                "     0.000     0.000     2.000 -1001\n"
                                                "     0.000     0.000     0.000 -1002\n"
                                                "     0.000     0.000     0.000 -1003\n"
                                                "     5.000     0.000     1.000 -1003\n"
                                                "    10.000     0.000     1.000 -1003\n"
                                                "    12.000     0.000     1.200 -1003\n"
                                                "    12.000     0.000    11.200 -1001\n"));
    EXPECT_EQ(tmp("cur.lim"), kvxtest::crlf(" 0.00000000 12.0000000 0.00000000 0.00000000\n"));
    // The Z max of the points kept (1.2), not of the guide (2).
    EXPECT_EQ(zone("outil1.zma"), kvxtest::crlf(" 6.19999981\n"));
}

TEST_F(Cv0, OnlyCodes710And730LimitAThreeDimensionalGuide) {
    guide({RISING});
    limit(TO_12);
    struct Case {
        float code;
        const char* box;
    } cases[] = {
        {710, " 0.00000000 12.0000000 0.00000000 0.00000000\n"},
        {711, " 0.00000000 20.0000000 0.00000000 0.00000000\n"},
        {730, " 0.00000000 12.0000000 0.00000000 0.00000000\n"},
        {740, " 0.00000000 20.0000000 0.00000000 0.00000000\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        par.values[28] = c.code;
        ASSERT_TRUE(kvxtest::exited(run(), 0));
        EXPECT_EQ(tmp("cur.lim"), kvxtest::crlf(c.box));
    }
}

TEST_F(Cv0, DuplicatePiecesMakeOnePath) {
    // The same 3D polyline twice, the second time reversed: one of them is
    // dropped, one path is left.
    const std::vector<Xyz> line = {{0, 0, 0}, {10, 0, 1}, {20, 5, 2}};
    guide({line, {line.rbegin(), line.rend()}});
    ASSERT_TRUE(kvxtest::exited(run(), 0));
    EXPECT_EQ(tmp("journal"), kvxtest::crlf("START POINTS OF THE PATHS\n      0.00      0.00\n"));
    EXPECT_EQ(tmp("iso2.dat"), kvxtest::crlf("  99999.00  99999.00  99999.00     0\n"
                                             "     0.000     0.000     0.000     0\n"
                                             "    10.000     0.000     1.000     0\n"
                                             "    20.000     5.000     2.000     0\n"
                                             "  99999.00  99999.00  99999.00     0\n"));
}

TEST_F(Cv0, FlatGuideIsClippedByTheLimit) {
    // The square, limited to x <= 5: clip gives the part inside as one
    // piece, from the cut at the top round to the cut at the bottom; its ends
    // share their x, so each of the three orderings turns it.
    guide({SQUARE});
    limit({{-1, -1, 0}, {5, -1, 0}, {5, 11, 0}, {-1, 11, 0}, {-1, -1, 0}});
    const auto r = run();
    ASSERT_TRUE(kvxtest::exited(r, 0));
    EXPECT_EQ(zone("outil1.res"), kvxtest::crlf("      5.00         0         0     0\n"
                                                "     5.000     0.000    10.000 -1001\n"
                                                "     5.000     0.000     2.000 -1001\n"
                                                "     5.000     0.000     0.000 -1002\n"
                                                "     5.000     0.000     0.000 -1003\n"
                                                "     0.000     0.000     0.000 -1003\n"
                                                "     0.000    10.000     0.000 -1003\n"
                                                "     5.000    10.000     0.000 -1003\n"
                                                "     5.000    10.000    10.000 -1001\n"));
    EXPECT_EQ(tmp("journal"), kvxtest::crlf("START POINTS OF THE PATHS\n      5.00      0.00\n"));
    EXPECT_EQ(tmp("cur.lim"), kvxtest::crlf(" 0.00000000 5.00000000 0.00000000 10.0000000\n"));
}

TEST_F(Cv0, GuideFromThePartDatabase) {
    part_database();
    const auto r = run();
    ASSERT_TRUE(kvxtest::exited(r, 0));
    // Entities 10 and 11 follow each other without a pen-up: one path from
    // (0,0,0) to (30,0,0); the pen-up of entity 11 starts the second, which
    // runs on into entity 14 (entity 13 is off). The second path holds the
    // smallest x and is taken first, backwards.
    EXPECT_EQ(zone("outil1.res"), kvxtest::crlf("      5.00         0         0     0\n"
                                                "    -4.000    -4.000    11.000 -1001\n"
                                                "    -4.000    -4.000     3.000 -1001\n"
                                                "    -4.000    -4.000     1.000 -1002\n"
                                                "    -4.000    -4.000     1.000 -1003\n"
                                                "    -5.000    -5.000     1.000 -1003\n"
                                                "    20.000    10.000     5.000 -1003\n"
                                                "    30.000    10.000     5.000 -1003\n"
                                                "    30.000    10.000    15.000 -1001\n"
                                                "    30.000     0.000    10.000 -1001\n"
                                                "    30.000     0.000     2.000 -1001\n"
                                                "    30.000     0.000     0.000 -1002\n"
                                                "    30.000     0.000     0.000 -1003\n"
                                                "    20.000     0.000     0.000 -1003\n"
                                                "    10.000    10.000     0.000 -1003\n"
                                                "    10.000     0.000     0.000 -1003\n"
                                                "     0.000     0.000     0.000 -1003\n"
                                                "     0.000     0.000    10.000 -1001\n"));
    EXPECT_EQ(tmp("journal"), kvxtest::crlf("START POINTS OF THE PATHS\n     -4.00     -4.00\n     30.00      0.00\n"));
    EXPECT_EQ(zone("outil1.zma"), kvxtest::crlf(" 10.0000000\n"));
}

// The stops: the message on the console and in kvxerror.prg, the guard file
// left, exit status 0, and nothing that would pass for a result. A Z max is
// only ever taken from guide points (rdata(3) above the highest of them) or
// from the fixed approach height.
TEST(Cv0Stops, StopsWithTheirMessages) {
    struct Case {
        const char* name;
        const char* message;  // nullptr: the missing proj.res
        const char* zmax;     // nullptr: no Z max written
        std::function<void(Tool&)> setup;
    };
    const std::vector<Xyz> far_limit = {{50, 50, 0}, {60, 50, 0}, {60, 60, 0}, {50, 50, 0}};
    const std::vector<Xyz> rising = {{0, 0, 0}, {10, 0, 3}};
    const Case cases[] = {
        {"no parameter file", "rdata(1)=0 in kvxcv0", nullptr, [](Tool& t) { t.parameters_given = false; }},
        {"no curve file and no database", "No database in kvxcv0", nullptr, [](Tool&) {}},
        // The fixed approach height gives the first Z max without a guide point.
        {"no guide with a fixed approach", "No database in kvxcv0", " 2.00000000\n",
         [](Tool& t) {
             t.par.values[38] = -3.0f;
             t.par.values[50] = 1.0f;
         }},
        {"flat guide outside the limit", "No database in kvxcv0", " 5.00000000\n",
         [&](Tool& t) {
             t.guide({SQUARE});
             t.limit(far_limit);
         }},
        {"3D guide outside the limit", "No database in kvxcv0", " 8.00000000\n",
         [&](Tool& t) {
             t.guide({rising});
             t.limit(far_limit);
         }},
        {"missing limit file", "No database in kvxcv0", " 8.00000000\n",
         [&](Tool& t) {
             t.guide({rising});
             t.par.values[40] = 1.0f;
         }},
        {"missing projected points", nullptr, nullptr, [](Tool& t) { t.par.values[114] = 1.0f; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tool t;
        c.setup(t);
        const kvxtest::RunResult r = t.run();
        ASSERT_TRUE(kvxtest::exited(r, 0));
        const std::string message = c.message
                                        ? std::string(c.message)
                                        : " kvxcv0 : file not found: " + kvxtest::lib_path(t.wz.tmp_file("proj.res"));
        EXPECT_EQ(r.out, TITLE + message + "\n" + STOP);
        EXPECT_EQ(t.tmp("kvxerror.prg"), kvxtest::crlf(" " + message + "\n"));
        EXPECT_TRUE(t.in_tmp("erreur.tmp"));
        EXPECT_FALSE(t.in_tmp("cur.lim"));
        EXPECT_FALSE(t.in_tmp("iso4.tmp"));
        EXPECT_FALSE(fs::exists(t.wz.zone_file("outil1.res")));
        if (c.zmax)
            EXPECT_EQ(t.zone("outil1.zma"), kvxtest::crlf(c.zmax));
        else
            EXPECT_FALSE(fs::exists(t.wz.zone_file("outil1.zma")));
    }
}

TEST_F(Cv0, SafetyZByApproachMode) {
    // rdata(38) = -3: fixed (mode 1), raised (mode 4: the points carry |3|
    // already, and it is added again), otherwise the highest point.
    struct Case {
        float mode;
        const char* zmax;
        const char* first_point;
        bool appro;
    } cases[] = {
        {0, " 5.00000000\n", "     0.000     0.000     0.000 -1003", false},
        {1, " 2.00000000\n", "     0.000     0.000     0.000 -1003", false},
        {4, " 11.0000000\n", "     0.000     0.000     3.000 -1003", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        fs::remove_all(wz.tmp);
        fs::create_directories(wz.tmp);
        guide({SQUARE});
        par.values[38] = -3.0f;
        par.values[50] = c.mode;
        const auto r = run();
        ASSERT_TRUE(kvxtest::exited(r, 0));
        EXPECT_EQ(zone("outil1.zma"), kvxtest::crlf(c.zmax));
        EXPECT_EQ(zone("outil1.res").substr(4 * 38, 36), c.first_point);
        EXPECT_EQ(in_tmp("appro.tmp"), c.appro);
        if (c.appro) {
            EXPECT_EQ(tmp("appro.tmp"), kvxtest::crlf(" 1.00000000\n"));
        }
    }
}

TEST_F(Cv0, ProjectedPointsAreLoweredAndNotTransformed) {
    // Tool 1 at scale 1, rdata(114) = 1: proj.res points, z lowered by
    // rdata(3) + rdata(10) = 5 + 1.
    par.values[10] = 1.0f;
    par.values[114] = 1.0f;
    write_file(
        wz.tmp_file("proj.res"),
        kvxtest::segmented_reals({{7, 7}, {0, 0, 6}, {10, 0, 8}, {99999, 99999, 99999}, {20, 0, 6}, {30, 0, 6}}));
    const auto r = run();
    ASSERT_TRUE(kvxtest::exited(r, 0));
    EXPECT_EQ(tmp("journal"), kvxtest::crlf("START POINTS OF THE PATHS\n      0.00      0.00\n     20.00      0.00\n"));
    const std::string res = zone("outil1.res");
    EXPECT_NE(res.find("    10.000     0.000     2.000 -1003"), std::string::npos) << res;
    EXPECT_NE(res.find("    30.000     0.000     0.000 -1003"), std::string::npos) << res;
}

}  // namespace
