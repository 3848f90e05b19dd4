#include "passout.hpp"

#include <algorithm>
#include <cmath>

#include "arcs.hpp"
#include "compute/toolpath.hpp"

namespace crv {

namespace {

// Ends closer than this (|dx| + |dy|) make a closed pass.
constexpr float CLOSED = 0.02f;
constexpr float START_DISTANCE = 10000000.0f;
constexpr float SAME_DISTANCE = 0.00001f;
// Below this z difference a segment counts as level.
constexpr float LEVEL = 0.001f;

std::vector<Pt> g_in, g_out;  // the lead arcs of the pass being written
std::vector<Pt3> g_steps;     // one subdivided segment

Pt plane(const Pt3& p) { return {p.x, p.y}; }

// The lead arc of a closed pass started right of its file direction: about
// the centre at distance rent from F square to the cut's direction t at F,
// on the start point's side, so that the arc meets F moving along t.
// along -1 puts the free end behind F (lead-in), +1 ahead of it (lead-out).
void tangent_lead(Pt f, Pt t, Pt s, std::int32_t isens, float rent, float along, Pt& centre, Pt& free_end) {
    const float side = t.x * (s.y - f.y) - t.y * (s.x - f.x);
    const bool left = side > 0.0f || (side == 0.0f && isens == 1);
    const Pt n = left ? Pt{-t.y, t.x} : Pt{t.y, -t.x};
    centre = {f.x + rent * n.x, f.y + rent * n.y};
    free_end = {centre.x + along * rent * t.x, centre.y + along * rent * t.y};
}

Pt unit_from(Pt a, Pt b) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len = std::sqrt(dx * dx + dy * dy);
    return {dx / len, dy / len};
}

// The cutting points: a closed pass from the point after F once around to
// the point before it, an open pass from first to last.
void cutting_points(const detail::PassPlan& plan, std::vector<Pt3>& out) {
    out.clear();
    if (!plan.closed) {
        out = plan.cut;
        return;
    }
    const std::size_t k = plan.cut.size() - 1;  // the appended first point
    for (std::size_t j = plan.kf + 1; j <= k; ++j) out.push_back(plan.cut[j]);
    for (std::size_t j = 1; j <= plan.kf; ++j) out.push_back(plan.cut[j]);
}

void closed_arcs(const PassSettings& set, const detail::PassPlan& plan, Pt s, const Guide& guide, std::vector<Pt>& in,
                 std::vector<Pt>& out) {
    const Pt f = plane(plan.f);
    in.assign(1, f);
    out.assign(1, f);
    // A start point on the pass needs no approach: the tool goes down at F.
    if (plan.dmin == 0.0f) return;
    if (!plan.start_right) {
        const Pt q{f.x + (s.x - f.x) * set.rent / plan.dmin, f.y + (s.y - f.y) * set.rent / plan.dmin};
        Pt a, unused;
        decalseg(plan.reversed ? 1 : -1, q, f, set.rent, a, unused);
        arcent(ArcMode::LeadIn, guide, set.rlim, ARC_CHORD, q, set.rent, a, f, in);
        decalseg(plan.reversed ? -1 : 1, q, f, set.rent, a, unused);
        arcent(ArcMode::LeadOut, guide, set.rlim, ARC_CHORD, q, set.rent, f, a, out);
        return;
    }
    // Started right of the file direction, the arcs about the point towards
    // the start would meet F against the cutting direction; they are built
    // on F's own pass segment instead, leaving F for the lead-in and
    // arriving at it for the lead-out.
    std::vector<Pt3> pts;
    cutting_points(plan, pts);
    const auto ahead = std::find_if(pts.begin(), pts.end(), [&](const Pt3& p) { return has_direction(f, plane(p)); });
    const auto behind =
        std::find_if(pts.rbegin(), pts.rend(), [&](const Pt3& p) { return has_direction(plane(p), f); });
    if (ahead == pts.end() || behind == pts.rend()) return;
    Pt centre, free_end;
    tangent_lead(f, unit_from(f, plane(*ahead)), s, set.isens, set.rent, -1.0f, centre, free_end);
    arcent(ArcMode::LeadIn, guide, set.rlim, ARC_CHORD, centre, set.rent, free_end, f, in);
    tangent_lead(f, unit_from(plane(*behind), f), s, set.isens, set.rent, 1.0f, centre, free_end);
    arcent(ArcMode::LeadOut, guide, set.rlim, ARC_CHORD, centre, set.rent, f, free_end, out);
}

// An open pass: the arcs about the end moved square to the end segment. An
// end segment too short for a direction gives way to the segment from the
// end to the first point far enough from it.
void open_arcs(const PassSettings& set, const detail::PassPlan& plan, const Guide& guide, std::vector<Pt>& in,
               std::vector<Pt>& out) {
    const std::vector<Pt3>& cut = plan.cut;
    const Pt first = plane(cut.front()), last = plane(cut.back());
    in.assign(1, first);
    out.assign(1, last);
    const std::int32_t toward = plan.reversed ? -1 : 1;
    const auto next =
        std::find_if(cut.begin() + 1, cut.end(), [&](const Pt3& p) { return has_direction(first, plane(p)); });
    if (next != cut.end()) {
        Pt q, a, unused;
        decalseg(toward, first, plane(*next), set.rent, q, unused);
        decalseg(-toward, q, first, set.rent, a, unused);
        arcent(ArcMode::LeadIn, guide, set.rlim, ARC_CHORD, q, set.rent, a, first, in);
    }
    const auto prev =
        std::find_if(cut.rbegin() + 1, cut.rend(), [&](const Pt3& p) { return has_direction(last, plane(p)); });
    if (prev != cut.rend()) {
        Pt q, a, unused;
        decalseg(-toward, last, plane(*prev), set.rent, q, unused);
        decalseg(toward, q, last, set.rent, a, unused);
        arcent(ArcMode::LeadOut, guide, set.rlim, ARC_CHORD, q, set.rent, last, a, out);
    }
}

void write_steps(std::int32_t unit, const PassSettings& set, const Pt3& from, const Pt3& to) {
    subseg5(from, to, set.pas, g_steps);
    for (const Pt3& p : g_steps) cmp::ecores(unit, p.x, p.y, p.z + set.dz, cmp::MOVE_CUT);
}

void write_records(std::int32_t unit, const PassSettings& set, float zres, const detail::PassPlan& plan,
                   const std::vector<Pt>& in, const std::vector<Pt>& out) {
    const float zin = plan.closed ? plan.f.z : plan.cut.front().z;
    const float zout = plan.closed ? plan.f.z : plan.cut.back().z;
    const Pt x1 = in.front(), xn = in.back();
    cmp::ecores(unit, x1.x, x1.y, std::max(zres, zin) + set.dz + set.zdeg, cmp::MOVE_RAPID);
    cmp::ecores(unit, x1.x, x1.y, zin + set.dz + set.zapp, cmp::MOVE_RAPID);
    for (const Pt& p : in) cmp::ecores(unit, p.x, p.y, zin + set.dz, cmp::MOVE_APPROACH);

    std::vector<Pt3> pts;
    cutting_points(plan, pts);
    const Pt3 arc_end{xn.x, xn.y, zin};
    Pt3 prev = arc_end;
    for (const Pt3& c : pts) {
        if (set.idens == 1) write_steps(unit, set, prev, c);
        cmp::ecores(unit, c.x, c.y, c.z + set.dz, cmp::MOVE_CUT);
        prev = c;
    }
    if (set.idens == 1 && plan.closed) write_steps(unit, set, prev, arc_end);

    const Pt y1 = out.front(), ym = out.back();
    cmp::ecores(unit, y1.x, y1.y, zout + set.dz, cmp::MOVE_CUT);
    for (std::size_t j = plan.closed ? 0 : 1; j < out.size(); ++j)
        cmp::ecores(unit, out[j].x, out[j].y, zout + set.dz, cmp::MOVE_APPROACH);
    cmp::ecores(unit, ym.x, ym.y, std::max(zres, zout) + set.dz + set.zdeg, cmp::MOVE_RAPID);
}

}  // namespace

