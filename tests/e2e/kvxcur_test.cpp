// End-to-end tests of kvxcur: a tool's curve file (or the part database)
// and its axis system in, $TMP/curve.ori and the band files out; console,
// guard file, error report and exit status checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "../programs/kvxcur/title_texts.hpp"
#include "kvxtest.hpp"

namespace {

namespace fs = std::filesystem;
using kvxtest::read_file;
using kvxtest::write_file;

// Both marker values are whole numbers below 2^24, so a float holds them exactly and the tests can
// compare markers with ==.
constexpr float SEP = 99999.0f;
constexpr float END = 100000.0f;

using Rec = std::vector<float>;

// One entry per record, in file order. Marker records are kept like points, so a size taken from
// this list counts them too.
std::vector<Rec> reals_of_file(const fs::path& p) {
    std::vector<Rec> out;
    for (const std::string& r : kvxtest::records_of(read_file(p))) out.push_back(kvxtest::reals_in(r));
    return out;
}

// Distance of P to the closed square 0..10 x 0..10 (its boundary).
double to_square(double x, double y) {
    // Clamping gives the point of the filled square nearest to P and changes P only when it lies
    // outside: (-2, 5) goes to (0, 5), at distance 2.
    const double cx = std::clamp(x, 0.0, 10.0), cy = std::clamp(y, 0.0, 10.0);
    if (cx != x || cy != y) return std::hypot(x - cx, y - cy);
    // Inside, the nearest side counts: (2, 5) gives min(2, 8, 5, 5) = 2. Both edges of a band of
    // radius 2 thus measure 2, the outer one and the one round the hole.
    return std::min({x, 10.0 - x, y, 10.0 - y});
}

// Each test starts from a new work zone with the parameters of SetUp and no curve file. It places
// its inputs with curve() or mul(), alters par.values where needed, then calls run() and compares
// the console and the files left in $TMP.
class Kvxcur : public ::testing::Test {
protected:
    kvxtest::WorkZone wz;
    kvxtest::ParameterFile par;

