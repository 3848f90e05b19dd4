// End-to-end tests of kvxcv1: the densified curves $TMP/essai.dat and the
// box $TMP/cur.lim in, the envelope points $TMP/cont.res, the private files
// of the chaining and the contour passes $TMP/kvxcon.sup out; console lines,
// program messages and exit status checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "kvxtest.hpp"
#include "platform/record.hpp"

namespace {

namespace fs = std::filesystem;
namespace rec = plat::rec;
using kvxtest::read_file;
using kvxtest::write_file;

constexpr std::int32_t CUT = -1003, APPROACH = -1002, RAPID = -1001;

struct Pt {
    float x, y, z;
};
using Curve = std::vector<Pt>;

// ------------------------------------------------------------ input files

// essai.dat as kvxcv0 writes it: a separator first, then every group of
// points followed by a separator.
std::string curve_file(const std::vector<Curve>& groups) {
    std::vector<std::string> recs{kvxtest::reals({99999.0f, 99999.0f, 99999.0f})};
    for (const Curve& g : groups) {
        for (const Pt& p : g) recs.push_back(kvxtest::reals({p.x, p.y, p.z}));
        recs.push_back(kvxtest::reals({99999.0f, 99999.0f, 99999.0f}));
    }
    return kvxtest::segmented(recs);
}

// A path cut into groups of at most `size` points, consecutive groups
// sharing their joint point.
std::vector<Curve> grouped(const Curve& path, std::size_t size) {
    std::vector<Curve> out;
    for (std::size_t i = 0; i + 1 < path.size(); i += size - 1)
        out.emplace_back(path.begin() + static_cast<std::ptrdiff_t>(i),
                         path.begin() + static_cast<std::ptrdiff_t>(std::min(path.size(), i + size)));
    return out;
}

// The polyline through the corners, with points every `step` along it.
Curve densified(const std::vector<Pt>& corners, float step) {
    Curve out{corners.front()};
    for (std::size_t k = 1; k < corners.size(); ++k) {
        const Pt a = corners[k - 1], b = corners[k];
        const float len = std::hypot(b.x - a.x, b.y - a.y);
        const int n = std::max(1, static_cast<int>(std::ceil(len / step)));
        for (int i = 1; i <= n; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(n);
            out.push_back({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)});
        }
    }
    return out;
}

// ------------------------------------------------------------ output files

struct EnvelopePoint {
    float x, y, z;
    std::int32_t zone, curve;
};

struct Envelope {
    std::int32_t curves = -1;
    std::vector<EnvelopePoint> points;
};

Envelope read_envelope(const fs::path& p) {
    Envelope e;
    rec::OpenSpec spec;
    spec.status = rec::OpenStatus::Old;
    spec.form = rec::Form::Unformatted;
    constexpr std::int32_t unit = 40;
    if (rec::open(unit, p.string(), spec) != rec::Result::Ok) return e;
    if (rec::read_unf(unit, {e.curves}, rec::Branch::Return) == rec::Result::Ok) {
        EnvelopePoint q{};
        while (rec::read_unf(unit, {q.x, q.y, q.z, q.zone, q.curve}, rec::Branch::Return) == rec::Result::Ok)
            e.points.push_back(q);
    }
    rec::close(unit);
    return e;
}

struct SupLine {
    float x, y, z;
    std::int32_t code;
};

struct Passes {
    std::string header;
    std::vector<SupLine> lines;
    // Runs of cutting records, as kvxcv2 reads them.
    std::vector<std::vector<SupLine>> runs() const {
        std::vector<std::vector<SupLine>> out;
        bool in = false;
        for (const SupLine& l : lines) {
            if (l.code != CUT) {
                in = false;
                continue;
            }
            if (!in) out.emplace_back();
            in = true;
            out.back().push_back(l);
        }
        return out;
    }
};

