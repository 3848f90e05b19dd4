#include "band.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "capsule.hpp"
#include "compute/geom.hpp"
#include "compute/guard.hpp"
#include "compute/markers.hpp"
#include "platform/record.hpp"

namespace cur {

namespace {

namespace rec = plat::rec;

// The lines start and end this far inside the band's outer reach, so that
// the first and last lines cross the end circles with a chord.
constexpr float INSET = 0.02f;
// A capsule's chord this short or shorter is noise of a grazing line.
constexpr float MIN_CHORD = 0.05f;
// Boundaries closer than this are one.
constexpr float SAME_BOUNDARY = 0.001f;
// An odd line is shifted by half a step until it lies this far from its
// own position, then tried with the radius widened by RETRY_WIDENING.
constexpr float MAX_SHIFT = 0.1f;
constexpr float RETRY_WIDENING = 0.01f;
constexpr float SAME_RADIUS = 0.00001f;
// Lines beyond the window's width in steps of the radius.
constexpr std::size_t WINDOW_SLACK = 5;
constexpr std::int32_t PROGRESS_LINES = 10000;
constexpr std::string_view PROGRESS = " Calculation in progress ...";

// The integer part of a non-negative float count, saturated; 0 for a
// negative one.
std::size_t count_of(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0e18f) return static_cast<std::size_t>(1.0e18f);
    return static_cast<std::size_t>(v);
}

std::int32_t int_count(std::size_t n) { return static_cast<std::int32_t>(std::min<std::size_t>(n, INT32_MAX)); }

// The state of one sweep.
struct Sweep {
    Axis axis = Axis::X;
    Edges e;
    std::span<const float> key;  // the first ends' coordinates along the axis
    float R = 0.0f;
    // The line's extent across the sweep.
    float across1 = 0.0f, across2 = 0.0f;
    float rc = 0.0f;  // the radius in force
    std::size_t first = 0, window_first = 0, width = 0;
    Window window;
    std::vector<float> T;
    std::vector<std::size_t> L;
    std::vector<float> P;
};

// One attempt at the line at pos: the chords of the capsules of the edges
// from the first active one to last into T (long ones listed in L).
void collect_chords(Sweep& sw, float pos, std::size_t last) {
    sw.T.clear();
    sw.L.clear();
    sw.first = std::max(sw.first, sw.window_first);
    float x1 = pos, y1 = sw.across1, x2 = pos, y2 = sw.across2;
    if (sw.axis == Axis::Y) {
        x1 = sw.across1;
        y1 = pos;
        x2 = sw.across2;
        y2 = pos;
    }
    const std::size_t end = std::min(last + 1, sw.e.size());
    bool found = false;
    Crossings c;
    for (std::size_t i = sw.first; i < end; ++i) {
        intcaps(sw.rc, x1, y1, x2, y2, sw.e.xa[i], sw.e.ya[i], sw.e.xb[i], sw.e.yb[i], c);
        if (c.nc == 0) continue;
        if (!found) {
            found = true;
            fenact(sw.window, i, sw.width, sw.window_first);
        }
        auto& along = sw.axis == Axis::X ? c.y : c.x;
        std::span<float> v(along.data(), static_cast<std::size_t>(c.nc));
        shello(v);
        const float lo = v.front(), hi = v.back();
        if (hi - lo > MIN_CHORD) {
            if (hi - lo > sw.R) sw.L.push_back(sw.T.size());
            sw.T.push_back(lo);
            sw.T.push_back(hi);
        }
    }
}

// The line at pos: attempts until its boundaries pair up or it is given
// up; the intervals go to the sink.
void scan_line(Sweep& sw, float pos, float S, const IntervalSink& sink) {
    const std::size_t last = dernact(pos + sw.rc, sw.key);
    float at = pos;
    for (;;) {
        collect_chords(sw, at, last);
        if (sw.T.empty()) return;
        fusint(sw.T, sw.L, sw.P);
        if (sw.P.size() % 2 == 0) {
            const float radius = sw.rc;
            sw.rc = sw.R;
            shello(sw.P);
            for (std::size_t k = 0; k + 1 < sw.P.size(); k += 2) sink({pos, at, radius, sw.P[k], sw.P[k + 1]});
            return;
        }
        const float shifted = at + S / 2.0f;
        // Far out, half a small step may not move a REAL at all: the shift
        // is then used up, or the line would be tried for ever.
        const bool stuck = shifted == at;
        at = shifted;
        if (at - pos > MAX_SHIFT || stuck) {
            if (std::fabs(sw.rc - sw.R) >= SAME_RADIUS) return;
            sw.rc = sw.R + RETRY_WIDENING;
            at = pos;
        }
    }
}

void write_interval(std::int32_t unit, Axis axis, const Interval& iv, std::vector<EndPoint>& pairs) {
    float x1 = iv.line, y1 = iv.lo, x2 = iv.line, y2 = iv.hi;
    if (axis == Axis::Y) {
        x1 = iv.lo;
        y1 = iv.line;
        x2 = iv.hi;
        y2 = iv.line;
    }
    if (unit == 0) {
        pairs.push_back({x1, y1});
        pairs.push_back({x2, y2});
        return;
    }
    const float sep = cmp::SEPARATOR;
    rec::write_unf(unit, {sep, sep, sep});
    rec::write_unf(unit, {x1, y1, 0.0f});
    rec::write_unf(unit, {x2, y2, 0.0f});
    rec::write_unf(unit, {sep, sep, sep});
}

}  // namespace

