// The entity text reader: headers, value and body readers, the polyline
// reduction, NURBS knots, the block readers with their words, and the
// messages and stops of malformed files (in child processes).
#include "partmodel/entity.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "compute/guard.hpp"
#include "kvxtest.hpp"
#include "partmodel/blockstore.hpp"
#include "partmodel/entity_impl.hpp"
#include "platform/record.hpp"
#include "services/environ.hpp"

namespace {

namespace rec = plat::rec;
using kvxtest::run_child;

// The two ways a stop can end its output. A software error prints only the last line, while a
// fatal error prints "Program terminated." before it, so FATAL_END contains STOP.
const char* const STOP = "Stop - Program terminated.\n";
const char* const FATAL_END = "Program terminated.\nStop - Program terminated.\n";

// Each test starts from an empty block table and a reset reader. The expected block addresses (1,
// 10, 15, 25, 43) hold only for blocks taken in file order from such a table.
class Entity : public ::testing::Test {
protected:
    void SetUp() override {
        pm::pilini();
        // The scale factor, curve mode and NURBS option live outside the test object, and tests
        // change them without putting them back. This reset keeps one test from changing the
        // results of the next.
        pm::entity_reset_for_tests();
    }
    // The unit is closed here because TearDown runs before the fixture's members are destroyed, so
    // the file is no longer open when the temporary directory goes.
    void TearDown() override { rec::close(pm::CURVE_UNIT); }

    // Opens a fixture, or a file holding the given text, on the curve unit.
    void open_data(const std::string& name) { open_path(kvxtest::data_path("partmodel/" + name).string()); }
    // Several calls in one test rewrite the same curve.dat, and each open starts reading again at
    // the first record.
    void open_text(const std::string& text) {
        std::string path = (dir.path() / "curve.dat").string();
        kvxtest::write_file(path, text);
        open_path(path);
    }
    static void open_path(const std::string& path) {
        rec::OpenSpec s;
        s.status = rec::OpenStatus::Old;
        // ASSERT_EQ needs a function returning void and leaves only this function. After a failed
        // open the test body carries on, so the path is printed to explain the failures that
        // follow.
        ASSERT_EQ(rec::open(pm::CURVE_UNIT, path, s), rec::Result::Ok) << path;
    }
    // A header with li15; the entity type.
    static std::int32_t header(std::int32_t& count1) {
        // The second count and the value are read but dropped. An unexpected end of file is
        // recorded as a failure, yet the type is still returned, so callers that depend on it
        // compare it themselves.
        std::int32_t count2 = 0, type = 0, end = 0;
        float value = 0;
        pm::li15(count1, count2, type, value, end);
        EXPECT_EQ(end, 0);
        return type;
    }

