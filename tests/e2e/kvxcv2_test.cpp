// End-to-end tests of kvxcv2: linked guide paths, entry points, guide
// curves and contour passes in; the final toolpath $TMP/outil.res, the
// listing $TMP/journal.tmp and the messages out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kvxtest.hpp"

namespace {

namespace fs = std::filesystem;
using kvxtest::read_file;
using kvxtest::write_file;

constexpr float SEP = 99999.0f;
constexpr int CUT = -1003, LEAD = -1002, RAPID = -1001;

struct P2 {
    float x, y;
};
struct Rec {
    float x, y, z;
    int code;
};

// Points every `step` along a polyline, both ends included.
std::vector<P2> densify(const std::vector<P2>& corners, float step) {
    std::vector<P2> out;
    for (std::size_t i = 0; i + 1 < corners.size(); ++i) {
        const P2 a = corners[i], b = corners[i + 1];
        const int n = static_cast<int>(std::max(std::fabs(b.x - a.x), std::fabs(b.y - a.y)) / step);
        for (int k = 0; k < n; ++k)
            out.push_back({a.x + (b.x - a.x) * static_cast<float>(k) / static_cast<float>(n),
                           a.y + (b.y - a.y) * static_cast<float>(k) / static_cast<float>(n)});
    }
    out.push_back(corners.back());
    return out;
}

std::string toolpath_lines(const std::vector<std::vector<P2>>& pieces) {
    std::string s = kvxtest::toolpath_line(SEP, SEP, SEP, 0);
    for (const auto& piece : pieces) {
        for (P2 p : piece) s += kvxtest::toolpath_line(p.x, p.y, 0.0f, 0);
        s += kvxtest::toolpath_line(SEP, SEP, SEP, 0);
    }
    return s;
}

std::string guide_file(const std::vector<std::vector<P2>>& paths) {
    std::vector<std::string> recs{kvxtest::reals({SEP, SEP, SEP})};
    for (const auto& path : paths) {
        for (P2 p : path) recs.push_back(kvxtest::reals({p.x, p.y, 0.0f}));
        recs.push_back(kvxtest::reals({SEP, SEP, SEP}));
    }
    return kvxtest::segmented(recs);
}

// Contour passes as kvxcv1 leaves them: a rapid-coded record on the first
// point, the points cut, and a closing rapid-coded record (an open pass) or
// the first point cut once more (a closed pass).
std::string pass_file(float r, const std::vector<std::vector<P2>>& passes) {
    std::string s = kvxtest::list_line({r});
    s = s.substr(0, s.size() - 2) + kvxtest::integer_line({0, 0, 0});
    for (const auto& pass : passes) {
        const bool closed = pass.front().x == pass.back().x && pass.front().y == pass.back().y;
        s += kvxtest::toolpath_line(pass.front().x, pass.front().y, 0.0f, RAPID);
        for (P2 p : pass) s += kvxtest::toolpath_line(p.x, p.y, 0.0f, CUT);
        if (closed)
            s += kvxtest::toolpath_line(pass.front().x, pass.front().y, 0.0f, CUT);
        else
            s += kvxtest::toolpath_line(pass.back().x, pass.back().y, 0.0f, RAPID);
    }
    return s;
}

std::vector<Rec> records(const std::string& text, std::string* header = nullptr) {
    std::vector<Rec> out;
    std::istringstream in(text);
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        if (first) {
            if (header) *header = line;
            first = false;
            continue;
        }
        Rec r{};
        if (std::sscanf(line.c_str(), "%f %f %f %d", &r.x, &r.y, &r.z, &r.code) == 4) out.push_back(r);
    }
    return out;
}

// The codes with repeats collapsed.
std::vector<int> code_runs(const std::vector<Rec>& recs) {
    std::vector<int> runs;
    for (const Rec& r : recs)
        if (runs.empty() || runs.back() != r.code) runs.push_back(r.code);
    return runs;
}

