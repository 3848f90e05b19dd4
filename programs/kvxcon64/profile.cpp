#include "profile.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <utility>

#include "compute/fileio.hpp"
#include "compute/markers.hpp"
#include "platform/record.hpp"

namespace con64 {

namespace {

namespace rec = plat::rec;

constexpr float MIN_CONTACT = 0.2f;
// The sampling step of a curve cannot fall below this: only an entry whose
// length takes more than the tool radius away comes near it.
constexpr float MIN_STEP = 0.01f;
constexpr float ON_PLANE = 0.001f;
constexpr float MIN_CROSSING_DX = 0.0001f;
constexpr float NEAR_CROSSINGS = 0.002f;
constexpr float FLAT_PAIR = 0.001f;
constexpr float BALL_FUDGE = 4.0e-6f;
constexpr float TORUS_MARGIN = 0.002f;
constexpr float SHORT_SEGMENT = 0.01f;
constexpr float CHUNK = 100.0f;
constexpr float SUB_WINDOW_PITCHES = 10.0f;
constexpr float FLAT_HORIZONTAL = 0.001f;
constexpr float BOX_TILT = 0.001f;
constexpr std::int32_t FIRST_ENTRY = 2;
constexpr float MAX_LINK_RISE = 2.0f;
constexpr float MAX_LINK_HUMP = 5.0f;
constexpr float END_LIFT = 0.1f;
constexpr float INNER_LIFT = 0.2f;
constexpr std::string_view BASE_VIEW_FILE = "outil900.res";
constexpr float BASE_VIEW_HEADER = 2.0f;
constexpr std::int32_t BASE_VIEW_CODE = -2;

struct Tool {
    float r = 0.0f;
    float offset = 0.0f;
    Frame frame = [] {
        Frame f;
        f.m[0] = NO_ROTATION;
        return f;
    }();
    float safe = 0.0f;
};

Tool g_tool;
Contacts g_contacts;
BaseCurve g_curve;
BaseEntry g_far_entry;
std::vector<std::int32_t> g_candidates;

bool separator_x(float x) { return cmp::above_separator(x); }

// The bounds of the entry's box in the request frame.
void box_bounds(const BaseEntry& e, const Frame& frame, float& xmin, float& xmax, float& ymin, float& ymax) {
    const float xs[4] = {e.x1, e.x2, e.x2, e.x1};
    const float ys[4] = {e.y1, e.y1, e.y2, e.y2};
    xmin = ymin = 1.0e30f;
    xmax = ymax = -1.0e30f;
    bool tilted = false;
    auto add = [&](float x, float y, float z) {
        float a = 0, b = 0, c = 0;
        versmul(x, y, z, a, b, c, frame);
        xmin = std::min(xmin, a);
        xmax = std::max(xmax, a);
        ymin = std::min(ymin, b);
        ymax = std::max(ymax, b);
        return c;
    };
    for (int i = 0; i < 4; ++i)
        if (std::fabs(add(xs[i], ys[i], e.z1) - e.z1) > BOX_TILT) tilted = true;
    if (tilted)
        for (int i = 0; i < 4; ++i) add(xs[i], ys[i], e.z2);
}

// The curve's points and direction vector into the request frame; the
// separator points stay as they are.
void to_frame(BaseCurve& c, const Frame& frame) {
    for (std::size_t j = 0; j < c.xyz.size(); j += 3) {
        float* p = &c.xyz[j];
        if (separator_x(p[0])) continue;
        versmul(p[0], p[1], p[2], p[0], p[1], p[2], frame);
    }
    demul(c.header[0], c.header[1], c.header[2], c.header[0], c.header[1], c.header[2], frame);
}

// The cached entries in the calculation frame: what every request would
// take through the axis systems again (the box corners, the curves) is
// taken once; a request then only turns it through its own rotation, with
// the same REAL operations, so that the results are those of the full
// transform. Entries beyond the entry cache, and curves whose values lie
// beyond the value cache, are read and transformed on each request.
struct CalcEntry {
    bool ready = false;
    BaseEntry entry;
    std::array<float, 24> corners{};  // the four bottom corners, then the four top ones
    float cx = 0, cy = 0, reach = 0;  // a circle holding the corners in XY
    bool curves_cached = false;  // the curves are kept (read at their first use)
    bool curves_read = false;
    std::vector<BaseCurve> curves;
};

std::vector<CalcEntry> g_calc;
std::int32_t g_calc_generation = -1;
const Frame NO_FRAME = [] {
    Frame f;
    f.m[0] = NO_ROTATION;
    return f;
}();

CalcEntry& calc_entry(std::int32_t k) {
    if (g_calc_generation != base_generation()) {
        g_calc.clear();
        g_calc_generation = base_generation();
    }
    const std::size_t i = static_cast<std::size_t>(k - FIRST_ENTRY);
    if (g_calc.size() <= i) g_calc.resize(i + 1);
    CalcEntry& c = g_calc[i];
    if (c.ready) return c;
    lientree(k, c.entry);
    const BaseEntry& e = c.entry;
    const float xs[4] = {e.x1, e.x2, e.x2, e.x1};
    const float ys[4] = {e.y1, e.y1, e.y2, e.y2};
    for (std::size_t j = 0; j < 8; ++j) {
        float* q = &c.corners[3 * j];
        versmul(xs[j % 4], ys[j % 4], j < 4 ? e.z1 : e.z2, q[0], q[1], q[2], NO_FRAME);
        c.cx += q[0] / 8.0f;
        c.cy += q[1] / 8.0f;
    }
    for (std::size_t j = 0; j < 8; ++j) {
        const float dx = c.corners[3 * j] - c.cx, dy = c.corners[3 * j + 1] - c.cy;
        c.reach = std::max(c.reach, std::sqrt(dx * dx + dy * dy));
    }
    c.curves_cached = e.first != 0 && e.second - 1 <= VALUE_CACHE;
    c.ready = true;
    return c;
}

// The curves of a cached entry in the calculation frame, read the first
// time a request reaches them.
const std::vector<BaseCurve>& calc_curves(CalcEntry& c) {
    if (c.curves_read) return c.curves;
    std::int32_t index = c.entry.first;
    while (index < c.entry.second) {
        BaseCurve curve;
        licourbe(curve, index);
        to_frame(curve, NO_FRAME);
        c.curves.push_back(std::move(curve));
    }
    c.curves_read = true;
    return c.curves;
}

// The frame turns points only within the XY plane (no rotation, or the
// frame of a segment): the circle of the corners bounds them after it too.
bool turns_in_plane(const Frame& f) { return !rotates(f) || (f.m[2] == 0.0f && f.m[5] == 0.0f); }

// True when the entry's box, turned by the frame and widened by its length,
// cannot meet the band [bx1, bx2] x [lo, hi]: its corners lie within the
// circle of the corners (widened for the rounding of the REAL turn).
bool surely_apart(const CalcEntry& c, const Frame& f, float bx1, float bx2, float lo, float hi) {
    if (!turns_in_plane(f)) return false;
    float x = 0, y = 0, unused = 0;
    rotpt(c.cx, c.cy, 0.0f, x, y, unused, f);
    const float r = c.reach * 1.00001f + 1.0e-3f + 1.0e-6f * (std::fabs(c.cx) + std::fabs(c.cy)) + c.entry.length;
    return x + r < bx1 || x - r > bx2 || y + r < lo || y - r > hi;
}

// The bounds of the cached entry's box in the request frame, as box_bounds
// finds them.
void calc_box_bounds(const CalcEntry& c, const Frame& frame, float& xmin, float& xmax, float& ymin, float& ymax) {
    xmin = ymin = 1.0e30f;
    xmax = ymax = -1.0e30f;
    bool tilted = false;
    auto add = [&](std::size_t j) {
        float a = 0, b = 0, z = 0;
        rotpt(c.corners[3 * j], c.corners[3 * j + 1], c.corners[3 * j + 2], a, b, z, frame);
        xmin = std::min(xmin, a);
        xmax = std::max(xmax, a);
        ymin = std::min(ymin, b);
        ymax = std::max(ymax, b);
        return z;
    };
    for (std::size_t j = 0; j < 4; ++j)
        if (std::fabs(add(j) - c.entry.z1) > BOX_TILT) tilted = true;
    if (tilted)
        for (std::size_t j = 4; j < 8; ++j) add(j);
}

// A cached curve turned into the request frame.
void turn_curve(const BaseCurve& from, BaseCurve& to, const Frame& frame) {
    to.m = from.m;
    to.xyz = from.xyz;
    to.header = from.header;
    if (!rotates(frame)) return;
    for (std::size_t j = 0; j < to.xyz.size(); j += 3) {
        float* p = &to.xyz[j];
        if (separator_x(p[0])) continue;
        rotpt(p[0], p[1], p[2], p[0], p[1], p[2], frame);
    }
    rotpt(to.header[0], to.header[1], to.header[2], to.header[0], to.header[1], to.header[2], frame);
}

// The curve moved onto the locus of the corner centre over its face.
void offset_curve(BaseCurve& c, float length, float rt, float offset) {
    float vx = c.header[0], vy = c.header[1], vz = c.header[2];
    if (vz < 0.0f) {
        vx = -vx;
        vy = -vy;
        vz = -vz;
    }
    const float k = length + rt;
    float ox = vx * k, oy = vy * k;
    const float oz = vz * k;
    if (offset != 0.0f) {
        const float h = std::sqrt(vx * vx + vy * vy);
        if (h > FLAT_HORIZONTAL) {
            ox += offset * (vx / h);
            oy += offset * (vy / h);
        }
    }
    for (std::size_t j = 0; j < c.xyz.size(); j += 3) {
        float* p = &c.xyz[j];
        if (separator_x(p[0])) continue;
        p[0] += ox;
        p[1] += oy;
        p[2] += oz;
    }
}

// Circles whose reach no longer meets the sub-window [lo, hi] are dropped;
// those it meets come first (their count is returned), later ones after.
std::size_t refilter(std::vector<ContactCircle>& live, float lo, float hi, float offset) {
    std::vector<ContactCircle> front, later;
    front.reserve(live.size());
    for (const ContactCircle& c : live) {
        const float reach = offset == 0.0f ? c.r : c.r + offset;
        if (c.y + reach < lo) continue;
        if (c.y - reach > hi)
            later.push_back(c);
        else
            front.push_back(c);
    }
    const std::size_t used = front.size();
    front.insert(front.end(), later.begin(), later.end());
    live = std::move(front);
    return used;
}

// Points over nothing take the safe height; a link that reaches it is
// refused.
bool under_safe_height(float zsafe, std::vector<Point3>& points) {
    float highest = NOTHING;
    for (Point3& p : points) {
        if (p.z < NOTHING_BELOW) p.z = zsafe;
        highest = std::max(highest, p.z);
    }
    return highest < zsafe;
}

// No step between neighbours above MAX_LINK_RISE and no point more than
// MAX_LINK_HUMP above the higher end.
bool smooth_enough(const std::vector<Point3>& points, float ends) {
    for (std::size_t i = 0; i + 1 < points.size(); ++i)
        if (std::fabs(points[i + 1].z - points[i].z) > MAX_LINK_RISE) return false;
    for (const Point3& p : points)
        if (p.z > ends + MAX_LINK_HUMP) return false;
    return true;
}

void finish_link(std::vector<Point3>& points, std::int32_t swap) {
    if (swap == 1)
        for (Point3& p : points) std::swap(p.x, p.y);
}

}  // namespace

void inioutbase(float r, float offset, std::int32_t tool) {
    g_tool.r = r;
    g_tool.offset = offset;
    defmul(tool, g_tool.frame);
    // The calculation system may have changed: the cached frames with it.
    g_calc.clear();
}

void set_safe_height(float z) { g_tool.safe = z; }

void cerbase(const BaseCurve& curve, float rt, float offset, float x0, Contacts& contacts, std::int32_t& found,
             float length, const Window& w, std::int32_t& flag) {
    const float reach = length + rt;
    const float rc = std::max(tolerance() + reach, MIN_CONTACT);
    const float chord = rc * rc - reach * reach;
    const float step = std::max(chord > 0.0f ? 2.0f * std::sqrt(chord) : 0.0f, MIN_STEP);
    const std::size_t m = static_cast<std::size_t>(curve.m);
    auto inside_x = [&](float x) { return w.x1 <= x && x <= w.x2; };
    for (std::size_t j = 0; j + 1 < m; ++j) {
        const float* a = &curve.xyz[3 * j];
        const float* b = &curve.xyz[3 * j + 3];
        if (separator_x(a[0]) || separator_x(b[0])) continue;
        // Some point of the segment in the window's x range: long segments
        // across it count too.
        if (std::min(a[0], b[0]) > w.x2 || std::max(a[0], b[0]) < w.x1) continue;
        found = 1;
        const float dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
        const float seg = std::sqrt(dx * dx + dy * dy + dz * dz);
        const std::int32_t ns = static_cast<std::int32_t>(seg / step) + 1;
        for (std::int32_t i = 0; i <= ns; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(ns);
            const float sx = a[0] + t * dx, sy = a[1] + t * dy, sz = a[2] + t * dz;
            if (!inside_x(sx) || sy < w.y1 || sy > w.y2) continue;
            if (contacts.circles.size() >= MAX_CIRCLES) {
                rec::write_list(rec::CONSOLE, {"ncermax"});
                flag = 1;
                return;
            }
            const float d = sx - x0;
            ContactCircle c;
            c.y = sy;
            c.z = sz;
            if (offset == 0.0f) {
                c.r = std::sqrt(std::max(rc * rc - d * d, 0.0f));
            } else {
                c.r = rc;
                c.w = d * d;
            }
            contacts.circles.push_back(c);
        }
    }
}

void crossings(const BaseCurve& curve, float x0, std::vector<CrossingPair>& pairs) {
    struct Crossing {
        float y, z;
    };
    std::vector<Crossing> found;
    const std::size_t m = static_cast<std::size_t>(curve.m);
    auto off_plane = [x0](float x) { return std::fabs(x - x0) <= ON_PLANE ? x0 + ON_PLANE : x; };
    for (std::size_t j = 0; j + 1 < m; ++j) {
        const float* a = &curve.xyz[3 * j];
        const float* b = &curve.xyz[3 * j + 3];
        if (cmp::above_separator(a[2]) || cmp::above_separator(b[2])) continue;
        const float xa = off_plane(a[0]), xb = off_plane(b[0]);
        if ((xa > x0) == (xb > x0)) continue;
        if (std::fabs(xb - xa) < MIN_CROSSING_DX) continue;
        const float t = (x0 - xa) / (xb - xa);
        found.push_back({a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])});
    }
    std::stable_sort(found.begin(), found.end(), [](const Crossing& p, const Crossing& q) { return p.y < q.y; });
    std::vector<Crossing> kept;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const bool near_before = i > 0 && found[i].y - found[i - 1].y < NEAR_CROSSINGS;
        const bool near_after = i + 1 < found.size() && found[i + 1].y - found[i].y < NEAR_CROSSINGS;
        if (!near_before && !near_after) kept.push_back(found[i]);
    }
    if (kept.size() % 2 != 0) return;
    for (std::size_t i = 0; i < kept.size(); i += 2)
        pairs.push_back({kept[i].y, kept[i].z, kept[i + 1].y, kept[i + 1].z});
}

