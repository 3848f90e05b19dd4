// End-to-end tests of kvxcrv: a tool's toolpath, its lead-in points and the
// guide curve in; $TMP/outil.res, $TMP/outil.per, $TMP/essai.dat, the Z
// max and the parameter file out; messages and exit status checked.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "kvxtest.hpp"

namespace {

namespace fs = std::filesystem;
using kvxtest::read_file;
using kvxtest::ToolpathPoint;
using kvxtest::write_file;

using Rec3 = std::array<float, 3>;

constexpr float SEP = 99999.0f;
const std::string STOP = "Stop - Program terminated.\n";

// The rectangle 20 x 10 anticlockwise from the origin at z = -1, closed on
// its first point, as the old toolpath holds it.
const std::vector<ToolpathPoint> RECT{
    {0, 0, -1, -1003}, {20, 0, -1, -1003}, {20, 10, -1, -1003}, {0, 10, -1, -1003}, {0, 0, -1, -1003}};
// A straight guide curve inside it, as kvxcur writes it.
const std::vector<Rec3> STRAIGHT{{SEP, SEP, SEP}, {5, 5, 1}, {15, 5, 1}, {100000, 100000, 100000}};

std::vector<ToolpathPoint> reversed(const std::vector<ToolpathPoint>& v) { return {v.rbegin(), v.rend()}; }

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t p = 0;
    for (std::size_t q; (q = text.find("\r\n", p)) != std::string::npos; p = q + 2)
        out.push_back(text.substr(p, q - p));
    EXPECT_EQ(p, text.size()) << "every line ends with CR LF";
    return out;
}

struct Record {
    float x, y, z;
    int code;
};

Record record_of(const std::string& line) {
    Record r{};
    std::istringstream(line) >> r.x >> r.y >> r.z >> r.code;
    return r;
}

// A work zone with the inputs of one run.
struct Zone {
    kvxtest::WorkZone wz;
    kvxtest::ParameterFile par;

    Zone() {
        wz.env["KVXUNITS"] = "mm";
        wz.env["KVXLANG"] = "eng";
        fs::create_directories(wz.root.path() / "txt");
        wz.env["TXTPATH"] = (wz.root.path() / "txt").string();
        // Tool 1, radius 3 (clearance 3 from the guide curve), lead arcs of
        // radius 3, clearance 5 above the highest point, approach 2 above F.
        par.values = {{1, 1.0f}, {2, 1.0f}, {3, 3.0f}, {18, 5.0f}, {20, 2.0f}, {28, 720.0f}, {36, 3.0f}};
        write_file(wz.tmp_file("curve.ori"), kvxtest::segmented_reals(STRAIGHT));
        old_toolpath({RECT});
        lead_in_points("10 -5 0\n");
    }
    void old_toolpath(const std::vector<std::vector<ToolpathPoint>>& passes) {
        std::vector<ToolpathPoint> all;
        for (const auto& p : passes) {
            all.insert(all.end(), p.begin(), p.end());
            all.push_back({SEP, SEP, SEP, -1001});
        }
        write_file(wz.zone_file("outil1.res"), kvxtest::toolpath(3.0f, 0, all));
    }
    void lead_in_points(std::string_view text) { write_file(wz.zone_file("outil1.per"), text); }

    kvxtest::RunResult run() {
        write_file(wz.tmp_file("outil.par"), par.bytes());
        return kvxtest::run_program(kvxtest::program_path("kvxcrv"), wz.env, wz.root.path());
    }
    std::string result() const { return read_file(wz.tmp_file("outil.res")); }
    std::vector<Record> records() const {
        std::vector<Record> out;
        const std::vector<std::string> lines = lines_of(result());
        for (std::size_t k = 1; k < lines.size(); ++k) out.push_back(record_of(lines[k]));
        return out;
    }
    std::string error_report() const {
        return fs::exists(wz.tmp_file("kvxerror.prg")) ? read_file(wz.tmp_file("kvxerror.prg")) : "";
    }
};

class Crv : public ::testing::Test, public Zone {};