float dist(float ax, float ay, float bx, float by) { return std::hypot(ax - bx, ay - by); }

const std::vector<P2> SQUARE{{0, 0}, {20, 0}, {20, 20}, {0, 20}, {0, 0}};
const std::vector<P2> AROUND{{-2, -2}, {22, -2}, {22, 22}, {-2, 22}, {-2, -2}};

class Cv2 : public ::testing::Test {
public:
    kvxtest::WorkZone wz;
    std::map<std::int32_t, float> par{{1, 1.0f},      {2, 5.0f},      {3, 2.0f},      {18, 10.0f},  {20, 2.0f},
                                      {23, -1003.0f}, {24, -1002.0f}, {25, -1001.0f}, {28, 740.0f}, {36, 3.0f}};
    std::vector<std::vector<P2>> guide{SQUARE};
    std::vector<std::vector<P2>> guide_only;  // paths of essai.dat alone
    std::vector<std::vector<P2>> passes{densify(AROUND, 1.0f)};
    std::string entries = kvxtest::integer_line({1000, 1, 0}) + kvxtest::list_line({-5.0f, 10.0f, 3.0f});

    void SetUp() override {
        const fs::path txt = wz.root.path() / "txt";
        std::string textg;
        for (int k = 1; k <= 139; ++k)
            textg += k == 66 ? "Entry points\n" : k == 139 ? "Contours with lead arcs\n" : "line\n";
        write_file(txt / "textg.uk", textg);
        wz.env["TXTPATH"] = txt.string();
        wz.env["KVXLANG"] = "uk";
        wz.env["KVXUNITS"] = "mm";
        write_file(wz.zone_file("outil5.zma"), kvxtest::list_line({5.0f}));
    }

    // Writes the inputs on an empty $TMP; a step may then remove or replace
    // one.
    void write_inputs() {
        for (const std::string& name : kvxtest::WorkZone::list(wz.tmp)) fs::remove_all(wz.tmp_file(name));
        kvxtest::ParameterFile f;
        f.count = 100;
        f.values = par;
        write_file(wz.tmp_file("outil.par"), f.bytes());
        write_file(wz.tmp_file("iso1.dat"), toolpath_lines(guide));
        std::vector<std::vector<P2>> dense;
        for (const auto& g : guide) dense.push_back(densify(g, 0.5f));
        for (const auto& g : guide_only) dense.push_back(g);
        write_file(wz.tmp_file("essai.dat"), guide_file(dense));
        write_file(wz.tmp_file("outil.poi"), entries);
        write_file(wz.tmp_file("kvxcon.sup"), pass_file(2.0f, passes));
    }
    kvxtest::RunResult run() { return kvxtest::run_program(kvxtest::program_path("kvxcv2"), wz.env, wz.root.path()); }
    bool has(std::string_view name) const { return fs::exists(wz.tmp_file(name)); }
    std::string tmp(std::string_view name) const { return read_file(wz.tmp_file(name)); }
    std::vector<P2> guide_points() const {
        std::vector<P2> pts;
        for (const auto& g : guide)
            for (P2 p : densify(g, 0.5f)) pts.push_back(p);
        for (const auto& g : guide_only)
            for (P2 p : g) pts.push_back(p);
        return pts;
    }
};

