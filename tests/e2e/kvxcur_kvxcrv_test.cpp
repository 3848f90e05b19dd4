// The guide curve operations from end to end: kvxcur writes a tool's guide
// curve, then kvxcrv re-cuts the tool's old toolpath from the user's lead-in
// points along that guide curve, as the front end runs them on one work zone.
//
// The tool's axis system is not the CAD system, so that the guide curve (from
// the curve file) and the lead-in points (from outil1.per) meet the old
// toolpath only when both programs bring them into the same calculation
// system. Coordinates below are in the calculation system unless named CAD.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "../programs/kvxcur/title_texts.hpp"
#include "kvxtest.hpp"
#include "toolpath_moves.hpp"

namespace {

namespace fs = std::filesystem;
using kvxtest::read_file;
using kvxtest::write_file;

constexpr float SEP = 99999.0f;
constexpr float RLIM = 3.5f;  // tool radius 3 and allowance 0.5
constexpr float RENT = 8.0f;  // lead arc radius
constexpr float PASS_Z = 2.0f;

struct Pt {
    double x, y;
};
using Polyline = std::vector<Pt>;

// axes/rotated.mul takes CAD (x, y, z) to (y - 20, 10 - x, z - 30); this is
// the way back, for the inputs written in CAD.
std::string cad_line(double x, double y, double z) {
    std::ostringstream s;
    s << 10 - y << ' ' << x + 20 << ' ' << z + 30 << '\n';
    return s.str();
}

// A polyline entity of the curve file, in CAD, from calculation points at
// height z.
std::string cad_polyline(const Polyline& pts, double z) {
    std::string s = std::to_string(pts.size()) + " 1 22 0.0\n";
    for (const Pt& p : pts) s += cad_line(p.x, p.y, z);
    return s;
}

// The guide: the square 0..20 at z = 5, closed, and the segment x = 40 at
// z = 6.
const Polyline SQUARE{{0, 0}, {20, 0}, {20, 20}, {0, 20}, {0, 0}};
const Polyline WALL{{40, 0}, {40, 20}};

// The old toolpath's passes, each RLIM from the guide: the square offset
// outwards (round about its corners, 10 degrees a step), the square offset
// inwards, and a line beside the wall, beyond it.
Polyline outer_pass() {
    Polyline p;
    const Pt corners[] = {{20, 0}, {20, 20}, {0, 20}, {0, 0}};
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k <= 9; ++k) {
            const double a = (270.0 + 90.0 * c + 10.0 * k) * std::numbers::pi / 180.0;
            p.push_back({corners[c].x + RLIM * std::cos(a), corners[c].y + RLIM * std::sin(a)});
        }
    p.push_back(p.front());
    return p;
}
const Polyline INNER_PASS{{3.5, 3.5}, {16.5, 3.5}, {16.5, 16.5}, {3.5, 16.5}, {3.5, 3.5}};
const Polyline BEYOND_WALL{{43.5, 0}, {43.5, 20}};

double to_segment(Pt p, Pt a, Pt b) {
    const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
    const double t = len2 == 0 ? 0 : std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0);
    return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}
double to_polylines(Pt p, const std::vector<Polyline>& lines) {
    double d = 1e30;
    for (const Polyline& l : lines)
        for (std::size_t k = 0; k + 1 < l.size(); ++k) d = std::min(d, to_segment(p, l[k], l[k + 1]));
    return d;
}

using kvxtest::Move;

// The toolpath cut into its passes: each opens with its rapid moves and
// closes with the rapid after its lead-out.
std::vector<std::vector<Move>> passes_of(const std::vector<Move>& moves) {
    std::vector<std::vector<Move>> out(1);
    bool moved = false;
    for (const Move& m : moves) {
        out.back().push_back(m);
        if (m.code != -1001) moved = true;
        if (m.code == -1001 && moved) {
            out.emplace_back();
            moved = false;
        }
    }
    if (out.back().empty()) out.pop_back();
    return out;
}

struct GuideChain : ::testing::Test {
    kvxtest::WorkZone wz;
    kvxtest::ParameterFile par;