// The cached entries by where they lie in the calculation frame: a grid of
// cells, each listing the entries whose circle (widened to hold every box
// a frame turning in the XY plane can make of them) meets it, so that a
// request looks only at the entries near its band; those it leaves out are
// all surely apart from it. Entries whose circle covers many cells are
// looked at by every request.
struct EntryGrid {
    std::int32_t generation = -1;
    std::int32_t last = 0;  // the highest cached entry
    float x0 = 0, y0 = 0, cell = 1;
    std::size_t nx = 1, ny = 1;
    std::vector<std::vector<std::int32_t>> cells;
    std::vector<std::int32_t> wide;
    std::vector<std::uint32_t> seen;  // by entry: the request that took it
    std::uint32_t request = 0;
};

EntryGrid g_grid;
constexpr std::size_t MAX_GRID_SIDE = 1024;
constexpr std::size_t MAX_CELLS_OF_ENTRY = 64;
constexpr float SQRT2 = 1.4143f;

// The radius of the circle around an entry's corners that holds every box
// corner after a turn in the XY plane, widened by the entry's length and
// for rounding.
float grid_reach(const CalcEntry& c) {
    const float r = c.reach * 1.00001f + 1.0e-3f + 1.0e-6f * (std::fabs(c.cx) + std::fabs(c.cy)) + c.entry.length;
    return std::max(r, 0.0f) * SQRT2 + 1.0e-3f;
}

