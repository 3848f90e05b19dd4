#include "envelope.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <string>

#include "compute/fileio.hpp"
#include "compute/geom.hpp"
#include "compute/markers.hpp"
#include "compute/program.hpp"
#include "grid.hpp"
#include "operation.hpp"
#include "platform/record.hpp"
#include "progress.hpp"

namespace cv1 {

namespace rec = plat::rec;

namespace {

constexpr std::size_t MAX_CURVES = 4000;
constexpr float NO_LOW = 10000.0f;     // no crossing below yet
constexpr float NO_HIGH = -10000.0f;   // no crossing above yet
constexpr float FAR = cmp::SEPARATOR;  // the last written point before any
constexpr float FLAT_SPAN = 0.1f;      // z spans up to this are flat
constexpr float END_MATCH = 0.001f;    // an end point repeated by another point
constexpr float NEAR_END = 1.0f;       // consecutive curves meet within this
constexpr float SAME_HEIGHT = 1.0f;    // envelope points this close in z ...
constexpr float CLOSE_FACTOR = 0.4f;   // ... and 0.4 s in x, y are one point
constexpr std::int32_t TITLE_LINE = 78;
constexpr std::int32_t MAX_ZONES_PER_SIDE = 9;
constexpr float POINTS_PER_ZONE = 200.0f;

struct ZoneGrid {
    std::int32_t g = 1;
    float x0 = 0.0f, dx = 0.0f, y0 = 0.0f, dy = 0.0f, r = 0.0f;
    std::int32_t column = 1, row = 1;  // of the previous point
};

// What the sweeps share.
struct Sweep {
    std::int32_t out = -1;  // cont.res
    float r = 0.0f, s = 0.0f;
    bool three_d = false;
    float height = 0.0f;  // of flat envelopes
    std::int32_t total = 0, done = 0;
    float last_x = FAR, last_y = FAR, last_z = FAR;
};

CurveSet g_curves;
ZoneGrid g_zones;
Sweep g_sweep;

enum class Axis { X, Y };

float across(const CurvePoint& p, Axis a) { return a == Axis::X ? p.x : p.y; }
// ---------------------------------------------------------------- set-up

struct Sizes {
    float r = 0.0f;  // envelope radius
    float h = 0.0f;  // scallop height
    float s = 0.0f;  // scan step
    float e = 0.0f;  // distance within which curve ends meet
};

struct Box {
    float xmin = 0.0f, xmax = 0.0f, ymin = 0.0f, ymax = 0.0f;
};

float read_scallop_bound() {
    float hmax = 100.0f;
    std::int32_t unit = -1;
    if (cmp::open_if_present("?CFG/cur.par", cmp::FileForm::Text, unit)) {
        rec::read_list(unit, {hmax});
        rec::close(unit);
        rec::write_list(rec::CONSOLE, {"cur.par found"});
    }
    return hmax;
}

std::int32_t open_curves() {
    std::int32_t unit = -1;
    if (!cmp::open_if_present("$TMP/essai.dat", cmp::FileForm::Segmented, unit))
        cmp::stop_with_message("essai.dat not found in kvxcv1");
    return unit;
}

Box read_limit_box() {
    std::int32_t unit = -1;
    if (!cmp::open_if_present("$TMP/cur.lim", cmp::FileForm::Text, unit))
        cmp::stop_with_message("cur.lim not found in kvxcv1");
    Box b;
    rec::read_list(unit, {b.xmin, b.xmax, b.ymin, b.ymax});
    rec::close(unit);
    return b;
}

Sizes derive_sizes(const Parameters& rdata, float hmax) {
    Sizes z;
    z.r = tool_radius(rdata, 0.005f);
    z.h = std::min(hmax, rdata(9));
    if (z.h <= 0.001f) z.h = 0.001f;
    // From 2R up no circle of radius R leaves a scallop that high: the root
    // below would be of a negative number, or the scan step 0.
    const float under = 2.0f * z.h * z.r - z.h * z.h;
    if (!(under > 0.0f)) cmp::stop_with_message("scallop height >= 2R in kvxcv1");
    z.s = std::min(1.414f * std::sqrt(under), 0.5f);
    const float c = 1.0f - 0.01f / z.r;
    z.e = std::min(2.0f * z.r * std::sqrt(1.0f - c * c), 1.0f);
    return z;
}

// The curves of essai.dat. A separator keeps the current curve when it holds
// two points or more; a shorter one is overwritten by the next.
CurveSet read_curves(std::int32_t unit) {
    CurveSet set;
    std::size_t first = 0;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    while (cmp::read_record(unit, cmp::FileForm::Segmented, {x, y, z})) {
        if (cmp::is_piece_end(x)) {
            const std::size_t n = set.points.size() - first;
            if (n >= 2) {
                set.curves.push_back(Curve{first, n});
                // The curve that starts now would be number 4001.
                if (set.curves.size() >= MAX_CURVES) cmp::stop_with_message("ncourb > 4000 in kvxcv1");
            } else {
                set.points.resize(first);
            }
            first = set.points.size();
            continue;
        }
        set.points.push_back({x, y, z});
        ++set.points_read;
    }
    if (set.points.size() > first) set.curves.push_back(Curve{first, set.points.size() - first});
    if (set.curves.empty()) cmp::stop_with_message("ncourb = 0 in kvxcv1");
    return set;
}

// ---------------------------------------------------------------- sweeps

// Point index (1-based) of a crossing, moved to the first or last point of
// its curve when it repeats that end lower down (a closed curve).
std::size_t settle_on_end(const CurveSet& set, std::size_t k, std::size_t q) {
    if (q == 0) return q;
    const std::size_t n = set.curves[k].count;
    auto repeats = [&](std::size_t end) {
        const CurvePoint& p = set.point(k, q - 1);
        const CurvePoint& e = set.point(k, end - 1);
        return std::fabs(p.x - e.x) <= END_MATCH && std::fabs(p.y - e.y) <= END_MATCH && p.z < e.z;
    };
    if (repeats(1)) q = 1;
    if (repeats(n)) q = n;
    return q;
}

// One envelope point from point q (1-based) of curve k, unless it comes from
// a free end or repeats the last written point.
void emit(std::size_t k, std::size_t q, float px, float py) {
    const Curve& c = g_curves.curves[k];
    if ((q <= 2 && !c.start_connected) || (q == c.count && !c.end_connected)) return;
    std::int32_t zone = 0;
    numzone(px, py, zone);
    float z = g_sweep.height;
    if (g_sweep.three_d)
        bordcourb(g_sweep.r, z, px, py, static_cast<std::int32_t>(k + 1), static_cast<std::int32_t>(q));
    if (cmp::dist2d(px, py, g_sweep.last_x, g_sweep.last_y) < CLOSE_FACTOR * g_sweep.s &&
        std::fabs(z - g_sweep.last_z) <= SAME_HEIGHT)
        return;
    rec::write_unf(g_sweep.out, {px, py, z, zone, static_cast<std::int32_t>(k + 1)});
    g_sweep.last_x = px;
    g_sweep.last_y = py;
    g_sweep.last_z = z;
}

struct LineCrossings {
    float lo = NO_LOW, hi = NO_HIGH;
    std::size_t ilo = 0, ihi = 0;  // 1-based points; 0 none
};

// The scan lines across one axis: x lines first (crossings in y), then y
// lines (crossings in x). A curve is active on the lines within R of its box.
void sweep(Axis axis, float from, float to) {
    const float r = g_sweep.r, s = g_sweep.s;
    const std::int32_t mode = axis == Axis::X ? 1 : 2;
    const CurveSet& set = g_curves;
    const std::size_t nc = set.curves.size();

    std::vector<float> start(nc), end(nc);
    for (std::size_t k = 0; k < nc; ++k) {
        const Curve& c = set.curves[k];
        start[k] = (axis == Axis::X ? c.xmin : c.ymin) - r;
        end[k] = (axis == Axis::X ? c.xmax : c.ymax) + r;
    }
    // Curves by the line where they become active; the active ones by number.
    std::vector<std::size_t> by_start(nc);
    for (std::size_t k = 0; k < nc; ++k) by_start[k] = k;
    std::stable_sort(by_start.begin(), by_start.end(),
                     [&](std::size_t a, std::size_t b) { return start[a] < start[b]; });
    std::size_t next = 0;
    std::vector<std::size_t> active;
    std::vector<LineCrossings> cross(nc);
    Coverage coverage;

    const float c0 = from - r - s / 2.0f;
    const float lines_f = ((to + r + s) - c0 + s) / s;
    const std::int32_t lines = lines_f > 0.0f ? static_cast<std::int32_t>(lines_f) : 0;
    float c = c0;
    for (std::int32_t line = 0; line < lines; ++line, c = c + s) {
        ++g_sweep.done;
        gcompt(g_sweep.total, g_sweep.done);

        while (next < nc && start[by_start[next]] <= c) {
            const std::size_t k = by_start[next++];
            active.insert(std::lower_bound(active.begin(), active.end(), k), k);
        }
        active.erase(std::remove_if(active.begin(), active.end(), [&](std::size_t k) { return c > end[k]; }),
                     active.end());

        coverage.clear();
        for (std::size_t k : active) {
            LineCrossings lc;
            const Curve& cv = set.curves[k];
            for (std::size_t q = 0; q < cv.count; ++q) {
                const CurvePoint& p = set.point(k, q);
                if (std::fabs(across(p, axis) - c) > r) continue;
                float upper = 0.0f, lower = 0.0f;
                cmp::intcax(mode, r, p.x, p.y, c, upper, lower);
                if (lower <= lc.lo) {
                    lc.lo = lower;
                    lc.ilo = q + 1;
                }
                if (upper >= lc.hi) {
                    lc.hi = upper;
                    lc.ihi = q + 1;
                }
            }
            lc.ilo = settle_on_end(set, k, lc.ilo);
            lc.ihi = settle_on_end(set, k, lc.ihi);
            cross[k] = lc;
            // Every active curve has a band, found or not: one still at its
            // starting values covers nothing, and one whose crossings all lie
            // above 10000 (or below -10000) reaches from that value.
            coverage.add(k, lc.lo, lc.hi);
        }
        coverage.prepare();

        for (std::size_t p : active) {
            const LineCrossings& lc = cross[p];
            const bool high_covered = coverage.covered(p, lc.hi);
            const bool low_covered = coverage.covered(p, lc.lo);
            if (!high_covered && lc.hi != NO_HIGH) {
                if (axis == Axis::X)
                    emit(p, lc.ihi, c, lc.hi);
                else
                    emit(p, lc.ihi, lc.hi, c);
            }
            if (!low_covered && lc.lo != NO_LOW) {
                if (axis == Axis::X)
                    emit(p, lc.ilo, c, lc.lo);
                else
                    emit(p, lc.ilo, lc.lo, c);
            }
        }
    }
}

// The number of scan lines across a side, as the progress total counts them.
std::int32_t line_count(float from, float to, float r, float s) {
    const float n = std::fabs((from - r - s / 2.0f) - (to + r + s)) / s;
    if (!(n < 1.0e9f)) cmp::stop_with_message("scan range too large in kvxcv1");
    return static_cast<std::int32_t>(n);
}

}  // namespace

// ---------------------------------------------------------------- curves

void add_curve(CurveSet& set, const std::vector<CurvePoint>& points) {
    set.curves.push_back(Curve{set.points.size(), points.size()});
    set.points.insert(set.points.end(), points.begin(), points.end());
    set.points_read += static_cast<std::int64_t>(points.size());
}

void measure_curves(CurveSet& set) {
    set.zmin = 1.0e6f;
    set.zmax = -1.0e6f;
    for (std::size_t k = 0; k < set.curves.size(); ++k) {
        Curve& c = set.curves[k];
        c.xmin = c.ymin = 1.0e6f;
        c.xmax = c.ymax = -1.0e6f;
        for (std::size_t q = 0; q < c.count; ++q) {
            const CurvePoint& p = set.point(k, q);
            c.xmin = std::min(c.xmin, p.x);
            c.xmax = std::max(c.xmax, p.x);
            c.ymin = std::min(c.ymin, p.y);
            c.ymax = std::max(c.ymax, p.y);
            set.zmin = std::min(set.zmin, p.z);
            set.zmax = std::max(set.zmax, p.z);
        }
    }
}

void connect_ends(CurveSet& set, float e) {
    const std::size_t nc = set.curves.size();
    // Only curves with an end near an end of p can change a flag: the others
    // are passed over as the plain loop over every curve would pass them.
    std::vector<float> ex(2 * nc), ey(2 * nc);
    for (std::size_t k = 0; k < nc; ++k) {
        ex[2 * k] = set.first_point(k).x;
        ey[2 * k] = set.first_point(k).y;
        ex[2 * k + 1] = set.last_point(k).x;
        ey[2 * k + 1] = set.last_point(k).y;
    }
    const PointGrid grid(ex, ey, static_cast<double>(e) * 1.01 + 1.0e-6);
    std::vector<std::size_t> near_start, near_end, both, others;

    // E, an end of p with the other end P; F, an end of r with the other end Q.
    auto pair = [&](const CurvePoint& E, const CurvePoint& P, bool& flag_e, const CurvePoint& F, const CurvePoint& Q,
                    bool& flag_f) {
        if (!(cmp::dist2d(E.x, E.y, F.x, F.y) < e)) return;
        if (!(P.x == F.x && P.y == F.y)) flag_e = true;
        if (!(Q.x == E.x && Q.y == E.y)) flag_f = true;
    };

    for (std::size_t p = 0; p < nc; ++p) {
        Curve& cp = set.curves[p];
        if (cp.start_connected && cp.end_connected) continue;
        // Both lists ascend, and so do the curves of their ends once merged.
        grid.near(set.first_point(p).x, set.first_point(p).y, near_start);
        grid.near(set.last_point(p).x, set.last_point(p).y, near_end);
        both.clear();
        std::merge(near_start.begin(), near_start.end(), near_end.begin(), near_end.end(), std::back_inserter(both));
        others.clear();
        for (std::size_t i : both)
            if (i / 2 != p && (others.empty() || others.back() != i / 2)) others.push_back(i / 2);
        for (std::size_t r : others) {
            if (cp.start_connected && cp.end_connected) break;
            Curve& cr = set.curves[r];
            if (cr.start_connected && cr.end_connected) continue;
            const CurvePoint &ps = set.first_point(p), &pe = set.last_point(p);
            const CurvePoint &rs = set.first_point(r), &re = set.last_point(r);
            pair(ps, pe, cp.start_connected, rs, re, cr.start_connected);
            pair(ps, pe, cp.start_connected, re, rs, cr.end_connected);
            pair(pe, ps, cp.end_connected, rs, re, cr.start_connected);
            pair(pe, ps, cp.end_connected, re, rs, cr.end_connected);
        }
    }
}

void use_curves(CurveSet set) { g_curves = std::move(set); }
const CurveSet& curves_in_use() { return g_curves; }

// ---------------------------------------------------------------- zones

std::int32_t define_zones(float xmin, float xmax, float ymin, float ymax, float R, std::int64_t points_read) {
    const float per = static_cast<float>(points_read) / POINTS_PER_ZONE + 0.5f;
    std::int32_t g =
        per >= static_cast<float>(MAX_ZONES_PER_SIDE) ? MAX_ZONES_PER_SIDE : static_cast<std::int32_t>(per);
    if (g < 1) g = 1;
    ZoneGrid z;
    z.g = g;
    z.r = R;
    z.x0 = xmin - R;
    z.dx = (xmax + R - z.x0) / static_cast<float>(g);
    z.y0 = ymin - R;
    z.dy = (ymax + R - z.y0) / static_cast<float>(g);
    g_zones = z;
    return g;
}

namespace {

// The last of the g bands [low, high) that holds v; keep when none does.
void band_of(float v, float origin, float width, const ZoneGrid& z, std::int32_t& keep) {
    for (std::int32_t i = 1; i <= z.g; ++i) {
        float low = origin + static_cast<float>(i - 1) * width;
        float high = origin + static_cast<float>(i) * width;
        if (i == 1) low = low - z.r;
        if (i == z.g) high = high + z.r;
        if (low <= v && v < high) keep = i;
    }
}

}  // namespace

void numzone(float x, float y, std::int32_t& zone) {
    band_of(x, g_zones.x0, g_zones.dx, g_zones, g_zones.column);
    band_of(y, g_zones.y0, g_zones.dy, g_zones, g_zones.row);
    zone = g_zones.column * 10 + g_zones.row;
}

// ---------------------------------------------------------------- heights

void bordcourb(float R, float& z, float px, float py, std::int32_t k, std::int32_t q) {
    const CurveSet& set = g_curves;
    const auto kc = static_cast<std::size_t>(k - 1);
    const auto qc = static_cast<std::size_t>(q - 1);
    const Curve& c = set.curves[kc];
    const CurvePoint& p0 = set.point(kc, qc);
    z = p0.z;

    // A neighbour on the previous or next curve only where the two curves
    // meet at this point (consecutive groups of one path).
    auto meets = [&](const CurvePoint& a) {
        return cmp::dist2d(a.x, a.y, p0.x, p0.y) <= NEAR_END && std::fabs(a.z - p0.z) <= NEAR_END;
    };
    const CurvePoint* prev = nullptr;
    const CurvePoint* next = nullptr;
    if (q >= 2) {
        prev = &set.point(kc, qc - 1);
    } else if (k > 1) {
        const Curve& before = set.curves[kc - 1];
        if (before.count >= 2 && meets(set.last_point(kc - 1))) prev = &set.point(kc - 1, before.count - 2);
    }
    if (qc + 1 < c.count) {
        next = &set.point(kc, qc + 1);
    } else if (kc + 1 < set.curves.size()) {
        const Curve& after = set.curves[kc + 1];
        if (after.count > 1 && meets(set.first_point(kc + 1))) next = &set.point(kc + 1, 1);
    }
    if (!prev && !next) return;

    // A neighbour is behind the point when the angle at P0 between it and P
    // is obtuse; a missing one counts as behind.
    auto behind = [&](const CurvePoint* n) {
        if (!n) return true;
        const float d1 = cmp::dist2d(px, py, n->x, n->y);
        const float d3 = cmp::dist2d(p0.x, p0.y, n->x, n->y);
        return d1 * d1 > d3 * d3 + R * R;
    };
    const bool prev_behind = behind(prev), next_behind = behind(next);
    if (prev_behind && next_behind) return;
    const CurvePoint& nb = prev_behind ? *next : *prev;

    float h = 0.0f;
    cmp::dptdr(px, py, 0.0f, p0.x, p0.y, 0.0f, nb.x, nb.y, 0.0f, h);
    const float x0 = p0.x, y0 = p0.y, z0 = p0.z;
    if (std::fabs(x0 - nb.x) <= 1.0e-7f) {
        if (std::fabs(y0 - nb.y) > 1.0e-7f) z = z0 - (y0 - py) * (z0 - nb.z) / (y0 - nb.y);
        return;
    }
    const float m = (y0 - nb.y) / (x0 - nb.x);
    const float root = std::sqrt(m * m + 1.0f);
    const float xa = px + h * m / root;
    const float xb = px - h * m / root;
    const float xf = (xa >= std::min(x0, nb.x) && xa <= std::max(x0, nb.x)) ? xa : xb;
    z = z0 - (z0 - nb.z) * (x0 - xf) / (x0 - nb.x);
    if (z < std::min(z0, nb.z) || z > std::max(z0, nb.z)) z = z0;
}

// ---------------------------------------------------------------- coverage

void Coverage::clear() {
    spans_.clear();
    los_.clear();
    best_.clear();
}

void Coverage::add(std::size_t curve, float lo, float hi) { spans_.push_back({lo, hi, curve}); }

void Coverage::prepare() {
    std::sort(spans_.begin(), spans_.end(), [](const Span& a, const Span& b) { return a.lo < b.lo; });
    los_.resize(spans_.size());
    best_.resize(spans_.size());
    Best b{-std::numeric_limits<float>::infinity(), 0, -std::numeric_limits<float>::infinity()};
    bool any = false;
    for (std::size_t i = 0; i < spans_.size(); ++i) {
        const Span& s = spans_[i];
        los_[i] = s.lo;
        if (!any || s.hi > b.hi) {
            b.second = any ? b.hi : b.second;
            b.hi = s.hi;
            b.curve = s.curve;
        } else if (s.hi > b.second) {
            b.second = s.hi;
        }
        any = true;
        best_[i] = b;
    }
}

bool Coverage::covered(std::size_t curve, float v) const {
    // The spans that start strictly below v; one of another curve that ends
    // strictly above v covers it.
    const auto n = static_cast<std::size_t>(std::lower_bound(los_.begin(), los_.end(), v) - los_.begin());
    if (n == 0) return false;
    const Best& b = best_[n - 1];
    return (b.curve != curve ? b.hi : b.second) > v;
}

// ---------------------------------------------------------------- phase

void enveloppe(float& s) {
    const Parameters rdata = cmp::read_rdata();
    if (rdata(1) == 0.0f) cmp::stop_with_message("rdata(1)=0 in kvxcv1");

    const float hmax = read_scallop_bound();
    const std::int32_t in = open_curves();
    g_sweep = Sweep{};
    g_sweep.out = cmp::create_file("$TMP/cont.res", cmp::FileForm::Segmented);
    const Box box = read_limit_box();
    const Sizes sz = derive_sizes(rdata, hmax);
    s = sz.s;

    CurveSet set = read_curves(in);
    rec::close(in);
    rec::write_unf(g_sweep.out, {static_cast<std::int32_t>(set.curves.size())});
    measure_curves(set);
    connect_ends(set, sz.e);

    g_sweep.r = sz.r;
    g_sweep.s = sz.s;
    g_sweep.three_d = std::fabs(set.zmax - set.zmin) > FLAT_SPAN;
    g_sweep.height = set.zmax;
    const std::int32_t nx = line_count(box.xmin, box.xmax, sz.r, sz.s);
    const std::int32_t ny = line_count(box.ymin, box.ymax, sz.r, sz.s);
    g_sweep.total = nx + ny + 2;
    define_zones(box.xmin, box.xmax, box.ymin, box.ymax, sz.r, set.points_read);
    use_curves(std::move(set));

    print_title_block(cmp::title_line(TITLE_LINE));
    gcompt(g_sweep.total, 0);

    sweep(Axis::X, box.xmin, box.xmax);
    g_sweep.last_x = g_sweep.last_y = g_sweep.last_z = FAR;
    sweep(Axis::Y, box.ymin, box.ymax);

    rec::close(g_sweep.out);
    cmp::blank_line();
}

}  // namespace cv1
