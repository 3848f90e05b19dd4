#include "chaining.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "measures.hpp"
#include "window.hpp"

namespace con63 {

namespace {

constexpr float PI = 3.14f;
constexpr float TWO_PI = 2.0f * PI;
constexpr float NO_ANGLE = 9999.0f;        // heading and slope before the first step
constexpr float NEAREST_START = 90000.0f;  // best value of the nearest and heading rules
constexpr float COSINE_START = 0.0f;
constexpr float MAX_CHANGE = 0.6f;  // heading plus slope change
constexpr float MAX_HEADING_STRONG = 0.45f;
constexpr float MAX_HEADING_WEAK = 0.3f;
constexpr float MAX_SLOPE = 0.3f;
constexpr float ON_SEGMENT = 0.05f;      // listed points this near the step are used up
constexpr std::int32_t CROWDED = 5;      // first-step candidates that reject a seed
constexpr std::size_t SWEEP_FIRST = 19;  // index 20, from 1
constexpr std::int32_t SEED_EVERY = 20;

using Point = std::array<float, 3>;

// One run of the chaining: the points, their grid, the kept box and the
// state of the chain being grown.
struct Walk {
    Variant variant;
    Search search;
    const Limits& lim;
    Points& pt;
    ChainSink& sink;
    float d1sq = 0;
    PointGrid grid;
    BoxCache box;
    std::vector<std::size_t> around;  // the points the grid hands out
    std::vector<std::size_t> listed;  // the candidate list of the scan

    // The chain.
    std::size_t cur = 0, seed = 0;
    std::int32_t k = 0;  // steps since the last reset
    bool started = false, first_half = false, relaxed = false;
    std::int32_t first_count = 0;  // first-step candidates
    float threshold = SEED_WEIGHT, window = 0;
    std::int32_t half_first = 0, last_record = 0;
    // Heading: the last step and the reversed first step.
    float theta = NO_ANGLE, phi = NO_ANGLE;
    std::int32_t q0 = 0, qb = 0;
    float theta_b = 0, phi_b = 0;
    // Turn: the previous point and the first step point.
    std::size_t prev = 0, first_step = 0;

    // The scan.
    bool found = false;
    std::size_t best = 0;
    float best_value = 0;

