// A grid of cells over the plane for the searches among the ends of pieces:
// the duplicate pieces of the guide curves and the next piece of the linking
// passes. Each search gives exactly what a scan over every candidate gives,
// with the same 4-byte float tests, but looks only at the candidates in the
// cells near the point, so that a run stays near linear in its pieces.
//
// The grid holds ids 0 .. n-1 of points (x, y); an erased id is passed over
// and the cells are built again over the ids left once half of them are
// gone. Cells follow the box of the ids held, about one id per cell; far
// outlying points only make the cells larger, never a search wrong.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace cv0 {

class PointGrid {
public:
    // Every id of the points (x[i], y[i]) held.
    void build(std::span<const float> x, std::span<const float> y);
    void erase(std::size_t id);
    bool held(std::size_t id) const { return held_[id] != 0; }
    std::size_t count() const { return count_; }

    // Calls visit(id) for every id held whose point may lie within r of
    // (px, py) in x and in y (a superset: every such point, some others).
    template <class Visit>
    void near(float px, float py, float r, Visit&& visit) const {
        if (count_ == 0) return;
        const std::int64_t i0 = column(static_cast<double>(px) - r), i1 = column(static_cast<double>(px) + r);
        const std::int64_t j0 = row(static_cast<double>(py) - r), j1 = row(static_cast<double>(py) + r);
        for (std::int64_t j = j0; j <= j1; ++j)
            for (std::int64_t i = i0; i <= i1; ++i) visit_cell(i, j, visit);
    }

    // Visits the ids held ring of cells by ring of cells outward from the
    // cell of (px, py). After each ring, enough(bound) is asked, bound being
    // a distance in the plane below which no id left to visit lies; true
    // ends the search. Returns false, leaving the search to the caller, when
    // the point lies far outside the cells or more than `budget` cells would
    // be needed.
    template <class Visit, class Enough>
    bool rings(float px, float py, std::size_t budget, Visit&& visit, Enough&& enough) const {
        if (count_ == 0) return true;
        const double fx = (static_cast<double>(px) - x0_) / cell_, fy = (static_cast<double>(py) - y0_) / cell_;
        const double nx = static_cast<double>(nx_), ny = static_cast<double>(ny_);
        if (!(fx > -nx - 1.0 && fx < 2.0 * nx + 1.0 && fy > -ny - 1.0 && fy < 2.0 * ny + 1.0)) return false;
        const std::int64_t ci = static_cast<std::int64_t>(std::floor(fx)),
                           cj = static_cast<std::int64_t>(std::floor(fy));
        // Rings that miss every cell hold nothing: start at the first that meets them.
        const std::int64_t r0 = std::max({std::int64_t{0}, -ci, ci - (nx_ - 1), -cj, cj - (ny_ - 1)});
        std::size_t cells = 0;
        for (std::int64_t r = r0;; ++r) {
            const std::int64_t i0 = ci - r, i1 = ci + r, j0 = cj - r, j1 = cj + r;
            const std::int64_t ilo = std::max<std::int64_t>(i0, 0), ihi = std::min(i1, nx_ - 1);
            for (std::int64_t j = std::max<std::int64_t>(j0, 0); j <= std::min(j1, ny_ - 1); ++j) {
                if (j == j0 || j == j1) {
                    for (std::int64_t i = ilo; i <= ihi; ++i) visit_cell(i, j, visit);
                    cells += static_cast<std::size_t>(ihi - ilo + 1);
                    continue;
                }
                if (i0 >= 0) {
                    visit_cell(i0, j, visit);
                    ++cells;
                }
                if (i1 < nx_) {
                    visit_cell(i1, j, visit);
                    ++cells;
                }
            }
            if (i0 <= 0 && j0 <= 0 && i1 >= nx_ - 1 && j1 >= ny_ - 1) return true;
            const double x = px, y = py;
            const double xlo = x0_ + static_cast<double>(i0) * cell_, xhi = x0_ + static_cast<double>(i1 + 1) * cell_;
            const double ylo = y0_ + static_cast<double>(j0) * cell_, yhi = y0_ + static_cast<double>(j1 + 1) * cell_;
            double bound = std::min({x - xlo, xhi - x, y - ylo, yhi - y});
            // The cell of a point comes from a rounded division: keep clear
            // of the cell walls by a little.
            bound -= 1e-6 * cell_ + 1e-9 * (std::fabs(x) + std::fabs(y));
            if (enough(bound)) return true;
            if (cells > budget) return false;
        }
    }

private:
    std::int64_t column(double x) const { return clamped((x - x0_) / cell_, nx_); }
    std::int64_t row(double y) const { return clamped((y - y0_) / cell_, ny_); }
    static std::int64_t clamped(double f, std::int64_t n);
    template <class Visit>
    void visit_cell(std::int64_t i, std::int64_t j, Visit& visit) const {
        const std::size_t c = static_cast<std::size_t>(j * nx_ + i);
        for (std::size_t k = start_[c]; k < start_[c + 1]; ++k)
            if (held_[ids_[k]] != 0) visit(ids_[k]);
    }
    void place();

    std::vector<float> x_, y_;
    std::vector<unsigned char> held_;
    std::size_t count_ = 0;   // ids held
    std::size_t placed_ = 0;  // ids in the cells (held or erased since)
    double x0_ = 0.0, y0_ = 0.0, cell_ = 1.0;
    std::int64_t nx_ = 0, ny_ = 0;
    std::vector<std::size_t> start_, ids_;
};

}  // namespace cv0