TEST_F(Cv2, ClosedPassAroundASquareWithLeadArcs) {
    write_inputs();
    const kvxtest::RunResult r = run();
    ASSERT_TRUE(kvxtest::exited(r, 0));
    EXPECT_NE(r.out.find(" Contours with lead arcs ..."), std::string::npos) << r.out;
    EXPECT_FALSE(has("erreur.tmp"));
    EXPECT_FALSE(has("outil.poi"));  // read, then deleted

    std::string header;
    const std::string res = tmp("outil.res");
    const std::vector<Rec> recs = records(res, &header);
    EXPECT_EQ(header, "      2.00         0         0     0\r");
    // The plunge point is the centre of the lead-in: 3 from the pass point
    // (-2, 10) toward the entry point, at Zr = 10 + 5, then the approach.
    EXPECT_EQ(res.substr(res.find('\n') + 1, 3 * 38), kvxtest::toolpath_line(-4.999f, 10.003f, 15.0f, RAPID) +
                                                          kvxtest::toolpath_line(-4.999f, 10.003f, 2.0f, RAPID) +
                                                          kvxtest::toolpath_line(-4.999f, 10.003f, 0.0f, LEAD));
    EXPECT_EQ(code_runs(recs), (std::vector<int>{RAPID, LEAD, CUT, LEAD, RAPID}));

    // Cut upward from P around the whole pass and back to P.
    std::vector<Rec> cuts;
    for (const Rec& c : recs)
        if (c.code == CUT) cuts.push_back(c);
    ASSERT_FALSE(cuts.empty());
    EXPECT_FLOAT_EQ(cuts.front().x, -2.0f);
    EXPECT_FLOAT_EQ(cuts.front().y, 10.0f);
    EXPECT_FLOAT_EQ(cuts[1].y, 11.0f);
    EXPECT_FLOAT_EQ(cuts.back().x, -2.0f);
    EXPECT_FLOAT_EQ(cuts.back().y, 10.0f);
    // Every pass point once and P twice: the closed pass repeats its first
    // point, which is so cut twice in a row.
    EXPECT_EQ(cuts.size(), passes[0].size() + 2);
    EXPECT_FLOAT_EQ(recs.back().z, 15.0f);

    EXPECT_EQ(tmp("journal.tmp"), kvxtest::crlf("Entry points\n" + std::string(12, ' ') + "\n       X         Y    \n" +
                                                std::string(22, ' ') + "\n     -5.00     10.00   \n"));
}

