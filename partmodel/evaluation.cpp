/*
 * Computes points on curves and surfaces, and from such points the radii, normals, sample counts
 * and joined polylines that a discretiser needs. File curves are evaluated from tables by filling
 * a basis (Bernstein, powers or NURBS) and then summing poles over it; block curves and surfaces
 * are reached by address and dispatched on the block's type, and composites and surfaces call back
 * into the curve evaluators for what they hold. Module state carries the last revolution profile
 * and rotation, the current surface and the surface parameters, so nothing here is re-entrant. The
 * current surface must be set before evsurc, and the surface parameters before the sample counts
 * and offsets of the surface mode.
 */
#include "partmodel/evaluation.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "compute/fatal.hpp"
#include "compute/geom.hpp"
#include "compute/markers.hpp"
#include "partmodel/blockstore.hpp"
#include "partmodel/discretise.hpp"
#include "partmodel/entity_impl.hpp"
#include "platform/record.hpp"

namespace pm {

namespace {

namespace rec = plat::rec;

// Answer for points without a measurable radius and start value of the minimum searches. It lies
// above STRAIGHT_RADIUS, so chord_step turns it into the straight step.
constexpr float NO_RADIUS = 999999.0f;
constexpr float CLOSE_ENDS = 0.002f;   // half the distance of points 1 and 3
// A middle point nearer to the chord than this gives no radius, which also keeps rad3pt from
// dividing by a zero distance.
constexpr float ON_CHORD = 0.0001f;
// Radii from 9000 to 90000 are still treated as curved, with the step of radius 9000; above 90000
// the straight step applies.
constexpr float STRAIGHT_RADIUS = 90000.0f;
constexpr float STRAIGHT_STEP = 20.0f;
constexpr float RADIUS_MIN = 0.3f;
constexpr float RADIUS_MAX = 9000.0f;
constexpr float FLAT_RADIUS = 50.0f;   // local steps use a quarter tolerance above it
constexpr float STEP_MIN = 0.02f;
constexpr float CLOSED_LENGTH = 0.01f;
constexpr double END_KNOT_BACKOFF = 1e-7;
constexpr double COMPONENT_SLACK = 0.0002;
constexpr double UNIT_AXIS_TOLERANCE = 1e-8;
constexpr float SHORT_LEG = 0.01f;
constexpr float SHORT_SIDE = 0.02f;
constexpr float FLAT_NORMAL_Z = 0.0001f;
constexpr float NO_CIRCLE = 9999999.0f;
constexpr float CLOSE_CIRCLE = 9999900.0f;
constexpr float CIRCLE_SIDE_RATIO = 0.4f;

// The profile point of the last surface of revolution, in its local frame,
// and the rotation of the last angle.
bool g_rev_started = false;
// The address these values came from is not kept, so a call of evsrev for another surface, or for
// a changed profile, needs newu non-zero.
Point g_rev_profile{};
float g_rev_cos = 1.0f, g_rev_sin = 0.0f;
std::int32_t g_current_surface = 0;

// Cosine of the turn between two legs: below 0.9 means a turn of more than about 26 degrees.
constexpr float SHARP_TURN = 0.9f;

// The surface mode's counts and offsets.
constexpr float SURFACE_LENGTH_MIN = 0.1f;
// So long that a straight piece of length 10 gives 10 / 20000, cut to 0, and srfcnt answers 1.
constexpr float SURFACE_STRAIGHT_STEP = 20000.0f;
constexpr float SURFACE_STEP_MIN = 0.2f;
constexpr float OFFSET_MIN = 0.01f;
constexpr float NEIGHBOUR_FAR = 0.1f;
constexpr float NEIGHBOUR_NEAR = 0.01f;
constexpr std::int32_t NEIGHBOUR_TRIES = 64;
constexpr float FIRST_STEP_PART = 10.0f;  // the search starts at a tenth of the range

SurfaceParameters g_surface;
// srfcnt's copy of the pairs it rescales.
std::vector<float> g_count_x, g_count_y;

// Counts come in as signed values; a negative one becomes 0 here instead of wrapping to a huge
// unsigned size.
std::size_t count_of(std::int32_t n) { return n > 0 ? static_cast<std::size_t>(n) : 0; }

Point point_at(std::span<const float> x, std::span<const float> y, std::span<const float> z, std::size_t i) {
    return {x[i], y[i], z[i]};
}

// The further cuts of simp3d: a separator at the anchor or the candidate, a
// sharp turn inside the span.
bool simp3d_break(std::span<const float> x, std::span<const float> y, std::span<const float> z, std::size_t a,
                  std::size_t j) {
    // A separator is a marker and not a point, so it must not become the end of a chord. Testing
    // both ends keeps it apart from the points around it.
    if (cmp::above_separator(x[a]) || cmp::above_separator(x[j])) return true;
    // With j = a + 1 there is no inner point, so a span of one interval is cut by separators
    // alone. Legs under 0.01 make cosang answer 1 and therefore do not count as a turn.
    for (std::size_t k = a + 1; k < j; ++k) {
        float c = 1.0f;
        cosang(point_at(x, y, z, k - 1), point_at(x, y, z, k), point_at(x, y, z, k + 1), c);
        if (c < SHARP_TURN) return true;
    }
    return false;
}

// This sum is at least as large as the difference in x or in y alone, which is why chnord may
// limit its search to neighbouring cells in x and y.
float manhattan(const Point& a, const Point& b) {
    return std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]) + std::fabs(a[2] - b[2]);
}

// Must run before a basis is filled: the callers' arrays hold 21 values and the basis routines
// clip silently, while the sum afterwards runs over n. A negative n passes and gives the point (0,
// 0, 0).
void check_poles(std::string_view routine, std::int32_t n, std::size_t room) {
    if (n > POLES_MAX || count_of(n) > room) cmp::fatal(routine, "Too many poles : % : > 21", {n});
}

// Sum over k of w[k] P_k into the point.
void weighted_sum(std::span<const std::array<double, 3>> poles, std::span<const double> w, std::size_t n,
                  Point& point) {
    // Summed in double and narrowed once at the end, so that terms which nearly cancel do not lose
    // digits on the way.
    double s[3] = {0.0, 0.0, 0.0};
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t c = 0; c < 3; ++c) s[c] += w[k] * poles[k][c];
    for (std::size_t c = 0; c < 3; ++c) point[c] = static_cast<float>(s[c]);
}