std::size_t grid_index(float v, float origin, std::size_t n) {
    const float c = std::floor((v - origin) / g_grid.cell);
    if (!(c > 0.0f)) return 0;
    return c >= static_cast<float>(n - 1) ? n - 1 : static_cast<std::size_t>(c);
}

void build_grid() {
    EntryGrid& g = g_grid;
    g = EntryGrid{};
    g.generation = base_generation();
    g.last = std::min(nentries(), ENTRY_CACHE);
    float x1 = 1.0e30f, x2 = -1.0e30f, y1 = 1.0e30f, y2 = -1.0e30f;
    std::size_t used = 0;
    for (std::int32_t k = FIRST_ENTRY; k <= g.last; ++k) {
        const CalcEntry& c = calc_entry(k);
        if (c.entry.first == 0) continue;
        ++used;
        x1 = std::min(x1, c.cx);
        x2 = std::max(x2, c.cx);
        y1 = std::min(y1, c.cy);
        y2 = std::max(y2, c.cy);
    }
    g.seen.assign(static_cast<std::size_t>(g.last) + 1, 0);
    if (used == 0) return;
    const float w = std::max({x2 - x1, y2 - y1, 1.0f});
    g.cell = std::max(w / std::sqrt(static_cast<float>(used)), w / static_cast<float>(MAX_GRID_SIDE));
    g.x0 = x1;
    g.y0 = y1;
    g.nx = std::min(MAX_GRID_SIDE, static_cast<std::size_t>((x2 - x1) / g.cell) + 1);
    g.ny = std::min(MAX_GRID_SIDE, static_cast<std::size_t>((y2 - y1) / g.cell) + 1);
    g.cells.assign(g.nx * g.ny, {});
    for (std::int32_t k = FIRST_ENTRY; k <= g.last; ++k) {
        const CalcEntry& c = calc_entry(k);
        if (c.entry.first == 0) continue;
        const float r = grid_reach(c);
        const std::size_t ia = grid_index(c.cx - r, g.x0, g.nx), ib = grid_index(c.cx + r, g.x0, g.nx);
        const std::size_t ja = grid_index(c.cy - r, g.y0, g.ny), jb = grid_index(c.cy + r, g.y0, g.ny);
        if ((ib - ia + 1) * (jb - ja + 1) > MAX_CELLS_OF_ENTRY) {
            g.wide.push_back(k);
            continue;
        }
        for (std::size_t j = ja; j <= jb; ++j)
            for (std::size_t i = ia; i <= ib; ++i) g.cells[j * g.nx + i].push_back(k);
    }
}