// Arc properties on a closed and on an open pass: every arc point at one
// radius from its centre (the plunge point or the last lead-out point), a
// quarter turn at most, the lead-in ending on the first cut point and the
// lead-out starting on the last one, clear of the guide points.
TEST_F(Cv2, LeadArcsAreQuarterCirclesTangentAndClearOfTheGuide) {
    struct Case {
        const char* what;
        std::vector<std::vector<P2>> guide, passes;
        std::string entries;
    };
    const std::vector<Case> cases = {
        {"closed pass", {SQUARE}, {densify(AROUND, 1.0f)}, entries},
        {"open pass",
         {{{0, 0}, {20, 0}}},
         {densify({{0, -2}, {20, -2}}, 1.0f)},
         kvxtest::integer_line({1000, 1, 0}) + kvxtest::list_line({10.0f, -5.0f, 3.0f})},
        {"open pass, other sense",
         {{{0, 0}, {20, 0}}},
         {densify({{0, -2}, {20, -2}}, 1.0f)},
         kvxtest::integer_line({1000, -1, 0}) + kvxtest::list_line({10.0f, -5.0f, 3.0f})},
    };
    for (const Case& c : cases) {
        guide = c.guide;
        passes = c.passes;
        entries = c.entries;
        write_inputs();
        ASSERT_TRUE(kvxtest::exited(run(), 0)) << c.what;
        const std::vector<Rec> recs = records(tmp("outil.res"));
        ASSERT_EQ(code_runs(recs), (std::vector<int>{RAPID, LEAD, CUT, LEAD, RAPID})) << c.what;
        std::size_t first_cut = 0, last_cut = 0;
        for (std::size_t i = 0; i < recs.size(); ++i)
            if (recs[i].code == CUT) {
                if (first_cut == 0) first_cut = i;
                last_cut = i;
            }
        // Lead-in: records 2 .. first_cut-1 (the plunge at record 2), the
        // arc from record 3 on, the last lead move on the first cut point.
        const Rec o = recs[2], p = recs[first_cut];
        std::vector<Rec> in(recs.begin() + 3, recs.begin() + static_cast<long>(first_cut) - 1);
        EXPECT_FLOAT_EQ(recs[first_cut - 1].x, p.x) << c.what;
        EXPECT_FLOAT_EQ(recs[first_cut - 1].y, p.y) << c.what;
        const float radius = dist(o.x, o.y, p.x, p.y);
        EXPECT_NEAR(radius, 3.0f, 0.01f) << c.what;
        // Lead-out: from the last cut point to the centre, then the retract.
        const Rec l = recs[last_cut], oc = recs[recs.size() - 2];
        std::vector<Rec> out(recs.begin() + static_cast<long>(last_cut) + 1, recs.end() - 2);
        EXPECT_NEAR(dist(oc.x, oc.y, l.x, l.y), 3.0f, 0.01f) << c.what;
        for (const auto* arc : {&in, &out}) {
            const Rec centre = arc == &in ? o : oc;
            ASSERT_GE(arc->size(), 7u) << c.what;
            double first = 0, last = 0;
            for (std::size_t i = 0; i < arc->size(); ++i) {
                const Rec& a = (*arc)[i];
                EXPECT_NEAR(dist(a.x, a.y, centre.x, centre.y), 3.0f, 0.01f) << c.what;
                const double t = std::atan2(a.y - centre.y, a.x - centre.x);
                if (i == 0) first = t;
                last = t;
            }
            double span = std::fabs(last - first);
            if (span > M_PI) span = 2 * M_PI - span;
            EXPECT_LE(span * 180.0 / M_PI, 90.5) << c.what;
        }
        // Clear of the guide by R - 0.05, but for the points next to the pass.
        const std::size_t keep_in = std::max<std::size_t>(in.size() / 5, 2);
        for (P2 q : guide_points()) {
            for (std::size_t i = 0; i + keep_in < in.size(); ++i)
                EXPECT_GE(dist(in[i].x, in[i].y, q.x, q.y), 2.0f - 0.05f) << c.what;
            for (std::size_t i = std::max<std::size_t>(out.size() / 5, 3) - 1; i < out.size(); ++i)
                EXPECT_GE(dist(out[i].x, out[i].y, q.x, q.y), 2.0f - 0.05f) << c.what;
        }
        // Each pass point cut once (P of a closed pass twice).
        const std::size_t cuts = last_cut - first_cut + 1;
        const bool closed = c.passes[0].front().x == c.passes[0].back().x;
        EXPECT_EQ(cuts, c.passes[0].size() + (closed ? 2 : 0)) << c.what;
    }
}

// The lead-in centre of a closed pass, P + (F - P) x f x r / (d + 0.001),
// computed in the order it reads: for these entries grouping f x r / (d +
// 0.001) first rounds the plunge point's x to the neighbouring thousandth.
TEST_F(Cv2, TheLeadInCentreOfAClosedPassRoundsAsItsFormulaReads) {
    struct Case {
        float ex, ey;
        std::string plunge;
    };
    const std::vector<Case> cases = {
        {-5.04587984f, 9.72389984f, kvxtest::toolpath_line(-4.987f, 10.003f, 15.0f, RAPID)},
        {-5.09657001f, 10.3091002f, kvxtest::toolpath_line(-4.984f, 10.003f, 15.0f, RAPID)},
    };
    for (const Case& c : cases) {
        entries = kvxtest::integer_line({1000, 1, 0}) + kvxtest::list_line({c.ex, c.ey, 3.0f});
        write_inputs();
        ASSERT_TRUE(kvxtest::exited(run(), 0)) << c.ex;
        const std::string res = tmp("outil.res");
        EXPECT_EQ(res.substr(res.find('\n') + 1, 38), c.plunge) << c.ex;
    }
}

