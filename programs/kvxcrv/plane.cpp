/*
 * Stateless plane geometry on small points passed by value: projection, side tests, angles,
 * offsets, subdivision and the nearest point of a polyline. dispoly builds on projs2d, decalseg
 * takes its side from prvec2d, and angvec2 takes its lengths from dist2d. Degenerate input is not
 * reported as an error but answered with a fixed value or a fallback point, so callers have to
 * test for it.
 */
#include "plane.hpp"

#include <algorithm>
#include <cmath>

#include "compute/geom.hpp"
#include "compute/markers.hpp"

namespace crv {

namespace {

constexpr float PI = 3.14159f;
constexpr float TWO_PI = 2.0f * PI;
constexpr float TINY = 0.0000001f;
constexpr double TINY_D = 0.0000001;
// Lies above pi / 2, the largest angle angvec and angvec2 can return, so it can't be mistaken for
// a real one.
constexpr float DEGENERATE_ANGLE = 99.0f;

constexpr float DISPOLY_START = 10000000.0f;
constexpr float DISPOLY_ROOTED = 1000000.0f;
constexpr float DISPOLY_TIE = 0.00001f;

constexpr float SUBSEG5_MIN_STEP = 0.000001f;
constexpr float SUBSEG5_MIN_LENGTH = 0.0001f;

float length(float dx, float dy) { return std::sqrt(dx * dx + dy * dy); }

}  // namespace

bool projs2d(Pt p, Pt a, Pt b, Pt& foot) {
    foot = a;
    const double abx = static_cast<double>(b.x) - a.x, aby = static_cast<double>(b.y) - a.y;
    const double l2 = abx * abx + aby * aby;
    const double dot = abx * (static_cast<double>(a.x) - p.x) + aby * (static_cast<double>(a.y) - p.y);
    // A dot of 0 or more means p projects at or behind a. The length test also keeps the division
    // below from a zero l2.
    if (l2 <= TINY_D || dot >= 0.0) return false;
    const double t = -dot / l2;
    if (!(t > TINY_D && t < 1.0)) return false;
    foot = {static_cast<float>(a.x + t * abx), static_cast<float>(a.y + t * aby)};
    return true;
}

float prvec2d(Pt p, Pt a, Pt b) { return (a.x - p.x) * (b.y - p.y) - (a.y - p.y) * (b.x - p.x); }

std::int32_t sens3pt(Pt a, Pt b, Pt o) {
    const float c = (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    if (std::fabs(c) < TINY) return 0;
    return c > 0.0f ? 1 : -1;
}

float angpol(Pt a, Pt o) {
    const float dx = a.x - o.x, dy = a.y - o.y;
    const float len = length(dx, dy);
    if (len < TINY) return 0.0f;
    // Taking |dx| folds the angle into the first quadrant, and the signs below unfold it: (-1, -1)
    // gives phi = 0.785 and the result 3.927. The min keeps rounding from pushing acos out of its
    // domain.
    const float phi = std::acos(std::min(std::fabs(dx) / len, 1.0f));
    if (dy > 0.0f) return dx >= 0.0f ? phi : PI - phi;
    return dx < 0.0f ? PI + phi : TWO_PI - phi;
}

float angvec(Pt a, Pt b, Pt d, Pt e) {
    const float lab = length(b.x - a.x, b.y - a.y), lde = length(e.x - d.x, e.y - d.y);
    const float prod = lab * lde;
    if (prod < TINY) return DEGENERATE_ANGLE;
    const float dot = (b.x - a.x) * (e.x - d.x) + (b.y - a.y) * (e.y - d.y);
    return std::acos(std::min(std::fabs(dot) / prod, 1.0f));
}

float angvec2(Pt a, Pt b, Pt d, Pt e) {
    const double prod = dist2d(a, b) * dist2d(d, e);
    if (prod < TINY_D) return DEGENERATE_ANGLE;
    const float dot = (b.x - a.x) * (e.x - d.x) + (b.y - a.y) * (e.y - d.y);
    return static_cast<float>(std::acos(std::min(std::fabs(static_cast<double>(dot)) / prod, 1.0)));
}

double dist2d(Pt a, Pt b) {
    const double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y;
    return std::sqrt(dx * dx + dy * dy);
}

// t = 0 gives a, t = 1 the midpoint, t = 3 the point three quarters of the way to b; t must not be
// -1.
Pt ptratio(Pt a, Pt b, float t) { return {(a.x + t * b.x) / (1.0f + t), (a.y + t * b.y) / (1.0f + t)}; }

bool has_direction(Pt a, Pt b) { return !(length(b.x - a.x, b.y - a.y) < MIN_SEGMENT); }

void decalseg(std::int32_t side, Pt a, Pt b, float d, Pt& a2, Pt& b2) {
    const float ux = b.x - a.x, uy = b.y - a.y;
    const float len = length(ux, uy);
    if (len < MIN_SEGMENT) {
        a2 = b2 = {cmp::NO_ANSWER, cmp::NO_ANSWER};
        return;
    }
    float ox = d * uy / len, oy = -(d * ux / len);
    const Pt right{a.x + ox, a.y + oy};
    // For a = (0, 0), b = (10, 0), d = 2 the trial point is (0, -2) and prvec2d gives -20, so side
    // 1 flips the offset to (0, 2).
    if (!(static_cast<float>(side) * prvec2d(right, a, b) > 0.0f)) {
        ox = -ox;
        oy = -oy;
    }
    a2 = {a.x + ox, a.y + oy};
    b2 = {b.x + ox, b.y + oy};
}

void subseg5(Pt3 a, Pt3 b, float step, std::vector<Pt3>& out) {
    out.clear();
    const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
    const float steps = step < SUBSEG5_MIN_STEP || len < SUBSEG5_MIN_LENGTH ? 0.0f : len / step;
    // The cap comes before the conversion, which would overflow for a
    // huge length against a tiny step.
    const std::int32_t n =
        steps >= static_cast<float>(SUBSEG5_MAX_STEPS) ? SUBSEG5_MAX_STEPS : static_cast<std::int32_t>(steps);
    // Length 10 with step 3 gives n = 3, so the real steps are 3.33: they are stretched to fit,
    // not shortened.
    if (n <= 2) {
        out.push_back(a);
        out.push_back(b);
        return;
    }
    out.reserve(static_cast<std::size_t>(n) + 1);
    for (std::int32_t k = 0; k < n; ++k) {
        const float t = static_cast<float>(k) / static_cast<float>(n);
        out.push_back({a.x + t * dx, a.y + t * dy, a.z + t * dz});
    }
    out.push_back(b);
}

void dispoly(const float* x, const float* y, std::size_t ia, std::size_t ib, Pt p, float& d, std::size_t& i, Pt& q) {
    float least = DISPOLY_START;
    q = p;
    i = ia;
    for (std::size_t k = ia; k <= ib; ++k) {
        Pt cand{x[k], y[k]};
        if (k < ib) {
            if (cmp::above_separator(x[k]) || cmp::above_separator(x[k + 1])) continue;
            Pt foot;
            if (projs2d(p, cand, {x[k + 1], y[k + 1]}, foot)) cand = foot;
        }
        const float dx = cand.x - p.x, dy = cand.y - p.y;
        const float dd = dx * dx + dy * dy;
        least = std::min(least, dd);
        // least is already updated, so a new minimum passes too. A tie may move q slightly farther
        // out while d keeps the least.
        if (dd - least < DISPOLY_TIE) {
            q = cand;
            i = k;
        }
    }
    d = least < DISPOLY_ROOTED ? std::sqrt(least) : least;
}

}  // namespace crv
