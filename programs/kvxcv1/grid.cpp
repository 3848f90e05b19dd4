#include "grid.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace cv1 {

namespace {

// Cells far outside any part are clamped to the last column or row: such
// points only ever come back as candidates that the exact test refuses.
constexpr double CELL_LIMIT = 1.0e15;

bool before(std::int64_t ax, std::int64_t ay, std::size_t ai, std::int64_t bx, std::int64_t by, std::size_t bi) {
    return std::tie(ax, ay, ai) < std::tie(bx, by, bi);
}

}  // namespace

PointGrid::PointGrid(const std::vector<float>& x, const std::vector<float>& y, double cell) : cell_(cell) {
    if (!x.empty()) {
        x0_ = *std::min_element(x.begin(), x.end());
        y0_ = *std::min_element(y.begin(), y.end());
    }
    entries_.reserve(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) entries_.push_back({cell_of(x[i], x0_), cell_of(y[i], y0_), i});
    std::sort(entries_.begin(), entries_.end(),
              [](const Entry& a, const Entry& b) { return before(a.cx, a.cy, a.index, b.cx, b.cy, b.index); });
}

std::int64_t PointGrid::cell_of(float v, double origin) const {
    double c = std::floor((static_cast<double>(v) - origin) / cell_);
    if (!(c < CELL_LIMIT)) c = CELL_LIMIT;
    if (!(c > -CELL_LIMIT)) c = -CELL_LIMIT;
    return static_cast<std::int64_t>(c);
}

void PointGrid::near(float px, float py, std::vector<std::size_t>& out) const {
    out.clear();
    const std::int64_t cx = cell_of(px, x0_), cy = cell_of(py, y0_);
    for (std::int64_t col = cx - 1; col <= cx + 1; ++col) {
        auto first = std::lower_bound(entries_.begin(), entries_.end(), std::make_pair(col, cy - 1),
                                      [](const Entry& e, const std::pair<std::int64_t, std::int64_t>& k) {
                                          return std::tie(e.cx, e.cy) < std::tie(k.first, k.second);
                                      });
        // Within a cell the indices ascend: each cell's run is merged into
        // the runs before it, which keeps a crowded cell linear.
        auto it = first;
        while (it != entries_.end() && it->cx == col && it->cy <= cy + 1) {
            const std::int64_t row = it->cy;
            const std::size_t from = out.size();
            for (; it != entries_.end() && it->cx == col && it->cy == row; ++it) out.push_back(it->index);
            std::inplace_merge(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(from), out.end());
        }
    }
}

}  // namespace cv1
