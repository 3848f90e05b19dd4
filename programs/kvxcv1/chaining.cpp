#include "chaining.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "compute/fileio.hpp"
#include "compute/geom.hpp"
#include "compute/markers.hpp"
#include "compute/polygon.hpp"
#include "compute/program.hpp"
#include "grid.hpp"
#include "operation.hpp"
#include "partmodel/transforms.hpp"
#include "platform/record.hpp"
#include "progress.hpp"

namespace cv1 {

namespace rec = plat::rec;

namespace {

constexpr std::size_t MEMORY_POINTS = 200000;
constexpr std::size_t MAX_ZONE_POINTS = 20000;
constexpr std::int32_t MAX_ZONE = 99;
constexpr float PI = 3.1416f;
constexpr float TWO_PI = 2.0f * PI;
constexpr float STRAIGHT_TURN = 0.3f;  // a turn this small ignores the curve numbers
constexpr float MAX_TURN = 0.8f;
constexpr float NO_DISTANCE = 90000.0f;
constexpr float FALLBACK_REACH = 1.41f;  // in scan steps
constexpr float HEADING_PAD = 0.00001f;
constexpr std::int32_t TITLE_LINE = 178;
constexpr std::size_t NONE = static_cast<std::size_t>(-1);

struct KeptPoint {
    float x, y, z;
    std::int32_t zone, curve;
};

// The chaining of one run.
struct Run {
    std::int32_t res = -1, tab = -1, tmp = -1;
    float t = 0.0f;  // half-width of the search window
    float u = 0.0f;  // too close to be a step
    float s = 0.0f;
    std::int32_t gap = 2;   // curve-number gap allowed on a turn
    std::int32_t nrec = 1;  // last record of kvxcon.res used
    std::int32_t total = 0, done = 0;
};

Run g_run;
std::size_t g_memory_points = MEMORY_POINTS;

// The points of one zone, with their free flags.
struct ZoneList {
    std::int32_t code = 0;
    std::vector<float> x, y, z;
    std::vector<std::int32_t> curve;
    std::vector<std::uint8_t> free;
    std::size_t free_count = 0;
    bool abandoned = false;  // a seed given up since the last chain was begun

