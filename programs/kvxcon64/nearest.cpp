#include "nearest.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace con64 {

namespace {

// Points per cell aimed at, and the most cells one side may have.
constexpr float POINTS_PER_CELL = 2.0f;
constexpr std::size_t MAX_SIDE = 2048;
// A ring is left unsearched only when its bound passes the best distance
// by more than the rounding of the REAL sums can take back, and by more
// than the rounding of the cell of a point or of the query (a point lying
// within a few units in the last place of a cell boundary may be counted
// in the cell beyond; up to 2048 cells a side that is well below a
// thousandth of a cell).
constexpr float ROUNDING = 1.0e-5f;
constexpr float CELL_ROUNDING = 1.0e-3f;

}  // namespace

bool nearest_scan(const std::vector<Point3>& points, const std::vector<bool>& removed, const Point3& p,
                  std::size_t& position, float& dist) {
    bool found = false;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (removed[i]) continue;
        const float d = manhattan(p, points[i]);
        if (!found || d < dist) {
            found = true;
            position = i;
            dist = d;
        }
    }
    return found;
}

std::size_t NearestPoints::cell_of(float v, float origin, std::size_t n) const {
    const float c = std::floor((v - origin) / cell_);
    if (!(c > 0.0f)) return 0;
    const float top = static_cast<float>(n - 1);
    return c >= top ? n - 1 : static_cast<std::size_t>(c);
}

void NearestPoints::build(std::vector<Point3> points) {
    points_ = std::move(points);
    removed_.assign(points_.size(), false);
    remaining_ = points_.size();
    cells_.clear();
    nx_ = ny_ = 1;
    if (points_.empty()) return;
    float x1 = points_[0].x, x2 = x1, y1 = points_[0].y, y2 = y1;
    for (const Point3& q : points_) {
        x1 = std::min(x1, q.x);
        x2 = std::max(x2, q.x);
        y1 = std::min(y1, q.y);
        y2 = std::max(y2, q.y);
    }
    const float w = std::max(x2 - x1, y2 - y1);
    const float n = static_cast<float>(points_.size());
    cell_ = w > 0.0f ? std::max(w / std::sqrt(n / POINTS_PER_CELL), w / static_cast<float>(MAX_SIDE)) : 1.0f;
    x0_ = x1;
    y0_ = y1;
    nx_ = std::min(MAX_SIDE, static_cast<std::size_t>((x2 - x1) / cell_) + 1);
    ny_ = std::min(MAX_SIDE, static_cast<std::size_t>((y2 - y1) / cell_) + 1);
    cells_.assign(nx_ * ny_, {});
    for (std::size_t i = 0; i < points_.size(); ++i)
        cells_[cell_of(points_[i].y, y0_, ny_) * nx_ + cell_of(points_[i].x, x0_, nx_)].push_back(i);
}

void NearestPoints::remove(std::size_t position) {
    if (removed_[position]) return;
    removed_[position] = true;
    --remaining_;
}

void NearestPoints::scan_cell(std::size_t cx, std::size_t cy, const Point3& p, bool& found, std::size_t& best,
                              float& dist) const {
    for (std::size_t i : cells_[cy * nx_ + cx]) {
        if (removed_[i]) continue;
        const float d = manhattan(p, points_[i]);
        if (!found || d < dist || (d == dist && i < best)) {
            found = true;
            best = i;
            dist = d;
        }
    }
}

bool NearestPoints::nearest(const Point3& p, std::size_t& position, float& dist) const {
    if (remaining_ == 0) return false;
    const std::size_t cx = cell_of(p.x, x0_, nx_), cy = cell_of(p.y, y0_, ny_);
    bool found = false;
    const std::size_t rings = std::max(nx_, ny_);
    for (std::size_t r = 0; r < rings; ++r) {
        // Every point of ring r lies at least r - 1 cells away from the
        // query's cell, and farther still from a query outside the grid.
        if (found && r >= 1 && static_cast<float>(r - 1) * cell_ > dist * (1.0f + ROUNDING) + cell_ * CELL_ROUNDING)
            break;
        const std::size_t xa = cx >= r ? cx - r : 0, xb = std::min(nx_ - 1, cx + r);
        const std::size_t ya = cy >= r ? cy - r : 0, yb = std::min(ny_ - 1, cy + r);
        for (std::size_t y = ya; y <= yb; ++y) {
            const bool edge_row = y + r == cy || y == cy + r;
            for (std::size_t x = xa; x <= xb; ++x) {
                if (!edge_row && x + r != cx && x != cx + r) continue;
                scan_cell(x, y, p, found, position, dist);
            }
        }
    }
    return found;
}

}  // namespace con64