// The cached entries a request must look at, in entry order: every entry
// whose box could meet the band [bx1, bx2] x [lo, hi] of the frame.
void candidates(const Frame& f, float bx1, float bx2, float lo, float hi, std::vector<std::int32_t>& out) {
    out.clear();
    if (g_grid.generation != base_generation() || g_calc_generation != base_generation() || g_calc.empty())
        build_grid();
    EntryGrid& g = g_grid;
    if (!turns_in_plane(f)) {
        for (std::int32_t k = FIRST_ENTRY; k <= g.last; ++k) out.push_back(k);
        return;
    }
    // The band's corners back in the calculation frame.
    float qx1 = 1.0e30f, qx2 = -1.0e30f, qy1 = 1.0e30f, qy2 = -1.0e30f, big = 0.0f;
    for (const float bx : {bx1, bx2})
        for (const float by : {lo, hi}) {
            float x = 0, y = 0, unused = 0;
            rotpt_back(bx, by, 0.0f, x, y, unused, f);
            qx1 = std::min(qx1, x);
            qx2 = std::max(qx2, x);
            qy1 = std::min(qy1, y);
            qy2 = std::max(qy2, y);
            big = std::max({big, std::fabs(bx), std::fabs(by)});
        }
    const float margin = 1.0e-3f + 1.0e-5f * big;
    ++g.request;
    if (!g.cells.empty()) {
        const std::size_t ia = grid_index(qx1 - margin, g.x0, g.nx), ib = grid_index(qx2 + margin, g.x0, g.nx);
        const std::size_t ja = grid_index(qy1 - margin, g.y0, g.ny), jb = grid_index(qy2 + margin, g.y0, g.ny);
        for (std::size_t j = ja; j <= jb; ++j)
            for (std::size_t i = ia; i <= ib; ++i)
                for (std::int32_t k : g.cells[j * g.nx + i]) {
                    std::uint32_t& mark = g.seen[static_cast<std::size_t>(k)];
                    if (mark == g.request) continue;
                    mark = g.request;
                    out.push_back(k);
                }
    }
    out.insert(out.end(), g.wide.begin(), g.wide.end());
    std::sort(out.begin(), out.end());
}

