// End-to-end tests of kvxcon64: the chains of kvxcon.res and kvxcon.tab,
// the parameters, the curve base and the tool's Z max in; the toolpath
// $TMP/outil.res (or $TMP/c0.c3d), the console and the guard files out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "band_toolpath.hpp"
#include "chain_files.hpp"
#include "kvxtest.hpp"

namespace {

namespace fs = std::filesystem;
using kvxtest::read_file;
using kvxtest::write_file;
using Move = kvxtest::Move;

constexpr std::int32_t RAPID = -1001, APPROACH = -1002, CUT = -1003, BAND = -1004;
constexpr float SAFE = 55.0f;  // rdata(18) 5 + the Z max 50
constexpr float H = 2.0f;      // rdata(20)

// ------------------------------------------------------- expected output

// The header line of a toolpath file, and its records.
std::string header(float rval, std::int32_t ival) { return kvxtest::toolpath(rval, ival, {}); }
std::string rec(float x, float y, float z, std::int32_t code) { return kvxtest::toolpath_line(x, y, z, code); }
std::string separator() { return kvxtest::toolpath_line(99999.0f, 99999.0f, 99999.0f, BAND); }

// ------------------------------------------------------------- the runner

class Con64 : public ::testing::Test {
protected:
    kvxtest::WorkZone wz;
    fs::path cfg;
    kvxtest::ParameterFile par;