TEST_F(Cv2, AShrunkLeadInBecomesTheStraightMoveFromItsCentre) {
    // A small closed guide ring below the entry point stands in the arc's
    // way; halving the radius clears it, and the straight move from the
    // first centre to the pass is free.
    guide.push_back({{-6, 6}, {-4, 6}, {-4, 5}, {-6, 5}, {-6, 6}});
    write_inputs();
    ASSERT_TRUE(kvxtest::exited(run(), 0));
    const std::vector<Rec> recs = records(tmp("outil.res"));
    ASSERT_GE(recs.size(), 6u);
    EXPECT_FLOAT_EQ(recs[2].x, -4.999f);
    EXPECT_EQ(recs[2].code, LEAD);
    for (int i : {3, 4}) {
        EXPECT_FLOAT_EQ(recs[static_cast<std::size_t>(i)].x, -2.0f);
        EXPECT_FLOAT_EQ(recs[static_cast<std::size_t>(i)].y, 10.0f);
        EXPECT_EQ(recs[static_cast<std::size_t>(i)].code, LEAD);
    }
    EXPECT_EQ(recs[5].code, CUT);
}

// The records at the start and the end of the toolpath for lead radii of 0
// and below 0.5, a pass of two points and an entry point on its pass.
TEST_F(Cv2, PlungesShortPassesAndDegenerateCentres) {
    struct Case {
        const char* what;
        std::vector<std::vector<P2>> passes;
        std::string entries;
        std::vector<Rec> head, tail;
        std::string listing;
    };
    const auto poi = [](float x, float y, float r) {
        return kvxtest::integer_line({1000, 1, 0}) + kvxtest::list_line({x, y, r});
    };
    const std::vector<Case> cases = {
        {"radius 0: no arc, no lead-out, the pass point listed short",
         {densify(AROUND, 1.0f)},
         poi(-5, 10, 0),
         {{-2, 10, 15, RAPID}, {-2, 10, 2, RAPID}, {-2, 10, 0, LEAD}, {-2, 10, 0, CUT}},
         {{-2, 10, 0, CUT}, {-2, 10, 15, RAPID}},
         "     -2.00     10.00\n"},
        {"radius below 0.5: a plunge and a retract at the pass point",
         {densify(AROUND, 1.0f)},
         poi(-5, 10, 0.3f),
         {{-2, 10, 15, RAPID}, {-2, 10, 2, RAPID}, {-2, 10, 0, LEAD}, {-2, 10, 0, LEAD}, {-2, 10, 0, CUT}},
         {{-2, 10, 0, CUT}, {-2, 10, 0, LEAD}, {-2, 10, 15, RAPID}},
         "     -2.00     10.00   \n"},
        // The nearest point is the pass's last: two points back clamps to its
        // first; the centres stand beside each end, on the entry's side.
        {"a pass of two points",
         {{{-2, 5}, {-2, 15}}},
         poi(-5, 12, 3),
         {{-5, 5, 15, RAPID}, {-5, 5, 2, RAPID}, {-5, 5, 0, LEAD}},
         {{-5, 15, 0, LEAD}, {-5, 15, 15, RAPID}},
         "     -5.00      5.00   \n"},
        {"an entry point on its pass: every lead point on it",
         {densify(AROUND, 1.0f)},
         poi(-2, 10, 3),
         {{-2, 10, 15, RAPID}, {-2, 10, 2, RAPID}, {-2, 10, 0, LEAD}, {-2, 10, 0, LEAD}, {-2, 10, 0, LEAD}},
         {{-2, 10, 0, LEAD}, {-2, 10, 15, RAPID}},
         "     -2.00     10.00   \n"},
    };
    for (const Case& c : cases) {
        passes = c.passes;
        entries = c.entries;
        write_inputs();
        ASSERT_TRUE(kvxtest::exited(run(), 0)) << c.what;
        std::vector<Rec> recs = records(tmp("outil.res"));
        ASSERT_GE(recs.size(), c.head.size() + c.tail.size()) << c.what;
        auto same = [&](const Rec& got, const Rec& want, std::size_t i) {
            EXPECT_NEAR(got.x, want.x, 0.01f) << c.what << " record " << i;
            EXPECT_NEAR(got.y, want.y, 0.01f) << c.what << " record " << i;
            EXPECT_FLOAT_EQ(got.z, want.z) << c.what << " record " << i;
            EXPECT_EQ(got.code, want.code) << c.what << " record " << i;
        };
        for (std::size_t i = 0; i < c.head.size(); ++i) same(recs[i], c.head[i], i);
        for (std::size_t i = 0; i < c.tail.size(); ++i)
            same(recs[recs.size() - c.tail.size() + i], c.tail[i], recs.size() - c.tail.size() + i);
        const std::string journal = tmp("journal.tmp");
        EXPECT_EQ(journal.substr(journal.find("Y    \r\n") + 31), kvxtest::crlf(c.listing)) << c.what;
    }
}