// The curves of an entry into contact circles and crossing pairs; false
// after an overflow of the circles.
bool entry_contacts(BaseCurve& curve, const BaseEntry& e, float rt, float offset, float x0, const Window& w,
                    Contacts& contacts, std::int32_t& flag) {
    std::int32_t found = 0;
    cerbase(curve, rt, offset, x0, contacts, found, e.length, w, flag);
    if (flag != 0) return false;
    if (found == 0) return true;
    offset_curve(curve, e.length, rt, offset);
    if (contacts.pairs.size() > PAUSE_PAIRS) rec::pause();
    crossings(curve, x0, contacts.pairs);
    return true;
}

// One entry of a request: its box against the band, then its curves.
// False after an overflow of the circles.
bool entry_request(std::int32_t k, float rt, float offset, float x0, Contacts& contacts, float lo, float hi,
                   const Frame& frame, std::int32_t& flag) {
    const float bx1 = x0 - (rt + offset), bx2 = x0 + (rt + offset);
    CalcEntry* cached = nullptr;
    if (k <= ENTRY_CACHE) {
        cached = &calc_entry(k);
        if (cached->entry.first == 0 || surely_apart(*cached, frame, bx1, bx2, lo, hi)) return true;
    } else {
        lientree(k, g_far_entry);
        if (g_far_entry.first == 0) return true;
    }
    const BaseEntry& e = cached ? cached->entry : g_far_entry;
    float xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    if (cached)
        calc_box_bounds(*cached, frame, xmin, xmax, ymin, ymax);
    else
        box_bounds(e, frame, xmin, xmax, ymin, ymax);
    const float len = e.length;
    if (xmax + len < bx1 || xmin - len > bx2 || ymax + len < lo || ymin - len > hi) return true;
    const Window w{bx1 - len, bx2 + len, lo - len, hi + len};
    if (cached && cached->curves_cached) {
        for (const BaseCurve& c : calc_curves(*cached)) {
            turn_curve(c, g_curve, frame);
            if (!entry_contacts(g_curve, e, rt, offset, x0, w, contacts, flag)) return false;
        }
        return true;
    }
    std::int32_t index = e.first;
    while (index < e.second) {
        licourbe(g_curve, index);
        to_frame(g_curve, frame);
        if (!entry_contacts(g_curve, e, rt, offset, x0, w, contacts, flag)) return false;
    }
    return true;
}