    void SetUp() override {
        cfg = wz.root.path() / "cfg";
        fs::create_directories(cfg);
        wz.env["CFGPATH"] = cfg.string();
        wz.env["KVXUNITS"] = "mm";
        // Tool 1 of radius 0.5, scan step 2, safe height 5 above the Z max,
        // level step 5, approach height 2, sections kept as they run.
        par.values = {{1, 1.0f}, {2, 1.0f}, {3, 0.5f}, {7, 2.0f}, {18, 5.0f}, {19, 5.0f}, {20, H}, {34, 3.0f}};
        write_file(wz.zone_file("outil1.zma"), "50.\r\n");
        // A curve base whose one entry has no curve.
        kvxtest::CurveBase empty;
        empty.entries.push_back({{}, 0.0f, 0.0f, {0, 0, 0, 0, 0, 0}});
        base(empty);
    }
    void base(const kvxtest::CurveBase& b) {
        write_file(wz.zone_file("base.dim"), b.dim_bytes());
        write_file(wz.zone_file("base.res"), b.res_bytes());
    }
    void part_database() {
        for (const char* f :
             {"basepart.bas", "basedim.bas", "baseface.bas", "baseusib.bas", "baseusis.bas", "basevisu.bas"})
            write_file(wz.zone_file(f), read_file(kvxtest::data_path("partmodel/db") / f));
    }
    void chains(float h1, std::int32_t h2, const std::vector<std::vector<float>>& pts,
                const std::vector<std::pair<std::int32_t, std::int32_t>>& ranges) {
        write_file(wz.tmp_file("kvxcon.res"), kvxtest::chain_res_file(h1, h2, pts));
        write_file(wz.tmp_file("kvxcon.tab"), kvxtest::chain_tab_file(ranges));
    }
    // One chain of the given points, as two halves from its middle point.
    void one_chain(float h1, const std::vector<std::vector<float>>& pts, std::int32_t h2 = 0) {
        const std::size_t mid = pts.size() / 2;
        std::vector<std::vector<float>> recs;
        for (std::size_t i = mid + 1; i-- > 0;) recs.push_back(pts[i]);
        for (std::size_t i = mid; i < pts.size(); ++i) recs.push_back(pts[i]);
        const auto a = static_cast<std::int32_t>(mid + 1), b = static_cast<std::int32_t>(pts.size() - mid);
        chains(h1, h2, recs, {{2, 1 + a}, {2 + a, 1 + a + b}});
    }
    kvxtest::RunResult run(std::string_view input = {}) {
        write_file(wz.tmp_file("outil.par"), par.bytes());
        return kvxtest::run_program(kvxtest::program_path("kvxcon64"), wz.env, wz.root.path(), input);
    }
    std::string toolpath() const { return read_file(wz.tmp_file("outil.res")); }
    bool guard_left() const { return fs::exists(wz.tmp_file("erreur.tmp")); }
};

const std::string STOP = "Stop - Program terminated.\n";

// A chain down from z 10 to 0 through the levels 11, 6, 1, -4, -6, with its
// middle point on the level 6.
const std::vector<std::vector<float>> SLOPE{{0, 0, 10}, {1, 0, 8}, {2, 0, 6}, {3, 0, 3}, {4, 0, 0}};

TEST_F(Con64, ASlopedChainGivesThreeBandsTopDown) {
    one_chain(0.4f, SLOPE);
    const kvxtest::RunResult r = run();
    ASSERT_TRUE(kvxtest::exited(r, 0));
    const float x1 = 3.0f + 2.0f / 3.0f;  // the chain at z 1
    const std::string want = header(0.4f, 0) +
                             // band 6 .. 11
                             rec(0, 0, SAFE, RAPID) + rec(0, 0, 12, RAPID) + rec(0, 0, 10, APPROACH) +
                             rec(1, 0, 8, CUT) + rec(2, 0, 6, CUT) + rec(2, 0, 8, APPROACH) + rec(2, 0, SAFE, RAPID) +
                             // band 1 .. 6
                             separator() + rec(2, 0, SAFE, RAPID) + rec(2, 0, 8, RAPID) + rec(2, 0, 6, APPROACH) +
                             rec(3, 0, 3, CUT) + rec(x1, 0, 1, CUT) + rec(x1, 0, 3, APPROACH) +
                             rec(x1, 0, SAFE, RAPID) +
                             // band -4 .. 1
                             separator() + rec(x1, 0, SAFE, RAPID) + rec(x1, 0, 3, RAPID) + rec(x1, 0, 1, APPROACH) +
                             rec(4, 0, 0, CUT) + rec(4, 0, 2, APPROACH) + rec(4, 0, SAFE, RAPID);
    EXPECT_EQ(toolpath(), want);
    EXPECT_EQ(kvxtest::toolpath_moves(toolpath()).size() + 1, 23u);
    kvxtest::check_band_toolpath(kvxtest::toolpath_moves(toolpath()), {11, 6, 1, -4, -6}, H);
    EXPECT_NE(r.out.find(" PASS3..1/3..  3\n PASS3..2/3..  2 40000 7 200000\n"), std::string::npos) << r.out;
    // The two halves, the chain and its two pieces below the levels 6 and 1.
    EXPECT_NE(r.out.find(" PASS3..3/3..  5\n"), std::string::npos) << r.out;
    EXPECT_FALSE(guard_left());
    EXPECT_FALSE(fs::exists(wz.tmp_file("kvxerror.prg")));
}

TEST_F(Con64, Operation603WritesTheJoinedChains) {
    par.values[28] = 603.0f;
    one_chain(0.4f, SLOPE);
    const kvxtest::RunResult r = run();
    ASSERT_TRUE(kvxtest::exited(r, 0));
    EXPECT_EQ(r.out.substr(r.out.size() - STOP.size()), STOP);
    std::vector<std::string> recs{kvxtest::reals({0.4f}) + kvxtest::integers({0})};
    for (const std::vector<float>& p : SLOPE) recs.push_back(kvxtest::reals({p[0], p[1], p[2]}));
    recs.push_back(kvxtest::reals({99999.0f, 99999.0f, 99999.0f}));
    EXPECT_EQ(read_file(wz.tmp_file("c0.c3d")), kvxtest::segmented(recs));
    EXPECT_EQ(toolpath(), header(0.4f, 0));
    EXPECT_FALSE(guard_left());
}

TEST_F(Con64, GapsInABandAreCutLinkedOrCrossed) {
    // One band (no level step); scan step 1; link limit 3 h1 = 6. The
    // chains run down in x: A first (the nearest to the start, 99999 each
    // way), then B 0.5 from its end (a straight cut), C 2 from B's end (a
    // link path over nothing, at the lower end's height), D 19.5 from C's
    // end (retract and transit).
    par.values[7] = 1.0f;
    par.values[19] = 0.0f;
    std::vector<std::vector<float>> pts;
    std::vector<std::pair<std::int32_t, std::int32_t>> ranges;
    auto chain = [&](float x0, float z) {
        const auto first = static_cast<std::int32_t>(pts.size() + 2);
        for (int i = 0; i < 5; ++i) pts.push_back({x0 - static_cast<float>(i), 0, z});
        ranges.push_back({first, first + 4});
    };
    chain(38, 3);        // A: 38 .. 34
    chain(33.5f, 3);     // B: 33.5 .. 29.5
    chain(27.5f, 3.5f);  // C: 27.5 .. 23.5
    chain(4, 3);         // D: 4 .. 0
    chains(2.0f, 0, pts, ranges);
    const kvxtest::RunResult r = run();
    ASSERT_TRUE(kvxtest::exited(r, 0));
    const std::vector<Move> path = kvxtest::toolpath_moves(toolpath());
    kvxtest::check_band_toolpath(path, {4.5f, 2.0f}, H);
    std::string want = header(2.0f, 0) + rec(38, 0, SAFE, RAPID) + rec(38, 0, 5, RAPID) + rec(38, 0, 3, APPROACH);
    for (float x = 37; x >= 34; x -= 1.0f) want += rec(x, 0, 3, CUT);
    for (float x = 33.5f; x >= 29.5f; x -= 1.0f) want += rec(x, 0, 3, CUT);
    // The link from (29.5 0 3) to (27.5 0 3.5): six samples over nothing,
    // raised to the lower end and then to the last point's height, the ends
    // lifted 0.1 and the inner points 0.2; the points within 0.05 of the
    // line through their neighbours left out; then the end itself.
    want += rec(29.5f, 0, 3.6f, CUT) + rec(28.7f, 0, 3.7f, CUT) + rec(27.9f, 0, 3.7f, CUT) + rec(27.5f, 0, 3.6f, CUT) +
            rec(27.5f, 0, 3.5f, CUT);
    for (float x = 26.5f; x >= 23.5f; x -= 1.0f) want += rec(x, 0, 3.5f, CUT);
    want += rec(23.5f, 0, 5.5f, APPROACH) + rec(23.5f, 0, SAFE, RAPID) + rec(4, 0, SAFE, RAPID) + rec(4, 0, 5, RAPID) +
            rec(4, 0, 3, APPROACH);
    for (float x = 3; x >= 0; x -= 1.0f) want += rec(x, 0, 3, CUT);
    want += rec(0, 0, 5, APPROACH) + rec(0, 0, SAFE, RAPID);
    EXPECT_EQ(toolpath(), want);
}

TEST_F(Con64, TheSlopeFilterInModeOneMachinesDescentsUphill) {
    par.values[19] = 0.0f;
    par.values[70] = 45.0f;
    const std::vector<std::vector<float>> down{{0, 0, 8}, {1, 0, 6}, {2, 0, 4}, {3, 0, 2}, {4, 0, 0}};
    for (const float mode : {1.0f, 2.0f}) {
        par.values[73] = mode;
        one_chain(0.4f, down);
        const kvxtest::RunResult r = run();
        ASSERT_TRUE(kvxtest::exited(r, 0));
        const std::vector<Move> path = kvxtest::toolpath_moves(toolpath());
        ASSERT_GE(path.size(), 4u);
        // The approach reaches the first point machined.
        EXPECT_EQ(path[2].code, APPROACH);
        EXPECT_FLOAT_EQ(path[2].z, mode == 1.0f ? 0.0f : 8.0f) << "mode " << mode;
        EXPECT_FLOAT_EQ(path[path.size() - 3].z, mode == 1.0f ? 8.0f : 0.0f) << "mode " << mode;
        EXPECT_NE(r.out.find(std::string(" pente_max:  ") + (mode == 1.0f ? "1.0" : "-1.0")), std::string::npos)
            << r.out;
        kvxtest::check_band_toolpath(path, {9, -1}, H);
    }
}

TEST_F(Con64, AMissingZMaxStopsWithItsReport) {
    fs::remove(wz.zone_file("outil1.zma"));
    one_chain(0.4f, SLOPE);
    const kvxtest::RunResult r = run();
    ASSERT_TRUE(kvxtest::exited(r, 0));
    EXPECT_NE(r.out.find(" *** The following error(s) occurred ***\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" Error number   11 : FILE OUTIL.ZMA NOT FIND\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - STOP.size()), STOP);
    const std::string report = read_file(wz.tmp_file("kvxerror.prg"));
    EXPECT_NE(report.find(" Error number   11 : FILE OUTIL.ZMA NOT FIND"), std::string::npos) << report;
    EXPECT_NE(report.find(" in program : KVXCON64"), std::string::npos) << report;
    ASSERT_TRUE(guard_left());
    EXPECT_NE(read_file(wz.tmp_file("erreur.tmp")).find("KVXCON64"), std::string::npos);
    EXPECT_EQ(toolpath(), header(0.4f, 0));

    // The guard left stops the next run at once.
    write_file(wz.zone_file("outil1.zma"), "50.\r\n");
    const kvxtest::RunResult again = run();
    EXPECT_NE(again.out.find(" A previous error has been detected. Previous program was:\n -  KVXCON64"),
              std::string::npos)
        << again.out;
    EXPECT_EQ(again.out.find("PASS3"), std::string::npos);
}

TEST_F(Con64, AMissingOrDamagedCurveBaseStops) {
    struct Case {
        const char* what;
        std::function<void()> damage;
    };
    kvxtest::CurveBase no_database;  // a surface but no basepart.bas
    no_database.entries.push_back({{}, 0.0f, 10.0f, {0, 0, 0, 0, 0, 0}});
    const Case cases[] = {
        {"no base.dim", [this] { fs::remove(wz.zone_file("base.dim")); }},
        {"no base.res", [this] { fs::remove(wz.zone_file("base.res")); }},
        {"a surface without the part database", [&] { base(no_database); }},
    };
    one_chain(0.4f, SLOPE);
    const std::string good_dim = read_file(wz.zone_file("base.dim")), good_res = read_file(wz.zone_file("base.res"));
    for (const Case& c : cases) {
        write_file(wz.zone_file("base.dim"), good_dim);
        write_file(wz.zone_file("base.res"), good_res);
        fs::remove(wz.tmp_file("erreur.tmp"));
        c.damage();
        const kvxtest::RunResult r = run();
        ASSERT_TRUE(kvxtest::exited(r, 0));
        EXPECT_NE(r.out.find(" Error number   11 : erreur dans inibase\n"), std::string::npos) << c.what << r.out;
        EXPECT_TRUE(guard_left()) << c.what;
    }
}

TEST_F(Con64, DamagedChainFilesStopWithAClearError) {
    // No kvxcon.res: its header cannot be read, a run-time error.
    write_file(wz.tmp_file("kvxcon.tab"), kvxtest::chain_tab_file({{2, 6}}));
    const kvxtest::RunResult none = run();
    EXPECT_TRUE(kvxtest::exited(none, 1));
    EXPECT_NE(none.out.find("Run-time error: unit "), std::string::npos) << none.out;
    EXPECT_NE(none.out.find("kvxcon.res: record 1 beyond the end of the file"), std::string::npos) << none.out;
    EXPECT_TRUE(guard_left());

    // A point that is not a number.
    fs::remove(wz.tmp_file("erreur.tmp"));
    std::vector<std::vector<float>> pts = SLOPE;
    pts[1][2] = std::nanf("");
    chains(0.4f, 0, pts, {{2, 6}});
    const kvxtest::RunResult nan = run();
    EXPECT_TRUE(kvxtest::exited(nan, 0));
    EXPECT_NE(nan.out.find(" kvxcon64 : invalid value in record 3 of "), std::string::npos) << nan.out;
    EXPECT_NE(read_file(wz.tmp_file("kvxerror.prg")).find("invalid value in record 3"), std::string::npos);
    EXPECT_TRUE(guard_left());
}

TEST_F(Con64, WithoutAnySectionTheToolpathIsItsHeader) {
    chains(1.5f, 0, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{2, 2}, {3, 4}});
    const kvxtest::RunResult r = run();
    ASSERT_TRUE(kvxtest::exited(r, 0));
    EXPECT_EQ(toolpath(), header(1.5f, 0));
    EXPECT_FALSE(guard_left());
    EXPECT_NE(r.out.find(" PASS3..3/3..  1\n"), std::string::npos) << r.out;
}

