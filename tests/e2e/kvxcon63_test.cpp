// End-to-end tests of kvxcon63: hand-made $TMP/kvxcon.tmp files in,
// $TMP/kvxcon.res, $TMP/kvxcon.tab and the debug toolpath out, compared byte
// for byte, with the console lines and the exit status.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kvxtest.hpp"

namespace {

namespace fs = std::filesystem;
using kvxtest::read_file;
using kvxtest::write_file;

using Pt = std::array<float, 4>;  // x, y, z, weight
using Half = std::pair<std::int32_t, std::int32_t>;

constexpr float STRONG = 9000.0f;
constexpr float WEAK = 1000.0f;
constexpr float H1 = 6.5f;  // rdata(3), the header value of kvxcon.res

const std::string STOP = "Stop - Program terminated.\n";

std::string tmp_text(const std::vector<Pt>& pts) {
    std::string s;
    for (const Pt& p : pts) s += kvxtest::list_line({p[0], p[1], p[2], p[3]});
    return s;
}

// kvxcon.res: the header (h1, 0, 0, four zero bytes), then the points.
std::string res_bytes(const std::vector<Pt>& records) {
    std::vector<std::string> all{kvxtest::reals({H1}) + kvxtest::integers({0, 0})};
    for (const Pt& p : records) all.push_back(kvxtest::reals({p[0], p[1], p[2], p[3]}));
    return kvxtest::direct(all, 16);
}

std::string tab_text(const std::vector<Half>& halves) {
    std::string s;
    for (const Half& h : halves) s += kvxtest::integer_line({h.first, h.second});
    return s;
}

std::vector<Pt> pick(const std::vector<Pt>& pts, const std::vector<std::size_t>& idx) {
    std::vector<Pt> out;
    for (std::size_t i : idx) out.push_back(pts[i]);
    return out;
}

std::vector<std::size_t> range(std::size_t from, std::size_t to) {  // from..to, either way
    std::vector<std::size_t> out;
    for (std::size_t i = from;; i = from <= to ? i + 1 : i - 1) {
        out.push_back(i);
        if (i == to) break;
    }
    return out;
}

std::vector<std::size_t> operator+(std::vector<std::size_t> a, const std::vector<std::size_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class Con63 : public ::testing::Test {
protected:
    kvxtest::WorkZone wz;

    void SetUp() override {
        wz.env["KVXUNITS"] = "mm";
        set_parameters(2.0f);
    }
    void set_parameters(float s, float rdata9 = 0.0f) {
        kvxtest::ParameterFile par;
        par.count = 9;
        par.values = {{1, 1.0f}, {3, H1}, {7, s}, {9, rdata9}};
        write_file(wz.tmp_file("outil.par"), par.bytes());
    }
    void points(const std::vector<Pt>& pts) { write_file(wz.tmp_file("kvxcon.tmp"), tmp_text(pts)); }
    void turn_variant() { write_file(wz.tmp_file("con3d.tmp"), ""); }
    kvxtest::RunResult run(const fs::path& cwd = {}) {
        return kvxtest::run_program(kvxtest::program_path("kvxcon63"), wz.env, cwd.empty() ? wz.root.path() : cwd);
    }
    std::string res() const { return read_file(wz.tmp_file("kvxcon.res")); }
    std::string tab() const { return read_file(wz.tmp_file("kvxcon.tab")); }
    void expect_chains(const std::vector<Pt>& records, const std::vector<Half>& halves) const {
        EXPECT_EQ(res(), res_bytes(records));
        EXPECT_EQ(tab(), tab_text(halves));
    }
};

std::string pass2(std::size_t n) { return " PASS2... " + std::to_string(n) + " 5000000\n"; }
std::string pass2_turn(std::size_t n) {
    return " ...newc3d..\n 9.60000038 2.40000010\n PASS2..3d " + std::to_string(n) + " 5000000\n";
}

// 60 points 2 apart along y = 10.
std::vector<Pt> ridge() {
    std::vector<Pt> pts;
    for (int i = 0; i < 60; ++i) pts.push_back({2.0f * static_cast<float>(i), 10.0f, 5.0f, STRONG});
    return pts;
}

TEST_F(Con63, StraightRidgeGivesOneChainWithItsForwardAndBackwardHalves) {
    // The first sweep seeds the 20th eligible point from index 20 on (x =
    // 76); the forward half runs down to x = 0 (the nearer neighbour of the
    // earlier index first), the backward half from the seed again up to
    // x = 118. The seed itself stays free: the second sweep meets it with
    // every neighbour used and gives it up. Points that kvxcon62 dropped
    // (99999 in x or y) are not read.
    std::vector<Pt> pts = ridge();
    std::vector<Pt> file = pts;
    file.insert(file.begin() + 30, Pt{99999.0f, 10.0f, 5.0f, STRONG});
    file.insert(file.begin() + 5, Pt{61.0f, 99999.0f, 5.0f, STRONG});
    points(file);
    const kvxtest::RunResult r = run();
    EXPECT_TRUE(kvxtest::exited(r, 0));
    EXPECT_EQ(r.out, pass2(60));
    EXPECT_EQ(r.err, "");
    expect_chains(pick(pts, range(38, 0) + range(38, 38) + range(39, 59) + range(38, 38)),
                  {{2, 40}, {41, 62}, {63, 63}});
}

TEST_F(Con63, TwoCrossingRidgesKeepTheirOwnWay) {
    // A along y = 21 (indices 0-20), B along x = 21 (indices 21-41): the
    // first sweep seeds B at y = 34, whose walk crosses A without turning
    // onto it; the second sweep then chains A across B's used points. The
    // heading variant leaves B's seed free and gives it up at the end; the
    // turn variant has it on its backward half's first step and uses it up.
    std::vector<Pt> pts;
    for (int i = 0; i <= 20; ++i) pts.push_back({2.0f * static_cast<float>(i), 21.0f, 5.0f, STRONG});
    for (int j = 0; j <= 20; ++j) pts.push_back({21.0f, 2.0f * static_cast<float>(j), 5.0f, STRONG});
    const auto b_forward = range(38, 21), b_backward = range(38, 38) + range(39, 41);
    const auto a_forward = range(0, 20), a_backward = range(0, 0);
    for (bool turn : {false, true}) {
        SCOPED_TRACE(turn ? "chaine3d" : "chaine");
        fs::remove(wz.tmp_file("con3d.tmp"));
        if (turn) turn_variant();
        points(pts);
        const kvxtest::RunResult r = run();
        EXPECT_TRUE(kvxtest::exited(r, 0));
        EXPECT_EQ(r.out, turn ? pass2_turn(42) : pass2(42));
        auto idx = b_forward + b_backward + a_forward + a_backward;
        std::vector<Half> halves{{2, 19}, {20, 23}, {24, 44}, {45, 45}};
        if (!turn) {
            idx.push_back(38);
            halves.emplace_back(46, 46);
        }
        expect_chains(pick(pts, idx), halves);
    }
}

TEST_F(Con63, PointsTooWeakToSeed) {
    // A ridge with one weak point (taken on the ladder), a weak point and a
    // point of 1999 alone (never seeds), a strong point alone (a rejected
    // seed: one record and a one-record line).
    std::vector<Pt> pts;
    for (int i = 0; i < 10; ++i) pts.push_back({2.0f * static_cast<float>(i), 0.5f, 1.0f, i == 4 ? WEAK : STRONG});
    pts.push_back({50.0f, 50.0f, 0.0f, WEAK});
    pts.push_back({60.0f, 60.0f, 0.0f, 1999.0f});
    pts.push_back({80.0f, 80.0f, 0.0f, STRONG});
    points(pts);
    const kvxtest::RunResult r = run();
    EXPECT_TRUE(kvxtest::exited(r, 0));
    EXPECT_EQ(r.out, pass2(13));
    expect_chains(pick(pts, range(0, 9) + range(0, 0) + range(12, 12)), {{2, 11}, {12, 12}, {13, 13}});
}

TEST_F(Con63, RelaxedStepClosesOnTheSeedAndTheBackwardHalfFollows) {
    // A ridge along x = 4.3 is chained first. Then the seed (0, 0.1) steps to
    // p = (2, 0.2); from p nothing free is left, and with used points allowed
    // the ridge point (4.3, 0.3) is the hit. The seed is nearer to p than the
    // hit and within 2.1 s: the seed closes the half. The walk has not moved
    // from p, which lies 2 from the seed, so the backward half follows.
    std::vector<Pt> pts;
    for (int k = -5; k <= 5; ++k) pts.push_back({4.3f, 0.3f + 2.0f * static_cast<float>(k), 0.0f, STRONG});
    pts.push_back({0.0f, 0.1f, 0.0f, STRONG});
    pts.push_back({2.0f, 0.2f, 0.0f, 8000.0f});
    points(pts);
    const kvxtest::RunResult r = run();
    EXPECT_TRUE(kvxtest::exited(r, 0));
    expect_chains(pick(pts, range(0, 10) + range(0, 0) + std::vector<std::size_t>{11, 12, 11, 11}),
                  {{2, 12}, {13, 13}, {14, 16}, {17, 17}});
}

// 32 points on a circle of radius 10 around (20, 20); the last one a little
// short of its place, so that the first step goes to point 1.
std::vector<Pt> circle() {
    std::vector<Pt> pts;
    for (int k = 0; k < 32; ++k) {
        const double a = 2.0 * 3.141592653589793 * k / 32.0 - (k == 31 ? 0.02 : 0.0);
        pts.push_back({static_cast<float>(20.0 + 10.0 * std::cos(a)), static_cast<float>(20.0 + 10.0 * std::sin(a)),
                       3.0f + 0.05f * static_cast<float>(k % 3), STRONG});
    }
    return pts;
}

TEST_F(Con63, TurnVariantFollowsATurningChainBackToItsSeed) {
    // The walk goes round, steps onto the free seed, and with used points
    // allowed writes the seed once more (it is nearer than the first step
    // point): back at the seed, the chain has no backward half.
    const std::vector<Pt> pts = circle();
    turn_variant();
    points(pts);
    const kvxtest::RunResult r = run();
    EXPECT_TRUE(kvxtest::exited(r, 0));
    EXPECT_EQ(r.out, pass2_turn(32));
    expect_chains(pick(pts, range(0, 31) + range(0, 0) + range(0, 0)), {{2, 35}});
}

TEST_F(Con63, WiderTurnLimitsWhenRdata9ExceedsFiveHundredths) {
    // A ridge bent by 0.38 rad (cos 0.929) after its fourth point: beyond the
    // limit 0.94, within 0.90. rdata(9) of exactly 0.05 keeps the narrow one.
    std::vector<Pt> pts;
    for (int i = 0; i < 4; ++i) pts.push_back({2.0f * static_cast<float>(i), 0.25f, 0.0f, STRONG});
    pts.push_back({6.0f + 2.0f * std::cos(0.38f), 0.25f + 2.0f * std::sin(0.38f), 0.0f, STRONG});
    turn_variant();
    points(pts);
    struct Case {
        float rdata9;
        std::string prec;
        std::vector<Half> halves;
    };
    const Case cases[] = {
        {0.05f, "", {{2, 5}, {6, 6}, {7, 7}}},
        {0.1f, " prec 0.100000001\n", {{2, 6}, {7, 7}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rdata9);
        set_parameters(2.0f, c.rdata9);
        const kvxtest::RunResult r = run();
        EXPECT_TRUE(kvxtest::exited(r, 0));
        EXPECT_EQ(r.out, " ...newc3d..\n 9.60000038 2.40000010\n" + c.prec + " PASS2..3d 5 5000000\n");
        EXPECT_EQ(tab(), tab_text(c.halves));
    }
}

TEST_F(Con63, DebugToolpathOfEveryRecordAndHalf) {
    // The heading variant looks for $TMP/dbug.tmp, the turn variant for
    // dbug.tmp in the current directory.
    const std::vector<Pt> pts = {{0, 0.5f, 1, STRONG}, {2, 0.5f, 1, STRONG}, {4, 0.5f, 1, STRONG}};
    const std::string expected =
        "      2.00         0         0     0\r\n"
        "      0.00      0.50      1.00 -1001\r\n"
        "      2.00      0.50      1.00 -1001\r\n"
        "      4.00      0.50      1.00 -1001\r\n"
        "  99999.00  99999.00  99999.00  9999\r\n"
        "      0.00      0.50      1.00 -1001\r\n"
        "  99999.00  99999.00  99999.00  9999\r\n";
    const fs::path cwd = wz.root.path() / "cwd";
    fs::create_directories(cwd);
    struct Case {
        bool turn;
        fs::path marker;
        bool debug;
    };
    const Case cases[] = {
        {false, wz.tmp_file("dbug.tmp"), true},
        {false, cwd / "dbug.tmp", false},
        {true, cwd / "dbug.tmp", true},
        {true, wz.tmp_file("dbug.tmp"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.marker.string() + (c.turn ? " chaine3d" : " chaine"));
        fs::remove(wz.tmp_file("con3d.tmp"));
        fs::remove(wz.tmp_file("dbug.tmp"));
        fs::remove(cwd / "dbug.tmp");
        fs::remove(wz.zone_file("outil996.res"));
        if (c.turn) turn_variant();
        write_file(c.marker, "");
        points(pts);
        const kvxtest::RunResult r = run(cwd);
        EXPECT_TRUE(kvxtest::exited(r, 0));
        expect_chains(pick(pts, {0, 1, 2, 0}), {{2, 4}, {5, 5}});
        if (c.debug)
            EXPECT_EQ(read_file(wz.zone_file("outil996.res")), expected);
        else
            EXPECT_FALSE(fs::exists(wz.zone_file("outil996.res")));
    }
}

TEST_F(Con63, WithoutPointsTheResultHoldsItsHeaderAlone) {
    // Old results are replaced, whatever they held; the contour passes of
    // the curve operations go.
    struct Case {
        const char* what;
        std::string tmp;  // no file when empty
    };
    const Case cases[] = {{"no kvxcon.tmp", ""}, {"only dropped points", " 99999. 1. 1. 9000.\r\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(wz.tmp_file("kvxcon.tmp"));
        if (!c.tmp.empty()) write_file(wz.tmp_file("kvxcon.tmp"), c.tmp);
        write_file(wz.tmp_file("kvxcon.res"), std::string(100, 'x'));
        write_file(wz.tmp_file("kvxcon.tab"), " 2 7\r\n");
        write_file(wz.tmp_file("kvxcon.sup"), "old passes\r\n");
        const kvxtest::RunResult r = run();
        EXPECT_TRUE(kvxtest::exited(r, 0));
        EXPECT_EQ(r.out, pass2(0));
        expect_chains({}, {});
        EXPECT_FALSE(fs::exists(wz.tmp_file("kvxcon.sup")));
    }
}

TEST_F(Con63, ScanStepNotAboveZeroStops) {
    const std::string message =
        " kvxcon63 : scan step rdata(7) not above 0 in " + kvxtest::lib_path(wz.tmp_file("outil.par"));
    struct Case {
        const char* what;
        float s;
        bool file;
    };
    for (const Case& c :
         {Case{"step 0", 0.0f, true}, Case{"negative step", -2.0f, true}, Case{"no file", 2.0f, false}}) {
        SCOPED_TRACE(c.what);
        fs::remove(wz.tmp_file("kvxerror.prg"));
        set_parameters(c.s);
        if (!c.file) fs::remove(wz.tmp_file("outil.par"));
        points(ridge());
        const kvxtest::RunResult r = run();
        EXPECT_TRUE(kvxtest::exited(r, 0));
        EXPECT_EQ(r.out, message + "\n" + STOP);
        // The error report is list-directed: one more leading blank.
        EXPECT_EQ(read_file(wz.tmp_file("kvxerror.prg")), " " + message + "\r\n");
        EXPECT_EQ(tab(), "");
    }
}

TEST_F(Con63, ValuesTheChainingCannotTakeStop) {
    const std::string name = kvxtest::lib_path(wz.tmp_file("kvxcon.tmp"));
    const std::string lines[] = {" 1 nan 1 9000\r\n", " 1 1 -inf 9000\r\n", " -1e20 1 1 9000\r\n", " 1 1 1 nan\r\n"};
    for (const std::string& bad : lines) {
        SCOPED_TRACE(bad);
        write_file(wz.tmp_file("kvxcon.tmp"), " 0 0 0 9000\r\n" + bad);
        const kvxtest::RunResult r = run();
        EXPECT_TRUE(kvxtest::exited(r, 0));
        EXPECT_EQ(r.out, " kvxcon63 : invalid value in record 2 of " + name + "\n" + STOP);
    }
    // A dropped point is not looked at further.
    write_file(wz.tmp_file("kvxcon.tmp"), " 99999 1 nan nan\r\n");
    EXPECT_EQ(run().out, pass2(0));
}

}  // namespace