void Edges::clear() {
    xa.clear();
    ya.clear();
    xb.clear();
    yb.clear();
}

void Window::clear() {
    entries.clear();
    minima.clear();
}

void prepseg(std::span<const float> X, std::span<const float> Y, Axis axis, Edges& e) {
    e.clear();
    const std::span<const float> along = axis == Axis::X ? X : Y;
    for (std::size_t i = 0; i + 1 < X.size(); ++i) {
        if (!cmp::below_separator(X[i]) || !cmp::below_separator(X[i + 1])) continue;
        const std::size_t a = along[i] < along[i + 1] ? i : i + 1;
        const std::size_t b = a == i ? i + 1 : i;
        e.xa.push_back(X[a]);
        e.ya.push_back(Y[a]);
        e.xb.push_back(X[b]);
        e.yb.push_back(Y[b]);
    }
}

void shell4(std::span<float> K, std::span<float> U1, std::span<float> U2, std::span<float> U3) {
    const std::size_t n = K.size();
    std::vector<std::int32_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    cmp::shellri(int_count(n), K.data(), order.data());
    std::vector<float> tmp(n);
    for (std::span<float> u : {U1, U2, U3}) {
        for (std::size_t k = 0; k < n; ++k) tmp[k] = u[static_cast<std::size_t>(order[k])];
        std::copy(tmp.begin(), tmp.end(), u.begin());
    }
}

void shello(std::span<float> a) { cmp::shellr(int_count(a.size()), a.data()); }

std::size_t dernact(float v, std::span<const float> K) {
    if (K.empty()) return 0;
    const auto it = std::upper_bound(K.begin(), K.end(), v);
    return it == K.end() ? K.size() - 1 : static_cast<std::size_t>(it - K.begin());
}

void fenact(Window& w, std::size_t edge, std::size_t width, std::size_t& first) {
    w.entries.push_back(edge);
    while (!w.minima.empty() && w.minima.back() > edge) w.minima.pop_back();
    w.minima.push_back(edge);
    if (w.entries.size() <= width) {
        first = 0;
        return;
    }
    const std::size_t gone = w.entries.front();
    w.entries.pop_front();
    // The oldest entry is still among the minima only when no later entry
    // is smaller, and then it leads them.
    if (w.minima.front() == gone) w.minima.pop_front();
    first = w.minima.front();
}

void ChordIndex::build(std::span<const float> T) {
    chords_.clear();
    for (std::size_t k = 0; k + 1 < T.size(); k += 2) chords_.emplace_back(T[k], T[k + 1]);
    finish();
}