Passes read_passes(const fs::path& p) {
    Passes ps;
    std::istringstream in(read_file(p));
    std::getline(in, ps.header);
    std::string line;
    while (std::getline(in, line)) {
        SupLine l{};
        if (std::sscanf(line.c_str(), "%f %f %f %d", &l.x, &l.y, &l.z, &l.code) == 4)
            ps.lines.push_back(l);
        else
            ADD_FAILURE() << "unreadable line of kvxcon.sup: " << line;
    }
    return ps;
}

double dist(double ax, double ay, double bx, double by) { return std::hypot(ax - bx, ay - by); }

// The least distance from (x, y) to the points of the curves.
double nearest(const std::vector<Curve>& curves, float x, float y) {
    double best = 1e30;
    for (const Curve& c : curves)
        for (const Pt& p : c) best = std::min(best, dist(x, y, p.x, p.y));
    return best;
}

// ------------------------------------------------------------- the runner

// A work zone for one run, with the tool's parameters.
struct Cv1Zone {
    kvxtest::WorkZone wz;
    kvxtest::ParameterFile par;

    Cv1Zone() {
        const fs::path cfg = wz.root.path() / "cfg";
        fs::create_directories(cfg);
        wz.env["CFGPATH"] = cfg.string();
        wz.env["TXTPATH"] = kvxtest::data_path("kvxcv1/txt").string();
        wz.env["KVXLANG"] = "fr";
        wz.env["KVXUNITS"] = "mm";
        par.count = 100;
        // Tool 1 of radius 0.995: an envelope radius of 1; scallop 0.01;
        // the limit from outil1.bin.
        par.values = {{1, 1.0f},      {2, 1.0f},      {3, 0.995f},    {9, 0.01f},   {18, 50.0f}, {20, 5.0f},
                      {23, -1003.0f}, {24, -1002.0f}, {25, -1001.0f}, {28, 720.0f}, {40, 1.0f}};
    }
    void write_parameters() { write_file(wz.tmp_file("outil.par"), par.bytes()); }
    void set_curves(const std::vector<Curve>& groups) { write_file(wz.tmp_file("essai.dat"), curve_file(groups)); }
    void set_box(float xmin, float xmax, float ymin, float ymax) {
        write_file(wz.tmp_file("cur.lim"), kvxtest::list_line({xmin, xmax, ymin, ymax}));
    }
    void set_limit(float x1, float y1, float x2, float y2) {
        write_file(wz.zone_file("outil1.bin"),
                   kvxtest::segmented_reals({{x1, y1, 0}, {x2, y1, 0}, {x2, y2, 0}, {x1, y2, 0}, {x1, y1, 0}}));
    }
    kvxtest::RunResult run() {
        return kvxtest::run_program(kvxtest::program_path("kvxcv1"), wz.env, wz.root.path(), {}, 300);
    }
    Envelope envelope() const { return read_envelope(wz.tmp_file("cont.res")); }
    Passes passes() const { return read_passes(wz.tmp_file("kvxcon.sup")); }
};

class Cv1 : public ::testing::Test, public Cv1Zone {};

// A straight curve of length 10 with points every 1.
std::vector<Curve> straight() {
    Curve c;
    for (int i = 0; i <= 10; ++i) c.push_back({static_cast<float>(i), 0.0f, 0.0f});
    return {c};
}