namespace detail {

bool pass_is_closed(const PassTable& t, std::size_t a, std::size_t b) {
    return std::fabs(t.x[a] - t.x[b]) + std::fabs(t.y[a] - t.y[b]) < CLOSED;
}

bool cut_reversed(const PassSettings& set, const PassTable& t, std::size_t a, std::size_t b, bool closed, Pt s,
                  std::size_t i, bool& start_right) {
    // The side test takes the pass segment that leaves point i; at the last
    // point of a closed pass that is the segment leaving its first point.
    std::size_t p = i, q = i + 1;
    if (i >= b) {
        p = a;
        q = a < b ? a + 1 : a;
    }
    const float v = prvec2d(s, {t.x[p], t.y[p]}, {t.x[q], t.y[q]});
    start_right = !(v > 0.0f);
    if (!closed) {
        if (i == a) return false;
        if (i == b) return true;
    }
    return v > 0.0f ? set.isens != 1 : set.isens == 1;
}

void closed_start(const std::vector<Pt3>& cut, Pt s, Pt3& f, std::size_t& kf, float& dmin) {
    dmin = START_DISTANCE;
    f = cut.front();
    kf = 0;
    for (std::size_t k = 0; k + 1 < cut.size(); ++k) {
        const Pt3& lk = cut[k];
        const Pt3& lk1 = cut[k + 1];
        Pt3 h = lk;
        Pt foot;
        if (projs2d(s, plane(lk), plane(lk1), foot)) {
            h = {foot.x, foot.y, lk.z};
            const float dz = lk1.z - lk.z;
            if (std::fabs(dz) > LEVEL)
                h.z = lk.z + dz * static_cast<float>(dist2d(plane(lk), foot) / dist2d(plane(lk), plane(lk1)));
        }
        const auto d = static_cast<float>(dist2d(s, plane(h)));
        dmin = std::min(dmin, d);
        if (d - dmin < SAME_DISTANCE) {
            f = h;
            kf = k;
        }
    }
}

PassPlan plan_pass(const PassSettings& set, const PassTable& t, std::size_t a, std::size_t b, Pt s, std::size_t i) {
    PassPlan plan;
    plan.closed = pass_is_closed(t, a, b);
    plan.reversed = cut_reversed(set, t, a, b, plan.closed, s, i, plan.start_right);
    for (std::size_t j = 0; j <= b - a; ++j) {
        const std::size_t k = plan.reversed ? b - j : a + j;
        plan.cut.push_back({t.x[k], t.y[k], t.z[k]});
    }
    if (plan.closed) {
        plan.cut.push_back(plan.cut.front());
        closed_start(plan.cut, s, plan.f, plan.kf, plan.dmin);
    }
    return plan;
}

void lead_arcs(const PassSettings& set, const PassPlan& plan, Pt s, const Guide& guide, std::vector<Pt>& in,
               std::vector<Pt>& out) {
    if (plan.closed)
        closed_arcs(set, plan, s, guide, in, out);
    else
        open_arcs(set, plan, guide, in, out);
}

}  // namespace detail

void ecpasse(const PassSettings& set, const PassTable& table, std::size_t a, std::size_t b, Pt s, std::size_t i,
             std::int32_t unit, const Guide& guide, float zres) {
    const detail::PassPlan plan = detail::plan_pass(set, table, a, b, s, i);
    detail::lead_arcs(set, plan, s, guide, g_in, g_out);
    write_records(unit, set, zres, plan, g_in, g_out);
}

}  // namespace crv
