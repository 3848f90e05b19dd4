#include "arcs.hpp"

#include <algorithm>
#include <cmath>

namespace crv {

namespace {

constexpr float TWO_PI = 2.0f * 3.14159f;
constexpr float MIN_ARC_RADIUS = 0.2f;
constexpr float MIN_STEP = 0.01f;
constexpr float CLEARANCE_SLACK = 0.02f;
constexpr float MIN_LEAD_RADIUS = 0.2f;
constexpr float MIN_TRIED_RADIUS = 0.5f;
constexpr int TRIES = 9;
constexpr float FACTOR_STEP = 0.1f;
// The grid search box grows by this much more than the clearance radius, so
// that no edge the float box test keeps is left out.
constexpr double SEARCH_SLACK = 0.01;

std::vector<std::size_t> g_edges;  // guide edges near the arc being tested
std::vector<Pt> g_try;             // points of the arc being tried

// The angles s, s + delta, ... of one run to e, as points of the circle.
void run(Pt o, float r, float s, float e, float delta, std::vector<Pt>& out) {
    const float count = std::trunc((e - s + delta) / delta);
    if (!(count >= 1.0f)) return;
    const auto n = static_cast<std::int32_t>(count);
    for (std::int32_t k = 0; k < n; ++k) {
        const float theta = s + static_cast<float>(k) * delta;
        out.push_back({o.x + r * std::cos(theta), o.y + r * std::sin(theta)});
    }
}

bool inside_widened(Pt p, float xmin, float xmax, float ymin, float ymax) {
    return p.x > xmin && p.x < xmax && p.y > ymin && p.y < ymax;
}

// The nearest point of segment ab to p.
Pt nearest_on_edge(Pt p, Pt a, Pt b) {
    Pt foot;
    if (projs2d(p, a, b, foot)) return foot;
    return dist2d(p, b) < dist2d(p, a) ? b : a;
}

}  // namespace

void discarc(float h, Pt o, float r, Pt a, Pt b, std::vector<Pt>& out) {
    out.clear();
    if (r < MIN_ARC_RADIUS || r < h) return;
    const std::int32_t sigma = sens3pt(a, b, o);
    if (sigma == 0) return;
    const float beta = angvec(a, o, o, b);
    float delta = std::max(std::min(2.0f * std::acos(1.0f - h / r), beta / 2.0f), MIN_STEP);
    if (sigma < 0) delta = -delta;
    const float a0 = angpol(a, o), a1 = angpol(b, o);
    if (sigma > 0) {
        if (a1 > a0) {
            run(o, r, a0, a1, delta, out);
        } else {
            run(o, r, a0, TWO_PI, delta, out);
            run(o, r, 0.0f, a1, delta, out);
        }
    } else if (a1 >= a0) {
        run(o, r, a0, 0.0f, delta, out);
        run(o, r, TWO_PI, a1, delta, out);
    } else {
        run(o, r, a0, a1, delta, out);
    }
    out.push_back(b);
}

bool arccoll(const Guide& guide, float rlim, const std::vector<Pt>& arc, CollisionMemory& memory) {
    if (arc.empty()) return false;
    const float lim = rlim - CLEARANCE_SLACK;
    const Pt m = memory.at;
    for (const Pt& p : arc)
        if (std::fabs(p.x - m.x) < rlim && std::fabs(p.y - m.y) < rlim && dist2d(p, m) < lim) return true;

    float xmin = arc[0].x, xmax = arc[0].x, ymin = arc[0].y, ymax = arc[0].y;
    for (const Pt& p : arc) {
        xmin = std::min(xmin, p.x);
        xmax = std::max(xmax, p.x);
        ymin = std::min(ymin, p.y);
        ymax = std::max(ymax, p.y);
    }
    const double reach = static_cast<double>(rlim) + SEARCH_SLACK;
    guide.edges_near({xmin - reach, xmax + reach, ymin - reach, ymax + reach}, g_edges);
    for (std::size_t k : g_edges) {
        const Pt a{guide.x[k], guide.y[k]}, b{guide.x[k + 1], guide.y[k + 1]};
        const float bxmin = std::min(a.x, b.x) - rlim, bxmax = std::max(a.x, b.x) + rlim;
        const float bymin = std::min(a.y, b.y) - rlim, bymax = std::max(a.y, b.y) + rlim;
        for (const Pt& p : arc) {
            if (!inside_widened(p, bxmin, bxmax, bymin, bymax)) continue;
            // The true distance to the edge: an arc must not come near the
            // end of an open guide curve either.
            const Pt g = nearest_on_edge(p, a, b);
            if (dist2d(p, g) < lim) {
                memory.at = g;
                return true;
            }
        }
    }
    return false;
}

void arcent(ArcMode mode, const Guide& guide, float rlim, float h, Pt q, float rent, Pt p1, Pt p2,
            std::vector<Pt>& out) {
    const bool lead_in = mode == ArcMode::LeadIn;
    const Pt f = lead_in ? p2 : p1;
    const Pt e = lead_in ? p1 : p2;
    out.assign(1, f);
    if (rent < MIN_LEAD_RADIUS) return;
    float side = prvec2d(q, p1, p2);
    if (!lead_in) side = -side;
    const std::int32_t sigma = side > 0.0f ? 1 : -1;
    CollisionMemory memory;
    float factor = 1.0f;
    for (int attempt = 0; attempt < TRIES; ++attempt, factor -= FACTOR_STEP) {
        const float r = rent * factor;
        if (r < MIN_TRIED_RADIUS) return;
        Pt o = q, free_end = e;
        if (attempt > 0) {
            Pt e2;
            decalseg(sigma, q, e, rent - r, o, e2);
            free_end = ptratio(o, e2, r / (rent - r));
        }
        if (lead_in)
            discarc(h, o, r, free_end, f, g_try);
        else
            discarc(h, o, r, f, free_end, g_try);
        // An arc without points cannot join the pass: the next radius is tried.
        if (g_try.empty()) continue;
        if (!arccoll(guide, rlim, g_try, memory)) {
            out = g_try;
            return;
        }
    }
}

}  // namespace crv