// A polyline file curve on 0..1, its segments taking equal parameter parts.
void polyline_point(const PolylineTable& line, double t, Point& point) {
    const std::size_t n = line.x.size();
    if (n == 0) {
        point = {0.0f, 0.0f, 0.0f};
        return;
    }
    // Written as a negation so that a t that is not a number also gives the first point.
    if (n == 1 || !(t > 0.0)) {
        point = {line.x[0], line.y[0], line.z[0]};
        return;
    }
    // With 5 points and t = 0.6 there are 4 segments and s = 2.4, so the point lies 0.4 of the way
    // from point 2 to point 3.
    const double segments = static_cast<double>(n - 1);
    const double s = std::min(t, 1.0) * segments;
    std::size_t k = static_cast<std::size_t>(s);
    // At t = 1 the whole part of s is the last point, which has no successor. Stepping back one
    // segment gives f = 1 there and keeps k + 1 inside the table.
    if (k >= n - 1) k = n - 2;
    const float f = static_cast<float>(s - static_cast<double>(k));
    point = {line.x[k] + f * (line.x[k + 1] - line.x[k]), line.y[k] + f * (line.y[k + 1] - line.y[k]),
             line.z[k] + f * (line.z[k + 1] - line.z[k])};
}

void nurbs_point(const NurbsTable& t, double u, Point& point) {
    // Kept between calls as working space; nrbbas clears the rows it uses, so nothing carries
    // over, but two evaluations cannot overlap.
    static NurbsBasis basis;
    std::int32_t first = 0, span = 0;
    nrbbas(basis, t.knots, t.degree, t.n, u, first, span);
    nrbevl(basis, t, point, t.rational, t.degree, t.n, first, span);
}

// The point of a file curve of the given type at t, from its tables.
void file_curve_point(const FileCurve& c, std::int32_t type, double t, Point& point) {
    // The type is the one in the reference, which can differ from the type the tables were read
    // from.
    switch (type) {
    case ENT_POWER:
    case ENT_POWER_RANGE: powevl(c.poles.p, c.poles.n, t, point); return;
    case ENT_BEZIER1:
    case ENT_BEZIER2:
    case ENT_BEZIER:
        // A 3D polyline is referred to as -1 and a 2D one as -2, the same numbers as Bezier
        // curves. The table's own type is what tells them apart.
        if (c.type == ENT_POLYLINE || c.type == ENT_BEZIER2) {
            polyline_point(c.line, t, point);
        } else {
            bezevl(c.poles.p, c.poles.n, t, point);
        }
        return;
    case ENT_NURBS: nurbs_point(c.nurbs, t, point); return;
    default: cmp::fatal("srfeval crbxyz", "unknown type %", {type});
    }
}

// A curve that a composite or surface holds in one of its words: a block
// (relative address, positive) or a file curve (minus its type) whose
// tables the holder kept.
void held_curve_point(std::int32_t holder, std::int32_t word, std::int32_t ref, double t, Point& point) {
    // Block references are relative to the holder, so the holder's address is added. A reference
    // of 0 goes the other way and ends in the fatal "unknown type 0".
    if (ref > 0) {
        evcrb(holder + ref, t, point);
    } else {
        file_curve_point(detail::component_curve(holder, word), -ref, t, point);
    }
}

// The twelve words are stored by columns: three columns of the matrix and then the translation,
// the order trfapp expects.
Transform block_transform(std::int32_t address, std::int32_t word) {
    Transform m{};
    for (std::size_t i = 0; i < 12; ++i) m[i] = blkget(address, word + static_cast<std::int32_t>(i));
    return m;
}

// The step that keeps the chord within tol on a circle of radius r; the
// surface mode takes longer steps on straight pieces and never shorter than
// its own minimum.
float chord_step(float r, float tol, float straight = STRAIGHT_STEP, float minimum = STEP_MIN) {
    if (r > STRAIGHT_RADIUS) return straight;
    r = std::clamp(r, RADIUS_MIN, RADIUS_MAX);
    // The chord whose middle lies tol away from the arc is 2 sqrt(r^2 - (r - tol)^2). For r = 50
    // and tol = 0.1 this is 2 sqrt(2500 - 2490.01), about 6.3.
    const float rest = r - tol;
    // A tolerance beyond twice the radius leaves no chord: the minimum step.
    const float radicand = std::max(r * r - rest * rest, 0.0f);
    return std::max(2.0f * std::sqrt(radicand), minimum);
}

// A sample count from a REAL, within INTEGER.
std::int32_t count_from(float v) {
    // Converting a REAL outside the integer range is undefined, so large values stop at
    // 2000000000. The negated test sends a value that is not a number the same way.
    if (!(v < 2.0e9f)) return 2000000000;
    if (!(v > 0.0f)) return 0;
    return static_cast<std::int32_t>(v);
}

float length3(float x, float y, float z) { return std::sqrt(x * x + y * y + z * z); }

float between(const Point& a, const Point& b) {
    float d = 0.0f;
    distpt(a.data(), b.data(), d);
    return d;
}

// The unit normal of a cross product turned up, with its flag.
void turned_normal(Point n, Point& normal, std::int32_t& flag) {
    // The flag is -1 when the vector was turned over, so normal times flag gives back the
    // direction of the cross product. A normal with z = 0 stays as it is, with flag 1.
    const float l = length3(n[0], n[1], n[2]);
    if (!(l > 0.0f)) {
        normal = {0.0f, 0.0f, 0.0f};
        flag = 0;
        return;
    }
    for (float& c : n) c /= l;
    flag = 1;
    if (n[2] < 0.0f) {
        for (float& c : n) c = -c;
        flag = -1;
    }
    normal = n;
}

// The point of the surface at (u, v): the hook's, on the point (u, v, 0).
Point hook_point(std::int32_t surface, float u, float v) {
    Point p = {u, v, 0.0f};
    calponul(surface, u, v, p);
    return p;
}

// Zero counts as positive, so a product of signs cannot vanish and wipe out an offset.
float sign_of(float v) { return v < 0.0f ? -1.0f : 1.0f; }

// The step of one parameter for the normal at `at`: the range over its
// sample count, backwards where it would leave the range.
float offset_step(float at, float lo, float hi, std::int32_t count) {
    // On 0..1 with 10 samples the step is 0.1; at 0.95 it would reach 1.05, so -0.1 is returned.
    // For a descending range the step is negative and the test is mirrored. The count must be at
    // least 1, which offpt checks first.
    const float step = (hi - lo) / static_cast<float>(count);
    const float next = at + step;
    const bool leaves = step > 0.0f ? next > hi : next < hi;
    return leaves ? -step : step;
}

