/*
 * Turns the cut sections into toolpath moves, and can also dump them as chains or as a plain
 * toolpath. band_linking sorts the sections by band and passes each list to one Linker, which
 * keeps picking the nearest remaining start, reaches it by an entry, a cutting link or a retract,
 * and then cuts the section. Each section is emptied once it is cut, so the section table is used
 * up on the way. ecc3d and ecsect skip empty sections, so they show the linked ones only if they
 * run before band_linking.
 */
#include "linking.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "basequery.hpp"
#include "compute/fileio.hpp"
#include "compute/markers.hpp"
#include "compute/toolpath.hpp"
#include "nearest.hpp"
#include "platform/record.hpp"
#include "profile.hpp"
#include "sections.hpp"

namespace con64 {

namespace {

namespace rec = plat::rec;

// The coordinates of P before the first section of a band.
constexpr float NO_POINT = cmp::SEPARATOR;
constexpr float LINK_PITCH = 0.5f;
constexpr float LINK_TOLERANCE = 0.05f;
constexpr float MAX_LINK_STEP = 3.0f;  // scan steps from which no link is tried
constexpr float PLUNGE_RETRACT = 3.0f;
constexpr float MIN_TRANSIT_PITCH = 0.3f, MAX_TRANSIT_PITCH = 4.0f;
constexpr std::size_t MAX_SIMPLIFIED = 4000;
// Bounds the work of simpli3: retained points are at most 20 positions apart, so each candidate
// tests at most 19 points between.
constexpr std::ptrdiff_t MAX_ANCHOR_SPAN = 20;
constexpr std::int32_t DEBUG_TOOL = 900;
constexpr std::int32_t DEBUG_SEPARATOR_CODE = 9999;
constexpr float DEBUG_HEADER = 2.0f;
constexpr std::string_view CHAIN_FILE = "$TMP/c0.c3d";

void move(float x, float y, float z, std::int32_t code) { cmp::ecores(toolpath_unit(), x, y, z, code); }
void move(const Point3& p, std::int32_t code) { move(p.x, p.y, p.z, code); }

// Cross product length over segment length, so the line is unbounded: a point beyond b but in line
// with a and b has distance 0. When a and b coincide, it is the distance to that point.
float distance_to_line(const Point3& p, const Point3& a, const Point3& b) {
    const float vx = b.x - a.x, vy = b.y - a.y, vz = b.z - a.z;
    const float wx = p.x - a.x, wy = p.y - a.y, wz = p.z - a.z;
    const float v = std::sqrt(vx * vx + vy * vy + vz * vz);
    if (v == 0.0f) return std::sqrt(wx * wx + wy * wy + wz * wz);
    const float cx = vy * wz - vz * wy, cy = vz * wx - vx * wz, cz = vx * wy - vy * wx;
    return std::sqrt(cx * cx + cy * cy + cz * cz) / v;
}

// Made anew for each band, so the first pick does not depend on where the previous band ended. The
// distance found from NO_POINT is not used, because section() enters the band while wrote is
// false.
struct Band {
    bool wrote = false;
    Point3 p{NO_POINT, NO_POINT, NO_POINT};
};

class Linker {
public:
    explicit Linker(const LinkSettings& s) : set_(s) {}
    // The sections of one band, in table order.
    void band(const std::vector<std::size_t>& members);

private:
    // Held by reference: the settings must outlive the Linker.
    const LinkSettings& set_;
    // Spans the bands, so a separator comes only between bands that wrote something.
    bool any_written_ = false;