    kvxtest::TempDir dir;
};

TEST_F(Entity, HeadersAreNormalisedAndCommentsIgnored) {
    open_data("headers.cur");
    struct Case {
        std::int32_t count1, count2, type;
        float value;
    } cases[] = {
        {1, 1, 22, 0.0f},  // 0 0 22: counts of 0 become 1
        {1, 3, 2, 0.0f},   // type 1 with count2 3 becomes 2
        {1, 1, 1, 0.0f},   // count2 0 is 1 first: type 1 stays
        {2, 1, 6, 1.5f},   // " * (abc)" after the values
        {5, 1, 22, 0.0f},  // the layout the surface-data writer gives
        {7, 1, 9, 2.5f},   // commas
    };
    // The file is opened once and every pass reads the next header, so the order of the cases must
    // match the order of the records. The variables start at -1 to show that li15 sets each of
    // them.
    for (const Case& c : cases) {
        std::int32_t c1 = -1, c2 = -1, type = -1, end = -1;
        float value = -1;
        pm::li15(c1, c2, type, value, end);
        EXPECT_EQ(end, 0);
        EXPECT_EQ(c1, c.count1);
        EXPECT_EQ(c2, c.count2);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(value, c.value);
    }
    std::int32_t c1 = 0, c2 = 0, type = 0, end = 0;
    float value = 0;
    // The six cases use up the file, so a seventh read must report the end through its flag
    // instead of stopping the program.
    pm::li15(c1, c2, type, value, end);
    EXPECT_EQ(end, 1);
    // litete takes the header as it stands.
    open_text("0 0 1 0.0\n");
    // The same counts of 0 through li15 would come back as 1. A second litete call then meets the
    // end of the file.
    pm::litete(pm::CURVE_UNIT, c1, c2, type, value, end);
    EXPECT_EQ(end, 0);
    EXPECT_EQ(c1, 0);
    EXPECT_EQ(c2, 0);
    EXPECT_EQ(type, 1);
    pm::litete(pm::CURVE_UNIT, c1, c2, type, value, end);
    EXPECT_EQ(end, 1);
}

TEST_F(Entity, ScaleRecordAndFactor) {
    EXPECT_EQ(pm::detail::scale_factor(), 1.0f);
    // Only the first number of the scale record counts; the rest of that record is skipped, so the
    // next header is read from the third line.
    open_text("1 1 100 0\n2.5 ignored\n1 1 22 0\n");
    std::int32_t n = 0;
    ASSERT_EQ(header(n), 100);
    // read_scale_record only returns the number and setscl stores it. The type-100 header must be
    // read first, since the factor stands on the record after it.
    pm::setscl(pm::read_scale_record());
    EXPECT_EQ(pm::detail::scale_factor(), 2.5f);
    EXPECT_EQ(header(n), 22);
}

TEST_F(Entity, PolylineReadAcrossRecordsKeepsSpansOfTwenty) {
    open_data("line50.cur");
    std::int32_t n = 0;
    ASSERT_EQ(header(n), 22);
    pm::PolylineTable t;
    // n goes in as the number of points to read and comes back as the number kept. The kept points
    // all lie on one line, so it is the span limit that keeps 21 and 41: 1 to 21 and 21 to 41 are
    // twenty steps each, and the end point 50 closes a shorter last span.
    pm::litype22(t, n, pm::CURVE_UNIT);
    ASSERT_EQ(n, 4);
    EXPECT_EQ(t.x, (std::vector<float>{1, 21, 41, 50}));
    EXPECT_EQ(t.y, (std::vector<float>{2, 42, 82, 100}));
    EXPECT_EQ(t.z, (std::vector<float>{-1, -21, -41, -50}));
}

TEST_F(Entity, PolylineToleranceFollowsTheExtents) {
    // The second point lies off the chord from the first to the third by a
    // small distance; the last point sets the extents. litype2 uses 0.00001
    // times the smaller extent, at most 0.0001; litype22 uses 0.001.
    struct Case {
        const char* body;
        std::int32_t n;
        bool flat;
        // Points left after the reduction. In the first case 0.00001 times 20 is 0.0002, capped at
        // 0.0001; the offset 0.00009 is below that, so the second point goes and 3 of 4 stay. With
        // extents of 1 the tolerance is 0.00001, so an offset of 0.00002 is kept. One or two
        // points leave nothing to drop.
        std::int32_t kept;
    } cases[] = {
        {"0 0\n10 0.00009\n20 0\n20 20\n", 4, true, 3},  // extents 20: tolerance 0.0001
        {"0 0\n10 0.0002\n20 0\n20 20\n", 4, true, 4},
        {"0 0\n0.5 0.00002\n1 0\n1 1\n", 4, true, 4},    // extents 1: tolerance 0.00001
        {"0 0\n0.5 0.000005\n1 0\n1 1\n", 4, true, 3},
        {"0 0 0\n5 0 0.0009\n10 0 0\n", 3, false, 2},
        {"0 0 0\n5 0 0.0011\n10 0 0\n", 3, false, 3},
        {"7 8 9\n", 1, false, 1},
        {"1 1 1\n2 2 2\n", 2, false, 2},
    };
    for (const Case& c : cases) {
        open_text(c.body);
        pm::PolylineTable t;
        std::int32_t n = c.n;
        if (c.flat) {
            pm::litype2(t, n, pm::CURVE_UNIT);
            // The flat reader has no z in its records and fills the table with zeros. By now n is
            // the kept count, so this also checks that z was shortened along with x and y.
            EXPECT_EQ(t.z, std::vector<float>(static_cast<std::size_t>(n), 0.0f));
        } else {
            pm::litype22(t, n, pm::CURVE_UNIT);
        }
        EXPECT_EQ(n, c.kept) << c.body;
        EXPECT_EQ(t.x.size(), static_cast<std::size_t>(c.kept)) << c.body;
    }
}

// A foot outside the segment gives 1000 instead of a distance, while a foot exactly at A still
// counts as inside. In the last case |AB|^2 is 0.000025, so the distance is taken from A: sqrt(9 +
// 16) = 5. Without that rule the foot would lie far past B and the result would be 1000.
TEST(Dstseg, FootOnTheSegmentOrOutside) {
    struct Case {
        float p[3], a[3], b[3];
        float d;
    } cases[] = {
        {{5, 3, 0}, {0, 0, 0}, {10, 0, 0}, 3.0f},
        {{0, 0, 4}, {0, 0, 0}, {10, 0, 0}, 4.0f},         // foot at A
        {{-0.5f, 1, 0}, {0, 0, 0}, {10, 0, 0}, 1000.0f},  // before A
        {{10.5f, 1, 0}, {0, 0, 0}, {10, 0, 0}, 1000.0f},  // after B
        {{3, 4, 0}, {0, 0, 0}, {0.005f, 0, 0}, 5.0f},     // |AB|^2 <= 0.0001: from A
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(pm::dstseg(c.p[0], c.p[1], c.p[2], c.a[0], c.a[1], c.a[2], c.b[0], c.b[1], c.b[2]), c.d);
}

// A NURBS body of n poles on t0..t1 with the given knot records.
std::string nurbs_body(int n, int degree, int rational, const char* range, const std::vector<double>& knots) {
    // Record order is poles with weights, degree, rational flag, range, one skipped record, knot
    // count, knots, and another skipped record. The skipped ones hold words, so a reader that
    // tried to take numbers from them would fail.
    std::string s;
    // Pole k is (k, 10k, 0.5) with weight 2. Different x and y make a swap visible, and a weight
    // other than 1 shows whether the file's weight was used.
    for (int k = 0; k < n; ++k) s += std::to_string(k) + " " + std::to_string(10 * k) + " 0.5 2\n";
    s += std::to_string(degree) + "\n" + std::to_string(rational) + "\n" + range + "\nskipped\n";
    // An empty knot list writes a count of 0, which asks the reader to build uniform knots itself.
    s += std::to_string(knots.size()) + "\n";
    for (double k : knots) s += std::to_string(k) + "\n";
    s += "skipped too\n";
    return s;
}

TEST_F(Entity, NurbsKnotRules) {
    struct Case {
        const char* what;
        int n, degree;
        const char* range;
        // Clamping sets the first degree + 1 knots to the last of them, and the last degree + 1 to
        // the first of them. For degree 2, -1 0 1 2 3 4 becomes 1 1 1 2 2 2. In the "never
        // decreasing" case 0.4 is first raised to 0.5, and then the ends are clamped.
        std::vector<double> knots;  // as in the file
        bool curve_mode, option;
        std::vector<double> want;
        // The range is cut to the knots as they stand in the file, before clamping: 0 to 5 with
        // knots -1 to 4 gives 0 to 4, not 1 to 2. In the last three cases, outside curve mode, a
        // range of 1 is multiplied by 100, one of 50 by 10, and one of 100 is left alone; the
        // knots are scaled with it.
        double t0, t1;
    } cases[] = {
        {"uniform, four poles", 4, 3, "0 1", {}, true, false, {0, 0, 0, 0, 1, 1, 1, 1}, 0, 1},
        {"uniform, five poles", 5, 2, "0 3", {}, true, false, {0, 0, 0, 1, 2, 3, 3, 3}, 0, 3},
        {"never decreasing", 4, 1, "0 1", {0, 0.5, 0.4, 1, 1, 1}, true, false, {0.5, 0.5, 0.5, 1, 1, 1}, 0, 1},
        {"ends clamped", 3, 2, "0 5", {-1, 0, 1, 2, 3, 4}, true, false, {1, 1, 1, 2, 2, 2}, 0, 4},
        {"-3 -2 -1 0 start", 3, 2, "0 5", {-3, -2, -1, 0, 1, 2}, true, false, {-3, -2, -1, 0, 1, 2}, 0, 2},
        {"option on", 3, 2, "0 5", {-1, 0, 1, 2, 3, 4}, true, true, {-1, 0, 1, 2, 3, 4}, 0, 4},
        {"scaled by 100 outside curve mode", 4, 3, "0 1", {}, false, false, {0, 0, 0, 0, 100, 100, 100, 100}, 0,
         100},
        {"scaled by 10", 2, 1, "0 50", {0, 0, 50, 50}, false, false, {0, 0, 500, 500}, 0, 500},
        {"range of 100 kept", 2, 1, "0 100", {0, 0, 100, 100}, false, false, {0, 0, 100, 100}, 0, 100},
    };
    for (const Case& c : cases) {
        // litype9 takes neither of these as an argument, so both must be set before the body is
        // read, and set again for every case so that none inherits the previous one's.
        pm::detail::set_curve_mode(c.curve_mode);
        pm::detail::set_nurbs_option(c.option ? 1 : 0);
        open_text(nurbs_body(c.n, c.degree, 1, c.range, c.knots));
        pm::NurbsTable t;
        pm::litype9(0, c.n, t, pm::CURVE_UNIT);
        EXPECT_EQ(t.nknots, static_cast<std::int32_t>(c.want.size())) << c.what;
        // The knot table may be longer than nknots, so only a minimum size is required. Being an
        // ASSERT, it stops the test before the loop could index past the end.
        ASSERT_GE(t.knots.size(), c.want.size()) << c.what;
        for (std::size_t i = 0; i < c.want.size(); ++i) EXPECT_NEAR(t.knots[i], c.want[i], 1e-12) << c.what << i;
        EXPECT_DOUBLE_EQ(t.t0, c.t0) << c.what;
        EXPECT_DOUBLE_EQ(t.t1, c.t1) << c.what;
        EXPECT_EQ(t.degree, c.degree);
    }
}

TEST_F(Entity, NurbsPolesWeightsAndSwap) {
    pm::detail::set_curve_mode(true);
    struct Case {
        // swap 1 exchanges x and y, turning pole 1 from (1, 10) into (10, 1). Only a rational flag
        // of 1 uses the file's weight; 0 and 2 both give weight 1, though the flag itself is kept
        // as read.
        std::int32_t swap, rational;
        double x1, y1, w1;
    } cases[] = {{0, 1, 1, 10, 2}, {1, 1, 10, 1, 2}, {0, 0, 1, 10, 1}, {0, 2, 1, 10, 1}};
    for (const Case& c : cases) {
        open_text(nurbs_body(2, 1, c.rational, "0 1", {}));
        pm::NurbsTable t;
        pm::litype9(c.swap, 2, t, pm::CURVE_UNIT);
        EXPECT_EQ(t.x[1], c.x1);
        EXPECT_EQ(t.y[1], c.y1);
        EXPECT_EQ(t.z[1], 0.5);
        EXPECT_EQ(t.w[1], c.w1);
        EXPECT_EQ(t.rational, c.rational);
    }
    // litype9c fills the discretiser's tables with their count.
    open_text(nurbs_body(3, 2, 1, "0 1", {}));
    // litype9c is passed only the swap flag, so the pole count must already be in the shared
    // curve. With swap 1 the third pole's 10 * 2 lands in x.
    pm::detail::entity_curve().n = 3;
    pm::litype9c(1);
    EXPECT_EQ(pm::detail::entity_curve().nurbs.n, 3);
    EXPECT_EQ(pm::detail::entity_curve().nurbs.x[2], 20.0);
}

TEST_F(Entity, PolesAndCoefficients) {
    open_text("0.5 2.5\n1 2 3\n4 5 6\n");
    pm::PoleTable p;
    double t0 = 0, t1 = 0;
    // This fills a local table only, leaving the current file curve untouched; that is why
    // rgfile(5) does not see the range until licorb has read the same body.
    pm::litype5(p, 2, t0, t1, pm::CURVE_UNIT);
    EXPECT_EQ(t0, 0.5);
    EXPECT_EQ(t1, 2.5);
    EXPECT_EQ(p.n, 2);
    EXPECT_EQ(p.p[1], (std::array<double, 3>{4, 5, 6}));
    float r0 = 0, r1 = 0;
    pm::rgfile(5, r0, r1);
    EXPECT_EQ(r0, 0.0f);  // not the current file curve yet
    open_text("2 1 5 0.0\n0.5 2.5\n1 2 3\n4 5 6\n");
    std::int32_t n = 0, type = header(n);
    pm::licorb(pm::CURVE_UNIT, n, 1, type, 0.0f);
    // A curve held in the file tables is referred to by a negative number, here minus its type; a
    // positive reference is a block address.
    EXPECT_EQ(pm::current_reference(), -5);
    pm::rgfile(5, r0, r1);
    EXPECT_EQ(r0, 0.5f);
    EXPECT_EQ(r1, 2.5f);
    // The current file curve is of type 5, so asking for type 6 gives the default range 0 to 1 and
    // not 0.5 to 2.5.
    pm::rgfile(6, r0, r1);
    EXPECT_EQ(r0, 0.0f);
    EXPECT_EQ(r1, 1.0f);
}

// The point of the arc block at t, through its transform block as laid out.
std::array<float, 3> arc_point(std::int32_t a, float t) {
    // Word 4 is the radius and words 5 to 7 are the centre; the arc is first placed in its own
    // plane at the height of the centre.
    float r = pm::blkget(a, 4);
    float p[3] = {pm::blkget(a, 5) + r * std::cos(t), pm::blkget(a, 6) + r * std::sin(t), pm::blkget(a, 7)};
    // The link to the transform is relative to the arc's own address: 1 + 9 = 10 on a fresh table.
    std::int32_t m = a + pm::blkwhole(a, pm::ARC_TRANSFORM_WORD);
    std::array<float, 3> q{};
    // The matrix is stored by columns from word 2, so row i is made of words 2 + i, 5 + i and 8 +
    // i, with the translation in 11 + i. Reading it by rows would turn the arc the other way.
    for (std::int32_t i = 0; i < 3; ++i)
        q[static_cast<std::size_t>(i)] = pm::blkget(m, 2 + i) * p[0] + pm::blkget(m, 5 + i) * p[1] +
                                         pm::blkget(m, 8 + i) * p[2] + pm::blkget(m, 11 + i);
    return q;
}

TEST_F(Entity, ArcOnAFreshTable) {
    open_data("arc.dat");
    std::int32_t n = 0, a = 0;
    ASSERT_EQ(header(n), 14);
    float t0 = -1, t1 = -1;
    pm::lirarc(pm::CURVE_UNIT, a, t0, t1);
    // Each block takes one place more than its words: the arc's 8 words put the transform at 1 + 8
    // + 1 = 10, and its 13 words put the next block at 24.
    EXPECT_EQ(a, 1);
    EXPECT_EQ(t0, 0.0f);
    EXPECT_EQ(t1, 1.5f);
    std::vector<float> words, want = {14, 0, 1.5f, 2, 1, 2, 3, 9};
    for (std::int32_t k = 1; k <= 8; ++k) words.push_back(pm::blkget(a, k));
    EXPECT_EQ(words, want);
    // The transform at 10: rows (0 -1 0), (1 0 0), (0 0 1) stored by columns.
    std::vector<float> m, want_m = {40, 0, 1, 0, -1, 0, 0, 0, 0, 1, 10, 20, 30};
    for (std::int32_t k = 1; k <= 13; ++k) m.push_back(pm::blkget(10, k));
    EXPECT_EQ(m, want_m);
    std::int32_t p = 0, nx = 0;
    pm::pilget(10, p, nx);
    // A negative next address marks a block in use, so -24 means occupied up to 24. The block at
    // 24 has a positive one, 5000, and is free up to the sentinel.
    EXPECT_EQ(nx, -24);
    pm::pilget(24, p, nx);
    EXPECT_EQ(p, 10);
    EXPECT_EQ(nx, 5000);
    // M (c + r (cos t, sin t, 0)) + T: a rotation by +90 degrees about z.
    std::array<float, 3> at0 = arc_point(a, 0.0f), at90 = arc_point(a, 1.5707963f);
    // At t = 0 the point is (1 + 2, 2, 3) = (3, 2, 3); the rotation makes it (-2, 3, 3), and
    // adding (10, 20, 30) gives (8, 23, 33). At 90 degrees (1, 4, 3) becomes (-4, 1, 3) and then
    // (6, 21, 33).
    EXPECT_FLOAT_EQ(at0[0], 8.0f);
    EXPECT_FLOAT_EQ(at0[1], 23.0f);
    EXPECT_FLOAT_EQ(at0[2], 33.0f);
    EXPECT_NEAR(at90[0], 6.0f, 1e-5);
    EXPECT_NEAR(at90[1], 21.0f, 1e-5);
    EXPECT_FLOAT_EQ(at90[2], 33.0f);
}

TEST_F(Entity, SimpleCurvesLeaveTheirReferences) {
    struct Case {
        const char* text;
        // licorb changes both type and n. A type 22 polyline comes back as type 1 with reference
        // -1, while the file curve still records 22; its three points in line shrink to 2.
        // Segments and arcs become blocks with a positive reference, so their file_type of 0 is
        // never compared.
        std::int32_t type_after, ref, kept, file_type;
    } cases[] = {
        {"3 1 22 0\n0 0 0\n1 0 0\n2 0 0\n", 1, -1, 2, 22},
        {"2 3 2 0\n0 0\n1 1\n", 2, -2, 2, 2},
        {"3 1 6 0\n0 0 0\n1 1 0\n2 0 0\n", 6, -6, 3, 6},
        {"2 1 4 0\n0 0 0\n1 1 0\n", 4, -4, 2, 4},
        {"1 1 27 0\n0 1\n0 0 0\n1 2 3\n", 27, 1, 1, 0},
        {"1 1 14 0\n0 1\n1\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n0 0 0\n", 14, 1, 1, 0},
    };
    for (const Case& c : cases) {
        // A new table for every case puts each block curve at address 1, as the expected
        // references require.
        pm::pilini();
        open_text(c.text);
        std::int32_t n = 0, type = header(n);
        pm::licorb(pm::CURVE_UNIT, n, 1, type, 0.0f);
        EXPECT_EQ(type, c.type_after) << c.text;
        EXPECT_EQ(pm::current_reference(), c.ref) << c.text;
        EXPECT_EQ(n, c.kept) << c.text;
        if (c.ref < 0) {
            EXPECT_EQ(pm::detail::file_curve().type, c.file_type);
            EXPECT_EQ(pm::detail::file_curve().n, c.kept);
        }
    }
    // The segment's words.
    pm::pilini();
    open_text("1 1 27 0\n0.25 0.75\n1 2 3\n4 5 6\n");
    std::int32_t n = 0, type = header(n);
    pm::licrbs(pm::CURVE_UNIT, n, 1, type, 0.0f);
    std::vector<float> words;
    for (std::int32_t k = 1; k <= 9; ++k) words.push_back(pm::blkget(1, k));
    EXPECT_EQ(words, (std::vector<float>{27, 0.25f, 0.75f, 1, 2, 3, 4, 5, 6}));
    float t0 = 0, t1 = 0;
    // For a block curve the range comes from words 2 and 3 of the block itself, not from the file
    // tables.
    pm::rgblc(1, t0, t1);
    EXPECT_EQ(t0, 0.25f);
    EXPECT_EQ(t1, 0.75f);
}

// After freeing everything: the free block at 1 reaches the sentinel.
void expect_one_free_block() {
    std::int32_t p = 0, nx = 0;
    pm::pilget(1, p, nx);
    // A block still in use would show a negative next address, and free neighbours left unmerged
    // would show one below 5000.
    EXPECT_EQ(nx, 5000);
}

std::vector<float> words_of(std::int32_t a, std::int32_t n) {
    // Words are numbered from 1, so element k - 1 of the result is word k of the block.
    std::vector<float> w;
    for (std::int32_t k = 1; k <= n; ++k) w.push_back(pm::blkget(a, k));
    return w;
}

TEST_F(Entity, CompositeOfBlockAndFileCurves) {
    open_data("composite.dat");
    std::int32_t n = 0, type = header(n), ref = 0;
    ASSERT_EQ(type, 15);
    pm::licrbs(pm::CURVE_UNIT, n, 1, type, 0.0f);
    ref = pm::current_reference();
    ASSERT_EQ(ref, 1);
    // Segment at 15, the polyline as file curve -1, the arc at 25.
    EXPECT_EQ(words_of(ref, 13), (std::vector<float>{15, 0, 3.5f, 3, 14, 27, 1, -1, 1, 2, 24, 14, 3.5f}));
    EXPECT_EQ(pm::btbtyp(15), 27);
    EXPECT_EQ(pm::btbtyp(25), 14);
    // A file-curve component is found by the block's address and the number of the word holding
    // its reference, here word 8 with -1.
    EXPECT_EQ(pm::detail::component_curve(1, 8).line.y, (std::vector<float>{0, 10}));
    // Freeing the composite must also free the segment, the arc and the arc's transform, or the
    // table would not be one free block again.
    pm::libblc(ref);
    expect_one_free_block();
}

TEST_F(Entity, FileCurveComponentsKeepTheirOwnTables) {
    open_data("components.dat");
    std::int32_t n = 0, type = header(n);
    pm::licrbs(pm::CURVE_UNIT, n, 1, type, 0.0f);
    std::int32_t a = pm::current_reference();
    EXPECT_EQ(words_of(a, 10), (std::vector<float>{15, 0, 2, 2, -1, 1, 1, -6, 6, 2}));
    // The second component is read after the first, so the first must have its own copy of the
    // points; reading them through the current file curve would give the type 6 poles.
    const pm::FileCurve& first = pm::detail::component_curve(a, 5);
    const pm::FileCurve& second = pm::detail::component_curve(a, 8);
    EXPECT_EQ(first.type, 22);
    EXPECT_EQ(first.line.x, (std::vector<float>{0, 1}));
    EXPECT_EQ(second.type, 6);
    EXPECT_EQ(second.poles.n, 3);
    EXPECT_EQ(second.poles.p[1], (std::array<double, 3>{1, 2, 0}));
    // The current file curve is the last one read.
    EXPECT_EQ(pm::detail::file_curve().type, 6);

    pm::pilini();
    open_data("ruled.dat");
    type = header(n);
    ASSERT_EQ(type, 13);
    pm::lisrfa(pm::CURVE_UNIT, type, 7.5f, a);
    EXPECT_EQ(a, 1);
    // Both curves of the ruled surface have the reference -1. Only the word number, 7 or 8, tells
    // their tables apart, as the different y values confirm.
    EXPECT_EQ(words_of(a, 10), (std::vector<float>{13, 7.5f, 0, 1, 0.25f, 0.75f, -1, -1, 3, 4}));
    EXPECT_EQ(pm::detail::component_curve(a, 7).line.y, (std::vector<float>{0, 0}));
    EXPECT_EQ(pm::detail::component_curve(a, 8).line.y, (std::vector<float>{5, 5}));
    pm::libblc(a);
    expect_one_free_block();
}

TEST_F(Entity, SurfacesOfRevolution) {
    open_data("revolution.dat");
    std::int32_t n = 0, a = 0, type = header(n);
    pm::lisrfa(pm::CURVE_UNIT, type, 2.0f, a);
    ASSERT_EQ(a, 1);
    std::vector<float> w = words_of(a, 41);
    // Words 16 to 27 take world points to the local frame and words 28 to 39 take them back, each
    // stored by columns with the translation last. The reference point (5, 0, 3) has its foot on
    // the z axis at (0, 0, 3), hence the translations -3 and +3.
    EXPECT_EQ(std::vector<float>(w.begin(), w.begin() + 15),
              (std::vector<float>{11, 2, 0, 1, 0, 6.25f, 0, 0, 0, 0, 0, 2, 5, 0, 3}));
    EXPECT_EQ(std::vector<float>(w.begin() + 15, w.begin() + 27),
              (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, -3}));
    EXPECT_EQ(std::vector<float>(w.begin() + 27, w.begin() + 39),
              (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 3}));
    EXPECT_EQ(w[39], 27.0f);  // profile type
    // The surface has 41 words, so the profile follows at 1 + 41 + 1 = 43, stored as the offset
    // 42.
    EXPECT_EQ(w[40], 42.0f);  // the segment at 43, relative
    EXPECT_EQ(pm::btbtyp(43), 27);

