/*
 * Sorts plane points into uniform cells, with the ids of cell c in ids_ from start_[c] up to
 * start_[c + 1]. build copies the coordinates and marks every id as held. erase only clears the
 * mark, so ids_ still lists erased ids until place lays out the remaining ones again.
 */
#include "grid.hpp"

#include <algorithm>

namespace cv0 {

std::int64_t PointGrid::clamped(double f, std::int64_t n) {
    // The negated test also sends NaN to cell 0, and both bounds are checked before the cast,
    // which is undefined for values out of range.
    if (!(f >= 0.0)) return 0;
    if (f >= static_cast<double>(n - 1)) return n - 1;
    return static_cast<std::int64_t>(f);
}

void PointGrid::build(std::span<const float> x, std::span<const float> y) {
    x_.assign(x.begin(), x.end());
    y_.assign(y.begin(), y.end());
    held_.assign(x_.size(), 1);
    count_ = x_.size();
    place();
}

void PointGrid::erase(std::size_t id) {
    if (held_[id] == 0) return;
    held_[id] = 0;
    --count_;
    // A layout of 100 ids is redone when 49 are left.
    if (placed_ > 64 && count_ * 2 < placed_) place();
}

// Lays the ids held into cells over their box, about one id per cell.
void PointGrid::place() {
    placed_ = count_;
    double xmin = 0.0, xmax = 0.0, ymin = 0.0, ymax = 0.0;
    bool first = true;
    for (std::size_t id = 0; id < x_.size(); ++id) {
        if (held_[id] == 0) continue;
        const double px = x_[id], py = y_[id];
        if (first) {
            xmin = xmax = px;
            ymin = ymax = py;
            first = false;
        }
        xmin = std::min(xmin, px);
        xmax = std::max(xmax, px);
        ymin = std::min(ymin, py);
        ymax = std::max(ymax, py);
    }
    const double n = static_cast<double>(std::max<std::size_t>(count_, 1));
    const double w = xmax - xmin, h = ymax - ymin;
    // The second term serves flat boxes, where w * h is 0: 100 points along a length of 50 get
    // cells of 0.5.
    double cell = std::max(std::sqrt(w * h / n), std::max(w, h) / n);
    if (!(cell > 0.0) || !std::isfinite(cell)) cell = 1.0;
    // At most about four cells per id, whatever the shape of the box.
    std::int64_t nx = 0, ny = 0;
    for (;;) {
        nx = static_cast<std::int64_t>(w / cell) + 1;
        ny = static_cast<std::int64_t>(h / cell) + 1;
        if (static_cast<double>(nx) * static_cast<double>(ny) <= 4.0 * n + 16.0) break;
        cell *= 1.5;
    }
    x0_ = xmin;
    y0_ = ymin;
    cell_ = cell;
    nx_ = nx;
    ny_ = ny;
    const std::size_t cells = static_cast<std::size_t>(nx * ny);
    start_.assign(cells + 1, 0);
    std::vector<std::size_t> cell_of;
    cell_of.reserve(count_);
    for (std::size_t id = 0; id < x_.size(); ++id) {
        if (held_[id] == 0) continue;
        const std::size_t c = static_cast<std::size_t>(row(y_[id]) * nx_ + column(x_[id]));
        cell_of.push_back(c);
        // Counting one slot up lets the running sum yield starts: counts 2, 0, 3 become 0, 2, 2,
        // 5.
        ++start_[c + 1];
    }
    for (std::size_t c = 0; c < cells; ++c) start_[c + 1] += start_[c];
    ids_.assign(count_, 0);
    std::vector<std::size_t> fill(start_.begin(), start_.end() - 1);
    std::size_t k = 0;
    // This pass must visit ids in the same order as the counting pass, because cell_of is read by
    // position.
    for (std::size_t id = 0; id < x_.size(); ++id) {
        if (held_[id] == 0) continue;
        ids_[fill[cell_of[k++]]++] = id;
    }
}

}  // namespace cv0
