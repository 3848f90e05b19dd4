#include "linking.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "compute/fileio.hpp"
#include "compute/geom.hpp"
#include "compute/markers.hpp"
#include "compute/program.hpp"
#include "compute/toolpath.hpp"
#include "exchange.hpp"
#include "grid.hpp"
#include "listing.hpp"
#include "parameters.hpp"
#include "platform/record.hpp"

namespace cv0 {

namespace rec = plat::rec;

namespace {

constexpr std::int32_t LAST_PASS = 4;
constexpr float FIRST_GAP = 0.1f;
constexpr float GAP_PER_RADIUS = 0.1f;
constexpr float CONTOUR_CODE = 720.0f;  // from this code on the later stages take the paths
constexpr float CODE_750 = 750.0f, CODE_760 = 760.0f;
constexpr float FAR = 1e6f;
constexpr float CLOSED = 0.1f;  // a piece whose ends are closer is closed
constexpr float DMIN_SHARE = 0.9f;
constexpr float GAP_RADII = 1.5f;
constexpr float SMALL_TOOL = 0.5f;  // R at or below this: the last gap is this value
constexpr float TOUCH_PER_PASS = 0.1f;
constexpr float NEAR_ENOUGH = 0.2f;
constexpr std::int32_t CODE_POINT = 0;

struct Xyz {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

float distance(const Xyz& a, float x, float y, float z) {
    float d = 0.0f;
    cmp::dist3d(a.x, a.y, a.z, x, y, z, d);
    return d;
}

// ---------------------------------------------------------------- enchain

// The least distance of 0.1 or more between the ends of a piece of
// iso2.dat, over the pieces a separator ends; 1e6 when there is none.
float least_open_piece(std::int32_t unit) {
    float dmin = FAR;
    bool open = false;
    Xyz first, last;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    std::int32_t code = 0;
    while (read_point_line(unit, x, y, z, code)) {
        if (!cmp::is_separator(x)) {
            if (!open) first = {x, y, z};
            last = {x, y, z};
            open = true;
            continue;
        }
        if (!open) continue;
        const float d = distance(first, last.x, last.y, last.z);
        if (d >= CLOSED) dmin = std::fmin(dmin, d);
        open = false;
    }
    return dmin;
}

struct Gaps {
    float radius = 0.0f;   // R
    float r750 = 0.0f;     // the larger of rdata(5) and rdata(6) for codes 750 to 759
    float last = 0.0f;     // g4: rdata(37) below code 720
    bool contour = false;  // code 720 or more
};

Gaps gaps_of(const ToolParameters& par) {
    Gaps g;
    const float code = par.operation();
    g.radius = par.radius();
    g.contour = code >= CONTOUR_CODE;
    if (code >= CODE_750 && code < CODE_760) g.r750 = std::fmax(par[RADIUS_750_A], par[RADIUS_750_B]);
    if (!g.contour) g.last = par[LINK_GAP];
    return g;
}

// The gap of pass 4 from code 720 on: 1.5 R (or rdata(37), or 1.5 r750 when
// larger), but below the least open piece; 0.5 for a small tool.
float contour_gap(const Gaps& g, std::int32_t unit) {
    const float dmin = DMIN_SHARE * least_open_piece(unit);
    float gap = std::fmax(GAP_RADII * g.radius, g.last);
    gap = std::fmax(gap, GAP_RADII * g.r750);
    gap = std::fmin(gap, dmin);
    if (g.radius <= SMALL_TOOL) gap = SMALL_TOOL;
    rec::rewind(unit);
    return gap;
}

// The records of iso2.dat into out; a separator is kept only where the
// jump from the last point to the record after it is larger than the gap.
void copy_linked(std::int32_t in, std::int32_t out, float gap) {
    Xyz last{FAR, FAR, FAR};
    float x = 0.0f, y = 0.0f, z = 0.0f;
    std::int32_t code = 0;
    while (read_point_line(in, x, y, z, code)) {
        if (cmp::is_separator(x)) {
            if (!read_point_line(in, x, y, z, code)) break;
            if (distance(last, x, y, z) > gap) {
                cmp::ecosep(out, CODE_POINT);
                last = {x, y, z};
            }
            cmp::ecores(out, x, y, z, code);
            continue;
        }
        cmp::ecores(out, x, y, z, code);
        last = {x, y, z};
    }
}

// ---------------------------------------------------------------- ordonne

// The pieces of iso1.dat: points in reading order and each piece's first
// and last index.
struct Chain {
    std::vector<float> x, y, z;
    std::vector<std::size_t> first, last;
    std::size_t count() const { return first.size(); }
};

Chain read_chain(std::int32_t unit) {
    Chain c;
    bool open = false;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    std::int32_t code = 0;
    while (read_point_line(unit, x, y, z, code)) {
        if (cmp::is_separator(x)) {
            open = false;
            continue;
        }
        const std::size_t k = c.x.size();
        c.x.push_back(x);
        c.y.push_back(y);
        c.z.push_back(z);
        if (!open) {
            c.first.push_back(k);
            c.last.push_back(k);
            open = true;
        }
        c.last.back() = k;
    }
    return c;
}

enum class Direction { Forwards, Backwards };

struct Choice {
    std::size_t piece = 0;
    Direction dir = Direction::Forwards;
    float m = 0.0f;
    bool found = false;
};

float end_distance(const Chain& c, const Xyz& from, std::size_t k) { return distance(from, c.x[k], c.y[k], c.z[k]); }

// A touching piece: the lowest index whose first point (taken forwards) or
// else last point (backwards) is closer than t.
struct Touch {
    const Chain& c;
    const Xyz& from;
    float t;
    Choice best;
    void consider(std::size_t p) {
        if (best.found && p >= best.piece) return;
        if (end_distance(c, from, c.first[p]) < t)
            best = {p, Direction::Forwards, 0.0f, true};
        else if (end_distance(c, from, c.last[p]) < t)
            best = {p, Direction::Backwards, 0.0f, true};
    }
};

// The nearest piece: the least of its two end distances; the later piece on
// equal distances, backwards when both ends are as near.
struct Nearest {
    const Chain& c;
    const Xyz& from;
    Choice best;
    void consider(std::size_t p) {
        const float df = end_distance(c, from, c.first[p]), dl = end_distance(c, from, c.last[p]);
        const Choice mine =
            dl <= df ? Choice{p, Direction::Backwards, dl, true} : Choice{p, Direction::Forwards, df, true};
        if (!best.found || mine.m < best.m || (mine.m == best.m && p > best.piece)) best = mine;
    }
};

// Every search as a scan over every piece not used, in index order.
class ScanSearch {
public:
    explicit ScanSearch(const Chain& c) : c_(c), used_(c.count(), 0) {}
    void use(std::size_t p) { used_[p] = 1; }
    Choice touching(const Xyz& from, float t) const {
        Touch s{c_, from, t, {}};
        for (std::size_t p = 0; p < c_.count() && !s.best.found; ++p)
            if (used_[p] == 0) s.consider(p);
        return s.best;
    }
    Choice nearest(const Xyz& from) const {
        Nearest s{c_, from, {}};
        for (std::size_t p = 0; p < c_.count(); ++p)
            if (used_[p] == 0) s.consider(p);
        return s.best;
    }
    // Whether the last point of a piece not used, other than `except`, lies
    // closer than r to the point.
    bool last_point_near(const Xyz& from, std::size_t except, float r) const {
        for (std::size_t p = 0; p < c_.count(); ++p)
            if (used_[p] == 0 && p != except && end_distance(c_, from, c_.last[p]) < r) return true;
        return false;
    }
    std::size_t lowest_unused() const {
        std::size_t p = 0;
        while (used_[p] != 0) ++p;
        return p;
    }

private:
    const Chain& c_;
    std::vector<unsigned char> used_;
};

// The same answers from a grid of the piece ends (id 2p the first point of
// piece p, 2p + 1 its last): only the pieces near the point are looked at.
class GridSearch {
public:
    explicit GridSearch(const Chain& c) : c_(c), at_(c.count()) {
        std::vector<float> ex, ey;
        ex.reserve(2 * c.count());
        ey.reserve(2 * c.count());
        for (std::size_t p = 0; p < c.count(); ++p) {
            ex.push_back(c.x[c.first[p]]);
            ey.push_back(c.y[c.first[p]]);
            ex.push_back(c.x[c.last[p]]);
            ey.push_back(c.y[c.last[p]]);
            at_[p] = p;
        }
        ends_.build(ex, ey);
        unused_.resize(c.count());
        for (std::size_t p = 0; p < c.count(); ++p) unused_[p] = p;
    }
    void use(std::size_t p) {
        ends_.erase(2 * p);
        ends_.erase(2 * p + 1);
        const std::size_t k = at_[p];
        unused_[k] = unused_.back();
        at_[unused_[k]] = k;
        unused_.pop_back();
        while (lowest_ < c_.count() && !ends_.held(2 * lowest_)) ++lowest_;
    }
    Choice touching(const Xyz& from, float t) const {
        Touch s{c_, from, t, {}};
        ends_.near(from.x, from.y, reach(t), [&](std::size_t id) { s.consider(id / 2); });
        return s.best;
    }
    Choice nearest(const Xyz& from) const {
        Nearest s{c_, from, {}};
        const bool done = ends_.rings(
            from.x, from.y, 4 * unused_.size() + 64, [&](std::size_t id) { s.consider(id / 2); },
            [&](double bound) { return s.best.found && bound > static_cast<double>(s.best.m) * (1.0 + 1e-5); });
        if (!done)
            for (std::size_t p : unused_) s.consider(p);
        return s.best;
    }
    bool last_point_near(const Xyz& from, std::size_t except, float r) const {
        bool hit = false;
        ends_.near(from.x, from.y, reach(r), [&](std::size_t id) {
            const std::size_t p = id / 2;
            if (!hit && id % 2 == 1 && p != except && end_distance(c_, from, c_.last[p]) < r) hit = true;
        });
        return hit;
    }
    std::size_t lowest_unused() const { return lowest_; }

private:
    // A point closer than r in 3D is closer than r in x and in y; the
    // margin keeps the rounding of the distances on the safe side.
    static float reach(float r) { return r * 1.001f; }