    // A file-curve profile: its reference in word 40, minus the address in 41,
    // the range of a type-5 body from the file.
    std::int32_t b = 0;
    type = header(n);
    pm::lisrfa(pm::CURVE_UNIT, type, 0.0f, b);
    EXPECT_EQ(pm::blkwhole(b, 40), -5);
    // Adding the surface's address to word 41 gives the profile in both cases: 1 + 42 = 43 for a
    // block, and b + (-5 - b) = -5 for a file curve.
    EXPECT_EQ(pm::blkwhole(b, 41), -5 - b);
    EXPECT_EQ(pm::blkget(b, 3), 0.5f);
    EXPECT_EQ(pm::blkget(b, 4), 2.5f);
    EXPECT_EQ(pm::detail::component_curve(b, 40).poles.t1, 2.5);
}

// The directions need not have unit length, but the reference point must lie off the axis,
// otherwise frmrev stops. In the first case the foot is (1, 2, 7) and the offset (3, 4, 0), so the
// local point is (5, 0, 0).
TEST(Frmrev, FramesAreInverse) {
    struct Case {
        std::array<float, 3> p, d, r;
    } cases[] = {
        {{1, 2, 3}, {0, 0, 5}, {4, 6, 7}},
        {{0, 0, 0}, {1, 1, 0}, {3, 0, 2}},
        {{-2, 5, 1}, {0.3f, -0.4f, 0.8f}, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        std::array<float, 12> tl{}, tw{};
        pm::frmrev(c.p, c.d, c.r, tl, tw);
        auto apply = [](const std::array<float, 12>& m, const std::array<float, 3>& v) {
            return std::array<float, 3>{m[0] * v[0] + m[3] * v[1] + m[6] * v[2] + m[9],
                                        m[1] * v[0] + m[4] * v[1] + m[7] * v[2] + m[10],
                                        m[2] * v[0] + m[5] * v[1] + m[8] * v[2] + m[11]};
        };
        // The reference point lies on the local x axis at its distance from the axis.
        std::array<float, 3> local_r = apply(tl, c.r);
        EXPECT_NEAR(local_r[1], 0.0f, 1e-5);
        EXPECT_NEAR(local_r[2], 0.0f, 1e-5);
        EXPECT_GT(local_r[0], 0.0f);
        for (const std::array<float, 3>& v : {std::array<float, 3>{1, 2, 3}, std::array<float, 3>{-4, 0.5f, 2}}) {
            // tw is applied first and tl second, so the point goes from local to world and back;
            // an error in either translation would show as well as one in the rotation.
            std::array<float, 3> back = apply(tl, apply(tw, v));
            for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(back[i], v[i], 1e-5);
        }
    }
}

TEST_F(Entity, CommentRecordsAndOffendingLines) {
    open_text("# one\n#two\n1 2 3\nx\n");
    // licomm passes over both comment records and leaves the file at the first data record, so the
    // read of three numbers that follows gets 1 2 3. It returns 0 when data follows and -1 at the
    // end of the file.
    EXPECT_EQ(pm::licomm(pm::CURVE_UNIT), 0);
    float a = 0, b = 0, c = 0;
    pm::lirel3(pm::CURVE_UNIT, a, b, c);
    EXPECT_EQ(c, 3.0f);
    std::int32_t i = 0;
    // Branch::Return hands the error back to the caller; without it the run could end before the
    // offending line is shown.
    EXPECT_EQ(rec::read_list(pm::CURVE_UNIT, {i}, rec::Branch::Return), rec::Result::Error);
    testing::internal::CaptureStdout();
    // lierrl reports the record whose read has just failed, so it must come straight after that
    // read. The file then stands past that record, and licomm finds the end.
    pm::lierrl(pm::CURVE_UNIT);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " line=[x]\n");
    EXPECT_EQ(pm::licomm(pm::CURVE_UNIT), -1);
}