void secbase(float rt, float offset, float x0, Contacts& contacts, float lo, float hi, const Frame& frame,
             std::int32_t& flag) {
    contacts.pairs.clear();
    contacts.circles.clear();
    flag = 0;
    const float band = rt + offset;
    candidates(frame, x0 - band, x0 + band, lo, hi, g_candidates);
    for (std::int32_t k : g_candidates)
        if (!entry_request(k, rt, offset, x0, contacts, lo, hi, frame, flag)) return;
    for (std::int32_t k = ENTRY_CACHE + 1; k <= nentries(); ++k)
        if (!entry_request(k, rt, offset, x0, contacts, lo, hi, frame, flag)) return;
}

float pairs_height(const std::vector<CrossingPair>& pairs, float y, float start) {
    float h = start;
    for (const CrossingPair& p : pairs) {
        if (y < p.ya || y > p.yb) continue;
        const float z =
            p.yb - p.ya < FLAT_PAIR ? std::max(p.za, p.zb) : p.za + (y - p.ya) / (p.yb - p.ya) * (p.zb - p.za);
        h = std::max(h, z);
    }
    return h;
}

float height_at(const Contacts& contacts, std::size_t ncircles, float y, float offset) {
    float h = pairs_height(contacts.pairs, y, NOTHING);
    const std::size_t n = std::min(ncircles, contacts.circles.size());
    for (std::size_t i = 0; i < n; ++i) {
        const ContactCircle& c = contacts.circles[i];
        const float dy = std::fabs(c.y - y);
        if (offset == 0.0f) {
            if (c.r > dy && c.z + c.r > h) h = std::max(h, c.z + std::sqrt(c.r * c.r - dy * dy + BALL_FUDGE));
        } else {
            if (!(c.z + c.r > h)) continue;
            const float bound = c.r + offset - TORUS_MARGIN;
            if (dy > bound) continue;
            const float wv = std::sqrt(dy * dy + c.w);
            if (!(wv < bound)) continue;
            const float v = wv <= offset ? c.z + c.r : c.z + std::sqrt(c.r * c.r - (wv - offset) * (wv - offset));
            h = std::max(h, v);
        }
    }
    return h;
}