TEST_F(Cv1, StraightCurveGivesEightyEnvelopePointsAndTwoPasses) {
    write_parameters();
    set_curves(straight());
    set_box(0, 10, 0, 0);
    set_limit(-100, -100, 100, 100);
    const kvxtest::RunResult r = run();
    ASSERT_TRUE(kvxtest::exited(r, 0));

    const Envelope e = envelope();
    EXPECT_EQ(e.curves, 1);
    ASSERT_EQ(e.points.size(), 80u);
    for (std::size_t i = 0; i < e.points.size(); i += 2) {
        // Each scan line across the curve gives its upper point, then its lower.
        const EnvelopePoint &up = e.points[i], &low = e.points[i + 1];
        EXPECT_EQ(up.x, low.x) << i;
        EXPECT_GT(up.y, 0.0f) << i;
        EXPECT_LT(low.y, 0.0f) << i;
        for (const EnvelopePoint& p : {up, low}) {
            EXPECT_NEAR(nearest(straight(), p.x, p.y), 1.0, 1e-4) << i;
            EXPECT_EQ(p.z, 0.0f);
            EXPECT_EQ(p.zone, 11);
            EXPECT_EQ(p.curve, 1);
        }
        // The points found from the two end points of each free end are dropped.
        EXPECT_GT(up.x, 1.5f);
        EXPECT_LT(up.x, 9.5f);
    }

    // The chaining: one forward half along each side; the record before the
    // zone is never written.
    EXPECT_EQ(read_file(wz.tmp_file("total.poi")), " 80\r\n");
    EXPECT_EQ(read_file(wz.tmp_file("kvxcon.tab")), " 3 42 11\r\n 44 83 11\r\n");
    const std::string res = read_file(wz.tmp_file("kvxcon.res"));
    ASSERT_GE(res.size(), 3u * 16u);
    EXPECT_EQ(res.substr(0, 32), kvxtest::reals({1.0f}) + std::string(28, '\0'));
    EXPECT_EQ(res.substr(32, 16), kvxtest::reals({e.points[0].x, e.points[0].y, 0.0f}) + std::string(4, '\0'));
    EXPECT_TRUE(fs::exists(wz.tmp_file("journal")));
    EXPECT_EQ(read_file(wz.tmp_file("journal")), "");
    EXPECT_FALSE(fs::exists(wz.tmp_file("kvxcon.tmp")));
    EXPECT_FALSE(fs::exists(wz.tmp_file("erreur.tmp")));
    EXPECT_FALSE(fs::exists(wz.tmp_file("kvxerror.prg")));

    const Passes ps = passes();
    EXPECT_EQ(ps.header, " 0.995000005 0 0 0\r");
    const auto runs = ps.runs();
    ASSERT_EQ(runs.size(), 2u);
    std::size_t line = 0;
    for (const auto& run : runs) {
        // An open pass: a rapid move onto its first point and off its last.
        EXPECT_EQ(run.size(), 40u);
        ASSERT_LT(line + run.size() + 1, ps.lines.size());
        EXPECT_EQ(ps.lines[line].code, RAPID);
        EXPECT_EQ(ps.lines[line].x, run.front().x);
        EXPECT_EQ(ps.lines[line + run.size() + 1].code, RAPID);
        EXPECT_EQ(ps.lines[line + run.size() + 1].x, run.back().x);
        line += run.size() + 2;
    }
    EXPECT_EQ(line, ps.lines.size());

    const std::string start = " \n Calcul de l'enveloppe de l'outil\n \n\r 10-20-30-40-50-60-70-80-90-100%\n\n\r *\r";
    EXPECT_EQ(r.out.substr(0, start.size()), start);
    EXPECT_NE(r.out.find("\n \n Enchainement des contours, phase 1\n \n\r 10-20-30"), std::string::npos);
    EXPECT_NE(r.out.find("\n \n Enchainement des contours, phase 2\n \n\r 10-20-30"), std::string::npos);
    EXPECT_EQ(r.out.substr(r.out.size() - 37), "\r ******************************\r\n\n \n");
}