// Runs fn on a fresh reader with the curve file open, in a child with the
// work zone's environment.
kvxtest::RunResult run_on(const kvxtest::WorkZone& wz, const std::string& text,
                                const std::function<void()>& fn) {
    std::string path = (wz.root.path() / "curve.dat").string();
    kvxtest::write_file(path, text);
    // These stops end the process, so they run in a child and the test examines its output and
    // exit status.
    return run_child([&] {
        wz.export_env();
        svc::environ_reset_for_tests();
        pm::pilini();
        pm::entity_reset_for_tests();
        rec::OpenSpec s;
        s.status = rec::OpenStatus::Old;
        rec::open(pm::CURVE_UNIT, path, s);
        fn();
    });
}

// Reads one entity as a caller of the reader does: a header, then the
// surface (types 11 to 13) or the curve.
void read_entity() {
    std::int32_t c1 = 0, c2 = 0, type = 0, end = 0, a = 0;
    float value = 0;
    pm::li15(c1, c2, type, value, end);
    // Type 12 lies inside this range without being a known surface. It therefore goes to lisrfa,
    // and the message about an unknown surface comes from there and not from the curve reader.
    if (type >= pm::ENT_REVOLUTION && type <= pm::ENT_RULED) {
        pm::lisrfa(pm::CURVE_UNIT, type, value, a);
    } else {
        pm::licrbs(pm::CURVE_UNIT, c1, c2, type, value);
    }
}

