#include "filter.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <unordered_map>

namespace con62 {

namespace {

constexpr float DUP_LIMIT = 0.01f;
// Cells of 0.25 for the duplicate test: two points whose cells are not next
// to each other differ by more than 0.25 in y or z, so their squared
// distance (as floats) is above 0.0625 > 0.01 and they can never pair.
constexpr double DUP_CELLS_PER_UNIT = 4.0;
// Below this size a pass is compared pair by pair: the grid would cost more.
constexpr std::size_t PLAIN_PASS = 32;
// No position, in the scratch of the duplicate grid.
constexpr std::size_t NONE = static_cast<std::size_t>(-1);
// The smallest distances of the neighbour test start above any real one.
constexpr float PLAIN_START = 99999.0f;
constexpr float NEAREST_START = 9999999.0f;

inline std::int64_t cell_of(float v, double per_unit) {
    return static_cast<std::int64_t>(std::floor(static_cast<double>(v) * per_unit));
}

inline bool duplicate_pair(float yi, float zi, float yj, float zj) {
    const float dy = yi - yj;
    const float dz = zi - zj;
    return dy * dy + dz * dz <= DUP_LIMIT;
}

// The point that loses a duplicate pair: the lighter one, the earlier on a tie.
inline std::size_t loser(const Points& pt, std::size_t i, std::size_t j) { return pt.w[j] < pt.w[i] ? j : i; }

struct GridEntry {
    std::int64_t a, b;  // cell coordinates
    std::size_t idx;
};

inline bool cell_less(const GridEntry& e, const GridEntry& f) { return e.a != f.a ? e.a < f.a : e.b < f.b; }

// The entries of cell (a, b) in a grid sorted by cell then index.
inline std::pair<const GridEntry*, const GridEntry*> cell_range(const std::vector<GridEntry>& grid, std::int64_t a,
                                                                std::int64_t b) {
    const GridEntry key{a, b, 0};
    auto r = std::equal_range(grid.begin(), grid.end(), key, cell_less);
    return {grid.data() + (r.first - grid.begin()), grid.data() + (r.second - grid.begin())};
}

void sort_grid(std::vector<GridEntry>& grid) {
    std::sort(grid.begin(), grid.end(), [](const GridEntry& e, const GridEntry& f) {
        if (e.a != f.a) return e.a < f.a;
        if (e.b != f.b) return e.b < f.b;
        return e.idx < f.idx;
    });
}

void mark_duplicates_plain(Points& pt, Pass pass) {
    for (std::size_t i = pass.first; i < pass.end; ++i)
        for (std::size_t j = i + 1; j < pass.end; ++j)
            if (duplicate_pair(pt.y[i], pt.z[i], pt.y[j], pt.z[j])) pt.y[loser(pt, i, j)] = DROPPED;
}

// Scratch of the duplicate grid, kept between passes so that a pass costs no
// fresh allocation once the largest pass has been seen.
struct DupScratch {
    std::vector<GridEntry> grid;        // points not at DROPPED, by (y, z) cell, then index
    std::vector<std::size_t> grid_pos;  // position in grid of each point of the pass, NONE if none
    // Positions of grid points since set to DROPPED are skipped: skip[p] leads
    // to the first position from p on that still holds its point.
    std::vector<std::size_t> skip;
    std::unordered_map<std::int64_t, std::vector<std::size_t>> dropped;  // points at DROPPED, by z cell
    std::vector<std::size_t> dropped_candidates;

