// The chaining phase on hand-made envelope files: the points kept inside
// the limit (the tool's limit file or its view window), the points beyond
// those held in memory going through kvxcon.tmp without changing a record,
// the zone size limit and a missing envelope file.
#include "programs/kvxcv1/chaining.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "kvxtest.hpp"
#include "platform/process.hpp"

namespace {

namespace fs = std::filesystem;

// One envelope point as the tests describe it; zone is the two-digit code that numzone gives,
// column then row.
struct EnvPoint {
    float x, y;
    std::int32_t zone;
};

// Lays out cont.res: a first record with the number of curves, then one record per point with
// three reals (z fixed at 2) and two integers, the zone and a constant 1.
std::string envelope_file(const std::vector<EnvPoint>& pts, std::int32_t curves) {
    std::vector<std::string> recs{kvxtest::integers({curves})};
    for (const EnvPoint& p : pts) recs.push_back(kvxtest::reals({p.x, p.y, 2.0f}) + kvxtest::integers({p.zone, 1}));
    return kvxtest::segmented(recs);
}

// Two rings about the origin, points 0.2 apart, the left halves in zone 11
// and the right halves in zone 21.
std::vector<EnvPoint> rings() {
    // The truncated counts are 314 points for radius 10 and 157 for radius 5, 471 together. A
    // point with x exactly 0 falls in zone 21.
    std::vector<EnvPoint> pts;
    for (float r : {10.0f, 5.0f}) {
        const int n = static_cast<int>(2.0f * 3.14159f * r / 0.2f);
        for (int i = 0; i < n; ++i) {
            const float a = 2.0f * 3.14159f * static_cast<float>(i) / static_cast<float>(n);
            const float x = r * std::cos(a), y = r * std::sin(a);
            pts.push_back({x, y, x < 0.0f ? 11 : 21});
        }
    }
    return pts;
}

// A work zone ready for link1. The constructor writes the environment and the parameters; a test
// then adds cont.res and, where it needs one, the limit file or the axis file, and calls run last.
struct Chaining {
    kvxtest::WorkZone wz;
    kvxtest::RunResult result;