// Some limits follow from others: 20000 poles with degree 28 need 20000 + 28 + 1 = 20029 knots,
// and a composite of 2000 curves needs 4 + 3 * 2000 = 6004 words, more than the table holds. A
// short record is continued on the next one, so a segment ending in "0 0" runs into the end of the
// file and has no line to show.
TEST(EntityStops, MalformedFilesGiveTheirMessages) {
    struct Case {
        const char* what;
        std::string text;
        std::string out;
        // Fatal errors reported by the reader end with status 0, so there only the text reveals
        // the failure. Run-time errors of the record layer end with 1 and print no closing lines.
        int status = 0;
    } cases[] = {
        {"unknown curve type", "1 1 3 0\n1 2 3\n", "Fatal error in licorb : \nType de courbe 3 inconnu\n"},
        {"unknown surface type", "1 1 12 0\n", "Fatal error in lisrfa : \nSurface type 12 unknown\n"},
        {"end of file in a composite", "2 1 15 0\n1 1 27 0\n0 1\n0 0 0\n1 1 1\n",
         "Fatal error in licrba : \nUnexpected EOF unit 15\n"},
        {"non-number in an arc", "1 1 14 0\n0 1\nabc\n",
         " line=[abc]\nFatal error in lirels : \nerreur de lecture de 1 reels\n"},
        {"early end in a segment", "1 1 27 0\n0 1\n0 0\n",
         "Fatal error in lirels : \nerreur de lecture de 3 reels\n"},
        {"non-number in a polyline", "2 1 22 0\n0 0 0\n1 y 0\n",
         " line=[1 y 0]\nFatal error in lirels : \nerreur de lecture de 3 reels\n"},
        {"non-number in a component header", "1 1 15 0\n1 x 27 0\n",
         " line=[1 x 27 0]\nFatal error in litete : \nErreur de lecture\n"},
        {"too many Bezier poles", "22 1 6 0\n", "Fatal error in litype4 : \nToo many poles : 22 : > 21\n"},
        {"too many coefficients", "22 1 5 0\n", "Fatal error in litype5 : \nToo many poles : 22 : > 21\n"},
        {"too many NURBS poles", "20001 1 9 0\n", "Fatal error in litype9 : \nToo many poles : 20001 : > 20000\n"},
        {"degree above the basis table", nurbs_body(2, 29, 1, "0 1", {}).insert(0, "2 1 9 0\n"),
         "Fatal error in litype9 : \nDegree too high : 29 : > 28\n"},
        {"negative degree", nurbs_body(2, -1, 1, "0 1", {}).insert(0, "2 1 9 0\n"),
         "Fatal error in litype9 : \nInvalid degree : -1\n"},
        {"uniform knots with too few poles", nurbs_body(3, 3, 1, "0 1", {}).insert(0, "3 1 9 0\n"),
         "Fatal error in litype9 : \nNot enough poles for degree : 3 : <= 3\n"},
        {"fewer knots than degree + 1", nurbs_body(4, 3, 1, "0 1", {0, 0, 1}).insert(0, "4 1 9 0\n"),
         "Fatal error in litype9 : \nNot enough knots : 3 : < 4\n"},
        {"knots past the table", "2 1 9 0\n0 0 0 1\n1 0 0 1\n1\n1\n0 1\n-\n20030\n",
         "Fatal error in litype9 : \nToo many knots : 20030 : > 20029\n"},
        {"no room for a composite", "2000 1 15 0\n",
         "Fatal error in liccmp : \nNot enough memory (6004 needed) for 2000 curves\n"},
        {"negative composite count", "-1 1 15 0\n", "Fatal error in liccmp : \nInvalid curve count -1\n"},
        {"reference point on the axis", "1 1 11 0\n0 1\n0 0 0\n0 0 1\n0 0 5\n1 1 27 0\n0 1\n0 0 0\n1 0 0\n",
         "Fatal error in frmrev : \nDegenerate axis frame\n"},
        {"non-number in a Bezier pole", "2 1 6 0\n0 0 0\n1 q 0\n",
         "Run-time error: unit 15, file CURVE: invalid real 'q'\n", 1},
        {"non-number in a NURBS body", "2 1 9 0\n0 0 0 1\n1 0 0 1\n1.5\n",
         "Run-time error: unit 15, file CURVE: invalid integer '1.5'\n", 1},
    };
    kvxtest::WorkZone wz;
    for (const Case& c : cases) {
        auto r = run_on(wz, c.text, read_entity);
        // The two streams are joined and compared whole, so a message missing, repeated or
        // followed by extra text fails the case.
        std::string out = r.out + r.err;
        std::string want = c.out;
        std::size_t at = want.find("CURVE");
        // The run-time messages name the opened file, whose path is known only now; CURVE in the
        // expected text holds its place.
        if (at != std::string::npos) want.replace(at, 5, (wz.root.path() / "curve.dat").string());
        EXPECT_EQ(r.status, c.status) << c.what;
        if (c.status == 0) want += FATAL_END;
        EXPECT_EQ(out, want) << c.what;
    }
}