    std::size_t alive_from(std::size_t p) {
        while (skip[p] != p) {
            const std::size_t up = skip[skip[p]];
            skip[p] = up;
            p = up;
        }
        return p;
    }
};

DupScratch g_dup;

// One grid cell walked in index order from a given index on.
struct CellCursor {
    std::size_t pos, end;
};

}  // namespace

void mark_duplicates(Points& pt, Pass pass) {
    if (pass.size() < 2) return;
    if (pass.size() <= PLAIN_PASS) {
        mark_duplicates_plain(pt, pass);
        return;
    }
    DupScratch& s = g_dup;
    s.grid.clear();
    s.grid_pos.assign(pass.size(), NONE);
    for (auto& kv : s.dropped) kv.second.clear();
    const std::int64_t drop_row = cell_of(DROPPED, DUP_CELLS_PER_UNIT);
    for (std::size_t k = pass.first; k < pass.end; ++k) {
        const std::int64_t cz = cell_of(pt.z[k], DUP_CELLS_PER_UNIT);
        if (pt.y[k] == DROPPED)
            s.dropped[cz].push_back(k);
        else
            s.grid.push_back({cell_of(pt.y[k], DUP_CELLS_PER_UNIT), cz, k});
    }
    sort_grid(s.grid);
    const std::size_t ngrid = s.grid.size();
    s.skip.resize(ngrid + 1);
    for (std::size_t p = 0; p <= ngrid; ++p) {
        s.skip[p] = p;
        if (p < ngrid) s.grid_pos[s.grid[p].idx - pass.first] = p;
    }

    CellCursor cursors[9];
    std::size_t ncursors = 0;
    std::size_t next_dropped = 0;
    // The later points (index above `after`) that can pair with point i at
    // its present place, walked lazily in index order. Pairs of two points
    // already at DROPPED change nothing and are left out, which keeps piles
    // of marked points from being compared with each other.
    auto start = [&](std::size_t i, std::size_t after) {
        ncursors = 0;
        const float yi = pt.y[i];
        const std::int64_t cy = cell_of(yi, DUP_CELLS_PER_UNIT);
        const std::int64_t cz = cell_of(pt.z[i], DUP_CELLS_PER_UNIT);
        for (std::int64_t a = cy - 1; a <= cy + 1; ++a)
            for (std::int64_t b = cz - 1; b <= cz + 1; ++b) {
                auto r = cell_range(s.grid, a, b);
                if (r.first == r.second) continue;
                const GridEntry* from = std::upper_bound(r.first, r.second, after,
                                                         [](std::size_t v, const GridEntry& e) { return v < e.idx; });
                cursors[ncursors++] = {static_cast<std::size_t>(from - s.grid.data()),
                                       static_cast<std::size_t>(r.second - s.grid.data())};
            }
        s.dropped_candidates.clear();
        next_dropped = 0;
        if (yi != DROPPED && std::llabs(cy - drop_row) <= 1) {
            for (std::int64_t b = cz - 1; b <= cz + 1; ++b) {
                auto it = s.dropped.find(b);
                if (it == s.dropped.end()) continue;
                for (std::size_t k : it->second)
                    if (k > after) s.dropped_candidates.push_back(k);
            }
            std::sort(s.dropped_candidates.begin(), s.dropped_candidates.end());
        }
    };
    // The next candidate in index order, or NONE.
    auto next = [&]() {
        std::size_t best = NONE, from = NONE;
        for (std::size_t c = 0; c < ncursors; ++c) {
            CellCursor& cur = cursors[c];
            if (cur.pos < cur.end) cur.pos = s.alive_from(cur.pos);
            if (cur.pos >= cur.end) continue;
            const std::size_t idx = s.grid[cur.pos].idx;
            if (best == NONE || idx < best) {
                best = idx;
                from = c;
            }
        }
        if (next_dropped < s.dropped_candidates.size() && (best == NONE || s.dropped_candidates[next_dropped] < best))
            return s.dropped_candidates[next_dropped++];
        if (from != NONE) ++cursors[from].pos;
        return best;
    };

    for (std::size_t i = pass.first; i < pass.end; ++i) {
        start(i, i);
        for (std::size_t j = next(); j != NONE; j = next()) {
            if (!duplicate_pair(pt.y[i], pt.z[i], pt.y[j], pt.z[j])) continue;
            const std::size_t k = loser(pt, i, j);
            if (pt.y[k] == DROPPED) continue;
            pt.y[k] = DROPPED;
            if (k == i) {
                // Point i has moved: the rest of its pairs are looked for at its new place.
                start(i, j);
                continue;
            }
            const std::size_t gp = s.grid_pos[k - pass.first];
            if (gp != NONE) {
                s.skip[gp] = gp + 1;
                s.grid_pos[k - pass.first] = NONE;
            }
            s.dropped[cell_of(pt.z[k], DUP_CELLS_PER_UNIT)].push_back(k);
        }
    }
}

void Neighbours::prepare(const Points& pt, Pass next, Pass previous) {
    count_ = next.size() + previous.size();
    ys_.clear();
    zs_.clear();
    by_yz_.clear();
    run_y_.clear();
    run_start_.clear();
    if (count_ == 0) return;
    xmin_ = xmax_ = pt.x[next.size() > 0 ? next.first : previous.first];
    std::size_t rank = 0;
    for (Pass p : {next, previous})
        for (std::size_t k = p.first; k < p.end; ++k) {
            xmin_ = std::min(xmin_, pt.x[k]);
            xmax_ = std::max(xmax_, pt.x[k]);
            ys_.push_back(pt.y[k]);
            zs_.push_back(pt.z[k]);
            by_yz_.push_back({pt.y[k], pt.z[k], rank++});
        }
    std::sort(ys_.begin(), ys_.end());
    std::sort(zs_.begin(), zs_.end());
    std::sort(by_yz_.begin(), by_yz_.end(), [](const Entry& e, const Entry& f) {
        if (e.y != f.y) return e.y < f.y;
        if (e.z != f.z) return e.z < f.z;
        return e.rank < f.rank;
    });
    // Equal (y, z) give equal distances: only the first in scan order counts.
    by_yz_.erase(std::unique(by_yz_.begin(), by_yz_.end(),
                             [](const Entry& e, const Entry& f) { return e.y == f.y && e.z == f.z; }),
                 by_yz_.end());
    const std::size_t n = by_yz_.size();
    for (std::size_t k = 0; k < n; ++k)
        if (k == 0 || by_yz_[k].y != by_yz_[k - 1].y) {
            run_start_.push_back(k);
            run_y_.push_back(by_yz_[k].y);
        }
    run_start_.push_back(n);
    std::size_t levels = 1;
    while ((std::size_t{1} << levels) <= n) ++levels;
    if (least_rank_.size() < levels) least_rank_.resize(levels);
    least_rank_[0].resize(n);
    for (std::size_t k = 0; k < n; ++k) least_rank_[0][k] = k;
    for (std::size_t l = 1; l < levels; ++l) {
        const std::vector<std::size_t>& below = least_rank_[l - 1];
        std::vector<std::size_t>& level = least_rank_[l];
        const std::size_t width = std::size_t{1} << l, half = width / 2;
        level.resize(n - width + 1);
        for (std::size_t k = 0; k + width <= n; ++k) {
            const std::size_t u = below[k], v = below[k + half];
            level[k] = by_yz_[u].rank < by_yz_[v].rank ? u : v;
        }
    }
}

std::size_t Neighbours::least_rank_between(std::size_t a, std::size_t b) const {
    std::size_t l = 0;
    while ((std::size_t{2} << l) <= b - a + 1) ++l;
    const std::vector<std::size_t>& level = least_rank_[l];
    const std::size_t u = level[a], v = level[b - (std::size_t{1} << l) + 1];
    return by_yz_[u].rank < by_yz_[v].rank ? u : v;
}

bool Neighbours::far_in_x(float px, float limit) const {
    // px - x is monotonic in x, so the largest |px - x| is at one end.
    if (count_ == 0) return false;
    return std::fabs(px - xmin_) > limit || std::fabs(px - xmax_) > limit;
}

namespace {

// Smallest |v - s| over a sorted list: at the first value not below v or the
// one before it (v - s is monotonic in s).
float smallest_gap(const std::vector<float>& sorted, float v, float start) {
    float best = start;
    auto it = std::lower_bound(sorted.begin(), sorted.end(), v);
    if (it != sorted.end()) best = std::min(best, std::fabs(v - *it));
    if (it != sorted.begin()) best = std::min(best, std::fabs(v - *(it - 1)));
    return best;
}

}  // namespace

void Neighbours::smallest_each(float py, float pz, float start, float& dymin, float& dzmin) const {
    dymin = smallest_gap(ys_, py, start);
    dzmin = smallest_gap(zs_, pz, start);
}

// Within a run of equal y, sorted by z, dy*dy + dz*dz only grows from pz
// outwards on each side; the entries that tie with the side's nearest form a
// range next to pz, and the first of them in scan order is the candidate.
void Neighbours::nearest_in_run(std::size_t run, float dy2, float pz, float& best, std::size_t& best_entry,
                                bool& found) const {
    const std::size_t b = run_start_[run];
    const std::size_t e = run_start_[run + 1];
    auto d2 = [&](std::size_t k) {
        const float dz = pz - by_yz_[k].z;
        return dy2 + dz * dz;
    };
    auto offer = [&](std::size_t k, float d) {
        const std::size_t rank = by_yz_[k].rank;
        if (d < best || (found && d == best && rank < by_yz_[best_entry].rank)) {
            best = d;
            best_entry = k;
            found = true;
        }
    };
    const Entry* first = by_yz_.data() + b;
    const std::size_t m = static_cast<std::size_t>(
        std::lower_bound(first, by_yz_.data() + e, pz, [](const Entry& x, float v) { return x.z < v; }) -
        by_yz_.data());
    if (m < e) {
        const float d = d2(m);
        if (d <= best) {
            std::size_t lo = m, hi = e - 1;  // last index with the same distance
            while (lo < hi) {
                const std::size_t mid = lo + (hi - lo + 1) / 2;
                if (d2(mid) == d)
                    lo = mid;
                else
                    hi = mid - 1;
            }
            offer(least_rank_between(m, lo), d);
        }
    }
    if (m > b) {
        const float d = d2(m - 1);
        if (d <= best) {
            std::size_t lo = b, hi = m - 1;  // first index with the same distance
            while (lo < hi) {
                const std::size_t mid = lo + (hi - lo) / 2;
                if (d2(mid) == d)
                    hi = mid;
                else
                    lo = mid + 1;
            }
            offer(least_rank_between(lo, m - 1), d);
        }
    }
}

void Neighbours::nearest(float py, float pz, float start, float& dymin, float& dzmin) const {
    float best = start;
    std::size_t best_entry = 0;
    bool found = false;
    // Outward from py over the runs of equal y; dy*dy only grows on each side
    // and bounds the sum from below, so a side ends once it alone is above
    // the best (not at equality: an equal sum earlier in scan order still wins).
    const std::size_t nruns = run_y_.size();
    const std::size_t pos =
        static_cast<std::size_t>(std::lower_bound(run_y_.begin(), run_y_.end(), py) - run_y_.begin());
    for (std::size_t r = pos; r < nruns; ++r) {
        const float dy = py - run_y_[r];
        const float dy2 = dy * dy;
        if (dy2 > best) break;
        nearest_in_run(r, dy2, pz, best, best_entry, found);
    }
    for (std::size_t r = pos; r-- > 0;) {
        const float dy = py - run_y_[r];
        const float dy2 = dy * dy;
        if (dy2 > best) break;
        nearest_in_run(r, dy2, pz, best, best_entry, found);
    }
    if (!found) {
        dymin = dzmin = start;
        return;
    }
    const Entry& n = by_yz_[best_entry];
    dymin = std::fabs(py - n.y);
    dzmin = std::fabs(pz - n.z);
}

void mark_isolated(Points& pt, float limit, float cell) {
    const std::size_t n = pt.size();
    if (n == 0) return;
    const double per_unit = 1.0 / static_cast<double>(cell);
    std::vector<GridEntry> grid;
    grid.reserve(n);
    for (std::size_t k = 0; k < n; ++k) grid.push_back({cell_of(pt.x[k], per_unit), cell_of(pt.y[k], per_unit), k});
    sort_grid(grid);
    std::vector<char> drop(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t cx = cell_of(pt.x[i], per_unit);
        const std::int64_t cy = cell_of(pt.y[i], per_unit);
        bool has_near = false;
        for (std::int64_t a = cx - 1; a <= cx + 1 && !has_near; ++a)
            for (std::int64_t b = cy - 1; b <= cy + 1 && !has_near; ++b) {
                auto r = cell_range(grid, a, b);
                for (const GridEntry* e = r.first; e != r.second; ++e) {
                    const std::size_t j = e->idx;
                    if (j == i) continue;
                    const float dy = pt.y[i] - pt.y[j];
                    const float dx = pt.x[i] - pt.x[j];
                    if (dy * dy + dx * dx <= limit) {
                        has_near = true;
                        break;
                    }
                }
            }
        drop[i] = has_near ? 0 : 1;
    }
    // z plays no part in the distances, so the marks can wait until all are known.
    for (std::size_t i = 0; i < n; ++i)
        if (drop[i]) pt.z[i] = ISOLATED;
}

Limits limits_for(float s, Variant variant) {
    Limits lim;
    lim.s1 = 1.01f * s;
    lim.y_weak = 1.01f * lim.s1;
    lim.y_drop = 1.5f * lim.s1;
    lim.z_weak = 2.0f * lim.s1;
    lim.z_drop = 5.0f * lim.s1;
    if (variant == Variant::Nearest) {
        const float half = s / 2.0f;
        lim.isolation = half * half;
    }
    return lim;
}

void apply_rules(Points& pt, std::size_t i, const Neighbours& nb, const Limits& lim, Variant variant) {
    float dymin = 0.0f, dzmin = 0.0f;
    if (variant == Variant::Plain) {
        nb.smallest_each(pt.y[i], pt.z[i], PLAIN_START, dymin, dzmin);
        if (dymin > lim.y_drop) pt.y[i] = DROPPED;
        if (dymin > lim.y_weak) pt.w[i] = WEAK;
        if (dzmin > lim.z_drop) pt.y[i] = DROPPED;
    } else {
        nb.nearest(pt.y[i], pt.z[i], NEAREST_START, dymin, dzmin);
        if (dymin > lim.y_drop) pt.y[i] = DROPPED;
        if (dymin > lim.y_weak) pt.w[i] = WEAK;
        if (dzmin > lim.z_weak) pt.w[i] = WEAK;
        if (dzmin > lim.z_drop) pt.y[i] = DROPPED;
    }
}

namespace {
// Kept from pass to pass, so that its tables grow once to the largest pair
// of neighbouring passes.
Neighbours g_neighbours;
}  // namespace

void filter_passes(Points& pt, const std::vector<Pass>& passes, const Limits& lim, Variant variant,
                   const PointSink& write) {
    for (const Pass& p : passes) mark_duplicates(pt, p);
    for (std::size_t p = 1; p + 1 < passes.size(); ++p) {
        const Pass pass = passes[p];
        g_neighbours.prepare(pt, passes[p + 1], passes[p - 1]);
        for (std::size_t i = pass.first; i < pass.end; ++i) {
            if (g_neighbours.far_in_x(pt.x[i], lim.s1)) break;
            apply_rules(pt, i, g_neighbours, lim, variant);
            write(i);
        }
    }
}

}  // namespace con62