    void SetUp() override {
        curtest::title_texts(wz);
        // Tool 1, radius 2, chord tolerance 0.01, operation 720.
        par.values = {{1, 1.0f}, {2, 1.0f}, {3, 2.0f}, {9, 0.01f}, {28, 720.0f}};
        // A default, so that a test's coordinates stay those of its curve file unless it calls
        // mul() itself.
        mul("axes/identity.mul");
    }
    // SetUp has already put an outil1.mul in the zone, so a test's own choice must be allowed to
    // overwrite it.
    void mul(std::string_view fixture) {
        fs::copy_file(kvxtest::data_path(fixture), wz.zone_file("outil1.mul"), fs::copy_options::overwrite_existing);
    }
    // Without an overwrite option copy_file throws when outil1.cur is already there, so call this
    // at most once in a test.
    void curve(std::string_view fixture) { fs::copy_file(kvxtest::data_path(fixture), wz.zone_file("outil1.cur")); }
    // outil.par is written afresh on every call, so a change to par.values takes effect at the
    // next run and not before.
    kvxtest::RunResult run() {
        write_file(wz.tmp_file("outil.par"), par.bytes());
        return kvxtest::run_program(kvxtest::program_path("kvxcur"), wz.env, wz.root.path());
    }
    // Tests compare the whole list with the names they expect, in alphabetical order, so a file
    // too many fails them as a missing one does.
    std::vector<std::string> tmp_files() const { return kvxtest::WorkZone::list(wz.tmp); }
};

// A blank list-directed line holds its leading blank.
const std::string TITLE = " \n GUIDE CURVE AND BAND ...\n";
// Closes the console of a run that reaches its normal end. The overflow stop prints its message
// and STOP straight after TITLE instead.
const std::string BLANK = " \n";
// A run that stops on a detected error still exits with status 0, so this text and the guard file
// are what tell it from a good run.
const std::string STOP = "Stop - Program terminated.\n";

TEST_F(Kvxcur, SquareGuideWithItsBand) {
    curve("kvxcur/square.cur");
    const kvxtest::RunResult r = run();
    ASSERT_TRUE(kvxtest::exited(r, 0));
    EXPECT_EQ(r.out, TITLE + BLANK);
    EXPECT_EQ(tmp_files(), (std::vector<std::string>{"curve.ori", "diff1.res", "diff2.res", "dmax.dat", "indice.dat",
                                                     "opt01", "outil.par"}));
    // The closed square keeps its repeated first point: one marker, five points and the end
    // marker, seven records in all.
    EXPECT_EQ(read_file(wz.tmp_file("curve.ori")),
              kvxtest::segmented_reals(
                  {{SEP, SEP, SEP}, {0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}, {END, END, END}}));
    // STEP = 2 sqrt(4 - 1.99^2) = 0.3995; DMAX = 0.01 with the 200 lines.
    EXPECT_EQ(read_file(wz.tmp_file("opt01")), " 0.399500012\r\n");
    // The nearest float to 0.01, written with nine digits. The comparison is of text, so the
    // layout of the number is checked along with its value.
    EXPECT_EQ(read_file(wz.tmp_file("dmax.dat")), " 9.99999978E-03 200\r\n");
    EXPECT_EQ(read_file(wz.tmp_file("indice.dat")), " 1\r\n");

    for (const char* name : {"diff1.res", "diff2.res"}) {
        const std::vector<std::string> recs = kvxtest::records_of(read_file(wz.tmp_file(name)));
        // The header and 50 segments of four records. Lines start at -2 + 0.02 = -1.98 and advance
        // by 0.3995, so 35 of them fall below 12; the 15 between 2.015 and 7.608 cross the hole
        // and give two segments each: 35 + 15 = 50. This must be an ASSERT, as the loop below
        // indexes by groups of four.
        ASSERT_EQ(recs.size(), 201u) << name;
        EXPECT_EQ(recs[0], kvxtest::reals({2.0f}) + kvxtest::integers({0, 0})) << name;
        // diff1.res holds lines of constant x and diff2.res lines of constant y; the other
        // coordinate runs along the segment.
        const bool x_lines = std::string(name) == "diff1.res";
        // Below any coordinate of the band, so the first segment passes the order checks.
        float last_line = -1e9f, last_end = -1e9f;
        // k is the opening marker of a group: 1, 5, ... 197, the last group ending at record 200.
        for (std::size_t k = 1; k + 3 < recs.size() + 1; k += 4) {
            const Rec a = kvxtest::reals_in(recs[k + 1]), b = kvxtest::reals_in(recs[k + 2]);
            EXPECT_EQ(kvxtest::reals_in(recs[k]), (Rec{SEP, SEP, SEP}));
            // Each segment has a marker of its own at both ends, so two markers stand between
            // neighbouring segments.
            EXPECT_EQ(kvxtest::reals_in(recs[k + 3]), (Rec{SEP, SEP, SEP}));
            EXPECT_EQ(a[2], 0.0f);
            EXPECT_EQ(b[2], 0.0f);
            const float line = x_lines ? a[0] : a[1];
            EXPECT_EQ(line, x_lines ? b[0] : b[1]);
            const float lo = x_lines ? a[1] : a[0], hi = x_lines ? b[1] : b[0];
            EXPECT_LT(lo, hi);
            // A line cut by the hole gives two segments with the same fixed coordinate. Near x = 5
            // they run from y = -2 to 2 and from 8 to 12, so the second must begin beyond the end
            // of the first: 2 < 8.
            if (line == last_line) {
                EXPECT_LT(last_end, lo);
            }
            EXPECT_LE(last_line, line);
            last_line = line;
            last_end = hi;
            // Segment ends lie on the edge of the band, at the tool radius from the guide, whether
            // outside the square, round a corner or inside.
            EXPECT_NEAR(to_square(a[0], a[1]), 2.0, 1e-3) << name << " record " << k + 1;
            EXPECT_NEAR(to_square(b[0], b[1]), 2.0, 1e-3) << name << " record " << k + 2;
        }
    }
}

// Only 710 exactly leaves the band out. 710.5 is there to show that the code is not cut to a whole
// number before it is compared.
TEST_F(Kvxcur, OperationCodeSeven10WritesTheGuideCurveOnly) {
    curve("kvxcur/square.cur");
    const std::pair<float, bool> cases[] = {{710.0f, false}, {710.5f, true}, {711.0f, true}};
    for (const auto& [code, band] : cases) {
        // Files of the case before would otherwise satisfy or spoil the list below. outil.par may
        // stay, since run() rewrites it.
        for (const std::string& f : tmp_files())
            if (f != "outil.par") fs::remove(wz.tmp_file(f));
        par.values[28] = code;
        const kvxtest::RunResult r = run();
        ASSERT_TRUE(kvxtest::exited(r, 0)) << code;
        EXPECT_EQ(r.out, TITLE + BLANK) << code;
        const std::vector<std::string> want =
            band ? std::vector<std::string>{"curve.ori",  "diff1.res", "diff2.res", "dmax.dat",
                                            "indice.dat", "opt01",     "outil.par"}
                 : std::vector<std::string>{"curve.ori", "outil.par"};
        EXPECT_EQ(tmp_files(), want) << code;
        EXPECT_EQ(reals_of_file(wz.tmp_file("curve.ori")).size(), 7u) << code;
    }
}

TEST_F(Kvxcur, PointsGoFromCadToTheCalculationSystem) {
    // The tool's axis system: the inverse rows send (x, y, z) to
    // (y - 20, 10 - x, z - 30); markers are not moved.
    mul("axes/rotated.mul");
    curve("kvxcur/square.cur");
    par.values[28] = 710.0f;
    ASSERT_TRUE(kvxtest::exited(run(), 0));
    // The CAD corner (10, 0, 0) becomes (0 - 20, 10 - 10, 0 - 30) = (-20, 0, -30). A marker sent
    // the same way would read (99979, -99989, 99969) and no longer be known as one.
    EXPECT_EQ(read_file(wz.tmp_file("curve.ori")), kvxtest::segmented_reals({{SEP, SEP, SEP},
                                                                             {-20, 10, -30},
                                                                             {-20, 0, -30},
                                                                             {-10, 0, -30},
                                                                             {-10, 10, -30},
                                                                             {-20, 10, -30},
                                                                             {END, END, END}}));
}

TEST_F(Kvxcur, WithoutACurveFileThePartDatabaseCurves) {
    // No outil1.cur is placed, which is what makes the program turn to the database files copied
    // here.
    for (const auto& e : fs::directory_iterator(kvxtest::data_path("partmodel/db")))
        if (e.path().extension() == ".bas") fs::copy_file(e.path(), wz.zone / e.path().filename());
    const kvxtest::RunResult r = run();
    ASSERT_TRUE(kvxtest::exited(r, 0));
    // Active curves 10, 11 and 14 (13 is in a group turned off, 12 is no
    // curve), chain after chain; the pen-up record inside 11 stays.
    EXPECT_EQ(reals_of_file(wz.tmp_file("curve.ori")), (std::vector<Rec>{{SEP, SEP, SEP},
                                                                         {0, 0, 0},
                                                                         {10, 0, 0},
                                                                         {10, 10, 0},
                                                                         {20, 0, 0},
                                                                         {30, 0, 0},
                                                                         {SEP, SEP, SEP},
                                                                         {30, 10, 5},
                                                                         {20, 10, 5},
                                                                         {-5, -5, 1},
                                                                         {-4, -4, 1}}));
    // More than the header: the band is cut from database curves as well.
    EXPECT_GT(kvxtest::records_of(read_file(wz.tmp_file("diff1.res"))).size(), 1u);
}

TEST_F(Kvxcur, NoCurveAndNoDatabaseGiveEmptyFiles) {
    const kvxtest::RunResult r = run();
    ASSERT_TRUE(kvxtest::exited(r, 0));
    // The opening marker is written even when no curve follows, so an empty guide is one record
    // and not an empty file.
    EXPECT_EQ(reals_of_file(wz.tmp_file("curve.ori")), (std::vector<Rec>{{SEP, SEP, SEP}}));
    for (const char* name : {"diff1.res", "diff2.res"})
        EXPECT_EQ(read_file(wz.tmp_file(name)),
                  kvxtest::segmented({kvxtest::reals({2.0f}) + kvxtest::integers({0, 0})}));
    // Reading no database leaves no database behind.
    EXPECT_EQ(kvxtest::WorkZone::list(wz.zone), std::vector<std::string>{"outil1.mul"});
}

// A curve file of `curves` polylines of `points` zigzag points each, apart
// from each other.
std::string zigzag_file(int curves, int points) {
    std::ostringstream f;
    for (int c = 0; c < curves; ++c) {
        f << points << " 1 22 0.0\n";
        // Curve c zigzags between y = 3c and 3c + 1, which leaves a gap of 2 to the next one.
        for (int k = 0; k < points; ++k) f << k << ' ' << (k % 2 + 3 * c) << " 0\n";
    }
    return f.str();
}

TEST_F(Kvxcur, TooManyPointsAtEveryToleranceStopBeforeAnyFile) {
    // 45000 polyline points: a coarser tolerance gives just as many.
    write_file(wz.zone_file("outil1.cur"), zigzag_file(4, 11250));
    const kvxtest::RunResult r = run();
    ASSERT_TRUE(kvxtest::exited(r, 0));
    EXPECT_EQ(r.out, TITLE + "npmax overflow\n" + STOP);
    // No curve.ori here: the overflow is found before the guide curve is written, unlike a missing
    // scan step, which leaves it behind.
    EXPECT_EQ(tmp_files(), (std::vector<std::string>{"erreur.tmp", "kvxerror.prg", "outil.par"}));
    EXPECT_EQ(read_file(wz.tmp_file("kvxerror.prg")), " npmax overflow\r\n");
}

TEST_F(Kvxcur, ACurveReadAgainWithACoarserToleranceRaisesDmax) {
    // 800 quarter circles of radius 10: over 40000 points with the chord
    // tolerance 0.001, fewer with rdata(9) raised to 0.021.
    std::ostringstream f;
    for (int c = 0; c < 800; ++c)
        f << "1 1 14 0.0\n0 1.5707963\n10\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n" << 30 * c << " 0 0\n";
    write_file(wz.zone_file("outil1.cur"), f.str());
    par.values[9] = 0.001f;
    const kvxtest::RunResult r = run();
    ASSERT_TRUE(kvxtest::exited(r, 0));
    // The tolerance written is the raised one, 0.001 + 0.02, and not the value given in outil.par.
    EXPECT_EQ(read_file(wz.tmp_file("dmax.dat")), " 2.09999997E-02 200\r\n");
    // Less the opening marker. The end markers of the circles stay in the count.
    const std::size_t points = reals_of_file(wz.tmp_file("curve.ori")).size() - 1;
    EXPECT_LE(points, 40000u);
    EXPECT_GT(points, 20000u);
}

// n quarter circles of radius 10 on a grid 30 apart.
std::string quarter_circles(int n) {
    std::ostringstream f;
    // Rows of 40: circle 39 stands at (1170, 0) and circle 40 begins the next row at (0, 30).
    for (int c = 0; c < n; ++c)
        f << "1 1 14 0.0\n0 1.5707963\n10\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n"
          << 30 * (c % 40) << ' ' << 30 * (c / 40) << " 0\n";
    return f.str();
}

// A number of quarter circles, the text of dmax.dat it must lead to, and the records each circle
// then takes in curve.ori.
struct Reread {
    int circles;
    const char* dmax;
    std::size_t records_per_circle;
};

TEST_F(Kvxcur, AFullListIsReadAgainWhileItsPointsChange) {
    // Quarter circles fill the list with the chord tolerances of rdata(9) =
    // 0.001 and 0.021 (other points each time). 1300 of them fit with
    // 0.041; 1400 still give 42000 points there, fewer than before, and fit
    // with 0.061 (DMAX capped at 0.05). A circle's records hold its end
    // marker.
    const Reread cases[] = {{1300, " 4.10000011E-02 200\r\n", 30}, {1400, " 5.00000007E-02 200\r\n", 25}};
    par.values[9] = 0.001f;
    for (const Reread& c : cases) {
        for (const std::string& f : tmp_files())
            if (f != "outil.par") fs::remove(wz.tmp_file(f));
        write_file(wz.zone_file("outil1.cur"), quarter_circles(c.circles));
        const kvxtest::RunResult r = run();
        ASSERT_TRUE(kvxtest::exited(r, 0)) << c.circles;
        EXPECT_EQ(r.out, TITLE + BLANK) << c.circles;
        EXPECT_EQ(read_file(wz.tmp_file("dmax.dat")), c.dmax) << c.circles;
        // 1 + 30 * 1300 = 39001 and 1 + 25 * 1400 = 35001, the 1 being the opening marker. At 30
        // records each, 1400 circles would need 42000, which is why they go one tolerance further.
        EXPECT_EQ(reals_of_file(wz.tmp_file("curve.ori")).size(), 1u + c.records_per_circle * c.circles) << c.circles;
    }
    // 60000 polyline points fill it with the same points at any tolerance.
    for (const std::string& f : tmp_files())
        if (f != "outil.par") fs::remove(wz.tmp_file(f));
    write_file(wz.zone_file("outil1.cur"), zigzag_file(6, 10000));
    const kvxtest::RunResult r = run();
    ASSERT_TRUE(kvxtest::exited(r, 0));
    EXPECT_EQ(r.out, TITLE + "npmax overflow\n" + STOP);
    EXPECT_EQ(tmp_files(), (std::vector<std::string>{"erreur.tmp", "kvxerror.prg", "outil.par"}));
}

struct NoStep {
    const char* what;
    float radius, tolerance, allowance;
};

// STEP = 2 sqrt(R^2 - (R - DMAX)^2) is above 0 only for 0 < DMAX < 2R. With R = 0.005 and DMAX =
// 0.01 both squares are equal and the step is 0; with R = 2 and DMAX = -0.01 the root would be of
// 4 - 4.0401. The allowance adds to the radius, so -2 on a radius of 2 is the case R = 0 again.
TEST_F(Kvxcur, NoScanStepStopsAfterTheGuideCurve) {
    curve("kvxcur/square.cur");
    const NoStep cases[] = {
        {"radius 0", 0.0f, 0.01f, 0.0f},
        {"tolerance 0", 2.0f, 0.0f, 0.0f},
        {"radius exactly DMAX / 2", 0.005f, 0.01f, 0.0f},
        {"negative tolerance", 2.0f, -0.01f, 0.0f},
        {"allowance taking the radius to 0", 2.0f, 0.01f, -2.0f},
    };
    for (const NoStep& c : cases) {
        for (const std::string& f : tmp_files())
            if (f != "outil.par") fs::remove(wz.tmp_file(f));
        par.values[3] = c.radius;
        par.values[9] = c.tolerance;
        par.values[10] = c.allowance;
        const kvxtest::RunResult r = run();
        ASSERT_TRUE(kvxtest::exited(r, 0)) << c.what;
        EXPECT_NE(r.out.find(" kvxcur : no scan step for the tool radius RLIM ="), std::string::npos) << c.what;
        EXPECT_TRUE(r.out.ends_with(STOP)) << c.what;
        // The guide curve is written before the step is worked out, so it stays; none of the band
        // files has been started.
        EXPECT_EQ(tmp_files(), (std::vector<std::string>{"curve.ori", "erreur.tmp", "kvxerror.prg", "outil.par"}))
            << c.what;
        EXPECT_NE(read_file(wz.tmp_file("kvxerror.prg")).find("no scan step"), std::string::npos) << c.what;
    }
    // The guide curve alone needs no step.
    for (const std::string& f : tmp_files())
        if (f != "outil.par") fs::remove(wz.tmp_file(f));
    par.values[3] = 0.0f;
    par.values[28] = 710.0f;
    const kvxtest::RunResult r = run();
    ASSERT_TRUE(kvxtest::exited(r, 0));
    EXPECT_EQ(r.out, TITLE + BLANK);
    EXPECT_EQ(tmp_files(), (std::vector<std::string>{"curve.ori", "outil.par"}));
}

TEST_F(Kvxcur, ParallelEdgesOneBandRadiusApartWidenTheBand) {
    // A rectangle 20 x 10 with RLIM = 10: its long edges lie RLIM apart.
    curve("kvxcur/rectangle.cur");
    par.values[3] = 10.0f;
    const std::pair<float, float> cases[] = {{0.05f, 10.05f}, {0.01f, 10.0f}};
    for (const auto& [tolerance, rb] : cases) {
        par.values[9] = tolerance;
        ASSERT_TRUE(kvxtest::exited(run(), 0));
        // The header keeps RLIM; the first line x = xmin - RB + 0.02.
        const std::vector<Rec> recs = reals_of_file(wz.tmp_file("diff1.res"));
        // Record 0 is the header, 1 a marker and 2 the first segment's first end, read just below.
        ASSERT_GT(recs.size(), 3u);
        EXPECT_EQ(recs[0][0], 10.0f);
        // RB = 10.05 puts the first line at -10.03, and RB = 10 at -9.98.
        EXPECT_FLOAT_EQ(recs[2][0], -rb + 0.02f) << tolerance;
    }
}

TEST_F(Kvxcur, OutputsThatCannotBeMade) {
    // A directory under the file's name keeps the program from opening it for writing.
    curve("kvxcur/square.cur");
    // A text file: a message and the stop.
    fs::create_directory(wz.tmp_file("opt01"));
    kvxtest::RunResult r = run();
    ASSERT_TRUE(kvxtest::exited(r, 0));
    EXPECT_NE(r.out.find(" kvxcur : unable to create "), std::string::npos);
    EXPECT_TRUE(r.out.ends_with(STOP));
    EXPECT_TRUE(fs::exists(wz.tmp_file("erreur.tmp")));
    // A record file: a run-time error.
    fs::remove(wz.tmp_file("erreur.tmp"));
    // The guard file of the stopped run has to go first, or the next run would end at its check
    // for a previous error and never reach diff2.res.
    fs::remove(wz.tmp_file("opt01"));
    fs::create_directory(wz.tmp_file("diff2.res"));
    r = run();
    // Unlike the stop above, a run-time error shows in the exit status.
    EXPECT_TRUE(kvxtest::exited(r, 1));
    EXPECT_NE(r.out.find("Run-time error: unit 14"), std::string::npos);
}

TEST_F(Kvxcur, APreviousErrorStopsTheRun) {
    curve("kvxcur/square.cur");
    // Stands in for another program that stopped: the guard file's presence at the start is enough
    // to end the run before curve.ori is made.
    write_file(wz.tmp_file("erreur.tmp"), "KVXCV0 V1.0\r\n");
    const kvxtest::RunResult r = run();
    ASSERT_TRUE(kvxtest::exited(r, 0));
    EXPECT_NE(r.out.find("A previous error has been detected"), std::string::npos);
    EXPECT_FALSE(fs::exists(wz.tmp_file("curve.ori")));
}

}  // namespace
