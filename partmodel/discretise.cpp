#include "partmodel/discretise.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "compute/fatal.hpp"
#include "compute/fileio.hpp"
#include "compute/markers.hpp"
#include "compute/textutil.hpp"
#include "partmodel/blockstore.hpp"
#include "partmodel/entity.hpp"
#include "partmodel/entity_impl.hpp"
#include "platform/record.hpp"
#include "services/expand.hpp"

namespace pm {

namespace {

namespace rec = plat::rec;

constexpr std::int32_t LINE_INTERVALS = 4;
constexpr std::int32_t CURVE_INTERVALS = 10;
constexpr std::int32_t RESAMPLE_BELOW = 95;
constexpr std::int32_t INTERVALS_MAX = 98;
constexpr std::int32_t PIECE_POINTS_MAX = 500;
constexpr float PIECE_LENGTH_MIN = 0.003f;
constexpr float JOINT = 0.001f;
// Room the list keeps free: compacted when it reaches maxpts - 10 points, and
// full when that leaves it at maxpts - 20 or more.
constexpr std::int32_t COMPACT_MARGIN = 10;
constexpr std::int32_t FULL_MARGIN = 20;
constexpr std::int32_t JOIN_ABOVE = 10;
constexpr std::size_t NAME_LENGTH = 400;
// A stored pair that meets the next piece's first pair closer than this
// joins the two.
constexpr float PAIR_JOINT = 0.00001f;

const Point MARKER = {cmp::CURVE_END, cmp::CURVE_END, cmp::CURVE_END};

bool g_started = false;
float g_tol = CHORD_TOLERANCE_START;
std::vector<Point> g_out;
// The output arrays filled up inside the last entity.
bool g_out_full = false;

// The entity being discretised.
std::int32_t g_arc = 0;
bool g_first_piece = false;
std::int32_t g_pieces = 0;
bool g_pending = false;
Point g_held{};
// The surface mode of the entity (0: the curve mode), its flag, and whether
// the pairs of evaluated points are exchanged.
std::int32_t g_surface = 0;
std::int32_t g_surface_flag = 0;
bool g_exchange = false;
// The samples of one piece for the chord check, and their pairs in the
// surface mode.
std::array<Point, INTERVALS_MAX + 1> g_samples, g_pairs;

bool is_line(std::int32_t type) { return type <= ENT_BEZIER2; }
bool joins_pieces(std::int32_t type) { return is_line(type) || type == ENT_NURBS; }

void append(const Point& p) {
    if (g_out.size() >= static_cast<std::size_t>(ENTITY_POINTS_MAX)) {
        g_out_full = true;
        return;
    }
    g_out.push_back(p);
}

void restore_held() {
    if (!g_pending) return;
    g_pending = false;
    append(g_held);
}

bool surface_mode() { return g_surface != 0; }

// The point stored for the entity's curve at t: the curve point, or in the
// surface mode its (u, v) pair.
Point stored_point(std::int32_t type, double t) {
    Point p{};
    calpoc(type, t, p);
    if (!surface_mode()) return p;
    float u = p[0], v = p[1];
    if (g_exchange && type != ENT_NURBS) std::swap(u, v);
    if (g_surface_flag == 1) calpouv(u, v);
    return {u, v, 0.0f};
}

// In the surface mode, a piece whose first pair meets the last stored point
// before a marker continues that path: the marker goes, and the pair with it.
bool continues_path(const Point& first) {
    const std::size_t n = g_out.size();
    if (!surface_mode() || n < 2 || !cmp::is_z_marker(g_out[n - 1][2])) return false;
    const Point& last = g_out[n - 2];
    if (!(std::hypot(first[0] - last[0], first[1] - last[1]) <= PAIR_JOINT)) return false;
    g_out.pop_back();
    return true;
}

// Samples [t0, t1] of the current entity and appends the points it needs.
// False when the piece was dropped.
bool sample_piece(std::int32_t type, double t0, double t1) {
    std::int32_t m = is_line(type) ? LINE_INTERVALS : CURVE_INTERVALS;
    std::int32_t needed = 0;
    float length = 0.0f;
    for (;;) {
        const double dt = (t1 - t0) / m;
        for (std::size_t i = 0; i <= static_cast<std::size_t>(m); ++i) {
            const double t = t0 + static_cast<double>(i) * dt;
            if (surface_mode()) {
                g_pairs[i] = stored_point(type, t);
                g_samples[i] = g_pairs[i];
                calponul(g_surface, g_pairs[i][0], g_pairs[i][1], g_samples[i]);
            } else {
                calpoc(type, t, g_samples[i]);
            }
        }
        crdchk(std::span<const Point>(g_samples.data(), static_cast<std::size_t>(m) + 1), needed, length, m, g_tol);
        if (!(needed > m && m < RESAMPLE_BELOW)) break;
        m = std::min(needed, INTERVALS_MAX);
    }
    if (surface_mode()) {
        std::int32_t count = 0;
        srfcnt(std::span<const Point>(g_pairs.data(), static_cast<std::size_t>(m) + 1), count, length, m, g_tol);
        needed = std::max(needed, count);
    }
    needed = std::min(needed, PIECE_POINTS_MAX);
    const float minimum = g_first_piece && joins_pieces(type) ? 0.0f : PIECE_LENGTH_MIN;
    g_first_piece = false;
    ++g_pieces;
    if (length < minimum) {
        restore_held();
        return false;
    }
    // The point held back from the previous piece is this piece's start.
    g_pending = false;
    const double step = (t1 - t0) / (needed - 1);
    for (std::int32_t i = 0; i < needed && !g_out_full; ++i) {
        const Point p = stored_point(type, t0 + i * step);
        if (i == 0 && continues_path(p)) continue;
        append(p);
    }
    return true;
}

// After a polyline or NURBS piece its last point waits: the next piece
// starts with it.
void hold_back() {
    if (g_out_full || g_out.empty()) return;
    g_held = g_out.back();
    g_out.pop_back();
    g_pending = true;
}

void polyline_pieces(std::int32_t type) {
    FileCurve& c = detail::entity_curve();
    const std::size_t n = std::min(c.line.x.size(), static_cast<std::size_t>(std::max(c.n, 0)));
    PoleTable& poles = c.poles;
    for (std::size_t k = 0; k + 1 < n && !g_out_full; ++k) {
        poles.p[0] = {c.line.x[k], c.line.y[k], c.line.z[k]};
        poles.p[1] = {c.line.x[k + 1], c.line.y[k + 1], c.line.z[k + 1]};
        poles.n = 2;
        if (sample_piece(type, 0.0, 1.0)) hold_back();
    }
}

void nurbs_pieces() {
    const NurbsTable& t = detail::entity_curve().nurbs;
    const std::size_t spans = static_cast<std::size_t>(std::max(t.n + t.degree - 1, 0));
    for (std::size_t k = 0; k < spans && k + 1 < t.knots.size() && !g_out_full; ++k) {
        const double a = t.knots[k], b = t.knots[k + 1];
        if (a > t.t1) break;
        if (b < t.t0) continue;
        const double lo = std::max(a, t.t0), hi = std::min(b, t.t1);
        if (hi - lo == 0.0) continue;
        if (sample_piece(ENT_NURBS, lo, hi)) hold_back();
    }
}

// Runs the compaction over pts[from ..] with pts[0 .. from-1] kept as they
// are, and returns where the next run must start for its result to be that
// of a run over the whole list: before the first marker that a new run
// would drop, at the latest at the new last point. pts[0 .. from-1] must be
// such a prefix (from = 0 for a list never compacted).
std::size_t join_from(std::span<Point> pts, std::int32_t& npts, std::size_t from) {
    const std::size_t n = std::min(static_cast<std::size_t>(std::max(npts, 0)), pts.size());
    if (n <= 2) return n > 0 ? n - 1 : 0;
    auto close = [](const Point& a, const Point& b) {
        return std::fabs(a[0] - b[0]) <= JOINT && std::fabs(a[1] - b[1]) <= JOINT && std::fabs(a[2] - b[2]) <= JOINT;
    };
    const std::size_t start = std::clamp<std::size_t>(from, 1, n - 1);
    std::size_t kept = start;  // pts[0 .. kept-1] is the output so far
    for (std::size_t i = start; i + 1 < n; ++i) {
        if (cmp::is_z_marker_above(pts[i][2]) && kept > 0 && close(pts[i + 1], pts[kept - 1])) {
            --kept;
            continue;
        }
        pts[kept++] = pts[i];
    }
    pts[kept++] = pts[n - 1];
    npts = static_cast<std::int32_t>(kept);
    // A marker kept between two points that now coincide would go in a new
    // run; so would the last point, once points follow it.
    for (std::size_t i = std::max<std::size_t>(start, 2) - 1; i + 1 < kept; ++i)
        if (cmp::is_z_marker_above(pts[i][2]) && close(pts[i + 1], pts[i - 1])) return i;
    return kept - 1;
}

} // namespace

void trtcrv(float scale, svc::Field file, std::int32_t maxpts, std::span<Point> pts, std::int32_t& npts,
            float tol, std::int32_t& rc) {
    if (scale == 0.0f) cmp::fatal("trtcrv", "Scale factor 0");
    if (maxpts > 0 && pts.size() < static_cast<std::size_t>(maxpts))
        cmp::fatal("trtcrv", "Point list of % for % points", {detail::size_of(pts.size()), maxpts});
    if (!g_started) {
        nrbopt();
        g_started = true;
    }
    npts = 0;
    rc = TRTCRV_DONE;
    g_tol = tol;
    cmp::ljust(file);
    std::int32_t ierr = 0;
    cmp::opensq(CURVE_UNIT, file, 1, ierr);
    std::size_t joined = 0;
    if (ierr != 0) {
        rc = TRTCRV_NO_FILE;
    } else {
        setscl(scale);
        for (bool reading = true; reading;) {
            std::int32_t end = 0;
            trtent(scale, end);
            if (end == 1) break;
            for (const Point& p : g_out) {
                if (npts >= maxpts - COMPACT_MARGIN) {
                    joined = join_from(pts, npts, joined);
                    if (npts >= maxpts - FULL_MARGIN) {
                        rc = TRTCRV_FULL;
                        reading = false;
                        break;
                    }
                }
                Point& q = pts[static_cast<std::size_t>(npts++)];
                if (cmp::is_z_marker(p[2])) {
                    q = p;
                } else {
                    q = {p[0] / scale, p[1] / scale, p[2] / scale};
                }
            }
            if (reading && g_out_full) {
                rc = TRTCRV_FULL;
                reading = false;
            }
        }
    }
    if (npts > JOIN_ABOVE) join_from(pts, npts, joined);
    rec::close(CURVE_UNIT);
}

void trtcrv(float scale, std::string_view file, std::int32_t maxpts, std::span<Point> pts, std::int32_t& npts,
            float tol, std::int32_t& rc) {
    std::string name(std::max(file.size(), NAME_LENGTH), ' ');
    name.replace(0, file.size(), file);
    trtcrv(scale, svc::field_of(name), maxpts, pts, npts, tol, rc);
}

void trtcrd(float scale, svc::Field file, std::int32_t maxpts, std::span<Point> pts, std::int32_t& npts,
            std::int32_t& rc) {
    trtcrv(scale, file, maxpts, pts, npts, TRTCRD_TOLERANCE, rc);
}

void trtent(float scale, std::int32_t& end) {
    clear_entity_points();
    for (;;) {
        std::int32_t count1 = 0, count2 = 0, type = 0;
        float value = 0.0f;
        li15(count1, count2, type, value, end);
        if (end == 1) return;
        if (type == ENT_SCALE) {
            setscl(scale * read_scale_record());
            continue;
        }
        if (type == ENT_BEZIER1 || type == ENT_BEZIER2) type = ENT_BEZIER;
        inicrb(count1, type);
        return;
    }
}

void kvxini31(std::int32_t n, std::int32_t type, std::int32_t surface, std::int32_t flag) {
    g_surface = surface;
    g_surface_flag = flag;
    g_exchange = surface_mode() && detail::nurbs_option() == 1;
    detail::set_curve_mode(!surface_mode());
    FileCurve& c = detail::entity_curve();
    c.type = type;
    c.n = n;
    double t0 = 0.0, t1 = 1.0;
    switch (type) {
    case ENT_ARC: {
        float a0 = 0.0f, a1 = 0.0f;
        lirarc(CURVE_UNIT, g_arc, a0, a1);
        t0 = a0;
        t1 = a1;
        break;
    }
    case ENT_POLYLINE:
        litype22(c.line, c.n);
        type = ENT_BEZIER1;
        break;
    case ENT_BEZIER2: litype2(c.line, c.n); break;
    case ENT_BEZIER:
    case ENT_POWER: litype4(c.poles, n); break;
    case ENT_POWER_RANGE:
        litype5(c.poles, n, t0, t1);
        type = ENT_POWER;
        break;
    case ENT_NURBS:
        litype9c(g_exchange ? 1 : 0);
        t0 = c.nurbs.t0;
        t1 = c.nurbs.t1;
        break;
    default:
        // A type below 1 has no body to read: its tables would be another
        // curve's.
        if (type < ENT_BEZIER1) cmp::fatal("calpoc", "type de courbe % inconnu", {type});
        break;
    }
    g_first_piece = true;
    g_pieces = 0;
    g_pending = false;
    if (is_line(type)) {
        polyline_pieces(type);
    } else if (type == ENT_NURBS) {
        nurbs_pieces();
    } else if (t1 - t0 != 0.0) {
        if (sample_piece(type, t0, t1)) append(MARKER);
    }
    if (joins_pieces(type) && !g_out_full) {
        restore_held();
        append(MARKER);
    }
    if (type == ENT_ARC) libblc(g_arc);
    detail::set_curve_mode(false);
    g_surface = 0;
}

void inicrb(std::int32_t n, std::int32_t type) { kvxini31(n, type, 0, 0); }

void calpoc(std::int32_t type, double t, Point& point) {
    const FileCurve& c = detail::entity_curve();
    if (type == ENT_NURBS) {
        static NurbsBasis basis;
        std::int32_t first = 0, span = 0;
        const NurbsTable& t9 = c.nurbs;
        nrbbas(basis, t9.knots, t9.degree, t9.n, t, first, span);
        nrbevl(basis, t9, point, t9.rational, t9.degree, t9.n, first, span);
    } else if (type == ENT_POWER) {
        powevl(c.poles.p, c.poles.n, t, point);
    } else if (type == ENT_ARC) {
        evcrb(g_arc, t, point);
    } else if (type <= ENT_BEZIER2 || type == ENT_BEZIER) {
        bezevl(c.poles.p, c.poles.n, t, point);
    } else {
        cmp::fatal("calpoc", "type de courbe % inconnu", {type});
    }
    if (detail::curve_mode()) {
        const float s = detail::scale_factor();
        for (float& v : point) v *= s;
    }
}

void trtjoin(std::span<Point> pts, std::int32_t& npts) { join_from(pts, npts, 0); }

void nrbopt() {
    std::string name = "?CFG/nurbsopt.dat";
    std::string result(NAME_LENGTH, ' ');
    int status = 0;
    svc::wfind_file(svc::field_of(name), svc::field_of(result), status);
    detail::set_nurbs_option(status == 0 ? 1 : 0);
}

void calponul(std::int32_t, float, float, Point&) {}
void calpouv(float&, float&) {}

std::span<const Point> entity_points() { return g_out; }
bool entity_points_full() { return g_out_full; }

void clear_entity_points() {
    g_out.clear();
    g_out_full = false;
}
float chord_tolerance() { return g_tol; }

void discretise_reset_for_tests() {
    g_started = false;
    g_tol = CHORD_TOLERANCE_START;
    g_out.clear();
    g_out_full = false;
    g_arc = 0;
    g_pending = false;
    g_surface = 0;
    g_surface_flag = 0;
    g_exchange = false;
}

} // namespace pm