    // limit_file goes into parameter 40: with 1 the limit comes from outil1.bin, with 0 from the
    // view window in outil1.mul. Parameter 3 is the 0.995 by which that window is widened,
    // together with the 0.5 passed to run.
    explicit Chaining(float limit_file) {
        wz.env["TXTPATH"] = kvxtest::data_path("kvxcv1/txt").string();
        wz.env["KVXLANG"] = "fr";
        kvxtest::ParameterFile par;
        par.count = 100;
        par.values = {{1, 1.0f}, {2, 1.0f}, {3, 0.995f}, {40, limit_file}};
        kvxtest::write_file(wz.tmp_file("outil.par"), par.bytes());
    }
    // Writes the rectangle as a closed outline of five points, the first repeated at the end.
    void limit(float x1, float y1, float x2, float y2) {
        std::vector<std::string> recs;
        for (auto [x, y] : {std::pair{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}, {x1, y1}})
            recs.push_back(kvxtest::reals({x, y, 0.0f}));
        kvxtest::write_file(wz.zone_file("outil1.bin"), kvxtest::segmented(recs));
    }
    // The library form and the memory size are set inside the child, before link1, because they
    // are state of that process. The default of 200000 exceeds the point count of the tests here,
    // so without a second argument the points stay in memory.
    void run(float s, std::size_t memory = 200000) {
        result = kvxtest::run_child(
            [=] {
                plat::set_library_form(plat::LibraryForm::Older);
                cv1::set_memory_points(memory);
                cv1::link1(s);
            },
            kvxtest::with_env(wz.env));
    }
    // The text "(none)" tells a file that was not written from one that was written empty; several
    // checks depend on that difference.
    std::string tmp(const char* name) const {
        return fs::exists(wz.tmp_file(name)) ? kvxtest::read_file(wz.tmp_file(name)) : "(none)";
    }
};

TEST(Cv1Chaining, PointsBeyondThoseHeldInMemoryChainTheSame) {
    Chaining held(1.0f), spilled(1.0f);
    for (Chaining* c : {&held, &spilled}) {
        c->limit(-20, -20, 20, 20);
        kvxtest::write_file(c->wz.tmp_file("cont.res"), envelope_file(rings(), 2));
    }
    held.run(0.2f);
    // Of the 471 points 100 fit in memory, so the other 371 have to take the way through
    // kvxcon.tmp.
    spilled.run(0.2f, 100);
    EXPECT_EQ(held.result.status, kvxtest::BODY_RETURNED) << held.result.out;
    EXPECT_EQ(spilled.result.status, kvxtest::BODY_RETURNED) << spilled.result.out;
    EXPECT_EQ(held.tmp("total.poi"), " " + std::to_string(rings().size()) + "\r\n");
    // Without this check the comparisons below would also hold if both runs had chained nothing.
    EXPECT_NE(held.tmp("kvxcon.tab"), "");
    for (const char* f : {"kvxcon.res", "kvxcon.tab", "total.poi"}) EXPECT_EQ(spilled.tmp(f), held.tmp(f)) << f;
    EXPECT_EQ(spilled.result.out, held.result.out);
    for (const Chaining* c : {&held, &spilled}) {
        // The spill file must be gone at the end of both runs, the one that needed it included.
        EXPECT_EQ(c->tmp("kvxcon.tmp"), "(none)");
        EXPECT_EQ(c->tmp("journal"), "");
    }
}

TEST(Cv1Chaining, PointsKeptInsideTheLimit) {
    // A grid of points 0.5 apart over -5..5, in zone 11.
    std::vector<EnvPoint> grid;
    // The shift of 0.01 keeps the points off the limits, so the counts do not hang on rounding at
    // an edge. In x the grown window is -3.495 .. 3.495 and takes i = -7 .. 6, 14 columns; in y
    // -2.495 .. 2.495 takes j = -5 .. 4, 10 rows: 140 points. The window of 0 takes 6 x 6 = 36,
    // the limit file 7 x 7 = 49.
    for (int i = -10; i <= 10; ++i)
        for (int j = -10; j <= 10; ++j)
            grid.push_back({static_cast<float>(i) * 0.5f + 0.01f, static_cast<float>(j) * 0.5f + 0.01f, 11});
    struct Case {
        const char* what;
        float limit_file;
        const char* mul;  // the tool's axis file, with its view window
        bool bin;
        std::string total;
    } cases[] = {
        // The window -2..2 x -1..1 grown by 0.995 + 0.5.
        {"the view window grown by the tool", 0.0f, "-2 2\r\n-1 1\r\n", false, " 140\r\n"},
        {"no axis file: a window of 0 grown by the tool", 0.0f, nullptr, false, " 36\r\n"},
        {"the limit file", 1.0f, nullptr, true, " 49\r\n"},
    };
    for (const Case& c : cases) {
        Chaining ch(c.limit_file);
        if (c.mul) kvxtest::write_file(ch.wz.zone_file("outil1.mul"), std::string(9, '\n') + c.mul);
        if (c.bin) ch.limit(-1.2f, -1.7f, 2.3f, 1.8f);
        kvxtest::write_file(ch.wz.tmp_file("cont.res"), envelope_file(grid, 1));
        ch.run(0.5f);
        EXPECT_EQ(ch.tmp("total.poi"), c.total) << c.what << "\n" << ch.result.out;
    }
}

// Two ways to keep no point: no outil1.bin, or a rectangle 50 .. 60 that the rings, at most 10
// from the origin, do not reach. Both end the program with status 0 and the same text, on the
// output and in kvxerror.prg.
TEST(Cv1Chaining, LimitFileMissingOrNothingInside) {
    for (bool bin : {false, true}) {
        Chaining ch(1.0f);
        if (bin) ch.limit(50, 50, 60, 60);
        kvxtest::write_file(ch.wz.tmp_file("cont.res"), envelope_file(rings(), 2));
        ch.run(0.2f);
        EXPECT_TRUE(kvxtest::exited(ch.result, 0));
        EXPECT_EQ(ch.result.out, "no point to link\nStop - Program terminated.\n");
        EXPECT_EQ(ch.tmp("kvxerror.prg"), " no point to link\r\n");
    }
}

TEST(Cv1Chaining, AZoneHoldsAtMost20000Points) {
    for (int n : {20000, 20001}) {
        Chaining ch(1.0f);
        // The line of points runs to x = 5000 at most, so the limit drops none of them and the
        // zone receives exactly n points.
        ch.limit(-10, -10, 10000, 10);
        std::vector<EnvPoint> line;
        for (int i = 0; i < n; ++i) line.push_back({static_cast<float>(i) * 0.25f, 0.0f, 11});
        // Another zone, which comes after and is never reached.
        line.push_back({1.0f, 1.0f, 12});
        kvxtest::write_file(ch.wz.tmp_file("cont.res"), envelope_file(line, 1));
        ch.run(0.25f);
        const std::string stop = "n>20000 in link 1\nStop - Program terminated.\n";
        if (n > 20000) {
            EXPECT_TRUE(kvxtest::exited(ch.result, 0));
            ASSERT_GE(ch.result.out.size(), stop.size());
            // Compares just the tail, so output printed before the stop does not matter to the
            // test.
            EXPECT_EQ(ch.result.out.substr(ch.result.out.size() - stop.size()), stop);
        } else {
            EXPECT_EQ(ch.result.status, kvxtest::BODY_RETURNED) << ch.result.out;
            // One forward half over the whole line, closed on the point before
            // its last; the lone point of zone 12 seeds nothing.
            EXPECT_EQ(ch.tmp("kvxcon.tab"), " 3 20003 11\r\n");
        }
    }
}

// Unlike an absent limit file, an absent cont.res does not stop the program: link1 returns, leaves
// kvxcon.tab, kvxcon.res and journal empty, and writes no total.poi.
TEST(Cv1Chaining, MissingEnvelopeFileChainsNothing) {
    Chaining ch(1.0f);
    ch.limit(-20, -20, 20, 20);
    ch.run(0.2f);
    EXPECT_EQ(ch.result.status, kvxtest::BODY_RETURNED);
    EXPECT_EQ(ch.result.out, "");
    EXPECT_EQ(ch.tmp("kvxcon.tab"), "");
    EXPECT_EQ(ch.tmp("journal"), "");
    EXPECT_EQ(ch.tmp("kvxcon.res"), "");
    EXPECT_EQ(ch.tmp("total.poi"), "(none)");
    EXPECT_EQ(ch.tmp("kvxcon.tmp"), "(none)");
}

}  // namespace