    void SetUp() override {
        curtest::title_texts(wz);
        // Where the curve reader looks for its options (none here).
        wz.env["CFGPATH"] = (wz.home / "config").string();
        fs::copy_file(kvxtest::data_path("axes/rotated.mul"), wz.zone_file("outil1.mul"));
        write_file(wz.zone_file("outil1.cur"), cad_polyline(SQUARE, 5) + cad_polyline(WALL, 6));

        std::vector<kvxtest::ToolpathPoint> old;
        for (const Polyline& pass : {outer_pass(), INNER_PASS, BEYOND_WALL}) {
            for (const Pt& p : pass) old.push_back({static_cast<float>(p.x), static_cast<float>(p.y), PASS_Z, -1003});
            old.push_back({SEP, SEP, SEP, -1001});
        }
        write_file(wz.zone_file("outil1.res"), kvxtest::toolpath(3.0f, 0, old));
        // In the calculation system (10, 8), inside the square, then (38, 10),
        // between the square and the wall: the pass beyond the wall lies
        // nearer, but the approach to it crosses the wall.
        write_file(wz.zone_file("outil1.per"), cad_line(10, 8, 0) + cad_line(38, 10, 0));

        // Tool 1: radius 3, allowance 0.5, chord tolerance 0.01, clearance
        // 10, approach height 2, lead arcs of radius 8; operation 710, for
        // which kvxcur writes the guide curve alone.
        par.values = {{1, 1.0f},   {2, 1.0f},  {3, 3.0f},    {9, 0.01f}, {10, 0.5f},
                      {18, 10.0f}, {20, 2.0f}, {28, 710.0f}, {36, RENT}};
        write_file(wz.tmp_file("outil.par"), par.bytes());
    }

    // The guide curve that kvxcur left, split at its separators.
    std::vector<Polyline> guide(float& zmax) const {
        std::vector<Polyline> out(1);
        zmax = -1e30f;
        for (const std::string& r : kvxtest::records_of(read_file(wz.tmp_file("curve.ori")))) {
            const std::vector<float> v = kvxtest::reals_in(r);
            EXPECT_EQ(v.size(), 3u);
            if (v[0] >= 90000.0f) {
                if (!out.back().empty()) out.emplace_back();
                continue;
            }
            out.back().push_back({v[0], v[1]});
            zmax = std::max(zmax, v[2]);
        }
        if (out.back().empty()) out.pop_back();
        return out;
    }
};

