#include "filter.hpp"

#include <algorithm>
#include <cmath>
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
constexpr int PLAIN_PASS = 32;

inline std::int64_t cell_of(float v, double per_unit) {
    return static_cast<std::int64_t>(std::floor(static_cast<double>(v) * per_unit));
}

inline bool duplicate_pair(float yi, float zi, float yj, float zj) {
    const float dy = yi - yj;
    const float dz = zi - zj;
    return dy * dy + dz * dz <= DUP_LIMIT;
}

// The point that loses a duplicate pair: the lighter one, the earlier on a tie.
inline int loser(const Points& pt, int i, int j) { return pt.w[j] < pt.w[i] ? j : i; }

struct GridEntry {
    std::int64_t a, b;  // cell coordinates
    int idx;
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
    for (int i = pass.first; i < pass.end; ++i)
        for (int j = i + 1; j < pass.end; ++j)
            if (duplicate_pair(pt.y[i], pt.z[i], pt.y[j], pt.z[j])) pt.y[loser(pt, i, j)] = DROPPED;
}

// Scratch of the duplicate grid, kept between passes so that a pass costs no
// fresh allocation once the largest pass has been seen.
struct DupScratch {
    std::vector<GridEntry> grid;   // points not at DROPPED, by (y, z) cell, then index
    std::vector<int> grid_pos;     // position in grid of each point of the pass, -1 if none
    // Positions of grid points since set to DROPPED are skipped: skip[p] leads
    // to the first position from p on that still holds its point.
    std::vector<int> skip;
    std::unordered_map<std::int64_t, std::vector<int>> dropped;  // points at DROPPED, by z cell
    std::vector<int> dropped_candidates;

    int alive_from(int p) {
        while (skip[static_cast<std::size_t>(p)] != p) {
            const int up = skip[static_cast<std::size_t>(skip[static_cast<std::size_t>(p)])];
            skip[static_cast<std::size_t>(p)] = up;
            p = up;
        }
        return p;
    }
};

// One grid cell walked in index order from a given index on.
struct CellCursor {
    int pos, end;
};

} // namespace