// The records of a closed pass written without lead arcs (radius 0): down
// at F, the cut, up at F. top and approach are the z of the rapid records.
std::string without_arcs(float fx, float fy, float z, float top, float approach,
                         const std::vector<std::array<float, 2>>& cut) {
    std::vector<ToolpathPoint> r{{fx, fy, top, -1001}, {fx, fy, approach, -1001}, {fx, fy, z, -1002}};
    for (const auto& c : cut) r.push_back({c[0], c[1], z, -1003});
    r.push_back({fx, fy, z, -1003});
    r.push_back({fx, fy, z, -1002});
    r.push_back({fx, fy, top, -1001});
    const std::string all = kvxtest::toolpath(0.0f, 0, r);
    return all.substr(all.find("\r\n") + 2);
}

// A square of side 4 at x0, anticlockwise, closed on its first point.
std::vector<ToolpathPoint> square(float x0) {
    return {{x0, 0, -1, -1003}, {x0 + 4, 0, -1, -1003}, {x0 + 4, 4, -1, -1003}, {x0, 4, -1, -1003}, {x0, 0, -1, -1003}};
}

const std::string HEADER = "      3.00         0         0     0\r\n";

TEST_F(Crv, RectangleAroundAStraightGuide) {
    const kvxtest::RunResult r = run();
    ASSERT_TRUE(kvxtest::exited(r, 0));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");

    const std::vector<std::string> lines = lines_of(result());
    ASSERT_GT(lines.size(), 20u);
    EXPECT_EQ(lines[0], "      3.00         0         0     0");  // max(RLIM, 0.1)
    EXPECT_EQ(lines[1], "    13.000    -3.000     4.000 -1001");  // above the highest point
    EXPECT_EQ(lines[2], "    13.000    -3.000     1.000 -1001");  // the approach height above F
    const std::vector<Record> recs = records();
    // The lead-in arc of radius 3 about (10, -3), from (13, -3) to F = (10, 0).
    std::size_t k = 2;
    for (; recs[k].code == -1002; ++k) {
        EXPECT_NEAR(std::hypot(recs[k].x - 10.0f, recs[k].y + 3.0f), 3.0f, 0.0015f) << k;
        EXPECT_EQ(recs[k].z, -1.0f);
    }
    EXPECT_GT(k, 6u);
    EXPECT_EQ(lines[k], "    10.000     0.000    -1.000 -1002");
    // Arriving at F from +x, the way the cut leaves it: tangent, no reversal.
    EXPECT_GT(recs[k - 2].x, 10.0f);
    EXPECT_LT(recs[k - 2].y, 0.0f);
    // Once around clockwise from F to F; the pass's own closing point and the
    // appended first point are both cut.
    const char* cut[] = {"     0.000     0.000    -1.000 -1003", "     0.000     0.000    -1.000 -1003",
                         "     0.000    10.000    -1.000 -1003", "    20.000    10.000    -1.000 -1003",
                         "    20.000     0.000    -1.000 -1003", "    10.000     0.000    -1.000 -1003",
                         "    10.000     0.000    -1.000 -1002"};
    for (const char* c : cut) EXPECT_EQ(lines[++k], c) << k;
    // The lead-out leaves F towards -x, on the same circle, to (7, -3).
    EXPECT_LT(recs[k].x, 10.0f);
    for (; k < recs.size() && recs[k].code == -1002; ++k) {
        EXPECT_NEAR(std::hypot(recs[k].x - 10.0f, recs[k].y + 3.0f), 3.0f, 0.0015f) << k;
    }
    ASSERT_EQ(k + 1, recs.size());
    EXPECT_EQ(lines[k], "     7.000    -3.000    -1.000 -1002");
    EXPECT_EQ(lines[k + 1], "     7.000    -3.000     4.000 -1001");

    EXPECT_EQ(read_file(wz.tmp_file("outil.per")), " 1 1 0\r\n 10.0000000 -5.00000000 3.00000000\r\n");
    std::vector<std::string> densified;
    for (int j = 0; j <= 20; ++j)
        densified.push_back(kvxtest::reals({5.0f + 0.5f * static_cast<float>(j), 5.0f, 0.0f}));
    EXPECT_EQ(read_file(wz.tmp_file("essai.dat")), kvxtest::segmented(densified));

    // The guide curve's Z max is the tool's: the legacy file and record 41.
    EXPECT_EQ(read_file(wz.zone_file("outil1.zma")), " 1.00000000\r\n");
    const std::string journal = read_file(wz.zone_file("outil1.inf"));
    const std::size_t at = journal.find(" 1.00000000    outil.zma");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(journal.substr(at - 3, 2), "41");

    const std::vector<std::string> par = lines_of(read_file(wz.tmp_file("outil.par")));
    ASSERT_EQ(par.size(), 140u);
    EXPECT_EQ(par[22], "   -1003.00000   :  23");
    EXPECT_EQ(par[23], "   -1002.00000   :  24");
    EXPECT_EQ(par[24], "   -1001.00000   :  25");
    EXPECT_EQ(par[43], "       3.00000   :  44");
    EXPECT_EQ(par[35], "       3.00000   :  36");

    EXPECT_FALSE(fs::exists(wz.tmp_file("erreur.tmp")));
    EXPECT_FALSE(fs::exists(wz.tmp_file("kvxerror.prg")));
}