TEST_F(GuideChain, TheOldToolpathIsRecutAlongKvxcursGuideCurve) {
    const std::vector<kvxtest::ChainStep> steps = kvxtest::run_chain({"kvxcur", "kvxcrv"}, wz);
    ASSERT_EQ(steps.size(), 2u);
    for (const kvxtest::ChainStep& s : steps) {
        SCOPED_TRACE(s.program);
        EXPECT_TRUE(kvxtest::exited(s.result, 0));
        EXPECT_EQ(s.result.out.find("Stop"), std::string::npos) << s.result.out;
        EXPECT_EQ(s.result.err, "");
    }
    EXPECT_EQ(steps[1].result.out, "");

    // What each leaves: kvxcur the guide curve alone, kvxcrv its toolpath and
    // the files for kvxcv2 in $TMP, the tool's journal and Z max in the zone;
    // the run guard clean after both.
    EXPECT_EQ(kvxtest::WorkZone::list(wz.tmp),
              (std::vector<std::string>{"curve.ori", "essai.dat", "outil.par", "outil.per", "outil.res"}));
    EXPECT_EQ(kvxtest::WorkZone::list(wz.zone), (std::vector<std::string>{"outil1.cur", "outil1.inf", "outil1.mul",
                                                                          "outil1.per", "outil1.res", "outil1.zma"}));

    // The guide curve in the calculation system: the square and the wall.
    float zmax = 0;
    const std::vector<Polyline> g = guide(zmax);
    ASSERT_EQ(g.size(), 2u);
    for (const Pt& p : g[0]) EXPECT_NEAR(to_polylines(p, {SQUARE}), 0.0, 1e-4) << p.x << " " << p.y;
    for (const Pt& p : g[1]) EXPECT_NEAR(to_polylines(p, {WALL}), 0.0, 1e-4) << p.x << " " << p.y;
    EXPECT_EQ(zmax, 6.0f);
    // Its Z max is the tool's.
    EXPECT_EQ(read_file(wz.zone_file("outil1.zma")), kvxtest::list_line({zmax}));

    // essai.dat is that guide curve densified: every edge of each curve in
    // turn, from its first end to its second, in equal steps of 0.5 or a
    // little more (its two ends alone when it is shorter than 1.5), flat;
    // nothing crosses from one curve to the next.
    const std::vector<std::string> recs = kvxtest::records_of(read_file(wz.tmp_file("essai.dat")));
    std::size_t at = 0;
    for (const Polyline& curve : g)
        for (std::size_t k = 0; k + 1 < curve.size(); ++k) {
            const Pt a = curve[k], b = curve[k + 1];
            SCOPED_TRACE(testing::Message() << "edge " << a.x << " " << a.y << " to " << b.x << " " << b.y);
            std::vector<Pt> run;
            for (; at < recs.size(); ++at) {
                const std::vector<float> v = kvxtest::reals_in(recs[at]);
                ASSERT_EQ(v.size(), 3u);
                EXPECT_EQ(v[2], 0.0f);
                run.push_back({v[0], v[1]});
                if (run.size() > 1 && v[0] == static_cast<float>(b.x) && v[1] == static_cast<float>(b.y)) break;
            }
            ASSERT_LT(at++, recs.size()) << "the edge's second end";
            ASSERT_EQ(run.front().x, static_cast<float>(a.x));
            ASSERT_EQ(run.front().y, static_cast<float>(a.y));
            const double len = std::hypot(b.x - a.x, b.y - a.y);
            if (len < 1.5) {
                EXPECT_EQ(run.size(), 2u);
                continue;
            }
            const double step = len / static_cast<double>(run.size() - 1);
            EXPECT_GE(step, 0.5 - 1e-5);
            EXPECT_LT(step, 0.5 * 4 / 3);
            for (std::size_t j = 1; j < run.size(); ++j) {
                EXPECT_NEAR(std::hypot(run[j].x - run[j - 1].x, run[j].y - run[j - 1].y), step, 1e-3) << j;
                EXPECT_NEAR(to_segment(run[j], a, b), 0.0, 1e-4) << j;
            }
        }
    EXPECT_EQ(at, recs.size()) << "records beyond the guide's edges";

    // The lead-in points in the calculation system, for kvxcv2.
    EXPECT_EQ(
        read_file(wz.tmp_file("outil.per")),
        kvxtest::integer_line({2, 1, 0}) + kvxtest::list_line({10, 8, RENT}) + kvxtest::list_line({38, 10, RENT}));

    // The toolpath: max(RLIM, 0.1), then the inner pass and the outer pass
    // in the order of the lead-in points; the pass beyond the wall, which no
    // approach reaches without crossing the guide curve, is left out.
    const std::string result = read_file(wz.tmp_file("outil.res"));
    EXPECT_EQ(result.substr(0, result.find("\r\n")), "      3.50         0         0     0");
    const std::vector<std::vector<Move>> passes = passes_of(kvxtest::toolpath_moves(result));
    ASSERT_EQ(passes.size(), 2u);
    const Polyline taken[] = {INNER_PASS, outer_pass()};
    double chord[2] = {};
    for (std::size_t p = 0; p < 2; ++p) {
        SCOPED_TRACE(testing::Message() << "pass " << p + 1);
        const std::vector<Move>& pass = passes[p];
        std::vector<Pt> cut;
        std::size_t first_cut = pass.size();
        for (std::size_t k = 0; k < pass.size(); ++k) {
            const Move& m = pass[k];
            const Pt at_m{m.x, m.y};
            if (m.code == -1003) {
                first_cut = std::min(first_cut, k);
                cut.push_back(at_m);
                EXPECT_NEAR(to_polylines(at_m, {taken[p]}), 0.0, 2e-3) << m.x << " " << m.y;
                EXPECT_EQ(m.z, PASS_Z);
            }
            // Neither the cut nor the lead arcs come nearer to the guide
            // curve than RLIM - 0.02 (less the rounding of the file).
            if (m.code != -1001) {
                EXPECT_GE(to_polylines(at_m, g), RLIM - 0.02 - 2e-3) << k << ": " << m.x << " " << m.y;
            }
        }
        // A closed pass is cut once around: every point of the old pass.
        for (const Pt& v : taken[p]) EXPECT_NEAR(to_polylines(v, {cut}), 0.0, 2e-3) << v.x << " " << v.y;
        ASSERT_GT(first_cut, 1u);
        ASSERT_LT(first_cut, pass.size());
        // The lead-in arc: from above its free end down to the start of
        // cutting F, a quarter circle whose chord is its radius times sqrt 2.
        const Move& free_end = pass.front();
        const Move& f = pass[first_cut - 1];
        EXPECT_EQ(f.code, -1002);
        chord[p] = std::hypot(free_end.x - f.x, free_end.y - f.y);
    }
    // Inside the square the full radius would come within 2 of the guide:
    // the arc is smaller there, but an arc still; outside it keeps RENT.
    EXPECT_LT(chord[0], RENT * std::numbers::sqrt2 - 0.5);
    EXPECT_GT(chord[0], 0.5 * std::numbers::sqrt2);
    EXPECT_NEAR(chord[1], RENT * std::numbers::sqrt2, 2e-3);

    // The move codes the passes carry, back in the parameter file.
    const std::string par_text = read_file(wz.tmp_file("outil.par"));
    for (const char* line : {"   -1003.00000   :  23\r\n", "   -1002.00000   :  24\r\n", "   -1001.00000   :  25\r\n"})
        EXPECT_NE(par_text.find(line), std::string::npos) << line;
}