void ChordIndex::build(std::span<const float> T, std::span<const std::size_t> L) {
    chords_.clear();
    for (std::size_t k : L) chords_.emplace_back(T[k], T[k + 1]);
    finish();
}

void ChordIndex::finish() {
    std::sort(chords_.begin(), chords_.end());
    starts_.resize(chords_.size());
    reach_.resize(chords_.size());
    float reach = 0.0f;
    for (std::size_t k = 0; k < chords_.size(); ++k) {
        starts_[k] = chords_[k].first;
        reach = k == 0 ? chords_[k].second : std::max(reach, chords_[k].second);
        reach_[k] = reach;
    }
}

bool ChordIndex::contains_strictly(float v) const {
    // Some chord starts below v and ends above it exactly when the chords
    // starting below v reach beyond it.
    const std::size_t below =
        static_cast<std::size_t>(std::lower_bound(starts_.begin(), starts_.end(), v) - starts_.begin());
    return below > 0 && reach_[below - 1] > v;
}

void dansint(const ChordIndex& chords, float v, std::int32_t& flag) { flag = chords.contains_strictly(v) ? 1 : 0; }

namespace {
ChordIndex g_long, g_all;
std::vector<float> g_ends;
}  // namespace

void fusint(std::span<const float> T, std::span<const std::size_t> L, std::vector<float>& P) {
    P.clear();
    if (T.size() < 2) return;
    g_long.build(T, L);
    g_all.build(T);
    g_ends.clear();
    for (float v : T) {
        std::int32_t flag = 0;
        dansint(g_long, v, flag);
        if (flag == 0) dansint(g_all, v, flag);
        if (flag == 0) g_ends.push_back(v);
    }
    shello(g_ends);
    for (float v : g_ends) {
        if (!P.empty() && v - P.back() < SAME_BOUNDARY)
            P.back() = v;
        else
            P.push_back(v);
    }
}

void sweep(Axis axis, std::span<const float> X, std::span<const float> Y, float xmin, float xmax, float ymin,
           float ymax, float R, float S, const IntervalSink& sink) {
    Sweep sw;
    sw.axis = axis;
    sw.R = R;
    sw.rc = R;
    sw.width = count_of(R / S) + WINDOW_SLACK;
    prepseg(X, Y, axis, sw.e);
    float from = xmin, to = xmax;
    if (axis == Axis::X) {
        shell4(sw.e.xa, sw.e.ya, sw.e.xb, sw.e.yb);
        sw.key = sw.e.xa;
        sw.across1 = ymin - 2.0f * R;
        sw.across2 = ymax + 2.0f * R;
    } else {
        shell4(sw.e.ya, sw.e.xa, sw.e.xb, sw.e.yb);
        sw.key = sw.e.ya;
        sw.across1 = xmin - 2.0f * R;
        sw.across2 = xmax + 2.0f * R;
        from = ymin;
        to = ymax;
    }
    const float v0 = from - R + INSET, v1 = to + R - INSET;
    const std::size_t lines = count_of((v1 - v0 + S) / S);
    std::int32_t counter = 0;
    float pos = v0;
    for (std::size_t k = 0; k < lines; ++k) {
        if (++counter > PROGRESS_LINES) {
            rec::write_line(rec::CONSOLE, PROGRESS);
            counter = 0;
        }
        scan_line(sw, pos, S, sink);
        pos = pos + S;
    }
}

void offzone(std::span<const float> X, std::span<const float> Y, float xmin, float xmax, float ymin, float ymax,
             float R, float S, std::int32_t unit1, std::int32_t unit2, std::vector<EndPoint>& pairs1,
             std::vector<EndPoint>& pairs2) {
    cmp::set_identification(BAND_IDENT);
    sweep(Axis::X, X, Y, xmin, xmax, ymin, ymax, R, S,
          [&](const Interval& iv) { write_interval(unit1, Axis::X, iv, pairs1); });
    sweep(Axis::Y, X, Y, xmin, xmax, ymin, ymax, R, S,
          [&](const Interval& iv) { write_interval(unit2, Axis::Y, iv, pairs2); });
}

}  // namespace cur