TEST_F(Cv2, EntriesSampledFromAnotherToolsToolpath) {
    // Codes 750 to 759: the entries are every step-th cutting record of tool
    // 7's toolpath (100 records: every 20th), the arcs are written without
    // clearance tests, nothing is listed, and a lead code equal to the cut
    // code becomes the cut code less 20.
    par[28] = 750.0f;
    par[35] = 7.0f;
    par[24] = -1003.0f;
    write_inputs();
    std::string ori = "      2.00         0         0     0\r\n";
    const std::vector<P2> around = densify(AROUND, 1.0f);
    for (std::size_t k = 0; k < 100; ++k) ori += kvxtest::toolpath_line(around[k].x, around[k].y, 0.0f, CUT);
    write_file(wz.zone_file("outil7.ori"), ori);
    ASSERT_TRUE(kvxtest::exited(run(), 0));
    EXPECT_EQ(tmp("outil.per").substr(0, 8), kvxtest::integer_line({5, 1, 0}));
    EXPECT_EQ(tmp("journal.tmp"), "");
    const std::vector<Rec> recs = records(tmp("outil.res"));
    EXPECT_EQ(code_runs(recs), (std::vector<int>{RAPID, CUT - 20, CUT, CUT - 20, RAPID}));
    EXPECT_FLOAT_EQ(recs.front().z, 15.0f);
    EXPECT_FLOAT_EQ(recs.back().z, 15.0f);
}

TEST_F(Cv2, AShrunkLeadInWhoseStraightMoveIsBlockedIsMarked) {
    // A guide point inside the lead-in's quarter, between the pass point
    // (-2, 10) and the first centre (-5, 10) and 1.5 off their segment: the
    // arc shrinks below 0.1 and the straight move is blocked, so the tool
    // plunges at the pass point and the listing marks it.
    guide_only = {{{-3.5f, 8.5f}}};
    write_inputs();
    ASSERT_TRUE(kvxtest::exited(run(), 0));
    const std::vector<Rec> recs = records(tmp("outil.res"));
    ASSERT_GE(recs.size(), 5u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(recs[i].x, -2.0f) << i;
        EXPECT_FLOAT_EQ(recs[i].y, 10.0f) << i;
    }
    EXPECT_EQ(code_runs(recs), (std::vector<int>{RAPID, LEAD, CUT, LEAD, RAPID}));
    const std::string journal = tmp("journal.tmp");
    EXPECT_EQ(journal.substr(journal.size() - 25), "     -2.00     10.00  *\r\n");
}