// The offset from the start corner along u (or v) at which the neighbour
// lies between 0.01 and 0.1 from the corner's point. The offset never
// drops below the step, so it keeps the sign of the range.
float neighbour_offset(std::int32_t surface, const Point& corner, bool along_u, float range) {
    const SurfaceParameters& s = g_surface;
    // The search halves its step when the neighbour is too far and adds the step when it is too
    // near. For a range of 10, at goes 1, 0.5, 0.25 while too far; if 0.25 is too near it returns
    // to 0.5, and from there to 0.375.
    float h = range / FIRST_STEP_PART, at = h;
    // The number of tries is bounded because the point may jump across the wanted band; the last
    // offset is then returned although its distance does not fit.
    for (std::int32_t k = 0; k < NEIGHBOUR_TRIES; ++k) {
        const Point p = along_u ? hook_point(surface, s.u0 + at, s.v0) : hook_point(surface, s.u0, s.v0 + at);
        const float d = between(corner, p);
        if (d > NEIGHBOUR_FAR) {
            h /= 2.0f;
            at -= h;
        } else if (d < NEIGHBOUR_NEAR) {
            // On an edge that shrinks to a point the distance stays near 0 however large the
            // offset gets. Growth ends before it leaves the range, and offnrm then meets a corner
            // without a normal.
            if (!(std::fabs(at + h) <= std::fabs(range))) break;
            at += h;
        } else {
            break;
        }
    }
    return at;
}

} // namespace

void distpt(const float* p, const float* q, float& d) { cmp::dist3d(p[0], p[1], p[2], q[0], q[1], q[2], d); }

// ------------------------------------------------------------------ curves

void bernst(std::int32_t n, double t, std::span<double> b) {
    // n is the number of functions, so the degree is n - 1. A shorter output span limits how many
    // are made.
    const std::size_t count = std::min(count_of(n), b.size());
    if (count == 0) return;
    const double s = 1.0 - t;
    b[0] = 1.0;
    for (std::size_t j = 1; j < count; ++j) {
        // Each pass raises the degree by one in place. For n = 3 and t = 0.25 the values go from 1
        // to 0.75, 0.25 and then to 0.5625, 0.375, 0.0625.
        b[j] = t * b[j - 1];
        // The index runs downwards because b[k - 1] must still hold the value of the lower degree.
        for (std::size_t k = j - 1; k > 0; --k) b[k] = s * b[k] + t * b[k - 1];
        b[0] *= s;
    }
}

void bezevl(std::span<const std::array<double, 3>> poles, std::int32_t n, double t, Point& point) {
    check_poles("bezevl", n, poles.size());
    std::array<double, POLES_MAX> b{};
    bernst(n, t, b);
    weighted_sum(poles, b, count_of(n), point);
}

void powtu(std::int32_t n, double t, std::span<double> p) {
    const std::size_t count = std::min(count_of(n), p.size());
    if (count == 0) return;
    p[0] = 1.0;
    for (std::size_t j = 1; j < count; ++j) p[j] = p[j - 1] * t;
}

void powtv(std::span<const std::array<double, 3>> coefficients, std::int32_t n, std::span<const double> powers,
           Point& point) {
    // The coefficients and the powers are both read up to n, so the shorter of the two sets the
    // room.
    check_poles("powtv", n, std::min(coefficients.size(), powers.size()));
    weighted_sum(coefficients, powers, count_of(n), point);
}

void powevl(std::span<const std::array<double, 3>> coefficients, std::int32_t n, double t, Point& point) {
    check_poles("powevl", n, coefficients.size());
    std::array<double, POLES_MAX> p{};
    powtu(n, t, p);
    powtv(coefficients, n, p, point);
}

void nrbbas(NurbsBasis& basis, std::span<const double> u, std::int32_t degree, std::int32_t n, double t,
            std::int32_t& first, std::int32_t& span) {
    if (degree > NURBS_DEGREE_MAX) cmp::fatal("nrbbas", "Degree too high : % : > 28", {degree});
    if (degree < 0 || n < 1) cmp::fatal("nrbbas", "Empty knot range");
    const std::size_t d = static_cast<std::size_t>(degree);
    const std::size_t nk = count_of(n) + d + 1;
    if (u.size() < nk)
        cmp::fatal("nrbbas", "Not enough knots : % : < %", {detail::size_of(u.size()), detail::size_of(nk)});
    // The search below uses half-open spans, in which the last knot belongs to none. A t at or
    // beyond it is therefore moved just below it and gets the end of the curve.
    const double last = u[nk - 1];
    if (t >= last) {
        // The backing off doubles until it shows in t; an infinite last knot
        // never lets it.
        double back = END_KNOT_BACKOFF;
        // A fixed distance can vanish in rounding: near 1e10 neighbouring doubles lie about 2e-6
        // apart, so subtracting 1e-7 changes nothing until the distance has been doubled a few
        // times.
        do {
            t = last - back;
            back *= 2.0;
        } while (t >= last && std::isfinite(back));
        if (t >= last) cmp::fatal("nrbbas", "Empty knot range");
    }
    if (t < u[0]) t = u[0];
    // Taking the first knot above t and stepping back one selects the last of several equal knots,
    // so the span has a width. With knots 0 0 0 1 1 1, degree 2 and t = 0 the span is 2 and the
    // first function 0.
    const auto above = std::upper_bound(u.begin(), u.begin() + static_cast<std::ptrdiff_t>(nk), t);
    const std::size_t after = static_cast<std::size_t>(above - u.begin());
    // When all knots are equal, the t moved below the last one is lifted to u[0] again, no knot
    // lies above it and the search ends at nk. A t that is not a number ends there too.
    if (after == 0 || after >= nk) cmp::fatal("nrbbas", "Empty knot range");
    const std::size_t s = after - 1;
    span = static_cast<std::int32_t>(s);
    // This is negative when the span index is smaller than the degree; nrbevl passes over the
    // columns that then have no pole.
    first = span - degree;
    // Column j of every order is the function first + j; the functions that
    // can be non-zero at t of order k are s-k+1 .. s (those that exist).
    for (std::size_t k = 0; k <= d; ++k) basis.v[k].fill(0.0);
    // Order 1 has the single non-zero function s, and with column j = l + d - s it sits in the
    // last column.
    basis.v[0][d] = 1.0;
    for (std::size_t k = 2; k <= d + 1; ++k) {
        auto& lower = basis.v[k - 2];
        auto& order = basis.v[k - 1];
        // Function l of order k uses the knots l to l + k, so l starts at 0 at the lowest and ends
        // at nk - 1 - k. That difference cannot go below 0, as n is at least 1 and k at most d +
        // 1.
        const std::size_t lo = s + 1 >= k ? s + 1 - k : 0;
        const std::size_t hi = std::min(s, nk - 1 - k);
        for (std::size_t l = lo; l <= hi; ++l) {
            const std::size_t j = l + d - s;
            double v = 0.0;
            // Each function blends two of the order below. A part over repeated knots has width 0
            // and counts as 0 instead of dividing by it. With knots 0 0 0 1 1 1 and t = 0.25 the
            // last row becomes 0.5625, 0.375, 0.0625, the Bernstein values.
            const double left = u[l + k - 1] - u[l];
            if (left > 0.0 && lower[j] != 0.0) v += (t - u[l]) / left * lower[j];
            const double right = u[l + k] - u[l + 1];
            if (right > 0.0 && j + 1 <= d && lower[j + 1] != 0.0) v += (u[l + k] - t) / right * lower[j + 1];
            order[j] = v;
        }
    }
}