    float approach_height(const Point3& q) const {
        float z = 0.0f;
        zdegag(q.x, q.y, q.z, z, set_.h, set_.fixed_approach);
        return z;
    }
    float retract_height(const Point3& p) const {
        return set_.plunge_retract ? p.z + PLUNGE_RETRACT : approach_height(p);
    }
    void section(std::size_t i, float d, Band& band);
    void enter_band(const Point3& q);
    void link(const Point3& p, const Point3& q, float d);
    void retract_and_transit(const Point3& p, const Point3& q);
};

void Linker::enter_band(const Point3& q) {
    if (any_written_) cmp::ecosep(toolpath_unit(), cmp::MOVE_BAND);
    move(q.x, q.y, set_.zsafe, cmp::MOVE_RAPID);
    move(q.x, q.y, approach_height(q), cmp::MOVE_RAPID);
    move(q, cmp::MOVE_APPROACH);
}

void Linker::retract_and_transit(const Point3& p, const Point3& q) {
    move(p.x, p.y, retract_height(p), cmp::MOVE_APPROACH);
    // Half the approach height within the limits: h = 5 gives 2.5, h = 10 gives 4 and h = 0.4
    // gives 0.3.
    const float pitch = std::clamp(set_.h / 2.0f, MIN_TRANSIT_PITCH, MAX_TRANSIT_PITCH);
    float zt = 0.0f;
    base_zmax(p.x, p.y, q.x, q.y, zt, set_.zsafe, set_.h, pitch);
    // With zsafe = 50 and h = 5, a base height of 30 gives a transit at 40, and one of 50 or more
    // gives 50.
    zt = zt >= set_.zsafe ? set_.zsafe : zt + 2.0f * set_.h;
    move(p.x, p.y, zt, cmp::MOVE_RAPID);
    move(q.x, q.y, zt, cmp::MOVE_RAPID);
    const float zq = approach_height(q);
    if (zt > zq) move(q.x, q.y, zq, cmp::MOVE_RAPID);
    move(q, cmp::MOVE_APPROACH);
}

// d is the sum |dx| + |dy| + |dz| from NearestPoints, not the straight distance: a gap of 3 in x
// and 4 in y counts as 7. A scan step of MAX_LINK_STEP or more sends even the shortest gap to the
// retract.
void Linker::link(const Point3& p, const Point3& q, float d) {
    if (d < set_.limit && set_.s < MAX_LINK_STEP) {
        if (d < set_.s) {
            move(q, cmp::MOVE_CUT);
            return;
        }
        std::vector<Point3> path;
        liaison(q, p, path, set_.zsafe);
        if (!path.empty()) {
            for (const Point3& v : path) move(v, cmp::MOVE_CUT);
            move(q, cmp::MOVE_CUT);
            return;
        }
    }
    retract_and_transit(p, q);
}

// One section: reached from the last point written in the band, then
// machined and emptied.
void Linker::section(std::size_t i, float d, Band& band) {
    const Section s = con64::section(i);
    const Point3 q = point(s.first);
    if (!band.wrote)
        enter_band(q);
    else
        link(band.p, q, d);
    const std::int32_t dir = direction(s);
    // The first point is already written by enter_band or link, so the loop starts after it.
    // Ending at last + dir includes the last point both ways: first 12, last 10 writes 11 and 10.
    for (std::int32_t r = s.first + dir; r != s.last + dir; r += dir) move(point(r), cmp::MOVE_CUT);
    band.p = point(s.last);
    empty_section(i);
    band.wrote = true;
    any_written_ = true;
}

// The sections with flag FLAG_FIRST first, then all that are left, each
// time the one whose first point is nearest to the last point written.
void Linker::band(const std::vector<std::size_t>& members) {
    Band band;
    // The second pass continues from the band.p left by the first, and skips what that pass cut
    // because those sections are now empty.
    for (const bool first_only : {true, false}) {
        std::vector<std::size_t> allowed;
        std::vector<Point3> starts;
        for (std::size_t i : members) {
            const Section& s = con64::section(i);
            if (is_empty(s) || (first_only && s.flag != FLAG_FIRST)) continue;
            allowed.push_back(i);
            starts.push_back(point(s.first));
        }
        // starts and allowed are filled in step, so position k in the search is also the index of
        // its section in allowed.
        NearestPoints near;
        near.build(std::move(starts));
        std::size_t k = 0;
        float d = 0.0f;
        while (near.nearest(band.p, k, d)) {
            near.remove(k);
            section(allowed[k], d, band);
        }
    }
    if (!band.wrote) return;
    move(band.p.x, band.p.y, retract_height(band.p), cmp::MOVE_APPROACH);
    move(band.p.x, band.p.y, set_.zsafe, cmp::MOVE_RAPID);
}

}  // namespace

void zdegag(float x, float y, float z, float& zd, float h, bool fixed) {
    zd = z + h;
    if (fixed) return;
    float zb = 0.0f;
    std::int32_t flag = 0;
    base_height(x, y, h, zb, flag);
    // The base can only raise the height: with z = 10 and h = 5, a base height of 12 leaves 15 and
    // one of 18 gives 18.
    zd = std::max(zd, zb);
}

void liaison(const Point3& q, const Point3& p, std::vector<Point3>& points, float zsafe) {
    const float zlow = std::min(p.z, q.z);
    base_profile(p.x, p.y, q.x, q.y, 0.0f, LINK_PITCH, points);
    if (points.size() < 2) {
        points.clear();
        return;
    }
    // The profile follows the base, so its ends are set to the heights of P and Q to join both
    // sections; the clamp then keeps the path from dipping below the lower of the two.
    points.front().z = p.z;
    points.back().z = q.z;
    for (Point3& v : points) v.z = std::max(v.z, zlow);
    std::int32_t ok = 0;
    verliais(zsafe, points, ok, exchanged() ? 1 : 0);
    if (ok == 0) {
        points.clear();
        return;
    }
    simpli3(points, LINK_TOLERANCE);
    for (Point3& v : points) v.z = std::max(v.z, zlow);
}

// Stretches a segment from anchor a to b while every point between stays within tol; on failure, b
// - 1 is kept and becomes the anchor. For (0,0), (1,0), (2,0), (3,1) and tol 0.05, b = 3 fails
// because (1,0) is about 0.32 off the line, so (2,0) is kept and only (1,0) goes. Polylines over
// MAX_SIMPLIFIED points stay unchanged.
void simpli3(std::vector<Point3>& points, float tol) {
    const std::size_t n = points.size();
    if (n <= 1 || n > MAX_SIMPLIFIED) return;
    std::vector<Point3> kept{points.front()};
    std::size_t a = 0;
    for (std::size_t b = 2; b < n;) {
        bool retain = cmp::above_separator(points[a].x) || cmp::above_separator(points[b].x) ||
                      static_cast<std::ptrdiff_t>(b - a) > MAX_ANCHOR_SPAN;
        for (std::size_t i = a + 1; !retain && i < b; ++i)
            if (distance_to_line(points[i], points[a], points[b]) > tol) retain = true;
        if (retain) {
            a = b - 1;
            kept.push_back(points[a]);
            b = a + 2;
        } else {
            ++b;
        }
    }
    kept.push_back(points.back());
    points = std::move(kept);
}

void band_linking(const std::vector<float>& levels, const LinkSettings& settings) {
    Linker linker(settings);
    const std::size_t nlev = levels.size();
    // Indexed by band number, so list 0 stays unused. Sections with band 0, which fit no single
    // band, are not linked and remain in the table.
    std::vector<std::vector<std::size_t>> members(nlev + 1);
    for (std::size_t i = 0; i < ntab(); ++i) {
        const Section& s = section(i);
        if (!is_empty(s) && s.band >= 1 && static_cast<std::size_t>(s.band) <= nlev)
            members[static_cast<std::size_t>(s.band)].push_back(i);
    }
    for (std::size_t b = 1; b <= nlev; ++b) linker.band(members[b]);
}

void ecc3d(float h1) {
    const std::int32_t unit = cmp::freunit();
    std::int32_t ierr = 0;
    cmp::openuf(unit, CHAIN_FILE, 2, ierr);
    rec::write_unf(unit, {h1, std::int32_t{0}});
    for (std::size_t i = 0; i < ntab(); ++i) {
        if (is_empty(section(i))) continue;
        for_points(section(i), [unit](const Point3& p) { rec::write_unf(unit, {p.x, p.y, p.z}); });
        // A triple of separators closes each chain; an empty section writes neither points nor
        // separator.
        rec::write_unf(unit, {cmp::TOOLPATH_SEPARATOR, cmp::TOOLPATH_SEPARATOR, cmp::TOOLPATH_SEPARATOR});
    }
    rec::close(unit);
}

void ecsect() {
    const std::int32_t unit = cmp::freunit();
    cmp::crres(unit, DEBUG_TOOL, 0, DEBUG_HEADER);
    for (std::size_t i = 0; i < ntab(); ++i) {
        if (is_empty(section(i))) continue;
        // Every point goes out as a cutting move, without approach or retract, so the result shows
        // the sections alone.
        for_points(section(i), [unit](const Point3& p) { cmp::ecores(unit, p.x, p.y, p.z, cmp::MOVE_CUT); });
        cmp::ecosep(unit, DEBUG_SEPARATOR_CODE);
    }
    rec::close(unit);
}

}  // namespace con64
