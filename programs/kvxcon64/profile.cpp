#include "profile.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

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

struct Tool {
    float r = 0.0f;
    float offset = 0.0f;
    Frame frame;
    float safe = 0.0f;
};

Tool g_tool;
Contacts g_contacts;
BaseCurve g_curve;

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

}  // namespace

void inioutbase(float r, float offset, std::int32_t tool) {
    g_tool.r = r;
    g_tool.offset = offset;
    defmul(tool, g_tool.frame);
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

void secbase(float rt, float offset, float x0, Contacts& contacts, float lo, float hi, const Frame& frame,
             std::int32_t& flag) {
    contacts.pairs.clear();
    contacts.circles.clear();
    flag = 0;
    const float band = rt + offset;
    const float bx1 = x0 - band, bx2 = x0 + band;
    const std::int32_t n = nentries();
    BaseEntry e;
    for (std::int32_t k = FIRST_ENTRY; k <= n; ++k) {
        lientree(k, e);
        if (e.first == 0) continue;
        float xmin = 0, xmax = 0, ymin = 0, ymax = 0;
        box_bounds(e, frame, xmin, xmax, ymin, ymax);
        const float len = e.length;
        if (xmax + len < bx1 || xmin - len > bx2 || ymax + len < lo || ymin - len > hi) continue;
        const Window w{bx1 - len, bx2 + len, lo - len, hi + len};
        std::int32_t index = e.first;
        while (index < e.second) {
            licourbe(g_curve, index);
            to_frame(g_curve, frame);
            std::int32_t found = 0;
            cerbase(g_curve, rt, offset, x0, contacts, found, len, w, flag);
            if (flag != 0) return;
            if (found == 0) continue;
            offset_curve(g_curve, len, rt, offset);
            if (contacts.pairs.size() > PAUSE_PAIRS) rec::pause();
            crossings(g_curve, x0, contacts.pairs);
        }
    }
}

float height_at(const Contacts& contacts, std::size_t ncircles, float y, float offset) {
    float h = NOTHING;
    for (const CrossingPair& p : contacts.pairs) {
        if (y < p.ya || y > p.yb) continue;
        const float z =
            p.yb - p.ya < FLAT_PAIR ? std::max(p.za, p.zb) : p.za + (y - p.ya) / (p.yb - p.ya) * (p.zb - p.za);
        h = std::max(h, z);
    }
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
    if (n < 2) return;
    float highest = NOTHING;
    for (Point3& p : points) {
        if (p.z < NOTHING_BELOW) p.z = zsafe;
        highest = std::max(highest, p.z);
    }
    if (!(highest < zsafe)) return;
    const float ends = std::max(points.front().z, points.back().z);
    const float floor = points.back().z;
    for (Point3& p : points) p.z = std::max(p.z, floor);
    for (std::size_t i = 0; i + 1 < n; ++i)
        if (std::fabs(points[i + 1].z - points[i].z) > 2.0f) return;
    for (const Point3& p : points)
        if (p.z > ends + 5.0f) return;
    for (std::size_t i = 0; i < n; ++i) points[i].z += (i == 0 || i + 1 == n) ? 0.1f : 0.2f;
    if (swap == 1)
        for (Point3& p : points) std::swap(p.x, p.y);
    ok = 1;
}

}  // namespace con64