    void set_free(std::size_t i, bool f) {
        const bool was = free[i] != 0;
        if (was == f) return;
        free[i] = f ? 1 : 0;
        if (f)
            ++free_count;
        else
            --free_count;
    }
};

// ---------------------------------------------------------------- set-up

struct Files {
    std::int32_t cont = -1;
    bool have_envelope = false;
};

Files open_files() {
    Files f;
    g_run.tmp = cmp::create_file("$TMP/kvxcon.tmp", cmp::FileForm::Segmented);

    g_run.res = open_point_records(true);

    g_run.tab = cmp::create_file("$TMP/kvxcon.tab", cmp::FileForm::Text);
    rec::close(cmp::create_file("$TMP/journal", cmp::FileForm::Text));

    f.have_envelope = cmp::open_if_present("$TMP/cont.res", cmp::FileForm::Segmented, f.cont);
    return f;
}

void close_files() {
    rec::close(g_run.tab);
    rec::close(g_run.res);
    rec::close(g_run.tmp, rec::CloseStatus::Delete);
}

struct Limit {
    std::vector<float> x, y;
};

Limit limit_contour(Parameters& rdata) {
    Limit lim;
    const auto tool = static_cast<std::int32_t>(rdata(2));
    if (rdata(40) != 0.0f) {
        std::int32_t unit = -1;
        if (!cmp::open_if_present(cmp::tool_file_name(tool, ".bin"), cmp::FileForm::Segmented, unit)) return lim;
        float x = 0.0f, y = 0.0f, z = 0.0f;
        while (cmp::read_record(unit, cmp::FileForm::Segmented, {x, y, z})) {
            lim.x.push_back(x);
            lim.y.push_back(y);
        }
        rec::close(unit);
        return lim;
    }
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
    pm::multvu(tool, x1, x2, y1, y2);
    const float m = std::max(rdata(3), rdata(4)) + rdata(10) + 0.5f;
    x1 = x1 - m;
    x2 = x2 + m;
    y1 = y1 - m;
    y2 = y2 + m;
    rdata(13) = x1;
    rdata(14) = x2;
    rdata(15) = y1;
    rdata(16) = y2;
    lim.x = {x1, x2, x2, x1, x1};
    lim.y = {y1, y1, y2, y2, y1};
    return lim;
}

// The envelope points inside the limit, by zone in reading order. The first
// g_memory_points stay in memory, the rest go through kvxcon.tmp.
struct Kept {
    std::vector<KeptPoint> points;
    std::array<std::vector<std::size_t>, MAX_ZONE + 1> zones;  // indices, by zone code
    std::int32_t highest = 0;
    std::int32_t curves = 0;
};

Kept keep_inside(std::int32_t cont, const Limit& lim) {
    Kept k;
    rec::read_unf(cont, {k.curves});
    const auto n = static_cast<std::int32_t>(lim.x.size());
    std::size_t overflow = 0;
    KeptPoint p{};
    while (cmp::read_record(cont, cmp::FileForm::Segmented, {p.x, p.y, p.z, p.zone, p.curve})) {
        if (p.zone < 1 || p.zone > MAX_ZONE) continue;
        std::int32_t inside = 0;
        cmp::dansc(0, p.x, p.y, inside, n, lim.x.data(), lim.y.data());
        if (inside == 0) continue;
        if (k.points.size() < g_memory_points) {
            k.points.push_back(p);
        } else {
            rec::write_unf(g_run.tmp, {p.x, p.y, p.z, p.zone, p.curve});
            ++overflow;
        }
        k.highest = std::max(k.highest, p.zone);
    }
    rec::close(cont);
    if (overflow > 0) {
        // The overflow comes back after the points held, as it was read.
        rec::rewind(g_run.tmp);
        for (std::size_t i = 0; i < overflow; ++i) {
            rec::read_unf(g_run.tmp, {p.x, p.y, p.z, p.zone, p.curve});
            k.points.push_back(p);
        }
    }
    for (std::size_t i = 0; i < k.points.size(); ++i) k.zones[static_cast<std::size_t>(k.points[i].zone)].push_back(i);
    return k;
}

void write_total(std::int32_t n) {
    const std::int32_t unit = cmp::create_file("$TMP/total.poi", cmp::FileForm::Text);
    rec::write_list(unit, {n});
    rec::close(unit);
}

// ---------------------------------------------------------------- chains

ZoneList gather_zone(const Kept& k, std::int32_t code) {
    ZoneList z;
    z.code = code;
    for (std::size_t i : k.zones[static_cast<std::size_t>(code)]) {
        const KeptPoint& p = k.points[i];
        if (!(cmp::below_separator(p.x) && cmp::below_separator(p.y))) continue;
        if (z.x.size() >= MAX_ZONE_POINTS) cmp::stop_with_message("n>20000 in link 1");
        z.x.push_back(p.x);
        z.y.push_back(p.y);
        z.z.push_back(p.z);
        z.curve.push_back(p.curve);
    }
    z.free.assign(z.x.size(), 1);
    z.free_count = z.x.size();
    return z;
}

// Quadrant of (x, y) seen from (px, py): 1 to 4 counter-clockwise from +x.
std::int32_t quadrant(float x, float y, float px, float py) {
    if (x >= px) return y >= py ? 1 : 4;
    return y >= py ? 2 : 3;
}

// Heading in [0, 2 pi) (pi taken as 3.1416) of a step of |dy| over the
// padded length d into quadrant q.
float heading(std::int32_t q, float ady, float d) {
    const float a = std::asin(std::min(ady / d, 1.0f));
    switch (q) {
    case 2: return PI - a;
    case 3: return a + PI;
    case 4: return TWO_PI - a;
    default: return a;
    }
}

// The chain being drawn from a seed.
struct Walk {
    std::size_t seed = 0, at = 0, last = 0;  // list indices: seed, current point, last written
    bool has_heading = false;
    float head = 0.0f;
    std::int32_t quad = 0;
    bool has_curve = false;
    std::int32_t curve = 0;
    bool stepped = false;  // a step taken from the seed: no first step any more
    bool backward = false;
    float back_head = 0.0f;
    std::int32_t back_quad = 0;
    std::int32_t half_start = 0;
};

struct Scan {
    std::size_t best = NONE, fallback = NONE;
    float best_dist = NO_DISTANCE;
    std::int32_t counted = 0;
};

// One scan of the window around the current point. Free points are the
// candidates; in closing mode every point of the list is.
Scan search(ZoneList& z, const PointGrid& grid, const Walk& w, bool closing, std::vector<std::size_t>& near) {
    Scan sc;
    float best_turn = MAX_TURN;
    std::int32_t removed = 0;
    const float px = z.x[w.at], py = z.y[w.at];
    grid.near(px, py, near);
    for (std::size_t j : near) {
        if (z.free[j] == 0 && !closing) continue;
        const float dx = z.x[j] - px, dy = z.y[j] - py;
        if (std::fabs(dx) > g_run.t || std::fabs(dy) > g_run.t) continue;
        const float d = cmp::dist2d(px, py, z.x[j], z.y[j]);
        if (d < g_run.u && removed < 2) {
            z.set_free(j, false);
            ++removed;
            continue;
        }
        if (!w.stepped) ++sc.counted;
        if (!w.has_heading) {
            if (d < sc.best_dist) {
                sc.best = j;
                sc.best_dist = d;
            }
            continue;
        }
        const std::int32_t q = quadrant(z.x[j], z.y[j], px, py);
        const std::int32_t diff = std::abs(q - w.quad);
        if (diff == 2) continue;
        float a = heading(q, std::fabs(dy), d + HEADING_PAD);
        if (diff == 3) {
            if (q == 4) a = a - TWO_PI;
            if (q == 1) a = a + TWO_PI;
        }
        const float turn = std::fabs(a - w.head);
        if (!(turn <= STRAIGHT_TURN || !w.has_curve || std::abs(z.curve[j] - w.curve) <= g_run.gap)) continue;
        if (turn <= MAX_TURN) {
            if (turn < best_turn) {
                if (!(sc.best != NONE && sc.best_dist < d)) {
                    sc.best = j;
                    sc.best_dist = d;
                    best_turn = turn;
                }
            } else if (d < sc.best_dist) {
                z.set_free(j, false);
            }
        } else {
            sc.best_dist = std::min(sc.best_dist, d);
            sc.fallback = j;
        }
    }
    return sc;
}

std::size_t chosen(const Scan& sc) {
    if (sc.best != NONE) return sc.best;
    if (sc.fallback != NONE && sc.best_dist <= FALLBACK_REACH * g_run.s) return sc.fallback;
    return NONE;
}

void write_point(const ZoneList& z, std::size_t i) {
    ++g_run.nrec;
    rec::write_direct(g_run.res, g_run.nrec, {z.x[i], z.y[i], z.z[i]});
}

void take_step(ZoneList& z, Walk& w, std::size_t j) {
    const float dy = z.y[j] - z.y[w.at];
    const float d = cmp::dist2d(z.x[w.at], z.y[w.at], z.x[j], z.y[j]) + HEADING_PAD;
    const std::int32_t q = quadrant(z.x[j], z.y[j], z.x[w.at], z.y[w.at]);
    const float a = heading(q, std::fabs(dy), d);
    if (!w.stepped) {
        // The backward half sets off the other way from the seed.
        static constexpr std::int32_t opposite[] = {0, 3, 4, 1, 2};
        w.back_quad = opposite[q];
        w.back_head = q <= 2 ? a + PI : a - PI;
    }
    w.head = a;
    w.quad = q;
    w.has_heading = true;
    w.stepped = true;
    write_point(z, j);
    z.set_free(j, false);
    w.curve = z.curve[j];
    w.has_curve = true;
    w.at = j;
    w.last = j;
}

void end_half(const ZoneList& z, Walk& w) {
    if (g_run.nrec - w.half_start + 1 >= 2) rec::write_list(g_run.tab, {w.half_start, g_run.nrec, z.code});
    w.half_start = g_run.nrec + 1;
    w.has_heading = false;
    w.has_curve = false;
}

void start_backward_half(ZoneList& z, Walk& w) {
    // The backward half may close on the point where the forward half ended.
    z.set_free(w.last, true);
    write_point(z, w.seed);
    w.half_start = g_run.nrec;
    w.at = w.seed;
    w.last = w.seed;
    w.head = w.back_head;
    w.quad = w.back_quad;
    w.has_heading = true;
    w.backward = true;
}

// The chain seeded by point i: a forward half, then, while enough points are
// free, a backward half from the same seed.
void seed_chain(ZoneList& z, const PointGrid& grid, std::size_t i, std::vector<std::size_t>& near) {
    Walk w;
    w.seed = w.at = w.last = i;
    write_point(z, i);
    z.set_free(i, false);
    w.curve = z.curve[i];
    w.has_curve = true;
    w.half_start = g_run.nrec;

    for (;;) {
        Scan sc = search(z, grid, w, false, near);
        if (!w.stepped) {
            if (sc.best != NONE && z.abandoned) sc.counted = 1;
            if (sc.best == NONE || sc.counted > 2) {
                // A crowded or lonely seed: the next free point is tried.
                z.set_free(i, true);
                z.abandoned = true;
                return;
            }
            z.abandoned = false;
        }
        std::size_t j = chosen(sc);
        if (j != NONE) {
            take_step(z, w, j);
            continue;
        }
        if (sc.best == NONE && sc.fallback == NONE) {
            j = chosen(search(z, grid, w, true, near));
            if (j != NONE) {
                write_point(z, j);
                w.last = j;
            }
        }
        end_half(z, w);
        if (w.backward || z.free_count < 4) return;
        start_backward_half(z, w);
    }
}

void chain_zone(const Kept& k, std::int32_t code) {
    ++g_run.nrec;
    ZoneList z = gather_zone(k, code);
    g_run.done += static_cast<std::int32_t>(z.x.size());
    gcompt(g_run.total, g_run.done);
    // Cells a little wider than the window: a point inside the window in
    // float is never two cells away.
    const PointGrid grid(z.x, z.y, static_cast<double>(g_run.t) * 1.001 + 1.0e-6);
    std::vector<std::size_t> near;
    for (std::size_t i = 0; i < z.x.size(); ++i)
        if (z.free[i] != 0) seed_chain(z, grid, i, near);
}

}  // namespace

void set_memory_points(std::size_t n) { g_memory_points = n; }

void link1(float s) {
    Parameters rdata = cmp::read_rdata();
    g_run = Run{};
    const Files f = open_files();
    if (!f.have_envelope) {
        close_files();
        return;
    }
    const float r1 = tool_radius(rdata, 0.005f);
    rec::write_direct(g_run.res, 1, {r1});
    const Limit lim = limit_contour(rdata);

    const Kept kept = keep_inside(f.cont, lim);
    const std::int32_t g = kept.curves / 5;
    g_run.gap = g < 3 ? 2 : g;
    g_run.s = s;
    g_run.t = std::min(1.02f * s, 1.02f);
    g_run.u = std::min(0.1f * g_run.t, 0.1f);

    const auto n = static_cast<std::int32_t>(kept.points.size());
    if (n < 5) cmp::stop_with_message("no point to link");
    print_title_block(cmp::title_line(TITLE_LINE) + " 1");
    g_run.total = n;
    gcompt(g_run.total, 0);
    write_total(n);

    for (std::int32_t code = 1; code <= kept.highest; ++code)
        if (!kept.zones[static_cast<std::size_t>(code)].empty()) chain_zone(kept, code);

    close_files();
    cmp::blank_line();
}

}  // namespace cv1