// Which entries are written: the plunge points of the toolpath.
TEST_F(Cv2, EntriesTakenAndSkipped) {
    struct Case {
        const char* what;
        std::string entries;
        std::vector<std::vector<P2>> guide_only;
        std::vector<P2> plunges;
        bool shifted = false;  // the guide square (2, 2)-(22, 22) and its pass from (0, 0)
    };
    const auto poi = [](std::initializer_list<P2> pts) {
        std::string s = kvxtest::integer_line({1000, 1, 0});
        for (P2 p : pts) s += kvxtest::list_line({p.x, p.y, 3.0f});
        return s;
    };
    const std::vector<Case> cases = {
        // Exactly 0.05 from the pass point (0, 12) of a square pass around
        // the guide square (2, 2)-(22, 22): the pass is taken out.
        {"at 0.05 from its pass", poi({{-0.05f, 12}}), {}, {}, true},
        // Both nearest to the one pass. outil.per lists the given entries
        // last first, so (10, 26) comes first and takes the pass.
        {"two entries, one pass", poi({{-5, 10}, {10, 26}}), {}, {{10, 25}}},
        // 6 from the pass: far from every guide point, it is written...
        {"far from the pass", poi({{-8, 10}}), {}, {{-5, 10}}},
        // ... but within the radius of a guide point it is dropped for its
        // distance alone (its nearest guide point lies between neither x
        // nor y of it and its pass point).
        {"far from the pass, near a guide point", poi({{-8, 10}}), {{{-8, 11}}}, {}},
    };
    for (const Case& c : cases) {
        entries = c.entries;
        guide_only = c.guide_only;
        guide = {SQUARE};
        passes = {densify(AROUND, 1.0f)};
        if (c.shifted) {
            guide = {{{2, 2}, {22, 2}, {22, 22}, {2, 22}, {2, 2}}};
            passes = {densify({{0, 0}, {24, 0}, {24, 24}, {0, 24}, {0, 0}}, 1.0f)};
        }
        write_inputs();
        ASSERT_TRUE(kvxtest::exited(run(), 0)) << c.what;
        const std::vector<Rec> recs = records(tmp("outil.res"));
        std::vector<P2> plunges;
        for (std::size_t i = 0; i + 1 < recs.size(); ++i)
            if (recs[i].code == RAPID && recs[i + 1].code == RAPID && recs[i].z > recs[i + 1].z)
                plunges.push_back({recs[i].x, recs[i].y});
        ASSERT_EQ(plunges.size(), c.plunges.size()) << c.what;
        for (std::size_t k = 0; k < plunges.size(); ++k) {
            EXPECT_NEAR(plunges[k].x, c.plunges[k].x, 0.01f) << c.what;
            EXPECT_NEAR(plunges[k].y, c.plunges[k].y, 0.01f) << c.what;
        }
        if (c.plunges.empty()) {
            EXPECT_TRUE(recs.empty()) << c.what;
        }
    }
}

// Entry points that kvxcv0 left but that give no entry: an empty list, or
// one whose only point snaps to the end of an open guide path. The run ends
// normally with a toolpath of its header alone; only a missing list (no
// lead-in point given at all) stops with "no entry point for toolpath".
TEST_F(Cv2, AGivenListWithoutUsableEntriesGivesTheHeaderAlone) {
    struct Case {
        const char* what;
        std::function<void(Cv2&)> change;
    };
    const std::vector<Case> cases = {
        {"an empty list", [](Cv2& t) { t.entries = kvxtest::integer_line({1000, 1, 0}); }},
        {"an entry beside the end of an open path",
         [](Cv2& t) {
             t.guide = {{{0, 0}, {20, 0}}};
             t.passes = {densify({{-2, -2}, {22, -2}, {22, 2}, {-2, 2}, {-2, -2}}, 1.0f)};
             t.entries = kvxtest::integer_line({1000, 1, 0}) + kvxtest::list_line({25.0f, 0.0f, 3.0f});
         }},
    };
    for (const Case& c : cases) {
        c.change(*this);
        write_inputs();
        const kvxtest::RunResult r = run();
        ASSERT_TRUE(kvxtest::exited(r, 0)) << c.what;
        EXPECT_EQ(r.out.find("no entry point for toolpath"), std::string::npos) << c.what << "\n" << r.out;
        EXPECT_FALSE(has("erreur.tmp")) << c.what;
        std::string header;
        const std::vector<Rec> recs = records(tmp("outil.res"), &header);
        EXPECT_EQ(header, "      2.00         0         0     0\r") << c.what;
        EXPECT_TRUE(recs.empty()) << c.what;
    }
}

