#include "window.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace con63 {

namespace {

constexpr float BOX_HALF = 20.0f;
constexpr float INNER_HALF = 15.0f;

// Cell numbers stay within +- 2^30 (two of them make one key) and the
// double arithmetic of the bounds stays far finer than a cell.
constexpr double CELL_RANGE = 1073741824.0;  // 2^30
constexpr double SMALLEST_CELL = 1.0e-3;

std::uint64_t key_of(std::int64_t cx, std::int64_t cy) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(cx)) << 32) |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(cy));
}

}  // namespace

std::int64_t PointGrid::cell_of(double v) const { return static_cast<std::int64_t>(std::floor(v / cell_)); }

void PointGrid::build(const std::vector<float>& x, const std::vector<float>& y, float cell) {
    double largest = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i)
        largest = std::max({largest, std::fabs(static_cast<double>(x[i])), std::fabs(static_cast<double>(y[i]))});
    cell_ = std::max({static_cast<double>(cell), SMALLEST_CELL, 4.0 * largest / CELL_RANGE});

    std::vector<std::pair<std::uint64_t, std::size_t>> keyed(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) keyed[i] = {key_of(cell_of(x[i]), cell_of(y[i])), i};
    std::sort(keyed.begin(), keyed.end());
    order_.resize(keyed.size());
    cells_.clear();
    cells_.reserve(keyed.size() / 4 + 1);
    for (std::size_t k = 0; k < keyed.size();) {
        const std::uint64_t key = keyed[k].first;
        const std::size_t first = k;
        for (; k < keyed.size() && keyed[k].first == key; ++k) order_[k] = keyed[k].second;
        cells_.emplace(key, Span{first, k});
    }
}

void PointGrid::gather(float x, float y, float reach, std::vector<std::size_t>& out) const {
    if (cells_.empty() || !(reach >= 0.0f)) return;
    // A point passes |x - xj| <= reach as REALs only when the exact
    // difference is within reach plus one unit in its last place; the margin
    // below also covers the rounding of these bounds.
    const double r = static_cast<double>(reach) * (1.0 + 1.0e-6);
    const double mx = std::fabs(static_cast<double>(x)) * 1.0e-12, my = std::fabs(static_cast<double>(y)) * 1.0e-12;
    const std::int64_t x0 = cell_of(x - r - mx), x1 = cell_of(x + r + mx);
    const std::int64_t y0 = cell_of(y - r - my), y1 = cell_of(y + r + my);
    for (std::int64_t cx = x0; cx <= x1; ++cx)
        for (std::int64_t cy = y0; cy <= y1; ++cy) {
            const auto it = cells_.find(key_of(cx, cy));
            if (it == cells_.end()) continue;
            out.insert(out.end(), order_.begin() + static_cast<std::ptrdiff_t>(it->second.first),
                       order_.begin() + static_cast<std::ptrdiff_t>(it->second.end));
        }
}

const Box& BoxCache::boite(float x, float y) {
    if (!computed_ || !inner_.contains(x, y)) {
        box_ = {x - BOX_HALF, x + BOX_HALF, y - BOX_HALF, y + BOX_HALF};
        inner_ = {x - INNER_HALF, x + INNER_HALF, y - INNER_HALF, y + INNER_HALF};
        computed_ = true;
    }
    return box_;
}

}  // namespace con63