TEST(EntityStops, LongPolylineAndHeaderErrors) {
    kvxtest::WorkZone wz;
    // The header alone is enough: the count is checked before any point is read. The type 22
    // reader reports its limit under the name litype2, and the message goes to both streams, but
    // the closing line only to standard output.
    auto r = run_on(wz, "15001 1 22 0\n", read_entity);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("Software error in subroutine litype2 \n 15001  : > 15000\n") + STOP);
    EXPECT_EQ(r.err, "Software error in subroutine litype2 \n 15001  : > 15000\n");
    r = run_on(wz, "15001 1 2 0\n", [] {
        pm::PolylineTable t;
        std::int32_t n = 15001;
        pm::litype2(t, n);
    });
    EXPECT_EQ(r.err, "Software error in subroutine litype2 \n 15001  : > 15000\n");

    // A header that is not numbers: the report and the guard file stay.
    r = run_on(wz, "1 1 22 0\n0 0 0\n1 a 22 0\n", [] {
        // The identification is set before reading because the error summary prints it after "in
        // program :".
        cmp::set_identification("KVXTEST");
        // The first call reads the valid one-point polyline, which leaves the file at the bad
        // header for the second call to stop on.
        read_entity();
        read_entity();
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("   Software error in subroutine li15 \n"
                         "  whilst reading surface.dat or kvx file  \n"
                         " Software error in subroutine li15\n"
                         " *** The following error(s) occurred ***\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(" Error number    0 : \n in program : KVXTEST\nStop - Program terminated.\n"),
              std::string::npos)
        << r.out;
    std::string report = kvxtest::read_file(wz.tmp_file("kvxerror.prg"));
    // rfind with position 0 tests whether the report starts with this text. The report file ends
    // its lines with CR LF, unlike the console output.
    EXPECT_EQ(report.rfind("  Software error in subroutine li15\r\n", 0), 0u) << report;
    // The stop must leave the guard file behind even though the process ends with status 0.
    EXPECT_TRUE(std::filesystem::exists(wz.tmp_file("erreur.tmp")));
}

} // namespace