void zbase(float x, float y, float extra, float& z, std::int32_t& flag) {
    const float rt = g_tool.r + extra;
    const float reach = rt + g_tool.offset;
    secbase(rt, g_tool.offset, x, g_contacts, y - reach, y + reach, g_tool.frame, flag);
    if (flag != 0) {
        // A height left unset would let an approach go down to whatever
        // the caller held before.
        z = g_tool.safe;
        return;
    }
    z = height_at(g_contacts, g_contacts.circles.size(), y, g_tool.offset);
}

void profbase(float x1, float y1, float x2, float y2, float extra, float pitch, std::vector<Point3>& points) {
    points.clear();
    const float dx = x2 - x1, dy = y2 - y1;
    if (std::sqrt(dx * dx + dy * dy) < SHORT_SEGMENT) {
        float z = 0.0f;
        std::int32_t flag = 0;
        zbase(x1, y1, extra, z, flag);
        if (flag != 0) return;
        points.push_back({x1, y1, z});
        points.push_back({x2, y2, z});
        return;
    }
    const float rt = g_tool.r + extra;
    const float off = g_tool.offset;
    Frame frame;
    repseg(x1, y1, x2, y2, frame);
    float x0 = 0, y1r = 0, y2r = 0, unused = 0;
    rotpt(x1, y1, 0.0f, x0, y1r, unused, frame);
    rotpt(x2, y2, 0.0f, unused, y2r, unused, frame);
    const float length = y2r - y1r;
    const std::int32_t chunks = static_cast<std::int32_t>(length / CHUNK) + 1;
    for (std::int32_t c = 0; c < chunks; ++c) {
        const float ya = y1r + length * static_cast<float>(c) / static_cast<float>(chunks);
        const float yb = c + 1 == chunks ? y2r : y1r + length * static_cast<float>(c + 1) / static_cast<float>(chunks);
        std::int32_t flag = 0;
        secbase(rt, off, x0, g_contacts, ya - rt - off, yb + rt + off, frame, flag);
        if (flag != 0) {
            points.clear();
            return;
        }
        Contacts& view = g_contacts;
        std::size_t used = 0;
        float sub_lo = 1.0f, sub_hi = 0.0f;  // none yet
        const std::int32_t ns = static_cast<std::int32_t>((yb - ya) / pitch) + 2;
        const std::int32_t last = c + 1 == chunks ? ns : ns - 1;
        for (std::int32_t i = 0; i < last; ++i) {
            const float y = ya + (yb - ya) * static_cast<float>(i) / static_cast<float>(ns - 1);
            if (!(sub_lo <= y && y <= sub_hi)) {
                sub_lo = y;
                sub_hi = y + SUB_WINDOW_PITCHES * pitch;
                used = refilter(view.circles, sub_lo, sub_hi, off);
            }
            const float z = height_at(view, used, y, off);
            Point3 p;
            rotpt_back(x0, y, z, p.x, p.y, p.z, frame);
            points.push_back(p);
        }
    }
}