void nrbevl(const NurbsBasis& basis, const NurbsTable& nurbs, Point& point, std::int32_t rational,
            std::int32_t degree, std::int32_t n, std::int32_t first, std::int32_t span) {
    const std::size_t d = static_cast<std::size_t>(std::clamp(degree, 0, NURBS_DEGREE_MAX));
    const std::int32_t poles = std::min(n, detail::size_of(nurbs.x.size()));
    double sx = 0.0, sy = 0.0, sz = 0.0, sw = 0.0;
    for (std::size_t j = 0; j <= d; ++j) {
        const std::int32_t l = first + static_cast<std::int32_t>(j);
        // Columns before the first or after the last pole belong to no function of this curve.
        if (l < 0 || l >= poles) continue;
        const double b = basis.v[d][j];
        if (b == 0.0) continue;
        const std::size_t i = static_cast<std::size_t>(l);
        const double nw = b * nurbs.w[i];
        sx += nw * nurbs.x[i];
        sy += nw * nurbs.y[i];
        sz += nw * nurbs.z[i];
        sw += nw;
    }
    // Without the flag the weights are 1 and the basis values add up to 1 inside a clamped knot
    // range, so the sums are already the point.
    if (rational == 1) {
        if (sw == 0.0) cmp::fatal("nrbevl", "Sum of weights 0 at span %", {span + 1});
        sx /= sw;
        sy /= sw;
        sz /= sw;
    }
    point = {static_cast<float>(sx), static_cast<float>(sy), static_cast<float>(sz)};
}

void nrbspn(std::span<const double> knots, std::int32_t first, std::int32_t last, double t, double& a, double& b) {
    const std::int32_t top = std::min(last, detail::size_of(knots.size()) - 1);
    const std::int32_t lo = std::max(first, 0);
    // Fewer than two knots in the window make no interval: both ends get the top knot, or 0 when
    // there is none.
    if (top <= lo) {
        a = b = top >= 0 ? knots[static_cast<std::size_t>(top)] : 0.0;
        return;
    }
    auto begin = knots.begin() + lo, end = knots.begin() + top + 1;
    std::ptrdiff_t i = (std::upper_bound(begin, end, t) - begin) - 1;
    // A t outside the window gets its first or last pair of knots. At a repeated last knot the two
    // ends returned are equal, so a caller must allow for an interval of width 0.
    i = std::clamp<std::ptrdiff_t>(i, 0, top - lo - 1);
    a = knots[static_cast<std::size_t>(lo + i)];
    b = knots[static_cast<std::size_t>(lo + i + 1)];
}

void evcrb(std::int32_t address, double t, Point& point) {
    const std::int32_t type = blktyp(address);
    switch (type) {
    case BLK_ARC: evcarc(address, t, point); return;
    case BLK_SEGMENT: evcsgm(address, t, point); return;
    case BLK_COMPOSITE: evccmp(address, t, point); return;
    default: cmp::fatal("evcrb", "Unknown curve type : %", {type});
    }
}

void evcarc(std::int32_t a, double t, Point& point) {
    chktpb(a, BLK_ARC);
    // Word 4 is the radius and words 5 to 7 the centre. The parameter is the angle itself in
    // radians, and the circle is first made in a plane of constant z.
    const float r = blkget(a, 4), angle = static_cast<float>(t);
    point = {blkget(a, 5) + r * std::cos(angle), blkget(a, 6) + r * std::sin(angle), blkget(a, 7)};
    // The transform's address is relative to the arc; 0 means that the arc already lies in its
    // final place.
    const std::int32_t ref = blkwhole(a, ARC_TRANSFORM_WORD);
    if (ref != 0) trfblc(a + ref, point);
}

void evcsgm(std::int32_t a, double t, Point& point) {
    chktpb(a, BLK_SEGMENT);
    // The parameter is not limited to 0..1; beyond it the point lies on the extended line.
    const float f = static_cast<float>(t);
    for (std::int32_t c = 0; c < 3; ++c) {
        const float p1 = blkget(a, 4 + c), p2 = blkget(a, 7 + c);
        point[static_cast<std::size_t>(c)] = p1 + f * (p2 - p1);
    }
}

void evccmp(std::int32_t a, double t, Point& point) {
    chktpb(a, BLK_COMPOSITE);
    const std::int32_t n = blkwhole(a, COMPOSITE_COUNT_WORD);
    const std::int32_t room = blkroom(a);
    double previous = 0.0;
    // Component k has its reference in word 3k + 2 and its end parameter in word 3k + 4. The
    // second condition stops a wrong count from reading past the block.
    for (std::int32_t k = 1; k <= n && 3 * k + 4 <= room; ++k) {
        const double end = blkget(a, 3 * k + 4);
        // The slack lets a t that rounding has put just past the last end still find that
        // component. At a joint it also keeps such a t on the earlier component.
        if (end + COMPONENT_SLACK >= t) {
            const std::int32_t ref = blkwhole(a, 3 * k + 2);
            // The part of t beyond the previous end is added to the component's own start. With
            // ends 1.0 and 2.5 and a second component starting at 0.5, t = 1.2 is evaluated at 0.5
            // + 0.2 = 0.7.
            const double start = ref > 0 ? static_cast<double>(blkget(a + ref, 2)) : 0.0;
            held_curve_point(a, 3 * k + 2, ref, start + (t - previous), point);
            return;
        }
        previous = end;
    }
    // The message takes an integer, so t is shown in hundredths (2.5 as 250), limited first so
    // that the conversion stays in range.
    const double hundred = 100.0 * t;
    const std::int32_t shown = hundred < -2.0e9 ? -2000000000
                               : hundred > 2.0e9 ? 2000000000
                                                 : static_cast<std::int32_t>(hundred);
    cmp::fatal("evccmp", "Component curve not found,u*100=%", {shown});
}

// Uses the tables as they are now; reading the next curve body changes what the same call returns.
void crbxyz(std::int32_t type, double t, Point& point) { file_curve_point(detail::file_curve(), type, t, point); }

// ---------------------------------------------------------------- surfaces

void evsurf(std::int32_t address, float u, float v, std::int32_t newu, std::int32_t newv, Point& point) {
    // The newu and newv flags matter for a surface of revolution alone; a ruled surface is
    // computed in full at each call.
    const std::int32_t type = blktyp(address);
    switch (type) {
    case BLK_RULED: evsrgl(address, u, v, point); return;
    case BLK_REVOLUTION: evsrev(address, u, v, newu, newv, point); return;
    default: cmp::fatal("evsurf", "type % unknown", {type});
    }
}

