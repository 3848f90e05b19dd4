// Curve and surface evaluation and its point helpers.
#include "partmodel/evaluation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "kvxtest.hpp"
#include "partmodel/blockstore.hpp"
#include "partmodel/entity.hpp"
#include "partmodel/entity_impl.hpp"
#include "platform/record.hpp"

namespace {

namespace rec = plat::rec;
using kvxtest::run_child;
using pm::Point;

// Text that follows a stop's own message on standard output. Stops appends it to each expected
// message, so a report that is printed without ending the program does not match.
const char* const FATAL_END = "Program terminated.\nStop - Program terminated.\n";
constexpr double PI = std::numbers::pi;

TEST(Distpt, DistanceOfTwoPointsInRealArithmetic) {
    const float p[3] = {1.0f, 2.0f, 3.0f}, q[3] = {4.0f, 6.0f, 15.0f};
    float d = -1.0f;
    pm::distpt(p, q, d);
    EXPECT_EQ(d, 13.0f);
}

// Compares coordinate by coordinate with an absolute tolerance, so callers with larger coordinates
// or a less exact result pass their own tol. A failure names the index of the coordinate that is
// off.
void expect_point(const Point& got, const Point& want, float tol = 1e-5f) {
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tol) << "coordinate " << i;
}

TEST(Bezier, PointsOfACubicAndBernsteinValues) {
    // At t 0.5 the weights are 1/8, 3/8, 3/8, 1/8, so x is 3/8 + 9/8 + 4/8 = 2. At 0.25 they are
    // 27/64, 27/64, 9/64, 1/64, so x is (27 + 27 + 4) / 64 = 0.90625. These results have short
    // binary forms, which keeps rounding out of the expected values.
    const std::vector<std::array<double, 3>> poles = {{0, 0, 0}, {1, 2, 0}, {3, 2, 0}, {4, 0, 1}};
    struct Case {
        double t;
        Point want;
    } cases[] = {{0.0, {0, 0, 0}}, {0.5, {2, 1.5f, 0.125f}}, {1.0, {4, 0, 1}}, {0.25, {0.90625f, 1.125f, 0.015625f}}};
    for (const Case& c : cases) {
        Point p{};
        pm::bezevl(poles, 4, c.t, p);
        expect_point(p, c.want);
    }
    std::array<double, 4> b{};
    // The first argument is the number of poles, 4, not the degree 3. The second value is 3 * 0.25
    // * 0.75^2 = 27/64, which happens to equal the first one, 0.75^3.
    pm::bernst(4, 0.25, b);
    EXPECT_DOUBLE_EQ(b[0], 27.0 / 64);
    EXPECT_DOUBLE_EQ(b[1], 27.0 / 64);
    EXPECT_DOUBLE_EQ(b[2], 9.0 / 64);
    EXPECT_DOUBLE_EQ(b[3], 1.0 / 64);
}

TEST(PowerBasis, CoefficientOfT0First) {
    // Row i holds the x, y, z coefficients of t^i. At t 2 the powers are 1, 2, 4, so the point is
    // (1 + 2, 2 + 4, 3 - 4) = (3, 6, -1).
    const std::vector<std::array<double, 3>> c = {{1, 2, 3}, {1, 0, 0}, {0, 1, -1}};
    Point p{};
    pm::powevl(c, 3, 0.0, p);
    expect_point(p, {1, 2, 3});
    pm::powevl(c, 3, 2.0, p);
    expect_point(p, {3, 6, -1});
    std::array<double, 3> powers{};
    // At t 0 the first power must be 1 and not 0, otherwise the constant term would drop out of
    // the point. The comparison is exact.
    pm::powtu(3, 0.0, powers);
    EXPECT_EQ(powers, (std::array<double, 3>{1, 0, 0}));
}

TEST(PowerBasis, PowersThenTheirSumWithTheCoefficients) {
    const std::vector<std::array<double, 3>> c = {{1, 2, 3}, {1, 0, 0}, {0, 1, -1}, {0.5, 0, 0.25}};
    // powtv alone takes the powers it is given: 1, 3, 9, 27.
    Point p{};
    // x is 1 + 3 + 0 + 27 * 0.5 = 17.5, y is 2 + 9 = 11 and z is 3 - 9 + 27 * 0.25 = 0.75.
    pm::powtv(c, 4, std::vector<double>{1, 3, 9, 27}, p);
    expect_point(p, {17.5f, 11, 0.75f});
    // Only the first n terms count.
    pm::powtv(c, 2, std::vector<double>{1, 3, 9, 27}, p);
    expect_point(p, {4, 2, 3});
    // powevl is powtu then powtv, at every t.
    for (double t : {0.0, 0.5, 1.0, 3.0, -2.0}) {
        std::array<double, 4> powers{};
        pm::powtu(4, t, powers);
        Point direct{}, composed{};
        pm::powtv(c, 4, powers, composed);
        pm::powevl(c, 4, t, direct);
        // Compared exactly, not within a tolerance: another summation order in one of the two
        // paths, such as Horner's scheme, may round differently and fail here.
        EXPECT_EQ(direct, composed) << t;
    }
}

// A NURBS table from poles, weights and knots.
pm::NurbsTable nurbs(std::vector<std::array<double, 4>> poles, std::int32_t degree, std::vector<double> knots,
                     std::int32_t rational) {
    // Each pole is x, y, z, weight. The coordinates are stored as given, not multiplied by the
    // weight; the rational evaluation brings the weight in.
    pm::NurbsTable t;
    for (const auto& p : poles) {
        t.x.push_back(p[0]);
        t.y.push_back(p[1]);
        t.z.push_back(p[2]);
        t.w.push_back(p[3]);
    }
    t.n = static_cast<std::int32_t>(poles.size());
    t.degree = degree;
    t.rational = rational;
    // The count has to be taken before the next line, which moves the knots out of the parameter.
    t.nknots = static_cast<std::int32_t>(knots.size());
    t.knots = std::move(knots);
    return t;
}

// Runs the two steps in the order they need: nrbbas finds the span and fills the basis, then
// nrbevl sums the poles with it. It also checks, at each call, that the first function that can be
// non-zero lies degree places before the span. A caller that wants the span passes a pointer; null
// skips it.
Point nurbs_point(const pm::NurbsTable& t, double u, std::int32_t* span = nullptr) {
    pm::NurbsBasis b;
    std::int32_t first = 0, s = 0;
    pm::nrbbas(b, t.knots, t.degree, t.n, u, first, s);
    EXPECT_EQ(first, s - t.degree);
    if (span) *span = s;
    Point p{};
    pm::nrbevl(b, t, p, t.rational, t.degree, t.n, first, s);
    return p;
}