// The closed 10 x 10 square of a curve operation of code 720, as kvxcv0
// hands it on: points every 0.25, groups of 10 sharing their joints.
TEST_F(Cv1, SquareGivesAnOuterRoundedAndAnInnerClosedPass) {
    write_parameters();
    const Curve square = densified({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}}, 0.25f);
    set_curves(grouped(square, 10));
    set_box(0, 10, 0, 10);
    set_limit(-100, -100, 100, 100);
    ASSERT_TRUE(kvxtest::exited(run(), 0));

    // Distance from the boundary of the square, and whether inside it.
    auto from_square = [](double x, double y) {
        const double dx = std::max({0.0 - x, 0.0, x - 10.0}), dy = std::max({0.0 - y, 0.0, y - 10.0});
        if (dx > 0 || dy > 0) return std::hypot(dx, dy);
        return std::min({x, 10.0 - x, y, 10.0 - y});
    };
    auto inside = [](double x, double y) { return x > 0 && x < 10 && y > 0 && y < 10; };

    const Passes ps = passes();
    EXPECT_EQ(ps.header, " 0.995000005 0 0 0\r");
    const auto runs = ps.runs();
    ASSERT_EQ(runs.size(), 2u);
    int outer = 0, inner = 0;
    for (const auto& run : runs) {
        const bool in = inside(run.front().x, run.front().y);
        (in ? inner : outer)++;
        double xmin = 1e9, xmax = -1e9;
        for (const SupLine& l : run) {
            EXPECT_EQ(inside(l.x, l.y), in);
            EXPECT_NEAR(from_square(l.x, l.y), 1.0, 0.01) << l.x << " " << l.y;
            xmin = std::min<double>(xmin, l.x);
            xmax = std::max<double>(xmax, l.x);
        }
        // Around the corners outside, straight across them inside.
        EXPECT_NEAR(xmin, in ? 1.0 : -1.0, 0.01);
        EXPECT_NEAR(xmax, in ? 9.0 : 11.0, 0.01);
        // A closed pass ends on its first point, once more for every join
        // call of the ladder (2A, 4A, ... 10A, none joining anything), after
        // the chaining's own return onto it, if any.
        std::size_t copies = 0;
        for (std::size_t i = run.size(); i-- > 1 && run[i].x == run.front().x && run[i].y == run.front().y;) ++copies;
        EXPECT_GE(copies, 5u);
        EXPECT_LE(copies, 6u);
    }
    EXPECT_EQ(outer, 1);
    EXPECT_EQ(inner, 1);
    // Nothing but the two passes: each starts with a rapid move and ends on
    // a cutting record.
    ASSERT_FALSE(ps.lines.empty());
    EXPECT_EQ(ps.lines.front().code, RAPID);
    EXPECT_EQ(ps.lines.back().code, CUT);
    EXPECT_EQ(ps.lines.size(), runs[0].size() + runs[1].size() + 2);
}

// Random curve sets: every envelope point lies at distance R from its curve
// and no nearer to any curve; every pass point is an envelope point inside
// the limit.
TEST_F(Cv1, RandomCurveSetsKeepTheEnvelopeProperties) {
    std::mt19937 rng(2026);
    struct Case {
        int curves;
        float radius, step;
        bool three_d;
    } cases[] = {{3, 0.995f, 0.3f, false}, {6, 0.495f, 0.2f, true}, {4, 1.495f, 0.5f, true}, {8, 0.995f, 0.4f, false}};
    for (const Case& c : cases) {
        std::uniform_real_distribution<float> pos(0.0f, 20.0f), height(0.0f, 3.0f);
        std::vector<Curve> groups;
        std::vector<Curve> paths;
        float xmin = 1e9f, xmax = -1e9f, ymin = 1e9f, ymax = -1e9f;
        for (int k = 0; k < c.curves; ++k) {
            std::vector<Pt> corners;
            for (int j = 0; j < 3; ++j) corners.push_back({pos(rng), pos(rng), c.three_d ? height(rng) : 1.0f});
            paths.push_back(densified(corners, c.step));
            for (const Curve& g : grouped(paths.back(), 2 + rng() % 49)) groups.push_back(g);
            for (const Pt& p : paths.back()) {
                xmin = std::min(xmin, p.x);
                xmax = std::max(xmax, p.x);
                ymin = std::min(ymin, p.y);
                ymax = std::max(ymax, p.y);
            }
        }
        par.values[3] = c.radius;
        write_parameters();
        set_curves(groups);
        set_box(xmin, xmax, ymin, ymax);
        const float lx1 = xmin + 2, ly1 = ymin + 1, lx2 = xmax - 1, ly2 = ymax + 3;
        set_limit(lx1, ly1, lx2, ly2);
        fs::remove(wz.tmp_file("kvxcon.sup"));
        const kvxtest::RunResult r = run();
        ASSERT_TRUE(kvxtest::exited(r, 0));
        const float R = c.radius + 0.005f;
        const Envelope e = envelope();
        ASSERT_FALSE(e.points.empty());
        for (const EnvelopePoint& p : e.points) {
            ASSERT_GE(p.curve, 1);
            ASSERT_LE(static_cast<std::size_t>(p.curve), groups.size());
            EXPECT_NEAR(nearest({groups[static_cast<std::size_t>(p.curve - 1)]}, p.x, p.y), R, 1e-4);
            EXPECT_GE(nearest(groups, p.x, p.y), R - 1e-4);
        }
        const Passes ps = passes();
        ASSERT_FALSE(ps.lines.empty()) << r.out;
        for (const SupLine& l : ps.lines) {
            bool found = false;
            for (const EnvelopePoint& p : e.points)
                if (std::fabs(p.x - l.x) <= 6e-4f && std::fabs(p.y - l.y) <= 6e-4f && std::fabs(p.z - l.z) <= 6e-4f &&
                    p.x > lx1 - 2e-3f && p.x < lx2 + 2e-3f && p.y > ly1 - 2e-3f && p.y < ly2 + 2e-3f) {
                    found = true;
                    break;
                }
            EXPECT_TRUE(found) << l.x << " " << l.y << " " << l.z;
        }
    }
}