void evsrgl(std::int32_t a, float u, float v, Point& point) {
    chktpb(a, BLK_RULED);
    Point p[2];
    for (std::int32_t c = 0; c < 2; ++c) {
        // Words 3 and 4 hold the range of the first curve, words 5 and 6 that of the second. The
        // common u on 0..1 is mapped to each: for a range 2..6, u = 0.25 becomes 3.
        const float t0 = blkget(a, 3 + 2 * c), t1 = blkget(a, 4 + 2 * c);
        const std::int32_t word = RULED_CURVE1_WORD + c;
        held_curve_point(a, word, blkwhole(a, word), t0 + (t1 - t0) * u, p[c]);
    }
    // v = 0 gives the first curve and v = 1 the second, with a straight line between points of
    // equal u.
    for (std::size_t i = 0; i < 3; ++i) point[i] = (1.0f - v) * p[0][i] + v * p[1][i];
}

void evsrev(std::int32_t a, float u, float v, std::int32_t newu, std::int32_t newv, Point& point) {
    chktpb(a, BLK_REVOLUTION);
    const bool first = !g_rev_started;
    g_rev_started = true;
    // The profile point is the costly part, so a caller walking along v at fixed u passes newu = 0
    // and reuses it. The very first call computes both parts whatever the flags say.
    if (first || newu != 0) {
        // A negative type word names a file curve; otherwise the curve is a block whose relative
        // address is in another word.
        const std::int32_t type = blkwhole(a, REVOLUTION_TYPE_WORD);
        Point p{};
        if (type < 0) {
            file_curve_point(detail::component_curve(a, REVOLUTION_TYPE_WORD), -type, u, p);
        } else {
            evcrb(a + blkwhole(a, REVOLUTION_REF_WORD), u, p);
        }
        // Words 16 to 27 bring the profile into a frame whose z axis is the axis of revolution.
        // The rotation by v is made there, and words 28 to 39 lead back to world coordinates.
        trfapp(block_transform(a, 16), p);
        g_rev_profile = p;
    }
    if (first || newv != 0) {
        g_rev_cos = std::cos(v);
        g_rev_sin = std::sin(v);
    }
    const Point& p = g_rev_profile;
    point = {p[0] * g_rev_cos - p[1] * g_rev_sin, p[0] * g_rev_sin + p[1] * g_rev_cos, p[2]};
    trfapp(block_transform(a, 28), point);
}

void evsurc(std::int32_t type, float u, float v, std::int32_t newu, std::int32_t newv, Point& point) {
    // Checks that the surface set last has the type the caller expects before it is evaluated.
    chktpb(g_current_surface, type);
    evsurf(g_current_surface, u, v, newu, newv, point);
}

void set_current_surface(std::int32_t address) { g_current_surface = address; }

// -------------------------------------------------------------- transforms

void trfapp(const Transform& m, Point& p) {
    // The coordinates are copied first because p is overwritten by the result.
    const float x = p[0], y = p[1], z = p[2];
    p = {m[0] * x + m[3] * y + m[6] * z + m[9], m[1] * x + m[4] * y + m[7] * z + m[10],
         m[2] * x + m[5] * y + m[8] * z + m[11]};
}

void trfblc(std::int32_t address, Point& point) {
    chktpb(address, BLK_TRANSFORM);
    trfapp(block_transform(address, 2), point);
}

void trfmul(const Transform& a, const Transform& b, Transform& out) {
    // The result applies a first and then b. It is built in a local copy, so out may be one of the
    // two inputs.
    Transform r{};
    for (std::size_t col = 0; col < 4; ++col)
        for (std::size_t row = 0; row < 3; ++row) {
            float s = b[row] * a[3 * col] + b[3 + row] * a[3 * col + 1] + b[6 + row] * a[3 * col + 2];
            // A translation column also moves with b's own translation, the three matrix columns
            // do not. If a shifts x by 1 and b doubles and then shifts by 3, the result shifts by
            // 2 + 3 = 5.
            if (col == 3) s += b[9 + row];
            r[3 * col + row] = s;
        }
    out = r;
}

void trfprt(std::string_view title, std::int32_t len, const Transform& m) {
    // The length given is limited to the title, and a negative one prints just the colon.
    const std::size_t n = std::min(count_of(len), title.size());
    rec::write_line(rec::CONSOLE, std::string(title.substr(0, n)) + ":", rec::Branch::Return);
    for (std::size_t c = 0; c < 4; ++c)
        rec::write_fmt(rec::CONSOLE, "(3f10.6)", {m[3 * c], m[3 * c + 1], m[3 * c + 2]}, rec::Branch::Return);
}

void crtmax(const Point& p, const Point& n, float angle, Transform& m) {
    const double nx = n[0], ny = n[1], nz = n[2];
    const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
    // The rotation formula below holds for a unit axis; another length would scale the result. The
    // negated comparison also stops on an axis that is not a number.
    if (!(std::fabs(len - 1.0) <= UNIT_AXIS_TOLERANCE)) cmp::fatal("crtmax", "vector non-unitaire");
    if (angle == 0.0f) {
        const float planar = n[0] * n[0] + n[1] * n[1];
        rec::write_list(rec::CONSOLE, {std::string_view("CRTMAX - n="), planar}, rec::Branch::Return);
    }
    const double c = std::cos(static_cast<double>(angle)), s = std::sin(static_cast<double>(angle)), k = 1.0 - c;
    const double r[3][3] = {{c + k * nx * nx, k * nx * ny - s * nz, k * nx * nz + s * ny},
                            {k * ny * nx + s * nz, c + k * ny * ny, k * ny * nz - s * nx},
                            {k * nz * nx - s * ny, k * nz * ny + s * nx, c + k * nz * nz}};
    for (std::size_t row = 0; row < 3; ++row) {
        // The shift is p - R p, which leaves the point p where it is. Half a turn about z through
        // (1, 0, 0) gives a shift of 1 + 1 = 2, so x becomes 2 - x.
        double shift = p[row];
        for (std::size_t col = 0; col < 3; ++col) {
            m[3 * col + row] = static_cast<float>(r[row][col]);
            shift -= r[row][col] * p[col];
        }
        m[9 + row] = static_cast<float>(shift);
    }
}

// --------------------------------------------------------------- measures

void rad3pt(const float* xs, const float* ys, const float* zs, float& radius) {
    // Half the chord h and the middle point's distance s from it give the radius (s^2 + h^2) / 2s,
    // exact when the point stands over the middle of the chord. With h = 3 and s = 1 the radius is
    // 5.
    const float dx = xs[2] - xs[0], dy = ys[2] - ys[0], dz = zs[2] - zs[0];
    const float h = 0.5f * length3(dx, dy, dz);
    radius = NO_RADIUS;
    if (h < CLOSE_ENDS) return;
    // When the middle point projects outside the chord the distance comes back as 1000, and the
    // radius is then at least 500.
    const float s = dstseg(xs[1], ys[1], zs[1], xs[0], ys[0], zs[0], xs[2], ys[2], zs[2]);
    if (s >= ON_CHORD) radius = (s * s + h * h) / (2.0f * s);
}

