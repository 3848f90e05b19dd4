// Curve discretisation: point counts of the curve kinds, the joints of
// polylines and of consecutive curves, the scale, the full list, the NURBS
// option, and the stops (in child processes).
#include "partmodel/discretise.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "compute/markers.hpp"
#include "kvxtest.hpp"
#include "partmodel/blockstore.hpp"
#include "partmodel/entity.hpp"
#include "partmodel/evaluation.hpp"
#include "platform/os.hpp"
#include "platform/process.hpp"
#include "platform/record.hpp"
#include "services/environ.hpp"
#include "services/hooks.hpp"

namespace {

namespace fs = std::filesystem;
namespace rec = plat::rec;
using kvxtest::run_child;
using pm::Point;

const char* const FATAL_END = "Program terminated.\nStop - Program terminated.\n";

// A work zone whose variables are this process's environment, with CFGPATH
// on a directory of its own and the part model's state fresh.
class Discretise : public ::testing::Test {
protected:
    void SetUp() override {
        plat::set_library_form(plat::LibraryForm::Current);
        cfg = wz.home / "cfg";
        fs::create_directories(cfg);
        for (const char* v : {"KVXCONF", "KVXTMP"}) plat::unset_env(v);
        for (const auto& [k, v] : wz.env) plat::set_env(k.c_str(), v.c_str());
        plat::set_env("CFGPATH", cfg.c_str());
        svc::environ_reset_for_tests();
        pm::pilini();
        pm::entity_reset_for_tests();
        pm::discretise_reset_for_tests();
        pm::evaluation_reset_for_tests();
    }
    void TearDown() override {
        plat::unset_env("CFGPATH");
        svc::environ_reset_for_tests();
    }

    static std::string data(const std::string& name) { return kvxtest::data_path("partmodel/" + name).string(); }
    std::string text_file(const std::string& text, const std::string& name = "curve.cur") {
        fs::path p = wz.tmp / name;
        kvxtest::write_file(p, text);
        return p.string();
    }

    struct Run {
        std::vector<Point> pts;
        std::int32_t rc = -1;
    };
    static Run run(const std::string& file, float scale = 1.0f, float tol = 0.005f, std::int32_t maxpts = 200000) {
        Run r;
        r.pts.assign(static_cast<std::size_t>(maxpts), Point{-1, -1, -1});
        std::int32_t n = -1;
        pm::trtcrv(scale, file, maxpts, r.pts, n, tol, r.rc);
        r.pts.resize(static_cast<std::size_t>(n));
        return r;
    }

    // The output arrays after kvxini31 over every entity of the file, with
    // the surface argument and flag given (headers through li15), from
    // empty arrays.
    static std::vector<Point> entities(const std::string& file, std::int32_t surface, std::int32_t flag = 0) {
        rec::OpenSpec spec;
        spec.status = rec::OpenStatus::Old;
        EXPECT_EQ(rec::open(pm::CURVE_UNIT, file, spec), rec::Result::Ok);
        pm::clear_entity_points();
        for (;;) {
            std::int32_t count1 = 0, count2 = 0, type = 0, end = 0;
            float value = 0;
            pm::li15(count1, count2, type, value, end);
            if (end == 1) break;
            pm::kvxini31(count1, type, surface, flag);
        }
        rec::close(pm::CURVE_UNIT);
        const std::span<const Point> out = pm::entity_points();
        return {out.begin(), out.end()};
    }