TEST(Nurbs, RationalQuarterCircle) {
    const double w = std::sqrt(0.5);
    pm::NurbsTable t = nurbs({{10, 0, 0, 1}, {10, 10, 0, w}, {0, 10, 0, 1}}, 2, {0, 0, 0, 1, 1, 1}, 1);
    // The step 0.125 is exact in binary, so the loop does reach u = 1 and takes nine parameters.
    // With a step such as 0.1 the end point could be missed.
    for (double u = 0.0; u <= 1.0; u += 0.125) {
        Point p = nurbs_point(t, u);
        EXPECT_NEAR(std::hypot(p[0], p[1]), 10.0f, 1e-5) << u;
    }
    // The basis at 0.5 is 1/4, 1/2, 1/4. x is (2.5 + 5w) / (0.5 + 0.5w) with w = 0.70711, that is
    // 6.0355 / 0.85355 = 7.0711.
    expect_point(nurbs_point(t, 0.5), {7.0710678f, 7.0710678f, 0});
    // At the last knot: the end of the last non-empty span.
    std::int32_t span = 0;
    expect_point(nurbs_point(t, 1.0, &span), {0, 10, 0}, 1e-4f);
    // Knot index 2 starts [0, 1], the only interval with a length in 0, 0, 0, 1, 1, 1. A plain
    // search for the interval that starts at u = 1 would end among the repeated last knots, where
    // the basis has no length to divide by.
    EXPECT_EQ(span, 2);
    // Not rational: the weights as given, no division.
    t.rational = 0;
    // With weights of 1 the middle pole counts by its basis value alone: x is 10/4 + 10/2 = 7.5,
    // so the point leaves the circle.
    t.w = {1, 1, 1};
    expect_point(nurbs_point(t, 0.5), {7.5f, 7.5f, 0});
}

TEST(Nurbs, ClampedCubicIsItsBezier) {
    const std::vector<std::array<double, 3>> poles = {{0, 0, 0}, {1, 3, 0}, {4, 3, 2}, {5, 0, 0}};
    // Four equal knots at each end and none between them reduce the cubic B-spline basis to the
    // Bernstein polynomials, so bezevl on the same poles serves as the reference.
    pm::NurbsTable t = nurbs({{0, 0, 0, 1}, {1, 3, 0, 1}, {4, 3, 2, 1}, {5, 0, 0, 1}}, 3, {0, 0, 0, 0, 1, 1, 1, 1}, 0);
    for (double u : {0.0, 0.1, 0.37, 0.5, 0.9}) {
        Point b{};
        pm::bezevl(poles, 4, u, b);
        expect_point(nurbs_point(t, u), b);
    }
    // Below the first knot: the first knot.
    expect_point(nurbs_point(t, -3.0), {0, 0, 0});
}

// The basis of every function of every order over the whole knot vector,
// by the recurrence as the text gives it: the reference for the basis that
// only computes the functions that can be non-zero.
std::vector<double> full_basis(const std::vector<double>& u, std::int32_t degree, std::int32_t n, double t) {
    const std::size_t nk = static_cast<std::size_t>(n + degree + 1);
    std::vector<double> lower(nk - 1, 0.0);
    for (std::size_t i = 0; i + 1 < nk; ++i) lower[i] = (u[i] <= t && t < u[i + 1]) ? 1.0 : 0.0;
    for (std::size_t k = 2; k <= static_cast<std::size_t>(degree) + 1; ++k) {
        std::vector<double> order(nk - k, 0.0);
        for (std::size_t l = 0; l < nk - k; ++l) {
            // Outside its support from u[l] to u[l + k] a function stays 0.
            if (!(u[l] <= t && t <= u[l + k])) continue;
            double v = 0.0;
            const double left = u[l + k - 1] - u[l];
            // A repeated knot gives a denominator of 0. Its term counts as 0, the usual convention
            // for this recurrence; dividing would bring in NaN or infinity.
            if (left > 0.0 && lower[l] != 0.0) v += (t - u[l]) / left * lower[l];
            const double right = u[l + k] - u[l + 1];
            if (right > 0.0 && lower[l + 1] != 0.0) v += (u[l + k] - t) / right * lower[l + 1];
            order[l] = v;
        }
        lower = order;
    }
    return lower;
}