void crdchk(std::span<const Point> samples, std::int32_t& needed, float& length, std::int32_t m, float tol) {
    // The intervals used are limited to the samples given, although the demand below is scaled by
    // m itself.
    const std::size_t intervals = std::min(count_of(m), samples.size() > 0 ? samples.size() - 1 : 0);
    const float fm = static_cast<float>(m);
    float rmin = NO_RADIUS, demand = 0.0f;
    length = 0.0f;
    // Goes over triples of neighbouring samples and adds the first leg of each to the length; the
    // last leg is added after the loop.
    for (std::size_t i = 0; i + 1 < intervals; ++i) {
        const Point &a = samples[i], &b = samples[i + 1], &c = samples[i + 2];
        const float xs[3] = {a[0], b[0], c[0]}, ys[3] = {a[1], b[1], c[1]}, zs[3] = {a[2], b[2], c[2]};
        float r = 0.0f;
        rad3pt(xs, ys, zs, r);
        rmin = std::min(rmin, r);
        const float limited = std::clamp(r, RADIUS_MIN, RADIUS_MAX);
        // Large radii get a quarter of the tolerance here, so a gently curved stretch asks for
        // more samples than the overall minimum radius would.
        const float step = chord_step(r, limited > FLAT_RADIUS ? tol / 4.0f : tol);
        const float d1 = between(a, b), d2 = between(c, b);
        length += d1;
        // The mean leg over the allowed step says how far an interval must be divided, and times m
        // it is the count for the whole curve. Legs of 3 with a step of 2 and m = 10 ask for 15.
        demand = std::max(demand, (d1 + d2) / step / 2.0f * fm);
    }
    if (intervals > 0) length += between(samples[intervals], samples[intervals - 1]);
    const float step = chord_step(rmin, tol);
    // The quotient is cut to whole steps, so one is added for the remainder and one because points
    // are counted, not intervals.
    needed = std::max(count_from(length / step) + 2, 2);
    if (static_cast<float>(needed) < demand) needed = count_from(demand);
    // A curve longer than twice the distance of its ends bends back on itself; if it still needs
    // just two points, its length is reported as 0.01 instead of the sum of its legs.
    if (intervals > 0 && length / 2.0f > between(samples[0], samples[intervals]) && needed == 2 &&
        length > CLOSED_LENGTH)
        length = CLOSED_LENGTH;
}

float dstlin(const Point& p, const Point& d, const Point& a) {
    // The length of the cross product is the distance times the length of d, so d must be a unit
    // vector.
    const Point ap = {p[0] - a[0], p[1] - a[1], p[2] - a[2]};
    Point c{};
    vcross(ap, d, c);
    return length3(c[0], c[1], c[2]);
}

void vcross(const Point& a, const Point& b, Point& out) {
    // Built in a local value first, so that out may be one of the inputs.
    const Point r = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    out = r;
}

void vcros2(const Point& a, const Point& b, Point& out) { vcross(a, b, out); }

void lindir(const Point& p1, const Point& p2, std::array<float, 4>& plane) {
    Point d = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
    const float l = length3(d[0], d[1], d[2]);
    if (l > 0.0f)
        for (float& c : d) c /= l;
    // The fourth value makes the plane through p1 at right angles to the line: the dot product
    // with the direction plus this value is 0 there. Coincident points give four zeros.
    plane = {d[0], d[1], d[2], -(d[0] * p1[0] + d[1] * p1[1] + d[2] * p1[2])};
}

void unitv(const Point& p1, const Point& p2, std::array<float, 4>& plane, std::int32_t& flag) {
    // Points closer than 0.01 have no reliable direction; plane then keeps what it held before, so
    // the flag must be tested first.
    flag = between(p1, p2) < SHORT_LEG ? 0 : 1;
    if (flag == 1) lindir(p1, p2, plane);
}

void nrm3pt(const Point& p1, const Point& p2, const Point& p3, Point& normal, std::int32_t& flag) {
    std::array<float, 4> a{}, b{};
    std::int32_t fa = 0, fb = 0;
    unitv(p1, p2, a, fa);
    unitv(p1, p3, b, fb);
    // On this and the next early return the normal is left as the caller passed it, unlike in
    // pnrm3s, which sets it to zero.
    if (fa == 0 || fb == 0 || between(p2, p3) < SHORT_LEG) {
        flag = 0;
        return;
    }
    Point c{};
    vcross({a[0], a[1], a[2]}, {b[0], b[1], b[2]}, c);
    // The two vectors have length 1, so this length is the sine of their angle; below 0.02, about
    // 1.1 degrees, the points count as lying on one line.
    if (length3(c[0], c[1], c[2]) < SHORT_SIDE) {
        flag = 0;
        return;
    }
    turned_normal(c, normal, flag);
}

void pnrm3s(const Point& p1, const Point& p2, const Point& p3, Point& normal, std::int32_t& flag) {
    const Point a = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
    const Point b = {p3[0] - p1[0], p3[1] - p1[1], p3[2] - p1[2]};
    // Only the distances are tested, not the angle: a thin triangle still gets a normal, and
    // exactly aligned points end with flag 0 in turned_normal.
    if (between(p1, p2) < SHORT_SIDE || between(p1, p3) < SHORT_SIDE || between(p2, p3) < SHORT_SIDE) {
        normal = {0.0f, 0.0f, 0.0f};
        flag = 0;
        return;
    }
    Point c{};
    vcross(a, b, c);
    turned_normal(c, normal, flag);
}

void pnrm3(const Point& p1, const Point& p2, const Point& p3, Point& normal, std::int32_t& flag) {
    pnrm3s(p1, p2, p3, normal, flag);
    // The normal has been turned up already, so a z this small means an almost vertical triangle,
    // which is refused here.
    if (flag != 0 && normal[2] < FLAT_NORMAL_Z) {
        normal = {0.0f, 0.0f, 0.0f};
        flag = 0;
    }
}

void circ3p(const float* xs, const float* ys, const float*, float& radius) {
    const float d12 = std::hypot(xs[1] - xs[0], ys[1] - ys[0]);
    const float d23 = std::hypot(xs[2] - xs[1], ys[2] - ys[1]);
    const float d13 = std::hypot(xs[2] - xs[0], ys[2] - ys[0]);
    // Points too close or too unevenly spaced get 9999900, while points on a line get 9999999, so
    // a caller can tell the two cases apart.
    if (d12 < SHORT_SIDE || d23 < CIRCLE_SIDE_RATIO * d12 || d13 < CIRCLE_SIDE_RATIO * d12) {
        radius = CLOSE_CIRCLE;
        return;
    }
    // Twice the signed area; the radius is abc / (4 area).
    const float area2 = (xs[1] - xs[0]) * (ys[2] - ys[0]) - (ys[1] - ys[0]) * (xs[2] - xs[0]);
    // Compared with the sides, so that the test for a straight line does not depend on the size of
    // the triangle.
    if (std::fabs(area2) < 1e-12f * d12 * d13) {
        radius = NO_CIRCLE;
        return;
    }
    // Sides 3, 4 and 5 give a doubled area of 12 and so a radius of 60 / 24 = 2.5.
    radius = d12 * d23 * d13 / (2.0f * std::fabs(area2));
}