TEST_F(Con64, AMissingOrUnusableParameterFileStops) {
    one_chain(0.4f, SLOPE);
    const kvxtest::RunResult r = kvxtest::run_program(kvxtest::program_path("kvxcon64"), wz.env, wz.root.path());
    ASSERT_TRUE(kvxtest::exited(r, 0));
    EXPECT_NE(r.out.find(" rdata(1)=0 in kvxcon64 : "), std::string::npos) << r.out;
    EXPECT_TRUE(guard_left());
    EXPECT_FALSE(fs::exists(wz.tmp_file("outil.res")));

    // A length no part can have.
    fs::remove(wz.tmp_file("erreur.tmp"));
    par.values[20] = 2.0e6f;
    const kvxtest::RunResult big = run();
    ASSERT_TRUE(kvxtest::exited(big, 0));
    EXPECT_NE(big.out.find(" kvxcon64 : rdata(20) out of range in "), std::string::npos) << big.out;
    EXPECT_TRUE(guard_left());
}

TEST_F(Con64, DebugFilesOfTheSectionsAndTheSlopeStage) {
    write_file(wz.tmp_file("dbug.dat"), "");
    par.values[70] = 45.0f;
    one_chain(0.4f, SLOPE);
    const kvxtest::RunResult r = run();
    ASSERT_TRUE(kvxtest::exited(r, 0));
    // outil900.res: every section after the slope stage, then a separator.
    const std::string dbg = read_file(wz.zone_file("outil900.res"));
    EXPECT_EQ(dbg.substr(0, 76), header(2.0f, 0) + rec(0, 0, 10, CUT));
    EXPECT_NE(dbg.find("  99999.00  99999.00  99999.00  9999\r\n"), std::string::npos);
    // c0 .. c2: the points of each section before the slope split.
    std::vector<std::string> c0{kvxtest::reals({2.0f}) + kvxtest::integers({0})};
    for (const std::vector<float>& p : {SLOPE[0], SLOPE[1], SLOPE[2]}) c0.push_back(kvxtest::reals({p[0], p[1], p[2]}));
    EXPECT_EQ(read_file(wz.tmp_file("c0")), kvxtest::segmented(c0));
    EXPECT_TRUE(fs::exists(wz.tmp_file("c2")));
    EXPECT_FALSE(fs::exists(wz.tmp_file("intermed.tmp")));
}

