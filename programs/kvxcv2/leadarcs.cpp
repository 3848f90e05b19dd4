#include "leadarcs.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "common.hpp"
#include "compute/geom.hpp"
#include "compute/markers.hpp"
#include "compute/program.hpp"
#include "compute/toolpath.hpp"
#include "platform/record.hpp"
#include "services/journal.hpp"

namespace cv2 {

namespace rec = plat::rec;

namespace {

constexpr float PI_ARCS = 3.1416f;
constexpr float MAX_STEP = 15.0f;
// A radius so large that the chord test gives no angle would never end the
// arc; past this many points the step stops shrinking.
constexpr float MIN_STEP = 90.0f / 1000.0f;
constexpr float SHRINK_STOP = 0.1f;  // radii are halved only while above this
constexpr float SMALLEST = 0.05f;
constexpr float PLUNGE_BELOW = 0.5f;  // a shrunk arc below this radius becomes a plunge
constexpr std::int32_t PP_ENTRY = 1;

// Guide points sorted into square cells, so that a clearance scan looks only
// at the points that can come near an arc. Every scan asks whether any point
// fails, so the order in which they are visited does not matter.
class GuideGrid {
public:
    void build(const std::vector<Point2>& pts, float cell_hint) {
        points_.clear();
        start_.assign(1, 0);
        if (pts.empty()) return;
        float xmin = pts[0].x, xmax = pts[0].x, ymin = pts[0].y, ymax = pts[0].y;
        for (const Point2& p : pts) {
            xmin = std::min(xmin, p.x);
            xmax = std::max(xmax, p.x);
            ymin = std::min(ymin, p.y);
            ymax = std::max(ymax, p.y);
        }
        x0_ = xmin;
        y0_ = ymin;
        const double w = static_cast<double>(xmax) - xmin, h = static_cast<double>(ymax) - ymin;
        double cell = std::max(static_cast<double>(cell_hint), 0.5);
        const double limit = 4.0 * static_cast<double>(pts.size()) + 16.0;
        while ((w / cell + 1.0) * (h / cell + 1.0) > limit) cell *= 2.0;
        cell_ = cell;
        nx_ = static_cast<std::size_t>(w / cell) + 1;
        ny_ = static_cast<std::size_t>(h / cell) + 1;
        std::vector<std::size_t> count(nx_ * ny_ + 1, 0);
        for (const Point2& p : pts) ++count[index(p) + 1];
        for (std::size_t i = 1; i < count.size(); ++i) count[i] += count[i - 1];
        start_ = count;
        points_.resize(pts.size());
        for (const Point2& p : pts) points_[count[index(p)]++] = p;
    }

    // True when the test holds for a point of the box.
    template <class Test>
    bool any_in(float xmin, float ymin, float xmax, float ymax, Test&& test) const {
        if (points_.empty()) return false;
        const std::size_t i0 = clamp_x(xmin), i1 = clamp_x(xmax);
        const std::size_t j0 = clamp_y(ymin), j1 = clamp_y(ymax);
        for (std::size_t j = j0; j <= j1; ++j)
            for (std::size_t i = i0; i <= i1; ++i) {
                const std::size_t c = j * nx_ + i;
                for (std::size_t k = start_[c]; k < start_[c + 1]; ++k)
                    if (test(points_[k])) return true;
            }
        return false;
    }

private:
    std::size_t cell_of(double v, double origin, std::size_t n) const {
        const double t = (v - origin) / cell_;
        if (!(t > 0.0)) return 0;
        const double top = static_cast<double>(n - 1);
        return t >= top ? n - 1 : static_cast<std::size_t>(t);
    }
    std::size_t clamp_x(float x) const { return cell_of(x, x0_, nx_); }
    std::size_t clamp_y(float y) const { return cell_of(y, y0_, ny_); }
    std::size_t index(Point2 p) const { return clamp_y(p.y) * nx_ + clamp_x(p.x); }