void intrpy(float x1, float y1, float x2, float y2, float x, float& y, std::int32_t& flag, float tolerance) {
    // The interval is widened at both ends, so an x slightly outside is answered by extending the
    // line. The order of the two points does not matter.
    const float lo = std::min(x1, x2) - tolerance, hi = std::max(x1, x2) + tolerance;
    if (x < lo || x > hi) {
        y = cmp::NO_ANSWER;
        flag = 0;
        return;
    }
    flag = 1;
    // On a nearly vertical segment the quotient below would blow up; the middle of the two y
    // values is returned instead.
    if (std::fabs(x2 - x1) < tolerance) {
        y = 0.5f * (y1 + y2);
        return;
    }
    y = y1 + (y2 - y1) * (x - x1) / (x2 - x1);
}

void cosang(const Point& a, const Point& b, const Point& c, float& cos) {
    // The result is the cosine of the turn at b: 1 straight on, 0 a right angle, -1 straight back.
    // A leg under 0.01 has no clear direction and counts as straight.
    const float l1 = between(a, b), l2 = between(b, c);
    if (l1 < SHORT_LEG || l2 < SHORT_LEG) {
        cos = 1.0f;
        return;
    }
    cos = ((b[0] - a[0]) * (c[0] - b[0]) + (b[1] - a[1]) * (c[1] - b[1]) + (b[2] - a[2]) * (c[2] - b[2])) /
          (l1 * l2);
}

void simp3d(std::span<float> x, std::span<float> y, std::span<float> z, std::int32_t& n, float tolerance) {
    cmp::chktab("simp3d", "x", POINT_LIST_MAX, n);
    if (count_of(n) > std::min({x.size(), y.size(), z.size()}))
        cmp::chktab("simp3d", "x", detail::size_of(x.size()), n);
    detail::simplify_points(x, y, z, n, tolerance, simp3d_break);
}

void chnord(std::span<float> x, std::span<float> y, std::span<float> z, std::int32_t& n, float tolerance) {
    cmp::chktab("chnord", "x", POINT_LIST_MAX, n);
    const std::size_t count = count_of(n);
    const std::size_t room = std::min({x.size(), y.size(), z.size()});
    // One element more than the count is needed: k pieces have at least k - 1 separators between
    // them on input, and the output can hold k, one after each chain.
    if (count + 1 > room) cmp::chktab("chnord", "x", detail::size_of(room) - 1, n);
    struct Piece {
        std::size_t first, last;  // inclusive
    };
    std::vector<Piece> pieces;
    // Cuts the list into runs of points. Several separators in a row, or one at either end, make
    // no empty piece.
    for (std::size_t i = 0; i < count;) {
        if (cmp::above_separator(x[i])) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j + 1 < count && !cmp::above_separator(x[j + 1])) ++j;
        pieces.push_back({i, j});
        i = j + 1;
    }
    // The chains are written over the input arrays, while pieces are taken out of their order and
    // partly backwards, so the points must be read from copies.
    const std::vector<float> sx(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(count));
    const std::vector<float> sy(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(count));
    const std::vector<float> sz(z.begin(), z.begin() + static_cast<std::ptrdiff_t>(count));
    auto at = [&](std::size_t i) { return point_at(sx, sy, sz, i); };

    // Piece ends by cells of the tolerance's size in x and y: only ends in
    // the 3 x 3 cells around a chain's end can lie below the tolerance.
    const bool chaining = tolerance > 0.0f;
    auto cell = [&](float v) {
        // Limited before the conversion, as a large coordinate over a small tolerance may not fit
        // an integer.
        const double c = std::floor(static_cast<double>(v) / static_cast<double>(tolerance));
        return static_cast<std::int64_t>(std::clamp(c, -1.0e15, 1.0e15));
    };
    // Two different cells may share a key. This costs a few extra comparisons but changes no
    // result, because each candidate's distance is measured below.
    auto key = [](std::int64_t cx, std::int64_t cy) {
        return static_cast<std::uint64_t>(cx) * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(cy);
    };
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> cells;  // piece * 2 + (0 start, 1 end)
    if (chaining)
        for (std::size_t p = 0; p < pieces.size(); ++p)
            for (std::size_t e = 0; e < 2; ++e) {
                const std::size_t i = e == 0 ? pieces[p].first : pieces[p].last;
                cells[key(cell(sx[i]), cell(sy[i]))].push_back(2 * p + e);
            }

    std::vector<bool> used(pieces.size(), false);
    std::size_t out = 0;
    auto put = [&](const Point& q) {
        x[out] = q[0];
        y[out] = q[1];
        z[out] = q[2];
        ++out;
    };
    for (std::size_t p0 = 0; p0 < pieces.size(); ++p0) {
        if (used[p0]) continue;
        used[p0] = true;
        const std::size_t chain_start = out;
        std::size_t members = 1;
        for (std::size_t i = pieces[p0].first; i <= pieces[p0].last; ++i) put(at(i));
        // A chain grows at its tail alone; the start of its first piece stays its start. With a
        // tolerance of 0 or less nothing is joined.
        while (chaining) {
            const Point end = {x[out - 1], y[out - 1], z[out - 1]};
            std::size_t best = SIZE_MAX;
            float dbest = 0.0f;
            const std::int64_t cx = cell(end[0]), cy = cell(end[1]);
            for (std::int64_t dx = -1; dx <= 1; ++dx)
                for (std::int64_t dy = -1; dy <= 1; ++dy) {
                    auto it = cells.find(key(cx + dx, cy + dy));
                    if (it == cells.end()) continue;
                    for (std::size_t c : it->second) {
                        // The number packs piece and end: 7 is the end of piece 3, 6 its start.
                        const std::size_t p = c / 2;
                        if (used[p]) continue;
                        const float d = manhattan(end, at(c % 2 == 0 ? pieces[p].first : pieces[p].last));
                        if (!(d < tolerance)) continue;
                        // Equal distances go to the lower number, so the result does not depend on
                        // the order in which the cells are visited.
                        if (best == SIZE_MAX || d < dbest || (d == dbest && c < best)) {
                            best = c;
                            dbest = d;
                        }
                    }
                }
            if (best == SIZE_MAX) break;
            const Piece& q = pieces[best / 2];
            used[best / 2] = true;
            ++members;
            // A piece met at its start is added forwards, one met at its end backwards. Its
            // joining point is written too, so a joint holds two points less than the tolerance
            // apart.
            if (best % 2 == 0) {
                for (std::size_t i = q.first; i <= q.last; ++i) put(at(i));
            } else {
                // Counts down from last to first; comparing before the decrement lets the loop end
                // when first is 0 and the index is unsigned.
                for (std::size_t i = q.last + 1; i-- > q.first;) put(at(i));
            }
        }
        // A chain joined from several pieces whose ends meet is closed exactly by copying the last
        // point over the first. A single piece is left as read.
        if (members > 1) {
            const Point first = {x[chain_start], y[chain_start], z[chain_start]};
            const Point last = {x[out - 1], y[out - 1], z[out - 1]};
            if (manhattan(first, last) < tolerance) {
                x[chain_start] = last[0];
                y[chain_start] = last[1];
                z[chain_start] = last[2];
            }
        }
        put({cmp::SEPARATOR, cmp::SEPARATOR, cmp::SEPARATOR});
    }
    n = static_cast<std::int32_t>(out);
}