    kvxtest::WorkZone wz;
    fs::path cfg;
};

bool is_marker(const Point& p) { return p[0] == 100000.0f && p[1] == 100000.0f && p[2] == 100000.0f; }

std::size_t markers(const std::vector<Point>& pts) {
    std::size_t n = 0;
    for (const Point& p : pts) n += cmp::is_z_marker(p[2]) ? 1 : 0;
    return n;
}

float distance(const Point& a, const Point& b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

TEST_F(Discretise, OneCurvePointCounts) {
    struct Case {
        const char* file;
        float scale;
        std::size_t points;  // before the marker
        Point first, last;
    } cases[] = {
        {"segment110.cur", 1.0f, 7, {0, 0, 0}, {110, 0, 0}},
        // The chord check runs on the scaled curve: 220 long, 13 points, given
        // back in file units.
        {"segment110.cur", 2.0f, 13, {0, 0, 0}, {110, 0, 0}},
        // A scale record of 2 doubles the curves after it.
        {"scaled.cur", 1.0f, 13, {0, 0, 0}, {220, 0, 0}},
        {"arc_quarter.cur", 1.0f, 26, {10, 0, 0}, {0, 10, 0}},
        {"bezier_line.cur", 1.0f, 22, {0, 0, 0}, {400, 0, 0}},
        {"nurbs_quarter.cur", 1.0f, 26, {10, 0, 0}, {0, 10, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Run r = run(data(c.file), c.scale);
        EXPECT_EQ(r.rc, pm::TRTCRV_DONE);
        ASSERT_EQ(r.pts.size(), c.points + 1);
        EXPECT_TRUE(is_marker(r.pts.back()));
        EXPECT_EQ(markers(r.pts), 1u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(r.pts.front()[i], c.first[i], 1e-4);
            EXPECT_NEAR(r.pts[c.points - 1][i], c.last[i], 1e-4);
        }
    }
}

TEST_F(Discretise, SegmentPointsAreEvenlySpaced) {
    for (float scale : {1.0f, 2.0f}) {
        Run r = run(data("segment110.cur"), scale);
        const std::size_t n = r.pts.size() - 1;
        for (std::size_t i = 0; i < n; ++i) {
            EXPECT_NEAR(r.pts[i][0], 110.0f * static_cast<float>(i) / static_cast<float>(n - 1), 1e-4) << i;
            EXPECT_EQ(r.pts[i][1], 0.0f);
        }
    }
}

TEST_F(Discretise, CirclesStayWithinTheChordTolerance) {
    // The arc and the rational quarter circle: every point on the circle of
    // radius 10, every chord's middle within the tolerance of it (the
    // rational parameter runs faster in the middle, where its equal steps
    // give chords a tenth longer).
    struct Case {
        const char* file;
        float sag;
    } cases[] = {{"arc_quarter.cur", 0.005f}, {"nurbs_quarter.cur", 0.0055f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Run r = run(data(c.file));
        for (std::size_t i = 0; i + 2 < r.pts.size(); ++i) {
            const Point& a = r.pts[i];
            const Point& b = r.pts[i + 1];
            EXPECT_NEAR(std::hypot(a[0], a[1]), 10.0f, 1e-4);
            const float mid = std::hypot(0.5f * (a[0] + b[0]), 0.5f * (a[1] + b[1]));
            EXPECT_LE(10.0f - mid, c.sag);
        }
    }
    // A circle arc of radius 10 gives more points than a straight piece of
    // the same length (15.7: two points).
    const float length = 15.70796f;
    Run line = run(text_file("2 1 22 0\n0 0 0\n" + std::to_string(length) + " 0 0\n"));
    EXPECT_EQ(line.pts.size(), 3u);
}

TEST_F(Discretise, PolylineJoints) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<Point> want;
    } cases[] = {
        {"inner vertices once", "3 1 22 0\n0 0 0\n50 0 0\n50 50 0\n",
         {{0, 0, 0}, {50.0f / 3, 0, 0}, {100.0f / 3, 0, 0}, {50, 0, 0},
          {50, 50.0f / 3, 0}, {50, 100.0f / 3, 0}, {50, 50, 0}, pm::Point{1e5f, 1e5f, 1e5f}}},
        {"a later short segment is dropped, its start restored",
         kvxtest::read_file(data("short_joint.cur")),
         {{0, 0, 0}, {10, 0, 0}, {10.0015f, 0.0015f, 0}, {10.0015f, 10, 0}, pm::Point{1e5f, 1e5f, 1e5f}}},
        {"a short first segment is kept", "3 1 22 0\n0 0 0\n0.0015 0.0015 0\n0.0015 10 0\n",
         {{0, 0, 0}, {0.0015f, 0.0015f, 0}, {0.0015f, 10, 0}, pm::Point{1e5f, 1e5f, 1e5f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Run r = run(text_file(c.text));
        ASSERT_EQ(r.pts.size(), c.want.size());
        for (std::size_t i = 0; i < c.want.size(); ++i)
            for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(r.pts[i][k], c.want[i][k], 2e-4) << i;
    }
}

TEST_F(Discretise, ShortCurvesLeaveNothing) {
    // A Bezier, a power basis and an arc shorter than 0.003: no point, no
    // marker; the curve after them comes out alone.
    Run r = run(text_file("2 1 6 0\n0 0 0\n0.002 0 0\n"
                          "2 1 4 0\n5 5 5\n0.001 0 0\n"
                          "1 1 14 0\n0 1\n0.001\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n0 0 0\n"
                          "2 1 22 0\n0 0 0\n110 0 0\n"));
    EXPECT_EQ(r.rc, pm::TRTCRV_DONE);
    ASSERT_EQ(r.pts.size(), 8u);
    EXPECT_EQ(markers(r.pts), 1u);
    // The arc's blocks were freed.
    std::int32_t p = 0, nx = 0;
    pm::pilget(1, p, nx);
    EXPECT_EQ(nx, pm::RTAB_LAST);
}

TEST_F(Discretise, ConsecutiveCurvesAreJoined) {
    Run r = run(data("joined.cur"));
    EXPECT_EQ(r.rc, pm::TRTCRV_DONE);
    // 7 + marker + 7 + marker before the final compaction: the first marker
    // and the end of the first leg go.
    ASSERT_EQ(r.pts.size(), 14u);
    EXPECT_EQ(markers(r.pts), 1u);
    for (std::size_t i = 0; i + 2 < r.pts.size(); ++i) EXPECT_GT(distance(r.pts[i], r.pts[i + 1]), 1.0f) << i;
    EXPECT_EQ(r.pts[6], (Point{110, 0, 0}));
    // Lists of 10 points or fewer are left as they are.
    Run small = run(text_file("2 1 22 0\n0 0 0\n10 0 0\n2 1 22 0\n10 0 0\n20 0 0\n"));
    EXPECT_EQ(small.pts.size(), 6u);
    EXPECT_EQ(markers(small.pts), 2u);
}

TEST_F(Discretise, MissingFileAndFullList) {
    Run none = run((wz.tmp / "absent.cur").string());
    EXPECT_EQ(none.rc, pm::TRTCRV_NO_FILE);
    EXPECT_TRUE(none.pts.empty());

    // Capacity 30: compacted at 20 points, inside the third curve, and full.
    Run full = run(data("three_segments.cur"), 1.0f, 0.005f, 30);
    EXPECT_EQ(full.rc, pm::TRTCRV_FULL);
    ASSERT_EQ(full.pts.size(), 20u);
    EXPECT_EQ(markers(full.pts), 2u);
    EXPECT_TRUE(is_marker(full.pts[7]));
    EXPECT_TRUE(is_marker(full.pts[15]));
    for (std::size_t i = 16; i < 20; ++i) EXPECT_EQ(full.pts[i][1], 20.0f);

    // Capacity 40 holds the three curves; 10 or less holds nothing.
    Run all = run(data("three_segments.cur"), 1.0f, 0.005f, 40);
    EXPECT_EQ(all.rc, pm::TRTCRV_DONE);
    EXPECT_EQ(all.pts.size(), 24u);
    Run tiny = run(data("segment110.cur"), 1.0f, 0.005f, 10);
    EXPECT_EQ(tiny.rc, pm::TRTCRV_FULL);
    EXPECT_TRUE(tiny.pts.empty());
}

TEST_F(Discretise, OneEntityBeyondItsOutputArrays) {
    // 63 points in a zigzag of 10000-long legs: 500 points a leg, past the
    // 30000 one entity may give. The list holds the 30000 and says full.
    std::string text = "63 1 22 0\n";
    for (int k = 0; k < 63; ++k) text += std::to_string(k % 2 ? 10000 : 0) + " " + std::to_string(k) + " 0\n";
    text += "2 1 22 0\n0 0 0\n110 0 0\n";
    Run r = run(text_file(text));
    EXPECT_EQ(r.rc, pm::TRTCRV_FULL);
    EXPECT_EQ(r.pts.size(), static_cast<std::size_t>(pm::ENTITY_POINTS_MAX));
    EXPECT_EQ(markers(r.pts), 0u);
}

TEST_F(Discretise, CompactionNearTheCapacityGivesTheTextsList) {
    // 40 legs of 10, each starting where the last ended (every fifth starts
    // 0.0015 further on and is not joined); the text's loop, with a full
    // compaction each time the list nears the capacity, is the reference.
    std::string text;
    float x = 0.0f;
    for (int k = 0; k < 40; ++k) {
        if (k % 5 == 4) x += 0.0015f;
        text += "2 1 22 0\n" + std::to_string(x) + " 0 0\n" + std::to_string(x + 10.0f) + " 0 0\n";
        x += 10.0f;
    }
    const std::string file = text_file(text);
    for (std::int32_t maxpts : {25, 31, 37, 44, 60, 90, 200}) {
        SCOPED_TRACE(maxpts);
        pm::discretise_reset_for_tests();
        Run got = run(file, 1.0f, 0.005f, maxpts);

        std::vector<Point> want(static_cast<std::size_t>(maxpts));
        std::int32_t n = 0, rc = 0;
        rec::OpenSpec spec;
        spec.status = rec::OpenStatus::Old;
        ASSERT_EQ(rec::open(pm::CURVE_UNIT, file, spec), rec::Result::Ok);
        pm::setscl(1.0f);
        for (bool reading = true; reading;) {
            std::int32_t end = 0;
            pm::trtent(1.0f, end);
            if (end == 1) break;
            for (const Point& p : pm::entity_points()) {
                if (n >= maxpts - 10) {
                    pm::trtjoin(want, n);
                    if (n >= maxpts - 20) {
                        rc = 2;
                        reading = false;
                        break;
                    }
                }
                want[static_cast<std::size_t>(n++)] = p;
            }
        }
        if (n > 10) pm::trtjoin(want, n);
        rec::close(pm::CURVE_UNIT);
        want.resize(static_cast<std::size_t>(n));
        EXPECT_EQ(got.rc, rc);
        EXPECT_EQ(got.pts, want);
    }
}

const Point M = {1e5f, 1e5f, 1e5f};

void expect_points(const std::vector<Point>& got, const std::vector<Point>& want, float tol = 2e-4f) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(got[i][k], want[i][k], tol) << i;
}

TEST_F(Discretise, SurfaceModeStoresThePairs) {
    // The pairs are the curve points' first two coordinates, with z 0 and
    // without the scale factor; with the empty hooks the chord check sees
    // the same plane path, so the counts are the curve mode's.
    struct Case {
        const char* what;
        std::string file;
        std::int32_t flag;
        float factor;
    } cases[] = {
        {"a 3D polyline", text_file("2 1 22 0\n0 0 7\n110 0 -3\n"), 0, 1},
        {"the arc", data("arc_quarter.cur"), 0, 1},
        {"the rational quarter circle", data("nurbs_quarter.cur"), 0, 1},
        {"flag 1: the adjustment hook leaves the pair", data("arc_quarter.cur"), 1, 1},
        {"the scale factor is not applied", data("arc_quarter.cur"), 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pm::setscl(1);
        std::vector<Point> want = entities(c.file, 0);
        for (Point& p : want)
            if (!cmp::is_z_marker(p[2])) p[2] = 0;
        pm::setscl(c.factor);
        const std::vector<Point> got = entities(c.file, 1, c.flag);
        // The NURBS range is scaled outside the curve mode (0..1 to 0..100),
        // which moves its backed-off end knot.
        expect_points(got, want, 1e-5f);
        EXPECT_EQ(markers(got), 1u);
    }
    EXPECT_EQ(entities(data("arc_quarter.cur"), 1).size(), 27u);
    // The next curve mode works as before: the scale factor applies again.
    pm::setscl(2);
    const std::vector<Point> curve = entities(data("segment110.cur"), 0);
    EXPECT_EQ(curve.size(), 14u);
    EXPECT_EQ(curve[12], (Point{220, 0, 0}));
}

TEST_F(Discretise, SurfaceCountRaisesTheSampleCount) {
    // The arc as a path of (u, v): with the surface's scale on v, srfcnt
    // sees an ellipse rescaled to the arc's length (15.70). Scale 1: the
    // circle, fewer than the chord check's 26. Scale 2: its sharpest
    // radius 3.3, step 0.36, 44 points. Scale 0.1: a flat ellipse whose tip
    // has a radius below 0.3, the step is the minimum 0.2: int(15.70 / 0.2)
    // + 1 = 79 points.
    struct Case {
        float scale;
        std::size_t points;
    } cases[] = {{1, 26}, {2, 44}, {0.1f, 79}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        pm::SurfaceParameters sp;
        sp.scale = c.scale;
        pm::set_surface_parameters(sp);
        const std::vector<Point> got = entities(data("arc_quarter.cur"), 1);
        ASSERT_EQ(got.size(), c.points + 1);
        for (std::size_t i = 0; i < c.points; ++i) EXPECT_NEAR(std::hypot(got[i][0], got[i][1]), 10.0f, 1e-4) << i;
        EXPECT_EQ(got.back(), M);
    }
}

TEST_F(Discretise, SurfacePathsThatMeetBecomeOne) {
    struct Case {
        const char* what;
        std::string text;
        std::int32_t surface;
        std::vector<Point> want;
    } cases[] = {
        {"two polylines", "2 1 22 0\n0 0 0\n1 0 0\n2 1 22 0\n1 0 0\n1 1 0\n", 1, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, M}},
        {"within 0.00001",
         "2 1 22 0\n0 0 0\n1 0 0\n2 1 22 0\n1 0.000009 0\n1 1 0\n",
         1,
         {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, M}},
        {"0.00002 apart",
         "2 1 22 0\n0 0 0\n1 0 0\n2 1 22 0\n1 0.00002 0\n1 1 0\n",
         1,
         {{0, 0, 0}, {1, 0, 0}, M, {1, 0.00002f, 0}, {1, 1, 0}, M}},
        // Only the pair counts: the curves' z differ.
        {"a Bezier after a polyline",
         "2 1 22 0\n0 0 0\n1 0 5\n2 1 6 0\n1 0 -5\n2 0 0\n",
         1,
         {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, M}},
        {"a path of three",
         "2 1 22 0\n0 0 0\n1 0 0\n2 1 6 0\n1 0 0\n2 0 0\n2 1 22 0\n2 0 0\n2 1 0\n",
         1,
         {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, M}},
        {"the curve mode keeps its markers",
         "2 1 22 0\n0 0 0\n1 0 0\n2 1 22 0\n1 0 0\n1 1 0\n",
         0,
         {{0, 0, 0}, {1, 0, 0}, M, {1, 0, 0}, {1, 1, 0}, M}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_points(entities(text_file(c.text), c.surface), c.want, 1e-7f);
    }
}

TEST_F(Discretise, SurfaceModeStoresNoMoreOnceFull) {
    // The zigzag of 10000-long legs (500 points each) fills the arrays; the
    // segment after it is not stored, nor its marker.
    std::string text = "63 1 22 0\n";
    for (int k = 0; k < 63; ++k) text += std::to_string(k % 2 ? 10000 : 0) + " " + std::to_string(k) + " 0\n";
    const std::string segment = text_file("2 1 22 0\n0 0 0\n110 0 0\n", "segment.cur");
    const std::vector<Point> full = entities(text_file(text + "2 1 22 0\n0 0 0\n110 0 0\n"), 1);
    EXPECT_EQ(full.size(), static_cast<std::size_t>(pm::ENTITY_POINTS_MAX));
    EXPECT_EQ(markers(full), 0u);
    EXPECT_TRUE(pm::entity_points_full());
    // Cleared, they take points again.
    EXPECT_EQ(entities(segment, 1).size(), 8u);
    EXPECT_FALSE(pm::entity_points_full());
}

TEST_F(Discretise, NurbsOptionExchangesThePairs) {
    // The same segment as a polyline, a Bezier and a NURBS of degree 1: the
    // NURBS's poles are exchanged as they are read, the others' pairs after
    // evaluation.
    const std::string file = text_file(
        "2 1 22 0\n0 0 0\n1 2 0\n"
        "2 1 6 0\n0 0 0\n1 2 0\n"
        "2 1 9 0\n0 0 0 1\n1 2 0 1\n1\n0\n0 1\n0\n0\n0\n");
    const std::vector<Point> as_read = {{0, 0, 0}, {1, 2, 0}, M};
    const std::vector<Point> exchanged = {{0, 0, 0}, {2, 1, 0}, M};
    auto three = [](const std::vector<Point>& one) {
        std::vector<Point> v;
        for (int k = 0; k < 3; ++k) v.insert(v.end(), one.begin(), one.end());
        return v;
    };
    expect_points(entities(file, 1), three(as_read), 1e-6f);
    kvxtest::write_file(cfg / "nurbsopt.dat", "");
    pm::nrbopt();
    expect_points(entities(file, 1), three(exchanged), 1e-6f);
    // The curve mode never exchanges.
    expect_points(entities(file, 0), three(as_read), 1e-6f);
}

TEST(Trtjoin, MarkersBetweenCoincidingPoints) {
    const Point m = {1e5f, 1e5f, 1e5f};
    struct Case {
        const char* what;
        std::vector<Point> in, want;
    } cases[] = {
        {"joined", {{0, 0, 0}, {1, 0, 0}, m, {1.0009f, 0, 0}, {2, 0, 0}, m},
         {{0, 0, 0}, {1.0009f, 0, 0}, {2, 0, 0}, m}},
        {"apart in z", {{0, 0, 0}, {1, 0, 0}, m, {1, 0, 0.0011f}, {2, 0, 0}, m},
         {{0, 0, 0}, {1, 0, 0}, m, {1, 0, 0.0011f}, {2, 0, 0}, m}},
        {"a chain of joints", {{0, 0, 0}, m, {0, 0, 0}, m, {0, 0, 0}, {5, 5, 5}}, {{0, 0, 0}, {5, 5, 5}}},
        {"a last marker stays", {{0, 0, 0}, {1, 0, 0}, m}, {{0, 0, 0}, {1, 0, 0}, m}},
        // A marker below the marker value (z of 90000) is not joined.
        {"z of 90000", {{0, 0, 0}, {1, 0, 0}, {1e5f, 1e5f, 90000}, {1, 0, 0}, {2, 0, 0}},
         {{0, 0, 0}, {1, 0, 0}, {1e5f, 1e5f, 90000}, {1, 0, 0}, {2, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Point> pts = c.in;
        std::int32_t n = static_cast<std::int32_t>(pts.size());
        pm::trtjoin(pts, n);
        pts.resize(static_cast<std::size_t>(n));
        EXPECT_EQ(pts, c.want);
    }
}

TEST_F(Discretise, NurbsOptionIsReadAtTheFirstCallOnly) {
    // Knots 0..5 on 2..3: clamped without the option, the curve runs from
    // the first pole; as read, from the middle of the first two.
    const std::string file = text_file("3 1 9 0\n0 0 0 1\n10 0 0 1\n10 10 0 1\n2\n0\n2 3\n0\n6\n0\n1\n2\n3\n4\n5\n0\n");
    auto first_point = [&] { return run(file).pts.at(0); };
    EXPECT_EQ(first_point(), (Point{0, 0, 0}));
    pm::discretise_reset_for_tests();
    kvxtest::write_file(cfg / "nurbsopt.dat", "");
    EXPECT_EQ(first_point(), (Point{5, 0, 0}));
    fs::remove(cfg / "nurbsopt.dat");
    EXPECT_EQ(first_point(), (Point{5, 0, 0}));
    pm::discretise_reset_for_tests();
    EXPECT_EQ(first_point(), (Point{0, 0, 0}));
}

TEST_F(Discretise, ToleranceAndNameField) {
    EXPECT_EQ(pm::chord_tolerance(), 0.005f);
    // The name is left-justified in place; trtcrd samples at 0.001.
    std::string name = "   " + data("arc_quarter.cur") + "      ";
    std::vector<Point> pts(1000);
    std::int32_t n = 0, rc = -1;
    pm::trtcrd(1.0f, svc::field_of(name), 1000, pts, n, rc);
    EXPECT_EQ(rc, pm::TRTCRV_DONE);
    EXPECT_EQ(name.substr(0, data("arc_quarter.cur").size()), data("arc_quarter.cur"));
    EXPECT_EQ(pm::chord_tolerance(), 0.001f);
    EXPECT_GT(n, 27);
}

TEST_F(Discretise, Stops) {
    struct Case {
        const char* what;
        std::string text;
        float scale;
        std::string message;
    } cases[] = {
        {"composite", "1 1 15 0\n1 1 27 0\n0 1\n0 0 0\n1 0 0\n", 1.0f,
         "Fatal error in calpoc : \ntype de courbe 15 inconnu\n"},
        {"segment block", "1 1 27 0\n0 1\n0 0 0\n1 0 0\n", 1.0f, "type de courbe 27 inconnu\n"},
        {"type 0", "1 1 0 0\n", 1.0f, "type de courbe 0 inconnu\n"},
        {"scale 0", "2 1 22 0\n0 0 0\n1 0 0\n", 0.0f, "Fatal error in trtcrv : \nScale factor 0\n"},
        {"weights summing to 0", "2 1 9 0\n0 0 0 1\n1 0 0 -1\n1\n1\n0 1\n0\n0\n0\n", 1.0f,
         "Fatal error in nrbevl : \nSum of weights 0 at span 2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = text_file(c.text);
        kvxtest::RunResult r = run_child([&] { run(file, c.scale); });
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find(c.message + FATAL_END), std::string::npos) << r.out;
    }
}

} // namespace
