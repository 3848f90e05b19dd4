// Uniform grid over the segment boxes of a polyline; see offset_pairs.hpp.
#include "compute/offset_pairs.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

namespace cmp {

namespace {

inline bool finite_box(float a, float b, float c, float d) {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d);
}

// Segment numbers and list positions are INTEGERs of the offset code, never
// negative here; the tables are indexed by position.
inline std::size_t at(std::int32_t k) { return static_cast<std::size_t>(k); }

// The cell along one axis of the grid of count cells of the given size from
// origin; values below it (and a NaN) go to the first cell, values beyond
// the grid to the last.
std::int32_t grid_cell(float v, float origin, float size, std::int32_t count) {
    const double t = (static_cast<double>(v) - origin) / size;
    if (!(t >= 0.0)) return 0;
    if (t >= count) return count - 1;
    return static_cast<std::int32_t>(t);
}

} // namespace

std::int32_t SegmentPairs::cell_x(float v) const { return grid_cell(v, x0_, cw_, gx_); }

std::int32_t SegmentPairs::cell_y(float v) const { return grid_cell(v, y0_, ch_, gy_); }

// Generous against intseg's own box test (1e-7 plus float rounding): a
// wider margin only lets more pairs through to intseg, never fewer.
bool SegmentPairs::near(const Box& a, const Box& b) const {
    return a.xmin <= b.xmax + tol_ && b.xmin <= a.xmax + tol_ && a.ymin <= b.ymax + tol_ &&
           b.ymin <= a.ymax + tol_;
}

void SegmentPairs::build(std::int32_t n, const float* x, const float* y, const bool* use) {
    nseg_ = n > 1 ? n - 1 : 0;
    use_ = use;
    box_.assign(static_cast<std::size_t>(nseg_), Box{0, 0, 0, 0});
    stamp_.assign(static_cast<std::size_t>(nseg_), 0);
    wild_.clear();
    float xmin = 0, xmax = 0, ymin = 0, ymax = 0, big = 0;
    std::int32_t count = 0;
    for (std::int32_t k = 0; k < nseg_; ++k) {
        if (!use[k]) continue;
        Box& b = box_[at(k)];
        b.xmin = std::min(x[k], x[k + 1]);
        b.xmax = std::max(x[k], x[k + 1]);
        b.ymin = std::min(y[k], y[k + 1]);
        b.ymax = std::max(y[k], y[k + 1]);
        if (!finite_box(b.xmin, b.xmax, b.ymin, b.ymax)) {
            wild_.push_back(k);
            continue;
        }
        if (count == 0) {
            xmin = b.xmin; xmax = b.xmax; ymin = b.ymin; ymax = b.ymax;
        } else {
            xmin = std::min(xmin, b.xmin); xmax = std::max(xmax, b.xmax);
            ymin = std::min(ymin, b.ymin); ymax = std::max(ymax, b.ymax);
        }
        ++count;
    }
    big = std::max({std::fabs(xmin), std::fabs(xmax), std::fabs(ymin), std::fabs(ymax)});
    tol_ = 0.01f + big * 1e-5f;
    // About one segment per cell on a contour-like set.
    const std::int32_t side =
        std::clamp(static_cast<std::int32_t>(std::sqrt(static_cast<double>(count))), 1, 1024);
    gx_ = gy_ = side;
    x0_ = xmin - tol_;
    y0_ = ymin - tol_;
    cw_ = std::max((xmax - xmin + 2 * tol_) / static_cast<float>(side), 1e-6f);
    ch_ = std::max((ymax - ymin + 2 * tol_) / static_cast<float>(side), 1e-6f);

    const std::size_t ncell = static_cast<std::size_t>(gx_) * static_cast<std::size_t>(gy_);
    cell_start_.assign(ncell + 1, 0);
    auto each_cell = [&](const Box& b, auto&& f) {
        const std::int32_t i0 = cell_x(b.xmin - tol_), i1 = cell_x(b.xmax + tol_);
        const std::int32_t j0 = cell_y(b.ymin - tol_), j1 = cell_y(b.ymax + tol_);
        for (std::int32_t j = j0; j <= j1; ++j)
            for (std::int32_t i = i0; i <= i1; ++i)
                f(static_cast<std::size_t>(j) * static_cast<std::size_t>(gx_) +
                  static_cast<std::size_t>(i));
    };
    auto is_wild = [&](std::int32_t k) {
        const Box& b = box_[at(k)];
        return !finite_box(b.xmin, b.xmax, b.ymin, b.ymax);
    };
    for (std::int32_t k = 0; k < nseg_; ++k)
        if (use[k] && !is_wild(k)) each_cell(box_[at(k)], [&](std::size_t c) { ++cell_start_[c + 1]; });
    for (std::size_t c = 0; c < ncell; ++c) cell_start_[c + 1] += cell_start_[c];
    cell_list_.assign(at(cell_start_[ncell]), 0);
    std::vector<std::int32_t> fill(cell_start_.begin(), cell_start_.end() - 1);
    for (std::int32_t k = 0; k < nseg_; ++k)
        if (use[k] && !is_wild(k))
            each_cell(box_[at(k)], [&](std::size_t c) { cell_list_[at(fill[c]++)] = k; });
}

void SegmentPairs::candidates(std::int32_t k, std::vector<std::int32_t>& out) {
    out.clear();
    if (k < 0 || k >= nseg_ || !use_[k]) return;
    const Box& a = box_[at(k)];
    const std::int32_t mark = k + 1;
    if (!finite_box(a.xmin, a.xmax, a.ymin, a.ymax)) {
        // No box to search with: every later usable segment, as the plain loop.
        for (std::int32_t l = nseg_ - 1; l > k; --l)
            if (use_[l]) out.push_back(l);
        return;
    }
    for (std::int32_t l : wild_)
        if (l > k) {
            stamp_[at(l)] = mark;
            out.push_back(l);
        }
    const std::int32_t i0 = cell_x(a.xmin - tol_), i1 = cell_x(a.xmax + tol_);
    const std::int32_t j0 = cell_y(a.ymin - tol_), j1 = cell_y(a.ymax + tol_);
    for (std::int32_t j = j0; j <= j1; ++j)
        for (std::int32_t i = i0; i <= i1; ++i) {
            const std::size_t c = static_cast<std::size_t>(j) * static_cast<std::size_t>(gx_) +
                                  static_cast<std::size_t>(i);
            // Cell lists are in ascending order: the later segments are at the end.
            const auto b = cell_list_.begin() + cell_start_[c];
            const auto e = cell_list_.begin() + cell_start_[c + 1];
            for (auto it = std::upper_bound(b, e, k); it != e; ++it) {
                const std::int32_t l = *it;
                if (stamp_[at(l)] == mark) continue;
                stamp_[at(l)] = mark;
                if (near(a, box_[at(l)])) out.push_back(l);
            }
        }
    std::sort(out.begin(), out.end(), std::greater<std::int32_t>());
}

} // namespace cmp