// Runs that stop with a message: on the console and in kvxerror.prg, exit
// status 0, the run guard left for the front end.
TEST_F(Cv2, StopsWithTheirMessages) {
    struct Case {
        const char* what;
        std::function<void(Cv2&)> change;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"no entry point given", [](Cv2& t) { fs::remove(t.wz.tmp_file("outil.poi")); }, "no entry point for toolpath"},
        {"no parameter file", [](Cv2& t) { fs::remove(t.wz.tmp_file("outil.par")); }, "rdata(1)=0 in kvxcv2"},
        {"no guide paths", [](Cv2& t) { fs::remove(t.wz.tmp_file("iso1.dat")); }, "no data point in kvxcv2"},
        {"no guide curves for the arcs", [](Cv2& t) { fs::remove(t.wz.tmp_file("essai.dat")); },
         "no data base found in kvxcv2"},
        {"no contour passes", [](Cv2& t) { fs::remove(t.wz.tmp_file("kvxcon.sup")); }, "no point for toolpath"},
        {"no entry file for the snapping: no contour passes around a marked contour",
         [](Cv2& t) {
             // The entry lies inside the square: its contour is marked and
             // the passes are looked for, so outil.per waits for them.
             t.entries = kvxtest::integer_line({1000, 1, 0}) + kvxtest::list_line({10.0f, 10.0f, 3.0f});
             t.write_inputs();
             fs::remove(t.wz.tmp_file("kvxcon.sup"));
         },
         "outil.per not found"},
        {"no Z max",
         [](Cv2& t) {
             fs::remove(t.wz.zone_file("outil5.zma"));
             fs::remove(t.wz.zone_file("outil5.inf"));
         },
         " Error number   11 : FILE OUTIL.ZMA NOT FIND"},
        {"another tool's toolpath missing",
         [](Cv2& t) {
             t.par[28] = 750.0f;
             t.par[35] = 7.0f;
             t.write_inputs();
         },
         "bad version of menu for kvxcv2"},
    };
    for (const Case& c : cases) {
        write_inputs();
        c.change(*this);
        const kvxtest::RunResult r = run();
        EXPECT_TRUE(kvxtest::exited(r, 0)) << c.what;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.what << "\n" << r.out;
        EXPECT_TRUE(has("erreur.tmp")) << c.what;
        ASSERT_TRUE(has("kvxerror.prg")) << c.what;
        EXPECT_NE(tmp("kvxerror.prg").find(c.message), std::string::npos) << c.what;
        EXPECT_FALSE(has("outil.res")) << c.what;
        par[28] = 740.0f;
        par.erase(35);
        entries = kvxtest::integer_line({1000, 1, 0}) + kvxtest::list_line({-5.0f, 10.0f, 3.0f});
        write_file(wz.zone_file("outil5.zma"), kvxtest::list_line({5.0f}));
    }
}

TEST_F(Cv2, ASmallToolKeepsTheGuidePathsAndTakesTheGivenEntries) {
    // Radius below 0.2 with code 725: no simplification and no contours;
    // outil.per comes from elsewhere and iso1.dat is left as it is.
    par[3] = 0.1f;
    par[28] = 725.0f;
    write_inputs();
    fs::remove(wz.tmp_file("outil.poi"));
    write_file(wz.tmp_file("outil.per"), kvxtest::integer_line({1, 1, 0}) + kvxtest::list_line({-5.0f, 10.0f, 3.0f}));
    const std::string iso = tmp("iso1.dat");
    ASSERT_TRUE(kvxtest::exited(run(), 0));
    EXPECT_EQ(tmp("iso1.dat"), iso);
    EXPECT_EQ(code_runs(records(tmp("outil.res"))), (std::vector<int>{RAPID, LEAD, CUT, LEAD, RAPID}));
}

}  // namespace