TEST(Nurbs, BasisEqualsTheFullSum) {
    // The knot count must be n + degree + 1, as full_basis indexes that far: 7 + 3 + 1 = 11 for
    // the first case, 9, 8 and 15 for the others.
    struct Case {
        const char* what;
        std::int32_t degree, n;
        std::vector<double> knots;
    } cases[] = {
        {"cubic, inner knots", 3, 7, {0, 0, 0, 0, 1, 2, 2.5, 4, 4, 4, 4}},
        {"quadratic, a double inner knot", 2, 6, {0, 0, 0, 1, 1, 3, 5, 5, 5}},
        {"unclamped start", 2, 5, {-3, -2, -1, 0, 1, 2, 3, 4}},
        {"degree 5", 5, 9, {0, 0, 0, 0, 0, 0, 0.5, 1, 1.5, 2, 2, 2, 2, 2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Sampling runs from the first knot, not from the start of the curve's proper range. In
        // the unclamped case this takes in the stretch from -3 to -1, where fewer than degree + 1
        // functions are non-zero.
        const double lo = c.knots.front(), hi = c.knots.back();
        for (int i = 0; i < 40; ++i) {
            // i ends at 39, so t stays below the last knot, as full_basis needs. Some samples fall
            // right on inner knots: in the cubic case the step is 0.1 and i = 10 gives exactly 1.
            const double t = lo + (hi - lo) * i / 40.0;
            pm::NurbsBasis b;
            std::int32_t first = 0, span = 0;
            pm::nrbbas(b, c.knots, c.degree, c.n, t, first, span);
            std::vector<double> full = full_basis(c.knots, c.degree, c.n, t);
            for (std::int32_t l = 0; l < c.n; ++l) {
                const std::int32_t j = l - first;
                // nrbbas returns only a window of degree + 1 values. Function l sits at l - first
                // in the row for the full degree, and a function outside the window counts as 0,
                // so the test also proves that none with a value was left out.
                const double got = j >= 0 && j <= c.degree ? b.v[static_cast<std::size_t>(c.degree)][static_cast<std::size_t>(j)] : 0.0;
                // Exact equality asks nrbbas to round just as the recurrence above does.
                // Regrouping its products or quotients can break this even where the result is
                // mathematically the same.
                EXPECT_EQ(got, full[static_cast<std::size_t>(l)]) << "t " << t << " function " << l;
            }
        }
    }
}

TEST(Nurbs, KnotInterval) {
    // The two values asked for are the ends of the interval that holds t. On an inner knot the
    // interval to the right counts (1.0 gives 1 to 2), at the last knot the one to the left (3.0
    // gives 2 to 3). Below the first knot the first two knots come back, here both 0.
    const std::vector<double> k = {0, 0, 1, 2, 2, 3};
    struct Case {
        double t, a, b;
    } cases[] = {{0.5, 0, 1}, {1.0, 1, 2}, {2.5, 2, 3}, {3.0, 2, 3}, {-1.0, 0, 0}};
    for (const Case& c : cases) {
        // No expected end is -1, so an output that nrbspn fails to set shows up.
        double a = -1, b = -1;
        pm::nrbspn(k, 0, 5, c.t, a, b);
        EXPECT_EQ(a, c.a) << c.t;
        EXPECT_EQ(b, c.b) << c.t;
    }
}

// Fixture for tests that read entities from a file into blocks. The block store, the entity reader
// and the evaluator keep state between calls, so SetUp resets all three before each test. Tests
// open a file first, then read from CURVE_UNIT, then evaluate through the references they got.
class Blocks : public ::testing::Test {
protected:
    void SetUp() override {
        pm::pilini();
        pm::entity_reset_for_tests();
        pm::evaluation_reset_for_tests();
    }
    // Runs before the fixture's members are destroyed, so the unit is closed while dir still
    // exists.
    void TearDown() override { rec::close(pm::CURVE_UNIT); }
    void open_text(const std::string& text) {
        std::string path = (dir.path() / "curve.dat").string();
        kvxtest::write_file(path, text);
        open_path(path);
    }
    void open_data(const std::string& name) { open_path(kvxtest::data_path("partmodel/" + name).string()); }
    static void open_path(const std::string& path) {
        rec::OpenSpec s;
        // Old asks for a file that already exists, so a missing data file is reported here instead
        // of an empty one being created.
        s.status = rec::OpenStatus::Old;
        // ASSERT_EQ needs a void function and returns only from this one; the test that called it
        // goes on after the failure.
        ASSERT_EQ(rec::open(pm::CURVE_UNIT, path, s), rec::Result::Ok) << path;
    }
    // Reads one curve entity (header and body) and gives its reference.
    static std::int32_t read_curve() {
        std::int32_t ref = 0;
        // Reads on from the unit's current position, so successive calls return the entities in
        // file order.
        pm::licrba(pm::CURVE_UNIT, ref);
        return ref;
    }
    // The header has to be read first: its type and value tell lisrfa how to read the body that
    // follows.
    static std::int32_t read_surface() {
        std::int32_t n = 0, n2 = 0, type = 0, end = 0, a = 0;
        float value = 0;
        pm::litete(pm::CURVE_UNIT, n, n2, type, value, end);
        pm::lisrfa(pm::CURVE_UNIT, type, value, a);
        return a;
    }
    kvxtest::TempDir dir;
};

TEST_F(Blocks, ArcsWithAndWithoutRotation) {
    // Radius 2 about (1, 1, 0); the second turned by +90 degrees about z and
    // moved by (10, 0, 5).
    open_text("1 1 14 0\n0 1.5707963\n2\n1 1 0\n1 0 0\n0 1 0\n0 0 1\n0 0 0\n"
              "1 1 14 0\n0 1.5707963\n2\n1 1 0\n0 -1 0\n1 0 0\n0 0 1\n10 0 5\n");
    // The declarators are evaluated from left to right, which matches the order of the two arcs in
    // the text. For the turned arc, angle 0 gives (3, 1, 0), the rotation makes it (-1, 3, 0) and
    // the move (9, 3, 5). The rotation in the text is written by rows, unlike the column order of
    // pm::Transform. The case at PI lies beyond the arc's stated end of PI / 2 and shows that the
    // parameter is not clamped.
    const std::int32_t plain = read_curve(), turned = read_curve();
    struct Case {
        std::int32_t arc;
        double t;
        Point want;
    } cases[] = {
        {plain, 0.0, {3, 1, 0}},          {plain, PI / 2, {1, 3, 0}},      {plain, PI, {-1, 1, 0}},
        {turned, 0.0, {9, 3, 5}},         {turned, PI / 2, {7, 1, 5}},
    };
    for (const Case& c : cases) {
        Point p{};
        pm::evcrb(c.arc, c.t, p);
        expect_point(p, c.want);
    }
    // An arc block without a transform block.
    std::int32_t a = 0;
    pm::alltyp(pm::BLK_ARC, a);
    // Only the radius is set. The expected point is the one at a quarter turn on a unit circle
    // about the origin, so evcarc has to work with no rotation or centre given.
    pm::blkset(a, 4, 1.0f);
    Point p{};
    pm::evcarc(a, PI / 2, p);
    expect_point(p, {0, 1, 0});
}

TEST_F(Blocks, SegmentAndComposite) {
    open_data("composite.dat");
    const std::int32_t c = read_curve();
    // One parameter runs through the components in turn: the segment takes 0 to 1, the polyline 1
    // to 2, and the arc starts at 2. The arc takes up its own angle range and not a length of 1,
    // which is why 3.5001 is still inside it, at angle 1.5001.
    struct Case {
        double t;
        Point want;
    } cases[] = {
        {0.25, {2.5f, 0, 0}},  // the segment
        {1.5, {10, 5, 0}},     // the polyline kept for the composite, at 0.5
        // Inside the arc: the arc at its own angle t - 2.
        {3.0, {5 + 5 * std::cos(1.0f), 10 + 5 * std::sin(1.0f), 0}},
        {3.5001, {5 + 5 * std::cos(1.5001f), 10 + 5 * std::sin(1.5001f), 0}},
    };
    for (const Case& k : cases) {
        Point p{};
        pm::evcrb(c, k.t, p);
        expect_point(p, k.want, 2e-5f);
    }
    Point p{};
    // The whole number at 5 in the composite is an offset from the composite's own reference, so
    // it must be added to c to reach the segment's block. Evaluated directly at 0.5, the segment
    // gives its midpoint.
    pm::evcsgm(c + pm::blkwhole(c, 5), 0.5, p);
    expect_point(p, {5, 0, 0});
}

TEST_F(Blocks, RuledAndRevolutionSurfaces) {
    open_data("ruled.dat");
    const std::int32_t r = read_surface();
    // The corner (0, 1) tells u from v, as the other three cases have equal parameters and would
    // pass with the two exchanged.
    struct Case {
        float u, v;
        Point want;
    } ruled[] = {{0.5f, 0.5f, {5, 2.5f, 0.5f}}, {0, 0, {0, 0, 0}}, {1, 1, {7.5f, 5, 1}}, {0, 1, {2.5f, 5, 1}}};
    for (const Case& c : ruled) {
        Point p{};
        // The two flags say that u and v are new, so nothing kept from an earlier call is used.
        pm::evsurf(r, c.u, c.v, 1, 1, p);
        expect_point(p, c.want);
    }

    // Resets the block store before the second file is read; r is not used after this.
    pm::pilini();
    open_data("revolution.dat");
    const std::int32_t s1 = read_surface(), s2 = read_surface();
    Point p{};
    // The segment (5, 0, 0)-(5, 0, 10) about the z axis.
    pm::evsurf(s1, 0.5f, static_cast<float>(PI / 2), 1, 1, p);
    // The profile at 0.5 is (5, 0, 5), and a quarter turn about z takes it to (0, 5, 5).
    expect_point(p, {0, 5, 5});
    // The profile is kept while newu is 0, the rotation while newv is 0.
    pm::evsurf(s1, 0.9f, 0.0f, 0, 1, p);
    // newu is 0, so the 0.9 is ignored and the profile point from u = 0.5 stays, with z at 5; only
    // the angle changes to 0. This call and the next depend on the state the one before left, so
    // they can't be reordered.
    expect_point(p, {5, 0, 5});
    pm::evsurf(s1, 0.9f, static_cast<float>(PI), 1, 0, p);
    // Now the profile is taken anew at 0.9, giving z = 9, while the angle PI is ignored and the 0
    // of the call before remains.
    expect_point(p, {5, 0, 9});
    // A file-curve profile: the power basis (1 + t, 0, t) on its range.
    pm::evsurf(s2, 1.0f, static_cast<float>(PI), 1, 1, p);
    // At u = 1 the profile is (2, 0, 1), and the half turn changes the sign of x.
    expect_point(p, {-2, 0, 1});
    // evsurc evaluates the current surface of the given type.
    pm::set_current_surface(s1);
    // Both flags are 1, because the values last kept belong to s2.
    pm::evsurc(pm::BLK_REVOLUTION, 0.5f, 0.0f, 1, 1, p);
    expect_point(p, {5, 0, 5});
}

TEST(Transforms, ApplyComposeRotate) {
    // A quarter turn about z, then a move by (1, 2, 3).
    const pm::Transform turn = {0, 1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0};
    // Twelve values: the images of the x, y and z axes, three numbers each, then the translation.
    // In turn, x goes to (0, 1, 0) and y to (-1, 0, 0).
    const pm::Transform move = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 2, 3};
    Point p = {1, 0, 0};
    pm::trfapp(turn, p);
    expect_point(p, {0, 1, 0});
    pm::Transform both{};
    // The first argument is applied first: (1, 0, 0) turns to (0, 1, 0), then moves to (1, 3, 3).
    // In the other order it moves to (2, 2, 3) and then turns to (-2, 2, 3).
    pm::trfmul(turn, move, both);
    p = {1, 0, 0};
    pm::trfapp(both, p);
    expect_point(p, {1, 3, 3});
    pm::trfmul(move, turn, both);
    p = {1, 0, 0};
    pm::trfapp(both, p);
    expect_point(p, {-2, 2, 3});
    // The rotation about the vertical axis through (1, 0, 0).
    pm::Transform r{};
    // Taken from the point on the axis, (2, 0, 7) is (1, 0, 7). The quarter turn makes it (0, 1,
    // 7), and adding the point back gives (1, 1, 7). The height along the axis does not change.
    pm::crtmax({1, 0, 0}, {0, 0, 1}, static_cast<float>(PI / 2), r);
    p = {2, 0, 7};
    pm::trfapp(r, p);
    expect_point(p, {1, 1, 7});
    pm::crtmax({0, 0, 0}, {1, 0, 0}, static_cast<float>(PI), r);
    p = {0, 1, 1};
    pm::trfapp(r, p);
    expect_point(p, {0, -1, -1});
}

TEST(Measures, RadiusOfThreePoints) {
    // 999999 stands for a radius that can't be measured or is infinite. The second case is not
    // straight, its true circle has a radius near 0.002, but its ends are only 0.0039 apart and so
    // it counts as straight.
    struct Case {
        const char* what;
        Point a, b, c;
        float r;
    } cases[] = {
        {"collinear", {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, 999999.0f},
        {"ends closer than 0.004", {0, 0, 0}, {0.001f, 0.001f, 0}, {0.0039f, 0, 0}, 999999.0f},
        {"circle of radius 5", {5, 0, 0}, {0, 5, 0}, {-5, 0, 0}, 5.0f},
        {"circle of radius 10", {10, 0, 0}, {10 * std::cos(0.3f), 10 * std::sin(0.3f), 0},
         {10 * std::cos(0.6f), 10 * std::sin(0.6f), 0}, 10.0f},
    };
    for (const Case& c : cases) {
        const float xs[3] = {c.a[0], c.b[0], c.c[0]}, ys[3] = {c.a[1], c.b[1], c.c[1]}, zs[3] = {c.a[2], c.b[2], c.c[2]};
        float r = 0;
        pm::rad3pt(xs, ys, zs, r);
        // The tolerance is relative, one part in 10000, as the radii range from 5 to 999999.
        EXPECT_NEAR(r, c.r, c.r * 1e-4f) << c.what;
    }
}

// m + 1 samples along a circle arc of the radius from angle 0 to angle a.
std::vector<Point> arc_samples(float radius, float angle, std::int32_t m) {
    std::vector<Point> s;
    for (std::int32_t i = 0; i <= m; ++i) {
        const float t = angle * static_cast<float>(i) / static_cast<float>(m);
        s.push_back({radius * std::cos(t), radius * std::sin(t), 0});
    }
    return s;
}

std::vector<Point> line_samples(float spacing, std::int32_t m) {
    std::vector<Point> s;
    for (std::int32_t i = 0; i <= m; ++i) s.push_back({spacing * static_cast<float>(i), 0, 0});
    return s;
}

TEST(Measures, ChordCheckSampleCounts) {
    const float quarter = static_cast<float>(PI / 2);
    // length is the sum of the chords, not the true arc: ten chords on the quarter of radius 10
    // give 15.6918, where the arc is 15.708. In the last case r^2 - (r - tol)^2 is 0.04 - 0.64,
    // below 0, so there is no chord step to compute; the minimum step gives int(0.3136 / 0.02) + 2
    // = 17.
    struct Case {
        const char* what;
        std::vector<Point> samples;
        std::int32_t m;
        float tol;
        std::int32_t needed;
        float length;
    } cases[] = {
        // Step 20 on a straight line: int(100 / 20) + 2.
        {"a line of 100 (samples 10 apart)", line_samples(10, 10), 10, 0.005f, 7, 100.0f},
        {"a line of 10", line_samples(1, 10), 10, 0.005f, 2, 10.0f},
        // Step 2 sqrt(100 - 9.995^2) = 0.63238: int(15.67 / 0.63238) + 2.
        {"radius 10, quarter", arc_samples(10, quarter, 10), 10, 0.005f, 26, 15.6918f},
        // The local steps use tol / 4 above radius 50 (step 1.0 against 2.0
        // for the global one): the local demand, 156.9, decides.
        {"radius 100, quarter", arc_samples(100, quarter, 10), 10, 0.005f, 156, 156.918f},
        // A closed circle of radius 0.01: 2 points, its length reported 0.01.
        {"tiny closed circle", arc_samples(0.01f, static_cast<float>(2 * PI), 10), 10, 0.005f, 2, 0.01f},
        // A tolerance beyond twice the radius: the minimum step 0.02.
        {"tolerance above the radius", arc_samples(0.2f, quarter, 10), 10, 1.0f, 17, 0.3136f},
    };
    for (const Case& c : cases) {
        std::int32_t needed = -1;
        float length = -1;
        pm::crdchk(c.samples, needed, length, c.m, c.tol);
        EXPECT_EQ(needed, c.needed) << c.what;
        EXPECT_NEAR(length, c.length, 1e-3f) << c.what;
    }
}

TEST(Measures, NormalsAnglesAndLines) {
    Point n{};
    std::int32_t flag = 9;
    pm::nrm3pt({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, n, flag);
    EXPECT_EQ(flag, 1);
    expect_point(n, {0, 0, 1});
    // The last two points are exchanged, so the raw normal points down. The result is still turned
    // to +z, and the flag -1 is the only sign that it was reversed.
    pm::nrm3pt({0, 0, 0}, {0, 1, 0}, {1, 0, 0}, n, flag);
    EXPECT_EQ(flag, -1);
    expect_point(n, {0, 0, 1});
    // The first two points are 0.005 apart, too close for a normal, and the flag is 0. Callers
    // must test the flag before they use n.
    pm::nrm3pt({0, 0, 0}, {0.005f, 0, 0}, {0, 1, 0}, n, flag);
    EXPECT_EQ(flag, 0);
    pm::pnrm3({0, 0, 0}, {1, 0, 0}, {1, 0, 1}, n, flag);  // vertical plane: z of the normal 0
    EXPECT_EQ(flag, 0);
    // The same three points that pnrm3 refuses: pnrm3s accepts a vertical plane and returns (1, 0,
    // 0) x (0, 0, 1) = (0, -1, 0) with its sign kept.
    pm::pnrm3s({0, 0, 0}, {1, 0, 0}, {1, 0, 1}, n, flag);
    EXPECT_EQ(flag, 1);
    expect_point(n, {0, -1, 0});
    float cos = 0;
    // The cosine belongs to the corner at the second point, where the legs meet at a right angle.
    // At the first point it would be cos 45 degrees, 0.707.
    pm::cosang({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, cos);
    EXPECT_NEAR(cos, 0.0f, 1e-6);
    // A leg of 0.001 is too short to have a direction, and the result is 1, as for a path that
    // goes straight on.
    pm::cosang({0, 0, 0}, {0.001f, 0, 0}, {1, 1, 0}, cos);
    EXPECT_EQ(cos, 1.0f);
    EXPECT_NEAR(pm::dstlin({3, 4, 0}, {1, 0, 0}, {0, 0, 0}), 4.0f, 1e-6);
    std::array<float, 4> plane{};
    // The direction from the first point to the second, (0, 0, 2), is brought to length 1. The
    // fourth value, 0, fits the plane through the first point, whose z is 0.
    pm::unitv({1, 0, 0}, {1, 0, 2}, plane, flag);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(plane, (std::array<float, 4>{0, 0, 1, 0}));
    pm::unitv({1, 0, 0}, {1, 0, 0.005f}, plane, flag);
    EXPECT_EQ(flag, 0);
    const float xs[3] = {5, 0, -5}, ys[3] = {0, 5, 0}, zs[3] = {0, 0, 0};
    float r = 0;
    pm::circ3p(xs, ys, zs, r);
    EXPECT_NEAR(r, 5.0f, 1e-4);
    float y = 0;
    pm::intrpy(0, 0, 10, 5, 4, y, flag, 0.001f);
    EXPECT_EQ(flag, 1);
    EXPECT_FLOAT_EQ(y, 2.0f);
}

// Points as three parallel tables, the form simp3d and chnord change in place. After such a call
// only the first n entries count, so points takes n and not the table size; n must not exceed that
// size.
struct Tables {
    std::vector<float> x, y, z;
    void add(float px, float py, float pz) {
        x.push_back(px);
        y.push_back(py);
        z.push_back(pz);
    }
    std::vector<Point> points(std::int32_t n) const {
        std::vector<Point> p;
        for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) p.push_back({x[i], y[i], z[i]});
        return p;
    }
};

TEST(PointLists, Simp3dCutsAtSeparatorsAndSharpTurns) {
    const float s = 99999.0f;
    // A point can be within the tolerance and still be kept. The first case bends by 2 atan(0.3) =
    // 33 degrees and keeps its middle point; the second bends by 2 atan(0.1) = 11 degrees and
    // loses it. A separator splits the list into pieces that are thinned on their own, so the
    // points on either side of it remain.
    struct Case {
        const char* what;
        std::vector<Point> in;
        float tol;
        std::vector<Point> want;
    } cases[] = {
        {"a turn of 33 degrees within the tolerance", {{0, 0, 0}, {1, 0.3f, 0}, {2, 0, 0}}, 0.5f,
         {{0, 0, 0}, {1, 0.3f, 0}, {2, 0, 0}}},
        {"a gentle turn", {{0, 0, 0}, {1, 0.1f, 0}, {2, 0, 0}}, 0.5f, {{0, 0, 0}, {2, 0, 0}}},
        {"a separator", {{0, 0, 0}, {1, 0, 0}, {s, s, s}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}}, 0.001f,
         {{0, 0, 0}, {1, 0, 0}, {s, s, s}, {2, 0, 0}, {4, 0, 0}}},
    };
    for (const Case& c : cases) {
        Tables t;
        for (const Point& p : c.in) t.add(p[0], p[1], p[2]);
        // n goes in as the number of points and comes back as the number kept; the tables
        // themselves are not shortened.
        std::int32_t n = static_cast<std::int32_t>(c.in.size());
        pm::simp3d(t.x, t.y, t.z, n, c.tol);
        EXPECT_EQ(t.points(n), c.want) << c.what;
    }
    // Spans of at most 20 intervals, as the polyline reduction.
    Tables line;
    for (int k = 1; k <= 50; ++k) line.add(static_cast<float>(k), 0, 0);
    std::int32_t n = 50;
    pm::simp3d(line.x, line.y, line.z, n, 0.001f);
    // All 50 points lie on one line, so the tolerance alone would leave two. The limit splits them
    // into spans of 20, 20 and 9 intervals.
    EXPECT_EQ(std::vector<float>(line.x.begin(), line.x.begin() + n), (std::vector<float>{1, 21, 41, 50}));
}

TEST(PointLists, ChnordChainsNearbyPieces) {
    const float s = 99999.0f;
    Tables t;
    for (const Point& p : std::vector<Point>{{0, 0, 0}, {1, 0, 0}, {s, s, s}, {10, 0, 0}, {11, 0, 0}, {s, s, s},
                                             {3, 0, 0}, {1.1f, 0, 0}, {s, s, s}, {3.3f, 0, 0}, {0.1f, 0, 0}})
        t.add(p[0], p[1], p[2]);
    t.add(0, 0, 0);  // room for the last separator
    // The table has 12 entries but only 11 are in use. Of the three separators two vanish in the
    // joins, and one is added at the end, so 11 entries become 10.
    std::int32_t n = 11;
    pm::chnord(t.x, t.y, t.z, n, 0.5f);
    // The third piece joins reversed, the fourth as it is; the chain ends
    // near its start, so its first point moves onto its end.
    EXPECT_EQ(t.points(n), (std::vector<Point>{{0.1f, 0, 0}, {1, 0, 0}, {1.1f, 0, 0}, {3, 0, 0}, {3.3f, 0, 0},
                                               {0.1f, 0, 0}, {s, s, s}, {10, 0, 0}, {11, 0, 0}, {s, s, s}}));
    // A tolerance of 0 chains nothing: each piece followed by a separator.
    Tables u;
    for (const Point& p : std::vector<Point>{{0, 0, 0}, {1, 0, 0}, {s, s, s}, {1, 0, 0}, {2, 0, 0}}) u.add(p[0], p[1], p[2]);
    u.add(0, 0, 0);
    n = 5;
    // The two pieces touch exactly at (1, 0, 0), at a distance of 0, and still stay apart.
    pm::chnord(u.x, u.y, u.z, n, 0.0f);
    EXPECT_EQ(u.points(n), (std::vector<Point>{{0, 0, 0}, {1, 0, 0}, {s, s, s}, {1, 0, 0}, {2, 0, 0}, {s, s, s}}));
}

// ------------------------------------------------------------ surface mode

// Samples of an arc of radius r about the origin in the plane, m intervals.
std::vector<Point> plane_arc(float r, double angle, std::int32_t m) {
    std::vector<Point> s;
    for (std::int32_t i = 0; i <= m; ++i) {
        const double a = angle * i / m;
        s.push_back({static_cast<float>(r * std::cos(a)), static_cast<float>(r * std::sin(a)), 0});
    }
    return s;
}

// Adds up the chords in x and y only, as srfcnt measures a path in the parameter plane. For a
// single sample the sum is 0.
float plane_length(const std::vector<Point>& s) {
    float l = 0;
    for (std::size_t i = 0; i + 1 < s.size(); ++i) l += std::hypot(s[i + 1][0] - s[i][0], s[i + 1][1] - s[i][1]);
    return l;
}

TEST(SurfaceMode, SampleCounts) {
    const double quarter = PI / 2;
    // The quarter ellipse of half axes 10 and 1: with the surface's scale 10
    // on its second coordinates, the circle of radius 10.
    std::vector<Point> ellipse = plane_arc(10, quarter, 10);
    for (Point& p : ellipse) p[1] /= 10;
    const float circle = plane_length(plane_arc(10, quarter, 10));
    // The count is int(length / step) + 1, against + 2 in the chord check. The minimum step case
    // has a length of about 1.4007, so 0.2 gives int(7.003) + 1 = 8, where a step of 0.109 would
    // give 13.
    struct Case {
        const char* what;
        std::vector<Point> samples;
        std::int32_t m;
        float length, scale;
        std::int32_t count;
    } cases[] = {
        {"below a length of 0.1", line_samples(0.01f, 10), 10, 0.0999f, 1, 0},
        {"a length of 0.1", line_samples(0.01f, 10), 10, 0.1f, 1, 1},
        // Step 20000 on a straight path (the chord check's 20 would ask
        // 5001): int(100000 / 20000) + 1; the samples are rescaled to the
        // length given.
        {"straight, 100000 long", line_samples(1, 10), 10, 100000, 1, 6},
        // Radius 0.3 (tolerance 0.005): step 0.109, raised to 0.2.
        {"the minimum step", plane_arc(0.3f, 1.5 * PI, 10), 10, plane_length(plane_arc(0.3f, 1.5 * PI, 10)), 1, 8},
        // A quarter circle of radius 1 rescaled to ten times its length is
        // one of radius 10: step 0.63238, int(15.69 / 0.63238) + 1.
        {"rescaled to the length", plane_arc(1, quarter, 10), 10, 10 * plane_length(plane_arc(1, quarter, 10)), 1, 25},
        {"the surface's scale", ellipse, 10, circle, 10, 25},
        {"the same without it", ellipse, 10, circle, 1, 78},
        // Nothing to rescale: the plane length stays 0.
        {"no plane length", std::vector<Point>(11, Point{4, 5, 0}), 10, 1, 1, 1},
        // Two samples have no triple: Rmin 999999, step 20000.
        {"two samples", line_samples(1, 1), 1, 50000, 1, 3},
        // The samples' z does not count: their plane path is straight.
        {"z is not used", {{0, 0, 0}, {1, 0, 5}, {2, 0, 0}}, 2, 50000, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // srfcnt reads the scale from shared surface parameters, not from an argument. Resetting
        // and setting them in each round keeps one case from affecting the next.
        pm::evaluation_reset_for_tests();
        pm::SurfaceParameters sp;
        sp.scale = c.scale;
        pm::set_surface_parameters(sp);
        const std::vector<Point> before = c.samples;
        std::int32_t count = -1;
        pm::srfcnt(c.samples, count, c.length, c.m, 0.005f);
        EXPECT_EQ(count, c.count);
        // The scaling and rescaling must happen on copies: the caller's samples come back
        // unchanged.
        EXPECT_EQ(c.samples, before);
    }
    // Puts the defaults back so that later tests in this process don't run with the last scale.
    pm::evaluation_reset_for_tests();
}

// Uses the same count for both directions. The step offpt tries is the range divided by this
// count, so 0.08 with 10 gives 0.008.
pm::SurfaceParameters offset_surface(float offset, float u0, float u1, float v0, float v1, std::int32_t n) {
    pm::SurfaceParameters s;
    s.offset = offset;
    s.u0 = u0;
    s.u1 = u1;
    s.v0 = v0;
    s.v1 = v1;
    s.nu = s.nv = n;
    return s;
}

TEST(SurfaceMode, OffsetPoints) {
    // With the empty hook the surface is the (u, v) plane, whose own normal
    // d/du x d/dv is +z whichever way its ranges run.
    struct Case {
        const char* what;
        pm::SurfaceParameters surface;
        float u, v;
        Point want;
    } cases[] = {
        {"the defaults: no offset", pm::SurfaceParameters{}, 0.3f, 0.4f, {0.3f, 0.4f, 0}},
        {"an offset below 0.01", offset_surface(0.0099f, 0, 1, 0, 1, 10), 0.3f, 0.4f, {0.3f, 0.4f, 0}},
        {"a negative offset is below 0.01", offset_surface(-2, 0, 1, 0, 1, 10), 0.3f, 0.4f, {0.3f, 0.4f, 0}},
        {"an offset of 0.01", offset_surface(0.01f, 0, 1, 0, 1, 10), 0.3f, 0.4f, {0.3f, 0.4f, 0.01f}},
        {"an offset of 5", offset_surface(5, 0, 1, 0, 1, 10), 0.3f, 0.4f, {0.3f, 0.4f, 5}},
        {"steps backwards at the range ends", offset_surface(5, 0, 1, 0, 1, 10), 1, 1, {1, 1, 5}},
        {"a range running down", offset_surface(5, 1, 0, 0, 1, 10), 0.3f, 0.4f, {0.3f, 0.4f, 5}},
        // Steps of 0.008 are too short for nrm3pt: offnrm's normal, from
        // neighbours advanced to 0.016.
        {"offnrm, neighbours too near", offset_surface(5, 0, 0.08f, 0, 0.08f, 10), 0.03f, 0.04f, {0.03f, 0.04f, 5}},
        {"offnrm, ranges running down", offset_surface(5, 0.08f, 0, 0, 0.08f, 10), 0.03f, 0.04f, {0.03f, 0.04f, 5}},
        // Steps of 0.001, and a tenth of the range is 10: offnrm halves it
        // to 0.078.
        {"offnrm, neighbours too far", offset_surface(5, 0, 100, 0, 100, 100000), 30, 40, {30, 40, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pm::evaluation_reset_for_tests();
        pm::set_surface_parameters(c.surface);
        // A start value that no case expects, so a coordinate that offpt leaves alone is noticed.
        Point p = {-7, -7, -7};
        pm::offpt(1, c.u, c.v, p);
        expect_point(p, c.want);
    }
    pm::evaluation_reset_for_tests();
}

TEST(SurfaceMode, OffnrmNormalsAndItsFailure) {
    struct Case {
        float u0, u1, v0, v1;
        std::int32_t flag;
    } cases[] = {{0, 1, 0, 1, 1}, {1, 0, 0, 1, 1}, {1, 0, 1, 0, 1}, {0, 0.08f, 0.08f, 0, 1}};
    for (const Case& c : cases) {
        // The ranges run up, down and in mixed directions, yet the flag is 1 and the normal +z
        // each time. offnrm has to allow for the direction of its steps, or the offset would
        // change sides with the order of the range ends. It takes no u or v, as it picks its
        // points from the ranges themselves.
        pm::set_surface_parameters(offset_surface(1, c.u0, c.u1, c.v0, c.v1, 10));
        Point n{};
        std::int32_t flag = 9;
        pm::offnrm(1, n, flag);
        EXPECT_EQ(flag, c.flag) << c.u0 << " " << c.u1 << " " << c.v0 << " " << c.v1;
        expect_point(n, {0, 0, 1});
    }
    pm::evaluation_reset_for_tests();

    // No normal where a range has no length: the messages show the four
    // points the search ended on, and offpt leaves its point where the hook
    // put it.
    struct Failure {
        const char* what;
        pm::SurfaceParameters surface;
        // Four points, three coordinates each. The first and third keep the start of the u range,
        // the second and fourth have u moved. With v empty they coincide in pairs, so they span no
        // area and give no normal.
        std::string points;
    } failures[] = {
        {"both ranges empty", offset_surface(1, 2, 2, 3, 3, 10),
         " 2.00000000 3.00000000 0.00000000 2.00000000 3.00000000 0.00000000"
         " 2.00000000 3.00000000 0.00000000 2.00000000 3.00000000 0.00000000"},
        // A tenth of 100 halved to 0.078125, the first neighbour within 0.1.
        {"u halved, v empty", offset_surface(1, 0, 100, 3, 3, 10),
         " 0.00000000 3.00000000 0.00000000 7.81250000E-02 3.00000000 0.00000000"
         " 0.00000000 3.00000000 0.00000000 7.81250000E-02 3.00000000 0.00000000"},
        // A tenth of 0.08, advanced once: 0.016 (in REALs), the first at 0.01 or
        // more.
        {"u advanced, v empty", offset_surface(1, 0, 0.08f, 3, 3, 10),
         " 0.00000000 3.00000000 0.00000000 1.59999989E-02 3.00000000 0.00000000"
         " 0.00000000 3.00000000 0.00000000 1.59999989E-02 3.00000000 0.00000000"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.what);
        // Runs in a child process, so std::exit ends only the child, the parameters set there
        // don't reach later tests, and both output streams can be compared.
        kvxtest::RunResult r = run_child([&] {
            pm::set_surface_parameters(f.surface);
            Point p{};
            pm::offpt(1, 0.5f, 3, p);
            rec::flush(rec::CONSOLE);
            // The parent can't see p, so the exit status carries the result of the comparison.
            std::exit(p == Point{0.5f, 3, 0} ? 0 : 1);
        });
        EXPECT_TRUE(kvxtest::exited(r, 0));
        // The last line of the report is the normal, all zeros, and the flag 0. The copy on
        // standard error is spaced differently and has no points, so the two texts are checked
        // apart.
        EXPECT_EQ(r.out,
                  "Software error offset surface kvxgen51\n" + f.points + "\n 0.00000000 0.00000000 0.00000000 0\n");
        EXPECT_EQ(r.err, " Software error  offset surface kvxgen51 \n");
    }
}

// powtv of n terms over tables of the given sizes.
std::function<void()> powtv_of(std::size_t coefficients, std::size_t powers, std::int32_t n) {
    // Captures by value, because the returned function runs after the arguments are gone. The
    // coefficient and power tables are sized independently of n so that either one can be too
    // short; both stops give the same form of message.
    return [=] {
        std::vector<std::array<double, 3>> c(coefficients);
        std::vector<double> p(powers);
        Point point{};
        pm::powtv(c, n, p, point);
    };
}

TEST(Evaluation, Stops) {
    struct Case {
        const char* what;
        std::function<void()> body;
        std::string message;
    } cases[] = {
        {"a block of another type",
         [] {
             pm::pilini();
             std::int32_t a = 0;
             pm::alltyp(pm::BLK_TRANSFORM, a);
             Point p{};
             pm::evcrb(a, 0, p);
         },
         "Fatal error in evcrb : \nUnknown curve type : 40\n"},
        {"a file curve type",
         [] {
             Point p{};
             pm::crbxyz(22, 0, p);
         },
         "Fatal error in srfeval crbxyz : \nunknown type 22\n"},
        {"a surface type",
         [] {
             pm::pilini();
             std::int32_t a = 0;
             pm::alltyp(pm::BLK_ARC, a);
             Point p{};
             pm::evsurf(a, 0, 0, 1, 1, p);
         },
         "Fatal error in evsurf : \ntype 14 unknown\n"},
        {"past the composite",
         [] {
             pm::pilini();
             std::int32_t a = 0;
             // The smallest composite that can fail: one component, whose value at 7 is 1.0. The
             // parameter 1.25 lies past that, and the message shows it times 100.
             pm::pilalo(7, a);
             pm::blksetwhole(a, 1, pm::BLK_COMPOSITE);
             pm::blksetwhole(a, 4, 1);
             pm::blkset(a, 7, 1.0f);
             Point p{};
             pm::evccmp(a, 1.25, p);
         },
         "Fatal error in evccmp : \nComponent curve not found,u*100=125\n"},
        {"a point list beyond its table",
         [] {
             // The tables have room for 30002 values, so it is the fixed limit of 30000 and not
             // their size that stops the call.
             std::vector<float> x(30002), y(30002), z(30002);
             std::int32_t n = 30001;
             pm::simp3d(x, y, z, n, 0.001f);
         },
         "Fatal error in simp3d : \nTable x overflow, index=30001 > max=30000\n"},
        {"chnord without room for the last separator",
         [] {
             // All four places are taken, so the closing separator would go to index 4, while the
             // last index, counted from 0, is 3.
             std::vector<float> x(4), y(4), z(4);
             std::int32_t n = 4;
             pm::chnord(x, y, z, n, 0.1f);
         },
         "Fatal error in chnord : \nTable x overflow, index=4 > max=3\n"},
        {"an axis not of length 1",
         [] {
             pm::Transform m{};
             pm::crtmax({0, 0, 0}, {0, 0, 1.001f}, 1.0f, m);
         },
         "Fatal error in crtmax : \nvector non-unitaire\n"},
        {"powtv beyond 21 terms", powtv_of(22, 22, 22), "Fatal error in powtv : \nToo many poles : 22 : > 21\n"},
        {"powtv with fewer powers than terms", powtv_of(4, 3, 4),
         "Fatal error in powtv : \nToo many poles : 4 : > 21\n"},
        {"an offset surface of no samples",
         [] {
             pm::SurfaceParameters s;
             s.offset = 1;
             // Only nv is 0; one bad count is enough to stop, before the range is divided by it.
             s.nv = 0;
             pm::set_surface_parameters(s);
             Point p{};
             pm::offpt(1, 0.5f, 0.5f, p);
         },
         "Fatal error in offpt : \nInvalid sample count : 0\n"},
    };
    for (const Case& c : cases) {
        kvxtest::RunResult r = run_child(c.body);
        // A stop ends with status 0, so the status alone does not prove that it happened; the
        // message together with FATAL_END does.
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_NE(r.out.find(c.message + FATAL_END), std::string::npos) << c.what << "\n" << r.out;
    }
    // An angle of 0 says so, with the squared length of the axis's x, y
    // part, and still gives the identity.
    kvxtest::RunResult r = run_child([] {
        pm::Transform m{};
        pm::crtmax({1, 2, 3}, {0, 0, 1}, 0.0f, m);
        rec::flush(rec::CONSOLE);
        // The axis passes through (1, 2, 3), away from the origin, yet the translation has to come
        // out as exactly 0.
        std::exit(m == pm::Transform{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0} ? 0 : 1);
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, " CRTMAX - n= 0.00000000\n");
}

TEST(Transforms, PrintedByColumns) {
    kvxtest::RunResult r = run_child([] {
        // The number after the title is how many of its characters are printed, so 5 leaves
        // "frame". Each line then shows three consecutive values: the images of the three axes
        // and, last, the translation.
        pm::trfprt("frame of the tool", 5, {1, 0, 0, 0, 1, 0, 0, 0, 1, 1.5f, -2, 0.25f});
        rec::flush(rec::CONSOLE);
        std::exit(0);
    });
    EXPECT_EQ(r.out, "frame:\n  1.000000  0.000000  0.000000\n  0.000000  1.000000  0.000000\n"
                     "  0.000000  0.000000  1.000000\n  1.500000 -2.000000  0.250000\n");
}

} // namespace