    std::vector<Point2> points_;
    std::vector<std::size_t> start_{0};
    double x0_ = 0.0, y0_ = 0.0, cell_ = 1.0;
    std::size_t nx_ = 1, ny_ = 1;
};

ArcSettings g_settings;
GuideGrid g_guide;
Point3 g_last;

bool same(Point2 a, Point2 b) { return a.x == b.x && a.y == b.y; }

Point2 rotate(Point2 p, Point2 o, float degrees) {
    const float t = degrees * PI_ARCS / 180.0f;
    const float c = std::cos(t), s = std::sin(t);
    const float dx = p.x - o.x, dy = p.y - o.y;
    return {o.x + dx * c - dy * s, o.y + dx * s + dy * c};
}

void move(std::int32_t unit, Point2 p, float z, std::int32_t code) { cmp::ecores(unit, p.x, p.y, z, code); }

// The way down to a lead-in: rapid at the rapid height, rapid to the
// approach height `high` above the point, then the lead move down to z.
void descend(std::int32_t unit, Point2 p, float high, float z) {
    move(unit, p, g_settings.zr, g_settings.rapid);
    move(unit, p, high, g_settings.rapid);
    move(unit, p, z, g_settings.lead);
}

// Guide points that may come within `reach` of the disc about o of radius
// `extent`.
template <class Test>
bool any_guide_near(Point2 o, float extent, Test&& test) {
    const float reach = extent + g_settings.clearance + 1.0f;
    return g_guide.any_in(o.x - reach, o.y - reach, o.x + reach, o.y + reach, test);
}

template <class Test>
bool any_guide_along(Point2 a, Point2 b, Test&& test) {
    const float reach = g_settings.clearance + 1.0f;
    return g_guide.any_in(std::min(a.x, b.x) - reach, std::min(a.y, b.y) - reach, std::max(a.x, b.x) + reach,
                          std::max(a.y, b.y) + reach, test);
}

// The straight move from the fixed end to the first centre is blocked by a
// guide point near the segment that lies between its ends or near the
// centre.
bool straight_blocked(Point2 fixed, Point2 o0, float near_segment, float near_centre) {
    const float length = dist2(fixed, o0);
    return any_guide_along(fixed, o0, [&](Point2 q) {
        if (!(segment_distance(q, fixed, o0) < near_segment)) return false;
        const bool between = dist2(q, fixed) <= length && dist2(q, o0) <= length;
        return between || dist2(q, o0) < near_centre;
    });
}

// Halves the radius while the arc comes too close to a guide point, the
// centre moving toward the end on the pass, and rebuilds the arc each time.
// Tested: the segment from the arc's free end to the centre, and the arc
// points but those next to the pass (the last of a lead-in, the first of a
// lead-out).
void shrink_arc(bool lead_in, Point2 fixed, std::int32_t s, float chord, float near_segment, float near_arc, Point2& o,
                float& rc, std::vector<Point2>& arc) {
    while (rc > SHRINK_STOP) {
        const std::size_t n = arc.size();
        const Point2 free_end = n == 0 ? fixed : lead_in ? arc.front() : arc.back();
        std::size_t from = 0, to = n;
        if (lead_in) {
            const std::size_t keep = std::max<std::size_t>(n / 5, 2);
            to = n > keep ? n - keep : 0;
        } else {
            from = std::max<std::size_t>(n / 5, 3) - 1;
        }
        const bool fails = any_guide_near(o, dist2(fixed, o), [&](Point2 q) {
            if (segment_distance(q, free_end, o) < near_segment) return true;
            for (std::size_t j = from; j < to; ++j)
                if (dist2(arc[j], q) < near_arc) return true;
            return false;
        });
        if (!fails) break;
        const float previous = rc;
        rc = std::max(rc / 2.0f, SMALLEST);
        o = shrunk_centre(fixed, o, rc, previous);
        const float step = arc_step(rc, chord);
        arc = lead_in ? lead_in_arc(fixed, o, s, step) : lead_out_arc(fixed, o, s, step);
        if (same(o, fixed)) break;
    }
}

void list_entry(std::int32_t tool, Point2 p, std::string_view mark, bool short_form, float z) {
    const float f = g_settings.factor;
    if (short_form)
        rec::write_fmt(g_settings.listing, "(2f10.2)", {p.x * f, p.y * f});
    else
        rec::write_fmt(g_settings.listing, "(2f10.2,a3)", {p.x * f, p.y * f, mark});
    int recno = 0;
    const float zmax = z + g_settings.approach;
    svc::jrn_put_pp(tool, recno, p.x, p.y, zmax, z, PP_ENTRY);
}

}  // namespace

void arcs_begin(const ArcSettings& settings, const std::vector<Point2>& guide) {
    g_settings = settings;
    g_guide.build(guide, settings.clearance);
    g_last = {};
}

std::vector<Point2> read_guide(std::string_view name) {
    std::vector<Point2> pts;
    if (!open_records(UNIT_GUIDE, name)) return pts;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    while (cmp::read_record(UNIT_GUIDE, cmp::FileForm::Segmented, {x, y, z})) {
        if (!cmp::is_pen_up(x)) pts.push_back({x, y});
    }
    rec::close(UNIT_GUIDE);
    return pts;
}

void write_cut(std::int32_t unit, const Point3& p) {
    cmp::ecores(unit, p.x, p.y, p.z, g_settings.cut);
    g_last = p;
}

const Point3& last_written() { return g_last; }

void projdr(float px, float py, float lx, float ly, float m, float& fx, float& fy) {
    const float m2 = m * m;
    fx = (px + m * (py - ly) + m2 * lx) / (m2 + 1.0f);
    fy = ly + m * (fx - lx);
}

float arc_chord(float r) { return r > 1.0f ? 0.05f : 0.01f; }

float arc_step(float rc, float chord) {
    const float below = rc + 0.001f;
    float c = below != 0.0f ? 1.0f - chord / below : 1.0f;
    c = std::min(std::max(c, -1.0f), 1.0f);
    const float step = std::acos(c) * 360.0f / PI_ARCS;
    return std::max(std::min(step, MAX_STEP), MIN_STEP);
}

std::vector<Point2> lead_in_arc(Point2 p, Point2 o, std::int32_t s, float step) {
    std::vector<Point2> pts;
    const float sense = static_cast<float>(s);
    for (std::int32_t i = 0;; ++i) {
        const float a = 90.0f - static_cast<float>(i) * step;
        if (a < 0.0f) break;
        pts.push_back(rotate(p, o, -a * sense));
    }
    return pts;
}

std::vector<Point2> lead_out_arc(Point2 l, Point2 o, std::int32_t s, float step) {
    std::vector<Point2> pts;
    const float sense = static_cast<float>(s);
    for (std::int32_t i = 0;; ++i) {
        const float a = static_cast<float>(i) * step;
        if (a > 90.0f) break;
        pts.push_back(rotate(l, o, a * sense));
    }
    return pts;
}

// Multiplied, then divided: the ratio taken first rounds otherwise, and the
// centre then lies a unit in the last place away.
Point2 shrunk_centre(Point2 fixed, Point2 o, float rc, float previous) {
    return {fixed.x + (o.x - fixed.x) * rc / previous, fixed.y + (o.y - fixed.y) * rc / previous};
}

float segment_distance(Point2 q, Point2 a, Point2 b) {
    std::int32_t flag = 0;
    float fx = 0.0f, fy = 0.0f, fz = 0.0f;
    cmp::projseg(flag, q.x, q.y, 0.0f, a.x, a.y, 0.0f, b.x, b.y, 0.0f, fx, fy, fz);
    if (flag == 1) return dist2(q, {fx, fy});
    return std::min(dist2(q, a), dist2(q, b));
}

void arcapp(std::int32_t n, std::int32_t unit, std::int32_t s, float r, float& ox, float& oy, float px, float py,
            float pz) {
    const ArcSettings& g = g_settings;
    const Point2 p{px, py};
    const float high = pz + g.approach;
    if (r == 0.0f) {
        descend(unit, p, high, pz);
        list_entry(n, p, "", true, pz);
        return;
    }
    const float chord = arc_chord(r);
    const Point2 o0{ox, oy};
    Point2 o = o0;
    float rc = r;
    std::vector<Point2> arc = lead_in_arc(p, o, s, arc_step(rc, chord));
    if (in_range(g.operation, 750, 759)) {
        descend(unit, arc.empty() ? p : arc.front(), high, pz);
        for (Point2 a : arc) move(unit, a, pz, g.lead);
        move(unit, p, pz, g.lead);
        return;
    }

    shrink_arc(true, p, s, chord, g.clearance - 0.05f, g.clearance - 0.01f, o, rc, arc);

    std::string_view mark = "   ";
    bool straight = false;
    if (rc < r) {
        if (straight_blocked(p, o0, g.clearance - 0.05f, g.clearance - 0.01f)) {
            mark = "  *";
        } else {
            straight = true;
            o = o0;
            arc.assign(1, p);
        }
    }
    if (!straight && rc < PLUNGE_BELOW) o = p;

    descend(unit, o, high, pz);
    if (rc >= PLUNGE_BELOW)
        for (Point2 a : arc) move(unit, a, pz, g.lead);
    move(unit, p, pz, g.lead);
    list_entry(n, o, mark, false, pz);
    ox = o.x;
    oy = o.y;
}

void arcdeg(std::int32_t unit, std::int32_t s, float r, float& ox, float& oy) {
    const ArcSettings& g = g_settings;
    const Point2 l{g_last.x, g_last.y};
    const float z = g_last.z;
    if (r == 0.0f) {
        move(unit, l, g.zr, g.rapid);
        return;
    }
    const float chord = arc_chord(r);
    const Point2 o0{ox, oy};
    Point2 o = o0;
    float rc = r;
    std::vector<Point2> arc = lead_out_arc(l, o, s, arc_step(rc, chord));
    if (in_range(g.operation, 750, 759)) {
        for (Point2 a : arc) move(unit, a, z, g.lead);
        const Point2 end = arc.empty() ? l : arc.back();
        move(unit, end, z, g.lead);
        move(unit, end, g.zr, g.rapid);
        return;
    }

    shrink_arc(false, l, s, chord, g.clearance - 0.05f, g.clearance - 0.05f, o, rc, arc);

    bool straight = false;
    if (rc < r && !straight_blocked(l, o0, g.clearance - 0.01f, g.clearance - 0.05f)) {
        straight = true;
        o = o0;
        arc.assign(1, l);
    }
    if (!straight && rc < PLUNGE_BELOW) o = l;

    if (rc >= PLUNGE_BELOW)
        for (Point2 a : arc) move(unit, a, z, g.lead);
    move(unit, o, z, g.lead);
    move(unit, o, g.zr, g.rapid);
    ox = o.x;
    oy = o.y;
}

}  // namespace cv2