// Far from the origin every crossing of a line lies above the value the
// least lower crossing starts from (10000): the band of a curve still runs
// from there up to its greatest crossing, so it covers the end of a
// neighbouring curve whose crossings lie inside it.
TEST_F(Cv1, BandsFarOutStillCoverTheirNeighbours) {
    write_parameters();
    Curve a, b;
    for (int i = 0; i <= 6; ++i) {
        a.push_back({static_cast<float>(i) * 0.5f, 10005.0f, 0.0f});
        b.push_back({static_cast<float>(i) * 0.5f, 10005.5f, 0.0f});
    }
    set_curves({a, b});
    set_box(0, 3, 10005, 10005.5f);
    set_limit(-100, 9900, 100, 10100);
    ASSERT_TRUE(kvxtest::exited(run(), 0));
    const Envelope e = envelope();
    ASSERT_FALSE(e.points.empty());
    for (const EnvelopePoint& p : e.points) {
        // Within the rounding of REAL values near 10000.
        EXPECT_GE(nearest({a, b}, p.x, p.y), 1.0 - 2e-3) << p.x << " " << p.y << " curve " << p.curve;
        EXPECT_EQ(p.curve, 2);
    }
}

// kvxcv0's regrouping can leave 51 points in a group: all of them count.
TEST_F(Cv1, GroupsOfFiftyOnePointsAreHeldWhole) {
    write_parameters();
    Curve c;
    for (int i = 0; i <= 50; ++i) c.push_back({static_cast<float>(i), 0.0f, 0.0f});
    set_curves({c});
    set_box(0, 50, 0, 0);
    set_limit(-100, -100, 100, 100);
    ASSERT_TRUE(kvxtest::exited(run(), 0));
    const Envelope e = envelope();
    float reach = -1.0f;
    for (const EnvelopePoint& p : e.points) {
        reach = std::max(reach, p.x);
        EXPECT_GE(nearest({c}, p.x, p.y), 1.0 - 1e-4);
    }
    // Point 50 gives envelope points up to where point 51, the free end,
    // takes over: past 49.
    EXPECT_GT(reach, 49.0f);
    EXPECT_LT(reach, 49.6f);
}

// Heights along a sloping curve: every envelope point lies between the
// heights of the curve points near it.
TEST_F(Cv1, SlopingCurveGivesHeightsAlongItsSegments) {
    write_parameters();
    Curve c;
    for (int i = 0; i <= 20; ++i) c.push_back({static_cast<float>(i) * 0.5f, 0.0f, static_cast<float>(i) * 0.5f});
    set_curves({c});
    set_box(0, 10, 0, 0);
    set_limit(-100, -100, 100, 100);
    ASSERT_TRUE(kvxtest::exited(run(), 0));
    const Envelope e = envelope();
    ASSERT_FALSE(e.points.empty());
    for (const EnvelopePoint& p : e.points) EXPECT_NEAR(p.z, p.x, 0.6f) << p.x;
    EXPECT_TRUE(std::any_of(e.points.begin(), e.points.end(), [](const EnvelopePoint& p) { return p.z != 10.0f; }));
}

