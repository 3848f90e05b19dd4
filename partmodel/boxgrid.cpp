/*
 * Bins item boxes into a uniform grid so that a search looks only at the cells its query box
 * covers. build measures the extent of the finite boxes, picks the cell size, then lays the item
 * numbers of all cells end to end in one list indexed by start_. query walks the covered cells,
 * drops repeats by stamping items, adds the ungridded ones and sorts. Since query writes the
 * stamps, searches on one grid must not overlap.
 */
#include "partmodel/boxgrid.hpp"

#include <algorithm>
#include <cmath>

namespace pm {

bool finite(const DBox& b) {
    return std::isfinite(b.xmin) && std::isfinite(b.xmax) && std::isfinite(b.ymin) && std::isfinite(b.ymax);
}

void BoxGrid::build(const std::vector<DBox>& boxes, Axes axes) {
    const std::size_t n = boxes.size();
    always_.clear();
    stamp_.assign(n, 0);
    mark_ = 0;
    has_extent_ = false;
    for (const DBox& b : boxes) {
        if (!finite(b)) continue;
        if (!has_extent_) {
            extent_ = b;
            has_extent_ = true;
        } else {
            extent_.xmin = std::min(extent_.xmin, b.xmin);
            extent_.xmax = std::max(extent_.xmax, b.xmax);
            extent_.ymin = std::min(extent_.ymin, b.ymin);
            extent_.ymax = std::max(extent_.ymax, b.ymax);
        }
    }
    gx_ = gy_ = 1;
    x0_ = y0_ = 0.0;
    cw_ = ch_ = 1.0;
    if (has_extent_) {
        const double w = extent_.xmax - extent_.xmin, h = extent_.ymax - extent_.ymin;
        const double count = static_cast<double>(std::max<std::size_t>(n, 1));
        if (axes == Axes::X) {
            gx_ = cells_along(count);
        } else if (axes == Axes::Y) {
            gy_ = cells_along(count);
        } else if (w > 0.0 && h > 0.0) {
            // Square cells, about one item per cell.
            const double side = std::sqrt(w * h / count);
            // An extent of 8 by 2 with 4 items gives a side of 2, hence 4 by 1 cells.
            gx_ = cells_along(w / side);
            gy_ = cells_along(h / side);
        } else {
            gx_ = w > 0.0 ? cells_along(count) : 1;
            gy_ = h > 0.0 ? cells_along(count) : 1;
        }
        x0_ = extent_.xmin;
        y0_ = extent_.ymin;
        // A flat extent gets a cell size of 1.0, which keeps cell() from dividing by zero.
        cw_ = w > 0.0 ? w / static_cast<double>(gx_) : 1.0;
        ch_ = h > 0.0 ? h / static_cast<double>(gy_) : 1.0;
    }

    const std::size_t ncell = gx_ * gy_;
    start_.assign(ncell + 1, 0);
    std::vector<bool> gridded(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        if (!finite(boxes[i]) || cell_count(boxes[i]) > MAX_CELLS_PER_ITEM) {
            always_.push_back(i);
            continue;
        }
        gridded[i] = true;
        // Counts go one slot up so that the running sum below turns them into starts: counts 2, 0,
        // 1 become 0, 2, 2, 3.
        each_cell(boxes[i], [&](std::size_t c) { ++start_[c + 1]; });
    }
    for (std::size_t c = 0; c < ncell; ++c) start_[c + 1] += start_[c];
    list_.assign(start_[ncell], 0);
    // A moving write position per cell; start_ itself must stay intact for query.
    std::vector<std::size_t> fill(start_.begin(), start_.end() - 1);
    for (std::size_t i = 0; i < n; ++i)
        if (gridded[i]) each_cell(boxes[i], [&](std::size_t c) { list_[fill[c]++] = i; });
}

void BoxGrid::query(const DBox& q, std::vector<std::size_t>& out) {
    out.clear();
    if (!finite(q)) {
        // No box to search with: every item, as a plain loop would.
        for (std::size_t i = 0; i < stamp_.size(); ++i) out.push_back(i);
        return;
    }
    // Raising the mark makes all earlier stamps stale without clearing them; build's 0 matches no
    // query.
    ++mark_;
    // cell() clamps to the border cells, so without this test a query far outside would collect
    // the border items.
    if (has_extent_ && q.xmin <= extent_.xmax && q.xmax >= extent_.xmin && q.ymin <= extent_.ymax &&
        q.ymax >= extent_.ymin) {
        each_cell(q, [&](std::size_t c) {
            for (std::size_t k = start_[c]; k < start_[c + 1]; ++k) {
                const std::size_t i = list_[k];
                if (stamp_[i] == mark_) continue;
                stamp_[i] = mark_;
                out.push_back(i);
            }
        });
    }
    out.insert(out.end(), always_.begin(), always_.end());
    // Gridded items and always_ are disjoint, so sorting alone restores loop order without
    // duplicates.
    std::sort(out.begin(), out.end());
}

std::size_t BoxGrid::cells_along(double v) {
    // Written as a negation so that NaN also gives one cell.
    if (!(v >= 1.0)) return 1;
    if (v >= static_cast<double>(MAX_CELLS)) return MAX_CELLS;
    return static_cast<std::size_t>(std::ceil(v));
}

// Cell indices are monotonic in the coordinate, so boxes that meet
// always share a cell.
std::size_t BoxGrid::cell(double v, double v0, double size, std::size_t cells) const {
    const double t = (v - v0) / size;
    if (!(t >= 0.0)) return 0;
    // With 4 cells of size 2 from 0, the far edge 8 gives t = 4 and belongs to cell 3.
    if (t >= static_cast<double>(cells)) return cells - 1;
    return std::min(static_cast<std::size_t>(t), cells - 1);
}

std::size_t BoxGrid::cell_count(const DBox& b) const {
    const std::size_t nx = cell(b.xmax, x0_, cw_, gx_) - cell(b.xmin, x0_, cw_, gx_) + 1;
    const std::size_t ny = cell(b.ymax, y0_, ch_, gy_) - cell(b.ymin, y0_, ch_, gy_) + 1;
    return nx * ny;
}

}  // namespace pm