// A flat square face at z = 5 over [0, 10] x [0, 10] of an active surface.
kvxtest::CurveBase square_base(float x0 = 0, float y0 = 0) {
    kvxtest::CurveBase b;
    b.entries.push_back(
        {{{{0, 0, 1}, {{x0, y0, 5}, {x0 + 10, y0, 5}, {x0 + 10, y0 + 10, 5}, {x0, y0 + 10, 5}, {x0, y0, 5}}}},
         0.0f,
         10.0f,
         {}});
    return b;
}

TEST_F(Con64, ApproachesAndRetractsClearTheCurveBase) {
    part_database();
    base(square_base());
    par.values[19] = 0.0f;
    one_chain(0.4f, {{3, 5, 2}, {4, 5, 2}, {5, 5, 2}, {6, 5, 2}, {7, 5, 2}});
    const kvxtest::RunResult r = run();
    ASSERT_TRUE(kvxtest::exited(r, 0));
    // Over the face the ball of 0.5 + 2 stands at 5 + 2.5.
    std::string want = header(0.4f, 0) + rec(3, 5, SAFE, RAPID) + rec(3, 5, 7.5f, RAPID) + rec(3, 5, 2, APPROACH);
    for (int x = 4; x <= 7; ++x) want += rec(static_cast<float>(x), 5, 2, CUT);
    want += rec(7, 5, 7.5f, APPROACH) + rec(7, 5, SAFE, RAPID);
    EXPECT_EQ(toolpath(), want);

    // A fixed approach (marker or rdata(107)) and the plunge retract leave
    // the curve base out.
    write_file(cfg / "approche.opt", "");
    write_file(cfg / "c3d.opt", "");
    ASSERT_TRUE(kvxtest::exited(run(), 0));
    want = header(0.4f, 0) + rec(3, 5, SAFE, RAPID) + rec(3, 5, 4, RAPID) + rec(3, 5, 2, APPROACH);
    for (int x = 4; x <= 7; ++x) want += rec(static_cast<float>(x), 5, 2, CUT);
    want += rec(7, 5, 5, APPROACH) + rec(7, 5, SAFE, RAPID);
    EXPECT_EQ(toolpath(), want);
    fs::remove(cfg / "approche.opt");
    fs::remove(cfg / "c3d.opt");
    par.values[107] = 1.0f;
    ASSERT_TRUE(kvxtest::exited(run(), 0));
    EXPECT_EQ(kvxtest::toolpath_moves(toolpath())[1].z, 4.0f);
    EXPECT_EQ(kvxtest::toolpath_moves(toolpath()).back().code, RAPID);
    EXPECT_EQ(kvxtest::toolpath_moves(toolpath())[kvxtest::toolpath_moves(toolpath()).size() - 2].z, 4.0f)
        << "the retract is an approach height too";
}

