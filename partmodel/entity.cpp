/*
 * Reads curve and surface entities from a text unit: a header gives counts and type, then the
 * reader chosen by type takes the body. Arcs, segments, composites and surfaces become blocks of
 * the block store, while poles, polylines and NURBS tables land in the single static g_file. g_ref
 * reports the result of a curve read: a positive block address, or a negative type code meaning
 * that the data is in g_file. The next table curve overwrites g_file, so a block that refers to
 * such a curve must copy it into g_components before reading on. The state is static, so nothing
 * here is re-entrant.
 */
#include "partmodel/entity.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "compute/fatal.hpp"
#include "compute/guard.hpp"
#include "partmodel/blockstore.hpp"
#include "partmodel/database.hpp"
#include "partmodel/entity_impl.hpp"
#include "platform/record.hpp"
#include "services/field.hpp"

namespace pm {

namespace {

namespace rec = plat::rec;
using rec::Branch;
using rec::Result;

constexpr float LINE_TOLERANCE_3D = 0.001f;
// A flat polyline's tolerance is this fraction of the shorter side of its bounding box, capped
// below: a shorter side of 5 gives 0.00005, and one of 10 or more gives 0.0001.
constexpr float LINE_TOLERANCE_2D_FACTOR = 0.00001f;
constexpr float LINE_TOLERANCE_2D_MAX = 0.0001f;
// A span of the simplification holds at most this many intervals.
constexpr std::size_t SPAN_MAX = 20;
// Compared with a squared length in dstseg, so it stands for a chord of 0.01.
constexpr float SHORT_SEGMENT = 0.0001f;
// Returned by dstseg in place of a distance; it exceeds both line tolerances, so a point beyond
// the chord's ends forces a cut in simplify_points.
constexpr float OUTSIDE_SEGMENT = 1000.0f;
constexpr double FIRST_KNOT_FLOOR = -100000000.0;
// A knot vector that starts with exactly these four values is left unclamped by clamp_ends.
constexpr double UNCLAMPED_START[4] = {-3.0, -2.0, -1.0, 0.0};

FileCurve g_file;
FileCurve g_entity;
// Reference of the last curve read: above 0 a block address, below 0 the negated type of the curve
// in g_file.
std::int32_t g_ref = 0;
float g_scale = 1.0f;
// When true, litype9 keeps a NURBS range and its knots as the file gives them; when false, short
// ranges are stretched.
bool g_curve_mode = false;
std::int32_t g_nurbs_option = 0;
// Copies of file curves by (holder block, word of the reference).
std::map<std::pair<std::int32_t, std::int32_t>, FileCurve> g_components;

void console(std::string_view line) { rec::write_line(rec::CONSOLE, line, Branch::Return); }

// A negative count becomes 0 here, since casting it directly to size_t would give a huge size.
std::size_t count_of(std::int32_t n) { return n > 0 ? static_cast<std::size_t>(n) : 0; }

// A fresh block is about to hold components: copies left by a block that
// had the same address before are dropped.
void forget_components(std::int32_t holder) {
    // Keys sort by holder first and word second, so the range from the holder's lowest possible
    // word up to the next holder's covers all its copies.
    g_components.erase(g_components.lower_bound({holder, INT32_MIN}), g_components.lower_bound({holder + 1, INT32_MIN}));
}

// Copies g_file as it stands, so it must run before another curve is read.
void keep_component(std::int32_t holder, std::int32_t word) { g_components[{holder, word}] = g_file; }

// Stores a curve reference in a holder's word: relative to the holder for a
// block, as it is for a file curve (whose tables the holder copies).
void store_reference(std::int32_t holder, std::int32_t word, std::int32_t ref) {
    // With the holder at 100 and the curve's block at 140 the word receives 40; a file curve's
    // negative code is stored unchanged.
    if (ref > 0) {
        blksetwhole(holder, word, ref - holder);
    } else {
        blksetwhole(holder, word, ref);
        keep_component(holder, word);
    }
}

[[noreturn]] void polyline_overflow(std::int32_t n) {
    std::string_view first = "Software error in subroutine litype2 ";
    for (std::int32_t unit : {rec::CONSOLE, std::int32_t{0}}) {
        rec::write_line(unit, first, Branch::Return);
        rec::write_list(unit, {n, std::string_view(" : >"), POLYLINE_MAX}, Branch::Return);
    }
    bsclose();
    rec::stop();
}

// simplify_points packs the kept points at the front and lowers n; the tables are then cut to that
// length so that their sizes and n agree.
void simplify(PolylineTable& t, std::int32_t& n, float tol) {
    detail::simplify_points(t.x, t.y, t.z, n, tol, nullptr);
    const std::size_t kept = count_of(n);
    t.x.resize(kept);
    t.y.resize(kept);
    t.z.resize(kept);
}

void read_polyline(PolylineTable& t, std::int32_t& n, std::int32_t unit, bool flat) {
    // Checked before the tables are sized, because n comes straight from the file's header.
    if (n > POLYLINE_MAX) polyline_overflow(n);
    const std::size_t count = count_of(n);
    t.x.assign(count, 0.0f);
    t.y.assign(count, 0.0f);
    t.z.assign(count, 0.0f);
    float xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    for (std::size_t k = 0; k < count; ++k) {
        if (flat) {
            lirel2(unit, t.x[k], t.y[k]);
        } else {
            lirel3(unit, t.x[k], t.y[k], t.z[k]);
        }
        // The first point starts the box; starting from the zeros above would stretch it to the
        // origin.
        if (k == 0) {
            xmin = xmax = t.x[k];
            ymin = ymax = t.y[k];
        } else {
            xmin = std::min(xmin, t.x[k]);
            xmax = std::max(xmax, t.x[k]);
            ymin = std::min(ymin, t.y[k]);
            ymax = std::max(ymax, t.y[k]);
        }
    }
    float tol = LINE_TOLERANCE_3D;
    if (flat) {
        // A line parallel to an axis has a box side of 0 and so a tolerance of 0: only points
        // whose computed distance is exactly 0 are dropped.
        tol = LINE_TOLERANCE_2D_FACTOR * std::min(xmax - xmin, ymax - ymin);
        if (tol > LINE_TOLERANCE_2D_MAX) tol = LINE_TOLERANCE_2D_MAX;
    }
    simplify(t, n, tol);
}

void check_poles(std::string_view routine, std::int32_t n) {
    if (n > POLES_MAX) cmp::fatal(routine, "Too many poles : % : > 21", {n});
}

// Relies on check_poles having run, as the pole table is indexed without a further check.
void read_poles(PoleTable& poles, std::int32_t n, std::int32_t unit) {
    for (std::size_t k = 0; k < count_of(n); ++k) {
        auto& p = poles.p[k];
        rec::read_list(unit, {p[0], p[1], p[2]});
    }
    poles.n = n;
}

void skip_record(std::int32_t unit) { rec::read_list(unit, rec::InItems{}); }

// The knot vector of a NURBS body: read (never decreasing) or made uniform
// and clamped; scaled with the range outside curve mode.
void read_knots(NurbsTable& t, std::int32_t unit, double factor) {
    // A count of 0 or less means that the file holds no knots and a uniform vector is built from
    // the range.
    std::int32_t k = 0;
    rec::read_list(unit, {k});
    if (k > NURBS_KNOTS_MAX) cmp::fatal("litype9", "Too many knots : % : > %", {k, NURBS_KNOTS_MAX});
    const std::int32_t n = t.n, degree = t.degree;
    if (k > 0) {
        // clamp_ends indexes knots[degree] and knots[k - degree - 1], which needs at least degree
        // + 1 knots.
        if (k < degree + 1) cmp::fatal("litype9", "Not enough knots : % : < %", {k, degree + 1});
    } else if (n <= degree) {
        cmp::fatal("litype9", "Not enough poles for degree : % : <= %", {n, degree});
    }
    const std::size_t used = static_cast<std::size_t>(k > 0 ? k : n + degree + 1);
    // When the file gives fewer than n + degree + 1 knots the table is still that long, padded
    // with zeros; nknots counts only the knots in use.
    t.knots.assign(std::max(used, static_cast<std::size_t>(std::max(n + degree + 1, 0))), 0.0);
    if (k > 0) {
        double previous = FIRST_KNOT_FLOOR;
        for (std::size_t i = 0; i < used; ++i) {
            double v = 0.0;
            rec::read_list(unit, {v});
            v *= factor;
            // A knot below its predecessor is raised to it: 0, 2, 1, 3 is stored as 0, 2, 2, 3.
            if (v < previous) v = previous;
            t.knots[i] = previous = v;
        }
    } else {
        const std::size_t d = static_cast<std::size_t>(degree), np = static_cast<std::size_t>(n);
        // For 6 poles, degree 3 and range 0 to 1 the step is 1/3 and the knots are 0 0 0 0 1/3 2/3
        // 1 1 1 1. The factor is not applied here because litype9 has already multiplied t0 and t1
        // by it.
        for (std::size_t i = 0; i <= d; ++i) t.knots[i] = t.t0;
        for (std::size_t i = np; i < used; ++i) t.knots[i] = t.t1;
        const double step = (t.t1 - t.t0) / static_cast<double>(n - degree);
        for (std::size_t i = d + 1; i < np; ++i) t.knots[i] = t.knots[i - 1] + step;
    }
    t.nknots = static_cast<std::int32_t>(used);
}

// Repeats the inner knot at each end over the outer ones: degree 2 with knots 0 1 2 3 4 5 6
// becomes 2 2 2 3 4 4 4. Needs nknots of at least degree + 1, which read_knots enforces. A NURBS
// option other than 0 leaves the knots alone.
void clamp_ends(NurbsTable& t) {
    const std::size_t k = static_cast<std::size_t>(t.nknots), d = static_cast<std::size_t>(t.degree);
    if (g_nurbs_option != 0) return;
    if (k >= 4 && std::equal(std::begin(UNCLAMPED_START), std::end(UNCLAMPED_START), t.knots.begin())) return;
    const double first = t.knots[d];
    for (std::size_t i = 0; i <= d; ++i) t.knots[i] = first;
    const double last = t.knots[k - d - 1];
    for (std::size_t i = k - d - 1; i < k; ++i) t.knots[i] = last;
}

void read_point(std::int32_t unit, std::int32_t a, std::int32_t word) {
    float x = 0, y = 0, z = 0;
    lirel3(unit, x, y, z);
    blkset(a, word, x);
    blkset(a, word + 1, y);
    blkset(a, word + 2, z);
}

void read_range(std::int32_t unit, std::int32_t a, std::int32_t word) {
    float t0 = 0, t1 = 0;
    lirel2(unit, t0, t1);
    blkset(a, word, t0);
    blkset(a, word + 1, t1);
}

std::array<float, 3> block_vector(std::int32_t a, std::int32_t word) {
    return {blkget(a, word), blkget(a, word + 1), blkget(a, word + 2)};
}

float dot(const std::array<float, 3>& u, const std::array<float, 3>& v) {
    return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
}

} // namespace

// ------------------------------------------------------------------ headers

void li15(std::int32_t& count1, std::int32_t& count2, std::int32_t& type, float& value, std::int32_t& end) {
    // At the end of the file only end is set, so the caller must test it before using the counts
    // and type.
    end = 0;
    Result r = rec::read_list(CURVE_UNIT, {count1, count2, type, value}, Branch::Return);
    if (r == Result::End) {
        end = 1;
        return;
    }
    if (r != Result::Ok) {
        bsclose();
        end = 1;
        console("   Software error in subroutine li15 ");
        console("  whilst reading surface.dat or kvx file  ");
        cmp::trtmsg(" Software error in subroutine li15 ");
        cmp::trterr(0, " ");
    }
    // A count of 0 stands for 1. This has to precede the type test below, otherwise a Bezier with
    // count2 given as 0 would be turned into ENT_BEZIER2.
    if (count1 == 0) count1 = 1;
    if (count2 == 0) count2 = 1;
    if (type == ENT_BEZIER1 && count2 != 1) type = ENT_BEZIER2;
}

// Unlike li15 it leaves the counts and type as read: zeros stay zeros and ENT_BEZIER1 is not
// changed by count2.
void litete(std::int32_t unit, std::int32_t& count1, std::int32_t& count2, std::int32_t& type, float& value,
            std::int32_t& end) {
    Result r = rec::read_list(unit, {count1, count2, type, value}, Branch::Return);
    end = r == Result::End ? 1 : 0;
    if (r == Result::Error) {
        lierrl(unit);
        cmp::fatal("litete", "Erreur de lecture");
    }
}

// Only returns the factor; g_scale changes through setscl alone, apart from the test reset.
float read_scale_record(std::int32_t unit) {
    float factor = 0.0f;
    rec::read_list(unit, {factor});
    return factor;
}

// ------------------------------------------------------------ value readers

void liints(std::int32_t unit, std::span<std::int32_t> values) {
    const rec::InItem item(values);
    detail::read_values(unit, rec::InItems(&item, 1), detail::size_of(values.size()), "liints",
                        "erreur de lecture de % entiers", lierrl);
}

void lirels(std::int32_t unit, std::span<float> values) {
    const rec::InItem item(values);
    detail::read_values(unit, rec::InItems(&item, 1), detail::size_of(values.size()), "lirels",
                        "erreur de lecture de % reels", lierrl);
}

void liint1(std::int32_t unit, std::int32_t& i1) { detail::read_each<std::int32_t>(liints, unit, i1); }
void liint2(std::int32_t unit, std::int32_t& i1, std::int32_t& i2) {
    detail::read_each<std::int32_t>(liints, unit, i1, i2);
}
void lirel1(std::int32_t unit, float& r1) { detail::read_each<float>(lirels, unit, r1); }
void lirel2(std::int32_t unit, float& r1, float& r2) { detail::read_each<float>(lirels, unit, r1, r2); }
void lirel3(std::int32_t unit, float& r1, float& r2, float& r3) { detail::read_each<float>(lirels, unit, r1, r2, r3); }

// ------------------------------------------------------------- body readers

void litype2(PolylineTable& table, std::int32_t& n, std::int32_t unit) { read_polyline(table, n, unit, true); }

void litype22(PolylineTable& table, std::int32_t& n, std::int32_t unit) { read_polyline(table, n, unit, false); }

// The body carries no range, so it is fixed at 0 to 1; litype5 reads one ahead of the poles.
void litype4(PoleTable& poles, std::int32_t n, std::int32_t unit) {
    check_poles("litype4", n);
    poles.t0 = 0.0;
    poles.t1 = 1.0;
    read_poles(poles, n, unit);
}

void litype5(PoleTable& poles, std::int32_t n, double& t0, double& t1, std::int32_t unit) {
    check_poles("litype5", n);
    rec::read_list(unit, {t0, t1});
    poles.t0 = t0;
    poles.t1 = t1;
    read_poles(poles, n, unit);
}

// The body is read strictly in file order: poles with weights, degree, rational flag, range, one
// skipped record, knots, one more skipped record. The range must be scaled before read_knots,
// which builds uniform knots from it, and clamping comes last because it needs the full vector.
void litype9(std::int32_t swap, std::int32_t n, NurbsTable& t, std::int32_t unit) {
    if (n > NURBS_POLES_MAX) cmp::fatal("litype9", "Too many poles : % : > 20000", {n});
    const std::size_t count = count_of(n);
    t.n = n;
    t.x.assign(count, 0.0);
    t.y.assign(count, 0.0);
    t.z.assign(count, 0.0);
    t.w.assign(count, 0.0);
    for (std::size_t k = 0; k < count; ++k) {
        rec::read_list(unit, {t.x[k], t.y[k], t.z[k], t.w[k]});
        if (swap == 1) std::swap(t.x[k], t.y[k]);
    }
    rec::read_list(unit, {t.degree});
    if (t.degree > NURBS_DEGREE_MAX) cmp::fatal("litype9", "Degree too high : % : > 28", {t.degree});
    // A negative degree would turn into a huge index once cast to size_t in read_knots and
    // clamp_ends.
    if (t.degree < 0) cmp::fatal("litype9", "Invalid degree : %", {t.degree});
    rec::read_list(unit, {t.rational});
    // Without the rational flag the weights in the file are ignored and set to 1.
    if (t.rational != 1) std::fill(t.w.begin(), t.w.end(), 1.0);
    rec::read_list(unit, {t.t0, t.t1});
    double factor = 1.0;
    if (!g_curve_mode) {
        const double range = t.t1 - t.t0;
        // The second test overrides the first: a range of 50 is multiplied by 10, one of 5 by 100,
        // and one of 100 or more stays. The knots get the same factor so that they still match the
        // range.
        if (range < 100.0) factor = 10.0;
        if (range < 10.0) factor = 100.0;
    }
    t.t0 *= factor;
    t.t1 *= factor;
    skip_record(unit);
    read_knots(t, unit, factor);
    skip_record(unit);
    const double last = t.knots[static_cast<std::size_t>(t.nknots) - 1];
    // A range end beyond the last knot read is pulled back to that knot.
    if (t.t1 > last) t.t1 = last;
    clamp_ends(t);
}

// g_entity.n must already hold the pole count from the header.
void litype9c(std::int32_t swap) { litype9(swap, g_entity.n, g_entity.nurbs); }

// ------------------------------------------------------------ block readers

void liarc(std::int32_t unit, std::int32_t& address) {
    std::int32_t a = 0, m = 0;
    alltyp(BLK_ARC, a);
    read_range(unit, a, 2);
    float r = 0;
    lirel1(unit, r);
    blkset(a, 4, r);
    read_point(unit, a, 5);
    alltyp(BLK_TRANSFORM, m);
    // The transform is a second block, referred to by its offset from the arc block.
    blksetwhole(a, ARC_TRANSFORM_WORD, m - a);
    // Row i of the matrix goes to words 2+i, 5+i, 8+i: the block holds it by
    // columns, so the file's rows act as rows.
    for (std::int32_t i = 0; i < 3; ++i) {
        float c1 = 0, c2 = 0, c3 = 0;
        lirel3(unit, c1, c2, c3);
        blkset(m, 2 + i, c1);
        blkset(m, 5 + i, c2);
        blkset(m, 8 + i, c3);
    }
    read_point(unit, m, 11);
    address = a;
}

// No header is read: count and type are supplied here, so the unit must stand at the first record
// of an arc body. The reference is then a block address, and words 2 and 3 hold the range.
void lirarc(std::int32_t unit, std::int32_t& address, float& t0, float& t1) {
    std::int32_t count1 = 1, type = ENT_ARC;
    licrbs(unit, count1, 1, type, 0.0f);
    address = g_ref;
    t0 = blkget(address, 2);
    t1 = blkget(address, 3);
}

void lisegm(std::int32_t unit, std::int32_t& address) {
    std::int32_t a = 0;
    alltyp(BLK_SEGMENT, a);
    read_range(unit, a, 2);
    read_point(unit, a, 4);
    read_point(unit, a, 7);
    address = a;
}

// Table curves fall through to the end, where g_file gets its type and count; arcs and segments
// return early with a block address. count1 and type are both outputs as well: a polyline's count
// shrinks with simplification and its type may change.
void licorb(std::int32_t unit, std::int32_t& count1, std::int32_t /*count2*/, std::int32_t& type,
            float /*value*/) {
    std::int32_t a = 0;
    switch (type) {
    case ENT_BEZIER1:
    case ENT_BEZIER:
    case ENT_POWER:
        // Starting from an empty FileCurve keeps tables of the previous curve, perhaps of another
        // type, from surviving beside the new ones.
        g_file = FileCurve{};
        litype4(g_file.poles, count1, unit);
        break;
    case ENT_POWER_RANGE: {
        g_file = FileCurve{};
        double t0 = 0, t1 = 0;
        litype5(g_file.poles, count1, t0, t1, unit);
        break;
    }
    case ENT_BEZIER2:
    case ENT_POLYLINE:
        g_file = FileCurve{};
        if (type == ENT_BEZIER2) {
            litype2(g_file.line, count1, unit);
        } else {
            litype22(g_file.line, count1, unit);
        }
        break;
    case ENT_NURBS:
        g_file = FileCurve{};
        litype9(0, count1, g_file.nurbs, unit);
        break;
    case ENT_ARC:
        liarc(unit, a);
        g_ref = a;
        return;
    case ENT_SEGMENT:
        lisegm(unit, a);
        g_ref = a;
        return;
    default: cmp::fatal("licorb", "Type de courbe % inconnu", {type});
    }
    g_file.type = type;
    g_file.n = count1;
    // Done after g_file.type is set: the caller's type and the reference then show ENT_BEZIER1 for
    // a polyline, and only g_file.type still says ENT_POLYLINE.
    if (type == ENT_POLYLINE) type = ENT_BEZIER1;
    g_ref = -type;
}

// Composites may nest: liccmp reads each member through licrba, which comes back here.
void licrbs(std::int32_t unit, std::int32_t& count1, std::int32_t count2, std::int32_t& type, float value) {
    if (type == ENT_COMPOSITE) {
        std::int32_t a = 0;
        liccmp(unit, count1, a);
        g_ref = a;
        return;
    }
    licorb(unit, count1, count2, type, value);
}

void licrba(std::int32_t unit, std::int32_t& reference) {
    std::int32_t count1 = 0, count2 = 0, type = 0, end = 0;
    float value = 0;
    litete(unit, count1, count2, type, value, end);
    // The caller is in the middle of an entity that needs this curve, so the end of the file is an
    // error here and not a normal stop.
    if (end == 1) {
        lierrl(unit);
        cmp::fatal("licrba", "Unexpected EOF unit %", {unit});
    }
    licrbs(unit, count1, count2, type, value);
    reference = g_ref;
}

void liccmp(std::int32_t unit, std::int32_t n, std::int32_t& address) {
    if (n < 0) cmp::fatal("liccmp", "Invalid curve count %", {n});
    // The size is computed in 64 bits; one that is too large is never requested, which leaves the
    // address 0 and ends in the same fatal as a failed allocation.
    const std::int64_t size = composite_size(n);
    std::int32_t a = 0;
    if (size < RTAB_LAST) pilalo(static_cast<std::int32_t>(size), a);
    if (a == 0)
        cmp::fatal("liccmp", "Not enough memory (% needed) for % curves",
                   {size > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(size), n});
    // Must precede the first store_reference, or it would delete the new copies.
    forget_components(a);
    blksetwhole(a, 1, BLK_COMPOSITE);
    blkset(a, 2, 0.0f);
    blksetwhole(a, COMPOSITE_COUNT_WORD, n);
    // Member k takes words 3k+2 (reference), 3k+3 (type) and 3k+4 (running end of its range), so
    // the first uses 5, 6, 7 and the second 8, 9, 10. Members with ranges 0 to 1 and 2 to 5 give
    // running ends 1 and 4, and the composite's own range becomes 0 to 4.
    float total = 0.0f;
    for (std::int32_t k = 1; k <= n; ++k) {
        std::int32_t ref = 0;
        licrba(unit, ref);
        // A file curve counts with width 1; only a block's own range replaces these values.
        float t0 = 0.0f, t1 = 1.0f;
        if (ref > 0) {
            blksetwhole(a, 3 * k + 3, btbtyp(ref));
            rgblc(ref, t0, t1);
        } else {
            blksetwhole(a, 3 * k + 3, -ref);
        }
        // Must come before the next licrba, which may overwrite the g_file being copied.
        store_reference(a, 3 * k + 2, ref);
        total += t1 - t0;
        blkset(a, 3 * k + 4, total);
    }
    // Words 2 and 3 are where rgblc looks for a range, so a composite nested in another one
    // reports 0 to its total.
    blkset(a, 3, total);
    address = a;
}

void lisrfa(std::int32_t unit, std::int32_t type, float value, std::int32_t& address) {
    switch (type) {
    case ENT_REVOLUTION: lisrev(unit, address); break;
    case ENT_RULED: lisrgl(unit, address); break;
    default: cmp::fatal("lisrfa", "Surface type % unknown", {type});
    }
    blkset(address, 2, value);
}

void lisrev(std::int32_t unit, std::int32_t& address) {
    std::int32_t a = 0;
    alltyp(BLK_REVOLUTION, a);
    forget_components(a);
    read_range(unit, a, 5);
    read_point(unit, a, 7);
    read_point(unit, a, 10);
    read_point(unit, a, 13);
    std::int32_t ref = 0;
    licrba(unit, ref);
    float t0 = 0.0f, t1 = 1.0f;
    if (ref > 0) {
        blksetwhole(a, REVOLUTION_REF_WORD, ref - a);
        blksetwhole(a, REVOLUTION_TYPE_WORD, btbtyp(ref));
        rgblc(ref, t0, t1);
    } else {
        blksetwhole(a, REVOLUTION_TYPE_WORD, ref);
        blksetwhole(a, REVOLUTION_REF_WORD, ref - a);
        // The copy of a file curve is filed under the type word, not under the reference word;
        // component_curve has to be asked with the same word.
        keep_component(a, REVOLUTION_TYPE_WORD);
        // Takes the range from g_file, so it depends on the curve just read still being there.
        rgfile(-ref, t0, t1);
    }
    blkset(a, 3, t0);
    blkset(a, 4, t1);
    std::array<float, 12> tolocal{}, toworld{};
    // Words 7, 10 and 13 start the axis point, the axis direction and the reference point; the two
    // matrices go to words 16 to 27 and 28 to 39.
    frmrev(block_vector(a, 7), block_vector(a, 10), block_vector(a, 13), tolocal, toworld);
    for (std::int32_t i = 0; i < 12; ++i) {
        blkset(a, 16 + i, tolocal[static_cast<std::size_t>(i)]);
        blkset(a, 28 + i, toworld[static_cast<std::size_t>(i)]);
    }
    address = a;
}

void lisrgl(std::int32_t unit, std::int32_t& address) {
    std::int32_t a = 0;
    alltyp(BLK_RULED, a);
    forget_components(a);
    std::int32_t i1 = 0, i2 = 0;
    liint1(unit, i1);
    blksetwhole(a, 9, i1);
    liint1(unit, i2);
    blksetwhole(a, 10, i2);
    read_range(unit, a, 3);
    std::int32_t ref = 0;
    licrba(unit, ref);
    // The first curve must be stored before the second is read, since both may pass through
    // g_file.
    store_reference(a, RULED_CURVE1_WORD, ref);
    read_range(unit, a, 5);
    licrba(unit, ref);
    store_reference(a, RULED_CURVE2_WORD, ref);
    address = a;
}

std::int32_t current_reference() { return g_ref; }

// ---------------------------------------------------------------- utilities

std::int32_t licomm(std::int32_t unit) { return detail::skip_comment_records(unit); }

void lierrl(std::int32_t unit) {
    std::string line;
    if (detail::reread_record(unit, line)) console(" line=[" + line + "]");
}

void setscl(float factor) { g_scale = factor; }

// Distance from P to the segment AB. For A (0,0,0), B (10,0,0) and P (4,3,0), t is 0.4, the foot
// is (4,0,0) and the result 3; for P (12,0,0), t is 1.2 and the result is OUTSIDE_SEGMENT. When A
// and B nearly coincide the distance to A is used, which avoids dividing by almost 0.
float dstseg(float px, float py, float pz, float ax, float ay, float az, float bx, float by, float bz) {
    const float dx = bx - ax, dy = by - ay, dz = bz - az;
    const float len2 = dx * dx + dy * dy + dz * dz;
    float fx = ax, fy = ay, fz = az;
    if (len2 > SHORT_SEGMENT) {
        const float t = ((px - ax) * dx + (py - ay) * dy + (pz - az) * dz) / len2;
        if (t < 0.0f || t > 1.0f) return OUTSIDE_SEGMENT;
        fx = ax + t * dx;
        fy = ay + t * dy;
        fz = az + t * dz;
    }
    const float ex = px - fx, ey = py - fy, ez = pz - fz;
    return std::sqrt(ex * ex + ey * ey + ez * ez);
}

// Builds an orthonormal frame with D along the axis, its origin F at the foot of the reference
// point on the axis, U from F towards the reference and V = D x U. Point (0,0,5), direction
// (0,0,2) and reference (3,0,1) give s = 4, F (0,0,1), U (1,0,0) and V (0,1,0). Each matrix holds
// three columns followed by a translation.
void frmrev(const std::array<float, 3>& point, const std::array<float, 3>& direction,
            const std::array<float, 3>& reference, std::array<float, 12>& tolocal, std::array<float, 12>& toworld) {
    const float dl = std::sqrt(dot(direction, direction));
    if (dl == 0.0f) cmp::fatal("frmrev", "Degenerate axis frame");
    const std::array<float, 3> d = {direction[0] / dl, direction[1] / dl, direction[2] / dl};
    const std::array<float, 3> pr = {point[0] - reference[0], point[1] - reference[1], point[2] - reference[2]};
    const float s = dot(d, pr);
    const std::array<float, 3> f = {point[0] - s * d[0], point[1] - s * d[1], point[2] - s * d[2]};
    std::array<float, 3> u = {reference[0] - f[0], reference[1] - f[1], reference[2] - f[2]};
    const float ul = std::sqrt(dot(u, u));
    // A reference point on the axis leaves no direction for U.
    if (ul == 0.0f) cmp::fatal("frmrev", "Degenerate axis frame");
    for (float& c : u) c /= ul;
    const std::array<float, 3> v = {d[1] * u[2] - d[2] * u[1], d[2] * u[0] - d[0] * u[2], d[0] * u[1] - d[1] * u[0]};
    for (std::size_t i = 0; i < 3; ++i) {
        toworld[i] = u[i];
        toworld[3 + i] = v[i];
        toworld[6 + i] = d[i];
        toworld[9 + i] = f[i];
        // Column i of the inverse holds component i of U, V and D.
        tolocal[3 * i] = u[i];
        tolocal[3 * i + 1] = v[i];
        tolocal[3 * i + 2] = d[i];
    }
    // The inverse of a rotation is its transpose, so the translation is minus F expressed in the
    // frame; this sends F to the local origin.
    tolocal[9] = -dot(u, f);
    tolocal[10] = -dot(v, f);
    tolocal[11] = -dot(d, f);
}

// Only ENT_POWER_RANGE reports the range from its body; the other types, NURBS included, report 0
// to 1.
void rgfile(std::int32_t type, float& t0, float& t1) {
    if (type == ENT_POWER_RANGE) {
        t0 = static_cast<float>(g_file.poles.t0);
        t1 = static_cast<float>(g_file.poles.t1);
    } else {
        t0 = 0.0f;
        t1 = 1.0f;
    }
}

void rgblc(std::int32_t address, float& t0, float& t1) {
    t0 = blkget(address, 2);
    t1 = blkget(address, 3);
}

void entity_reset_for_tests() {
    g_file = FileCurve{};
    g_entity = FileCurve{};
    g_ref = 0;
    g_scale = 1.0f;
    g_curve_mode = false;
    g_nurbs_option = 0;
    g_components.clear();
}

namespace detail {

// Returns 0 with the unit put back before the first record that does not start with '#', -1 at the
// end of the file and 1 on a read error. An empty record ends the search too.
std::int32_t skip_comment_records(std::int32_t unit) {
    std::string line;
    for (;;) {
        Result r = rec::read_line(unit, line, Branch::Return);
        if (r == Result::End) return -1;
        if (r != Result::Ok) return 1;
        if (line.empty() || line[0] != '#') break;
    }
    rec::backspace(unit);
    return 0;
}

std::int32_t size_of(std::size_t n) { return n > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(n); }

// Greedy thinning: from the kept point a, j moves forward while the points between lie within tol
// of the chord a-j; on failure j - 1 is kept and becomes the new a. For (0,0), (1,0), (2,0), (2,1)
// and tolerance 0.001, j = 3 puts (1,0) about 0.447 from the chord, so (2,0) is kept and (1,0)
// goes.
void simplify_points(std::span<float> x, std::span<float> y, std::span<float> z, std::int32_t& n, float tol,
                     SpanBreak breaks) {
    if (n <= 1) return;
    const std::size_t count = std::min({static_cast<std::size_t>(n), x.size(), y.size(), z.size()});
    std::vector<std::size_t> kept{0};
    std::size_t a = 0;
    // Neighbouring points have nothing between them to test, so the first candidate lies two
    // ahead.
    std::size_t j = a + 2;
    while (j < count) {
        bool cut = j - a > SPAN_MAX || (breaks != nullptr && breaks(x, y, z, a, j));
        for (std::size_t k = a + 1; !cut && k < j; ++k)
            cut = dstseg(x[k], y[k], z[k], x[a], y[a], z[a], x[j], y[j], z[j]) > tol;
        if (cut) {
            kept.push_back(j - 1);
            a = j - 1;
            j = a + 2;
        } else {
            ++j;
        }
    }
    // The last point stays whatever the tolerance; with a single point, index 0 is already in the
    // list.
    if (count > 1) kept.push_back(count - 1);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        // The kept indexes rise and kept[i] is at least i, so copying forward in place does not
        // overwrite a point still to be read.
        x[i] = x[kept[i]];
        y[i] = y[kept[i]];
        z[i] = z[kept[i]];
    }
    n = static_cast<std::int32_t>(kept.size());
}

void read_values(std::int32_t unit, plat::rec::InItems items, std::int32_t n, std::string_view routine,
                 std::string_view message, void (*report)(std::int32_t unit)) {
    // The end of the file counts as a failure here as well, and the record is reported before the
    // fatal call.
    if (rec::read_list(unit, items, Branch::Return) == Result::Ok) return;
    report(unit);
    cmp::fatal(routine, message, {n});
}

// Steps back over the record just read and reads it again as text, cut to RECORD_TEXT_LENGTH and
// without trailing blanks. On failure text is left as it was.
bool reread_record(std::int32_t unit, std::string& text) {
    rec::backspace(unit);
    std::string line;
    if (rec::read_line(unit, line, Branch::Return) != Result::Ok) return false;
    if (line.size() > RECORD_TEXT_LENGTH) line.resize(RECORD_TEXT_LENGTH);
    line.resize(svc::trimmed_length(line.data(), line.size()));
    text = line;
    return true;
}

FileCurve& file_curve() { return g_file; }
FileCurve& entity_curve() { return g_entity; }

// Without a stored copy it returns g_file itself, whose content changes with the next table curve
// read.
const FileCurve& component_curve(std::int32_t holder, std::int32_t word) {
    auto it = g_components.find({holder, word});
    return it == g_components.end() ? g_file : it->second;
}

// Must be set before a NURBS body is read, as the mode is consulted only during litype9.
void set_curve_mode(bool on) { g_curve_mode = on; }
bool curve_mode() { return g_curve_mode; }
void set_nurbs_option(std::int32_t on) { g_nurbs_option = on; }
std::int32_t nurbs_option() { return g_nurbs_option; }
float scale_factor() { return g_scale; }

} // namespace detail

} // namespace pm