    const Chain& c_;
    PointGrid ends_;
    std::vector<std::size_t> unused_, at_;  // the pieces not used, and where each stands in that list
    std::size_t lowest_ = 0;
};

// The piece that starts the ordering: the one holding the smallest x (the
// last such point in reading order), forwards when its x grows.
Choice start_piece(const Chain& c, std::int32_t pass) {
    std::size_t at = 0;
    for (std::size_t k = 1; k < c.x.size(); ++k)
        if (c.x[k] <= c.x[at]) at = k;
    Choice s;
    s.found = true;
    for (std::size_t p = 0; p < c.count(); ++p)
        if (c.first[p] <= at && at <= c.last[p]) s.piece = p;
    s.dir = c.x[c.first[s.piece]] < c.x[c.last[s.piece]] ? Direction::Forwards : Direction::Backwards;
    // The third pass turns the start piece by where the second piece begins.
    if (pass == 3 && c.count() >= 2) {
        const Xyz f1{c.x[c.first[0]], c.y[c.first[0]], c.z[c.first[0]]};
        const Xyz l1{c.x[c.last[0]], c.y[c.last[0]], c.z[c.last[0]]};
        const std::size_t f2 = c.first[1];
        if (end_distance(c, f1, f2) < end_distance(c, l1, f2)) s.dir = Direction::Backwards;
    }
    return s;
}

// Writes the piece in its direction; returns its last written point.
Xyz write_piece(std::int32_t unit, const Chain& c, const Choice& ch) {
    const std::size_t a = c.first[ch.piece], b = c.last[ch.piece];
    if (ch.dir == Direction::Forwards) {
        for (std::size_t k = a; k <= b; ++k) cmp::ecores(unit, c.x[k], c.y[k], c.z[k], CODE_POINT);
        return {c.x[b], c.y[b], c.z[b]};
    }
    for (std::size_t k = b + 1; k-- > a;) cmp::ecores(unit, c.x[k], c.y[k], c.z[k], CODE_POINT);
    return {c.x[a], c.y[a], c.z[a]};
}

template <class Search>
void order_pieces(std::int32_t out, const Chain& c, std::int32_t pass) {
    cmp::ecosep(out, CODE_POINT);
    if (c.count() == 0) return;
    const float t = TOUCH_PER_PASS * static_cast<float>(pass);
    Search search(c);
    Choice cur = start_piece(c, pass);
    for (;;) {
        const Xyz last = write_piece(out, c, cur);
        search.use(cur.piece);
        const Choice touch = search.touching(last, t);
        if (touch.found) {
            cur = touch;
            continue;
        }
        cmp::ecosep(out, CODE_POINT);
        const Choice near = search.nearest(last);
        if (!near.found) return;
        cur = near;
        if (near.m <= NEAR_ENOUGH) continue;
        // Taking the nearest piece would leave the end of another one
        // stranded next to its start: take the first piece left instead.
        const std::size_t b = near.dir == Direction::Forwards ? c.first[near.piece] : c.last[near.piece];
        if (search.last_point_near({c.x[b], c.y[b], c.z[b]}, near.piece, NEAR_ENOUGH))
            cur = {search.lowest_unused(), Direction::Forwards, 0.0f, true};
    }
}

template <class Search>
void ordonne_with(std::int32_t pass) {
    std::int32_t in = -1;
    if (!cmp::open_if_present(ISO1_FILE, cmp::FileForm::Text, in)) return;
    const Chain c = read_chain(in);
    rec::close(in);
    const std::int32_t out = cmp::create_file(ISO2_FILE, cmp::FileForm::Text);
    order_pieces<Search>(out, c, pass);
    rec::close(out);
}

}  // namespace

void ordonne(std::int32_t pass) { ordonne_with<GridSearch>(pass); }

void ordonne_direct(std::int32_t pass) { ordonne_with<ScanSearch>(pass); }

void enchain() {
    ToolParameters par;
    par.read();
    const Gaps g = gaps_of(par);
    for (std::int32_t pass = 1; pass <= LAST_PASS; ++pass) {
        float gap = FIRST_GAP;
        if (g.contour) gap = std::fmin(GAP_PER_RADIUS * g.radius, FIRST_GAP);
        std::int32_t in = -1;
        if (!cmp::open_if_present(ISO2_FILE, cmp::FileForm::Text, in)) return;
        const bool last = pass == LAST_PASS;
        if (last) gap = g.contour ? contour_gap(g, in) : g.last;
        std::int32_t out = cmp::create_file(ISO1_FILE, cmp::FileForm::Text);
        if (last && g.contour) {
            rec::close(out, rec::CloseStatus::Delete);
            out = cmp::create_file(PIECE_FILE, cmp::FileForm::Text);
        }
        copy_linked(in, out, gap);
        cmp::ecosep(out, CODE_POINT);
        rec::close(in);
        rec::close(out);
        if (!last)
            ordonne(pass);
        else if (!g.contour)
            sortres();
    }
}

}  // namespace cv0