TEST_F(GuideChain, KvxcurStoppingKeepsKvxcrvFromRunning) {
    // Operation 720 with a chord tolerance of 0: kvxcur writes the guide
    // curve, finds no scan step for the band and stops with its guard file
    // left in place.
    par.values[9] = 0.0f;
    par.values[28] = 720.0f;
    write_file(wz.tmp_file("outil.par"), par.bytes());
    const std::string before = read_file(wz.tmp_file("outil.par"));

    const std::vector<kvxtest::ChainStep> steps = kvxtest::run_chain({"kvxcur", "kvxcrv"}, wz);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_TRUE(kvxtest::exited(steps[0].result, 0));
    EXPECT_NE(steps[0].result.out.find("no scan step"), std::string::npos) << steps[0].result.out;

    // kvxcrv names kvxcur and stops before touching anything.
    EXPECT_TRUE(kvxtest::exited(steps[1].result, 0));
    EXPECT_EQ(steps[1].result.out.find(" A previous error has been detected. Previous program was:\n"), 0u)
        << steps[1].result.out;
    EXPECT_NE(steps[1].result.out.find("KVXCUR"), std::string::npos) << steps[1].result.out;
    EXPECT_EQ(kvxtest::WorkZone::list(wz.tmp),
              (std::vector<std::string>{"curve.ori", "erreur.tmp", "kvxerror.prg", "outil.par"}));
    EXPECT_EQ(kvxtest::WorkZone::list(wz.zone),
              (std::vector<std::string>{"outil1.cur", "outil1.mul", "outil1.per", "outil1.res"}));
    // The guard file still names kvxcur, and the error report holds its
    // message alone.
    EXPECT_NE(read_file(wz.tmp_file("erreur.tmp")).find("KVXCUR"), std::string::npos);
    const std::string report = read_file(wz.tmp_file("kvxerror.prg"));
    EXPECT_NE(report.find("no scan step"), std::string::npos) << report;
    EXPECT_EQ(report.find("kvxcrv"), std::string::npos) << report;
    EXPECT_EQ(read_file(wz.tmp_file("outil.par")), before);
}

}  // namespace