TEST_F(Cv1, ProgramMessagesStopWithTheGuardFileLeft) {
    struct Case {
        const char* message;
        std::function<void(Cv1Zone&)> set_up;
    };
    auto normal = [](Cv1Zone& t) {
        t.write_parameters();
        t.set_curves(straight());
        t.set_box(0, 10, 0, 0);
        t.set_limit(-100, -100, 100, 100);
    };
    const Case cases[] = {
        {"rdata(1)=0 in kvxcv1",
         [&](Cv1Zone& t) {
             normal(t);
             fs::remove(t.wz.tmp_file("outil.par"));
         }},
        {"essai.dat not found in kvxcv1",
         [&](Cv1Zone& t) {
             normal(t);
             fs::remove(t.wz.tmp_file("essai.dat"));
         }},
        {"cur.lim not found in kvxcv1",
         [&](Cv1Zone& t) {
             normal(t);
             fs::remove(t.wz.tmp_file("cur.lim"));
         }},
        {"ncourb = 0 in kvxcv1",
         [&](Cv1Zone& t) {
             normal(t);
             t.set_curves({{{1, 1, 0}}, {}, {{2, 2, 0}}});
         }},
        {"ncourb > 4000 in kvxcv1",
         [&](Cv1Zone& t) {
             normal(t);
             t.set_curves(std::vector<Curve>(4000, Curve{{0, 0, 0}, {0.1f, 0, 0}}));
         }},
        {"scallop height >= 2R in kvxcv1",
         [&](Cv1Zone& t) {
             t.par.values[9] = 2.0f;
             normal(t);
         }},
        {"scan range too large in kvxcv1",
         [&](Cv1Zone& t) {
             normal(t);
             t.set_box(-1e12f, 1e12f, 0, 0);
         }},
        {"no point to link",
         [&](Cv1Zone& t) {
             normal(t);
             t.set_limit(20, 20, 30, 30);
         }},
    };
    for (const Case& c : cases) {
        Cv1Zone t;
        c.set_up(t);
        const kvxtest::RunResult r = t.run();
        EXPECT_TRUE(kvxtest::exited(r, 0)) << c.message;
        const std::string tail = std::string(c.message) + "\nStop - Program terminated.\n";
        EXPECT_TRUE(r.out.size() >= tail.size() && r.out.substr(r.out.size() - tail.size()) == tail)
            << c.message << "\n"
            << r.out;
        EXPECT_TRUE(fs::exists(t.wz.tmp_file("erreur.tmp"))) << c.message;
        EXPECT_EQ(read_file(t.wz.tmp_file("kvxerror.prg")), " " + std::string(c.message) + "\r\n");
        EXPECT_FALSE(fs::exists(t.wz.tmp_file("kvxcon.sup"))) << c.message;
    }
}

// Four thousand curves can be held only when the file does not end the last
// one with a separator; 3999 always can.
TEST_F(Cv1, TheCurveCountLimitIsPassedOverBelow4000Curves) {
    write_parameters();
    std::vector<Curve> curves;
    for (int k = 0; k < 3999; ++k) {
        const float x = static_cast<float>(k) * 0.5f;
        curves.push_back({{x, 0, 0}, {x + 0.2f, 0, 0}});
    }
    set_curves(curves);
    set_box(0, 2000, 0, 0);
    set_limit(-100, -100, 100, 100);
    const kvxtest::RunResult r = run();
    EXPECT_TRUE(kvxtest::exited(r, 0));
    EXPECT_EQ(r.out.find("ncourb"), std::string::npos);
    EXPECT_EQ(envelope().curves, 3999);
}

}  // namespace