TEST_F(Con64, WithH2TheCurveBaseTakesXAndYExchanged) {
    part_database();
    base(square_base(0, 20));  // the face over x 0..10, y 20..30
    par.values[19] = 0.0f;
    // The chain at y = 5, x = 23..27: exchanged, over the face.
    one_chain(0.4f, {{23, 5, 2}, {24, 5, 2}, {25, 5, 2}, {26, 5, 2}, {27, 5, 2}}, 1);
    ASSERT_TRUE(kvxtest::exited(run(), 0));
    const std::string path = toolpath();
    EXPECT_EQ(path.substr(0, 38), header(0.4f, 1));
    EXPECT_EQ(kvxtest::toolpath_moves(path)[1].z, 7.5f);
    // Without the exchange the chain is over nothing.
    one_chain(0.4f, {{23, 5, 2}, {24, 5, 2}, {25, 5, 2}, {26, 5, 2}, {27, 5, 2}}, 0);
    ASSERT_TRUE(kvxtest::exited(run(), 0));
    EXPECT_EQ(kvxtest::toolpath_moves(toolpath())[1].z, 4.0f);
}

TEST_F(Con64, TransitsClearTheCurveBaseBetweenTheirEnds) {
    part_database();
    par.values[19] = 0.0f;
    std::vector<std::vector<float>> pts;
    for (int i = 0; i < 5; ++i) pts.push_back({static_cast<float>(4 - i), 0, 2});
    for (int i = 0; i < 5; ++i) pts.push_back({static_cast<float>(30 + i), 0, 2});
    chains(0.4f, 0, pts, {{2, 6}, {7, 11}});
    // The chain from 30 comes first (nearest to 99999 each way), then the
    // transit from (34 0) to (4 0). Over a face from x -10 to 50 it runs 2 h
    // above the ball of 0.5 + 2 on it; over one from 10 to 20 it would
    // pass over nothing on the way, which counts as the safe height.
    for (const float x1 : {-10.0f, 10.0f}) {
        kvxtest::CurveBase b;
        b.entries.push_back({{{{0, 0, 1}, {{x1, -5, 5}, {x1 + 60, -5, 5}, {x1 + 60, 5, 5}, {x1, 5, 5}, {x1, -5, 5}}}},
                             0.0f,
                             10.0f,
                             {}});
        if (x1 > 0) b.entries[0].curves[0].points = {{10, -5, 5}, {20, -5, 5}, {20, 5, 5}, {10, 5, 5}, {10, -5, 5}};
        base(b);
        ASSERT_TRUE(kvxtest::exited(run(), 0));
        const std::vector<Move> path = kvxtest::toolpath_moves(toolpath());
        ASSERT_EQ(path.size(), 18u);
        const float over = x1 < 0 ? 7.5f : 4.0f;  // approach heights at the ends
        const float zt = x1 < 0 ? 7.5f + 2 * H : SAFE;
        EXPECT_EQ(path[1].z, over);
        EXPECT_EQ(path[7].code, APPROACH);
        EXPECT_EQ(path[7].z, over) << "the retract";
        EXPECT_EQ(path[8].code, RAPID);
        EXPECT_EQ(path[8].z, zt);
        EXPECT_EQ(path[9].code, RAPID);
        EXPECT_EQ(path[9].x, 4.0f);
        EXPECT_EQ(path[9].z, zt);
        EXPECT_EQ(path[10].code, RAPID);
        EXPECT_EQ(path[10].z, over) << "down to the approach height";
        EXPECT_EQ(path[11].code, APPROACH);
        kvxtest::check_band_toolpath(path, {3, 1});
    }
}

}  // namespace