TEST_F(Crv, DensifiedGuideIsCutInThePlane) {
    // A rising guide segment and a second curve of two edges after the
    // marker of the first.
    write_file(wz.tmp_file("curve.ori"), kvxtest::segmented_reals({{SEP, SEP, SEP},
                                                                   {5, 5, 0},
                                                                   {15, 5, 10},
                                                                   {100000, 100000, 100000},
                                                                   {5, 7, -3},
                                                                   {6, 7, -3},
                                                                   {6, 8, -3},
                                                                   {100000, 100000, 100000}}));
    ASSERT_TRUE(kvxtest::exited(run(), 0));
    // 20 steps of 0.5 along the first segment whatever its rise; the short
    // edges give their ends only, so their shared vertex comes twice; no
    // separator records.
    std::vector<std::string> densified;
    for (int j = 0; j <= 20; ++j)
        densified.push_back(kvxtest::reals({5.0f + 0.5f * static_cast<float>(j), 5.0f, 0.0f}));
    for (const Rec3& p : std::vector<Rec3>{{5, 7, 0}, {6, 7, 0}, {6, 7, 0}, {6, 8, 0}})
        densified.push_back(kvxtest::reals({p[0], p[1], p[2]}));
    EXPECT_EQ(read_file(wz.tmp_file("essai.dat")), kvxtest::segmented(densified));
    EXPECT_EQ(read_file(wz.zone_file("outil1.zma")), " 10.0000000\r\n");
}

TEST_F(Crv, MirroredRectangleGivesTheSameToolpath) {
    for (float sense : {1.0f, 2.0f}) {
        SCOPED_TRACE(sense);
        par.values[34] = sense;
        old_toolpath({RECT});
        ASSERT_TRUE(kvxtest::exited(run(), 0));
        const std::string forward = result();
        old_toolpath({reversed(RECT)});
        ASSERT_TRUE(kvxtest::exited(run(), 0));
        EXPECT_EQ(result(), forward);
        // The lead-in arrives at F = (10, 0) along the cut: from +x when the
        // cut runs clockwise (sense 1), from -x when it runs anticlockwise.
        const std::vector<Record> recs = records();
        std::size_t f = 2;
        while (recs[f + 1].code == -1002) ++f;
        ASSERT_EQ(recs[f].x, 10.0f);
        ASSERT_EQ(recs[f].y, 0.0f);
        const float before = recs[f - 1].x - 10.0f, after = recs[f + 1].x - 10.0f;
        if (sense == 1.0f) {
            EXPECT_GT(before, 0.0f);
            EXPECT_LT(after, 0.0f);
        } else {
            EXPECT_LT(before, 0.0f);
            EXPECT_GT(after, 0.0f);
        }
        const std::string header = sense == 1.0f ? " 1 1 0\r\n" : " 1 -1 0\r\n";
        EXPECT_EQ(read_file(wz.tmp_file("outil.per")).substr(0, header.size()), header);
    }
}