    Walk(Variant v, Search how, const Limits& l, Points& p, ChainSink& s)
        : variant(v), search(how), lim(l), pt(p), sink(s) {}
    Point xyz(std::size_t i) const { return {pt.x[i], pt.y[i], pt.z[i]}; }
    bool heading_rule() const { return variant == Variant::Heading; }
};

void write_point(Walk& wk, std::size_t i) {
    wk.last_record = wk.sink.record(wk.pt.x[i], wk.pt.y[i], wk.pt.z[i], wk.pt.w[i]);
}

// Quadrant of (xj, yj) seen from (xp, yp).
std::int32_t quadrant(float xp, float yp, float xj, float yj) {
    if (xj >= xp) return yj >= yp ? 1 : 4;
    return yj >= yp ? 2 : 3;
}

// Heading in XY of a step of lengths dx, dy into quadrant q, from 0 to 2 pi
// (with pi taken as 3.14).
float heading(float dx, float dy, std::int32_t q) {
    const float d = std::sqrt(dx * dx + dy * dy);
    const float h = std::asin(std::min(1.0f, dy / d));
    switch (q) {
    case 2: return PI - h;
    case 3: return PI + h;
    case 4: return TWO_PI - h;
    default: return h;
    }
}

// Slope of a step of XY length sqrt(dx^2 + dy^2) and height dz, negative
// when it goes down.
float slope(float dx, float dy, float dz, bool down) {
    const float d = std::sqrt(dx * dx + dy * dy);
    const float a = std::atan(dz / d);
    return down ? -a : a;
}

// A point on the scan line of the current point (or on its cross line) is
// taken only one scan step away.
bool one_step_on_scan_line(const Limits& lim, float dx, float dy) {
    if (dx == 0.0f && !(std::fabs(dy - lim.s) <= lim.line_tolerance)) return false;
    if (dy == 0.0f && !(std::fabs(dx - lim.s) <= lim.line_tolerance)) return false;
    return true;
}

void take(Walk& wk, std::size_t j, float value) {
    wk.found = true;
    wk.best = j;
    wk.best_value = value;
}

// The heading and slope rule after the first step.
void choose_by_heading(Walk& wk, std::size_t j, float dx, float dy, float dz) {
    const Points& pt = wk.pt;
    const float xp = pt.x[wk.cur], yp = pt.y[wk.cur], zp = pt.z[wk.cur];
    const std::int32_t q = quadrant(xp, yp, pt.x[j], pt.y[j]);
    const std::int32_t turn = std::abs(wk.q0 - q);
    if (turn == 2) return;  // back into the quadrant the chain came from
    float h = heading(dx, dy, q);
    if (turn == 3) {
        if (q == 4) h -= TWO_PI;
        if (q == 1) h += TWO_PI;
    }
    const float dtheta = std::fabs(h - wk.theta);
    const float dphi = std::fabs(slope(dx, dy, dz, pt.z[j] < zp) - wk.phi);
    const float change = dtheta + dphi;
    if (change > MAX_CHANGE) return;
    if (dtheta > (pt.w[j] > SEED_WEIGHT ? MAX_HEADING_STRONG : MAX_HEADING_WEAK)) return;
    if (dphi > MAX_SLOPE) return;
    if (change <= wk.best_value) take(wk, j, change);
}

// The cosine rule after the first step.
void choose_by_turn(Walk& wk, std::size_t j) {
    const Point a = wk.xyz(wk.prev), p = wk.xyz(wk.cur), c = wk.xyz(j);
    float cos = 0.0f;
    cosvir(a.data(), p.data(), c.data(), cos);
    if (cos < (wk.pt.w[j] > SEED_WEIGHT ? wk.lim.cos_strong : wk.lim.cos_weak)) return;
    if (cos >= wk.best_value) take(wk, j, cos);
}

// The tests of one point of the window, in their order; a point that
// passes them is weighed by the rule of the moment.
void consider(Walk& wk, std::size_t j) {
    Points& pt = wk.pt;
    const Limits& lim = wk.lim;
    if (!(pt.active[j] == 1 || wk.relaxed)) return;
    const float dx = std::fabs(pt.x[wk.cur] - pt.x[j]), dy = std::fabs(pt.y[wk.cur] - pt.y[j]);
    if (!(dx <= wk.window && dy <= wk.window)) return;
    const float dz = std::fabs(pt.z[wk.cur] - pt.z[j]);
    const float d3sq = dx * dx + dy * dy + dz * dz;
    if (!wk.heading_rule()) {
        if (!wk.started ? !(std::sqrt(d3sq) <= lim.d0) : !(d3sq <= wk.d1sq)) return;
    }
    if ((wk.heading_rule() || !wk.started) && !one_step_on_scan_line(lim, dx, dy)) return;
    wk.listed.push_back(j);
    if (!(pt.w[j] >= wk.threshold)) return;
    if (wk.heading_rule()) {
        // A point this near is a double of the current one: used up unseen.
        if (dx * dx + dy * dy < lim.near2) {
            pt.active[j] = 0;
            return;
        }
    } else if (d3sq < lim.near2) {
        return;
    }
    if (!wk.started) ++wk.first_count;

    const bool nearest = wk.heading_rule() ? (wk.theta == NO_ANGLE || wk.phi == NO_ANGLE) : !wk.started;
    if (nearest) {
        if (d3sq < wk.best_value) take(wk, j, d3sq);
    } else if (wk.heading_rule()) {
        choose_by_heading(wk, j, dx, dy, dz);
    } else {
        choose_by_turn(wk, j);
    }
}

// The points of the window around the current point (for the turn variant,
// those of the kept box), in index order, each put to the tests.
void scan(Walk& wk) {
    const Points& pt = wk.pt;
    const float xp = pt.x[wk.cur], yp = pt.y[wk.cur];
    wk.found = false;
    wk.best_value = (!wk.heading_rule() && wk.started) ? COSINE_START : NEAREST_START;
    wk.listed.clear();
    wk.around.clear();
    if (wk.search == Search::Grid) {
        wk.grid.gather(xp, yp, wk.window, wk.around);
    } else {
        for (std::size_t j = 0; j < pt.size(); ++j) wk.around.push_back(j);
    }
    const Box* box = wk.heading_rule() ? nullptr : &wk.box.boite(xp, yp);
    const float w = wk.window;
    auto outside = [&](std::size_t j) {
        if (!(std::fabs(xp - pt.x[j]) <= w && std::fabs(yp - pt.y[j]) <= w)) return true;
        return box != nullptr && !box->contains(pt.x[j], pt.y[j]);
    };
    wk.around.erase(std::remove_if(wk.around.begin(), wk.around.end(), outside), wk.around.end());
    std::sort(wk.around.begin(), wk.around.end());
    for (std::size_t j : wk.around) consider(wk, j);
}

void start_chain(Walk& wk, std::size_t seed) {
    wk.seed = seed;
    wk.cur = seed;
    write_point(wk, seed);
    wk.half_first = wk.last_record;
    wk.theta = wk.phi = NO_ANGLE;
    wk.first_half = true;
    wk.started = wk.relaxed = false;
    wk.first_count = 0;
    wk.k = 0;
    wk.threshold = SEED_WEIGHT;
    wk.window = wk.lim.window;
}

// A seed without a first step, or in a crowded spot, is given up: it stays
// free and its one record closes at once.
void reject_seed(Walk& wk) { wk.sink.half(wk.half_first, wk.last_record); }

enum class Rung { Again, Proceed, End };

// The failure ladder: threshold 2000 in the window; 500 in the window; 500
// in the wide window; used points allowed, 500 in the window; then the
// half ends.
Rung climb_ladder(Walk& wk) {
    if (!wk.found && wk.k >= 1) {
        if (wk.threshold == SEED_WEIGHT && wk.window == wk.lim.window) {
            wk.threshold = RELAXED_WEIGHT;
        } else {
            wk.window = wk.lim.wide;
            wk.k = 0;
        }
        return Rung::Again;
    }
    wk.threshold = SEED_WEIGHT;
    wk.window = wk.lim.window;
    if (!wk.found && !wk.relaxed) {
        wk.relaxed = true;
        wk.threshold = RELAXED_WEIGHT;
        return Rung::Again;
    }
    return wk.found ? Rung::Proceed : Rung::End;
}

// Listed free points that lie on the step about to be made are used up.
void mark_on_segment(Walk& wk) {
    const Point a = wk.xyz(wk.cur), b = wk.xyz(wk.best);
    for (std::size_t j : wk.listed) {
        if (j == wk.best || wk.pt.active[j] != 1) continue;
        const Point p = wk.xyz(j);
        if (distseg(p.data(), a.data(), b.data()) < ON_SEGMENT) wk.pt.active[j] = 0;
    }
}

// A hit with used points allowed ends the half without moving on: it
// writes the seed when the seed is nearer than the hit and within the
// closing distance (the chain closes its loop), else the hit.
void relaxed_hit(Walk& wk) {
    const Points& pt = wk.pt;
    const std::size_t c = wk.cur, s = wk.seed, b = wk.best;
    const float to_seed = distance(pt.x[c], pt.y[c], pt.z[c], pt.x[s], pt.y[s], pt.z[s]);
    const float to_best = distance(pt.x[b], pt.y[b], pt.z[b], pt.x[c], pt.y[c], pt.z[c]);
    write_point(wk, to_seed < to_best && to_seed < wk.lim.wide ? s : b);
    wk.pt.active[b] = 0;
}

void normal_step(Walk& wk) {
    Points& pt = wk.pt;
    const std::size_t b = wk.best;
    ++wk.k;
    if (wk.heading_rule()) {
        const float dx = std::fabs(pt.x[wk.cur] - pt.x[b]), dy = std::fabs(pt.y[wk.cur] - pt.y[b]);
        const float dz = std::fabs(pt.z[wk.cur] - pt.z[b]);
        wk.q0 = quadrant(pt.x[wk.cur], pt.y[wk.cur], pt.x[b], pt.y[b]);
        wk.theta = heading(dx, dy, wk.q0);
        wk.phi = slope(dx, dy, dz, pt.z[b] < pt.z[wk.cur]);
        if (!wk.started) {
            // The first step turned round: where the backward half heads.
            wk.qb = wk.q0 <= 2 ? wk.q0 + 2 : wk.q0 - 2;
            wk.theta_b = wk.q0 <= 2 ? PI + wk.theta : wk.theta - PI;
            wk.phi_b = -wk.phi;
        }
    } else {
        wk.prev = wk.cur;
        if (!wk.started) wk.first_step = b;
    }
    wk.started = true;
    wk.cur = b;
    write_point(wk, b);
    pt.active[b] = 0;
    wk.relaxed = false;
}

// The end of a half: its line; after the forward half, the backward half
// from the seed unless the chain came back to it. True when the chain is
// done.
bool end_half(Walk& wk) {
    wk.k = 0;
    wk.sink.half(wk.half_first, wk.last_record);
    wk.theta = wk.phi = NO_ANGLE;
    if (!wk.first_half) return true;
    wk.first_half = false;
    const Points& pt = wk.pt;
    const std::size_t c = wk.cur, s = wk.seed;
    if (distance(pt.x[c], pt.y[c], pt.z[c], pt.x[s], pt.y[s], pt.z[s]) < wk.lim.back) return true;
    wk.cur = s;
    write_point(wk, s);
    wk.half_first = wk.last_record;
    if (wk.heading_rule()) {
        wk.q0 = wk.qb;
        wk.theta = wk.theta_b;
        wk.phi = wk.phi_b;
    } else {
        wk.prev = wk.first_step;
    }
    wk.k = 2;
    // Each half starts from the first rung: a backward half that started
    // with used points allowed could never grow past its first hit.
    wk.relaxed = false;
    wk.threshold = SEED_WEIGHT;
    wk.window = wk.lim.window;
    return false;
}

void grow_chain(Walk& wk, std::size_t seed) {
    start_chain(wk, seed);
    for (;;) {
        scan(wk);
        if (!wk.started && (!wk.found || wk.first_count >= CROWDED)) {
            reject_seed(wk);
            return;
        }
        const Rung rung = climb_ladder(wk);
        if (rung == Rung::Again) continue;
        if (rung == Rung::Proceed) {
            if (wk.listed.size() > 1) mark_on_segment(wk);
            if (!wk.relaxed) {
                normal_step(wk);
                continue;
            }
            relaxed_hit(wk);
        }
        if (end_half(wk)) return;
    }
}

bool eligible(const Points& pt, std::size_t i) { return pt.active[i] == 1 && pt.w[i] >= SEED_WEIGHT; }

}  // namespace

bool wide_turns(float rdata9) { return rdata9 > 0.05f; }

Limits limits_for(float s, float rdata9) {
    Limits l;
    l.s = s;
    l.window = 1.2f * s;
    l.wide = 2.1f * s;
    const float quarter = s / 4.0f;
    l.near2 = quarter * quarter;
    l.back = 0.1f;
    l.line_tolerance = 0.01f;
    l.d0 = std::max(3.6f * s, 2.0f);
    l.d1 = std::max(4.8f * s, 4.0f);
    l.cos_strong = wide_turns(rdata9) ? 0.90f : 0.94f;
    l.cos_weak = wide_turns(rdata9) ? 0.92f : 0.96f;
    return l;
}

void chain_points(Variant variant, const Limits& limits, Points& points, ChainSink& sink, Search search) {
    Walk wk(variant, search, limits, points, sink);
    wk.d1sq = limits.d1 * limits.d1;
    if (search == Search::Grid) wk.grid.build(points.x, points.y, 2.0f * limits.window);
    const std::size_t n = points.size();
    // The counter of eligible points runs on from the first sweep into the
    // second, where every eligible point is a seed anyway.
    std::int32_t counter = 0;
    for (std::size_t i = SWEEP_FIRST; i < n; ++i) {
        if (!eligible(points, i)) continue;
        if (++counter < SEED_EVERY) continue;
        counter = 0;
        grow_chain(wk, i);
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (!eligible(points, i)) continue;
        counter = 0;
        grow_chain(wk, i);
    }
}

}  // namespace con63