void mark_duplicates(Points& pt, Pass pass) {
    if (pass.size() < 2) return;
    if (pass.size() <= PLAIN_PASS) {
        mark_duplicates_plain(pt, pass);
        return;
    }
    static DupScratch s;
    s.grid.clear();
    s.grid_pos.assign(static_cast<std::size_t>(pass.size()), -1);
    for (auto& kv : s.dropped) kv.second.clear();
    const std::int64_t drop_row = cell_of(DROPPED, DUP_CELLS_PER_UNIT);
    for (int k = pass.first; k < pass.end; ++k) {
        const std::int64_t cz = cell_of(pt.z[k], DUP_CELLS_PER_UNIT);
        if (pt.y[k] == DROPPED)
            s.dropped[cz].push_back(k);
        else
            s.grid.push_back({cell_of(pt.y[k], DUP_CELLS_PER_UNIT), cz, k});
    }
    sort_grid(s.grid);
    const int ngrid = static_cast<int>(s.grid.size());
    s.skip.resize(static_cast<std::size_t>(ngrid) + 1);
    for (int p = 0; p <= ngrid; ++p) {
        s.skip[static_cast<std::size_t>(p)] = p;
        if (p < ngrid) s.grid_pos[static_cast<std::size_t>(s.grid[static_cast<std::size_t>(p)].idx - pass.first)] = p;
    }

    CellCursor cursors[9];
    int ncursors = 0;
    std::size_t next_dropped = 0;
    // The later points (index above `after`) that can pair with point i at
    // its present place, walked lazily in index order. Pairs of two points
    // already at DROPPED change nothing and are left out, which keeps piles
    // of marked points from being compared with each other.
    auto start = [&](int i, int after) {
        ncursors = 0;
        const float yi = pt.y[i];
        const std::int64_t cy = cell_of(yi, DUP_CELLS_PER_UNIT);
        const std::int64_t cz = cell_of(pt.z[i], DUP_CELLS_PER_UNIT);
        for (std::int64_t a = cy - 1; a <= cy + 1; ++a)
            for (std::int64_t b = cz - 1; b <= cz + 1; ++b) {
                auto r = cell_range(s.grid, a, b);
                if (r.first == r.second) continue;
                const GridEntry* from = std::upper_bound(r.first, r.second, after,
                                                         [](int v, const GridEntry& e) { return v < e.idx; });
                cursors[ncursors++] = {static_cast<int>(from - s.grid.data()), static_cast<int>(r.second - s.grid.data())};
            }
        s.dropped_candidates.clear();
        next_dropped = 0;
        if (yi != DROPPED && std::llabs(cy - drop_row) <= 1) {
            for (std::int64_t b = cz - 1; b <= cz + 1; ++b) {
                auto it = s.dropped.find(b);
                if (it == s.dropped.end()) continue;
                for (int k : it->second)
                    if (k > after) s.dropped_candidates.push_back(k);
            }
            std::sort(s.dropped_candidates.begin(), s.dropped_candidates.end());
        }
    };
    // The next candidate in index order, or -1.
    auto next = [&]() {
        int best = -1, from = -1;
        for (int c = 0; c < ncursors; ++c) {
            CellCursor& cur = cursors[c];
            if (cur.pos < cur.end) cur.pos = s.alive_from(cur.pos);
            if (cur.pos >= cur.end) continue;
            const int idx = s.grid[static_cast<std::size_t>(cur.pos)].idx;
            if (best < 0 || idx < best) {
                best = idx;
                from = c;
            }
        }
        if (next_dropped < s.dropped_candidates.size() && (best < 0 || s.dropped_candidates[next_dropped] < best))
            return s.dropped_candidates[next_dropped++];
        if (from >= 0) ++cursors[from].pos;
        return best;
    };

    for (int i = pass.first; i < pass.end; ++i) {
        start(i, i);
        for (int j = next(); j >= 0; j = next()) {
            if (!duplicate_pair(pt.y[i], pt.z[i], pt.y[j], pt.z[j])) continue;
            const int k = loser(pt, i, j);
            if (pt.y[k] == DROPPED) continue;
            pt.y[k] = DROPPED;
            if (k == i) {
                // Point i has moved: the rest of its pairs are looked for at its new place.
                start(i, j);
                continue;
            }
            const int gp = s.grid_pos[static_cast<std::size_t>(k - pass.first)];
            if (gp >= 0) {
                s.skip[static_cast<std::size_t>(gp)] = gp + 1;
                s.grid_pos[static_cast<std::size_t>(k - pass.first)] = -1;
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
    int rank = 0;
    for (Pass p : {next, previous})
        for (int k = p.first; k < p.end; ++k) {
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
    const int n = static_cast<int>(by_yz_.size());
    for (int k = 0; k < n; ++k)
        if (k == 0 || by_yz_[static_cast<std::size_t>(k)].y != by_yz_[static_cast<std::size_t>(k - 1)].y) {
            run_start_.push_back(k);
            run_y_.push_back(by_yz_[static_cast<std::size_t>(k)].y);
        }
    run_start_.push_back(n);
    int levels = 1;
    while ((1 << levels) <= n) ++levels;
    if (least_rank_.size() < static_cast<std::size_t>(levels)) least_rank_.resize(static_cast<std::size_t>(levels));
    least_rank_[0].resize(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) least_rank_[0][static_cast<std::size_t>(k)] = k;
    for (int l = 1; l < levels; ++l) {
        const std::vector<int>& below = least_rank_[static_cast<std::size_t>(l - 1)];
        std::vector<int>& level = least_rank_[static_cast<std::size_t>(l)];
        const int width = 1 << l, half = width / 2;
        level.resize(static_cast<std::size_t>(n - width + 1));
        for (int k = 0; k + width <= n; ++k) {
            const int u = below[static_cast<std::size_t>(k)], v = below[static_cast<std::size_t>(k + half)];
            level[static_cast<std::size_t>(k)] =
                by_yz_[static_cast<std::size_t>(u)].rank < by_yz_[static_cast<std::size_t>(v)].rank ? u : v;
        }
    }
}

int Neighbours::least_rank_between(int a, int b) const {
    int l = 0;
    while ((2 << l) <= b - a + 1) ++l;
    const std::vector<int>& level = least_rank_[static_cast<std::size_t>(l)];
    const int u = level[static_cast<std::size_t>(a)], v = level[static_cast<std::size_t>(b - (1 << l) + 1)];
    return by_yz_[static_cast<std::size_t>(u)].rank < by_yz_[static_cast<std::size_t>(v)].rank ? u : v;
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

} // namespace

void Neighbours::smallest_each(float py, float pz, float start, float& dymin, float& dzmin) const {
    dymin = smallest_gap(ys_, py, start);
    dzmin = smallest_gap(zs_, pz, start);
}

// Within a run of equal y, sorted by z, dy*dy + dz*dz only grows from pz
// outwards on each side; the entries that tie with the side's nearest form a
// range next to pz, and the first of them in scan order is the candidate.
void Neighbours::nearest_in_run(int run, float dy2, float pz, float& best, int& best_entry,
                                bool& found) const {
    const int b = run_start_[static_cast<std::size_t>(run)];
    const int e = run_start_[static_cast<std::size_t>(run) + 1];
    auto d2 = [&](int k) {
        const float dz = pz - by_yz_[static_cast<std::size_t>(k)].z;
        return dy2 + dz * dz;
    };
    auto offer = [&](int k, float d) {
        const int rank = by_yz_[static_cast<std::size_t>(k)].rank;
        if (d < best || (found && d == best && rank < by_yz_[static_cast<std::size_t>(best_entry)].rank)) {
            best = d;
            best_entry = k;
            found = true;
        }
    };
    const Entry* first = by_yz_.data() + b;
    const int m = static_cast<int>(
        std::lower_bound(first, by_yz_.data() + e, pz, [](const Entry& x, float v) { return x.z < v; }) - by_yz_.data());
    if (m < e) {
        const float d = d2(m);
        if (d <= best) {
            int lo = m, hi = e - 1;  // last index with the same distance
            while (lo < hi) {
                const int mid = lo + (hi - lo + 1) / 2;
                if (d2(mid) == d) lo = mid; else hi = mid - 1;
            }
            offer(least_rank_between(m, lo), d);
        }
    }
    if (m > b) {
        const float d = d2(m - 1);
        if (d <= best) {
            int lo = b, hi = m - 1;  // first index with the same distance
            while (lo < hi) {
                const int mid = lo + (hi - lo) / 2;
                if (d2(mid) == d) hi = mid; else lo = mid + 1;
            }
            offer(least_rank_between(lo, m - 1), d);
        }
    }
}

void Neighbours::nearest(float py, float pz, float start, float& dymin, float& dzmin) const {
    float best = start;
    int best_entry = -1;
    bool found = false;
    // Outward from py over the runs of equal y; dy*dy only grows on each side
    // and bounds the sum from below, so a side ends once it alone is above
    // the best (not at equality: an equal sum earlier in scan order still wins).
    const int nruns = static_cast<int>(run_y_.size());
    const int pos = static_cast<int>(std::lower_bound(run_y_.begin(), run_y_.end(), py) - run_y_.begin());
    for (int r = pos; r < nruns; ++r) {
        const float dy = py - run_y_[static_cast<std::size_t>(r)];
        const float dy2 = dy * dy;
        if (dy2 > best) break;
        nearest_in_run(r, dy2, pz, best, best_entry, found);
    }
    for (int r = pos - 1; r >= 0; --r) {
        const float dy = py - run_y_[static_cast<std::size_t>(r)];
        const float dy2 = dy * dy;
        if (dy2 > best) break;
        nearest_in_run(r, dy2, pz, best, best_entry, found);
    }
    if (!found) {
        dymin = dzmin = start;
        return;
    }
    const Entry& n = by_yz_[static_cast<std::size_t>(best_entry)];
    dymin = std::fabs(py - n.y);
    dzmin = std::fabs(pz - n.z);
}

void mark_isolated(Points& pt, float limit, float cell) {
    const int n = pt.size();
    if (n == 0) return;
    const double per_unit = 1.0 / static_cast<double>(cell);
    std::vector<GridEntry> grid;
    grid.reserve(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) grid.push_back({cell_of(pt.x[k], per_unit), cell_of(pt.y[k], per_unit), k});
    sort_grid(grid);
    std::vector<char> drop(static_cast<std::size_t>(n), 0);
    for (int i = 0; i < n; ++i) {
        const std::int64_t cx = cell_of(pt.x[i], per_unit);
        const std::int64_t cy = cell_of(pt.y[i], per_unit);
        bool has_near = false;
        for (std::int64_t a = cx - 1; a <= cx + 1 && !has_near; ++a)
            for (std::int64_t b = cy - 1; b <= cy + 1 && !has_near; ++b) {
                auto r = cell_range(grid, a, b);
                for (const GridEntry* e = r.first; e != r.second; ++e) {
                    const int j = e->idx;
                    if (j == i) continue;
                    const float dy = pt.y[i] - pt.y[j];
                    const float dx = pt.x[i] - pt.x[j];
                    if (dy * dy + dx * dx <= limit) {
                        has_near = true;
                        break;
                    }
                }
            }
        drop[static_cast<std::size_t>(i)] = has_near ? 0 : 1;
    }
    // z plays no part in the distances, so the marks can wait until all are known.
    for (int i = 0; i < n; ++i)
        if (drop[static_cast<std::size_t>(i)]) pt.z[i] = 999999.0f;
}

} // namespace con62