TEST_F(Crv, StopsWithTheirMessages) {
    struct Case {
        const char* name;
        std::function<void(Zone&)> setup;
        std::string message;
        bool per_written, essai_written;
    };
    const std::vector<Case> cases = {
        {"no lead-in points", [](Zone& t) { fs::remove(t.wz.zone_file("outil1.per")); }, "Lead-in point not found",
         false, false},
        {"no old toolpath", [](Zone& t) { fs::remove(t.wz.zone_file("outil1.res")); }, "Data base not found", true,
         false},
        {"an old toolpath without points",
         [](Zone& t) {
             write_file(t.wz.zone_file("outil1.res"), kvxtest::toolpath(3, 0, {{SEP, SEP, SEP, -1001}}));
         },
         "Data base empty", true, false},
        {"an empty old toolpath", [](Zone& t) { write_file(t.wz.zone_file("outil1.res"), ""); }, "Data base empty",
         true, false},
        {"no guide curve", [](Zone& t) { fs::remove(t.wz.tmp_file("curve.ori")); }, "Guide curve not found", true,
         true},
        {"a guide curve of markers only",
         [](Zone& t) {
             write_file(t.wz.tmp_file("curve.ori"),
                        kvxtest::segmented_reals({{SEP, SEP, SEP}, {100000, 100000, 100000}}));
         },
         "Guide curve empty", true, true},
        {"a guide curve without records",
         [](Zone& t) { write_file(t.wz.tmp_file("curve.ori"), kvxtest::segmented({})); }, "Guide curve empty", true,
         true},
        {"no parameter file", [](Zone& t) { t.par.count = 0; }, "rdata(1)=0 in kvxcrv", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Zone t;
        c.setup(t);
        const kvxtest::RunResult r = t.run();
        EXPECT_TRUE(kvxtest::exited(r, 0));
        EXPECT_EQ(r.out, c.message + "\n" + STOP);
        EXPECT_EQ(r.err, "");
        EXPECT_NE(t.error_report().find(c.message), std::string::npos);
        EXPECT_TRUE(fs::exists(t.wz.tmp_file("erreur.tmp")));
        EXPECT_FALSE(fs::exists(t.wz.tmp_file("outil.res")));
        // Nothing records a Z max before the guide curve has been read.
        EXPECT_FALSE(fs::exists(t.wz.zone_file("outil1.zma")));
        EXPECT_FALSE(fs::exists(t.wz.zone_file("outil1.inf")));
        if (c.message != "rdata(1)=0 in kvxcrv") {
            EXPECT_EQ(read_file(t.wz.tmp_file("outil.per")),
                      c.per_written ? " 1 1 0\r\n 10.0000000 -5.00000000 3.00000000\r\n" : "");
        }
        if (c.essai_written)
            EXPECT_EQ(read_file(t.wz.tmp_file("essai.dat")), kvxtest::segmented({}));
        else
            EXPECT_FALSE(fs::exists(t.wz.tmp_file("essai.dat")));
    }
}

TEST_F(Crv, PassesInTheOrderOfTheLeadInPoints) {
    par.values[36] = 0.0f;  // no lead arcs
    write_file(wz.tmp_file("curve.ori"), kvxtest::segmented_reals({{SEP, SEP, SEP}, {0, 50, 0}, {100, 50, 0}}));
    old_toolpath({square(0), square(30), square(60), square(90)});
    // The first takes the square at 60, the second the one at 0, the third
    // (nearest to the one at 0, which is taken) the one at 30; the square at
    // 90 is left out.
    lead_in_points("62 -3 0\n2 -3 0\n3 -3 0\n");
    ASSERT_TRUE(kvxtest::exited(run(), 0));
    EXPECT_EQ(result(), HEADER + without_arcs(62, 0, -1, 4, 1, {{60, 0}, {60, 0}, {60, 4}, {64, 4}, {64, 0}}) +
                            without_arcs(2, 0, -1, 4, 1, {{0, 0}, {0, 0}, {0, 4}, {4, 4}, {4, 0}}) +
                            without_arcs(30, 0, -1, 4, 1, {{30, 0}, {30, 4}, {34, 4}, {34, 0}, {30, 0}}));
}

TEST_F(Crv, LeadInPointsWithoutAPassAreReported) {
    par.values[36] = 0.0f;
    // The guide curve runs between the lower lead-in point and the passes.
    write_file(wz.tmp_file("curve.ori"), kvxtest::segmented_reals({{SEP, SEP, SEP}, {-10, -1, 0}, {100, -1, 0}}));
    old_toolpath({square(0), square(30)});
    lead_in_points("2 -3 0\n2 7 0\n32 7 0\n50 7 0\n");
    const kvxtest::RunResult r = run();
    ASSERT_TRUE(kvxtest::exited(r, 0));
    EXPECT_EQ(r.out,
              " 2.00000000 -3.00000000\nThis lead-in point will be not used\n"
              " 50.0000000 7.00000000\nThis lead-in point will be not used\n");
    EXPECT_EQ(result(), HEADER + without_arcs(2, 4, -1, 4, 1, {{4, 4}, {4, 0}, {0, 0}, {0, 0}, {0, 4}}) +
                            without_arcs(32, 4, -1, 4, 1, {{34, 4}, {34, 0}, {30, 0}, {30, 0}, {30, 4}}));
    EXPECT_EQ(lines_of(error_report()).size(), 2u);
    EXPECT_FALSE(fs::exists(wz.tmp_file("erreur.tmp")));
}

TEST_F(Crv, StartNearTheGuideCurveMovesAwayFromIt) {
    par.values[36] = 0.0f;
    // The lead-in point lies 1 from the pass and 2.5 from the guide curve:
    // the start moves 3 (RLIM) away from the guide curve, across the pass,
    // so the pass is cut anticlockwise from F = (5, 0).
    write_file(wz.tmp_file("curve.ori"), kvxtest::segmented_reals({{SEP, SEP, SEP}, {-10, -3.5f, 0}, {20, -3.5f, 0}}));
    old_toolpath({{{0, 0, -1, -1003}, {10, 0, -1, -1003}, {10, 10, -1, -1003}, {0, 10, -1, -1003}, {0, 0, -1, -1003}}});
    lead_in_points("5 -1 0\n");
    ASSERT_TRUE(kvxtest::exited(run(), 0));
    EXPECT_EQ(result(), HEADER + without_arcs(5, 0, -1, 4, 1, {{10, 0}, {10, 10}, {0, 10}, {0, 0}, {0, 0}}));
}

TEST_F(Crv, HeightsOfTheClearanceMoves) {
    par.values[36] = 0.0f;
    write_file(wz.tmp_file("curve.ori"), kvxtest::segmented_reals({{SEP, SEP, SEP}, {0, 50, 0}, {100, 50, 0}}));
    // A second pass 4 higher than the one cut.
    std::vector<ToolpathPoint> high = square(30);
    for (ToolpathPoint& p : high) p.z = 3;
    old_toolpath({square(0), high});
    lead_in_points("2 -3 0\n");
    struct Case {
        float r38, r50;
        float z, top, approach;
    };
    const Case cases[] = {
        {0, 0, -1, 8, 1},   // above the highest point of the toolpath
        {0, 1, -1, 4, 1},   // each pass above its own height
        {-2, 4, 1, 10, 3},  // every z raised by |rdata(38)|
        {2, 4, -1, 8, 1},   // a positive rdata(38) raises nothing
        {-2, 0, -1, 8, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.r50);
        par.values[38] = c.r38;
        par.values[50] = c.r50;
        ASSERT_TRUE(kvxtest::exited(run(), 0));
        EXPECT_EQ(result(),
                  HEADER + without_arcs(2, 0, c.z, c.top, c.approach, {{0, 0}, {0, 0}, {0, 4}, {4, 4}, {4, 0}}));
    }
}

TEST_F(Crv, OpenPassWithArcsOnItsLeft) {
    write_file(wz.tmp_file("curve.ori"), kvxtest::segmented_reals({{SEP, SEP, SEP}, {50, 50, 0}, {60, 50, 0}}));
    old_toolpath({{{0, 0, 0, -1003}, {20, 0, 2, -1003}}});
    lead_in_points("-1 -1 0\n");
    ASSERT_TRUE(kvxtest::exited(run(), 0));
    const std::vector<std::string> lines = lines_of(result());
    const std::vector<Record> recs = records();
    EXPECT_EQ(lines[1], "    -3.000     3.000     7.000 -1001");
    EXPECT_EQ(lines[2], "    -3.000     3.000     2.000 -1001");
    std::size_t k = 2;
    for (; recs[k].code == -1002; ++k) {
        EXPECT_NEAR(std::hypot(recs[k].x, recs[k].y - 3.0f), 3.0f, 0.0015f) << k;
        EXPECT_EQ(recs[k].z, 0.0f);
    }
    // The arc ends on the first point, which the cut starts with again.
    EXPECT_EQ(lines[k], "     0.000     0.000     0.000 -1002");
    EXPECT_EQ(lines[k + 1], "     0.000     0.000     0.000 -1003");
    EXPECT_EQ(lines[k + 2], "    20.000     0.000     2.000 -1003");
    EXPECT_EQ(lines[k + 3], "    20.000     0.000     2.000 -1003");  // the lead-out starts on the last point
    for (k += 3; k < recs.size() && recs[k].code == -1002; ++k) {
        EXPECT_NEAR(std::hypot(recs[k].x - 20.0f, recs[k].y - 3.0f), 3.0f, 0.0015f) << k;
        EXPECT_EQ(recs[k].z, 2.0f);  // at the z of the last point
    }
    ASSERT_EQ(k + 1, recs.size());
    EXPECT_EQ(lines[k], "    23.000     3.000     2.000 -1002");
    EXPECT_EQ(lines[k + 1], "    23.000     3.000     7.000 -1001");
}

TEST_F(Crv, OperationsWithoutLeadArcsSubdivideTheCut) {
    par.values[28] = 755.0f;
    ASSERT_TRUE(kvxtest::exited(run(), 0));
    EXPECT_EQ(read_file(wz.tmp_file("outil.per")), " 1 1 0\r\n 10.0000000 -5.00000000 0.00000000\r\n");
    const std::vector<Record> recs = records();
    // Down and up at F; between, cutting records no more than PAS = 0.5 apart.
    ASSERT_GT(recs.size(), 120u);
    EXPECT_EQ(recs[0].code, -1001);
    EXPECT_EQ(recs[2].code, -1002);
    EXPECT_EQ(recs[recs.size() - 2].code, -1002);
    for (std::size_t k = 3; k + 2 < recs.size(); ++k) {
        EXPECT_EQ(recs[k].code, -1003);
        EXPECT_LE(std::hypot(recs[k].x - recs[k - 1].x, recs[k].y - recs[k - 1].y), 0.5f + 1e-3f) << k;
    }
}

TEST_F(Crv, TablesGrowWithTheirInput) {
    par.values[36] = 0.0f;
    write_file(wz.tmp_file("curve.ori"), kvxtest::segmented_reals({{SEP, SEP, SEP}, {0, -50, 0}, {10, -50, 0}}));
    // 600 squares in a row, and one circle of 12001 points (0.052 apart, the
    // last on the first) above them; a lead-in point below each square, then
    // one in the circle.
    std::vector<std::vector<ToolpathPoint>> passes;
    std::string per;
    for (int k = 0; k < 600; ++k) {
        passes.push_back(square(10.0f * static_cast<float>(k)));
        per += std::to_string(10 * k + 2) + " -3 0\n";
    }
    std::vector<ToolpathPoint> circle;
    for (int k = 0; k <= 12000; ++k) {
        const double a = 2.0 * 3.141592653589793 * k / 12000;
        circle.push_back(
            {static_cast<float>(300 + 100 * std::cos(a)), static_cast<float>(200 + 100 * std::sin(a)), -1, -1003});
    }
    passes.push_back(circle);
    per += "300 200 0\n";
    old_toolpath(passes);
    lead_in_points(per);
    const kvxtest::RunResult r = run();
    ASSERT_TRUE(kvxtest::exited(r, 0));
    EXPECT_EQ(r.out, "");
    const std::vector<Record> recs = records();
    // Each pass: three records down at F, its points once around from F,
    // three up.
    EXPECT_EQ(recs.size(), 600u * (6 + 5) + (6 + 12001));
    EXPECT_EQ(lines_of(read_file(wz.tmp_file("outil.per"))).size(), 1u + 601u);
}

TEST_F(Crv, MalformedInputsAreRunTimeErrors) {
    struct Case {
        const char* name;
        std::function<void(Zone&)> setup;
    };
    const std::vector<Case> cases = {
        {"a lead-in value that is not a number", [](Zone& t) { t.lead_in_points("10 -5 zero\n"); }},
        {"a lead-in value that is not finite", [](Zone& t) { t.lead_in_points("10 NaN 0\n"); }},
        {"an old toolpath point that is not finite",
         [](Zone& t) {
             write_file(t.wz.zone_file("outil1.res"), HEADER + "       Inf       0.0       0.0 -1003\r\n");
         }},
        {"a guide record cut short",
         [](Zone& t) {
             write_file(t.wz.tmp_file("curve.ori"), kvxtest::segmented({kvxtest::reals({1.0f, 2.0f})}));
         }},
        {"a guide value that is not finite",
         [](Zone& t) {
             write_file(t.wz.tmp_file("curve.ori"), kvxtest::segmented_reals({{SEP, SEP, SEP}, {1, std::nanf(""), 0}}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Zone t;
        c.setup(t);
        const kvxtest::RunResult r = t.run();
        EXPECT_TRUE(kvxtest::exited(r, 1));
        EXPECT_EQ(r.out.rfind("Run-time error: unit ", 0), 0u) << r.out;
        EXPECT_FALSE(fs::exists(t.wz.tmp_file("outil.res")));
    }
}

}  // namespace