void zmaxseg(float x1, float y1, float x2, float y2, float& zmax, float dflt, float extra, float pitch) {
    std::vector<Point3> pts;
    profbase(x1, y1, x2, y2, extra, pitch, pts);
    zmax = dflt;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const float z = pts[i].z < NOTHING_BELOW ? dflt : pts[i].z;
        zmax = i == 0 ? z : std::max(zmax, z);
    }
}

void verliais(float zsafe, std::vector<Point3>& points, std::int32_t& ok, std::int32_t swap) {
    ok = 0;
    const std::size_t n = points.size();
    if (n < 2 || !under_safe_height(zsafe, points)) return;
    const float ends = std::max(points.front().z, points.back().z);
    const float floor = points.back().z;
    for (Point3& p : points) p.z = std::max(p.z, floor);
    if (!smooth_enough(points, ends)) return;
    for (std::size_t i = 0; i < n; ++i) points[i].z += (i == 0 || i + 1 == n) ? END_LIFT : INNER_LIFT;
    finish_link(points, swap);
    ok = 1;
}

void verliais_old(float zsafe, std::vector<Point3>& points, std::int32_t& ok, std::int32_t swap) {
    ok = 0;
    const std::size_t n = points.size();
    if (n < 2 || !under_safe_height(zsafe, points)) return;
    const float ends = std::max(points.front().z, points.back().z);
    const std::size_t lower = points.front().z <= points.back().z ? 0 : n - 1;
    const float floor = points[lower].z;
    for (Point3& p : points) p.z = std::max(p.z, floor);
    if (!smooth_enough(points, ends)) return;
    for (std::size_t i = 0; i < n; ++i)
        if (i != lower) points[i].z += END_LIFT;
    finish_link(points, swap);
    ok = 1;
}

void ecbase() {
    const std::int32_t unit = cmp::freunit();
    std::int32_t ierr = 0;
    cmp::opensq(unit, BASE_VIEW_FILE, -2, ierr);
    rec::write_fmt(unit, "(f10.3,2i10,i6)", {BASE_VIEW_HEADER, std::int32_t{0}, std::int32_t{0}, std::int32_t{0}});
    BaseEntry e;
    for (std::int32_t k = FIRST_ENTRY; k <= nentries(); ++k) {
        lientree(k, e);
        if (e.first == 0) continue;
        std::int32_t index = e.first;
        while (index < e.second) {
            licourbe(g_curve, index);
            to_frame(g_curve, g_tool.frame);
            for (std::size_t j = 0; j < g_curve.xyz.size(); j += 3)
                rec::write_fmt(unit, "(3F10.3,I6)",
                               {g_curve.xyz[j], g_curve.xyz[j + 1], g_curve.xyz[j + 2], BASE_VIEW_CODE});
        }
    }
    rec::close(unit);
}

}  // namespace con64