void blkrd4(std::int32_t address, std::array<float, 4>& out) {
    for (std::int32_t k = 0; k < 4; ++k) out[static_cast<std::size_t>(k)] = blkget(address, 3 + k);
}

void blkrd1(std::int32_t address, float& out) { out = blkget(address, 2); }

// ------------------------------------------------------------ surface mode

void set_surface_parameters(const SurfaceParameters& parameters) { g_surface = parameters; }
const SurfaceParameters& surface_parameters() { return g_surface; }

void srfcnt(std::span<const Point> samples, std::int32_t& count, float length, std::int32_t m, float tol) {
    count = 0;
    // Also true for a length that is not a number; the count is then 0.
    if (!(length >= SURFACE_LENGTH_MIN)) return;
    const std::size_t n = std::min(count_of(m) + 1, samples.size());
    g_count_x.resize(n);
    g_count_y.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        g_count_x[i] = samples[i][0];
        g_count_y[i] = samples[i][1] * g_surface.scale;
    }
    float plane = 0.0f;
    for (std::size_t i = 0; i + 1 < n; ++i)
        plane += std::hypot(g_count_x[i + 1] - g_count_x[i], g_count_y[i + 1] - g_count_y[i]);
    if (plane > 0.0f) {
        // Stretches the plane polyline to the given length, so that the radii measured on it are
        // in the same units as tol. A plane length of 2 with a length of 10 multiplies by 5.
        const float f = length / plane;
        for (std::size_t i = 0; i < n; ++i) {
            g_count_x[i] *= f;
            g_count_y[i] *= f;
        }
        plane = length;
    }
    const float zs[3] = {0.0f, 0.0f, 0.0f};
    float rmin = NO_RADIUS;
    for (std::size_t i = 0; i + 2 < n; ++i) {
        float r = 0.0f;
        rad3pt(g_count_x.data() + i, g_count_y.data() + i, zs, r);
        rmin = std::min(rmin, r);
    }
    count = count_from(plane / chord_step(rmin, tol, SURFACE_STRAIGHT_STEP, SURFACE_STEP_MIN)) + 1;
}

void offpt(std::int32_t surface, float u, float v, Point& point) {
    const SurfaceParameters& s = g_surface;
    point = hook_point(surface, u, v);
    // An offset below 0.01, negative ones included, gives the surface point itself and skips the
    // costlier neighbours.
    if (s.offset < OFFSET_MIN) return;
    if (s.nu < 1 || s.nv < 1) cmp::fatal("offpt", "Invalid sample count : %", {s.nu < 1 ? s.nu : s.nv});
    const float du = offset_step(u, s.u0, s.u1, s.nu), dv = offset_step(v, s.v0, s.v1, s.nv);
    Point normal{};
    std::int32_t flag = 0;
    nrm3pt(point, hook_point(surface, u + du, v), hook_point(surface, u, v + dv), normal, flag);
    // The flag undoes the upward turn of the normal, and the two signs undo a step taken
    // backwards. The offset so stays on one side of the surface, also at the ends of the range
    // where the steps reverse.
    float sense = static_cast<float>(flag) * sign_of(du) * sign_of(dv);
    // Where the neighbours give no normal, as at a point where an edge shrinks to nothing, the
    // normal at the start corner stands in. If that fails too, sense is 0 and the point is not
    // moved.
    if (flag == 0) {
        offnrm(surface, normal, flag);
        sense = static_cast<float>(flag);
    }
    for (std::size_t i = 0; i < 3; ++i) point[i] += s.offset * sense * normal[i];
}

void offnrm(std::int32_t surface, Point& normal, std::int32_t& flag) {
    const SurfaceParameters& s = g_surface;
    const Point p0 = hook_point(surface, s.u0, s.v0);
    const float su = neighbour_offset(surface, p0, true, s.u1 - s.u0);
    const float sv = neighbour_offset(surface, p0, false, s.v1 - s.v0);
    const Point p1 = hook_point(surface, s.u0 + su, s.v0);
    const Point p2 = hook_point(surface, s.u0, s.v0 + sv);
    const Point p3 = hook_point(surface, s.u0 + su, s.v0 + sv);
    // Cleared first because nrm3pt leaves the normal untouched when it finds none.
    normal = {0.0f, 0.0f, 0.0f};
    flag = 0;
    nrm3pt(p0, p1, p2, normal, flag);
    // The second try uses the opposite corner of the small patch. Seen from p3 both legs run
    // backwards, so the order p2, p1 gives a cross product of the same sense as the first.
    if (flag == 0) nrm3pt(p3, p2, p1, normal, flag);
    if (flag != 0) {
        // A descending range in just one parameter reverses the cross product, and this turns the
        // flag back.
        flag *= sign_of(su) * sign_of(sv) < 0.0f ? -1 : 1;
        return;
    }
    rec::write_line(rec::CONSOLE, "Software error offset surface kvxgen51", rec::Branch::Return);
    rec::write_line(0, " Software error  offset surface kvxgen51 ", rec::Branch::Return);
    const float corners[12] = {p0[0], p0[1], p0[2], p1[0], p1[1], p1[2], p2[0], p2[1], p2[2], p3[0], p3[1], p3[2]};
    rec::write_list(rec::CONSOLE, {std::span<const float>(corners)}, rec::Branch::Return);
    rec::write_list(rec::CONSOLE, {normal[0], normal[1], normal[2], flag}, rec::Branch::Return);
    for (float& c : normal) c *= static_cast<float>(flag);
}

void evaluation_reset_for_tests() {
    g_rev_started = false;
    g_rev_profile = {};
    g_rev_cos = 1.0f;
    g_rev_sin = 0.0f;
    g_current_surface = 0;
    // The buffers of srfcnt need no reset, since each call fills them before reading.
    g_surface = SurfaceParameters{};
}

} // namespace pm
